// Edit masks: stored texts shown through the pictures the reports and forms use.
#include <gtest/gtest.h>

#include "engine/dataset/base/edit_mask.h"
#include "engine/dataset/base/field_classes.h"
#include "engine/dataset/base/tests/vector_dataset.h"
#include "engine/lib/format_settings.h"

namespace tavrix::testing {
namespace {

TEST(EditMask, StoredTextsLaidIntoThePicture) {
  TLocaleFormats turkish;
  turkish.DateSeparator = '.';
  turkish.TimeSeparator = ':';
  TFormatSettingsScope scope(turkish);
  struct Case {
    const char* mask;
    const char* value;
    const char* text;
  };
  const Case cases[] = {
      {"!\\(999\\)\\ 000\\-0000;0; ", "5551234567", "(555) 123-4567"},
      {"!\\(999\\)\\ 000\\-0000;0; ", "1234567", "(   ) 123-4567"},  // right-aligned
      {"!99999;0; ", "12", "   12"},
      {"000\\-00\\-0000;0; ", "123456789", "123-45-6789"},
      {"00000;0; ", "34000", "34000"},
      {"00000\\-9999;0; ", "340001234", "34000-1234"},
      {"00000\\-9999;0; ", "34000", "34000-    "},  // left-aligned without '!'
      {"!99/99/00;0; ", "141226", "14.12.26"},    // '/' is the locale's date separator
      {"!90:00:00\\ >LL;0; ", "103045pm", "10:30:45 PM"},
      {"!90:00;0; ", "930", " 9:30"},
      {"000\\-00;0;*", "1", "1**-**"},  // the third part is the blank
      {"000\\-00;1;_", "123-45", "123-45"},  // saved literals: read place by place
      {"000\\-00;1;_", "12", "12_-__"},
      {"000\\-00", "12", "12_-__"},  // no flag saves literals, '_' is the blank
      {">lll<LL<>c;0; ", "\xFD\xFEiIAx", "I\xDE\xDD\xFD" "ax"},  // ışi -> IŞİ, IA -> ıa
      {"\\;00;0; ", "12", ";12"},  // an escaped ';' is a literal, not a part
      {"", "as stored", "as stored"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatMaskText(c.mask, c.value), c.text) << c.mask << " " << c.value;
}

TEST(EditMask, ATextFieldShowsItsDisplayTextThroughTheMask) {
  TStringField phone;
  phone.SetFieldName("TEL");
  phone.SetSize(10);
  TVectorDataSet data{{{"TEL", TFieldType::ftString, 10}}};
  phone.SetDataSet(&data);
  data.Open();
  data.Append();
  phone.SetAsString("5551234567");
  phone.SetEditMask("!\\(999\\)\\ 000\\-0000;0; ");
  EXPECT_EQ(phone.DisplayText(), "(555) 123-4567");
  EXPECT_EQ(phone.Text(), "5551234567");  // the edit text stays as stored
  EXPECT_EQ(phone.AsString(), "5551234567");
  phone.Clear();
  EXPECT_EQ(phone.DisplayText(), "");  // Null shows nothing, not an empty picture
  data.Cancel();
  data.Close();
}

}  // namespace
}  // namespace tavrix::testing

/*
 * Checks the display formats offered for each data type and the text a value takes under them.
 * FormatDisplayValue picks its rules by display type and reads separators from the format settings
 * in force, so the tests open a settings scope before formatting. Numbers are tried under two
 * opposite separator settings and also against Python's decimal results. Formats and texts are
 * Windows-1254 inside the program, so U and Cp convert at the edges where Turkish letters occur.
 */
#include "app/core/display_formats.h"

#include <gtest/gtest.h>

#include "app/core/locale_formats.h"
#include "app/core/tests/reference_script_helpers.h"
#include "engine/lib/dates.h"
#include "engine/lib/format_settings.h"
#include "engine/os/win1254.h"
#include "test_support/run_program.h"

namespace pirlev {
namespace {

std::string U(const std::string& win1254) { return tavrix::Win1254ToUtf8(win1254); }
std::string Cp(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

// The program's formats: ParaBicimi 0 is '.' thousands and ',' decimals, 1 the reverse.
tavrix::TLocaleFormats Turkish() { return LocaleFormatsFor(0, 0); }
tavrix::TLocaleFormats Reversed() { return LocaleFormatsFor(1, 1); }

TEST(DisplayFormats, OfferedLists) {
  EXPECT_EQ(DisplayFormatList(TDisplayType::Boolean).size(), 20u);
  EXPECT_EQ(U(DisplayFormatList(TDisplayType::Boolean)[2].Format), "Doğru;Yanlış");
  EXPECT_EQ(U(DisplayFormatList(TDisplayType::Boolean)[10].Format), ";Tamam Değil");
  EXPECT_EQ(DisplayFormatList(TDisplayType::Boolean)[10].Description, "");
  ASSERT_EQ(DisplayFormatList(TDisplayType::Date).size(), 12u);
  EXPECT_EQ(DisplayFormatList(TDisplayType::Date)[6].Description, "4-Mar-95 ");
  EXPECT_EQ(DisplayFormatList(TDisplayType::Time).size(), 4u);
  // The DateTime list is put together from its own two formats, the first three Date formats, its
  // own two again, and the other nine Date formats: 2 + 3 + 2 + 9 = 16. The comparisons below
  // sample the ends of these stretches, so a change to the Date list shows here too.
  const auto& dt = DisplayFormatList(TDisplayType::DateTime);
  const auto& d = DisplayFormatList(TDisplayType::Date);
  ASSERT_EQ(dt.size(), 16u);
  EXPECT_EQ(dt[0].Format, "d/m/yy h:nn:ss AM/PM");
  EXPECT_EQ(dt[1].Format, "d/m/yy h:nn:ss");
  EXPECT_EQ(dt[2], d[0]);
  EXPECT_EQ(dt[4], d[2]);
  EXPECT_EQ(dt[5], dt[0]);
  EXPECT_EQ(dt[6], dt[1]);
  EXPECT_EQ(dt[7], d[3]);
  EXPECT_EQ(dt[15], d[11]);
  EXPECT_EQ(DisplayFormatList(TDisplayType::String).size(), 8u);
  EXPECT_EQ(DisplayFormatList(TDisplayType::String)[0].Format, "!\\(999\\)\\ 000\\-0000;0; ");
  for (TDisplayType t : {TDisplayType::Integer, TDisplayType::Single, TDisplayType::Double, TDisplayType::Extended,
                         TDisplayType::Currency, TDisplayType::LongInt, TDisplayType::LargeInt}) {
    // The numeric types offer the same eighteen entries; ASSERT stops before the indexing if a
    // list is shorter.
    ASSERT_EQ(DisplayFormatList(t).size(), 18u);
    EXPECT_EQ(U(DisplayFormatList(t)[1].Description), "İki Kuruşlu Para");
    EXPECT_EQ(DisplayFormatList(t)[17].Format, "0.00 %");
  }
  for (TDisplayType t : {TDisplayType::Char, TDisplayType::Variant, TDisplayType::Blob, TDisplayType::Memo,
                         TDisplayType::Graphic, TDisplayType::NotKnown, TDisplayType::Guid}) {
    EXPECT_TRUE(DisplayFormatList(t).empty());
  }
  // A line is the description, a 0x01 byte and the format. The literal is split because E is a hex
  // digit: written in one piece, \x01E would be read as a single escape.
  EXPECT_EQ(U(DisplayFormatLines(TDisplayType::Boolean)[0]), "Evet\x01" "Evet;Hayır");
}

TEST(DisplayFormats, NumbersWithSectionsAndSeparators) {
  // Sections stand in the order positive, negative, zero. A negative section brings its own sign,
  // so -1234.4 under "(#,0.00)" has brackets and no minus. Rounding comes before the output, 999.5
  // becoming 1.000, and a percent sign is plain text that does not multiply by 100.
  struct {
    const char* Format;
    double Value;
    const char *Turkish, *Reversed;
  } const cases[] = {
      {"#,0.00;-#,0.00", 1234567.891, "1.234.567,89", "1,234,567.89"},
      {"#,0.00;-#,0.00", -1234.4, "-1.234,40", "-1,234.40"},
      {"#,0.00;(#,0.00)", -1234.4, "(1.234,40)", "(1,234.40)"},
      {"#,0.00;(#,0.00);\"yok\"", 0.001, "yok", "yok"},  // rounds to zero: the zero section
      {"#,0.00;(#,0.00);\"yok\"", -0.001, "yok", "yok"},
      {"#,0.00;;\"yok\"", -5, "-5,00", "-5.00"},  // an empty negative section uses the positive one
      {"#,0;-#,0", 999.5, "1.000", "1,000"},
      {"#0.##;-#0.##", 12.5, "12,5", "12.5"},
      {"#0.##;-#0.##", 12, "12", "12"},
      {"%0.00", -1234.4, "%-1234,40", "%-1234.40"},  // as the format list labels it
      {"0 %", 1234.4, "1234 %", "1234 %"},
  };
  for (const auto& c : cases) {
    {
      // The inner braces end the Turkish settings before the reversed ones are opened.
      tavrix::TFormatSettingsScope scope(Turkish());
      EXPECT_EQ(FormatDisplayValue(c.Format, TDisplayType::Double, c.Value), c.Turkish) << c.Format << " " << c.Value;
    }
    tavrix::TFormatSettingsScope scope(Reversed());
    EXPECT_EQ(FormatDisplayValue(c.Format, TDisplayType::Double, c.Value), c.Reversed) << c.Format << " " << c.Value;
  }
  tavrix::TFormatSettingsScope scope(Turkish());
  // '$' formats show money: the format's decimals, no symbol, the currency forms ("1 " and
  // the symbol, "-1 " and the symbol).
  EXPECT_EQ(FormatDisplayValue("$#,0.00;-$#,0.00", TDisplayType::Double, 1234.4), "1.234,40 ");
  // The format contributes its number of decimals, here none; the brackets of its negative section
  // are not used, and the currency form supplies the minus.
  EXPECT_EQ(FormatDisplayValue("$#,0;($#,0)", TDisplayType::Currency, -1234.4), "-1.234 ");
  // Empty formats: currency with two decimals, whole numbers as they are, others in general form.
  EXPECT_EQ(FormatDisplayValue("", TDisplayType::Currency, 1234.5), "1.234,50 ");
  // The value needs more than 32 bits, so a narrowing on the way would change the digits.
  EXPECT_EQ(FormatDisplayValue("", TDisplayType::LargeInt, int64_t{1234567890123}), "1234567890123");
  // The double sum is 0.30000000000000004; the general form must round that noise away.
  EXPECT_EQ(FormatDisplayValue("", TDisplayType::Double, 0.1 + 0.2), "0,3");
  EXPECT_EQ(FormatDisplayValue("#,0", TDisplayType::Integer, int64_t{-1234567}), "-1.234.567");
  // A value that holds nothing gives an empty text, not a zero.
  EXPECT_EQ(FormatDisplayValue("#,0", TDisplayType::Integer, TDisplayValue{}), "");
}

TEST(DisplayFormats, MoneyFormatsAgreeWithPythonDecimal) {
  if (!tavrix::testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  tavrix::TFormatSettingsScope scope(Turkish());
  int compared = 0;
  for (const auto& f : testing::RunReferenceScript("display_formats_reference.py")) {
    ASSERT_EQ(f.size(), 3u);
    // A row holds the number, the format and the expected text. The script works in UTF-8, so the
    // format is converted on the way in and the result on the way out.
    EXPECT_EQ(U(FormatDisplayValue(Cp(f[1].c_str()), TDisplayType::Double, std::stod(f[0]))), f[2])
        << f[0] << " " << f[1];
    ++compared;
  }
  // Without this bound, a script that printed nothing would pass.
  EXPECT_GT(compared, 1000);
}

TEST(DisplayFormats, BooleansDatesAndTexts) {
  tavrix::TFormatSettingsScope scope(Turkish());
  EXPECT_EQ(U(FormatDisplayValue(Cp("Evet;Hayır"), TDisplayType::Boolean, false)), "Hayır");
  EXPECT_EQ(FormatDisplayValue("Evet", TDisplayType::Boolean, false), "");  // no ';': nothing for false
  EXPECT_EQ(FormatDisplayValue("Evet", TDisplayType::Boolean, true), "Evet");
  EXPECT_EQ(FormatDisplayValue(";Not OK", TDisplayType::Boolean, true), "");
  EXPECT_EQ(FormatDisplayValue("", TDisplayType::Boolean, true), "True");
  // No value differs from false: the "H" for false must not appear.
  EXPECT_EQ(FormatDisplayValue("E;H", TDisplayType::Boolean, TDisplayValue{}), "");

  tavrix::TDateTime day = 0;
  ASSERT_TRUE(tavrix::TryEncodeDate(1995, 3, 4, day));
  tavrix::TDateTime time = 0;
  ASSERT_TRUE(tavrix::TryEncodeTime(13, 30, 55, 0, time));
  EXPECT_EQ(FormatDisplayValue("", TDisplayType::Date, day), "04.03.1995");
  // The slash stands for the date separator of the settings, which is a dot here.
  EXPECT_EQ(FormatDisplayValue("d/m/yy", TDisplayType::Date, day), "4.3.95");
  EXPECT_EQ(FormatDisplayValue("", TDisplayType::Time, time), "13:30:55");
  EXPECT_EQ(FormatDisplayValue("h:nn AM/PM", TDisplayType::Time, time), "1:30 PM");
  // Whole days and the day's fraction add up: 13:30:55 is 48655 of 86400 seconds, about 0.563.
  // With a fraction of zero, as in the next check, the time is left out.
  EXPECT_EQ(FormatDisplayValue("", TDisplayType::DateTime, day + time), "04.03.1995 13:30:55");
  EXPECT_EQ(FormatDisplayValue("", TDisplayType::DateTime, day), "04.03.1995");

  // A mask has up to three fields: the mask, whether the text holds the literals (0 means it does
  // not), and the character for blanks. So "2125551234" gets its brackets and dash from the mask.
  // With the last two fields missing, as in "00-00", literals are expected in the text and blanks
  // show as '_'.
  struct {
    const char *Mask, *Text, *Expected;
  } const masks[] = {
      {"!\\(999\\)\\ 000\\-0000;0; ", "2125551234", "(212) 555-1234"},
      {"000\\-00\\-0000;0; ", "123456789", "123-45-6789"},
      {"00000\\-9999;0; ", "12345", "12345-    "},
      {"!99999;0; ", "42", "   42"},  // missing characters are leading
      {"!99/99/00;0; ", "041295", "04.12.95"},  // '/' is the date separator
      {"!90:00:00\\ >LL;0; ", "013055pm", "01:30:55 PM"},
      {"00-00;1;_", "12-34", "12-34"},  // literals kept in the text
      {"00-00", "12-3", "12-3_"},
      {"<LL>ll;0;*", "IiiI", "ıiİI"},  // Turkish case
  };
  for (const auto& c : masks) {
    const TDisplayValue text = Cp(c.Text);
    EXPECT_EQ(U(FormatDisplayValue(Cp(c.Mask), TDisplayType::String, text)), c.Expected) << c.Mask;
  }
  EXPECT_EQ(FormatDisplayValue("", TDisplayType::Memo, std::string("plain")), "plain");
  // Blob and Graphic values show nothing, whatever the format or value.
  EXPECT_EQ(FormatDisplayValue("0.00", TDisplayType::Blob, 1.5), "");
  EXPECT_EQ(FormatDisplayValue("0.00", TDisplayType::Graphic, std::string("x")), "");
}

}  // namespace
}  // namespace pirlev

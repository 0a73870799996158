/*
 * Checks the conversions between texts and stored field values. Most work in place: one byte
 * buffer holds a zero-terminated text, the import overwrites it with the binary value, and the
 * export turns that value back into text in the same buffer. A failed conversion must still leave
 * a defined value behind, so the tests look at the buffer after failures too. The last test covers
 * the number functions that return their result or throw.
 */
#include "engine/lib/value_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/lib/bcd.h"
#include "engine/lib/convert_error.h"
#include "engine/lib/dates.h"
#include "engine/lib/field_types.h"
#include "engine/lib/format_settings.h"
#include "engine/lib/invariant_numbers.h"
#include "engine/lib/little_endian.h"

namespace tavrix {
namespace {

// The 0xCC filler keeps bytes after the terminator from passing as zeros. The copy is unchecked,
// so the text and its terminator must fit in size.
std::vector<uint8_t> TextBuffer(const std::string& text, size_t size = 64) {
  std::vector<uint8_t> buffer(size, 0xCC);
  std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
  return buffer;
}

// Reads up to the first zero byte, so the buffer must hold a terminated text.
std::string TextOf(const std::vector<uint8_t>& buffer) { return reinterpret_cast<const char*>(buffer.data()); }

// A date that cannot be encoded marks the test as failed, but the helper still returns.
int32_t Day(int y, int m, int d) {
  int32_t day = 0;
  EXPECT_TRUE(TryEncodeDayNumber(y, m, d, day));
  return day;
}

TEST(ValueTextTest, FixedFormTextsBecomeStoredValues) {
  auto buffer = TextBuffer("2010-03-05");
  EXPECT_TRUE(TextToDateTimeValue(buffer, FLD_DATE));
  EXPECT_EQ(static_cast<int32_t>(LoadLE32(buffer.data())), Day(2010, 3, 5));

  buffer = TextBuffer("14:30:15.250");
  EXPECT_TRUE(TextToDateTimeValue(buffer, FLD_TIME));
  // Times are stored as milliseconds since midnight: 14 * 3600000 + 30 * 60000 + 15250 = 52215250.
  EXPECT_EQ(static_cast<int32_t>(LoadLE32(buffer.data())), 52215250);

  buffer = TextBuffer("2010-03-05 14:30");
  EXPECT_TRUE(TextToDateTimeValue(buffer, FLD_TIMESTAMP));
  // A timestamp is one double in milliseconds, the day number times 86400000 plus the time of day;
  // 14:30 adds 52200000.
  EXPECT_EQ(LoadLEDouble(buffer.data()), Day(2010, 3, 5) * 86400000.0 + 52200000);

  // A failed text leaves date-time 0.
  buffer = TextBuffer("2010-02-30");
  EXPECT_FALSE(TextToDateTimeValue(buffer, FLD_DATE));
  // The day number stored for date-time 0 is DateDelta and not 0, so a zeroed buffer would not
  // pass.
  EXPECT_EQ(static_cast<int32_t>(LoadLE32(buffer.data())), DateDelta);
  buffer = TextBuffer("noon");
  EXPECT_FALSE(TextToDateTimeValue(buffer, FLD_TIMESTAMP));
  EXPECT_EQ(LoadLEDouble(buffer.data()), DateDelta * 86400000.0);

  // Other types are left alone.
  buffer = TextBuffer("abc");
  EXPECT_TRUE(TextToDateTimeValue(buffer, FLD_INTEGER));
  EXPECT_EQ(TextOf(buffer), "abc");

  // A buffer too small for the value is refused.
  std::vector<uint8_t> tiny = {'1', 0};
  EXPECT_FALSE(TextToDateTimeValue(tiny, FLD_TIMESTAMP));
}

TEST(ValueTextTest, ImportAndExportByFormats) {
  auto buffer = TextBuffer("05.03.2010");
  EXPECT_TRUE(ImportTextToDateTime(buffer, FLD_DATE, "dd.mm.yyyy", "hh:mm"));
  EXPECT_EQ(static_cast<int32_t>(LoadLE32(buffer.data())), Day(2010, 3, 5));
  // The buffer now holds the binary day number, which the export reads before writing its text
  // over it.
  EXPECT_TRUE(ExportDateTimeToText(buffer, FLD_DATE, "d/m/yyyy", "hh:mm"));
  EXPECT_EQ(TextOf(buffer), "5-3-2010");  // '/' writes the locale's date separator

  buffer = TextBuffer("02:30:15.250 PM");
  // With ampm in the format, 02:30 PM must give the same value as 14:30 in the 24-hour form.
  EXPECT_TRUE(ImportTextToDateTime(buffer, FLD_TIME, "yyyy-mm-dd", "hh:mm:ss.zzz ampm"));
  EXPECT_EQ(static_cast<int32_t>(LoadLE32(buffer.data())), 52215250);
  EXPECT_TRUE(ExportDateTimeToText(buffer, FLD_TIME, "yyyy-mm-dd", "hh:nn:ss.zzz"));
  EXPECT_EQ(TextOf(buffer), "14:30:15.250");

  buffer = TextBuffer("2010-03-05 14:30");
  EXPECT_TRUE(ImportTextToDateTime(buffer, FLD_TIMESTAMP, "yyyy-mm-dd", "hh:mm"));
  EXPECT_TRUE(ExportDateTimeToText(buffer, FLD_TIMESTAMP, "dd.mm.yyyy", "hh:nn"));
  EXPECT_EQ(TextOf(buffer), "05.03.2010 14:30");

  buffer = TextBuffer("2010-03-05");
  // Both parts are required here, unlike in TextToDateTimeValue's fixed forms for a single date
  // field, and the failure again stores date-time 0.
  EXPECT_FALSE(ImportTextToDateTime(buffer, FLD_TIMESTAMP, "yyyy-mm-dd", "hh:mm"));  // no time part
  EXPECT_EQ(LoadLEDouble(buffer.data()), DateDelta * 86400000.0);

  // Other types are left as they are.
  buffer = TextBuffer("abc");
  EXPECT_TRUE(ImportTextToDateTime(buffer, FLD_STRING, "yyyy-mm-dd", "hh:mm"));
  EXPECT_TRUE(ExportDateTimeToText(buffer, FLD_INTEGER, "yyyy-mm-dd", "hh:mm"));
  EXPECT_EQ(TextOf(buffer), "abc");

  // The text must fit the buffer: else an empty text and false.
  std::vector<uint8_t> small(8);
  StoreLE32(small.data(), static_cast<uint32_t>(Day(2010, 3, 5)));
  // The punctuation, spaces, day and year alone take 10 characters, more than the 8 bytes
  // available.
  EXPECT_FALSE(ExportDateTimeToText(small, FLD_DATE, "dddd, mmmm d, yyyy", ""));
  EXPECT_EQ(small[0], 0);
}

TEST(ValueTextTest, NumbersWithTheGivenDecimalCharacter) {
  TLocaleFormats comma;
  comma.DecimalSeparator = ',';
  TFormatSettingsScope scope(comma);  // the given character decides, not the locale

  auto buffer = TextBuffer("-12;75");
  EXPECT_TRUE(ImportTextToNumber(buffer, FLD_FLOAT, 0, ';'));
  EXPECT_EQ(LoadLEDouble(buffer.data()), -12.75);
  EXPECT_TRUE(ExportNumberToText(buffer, FLD_FLOAT, '.'));
  EXPECT_EQ(TextOf(buffer), "-12.75");

  buffer = TextBuffer("123.456");
  EXPECT_TRUE(ImportTextToNumber(buffer, FLD_DECIMAL, 2, '.'));
  std::vector<uint8_t> expected(34);
  // 123.456 is rounded to the 2 decimals asked for, 123.46, which is 1234600 in ten-thousandths.
  ASSERT_TRUE(CurrencyToBcd(2, std::span<uint8_t, kBcdSize>(expected.data(), kBcdSize), TCurrency::FromScaled(1234600)));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
  EXPECT_TRUE(ExportNumberToText(buffer, FLD_DECIMAL, '.'));
  EXPECT_EQ(TextOf(buffer), "123.46");

  buffer = TextBuffer("12x");
  EXPECT_FALSE(ImportTextToNumber(buffer, FLD_FLOAT, 0, '.'));
  EXPECT_EQ(LoadLEDouble(buffer.data()), 0.0);
  // The failed import above replaced the text with 0.0, so the buffer has to be filled again.
  buffer = TextBuffer("12x");
  EXPECT_FALSE(ImportTextToNumber(buffer, FLD_DECIMAL, 2, '.'));
  EXPECT_EQ(BcdToCurrency(std::span<const uint8_t, kBcdSize>(buffer.data(), kBcdSize)), TCurrency{});

  // A damaged DECIMAL exports as an empty text.
  buffer.assign(64, 0);
  buffer[0] = 32;
  // Both halves of 0xAB are above 9, so neither is a decimal digit.
  buffer[2] = 0xAB;
  EXPECT_FALSE(ExportNumberToText(buffer, FLD_DECIMAL, '.'));
  EXPECT_EQ(TextOf(buffer), "");

  buffer = TextBuffer("7");
  // An integer field is not converted: the call succeeds and the text stays.
  EXPECT_TRUE(ImportTextToNumber(buffer, FLD_INTEGER, 0, '.'));
  EXPECT_EQ(TextOf(buffer), "7");
}

TEST(ValueTextTest, InvariantNumberTexts) {
  TLocaleFormats comma;
  comma.DecimalSeparator = ',';
  TFormatSettingsScope scope(comma);
  // The locale uses a comma here, yet invariant output keeps the point.
  EXPECT_EQ(FloatToInvariantText(1e20), "1E20");
  EXPECT_EQ(FloatToInvariantText(-1.5e-7), "-1.5E-7");
  EXPECT_EQ(InvariantTextToFloat("12.5"), 12.5);
  EXPECT_EQ(InvariantTextToFloat("12,5"), 12.5);  // the locale's own form reads too
  EXPECT_EQ(CurrencyToInvariantText(TCurrency::FromScaled(-1234500)), "-123.45");
  // The text is half of the smallest unit, 0.0001, and lies between 0 and 1 units; 0 is the even
  // one.
  EXPECT_EQ(InvariantTextToCurrency("0.00005"), TCurrency{});  // a half goes to the even neighbour
  EXPECT_EQ(LocaleTextToCurrency("1,5"), TCurrency::FromScaled(15000));
  EXPECT_EQ(CurrencyToTextWithDecimal(TCurrency::FromScaled(15000), ';'), "1;5");
  EXPECT_EQ(TextToFloatWithDecimal("1;5", ';'), 1.5);
  // The exact message is compared, which EXPECT_THROW cannot do. ADD_FAILURE is reached only if
  // the call returns without throwing.
  for (const char* bad : {"", "1.2.3", "abc", "1e999"}) {
    try {
      InvariantTextToFloat(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' is not a valid floating point value");
    }
  }
  // This is just above the largest currency value, 922337203685477.5807.
  EXPECT_THROW(InvariantTextToCurrency("922337203685478"), EConvertError);
  // Reading by locale accepts only the comma set above, whereas the invariant reader took both
  // forms.
  EXPECT_THROW(LocaleTextToFloat("1.5"), EConvertError);
}

}  // namespace
}  // namespace tavrix

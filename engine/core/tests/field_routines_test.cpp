/*
 * Pins the sizes, key bytes and accepted default texts that belong to each field type. Sample
 * values are laid out as they are stored, little-endian for the numbers, turned into keys by
 * FieldDataToKey, and the result is compared byte by byte. The ordering checks go through two
 * small helpers, while the smallint and decimal checks compare with the direct encoders, so both
 * routes must give the same bytes. The tests share no state and can run in any order.
 */
#include "engine/core/field_routines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/lib/bcd.h"
#include "engine/lib/collation.h"
#include "engine/lib/field_types.h"
#include "engine/lib/key_encoding.h"
#include "engine/lib/little_endian.h"
#include "engine/os/win1254.h"

namespace tavrix {
namespace {

TEST(FieldRoutinesTest, StorageAndBufferSizesByType) {
  // A string of 20 characters takes 20 + 1 bytes, a wide one 20 * 2 + 1 = 41.
  EXPECT_EQ(FieldStorageSize(FLD_STRING, 0, 20), 21);
  EXPECT_EQ(FieldStorageSize(FLD_STRING, SUB_WIDE, 20), 41);
  const struct {
    uint8_t type;
    int32_t storage, buffer;
  } cases[] = {{FLD_DATE, 4, 4},      {FLD_INTEGER, 4, 4},    {FLD_TIME, 4, 4},     {FLD_BLOB, 8, 513},
               {FLD_FLOAT, 8, 8},     {FLD_TIMESTAMP, 8, 8},  {FLD_LARGEINT, 8, 8}, {FLD_BOOLEAN, 2, 2},
               {FLD_SMALLINT, 2, 2},  {FLD_WORD, 2, 2},       {FLD_DECIMAL, 34, 34}, {FLD_BYTES, 17, 513},
               {FLD_VARBYTES, 17, 513}};
  for (const auto& c : cases) {
    // Every type gets the same declared size of 17, but only the two byte types store 17 bytes;
    // the others keep their fixed size whatever is declared.
    EXPECT_EQ(FieldStorageSize(c.type, 0, 17), c.storage) << int(c.type);
    EXPECT_EQ(ParamBufferSize(c.type, 0), c.buffer) << int(c.type);
  }
  EXPECT_EQ(ParamBufferSize(FLD_STRING, 0), 513);
  EXPECT_EQ(ParamBufferSize(FLD_STRING, SUB_WIDE), 256);
  EXPECT_EQ(ParamBufferSize(FLD_STRING, SUB_GUID), 39);
  // An unknown type gets size 0 rather than an error.
  EXPECT_EQ(ParamBufferSize(99, 0), 0);
  EXPECT_EQ(FieldKeyDataSize(FLD_DECIMAL, 34), 8);
  EXPECT_EQ(FieldKeyDataSize(FLD_STRING, 21), 21);
}

// Returns the key as a vector because vectors of uint8_t compare byte by byte as unsigned values,
// the first byte deciding first, which is the order memcmp gives.
std::vector<uint8_t> IntegerKey(int32_t v) {
  uint8_t stored[4];
  StoreLE32(stored, uint32_t(v));
  std::vector<uint8_t> key(4);
  FieldDataToKey(FLD_INTEGER, 4, stored, key.data(), 0, false);
  return key;
}

std::vector<uint8_t> FloatKey(double v) {
  uint8_t stored[8];
  StoreLEDouble(stored, v);
  std::vector<uint8_t> key(8);
  // The double goes in as a timestamp, so this covers the 8-byte floating-point form under that
  // type code.
  FieldDataToKey(FLD_TIMESTAMP, 8, stored, key.data(), 0, false);
  return key;
}

TEST(FieldRoutinesTest, KeyBytesSortLikeTheStoredValues) {
  // The neighbours sit where raw little-endian bytes would sort wrongly: 255 is FF 00 00 00 and
  // 256 is 00 01 00 00, and -1 is all FF, which would land after 0.
  const int32_t integers[] = {INT32_MIN, -70000, -1, 0, 1, 255, 256, 70000, INT32_MAX};
  for (size_t i = 1; i < std::size(integers); ++i) EXPECT_LT(IntegerKey(integers[i - 1]), IntegerKey(integers[i]));
  const double floats[] = {-1e300, -2.5, -0.001, 0.0, 0.001, 2.5, 45000.75, 1e300};
  for (size_t i = 1; i < std::size(floats); ++i) EXPECT_LT(FloatKey(floats[i - 1]), FloatKey(floats[i]));

  uint8_t small[2];
  StoreLE16(small, uint16_t(int16_t(-5)));
  uint8_t key[2], expected[2];
  FieldDataToKey(FLD_SMALLINT, 2, small, key, 0, false);
  EncodeSmallIntKey(-5, expected);
  EXPECT_EQ(std::memcmp(key, expected, 2), 0);

  uint8_t bcd[kBcdSize];
  ASSERT_TRUE(CurrencyToBcd(2, std::span<uint8_t, kBcdSize>(bcd, kBcdSize), TCurrency::FromScaled(1234500)));
  uint8_t bcd_key[8], bcd_expected[8];
  FieldDataToKey(FLD_DECIMAL, 34, bcd, bcd_key, 0, false);
  // The 34-byte decimal shrinks to the 8-byte key of a large integer, here 1234500, the same
  // scaled number the currency was made from.
  EncodeLargeIntKey(1234500, bcd_expected);
  EXPECT_EQ(std::memcmp(bcd_key, bcd_expected, 8), 0);
}

TEST(FieldRoutinesTest, StringKeysAreTheTextUpperCasedByTheLocaleWhenAsked) {
  std::string stored = Utf8ToWin1254("istanbul");
  stored.resize(11, '\0');
  // The 0xEE filling makes any byte the conversion fails to write show up; the 8 letters must be
  // followed by 3 zeros.
  std::vector<uint8_t> key(11, 0xEE);
  FieldDataToKey(FLD_STRING, 11, reinterpret_cast<const uint8_t*>(stored.data()), key.data(), kTurkishLocaleId,
                 true);
  std::string expected = Utf8ToWin1254("İSTANBUL");
  expected.resize(11, '\0');
  EXPECT_EQ(std::string(key.begin(), key.end()), expected);
  EXPECT_EQ(Win1254ToUtf8(stored.c_str()), "istanbul");  // the stored value is left alone

  // A value without its terminating zero is never read beyond the stored size.
  const std::string full = "ABCDE";
  std::vector<uint8_t> five(5);
  FieldDataToKey(FLD_STRING, 5, reinterpret_cast<const uint8_t*>(full.data()), five.data(), 0, false);
  EXPECT_EQ(std::string(five.begin(), five.end()), "ABCDE");
  // Nor upper-cased beyond it: the byte after the key stays.
  const std::string lower = Utf8ToWin1254("ışığa") + "x";
  // The five letters are five bytes in Windows-1254, so the x in the source and the last 0xEE here
  // both lie one byte past the size of 5.
  std::vector<uint8_t> upper(6, 0xEE);
  FieldDataToKey(FLD_STRING, 5, reinterpret_cast<const uint8_t*>(lower.data()), upper.data(), kTurkishLocaleId, true);
  EXPECT_EQ(std::string(upper.begin(), upper.begin() + 5), Utf8ToWin1254("IŞIĞA"));
  EXPECT_EQ(upper[5], 0xEE);
}

TEST(FieldRoutinesTest, DefaultValueTextsByType) {
  // Keywords match in any letter case, and a timestamp also takes a date keyword or a time alone.
  // Integer limits are tried at the edge, such as 32767 + 1 for a smallint, and a type without
  // rules (200) accepts any text.
  const struct {
    const char* text;
    uint8_t type;
    bool valid;
  } cases[] = {
      {"", FLD_BLOB, true},           {"x", FLD_BLOB, false},          {"anything", FLD_STRING, true},
      {"01", FLD_BYTES, true},        {"current_date", FLD_DATE, true}, {"Current_Date", FLD_DATE, true},
      {"2024-02-29", FLD_DATE, true}, {"2024-13-01", FLD_DATE, false},  {"CURRENT_TIME", FLD_DATE, false},
      {"13:07", FLD_TIME, true},      {"CURRENT_TIME", FLD_TIME, true}, {"25:00", FLD_TIME, false},
      {"CURRENT_DATE", FLD_TIMESTAMP, true}, {"2024-01-02 10:11:12", FLD_TIMESTAMP, true},
      {"10:11", FLD_TIMESTAMP, true}, {"yesterday", FLD_TIMESTAMP, false}, {"true", FLD_BOOLEAN, true},
      {"yes", FLD_BOOLEAN, false},    {"-32768", FLD_SMALLINT, true},   {"32768", FLD_SMALLINT, false},
      {"65535", FLD_WORD, true},      {"-1", FLD_WORD, false},          {"2147483647", FLD_INTEGER, true},
      {"2147483648", FLD_INTEGER, false}, {"9223372036854775807", FLD_LARGEINT, true},
      {"1.5", FLD_FLOAT, true},       {"1,5", FLD_FLOAT, false},        {"123.4567", FLD_DECIMAL, true},
      {"12a", FLD_DECIMAL, false},    {"whatever", 200, true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidDefaultValue(c.text, c.type), c.valid) << c.text << " / " << int(c.type);
  EXPECT_EQ(CompareIntegers(-3, 4), -1);
  EXPECT_EQ(CompareIntegers(4, 4), 0);
  // A comparison made by subtracting would overflow on this pair and could give the wrong sign.
  EXPECT_EQ(CompareIntegers(INT32_MAX, INT32_MIN), 1);
}

}  // namespace
}  // namespace tavrix

// Native value layouts of the field types, checked against values worked out apart from the
// code (python3's date ordinals and codecs, the packed-decimal layout written out by hand).
#include <gtest/gtest.h>

#include <cstring>

#include "engine/dataset/base/field_classes.h"
#include "engine/dataset/base/tests/vector_dataset.h"

namespace tavrix::testing {
namespace {

// Checks the raw bytes that fields hand out against expected layouts, and that values read back
// correctly. Each test starts on a newly appended record, writes through the typed setters, and
// then fetches the bytes through Native, which sizes its buffer by the field's DataSize. The
// record is never posted; TearDown cancels it.
class NativeLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    data.Open();
    data.Append();
  }
  void TearDown() override { data.Cancel(); }
  std::vector<uint8_t> Native(std::string_view name) {
    TField& field = data.FieldByName(name);
    // The filler is not zero, so padding that a field fails to write shows up in the comparison.
    std::vector<uint8_t> bytes(static_cast<size_t>(field.DataSize()), 0xEE);
    EXPECT_TRUE(field.GetData(bytes.data()));
    return bytes;
  }

  TVectorDataSet data{{{"D", TFieldType::ftDate},
                       {"T", TFieldType::ftTime},
                       {"DT", TFieldType::ftDateTime},
                       {"MONEY", TFieldType::ftBCD, 2},
                       {"WIDE", TFieldType::ftWideString, 4},
                       {"FIXED", TFieldType::ftBytes, 4},
                       {"VAR", TFieldType::ftVarBytes, 6},
                       {"FLAG", TFieldType::ftBoolean},
                       {"CUR", TFieldType::ftCurrency}}};
};

TEST_F(NativeLayout, DatesAreDayNumbersFromYearOneAndMilliseconds) {
  TDateTime date = 0;
  TDateTime time = 0;
  ASSERT_TRUE(TryEncodeDate(2026, 12, 14, date));
  ASSERT_TRUE(TryEncodeTime(13, 45, 30, 250, time));
  data.FieldByName("D").SetAsDateTime(date);
  data.FieldByName("T").SetAsDateTime(time);
  data.FieldByName("DT").SetAsDateTime(date + time);
  int32_t days = 0;
  // The vector Native returns lives until the end of this statement, so the bytes are copied out
  // at once; memcpy also avoids reading an integer through a byte pointer.
  std::memcpy(&days, Native("D").data(), 4);
  EXPECT_EQ(days, 739964);  // python3: date(2026, 12, 14).toordinal()
  int32_t msecs = 0;
  std::memcpy(&msecs, Native("T").data(), 4);
  EXPECT_EQ(msecs, (13 * 3600 + 45 * 60 + 30) * 1000 + 250);
  double stamp = 0;
  std::memcpy(&stamp, Native("DT").data(), 8);
  // Days times milliseconds per day plus the time: 739964 * 86400000 + 49530250 = 63932939130250.
  EXPECT_DOUBLE_EQ(stamp, 63932939130250.0);
  EXPECT_DOUBLE_EQ(data.FieldByName("DT").AsDateTime(), date + time);
  EXPECT_EQ(data.FieldByName("D").Value().Type(), TVarType::varDate);
}

TEST_F(NativeLayout, PackedDecimalsKeepTheFieldsPlaces) {
  data.FieldByName("MONEY").SetAsFloat(123.45);
  // After two header bytes come the digits, two to a byte. The 32 digits of the precision fill
  // bytes 2 to 17, so 12345 ends right-aligned in bytes 15 to 17, and its last two digits are the
  // decimals.
  std::vector<uint8_t> expected(34, 0);
  expected[0] = 0x20;  // precision 32
  expected[1] = 0x02;  // two places, positive
  expected[15] = 0x01;
  expected[16] = 0x23;
  expected[17] = 0x45;
  EXPECT_EQ(Native("MONEY"), expected);
  data.FieldByName("MONEY").SetAsString("-0.5");
  // The high bit 0x80 marks a negative value, and the low bits still hold the two places.
  EXPECT_EQ(Native("MONEY")[1], 0x82);
  EXPECT_EQ(data.FieldByName("MONEY").AsCurrency(), TCurrency::FromScaled(-5000));
  // Outside the currency range a value is refused, and the field keeps what it held.
  TField& money = data.FieldByName("MONEY");
  // The largest whole number that fits: times 10,000 it is 9223372036854770000, just under the
  // 64-bit limit of 9223372036854775807. One more would pass it.
  money.SetAsLargeInt(922337203685477);
  EXPECT_EQ(money.AsLargeInt(), 922337203685477);
  for (const int64_t whole : {int64_t{922337203685478}, int64_t{1000000000000000000}, INT64_MIN}) {
    EXPECT_THROW(money.SetAsLargeInt(whole), EDatabaseError) << whole;
    EXPECT_EQ(money.AsLargeInt(), 922337203685477) << whole;
  }
  try {
    money.SetAsFloat(1e16);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "1E16 is not a valid value for field 'MONEY'");
  }
  EXPECT_EQ(money.AsLargeInt(), 922337203685477);
}

TEST_F(NativeLayout, WideStringsAreUtf16AndConvertFromTheCodePage) {
  // The literal is split because a hex escape takes every hex digit that follows, and a, b and c
  // are hex digits.
  data.FieldByName("WIDE").SetAsString("\xF0\xDD" "abc");  // "ğİabc" in Windows-1254, cut to 4
  const std::vector<uint8_t> native = Native("WIDE");
  // Four UTF-16 units and a closing zero unit: (4 + 1) * 2 bytes.
  ASSERT_EQ(native.size(), 10u);
  EXPECT_EQ(native[0], 0x1F);  // python3: "ğ".encode("utf-16-le") == 1f 01
  EXPECT_EQ(native[1], 0x01);
  EXPECT_EQ(native[2], 0x30);  // "İ" == 30 01
  EXPECT_EQ(native[3], 0x01);
  EXPECT_EQ(native[8], 0);
  EXPECT_EQ(data.FieldByName("WIDE").AsString(), "\xF0\xDD" "ab");
}

TEST_F(NativeLayout, BytesAreFixedOrLengthPrefixed) {
  data.FieldByName("FIXED").SetAsBytes({1, 2});
  // Short input is filled with zeros up to the fixed size.
  EXPECT_EQ(Native("FIXED"), (std::vector<uint8_t>{1, 2, 0, 0}));
  data.FieldByName("VAR").SetAsBytes({7, 8, 9});
  // A two-byte length, low byte first, precedes the six data bytes, so the buffer has 8 bytes and
  // AsBytes can return just the three that were set.
  EXPECT_EQ(Native("VAR"), (std::vector<uint8_t>{3, 0, 7, 8, 9, 0, 0, 0}));
  EXPECT_EQ(data.FieldByName("VAR").AsBytes(), (std::vector<uint8_t>{7, 8, 9}));
  data.FieldByName("VAR").SetAsBytes(std::vector<uint8_t>(10, 1));  // cut to the size
  EXPECT_EQ(data.FieldByName("VAR").AsBytes().size(), 6u);
}

TEST_F(NativeLayout, BooleansAndMoneyAreSmallIntegersAndDoubles) {
  data.FieldByName("FLAG").SetAsBoolean(true);
  // A boolean takes two bytes, low byte first.
  EXPECT_EQ(Native("FLAG"), (std::vector<uint8_t>{1, 0}));
  // The scaled 12345 stands for 12345 / 10000 = 1.2345, which the field stores as a double.
  data.FieldByName("CUR").SetAsCurrency(TCurrency::FromScaled(12345));
  double value = 0;
  std::memcpy(&value, Native("CUR").data(), 8);
  EXPECT_DOUBLE_EQ(value, 1.2345);
}

}  // namespace
}  // namespace tavrix::testing

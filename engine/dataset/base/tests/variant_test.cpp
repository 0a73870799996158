// Variants: Empty and Null stay apart, conversions follow one rule set, arrays carry keys.
#include <gtest/gtest.h>

#include <functional>

#include "engine/dataset/base/variant.h"
#include "engine/lib/format_settings.h"

namespace tavrix {
namespace {

// Checks a variant as a plain value, from the two ways of holding nothing through conversion,
// ordering and equality to arrays and decimal records. Every test builds its own variants, so the
// tests can run in any order. Only the locale test installs format settings; the others read and
// write numbers with a point, as "1.25" and "123.45" show, and so depend on the settings in force
// outside that test.
TEST(Variant, EmptyAndNullAreDifferentValues) {
  const TVariant empty;
  const TVariant null = TVariant::Null();
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_FALSE(empty.IsNull());
  EXPECT_TRUE(null.IsNull());
  EXPECT_FALSE(null.IsEmpty());
  EXPECT_FALSE(empty == null);
  EXPECT_TRUE(null == TVariant::Null());
  EXPECT_TRUE(empty == TVariant());
  // Empty converts to the zero of every type; Null converts to nothing.
  EXPECT_EQ(empty.AsInteger(), 0);
  EXPECT_EQ(empty.AsString(), "");
  EXPECT_FALSE(empty.AsBoolean());
  EXPECT_THROW(null.AsInteger(), EVariantError);
  EXPECT_THROW(null.AsString(), EVariantError);
  EXPECT_THROW(null.AsFloat(), EVariantError);
  EXPECT_EQ(VarToStr(null), "");
  // An empty text is a value: not Empty, not Null.
  const TVariant text("");
  EXPECT_FALSE(text.IsClear());
  EXPECT_FALSE(text == empty);
  EXPECT_FALSE(text == null);
}

// The text must match to the letter, so AsInteger on Null has to say "Could not convert variant of
// type (Null) into type (Integer)". A changed type name in any one conversion fails its own row.
TEST(Variant, NullConversionNamesBothTypes) {
  struct Case {
    const char* target;
    std::function<void()> convert;
  };
  const TVariant null = TVariant::Null();
  const Case cases[] = {
      {"Integer", [&] { null.AsInteger(); }},   {"Int64", [&] { null.AsInt64(); }},
      {"Double", [&] { null.AsFloat(); }},      {"Currency", [&] { null.AsCurrency(); }},
      {"FMTBcd", [&] { null.AsBcd(); }},        {"Boolean", [&] { null.AsBoolean(); }},
      {"Date", [&] { null.AsDateTime(); }},     {"String", [&] { null.AsString(); }},
      {"Array Byte", [&] { null.AsBytes(); }},
  };
  for (const Case& c : cases) {
    try {
      c.convert();
      // Reached only when the conversion returned instead of throwing.
      ADD_FAILURE() << c.target;
    } catch (const EVariantError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Could not convert variant of type (Null) into type (") + c.target + ")");
    }
  }
}

// Empty sorts below Null, and Null below every value tried here, even an empty text; -5 still
// ranks above Empty.
TEST(Variant, OrderingKeepsEmptyAndNullApartAsEqualityDoes) {
  const TVariant empty;
  const TVariant null = TVariant::Null();
  EXPECT_EQ(VarCompare(empty, null), -1);
  EXPECT_EQ(VarCompare(null, empty), 1);
  EXPECT_EQ(VarCompare(empty, TVariant()), 0);
  EXPECT_EQ(VarCompare(null, TVariant::Null()), 0);
  EXPECT_EQ(VarCompare(null, TVariant("")), -1);
  EXPECT_EQ(VarCompare(TVariant(int32_t{-5}), empty), 1);
  // Whatever two variants are, ordering calls them equal exactly when == does.
  const TVariant values[] = {empty, null, TVariant(""), TVariant(0), TVariant(false)};
  // Of the 25 pairs, the nine where both sides hold a value are skipped, which leaves 16 with
  // Empty or Null on at least one side.
  for (const TVariant& a : values)
    for (const TVariant& b : values)
      if (a.IsClear() || b.IsClear()) {
        EXPECT_EQ(VarCompare(a, b) == 0, a == b);
      }
}

// Currency counts in ten-thousandths, so 12345 is 1.2345 and rounds to 1, while True becomes -1
// rather than 1.
TEST(Variant, NumbersConvertBetweenWidthsAndFromText) {
  struct Case {
    TVariant value;
    int64_t as_int;
    double as_float;
  };
  const Case cases[] = {
      {TVariant(int16_t{-5}), -5, -5.0},
      {TVariant(uint16_t{65535}), 65535, 65535.0},
      {TVariant(int64_t{1} << 40), int64_t{1} << 40, 1099511627776.0},
      {TVariant(2.5), 2, 2.5},  // rounded to even, as the class library rounds
      {TVariant(3.5), 4, 3.5},
      {TVariant(TCurrency::FromScaled(12345)), 1, 1.2345},
      {TVariant("42"), 42, 42.0},
      {TVariant(true), -1, -1.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.AsInt64(), c.as_int) << c.value.AsString();
    EXPECT_DOUBLE_EQ(c.value.AsFloat(), c.as_float) << c.value.AsString();
  }
  EXPECT_THROW(TVariant("abc").AsInteger(), EVariantError);
  // 2 to the 40th fits 64 bits but not 32, so the narrower conversion must throw rather than cut
  // the value.
  EXPECT_THROW(TVariant(int64_t{1} << 40).AsInteger(), EVariantError);
  EXPECT_EQ(TVariant("1.25").AsCurrency(), TCurrency::FromScaled(12500));
}

TEST(Variant, TextsOfEachKindUseTheLocaleSettings) {
  TLocaleFormats formats;
  formats.DecimalSeparator = ',';
  formats.ShortDateFormat = "dd.mm.yyyy";
  formats.DateSeparator = '.';
  // Both directions below depend on these settings: "2,25" parses only because the comma is the
  // decimal separator.
  TFormatSettingsScope scope(formats);
  EXPECT_EQ(TVariant(1.5).AsString(), "1,5");
  EXPECT_EQ(TVariant(TCurrency::FromScaled(-5000)).AsString(), "-0,5");
  EXPECT_EQ(TVariant(false).AsString(), "False");
  TDateTime date = 0;
  // An assertion, since the checks below need a valid date.
  ASSERT_TRUE(TryEncodeDate(2026, 12, 14, date));
  EXPECT_EQ(TVariant::Date(date).AsString(), "14.12.2026");
  EXPECT_DOUBLE_EQ(TVariant("14.12.2026").AsDateTime(), date);
  EXPECT_DOUBLE_EQ(TVariant("2,25").AsFloat(), 2.25);
  // Case is ignored for the two words, but no other word such as "yes" converts.
  EXPECT_TRUE(TVariant("TRUE").AsBoolean());
  EXPECT_FALSE(TVariant("false").AsBoolean());
  EXPECT_THROW(TVariant("yes").AsBoolean(), EVariantError);
}

// Numbers of different kinds meet by value, while two texts compare as characters, so "7" and "07"
// differ.
TEST(Variant, ComparisonIsByValueAcrossNumericKinds) {
  EXPECT_TRUE(TVariant(int16_t{7}) == TVariant(7.0));
  EXPECT_TRUE(TVariant(TCurrency::FromWhole(3)) == TVariant(int32_t{3}));
  EXPECT_FALSE(TVariant("7") == TVariant("07"));
  EXPECT_EQ(VarCompare(TVariant::Null(), TVariant(0)), -1);
  EXPECT_EQ(VarCompare(TVariant("b"), TVariant("a")), 1);
  EXPECT_EQ(VarCompare(TVariant(-1), TVariant(2.5)), -1);
}

// A scalar answers as an array of one, so code that takes keys can count and index either form.
// Null elements equal each other, and arrays of different length are unequal.
TEST(Variant, ArraysCarrySeveralKeysAndScalarsActAsOne) {
  const TVariant keys = TVariant::Array({TVariant(1), TVariant("A"), TVariant::Null()});
  ASSERT_TRUE(keys.IsArray());
  EXPECT_EQ(keys.ArrayCount(), 3);
  EXPECT_EQ(keys[1].AsString(), "A");
  EXPECT_TRUE(keys[2].IsNull());
  EXPECT_THROW(keys[3], EVariantError);
  const TVariant one(5);
  EXPECT_EQ(one.ArrayCount(), 1);
  EXPECT_EQ(one[0].AsInteger(), 5);
  EXPECT_TRUE(keys == TVariant::Array({TVariant(1), TVariant("A"), TVariant::Null()}));
  EXPECT_FALSE(keys == TVariant::Array({TVariant(1), TVariant("A")}));
}

// 1234500 ten-thousandths is 123.45, so two decimals lose nothing on the way to the record and
// back.
TEST(Variant, BcdKeepsItsDecimals) {
  const TBcdRecord record = TVariant(TCurrency::FromScaled(1234500)).AsBcd(2);
  const TVariant bcd = TVariant::Bcd(record);
  EXPECT_EQ(bcd.AsCurrency(), TCurrency::FromScaled(1234500));
  EXPECT_EQ(bcd.AsString(), "123.45");
  EXPECT_EQ(bcd.AsInt64(), 123);
}

}  // namespace
}  // namespace tavrix

/*
 * Runs the single-value routines of the expression evaluator on literals, hand-built tokens and
 * raw buffers, without a parser or a tree. The operator tests set types, bytes and null flags
 * themselves and read the answer from a result token that is reused from call to call. The
 * conversion test packs a number into a buffer by type and reads the converted buffer back as a
 * number.
 */
#include "engine/expr/expr_operators.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <span>

#include "engine/expr/expr_constant_conversion.h"
#include "engine/expr/expr_numeric_values.h"
#include "engine/lib/bcd.h"
#include "engine/lib/collation.h"
#include "engine/lib/little_endian.h"

namespace tavrix {
namespace {

// A pattern counts as a prefix when its wildcards all stand in one run at the end: "abc**" passes,
// "ab*c*" fails on the inner star, and in "a\*c*" the escaped star is plain text.
TEST(PrefixPatternTest, Examples) {
  const struct {
    const char* pattern;
    char wildcard;
    char escape;
    bool prefix;
  } cases[] = {
      {"abc*", '*', 0, true},     {"abc**", '*', 0, true},   {"a\\*c*", '*', '\\', true}, {"ab*c*", '*', 0, false},
      {"ab\\*", '*', '\\', false}, {"abc", '*', 0, false},    {"*", '*', 0, true},         {"%%", '%', 0, true},
      {"", '%', 0, false},        {"a%b%", '%', 0, false},   {"%a%", '%', 0, false},      {"a%", '%', '%', true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPrefixPattern(c.pattern, c.wildcard, c.escape), c.prefix) << c.pattern;
}

TEST(SmallOperatorRoutinesTest, NormalizeAndSign) {
  EXPECT_EQ(NormalizeBool(0), 0);
  EXPECT_EQ(NormalizeBool(0x8000), 1);
  EXPECT_EQ(SignOf(INT32_MIN), -1);
  EXPECT_EQ(SignOf(0), 0);
  EXPECT_EQ(SignOf(17), 1);
}

// The null flag is independent of the text: Text("abc", true) still holds "abc", so a comparison
// that ignored the flag would give a wrong answer.
std::unique_ptr<TExpToken> Text(const char* text, bool null = false) {
  auto t = std::make_unique<TExpToken>();
  t->SetStringValue(text);
  t->NullFlag = null ? 1 : 0;
  return t;
}

bool Bool(const TExpToken& t) { return LoadLE16(t.Data()) != 0; }

TEST(PrefixComparisonTest, NullRulesAndPrefixes) {
  TExpToken result;
  result.SetBoolValue(false);
  const auto run = [&](uint8_t code, int32_t n, bool ci, const std::unique_ptr<TExpToken>& left,
                       const std::unique_ptr<TExpToken>& right) {
    result.NullFlag = 0;
    // The routine takes the right operand before the left one; the lambda keeps the written order.
    EvaluatePrefixComparison(code, n, ci, kTurkishLocaleId, result, *right, *left);
    return Bool(result);
  };
  EXPECT_TRUE(run(OP_EQUAL, 3, false, Text("abcdef"), Text("abc")));
  EXPECT_FALSE(run(OP_EQUAL, 3, false, Text("ABCdef"), Text("abc")));
  EXPECT_TRUE(run(OP_EQUAL, 3, true, Text("ABCdef"), Text("abc")));
  EXPECT_FALSE(run(OP_NOT_EQUAL, 3, false, Text("abcdef"), Text("abc")));
  EXPECT_FALSE(run(OP_EQUAL, 0, false, Text("abcdef"), Text("abc")));  // whole texts
  // One null side makes the values differ and two null sides make them equal; the untyped token
  // below behaves like a single null side.
  EXPECT_FALSE(run(OP_EQUAL, 3, false, Text("abc", true), Text("abc")));
  EXPECT_TRUE(run(OP_EQUAL, 3, false, Text("", true), Text("", true)));
  EXPECT_TRUE(run(OP_NOT_EQUAL, 3, false, Text("abc"), Text("abc", true)));
  EXPECT_FALSE(run(OP_NOT_EQUAL, 3, false, Text("", true), Text("", true)));
  auto untyped = std::make_unique<TExpToken>();
  EXPECT_FALSE(run(OP_EQUAL, 3, false, Text("abc"), untyped));
  EXPECT_TRUE(run(OP_NOT_EQUAL, 3, false, Text("abc"), untyped));
}

TEST(BinaryOperatorTest, BytesCompareOverTheLeftSize) {
  TExpToken a, b, result;
  a.Type = b.Type = FLD_BYTES;
  a.SetSize(4);
  b.SetSize(6);
  std::memcpy(a.Data(), "\x01\x02\x03\x04", 4);
  std::memcpy(b.Data(), "\x01\x02\x03\x04\x05\x06", 6);
  result.SetBoolValue(false);
  // Four bytes are compared here and match. With the operands swapped six are compared, so
  // equality depends on which value stands left.
  EvaluateBinaryOperator(OP_EQUAL, a, b, 0, result);
  EXPECT_TRUE(Bool(result));
  EvaluateBinaryOperator(OP_EQUAL, b, a, 0, result);
  EXPECT_FALSE(Bool(result));
  EvaluateBinaryOperator(OP_LESS, a, b, 0, result);  // a prefix sorts first
  EXPECT_TRUE(Bool(result));
}

TEST(BinaryOperatorTest, AnUntypedValueEqualsNothing) {
  TExpToken untyped, five, result;
  five.Type = FLD_INTEGER;
  five.SetInt32Value(5);
  result.SetBoolValue(true);
  EvaluateBinaryOperator(OP_EQUAL, untyped, untyped, 0, result);
  EXPECT_FALSE(Bool(result));
  EvaluateBinaryOperator(OP_NOT_EQUAL, five, untyped, 0, result);
  EXPECT_TRUE(Bool(result));
}

TEST(BinaryOperatorTest, DecimalOverflowGivesNull) {
  TExpToken big, result;
  big.Type = result.Type = FLD_DECIMAL;
  big.SetSize(34);
  result.SetSize(34);
  // INT64_MAX / 2 + 1 is 2^62; doubled it is 2^63, one more than a signed 64-bit value holds. The
  // difference below is 0 and fits, so a large operand alone is no overflow.
  ASSERT_TRUE(CurrencyToBcd(0, std::span<uint8_t, kBcdSize>(big.Data(), kBcdSize), TCurrency{INT64_MAX / 2 + 1}));
  EvaluateBinaryOperator(OP_ADD, big, big, 0, result);
  EXPECT_EQ(result.NullFlag, 1);
  // Without this reset the multiplication check could pass on the flag the addition left.
  result.NullFlag = 0;
  EvaluateBinaryOperator(OP_MULTIPLY, big, big, 0, result);
  EXPECT_EQ(result.NullFlag, 1);
  result.NullFlag = 0;
  EvaluateBinaryOperator(OP_SUBTRACT, big, big, 0, result);
  EXPECT_EQ(result.NullFlag, 0);
  EXPECT_EQ(DecimalValueAsCurrency(result.Data())->Scaled, 0);
}

// Builds a source value of a type.
std::array<uint8_t, 34> Value(uint8_t type, double v) {
  std::array<uint8_t, 34> out{};
  switch (type) {
    case FLD_SMALLINT:
    case FLD_WORD:
    case FLD_BOOLEAN:
      // The step through int64_t keeps negative input defined: -1 becomes 0xFFFF, whereas a
      // negative double converted straight to an unsigned type is undefined.
      StoreLE16(out.data(), static_cast<uint16_t>(static_cast<int64_t>(v)));
      break;
    case FLD_INTEGER:
    case FLD_DATE:
      StoreLE32(out.data(), static_cast<uint32_t>(static_cast<int64_t>(v)));
      break;
    case FLD_LARGEINT:
      StoreLE64(out.data(), static_cast<uint64_t>(static_cast<int64_t>(v)));
      break;
    case FLD_DECIMAL:
      CurrencyToBcd(4, std::span<uint8_t, kBcdSize>(out.data(), kBcdSize),
                    TCurrency{static_cast<int64_t>(v * kCurrencyScale)});
      break;
    default:
      StoreLEDouble(out.data(), v);
  }
  return out;
}

// A value outside the target range is held at the nearest end and reported as cut, while a dropped
// fraction is not: 2.9 becomes 2 with no cut. A time stamp is rounded to whole milliseconds before
// the day is taken, so 864000000 + 86399999.6 becomes 950400000, which is day 11.
TEST(ConstantConversionTest, SaturatesAndReportsCuts) {
  const struct {
    uint8_t source;
    double value;
    uint8_t target;
    double expected;
    bool cut;
  } cases[] = {
      {FLD_INTEGER, 70000, FLD_SMALLINT, 32767, true},
      {FLD_INTEGER, -70000, FLD_SMALLINT, -32768, true},
      {FLD_FLOAT, 2.9, FLD_INTEGER, 2, false},
      {FLD_FLOAT, -2.9, FLD_INTEGER, -2, false},
      {FLD_SMALLINT, -1, FLD_WORD, 0, true},
      {FLD_WORD, 40000, FLD_SMALLINT, 32767, true},
      {FLD_LARGEINT, 5e9, FLD_INTEGER, 2147483647, true},
      {FLD_DECIMAL, 70000.5, FLD_WORD, 65535, true},
      {FLD_DECIMAL, -12.75, FLD_LARGEINT, -12, false},
      {FLD_FLOAT, 1e300, FLD_LARGEINT, 9.2233720368547758e18, true},
      {FLD_BOOLEAN, 1, FLD_INTEGER, 1, false},
      {FLD_INTEGER, 5, FLD_BOOLEAN, 1, false},
      {FLD_INTEGER, 5, FLD_FLOAT, 5, false},
      {FLD_DECIMAL, 1.5, FLD_FLOAT, 1.5, false},
      {FLD_INTEGER, 7, FLD_DECIMAL, 7, false},
      {FLD_FLOAT, 0.125, FLD_DECIMAL, 0.12, false},  // two places, the half to even
      {FLD_DATE, 10, FLD_TIMESTAMP, 864000000, false},
      {FLD_TIMESTAMP, 864000000 + 86399999.6, FLD_DATE, 11, false},
      {FLD_TIMESTAMP, 864000000 + 86399999.4, FLD_DATE, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.source) << " " << c.value << " -> " << int(c.target));
    const auto source = Value(c.source, c.value);
    std::array<uint8_t, 34> target{};
    // Starts as the opposite of the expected flag, so a conversion that leaves it alone fails.
    bool cut = !c.cut;
    ConvertConstantValue(c.source, source.data(), c.target, cut, target.data(), 2);
    EXPECT_EQ(cut, c.cut);
    EXPECT_DOUBLE_EQ(static_cast<double>(NumericValueAsFloat(c.target, target.data())), c.expected);
  }
  // Pairs without a rule write nothing.
  std::array<uint8_t, 34> target{};
  target.fill(0xAB);
  // Set so that the check below shows the flag is cleared even for a pair with no rule.
  bool cut = true;
  const auto day = Value(FLD_DATE, 3);
  ConvertConstantValue(FLD_DATE, day.data(), FLD_INTEGER, cut, target.data(), 0);
  EXPECT_FALSE(cut);
  EXPECT_EQ(target[0], 0xAB);
}

}  // namespace
}  // namespace tavrix

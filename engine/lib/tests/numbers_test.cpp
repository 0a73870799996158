/*
 * Checks the arithmetic on floats and currency amounts: rounding, truncation, powers, minimum and
 * maximum, and the packed decimal records that currency is converted to and from. Float results
 * depend on the binary value actually stored, so they are mostly compared with a small tolerance,
 * while currency is compared exactly as a scaled integer. Operations whose result may not fit
 * return an optional, and the tests look for an empty one at the limits.
 */
#include "engine/lib/numbers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/lib/bcd.h"

namespace tavrix {
namespace {

// The argument counts ten-thousandths, so Cur(10000) is 1.
TCurrency Cur(int64_t scaled) { return TCurrency::FromScaled(scaled); }

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. What counts as a half is decided by the
// stored binary value, so 1.25, which is exact, goes up to 1.3, while 2.675, stored slightly
// lower, gives 2.67.
TEST(FloatRounding, RoundFloatTo) {
  struct Case {
    uint8_t n;
    double x, result;
  } cases[] = {
      {0, 2.5, 3},           {0, -2.5, -3},        {0, 2.4999, 2},
      {0, 0.49999999999999994, 0},                 // no double rounding of x + 0.5
      {1, 1.26, 1.3},        {1, -1.26, -1.3},     {1, 1.25, 1.3},
      {2, 1.005, 1.0},       // 1.005 is stored just below 1.005
      {2, 2.675, 2.67},      {2, 123.455, 123.45}  /* stored as 123.45499.. */, {3, -0.0005, -0.001},
      {0, 0, 0},             {5, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(RoundFloatTo(c.n, c.x), c.result) << int(c.n) << " " << c.x;
  }
  // n is capped at 20
  EXPECT_EQ(RoundFloatTo(25, 1.0 / 3), RoundFloatTo(20, 1.0 / 3));
  EXPECT_NEAR(RoundFloatTo(25, 1.0 / 3), 1.0 / 3, 1e-16);
  EXPECT_TRUE(std::isinf(RoundFloatTo(2, INFINITY)));
}

// Truncation drops digits towards zero for both signs: -1.99 gives -1.9, not -2.0. Values too
// large to have decimals, such as 1e300, come back as they are.
TEST(FloatRounding, TruncateFloatTo) {
  struct Case {
    uint8_t n;
    double x, result;
  } cases[] = {
      {1, -1.99, -1.9}, {0, 0, 0},        {0, -7.9, -7},      {2, 3.14159, 3.14},
      {3, 2.0005, 2.0}, {2, 1e300, 1e300}, {20, 1.5, 1.5},    {30, 1.5, 1.5},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(TruncateFloatTo(c.n, c.x), c.result) << int(c.n) << " " << c.x;
  }
  EXPECT_EQ(FloatIntPart(-3.7), -3);
  EXPECT_EQ(FloatIntPart(3.7), 3);
}

// The exponent is the first argument and the base the second: PowerOf(10, 2) is 2 to the 10th. An
// exponent of 0 gives 1 even for base 0.
TEST(FloatRounding, PowerOf) {
  EXPECT_EQ(PowerOf(0, 0), 1);
  EXPECT_EQ(PowerOf(0, 5), 1);
  EXPECT_EQ(PowerOf(1, 7.5), 7.5);
  EXPECT_EQ(PowerOf(9, 0), 0);
  EXPECT_EQ(PowerOf(10, 2), 1024);
  EXPECT_EQ(PowerOf(3, -2), -8);
  EXPECT_DOUBLE_EQ(PowerOf(20, 10), 1e20);
}

// Halves go away from zero here too, unlike the text parser and the BCD encoder, which send them
// to the even neighbour.
TEST(CurrencyRounding, Table) {
  EXPECT_EQ(RoundCurrencyTo(1, Cur(12500)), Cur(13000));    // 1.25 -> 1.3
  EXPECT_EQ(RoundCurrencyTo(1, Cur(-12500)), Cur(-13000));
  EXPECT_EQ(RoundCurrencyTo(0, Cur(25000)), Cur(30000));
  EXPECT_EQ(RoundCurrencyTo(0, Cur(-25000)), Cur(-30000));
  EXPECT_EQ(RoundCurrencyTo(0, Cur(24999)), Cur(20000));
  EXPECT_EQ(RoundCurrencyTo(9, Cur(12345)), Cur(12345));    // n capped at 4
  EXPECT_EQ(RoundCurrencyTo(2, Cur(0)), Cur(0));
  EXPECT_FALSE(RoundCurrencyTo(0, kMaxCurrencyValue).has_value());
  EXPECT_FALSE(RoundCurrencyTo(3, kMaxCurrencyValue).has_value());  // ...477.5807 -> ...477.581
  // The scaled value ends in 5797 and rounds up to 5800, the last multiple of 10 below the
  // maximum, which ends in 5807. The maximum itself would need 5810 and so has no result.
  EXPECT_EQ(RoundCurrencyTo(3, Cur(INT64_MAX - 10)), Cur(INT64_MAX - 7));
  EXPECT_FALSE(RoundCurrencyTo(0, kMinCurrencyValue).has_value());
}

TEST(CurrencyRounding, TruncateAndPower) {
  EXPECT_EQ(TruncateCurrencyTo(1, Cur(-19900)), Cur(-19000));
  EXPECT_EQ(TruncateCurrencyTo(0, Cur(79999)), Cur(70000));
  EXPECT_EQ(TruncateCurrencyTo(7, Cur(12345)), Cur(12345));
  // Even the minimum can be truncated, since dropping .5808 moves it towards zero.
  EXPECT_EQ(TruncateCurrencyTo(0, kMinCurrencyValue), Cur(-9223372036854770000));
  EXPECT_EQ(CurrencyIntPart(Cur(-15000)), Cur(-10000));

  EXPECT_EQ(CurrencyPowerOf(0, Cur(0)), Cur(10000));
  EXPECT_EQ(CurrencyPowerOf(1, Cur(12345)), Cur(12345));
  EXPECT_EQ(CurrencyPowerOf(9, Cur(0)), Cur(0));
  EXPECT_EQ(CurrencyPowerOf(3, Cur(15000)), Cur(33750));        // 1.5^3 = 3.375
  EXPECT_EQ(CurrencyPowerOf(2, Cur(1005)), Cur(101));           // 0.1005^2 = 0.01010025
  EXPECT_EQ(CurrencyPowerOf(2, Cur(50)), Cur(0));               // 0.000025 rounds to 0.0000
  EXPECT_EQ(CurrencyPowerOf(2, Cur(150)), Cur(2));              // 0.000225 -> 0.0002 (half to even)
  EXPECT_EQ(CurrencyPowerOf(2, Cur(250)), Cur(6));              // 0.000625 -> 0.0006
  // 10000 to the 5th is 1E20, far above the currency limit of about 9.2E14, so there is no result.
  EXPECT_FALSE(CurrencyPowerOf(5, TCurrency::FromWhole(10000)).has_value());
}

// The arguments are chosen so that the wrong signedness would change the answer: read as a signed
// byte, 200 would be -56 and lose to 100.
TEST(MinMax, FollowEachWidth) {
  EXPECT_EQ(MaxWord(65535, 1), 65535);
  EXPECT_EQ(MinSmallInt(-32768, 5), -32768);
  EXPECT_EQ(MaxInt64(-1, INT64_MIN), -1);
  EXPECT_EQ(MinInt32(-1, 0), -1);
  EXPECT_EQ(MaxCurrency(Cur(-1), Cur(1)), Cur(1));
  EXPECT_EQ(MinFloat(-0.5, 0.25), -0.5);
  EXPECT_EQ(MaxByte(200, 100), 200);
}

// Encodes an amount that is expected to fit. A failure is recorded but does not stop the caller,
// which then gets whatever the record holds.
std::array<uint8_t, kBcdSize> Bcd(int places, int64_t scaled) {
  std::array<uint8_t, kBcdSize> record{};
  EXPECT_TRUE(CurrencyToBcd(places, record, Cur(scaled)));
  return record;
}

// Byte 0 holds the number of digits, here 32. Byte 1 holds the places, with the top bit as the
// sign, so 0x82 is negative with 2 places. The digits follow from byte 2, two to a byte with the
// high half first. The encoder pads with zeros on the left, so 32 digits end at byte 17 and 12345
// fills bytes 15 to 17.
TEST(Bcd, ExactBytes) {
  std::array<uint8_t, kBcdSize> expected{};
  expected[0] = 0x20;
  expected[1] = 0x02;
  expected[15] = 0x01;
  expected[16] = 0x23;
  expected[17] = 0x45;
  EXPECT_EQ(Bcd(2, 1234500), expected);  // 123.45
  expected[1] = 0x82;
  EXPECT_EQ(Bcd(2, -1234500), expected);

  // 1.2346 with 6 places: the digits end in 1234600.
  const auto six = Bcd(6, 12346);
  EXPECT_EQ(six[1], 6);
  EXPECT_EQ(six[14], 0x01);
  EXPECT_EQ(six[15], 0x23);
  EXPECT_EQ(six[16], 0x46);
  EXPECT_EQ(six[17], 0x00);
  for (int i = 18; i < 34; ++i) EXPECT_EQ(six[i], 0) << i;

  // Below 4 places halves go to the even neighbour: 0.125 -> 0.12, 0.135 -> 0.14.
  EXPECT_EQ(Bcd(2, 1250)[17], 0x12);
  EXPECT_EQ(Bcd(2, 1350)[17], 0x14);
  EXPECT_EQ(Bcd(0, -4000)[1], 0x00);  // -0.4 rounds to 0: no negative zero

  std::array<uint8_t, kBcdSize> untouched{};
  untouched.fill(0xEE);
  EXPECT_FALSE(CurrencyToBcd(33, untouched, Cur(1)));
  EXPECT_FALSE(CurrencyToBcd(-1, untouched, Cur(1)));
  EXPECT_FALSE(CurrencyToBcd(32, untouched, kMaxCurrencyValue));  // 47 digits
  EXPECT_EQ(untouched[0], 0xEE);
}

TEST(Bcd, ReadBack) {
  for (int64_t scaled : {int64_t{0}, int64_t{1}, int64_t{-1234500}, INT64_MAX, INT64_MIN}) {
    // With 4 or more places nothing is lost. 17 is the most the limits allow: 15 integer digits
    // and 17 places fill the 32 digits.
    for (int places : {4, 5, 17}) {
      EXPECT_EQ(BcdToCurrency(Bcd(places, scaled)), Cur(scaled)) << scaled << " " << places;
    }
  }
  // 123.4567 is stored as 123.46, and the lost digits do not come back.
  EXPECT_EQ(BcdToCurrency(Bcd(2, 1234567)), Cur(1234600));

  std::array<uint8_t, kBcdSize> record{};
  record.fill(0x99);
  record[0] = 0;  // empty value, whatever follows
  EXPECT_EQ(BcdToCurrency(record), Cur(0));

  // A record written elsewhere: precision 5, 3 places, digits 12345 -> 12.345; 6 places ->
  // 0.012345 rounds to 0.0123.
  record.fill(0);
  // The digits start at byte 2 whatever their number, so with an odd count the low half of the
  // last byte is only padding.
  record[0] = 5;
  record[1] = 3;
  record[2] = 0x12;
  record[3] = 0x34;
  record[4] = 0x50;
  EXPECT_EQ(BcdToCurrency(record), Cur(123450));
  // 0x86 is the sign bit plus 6 places.
  record[1] = 0x86;
  EXPECT_EQ(BcdToCurrency(record), Cur(-123));
  record[1] = 9;  // more places than digits: 0.000012345
  EXPECT_EQ(BcdToCurrency(record), Cur(0));

  record[3] = 0x3A;  // not a digit
  EXPECT_FALSE(BcdToCurrency(record).has_value());
  record[3] = 0x34;
  // The 32 digit bytes hold at most 64 digits, so a count of 65 is refused.
  record[0] = 65;
  EXPECT_FALSE(BcdToCurrency(record).has_value());
  record.fill(0x99);
  record[0] = 64;
  record[1] = 0;  // 64 nines: far beyond the currency range
  EXPECT_FALSE(BcdToCurrency(record).has_value());
}

// The last decimal digit of the old form is the number of places and the rest is the number:
// 123452 is 12345 with 2 places, or 123.45. Hence 5 and -9 are both zero, and 123456789 is
// 0.012345678, which is cut to 0.0123.
TEST(Bcd, OldDecimal) {
  struct Case {
    int64_t old_value;
    int64_t scaled;
  } cases[] = {
      {123452, 1234500}, {52, 500},        {-1233, -1230}, {0, 0},       {70, 70000},
      {-1232, -12300},   {123456789, 123}, {5, 0},        {-9, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(OldDecimalToCurrency(c.old_value), Cur(c.scaled)) << c.old_value;
  EXPECT_FALSE(OldDecimalToCurrency(INT64_MAX / 10 * 10).has_value());  // no decimals, too large
}

}  // namespace
}  // namespace tavrix

/*
 * Checks how numbers become display text and how text is read back. FormatCalcValue gets a value,
 * a count of decimals and a separator, and 0 decimals selects the general form; ReadCalcNumber
 * goes the other way and throws on text it cannot take. One test joins the two and requires shown
 * text to survive the round trip.
 */
#include "calc/core/calc_number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace fennox {
namespace {

// The value is a long double because 1E-4000 would already be 0 as a double.
struct FormatCase {
  long double value;
  int decimals;
  const char* text;
};

TEST(CalcNumberFormat, FormatsTable) {
  // A negative count of decimals formats like the positive one, so 5 with -2 gives "5.00".
  // INT32_MIN is included because its positive counterpart does not fit the type. A value that
  // rounds to zero loses its minus: -0.004 gives "0.00".
  const FormatCase cases[] = {
      // Half away from zero on the value taken to 15 significant digits.
      {0.125L, 2, "0.13"},
      {2.675L, 2, "2.68"},
      {-2.675L, 2, "-2.68"},
      {1.005L, 2, "1.01"},
      {0.5L, 0, "0.5"},
      {2.5L, 1, "2.5"},
      {0.05L, 1, "0.1"},
      {0.004L, 2, "0.00"},
      {-0.004L, 2, "0.00"},
      {0.005L, 2, "0.01"},
      {999.995L, 2, "1000.00"},
      {1.0L / 3, 2, "0.33"},
      {2.0L / 3, 5, "0.66667"},
      {0, 2, "0.00"},
      {1234567.891L, 2, "1234567.89"},
      {5, -2, "5.00"},
      {3, 7, "3.0000000"},
      // At most 15 decimals, as many as a number has significant digits.
      {1, 1000, "1.000000000000000"},
      {1, -1000, "1.000000000000000"},
      {1, INT32_MIN, "1.000000000000000"},
      {1.0L / 3, 100000, "0.333333333333333"},
      // More than 15 integer digits fall back to the general form.
      {999999999999999.0L, 2, "999999999999999.00"},
      {1e15L, 2, "1E15"},
      // General form: 15 significant digits.
      {1.0L / 3, 0, "0.333333333333333"},
      {2.0L / 3, 0, "0.666666666666667"},
      {1e20L, 0, "1E20"},
      {-1.5e-5L, 0, "-1.5E-5"},
      {0.0001L, 0, "0.0001"},
      {123456789012345.0L, 0, "123456789012345"},
      {123456789012345678.0L, 0, "1.23456789012346E17"},
      {0.1L + 0.2L, 0, "0.3"},
      {100, 0, "100"},
      {0, 0, "0"},
      {1e-4000L, 0, "1E-4000"},
  };
  // The cast to double serves the failure message only, where very small values print as 0.
  for (const FormatCase& c : cases)
    EXPECT_EQ(FormatCalcValue(c.value, c.decimals, "."), c.text)
        << "value " << static_cast<double>(c.value) << " decimals " << c.decimals;
}

TEST(CalcNumberFormat, LocaleSeparator) {
  EXPECT_EQ(FormatCalcValue(1234.5L, 2, ","), "1234,50");
  EXPECT_EQ(FormatCalcValue(-1.5e-7L, 0, ","), "-1,5E-7");
  EXPECT_EQ(ReadCalcNumber("1234,5", ","), 1234.5L);
  // With a comma as separator the point is an error, not a grouping mark to skip.
  EXPECT_THROW(ReadCalcNumber("1234.5", ","), std::invalid_argument);
}

TEST(CalcNumberFormat, NotFiniteCannotBeShown) {
  EXPECT_THROW(FormatCalcValue(INFINITY, 2, "."), std::overflow_error);
  EXPECT_THROW(FormatCalcValue(NAN, 0, "."), std::overflow_error);
}

TEST(CalcNumberFormat, ShownTextsReadBack) {
  const long double values[] = {1e20L, 1.0L / 3, -2.675L, 1.5e-5L, 123456789012345678.0L, 0,
                                1e4000L, -7e-4000L};
  for (long double v : values) {
    for (int decimals : {0, 2}) {
      std::string text = FormatCalcValue(v, decimals, ",");
      TCalcValue back = ReadCalcNumber(text, ",");
      // Texts are compared, not values, because formatting drops digits: 1/3 with two decimals is
      // "0,33", which reads back as 0.33.
      EXPECT_EQ(FormatCalcValue(back, decimals, ","), text) << text;
    }
  }
}

// Outer blanks are ignored, and digits may be missing on one side of the separator but not on
// both. A number too small to hold reads as 0, while one too large throws out_of_range, not the
// invalid_argument of malformed text.
TEST(CalcNumberFormat, Reading) {
  EXPECT_EQ(ReadCalcNumber("  12.50  ", "."), 12.5L);
  EXPECT_EQ(ReadCalcNumber("-0.5", "."), -0.5L);
  EXPECT_EQ(ReadCalcNumber("+3", "."), 3);
  EXPECT_EQ(ReadCalcNumber("5.", "."), 5);
  EXPECT_EQ(ReadCalcNumber(".5", "."), 0.5L);
  EXPECT_EQ(ReadCalcNumber("1E20", "."), 1e20L);
  EXPECT_EQ(ReadCalcNumber("1.5e-5", "."), TCalcValue("0.000015"));
  // Decimal texts read exactly: no binary leftovers.
  EXPECT_EQ(ReadCalcNumber("100000.01", ".") - 100000, TCalcValue("0.01"));
  EXPECT_EQ(ReadCalcNumber("0.1", ".") * 3, ReadCalcNumber("0.3", "."));
  EXPECT_EQ(ReadCalcNumber("1E-99999", "."), 0);
  for (const char* bad : {"", " ", "-", ".", "1E", "1E+", "12a", "1..2", "--1", "1 2", "E5"})
    EXPECT_THROW(ReadCalcNumber(bad, "."), std::invalid_argument) << bad;
  EXPECT_THROW(ReadCalcNumber("1E99999", "."), std::out_of_range);
  // There is no exponent here, so the length of the digits alone must lead to the range error.
  EXPECT_THROW(ReadCalcNumber(std::string(6000, '9'), "."), std::out_of_range);
}

}  // namespace
}  // namespace fennox

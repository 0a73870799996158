/*
 * Checks the conversions between numbers and text: floating point, currency and integer
 * validation. Tables of hand-picked cases cover the limits and the malformed input, and a fixture
 * of precomputed rows then runs the same conversions, together with currency rounding and the BCD
 * and old decimal forms, over many more values. Currency amounts are compared as scaled integers,
 * so those checks are exact. The parsers report success by their return value and deliver the
 * number through an output argument.
 */
#include "engine/lib/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/lib/bcd.h"
#include "engine/lib/format_settings.h"
#include "engine/lib/numbers.h"

namespace tavrix {
namespace {

// Takes the amount in ten-thousandths: Cur(12500) is 1.25 and Cur(1) is 0.0001.
TCurrency Cur(int64_t scaled) { return TCurrency::FromScaled(scaled); }

// Output keeps at most 15 significant digits, so 0.1 + 0.2 loses its trailing error and prints as
// 0.3. Plain notation reaches from 0.0001 up to 15 integer digits; 0.00001 and 1e15 lie just
// outside and take an exponent. Negative zero loses its sign.
TEST(FloatText, GeneralFifteenDigits) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1e20, "1E20"},
      {1.5e-7, "1.5E-7"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1e15, "1E15"},
      {999999999999999.0, "999999999999999"},
      {123456789012345.6, "123456789012346"},
      {0.1 + 0.2, "0.3"},
      {-2.5, "-2.5"},
      {1.0 / 3, "0.333333333333333"},
      {100, "100"},
      {0, "0"},
      {-0.0, "0"},
      {-1.25e-300, "-1.25E-300"},
      {1.7976931348623157e308, "1.79769313486232E308"},
      {INFINITY, "INF"},
      {-INFINITY, "-INF"},
      {NAN, "NAN"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToText(c.value, '.'), c.text) << c.text;
  EXPECT_EQ(FloatToText(-1234.5, ','), "-1234,5");
  EXPECT_EQ(FloatToText(1.5e-7, ','), "1,5E-7");
}

// Blanks around the number are accepted, blanks inside are not, and at least one digit is needed
// on either side of the separator. A value too large fails, while one too small becomes 0: compare
// 1E400 with 1E-400. "NAN" is refused although FloatToText writes it, so that text does not read
// back.
TEST(FloatText, Parsing) {
  struct Case {
    const char* text;
    char separator;
    bool ok;
    double value;
  } cases[] = {
      {"1E20", '.', true, 1e20},      {"1.5E-7", '.', true, 1.5e-7}, {" -2.5 ", '.', true, -2.5},
      {"+.5", '.', true, 0.5},        {"5.", '.', true, 5},          {"1,5", ',', true, 1.5},
      {"1.5", ',', false, 0},         {"1e+3", '.', true, 1000},     {"1E400", '.', false, 0},
      {"1E-400", '.', true, 0},       {"", '.', false, 0},           {"-", '.', false, 0},
      {".", '.', false, 0},           {"1e", '.', false, 0},         {"1e-", '.', false, 0},
      {"1,000.5", '.', false, 0},     {"0x10", '.', false, 0},       {"1.2.3", '.', false, 0},
      {"NAN", '.', false, 0},         {"12abc", '.', false, 0},      {"1 2", '.', false, 0},
  };
  for (const Case& c : cases) {
    // The -99 shows whether a failed parse left the output argument alone.
    double value = -99;
    EXPECT_EQ(TextToFloat(c.text, c.separator, value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : -99) << c.text;
  }
}

TEST(FloatText, LocaleFormsUseTheDecimalSeparator) {
  TLocaleFormats formats;
  formats.DecimalSeparator = ',';
  TFormatSettingsScope scope(formats);
  // The overloads without a separator argument take it from the format settings in force, here the
  // comma set through the scope object.
  EXPECT_EQ(FloatToText(2.5), "2,5");
  double value = 0;
  EXPECT_TRUE(TextToFloat("2,5", value));
  EXPECT_EQ(value, 2.5);
  EXPECT_EQ(CurrencyToText(Cur(-5000)), "-0,5");
  TCurrency currency;
  EXPECT_TRUE(TextToCurrency("1,25", currency));
  EXPECT_EQ(currency, Cur(12500));
}

TEST(CurrencyText, FormAndParse) {
  EXPECT_EQ(CurrencyToText(Cur(1234500), '.'), "123.45");
  EXPECT_EQ(CurrencyToText(Cur(70000), '.'), "7");
  EXPECT_EQ(CurrencyToText(Cur(-5000), '.'), "-0.5");
  EXPECT_EQ(CurrencyToText(Cur(1), '.'), "0.0001");
  // The limits are those of a 64-bit integer divided by 10000, which is why the negative side
  // reaches one ten-thousandth further.
  EXPECT_EQ(CurrencyToText(kMaxCurrencyValue, '.'), "922337203685477.5807");
  EXPECT_EQ(CurrencyToText(kMinCurrencyValue, '.'), "-922337203685477.5808");

  // Digits beyond the fourth place are rounded, with exact halves going to the even neighbour:
  // 0.00015 is 1.5 units and gives 2, -0.00005 is half a unit and gives 0, while 0.000051 is just
  // over half and gives 1. One unit above the maximum fails instead of wrapping, and neither
  // leading zeros nor a huge negative exponent is an error.
  struct Case {
    const char* text;
    bool ok;
    int64_t scaled;
  } cases[] = {
      {"123.45", true, 1234500},
      {"-0.00005", true, 0},        // half to even
      {"0.00015", true, 2},
      {"0.000051", true, 1},
      {"0.000001", true, 0},
      {"1.5E2", true, 1500000},
      {"1e-4", true, 1},
      {"922337203685477.5807", true, INT64_MAX},
      {"-922337203685477.5808", true, INT64_MIN},
      {"922337203685477.5808", false, 0},
      {"1E20", false, 0},
      {"1E-99999", true, 0},
      {"000000000000000000000000012.5", true, 125000},
      {"abc", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    TCurrency value = Cur(-99);
    EXPECT_EQ(TextToCurrency(c.text, '.', value), c.ok) << c.text;
    EXPECT_EQ(value, Cur(c.ok ? c.scaled : -99)) << c.text;
  }
}

// Each validator is tried at the edge of its range and one step beyond. Only decimal digits with
// one optional sign and outer blanks pass; fractions, exponents and hex prefixes do not.
TEST(IntegerText, Validators) {
  EXPECT_FALSE(IsWordText("-1"));
  EXPECT_FALSE(IsWordText("65536"));
  EXPECT_TRUE(IsWordText("65535"));
  EXPECT_TRUE(IsWordText("0"));
  EXPECT_TRUE(IsSmallIntText("-32768"));
  EXPECT_FALSE(IsSmallIntText("32768"));
  EXPECT_TRUE(IsIntegerText("-2147483648"));
  EXPECT_FALSE(IsIntegerText("2147483648"));
  EXPECT_TRUE(IsLargeIntText("9223372036854775807"));
  EXPECT_FALSE(IsLargeIntText("9223372036854775808"));
  EXPECT_TRUE(IsLargeIntText(" +42 "));
  for (const char* bad : {"", " ", "+", "-", "+-1", "1.0", "1e3", "0x1F", "$1F", "1 2", "abc"}) {
    EXPECT_FALSE(IsLargeIntText(bad)) << bad;
  }
  int64_t value = 0;
  // Leading zeros do not switch to octal; the text is still read as decimal.
  EXPECT_TRUE(TextToInt64("-007", value));
  EXPECT_EQ(value, -7);
}

// Expected values decided by python's decimal module and float formatting
// (tests/data/make_number_cases.py).
TEST(NumberFixture, AgreesWithPythonDecimal) {
  std::ifstream in(std::string(TAVRIX_SOURCE_DIR) + "/engine/lib/tests/data/number_cases.tsv");
  // Without this stop a missing fixture would skip the loop, leaving only the count at the end to
  // notice.
  ASSERT_TRUE(in.is_open());
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string kind, input, expected;
    // A row has three fields divided by tabs: kind, input and expected. The input may itself hold
    // two numbers divided by a blank, which args reads.
    std::getline(fields, kind, '\t');
    std::getline(fields, input, '\t');
    std::getline(fields, expected, '\t');
    std::istringstream args(input);
    if (kind == "round_currency" || kind == "trunc_currency") {
      int n = 0;
      int64_t scaled = 0;
      args >> n >> scaled;
      // Truncation moves towards zero and so cannot leave the range; rounding can, so only its
      // rows may expect "overflow".
      if (kind == "trunc_currency") {
        EXPECT_EQ(TruncateCurrencyTo(n, Cur(scaled)), Cur(std::stoll(expected))) << line;
      } else {
        const auto rounded = RoundCurrencyTo(n, Cur(scaled));
        if (expected == "overflow") {
          EXPECT_FALSE(rounded.has_value()) << line;
        } else {
          EXPECT_EQ(rounded, Cur(std::stoll(expected))) << line;
        }
      }
    } else if (kind == "currency_text") {
      const TCurrency value = Cur(std::stoll(input));
      EXPECT_EQ(CurrencyToText(value, '.'), expected) << line;
      TCurrency back;
      EXPECT_TRUE(TextToCurrency(expected, '.', back)) << line;
      EXPECT_EQ(back, value) << line;
    } else if (kind == "bcd") {
      int places = 0;
      int64_t scaled = 0;
      args >> places >> scaled;
      std::array<uint8_t, kBcdSize> record{};
      const bool ok = CurrencyToBcd(places, record, Cur(scaled));
      if (expected == "fail") {
        EXPECT_FALSE(ok) << line;
        // This skips the counter below, so rows that expect a failure do not count towards the
        // required total.
        continue;
      }
      ASSERT_TRUE(ok) << line;
      std::string hex;
      for (uint8_t b : record) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
      }
      EXPECT_EQ(hex, expected) << line;
      // A record with fewer than 4 places has lost digits to rounding, so only the wider ones must
      // read back as the same amount.
      if (places >= 4) {
        EXPECT_EQ(BcdToCurrency(record), Cur(scaled)) << line;
      }
    } else if (kind == "old_decimal") {
      const auto value = OldDecimalToCurrency(std::stoll(input));
      if (expected == "overflow") {
        EXPECT_FALSE(value.has_value()) << line;
      } else {
        EXPECT_EQ(value, Cur(std::stoll(expected))) << line;
      }
    } else if (kind == "float_text") {
      // Doubles are stored as the hex of their 64 bits, so no decimal conversion can alter the
      // input before the test sees it.
      const uint64_t bits = std::stoull(input, nullptr, 16);
      double value;
      std::memcpy(&value, &bits, sizeof value);
      EXPECT_EQ(FloatToText(value, '.'), expected) << line;
    } else if (kind == "text_float") {
      double value = 0;
      ASSERT_TRUE(TextToFloat(input, '.', value)) << line;
      uint64_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      // Comparing bits is stricter than comparing values: 0.0 and -0.0 are equal as doubles but
      // differ here.
      EXPECT_EQ(bits, std::stoull(expected, nullptr, 16)) << line;
    } else {
      // A misspelt or new kind fails the test instead of being passed over.
      ADD_FAILURE() << "unknown kind: " << line;
    }
    ++checked;
  }
  // Guards against a fixture that is cut short or nearly empty, which would otherwise pass.
  EXPECT_GT(checked, 10000);
}

}  // namespace
}  // namespace tavrix

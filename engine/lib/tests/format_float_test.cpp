/*
 * Runs tables of picture, value and expected text through FormatFloat, which takes its separators
 * from process-wide settings. The fixture installs known settings before each test body, and the
 * Turkish table nests a second scope with the separators swapped. The last test sends fixed and
 * random values as decimal texts to a Python script and compares its output with FormatFloat, so
 * output lines must come in the order of the vectors.
 */
#include "engine/lib/format_float.h"

#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "engine/lib/format_settings.h"
#include "engine/os/win1254.h"
#include "test_support/python_script.h"

namespace tavrix {
namespace {

struct Case {
  const char* Format;
  double Value;
  const char* Expected;
};

// Each test starts from the engine's own separators ("," thousands, "." decimals) and puts
// the process-wide settings back afterwards.
class FormatFloatTest : public ::testing::Test {
 protected:
  // Built before the test body and destroyed after it, so a scope opened inside a body is undone
  // before this one.
  TFormatSettingsScope scope_{TLocaleFormats{}};
};

TEST_F(FormatFloatTest, SectionsPlaceholdersAndLiterals) {
  // A picture has up to three sections, for positive, negative and zero values. With one section a
  // negative value gets a minus sign, while a negative section supplies its own marks, as in
  // (2.00). Rounding goes by the decimal text: 1.005 is stored slightly below 1.005, yet two
  // places must give 1.01.
  const Case cases[] = {
      {"0.00", 3.14159, "3.14"},
      {"0.00", -0.001, "0.00"},  // rounds to zero: no minus sign
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {",0.00;-,0.00", -1234.5, "-1,234.50"},
      {",0.0000 ;-,0.0000 ", 26.5, "26.5000 "},
      {"0.###", 2.5, "2.5"},
      {"0.###", 2.0, "2"},
      {"#.##", 0.5, ".5"},
      {"000", 7, "007"},
      {"0.00;(0.00);'zero'", -2, "(2.00)"},
      {"0.00;(0.00);'zero'", 0, "zero"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.0E-0", 0.00012, "1.2E-4"},
      {"'TL '#,##0", 1500, "TL 1,500"},
      // Halves round away from zero.
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0", 0.4, "0"},
      {"0.00", 0.125, "0.13"},
      {"0.00", 1.005, "1.01"},
      {"0.00", 0.995, "1.00"},
      {"0.00", 0.004, "0.00"},
      {"0.00", 0.005, "0.01"},
      {",0.", 1234.5, "1,235"},
      {"#,0.00;-#,0.00", -999.995, "-1,000.00"},
      {"0", 1e20, "100000000000000000000"},
      {"0.00E+00", 2.345, "2.35E+00"},
      {"0.0", 99.96, "100.0"},
      {"", 1234.5, "1234.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.Format, c.Value), c.Expected) << c.Format << " " << c.Value;
}

// Pictures whose results two earlier formatters of ours disagreed on.
TEST_F(FormatFloatTest, RoundingCarriesLiteralsInPlaceAndZeroBySection) {
  // Digits fill the placeholders from the right around fixed literals, so 1234 is padded to 001234
  // and prints as 00-12-34. The section is chosen after rounding: -0.001 becomes zero and uses the
  // first section, while -0.005 becomes -0.01 and uses the second.
  const Case cases[] = {
      {"0.00", 1.005, "1.01"},
      {"#,##0.00", 999999.995, "1,000,000.00"},
      {"000-000", 123456, "123-456"},
      {"0.00;(0.00)", -0.001, "0.00"},
      {"0.00;(0.00)", -0.005, "(0.01)"},
      {"00-00-00", 1234, "00-12-34"},
      {"#,##0.00", -999999.995, "-1,000,000.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.Format, c.Value), c.Expected) << c.Format << " " << c.Value;
}

// The report formats offered to template authors, and the report pack's ",0.00".
TEST_F(FormatFloatTest, ReportPictures) {
  // With a single section the minus stands directly before the digits, after a leading literal,
  // hence %-1234. A percent sign is a plain literal here and does not multiply by 100.
  const Case cases[] = {
      {"#,0;-#,0", -1234.4, "-1,234"},
      {"#,0.00;-#,0.00", 1234.4, "1,234.40"},
      {"#,0.000;-#,0.000", -0.0004, "0.000"},
      {"#,0.00000;-#,0.00000", 1.234565, "1.23457"},
      {"#0.##;-#0.##", -1234.4, "-1234.4"},
      {"#0.##;-#0.##", 0.5, "0.5"},
      {"#0.####;-#0.####", 2, "2"},
      {"#,0.00;(#,0.00)", -1234.4, "(1,234.40)"},
      {"$#,0.00;($#,0.00)", -1234.4, "($1,234.40)"},
      {"$#,0.00;-$#,0.00", -1234.4, "-$1,234.40"},
      {"$#,0;($#,0)", 1234.4, "$1,234"},
      {"%0", -1234.4, "%-1234"},
      {"%0.00", -1234.4, "%-1234.40"},
      {"0 %", -1234.4, "-1234 %"},
      {"0.00 %", -1234.4, "-1234.40 %"},
      {",0.00", -1234.5, "-1,234.50"},
      {",0.00", 0, "0.00"},
      {"'TL '#,##0", -1500, "TL -1,500"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.Format, c.Value), c.Expected) << c.Format << " " << c.Value;
}

TEST_F(FormatFloatTest, TurkishSeparatorsAndLiterals) {
  TLocaleFormats turkish;
  turkish.ThousandSeparator = '.';
  turkish.DecimalSeparator = ',';
  TFormatSettingsScope scope(turkish);
  // The picture keeps comma for grouping and dot for decimals; only the output uses the swapped
  // characters. An empty negative section falls back to the first one with a minus, so 0;;Z gives
  // -3. A mantissa that rounds up to 10 is shifted again: 99999 is 9.9999E4 and becomes 1,00E+05.
  const Case cases[] = {
      {"#,##0.00", 1234.56, "1.234,56"},
      {"#,##0.00", -1234.5, "-1.234,50"},
      {"#,##0.00", 0, "0,00"},
      {"#,##0.00", 999999.995, "1.000.000,00"},
      {"#,##0", 1234567.8, "1.234.568"},
      {"#,##0", 123, "123"},
      {",0.00", 1234.5, "1.234,50"},
      {"0.00", 2.675, "2,68"},
      {"0.00", -0.001, "0,00"},
      {"0", -0.4, "0"},
      {"0.###", 1.23456, "1,235"},
      {"0.0#", 1.2, "1,2"},
      {"0.0#", 1.256, "1,26"},
      {"#.##", 1.5, "1,5"},
      {"000", 7, "007"},
      {"00.00", 0.5, "00,50"},
      {"0", 123456, "123456"},
      {"#", 0, ""},
      {"#,##0.00;(#,##0.00);Sıfır", -5, "(5,00)"},
      {"#,##0.00;(#,##0.00);Sıfır", 0.001, "Sıfır"},
      {"#,##0.00;(#,##0.00);Sıfır", 7, "7,00"},
      {"0;;Z", 0, "Z"},
      {"0;;Z", -3, "-3"},
      {"0;-0", -1.6, "-2"},
      {"\"TL \"#,##0", 1500, "TL 1.500"},
      {"#,##0 'adet'", 3, "3 adet"},
      {"\"a;b\"0", 4, "a;b4"},
      {"0.00E+00", 12345, "1,23E+04"},
      {"0.00E+00", 99999, "1,00E+05"},
      {"0.00E-00", 0.00012345, "1,23E-04"},
      {"0.00E-00", 12345, "1,23E04"},
      {"0.0E+0", 0, "0,0E+0"},
      {"", 1234.5, "1234,5"},
  };
  for (const Case& c : cases) {
    // FormatFloat gets Windows-1254 bytes here, so the UTF-8 picture is converted first and the
    // result converted back before comparing.
    const std::string text = FormatFloat(Utf8ToWin1254(c.Format), c.Value);
    EXPECT_EQ(Win1254ToUtf8(text), c.Expected) << c.Format << " " << c.Value;
  }
}

TEST_F(FormatFloatTest, NotFiniteValuesGiveTheGeneralText) {
  EXPECT_EQ(FormatFloat("0.00", std::numeric_limits<double>::infinity()), "INF");
  EXPECT_EQ(FormatFloat("0.00", -std::numeric_limits<double>::infinity()), "-INF");
  EXPECT_EQ(FormatFloat("0.00", std::numeric_limits<double>::quiet_NaN()), "NAN");
}

std::string Shortest(double value) {
  char buffer[64];
  // Gives the shortest text that reads back as the same double, at most 24 characters, so the
  // buffer cannot run out. No terminating null is written; end marks the length.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

// Grouped pictures with 0 to 4 decimals against python3's decimal module on the same decimal
// texts, halves away from zero.
TEST_F(FormatFloatTest, AgreesWithPythonDecimal) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  std::vector<std::pair<int, double>> vectors;
  for (int decimals = 0; decimals <= 4; ++decimals)
    for (double v : {1.005, -1.005, 2.675, 0.125, 999999.995, -999.995, 0.5, -0.49999, 1e15 + 0.5, 1e-20, 7e22})
      vectors.emplace_back(decimals, v);
  std::mt19937_64 random(20261214);
  std::uniform_int_distribution<int64_t> units(-1000000000, 1000000000);
  std::uniform_int_distribution<int> decimals(0, 4);
  std::uniform_real_distribution<double> any(-1e9, 1e9);
  for (int i = 0; i < 2000; ++i) {
    // Dividing whole numbers by 1000 or 100000 leaves few decimals, so decimal halves such as
    // 1.005 turn up, which the free draw below hardly ever gives.
    vectors.emplace_back(decimals(random), static_cast<double>(units(random)) / (i % 2 ? 1000.0 : 100000.0));
    vectors.emplace_back(decimals(random), any(random));
  }
  std::string input;
  for (const auto& [places, value] : vectors) input += std::to_string(places) + " " + Shortest(value) + "\n";
  const auto result =
      testing::RunPythonScript(std::string(TAVRIX_SOURCE_DIR) + "/engine/lib/tests/format_float_reference.py", input);
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  std::istringstream lines(result.output);
  std::string line;
  size_t i = 0;
  for (; std::getline(lines, line) && i < vectors.size(); ++i) {
    const auto& [places, value] = vectors[i];
    const std::string picture = places > 0 ? "#,##0." + std::string(static_cast<size_t>(places), '0') : "#,##0";
    EXPECT_EQ(FormatFloat(picture, value), line) << picture << " " << Shortest(value);
  }
  // The loop also ends when the script prints too few lines, so the count proves that every vector
  // was compared.
  EXPECT_EQ(i, vectors.size());
}

}  // namespace
}  // namespace tavrix

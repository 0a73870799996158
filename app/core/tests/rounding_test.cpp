/*
 * Checks decimal rounding twice: against a short table of worked cases, then against a python3
 * script fed with thousands of values. The second test writes each digit and value as a line of
 * text, runs the script once and compares its answers by position. Both compare doubles exactly,
 * with no tolerance.
 */
#include "app/core/rounding.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "test_support/python_script.h"

namespace pirlev {
namespace {

// Without a precision, to_chars writes the shortest text that reads back as the same double. So
// 1.005 reaches the script as 1.005, not as its longer binary expansion. It adds no terminator,
// hence the end pointer.
std::string Shortest(double v) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
  return std::string(buffer, end);
}

TEST(RoundAwayFromZero, ExamplesOfTheRule) {
  struct Case {
    int Digit;
    double Value;
    double Expected;
  } cases[] = {
      // The increase of 0.0001 also lifts values just below a half: 1.00495 gives 1.01, 1.00484 does not.
      {-2, 1.005, 1.01}, {-2, -1.005, -1.01}, {-2, 2.345, 2.35}, {-2, -2.345, -2.35}, {0, 2.5, 2},
      {0, 3.5, 4},       {0, -2.5, -2},       {-2, 2.675, 2.68}, {-2, 1.00495, 1.01}, {-2, 1.00484, 1.0},
      {-1, 0.05, 0.1},   {-3, 1.0005, 1.001}, {1, 25, 20},       {1, 35, 40},         {2, 1250, 1200},
      {-2, 12.3, 12.3},  {-2, 0, 0},          {-2, 0.004, 0},    {-2, 1e-300, 0},     {3, 1e300, 1e300},
  };
  // From digit 0 up, halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, 25 gives 20 and 35
  // gives 40.
  for (const Case& c : cases) EXPECT_EQ(RoundAwayFromZero(c.Digit, c.Value), c.Expected) << c.Digit << " " << c.Value;
  EXPECT_TRUE(std::isnan(RoundAwayFromZero(-2, std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(RoundAwayFromZero(-2, -std::numeric_limits<double>::infinity()), -std::numeric_limits<double>::infinity());
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign needs its own check.
  EXPECT_FALSE(std::signbit(RoundAwayFromZero(-2, -0.001)));
}

// The same rule computed by python3's decimal module on the same decimal texts.
TEST(RoundAwayFromZero, AgreesWithPythonDecimal) {
  if (!tavrix::testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  std::vector<std::pair<int, double>> vectors;
  for (int digit = -6; digit <= 4; ++digit) {
    for (double v :
         {1.005,  -1.005,     2.345,  2.675,   0.125,    0.135,      1.00495,          2.5,   3.5, 15.0, 25.0,
          1234.5, -0.0049999, 0.0051, 999.995, -999.995, 1e15 + 0.5, 123456789012.345, 1e-20, 7e22})
      vectors.emplace_back(digit, v);
  }
  // The fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937_64 random(20261214);
  std::uniform_int_distribution<int64_t> cents(-100000000, 100000000);
  std::uniform_int_distribution<int> digits(-5, 3);
  std::uniform_real_distribution<double> any(-1e7, 1e7);
  for (int i = 0; i < 3000; ++i) {
    const int digit = digits(random);
    // Dividing by 1000 often lands on a decimal half, as 1005 / 1000 = 1.005 does for two places.
    // Dividing by 100000 gives values close to one, such as 1.00495.
    vectors.emplace_back(digit, static_cast<double>(cents(random)) / (i % 2 ? 1000.0 : 100000.0));
    vectors.emplace_back(digit, any(random));
  }
  std::string input;
  for (const auto& [digit, value] : vectors) input += std::to_string(digit) + " " + Shortest(value) + "\n";
  const auto result = tavrix::testing::RunPythonScript(
      std::string(TAVRIX_SOURCE_DIR) + "/app/core/tests/round_reference.py", input);
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  std::istringstream lines(result.output);
  std::string line;
  size_t i = 0;
  for (; std::getline(lines, line) && i < vectors.size(); ++i) {
    double expected = 0;
    std::from_chars(line.data(), line.data() + line.size(), expected);
    const auto& [digit, value] = vectors[i];
    EXPECT_EQ(RoundAwayFromZero(digit, value), expected) << digit << " " << Shortest(value) << " -> " << line;
  }
  // The loop also ends when the output runs short, so without this check missing answers would
  // pass unnoticed.
  EXPECT_EQ(i, vectors.size());
}

}  // namespace
}  // namespace pirlev

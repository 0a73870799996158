// Checks FLOAT to DECIMAL against python3's decimal module, which converts a float exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/lib/bcd.h"
#include "engine/lib/field_conversion.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

// Each input line: a float in hexadecimal and the places; each output line: the value
// rounded at those places (halves to even), as ten-thousandths.
constexpr const char* kScript =
    "import sys\n"
    "from decimal import Decimal, ROUND_HALF_EVEN, getcontext\n"
    "getcontext().prec = 80\n"
    "out = []\n"
    "for line in open(sys.argv[1]):\n"
    "    text, places = line.split()\n"
    "    q = Decimal(float.fromhex(text)).quantize(Decimal(1).scaleb(-int(places)), rounding=ROUND_HALF_EVEN)\n"
    "    out.append(str(int(q.scaleb(4))))\n"
    "open(sys.argv[2], 'w').write('\\n'.join(out) + '\\n')\n";

TEST(FieldConversionReferenceTest, FloatToDecimalAgreesWithExactDecimalArithmetic) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 not available";
  std::mt19937_64 rng(31);
  struct Sample {
    double value;
    int places;
  };
  std::vector<Sample> samples;
  for (int i = 0; i < 3000; ++i) {
    double value;
    switch (i % 4) {
      case 0:  // whole values up to 9 * 10^14
        value = static_cast<double>(rng() % 900000000000000ULL);
        break;
      case 1:  // values with decimals, large and small
        value = static_cast<double>(rng() % 90000000000000ULL) / static_cast<double>(1 + rng() % 100000);
        break;
      case 2:  // exact binary halves at the rounding place
        value = static_cast<double>(rng() % 100000000) / 8.0;
        break;
      default:  // decimal-looking texts
        value = std::stod(std::to_string(rng() % 10000000) + "." + std::to_string(rng() % 100000));
        break;
    }
    if (rng() % 2) value = -value;
    samples.push_back({value, static_cast<int>(rng() % 5)});
  }

  testing::TempFolder folder;
  {
    std::ofstream in(folder.File("in.txt"));
    for (const Sample& s : samples) in << std::hexfloat << s.value << ' ' << s.places << '\n';
  }
  ASSERT_EQ(testing::RunProgram({"python3", "-c", kScript, folder.File("in.txt"), folder.File("out.txt")}).exitCode,
            0);
  std::ifstream out(folder.File("out.txt"));
  int wrong = 0;
  for (const Sample& s : samples) {
    long long expected = 0;
    ASSERT_TRUE(out >> expected);
    std::vector<uint8_t> buffer(64);
    StoreLEDouble(buffer.data(), s.value);
    ASSERT_TRUE(ConvertFieldValue(FLD_FLOAT, 8, 0, buffer, s.places, 34, FLD_DECIMAL));
    const auto got = BcdToCurrency(std::span<const uint8_t, kBcdSize>(buffer.data(), kBcdSize));
    ASSERT_TRUE(got.has_value());
    if (got->Scaled != expected && ++wrong <= 5) {
      ADD_FAILURE() << std::hexfloat << s.value << " at " << s.places << " places: " << got->Scaled
                    << ", want " << expected;
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace tavrix

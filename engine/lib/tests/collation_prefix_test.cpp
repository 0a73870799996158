// Letter prefixes under the Turkish collation: the texts beginning with a prefix's letters
// form one run of the collation order, and every text that begins with the prefix byte-wise
// under the collation lies inside that run.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/lib/collation.h"
#include "engine/lib/collation_prefix.h"

namespace tavrix {
namespace {

TEST(CollationPrefix, Cases) {
  struct TCase {
    const char* Text;
    const char* Prefix;
    uint32_t Locale;
    int Expected;
  };
  const TCase cases[] = {
      {"SA", "S", kTurkishLocaleId, 0},      {"\xDF", "S", kTurkishLocaleId, 0},   // ß = ss
      {"\xDF", "SS", kTurkishLocaleId, 0},   {"\x01SB", "S", kTurkishLocaleId, 0},  // ignored control byte
      {"s\xAD" "t", "ST", kTurkishLocaleId, 0}, {"A", "S", kTurkishLocaleId, -1},  // soft hyphen ignored
      {"T", "S", kTurkishLocaleId, 1},       {"", "S", kTurkishLocaleId, -1},
      {"anything", "", kTurkishLocaleId, 0}, {"\xE6", "AE", kTurkishLocaleId, 0},  // æ = ae
      {"\xFD", "I", kTurkishLocaleId, 0},    {"i", "I", kTurkishLocaleId, 1},      // ı before i
      {"\xDF", "S", kAnsiLocaleId, 1},       {"SA", "S", kAnsiLocaleId, 0},        {"sA", "S", kAnsiLocaleId, 1},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(CompareLetterPrefix(c.Locale, c.Text, c.Prefix), c.Expected) << c.Text << " / " << c.Prefix;
}

TEST(CollationPrefix, OneRunHoldingEveryByteWiseMatch) {
  std::mt19937 random(1055);
  const std::string alphabet = "sSaAtT\xDF\xE6\x9C\x99\x85\xBC\xAD\x01\xDD\xFDiI";
  const auto text = [&](uint32_t max) {
    std::string s;
    for (uint32_t n = random() % (max + 1); n > 0; --n) s += alphabet[random() % alphabet.size()];
    return s;
  };
  std::vector<std::string> texts(600);
  for (std::string& t : texts) t = text(5);
  std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
    return CompareLocaleStrings(kTurkishLocaleId, a, b, false) < 0;
  });
  for (int32_t round = 0; round < 200; ++round) {
    const std::string prefix = text(3);
    int last = -1;
    for (const std::string& t : texts) {
      const int r = CompareLetterPrefix(kTurkishLocaleId, t, prefix);
      ASSERT_GE(r, last) << "not one run for the prefix " << prefix;
      last = r;
      if (CompareLocaleStrings(kTurkishLocaleId, t, prefix, false, prefix.size()) == 0) {
        ASSERT_EQ(r, 0);
      }
    }
  }
}

}  // namespace
}  // namespace tavrix

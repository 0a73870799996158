#include "engine/lib/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/lib/collation_weights.h"
#include "engine/lib/like_match.h"
#include "engine/lib/locale_list.h"
#include "engine/lib/string_lists.h"
#include "engine/os/name_fold.h"
#include "engine/os/win1254.h"

namespace tavrix {
namespace {

// Test texts are written in UTF-8 and used as the engine's Windows-1254 bytes.
std::string T(std::string_view utf8) { return Utf8ToWin1254(utf8); }

int Tr(std::string_view a, std::string_view b, bool ignore_case = false, size_t n = 0) {
  return CompareLocaleStrings(kTurkishLocaleId, T(a), T(b), ignore_case, n);
}

TEST(CollationTest, TurkishWordsSortAsTurkishReadersExpect) {
  const std::vector<std::string> expected = {"cam",   "Ceyhan", "çam",   "Çorum", "hasan", "ılık",
                                             "Irmak", "incir",  "İzmir", "us",    "Ünye",  "üs"};
  std::vector<std::string> words;
  for (const auto& w : expected) words.push_back(T(w));
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(words.begin(), words.end(), rng);
    std::sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
      return CompareLocaleStrings(kTurkishLocaleId, a, b, false) < 0;
    });
    std::vector<std::string> back;
    for (const auto& w : words) back.push_back(Win1254ToUtf8(w));
    ASSERT_EQ(back, expected);
  }
}

TEST(CollationTest, TurkishLettersCaseAndAccents) {
  struct Case {
    const char* a;
    const char* b;
    int with_case;
    int without_case;
  };
  const Case cases[] = {
      {"I", "i", -1, -1},      // I is the capital of ı, which comes before i
      {"ı", "I", -1, 0},       // lower case first; equal without case
      {"i", "İ", -1, 0},
      {"ı", "i", -1, -1},
      {"c", "ç", -1, -1},      // ç ğ ö ş ü are letters of their own
      {"ç", "d", -1, -1},
      {"g", "ğ", -1, -1},
      {"ğ", "h", -1, -1},
      {"o", "ö", -1, -1},
      {"s", "ş", -1, -1},
      {"u", "ü", -1, -1},
      {"é", "e", 0, 0},        // accents are ignored
      {"kâr", "kar", 0, 0},
      {"İSLÂMÎ", "İSLAMİ", 0, 0},
      {"ab", "Ab", -1, 0},     // letters over the whole text before case
      {"Ab", "ac", -1, -1},
      {"aB", "Ab", -1, 0},     // case compared from the left
      {"ab", "abc", -1, -1},   // a proper prefix first
      {"", "a", -1, -1},
      {"", "", 0, 0},
      {"a b", "ab", -1, -1},   // blanks and punctuation count, before letters and digits
      {"9", "a", -1, -1},
      {"10", "9", -1, -1},
      {"œuf", "oeuf", 0, 0},   // ligatures sort as their letters
      {"straße", "STRASSE", -1, 0},
      {"a\x01" "b", "ab", 0, 0},  // control characters are ignored
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tr(c.a, c.b), c.with_case) << c.a << " / " << c.b;
    EXPECT_EQ(Tr(c.b, c.a), -c.with_case) << c.b << " / " << c.a;
    EXPECT_EQ(Tr(c.a, c.b, true), c.without_case) << c.a << " / " << c.b;
  }
}

TEST(CollationTest, TurkishCaseMapping) {
  std::string text = T("istanbul ılık çiğdem ÖZGÜR şükrü");
  UpperCaseLocale(kTurkishLocaleId, text.data());
  EXPECT_EQ(Win1254ToUtf8(text), "İSTANBUL ILIK ÇİĞDEM ÖZGÜR ŞÜKRÜ");
  LowerCaseLocale(kTurkishLocaleId, text);
  EXPECT_EQ(Win1254ToUtf8(text), "istanbul ılık çiğdem özgür şükrü");

  // Locale 0 changes 'a'..'z' and 'A'..'Z' only.
  std::string ansi = T("istanbul ılık Ç");
  UpperCaseLocale(kAnsiLocaleId, ansi);
  EXPECT_EQ(Win1254ToUtf8(ansi), "ISTANBUL ıLıK Ç");
  LowerCaseLocale(kAnsiLocaleId, ansi.data());
  EXPECT_EQ(Win1254ToUtf8(ansi), "istanbul ılık Ç");

  // In place stops at the terminating zero.
  char buffer[] = "ab\0cd";
  UpperCaseLocale(kTurkishLocaleId, buffer);
  EXPECT_EQ(std::string(buffer, 5), std::string("AB\0cd", 5));
  UpperCaseLocale(kTurkishLocaleId, static_cast<char*>(nullptr));
}

TEST(CollationTest, ByteOrderLocale) {
  EXPECT_EQ(CompareLocaleStrings(0, "abc", "ABC", true), 0);
  EXPECT_EQ(CompareLocaleStrings(0, "ab", "abc", true), -1);
  EXPECT_EQ(CompareLocaleStrings(0, "abc", "ABC", false), 1);
  EXPECT_EQ(CompareLocaleStrings(0, "ab", "abc", false, 2), 0);
  EXPECT_EQ(CompareLocaleStrings(0, "ab", "abc", false, 3), -1);
  EXPECT_EQ(CompareLocaleStrings(0, T("ç"), "d", false), 1);  // bytes, unsigned
  EXPECT_EQ(CompareLocaleStrings(0, T("ı"), T("I"), true), 1);
  // A locale the engine does not collate compares as bytes too.
  EXPECT_EQ(CompareLocaleStrings(1033, T("ç"), "d", false), 1);
  EXPECT_FALSE(IsLocaleInstalled(1033));
  EXPECT_TRUE(IsLocaleInstalled(1055));
}

TEST(CollationTest, TextsEndAtTheirZeroOrAtTheLength) {
  // Key fields are zero-padded to their width; the padding never takes part.
  const std::string padded("ABC\0\0\0\0", 7);
  const std::string garbage("ABC\0xyz", 7);
  for (uint32_t locale : {kAnsiLocaleId, kTurkishLocaleId}) {
    for (bool ignore_case : {false, true}) {
      EXPECT_EQ(CompareLocaleStrings(locale, padded, garbage, ignore_case, 7), 0);
      EXPECT_EQ(CompareLocaleStrings(locale, padded, "ABCD", ignore_case, 3), 0);
      EXPECT_EQ(CompareLocaleStrings(locale, padded, "ABCD", ignore_case, 7), -1);
      EXPECT_EQ(CompareLocaleStrings(locale, padded, "ABC", ignore_case), 0);
      // An empty view may have no data at all.
      EXPECT_EQ(CompareLocaleStrings(locale, std::string_view(), "", ignore_case), 0);
      EXPECT_EQ(CompareLocaleStrings(locale, std::string_view(), "a", ignore_case, 3), -1);
    }
  }
}

TEST(CollationTest, Characters) {
  auto c = [](std::string_view s) { return T(s)[0]; };
  EXPECT_EQ(CompareLocaleChars(kTurkishLocaleId, c("ı"), 'i'), -1);
  EXPECT_EQ(CompareLocaleChars(kTurkishLocaleId, 'I', c("ı")), 1);
  EXPECT_EQ(CompareLocaleChars(kTurkishLocaleId, c("ç"), 'd'), -1);
  EXPECT_EQ(CompareLocaleChars(kTurkishLocaleId, c("é"), 'e'), 0);
  EXPECT_EQ(CompareLocaleChars(kTurkishLocaleId, '\x01', '\x02'), 0);  // both ignored
  EXPECT_EQ(CompareLocaleChars(kTurkishLocaleId, '\x01', ' '), -1);
  EXPECT_EQ(CompareLocaleChars(kAnsiLocaleId, c("ç"), 'd'), 1);
  const std::string s = T("çd");
  EXPECT_EQ(CompareLocaleCharsMbcs(kTurkishLocaleId, s.c_str(), s.c_str() + 1), -1);
  EXPECT_EQ(CompareLocaleCharsAt(kAnsiLocaleId, s.c_str(), s.c_str() + 1), 1);
  EXPECT_EQ(NextCharPtr(true, s.c_str()), s.c_str() + 1);
  EXPECT_EQ(NextCharPtr(true, s.c_str() + 2), s.c_str() + 2);  // never past the end
}

TEST(CollationTest, CompareBytes) {
  const uint8_t a[] = {1, 2};
  const uint8_t b[] = {1, 3};
  EXPECT_EQ(CompareBytes(a, b, 2, false), -1);
  EXPECT_EQ(CompareBytes(a, b, 2, true), 1);
  EXPECT_EQ(CompareBytes(a, b, 1, false), 0);
  EXPECT_EQ(CompareBytes(b, a, 2, false), 1);
  EXPECT_EQ(CompareBytes(nullptr, b, 2, false), 1);
  EXPECT_EQ(CompareBytes(a, nullptr, 2, false), -1);
  const uint8_t hi[] = {0xFF};
  const uint8_t lo[] = {0x01};
  EXPECT_EQ(CompareBytes(hi, lo, 1, false), 1);  // unsigned
}

TEST(CollationTest, NamesFoldWithoutLocale) {
  EXPECT_EQ(CompareShortTextNoCase("Cari", "CARI"), 0);
  EXPECT_EQ(CompareShortTextNoCase(T("Çek"), T("çEK")), 0);
  // İ folds to i as Turkish casing has it; I to i as ASCII has it; ı is a letter of its own.
  EXPECT_EQ(CompareShortTextNoCase(T("İ"), "i"), 0);
  EXPECT_EQ(CompareShortTextNoCase(T("MÜŞTERİ"), T("müşteri")), 0);
  EXPECT_NE(CompareShortTextNoCase(T("ı"), "I"), 0);
  EXPECT_NE(CompareShortTextNoCase(T("ı"), T("İ")), 0);
  EXPECT_EQ(CompareShortTextNoCase(T("İ"), T("j")), -1);
  EXPECT_EQ(CompareShortTextNoCase("ab", "ABC"), -1);
  EXPECT_EQ(CompareShortTextNoCase("b", "A"), 1);
  EXPECT_EQ(Win1254ToUtf8(FoldName(T("CARİ_ÇEK.DAT"))), "cari_çek.dat");
}

TEST(CollationTest, LocaleIdentifiers) {
  EXPECT_EQ(MakeLanguageIdentifier(0x1F, 1), 1055u);
  EXPECT_EQ(MakeLocaleIdentifier(1055, 0), 1055u);
  EXPECT_EQ(MakeLocaleIdentifier(MakeLanguageIdentifier(7, 1), 1), 66567u);
  EXPECT_EQ(PrimaryLanguageOf(1055), 0x1Fu);
  EXPECT_EQ(SubLanguageOf(1055), 1u);
}

// Index keys on disk depend on these tables: any change to them, even a regeneration under
// another ICU, must be a deliberate decision that also rebuilds the indexes.
TEST(CollationTest, FrozenTablesAreUnchanged) {
  uint64_t hash = 14695981039346656037u;  // FNV-1a
  auto mix = [&hash](uint8_t byte) { hash = (hash ^ byte) * 1099511628211u; };
  for (const auto& w : kTurkishWeights) {
    mix(w.Count);
    for (uint8_t p : w.Primary) mix(p);
    mix(w.UpperMask);
  }
  for (uint8_t c : kTurkishUpper) mix(c);
  for (uint8_t c : kTurkishLower) mix(c);
  EXPECT_EQ(hash, 8141507333327473225u);
}

TEST(CollationTest, LikeAndListComparisonFollowTheLocale) {
  EXPECT_TRUE(MatchLikePattern(kTurkishLocaleId, T("kâr").c_str(), "kar%", 0));
  EXPECT_FALSE(MatchLikePattern(kAnsiLocaleId, T("kâr").c_str(), "kar%", 0));
  EXPECT_FALSE(MatchLikePattern(kTurkishLocaleId, T("ılık").c_str(), "il%", 0));
  const std::vector<std::string> upper = {T("İZMİR"), T("IRMAK")};
  const std::vector<std::string> lower = {T("izmir"), T("ırmak")};
  EXPECT_TRUE(SameStringListsText(kTurkishLocaleId, &upper, &lower));
  EXPECT_FALSE(SameStringListsText(kAnsiLocaleId, &upper, &lower));
}

// Random texts over every byte, weighted towards a few letters so that ties and near-ties
// (case, accents, ı/I/i/İ) come up often.
class RandomTexts {
 public:
  explicit RandomTexts(unsigned seed) : rng_(seed) {}
  std::string Next() {
    static const std::string letters = T("aAâbcçÇdeéEiIıİoöÖsSşŞuüÜ ß");
    std::string s;
    const int len = static_cast<int>(rng_() % 7);
    for (int i = 0; i < len; ++i) {
      if (rng_() % 4 == 0)
        s.push_back(static_cast<char>(1 + rng_() % 255));
      else
        s.push_back(letters[rng_() % letters.size()]);
    }
    return s;
  }
  std::mt19937& rng() { return rng_; }

 private:
  std::mt19937 rng_;
};

TEST(CollationTest, OrderIsAntisymmetricAndTransitive) {
  for (uint32_t locale : {kAnsiLocaleId, kTurkishLocaleId}) {
    for (bool ignore_case : {false, true}) {
      RandomTexts texts(locale + ignore_case);
      for (int i = 0; i < 20000; ++i) {
        const std::string a = texts.Next(), b = texts.Next(), c = texts.Next();
        const int ab = CompareLocaleStrings(locale, a, b, ignore_case);
        const int bc = CompareLocaleStrings(locale, b, c, ignore_case);
        const int ac = CompareLocaleStrings(locale, a, c, ignore_case);
        ASSERT_TRUE(ab >= -1 && ab <= 1);
        ASSERT_EQ(CompareLocaleStrings(locale, b, a, ignore_case), -ab);
        ASSERT_EQ(CompareLocaleStrings(locale, a, a, ignore_case), 0);
        if (ab <= 0 && bc <= 0) {
          ASSERT_LE(ac, 0);
        }
        if (ab >= 0 && bc >= 0) {
          ASSERT_GE(ac, 0);
        }
        if (ab == 0 && bc == 0) {
          ASSERT_EQ(ac, 0);
        }
      }
    }
  }
}

TEST(CollationTest, IgnoringCaseEqualsComparingUpperCasedTexts) {
  for (uint32_t locale : {kAnsiLocaleId, kTurkishLocaleId}) {
    RandomTexts texts(11 + locale);
    for (int i = 0; i < 50000; ++i) {
      const std::string a = texts.Next(), b = texts.Next();
      std::string ua = a, ub = b;
      UpperCaseLocale(locale, ua);
      UpperCaseLocale(locale, ub);
      ASSERT_EQ(CompareLocaleStrings(locale, a, b, true), CompareLocaleStrings(locale, ua, ub, false))
          << Win1254ToUtf8(a) << " / " << Win1254ToUtf8(b);
    }
  }
}

TEST(CollationTest, ExplicitLengthComparesThePrefixes) {
  for (uint32_t locale : {kAnsiLocaleId, kTurkishLocaleId}) {
    RandomTexts texts(23 + locale);
    for (int i = 0; i < 30000; ++i) {
      const std::string a = texts.Next(), b = texts.Next();
      const size_t n = 1 + texts.rng()() % 7;
      const bool ignore_case = texts.rng()() % 2;
      ASSERT_EQ(CompareLocaleStrings(locale, a, b, ignore_case, n),
                CompareLocaleStrings(locale, a.substr(0, n), b.substr(0, n), ignore_case));
    }
  }
}

TEST(CollationTest, CaseMapsKeepTheLetters) {
  // Every byte keeps its letters under either case map, and the maps undo each other on the
  // letters that have a partner.
  for (int c = 1; c < 256; ++c) {
    const std::string s(1, static_cast<char>(c));
    const char up = UpperCaseLocaleChar(kTurkishLocaleId, s[0]);
    const char low = LowerCaseLocaleChar(kTurkishLocaleId, s[0]);
    EXPECT_EQ(CompareLocaleStrings(kTurkishLocaleId, s, std::string(1, up), true), 0) << c;
    EXPECT_EQ(CompareLocaleStrings(kTurkishLocaleId, s, std::string(1, low), true), 0) << c;
    if (up != s[0]) {
      EXPECT_EQ(LowerCaseLocaleChar(kTurkishLocaleId, up), s[0]) << c;
    }
  }
}

}  // namespace
}  // namespace tavrix

namespace tavrix {
namespace {

// The equality key matches the ignore-case comparison on every pair of short texts over
// letters in both cases, Turkish ones, a ligature, a control byte and punctuation.
TEST(CollationTest, EqualityKeysMatchTheIgnoreCaseComparison) {
  const std::string alphabet = T("aAıIiİşŞæÆß-") + "\x01\x7F";
  std::vector<std::string> texts = {""};
  for (size_t length = 1; length <= 2; ++length) {
    const size_t before = texts.size();
    for (size_t t = 0; t < before; ++t)
      if (texts[t].size() == length - 1)
        for (const char c : alphabet) texts.push_back(texts[t] + c);
  }
  for (const uint32_t locale : {kTurkishLocaleId, uint32_t(1033)}) {
    int equal_pairs = 0;
    for (const std::string& a : texts)
      for (const std::string& b : texts) {
        const bool same = CompareLocaleStrings(locale, a, b, true) == 0;
        equal_pairs += same && a != b;
        ASSERT_EQ(same, LocaleEqualityKey(locale, a) == LocaleEqualityKey(locale, b))
            << locale << " '" << Win1254ToUtf8(a) << "' '" << Win1254ToUtf8(b) << "'";
      }
    EXPECT_GT(equal_pairs, 50) << locale;
  }
}

// Every byte of the code page, alone and in every pair: the texts are sorted by the
// ignore-case comparison, and each run of equal texts has one key that no other run has
// (texts of one and two bytes meet the ligatures' two letters and the ignored bytes).
TEST(CollationTest, EqualityKeysMatchTheComparisonOverTheWholeCodePage) {
  std::vector<std::string> texts = {""};
  for (int a = 1; a < 256; ++a) {
    texts.push_back(std::string(1, char(a)));
    for (int b = 1; b < 256; ++b) texts.push_back(std::string{char(a), char(b)});
  }
  for (const uint32_t locale : {kTurkishLocaleId, uint32_t(1033)}) {
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; ++b) {
        const std::string x(1, char(a)), y(1, char(b));
        ASSERT_EQ(CompareLocaleStrings(locale, x, y, true) == 0,
                  LocaleEqualityKey(locale, x) == LocaleEqualityKey(locale, y))
            << locale << " " << a << " " << b;
      }
    std::vector<std::string> sorted = texts;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const std::string& x, const std::string& y) {
      return CompareLocaleStrings(locale, x, y, true) < 0;
    });
    std::map<std::string, size_t> run_of_key;
    size_t run = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
      if (i > 0 && CompareLocaleStrings(locale, sorted[i - 1], sorted[i], true) != 0) ++run;
      const auto [place, added] = run_of_key.try_emplace(LocaleEqualityKey(locale, sorted[i]), run);
      ASSERT_EQ(place->second, run) << locale << " '" << Win1254ToUtf8(sorted[i]) << "'";
    }
    EXPECT_EQ(run_of_key.size(), run + 1) << locale;
  }
}

}  // namespace
}  // namespace tavrix

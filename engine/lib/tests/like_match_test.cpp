/*
 * Checks two pattern matchers, MatchLikePattern for SQL LIKE and the wildcard matcher with a file
 * style and an SQL style. Tables fix single cases, long patterns show that the work stays bounded,
 * and a fixture file of decided cases is run through both matchers, which must give the same
 * answer. The last test looks mainly at the character comparison, with and without case.
 */
#include "engine/lib/like_match.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tavrix {
namespace {

// An escape of 0 means that there is no escape character. Both strings are passed as C strings, so
// a null byte would end them early.
bool Like(const std::string& value, const std::string& pattern, char escape = 0) {
  return MatchLikePattern(0, value.c_str(), pattern.c_str(), escape);
}

TEST(MatchLikePattern, Table) {
  // An escaped wildcard stands for itself, so 50\% matches 50% but not 500. A lone escape at the
  // end of the pattern makes the match fail here, whereas MatchWildcard takes it literally. For
  // %ab against abab, the first ab leaves text over, so the matcher has to try again further
  // right.
  struct Case {
    std::string value, pattern;
    char escape;
    bool match;
  } cases[] = {
      {"abc", "a%", 0, true},
      {"abc", "%c", 0, true},
      {"abc", "_b_", 0, true},
      {"abc", "abc", 0, true},
      {"abc", "ab", 0, false},
      {"abc", "abcd", 0, false},
      {"ABC", "abc", 0, false},  // case-sensitive; callers upper-case for ILIKE
      {"", "%", 0, true},
      {"", "_", 0, false},
      {"", "", 0, true},
      {"", "%%", 0, true},
      {"a", "a%%", 0, true},
      {"50%", "50\\%", '\\', true},
      {"500", "50\\%", '\\', false},
      {"50%x", "50\\%", '\\', false},
      {"a_c", "a\\_c", '\\', true},
      {"abc", "a\\_c", '\\', false},
      {"a\\b", "a\\\\b", '\\', true},
      {"ab", "ab\\", '\\', false},
      // back-tracking to the last '%' only
      {"aaab", "%ab", 0, true},
      {"abab", "%ab", 0, true},
      {"abcabd", "%ab_", 0, true},
      {"abcabd", "%abc", 0, false},
      {"xaxbxc", "%a%b%c", 0, true},
      {"xaxbx", "%a%b%c", 0, false},
      {"mississippi", "%iss%ppi", 0, true},
      {"mississippi", "m%iss%iss%", 0, true},
      {"mississippi", "m%iss%iss%iss%", 0, false},
      {"\xc7\xdd\xd0", "\xc7%", 0, true},  // Windows-1254 letters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Like(c.value, c.pattern, c.escape), c.match) << c.value << " LIKE " << c.pattern;
  }
}

TEST(MatchLikePattern, LongPatternStaysFast) {
  // The value has no b, so the first pattern must fail after all choices are used up. Trying every
  // split among 200 wildcards would not finish; returning only to the last one limits the work to
  // about 5000 times 400 steps.
  const std::string value(5000, 'a');
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "%a";
  EXPECT_FALSE(Like(value, pattern + "b"));
  EXPECT_TRUE(Like(value, pattern));
}

// Every case of the fixture was decided by sqlite3's LIKE (case-sensitive).
TEST(MatchLikePattern, AgreesWithSqlite) {
  std::ifstream in(std::string(TAVRIX_SOURCE_DIR) + "/engine/lib/tests/data/like_cases.tsv");
  ASSERT_TRUE(in.is_open());
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab1 = line.find('\t');
    // If the first tab is missing, tab1 + 1 wraps to 0 and this search fails too, so one check
    // covers both tabs.
    const size_t tab2 = line.find('\t', tab1 + 1);
    ASSERT_NE(tab2, std::string::npos) << line;
    const std::string value = line.substr(0, tab1);
    const std::string pattern = line.substr(tab1 + 1, tab2 - tab1 - 1);
    const bool expected = line.substr(tab2 + 1) == "1";
    EXPECT_EQ(Like(value, pattern), expected) << "'" << value << "' LIKE '" << pattern << "'";
    // The wildcard matcher in SQL style, case-sensitive, must agree.
    EXPECT_EQ(MatchWildcard(value, pattern, true, true, ""), expected)
        << "wildcard '" << value << "' '" << pattern << "'";
    ++checked;
  }
  // Guards against a cut or nearly empty fixture, which would otherwise pass with little or
  // nothing tested.
  EXPECT_GT(checked, 1000);
}

TEST(MatchWildcardPattern, FileStyle) {
  struct Case {
    std::string value, pattern;
    bool case_sensitive;
    std::string escape;
    bool match;
  } cases[] = {
      {"table.dat", "*.dat", false, "", true},
      {"TABLE.DAT", "*.dat", false, "", true},
      {"TABLE.DAT", "*.dat", true, "", false},
      {"table.dat", "table.d?t", false, "", false},  // '?' is an ordinary character
      {"table.d?t", "table.d?t", false, "", true},
      {"table.dat", "t_ble.dat", false, "", false},   // '_' only in SQL style
      {"anything", "*", false, "", true},
      {"", "*", false, "", true},
      {"", "", false, "", true},
      {"", "a", false, "", false},
      {"", "**", false, "", true},
      {"a*b", "a\\*b", false, "\\", true},
      {"axb", "a\\*b", false, "\\", false},
      {"a\\", "a\\", false, "\\", true},  // a trailing escape is literal
      {"temp_1", "temp*", false, "", true},
      {"tem", "temp*", false, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchWildcard(c.value, c.pattern, false, c.case_sensitive, c.escape), c.match)
        << c.value << " ~ " << c.pattern;
  }
}

TEST(MatchWildcardPattern, SqlStyle) {
  TWildcardOptions options;
  options.SqlStyle = true;
  EXPECT_TRUE(MatchWildcardPattern("Cari", "c_r%", options));
  EXPECT_FALSE(MatchWildcardPattern("Cari", "c*", options));
  // The same options object now gets an escape, so !% and !_ stand for the plain characters.
  options.Escape = "!";
  EXPECT_TRUE(MatchWildcardPattern("10%", "10!%", options));
  EXPECT_FALSE(MatchWildcardPattern("100", "10!%", options));
  EXPECT_TRUE(MatchWildcardPattern("a_b", "a!_b", options));
  EXPECT_FALSE(MatchWildcardPattern("axb", "a!_b", options));
}

TEST(MatchWildcardPattern, ManyStarsStayFast) {
  const std::string value(255, 'a');
  EXPECT_FALSE(MatchWildcard(value, std::string(40, '*') + "b", false, false, ""));
  EXPECT_FALSE(MatchWildcard(value, std::string(40, '%') + "b", true, false, ""));
  EXPECT_TRUE(MatchWildcard(value, std::string(40, '%') + "A", true, false, ""));
}

TEST(CompareWildcardChars, OrderAndCase) {
  TWildcardOptions options;
  EXPECT_EQ(CompareWildcardChars('a', 'B', options), -1);
  EXPECT_EQ(CompareWildcardChars('a', 'A', options), 0);
  EXPECT_EQ(CompareWildcardChars('\xc7', '\xe7', options), 0);  // Ç and ç
  // The literal is split because E is a hex digit and would otherwise extend the \xc7 escape.
  EXPECT_TRUE(MatchWildcard("\xc7\xdd\xc7" "EK.DAT", "\xe7*.dat", false, false, ""));
  options.CaseSensitive = true;
  EXPECT_EQ(CompareWildcardChars('a', 'A', options), 1);
  // As a signed char, 0xFE would be negative and sort before a; compared unsigned, it comes after.
  EXPECT_EQ(CompareWildcardChars('\xfe', 'a', options), 1);  // unsigned ANSI order
}

}  // namespace
}  // namespace tavrix

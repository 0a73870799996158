/*
 * Checks the text and small-data helpers of the engine library: quoting, slicing and trimming of
 * strings, search and replace on zero-terminated buffers, item lists, bit and character sets, SQL
 * names, the xor scrambler and length-prefixed strings. Most tests either call a helper directly
 * on literals or walk a table of inputs and expected results, printing the input when a row fails.
 * The tests share no state, but within one test the buffers are often reused, so the order of the
 * steps matters there.
 */
#include "engine/lib/text_utils.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/lib/bit_sets.h"
#include "engine/lib/char_classes.h"
#include "engine/lib/scrambler.h"
#include "engine/lib/short_string.h"
#include "engine/lib/sql_names.h"
#include "engine/lib/string_lists.h"
#include "engine/lib/zstring_utils.h"

namespace tavrix {
namespace {

// A control character closes the literal, is written as # and its decimal code, and opens a new
// literal. A text that ends in one therefore ends with an empty literal: a tab after a gives
// 'a'+#9+''.
TEST(QuoteSqlString, QuotesDoublesAndEscapesControlCharacters) {
  struct Case {
    std::string text;
    std::string literal;
  } cases[] = {
      {"", "''"},
      {"abc", "'abc'"},
      {"it's", "'it''s'"},
      {"''", "''''''"},
      {"ab\rc", "'ab'+#13+'c'"},
      {"a\t", "'a'+#9+''"},
      {std::string("x\0y", 3), "'x'+#0+'y'"},
      {"\x1f\x20", "''+#31+' '"},
      {"\xdd\xfe", "'\xdd\xfe'"},  // Turkish letters pass as they are
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteSqlString(c.text), c.literal) << c.text;
}

// The first field chooses what collapses: a single or double quote affects only its own kind,
// while another character such as x makes pairs of both kinds collapse. Two different quotes side
// by side are not a pair. Three quotes become two, because one pair collapses and the odd quote
// stays.
TEST(UndoubleQuotes, CollapsesPairsOfTheChosenKind) {
  struct Case {
    char quote;
    std::string text;
    std::string result;
  } cases[] = {
      {'\'', "it''s", "it's"},
      {'\'', "''''", "''"},
      {'\'', "'''", "''"},
      {'\'', "say \"\"hi\"\"", "say \"\"hi\"\""},
      {'"', "say \"\"hi\"\"", "say \"hi\""},
      {'"', "it''s", "it''s"},
      {'x', "it''s \"\"", "it's \""},
      {'x', "'\"", "'\""},
      {'\'', "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UndoubleQuotes(c.quote, c.text), c.result) << c.text;
}

// Positions count from 1, and 0 means not found, also for an empty search text. Counts beyond the
// end are cut to what is there, and negative counts give an empty text.
TEST(DynamicStrings, SliceAndSearch) {
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  EXPECT_EQ(PadLeft("1234", 3, '0'), "1234");
  EXPECT_EQ(RepeatString("=", 80), std::string(80, '='));
  EXPECT_EQ(RepeatString("ab", 0), "");
  EXPECT_EQ(RepeatString("ab", -3), "");
  EXPECT_EQ(StrLeft("abcdef", 2), "ab");
  EXPECT_EQ(StrLeft("ab", 5), "ab");
  EXPECT_EQ(StrRight("abcdef", 2), "ef");
  EXPECT_EQ(StrRight("ab", 5), "ab");
  EXPECT_EQ(StrRight("ab", -1), "");
  EXPECT_EQ(StrMid("abcdef", 2, 3), "bcd");
  // A start below 1 is raised to 1 without shortening the count, so this still yields two
  // characters.
  EXPECT_EQ(StrMid("abcdef", 0, 2), "ab");
  EXPECT_EQ(StrMid("abcdef", 5, 10), "ef");
  EXPECT_EQ(StrMid("abcdef", 7, 1), "");
  EXPECT_EQ(StrPos("cd", "abcdcd"), 3);
  EXPECT_EQ(StrPos("x", "abc"), 0);
  EXPECT_EQ(StrPos("", "abc"), 0);
  EXPECT_EQ(StrLastPos("cd", "abcdcd"), 5);
  EXPECT_EQ(StrLastPos("x", "abc"), 0);
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");
  EXPECT_EQ(TrimBlanks(" \t a b \r\n"), "a b");
  EXPECT_TRUE(SameTextAscii("Table.DAT", "table.dat"));
  EXPECT_FALSE(SameTextAscii("\xdd", "i"));  // only 'a'..'z' fold
}

// The routines edit the buffer itself, so each step works on what the one before it left. A buffer
// holding nothing but the trimmed character ends up as an empty string.
TEST(ZeroTerminated, TrimInPlace) {
  char buffer[32];
  std::strcpy(buffer, "xxabcxx");
  TrimLeadingChar(buffer, 'x');
  EXPECT_STREQ(buffer, "abcxx");
  TrimTrailingChar(buffer, 'x');
  EXPECT_STREQ(buffer, "abc");
  std::strcpy(buffer, "  a b  ");
  TrimCharBoth(buffer, ' ');
  EXPECT_STREQ(buffer, "a b");
  std::strcpy(buffer, "xxxx");
  TrimCharBoth(buffer, 'x');
  EXPECT_STREQ(buffer, "");
}

// The output buffer is reused without clearing, so a shorter result also proves that the
// terminator is written: after abc, the result ab must end at index 2.
TEST(ZeroTerminated, CopyRoutines) {
  char out[64];
  LeftChars("abcdef", 3, out);
  EXPECT_STREQ(out, "abc");
  LeftChars("ab", 5, out);
  EXPECT_STREQ(out, "ab");
  LeftChars("ab", 0, out);
  EXPECT_STREQ(out, "");
  RightChars("abcdef", 2, out);
  EXPECT_STREQ(out, "ef");
  RightChars("ab", 9, out);
  EXPECT_STREQ(out, "ab");
  RepeatChars("ab", 3, out);
  EXPECT_STREQ(out, "ababab");
  // A count of 0 or less still gives one copy here, unlike RepeatString, which gives an empty
  // text.
  RepeatChars("ab", 0, out);
  EXPECT_STREQ(out, "ab");
  RepeatChars("ab", -5, out);
  EXPECT_STREQ(out, "ab");
}

TEST(ZeroTerminated, SearchCountAndReplace) {
  EXPECT_EQ(PosOf("cd", "abcd"), 3);
  EXPECT_EQ(PosOf("x", "abcd"), 0);
  EXPECT_EQ(OccurrenceCount("aa", "aaaaa"), 2);  // non-overlapping
  EXPECT_EQ(OccurrenceCount("", "abc"), 0);
  EXPECT_EQ(ReplacedLength("aa", "b", "aaaaa"), 3);
  EXPECT_EQ(ReplacedLength("x", "yyy", "abc"), 3);
  // The length is the source length less the matches plus the replacements: 4 - 2 * 1 + 2 * 3 = 8.
  EXPECT_EQ(ReplacedLength("b", "xyz", "abcb"), 8);

  struct Case {
    const char* search;
    const char* replacement;
    const char* source;
    const char* result;
  } cases[] = {
      {"aa", "b", "aaaaa", "bba"},
      {"b", "xyz", "abcb", "axyzcxyz"},
      {"a", "aa", "aba", "aabaa"},  // the replacement is not scanned again
      {"abc", "abc", "abcabc", "abcabc"},
      {"", "x", "abc", "abc"},
      {"q", "", "qqaq", "a"},
  };
  for (const Case& c : cases) {
    char out[64];
    // ReplaceAllChars is given no buffer size, so the length is checked first. ASSERT leaves the
    // test on failure, before anything could be written past the 64 bytes.
    ASSERT_LT(ReplacedLength(c.search, c.replacement, c.source), 63);
    ReplaceAllChars(c.search, c.replacement, c.source, out);
    EXPECT_STREQ(out, c.result) << c.source;
    EXPECT_EQ(static_cast<int>(std::strlen(out)), ReplacedLength(c.search, c.replacement, c.source));
  }
}

// ExtractNextItem removes the item and its separator from the text it is given. A leading or
// doubled separator yields an empty item, but one at the very end adds none.
TEST(ItemLists, ExtractAndSplit) {
  std::string text = "a,b";
  EXPECT_EQ(ExtractNextItem(text, ','), "a");
  EXPECT_EQ(text, "b");
  EXPECT_EQ(ExtractNextItem(text, ','), "b");
  EXPECT_EQ(text, "");

  struct Case {
    std::string text;
    std::vector<std::string> items;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a,,b", {"a", "", "b"}},
      {"a,b,", {"a", "b"}},
      {",a", {"", "a"}},
  };
  for (const Case& c : cases) {
    // The old entry must be gone afterwards, which shows that splitting replaces the list instead
    // of appending to it.
    std::vector<std::string> list = {"stale"};
    SplitToStringList(c.text, ',', list);
    EXPECT_EQ(list, c.items) << c.text;
  }
}

TEST(ItemLists, CopyAndCompare) {
  int x = 1, y = 2;
  std::vector<int*> source = {&x, &y};
  // The spare capacity must reach the target too. Plain vector assignment does not promise that,
  // so the check on capacity below would catch a CopyList reduced to an assignment.
  source.reserve(16);
  std::vector<int*> target = {&y};
  CopyList(source, target);
  EXPECT_EQ(target, source);
  EXPECT_GE(target.capacity(), 16u);

  const std::vector<std::string> a = {"Cari", "ISLEM"};
  const std::vector<std::string> b = {"CARI", "islem"};
  const std::vector<std::string> c = {"CARI"};
  // Two null lists count as equal, but a null list differs from one that exists. Items are
  // compared without regard to case, and lists of different length differ.
  EXPECT_TRUE(SameStringListsText(0, nullptr, nullptr));
  EXPECT_FALSE(SameStringListsText(0, &a, nullptr));
  EXPECT_FALSE(SameStringListsText(0, nullptr, &a));
  EXPECT_TRUE(SameStringListsText(0, &a, &b));
  EXPECT_FALSE(SameStringListsText(0, &a, &c));
}

// Bit numbers are taken modulo 32: 35 addresses bit 3 and 63 addresses bit 31. Setting 63 on top
// of 8 thus gives 0x80000008, and clearing 35 takes the 8 away again.
TEST(BitSets, FlagsWrapModulo32) {
  uint32_t set = 0;
  SetBitFlag(set, 3, true);
  EXPECT_EQ(set, 8u);
  EXPECT_TRUE(IsBitSet(set, 3));
  EXPECT_TRUE(IsBitSet(set, 35));
  SetBitFlag(set, 63, true);
  EXPECT_EQ(set, 0x80000008u);
  SetBitFlag(set, 35, false);
  EXPECT_EQ(set, 0x80000000u);
  EXPECT_FALSE(IsBitSet(set, 0));
}

TEST(BitSets, CharSetRoundTrip) {
  // The literal is split because a hex escape takes in as many hex digits as follow, and the
  // letter a would be one of them. The second a adds nothing to the set.
  TCharSet set = StringToCharSet("cab\xff" "a");
  set.set(0);
  EXPECT_EQ(CharSetToString(set), "abc\xff");  // code order, no code 0
  EXPECT_TRUE(StringToCharSet("").none());
}

TEST(CharClasses, SequenceAndClasses) {
  // The largest 32-bit value is followed by 1, so the sequence neither overflows nor turns
  // negative.
  EXPECT_EQ(NextSequenceValue(2147483647), 1);
  EXPECT_EQ(NextSequenceValue(0), 1);
  EXPECT_EQ(NextSequenceValue(41), 42);
  EXPECT_TRUE(IsIdentStartChar('_'));
  // Bytes from 0x80 up are negative where char is signed, so these cases fail if the class test
  // compares plain char values. 0xFF is the one high byte checked here that is refused.
  EXPECT_TRUE(IsIdentStartChar('\x80'));
  EXPECT_TRUE(IsIdentStartChar('\xfe'));
  EXPECT_FALSE(IsIdentStartChar('\xff'));
  EXPECT_FALSE(IsIdentStartChar('1'));
  EXPECT_TRUE(IsIdentChar('1'));
  EXPECT_TRUE(IsExtraIdentChar('@'));
  EXPECT_FALSE(IsExtraIdentChar('#'));
  for (char c : std::string("*+,-./:;<=>\\`")) EXPECT_TRUE(IsWordSeparatorChar(c)) << c;
  for (char c : std::string("?)[ a0")) EXPECT_FALSE(IsWordSeparatorChar(c)) << c;
}

// A code outside the known range gives an empty name instead of an error, on both sides of the
// range.
TEST(SqlNames, PlanTexts) {
  EXPECT_EQ(OptimizationLevelName(0), "UN-OPTIMIZED");
  EXPECT_EQ(OptimizationLevelName(2), "OPTIMIZED");
  EXPECT_EQ(OptimizationLevelName(3), "");
  EXPECT_EQ(JoinTypeName(2), "LEFT OUTER JOIN");
  EXPECT_EQ(JoinTypeName(-1), "");
  EXPECT_EQ(SetOperationName(0), "");
  EXPECT_EQ(SetOperationName(4), "INTERSECT ALL");
  EXPECT_EQ(SetOperationName(6), "EXCEPT ALL");
  EXPECT_EQ(SetOperationName(7), "");
}

// For the three character types the printed length is one less than the size, so 21 gives
// VARCHAR(20), while BYTES and VARBYTES print the size unchanged. Some types depend on sub_type as
// well: type 6 is AUTOINC with 29 and INTEGER with 0. Types without a name give an empty text.
TEST(SqlNames, FieldTypeSqlName) {
  struct Case {
    int type, sub_type, size, scale;
    std::string text;
  } cases[] = {
      {1, 0, 21, 0, "VARCHAR(20)"},  {1, 31, 11, 0, "CHAR(10)"},   {1, 32, 5, 0, "WIDECHAR(4)"},
      {1, 50, 39, 0, "GUID"},        {2, 0, 4, 0, "DATE"},         {3, 22, 0, 0, "MEMO"},
      {3, 26, 0, 0, "GRAPHIC"},      {3, 0, 0, 0, "BLOB"},         {4, 0, 2, 0, "BOOLEAN"},
      {5, 0, 2, 0, "SMALLINT"},      {6, 29, 4, 0, "AUTOINC"},     {6, 0, 4, 0, "INTEGER"},
      {7, 21, 8, 0, "MONEY"},        {7, 0, 8, 0, "FLOAT"},        {8, 0, 34, 2, "DECIMAL(0,2)"},
      {9, 0, 16, 0, "BYTES(16)"},    {10, 0, 4, 0, "TIME"},        {11, 0, 8, 0, "TIMESTAMP"},
      {12, 0, 2, 0, "WORD"},         {15, 0, 100, 0, "VARBYTES(100)"}, {18, 0, 8, 0, "LARGEINT"},
      {13, 0, 8, 0, ""},             {0, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FieldTypeSqlName(c.type, c.sub_type, c.size, c.scale), c.text) << c.type;
  }
}

TEST(Scrambler, KnownBytesAndRoundTrip) {
  uint8_t data[4] = {0, 0, 0, 0};
  // Zeroed data shows the counter stream itself, as xor with 0 changes nothing. The third argument
  // starts the low counter, which goes up, and the fourth the high one, which goes down.
  ScrambleBuffer(data, 4, 0x34, 0x12);
  // counter bytes (high, low): 12 34, 11 35, 10 36, 0F 37
  EXPECT_EQ(data[0], 0x12 ^ 0x34);
  EXPECT_EQ(data[1], 0x11 ^ 0x35);
  EXPECT_EQ(data[2], 0x10 ^ 0x36);
  EXPECT_EQ(data[3], 0x0F ^ 0x37);

  // Both counter halves wrap within 8 bits.
  uint8_t wrap[2] = {0, 0};
  ScrambleBuffer(wrap, 2, 0xFF, 0x00);
  EXPECT_EQ(wrap[0], 0xFF);         // 00 xor FF
  EXPECT_EQ(wrap[1], 0xFF ^ 0x00);  // FF xor 00

  std::vector<uint8_t> text(300);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> original = text;
  ScrambleBuffer(text.data(), static_cast<uint32_t>(text.size()), 0xA5, 0x5A);
  EXPECT_NE(text, original);
  // Xor undoes itself, so a second run with the same start values restores the data. The 300 bytes
  // are more than 256, which makes both counters wrap on the way.
  ScrambleBuffer(text.data(), static_cast<uint32_t>(text.size()), 0xA5, 0x5A);
  EXPECT_EQ(text, original);

  // Only the low 16 bits of the length count: 65536 + 1 scrambles one byte.
  uint8_t one[2] = {0, 0};
  ScrambleBuffer(one, 0x10001u, 1, 0);
  EXPECT_EQ(one[0], 1);
  EXPECT_EQ(one[1], 0);
  ScrambleBuffer(one, 0, 1, 0);
  EXPECT_EQ(one[0], 1);
}

TEST(ShortString, StoredForm) {
  uint8_t field[kShortStringFieldSize];
  // The filler makes leftovers visible: the zeros expected at 5 and 255 show that the unused tail
  // is cleared.
  std::memset(field, 0xEE, sizeof field);
  ASSERT_TRUE(WriteShortString(field, "CARI"));
  EXPECT_EQ(field[0], 4);
  EXPECT_EQ(field[1], 'C');
  EXPECT_EQ(field[5], 0);
  EXPECT_EQ(field[255], 0);
  EXPECT_EQ(ReadShortString(field), "CARI");

  EXPECT_TRUE(WriteShortString(field, std::string(255, 'x')));
  EXPECT_EQ(ReadShortString(field)->size(), 255u);
  // The length is kept in one byte, so 255 is the longest text. WriteShortString refuses a longer
  // one, whereas ToShortString cuts it.
  EXPECT_FALSE(WriteShortString(field, std::string(256, 'x')));
  EXPECT_EQ(ToShortString(std::string(300, 'y')).size(), 255u);

  uint8_t small[4] = {0, 0, 0, 0};
  EXPECT_FALSE(WriteShortString(small, "abcd"));  // needs 5 bytes
  EXPECT_TRUE(WriteShortString(small, "abc"));
  small[0] = 9;  // damaged length
  // A length of 9 would run past the 4-byte field, so reading gives no value, just as for an empty
  // span that lacks even the length byte.
  EXPECT_FALSE(ReadShortString(small).has_value());
  EXPECT_FALSE(ReadShortString(std::span<const uint8_t>()).has_value());
}

}  // namespace
}  // namespace tavrix

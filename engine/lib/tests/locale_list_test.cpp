/*
 * Checks the locale table, the order of the 256 byte values for a locale, and the string list that
 * sorts by locale. The locale id ties them together: it selects a table entry, a byte order, and
 * the order in which a TLocaleStringList keeps its items. Words with Turkish letters are written
 * as UTF-8 and converted to Windows-1254 first, so that one letter is one byte, then converted
 * back for comparison.
 */
#include "engine/lib/locale_list.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/lib/collation.h"
#include "engine/lib/locale_string_list.h"
#include "engine/os/name_fold.h"
#include "engine/os/win1254.h"

namespace tavrix {
namespace {

TEST(LocaleListTest, StartsWithAnsiStandardThenNameOrder) {
  const auto locales = KnownLocales();
  ASSERT_GE(locales.size(), 2u);
  EXPECT_EQ(locales[0].LocaleId, 0u);
  EXPECT_EQ(locales[0].LocaleName, "ANSI Standard");
  EXPECT_EQ(locales[0].LocaleAbbreviation, "ANSI");
  // Starts at 2, so the first pair compared is entries 1 and 2; entry 0 stands outside the name
  // order. The strict comparison also rules out two names that differ only in case.
  for (size_t i = 2; i < locales.size(); ++i)
    EXPECT_LT(CompareShortTextNoCase(locales[i - 1].LocaleName, locales[i].LocaleName), 0);
  ASSERT_NE(FindLocaleById(kTurkishLocaleId), nullptr);
  EXPECT_EQ(FindLocaleById(kTurkishLocaleId)->LocaleAbbreviation, "TRK");
  EXPECT_EQ(FindLocaleById(1033), nullptr);
}

TEST(LocaleListTest, LookupsByName) {
  EXPECT_EQ(FindLocaleByName("Turkish"), kTurkishLocaleId);
  EXPECT_EQ(FindLocaleByName("TURKISH"), kTurkishLocaleId);
  EXPECT_TRUE(IsKnownLocaleName("ansi standard"));
  // 0 is a real id here, but it is also the answer for an unknown name, so a caller that must tell
  // the two apart needs IsKnownLocaleName.
  EXPECT_EQ(FindLocaleByName("ansi standard"), 0u);
  EXPECT_FALSE(IsKnownLocaleName("Klingon"));
  EXPECT_EQ(FindLocaleByName("Klingon"), 0u);  // unknown names give 0
  EXPECT_FALSE(IsKnownLocaleName(""));
  EXPECT_TRUE(IsValidLocaleId(0));
  EXPECT_TRUE(IsValidLocaleId(kTurkishLocaleId));
  EXPECT_FALSE(IsValidLocaleId(1033));
}

TEST(LocaleListTest, SortOrders) {
  TSortOrder identity;
  for (int c = 0; c < 256; ++c) identity[c] = static_cast<uint8_t>(c);
  EXPECT_EQ(BuildLocaleSortOrder(0), identity);
  EXPECT_EQ(BuildLocaleSortOrder(1033), identity);  // not in the list

  const TSortOrder order = BuildLocaleSortOrder(kTurkishLocaleId);
  TSortOrder sorted = order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, identity);  // a permutation
  for (int c = 0; c < 31; ++c) EXPECT_EQ(order[c], c);
  // Only neighbours are compared, from order[31] against order[32] on. Ties are allowed, since two
  // bytes may compare as equal.
  for (int i = 32; i < 256; ++i)
    EXPECT_LE(CompareLocaleCharEntries(kTurkishLocaleId, order[i - 1], order[i]), 0) << i;
  // Gives the index of a one-letter string's byte within the order. The search finds a hit because
  // the order was shown to be a permutation.
  auto position = [&](std::string_view utf8) {
    const uint8_t c = static_cast<uint8_t>(Utf8ToWin1254(utf8)[0]);
    return std::find(order.begin(), order.end(), c) - order.begin();
  };
  EXPECT_LT(position("c"), position("ç"));
  EXPECT_LT(position("ç"), position("d"));
  EXPECT_LT(position("ı"), position("I"));
  EXPECT_LT(position("I"), position("i"));
  EXPECT_LT(position("i"), position("İ"));
  EXPECT_LT(position("9"), position("a"));
  EXPECT_EQ(order[255], static_cast<uint8_t>(Utf8ToWin1254("µ")[0]));  // the one Greek letter
}

TEST(LocaleStringListTest, SortedListWithTurkishOrder) {
  TLocaleStringList list(kTurkishLocaleId);
  list.SetSorted(true);
  for (const char* w : {"Irmak", "incir", "ılık", "çam", "cam", "İzmir"})
    list.Add(Utf8ToWin1254(w));
  EXPECT_EQ(list.Add(Utf8ToWin1254("CAM"), 5), 0);  // duplicates ignored: the present one
  ASSERT_EQ(list.Count(), 6);
  const char* expected[] = {"cam", "çam", "ılık", "Irmak", "incir", "İzmir"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Win1254ToUtf8(list.Strings(i)), expected[i]);
  // Items 0 and 1 are "cam" and "çam": c and ç count as different letters, so neither was taken
  // for a duplicate.
  EXPECT_EQ(LocaleStringListCompare(list, 0, 1), -1);

  int index = -1;
  EXPECT_TRUE(list.Find(Utf8ToWin1254("IRMAK"), index));
  EXPECT_EQ(index, 3);
  // A failed Find still writes index: "d" belongs after "cam" and "çam", hence 2.
  EXPECT_FALSE(list.Find("d", index));
  EXPECT_EQ(index, 2);  // where it would go
  EXPECT_EQ(list.IndexOf(Utf8ToWin1254("İZMİR")), 5);

  // Changing the locale sorts the present items again. Case is still ignored, or "Irmak" would
  // come first, as 'I' is a smaller byte than 'c'.
  list.SetLocale(0);  // byte order: bytes above 127 go last
  EXPECT_EQ(Win1254ToUtf8(list.Strings(0)), "cam");
  EXPECT_EQ(Win1254ToUtf8(list.Strings(5)), "ılık");
}

TEST(LocaleStringListTest, Duplicates) {
  TLocaleStringList list;
  list.SetSorted(true);
  list.SetDuplicates(TDuplicates::dupAccept);
  // With duplicates accepted the order is a, then the three forms of b at 1 to 3, then c.
  for (const char* w : {"b", "a", "B", "c", "b"}) list.Add(w);
  ASSERT_EQ(list.Count(), 5);
  int index;
  EXPECT_TRUE(list.Find("B", index));
  EXPECT_EQ(index, 1);  // the first of the equal items
  // The stricter setting leaves the equal items already present alone and only makes a new
  // duplicate fail with -1.
  list.SetDuplicates(TDuplicates::dupError);
  EXPECT_EQ(list.Add("a"), -1);
  EXPECT_EQ(list.Count(), 5);
  list.Delete(0);
  list.Delete(99);
  EXPECT_EQ(list.Count(), 4);
}

TEST(LocaleStringListTest, PatternsAndPrefixes) {
  TLocaleStringList patterns;
  patterns.SetSorted(true);
  for (const char* p : {"temp*", "cari", "doviz"}) patterns.Add(p);
  int index;
  EXPECT_TRUE(patterns.FindPattern("tempfile", index));
  EXPECT_EQ(patterns.Strings(index), "temp*");
  // The star also matches nothing at all, and case is ignored; "tem" fails because it ends before
  // the fixed part does.
  EXPECT_TRUE(patterns.FindPattern("TEMP", index));
  EXPECT_FALSE(patterns.FindPattern("tem", index));
  EXPECT_FALSE(patterns.Find("tempfile", index));
  patterns.Add("*");
  EXPECT_TRUE(patterns.FindPattern("anything", index));

  TLocaleStringList words(kTurkishLocaleId);
  words.SetSorted(true);
  for (const char* w : {"kalem", "kale", "kâğıt", "kalıp", "kasa", "masa", "kal"})
    words.Add(Utf8ToWin1254(w), 1);
  // Every word that starts with "kal", found one after the other.
  std::vector<std::string> found;
  // The index is both input and output: the search starts there and leaves it on the match.
  // Without the step past each match the same word would be found again. After the last match, at
  // 3, it stays on 4.
  int at = 0;
  while (words.FindPrefix("kal", at, 3)) {
    found.push_back(Win1254ToUtf8(words.Strings(at)));
    ++at;
  }
  EXPECT_EQ(found, (std::vector<std::string>{"kal", "kale", "kalem", "kalıp"}));
  EXPECT_EQ(Win1254ToUtf8(words.Strings(at)), "kasa");
}

}  // namespace
}  // namespace tavrix

/*
 * Checks Turkish upper, lower and title casing, then the splitting of text into lists. The casing
 * functions work on Windows-1254 text while the literals here are UTF-8, so W converts each input
 * and U converts each result back before it is compared.
 */
#include "app/core/turkish_text.h"

#include <gtest/gtest.h>

#include "engine/os/win1254.h"

namespace pirlev {
namespace {

std::string W(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }
std::string U(const std::string& win1254) { return tavrix::Win1254ToUtf8(win1254); }

TEST(TurkishCase, UpperLowerAndTitleCase) {
  struct Case {
    const char* Text;
    const char* Upper;
    const char* Lower;
    const char* Title;
  } cases[] = {
      {"istanbul ılık", "İSTANBUL ILIK", "istanbul ılık", "İstanbul Ilık"},
      {"IŞIK İZİ", "IŞIK İZİ", "ışık izi", "Işık İzi"},
      {"çağrı öğüş", "ÇAĞRI ÖĞÜŞ", "çağrı öğüş", "Çağrı Öğüş"},
      {"Quilmar  x1 é", "QUİLMAR  X1 É", "quilmar  x1 é", "Quilmar  X1 É"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U(UpperCaseTr(W(c.Text))), c.Upper) << c.Text;
    EXPECT_EQ(U(LowerCaseTr(W(c.Text), false)), c.Lower) << c.Text;
    EXPECT_EQ(U(LowerCaseTr(W(c.Text), true)), c.Title) << c.Text;
  }
  // UpCaseTr takes and returns one Windows-1254 byte, so index 0 of the converted text is the
  // whole letter; in UTF-8 it would be only half of it.
  EXPECT_EQ(UpCaseTr('i'), W("İ")[0]);
  EXPECT_EQ(UpCaseTr(W("ı")[0]), 'I');
  EXPECT_EQ(UpCaseTr('q'), 'Q');
  EXPECT_EQ(UpCaseTr('1'), '1');
}

TEST(SplitToList, EmptyItemsTrimmingAndLongSeparators) {
  struct Case {
    const char* Text;
    const char* Separator;
    bool Trim;
    std::vector<std::string> Items;
  } cases[] = {
      {"a;;b", ";", false, {"a", "", "b"}},  {"", ";", false, {""}},
      {"a;", ";", false, {"a", ""}},         {" a ; b\t;c ", ";", true, {"a", "b", "c"}},
      {" a ; b", ";", false, {" a ", " b"}}, {"x, y,z", ", ", false, {"x", "y,z"}},
  };
  // The list starts with a stale item and is reused by each case, so items appended instead of
  // replaced would fail from the first row on.
  std::vector<std::string> list{"old"};
  for (const Case& c : cases) {
    SplitToList(list, c.Text, c.Separator, c.Trim);
    EXPECT_EQ(list, c.Items) << c.Text;
  }
  EXPECT_THROW(SplitToList(list, "a", "", false), std::invalid_argument);
}

}  // namespace
}  // namespace pirlev

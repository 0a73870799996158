// The spelling table's lookups: words of every short length, each held in a heap block of
// exactly its size (so a read past either end shows under the address sanitizer), found
// again from another copy and told apart from words differing in any one byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/text/text_word_spellings.h"

namespace tavrix {
namespace {

// A word's bytes in a block of their own size.
struct THeld {
  std::unique_ptr<char[]> bytes;
  size_t size;
  explicit THeld(std::string_view word) : bytes(new char[word.size()]), size(word.size()) {
    std::copy(word.begin(), word.end(), bytes.get());
  }
  std::string_view View() const { return {bytes.get(), size}; }
};

// Latin and Turkish letters (Windows-1254) and a digit, repeated to `length`.
std::string WordOf(size_t length) {
  static constexpr char kLetters[] = "kdf\xFE\xDD\xFD\xF0" "0";
  std::string word;
  for (size_t i = 0; i < length; ++i) word += kLetters[i % 8];
  return word;
}

TEST(WordSpellingsTest, EveryLengthFoundFromAnotherCopyAndToldFromOneByteChanged) {
  TWordSpellings spellings;
  spellings.StartText();
  std::vector<size_t> lengths;
  for (size_t n = 1; n <= 25; ++n) lengths.push_back(n);
  lengths.push_back(59);
  lengths.push_back(60);
  for (const size_t length : lengths) {
    SCOPED_TRACE(length);
    const std::string word = WordOf(length);
    const THeld added(word);
    spellings.Add(7, added.View(), word, false).Number = uint32_t(length);
    const THeld again(word);
    TWordSpellings::TSpelling* found = spellings.Find(7, again.View());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Number, length);
    EXPECT_EQ(spellings.Find(8, again.View()), nullptr) << "another field";
    for (size_t at = 0; at < length; ++at) {
      std::string changed = word;
      changed[at] = char(changed[at] ^ 0x20);
      const THeld other(changed);
      EXPECT_EQ(spellings.Find(7, other.View()), nullptr) << "byte " << at << " changed";
    }
  }
  // Each still found after the others were learnt.
  for (const size_t length : lengths) {
    const THeld again(WordOf(length));
    TWordSpellings::TSpelling* found = spellings.Find(7, again.View());
    ASSERT_NE(found, nullptr) << length;
    EXPECT_EQ(found->Number, length);
  }
}

// A spelling's first bytes are held as numbers with zeros past its end: a word and the same
// word with zero bytes after it are still two spellings, at every length around 8 and 16.
TEST(WordSpellingsTest, ZeroBytesAfterAWordMakeAnotherSpelling) {
  TWordSpellings spellings;
  spellings.StartText();
  for (const size_t length : {1, 7, 8, 9, 15, 16, 17, 24}) {
    SCOPED_TRACE(length);
    const std::string word = WordOf(length);
    spellings.Add(3, THeld(word).View(), word, false).Number = uint32_t(length);
    for (const size_t zeros : {1, 2, 8}) {
      const std::string longer = word + std::string(zeros, '\0');
      EXPECT_EQ(spellings.Find(3, THeld(longer).View()), nullptr) << zeros << " zeros";
    }
  }
  for (const size_t length : {7, 8, 15, 16}) {
    const std::string word = WordOf(length) + std::string(1, '\0');
    spellings.Add(3, THeld(word).View(), word, false).Number = 100 + uint32_t(length);
    EXPECT_EQ(spellings.Find(3, THeld(word).View())->Number, 100 + length);
    EXPECT_EQ(spellings.Find(3, THeld(WordOf(length)).View())->Number, length);
  }
}

// Thousands of spellings, each byte value among them (zero and the high ones too), of lengths
// around 8 and 16: the table grows many times over and finds each again by its number.
TEST(WordSpellingsTest, ManySpellingsFoundAfterTheTableGrows) {
  TWordSpellings spellings;
  spellings.StartText();
  std::vector<std::string> words;
  for (const size_t length : {1, 2, 7, 8, 9, 15, 16, 17, 24}) {
    for (size_t i = 0; i < (length == 1 ? 256 : 600); ++i) {
      std::string word = WordOf(length);
      word.back() = char(i & 0xFF);
      if (length > 1) word[length - 2] = char(0x80 | i >> 8);
      words.push_back(word);
    }
  }
  for (size_t n = 0; n < words.size(); ++n) {
    ASSERT_EQ(spellings.Find(2, THeld(words[n]).View()), nullptr) << n;
    spellings.Add(2, THeld(words[n]).View(), words[n], false).Number = uint32_t(n);
  }
  for (size_t n = 0; n < words.size(); ++n) {
    const TWordSpellings::TSpelling* found = spellings.Find(2, THeld(words[n]).View());
    ASSERT_NE(found, nullptr) << n;
    EXPECT_EQ(found->Number, n);
    EXPECT_EQ(spellings.Find(1, THeld(words[n]).View()), nullptr) << n;
  }
}

}  // namespace
}  // namespace tavrix

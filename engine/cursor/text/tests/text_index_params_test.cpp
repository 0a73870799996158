// The full-text parameter stream on its chain of index pages: a round trip through the files,
// checked by a python3 reader written from the format, and broken chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/tests/engine_error_helpers.h"
#include "engine/cursor/tests/storage_table_helpers.h"
#include "engine/cursor/text/text_index_params.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "test_support/hex_text.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

// Each test writes stop words and two character sets with WriteTextParamsStream, then reads them
// into a fresh list, except where the stream is missing on purpose. The fixture supplies the
// table's storage, and Reopen separates writing from reading wherever the contents themselves are
// compared. The corruption test instead edits pages in place through storage and checks both the
// error code and that no buffer stays pinned.
const std::string kReader = std::string(TAVRIX_SOURCE_DIR) + "/engine/cursor/text/tests/read_text_params.py";

// Words hold 8-bit characters such as 0xF6, so they are compared as hex, which keeps the script's
// output independent of text encoding.
std::string Hex(std::string_view bytes) {
  return testing::ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Index pages of 1,024 bytes keep the data areas small, so a few hundred words are enough to need
// several pages.
struct ParamsFixture : ::testing::Test, TStorageTable {
  ParamsFixture() : TStorageTable({TFieldDefinition::Make(1, "NOTE", FLD_STRING, 0, 80)}, 1024, 512) {}
  // Written and read lists are built alike, with Turkish locale 1055 and sorting on, so they can
  // be compared position by position.
  static TLocaleStringList Words() {
    TLocaleStringList list(1055);
    list.SetSorted(true);
    return list;
  }
};

TEST_F(ParamsFixture, ThreeHundredStopWordsSpanAChainAndRoundTrip) {
  TLocaleStringList words = Words();
  // The number keeps each word distinct, since the tail holds only letters. Word 20, for example,
  // ends in three letters 'u' (20 % 17 = 3, 'a' + 20).
  for (int i = 0; i < 300; ++i)
    // "söz" in Windows-1254, a number and a tail of varying length.
    words.Add("s\xF6z" + std::to_string(i) + std::string(size_t(i % 17), char('a' + i % 26)));
  ASSERT_EQ(words.Count(), 300);
  TCharSet space = StringToCharSet(" .,;\t");
  TCharSet include = StringToCharSet("\xFD\xDD\xFE");
  WriteTextParamsStream(storage, words, space, include);
  Reopen();

  TLocaleStringList back = Words();
  TCharSet space_back, include_back;
  ASSERT_TRUE(ReadTextParamsStream(storage, back, space_back, include_back));
  ASSERT_EQ(back.Count(), words.Count());
  for (int i = 0; i < words.Count(); ++i) EXPECT_EQ(back.Strings(i), words.Strings(i));
  EXPECT_EQ(space_back, space);
  EXPECT_EQ(include_back, include);

  const testing::ProgramResult read =
      testing::RunProgram({"python3", kReader, folder.File("stok.idx"), "1024"}, {{}, "/dev/null", testing::ErrorOutput::Merge});
  ASSERT_EQ(read.exitCode, 0) << read.output;
  std::ostringstream expected;
  std::istringstream lines(read.output);
  std::string pages;
  // The first line lists the chain's pages separated by commas, so three commas mean four pages.
  // Taking it off here leaves the rest free of page numbers and exactly comparable.
  std::getline(lines, pages);
  // About 3,600 bytes of stream on 1,011-byte data areas: four pages at least.
  EXPECT_GE(std::count(pages.begin(), pages.end(), ','), 3) << pages;
  expected << "count=300\n";
  for (int i = 0; i < words.Count(); ++i) expected << "word=" << Hex(words.Strings(i)) << "\n";
  const auto space_bytes = CharSetToBytes(space);
  const auto include_bytes = CharSetToBytes(include);
  expected << "space=" << testing::ToHex(space_bytes.data(), 32) << "\n";
  expected << "include=" << testing::ToHex(include_bytes.data(), 32) << "\n";
  // The extra parentheses stop this from being parsed as a function declaration. Stream buffer
  // iterators keep the newlines that the comparison needs.
  std::string rest((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rest, expected.str());
}

TEST_F(ParamsFixture, SetsUseOneBitPerCharacterLowestFirst) {
  // Character c belongs to byte c / 8, bit c % 8: 1 gives 0x02 in byte 0, 8 gives 0x01 in byte 1,
  // and 255 gives 0x80 in byte 31.
  const auto bytes = CharSetToBytes(StringToCharSet(std::string("\x01\x08 \xFF", 4)));
  EXPECT_EQ(bytes[0], 0x02);
  EXPECT_EQ(bytes[1], 0x01);
  EXPECT_EQ(bytes[4], 0x01);  // ' ' is 32
  EXPECT_EQ(bytes[31], 0x80);
  EXPECT_EQ(CharSetFromBytes(bytes.data()), StringToCharSet(std::string("\x01\x08 \xFF", 4)));
}

TEST_F(ParamsFixture, AShorterRewriteKeepsTheChainAndReadsBackExactly) {
  TLocaleStringList many = Words();
  for (int i = 0; i < 300; ++i) many.Add("word" + std::to_string(i));
  WriteTextParamsStream(storage, many, {}, {});
  const uint32_t pages_before = storage.GetIndexPageCount();
  TLocaleStringList few = Words();
  few.Add("ve");
  few.Add("ile");
  WriteTextParamsStream(storage, few, StringToCharSet(" "), {});
  // Going long, short, long shows that the short write loses no pages: the count must equal that
  // of the first long write.
  WriteTextParamsStream(storage, many, {}, {});
  EXPECT_EQ(storage.GetIndexPageCount(), pages_before) << "the old chain is reused";
  // The final short write follows a long one, so the read must stop after two words and return
  // nothing of the 300.
  WriteTextParamsStream(storage, few, StringToCharSet(" "), {});
  Reopen();
  TLocaleStringList back = Words();
  TCharSet space, include;
  ASSERT_TRUE(ReadTextParamsStream(storage, back, space, include));
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Strings(0), "ile");
  EXPECT_EQ(back.Strings(1), "ve");
  EXPECT_EQ(space, StringToCharSet(" "));
}

TEST_F(ParamsFixture, NoParameterPageReadsNothing) {
  TLocaleStringList back = Words();
  TCharSet space, include;
  // With no stream written, the result is false rather than an error, and the list stays empty.
  EXPECT_FALSE(ReadTextParamsStream(storage, back, space, include));
  EXPECT_EQ(back.Count(), 0);
}

TEST_F(ParamsFixture, BrokenChainsRaiseIndexCorruption) {
  TLocaleStringList many = Words();
  for (int i = 0; i < 300; ++i) many.Add("word" + std::to_string(i));
  WriteTextParamsStream(storage, many, {}, {});
  const uint32_t first = storage.GetTextParamsPage();
  auto read = [&] {
    TLocaleStringList back = Words();
    TCharSet space, include;
    ReadTextParamsStream(storage, back, space, include);
  };
  // The page comes back pinned, so every caller must pass it to ReleaseIndexPage, or pins_released
  // would count that pin too.
  auto page = [&](uint32_t number) {
    TPage* p = nullptr;
    EXPECT_TRUE(storage.ReadTextIndexPage(number, p));
    return p;
  };
  // Pages are numbered from 1, and one that is not in the cache counts as unpinned.
  auto pins_released = [&] {
    for (uint32_t n = 1; n <= storage.GetIndexPageCount(); ++n)
      if (TBuffer* b = files.index.FindCachedBuffer(int32_t(n)); b && b->PinCount() != 0) return false;
    return true;
  };

  // The chain ends before the stream does.
  TPage* head = page(first);
  // Saved before the link is cut, because a later case restores it.
  const uint32_t second = head->GetNextPage();
  ASSERT_NE(second, 0u);
  head->SetNextPage(0);
  TCursorStorage::ReleaseIndexPage(head);
  EXPECT_EQ(EngineErrorCodeOf(read), TAVRIX_INDEXCORRUPT);
  EXPECT_TRUE(pins_released());

  // The chain loops back to its first page.
  head = page(first);
  head->SetNextPage(first);
  TCursorStorage::ReleaseIndexPage(head);
  EXPECT_EQ(EngineErrorCodeOf(read), TAVRIX_INDEXCORRUPT);

  // The next page is not a parameter page.
  head = page(first);
  // The link is repaired so that the read reaches the second page. Later cases leave that page as
  // a leaf, and the damage adds up from here on.
  head->SetNextPage(second);
  TCursorStorage::ReleaseIndexPage(head);
  TPage* next = page(second);
  next->SetPageType(pkLeaf);
  TCursorStorage::ReleaseIndexPage(next);
  EXPECT_EQ(EngineErrorCodeOf(read), TAVRIX_INDEXCORRUPT);
  EXPECT_TRUE(pins_released());

  // A word longer than a page's data area.
  head = page(first);
  head->SetPageType(pkTextParams);
  // The length of the first word follows the four-byte count, low byte first: 0x03FF is 1023,
  // above the 1,011 bytes of a data area.
  head->Data()[4] = 0xFF;
  head->Data()[5] = 0x03;  // 1023 bytes
  TCursorStorage::ReleaseIndexPage(head);
  EXPECT_EQ(EngineErrorCodeOf(read), TAVRIX_INDEXCORRUPT);

  // A negative stop-word count.
  head = page(first);
  // Byte 3 is the high byte of the count, so 300 (0x0000012C) becomes 0x8000012C, which is
  // negative as a signed 32-bit number.
  head->Data()[3] = 0x80;
  TCursorStorage::ReleaseIndexPage(head);
  EXPECT_EQ(EngineErrorCodeOf(read), TAVRIX_INDEXCORRUPT);

  // The first page is not a parameter page.
  head = page(first);
  head->SetPageType(pkRootLeaf);
  TCursorStorage::ReleaseIndexPage(head);
  EXPECT_EQ(EngineErrorCodeOf(read), TAVRIX_INDEXCORRUPT);
  EXPECT_TRUE(pins_released());
}

}  // namespace
}  // namespace tavrix

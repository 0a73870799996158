// A cursor's storage access over real table files: the three free lists (checked on disk
// after a reopen), the wrapping counters, root and parameter pages, and the search path.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/tests/engine_error_helpers.h"
#include "engine/cursor/tests/storage_table_helpers.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

// The table has one integer and one BLOB column, so the tests have a .dat, an .idx and a .blb file
// to work on. The index pages are 1024 bytes and the BLOB blocks 64, which the size checks further
// down rely on.
struct StorageFixture : ::testing::Test, TStorageTable {
  StorageFixture()
      : TStorageTable({TFieldDefinition::Make(1, "ID", FLD_INTEGER), TFieldDefinition::Make(2, "DATA", FLD_BLOB)},
                      1024, 64) {}
  // Reads a little-endian number straight from the file on disk, past the storage object and its
  // buffers. Every test calls Reopen first, so that the header on disk is what gets compared; the
  // four bytes from the offset must lie within the file.
  uint32_t StoredU32(const std::string& extension, uint32_t at) {
    const std::vector<uint8_t> bytes = testing::ReadFileBytes(folder.File("stok" + extension));
    return LoadLE32(bytes.data() + at);
  }
};

TEST_F(StorageFixture, IndexPagesComeBackFromTheFreeList) {
  TPage* page = nullptr;
  ASSERT_TRUE(storage.AllocateIndexPage(page));
  EXPECT_EQ(page->Number(), 1);
  EXPECT_TRUE(page->Dirty());
  // The getter does not return 0 for an empty list: with page 1 handed out and nothing freed it
  // answers 2, the page that would be added next. The file holds 0 in that case, as checked below.
  EXPECT_EQ(storage.GetFirstFreePage(), 2u) << "an empty list answers the next new page";
  // Freeing the only page: its link is 0, and it heads the list.
  storage.FreeIndexPage(*page);
  EXPECT_EQ(page->GetNextPage(), 0u);
  EXPECT_EQ(page->GetKeyCount(), 0);
  // Freeing a page does not release its buffer. The caller still holds it, which is why the link
  // and key count can be read above, and must release it separately.
  TCursorStorage::ReleaseIndexPage(page);
  EXPECT_EQ(storage.GetFirstFreePage(), 1u);
  Reopen();
  // Offset 25 holds the head of the free list; the .dat and .blb files are read at the same offset
  // for theirs.
  EXPECT_EQ(StoredU32(".idx", 25), 1u);
  ASSERT_TRUE(storage.AllocateIndexPage(page));
  EXPECT_EQ(page->Number(), 1);
  TCursorStorage::ReleaseIndexPage(page);
  EXPECT_EQ(storage.GetFirstFreePage(), 2u);
  Reopen();
  EXPECT_EQ(StoredU32(".idx", 25), 0u) << "stored as 0: the list is empty";

  // Pages 2 and 3 freed in that order: 3 -> 2 -> end; taken back as 3, 2, then a new 4.
  TPage* second = nullptr;
  TPage* third = nullptr;
  ASSERT_TRUE(storage.AllocateIndexPage(second));
  ASSERT_TRUE(storage.AllocateIndexPage(third));
  EXPECT_EQ(third->Number(), 3);
  storage.FreeIndexPage(*second);
  storage.FreeIndexPage(*third);
  EXPECT_EQ(third->GetNextPage(), 2u);
  TCursorStorage::ReleaseIndexPage(second);
  TCursorStorage::ReleaseIndexPage(third);
  // Reopening before the pages are taken back means the order has to come from the links stored in
  // the file, not from anything kept in memory.
  Reopen();
  std::vector<int32_t> taken;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(storage.AllocateIndexPage(page));
    taken.push_back(page->Number());
    TCursorStorage::ReleaseIndexPage(page);
  }
  // The list works last in, first out: the head 3 goes first, its link leads to 2, and the link 0
  // of page 2 ends the list, so the third request adds page 4.
  EXPECT_EQ(taken, (std::vector<int32_t>{3, 2, 4}));
}

TEST_F(StorageFixture, RecordSlotsComeBackFromTheFreeChain) {
  TRecord* record = nullptr;
  ASSERT_TRUE(storage.AllocateRecordSlot(record));
  EXPECT_EQ(record->Number(), 1);
  EXPECT_EQ(TCursorStorage::GetRecordHeaderNumber(record->Data()), 1u) << "the slot number is stamped";
  record->SetStatus(kSlotInUse);
  TCursorStorage::ReleaseRecordBuffer(record);
  EXPECT_EQ(storage.GetFirstFreeSlot(), 2u);

  // The earlier buffer was released, so the slot is read again by its number before it can be
  // freed.
  ASSERT_TRUE(storage.ReadRecordBuffer(1, kReadNoDirection, false, record, true));
  storage.FreeRecordSlot(*record);
  EXPECT_EQ(record->GetStatus(), kSlotFree);
  EXPECT_EQ(record->GetNextFreeSlot(), 0u);
  TCursorStorage::ReleaseRecordBuffer(record);
  EXPECT_EQ(storage.GetFirstFreeSlot(), 1u);
  Reopen();
  EXPECT_EQ(StoredU32(".dat", 25), 1u);
  ASSERT_TRUE(storage.AllocateRecordSlot(record));
  EXPECT_EQ(record->Number(), 1);
  EXPECT_EQ(TCursorStorage::GetRecordHeaderNumber(record->Data()), 1u);
  record->SetStatus(kSlotInUse);
  TCursorStorage::ReleaseRecordBuffer(record);
  EXPECT_EQ(storage.GetFirstFreeSlot(), 2u);
  Reopen();
  EXPECT_EQ(StoredU32(".dat", 25), 0u);

  // Slots 2 and 3 freed in that order: 3 -> 2 -> end.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(storage.AllocateRecordSlot(record));
    record->SetStatus(kSlotInUse);
    TCursorStorage::ReleaseRecordBuffer(record);
  }
  for (uint32_t slot : {2u, 3u}) {
    ASSERT_TRUE(storage.ReadRecordBuffer(slot, kReadNoDirection, false, record, true));
    storage.FreeRecordSlot(*record);
    TCursorStorage::ReleaseRecordBuffer(record);
  }
  Reopen();
  std::vector<int32_t> taken;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(storage.AllocateRecordSlot(record));
    taken.push_back(record->Number());
    record->SetStatus(kSlotInUse);
    TCursorStorage::ReleaseRecordBuffer(record);
  }
  EXPECT_EQ(taken, (std::vector<int32_t>{3, 2, 4}));
}

TEST_F(StorageFixture, TheCopyCursorOnlyMarksSlotsFree) {
  TRecord* record = nullptr;
  ASSERT_TRUE(storage.AllocateRecordSlot(record));
  record->SetStatus(kSlotInUse);
  TCursorStorage::ReleaseRecordBuffer(record);
  // With this flag set, freeing changes the slot's status but does not link it. An ordinary free
  // would make slot 1 the head and the getter would answer 1.
  storage.CopyCursor = true;
  ASSERT_TRUE(storage.ReadRecordBuffer(1, kReadNoDirection, false, record, true));
  TCursorStorage::SetRecordHeaderNumber(record->Data(), 0);
  storage.FreeRecordSlot(*record);
  EXPECT_EQ(record->GetStatus(), kSlotFree);
  TCursorStorage::ReleaseRecordBuffer(record);
  EXPECT_EQ(storage.GetFirstFreeSlot(), 2u) << "not on the free chain";
}

TEST_F(StorageFixture, BlobBlocksComeBackFromTheFreeList) {
  TBlock* block = nullptr;
  ASSERT_TRUE(storage.AllocateBlobBlock(block));
  EXPECT_EQ(block->Number(), 1);
  storage.FreeBlobBlock(*block);
  EXPECT_EQ(block->GetNextBlock(), 0u);
  TCursorStorage::ReleaseBlobBlockBuffer(block);
  EXPECT_EQ(storage.GetFirstFreeBlock(), 1u);
  Reopen();
  EXPECT_EQ(StoredU32(".blb", 25), 1u);
  ASSERT_TRUE(storage.AllocateBlobBlock(block));
  EXPECT_EQ(block->Number(), 1);
  EXPECT_EQ(block->GetNextBlock(), 0u) << "cleared";
  TCursorStorage::ReleaseBlobBlockBuffer(block);
  EXPECT_EQ(storage.GetFirstFreeBlock(), 2u);
  // The last argument comes back as the read-ahead hint.
  ASSERT_TRUE(storage.ReadBlobBlockBuffer(1, true, block, 7));
  EXPECT_EQ(storage.GetBlobReadAheadHint(), 7u);
  TCursorStorage::ReleaseBlobBlockBuffer(block);
  // Of each 64-byte block 18 bytes are not available for data, which leaves 46.
  EXPECT_EQ(storage.GetBlobBlockDataSize(), 64u - 18u);
}

TEST_F(StorageFixture, CountersWrapAfterTheLargestIdentifier) {
  // The counter holds the last identifier given out, despite the setter's name: 2147483646 is
  // raised to 2147483647 and returned, then the next call wraps to 1, skipping 0. After the third
  // call both the file and the getter show 2.
  storage.SetNextRecordID(2147483646);
  EXPECT_EQ(storage.AllocateRecordID(), 2147483647u);
  EXPECT_EQ(storage.AllocateRecordID(), 1u);
  EXPECT_EQ(storage.AllocateRecordID(), 2u);
  Reopen();
  EXPECT_EQ(StoredU32(".dat", 33), 2u);
  EXPECT_EQ(storage.GetNextRecordID(), 2u);

  // The BLOB revision counter has no setter: walk it up to the top through the header.
  std::vector<uint8_t> bytes = testing::ReadFileBytes(folder.File("stok.dat"));
  // The files are detached and closed before the header is overwritten, so that opening them again
  // loads the patched counter at offset 55.
  storage.DetachFiles();
  files.Close();
  StoreLE32(bytes.data() + 55, 2147483646u);
  testing::WriteFileBytes(folder.File("stok.dat"), bytes);
  files.Open();
  storage.AttachFiles(files.data, files.index, &files.blob);
  EXPECT_EQ(storage.AllocateBlobRevision(), 2147483647u);
  EXPECT_EQ(storage.AllocateBlobRevision(), 1u);

  storage.SetLastAutoInc(41);
  EXPECT_EQ(storage.GetLastAutoInc(), 41u);
}

TEST_F(StorageFixture, RootAndParameterPagesAreChecked) {
  // The odd pointer and the true flag are there to be overwritten: the checks prove that a failed
  // read sets both outputs. The pointer is never followed.
  TPage* page = reinterpret_cast<TPage*>(1);
  bool retry = true;
  // A table without a root page is not an error; the read just returns false and asks for no
  // retry.
  EXPECT_FALSE(storage.ReadRootPage(page, retry));
  EXPECT_FALSE(retry);
  EXPECT_EQ(page, nullptr);
  EXPECT_FALSE(storage.ReadTextParamsPage(page));

  // A root that is a plain leaf, and an empty root leaf, are corrupt.
  ASSERT_TRUE(storage.AllocateIndexPage(page));
  page->SetPageType(pkLeaf);
  storage.SetIndexRootPage(uint32_t(page->Number()));
  TCursorStorage::ReleaseIndexPage(page);
  EXPECT_EQ(EngineErrorCodeOf([&] { storage.ReadRootPage(page, retry); }), TAVRIX_INDEXCORRUPT);
  EXPECT_EQ(page, nullptr);
  ASSERT_TRUE(storage.ReadIndexPage(1, page));
  // Now the type is right for a root, but the page has no keys, so it is refused for being empty.
  page->SetPageType(pkRootLeaf);
  TCursorStorage::ReleaseIndexPage(page);
  EXPECT_EQ(EngineErrorCodeOf([&] { storage.ReadRootPage(page, retry); }), TAVRIX_INDEXCORRUPT);
  storage.SetTextParamsPage(1);
  EXPECT_EQ(EngineErrorCodeOf([&] { storage.ReadTextParamsPage(page); }), TAVRIX_INDEXCORRUPT);
  // Three reads of page 1 have failed by now, and none may leave the page pinned.
  EXPECT_EQ(files.index.FindCachedBuffer(1)->PinCount(), 0) << "released before the error";
}

// Each level of the path keeps its own page and entry. Popping at depth 1 does nothing, and
// popping from level 2 brings back page 7 and entry 3, untouched by the 9 set above them.
TEST_F(StorageFixture, SearchPathStaysWithinItsLevels) {
  EXPECT_EQ(storage.GetPathDepth(), 1);
  storage.PopPathLevel();
  EXPECT_EQ(storage.GetPathDepth(), 1);
  storage.SetPathPage(7);
  storage.SetPathEntry(3);
  storage.PushPathLevel();
  storage.SetPathPage(9);
  EXPECT_EQ(storage.GetPathPage(), 9u);
  storage.PopPathLevel();
  EXPECT_EQ(storage.GetPathPage(), 7u);
  EXPECT_EQ(storage.GetPathEntry(), 3u);
  storage.ClearPathPages();
  storage.ClearPathEntries();
  EXPECT_EQ(storage.GetPathPage(), 0u);
  EXPECT_EQ(storage.GetPathEntry(), 0u);
  EXPECT_EQ(storage.GetIndexPageDataSize(), 1024u - 13u);
}

}  // namespace
}  // namespace tavrix

// BLOB fields through a cursor: open, read, write and free in memory; chains written by
// record posts, checked against an independent reader of the raw BLOB file (python3, with
// zlib for compressed fields); rewrites seen by a second cursor; chains freed and reused;
// and record writes that fail after their BLOBs were written leaving them as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/data_session.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "test_support/child_process.h"
#include "test_support/test_failures.h"
#include "test_support/run_program.h"

namespace tavrix {
namespace {

const std::string kChainReader = std::string(TAVRIX_SOURCE_DIR) + "/engine/cursor/tests/read_blob_chain.py";
constexpr uint32_t kBlockSize = 512;
constexpr uint32_t kBlockData = kBlockSize - 18;

using TBytes = std::vector<uint8_t>;

// Text-like bytes that differ from seed to seed.
TBytes Content(size_t size, uint32_t seed) {
  TBytes bytes(size);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = uint8_t("abcdefgh ijklmnop\xFD\xFE\n"[(x >> 16) % 20]);
  }
  return bytes;
}

// ID integer, NOTE memo (field 2), DATA blob (field 3, compressed when asked); 512-byte blocks.
TTableStructure MemoTable(uint8_t compression = 0) {
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER));
  s.Fields.push_back(TFieldDefinition::Make(2, "NOTE", FLD_BLOB, SUB_MEMO));
  s.Fields.push_back(TFieldDefinition::Make(3, "DATA", FLD_BLOB));
  s.Fields[2].SetCompression(compression);
  s.Indexes[0].SetFieldNumber(0, 1);
  s.BlobBlockSize = kBlockSize;
  return s;
}

struct BlobFixture : CursorDatabaseFixture {
  // A new record with ID `id` and `field` set to `bytes`, appended through `cursor`.
  void Append(TDataCursor& cursor, int32_t id, int32_t field, const TBytes& bytes) {
    TBytes record(cursor.GetRecordSize());
    cursor.InitNewRecord(record);
    uint8_t value[4];
    StoreLE32(value, uint32_t(id));
    cursor.SetFieldData(1, record, false, false, value);
    cursor.OpenBlob(field, record, false, false, false, kBlobReadWrite);
    cursor.PutBlob(field, record, false, uint32_t(bytes.size()), bytes.data(), 0);
    cursor.AppendRecord(record);
    cursor.FreeRecordBlobs(record);
    EXPECT_EQ(cursor.GetOpenBlobCount(), 0);
  }
  // The current record of `cursor` at `slot`, as a caller's copy.
  TBytes Read(TDataCursor& cursor, uint32_t slot) {
    cursor.ReadRecordBySlot(slot);
    const auto current = cursor.GetRecordBuffer();
    return TBytes(current.begin(), current.end());
  }
  // The whole BLOB of `field` in `record`, opened for reading and freed again.
  TBytes Blob(TDataCursor& cursor, TBytes& record, int32_t field) {
    const int32_t size = cursor.OpenBlob(field, record, false, false, false, kBlobRead);
    TBytes bytes(size_t(size), 0);
    EXPECT_EQ(cursor.GetBlob(field, record, false, uint32_t(size), bytes.data(), 0), uint32_t(size));
    cursor.FreeBlob(field, record, false, false);
    return bytes;
  }
  // Rewrites `field` of the record at `slot` to `bytes` through an edit.
  void Rewrite(TDataCursor& cursor, uint32_t slot, int32_t field, const TBytes& bytes) {
    TBytes record = Read(cursor, slot);
    ASSERT_EQ(cursor.GetCurRecord(record, true), 0);
    cursor.OpenBlob(field, record, false, false, false, kBlobReadWrite);
    cursor.TruncateBlob(field, record, false, 0);
    cursor.PutBlob(field, record, false, uint32_t(bytes.size()), bytes.data(), 0);
    cursor.ModifyRecord(record);
    cursor.FreeRecordBlobs(record);
  }
  static uint32_t FirstBlock(const TDataCursor& cursor, std::span<const uint8_t> record, int32_t field) {
    return LoadLE32(record.data() + cursor.GetFieldDef(field).Offset() + 1);
  }
  // The independent reader's view of the chain from `first` in table `name`.
  std::string ReadChain(const std::string& name, uint32_t first, const TBytes& expected, bool zlib = false) {
    testing::WriteFileBytes(folder.File("expected.bin"), expected);
    std::vector<std::string> args{"python3", kChainReader, folder.File(name + ".blb"), std::to_string(kBlockSize),
                                  std::to_string(first), folder.File("expected.bin")};
    if (zlib) args.push_back("--zlib");
    const testing::ProgramResult result = testing::RunProgram(args, {{}, "/dev/null", testing::ErrorOutput::Merge});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
  }
  void CloseAll() {
    for (auto& cursor : cursors) cursor->Close();
  }
  // "notes" with 60 records whose memos (every fifth of four blocks, the others of one) lie
  // in the file in record order; the memos are kept in memos_written.
  TDataCursor& NotesInFileOrder(uint32_t seed) {
    Create("notes", MemoTable());
    TDataCursor& writer = Open("notes");
    memos_written.clear();
    for (uint32_t i = 0; i < 60; ++i) {
      memos_written.push_back(Content(i % 5 == 0 ? 3 * kBlockData + 7 : 200 + i, seed + i));
      Append(writer, int32_t(i + 1), 2, memos_written.back());
    }
    return writer;
  }
  std::vector<TBytes> memos_written;
};

TEST_F(BlobFixture, OneMegabyteMemoRoundTripsAcrossAReopen) {
  Create("notes", MemoTable());
  const TBytes memo = Content(1 << 20, 1);
  Append(Open("notes"), 1, 2, memo);
  CloseAll();

  TDataCursor& cursor = Open("notes");
  TBytes record = Read(cursor, 1);
  EXPECT_EQ(Blob(cursor, record, 2), memo);
  const std::string chain = ReadChain("notes", FirstBlock(cursor, record, 2), memo);
  EXPECT_NE(chain.find("stored=1048576\n"), std::string::npos) << chain;
  EXPECT_NE(chain.find("content=equal"), std::string::npos) << chain;
  // One revision in every block of the chain, the one the record names.
  const uint32_t revision = TCursorStorage::GetBlobRevision(record, cursor.GetFieldDef(2).Offset());
  EXPECT_NE(chain.find("revisions=" + std::to_string(revision) + "\n"), std::string::npos) << chain;
  EXPECT_EQ(cursor.GetBlobBlockCount(), (memo.size() + kBlockData - 1) / kBlockData);
}

TEST_F(BlobFixture, ShrinkingFreesTheSurplusBlocksAndGrowingReusesThem) {
  Create("notes", MemoTable());
  TDataCursor& cursor = Open("notes");
  const TBytes five = Content(4 * kBlockData + 10, 2);
  Append(cursor, 1, 2, five);
  ASSERT_EQ(cursor.GetBlobBlockCount(), 5u);

  const TBytes two = Content(kBlockData + 100, 3);
  Rewrite(cursor, 1, 2, two);
  TBytes record = Read(cursor, 1);
  std::string chain = ReadChain("notes", FirstBlock(cursor, record, 2), two);
  EXPECT_NE(chain.find("blocks=1,2\n"), std::string::npos) << chain;
  EXPECT_NE(chain.find("content=equal"), std::string::npos) << chain;
  // Three blocks on the free list; the file keeps its five.
  EXPECT_NE(chain.find("free=5,4,3\n"), std::string::npos) << chain;
  EXPECT_EQ(cursor.GetBlobBlockCount(), 5u);

  const TBytes six = Content(5 * kBlockData + 1, 4);
  Rewrite(cursor, 1, 2, six);
  record = Read(cursor, 1);
  chain = ReadChain("notes", FirstBlock(cursor, record, 2), six);
  EXPECT_NE(chain.find("blocks=1,2,5,4,3,6\n"), std::string::npos) << chain;
  EXPECT_NE(chain.find("free=\n"), std::string::npos) << chain;
  EXPECT_EQ(cursor.GetBlobBlockCount(), 6u);
  EXPECT_EQ(Blob(cursor, record, 2), six);
}

TEST_F(BlobFixture, CompressedFieldInflatesWithZlibFromTheRawFile) {
  Create("pics", MemoTable(6));
  TDataCursor& cursor = Open("pics");
  const TBytes data = Content(20000, 5);
  Append(cursor, 1, 3, data);
  CloseAll();

  TDataCursor& again = Open("pics");
  TBytes record = Read(again, 1);
  EXPECT_EQ(Blob(again, record, 3), data);
  const std::string chain = ReadChain("pics", FirstBlock(again, record, 3), data, true);
  EXPECT_NE(chain.find("content=equal"), std::string::npos) << chain;
  const auto stored = std::stoul(chain.substr(chain.find("stored=") + 7));
  EXPECT_LT(stored, data.size());
}

TEST_F(BlobFixture, AnotherCursorsRewriteIsSeenAtTheNextOpen) {
  Create("notes", MemoTable());
  TDataCursor& writer = Open("notes");
  Append(writer, 1, 2, Content(1500, 6));
  TDataCursor& reader = Open("notes");
  TBytes seen = Read(reader, 1);

  // Same length and a longer one: the chain is rewritten in place, then grown.
  for (const size_t size : {size_t(1500), size_t(3000)}) {
    const TBytes fresh = Content(size, 7 + uint32_t(size));
    Rewrite(writer, 1, 2, fresh);
    EXPECT_EQ(Blob(reader, seen, 2), fresh);
    // The reader's record now names the chain as it is.
    EXPECT_EQ(TCursorStorage::GetBlobRevision(seen, reader.GetFieldDef(2).Offset()),
              TCursorStorage::GetBlobRevision(Read(writer, 1), writer.GetFieldDef(2).Offset()));
  }
}

// BLOBs read in the order they lie in the file bring the blocks after them into the cache; a
// rewrite by another cursor in the middle of the walk, in place and grown elsewhere, is what
// the walk shows, and so are chains of one and of several blocks.
TEST_F(BlobFixture, BlobsReadInFileOrderShowEveryRewriteMadeDuringTheWalk) {
  TDataCursor& writer = NotesInFileOrder(100);
  std::vector<TBytes> memos = memos_written;
  TDataCursor& reader = Open("notes");
  for (uint32_t slot = 1; slot <= memos.size(); ++slot) {
    if (slot == 8) {
      memos[19] = Content(memos[19].size(), 900);    // the same blocks, rewritten in place
      Rewrite(writer, 20, 2, memos[19]);
      memos[24] = Content(4 * kBlockData, 901);      // three blocks more, from the file's end
      Rewrite(writer, 25, 2, memos[24]);
    }
    TBytes record = Read(reader, slot);
    EXPECT_EQ(Blob(reader, record, 2), memos[slot - 1]) << "slot " << slot;
  }
}

// The same walk beside a writer in another process: its rewrites in place and grown, a
// deleted record's BLOB and the new record that takes its blocks are what the walk shows.
TEST_F(BlobFixture, BlobsReadInFileOrderShowAnotherProcesssCommits) {
  NotesInFileOrder(500);
  std::vector<TBytes> memos = memos_written;
  TDataCursor& reader = Open("notes");
  reader.SetToBegin();
  TBytes record(reader.GetRecordSize());
  std::vector<TBytes> seen;
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(reader.GetNextRecord(record), 0);
    seen.push_back(Blob(reader, record, 2));
  }
  memos[19] = Content(memos[19].size(), 910);
  memos[24] = Content(4 * kBlockData, 911);
  const TBytes added = Content(memos[29].size(), 912);
  ASSERT_EQ(testing::RunInChild([&] {
              const testing::TFailuresFromHere failures;
              TDataEngine own;
              own.Activate(TEngineActivation{});
              auto other = std::make_unique<TDataCursor>(
                  *own.CreateSession()->OpenDirectory("", folder.Path() + "/", false));
              other->SetTableName("notes");
              other->Open();
              Rewrite(*other, 20, 2, memos[19]);
              Rewrite(*other, 25, 2, memos[24]);
              TBytes gone = Read(*other, 30);
              if (other->GetCurRecord(gone, true) != 0) return 1;
              other->DeleteRecord(gone);
              Append(*other, 61, 2, added);
              other.reset();
              own.FreeSessions();
              return failures.Any() ? 2 : 0;
            }),
            0);
  memos.erase(memos.begin() + 29);
  memos.push_back(added);
  while (reader.GetNextRecord(record) == 0) seen.push_back(Blob(reader, record, 2));
  ASSERT_EQ(seen.size(), memos.size());
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], memos[i]) << "record " << i + 1;
}

// Damage to the BLOB file fails the reads of the BLOBs it hits and no others, though the
// blocks read along with a BLOB's own reach it: a block that claims more data than a block
// holds, and a file cut short (its header counts blocks the file no longer holds).
TEST_F(BlobFixture, DamageFailsOnlyTheBlobsItHits) {
  struct Case {
    const char* name;
    std::function<void(TBytes&)> damage;
    uint32_t first_hit, last_hit;
    uint16_t error;  // 0: any
  };
  const Case cases[] = {
      {"damaged block 6", [](TBytes& raw) { StoreLE16(raw.data() + 512 + 5 * kBlockSize + 8, 0xFFFF); }, 6, 6, 0},
      {"cut after block 9", [](TBytes& raw) { raw.resize(512 + 9 * kBlockSize); }, 10, 12, TAVRIX_READERR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Create("notes", MemoTable());
    TDataCursor& writer = Open("notes");
    std::vector<TBytes> memos;
    for (uint32_t i = 0; i < 12; ++i) {
      memos.push_back(Content(100 + i, 300 + i));
      Append(writer, int32_t(i + 1), 2, memos.back());
    }
    CloseAll();
    TBytes raw = testing::ReadFileBytes(folder.File("notes.blb"));
    c.damage(raw);
    testing::WriteFileBytes(folder.File("notes.blb"), raw);

    TDataCursor& reader = Open("notes");
    for (uint32_t slot = 1; slot <= memos.size(); ++slot) {
      TBytes record = Read(reader, slot);
      if (slot >= c.first_hit && slot <= c.last_hit) {
        const uint16_t error = EngineErrorCodeOf([&] { Blob(reader, record, 2); });
        EXPECT_NE(error, 0) << "slot " << slot;
        if (c.error != 0) {
          EXPECT_EQ(error, c.error) << "slot " << slot;
        }
        reader.FreeRecordBlobs(record);
        continue;
      }
      EXPECT_EQ(Blob(reader, record, 2), memos[slot - 1]) << "slot " << slot;
    }
    CloseAll();
    cursors.clear();
    directory->DeleteTable("notes");
  }
}

TEST_F(BlobFixture, ABlobOfADeletedOrReplacedRecordReportsTheRecordChanged) {
  Create("notes", MemoTable());
  TDataCursor& writer = Open("notes");
  Append(writer, 1, 2, Content(800, 8));
  TDataCursor& reader = Open("notes");
  TBytes seen = Read(reader, 1);

  TBytes current = Read(writer, 1);
  writer.DeleteRecord(current);
  EXPECT_EQ(EngineErrorCodeOf([&] { reader.OpenBlob(2, seen, false, false, false, 1); }), TAVRIX_KEYORRECDELETED);
  EXPECT_EQ(reader.GetOpenBlobCount(), 0);

  // The slot taken by another record (another RecordID) is no better.
  Append(writer, 2, 2, Content(800, 9));
  EXPECT_EQ(EngineErrorCodeOf([&] { reader.OpenBlob(2, seen, false, false, false, 1); }), TAVRIX_KEYORRECDELETED);
}

TEST_F(BlobFixture, OpenBuffersCountReferencesAndWorkInMemory) {
  Create("notes", MemoTable());
  TDataCursor& cursor = Open("notes");
  Append(cursor, 1, 2, Content(300, 10));
  TBytes record = Read(cursor, 1);
  const uint32_t block = FirstBlock(cursor, record, 2);

  // Two opens, one buffer: the first free keeps the handle, the second puts the block back.
  EXPECT_EQ(cursor.OpenBlob(2, record, false, false, false, kBlobRead), 300);
  EXPECT_EQ(cursor.OpenBlob(2, record, false, false, false, kBlobRead), 300);
  EXPECT_EQ(cursor.GetOpenBlobCount(), 1);
  EXPECT_LT(int32_t(FirstBlock(cursor, record, 2)), 0);
  // Writes to a BLOB opened for reading change nothing.
  const TBytes junk(50, 'x');
  cursor.PutBlob(2, record, false, 50, junk.data(), 0);
  cursor.TruncateBlob(2, record, false, 3);
  EXPECT_EQ(cursor.GetBlobSize(2, record, false), 300);
  cursor.FreeBlob(2, record, false, false);
  EXPECT_LT(int32_t(FirstBlock(cursor, record, 2)), 0);
  cursor.FreeBlob(2, record, false, false);
  EXPECT_EQ(FirstBlock(cursor, record, 2), block);
  EXPECT_EQ(cursor.GetOpenBlobCount(), 0);
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.GetBlobSize(2, record, false); }), TAVRIX_INVALIDBLOBHANDLE);

  // Reads past the end stop at the end; writes past it grow the BLOB.
  cursor.OpenBlob(2, record, false, false, false, kBlobReadWrite);
  uint8_t out[100];
  struct TRead {
    uint32_t offset, count, expected;
  };
  for (const TRead& read : {TRead{300, 10, 0}, TRead{290, 50, 10}, TRead{0, 100, 100}, TRead{400, 5, 0}})
    EXPECT_EQ(cursor.GetBlob(2, record, false, read.count, out, read.offset), read.expected) << read.offset;
  cursor.PutBlob(2, record, false, 4, reinterpret_cast<const uint8_t*>("tail"), 500);
  EXPECT_EQ(cursor.GetBlobSize(2, record, false), 504);
  EXPECT_EQ(cursor.GetBlob(2, record, false, 4, out, 500), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "tail");
  EXPECT_EQ(cursor.GetBlob(2, record, false, 4, out, 300), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), std::string(4, '\0'));
  // A cancelled edit drops the changed buffer unwritten.
  cursor.CancelRecord();
  EXPECT_EQ(cursor.GetOpenBlobCount(), 0);
  TBytes again = Read(cursor, 1);
  EXPECT_EQ(Blob(cursor, again, 2), Content(300, 10));
}

TEST_F(BlobFixture, EmptyBlobsStoreNoChainAndTruncatingToZeroFreesIt) {
  Create("notes", MemoTable());
  TDataCursor& cursor = Open("notes");
  Append(cursor, 1, 2, {});
  EXPECT_EQ(cursor.GetBlobBlockCount(), 0u);
  TBytes record = Read(cursor, 1);
  EXPECT_EQ(FirstBlock(cursor, record, 2), 0u);
  bool is_null = false;
  cursor.GetFieldData(2, record, is_null, nullptr);
  EXPECT_TRUE(is_null);
  EXPECT_EQ(cursor.OpenBlob(2, record, false, false, false, kBlobRead), 0);
  // Open with nothing in it: the handle alone marks it, and FreeRecordBlobs still closes it.
  cursor.FreeRecordBlobs(record);
  EXPECT_EQ(cursor.GetOpenBlobCount(), 0);
  EXPECT_EQ(FirstBlock(cursor, record, 2), 0u);

  Rewrite(cursor, 1, 2, Content(1200, 11));
  EXPECT_EQ(cursor.GetBlobBlockCount(), 3u);
  Rewrite(cursor, 1, 2, {});
  record = Read(cursor, 1);
  EXPECT_EQ(FirstBlock(cursor, record, 2), 0u);
  EXPECT_EQ(cursor.GetFirstFreeBlock(), 3u);
  // Deleting a record frees its chains too.
  Rewrite(cursor, 1, 2, Content(1200, 12));
  EXPECT_EQ(cursor.GetFirstFreeBlock(), 4u);
  TBytes current = Read(cursor, 1);
  cursor.DeleteRecord(current);
  EXPECT_EQ(cursor.GetBlobBlockCount(), 3u);
  EXPECT_NE(cursor.GetFirstFreeBlock(), 4u);
  EXPECT_EQ(cursor.GetOpenBlobCount(), 0);
}

TEST_F(BlobFixture, BadHandlesAndTheOpenLimitAreRefused) {
  Create("notes", MemoTable());
  TDataCursor& cursor = Open("notes");
  Append(cursor, 1, 2, Content(10, 13));
  TBytes record = Read(cursor, 1);
  TBytes stale = record;
  StoreLE32(stale.data() + cursor.GetFieldDef(2).Offset() + 1, uint32_t(-77));
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.OpenBlob(2, stale, false, false, false, 1); }), TAVRIX_INVALIDBLOBOFFSET);
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.OpenBlob(1, record, false, false, false, 1); }), TAVRIX_NOTABLOB);

  std::vector<TBytes> copies(129, record);
  for (int i = 0; i < 128; ++i) cursor.OpenBlob(2, copies[size_t(i)], false, false, false, kBlobRead);
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.OpenBlob(2, copies[128], false, false, false, 1); }), TAVRIX_OPENBLOBLIMIT);
  cursor.Close();
  EXPECT_EQ(cursor.GetOpenBlobCount(), 0);
}

TEST_F(BlobFixture, AChainThatLinksToItselfIsCorruptAndTheDeleteLeavesTheRecord) {
  Create("notes", MemoTable());
  TDataCursor& cursor = Open("notes");
  const TBytes memo = Content(3 * kBlockData, 14);
  Append(cursor, 1, 2, memo);
  CloseAll();
  // The last block's next link points at itself: reading stops at the stored size, freeing
  // walks the links.
  TBytes raw = testing::ReadFileBytes(folder.File("notes.blb"));
  StoreLE32(raw.data() + 512 + 2 * kBlockSize + 4, 3);
  testing::WriteFileBytes(folder.File("notes.blb"), raw);

  TDataCursor& again = Open("notes");
  TBytes current = Read(again, 1);
  EXPECT_EQ(Blob(again, current, 2), memo);
  EXPECT_EQ(EngineErrorCodeOf([&] { again.DeleteRecord(current); }), TAVRIX_MEMOCORRUPT);
  EXPECT_EQ(again.GetTableRecordCount(), 1u);
  EXPECT_EQ(again.GetOpenBlobCount(), 0);
  CloseAll();
  // The blocks and the free list are as they were; only the header's change counter may move.
  const TBytes after = testing::ReadFileBytes(folder.File("notes.blb"));
  ASSERT_EQ(after.size(), raw.size());
  EXPECT_TRUE(std::equal(raw.begin() + 512, raw.end(), after.begin() + 512));
  EXPECT_TRUE(std::equal(raw.begin() + 25, raw.begin() + 33, after.begin() + 25));
  TDataCursor& last = Open("notes");
  TBytes kept = Read(last, 1);
  EXPECT_EQ(Blob(last, kept, 2), memo);
}

// A record-error routine that reads the BLOB of the record copy it is shown (as a server
// does to pass the record on) and leaves it open, failing when asked to.
struct TCopyReader {
  TDataCursor* Cursor = nullptr;
  bool Fail = false;
  TBytes Seen{};
  static void Routine(void* owner, uint32_t, uint16_t, uint8_t& action, uint8_t, uint8_t, const std::exception_ptr&,
                      uint8_t* record_copy, uint8_t*) {
    auto& self = *static_cast<TCopyReader*>(owner);
    const std::span<uint8_t> copy(record_copy, self.Cursor->GetRecordSize());
    const int32_t size = self.Cursor->OpenBlob(2, copy, false, false, false, kBlobRead);
    self.Seen.assign(size_t(size), 0);
    self.Cursor->GetBlob(2, copy, false, uint32_t(size), self.Seen.data(), 0);
    action = 1;
    if (self.Fail) throw std::runtime_error("routine failed");
  }
};

TEST_F(BlobFixture, TheRecordErrorCallbackLeavesNoBlobOfTheCopyOpen) {
  Create("notes", MemoTable());
  TDataCursor& cursor = Open("notes");
  Append(cursor, 1, 2, Content(700, 30));
  TCopyReader reader{&cursor};
  cursor.SetServerCallback(&reader, &TCopyReader::Routine);
  for (const bool fail : {false, true}) {
    TBytes copy = Read(cursor, 1);
    const uint32_t block = FirstBlock(cursor, copy, 2);
    TBytes work = copy;
    reader.Fail = fail;
    uint8_t action = 9;
    const auto call = [&] { cursor.DoServerCallback(1, work.data(), action, 0, 1, nullptr, copy.data()); };
    if (fail)
      EXPECT_THROW(call(), std::runtime_error);
    else
      call();
    EXPECT_EQ(action, 1);
    EXPECT_EQ(reader.Seen, Content(700, 30));
    EXPECT_EQ(cursor.GetOpenBlobCount(), 0) << fail;
    EXPECT_EQ(FirstBlock(cursor, copy, 2), block) << fail;
  }
}

// A before-update trigger that reads the old record's BLOBs, as the dataset layer's triggers do.
void OpenOldBlobs(void*, const TTriggerCall& call) {
  if (call.Kind != TTriggerKind::BeforeUpdate) return;
  call.Cursor->OpenAllBlobs(std::span(call.Record, call.Cursor->GetRecordSize()), false);
}

TEST_F(BlobFixture, AModifyRefusedForADuplicateKeyLeavesNoBlobOpenAndTheStoredBlobAsItWas) {
  Create("notes", MemoTable());
  TDataCursor& cursor = Open("notes");
  Append(cursor, 1, 2, Content(900, 31));
  Append(cursor, 2, 2, Content(100, 32));
  const TBytes before = Read(cursor, 1);
  engine.SetTriggerCallback(nullptr, &OpenOldBlobs);

  // The edit changes the memo and takes the other record's key.
  TBytes record = Read(cursor, 1);
  ASSERT_EQ(cursor.GetCurRecord(record, true), 0);
  cursor.OpenBlob(2, record, false, false, false, kBlobReadWrite);
  const TBytes changed = Content(3000, 33);
  cursor.PutBlob(2, record, false, uint32_t(changed.size()), changed.data(), 0);
  uint8_t id[4];
  StoreLE32(id, 2);
  cursor.SetFieldData(1, record, false, false, id);
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.ModifyRecord(record); }), TAVRIX_KEYVIOL);
  // Only the edit's own buffer is left, for a retry or a cancel.
  EXPECT_EQ(cursor.GetOpenBlobCount(), 1);
  cursor.CancelRecord();
  EXPECT_EQ(cursor.GetOpenBlobCount(), 0);
  engine.SetTriggerCallback(nullptr, nullptr);

  TDataCursor& other = Open("notes");
  TBytes seen = Read(other, 1);
  EXPECT_EQ(seen, before);
  EXPECT_EQ(Blob(other, seen, 2), Content(900, 31));
  const std::string chain = ReadChain("notes", FirstBlock(other, seen, 2), Content(900, 31));
  EXPECT_NE(chain.find("content=equal"), std::string::npos) << chain;

  // A modify that succeeds closes the trigger's buffers too.
  engine.SetTriggerCallback(nullptr, &OpenOldBlobs);
  Rewrite(cursor, 1, 2, changed);
  EXPECT_EQ(cursor.GetOpenBlobCount(), 0);
  engine.SetTriggerCallback(nullptr, nullptr);
  TBytes now = Read(other, 1);
  EXPECT_EQ(Blob(other, now, 2), changed);
}

// Packed values of MemoTable: ID, then NOTE and DATA as (has-value, length, reference).
TBytes Packed(int32_t id, std::optional<std::pair<uint32_t, uint32_t>> note,
              std::optional<std::pair<uint32_t, uint32_t>> data) {
  TBytes values(5 + 9 + 9, 0);
  values[0] = 1;
  StoreLE32(values.data() + 1, uint32_t(id));
  size_t at = 5;
  for (const auto& blob : {note, data}) {
    if (blob) {
      values[at] = 1;
      StoreLE32(values.data() + at + 1, blob->first);
      StoreLE32(values.data() + at + 5, blob->second);
    }
    at += 9;
  }
  return values;
}

TEST_F(BlobFixture, RecordBlocksAddAndUpdateBlobContents) {
  Create("notes", MemoTable());
  TDataCursor& cursor = Open("notes");
  const TBytes memo = Content(1500, 40);
  const TBytes data = Content(20, 41);
  const std::vector<std::span<const uint8_t>> contents{memo, data};
  TBytes record(cursor.GetRecordSize(), 0xEE);
  TBytes mark(cursor.GetKeySize(), 0);
  int32_t count = -1;
  // The first 1000 bytes of the first content, and the second.
  cursor.AddRecordBlock(count, Packed(1, std::pair{1000u, 0u}, std::pair{20u, 1u}).data(), mark.data(), record,
                        contents);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(record[0], 0);
  EXPECT_EQ(cursor.GetOpenBlobCount(), 0);

  // References outside the list, or a length past the content, fail the entry and add nothing.
  for (const TBytes& values : {Packed(2, std::pair{10u, 2u}, std::nullopt), Packed(2, std::pair{1501u, 0u}, std::nullopt)}) {
    TBytes refused(cursor.GetRecordSize(), 0);
    cursor.AddRecordBlock(count, values.data(), mark.data(), refused, contents);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(refused[0], 2);
    EXPECT_EQ(LoadLE32(refused.data() + 1), TAVRIX_INVALIDBLOBHANDLE);
    EXPECT_EQ(cursor.GetOpenBlobCount(), 0);
  }
  EXPECT_EQ(cursor.GetTableRecordCount(), 1u);

  TBytes stored = Read(cursor, 1);
  EXPECT_EQ(Blob(cursor, stored, 2), TBytes(memo.begin(), memo.begin() + 1000));
  EXPECT_EQ(Blob(cursor, stored, 3), data);
  const std::string chain = ReadChain("notes", FirstBlock(cursor, stored, 2), TBytes(memo.begin(), memo.begin() + 1000));
  EXPECT_NE(chain.find("content=equal"), std::string::npos) << chain;

  // An update replaces NOTE with the whole first content and empties DATA, freeing its chain.
  cursor.ReadRecordBySlot(1);
  TBytes bookmark = cursor.GetBookmark();
  TBytes edited = Read(cursor, 1);
  cursor.UpdateRecordBlock(count, Packed(1, std::pair{1500u, 0u}, std::nullopt).data(), bookmark.data(), edited,
                           contents);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(edited[0], 0);
  EXPECT_EQ(cursor.GetOpenBlobCount(), 0);
  TDataCursor& other = Open("notes");
  TBytes seen = Read(other, 1);
  EXPECT_EQ(Blob(other, seen, 2), memo);
  EXPECT_EQ(FirstBlock(other, seen, 3), 0u);
  EXPECT_EQ(seen[other.GetFieldDef(3).Offset()], 0);
}

TEST_F(BlobFixture, ACloneGetsBlobsOfItsOwn) {
  Create("notes", MemoTable());
  TDataCursor& cursor = Open("notes");
  Append(cursor, 1, 2, Content(1200, 42));
  cursor.ReadRecordBySlot(1);
  const uint32_t block = FirstBlock(cursor, cursor.GetRecordBuffer(), 2);

  TBytes clone(cursor.GetRecordSize(), 0);
  ASSERT_EQ(cursor.CloneCurRecord(clone), 0);
  // The cursor's own record keeps its block number; the clone holds a new open BLOB.
  EXPECT_EQ(FirstBlock(cursor, cursor.GetRecordBuffer(), 2), block);
  EXPECT_EQ(cursor.GetOpenBlobCount(), 1);
  EXPECT_EQ(cursor.GetBlobSize(2, clone, false), 1200);
  uint8_t id[4];
  StoreLE32(id, 2);
  cursor.SetFieldData(1, clone, false, false, id);
  cursor.AppendRecord(clone);
  cursor.FreeRecordBlobs(clone);
  EXPECT_EQ(cursor.GetOpenBlobCount(), 0);

  TBytes first = Read(cursor, 1);
  TBytes second = Read(cursor, 2);
  EXPECT_NE(FirstBlock(cursor, second, 2), block);
  EXPECT_EQ(Blob(cursor, second, 2), Content(1200, 42));
  // The original is untouched by a change of the copy.
  Rewrite(cursor, 2, 2, Content(10, 43));
  TBytes again = Read(cursor, 1);
  EXPECT_EQ(Blob(cursor, again, 2), Content(1200, 42));
  EXPECT_EQ(FirstBlock(cursor, first, 2), block);

  // A clone that is not posted leaves nothing open after a cancel.
  cursor.ReadRecordBySlot(1);
  ASSERT_EQ(cursor.CloneCurRecord(clone), 0);
  cursor.CancelRecord();
  EXPECT_EQ(cursor.GetOpenBlobCount(), 0);
}

struct FailingBlobFixture : BlobFixture {
  // Lets the BLOB file grow by `blocks` more blocks only.
  // The data and index files must not grow meanwhile.
  void LimitGrowth(TDataCursor& cursor, uint32_t blocks) {
    engine.MaxTableFileSize = int64_t(cursor.Table()->GetBlobFileSize() + blocks * kBlockSize);
  }
};

TEST_F(FailingBlobFixture, AModifyThatFailsMidChainLeavesTheBlobAsItWas) {
  Create("notes", MemoTable());
  TDataCursor& cursor = Open("notes");
  const TBytes old = Content(2 * kBlockData, 15);
  Append(cursor, 1, 2, old);
  Append(cursor, 2, 2, Content(kBlockData, 16));
  TBytes before = Read(cursor, 1);
  const int64_t limit = engine.MaxTableFileSize;

  // Ten blocks where only five fit: the first two were rewritten in place before it failed.
  LimitGrowth(cursor, 3);
  TBytes record = Read(cursor, 1);
  ASSERT_EQ(cursor.GetCurRecord(record, true), 0);
  cursor.OpenBlob(2, record, false, false, false, kBlobReadWrite);
  const TBytes big = Content(10 * kBlockData, 17);
  cursor.TruncateBlob(2, record, false, 0);
  cursor.PutBlob(2, record, false, uint32_t(big.size()), big.data(), 0);
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.ModifyRecord(record); }), TAVRIX_TABLEFULL);

  TDataCursor& other = Open("notes");
  TBytes seen = Read(other, 1);
  EXPECT_EQ(seen, before);
  EXPECT_EQ(Blob(other, seen, 2), old);
  TBytes second = Read(other, 2);
  EXPECT_EQ(Blob(other, second, 2), Content(kBlockData, 16));
  // On disk too, with the blocks the failed write appended on the free list.
  std::string chain = ReadChain("notes", FirstBlock(other, seen, 2), old);
  EXPECT_NE(chain.find("blocks=1,2\n"), std::string::npos) << chain;
  EXPECT_NE(chain.find("content=equal"), std::string::npos) << chain;
  EXPECT_NE(chain.find("free=6,5,4\n"), std::string::npos) << chain;

  // The edit's buffer is still open and changed: a retry with room stores it.
  engine.MaxTableFileSize = limit;
  cursor.ModifyRecord(record);
  cursor.FreeRecordBlobs(record);
  TBytes now = Read(other, 1);
  EXPECT_EQ(Blob(other, now, 2), big);
  CloseAll();
  TDataCursor& reopened = Open("notes");
  TBytes stored = Read(reopened, 1);
  EXPECT_EQ(Blob(reopened, stored, 2), big);
  TBytes other_record = Read(reopened, 2);
  EXPECT_EQ(Blob(reopened, other_record, 2), Content(kBlockData, 16));
}

TEST_F(FailingBlobFixture, AnAppendThatFailsLeavesNoChainBehind) {
  Create("notes", MemoTable());
  TDataCursor& cursor = Open("notes");
  Append(cursor, 1, 2, Content(kBlockData, 18));
  // A free slot, so that only the BLOB file has to grow.
  Append(cursor, 3, 2, {});
  TBytes third = Read(cursor, 2);
  cursor.DeleteRecord(third);
  LimitGrowth(cursor, 2);
  TBytes record(cursor.GetRecordSize());
  cursor.InitNewRecord(record);
  uint8_t id[4];
  StoreLE32(id, 2);
  cursor.SetFieldData(1, record, false, false, id);
  cursor.OpenBlob(2, record, false, false, false, kBlobReadWrite);
  const TBytes big = Content(5 * kBlockData, 19);
  cursor.PutBlob(2, record, false, uint32_t(big.size()), big.data(), 0);
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.AppendRecord(record); }), TAVRIX_TABLEFULL);
  EXPECT_EQ(cursor.GetTableRecordCount(), 1u);
  EXPECT_EQ(cursor.GetBlobSize(2, record, false), int32_t(big.size()));
  cursor.FreeAllBlobs(true);
  TBytes first = Read(cursor, 1);
  const std::string chain = ReadChain("notes", FirstBlock(cursor, first, 2), Content(kBlockData, 18));
  EXPECT_NE(chain.find("blocks=1\n"), std::string::npos) << chain;
  EXPECT_NE(chain.find("free=3,2\n"), std::string::npos) << chain;
}

}  // namespace
}  // namespace tavrix

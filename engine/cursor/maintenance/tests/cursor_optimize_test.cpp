// Optimize, copy and empty through a cursor: records in index order without free slots, the
// same RecordIDs and RecordHashes, progress reports, full-text parameters kept, and an index
// build that leaves an optimize's index backup alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/blob_file.h"
#include "engine/core/data_file.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/cursor/maintenance/cursor_optimize.h"
#include "engine/cursor/maintenance/cursor_work_table.h"
#include "engine/cursor/maintenance/tests/table_maintenance_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/lib/collation.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"
#include "test_support/child_process.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

void RecordPercent(void* owner, int32_t percent) { static_cast<std::vector<int32_t>*>(owner)->push_back(percent); }

std::vector<std::string> Sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

struct OptimizeFixture : CursorDatabaseFixture {
  OptimizeFixture() {
    Create("people", PeopleTable());
    TDataCursor& cursor = Open("people");
    const char* names[] = {"Zeki", "Ayşe", "Mert", "Ece", "Can", "Deniz", "Berk", "Oya"};
    for (int i = 0; i < 8; ++i) AppendPerson(cursor, names[i], i % 2 ? "izmir" : "Ankara", i % 3 ? "not " + std::string(size_t(i * 200), 'x') : "");
    DeleteByRecordID(cursor, 2);
    DeleteByRecordID(cursor, 5);
    before = RowsInSlotOrder(cursor);
    cursor.Close();
  }
  std::vector<std::string> before;
};

TEST_F(OptimizeFixture, RecordsFollowTheIndexInSlotsWithoutGaps) {
  TDataCursor& cursor = NewCursor("people");
  cursor.Exclusive = true;
  std::vector<int32_t> percents;
  cursor.SetProgressCallback(&percents, &RecordPercent);
  EXPECT_EQ(cursor.OptimizeTable("ByName", false), 6u);
  EXPECT_FALSE(cursor.IsOpen());
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));

  TDataCursor& after = Open("people");
  EXPECT_EQ(after.GetRecordSlotCount(), 6u);
  const std::vector<std::string> rows = RowsInSlotOrder(after);
  EXPECT_EQ(Sorted(rows), Sorted(before));
  std::vector<std::string> names;
  for (const std::string& row : rows) names.push_back(row.substr(row.find('|', row.find('|') + 1) + 1, 4));
  // Ayşe and Can were deleted.
  EXPECT_EQ(names, (std::vector<std::string>{"Berk", "Deni", "Ece|", "Mert", "Oya|", "Zeki"}));
  EXPECT_TRUE(AllIndexesVerify(after));
  for (const char* backup : {"people.dbk", "people.ibk", "people.bbk"}) EXPECT_TRUE(fs::exists(folder.File(backup)));

  // A new index built afterwards keeps its working copy apart from the optimize's backup.
  const std::string index_backup = testing::ReadWholeFile(folder.File("people.ibk"));
  after.Exclusive = true;
  after.Close();
  after.Exclusive = true;
  after.Open();
  after.AddSecondaryIndex(SecondaryIndex("ByCityOnly", {3}), false);
  EXPECT_EQ(testing::ReadWholeFile(folder.File("people.ibk")), index_backup);
  EXPECT_FALSE(fs::exists(folder.File("people~1.ibk")));
}

TEST_F(OptimizeFixture, GuardsAndAnEmptyTable) {
  TDataCursor& shared = NewCursor("people");
  EXPECT_EQ(EngineErrorCodeOf([&] { shared.OptimizeTable("", true); }), TAVRIX_NEEDEXCLACCESS);
  TDataCursor& open = Open("people");
  open.Exclusive = true;
  EXPECT_EQ(EngineErrorCodeOf([&] { open.OptimizeTable("", true); }), TAVRIX_TABLEOPEN);
  open.Close();

  Create("nothing", PeopleTable());
  TDataCursor& cursor = NewCursor("nothing");
  cursor.Exclusive = true;
  std::vector<int32_t> percents;
  cursor.SetProgressCallback(&percents, &RecordPercent);
  EXPECT_EQ(cursor.OptimizeTable("", true), 0u);
  EXPECT_EQ(percents, std::vector<int32_t>{100});
  EXPECT_FALSE(fs::exists(folder.File("nothing.dbk")));
}

// A unique key held twice (written past the check, as a damaged table may hold it; the second
// time in other case under an index without case): optimize stops on the duplicate, in every
// order, with keys deferred (in memory or in runs on disk) or inserted, and leaves the table's
// files as they were.
TEST_F(OptimizeFixture, AUniqueKeyHeldTwiceStopsOptimizeAndLeavesTheTable) {
  TTableStructure s = PeopleTable();
  s.Indexes[1].SetUnique(true);
  s.Indexes[2].SetUnique(true);
  Create("twice", s);
  TDataCursor& cursor = Open("twice");
  AppendPerson(cursor, "Ece", "Ankara", "not");
  AppendPerson(cursor, "Can", "Ankara", "");
  const auto append_unchecked = [&](const std::string& name, const std::string& city) {
    TRecordBytes record = NewRecord(cursor);
    SetText(cursor, record, "NAME", name);
    SetText(cursor, record, "CITY", city);
    cursor.AppendRecord(record, true, false, false, true);
  };
  append_unchecked("Ece", "izmir");
  append_unchecked("CAN", "ANKARA");
  const std::vector<std::string> rows = RowsInSlotOrder(cursor);
  cursor.Close();
  const auto files = [&] {
    std::map<std::string, std::vector<uint8_t>> bytes;
    for (const auto& entry : fs::directory_iterator(folder.Path()))
      if (entry.path().stem() != "tavrix") bytes[entry.path().filename().string()] = testing::ReadFileBytes(entry.path().string());
    return bytes;
  };
  const auto kept = files();
  const bool bulk = OptimizeBulkIndexes();
  // Deferred keys sorted in memory, in runs on disk, and keys inserted one by one.
  for (const auto& [deferred, key_memory] : {std::pair{true, size_t(0)}, {true, size_t(64)}, {false, size_t(0)}}) {
    SetOptimizeBulkIndexes(deferred);
    const size_t saved_keys = key_memory != 0 ? SetDeferredKeyMemory(key_memory) : 0;
    for (const char* index : {"", "ByName", "ByCity"}) {
      TDataCursor& optimizing = NewCursor("twice");
      optimizing.Exclusive = true;
      EXPECT_EQ(EngineErrorCodeOf([&] { optimizing.OptimizeTable(index, true); }), TAVRIX_KEYVIOL) << index;
      EXPECT_EQ(files(), kept) << index << deferred << key_memory;
    }
    if (key_memory != 0) SetDeferredKeyMemory(saved_keys);
  }
  SetOptimizeBulkIndexes(bulk);
  TDataCursor& after = Open("twice");
  EXPECT_EQ(RowsInSlotOrder(after), rows);
}

TEST_F(OptimizeFixture, FilteredCopyKeepsRecordIDsAndHashes) {
  TDataCursor& cursor = Open("people");
  const std::string text = "CITY = 'izmir'";
  TFilter* filter = cursor.AddFilter(nullptr, &text, nullptr, false, nullptr, false, false, false, false);
  cursor.ActivateFilter(filter);
  cursor.CopyTable("", "copied", true);
  EXPECT_TRUE(cursor.AtEnd());
  std::vector<std::string> expected;
  for (const std::string& row : before)
    if (row.find("|izmir|") != std::string::npos) expected.push_back(row);
  TDataCursor& copy = Open("copied");
  EXPECT_EQ(Sorted(RowsInSlotOrder(copy)), Sorted(expected));
  EXPECT_EQ(copy.GetIndexCount(), 2);
  EXPECT_TRUE(AllIndexesVerify(copy));

  cursor.CopyTable("", "plain", false);
  TDataCursor& plain = Open("plain");
  EXPECT_EQ(plain.GetIndexCount(), 0);
  EXPECT_TRUE(plain.IsDefaultPrimaryIndex());
}

TEST_F(OptimizeFixture, EmptyKeepsTheFullTextParameters) {
  TDataCursor& cursor = Open("people");
  cursor.Close();
  cursor.Exclusive = true;
  cursor.Open();
  TLocaleStringList words;
  words.Add("ve");
  words.Add("ile");
  TCharSet space;
  space.set(' ');
  space.set('-');
  TCharSet include;
  include.set('#');
  cursor.SetTextIndexParams(&words, space, include);
  cursor.Close();
  cursor.Open();
  cursor.EmptyTable();
  EXPECT_EQ(cursor.GetRecordCount(), 0u);
  EXPECT_TRUE(cursor.AtBeginning());
  cursor.Close();

  TDataCursor& again = Open("people");
  EXPECT_EQ(again.GetTableRecordCount(), 0u);
  EXPECT_EQ(again.GetStopWords().Count(), 2);
  EXPECT_EQ(again.GetSpaceChars(), space);
  EXPECT_EQ(again.GetIncludeChars(), include);
  EXPECT_EQ(again.GetIndexCount(), 2);
  AppendPerson(again, "Yeni", "Bursa", "bir not");
  EXPECT_EQ(RowsInSlotOrder(again).size(), 1u);
  EXPECT_TRUE(AllIndexesVerify(again));
}

// `count` words drawn from the first `kinds` (at most 16) of a fixed list, each with a number
// below `variants` appended; `seed` moves on.
std::string RandomNote(uint32_t& seed, int count, uint32_t kinds, uint32_t variants) {
  static const char* const words[] = {"fatura", "ödeme", "çek", "senet", "kasa", "banka", "İzmir", "şube",
                                      "ığdır",  "gün",   "müşteri", "stok", "iade", "kdv", "Öztürk", "vade"};
  std::string note;
  for (int w = 0; w < count; ++w) {
    seed = seed * 1103515245u + 12345u;
    note += std::string(words[(seed >> 16) % kinds]) + std::to_string((seed >> 8) % variants) + " ";
  }
  return note;
}

// A table's files kept as made, to run an operation on the same files more than once and
// compare what each run leaves.
struct SavedTableFixture : CursorDatabaseFixture {
  explicit SavedTableFixture(std::string name) : table(std::move(name)) {}

  struct TPeople {
    int Count;
    uint32_t Seed;
    int Words;
    uint32_t Kinds, Variants;
    int NoNoteEvery;
    uint32_t FirstDeleted, DeleteStep;
  };

  // The table made from `s` with `people.Count` people in two cities, every NoNoteEvery-th
  // without a note, the others with a RandomNote; RecordIDs from FirstDeleted on every
  // DeleteStep deleted. Its files are kept as made.
  void MakeTable(const TTableStructure& s, const TPeople& people) {
    Create(table, s);
    TDataCursor& cursor = Open(table);
    uint32_t seed = people.Seed;
    for (int i = 0; i < people.Count; ++i) {
      const std::string note = RandomNote(seed, people.Words, people.Kinds, people.Variants);
      AppendPerson(cursor, "Kişi" + std::to_string(i * 7919 % people.Count), i % 3 ? "Bursa" : "Van",
                   i % people.NoNoteEvery ? note : "");
    }
    for (uint32_t id = people.FirstDeleted; id <= uint32_t(people.Count); id += people.DeleteStep)
      DeleteByRecordID(cursor, id);
    cursor.Close();
    original = TableFiles();
  }

  std::map<std::string, std::string> TableFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
      if (entry.path().stem() == table) files[entry.path().filename().string()] = testing::ReadWholeFile(entry.path().string());
    }
    return files;
  }

  // The files as they were made.
  void Restore() {
    for (const auto& [name, content] : TableFiles()) fs::remove(folder.File(name));
    for (const auto& [name, content] : original) testing::WriteWholeFile(folder.File(name), content);
  }

  // The table's files, the data header's last-update stamp aside.
  std::map<std::string, std::string> FilesWithoutUpdateStamp() const {
    std::map<std::string, std::string> files = TableFiles();
    std::string& data = files.at(table + ".dat");
    std::fill_n(data.begin() + data_header::kLastUpdate, sizeof(double), '\0');
    return files;
  }

  static void ExpectSameFiles(const std::map<std::string, std::string>& expected,
                              const std::map<std::string, std::string>& actual) {
    ASSERT_EQ(expected.size(), 3u);
    for (const auto& [name, content] : expected) {
      ASSERT_TRUE(actual.count(name)) << name;
      EXPECT_TRUE(content == actual.at(name)) << name << " differs";
    }
  }

  std::string table;
  std::map<std::string, std::string> original;
};

// The work caches change when items are written, never what is written: the same table
// optimized, or given new indexes by alter, with the settings' caches alone gives the same
// files byte for byte (the data header's last-update stamp aside). Enough notes that the full-text index
// outgrows the default index cache many times over.
struct WorkCacheFixture : SavedTableFixture {
  WorkCacheFixture() : SavedTableFixture("notes") {
    TTableStructure s = PeopleTable();
    s.Indexes[kFullTextIndexNumber].SetFieldNumber(0, 4);
    s.Indexes[kFullTextIndexNumber].SetFieldNumber(1, 2);
    MakeTable(s, {.Count = 1000, .Seed = 12345, .Words = 12, .Kinds = 16, .Variants = 997, .NoNoteEvery = 11,
                  .FirstDeleted = 3, .DeleteStep = 7});
  }
  ~WorkCacheFixture() override { SetWorkTableCacheBytes(saved_bytes); }

  // The original files back, and `bytes` of work cache.
  void StartOver(int64_t bytes) {
    Restore();
    SetWorkTableCacheBytes(bytes);
  }

  // Optimizes the original files with `bytes` of work cache; the files it leaves.
  std::map<std::string, std::string> OptimizedWith(int64_t bytes) {
    StartOver(bytes);
    TDataCursor& cursor = NewCursor("notes");
    cursor.Exclusive = true;
    EXPECT_EQ(cursor.OptimizeTable("ByCity", true), 1000u - 143u);
    return FilesWithoutUpdateStamp();
  }

  // Alters the original table with `bytes` of work cache so that its indexes are built again
  // in place: one index more, and the full-text index on the notes alone.
  std::map<std::string, std::string> AlteredWith(int64_t bytes) {
    StartOver(bytes);
    TTableStructure s = PeopleTable();
    s.Indexes[3] = SecondaryIndex("ByNameCity", {2, 3});
    s.SecondaryCount = 3;
    s.Indexes[kFullTextIndexNumber].SetFieldNumber(0, 4);
    TDataCursor& cursor = NewCursor("notes");
    cursor.Exclusive = true;
    cursor.AlterTable(s, true);
    return FilesWithoutUpdateStamp();
  }

  // Alters the original table with `bytes` of work cache so that every record is copied into
  // a new table: a wider NAME, the full-text index on the notes alone.
  std::map<std::string, std::string> RebuiltWith(int64_t bytes) {
    StartOver(bytes);
    TTableStructure s = PeopleTable();
    s.Fields[1] = TFieldDefinition::Make(2, "NAME", FLD_STRING, 0, 24);
    s.Indexes[kFullTextIndexNumber].SetFieldNumber(0, 4);
    TDataCursor& cursor = NewCursor("notes");
    cursor.Exclusive = true;
    cursor.AlterTable(s, true);
    return FilesWithoutUpdateStamp();
  }

  int64_t saved_bytes = SetWorkTableCacheBytes(0);
};

// Optimize and alter's copy write a new table; alter without a new layout builds the indexes of
// the table itself again.
TEST_F(WorkCacheFixture, LargerWorkCachesWriteTheSameFiles) {
  using TRun = std::map<std::string, std::string> (WorkCacheFixture::*)(int64_t);
  for (const TRun run : {&WorkCacheFixture::OptimizedWith, &WorkCacheFixture::AlteredWith,
                         &WorkCacheFixture::RebuiltWith}) {
    const auto plain = (this->*run)(0);
    const auto cached = (this->*run)(saved_bytes);
    EXPECT_GT(plain.at("notes.idx").size(), size_t(3) * 65536);
    ExpectSameFiles(plain, cached);
    TDataCursor& after = Open("notes");
    EXPECT_EQ(after.GetTableRecordCount(), 1000u - 143u);
    EXPECT_TRUE(AllIndexesVerify(after));
    after.Close();
  }
}

// A pass over every slot (an index build, alter's copy into a new table, verify and repair)
// reads the records along the data file a block at a time: what it builds is the same, byte
// for byte, as with one record a read, whatever lies at a block's edge.
struct ReadAheadBlockFixture : SavedTableFixture {
  ReadAheadBlockFixture() : SavedTableFixture("blocks") {}
  ~ReadAheadBlockFixture() override {
    engine.MaxTableDataBufferCount = saved_count;
    SetWorkTableCacheBytes(saved_bytes);
  }

  // The original files back, `build` run with at most `per_read` records a read; the files it
  // leaves. `blocks` tells whether any read took more than one record; `reads` is their number.
  std::map<std::string, std::string> BuiltWith(int32_t per_read, const std::function<void(TDataCursor&)>& build,
                                               bool& blocks) {
    Restore();
    engine.MaxTableDataBufferCount = per_read;
    TDataCursor& cursor = NewCursor(table);
    cursor.Exclusive = true;
    build(cursor);
    blocks = cursor.ReadAheadTotal() > cursor.ReadAheadRequests();
    reads = cursor.ReadAheadRequests();
    cursor.Close();
    engine.MaxTableDataBufferCount = saved_count;
    return FilesWithoutUpdateStamp();
  }

  int32_t reads = 0;
  const int32_t saved_count = engine.MaxTableDataBufferCount;
  // The settings' room alone, not a work cache's, bounds a pass's reads.
  const int64_t saved_bytes = SetWorkTableCacheBytes(0);
};

TEST_F(ReadAheadBlockFixture, BuiltIndexesMatchThoseOfOneRecordAReadAtEveryBlockEdge) {
  // Blocks of 4 records at most: slots 4, 8 end blocks, 9 starts one.
  const struct {
    const char* Name;
    int Count;
    uint32_t FirstDeleted, DeleteStep;
  } shapes[] = {
      {"empty", 0, 1, 1},
      {"every record deleted", 6, 1, 1},
      {"blocks' last slots free, the last slot too", 8, 4, 4},
      {"a block's first slot free, the last alone in a block and free", 9, 5, 4},
      {"last block partial, nothing deleted", 11, 12, 1},
      {"free slots all along", 40, 1, 3},
  };
  const std::function<void(TDataCursor&)> alter = [](TDataCursor& cursor) {
    TTableStructure s = PeopleTable();
    s.Indexes[3] = SecondaryIndex("ByNameCity", {2, 3});
    s.SecondaryCount = 3;
    s.Indexes[kFullTextIndexNumber].SetFieldNumber(0, 4);
    cursor.AlterTable(s, true);
  };
  const std::function<void(TDataCursor&)> add = [](TDataCursor& cursor) {
    cursor.Open();
    cursor.AddSecondaryIndex(SecondaryIndex("ByCityName", {3, 2}, true), true, false);
  };
  // A wider NAME: every record copied into a new table, its memo with it.
  const std::function<void(TDataCursor&)> rebuild = [](TDataCursor& cursor) {
    TTableStructure s = PeopleTable();
    s.Fields[1] = TFieldDefinition::Make(2, "NAME", FLD_STRING, 0, 24);
    cursor.AlterTable(s, true);
  };
  int n = 0;
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.Name);
    table = "blocks" + std::to_string(n++);
    TTableStructure s = PeopleTable();
    MakeTable(s, {.Count = shape.Count, .Seed = 99, .Words = 6, .Kinds = 8, .Variants = 40, .NoNoteEvery = 5,
                  .FirstDeleted = shape.FirstDeleted, .DeleteStep = shape.DeleteStep});
    for (const auto* build : {&alter, &add, &rebuild}) {
      bool blocks = false;
      const auto one_a_read = BuiltWith(1, *build, blocks);
      EXPECT_FALSE(blocks);
      const int32_t one_a_read_reads = reads;
      for (const int32_t per_read : {3, 4, saved_count}) {
        SCOPED_TRACE(per_read);
        const auto along = BuiltWith(per_read, *build, blocks);
        // The reads of one record each go in blocks of `per_read` (a read or two more where
        // a free slot or the end of the file splits one).
        EXPECT_LE(reads, (one_a_read_reads + per_read - 1) / per_read + 2);
        // A table of at least two records side by side is read in blocks; the copy into a new
        // table reads free slots too.
        EXPECT_EQ(blocks, shape.Count >= 8 || (build == &rebuild && shape.Count > 0));
        ExpectSameFiles(one_a_read, along);
        TDataCursor& after = Open(table);
        EXPECT_TRUE(AllIndexesVerify(after));
        after.Close();
      }
    }
  }
}

// The RecordID index built again over the records (a missing index file recreated by a shared
// open, a user primary index dropped) reads them in blocks and gives the files of one record a
// read.
TEST_F(ReadAheadBlockFixture, RecordIDIndexRebuiltOverBlocksMatchesOneRecordARead) {
  // The people's primary index is on ID.
  MakeTable(PeopleTable(), {.Count = 40, .Seed = 7, .Words = 4, .Kinds = 8, .Variants = 40, .NoNoteEvery = 5,
                            .FirstDeleted = 4, .DeleteStep = 5});
  int32_t requests = 0;
  const std::function<void(TDataCursor&)> recreated = [&](TDataCursor& cursor) {
    fs::remove(folder.File(table + ".idx"));
    cursor.Exclusive = false;
    cursor.Open();
    requests = cursor.ReadAheadRequests();
  };
  const std::function<void(TDataCursor&)> primary_dropped = [&](TDataCursor& cursor) {
    cursor.Open();
    ASSERT_FALSE(cursor.IsDefaultPrimaryIndex());
    cursor.DeleteIndex("");
    requests = cursor.ReadAheadRequests();
  };
  for (const auto* build : {&recreated, &primary_dropped}) {
    bool blocks = true;
    const auto one_a_read = BuiltWith(1, *build, blocks);
    EXPECT_FALSE(blocks);
    const int32_t one_a_read_requests = requests;
    const auto along = BuiltWith(4, *build, blocks);
    EXPECT_TRUE(blocks);
    // Every slot a read of its own, against blocks of 4 along the 40 slots.
    EXPECT_GE(one_a_read_requests, 40);
    EXPECT_LT(requests, one_a_read_requests / 2);
    ExpectSameFiles(one_a_read, along);
    TDataCursor& after = Open(table);
    EXPECT_TRUE(after.IsDefaultPrimaryIndex());
    EXPECT_EQ(after.GetTableRecordCount(), 40u - 8u);
    EXPECT_TRUE(AllIndexesVerify(after));
    after.Close();
  }
}

// Verify (exclusive, and shared read-only under the read lock) and repair (with and without a
// forced index rebuild) find and mend the same over blocks as with one record a read: records
// damaged at a block's end, at the next one's start and alone, the damaged ones read again one
// by one as the indexes are rebuilt.
TEST_F(ReadAheadBlockFixture, VerifyAndRepairOverBlocksMatchOneRecordARead) {
  MakeTable(PeopleTable(), {.Count = 40, .Seed = 11, .Words = 4, .Kinds = 8, .Variants = 40, .NoNoteEvery = 5,
                            .FirstDeleted = 4, .DeleteStep = 5});
  {
    TDataCursor& cursor = Open(table);
    const TDataFile& data = cursor.Table()->DataFile();
    const uint64_t start = data.GetDataStartOffset();
    const uint64_t size = uint64_t(data.GetItemDiskSize());
    const uint16_t name = cursor.GetTableFieldDefAt(2)->Offset();
    cursor.Close();
    // A letter of the name changed under the record's hash; blocks of 4 end at slots 8 and 12.
    std::string& file = original.at(table + ".dat");
    for (const uint64_t slot : {8, 13, 30}) file[size_t(start + (slot - 1) * size + name + 2)] ^= 0x01;
    Restore();
  }
  std::vector<std::string> log;
  bool sound = true;
  const auto checked = [&](bool verify_only, bool shared, bool force_rebuild) {
    return std::function<void(TDataCursor&)>([&, verify_only, shared, force_rebuild](TDataCursor& cursor) {
      log.clear();
      cursor.SetLogCallback(&log, [](void* owner, const std::string& line) {
        // The run's start and end lines carry the time.
        if (line.find(" of table ") == std::string::npos) static_cast<std::vector<std::string>*>(owner)->push_back(line);
      });
      if (shared) {
        cursor.Exclusive = false;
        cursor.ReadOnly = true;
      }
      sound = cursor.RepairTable(verify_only, false, false, false, force_rebuild);
    });
  };
  const struct {
    const char* Name;
    bool VerifyOnly, Shared, ForceRebuild;
  } runs[] = {
      {"verify", true, false, false},
      {"verify shared", true, true, false},
      {"repair", false, false, false},
      {"repair, indexes rebuilt", false, false, true},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.Name);
    const std::function<void(TDataCursor&)> pass = checked(run.VerifyOnly, run.Shared, run.ForceRebuild);
    bool blocks = true;
    const auto one_a_read = BuiltWith(1, pass, blocks);
    EXPECT_FALSE(blocks);
    const std::vector<std::string> one_a_read_log = log;
    const int32_t one_a_read_reads = reads;
    EXPECT_FALSE(sound);
    EXPECT_GE(one_a_read_reads, 40);
    const auto along = BuiltWith(4, pass, blocks);
    EXPECT_TRUE(blocks);
    EXPECT_LT(reads, one_a_read_reads / 2);
    EXPECT_FALSE(sound);
    // Three checksums, and the indexes that no longer match the names.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) { return line.rfind("Checksum for", 0) == 0; }),
              3);
    EXPECT_EQ(log, one_a_read_log);
    ExpectSameFiles(one_a_read, along);
    if (!run.VerifyOnly) {
      TDataCursor& after = Open(table);
      EXPECT_EQ(after.GetTableRecordCount(), 40u - 8u);
      EXPECT_TRUE(AllIndexesVerify(after));
      after.Close();
    }
  }
}

// Once a build is over (done, refused by a duplicate, or broken off by a failure in the middle
// of its pass) the cursor reads ahead as it did before it.
TEST_F(ReadAheadBlockFixture, ABuildLeavesTheCursorsReadAheadAsItWas) {
  MakeTable(PeopleTable(), {.Count = 40, .Seed = 3, .Words = 4, .Kinds = 8, .Variants = 40, .NoNoteEvery = 5,
                            .FirstDeleted = 4, .DeleteStep = 5});
  TDataCursor& cursor = NewCursor(table);
  cursor.Exclusive = true;
  cursor.Open();
  cursor.SelectIndex(1);
  cursor.SetToBegin();
  // More than the table holds: only a pass over every slot asks for all of it.
  const int32_t all = 1000;
  const int32_t before = cursor.CollectReadAhead(all, kReadForward);
  ASSERT_LT(before, all);
  const auto expect_as_before = [&](const char* after) {
    SCOPED_TRACE(after);
    EXPECT_EQ(cursor.GetCurrentIndex(), 1);
    EXPECT_EQ(cursor.CollectReadAhead(all, kReadForward), before);
  };
  cursor.AddSecondaryIndex(SecondaryIndex("ByCityName", {3, 2}), false);
  expect_as_before("a build done");
  // Two cities for 32 people.
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.AddSecondaryIndex(SecondaryIndex("OneCity", {3}, true), false); }),
            TAVRIX_KEYVIOL);
  expect_as_before("a build refused");
  cursor.SetProgressCallback(nullptr, [](void*, int32_t percent) {
    if (percent < 100) throw std::runtime_error("stopped");
  });
  EXPECT_THROW(cursor.AddSecondaryIndex(SecondaryIndex("ByNameCity", {2, 3}), false), std::runtime_error);
  expect_as_before("a build broken off");
  cursor.Close();
}

// A full-text index dropped by alter is left empty without a pass over the records.
TEST_F(ReadAheadBlockFixture, DroppedFullTextIndexReadsNoRecord) {
  TTableStructure s = PeopleTable();
  s.Indexes[kFullTextIndexNumber].SetFieldNumber(0, 4);
  MakeTable(s, {.Count = 30, .Seed = 5, .Words = 6, .Kinds = 8, .Variants = 40, .NoNoteEvery = 4, .FirstDeleted = 2,
                .DeleteStep = 9});
  for (const bool with_words : {true, false}) {
    SCOPED_TRACE(with_words);
    Restore();
    TTableStructure changed = PeopleTable();
    if (with_words) changed.Indexes[kFullTextIndexNumber].SetFieldNumber(0, 2);
    TDataCursor& cursor = NewCursor(table);
    cursor.Exclusive = true;
    cursor.AlterTable(changed, true);
    // Without a pass only the free-slot chain is read.
    if (with_words)
      EXPECT_GE(cursor.GetRecordsRead(), 26u);
    else
      EXPECT_LT(cursor.GetRecordsRead(), 26u);
    TDataCursor& after = Open(table);
    EXPECT_EQ(after.IsTextIndexedField(4), false);
    EXPECT_EQ(after.IsTextIndexedField(2), with_words);
    EXPECT_EQ(after.GetTableRecordCount(), 30u - 4u);
    EXPECT_TRUE(AllIndexesVerify(after));
    after.Close();
  }
}

// Optimize's work table grows its data and BLOB files at their ends and reads nothing of them
// back before its indexes are built: they fill within the settings' cache room, whatever the
// work cache, and hold no more buffers than that room while the records are copied.
TEST_F(WorkCacheFixture, OptimizeFillsTheDataAndBlobFilesWithinTheSettingsRoom) {
  StartOver(saved_bytes);
  TDataCursor& cursor = NewCursor("notes");
  cursor.Exclusive = true;
  cursor.Open();
  struct TWatch {
    TDataCursor* Source;
    int32_t Reports = 0;
    int32_t MostLimit[2] = {0, 0};
    size_t MostHeld[2] = {0, 0};
  } watch{&cursor};
  const int32_t settings[2] = {cursor.Table()->DataFile().BufferLimit(), cursor.Table()->BlobFile().BufferLimit()};
  cursor.Close();
  cursor.SetProgressCallback(&watch, [](void* owner, int32_t) {
    auto& seen = *static_cast<TWatch*>(owner);
    TDataDirectory& directory = seen.Source->Directory();
    for (size_t t = 0; t < directory.OpenTableCount(); ++t) {
      TDataTable& table = directory.OpenTableAt(t);
      if (&table == seen.Source->Table()) continue;
      ++seen.Reports;
      const TBufferedFile* files[2] = {&table.DataFile(), &table.BlobFile()};
      for (int f = 0; f < 2; ++f) {
        seen.MostLimit[f] = std::max(seen.MostLimit[f], files[f]->BufferLimit());
        seen.MostHeld[f] = std::max(seen.MostHeld[f], files[f]->BufferCount());
      }
    }
  });
  EXPECT_EQ(cursor.OptimizeTable("ByCity", true), 1000u - 143u);
  EXPECT_GT(watch.Reports, 10);
  for (int f = 0; f < 2; ++f) {
    EXPECT_EQ(watch.MostLimit[f], settings[f]) << f;
    EXPECT_LE(watch.MostHeld[f], size_t(settings[f])) << f;
  }
  TDataCursor& after = Open("notes");
  EXPECT_EQ(after.GetTableRecordCount(), 1000u - 143u);
  EXPECT_TRUE(AllIndexesVerify(after));
  after.Close();
}

// An index build has the work caches for its pass only: the settings' room again afterwards,
// the cache trimmed to it, whether the build ends well or on a duplicate key.
TEST_F(WorkCacheFixture, IndexBuildsHaveTheWorkCachesForTheirPassOnly) {
  SetWorkTableCacheBytes(saved_bytes);
  TDataCursor& cursor = NewCursor("notes");
  cursor.Exclusive = true;
  cursor.Open();
  TBufferedFile& index = cursor.Table()->IndexFile();
  const int32_t settings = index.BufferLimit();
  struct TWatch {
    TBufferedFile* File;
    int32_t Most = 0;
  } watch{&index};
  cursor.SetProgressCallback(&watch, [](void* owner, int32_t) {
    auto& seen = *static_cast<TWatch*>(owner);
    seen.Most = std::max(seen.Most, seen.File->BufferLimit());
  });
  cursor.AddSecondaryIndex(SecondaryIndex("ByNameCity", {2, 3}), false, false);
  EXPECT_GT(watch.Most, settings);
  EXPECT_EQ(index.BufferLimit(), settings);
  EXPECT_LE(index.BufferCount(), size_t(settings));

  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.AddSecondaryIndex(SecondaryIndex("OneCity", {3}, true), false, false); }),
            TAVRIX_KEYVIOL);
  EXPECT_EQ(index.BufferLimit(), settings);
  EXPECT_LE(index.BufferCount(), size_t(settings));
  EXPECT_EQ(cursor.GetIndexCount(), 3);
  EXPECT_TRUE(AllIndexesVerify(cursor));
}

// Optimize's full-text inserts start in the leaf of a word's last key when its bounds prove the
// key belongs there, never elsewhere than a descent from the root: a few dozen words, so that
// each word's keys fill and split leaves while they are hinted, and an order by city, so that
// a word's keys also arrive below ones already in the index.
struct LeafHintFixture : SavedTableFixture {
  LeafHintFixture() : SavedTableFixture("memos") {
    TTableStructure s = PeopleTable();
    s.Indexes[kFullTextIndexNumber].SetFieldNumber(0, 4);
    MakeTable(s, {.Count = 1500, .Seed = 777, .Words = 10, .Kinds = 12, .Variants = 4, .NoNoteEvery = 13,
                  .FirstDeleted = 5, .DeleteStep = 9});
  }
  ~LeafHintFixture() override {
    SetOptimizeLeafHints(saved_hints);
    SetOptimizeBulkIndexes(saved_bulk);
  }

  std::map<std::string, std::string> OptimizedWith(bool hints, bool bulk = false) {
    Restore();
    SetOptimizeLeafHints(hints);
    SetOptimizeBulkIndexes(bulk);
    TDataCursor& cursor = NewCursor("memos");
    cursor.Exclusive = true;
    EXPECT_EQ(cursor.OptimizeTable("ByCity", true), 1500u - 167u);
    return FilesWithoutUpdateStamp();
  }

  bool saved_hints = SetOptimizeLeafHints(true);
  bool saved_bulk = SetOptimizeBulkIndexes(true);
};

// Every index key of the open table with its slot, index by index, in key order (a walk of
// the leaves from the first).
std::vector<std::vector<std::string>> IndexEntries(TDataCursor& cursor) {
  std::vector<std::vector<std::string>> indexes;
  std::vector<uint8_t> numbers;
  for (int32_t i = 0; i <= cursor.GetIndexCount(); ++i) numbers.push_back(uint8_t(i));
  numbers.push_back(uint8_t(kFullTextIndexNumber));
  for (const uint8_t number : numbers) {
    cursor.SelectIndex(number);
    TIndexTree& tree = cursor.IndexTree();
    std::vector<std::string> entries;
    TPage* page = nullptr;
    bool retry = false;
    if (cursor.GetIndexRootPage() != 0) {
      EXPECT_TRUE(tree.ReadRootPage(page, retry));
      int32_t position = 1;
      while (page != nullptr && !page->IsLeaf()) {
        const uint32_t child = page->GetEntryRef(1);
        cursor.IndexPages().ReleaseIndexPage(page);
        page = nullptr;
        EXPECT_TRUE(cursor.IndexPages().ReadIndexPage(child, page));
      }
      for (bool more = page != nullptr; more; more = tree.NextLeafPage(page, retry, position)) {
        for (int32_t i = 1; i <= page->GetKeyCount(); ++i)
          entries.push_back(std::string(reinterpret_cast<const char*>(page->GetEntry(i)), cursor.GetKeySize()) + "@" +
                            std::to_string(page->GetEntryRef(i)));
      }
      cursor.IndexPages().ReleaseIndexPage(page);
    }
    indexes.push_back(std::move(entries));
  }
  cursor.SelectIndex(0);
  return indexes;
}

// Sorted keys build the indexes that inserts build, in fewer pages, and change nothing else.
TEST_F(LeafHintFixture, SortedKeysBuildWhatInsertsBuild) {
  const auto inserted = OptimizedWith(true, false);
  std::vector<std::vector<std::string>> inserted_entries;
  {
    TDataCursor& after = Open("memos");
    inserted_entries = IndexEntries(after);
    after.Close();
  }
  const auto sorted = OptimizedWith(true, true);
  EXPECT_TRUE(inserted.at("memos.dat") == sorted.at("memos.dat"));
  EXPECT_TRUE(inserted.at("memos.blb") == sorted.at("memos.blb"));
  EXPECT_LT(sorted.at("memos.idx").size(), inserted.at("memos.idx").size());
  TDataCursor& after = Open("memos");
  EXPECT_EQ(after.GetTableRecordCount(), 1500u - 167u);
  const auto sorted_entries = IndexEntries(after);
  ASSERT_EQ(sorted_entries.size(), inserted_entries.size());
  for (size_t i = 0; i < sorted_entries.size(); ++i) {
    EXPECT_FALSE(sorted_entries[i].empty()) << i;
    EXPECT_TRUE(sorted_entries[i] == inserted_entries[i]) << "index " << i;
  }
  EXPECT_TRUE(AllIndexesVerify(after));
  after.Close();
  TDataCursor& verifier = NewCursor("memos");
  verifier.Exclusive = true;
  EXPECT_TRUE(verifier.RepairTable(true, false, false, false, false));
}

// A table's index entries, its indexes verified, and the cursor closed.
auto VerifiedEntries(TDataCursor& after) {
  auto entries = IndexEntries(after);
  EXPECT_TRUE(AllIndexesVerify(after));
  after.Close();
  return entries;
}

// A full-text index added by a structure change is built from its words sorted once the pass
// over the records ends: the entries inserts give, key by key.
TEST_F(LeafHintFixture, AWordIndexAddedByAlterHoldsWhatInsertsGive) {
  const auto added_with = [&](bool bulk) {
    Restore();
    SetOptimizeBulkIndexes(bulk);
    TTableStructure without = PeopleTable();
    TTableStructure with = PeopleTable();
    with.Indexes[kFullTextIndexNumber].SetFieldNumber(0, 4);
    for (const TTableStructure* s : {&without, &with}) {
      TDataCursor& cursor = NewCursor("memos");
      cursor.Exclusive = true;
      cursor.AlterTable(*s, true);
    }
    return VerifiedEntries(Open("memos"));
  };
  const auto inserted = added_with(false);
  const auto sorted = added_with(true);
  ASSERT_EQ(sorted.size(), inserted.size());
  EXPECT_FALSE(sorted.back().empty());
  for (size_t i = 0; i < sorted.size(); ++i) EXPECT_TRUE(sorted[i] == inserted[i]) << "index " << i;
  // Held in memory 1,000 entries at a time: the words go through a dozen sorted runs on disk.
  const size_t saved_memory = SetDeferredWordMemory(1000 * 12);
  const auto merged = added_with(true);
  SetDeferredWordMemory(saved_memory);
  ASSERT_GT(inserted.back().size(), 10000u);
  EXPECT_TRUE(merged.back() == inserted.back());
}

// A second structure change through the same cursor with other stop words: its word index
// build leaves out its own stop words, not the first change's.
TEST_F(LeafHintFixture, ASecondAlterThroughOneCursorLeavesOutItsOwnStopWords) {
  const auto altered = [&](bool bulk) {
    Restore();
    SetOptimizeBulkIndexes(bulk);
    TTableStructure first = PeopleTable();
    first.Indexes[kFullTextIndexNumber].SetFieldNumber(0, 4);
    first.StopWords = std::vector<std::string>{"fatura0", "KASA1"};
    TTableStructure second = first;
    second.StopWords = std::vector<std::string>{"banka2"};
    TDataCursor& cursor = NewCursor("memos");
    cursor.Exclusive = true;
    cursor.AlterTable(first, true);
    cursor.AlterTable(second, true);
    return VerifiedEntries(Open("memos"));
  };
  const auto inserted = altered(false);
  const auto sorted = altered(true);
  ASSERT_EQ(sorted.size(), inserted.size());
  ASSERT_GT(inserted.back().size(), 10000u);
  EXPECT_EQ(sorted.back().size(), inserted.back().size());
  EXPECT_TRUE(sorted.back() == inserted.back());
}

// A word index build whose files stop growing half-way (a full disk, its words in runs on
// disk) fails and leaves the table as it was, indexes and all.
TEST_F(LeafHintFixture, AWordIndexBuildThatFailsHalfWayLeavesTheTable) {
  Restore();
  TTableStructure without = PeopleTable();
  TTableStructure with = PeopleTable();
  with.Indexes[kFullTextIndexNumber].SetFieldNumber(0, 4);
  {
    TDataCursor& cursor = NewCursor("memos");
    cursor.Exclusive = true;
    cursor.AlterTable(without, true);
    // Optimized, so that the index file holds no free pages for the words.
    cursor.OptimizeTable("ByCity", true);
  }
  const auto before = FilesWithoutUpdateStamp();
  const size_t largest = before.at("memos.idx").size();
  const size_t saved_memory = SetDeferredWordMemory(1000 * 12);
  const int result = testing::RunInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{rlim_t(largest + (16 << 10)), rlim_t(largest + (16 << 10))};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 6;
    try {
      TDataCursor& cursor = NewCursor("memos");
      cursor.Exclusive = true;
      cursor.AlterTable(with, true);
    } catch (const std::exception&) {
      return 5;
    }
    return 0;
  });
  SetDeferredWordMemory(saved_memory);
  ASSERT_EQ(result, 5);
  TDataCursor& after = Open("memos");
  EXPECT_EQ(after.GetTableRecordCount(), 1500u - 167u);
  EXPECT_TRUE(AllIndexesVerify(after));
  after.Close();
  TDataCursor& verifier = NewCursor("memos");
  verifier.Exclusive = true;
  EXPECT_TRUE(verifier.RepairTable(true, false, false, false, false));
  verifier.Close();
  const auto files = FilesWithoutUpdateStamp();
  ExpectSameFiles(before, files);
}

// Words spilled in runs sorted as they go, the record being noted held back in memory, write
// what memory writes: notes of up to 40 words (about 35 of them different), so that runs of 16
// entries (the least) hold one record's words alone and go out as they came, beside sorted
// runs, and runs of 50 or 1,000 entries end inside most records.
struct LongNotesFixture : SavedTableFixture {
  LongNotesFixture() : SavedTableFixture("long") {
    TTableStructure s = PeopleTable();
    s.Indexes[kFullTextIndexNumber].SetFieldNumber(0, 4);
    MakeTable(s, {.Count = 400, .Seed = 4242, .Words = 40, .Kinds = 16, .Variants = 8, .NoNoteEvery = 7,
                  .FirstDeleted = 3, .DeleteStep = 11});
  }
  std::map<std::string, std::string> Optimized(size_t word_bytes) {
    Restore();
    const size_t saved = word_bytes ? SetDeferredWordMemory(word_bytes) : 0;
    TDataCursor& cursor = NewCursor(table);
    cursor.Exclusive = true;
    cursor.OptimizeTable("ByCity", true);
    if (word_bytes) SetDeferredWordMemory(saved);
    auto files = FilesWithoutUpdateStamp();
    TDataCursor& after = Open(table);
    EXPECT_TRUE(AllIndexesVerify(after));
    after.Close();
    return files;
  }
  bool saved_bulk = SetOptimizeBulkIndexes(true);
  ~LongNotesFixture() override { SetOptimizeBulkIndexes(saved_bulk); }
};

TEST_F(LongNotesFixture, WordRunsSortedAsTheyAreSpilledBuildWhatMemoryBuilds) {
  const auto in_memory = Optimized(0);
  for (const size_t bytes : {size_t(16 * 12), size_t(50 * 12), size_t(1000 * 12)}) {
    SCOPED_TRACE(bytes);
    ExpectSameFiles(in_memory, Optimized(bytes));
  }
}

int32_t kill_at_percent = 0;

// Killed while optimize notes the records' words (runs of them already on disk, the work
// table half written), at the first record, halfway and near the last, a process leaves the
// table's files as they were: they verify, and optimize then writes what it writes uninterrupted.
TEST_F(LongNotesFixture, KilledWhileNotingWordsLeavesTheTableAsItWas) {
  const size_t word_bytes = 16 * 12;
  const auto whole = Optimized(word_bytes);
  for (const int32_t at : {1, 50, 99}) {
    SCOPED_TRACE(at);
    Restore();
    kill_at_percent = at;
    const int result = testing::RunInChild([&] {
      SetDeferredWordMemory(word_bytes);
      TDataCursor& cursor = NewCursor(table);
      cursor.Exclusive = true;
      cursor.SetProgressCallback(nullptr, [](void*, int32_t percent) {
        if (percent >= kill_at_percent) kill(getpid(), SIGKILL);
      });
      cursor.OptimizeTable("ByCity", true);
      return 0;
    });
    EXPECT_EQ(result, -1) << "the child was not killed";
    EXPECT_TRUE(TableFiles() == original) << "the table's files changed";
    TDataCursor& after = Open(table);
    EXPECT_TRUE(AllIndexesVerify(after));
    after.Close();
    const size_t saved = SetDeferredWordMemory(word_bytes);
    TDataCursor& cursor = NewCursor(table);
    cursor.Exclusive = true;
    cursor.OptimizeTable("ByCity", true);
    SetDeferredWordMemory(saved);
    ExpectSameFiles(whole, FilesWithoutUpdateStamp());
  }
}

// A record that fails after some of its words were noted (as a pass building a full-text
// index meets a failing read) forgets its own entries, wherever they went: kept back in
// memory while the entries before them go to a sorted run, or in unsorted runs of their own
// when they alone fill the memory share (a record of 40 words). Words held 16 to 31 entries at
// a time, so that a run fills up inside a failing record in every phase; the index built is
// the one built from the other records' words alone, in memory.
TEST_F(CursorDatabaseFixture, ARecordFailingHalfWayThroughItsWordsForgetsOnlyItsOwn) {
  static const char* const vocabulary[] = {"fatura", "Işık", "ışık", "ödeme", "çek", "senet", "KASA", "kasa",
                                           "şube",   "ığdır", "gün",  "stok",  "iade", "vade", "İzmir", "izmir"};
  struct TNote {
    uint32_t Slot;
    std::string First, Second;  // two fields' words; a failing record fails between them
    bool Fails;
  };
  std::vector<TNote> notes;
  uint32_t seed = 2024;
  const auto words = [&](int count) {
    std::string text;
    for (int w = 0; w < count; ++w) {
      seed = seed * 1103515245u + 12345u;
      text += std::string(vocabulary[(seed >> 16) % 16]) + std::to_string((seed >> 8) % 6) + " ";
    }
    return text;
  };
  for (uint32_t slot = 1; slot <= 300; ++slot) {
    const int count = slot == 150 ? 40 : int(slot % 9) + 1;
    notes.push_back({slot, words(count), words(int(slot % 4)), slot % 7 == 3 || slot == 150});
  }
  TTableStructure s = PeopleTable();
  s.Indexes[kFullTextIndexNumber].SetFieldNumber(0, 2);
  int tables = 0;
  // The full-text index's entries built from the notes: `forgetting` notes the failing records'
  // first words and forgets them, otherwise they are left out.
  const auto built = [&](size_t word_bytes, bool forgetting) {
    const std::string name = "words" + std::to_string(++tables);
    Create(name, s);
    const size_t saved = word_bytes ? SetDeferredWordMemory(word_bytes) : 0;
    TDataCursor& cursor = NewCursor(name);
    cursor.Exclusive = true;
    cursor.Open();
    cursor.DeferIndexKeys();
    for (const TNote& note : notes) {
      if (note.Fails && !forgetting) continue;
      const size_t before = cursor.DeferredWordCount();
      cursor.AddFieldWords(2, "NAME", note.Slot, note.Slot, note.First);
      if (note.Fails) {
        EXPECT_GT(cursor.DeferredWordCount(), before);
        cursor.ForgetDeferredWords(before);
        EXPECT_EQ(cursor.DeferredWordCount(), before);
        continue;
      }
      cursor.AddFieldWords(3, "CITY", note.Slot, note.Slot, note.Second);
    }
    cursor.BuildDeferredIndexes();
    if (word_bytes) SetDeferredWordMemory(saved);
    auto entries = IndexEntries(cursor).back();
    cursor.Close();
    return entries;
  };
  const auto expected = built(0, false);
  EXPECT_GT(expected.size(), 1000u);
  EXPECT_TRUE(built(0, true) == expected);
  for (size_t entries = 16; entries < 32; ++entries) {
    SCOPED_TRACE(entries);
    EXPECT_TRUE(built(entries * 12, true) == expected);
  }
}

// Optimize's sorted build with its words, or the other indexes' keys, in runs on disk writes
// what it writes in memory (equal keys of the secondary indexes span runs).
TEST_F(LeafHintFixture, WordsAndKeysInRunsOnDiskBuildWhatMemoryBuilds) {
  const auto in_memory = OptimizedWith(true, true);
  const size_t saved_memory = SetDeferredWordMemory(1000 * 12);
  const auto words_in_runs = OptimizedWith(true, true);
  SetDeferredWordMemory(saved_memory);
  ExpectSameFiles(in_memory, words_in_runs);
  for (const size_t bytes : {size_t(64), size_t(5000), size_t(100000)}) {
    const size_t saved_keys = SetDeferredKeyMemory(bytes);
    const auto keys_in_runs = OptimizedWith(true, true);
    SetDeferredKeyMemory(saved_keys);
    ExpectSameFiles(in_memory, keys_in_runs);
  }
}

TEST_F(LeafHintFixture, HintedInsertsWriteWhatDescentsWrite) {
  const auto descended = OptimizedWith(false);
  const auto hinted = OptimizedWith(true);
  ExpectSameFiles(descended, hinted);
  TDataCursor& after = Open("memos");
  EXPECT_EQ(after.GetTableRecordCount(), 1500u - 167u);
  EXPECT_TRUE(AllIndexesVerify(after));
}

// Notes with words in several spellings (a record's first one is kept), stop words in any
// case, Turkish letters and punctuation.
struct SpelledWordsFixture : SavedTableFixture {
  SpelledWordsFixture() : SavedTableFixture("spelled") {
    TTableStructure s = PeopleTable();
    s.Indexes[kFullTextIndexNumber].SetFieldNumber(0, 4);
    Create(table, s);
    TDataCursor& cursor = Open(table);
    const char* const notes[] = {"The FATURA fatura Fatura the",       "İZMİR izmir İzmir ızmir IZMIR",
                                 "don't Don't DONT dont",              "a An AND and iade İade IADE",
                                 "Öztürk ÖZTÜRK öztürk-öztürk şube,ŞUBE;Şube", ""};
    for (int i = 0; i < 300; ++i)
      AppendPerson(cursor, "Kişi" + std::to_string(i), i % 2 ? "Bursa" : "Van",
                   std::string(notes[i % 6]) + " " + notes[(i * 7 + 3) % 6] + " n" + std::to_string(i % 17));
    cursor.Close();
    original = TableFiles();
  }
};

// The sorted build finds a record's distinct words by their collation keys: the same entries
// as inserts, which go through the sorted word list.
TEST_F(SpelledWordsFixture, SortedBuildKeepsTheWordsInsertsKeep) {
  std::vector<std::vector<std::string>> entries[2];
  for (const bool bulk : {false, true}) {
    Restore();
    const bool saved = SetOptimizeBulkIndexes(bulk);
    TDataCursor& cursor = NewCursor("spelled");
    cursor.Exclusive = true;
    cursor.OptimizeTable("ByCity", true);
    SetOptimizeBulkIndexes(saved);
    TDataCursor& after = Open("spelled");
    entries[bulk] = IndexEntries(after);
    EXPECT_TRUE(AllIndexesVerify(after));
    after.Close();
  }
  ASSERT_GT(entries[0].back().size(), 1000u);
  ASSERT_EQ(entries[0].size(), entries[1].size());
  for (size_t i = 0; i < entries[0].size(); ++i) EXPECT_TRUE(entries[0][i] == entries[1][i]) << "index " << i;
}

// With the application's word filter the sorted build asks it about every word, as inserts do.
TEST_F(SpelledWordsFixture, SortedBuildAsksTheWordFilterAsInsertsDo) {
  std::vector<std::vector<std::string>> entries[2];
  size_t asked[2] = {0, 0};
  for (const bool bulk : {false, true}) {
    Restore();
    engine.SetTextIndexTokenFilterCallback(
        &asked[bulk], [](void* owner, const std::string&, const std::string&, const std::string& word, bool& include) {
          ++*static_cast<size_t*>(owner);
          include = word.size() > 3 && word != "IZMIR";
        });
    const bool saved = SetOptimizeBulkIndexes(bulk);
    TDataCursor& cursor = NewCursor("spelled");
    cursor.Exclusive = true;
    cursor.OptimizeTable("ByCity", true);
    SetOptimizeBulkIndexes(saved);
    engine.SetTextIndexTokenFilterCallback(nullptr, nullptr);
    TDataCursor& after = Open("spelled");
    entries[bulk] = IndexEntries(after);
    after.Close();
  }
  EXPECT_GT(asked[1], 1000u);
  EXPECT_EQ(asked[0], asked[1]);
  ASSERT_GT(entries[0].back().size(), 500u);
  EXPECT_TRUE(entries[0].back() == entries[1].back());
}

// A Turkish table with ascending, descending, case-insensitive and mixed-direction indexes
// over texts that differ only in case and Turkish letters, and a word index with stop words
// in several spellings.
struct TurkishIndexesFixture : SavedTableFixture {
  TurkishIndexesFixture() : SavedTableFixture("turkish") {
    TTableStructure s = PeopleTable();
    s.LocaleID = kTurkishLocaleId;
    s.Indexes[3] = SecondaryIndex("ByNameDown", {2});
    s.Indexes[3].SetDescending(true);
    s.Indexes[4] = SecondaryIndex("ByCityDownName", {3, 2});
    s.Indexes[4].SetFieldDescending(0, true);
    s.Indexes[4].SetCaseInsensitive(true);
    s.SecondaryCount = 4;
    s.Indexes[kFullTextIndexNumber].SetFieldNumber(0, 4);
    s.StopWords = std::vector<std::string>{"ve", "İLE", "için"};
    Create(table, s);
    TDataCursor& cursor = Open(table);
    const char* const names[] = {"Işık", "ışık", "IŞIK", "İnci", "inci", "Çağrı", "ÇAĞRI", "Öztürk", "öztürk",
                                 "Şule", "şule", "Ilgaz", "ılgaz", "Ümit", "umut", ""};
    const char* const cities[] = {"İzmir", "izmir", "IZMIR", "Çorum", "çorum", "Ağrı", "Iğdır", "ığdır"};
    const char* const notes[] = {"Fatura VE irsaliye ile geldi", "İLE ile İle ıle ILE", "çek, senet; ÇEK-senet",
                                 "Için için İÇİN ıçın", "ödeme Ödeme ÖDEME odeme", "kasa banka havale KASA",
                                 "Şube şube ŞUBE sube", ""};
    for (int i = 0; i < 900; ++i) {
      const std::string name = std::string(names[(i * 7) % 16]) + std::to_string(i % 37);
      AppendPerson(cursor, name, cities[(i * 5) % 8],
                   std::string(notes[i % 8]) + " " + notes[(i * 3 + 1) % 8] + " n" + std::to_string(i % 23));
    }
    for (uint32_t id = 4; id <= 900; id += 11) DeleteByRecordID(cursor, id);
    cursor.Close();
    original = TableFiles();
  }

  // The table optimized in the order of `index`, its index entries and its files.
  std::pair<std::vector<std::vector<std::string>>, std::map<std::string, std::string>> Optimized(
      const std::string& index, bool bulk) {
    Restore();
    const bool saved = SetOptimizeBulkIndexes(bulk);
    TDataCursor& cursor = NewCursor(table);
    cursor.Exclusive = true;
    const uint32_t written = cursor.OptimizeTable(index, true);
    SetOptimizeBulkIndexes(saved);
    EXPECT_EQ(written, 900u - 82u);
    auto files = FilesWithoutUpdateStamp();
    return {VerifiedEntries(Open(table)), std::move(files)};
  }
};

// The sorted build gives every index the entries inserts give, whatever the order optimize
// walks in (RecordIDs in or out of slot order) and whether the keys and words are held in
// memory or sorted in runs on disk; the data and BLOB files are the same bytes.
TEST_F(TurkishIndexesFixture, SortedBuildGivesEveryIndexWhatInsertsGive) {
  for (const std::string index : {"", "ByNameDown", "ByCityDownName"}) {
    const auto [inserted, inserted_files] = Optimized(index, false);
    ASSERT_EQ(inserted.size(), 6u);
    ASSERT_GT(inserted.back().size(), 5000u);
    for (const size_t memory : {size_t(0), size_t(600), size_t(20000)}) {
      const size_t saved_words = memory ? SetDeferredWordMemory(memory) : 0;
      const size_t saved_keys = memory ? SetDeferredKeyMemory(memory) : 0;
      const auto [sorted, sorted_files] = Optimized(index, true);
      if (memory) {
        SetDeferredWordMemory(saved_words);
        SetDeferredKeyMemory(saved_keys);
      }
      ASSERT_EQ(sorted.size(), inserted.size());
      for (size_t i = 0; i < sorted.size(); ++i)
        EXPECT_TRUE(sorted[i] == inserted[i]) << "order " << index << ", memory " << memory << ", index " << i;
      EXPECT_TRUE(sorted_files.at("turkish.dat") == inserted_files.at("turkish.dat"));
      EXPECT_TRUE(sorted_files.at("turkish.blb") == inserted_files.at("turkish.blb"));
    }
  }
}

// Random rows: texts of any byte but zero (Turkish letters, ignored and expanding characters,
// texts of one byte), money with negatives and fractions, dates, whole numbers and nulls, under
// ascending, descending, case-insensitive and mixed-direction indexes and a word index.
struct RandomRowsFixture : SavedTableFixture {
  RandomRowsFixture(uint32_t locale, uint32_t note_words) : SavedTableFixture("random") {
    TTableStructure s;
    s.LocaleID = locale;
    s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER, SUB_AUTOINC));
    s.Fields.push_back(TFieldDefinition::Make(2, "NAME", FLD_STRING, 0, 10));
    s.Fields.push_back(TFieldDefinition::Make(3, "AMOUNT", FLD_FLOAT, SUB_MONEY));
    s.Fields.push_back(TFieldDefinition::Make(4, "DAY", FLD_DATE, 0));
    s.Fields.push_back(TFieldDefinition::Make(5, "QTY", FLD_INTEGER, 0));
    s.Fields.push_back(TFieldDefinition::Make(6, "NOTE", FLD_BLOB, SUB_MEMO));
    s.Fields.push_back(TFieldDefinition::Make(7, "CODE", FLD_STRING, 0, 1));
    s.Indexes[0].SetFieldNumber(0, 1);
    s.Indexes[1] = SecondaryIndex("ByName", {2});
    s.Indexes[1].SetCaseInsensitive(true);
    s.Indexes[2] = SecondaryIndex("ByAmountDown", {3, 2});
    s.Indexes[2].SetDescending(true);
    s.Indexes[3] = SecondaryIndex("ByDayDownName", {4, 2});
    s.Indexes[3].SetFieldDescending(0, true);
    s.Indexes[4] = SecondaryIndex("ByNameDownQty", {2, 5});
    s.Indexes[4].SetFieldDescending(0, true);
    s.Indexes[5] = SecondaryIndex("ByCodeDown", {7});
    s.Indexes[5].SetDescending(true);
    s.Indexes[6] = SecondaryIndex("ByQty", {5});
    s.SecondaryCount = 6;
    s.Indexes[kFullTextIndexNumber].SetFieldNumber(0, 6);
    s.StopWords = std::vector<std::string>{"ve", "\xDD" "LE", "i\xE7in"};
    s.BlobBlockSize = 512;
    Create(table, s);
    TDataCursor& cursor = Open(table);
    uint32_t seed = 20261215;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    // Mostly letters, so that texts share their starts; now and then any byte.
    const std::string letters = "aAbBcC\xC7\xE7gG\xD0\xF0iI\xDD\xFDoO\xD6\xF6sS\xDE\xFEuU\xDC\xFC";
    const auto text = [&](size_t length) {
      std::string t;
      for (size_t i = 0; i < length; ++i)
        t += next() % 5 ? letters[next() % letters.size()] : char(1 + next() % 255);
      return t;
    };
    for (int i = 0; i < 700; ++i) {
      TRecordBytes record = NewRecord(cursor);
      if (next() % 9) SetText(cursor, record, "NAME", text(next() % 11));
      if (next() % 7) SetText(cursor, record, "CODE", text(1));
      if (next() % 8) {
        const double amount = (double(next()) - 32768.0) * (next() % 2 ? 1.0 : 0.01) / double(1 + next() % 3);
        uint8_t bytes[8];
        std::memcpy(bytes, &amount, 8);
        cursor.SetFieldData(FieldNumberOf(cursor, "AMOUNT"), record, false, false, bytes);
      }
      if (next() % 6) SetInt(cursor, record, "DAY", int32_t(700000 + next() % 400) - (next() % 5 ? 0 : 800000));
      if (next() % 5) SetInt(cursor, record, "QTY", int32_t(next() % 200) - 100);
      if (next() % 4) {
        std::string note;
        for (uint32_t w = next() % note_words; w > 0; --w) note += text(1 + next() % 7) + (next() % 3 ? " " : ", ");
        cursor.OpenBlob(6, record, false, false, false, kBlobReadWrite);
        cursor.PutBlob(6, record, false, uint32_t(note.size()), reinterpret_cast<const uint8_t*>(note.data()), 0);
      }
      cursor.AppendRecord(record);
      cursor.FreeRecordBlobs(record);
    }
    for (uint32_t id = 3; id <= 700; id += 9) DeleteByRecordID(cursor, id);
    cursor.Close();
    original = TableFiles();
  }

  void ExpectSortedBuildGivesWhatInsertsGive(const std::vector<std::string>& orders) {
    for (const std::string& index : orders) {
      std::vector<std::vector<std::string>> entries[2];
      std::map<std::string, std::string> files[2];
      for (const size_t memory : {size_t(0), size_t(700)}) {
        for (const bool bulk : {false, true}) {
          Restore();
          const size_t saved_words = memory ? SetDeferredWordMemory(memory) : 0;
          const size_t saved_keys = memory ? SetDeferredKeyMemory(memory) : 0;
          const bool saved = SetOptimizeBulkIndexes(bulk);
          TDataCursor& cursor = NewCursor(table);
          cursor.Exclusive = true;
          cursor.OptimizeTable(index, true);
          SetOptimizeBulkIndexes(saved);
          if (memory) {
            SetDeferredWordMemory(saved_words);
            SetDeferredKeyMemory(saved_keys);
          }
          files[bulk] = FilesWithoutUpdateStamp();
          entries[bulk] = VerifiedEntries(Open(table));
        }
        ASSERT_EQ(entries[0].size(), 8u);
        ASSERT_GT(entries[0].back().size(), 500u);
        for (size_t i = 0; i < entries[0].size(); ++i)
          EXPECT_TRUE(entries[1][i] == entries[0][i]) << "order " << index << ", memory " << memory << ", index " << i;
        EXPECT_TRUE(files[1].at("random.dat") == files[0].at("random.dat"));
        EXPECT_TRUE(files[1].at("random.blb") == files[0].at("random.blb"));
      }
    }
  }
};

struct RandomTurkishRowsFixture : RandomRowsFixture {
  RandomTurkishRowsFixture() : RandomRowsFixture(kTurkishLocaleId, 12) {}
};
struct RandomByteOrderRowsFixture : RandomRowsFixture {
  RandomByteOrderRowsFixture() : RandomRowsFixture(0, 12) {}
};

// Notes of up to 160 words: more spellings than the sorted build keeps learnt at once.
struct RandomLongNotesFixture : RandomRowsFixture {
  RandomLongNotesFixture() : RandomRowsFixture(kTurkishLocaleId, 160) {}
};

const std::vector<std::string> kRandomRowsOrders = {"", "ByName", "ByAmountDown", "ByNameDownQty"};

TEST_F(RandomTurkishRowsFixture, SortedBuildGivesWhatInsertsGive) { ExpectSortedBuildGivesWhatInsertsGive(kRandomRowsOrders); }
TEST_F(RandomByteOrderRowsFixture, SortedBuildGivesWhatInsertsGive) {
  ExpectSortedBuildGivesWhatInsertsGive(kRandomRowsOrders);
}
TEST_F(RandomLongNotesFixture, SortedBuildGivesWhatInsertsGive) { ExpectSortedBuildGivesWhatInsertsGive({"ByDayDownName"}); }

// Memos copied chain to chain write what copies through opens write: notes of none to several
// 512-byte blocks, their chains scattered over blocks freed by deletions, plain or compressed,
// with and without the full-text index over them. A chain whose block does not name the one
// before it (a link nothing else reads) is copied through opens and read as before.
struct ChainCopyFixture : SavedTableFixture {
  ChainCopyFixture() : SavedTableFixture("chains") {}
  ~ChainCopyFixture() override { SetOptimizeChainCopies(saved_copies); }

  void MakeChains(uint8_t compression, bool words) {
    TTableStructure s = PeopleTable();
    s.Fields[3].SetCompression(compression);
    if (words) s.Indexes[kFullTextIndexNumber].SetFieldNumber(0, 4);
    Create(table, s);
    TDataCursor& cursor = Open(table);
    uint32_t seed = 4242;
    for (int i = 0; i < 400; ++i) {
      // Up to about 1,700 bytes: four blocks; every seventh note empty (NULL).
      const std::string note = i % 7 ? RandomNote(seed, (i * 37) % 180, 16, i < 300 ? 50 : 100000) : "";
      AppendPerson(cursor, "Kişi" + std::to_string(i), i % 2 ? "Bursa" : "Van", note);
      if (i == 299)
        for (uint32_t id = 3; id <= 300; id += 4) DeleteByRecordID(cursor, id);
    }
    cursor.Close();
    original = TableFiles();
  }

  // Changes, in the BLOB file, the first live record's chain that has a second block: `damage`
  // gets the file's bytes and the offsets of the chain's first and second blocks.
  template <typename Damage>
  void DamageOneChain(Damage damage) {
    const std::string path = folder.File(table + ".blb");
    std::vector<uint8_t> raw = testing::ReadFileBytes(path);
    const auto block_at = [](uint32_t block) { return size_t(512) * block; };
    TDataCursor& cursor = Open(table);
    const uint16_t offset = cursor.GetFieldDef(4).Offset();
    uint32_t first = 0, second = 0;
    for (uint32_t slot = 1; slot <= cursor.GetRecordSlotCount() && second == 0; ++slot) {
      cursor.ReadRecordBySlot(slot);
      const auto record = std::as_const(cursor).GetRecordBuffer();
      if (record[0] != kSlotInUse || record[offset] == 0) continue;
      first = LoadLE32(record.data() + offset + 1);
      second = LoadLE32(raw.data() + block_at(first) + 4);
    }
    cursor.Close();
    ASSERT_NE(second, 0u) << "no chain of two blocks";
    damage(raw, block_at(first), block_at(second));
    testing::WriteFileBytes(path, raw);
    original = TableFiles();
  }

  // Breaks the backward link of the chain's second block.
  void BreakOneBackLink() {
    DamageOneChain([](std::vector<uint8_t>& raw, size_t, size_t second) {
      StoreLE32(raw.data() + second, LoadLE32(raw.data() + second) + 1);
    });
  }

  std::map<std::string, std::string> OptimizedWith(bool copies) {
    Restore();
    SetOptimizeChainCopies(copies);
    TDataCursor& cursor = NewCursor(table);
    cursor.Exclusive = true;
    EXPECT_EQ(cursor.OptimizeTable("ByCity", true), 400u - 75u);
    return FilesWithoutUpdateStamp();
  }

  bool saved_copies = SetOptimizeChainCopies(true);
};

TEST_F(ChainCopyFixture, CopiedChainsWriteWhatOpensWrite) {
  for (const uint8_t compression : {uint8_t(0), uint8_t(6)})
    for (const bool words : {false, true})
      for (const bool broken : {false, true}) {
        SCOPED_TRACE(std::to_string(compression) + (words ? " words" : "") + (broken ? " broken link" : ""));
        table = "chains" + std::to_string(compression) + (words ? "w" : "") + (broken ? "b" : "");
        MakeChains(compression, words);
        if (broken) BreakOneBackLink();
        TDataCursor& source = Open(table);
        const std::vector<std::string> rows = Sorted(RowsInSlotOrder(source));
        source.Close();
        const auto opened = OptimizedWith(false);
        const auto copied = OptimizedWith(true);
        ExpectSameFiles(opened, copied);
        TDataCursor& after = Open(table);
        EXPECT_EQ(Sorted(RowsInSlotOrder(after)), rows);
        EXPECT_TRUE(AllIndexesVerify(after));
        after.Close();
      }
}

// A compressed memo whose stream does not expand stops optimize with the error of its read
// through an open, whether or not chains are copied, and leaves the table's files as they were.
TEST_F(ChainCopyFixture, AMemoThatDoesNotExpandStopsOptimizeAndLeavesTheTable) {
  for (const bool words : {false, true}) {
    table = std::string("stream") + (words ? "w" : "");
    MakeChains(6, words);
    // The stream's first byte names its method.
    DamageOneChain([](std::vector<uint8_t>& raw, size_t first, size_t) { raw[first + kBlockHeaderSize] ^= 0xFF; });
    for (const bool copies : {false, true}) {
      SetOptimizeChainCopies(copies);
      TDataCursor& cursor = NewCursor(table);
      cursor.Exclusive = true;
      EXPECT_EQ(EngineErrorCodeOf([&] { cursor.OptimizeTable("ByCity", true); }), TAVRIX_UNCOMPRESS)
          << words << copies;
      EXPECT_EQ(TableFiles(), original) << words << copies;
    }
  }
}


// The record copier against SetFieldData field by field: layouts alike, a field of another
// size or type, a choice of fields with gaps between them, and source images that hold NULLs,
// values not in SetFieldData's form (a has-value byte of 2, bytes under a NULL, text with
// trailing blanks or in the wrong case, a boolean of 7) and a NULL BLOB over stale bytes.
struct RecordCopierFixture : CursorDatabaseFixture {
  static std::vector<TFieldDefinition> AllKinds() {
    std::vector<TFieldDefinition> fields;
    fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER));
    fields.push_back(TFieldDefinition::Make(2, "SMALL", FLD_SMALLINT));
    fields.push_back(TFieldDefinition::Make(3, "NAME", FLD_STRING, 0, 10));
    fields.push_back(TFieldDefinition::Make(4, "CODE", FLD_STRING, SUB_FIXED, 6));
    fields.push_back(TFieldDefinition::Make(5, "UPPER", FLD_STRING, 0, 8));
    fields.back().SetCharCase(2);
    fields.push_back(TFieldDefinition::Make(6, "OK", FLD_BOOLEAN));
    fields.push_back(TFieldDefinition::Make(7, "DAY", FLD_DATE));
    fields.push_back(TFieldDefinition::Make(8, "NOTE", FLD_BLOB, SUB_MEMO));
    fields.push_back(TFieldDefinition::Make(9, "PRICE", FLD_FLOAT, SUB_MONEY));
    fields.push_back(TFieldDefinition::Make(10, "RAW", FLD_BYTES, 0, 5));
    fields.push_back(TFieldDefinition::Make(11, "BIG", FLD_LARGEINT));
    return fields;
  }

  TDataCursor& Table(const std::string& name, std::vector<TFieldDefinition> fields) {
    TTableStructure s;
    s.LocaleID = 1055;
    for (size_t i = 0; i < fields.size(); ++i) fields[i].SetNumber(int16_t(i + 1));
    s.Fields = std::move(fields);
    Create(name, s);
    return Open(name);
  }

  // Source images: values written by SetFieldData, then changed byte by byte.
  static std::vector<TRecordBytes> Images(TDataCursor& source) {
    const auto at = [&](int32_t field) { return source.GetFieldDef(field).Offset(); };
    std::vector<TRecordBytes> images;
    TRecordBytes nulls = NewRecord(source);
    TDataCursor::SetRecordID(nulls, 7);
    images.push_back(nulls);
    TRecordBytes values = NewRecord(source);
    SetInt(source, values, "ID", -5);
    const uint8_t small[2] = {0x34, 0x12};
    source.SetFieldData(2, values, false, false, small);
    SetText(source, values, "NAME", "Çağla");
    SetText(source, values, "CODE", "ab  ");
    SetText(source, values, "UPPER", "izmir");
    const uint8_t yes[2] = {1, 0};
    source.SetFieldData(6, values, false, false, yes);
    SetInt(source, values, "DAY", 738000);
    uint8_t price[8];
    StoreLEDouble(price, 12.5);
    source.SetFieldData(9, values, false, false, price);
    const uint8_t raw[5] = {0, 1, 2, 0, 255};
    source.SetFieldData(10, values, false, false, raw);
    const uint8_t big[8] = {1, 2, 3, 4, 5, 6, 7, 0x80};
    source.SetFieldData(11, values, false, false, big);
    TDataCursor::SetRecordID(values, 8);
    images.push_back(values);
    TRecordBytes odd = values;
    odd[at(1)] = 2;  // a value all the same
    odd[at(2)] = 0;  // NULL over bytes
    std::memcpy(odd.data() + at(3) + 1, "ab  \0zz", 7);
    std::memcpy(odd.data() + at(5) + 1, "abi", 3);  // the locale's upper case: İ
    StoreLE16(odd.data() + at(6) + 1, 7);
    odd[at(8)] = 0;  // NULL BLOB over a block number
    StoreLE32(odd.data() + at(8) + 1, 99);
    odd[at(9)] = 0;
    TDataCursor::SetRecordID(odd, 9);
    images.push_back(odd);
    TRecordBytes blanks = values;
    std::memcpy(blanks.data() + at(3) + 1, "   ", 4);  // a value of blanks: NULL
    blanks[at(11)] = 5;
    images.push_back(blanks);
    return images;
  }

  static TRecordBytes ByFieldWrites(TDataCursor& source, std::span<const uint8_t> from,
                                    const std::vector<int32_t>& fields, TDataCursor& target) {
    TRecordBytes to = NewRecord(target);
    for (size_t i = 0; i < fields.size(); ++i) {
      std::vector<uint8_t> value(size_t(source.GetRecordSize() + target.GetRecordSize()));
      bool is_null = false;
      source.GetFieldData(fields[i], from, is_null, value.data());
      target.SetFieldData(int32_t(i + 1), to, is_null, false, is_null ? nullptr : value.data());
    }
    TDataCursor::SetRecordID(to, TDataCursor::GetRecordID(from));
    TDataCursor::SetRecordHash(to, TDataCursor::GetRecordHash(from));
    return to;
  }
};

TEST_F(RecordCopierFixture, CopiesWhatFieldWritesGive) {
  struct TCase {
    const char* Name;
    std::vector<int32_t> Fields;  // source fields, in the target's order
    std::function<void(std::vector<TFieldDefinition>&)> Change;  // of the target's definitions
  };
  const std::vector<int32_t> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const std::vector<TCase> cases = {
      {"alike", all, [](auto&) {}},
      {"longer text", all, [](auto& f) { f[2] = TFieldDefinition::Make(3, "NAME", FLD_STRING, 0, 20); }},
      {"shorter text", all, [](auto& f) { f[2] = TFieldDefinition::Make(3, "NAME", FLD_STRING, 0, 4); }},
      {"other type, same size", all, [](auto& f) { f[6] = TFieldDefinition::Make(7, "DAY", FLD_INTEGER); }},
      {"wider integer", all, [](auto& f) { f[1] = TFieldDefinition::Make(2, "SMALL", FLD_INTEGER); }},
      // The eight bytes of the last field's value come before the next record's SMALLINT.
      {"wider integer after a wider value", all,
       [](auto& f) {
         f[1] = TFieldDefinition::Make(2, "SMALL", FLD_INTEGER);
         f[10] = TFieldDefinition::Make(11, "BIG", FLD_FLOAT);
       }},
      {"longer bytes", all, [](auto& f) { f[9] = TFieldDefinition::Make(10, "RAW", FLD_BYTES, 0, 9); }},
      {"upper case lost", all, [](auto& f) { f[4].SetCharCase(0); }},
      {"gaps and order", {11, 1, 3, 4, 9, 10, 6}, [](auto&) {}},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDataCursor& source = Table("source" + std::to_string(n), AllKinds());
    std::vector<TFieldDefinition> fields;
    for (const int32_t field : c.Fields) fields.push_back(AllKinds()[size_t(field - 1)]);
    if (c.Fields == all) c.Change(fields);
    TDataCursor& target = Table("target" + std::to_string(n++), fields);
    TRecordCopier copier(source, c.Fields, target);
    for (const TRecordBytes& image : Images(source)) {
      SCOPED_TRACE(TDataCursor::GetRecordID(image));
      TRecordBytes copied = NewRecord(target);
      copier.Copy(image, copied);
      EXPECT_EQ(copied, ByFieldWrites(source, image, c.Fields, target));
    }
  }
}

}  // namespace
}  // namespace tavrix

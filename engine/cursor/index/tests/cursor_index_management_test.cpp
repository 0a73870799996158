// Index management on real tables: selecting by name, adding primary and secondary indexes
// over existing records with progress and the data-lost callback, a build that stops or fails
// leaving all three table files as they were, deleting indexes, and the default indexes of a
// recreated index file. Every index is checked against the live records through its own tree,
// and index order against a sorted model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/data_session.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/cursor/maintenance/tests/table_change_helpers.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

// Key fields are given by number in the index definitions below: 1 is ID, 2 is NAME and 3 is CODE.
struct TRow {
  int32_t Id;
  std::string Name;
  int32_t Code;
};

TRecordBytes RecordOf(TDataCursor& cursor, const TRow& row) {
  TRecordBytes record = NewRecord(cursor);
  SetInt(cursor, record, "ID", row.Id);
  SetText(cursor, record, "NAME", row.Name);
  SetInt(cursor, record, "CODE", row.Code);
  return record;
}

// The value of `field` of each record, in the current index's order.
std::vector<int32_t> WalkIndex(TDataCursor& cursor, const std::string& field) {
  // Each pass prepares the read, moves one step, loads the record and unlocks the table.
  // AtBeginning() holds only until the first move, so it picks PositionFirst for the first pass
  // and MoveBy for the later ones.
  std::vector<int32_t> values;
  cursor.SetToBegin();
  for (;;) {
    cursor.PrepareRead();
    if (cursor.AtBeginning())
      cursor.PositionFirst();
    else
      cursor.MoveBy(1);
    cursor.ReadCurrentRecord(1);
    cursor.SkipInvisible(1);
    cursor.ReadUnlockTable();
    // Tested after ReadUnlockTable so the last pass releases the table too, and before push_back
    // so nothing is taken from the buffer once the walk has run past the last record.
    if (cursor.AtEnd()) break;
    values.push_back(GetInt(cursor, cursor.GetRecordBuffer(), field));
  }
  return values;
}

// `owner` is the vector handed to SetProgressCallback together with this function, so it has to
// outlive the index build.
void NoteProgress(void* owner, int32_t percent) { static_cast<std::vector<int32_t>*>(owner)->push_back(percent); }

struct CursorIndexManagement : CursorDatabaseFixture {
  // Creates the table with the rows appended, written out and the cursor closed.
  void Fill(const std::vector<TRow>& rows, const std::string& table = "Cari") {
    // Accounts() brings a secondary index ByName as number 1 and leaves the primary index the
    // default one. The first index a test adds therefore becomes number 2, and GetIndexCount()
    // starts at 1.
    Create(table, Accounts());
    TDataCursor& writer = NewCursor(table);
    writer.Exclusive = true;
    writer.Open();
    for (const TRow& row : rows) {
      TRecordBytes record = RecordOf(writer, row);
      writer.AppendRecord(record, false);
    }
    writer.Close();
  }
  // Adding or deleting an index through a shared cursor raises TAVRIX_NEEDEXCLACCESS, so Exclusive
  // is set before Open.
  TDataCursor& OpenExclusive(const std::string& table = "Cari") {
    TDataCursor& cursor = NewCursor(table);
    cursor.Exclusive = true;
    cursor.Open();
    return cursor;
  }
};

// Code 5 belongs to rows 1, 3 and 6, code 7 to rows 2 and 5, and code 9 to row 4: three
// duplicates, with rows 1, 2 and 4 left once they are dropped. The first name is split into two
// literals because the "e" would otherwise be read as another digit of the \xFE escape.
const std::vector<TRow> kDuplicateCodes = {
    {1, "Ay\xFE" "e", 5}, {2, "Mehmet", 7}, {3, "Zeynep", 5}, {4, "Ali", 9}, {5, "Emre", 7}, {6, "Deniz", 5}};

TEST_F(CursorIndexManagement, SelectionByName) {
  Fill({{1, "C", 30}, {2, "A", 10}, {3, "B", 20}});
  TDataCursor& cursor = OpenExclusive();
  cursor.AddSecondaryIndex(SecondaryIndex("ByCode", {3}, true), false);
  // Names are matched without surrounding blanks and without regard to case, so this finds ByCode.
  cursor.SetIndexName("  bycode ");
  EXPECT_EQ(cursor.GetCurrentIndex(), 2);
  EXPECT_EQ(WalkIndex(cursor, "CODE"), (std::vector<int32_t>{10, 20, 30}));

  // The current record stays current across a switch.
  cursor.SetToRecNo(2);
  // Record numbers count in index order: the second key of ByCode is 20, while the second row
  // appended has code 10. The names A, B and C sort the rows just as the codes do, so the row is
  // number 2 in ByName as well and the switch keeps both the row and its number.
  EXPECT_EQ(GetInt(cursor, cursor.GetRecordBuffer(), "CODE"), 20);
  cursor.SetIndexName("BYNAME");
  EXPECT_EQ(cursor.GetCurrentIndex(), 1);
  EXPECT_EQ(GetInt(cursor, cursor.GetRecordBuffer(), "CODE"), 20);
  EXPECT_EQ(cursor.GetRecordNumber(), 2u);

  // The current index's own name changes nothing, not even the position.
  cursor.SetToRecNo(3);
  cursor.SetIndexName("byName");
  EXPECT_EQ(cursor.GetRecordNumber(), 3u);

  // A failed selection raises an error and leaves the earlier index current, whereas
  // FindIndexNumber below answers an unknown name with -1.
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.SetIndexName("Nothing"); }), TAVRIX_INVALIDINDEXNAME);
  EXPECT_EQ(cursor.GetCurrentIndex(), 1);
  // The empty name stands for the primary index, number 0.
  cursor.SetIndexName("");
  EXPECT_EQ(cursor.GetCurrentIndex(), 0);
  EXPECT_TRUE(cursor.IndexExists("BYCODE"));
  EXPECT_FALSE(cursor.IndexExists("ByNothing"));
  // The lookup behind the selection, as finds and the tools use it.
  for (const auto& [name, number] : std::vector<std::pair<std::string, int32_t>>{
           {" bycode ", 2}, {"BYNAME", 1}, {"", 0}, {"Nothing", -1}, {"ByCodeX", -1}})
    EXPECT_EQ(cursor.FindIndexNumber(name), number) << name;
  cursor.SwitchToIndex(kNaturalOrderIndex);
  EXPECT_TRUE(cursor.IsNaturalOrder());
}

TEST_F(CursorIndexManagement, ProgressOverTenThousandRecordsAndOverThree) {
  std::vector<TRow> rows;
  // A fixed seed and unsigned arithmetic, which wraps by definition, give the same codes on every
  // run. The shift drops the low bits, which repeat after short cycles in such a generator. Codes
  // run from -50000 to 49999, so negative keys are sorted too.
  uint32_t seed = 12345;
  std::vector<int32_t> codes;
  for (int32_t i = 1; i <= 10000; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int32_t code = int32_t((seed >> 8) % 100000) - 50000;
    rows.push_back({i, "N" + std::to_string(i % 97), code});
    codes.push_back(code);
  }
  Fill(rows);
  // Ten steps over 10000 records mean one call per tenth of the work, hence the exact list 10, 20
  // .. 100.
  session->SetProgressSteps(10);
  TDataCursor& cursor = OpenExclusive();
  std::vector<int32_t> progress;
  cursor.SetProgressCallback(&progress, &NoteProgress);
  // Not unique, so codes that occur twice stay in the table and the walk has to return the
  // complete sorted list.
  cursor.AddSecondaryIndex(SecondaryIndex("ByCode", {3}), false);
  EXPECT_EQ(progress, (std::vector<int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  EXPECT_EQ(cursor.GetIndexCount(), 2);
  EXPECT_TRUE(AllIndexesVerify(cursor));
  cursor.SetIndexName("ByCode");
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(WalkIndex(cursor, "CODE"), codes);
  cursor.Close();

  Fill({{1, "A", 1}, {2, "B", 2}, {3, "C", 3}}, "Small");
  TDataCursor& small = OpenExclusive("Small");
  progress.clear();
  small.SetProgressCallback(&progress, &NoteProgress);
  small.AddSecondaryIndex(SecondaryIndex("ByCode", {3}), false);
  // With fewer records than steps there is one call per record, and the percentage is cut to an
  // integer: 100/3 gives 33, 200/3 gives 66, and the last record gives 100.
  EXPECT_EQ(progress, (std::vector<int32_t>{33, 66, 100}));
}

TEST_F(CursorIndexManagement, EmptyTableReportsOneHundredOnce) {
  Fill({});
  TDataCursor& cursor = OpenExclusive();
  std::vector<int32_t> progress;
  cursor.SetProgressCallback(&progress, &NoteProgress);
  // No record is there to count, yet the build still reports its end with a single 100, even for a
  // unique index.
  cursor.AddSecondaryIndex(SecondaryIndex("ByCode", {3}, true), false);
  EXPECT_EQ(progress, (std::vector<int32_t>{100}));
  EXPECT_TRUE(AllIndexesVerify(cursor));
}

// Later duplicates (rows 3, 5 and 6) leave the table: answered "continue" (one call each,
// with the index's name), "continue" and stop asking (one call), or the drop flag (no call).
TEST_F(CursorIndexManagement, DuplicatesRemovedByAnswerOrFlag) {
  // In Answer, `first` means continue and `second` means stop asking. The drop-flag case carries
  // an answer that would stop the build, so if the callback were called after all, the record
  // count below would differ too.
  const struct {
    const char* Name;
    std::pair<bool, bool> Answer;
    bool DropDuplicates;
    size_t Calls;
  } cases[] = {
      {"continue", {true, false}, false, 3},
      {"continue, stop asking", {true, true}, false, 1},
      {"drop flag", {false, false}, true, 0},
  };
  int32_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string table = "dup" + std::to_string(++n);
    Fill(kDuplicateCodes, table);
    TDataCursor& cursor = OpenExclusive(table);
    // One answer is listed, and in the first case it has to serve all three calls.
    TLossAnswers answers{{c.Answer}, {}};
    cursor.SetDataLostCallback(&answers, &TLossAnswers::Routine);
    cursor.AddSecondaryIndex(SecondaryIndex("ByCode", {3}, true), c.DropDuplicates);
    ASSERT_EQ(answers.Calls.size(), c.Calls);
    for (const auto& call : answers.Calls) {
      EXPECT_EQ(call.Cause, dlKeyViolation);
      EXPECT_EQ(call.Context, "ByCode");
    }
    // Six rows less the three later duplicates. The removed rows must be gone from every index,
    // not just from the new one, which AllIndexesVerify checks next.
    EXPECT_EQ(cursor.GetTableRecordCount(), 3u);
    EXPECT_TRUE(AllIndexesVerify(cursor));
    cursor.SetIndexName("ByCode");
    EXPECT_EQ(WalkIndex(cursor, "ID"), (std::vector<int32_t>{1, 2, 4}));  // the first of each code stays
    cursor.Close();
    EXPECT_EQ(TableFiles(folder.Path(), table).size(), 3u);  // no backup left

    // Written out: another cursor sees the same.
    TDataCursor& reader = Open(table);
    EXPECT_EQ(reader.GetTableRecordCount(), 3u);
    EXPECT_TRUE(AllIndexesVerify(reader));
  }
}

// A build that stops leaves the data, index and BLOB files byte for byte as they were, and
// no backup behind: answered stop at once, after earlier "continue" answers, and without a
// callback (then the duplicate's error is raised). Caches of a few buffers make every change
// reach the files while the build runs.
TEST_F(CursorIndexManagement, StoppedBuildLeavesAllThreeFilesAsTheyWere) {
  engine.MaxTableDataBufferCount = 2;
  engine.MaxTableIndexBufferCount = 4;
  const struct {
    const char* Name;
    std::vector<std::pair<bool, bool>> Answers;  // empty: no callback
    size_t Calls;
  } cases[] = {
      {"stop at the first duplicate", {{false, false}}, 1},
      {"continue twice, then stop", {{true, false}, {true, false}, {false, false}}, 3},
      {"no callback", {}, 0},
  };
  int32_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string table = "cari" + std::to_string(++n);
    Fill(kDuplicateCodes, table);
    // Taken after Fill has closed its cursor, so it holds the table as it stands on disk.
    const auto before = TableFiles(folder.Path(), table);
    ASSERT_EQ(before.size(), 3u);
    TDataCursor& cursor = OpenExclusive(table);
    TLossAnswers answers{c.Answers, {}};
    if (!c.Answers.empty()) cursor.SetDataLostCallback(&answers, &TLossAnswers::Routine);
    const uint16_t code = EngineErrorCodeOf([&] { cursor.AddSecondaryIndex(SecondaryIndex("ByCode", {3}, true), false); });
    // Answering stop is no error: AddSecondaryIndex returns normally and the code is 0. Only
    // without a callback does the duplicate surface as TAVRIX_KEYVIOL.
    EXPECT_EQ(code, c.Answers.empty() ? TAVRIX_KEYVIOL : 0);
    EXPECT_EQ(answers.Calls.size(), c.Calls);
    EXPECT_EQ(cursor.GetIndexCount(), 1);
    // In the second case two duplicates had already been given up when the third answer stopped
    // the build, so those rows must come back as well. The count is six in all three cases.
    EXPECT_EQ(cursor.GetTableRecordCount(), 6u);
    EXPECT_EQ(cursor.GetCurrentIndex(), 0);
    EXPECT_TRUE(AllIndexesVerify(cursor));
    cursor.Close();
    // Compared after Close, so that whatever the cursor writes while closing is part of the
    // comparison.
    EXPECT_EQ(ChangedFiles(before, TableFiles(folder.Path(), table)), std::vector<std::string>{});
  }
}

// Lets the calls below 50 percent pass and then throws an exception that is not an engine error,
// so the build has to undo work already done, whatever the type of the failure.
void FailProgress(void*, int32_t percent) {
  if (percent >= 50) throw std::runtime_error("progress failed");
}

TEST_F(CursorIndexManagement, BuildFailingOutsideARecordLeavesTheFilesAsTheyWere) {
  std::vector<TRow> rows;
  // Codes repeat after ten rows, so row 11 is the first duplicate. Half of the 40 rows is row 20,
  // which means that several duplicates have been answered before FailProgress throws.
  for (int32_t i = 1; i <= 40; ++i) rows.push_back({i, "N", i % 10});
  Fill(rows);
  const auto before = TableFiles(folder.Path());
  session->SetProgressSteps(10);
  TDataCursor& cursor = OpenExclusive();
  TLossAnswers answers{{{true, false}}, {}};
  cursor.SetDataLostCallback(&answers, &TLossAnswers::Routine);
  cursor.SetProgressCallback(nullptr, &FailProgress);
  // The exception must reach the caller with its own type, not turned into an engine error code.
  EXPECT_THROW(cursor.AddSecondaryIndex(SecondaryIndex("ByCode", {3}, true), false), std::runtime_error);
  EXPECT_FALSE(answers.Calls.empty());  // duplicates were answered "continue" before the failure
  EXPECT_EQ(cursor.GetIndexCount(), 1);
  EXPECT_EQ(cursor.GetTableRecordCount(), 40u);
  EXPECT_TRUE(AllIndexesVerify(cursor));
  cursor.Close();
  EXPECT_EQ(ChangedFiles(before, TableFiles(folder.Path())), std::vector<std::string>{});
}

TEST_F(CursorIndexManagement, PrimaryIndexOverExistingRecords) {
  // ID 10 occurs twice. The fourth row is the later one and has to leave the table when ID becomes
  // the primary key.
  Fill({{30, "C", 3}, {10, "A", 1}, {20, "B", 2}, {10, "D", 4}});
  TDataCursor& cursor = OpenExclusive();
  const uint32_t pages_before = cursor.GetIndexPageCountOfTable();
  TLossAnswers answers{{{true, false}}, {}};
  cursor.SetDataLostCallback(&answers, &TLossAnswers::Routine);
  TIndexDescriptor primary{};
  // Key field 0 of the index is table field 1, ID. The descriptor gets no name, and the callback
  // reports the index as "Primary" instead.
  primary.SetFieldNumber(0, 1);
  cursor.AddPrimaryIndex(primary, false);
  // Stops the test when the count differs, because the next lines read Calls[0].
  ASSERT_EQ(answers.Calls.size(), 1u);
  EXPECT_EQ(answers.Calls[0].Cause, dlKeyViolation);
  EXPECT_EQ(answers.Calls[0].Context, "Primary");
  EXPECT_FALSE(cursor.IsDefaultPrimaryIndex());
  EXPECT_EQ(cursor.GetTableRecordCount(), 3u);
  EXPECT_TRUE(AllIndexesVerify(cursor));
  // No index was selected, so the cursor is still on index 0, which is now the new primary index
  // and no longer the RecordID order.
  EXPECT_EQ(WalkIndex(cursor, "ID"), (std::vector<int32_t>{10, 20, 30}));
  // The RecordID index's pages went back to the free list and served the new keys.
  EXPECT_EQ(cursor.GetIndexPageCountOfTable(), pages_before);

  // A table's own primary index is not replaced in place: it has to be deleted first, and the
  // refused call leaves it as it was.
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.AddPrimaryIndex(primary, false); }), TAVRIX_PRIMARYKEYREDEFINE);
  EXPECT_FALSE(cursor.IsDefaultPrimaryIndex());

  // Deleting it brings the RecordID index back over every live record, recounted.
  cursor.DeleteIndex("");
  EXPECT_TRUE(cursor.IsDefaultPrimaryIndex());
  EXPECT_EQ(cursor.GetCurrentIndex(), 0);
  // Still three: the row lost to the duplicate ID does not return with the RecordID index.
  EXPECT_EQ(cursor.GetTableRecordCount(), 3u);
  EXPECT_TRUE(AllIndexesVerify(cursor));
}

TEST_F(CursorIndexManagement, DefinitionErrorsChangeNothing) {
  Fill({{1, "A", 1}});
  const auto before = TableFiles(folder.Path());
  TDataCursor& cursor = OpenExclusive();
  // Each NAME part takes 22 bytes and the RecordID suffix of a non-unique key takes 4, so the key
  // has 356 bytes, while a third of the usable page is 337.
  TIndexDescriptor too_long = SecondaryIndex("Wide", std::vector<int16_t>(16, 2));  // 16 x 22 + 4 > (1024 - 13) / 3
  // Each definition breaks one rule and names the code it must raise. " byname" counts as taken
  // because names are compared trimmed and without case.
  const struct {
    const char* Name;
    TIndexDescriptor Descriptor;
    bool Primary;
    uint16_t Code;
  } cases[] = {
      {"key longer than a third of the page", too_long, false, TAVRIX_INVALIDKEY},
      {"no key fields", SecondaryIndex("Empty", {}), false, TAVRIX_INVALIDKEY},
      {"primary without key fields", SecondaryIndex("", {}), true, TAVRIX_INVALIDKEY},
      {"a field the table lacks", SecondaryIndex("ByGhost", {9}), false, TAVRIX_INVALIDIDXDESC},
      {"a BLOB key field", SecondaryIndex("ByNote", {4}), false, TAVRIX_SEARCHCOLREQD},
      {"no name", SecondaryIndex("", {3}), false, TAVRIX_INDEXNAMEREQUIRED},
      {"a name taken", SecondaryIndex(" byname", {3}), false, TAVRIX_INDEXEXISTS},
      {"a name that is no identifier", SecondaryIndex("9Code", {3}), false, TAVRIX_INVALIDINDEXNAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(EngineErrorCodeOf([&] {
                if (c.Primary)
                  cursor.AddPrimaryIndex(c.Descriptor, false);
                else
                  cursor.AddSecondaryIndex(c.Descriptor, false);
              }),
              c.Code);
    // Checked after each case, so that a definition which leaves a trace is caught under its own
    // name and not by a later case.
    EXPECT_EQ(cursor.GetIndexCount(), 1);
    EXPECT_TRUE(cursor.IsDefaultPrimaryIndex());
  }
  EXPECT_TRUE(AllIndexesVerify(cursor));
  // Set on the open cursor: the check is made when an index is changed, not only on opening.
  // ByCode and ByName are valid here, so nothing but ReadOnly can cause the refusal.
  cursor.ReadOnly = true;
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.AddSecondaryIndex(SecondaryIndex("ByCode", {3}), false); }),
            TAVRIX_OSEACCES);
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.DeleteIndex("ByName"); }), TAVRIX_OSEACCES);
  cursor.Close();
  EXPECT_EQ(ChangedFiles(before, TableFiles(folder.Path())), std::vector<std::string>{});

  // Opened after the exclusive cursor has been closed, and without Exclusive, so both changes must
  // be refused for lack of exclusive access.
  TDataCursor& shared = Open("Cari");
  EXPECT_EQ(EngineErrorCodeOf([&] { shared.AddSecondaryIndex(SecondaryIndex("ByCode", {3}), false); }),
            TAVRIX_NEEDEXCLACCESS);
  EXPECT_EQ(EngineErrorCodeOf([&] { shared.DeleteIndex("ByName"); }), TAVRIX_NEEDEXCLACCESS);
}

TEST_F(CursorIndexManagement, DeletingIndexes) {
  std::vector<TRow> rows;
  // Codes fall from 999 to 700 as the IDs rise, so ByCode order is the exact reverse of the order
  // of appending.
  for (int32_t i = 1; i <= 300; ++i) rows.push_back({i, "N" + std::to_string(i), 1000 - i});
  Fill(rows);
  TDataCursor& cursor = OpenExclusive();
  cursor.AddSecondaryIndex(SecondaryIndex("ByCode", {3}, true), false);
  cursor.AddSecondaryIndex(SecondaryIndex("ById", {1}), false);
  // Page count with both added indexes in place, the mark to compare with once ByCode has been
  // deleted and built again.
  const uint32_t pages = cursor.GetIndexPageCountOfTable();
  cursor.SetIndexName("ById");

  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.DeleteIndex("Nothing"); }), TAVRIX_INVALIDINDEXNAME);
  // ById moves down from number 3 to 2 when ByCode goes. The cursor was on ById, and since its
  // number no longer fits, it returns to index 0 although its own index still exists.
  cursor.DeleteIndex(" bycode");
  EXPECT_EQ(cursor.GetIndexCount(), 2);
  EXPECT_EQ(cursor.GetIndexDefinition(2).Name(), "ById");
  EXPECT_EQ(cursor.GetCurrentIndex(), 0);
  EXPECT_TRUE(AllIndexesVerify(cursor));
  // Its pages are free again: the same index built anew needs no new page.
  cursor.AddSecondaryIndex(SecondaryIndex("ByCode", {3}, true), false);
  EXPECT_EQ(cursor.GetIndexPageCountOfTable(), pages);
  cursor.SetIndexName("ByCode");
  std::vector<int32_t> expected;
  for (int32_t i = 300; i >= 1; --i) expected.push_back(1000 - i);
  EXPECT_EQ(WalkIndex(cursor, "CODE"), expected);

  TIndexDescriptor primary{};
  primary.SetFieldNumber(0, 1);
  cursor.AddPrimaryIndex(primary, false);
  // Takes the primary index along with the secondary ones. The default RecordID index and the "Sys
  // Text" index remain, and neither is counted by GetIndexCount().
  cursor.DeleteAllIndexes();
  EXPECT_EQ(cursor.GetIndexCount(), 0);
  EXPECT_TRUE(cursor.IsDefaultPrimaryIndex());
  EXPECT_EQ(cursor.GetIndexDefinition(kFullTextIndexNumber).Name(), "Sys Text");
  // The IDs are all different, so neither the primary index nor its removal may cost a record.
  EXPECT_EQ(cursor.GetTableRecordCount(), 300u);
  EXPECT_TRUE(AllIndexesVerify(cursor));
  cursor.Close();
  TDataCursor& reader = Open("Cari");
  EXPECT_EQ(reader.GetIndexCount(), 0);
  EXPECT_TRUE(AllIndexesVerify(reader));
}

TEST_F(CursorIndexManagement, DefinitionsFollowInTheCursor) {
  Fill({{1, "A", 2}, {2, "B", 1}});
  TDataCursor& cursor = OpenExclusive();
  cursor.SetIndexName("ByName");
  TIndexDescriptor renamed = cursor.GetIndexDefinition(1);
  renamed.SetName("ByTitle");
  // The renamed copy is written back to number 1, which is the cursor's current index. The cursor
  // holds a loaded descriptor of it, and that has to take the new name without a new selection.
  cursor.UpdateIndexDefinition(1, renamed);
  EXPECT_EQ(cursor.CurrentIndex().IndexName(), "ByTitle");
  EXPECT_EQ(cursor.GetIndexRootPage() != 0, true);  // pages untouched
  TIndexDescriptor by_code = SecondaryIndex("ByCode", {3}, true);
  // A unique integer key is a has-value byte and four data bytes, with no RecordID suffix. Length
  // and field count are set by hand because the descriptor goes straight to DefineIndex.
  by_code.SetKeyLength(5);
  by_code.SetKeyFieldCount(1);
  // The old tree's pages are released before DefineIndex replaces the definition through which
  // they are reached.
  cursor.FreeIndexPages(1, false, false);
  cursor.DefineIndex(1, by_code);
  EXPECT_EQ(cursor.GetCurrentIndex(), 1);
  EXPECT_EQ(cursor.CurrentIndex().IndexName(), "ByCode");
  // A definition alone has no tree: the root page stays 0 until keys are inserted.
  EXPECT_EQ(cursor.GetIndexRootPage(), 0u);
}

TEST_F(CursorIndexManagement, MissingIndexFileGetsTheDefaultIndexes) {
  std::vector<TRow> rows;
  for (int32_t i = 1; i <= 50; ++i) rows.push_back({i, "N", i});
  Fill(rows);
  // The file name is the table's name in lower case. fs::remove returns false when there is
  // nothing to delete, so the assertion also proves that the file had existed.
  ASSERT_TRUE(fs::remove(fs::path(folder.Path()) / "cari.idx"));
  TDataCursor& cursor = Open("Cari");
  EXPECT_TRUE(cursor.IsDefaultPrimaryIndex());
  // ByName went with the index file. Only the default indexes are made again, and a cursor without
  // exclusive access is enough for that.
  EXPECT_EQ(cursor.GetIndexCount(), 0);
  EXPECT_EQ(cursor.GetIndexDefinition(kFullTextIndexNumber).Name(), "Sys Text");
  EXPECT_EQ(cursor.GetRecordCount(), 50u);
  EXPECT_TRUE(AllIndexesVerify(cursor));
  std::vector<int32_t> ids;
  for (int32_t i = 1; i <= 50; ++i) ids.push_back(i);
  EXPECT_EQ(WalkIndex(cursor, "ID"), ids);
  // A second cursor on the same table does not build them again.
  const uint32_t pages = cursor.GetIndexPageCountOfTable();
  // Opened while the first cursor is still open, so an unwanted second build would show in the
  // page count.
  TDataCursor& second = Open("Cari");
  EXPECT_EQ(second.GetIndexPageCountOfTable(), pages);
  EXPECT_TRUE(AllIndexesVerify(second));
}

}  // namespace
}  // namespace tavrix

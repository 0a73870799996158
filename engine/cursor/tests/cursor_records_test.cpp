// Record operations through a cursor on real table files: appends, edits and deletes keep
// every index in step with the live records; duplicates, constraints and changes by another
// cursor refuse a record before anything changes; defaults, auto-increment values and
// RecordIDs; a write that fails after its first change leaves the table as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/lib/bcd.h"
#include "engine/lib/dates.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"

namespace tavrix {
namespace {

TTableStructure ThreeIndexes() {
  TTableStructure s = ItemsWithThreeIndexes();
  s.IndexPageSize = 1024;
  return s;
}

struct CursorRecords : CursorDatabaseFixture {
  TDataCursor& Items() {
    Create("Items", ThreeIndexes());
    return Open("Items");
  }
  void Append(TDataCursor& cursor, int32_t code, const std::string& name) {
    TRecordBytes record = NewRecord(cursor);
    SetInt(cursor, record, "CODE", code);
    SetText(cursor, record, "NAME", name);
    cursor.AppendRecord(record);
  }
};

TEST_F(CursorRecords, AppendsKeepEveryIndexAndADuplicateChangesNothing) {
  TDataCursor& cursor = Items();
  for (int32_t i = 1; i <= 120; ++i) Append(cursor, i * 7 % 121, "AD" + std::to_string(i % 13));
  EXPECT_EQ(cursor.GetTableRecordCount(), 120u);
  EXPECT_TRUE(AllIndexesVerify(cursor));
  const uint32_t next_id = cursor.GetNextRecordID();
  const uint32_t last_auto = cursor.GetLastAutoInc();
  const uint32_t slots = cursor.GetRecordSlotCount();

  EXPECT_EQ(EngineErrorCodeOf([&] { Append(cursor, 14, "YENİ"); }), TAVRIX_KEYVIOL);
  EXPECT_EQ(cursor.GetTableRecordCount(), 120u);
  EXPECT_EQ(cursor.GetNextRecordID(), next_id);
  EXPECT_EQ(cursor.GetLastAutoInc(), last_auto);
  EXPECT_EQ(cursor.GetRecordSlotCount(), slots);
  EXPECT_TRUE(AllIndexesVerify(cursor));

  // Another session reads the same from the files.
  TDataSession* other = engine.CreateSession();
  TDataCursor& reader = NewCursor("Items", other->OpenDirectory("", folder.Path() + "/", false));
  reader.Open();
  EXPECT_EQ(reader.GetTableRecordCount(), 120u);
  EXPECT_TRUE(AllIndexesVerify(reader));
}

// A write that fails at its second index puts the slot it took back as it found it: a freed
// slot byte for byte with the free chain through it, a slot new at the end of the file on the
// free chain; in a transaction, the rollback after it leaves the same. The next appends take
// that slot and then another.
TEST_F(CursorRecords, AnAppendThatFailsMidwayGivesBackAFreedSlotOrANewOne) {
  engine.TableWriteLockRetryCount = 0;
  int table = 0;
  for (const bool reused : {false, true})
    for (const bool in_transaction : {false, true}) {
      SCOPED_TRACE(std::string(reused ? "freed slot" : "new slot") + (in_transaction ? ", in a transaction" : ""));
      const std::string name = "Items" + std::to_string(++table);
      Create(name, ThreeIndexes());
      TDataCursor& cursor = Open(name);
      for (int32_t i = 1; i <= 10; ++i) Append(cursor, i, "AD" + std::to_string(i));
      if (reused) {
        ASSERT_TRUE(GoToRecordID(cursor, 4));
        cursor.DeleteRecord(TRecordBytes(cursor.GetRecordBuffer().begin(), cursor.GetRecordBuffer().end()));
        ASSERT_TRUE(GoToRecordID(cursor, 7));
        cursor.DeleteRecord(TRecordBytes(cursor.GetRecordBuffer().begin(), cursor.GetRecordBuffer().end()));
      }
      const uint32_t count = cursor.GetTableRecordCount();
      const uint32_t slots = cursor.GetRecordSlotCount();
      const uint32_t first_free = cursor.GetFirstFreeSlot();
      const uint32_t next_id = cursor.GetNextRecordID();
      ASSERT_EQ(first_free <= slots, reused);
      const auto slot_bytes = [&] {
        if (first_free > cursor.GetRecordSlotCount()) return TRecordBytes();
        TRecord* slot = nullptr;
        EXPECT_TRUE(cursor.ReadRecordBuffer(first_free, 0, false, slot, false));
        if (slot == nullptr) return TRecordBytes();
        TRecordBytes bytes(slot->Data().begin(), slot->Data().end());
        const bool free = slot->GetStatus() == kSlotFree;
        TCursorStorage::ReleaseRecordBuffer(slot);
        EXPECT_TRUE(free);
        return bytes;
      };
      const TRecordBytes before = reused ? slot_bytes() : TRecordBytes();
      const auto expect_as_before = [&] {
        EXPECT_EQ(cursor.GetTableRecordCount(), count);
        EXPECT_EQ(cursor.GetNextRecordID(), next_id);
        EXPECT_EQ(cursor.GetFirstFreeSlot(), first_free);
        EXPECT_EQ(LiveRecordIDs(cursor).size(), count);
        EXPECT_TRUE(AllIndexesVerify(cursor));
        const TRecordBytes after = slot_bytes();
        if (reused) {
          EXPECT_EQ(after, before);
        }
      };

      if (in_transaction) directory->StartTransaction(false, {name});
      const uint32_t root = cursor.Table()->GetIndexRootPage(2);
      cursor.Table()->SetIndexRootPage(2, 100000);
      EXPECT_NE(EngineErrorCodeOf([&] { Append(cursor, 11, "YENİ"); }), 0);
      cursor.Table()->SetIndexRootPage(2, root);
      expect_as_before();
      if (in_transaction) {
        EXPECT_EQ(EngineErrorCodeOf([&] { directory->Rollback(); }), 0) << "rollback";
        expect_as_before();
      }
      // The next append takes the same slot, the one after it another.
      Append(cursor, 11, "YENİ");
      EXPECT_EQ(cursor.GetCurrentSlot(), first_free);
      Append(cursor, 12, "YENİ");
      EXPECT_NE(cursor.GetCurrentSlot(), first_free);
      EXPECT_EQ(cursor.GetTableRecordCount(), count + 2);
      EXPECT_EQ(LiveRecordIDs(cursor).size(), count + 2);
      EXPECT_TRUE(AllIndexesVerify(cursor));
    }
}

// A page read outside a read preparation (here the index check after the rollback emptied the
// caches) leaves the cursor holding its table's read byte: the next append still gets the write
// lock, in and out of a transaction. No retries: a refusal fails at once.
TEST_F(CursorRecords, AnAppendAfterAPageReadOutsideAReadGetsTheWriteLock) {
  engine.TableWriteLockRetryCount = 0;
  int table = 0;
  for (const bool after_rollback : {false, true}) {
    SCOPED_TRACE(after_rollback ? "after the rollback of a failed append" : "after the caches were dropped");
    const std::string name = "Items" + std::to_string(++table);
    Create(name, ThreeIndexes());
    TDataCursor& cursor = Open(name);
    for (int32_t i = 1; i <= 3; ++i) Append(cursor, i, "AD" + std::to_string(i));
    if (after_rollback) {
      directory->StartTransaction(false, {name});
      const uint32_t root = cursor.Table()->GetIndexRootPage(2);
      cursor.Table()->SetIndexRootPage(2, 100000);
      EXPECT_NE(EngineErrorCodeOf([&] { Append(cursor, 4, "YENİ"); }), 0);
      cursor.Table()->SetIndexRootPage(2, root);
      directory->Rollback();
    } else {
      cursor.DiscardTableBuffers(false, true, true);
    }
    ASSERT_TRUE(AllIndexesVerify(cursor));
    EXPECT_EQ(EngineErrorCodeOf([&] { Append(cursor, 4, "YENİ"); }), 0);
    EXPECT_EQ(cursor.GetTableRecordCount(), 4u);
    EXPECT_TRUE(AllIndexesVerify(cursor));
  }
}

TEST_F(CursorRecords, AppendNumbersTheRecordAndTellsTheCallerItsSlot) {
  TDataCursor& cursor = Items();
  TRecordBytes record = NewRecord(cursor);
  SetInt(cursor, record, "CODE", 5);
  SetText(cursor, record, "NAME", "KALEM");
  cursor.AppendRecord(record);
  EXPECT_EQ(TCursorStorage::GetRecordHeaderNumber(record), 1u);
  const auto current = cursor.GetRecordBuffer();
  EXPECT_EQ(TCursorStorage::GetRecordID(current), 1u);
  EXPECT_EQ(GetInt(cursor, current, "ID"), 1);
  EXPECT_EQ(GetText(cursor, current, "NAME"), "KALEM");
  EXPECT_EQ(cursor.GetCurrentSlot(), 1u);
  EXPECT_EQ(cursor.GetCurrentIndex(), 0);
}

TEST_F(CursorRecords, AutoIncrementAfter41AndAfterAKeptValue) {
  TTableStructure s = ThreeIndexes();
  s.LastAutoInc = 41;
  Create("Items", s);
  TDataCursor& cursor = Open("Items");
  EXPECT_EQ(cursor.GetLastAutoInc(), 41u);
  Append(cursor, 1, "A");
  EXPECT_EQ(GetInt(cursor, cursor.GetRecordBuffer(), "ID"), 42);
  EXPECT_EQ(cursor.GetLastAutoInc(), 42u);
  EXPECT_EQ(session->LastAutoIncValue(), 42u);

  // An imported record keeps its value and raises the counter to it.
  TRecordBytes imported = NewRecord(cursor);
  SetInt(cursor, imported, "ID", 100);
  SetInt(cursor, imported, "CODE", 2);
  cursor.AppendRecord(imported, true, false, true);
  EXPECT_EQ(GetInt(cursor, cursor.GetRecordBuffer(), "ID"), 100);
  EXPECT_EQ(cursor.GetLastAutoInc(), 100u);
  Append(cursor, 3, "C");
  EXPECT_EQ(GetInt(cursor, cursor.GetRecordBuffer(), "ID"), 101);
  // A kept value below the counter leaves it.
  TRecordBytes low = NewRecord(cursor);
  SetInt(cursor, low, "ID", 50);
  SetInt(cursor, low, "CODE", 4);
  cursor.AppendRecord(low, true, false, true);
  EXPECT_EQ(cursor.GetLastAutoInc(), 101u);
  EXPECT_TRUE(AllIndexesVerify(cursor));
}

// Past 2147483647 both counters wrap to 1; a value still in use is passed over and the
// counter follows the values handed out, whether an index holds them or only the records do.
TEST_F(CursorRecords, CountersWrapToTheNextValueNotInUse) {
  for (const bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "AUTOINC as primary key" : "AUTOINC without an index");
    TTableStructure s = ThreeIndexes();
    if (!indexed) s.Indexes[0].SetFieldNumber(0, 2);  // CODE
    const std::string name = indexed ? "Wrapped" : "WrappedPlain";
    Create(name, s);
    TDataCursor& cursor = Open(name);
    Append(cursor, 1, "A");  // ID 1
    TRecordBytes top = NewRecord(cursor);
    SetInt(cursor, top, "ID", INT32_MAX);
    SetInt(cursor, top, "CODE", 2);
    cursor.AppendRecord(top, true, false, true);
    EXPECT_EQ(cursor.GetLastAutoInc(), uint32_t(INT32_MAX));
    std::vector<int32_t> ids;
    for (int32_t code = 3; code <= 6; ++code) {
      Append(cursor, code, "B");
      ids.push_back(GetInt(cursor, cursor.GetRecordBuffer(), "ID"));
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{2, 3, 4, 5}));
    EXPECT_EQ(cursor.GetLastAutoInc(), 5u);
    // The RecordID counter wraps the same way: a copied record raises it to 2147483646.
    cursor.KeepRecordIDs = true;
    TRecordBytes copied = NewRecord(cursor);
    SetInt(cursor, copied, "CODE", 11);
    cursor.SetRecordID(copied, uint32_t(INT32_MAX) - 1);
    cursor.AppendRecord(copied);
    cursor.KeepRecordIDs = false;
    std::vector<uint32_t> record_ids;
    for (int32_t code = 7; code <= 10; ++code) {
      Append(cursor, code, "C");
      record_ids.push_back(cursor.GetRecordID(cursor.GetRecordBuffer()));
    }
    EXPECT_EQ(record_ids, (std::vector<uint32_t>{uint32_t(INT32_MAX), 7, 8, 9}));
    EXPECT_EQ(cursor.GetNextRecordID(), 9u);
    std::vector<uint32_t> live = LiveRecordIDs(cursor);
    std::sort(live.begin(), live.end());
    EXPECT_EQ(std::adjacent_find(live.begin(), live.end()), live.end());
    EXPECT_EQ(live.size(), 11u);
    EXPECT_TRUE(AllIndexesVerify(cursor));
    cursor.Close();
  }
}

// A cursor opened after another one wrapped the counter finds out through the index over the
// values, once, and still passes over the values in use.
TEST_F(CursorRecords, ACursorOpenedAfterTheWrapPassesOverValuesInUse) {
  TDataCursor& first = Items();
  for (const int32_t id : {1, 3, INT32_MAX}) {
    TRecordBytes kept = NewRecord(first);
    SetInt(first, kept, "ID", id);
    SetInt(first, kept, "CODE", id % 1000);
    first.AppendRecord(kept, true, false, true);
  }
  Append(first, 10, "A");
  EXPECT_EQ(GetInt(first, first.GetRecordBuffer(), "ID"), 2);
  first.Close();
  TDataSession* other = engine.CreateSession();
  TDataCursor& second = NewCursor("Items", other->OpenDirectory("", folder.Path() + "/", false));
  second.Open();
  ASSERT_EQ(second.GetLastAutoInc(), 2u);
  Append(second, 11, "B");
  EXPECT_EQ(GetInt(second, second.GetRecordBuffer(), "ID"), 4);
  Append(second, 12, "C");
  EXPECT_EQ(GetInt(second, second.GetRecordBuffer(), "ID"), 5);
  EXPECT_TRUE(AllIndexesVerify(second));
}

// Without an index over the values, a cursor opened after the wrap cannot see it in the
// counter: the header's wrap mark makes it pass over the values in use, AUTOINC and RecordID
// alike, until the counter has passed the last value in use.
TEST_F(CursorRecords, AWrapWithoutAnIndexIsKeptForLaterCursors) {
  TTableStructure s = ThreeIndexes();
  s.Indexes[0].SetFieldNumber(0, 2);  // CODE: neither counter has an index
  Create("Plain", s);
  TDataCursor& first = Open("Plain");
  for (const int32_t id : {1, 3}) {  // RecordIDs 1 and 2
    TRecordBytes kept = NewRecord(first);
    SetInt(first, kept, "ID", id);
    SetInt(first, kept, "CODE", id);
    first.AppendRecord(kept, true, false, true);
  }
  first.KeepRecordIDs = true;
  for (const uint32_t record_id : {5u, uint32_t(INT32_MAX)}) {  // AUTOINC 4 and 5
    TRecordBytes copied = NewRecord(first);
    SetInt(first, copied, "CODE", int32_t(record_id % 1000) + 10);
    first.SetRecordID(copied, record_id);
    first.AppendRecord(copied);
  }
  first.KeepRecordIDs = false;
  TRecordBytes top = NewRecord(first);
  SetInt(first, top, "ID", INT32_MAX);
  SetInt(first, top, "CODE", 99);
  first.AppendRecord(top, true, false, true);  // RecordID 1 in use: 3
  EXPECT_EQ(first.GetRecordID(first.GetRecordBuffer()), 3u);
  Append(first, 20, "A");  // AUTOINC wraps: 2
  EXPECT_EQ(GetInt(first, first.GetRecordBuffer(), "ID"), 2);
  EXPECT_EQ(first.GetRecordID(first.GetRecordBuffer()), 4u);
  EXPECT_EQ(first.GetCountersWrapped(), data_header::kRecordIDWrapped | data_header::kAutoIncWrapped);
  first.Close();

  TDataSession* other = engine.CreateSession();
  TDataCursor& second = NewCursor("Plain", other->OpenDirectory("", folder.Path() + "/", false));
  second.Open();
  ASSERT_EQ(second.GetLastAutoInc(), 2u);
  ASSERT_EQ(second.GetNextRecordID(), 4u);
  Append(second, 21, "B");  // 3 and RecordID 5 would be taken twice
  EXPECT_EQ(GetInt(second, second.GetRecordBuffer(), "ID"), 6);
  EXPECT_EQ(second.GetRecordID(second.GetRecordBuffer()), 6u);
  // 2147483647 is still in use above both counters.
  EXPECT_EQ(second.GetCountersWrapped(), data_header::kRecordIDWrapped | data_header::kAutoIncWrapped);
  Append(second, 22, "C");
  EXPECT_EQ(GetInt(second, second.GetRecordBuffer(), "ID"), 7);
  EXPECT_EQ(second.GetRecordID(second.GetRecordBuffer()), 7u);
  std::vector<uint32_t> live = LiveRecordIDs(second);
  std::sort(live.begin(), live.end());
  EXPECT_EQ(std::adjacent_find(live.begin(), live.end()), live.end());
  EXPECT_EQ(live.size(), 8u);

  // A wrapped counter below values in use is no fault of the table.
  second.Close();
  TDataCursor& verifier = NewCursor("Plain", other->OpenDirectory("", folder.Path() + "/", false));
  verifier.Exclusive = true;
  EXPECT_TRUE(verifier.RepairTable(true, false, false, false, false));
  // An optimized copy of the table keeps the mark with the counters.
  TDataCursor& optimizer = NewCursor("Plain", other->OpenDirectory("", folder.Path() + "/", false));
  optimizer.Exclusive = true;
  EXPECT_EQ(optimizer.OptimizeTable("", true), 8u);
  second.Open();
  EXPECT_EQ(second.GetCountersWrapped(), data_header::kRecordIDWrapped | data_header::kAutoIncWrapped);
  Append(second, 24, "E");
  EXPECT_EQ(GetInt(second, second.GetRecordBuffer(), "ID"), 8);
  live = LiveRecordIDs(second);
  std::sort(live.begin(), live.end());
  EXPECT_EQ(std::adjacent_find(live.begin(), live.end()), live.end());
  EXPECT_EQ(live.size(), 9u);

  // Once the values above the counter are gone, the mark goes and appends count on again.
  ASSERT_TRUE(GoToRecordID(second, 3));
  second.DeleteRecord(TRecordBytes(second.GetRecordBuffer().begin(), second.GetRecordBuffer().end()));
  ASSERT_TRUE(GoToRecordID(second, uint32_t(INT32_MAX)));
  second.DeleteRecord(TRecordBytes(second.GetRecordBuffer().begin(), second.GetRecordBuffer().end()));
  Append(second, 23, "D");
  EXPECT_EQ(GetInt(second, second.GetRecordBuffer(), "ID"), 9);
  EXPECT_EQ(second.GetCountersWrapped(), 0);
  live = LiveRecordIDs(second);
  std::sort(live.begin(), live.end());
  EXPECT_EQ(std::adjacent_find(live.begin(), live.end()), live.end());
  EXPECT_TRUE(AllIndexesVerify(second));
}

// Without an index over the values, each append after the wrap reads every slot along the
// data file a block at a time (blocks of 4 here, whatever the cursor's own order), and finds
// the values of records at the blocks' edges and those freed meanwhile by another cursor of
// the session and by another session.
TEST_F(CursorRecords, AWrapWithoutAnIndexReadsTheRecordsInBlocksAndSeesWhatOthersFreed) {
  engine.MaxTableDataBufferCount = 4;
  TTableStructure s = ThreeIndexes();
  s.Indexes[0].SetFieldNumber(0, 2);  // CODE: no index over ID
  Create("Blocks", s);
  TDataCursor& cursor = Open("Blocks");
  // Slot n holds ID n and RecordID n; slot 41 the largest ID.
  for (int32_t id = 1; id <= 41; ++id) {
    TRecordBytes kept = NewRecord(cursor);
    SetInt(cursor, kept, "ID", id == 41 ? INT32_MAX : id);
    SetInt(cursor, kept, "CODE", id);
    cursor.AppendRecord(kept, true, false, true);
  }
  // Block ends (slots 12 and 36) free.
  TDataCursor& deleter = Open("Blocks");
  for (const uint32_t id : {12u, 36u}) {
    ASSERT_TRUE(GoToRecordID(deleter, id));
    deleter.DeleteRecord(TRecordBytes(deleter.GetRecordBuffer().begin(), deleter.GetRecordBuffer().end()));
  }
  TDataSession* other = engine.CreateSession();
  TDataCursor& stranger = NewCursor("Blocks", other->OpenDirectory("", folder.Path() + "/", false));
  stranger.Open();
  // The appends go in CODE order, each the last key: the cursor's own read-ahead reads one record.
  cursor.SelectIndex(1);
  std::vector<int32_t> ids;
  int32_t code = 100;
  const auto append = [&] {
    const int32_t reads = cursor.ReadAheadRequests();
    Append(cursor, ++code, "W");
    ids.push_back(GetInt(cursor, cursor.GetRecordBuffer(), "ID"));
    // 41 slots in blocks of 4, a read or two more where a free slot splits one.
    EXPECT_LE(cursor.ReadAheadRequests() - reads, 41 / 4 + 3);
  };
  append();  // 12
  ASSERT_TRUE(GoToRecordID(deleter, 20));
  deleter.DeleteRecord(TRecordBytes(deleter.GetRecordBuffer().begin(), deleter.GetRecordBuffer().end()));
  append();  // 20, freed by the other cursor
  ASSERT_TRUE(GoToRecordID(stranger, 28));
  stranger.DeleteRecord(TRecordBytes(stranger.GetRecordBuffer().begin(), stranger.GetRecordBuffer().end()));
  append();  // 28, freed by the other session
  append();  // 36
  append();  // 41: 37 to 40 in use
  EXPECT_EQ(ids, (std::vector<int32_t>{12, 20, 28, 36, 41}));
  EXPECT_TRUE(AllIndexesVerify(cursor));
}

// An append refused after its value was chosen leaves the counter where it was: the wrap mark
// stays while a value above that counter is in use.
TEST_F(CursorRecords, ARefusedAppendKeepsTheWrapMark) {
  TTableStructure s = ThreeIndexes();
  s.Indexes[0].SetFieldNumber(0, 2);  // CODE, unique; no index over ID
  Create("Refused", s);
  TDataCursor& first = Open("Refused");
  for (const int32_t id : {2, 3, INT32_MAX}) {  // RecordIDs 1, 2 and 3
    TRecordBytes kept = NewRecord(first);
    SetInt(first, kept, "ID", id);
    SetInt(first, kept, "CODE", id % 1000);
    first.AppendRecord(kept, true, false, true);
  }
  Append(first, 10, "A");  // wraps: 1
  ASSERT_EQ(GetInt(first, first.GetRecordBuffer(), "ID"), 1);
  ASSERT_TRUE(GoToRecordID(first, 3));
  first.DeleteRecord(TRecordBytes(first.GetRecordBuffer().begin(), first.GetRecordBuffer().end()));
  // 2 and 3 are passed over for 4, and then the duplicate code refuses the record.
  EXPECT_EQ(EngineErrorCodeOf([&] { Append(first, 10, "B"); }), TAVRIX_KEYVIOL);
  EXPECT_EQ(first.GetLastAutoInc(), 1u);
  EXPECT_EQ(first.GetCountersWrapped() & data_header::kAutoIncWrapped, data_header::kAutoIncWrapped);
  // Another cursor on the same open table knows only the counter and the mark.
  TDataCursor& second = Open("Refused");
  Append(second, 11, "C");
  EXPECT_EQ(GetInt(second, second.GetRecordBuffer(), "ID"), 4);
  EXPECT_TRUE(AllIndexesVerify(second));
}

TEST_F(CursorRecords, StringsLoseTrailingSpacesAndEmptyTextIsNull) {
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "PLAIN", FLD_STRING, 0, 10));
  s.Fields.push_back(TFieldDefinition::Make(2, "FIXED", FLD_STRING, SUB_FIXED, 10));
  s.Fields.push_back(TFieldDefinition::Make(3, "UPPER", FLD_STRING, 0, 10));
  s.Fields[2].SetCharCase(2);
  s.Fields.push_back(TFieldDefinition::Make(4, "LOWER", FLD_STRING, 0, 10));
  s.Fields[3].SetCharCase(1);
  s.LocaleID = 1055;
  Create("Texts", s);
  TDataCursor& cursor = Open("Texts");
  TRecordBytes record = NewRecord(cursor);
  SetText(cursor, record, "PLAIN", "abc   ");
  SetText(cursor, record, "FIXED", "abc   ");
  SetText(cursor, record, "UPPER", "istanbul");
  SetText(cursor, record, "LOWER", "I\xDEIK");  // IŞIK
  EXPECT_EQ(GetText(cursor, record, "PLAIN"), "abc");
  EXPECT_EQ(GetText(cursor, record, "FIXED"), "abc   ");
  EXPECT_EQ(GetText(cursor, record, "UPPER"), "\xDDSTANBUL");  // İSTANBUL in Windows-1254
  EXPECT_EQ(GetText(cursor, record, "LOWER"), "\xFD\xFE\xFDk");  // ışık
  SetText(cursor, record, "PLAIN", "    ");
  EXPECT_TRUE(IsNull(cursor, record, "PLAIN"));
  SetText(cursor, record, "PLAIN", "a long text that does not fit");
  EXPECT_EQ(GetText(cursor, record, "PLAIN"), "a long tex");
}

TEST_F(CursorRecords, ConstraintErrorsNameTheField) {
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "NAME", FLD_STRING, 0, 20));
  s.Fields[0].SetMinimum("A");
  s.Fields.push_back(TFieldDefinition::Make(2, "QTY", FLD_INTEGER));
  s.Fields[1].SetRequired(true);
  s.Fields[1].SetMinimum("1");
  s.Fields[1].SetMaximum("100");
  s.Fields.push_back(TFieldDefinition::Make(3, "DAY", FLD_DATE));
  s.Fields[2].SetMaximum("2024-12-31");
  s.Fields.push_back(TFieldDefinition::Make(4, "PRICE", FLD_DECIMAL, 0, 10));
  s.Fields[3].SetScale(2);
  s.Fields[3].SetMinimum("0.5");
  s.Fields.push_back(TFieldDefinition::Make(5, "OK", FLD_BOOLEAN));
  s.Fields[4].SetMinimum("TRUE");
  Create("Checks", s);
  TDataCursor& cursor = Open("Checks");

  const auto valid = [&] {
    TRecordBytes r = NewRecord(cursor);
    SetText(cursor, r, "NAME", "Bakkal");
    SetInt(cursor, r, "QTY", 5);
    return r;
  };
  const auto error_of = [&](TRecordBytes r) {
    try {
      cursor.AppendRecord(r);
    } catch (const ETavrixEngineError& e) {
      return std::to_string(e.ErrorCode()) + " " + e.Context().ErrorFieldName;
    }
    return std::string("appended");
  };
  struct Case {
    const char* what;
    std::function<void(TRecordBytes&)> change;
    const char* error;
  };
  int32_t day_2025 = 0;
  TryEncodeDayNumber(2025, 1, 1, day_2025);
  const Case cases[] = {
      {"valid", [](TRecordBytes&) {}, "appended"},
      {"required null", [&](TRecordBytes& r) { SetNull(cursor, r, "QTY"); }, "9732 QTY"},
      {"null text under minimum", [&](TRecordBytes& r) { SetNull(cursor, r, "NAME"); }, "9730 NAME"},
      {"text under minimum", [&](TRecordBytes& r) { SetText(cursor, r, "NAME", "0"); }, "9730 NAME"},
      {"below minimum", [&](TRecordBytes& r) { SetInt(cursor, r, "QTY", 0); }, "9730 QTY"},
      {"above maximum", [&](TRecordBytes& r) { SetInt(cursor, r, "QTY", 101); }, "9731 QTY"},
      {"at the bounds", [&](TRecordBytes& r) { SetInt(cursor, r, "QTY", 100); }, "appended"},
      {"date above maximum", [&](TRecordBytes& r) { SetInt(cursor, r, "DAY", day_2025); }, "9731 DAY"},
      {"decimal below minimum",
       [&](TRecordBytes& r) {
         uint8_t bcd[kBcdSize] = {};
         CurrencyToBcd(2, std::span<uint8_t, kBcdSize>(bcd, kBcdSize), TCurrency::FromScaled(4000));
         cursor.SetFieldData(4, r, false, false, bcd);
       },
       "9730 PRICE"},
      {"false under a true minimum",
       [&](TRecordBytes& r) {
         uint8_t no[2] = {0, 0};
         cursor.SetFieldData(5, r, false, false, no);
       },
       "9730 OK"},
      // Both failures: the first field in order is named.
      {"two failures",
       [&](TRecordBytes& r) {
         SetText(cursor, r, "NAME", "0");
         SetNull(cursor, r, "QTY");
       },
       "9730 NAME"},
  };
  uint32_t appended = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRecordBytes r = valid();
    c.change(r);
    EXPECT_EQ(error_of(r), c.error);
    if (std::string(c.error) == "appended") ++appended;
    EXPECT_EQ(cursor.GetTableRecordCount(), appended);
  }
}

TEST_F(CursorRecords, DefaultsFillNewRecords) {
  TTableStructure s;
  const auto field = [&](const char* name, uint8_t type, uint8_t subtype, uint16_t size, const char* value) {
    s.Fields.push_back(TFieldDefinition::Make(int16_t(s.Fields.size() + 1), name, type, subtype, size));
    s.Fields.back().SetDefault(value);
  };
  field("STAMP", FLD_TIMESTAMP, 0, 0, "current_timestamp");
  field("DAY", FLD_DATE, 0, 0, "Current_Date");
  field("GUID", FLD_STRING, 0, 38, "CURRENT_GUID");
  field("QTY", FLD_INTEGER, 0, 0, "17");
  field("FLAG", FLD_BOOLEAN, 0, 0, "true");
  field("RATE", FLD_FLOAT, 0, 0, "2.5");
  field("CITY", FLD_STRING, 0, 20, "Ankara");
  field("FIXED_DAY", FLD_DATE, 0, 0, "2024-02-29");
  field("NOON", FLD_TIME, 0, 0, "12:30");
  field("STAMP_DAY", FLD_TIMESTAMP, 0, 0, "CURRENT_DATE");
  Create("Defaults", s);
  TDataCursor& cursor = Open("Defaults");
  EXPECT_TRUE(cursor.HasDefaults());
  const double before = DateTimeToStoredTimestamp(Now());
  TRecordBytes r = NewRecord(cursor);
  const double after = DateTimeToStoredTimestamp(Now());
  const auto at = [&](const char* name) { return r.data() + cursor.GetFieldDef(FieldNumberOf(cursor, name)).Offset(); };
  const double stamp = LoadLEDouble(at("STAMP") + 1);
  EXPECT_EQ(at("STAMP")[0], 1);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_EQ(int32_t(LoadLE32(at("DAY") + 1)), DateTimeToStoredDate(Today()));
  EXPECT_EQ(LoadLEDouble(at("STAMP_DAY") + 1), DateTimeToStoredTimestamp(Today()));
  const std::string guid = GetText(cursor, r, "GUID");
  EXPECT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.front(), '{');
  EXPECT_NE(GetText(cursor, NewRecord(cursor), "GUID"), guid);
  EXPECT_EQ(GetInt(cursor, r, "QTY"), 17);
  EXPECT_EQ(LoadLE16(at("FLAG") + 1), 1);
  EXPECT_EQ(LoadLEDouble(at("RATE") + 1), 2.5);
  EXPECT_EQ(GetText(cursor, r, "CITY"), "Ankara");
  int32_t leap = 0;
  TryEncodeDayNumber(2024, 2, 29, leap);
  EXPECT_EQ(int32_t(LoadLE32(at("FIXED_DAY") + 1)), leap);
  EXPECT_EQ(int32_t(LoadLE32(at("NOON") + 1)), (12 * 60 + 30) * 60 * 1000);
}

TEST_F(CursorRecords, EditsMoveTheKeysAndKeepTheRecordID) {
  TDataCursor& cursor = Items();
  for (int32_t i = 1; i <= 30; ++i) Append(cursor, i, "AD" + std::to_string(i));
  ASSERT_TRUE(GoToRecordID(cursor, 7));
  TRecordBytes record(cursor.GetRecordSize());
  ASSERT_EQ(BeginEdit(cursor, record), 0);
  SetInt(cursor, record, "CODE", 500);
  SetText(cursor, record, "NAME", "DEĞİŞTİ");
  TCursorStorage::SetRecordID(record, 999);  // not kept: the record keeps its identifier
  cursor.ModifyRecord(record);
  ASSERT_TRUE(GoToRecordID(cursor, 7));
  EXPECT_EQ(GetInt(cursor, cursor.GetRecordBuffer(), "CODE"), 500);
  EXPECT_EQ(cursor.GetTableRecordCount(), 30u);
  EXPECT_TRUE(AllIndexesVerify(cursor));
  EXPECT_FALSE(cursor.Table()->IsRecordLocked(int32_t(cursor.GetCurrentSlot())));

  // A duplicate of another record's code changes nothing.
  ASSERT_TRUE(GoToRecordID(cursor, 8));
  ASSERT_EQ(BeginEdit(cursor, record), 0);
  const TRecordBytes before(cursor.GetRecordBuffer().begin(), cursor.GetRecordBuffer().end());
  SetInt(cursor, record, "CODE", 500);
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.ModifyRecord(record); }), TAVRIX_KEYVIOL);
  cursor.CancelRecord();
  ASSERT_TRUE(GoToRecordID(cursor, 8));
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 25 + 20, cursor.GetRecordBuffer().begin()));
  EXPECT_TRUE(AllIndexesVerify(cursor));
}

// An edit checks and moves only the keys whose record bytes it changed: a unique key left as it
// was passes, one made another record's is refused, and a NULL is not the zero under it.
TEST_F(CursorRecords, EditsCheckAndMoveTheKeysWhoseBytesChanged) {
  TDataCursor& cursor = Items();
  for (int32_t i = 1; i <= 12; ++i) Append(cursor, i * 10, "AD" + std::to_string(i));
  TRecordBytes blank = NewRecord(cursor);
  SetNull(cursor, blank, "CODE");
  SetText(cursor, blank, "NAME", "BOŞ");
  cursor.AppendRecord(blank);  // RecordID 13
  Append(cursor, 0, "SIFIR");  // RecordID 14
  struct TCase {
    const char* Name;
    uint32_t Id;
    std::optional<int32_t> Code;  // nullopt: NULL
    std::optional<std::string> Named;
    uint16_t Error;
  };
  const TCase cases[] = {
      {"the code of another record", 3, 50, "AD3", TAVRIX_KEYVIOL},
      {"the code as it was, the name another's", 3, 30, "AD5", 0},
      {"a NULL code made another record's zero", 13, 0, "BOŞ", TAVRIX_KEYVIOL},
      {"a zero code made NULL beside a NULL one", 14, std::nullopt, "SIFIR", TAVRIX_KEYVIOL},
      {"the code made a free value", 4, 41, "AD4", 0},
      {"the code made a freed value", 5, 40, "AD5", 0},
      {"the name made NULL", 6, 60, std::nullopt, 0},
      {"the NULL name given back", 6, 60, "AD6", 0},
      {"a NULL code made a free value", 13, -1, "BOŞ", 0},
      {"the zero made NULL once no NULL is left", 14, std::nullopt, "SIFIR", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(GoToRecordID(cursor, c.Id));
    TRecordBytes record(cursor.GetRecordSize());
    ASSERT_EQ(BeginEdit(cursor, record), 0);
    const TRecordBytes before(cursor.GetRecordBuffer().begin(), cursor.GetRecordBuffer().end());
    SetIntOrNull(cursor, record, "CODE", c.Code);
    SetTextOrNull(cursor, record, "NAME", c.Named);
    EXPECT_EQ(EngineErrorCodeOf([&] { cursor.ModifyRecord(record); }), c.Error);
    if (c.Error != 0) cursor.CancelRecord();
    ASSERT_TRUE(GoToRecordID(cursor, c.Id));
    const std::span<const uint8_t> now = cursor.GetRecordBuffer();
    if (c.Error != 0) {
      EXPECT_TRUE(std::equal(before.begin(), before.end(), now.begin(), now.end()));
    } else {
      EXPECT_EQ(IsNull(cursor, now, "CODE"), !c.Code);
      if (c.Code) {
        EXPECT_EQ(GetInt(cursor, now, "CODE"), *c.Code);
      }
      EXPECT_EQ(IsNull(cursor, now, "NAME"), !c.Named);
      if (c.Named) {
        EXPECT_EQ(GetText(cursor, now, "NAME"), *c.Named);
      }
    }
    EXPECT_EQ(cursor.GetTableRecordCount(), 14u);
    EXPECT_TRUE(AllIndexesVerify(cursor));
  }
}

// The indexes an edit checks follow the table's: a unique index added on the cursor that has
// written refuses the next edit's duplicate, and once replaced by a non-unique one lets it pass;
// an index replaced in its place (as many indexes as before) is checked and moved as the new one.
TEST_F(CursorRecords, EditsFollowAnIndexAddedAndDroppedOnTheSameCursor) {
  Create("Items", ThreeIndexes());
  TDataCursor& cursor = NewCursor("Items");
  cursor.Exclusive = true;
  cursor.Open();
  for (int32_t i = 1; i <= 20; ++i) Append(cursor, i, "AD" + std::to_string(i));
  const auto rename = [&](uint32_t id, const std::string& name) {
    EXPECT_TRUE(GoToRecordID(cursor, id));
    TRecordBytes record(cursor.GetRecordSize());
    EXPECT_EQ(BeginEdit(cursor, record), 0);
    SetText(cursor, record, "NAME", name);
    const uint16_t error = EngineErrorCodeOf([&] { cursor.ModifyRecord(record); });
    if (error != 0) cursor.CancelRecord();
    return error;
  };
  EXPECT_EQ(rename(2, "İKİ"), 0);
  cursor.AddSecondaryIndex(SecondaryIndex("ByNameOnce", {3}, true), false);
  EXPECT_EQ(rename(3, "İKİ"), TAVRIX_KEYVIOL);
  EXPECT_EQ(rename(3, "ÜÇ"), 0);
  EXPECT_EQ(rename(3, "ÜÇ"), 0);
  EXPECT_TRUE(AllIndexesVerify(cursor));
  // Dropped, and replaced by a non-unique index in its place: as many indexes as before.
  cursor.DeleteIndex("ByNameOnce");
  cursor.AddSecondaryIndex(SecondaryIndex("ByNameMany", {3}), false);
  EXPECT_EQ(rename(3, "İKİ"), 0);
  EXPECT_TRUE(AllIndexesVerify(cursor));
  // The code's unique index still refuses.
  EXPECT_TRUE(GoToRecordID(cursor, 4));
  TRecordBytes record(cursor.GetRecordSize());
  ASSERT_EQ(BeginEdit(cursor, record), 0);
  SetInt(cursor, record, "CODE", 5);
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.ModifyRecord(record); }), TAVRIX_KEYVIOL);
  cursor.CancelRecord();
  EXPECT_TRUE(AllIndexesVerify(cursor));
  // The non-unique index replaced in its place by a unique one over the same field: as many
  // indexes as before, and a name made another record's is refused.
  EXPECT_EQ(rename(3, "ÜÇ"), 0);
  cursor.DeleteIndex("ByNameMany");
  cursor.AddSecondaryIndex(SecondaryIndex("ByNameAgain", {3}, true), false);
  EXPECT_EQ(rename(5, "AD6"), TAVRIX_KEYVIOL);
  EXPECT_EQ(rename(5, "BEŞ"), 0);
  EXPECT_TRUE(AllIndexesVerify(cursor));
  // Replaced again by an index over another field: an edit of that field alone moves its key.
  cursor.DeleteIndex("ByNameAgain");
  cursor.AddSecondaryIndex(SecondaryIndex("ByCodeMany", {2}), false);
  EXPECT_TRUE(GoToRecordID(cursor, 6));
  ASSERT_EQ(BeginEdit(cursor, record), 0);
  SetInt(cursor, record, "CODE", 99);
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.ModifyRecord(record); }), 0);
  EXPECT_TRUE(AllIndexesVerify(cursor));
}

TEST_F(CursorRecords, DeletingTheOnlyRecordFreesItsSlotForTheNextAppend) {
  TDataCursor& cursor = Items();
  Append(cursor, 1, "TEK");
  const TRecordBytes copy(cursor.GetRecordBuffer().begin(), cursor.GetRecordBuffer().end());
  cursor.DeleteRecord(copy);
  EXPECT_EQ(cursor.GetTableRecordCount(), 0u);
  EXPECT_EQ(cursor.GetFirstFreeSlot(), 1u);
  EXPECT_TRUE(AllIndexesVerify(cursor));
  Append(cursor, 1, "TEK");
  EXPECT_EQ(cursor.GetCurrentSlot(), 1u);
  EXPECT_EQ(cursor.GetRecordSlotCount(), 1u);
  EXPECT_EQ(TCursorStorage::GetRecordID(cursor.GetRecordBuffer()), 2u);
  EXPECT_TRUE(AllIndexesVerify(cursor));
}

TEST_F(CursorRecords, ARecordInAnotherCursorsEditCannotBeDeleted) {
  TDataCursor& editor = Items();
  Append(editor, 1, "BİR");
  ASSERT_TRUE(GoToRecordID(editor, 1));
  TRecordBytes edited(editor.GetRecordSize());
  ASSERT_EQ(BeginEdit(editor, edited), 0);

  // A second cursor of the same session shares the table and its record locks.
  TDataCursor& other = Open("Items");
  ASSERT_TRUE(GoToRecordID(other, 1));
  const TRecordBytes copy(other.GetRecordBuffer().begin(), other.GetRecordBuffer().end());
  EXPECT_EQ(EngineErrorCodeOf([&] { other.DeleteRecord(copy); }), TAVRIX_RECLOCKFAILED);
  EXPECT_EQ(other.GetTableRecordCount(), 1u);

  // The editor itself may delete the record it is editing.
  editor.DeleteRecord(edited);
  EXPECT_EQ(editor.GetTableRecordCount(), 0u);
  // The delete ends the edit and lets go of its lock; a cancel afterwards has nothing to undo.
  EXPECT_FALSE(editor.Table()->IsRecordLocked(1));
  editor.CancelRecord();
  EXPECT_FALSE(editor.Table()->IsRecordLocked(1));
  EXPECT_TRUE(AllIndexesVerify(editor));
}

TEST_F(CursorRecords, AnOptimisticEditOfARecordChangedMeanwhileIsRefused) {
  TDataCursor& cursor = Items();
  Append(cursor, 1, "BİR");
  session->SetLockProtocol(lpOptimistic);
  ASSERT_TRUE(GoToRecordID(cursor, 1));
  TRecordBytes mine(cursor.GetRecordSize());
  ASSERT_EQ(cursor.GetCurRecord(mine, false), 0);
  ASSERT_EQ(cursor.GetCurRecord(mine, true), 0);

  // Another session changes the record in between.
  TDataSession* other = engine.CreateSession();
  TDataCursor& theirs = NewCursor("Items", other->OpenDirectory("", folder.Path() + "/", false));
  theirs.Open();
  ASSERT_TRUE(GoToRecordID(theirs, 1));
  TRecordBytes record(theirs.GetRecordSize());
  ASSERT_EQ(BeginEdit(theirs, record), 0);
  SetText(theirs, record, "NAME", "ONLARIN");
  theirs.ModifyRecord(record);

  SetText(cursor, mine, "NAME", "BENİM");
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.ModifyRecord(mine); }), TAVRIX_KEYORRECDELETED);
  ASSERT_TRUE(GoToRecordID(cursor, 1));
  EXPECT_EQ(GetText(cursor, cursor.GetRecordBuffer(), "NAME"), "ONLARIN");
  // A delete with the stale copy is refused the same way.
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.DeleteRecord(mine); }), TAVRIX_KEYORRECDELETED);
  EXPECT_EQ(cursor.GetTableRecordCount(), 1u);
}

// An edit placed at a slot with a copy read earlier by another cursor (as a statement's walk
// does): a record another session changed or deleted since the copy is refused under either
// lock protocol and keeps their version; an unchanged one takes the edit.
TEST_F(CursorRecords, AnEditPlacedWithAnEarlierCopyRefusesARecordChangedSince) {
  const struct {
    const char* name;
    TLockProtocol protocol;
    bool deleted;    // else changed (unless untouched)
    bool untouched;
  } cases[] = {
      {"pessimistic, changed", lpPessimistic, false, false}, {"pessimistic, deleted", lpPessimistic, true, false},
      {"optimistic, changed", lpOptimistic, false, false},   {"optimistic, deleted", lpOptimistic, true, false},
      {"pessimistic, untouched", lpPessimistic, false, true}, {"optimistic, untouched", lpOptimistic, false, true},
  };
  TDataSession* other = engine.CreateSession();
  TDataDirectory* their_directory = other->OpenDirectory("", folder.Path() + "/", false);
  int32_t table = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session->SetLockProtocol(c.protocol);
    // A table each: AllIndexesVerify leaves the table read-locked, and a later append waits.
    const std::string name = "Items" + std::to_string(++table);
    Create(name, ThreeIndexes());
    TDataCursor& walker = Open(name);
    for (int32_t code = 1; code <= 3; ++code) Append(walker, code, "AD" + std::to_string(code));
    TDataCursor& target = Open(name);
    TDataCursor& theirs = NewCursor(name, their_directory);
    theirs.Open();
    const uint32_t id = 2;
    ASSERT_TRUE(GoToRecordID(walker, id));
    const TRecordBytes copy(walker.GetRecordBuffer().begin(), walker.GetRecordBuffer().end());
    const uint32_t slot = TDataCursor::GetRecordHeaderNumber(copy);

    if (!c.untouched) {
      ASSERT_TRUE(GoToRecordID(theirs, id));
      TRecordBytes record(theirs.GetRecordSize());
      ASSERT_EQ(BeginEdit(theirs, record), 0);
      if (c.deleted) {
        theirs.DeleteRecord(record);
      } else {
        SetText(theirs, record, "NAME", "ONLARIN");
        theirs.ModifyRecord(record);
      }
    }
    const uint32_t count = c.deleted ? 2 : 3;

    target.PlaceAtSlot(slot, copy);
    TRecordBytes mine = copy;
    const uint16_t error = EngineErrorCodeOf([&] {
      try {
        target.GetCurRecord(mine, true);
        SetText(target, mine, "NAME", "BENİM");
        target.ModifyRecord(mine, true, false, false);
      } catch (...) {
        target.CancelRecord();
        throw;
      }
    });
    EXPECT_EQ(error, c.untouched ? 0 : TAVRIX_KEYORRECDELETED);
    EXPECT_FALSE(target.Table()->IsRecordLocked(int32_t(slot)));
    EXPECT_EQ(walker.GetTableRecordCount(), count);
    if (!c.deleted) {
      ASSERT_TRUE(GoToRecordID(walker, id));
      EXPECT_EQ(GetText(walker, walker.GetRecordBuffer(), "NAME"), c.untouched ? "BENİM" : "ONLARIN");
    } else {
      EXPECT_FALSE(GoToRecordID(walker, id));
    }
    EXPECT_TRUE(AllIndexesVerify(walker));
  }
}

// Taking the edit lock on a record the filter hides, after another cursor appended: the lock
// resynchronises the cursor onto a shown record, and the edit must still read, compare and
// lock the record it began on.
TEST_F(CursorRecords, AnEditLockTakenAfterAnotherCursorsAppendStaysOnItsRecord) {
  TDataCursor& cursor = Items();
  for (int32_t code = 1; code <= 4; ++code) Append(cursor, code, "AD" + std::to_string(code));
  TDataCursor& other = Open("Items");
  const std::string text = "CODE = 4";
  TFilter* filter = cursor.AddFilter(nullptr, &text, nullptr, false, nullptr, false, false, false, false);
  cursor.ActivateFilter(filter);

  ASSERT_TRUE(GoToRecordID(cursor, 2));  // by slot: the filter does not show it
  TRecordBytes record(cursor.GetRecordSize());
  ASSERT_EQ(cursor.GetCurRecord(record, false), 0);
  Append(other, 100, "EK");
  ASSERT_EQ(cursor.GetCurRecord(record, true), 0);
  EXPECT_EQ(GetInt(cursor, record, "CODE"), 2);
  EXPECT_TRUE(cursor.Table()->IsRecordLocked(2));
  EXPECT_FALSE(cursor.Table()->IsRecordLocked(4));
  SetText(cursor, record, "NAME", "YENİ");
  cursor.ModifyRecord(record);
  EXPECT_FALSE(cursor.Table()->IsRecordLocked(2));
  ASSERT_TRUE(GoToRecordID(other, 2));
  EXPECT_EQ(GetText(other, other.GetRecordBuffer(), "NAME"), "YENİ");

  // Deleted by the other cursor in between: refused, and no lock is left behind.
  ASSERT_TRUE(GoToRecordID(cursor, 3));
  ASSERT_EQ(cursor.GetCurRecord(record, false), 0);
  ASSERT_TRUE(GoToRecordID(other, 3));
  const TRecordBytes copy(other.GetRecordBuffer().begin(), other.GetRecordBuffer().end());
  other.DeleteRecord(copy);
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.GetCurRecord(record, true); }), TAVRIX_KEYORRECDELETED);
  for (uint32_t slot = 1; slot <= cursor.GetRecordSlotCount(); ++slot) EXPECT_FALSE(cursor.Table()->IsRecordLocked(int32_t(slot))) << slot;
}

// A filtered cursor edits and deletes records its filter hides while another cursor appends
// (from the write's before-trigger): the write sees the append and resynchronises the cursor
// onto the record the filter shows, and the write must still go to the record it began on.
// Inside a transaction the writes take no table region, and still see the other cursor's.
struct CursorRecordsBesideAppends : CursorRecords {
  void WriteHiddenRecords(bool in_transaction);
};

TEST_F(CursorRecordsBesideAppends, WritesOnHiddenRecordsStayOnThem) { WriteHiddenRecords(false); }

TEST_F(CursorRecordsBesideAppends, WritesOnHiddenRecordsStayOnThemInsideATransaction) {
  WriteHiddenRecords(true);
  directory->Commit(false, true);
  TDataCursor& reader = Open("Items");
  EXPECT_EQ(reader.GetTableRecordCount(), 8u);
  EXPECT_EQ(LiveRecordIDs(reader).size(), 8u);
  EXPECT_TRUE(AllIndexesVerify(reader));
}

void CursorRecordsBesideAppends::WriteHiddenRecords(bool in_transaction) {
  TDataCursor& cursor = Items();
  for (int32_t code = 1; code <= 6; ++code) Append(cursor, code, "AD" + std::to_string(code));
  if (in_transaction) directory->StartTransaction(false, {"Items"});
  TDataCursor& other = Open("Items");
  int32_t next_code = 100;
  TWriteBeforeEachChange appends(engine, cursor, [&] { Append(other, next_code++, "EK"); });

  const std::string text = "CODE = 4";
  TFilter* filter = cursor.AddFilter(nullptr, &text, nullptr, false, nullptr, false, false, false, false);
  cursor.ActivateFilter(filter);
  std::vector<uint32_t> live = {1, 2, 3, 4, 5, 6};
  // Pessimistic: record 2 edited, record 3 deleted; optimistic: record 5 edited, record 1 deleted.
  for (const auto& [protocol, edited, deleted] : {std::tuple{lpPessimistic, 2u, 3u}, std::tuple{lpOptimistic, 5u, 1u}}) {
    SCOPED_TRACE(edited);
    session->SetLockProtocol(protocol);
    ASSERT_TRUE(GoToRecordID(cursor, edited));  // by slot: the filter does not show it
    TRecordBytes record(cursor.GetRecordSize());
    ASSERT_EQ(BeginEdit(cursor, record), 0);
    SetInt(cursor, record, "CODE", int32_t(edited) * 100 + 1);
    SetText(cursor, record, "NAME", "YENİ");
    cursor.ModifyRecord(record);
    EXPECT_TRUE(AllIndexesVerify(cursor));

    ASSERT_TRUE(GoToRecordID(cursor, deleted));
    const TRecordBytes copy(cursor.GetRecordBuffer().begin(), cursor.GetRecordBuffer().end());
    cursor.DeleteRecord(copy);
    EXPECT_TRUE(AllIndexesVerify(cursor));

    std::erase(live, deleted);
    live.push_back(live.back() + 1);  // the other cursor's record of each write
    live.push_back(live.back() + 1);
    std::vector<uint32_t> ids = LiveRecordIDs(cursor);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, live);
    ASSERT_TRUE(GoToRecordID(cursor, edited));
    EXPECT_EQ(GetInt(cursor, cursor.GetRecordBuffer(), "CODE"), int32_t(edited) * 100 + 1);
    EXPECT_EQ(GetText(cursor, cursor.GetRecordBuffer(), "NAME"), "YENİ");
    ASSERT_TRUE(GoToRecordID(cursor, 4));
    EXPECT_EQ(GetInt(cursor, cursor.GetRecordBuffer(), "CODE"), 4);
    EXPECT_EQ(GetText(cursor, cursor.GetRecordBuffer(), "NAME"), "AD4");
  }
  EXPECT_EQ(appends.Calls, 4);
}

TEST_F(CursorRecords, ReadOnlyCursorsWriteNothing) {
  Create("Items", ThreeIndexes());
  TDataCursor& cursor = NewCursor("Items");
  cursor.ReadOnly = true;
  cursor.Open();
  TRecordBytes r = NewRecord(cursor);
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.AppendRecord(r); }), TAVRIX_OSEACCES);
}

// ---- triggers and failures after the first change ----

struct TriggerLog {
  std::vector<TTriggerKind> kinds;
  std::vector<uint16_t> errors;
  TTriggerErrorAction answer = TTriggerErrorAction::Fail;
  std::function<void()> before_answer;
  bool fail_before_insert = false;
  bool fail_after_insert_once = false;
};

void LogTrigger(void* owner, const TTriggerCall& call) {
  auto& log = *static_cast<TriggerLog*>(owner);
  log.kinds.push_back(call.Kind);
  if (call.Kind == TTriggerKind::BeforeInsert && log.fail_before_insert) RaiseEngineError(TAVRIX_REQDERR);
  if (call.Kind == TTriggerKind::AfterInsert && log.fail_after_insert_once) {
    log.fail_after_insert_once = false;
    RaiseEngineError(TAVRIX_MINVALERR);
  }
}

void AnswerTriggerError(void* owner, const TTriggerErrorCall& call, TTriggerErrorAction& action) {
  auto& log = *static_cast<TriggerLog*>(owner);
  try {
    std::rethrow_exception(call.Error);
  } catch (const ETavrixEngineError& e) {
    log.errors.push_back(e.ErrorCode());
  } catch (...) {
    log.errors.push_back(0);
  }
  if (log.before_answer) log.before_answer();
  action = log.answer;
  log.answer = TTriggerErrorAction::Fail;
}

struct CursorTriggers : CursorRecords {
  CursorTriggers() {
    engine.SetTriggerCallback(&log, &LogTrigger);
    engine.SetTriggerErrorCallback(&log, &AnswerTriggerError);
  }
  ~CursorTriggers() override {
    engine.SetTriggerCallback(nullptr, nullptr);
    engine.SetTriggerErrorCallback(nullptr, nullptr);
  }
  TriggerLog log;
};

TEST_F(CursorTriggers, TriggersRunAroundEachWrite) {
  TDataCursor& cursor = Items();
  Append(cursor, 1, "A");
  ASSERT_TRUE(GoToRecordID(cursor, 1));
  TRecordBytes r(cursor.GetRecordSize());
  BeginEdit(cursor, r);
  SetText(cursor, r, "NAME", "B");
  cursor.ModifyRecord(r);
  cursor.GetCurRecord(r, false);
  cursor.DeleteRecord(r);
  using K = TTriggerKind;
  EXPECT_EQ(log.kinds, (std::vector<K>{K::BeforeInsert, K::AfterInsert, K::BeforeUpdate, K::AfterUpdate,
                                       K::BeforeDelete, K::AfterDelete}));
  log.kinds.clear();
  cursor.NoTriggers = true;
  Append(cursor, 2, "C");
  EXPECT_TRUE(log.kinds.empty());
}

TEST_F(CursorTriggers, TheErrorHookAbortsOrRetries) {
  TDataCursor& cursor = Items();
  log.fail_before_insert = true;
  log.answer = TTriggerErrorAction::Abort;
  Append(cursor, 1, "A");  // ends quietly
  EXPECT_EQ(cursor.GetTableRecordCount(), 0u);
  EXPECT_EQ(log.errors, std::vector<uint16_t>{TAVRIX_REQDERR});
  log.answer = TTriggerErrorAction::Retry;
  log.before_answer = [&] { log.fail_before_insert = false; };
  Append(cursor, 1, "A");
  EXPECT_EQ(cursor.GetTableRecordCount(), 1u);
  // A retry asked for a failed after-trigger runs the trigger again, not the write.
  log.before_answer = nullptr;
  log.fail_after_insert_once = true;
  log.answer = TTriggerErrorAction::Retry;
  log.kinds.clear();
  Append(cursor, 2, "B");
  EXPECT_EQ(cursor.GetTableRecordCount(), 2u);
  using K = TTriggerKind;
  EXPECT_EQ(log.kinds, (std::vector<K>{K::BeforeInsert, K::AfterInsert, K::AfterInsert}));
  EXPECT_TRUE(AllIndexesVerify(cursor));
}

// A damaged index (its root points past the end of the file) fails an append after the
// slot was taken and two indexes got the key: all of it is undone, so the hook's retry (once
// the index is mended) appends the record exactly once.
TEST_F(CursorTriggers, AWriteThatFailsMidwayIsUndoneBeforeTheHookIsAsked) {
  TDataCursor& cursor = Items();
  for (int32_t i = 1; i <= 40; ++i) Append(cursor, i, "AD" + std::to_string(i));
  const uint32_t next_id = cursor.GetNextRecordID();
  const uint32_t last_auto = cursor.GetLastAutoInc();
  const uint32_t first_free = cursor.GetFirstFreeSlot();
  const uint32_t root = cursor.Table()->GetIndexRootPage(2);
  cursor.Table()->SetIndexRootPage(2, 100000);

  const uint16_t code = EngineErrorCodeOf([&] { Append(cursor, 41, "YENİ"); });
  EXPECT_NE(code, 0);
  cursor.Table()->SetIndexRootPage(2, root);
  EXPECT_EQ(cursor.GetTableRecordCount(), 40u);
  EXPECT_EQ(cursor.GetNextRecordID(), next_id);
  EXPECT_EQ(cursor.GetLastAutoInc(), last_auto);
  EXPECT_TRUE(AllIndexesVerify(cursor));
  // The slot it had taken is free again.
  EXPECT_EQ(cursor.GetFirstFreeSlot(), first_free);
  TRecord* slot = nullptr;
  ASSERT_TRUE(cursor.ReadRecordBuffer(first_free, 0, false, slot, false));
  EXPECT_EQ(slot->GetStatus(), kSlotFree);
  TCursorStorage::ReleaseRecordBuffer(slot);

  // Once more, with the hook mending the index and asking for a retry.
  cursor.Table()->SetIndexRootPage(2, 100000);
  log.answer = TTriggerErrorAction::Retry;
  log.before_answer = [&] { cursor.Table()->SetIndexRootPage(2, root); };
  Append(cursor, 41, "YENİ");
  EXPECT_EQ(log.errors.size(), 2u);
  EXPECT_EQ(cursor.GetTableRecordCount(), 41u);
  EXPECT_EQ(cursor.GetNextRecordID(), next_id + 1);
  EXPECT_TRUE(AllIndexesVerify(cursor));
  EXPECT_EQ(LiveRecordIDs(cursor).size(), 41u);
}

}  // namespace
}  // namespace tavrix

namespace tavrix {
namespace {

// Where a cursor stands: record number, slot, bounds, the current key and record.
struct TStanding {
  uint32_t Number = 0;
  uint32_t Slot = 0;
  bool Bof = false;
  bool Eof = false;
  TRecordBytes Key;
  TRecordBytes Record;
  bool operator==(const TStanding&) const = default;
};

TStanding StandingOf(TDataCursor& cursor) {
  TStanding s{cursor.GetRecordNumber(), cursor.GetCurrentSlot(), cursor.AtBeginning(), cursor.AtEnd(), {}, {}};
  if (const uint8_t* key = cursor.GetCurrentKey()) s.Key.assign(key, key + cursor.GetKeySize());
  const auto record = cursor.GetRecordBuffer();
  s.Record.assign(record.begin(), record.end());
  return s;
}

std::ostream& operator<<(std::ostream& out, const TStanding& s) {
  out << "number " << s.Number << " slot " << s.Slot << " bof " << s.Bof << " eof " << s.Eof << " key";
  for (const uint8_t b : s.Key) out << ' ' << int(b);
  out << " record";
  for (const uint8_t b : s.Record) out << ' ' << int(b);
  return out;
}

// After each append the cursor stands where the full seek stands (Resync), and a second
// cursor put on the same record number by ordinal sees the same record and the same
// neighbours: in each index (unique in order, unique scattered, a Turkish text index with
// duplicates) and in natural order, with a range and with a filter, on 1 KiB pages that
// split every few appends. The cursors take their index as a user's would (SwitchToIndex).
TEST_F(CursorRecords, AnAppendStandsOnTheNewRecordAsASeekFindsIt) {
  struct TCase {
    const char* Name;
    uint8_t Index;
    bool Range;
    const char* Filter;
  };
  const TCase cases[] = {
      {"primary", 0, false, nullptr},
      {"by code", 1, false, nullptr},
      {"by name", 2, false, nullptr},
      {"by name, range", 2, true, nullptr},
      {"by code, filter", 1, false, "CODE > 300"},
      {"natural, filter", kNaturalOrderIndex, false, "CODE < 500"},
      {"natural", kNaturalOrderIndex, false, nullptr},
  };
  const char* names[] = {"ÇAY", "cay", "IŞIK", "ısık", "Ömer", "OMER", "şeker", "SEKER", "İNCİ", "inci", "ağaç"};
  int table = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTableStructure s = ThreeIndexes();
    s.LocaleID = 1055;
    const std::string name = "Stand" + std::to_string(table++);
    Create(name, s);
    TDataCursor& cursor = Open(name);
    TDataCursor& other = Open(name);
    for (TDataCursor* each : {&cursor, &other}) {
      each->SwitchToIndex(c.Index);
      if (c.Range) {
        TRecordBytes low = NewRecord(*each), high = NewRecord(*each);
        SetText(*each, low, "NAME", "I");
        SetText(*each, high, "NAME", "Ş");
        each->SetRange(false, low.data(), 1, high.data(), 1);
      }
      if (c.Filter) {
        const std::string text = c.Filter;
        each->ActivateFilter(each->AddFilter(nullptr, &text, nullptr, false, nullptr, false, false, false, false));
      }
      each->SetToBegin();
    }
    for (int32_t i = 1; i <= 160; ++i) {
      SCOPED_TRACE(i);
      TRecordBytes record = NewRecord(cursor);
      SetInt(cursor, record, "CODE", (i * 389) % 997);
      SetText(cursor, record, "NAME", std::string(names[(i * 7) % 11]) + std::to_string(i % 4));
      cursor.AppendRecord(record);
      const TStanding appended = StandingOf(cursor);
      if (i % 2 == 0) {
        cursor.Resync();
        ASSERT_EQ(StandingOf(cursor), appended);
        continue;
      }
      if (appended.Number == 0) continue;
      other.Resync();
      ASSERT_TRUE(other.SetToRecNo(appended.Number));
      ASSERT_EQ(StandingOf(other), appended);
      for (const int32_t step : {1, -2, 1}) {
        cursor.MoveBy(step);
        other.MoveBy(step);
        ASSERT_EQ(StandingOf(cursor), StandingOf(other)) << "after " << step;
      }
    }
    EXPECT_TRUE(AllIndexesVerify(cursor));
  }
}

// A duplicate refused in the index the cursor stands in, in another unique index, or in both
// at once (the first index is named) changes no byte of the table and leaves the cursor where
// it stood; the next append goes through.
TEST_F(CursorRecords, ARefusedDuplicateLeavesTheFilesAndThePositionAsTheyWere) {
  struct TCase {
    const char* Name;
    uint8_t Index;
    int32_t Id;
    int32_t Code;
    const char* Named;
  };
  const TCase cases[] = {
      {"primary, standing in it", 0, 40, 5000, "Primary"},
      {"code, standing in it", 1, 0, 77, "ByCode"},
      {"code, standing in the primary", 0, 0, 77, "ByCode"},
      {"both, standing in code", 1, 40, 77, "Primary"},
      {"both, in natural order", kNaturalOrderIndex, 40, 77, "Primary"},
  };
  TDataCursor& cursor = Items();
  for (int32_t i = 1; i <= 200; ++i) Append(cursor, (i * 389) % 997, "AD" + std::to_string(i % 13));
  cursor.Close();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDataCursor& writer = Open("Items");
    writer.SelectIndex(c.Index);
    writer.SetToBegin();
    writer.MoveBy(57);
    const TStanding before = StandingOf(writer);
    const std::string data = Bytes("items.dat"), index = Bytes("items.idx");
    TRecordBytes record = NewRecord(writer);
    if (c.Id != 0) SetInt(writer, record, "ID", c.Id);
    SetInt(writer, record, "CODE", c.Code == 77 ? (77 * 389) % 997 : c.Code);
    SetText(writer, record, "NAME", "YENİ");
    std::string message;
    try {
      writer.AppendRecord(record, true, false, c.Id != 0);
      ADD_FAILURE() << "appended";
    } catch (const ETavrixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TAVRIX_KEYVIOL);
      message = e.what();
    }
    EXPECT_NE(message.find(c.Named), std::string::npos) << message;
    EXPECT_EQ(StandingOf(writer), before);
    writer.Close();
    EXPECT_TRUE(Bytes("items.dat") == data);
    EXPECT_TRUE(Bytes("items.idx") == index);
  }
  TDataCursor& last = Open("Items");
  Append(last, 5001, "SON");
  EXPECT_EQ(last.GetTableRecordCount(), 201u);
  EXPECT_TRUE(AllIndexesVerify(last));
}

}  // namespace
}  // namespace tavrix

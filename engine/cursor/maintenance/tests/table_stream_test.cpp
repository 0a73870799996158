// Table streams on real tables: the three modes between tables whose fields are in another
// order and of other types, streams of the older layouts written by a python3 generator, a
// valid stream cut at every offset, forged lengths, and the record-error callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/tests/engine_error_helpers.h"
#include "engine/cursor/maintenance/table_stream.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "test_support/run_program.h"

namespace tavrix {
namespace {

using TBlock = std::vector<uint8_t>;

// ID integer, NAME varchar(10), PRICE float.
TTableStructure Source() {
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER));
  s.Fields.push_back(TFieldDefinition::Make(2, "NAME", FLD_STRING, 0, 10));
  s.Fields.push_back(TFieldDefinition::Make(3, "PRICE", FLD_FLOAT));
  return s;
}

// The same names in another order, ID wider and NAME longer.
TTableStructure Reordered() {
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "PRICE", FLD_FLOAT));
  s.Fields.push_back(TFieldDefinition::Make(2, "NAME", FLD_STRING, 0, 20));
  s.Fields.push_back(TFieldDefinition::Make(3, "ID", FLD_LARGEINT));
  return s;
}

struct Row {
  uint32_t RecordID;
  int64_t Id;
  std::string Name;  // "<null>" for NULL
  double Price;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
  return out << "{" << r.RecordID << "," << r.Id << "," << r.Name << "," << r.Price << "}";
}

double GetDouble(const TDataCursor& cursor, std::span<const uint8_t> record, const std::string& field) {
  uint8_t bytes[8] = {};
  bool is_null = true;
  cursor.GetFieldData(FieldNumberOf(cursor, field), record, is_null, bytes);
  return LoadLEDouble(bytes);
}

int64_t GetWhole(const TDataCursor& cursor, std::span<const uint8_t> record, const std::string& field) {
  uint8_t bytes[8] = {};
  bool is_null = true;
  const TFieldDefinition& definition = cursor.GetFieldDef(FieldNumberOf(cursor, field));
  cursor.GetFieldData(FieldNumberOf(cursor, field), record, is_null, bytes);
  return definition.Type() == FLD_LARGEINT ? int64_t(LoadLE64(bytes)) : int32_t(LoadLE32(bytes));
}

// Live records in slot order, read by field name.
std::vector<Row> Rows(TDataCursor& cursor) {
  std::vector<Row> rows;
  const uint32_t slots = cursor.GetRecordSlotCount();
  for (uint32_t slot = 1; slot <= slots; ++slot) {
    cursor.ReadRecordBySlot(slot);
    const auto record = std::as_const(cursor).GetRecordBuffer();
    if (TCursorStorage::GetRecordStatus(record) != kSlotInUse) continue;
    rows.push_back({TCursorStorage::GetRecordID(record), GetWhole(cursor, record, "ID"),
                    IsNull(cursor, record, "NAME") ? "<null>" : GetText(cursor, record, "NAME"),
                    GetDouble(cursor, record, "PRICE")});
  }
  return rows;
}

struct TableStreams : CursorDatabaseFixture {
  TDataCursor& Make(const std::string& name, TTableStructure s) {
    Create(name, std::move(s));
    return Open(name);
  }
  void Add(TDataCursor& cursor, int32_t id, const std::string& name, double price) {
    TRecordBytes record = NewRecord(cursor);
    uint8_t whole[8];
    StoreLE64(whole, uint64_t(int64_t(id)));
    cursor.SetFieldData(FieldNumberOf(cursor, "ID"), record, false, false, whole);
    if (name != "<null>") SetText(cursor, record, "NAME", name);
    uint8_t bytes[8];
    StoreLEDouble(bytes, price);
    cursor.SetFieldData(FieldNumberOf(cursor, "PRICE"), record, false, false, bytes);
    cursor.AppendRecord(record);
  }
  TDataCursor& Filled(const std::string& name) {
    TDataCursor& cursor = Make(name, Source());
    Add(cursor, 1, "\xC7" "ay", 2.5);
    Add(cursor, 2, "<null>", -1.25);
    Add(cursor, 3, "kalem", 0);
    return cursor;
  }
  // A copy cursor loaded from `source` (mode 1), then record 2 renamed "defter", record 3
  // deleted and record 4 "silgi" added.
  TDataCursor& ChangedCopy(TDataCursor& source) {
    TDataCursor& copy = Make("Copy", Source());
    copy.CopyCursor = true;
    copy.LoadFromStream(source.SaveToStream(1), 1);
    EXPECT_EQ(Rows(copy), Rows(source));
    TRecordBytes record = NewRecord(copy);
    EXPECT_TRUE(GoToRecordID(copy, 2));
    EXPECT_EQ(BeginEdit(copy, record), 0);
    SetText(copy, record, "NAME", "defter");
    copy.ModifyRecord(record);
    EXPECT_TRUE(GoToRecordID(copy, 3));
    EXPECT_EQ(copy.GetCurRecord(record, false), 0);
    copy.DeleteRecord(record);
    Add(copy, 4, "silgi", 1.75);
    return copy;
  }
};

TEST_F(TableStreams, ModesZeroAndOneRoundTripIntoFieldsInAnotherOrder) {
  TDataCursor& source = Filled("Source");
  const std::vector<Row> expected = Rows(source);
  for (uint8_t mode : {0, 1}) {
    SCOPED_TRACE(int(mode));
    const TBlock block = source.SaveToStream(mode);
    TDataCursor& target = Make("Target" + std::to_string(mode), Reordered());
    // Records already there keep their RecordIDs apart from the loaded ones in mode 0.
    if (mode == 0) Add(target, 99, "\xF6nce", 9);
    target.LoadFromStream(block, mode);
    std::vector<Row> rows = Rows(target);
    if (mode == 0) {
      ASSERT_EQ(rows.size(), 4u);
      EXPECT_EQ(rows[0], (Row{1, 99, "\xF6nce", 9}));
      rows.erase(rows.begin());
      for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].RecordID, i + 2);
      for (Row& row : rows) row.RecordID = 0;
      std::vector<Row> values = expected;
      for (Row& row : values) row.RecordID = 0;
      EXPECT_EQ(rows, values);
    } else {
      // The RecordIDs and hashes travel with the records.
      EXPECT_EQ(rows, expected);
      for (uint32_t slot = 1; slot <= 3; ++slot) {
        source.ReadRecordBySlot(slot);
        target.ReadRecordBySlot(slot);
        EXPECT_EQ(TCursorStorage::GetRecordHash(std::as_const(target).GetRecordBuffer()),
                  TCursorStorage::GetRecordHash(std::as_const(source).GetRecordBuffer()));
      }
      EXPECT_GE(target.GetNextRecordID(), 3u);
    }
    // And back again into the first layout.
    TDataCursor& back = Make("Back" + std::to_string(mode), Source());
    back.LoadFromStream(target.SaveToStream(mode), mode);
    std::vector<Row> again = Rows(back);
    if (mode == 0) again.erase(again.begin());
    for (size_t i = 0; i < again.size() && i < expected.size(); ++i) {
      EXPECT_EQ(again[i].Id, expected[i].Id);
      EXPECT_EQ(again[i].Name, expected[i].Name);
      EXPECT_EQ(again[i].Price, expected[i].Price);
    }
  }
}

TEST_F(TableStreams, EmptyTableAndEmptyBlock) {
  TDataCursor& source = Make("Source", Source());
  const TBlock block = source.SaveToStream(0);
  // The header and three descriptions: 26 + (5 + 2) + (5 + 4) + (5 + 5).
  EXPECT_EQ(block.size(), 26u + 7 + 9 + 10);
  std::vector<int32_t> reports;
  source.SetProgressCallback(&reports, [](void* owner, int32_t percent) {
    static_cast<std::vector<int32_t>*>(owner)->push_back(percent);
  });
  source.LoadFromStream(block, 0);
  source.LoadFromStream({}, 0);
  EXPECT_EQ(source.GetTableRecordCount(), 0u);
  // While the descriptions are read (33 and 42 of 52 bytes), then the end; an empty block
  // reports the end alone.
  EXPECT_EQ(reports, (std::vector<int32_t>{63, 80, 100, 100}));
}

// A copy table works on the records of its source and sends back what changed, slot by slot:
// a modified record goes to its slot, a deleted one frees its slot, a new one is appended.
TEST_F(TableStreams, ModeTwoAppliesTheChangesOfACopyBySlot) {
  TDataCursor& source = Filled("Source");
  TDataCursor& copy = ChangedCopy(source);
  TRecordBytes record = NewRecord(copy);
  // A record added and deleted again never reached the source.
  Add(copy, 5, "ge\xE7ici", 0);
  ASSERT_TRUE(GoToRecordID(copy, 5));
  ASSERT_EQ(copy.GetCurRecord(record, false), 0);
  copy.DeleteRecord(record);

  source.LoadFromStream(copy.SaveToStream(2), 2);
  const std::vector<Row> rows = Rows(source);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (Row{1, 1, "\xC7" "ay", 2.5}));
  EXPECT_EQ(rows[1], (Row{2, 2, "defter", -1.25}));
  EXPECT_EQ(rows[2].Id, 4);
  EXPECT_EQ(rows[2].Name, "silgi");
  EXPECT_TRUE(AllIndexesVerify(source));
}

// A filtered cursor loads and saves every slot in mode 2 and has its filters back afterwards,
// also when another cursor writes while it loads (its change makes the loading cursor
// resynchronise, which must not move it off a record its filter hides).
TEST_F(TableStreams, ModeTwoWorksOnEverySlotWhateverTheFiltersShow) {
  TDataCursor& source = Filled("Source");
  TDataCursor& copy = ChangedCopy(source);
  TDataCursor& other = Open("Source");
  int32_t next_id = 50;
  auto writes = std::make_unique<TWriteBeforeEachChange>(engine, source, [&] { Add(other, next_id++, "ek", 0); });

  // Each cursor shows only a record the load does not touch.
  const auto filter = [](TDataCursor& cursor, const std::string& text) {
    TFilter* added = cursor.AddFilter(nullptr, &text, nullptr, false, nullptr, false, false, false, false);
    cursor.ActivateFilter(added);
    return added;
  };
  TFilter* copy_filter = filter(copy, "ID = 1");
  TFilter* source_filter = filter(source, "ID = 1");
  const uint8_t index = source.GetCurrentIndex();
  source.LoadFromStream(copy.SaveToStream(2), 2);
  EXPECT_EQ(writes->Calls, 3);
  writes.reset();

  // The two modified slots and the deleted one each brought one record of the other cursor.
  TDataCursor& plain = Open("Source");
  const std::vector<Row> rows = Rows(plain);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], (Row{1, 1, "\xC7" "ay", 2.5}));
  EXPECT_EQ(rows[1], (Row{2, 2, "defter", -1.25}));
  EXPECT_EQ(rows[2].Id, 4);
  EXPECT_EQ(rows[3].Id, 50);
  EXPECT_EQ(rows[4].Id, 51);
  EXPECT_EQ(rows[5].Id, 52);
  EXPECT_TRUE(AllIndexesVerify(plain));
  for (auto [cursor, own] : {std::pair{&source, source_filter}, std::pair{&copy, copy_filter}}) {
    EXPECT_TRUE(own->Active());
    EXPECT_EQ(cursor->GetFilterCount(), 1);
    EXPECT_EQ(cursor->GetCurrentIndex(), index);
    cursor->SetToBegin();
    TRecordBytes seen = NewRecord(*cursor);
    std::vector<int64_t> ids;
    while (cursor->GetNextRecord(seen) == 0) ids.push_back(GetWhole(*cursor, seen, "ID"));
    EXPECT_EQ(ids, std::vector<int64_t>{1});
  }
}

struct ErrorCalls {
  std::vector<uint8_t> actions;  // answered in turn
  std::vector<std::string> seen;  // "slot kind repeated code"
};

TEST_F(TableStreams, RecordErrorCallbackRaisesStopsOrRetries) {
  TDataCursor& source = Filled("Source");
  TDataCursor& copy = Make("Copy", Source());
  copy.CopyCursor = true;
  copy.LoadFromStream(source.SaveToStream(1), 1);
  const TBlock block = copy.SaveToStream(2);
  // The source loses slot 2 under the copy's feet: modifying it fails.
  ASSERT_TRUE(GoToRecordID(source, 2));
  TRecordBytes record = NewRecord(source);
  ASSERT_EQ(source.GetCurRecord(record, false), 0);
  source.DeleteRecord(record);

  const auto routine = [](void* owner, uint32_t slot, uint16_t, uint8_t& action, uint8_t repeated, uint8_t kind,
                          const std::exception_ptr& error, uint8_t*, uint8_t*) {
    auto* calls = static_cast<ErrorCalls*>(owner);
    uint16_t code = 0;
    try {
      std::rethrow_exception(error);
    } catch (const ETavrixEngineError& e) {
      code = e.ErrorCode();
    }
    calls->seen.push_back(std::to_string(slot) + " " + std::to_string(kind) + " " + std::to_string(repeated) + " " +
                          std::to_string(code));
    action = calls->actions.at(calls->seen.size() - 1);
  };
  ErrorCalls raise{{0}, {}};
  source.SetServerCallback(&raise, routine);
  EXPECT_EQ(EngineErrorCodeOf([&] { source.LoadFromStream(block, 2); }), TAVRIX_KEYORRECDELETED);
  EXPECT_EQ(raise.seen, (std::vector<std::string>{"2 1 0 8708"}));

  ErrorCalls retry_then_stop{{2, 1}, {}};
  source.SetServerCallback(&retry_then_stop, routine);
  source.LoadFromStream(block, 2);
  EXPECT_EQ(retry_then_stop.seen, (std::vector<std::string>{"2 1 0 8708", "2 1 1 8708"}));
  // Slot 1 was applied before the stop, slot 3 never was, and nothing came back to slot 2.
  EXPECT_EQ(source.GetTableRecordCount(), 2u);
}

TEST_F(TableStreams, OlderLayoutsFromAnIndependentWriterLoad) {
  TDataCursor& plain = Make("Plain", Source());
  Add(plain, 10, "\xC7" "ay", 2.5);
  Add(plain, 20, "<null>", -1.25);
  Add(plain, 30, "kalem", 0);
  const auto made = testing::RunProgram({"python3", TAVRIX_SOURCE_DIR "/engine/cursor/maintenance/tests/make_old_stream.py",
                                         folder.Path(), "40100", "41700", "41800", "42400"});
  ASSERT_EQ(made.exitCode, 0);
  for (int version : {40100, 41700, 41800, 42400}) {
    SCOPED_TRACE(version);
    std::ifstream in(folder.File("old" + std::to_string(version) + ".str"), std::ios::binary);
    const TBlock block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TDataCursor& target = Make("T" + std::to_string(version), Reordered());
    target.LoadFromStream(block, 1);
    EXPECT_EQ(Rows(target), (std::vector<Row>{{7, 10, "\xC7" "ay", 2.5}, {9, 20, "<null>", -1.25}, {12, 30, "kalem", 0}}));
    for (uint32_t slot = 1; slot <= 3; ++slot) {
      target.ReadRecordBySlot(slot);
      const TMD5Digest hash = TCursorStorage::GetRecordHash(std::as_const(target).GetRecordBuffer());
      if (version >= 41800) {
        TMD5Digest given{};
        for (uint8_t i = 0; i < 16; ++i) given[i] = i;
        EXPECT_EQ(hash, given);
      } else {
        // Without one in the stream, the hash is the one computed from the record.
        TRecordBytes record(std::as_const(target).GetRecordBuffer().begin(),
                            std::as_const(target).GetRecordBuffer().end());
        EXPECT_EQ(hash, target.ComputeRecordHash(record));
      }
    }
  }
}

// Every prefix of a valid stream either loads the whole records it holds or is refused with
// the stream error; none is read past its end (the sanitizer build watches).
TEST_F(TableStreams, AStreamCutAtEveryOffsetLoadsWholeRecordsOrIsRefused) {
  TDataCursor& source = Filled("Source");
  const size_t header = 26 + 7 + 9 + 10;
  for (uint8_t mode : {0, 1}) {
    SCOPED_TRACE(int(mode));
    const TBlock block = source.SaveToStream(mode);
    // The second record's NAME is NULL: a has-value byte and no value.
    const size_t head = mode == 1 ? 25 : 0;
    const std::vector<size_t> ends = {header, header + head + 26, header + 2 * head + 41, header + 3 * head + 67};
    ASSERT_EQ(block.size(), ends.back());
    // Mode 0 adds to one table; mode 1 keeps RecordIDs, so each cut gets a table of its own.
    TDataCursor* target = mode == 0 ? &Make("Cut", Reordered()) : nullptr;
    for (size_t cut = 0; cut < block.size(); ++cut) {
      SCOPED_TRACE(cut);
      if (mode == 1) target = &Make("Cut" + std::to_string(cut), Reordered());
      const uint32_t before = target->GetTableRecordCount();
      const uint16_t code = EngineErrorCodeOf([&] { target->LoadFromStream(std::span(block).first(cut), mode); });
      const bool boundary = cut == 0 || std::find(ends.begin(), ends.end(), cut) != ends.end();
      EXPECT_EQ(code, boundary ? 0 : TAVRIX_LOADSTREAMERROR);
      // The records before the cut are in; the one it splits is not.
      const auto whole = std::count_if(ends.begin() + 1, ends.end(), [&](size_t end) { return end <= cut; });
      EXPECT_EQ(target->GetTableRecordCount() - before, uint32_t(whole));
      if (mode == 1) target->Close();
    }
  }
}

// The message of the stream error a block raises, "" when it loads.
std::string StreamError(TDataCursor& cursor, const TBlock& block, uint8_t mode = 0) {
  try {
    cursor.LoadFromStream(block, mode);
  } catch (const ETavrixEngineError& error) {
    return std::to_string(error.ErrorCode()) + " " + error.Context().ErrorMessage +
           (error.Context().ErrorFieldName.empty() ? "" : " [" + error.Context().ErrorFieldName + "]");
  }
  return "";
}

TEST_F(TableStreams, MalformedBlocksAreRefusedBeforeAnythingIsWritten) {
  TDataCursor& source = Filled("Source");
  const TBlock good = source.SaveToStream(1);
  TDataCursor& target = Make("Target", Reordered());
  const auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    TBlock block = good;
    std::copy(bytes.begin(), bytes.end(), block.begin() + std::ptrdiff_t(at));
    return block;
  };
  TBlock other_name = good;
  other_name[26 + 5] = 'X';  // "ID" becomes "XD"
  TBlock huge_count = good;
  StoreLE16(huge_count.data() + 24, 1025);
  const struct {
    TBlock block;
    std::string error;
  } cases[] = {
      {TBlock(good.begin(), good.begin() + 15), "11312 Invalid signature in stream data"},
      {with(0, {0}), "11312 Invalid signature in stream data"},
      {TBlock(good.begin(), good.begin() + 23), "11312 Invalid engine version number in stream data"},
      {TBlock(good.begin(), good.begin() + 25), "11312 Invalid field count in stream data"},
      {huge_count, "11312 Invalid field count in stream data"},
      {TBlock(good.begin(), good.begin() + 29), "11312 Invalid field definitions in stream data"},
      // A name running past the block.
      {with(26 + 4, {200}), "11312 Invalid field definitions in stream data"},
      // A size no field can have: the value would not fit the work buffer.
      {with(26 + 1, {0x60, 0xEA}), "11312 Invalid field definitions in stream data [ID]"},
      {other_name, "9985 "},
      // The first record ends inside its NAME value, then inside its header.
      {TBlock(good.begin(), good.begin() + 52 + 32), "11312 Invalid data value in stream data [NAME]"},
      {TBlock(good.begin(), good.begin() + 52 + 10), "11312 Invalid data value in stream data"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StreamError(target, c.block, 1).substr(0, c.error.size()), c.error);
    EXPECT_EQ(target.GetTableRecordCount(), 0u);
  }
  // A NULL byte missing at the very end.
  TBlock no_null = good;
  no_null.resize(52 + 25 + 5);
  EXPECT_EQ(StreamError(target, no_null, 1), "11312 Invalid NULL byte in stream data [NAME]");
}

TEST_F(TableStreams, ValuesConvertToTheTargetTypeOrAreRefusedWithTheFieldName) {
  // NAME holds digits in the first table and is an INTEGER in the second.
  TDataCursor& source = Filled("Source");
  TTableStructure numbers;
  numbers.Fields.push_back(TFieldDefinition::Make(1, "NAME", FLD_INTEGER));
  TDataCursor& target = Make("Numbers", numbers);
  TDataCursor& digits = Make("Digits", Source());
  Add(digits, 1, "123", 0);
  Add(digits, 2, "<null>", 0);
  // Extra stream fields need a table field of their name.
  EXPECT_EQ(EngineErrorCodeOf([&] { target.LoadFromStream(digits.SaveToStream(0), 0); }), TAVRIX_OUTOFRANGE);
  TTableStructure both;
  both.Fields.push_back(TFieldDefinition::Make(1, "PRICE", FLD_STRING, 0, 30));
  both.Fields.push_back(TFieldDefinition::Make(2, "NAME", FLD_INTEGER));
  both.Fields.push_back(TFieldDefinition::Make(3, "ID", FLD_SMALLINT));
  TDataCursor& converted = Make("Converted", both);
  converted.LoadFromStream(digits.SaveToStream(0), 0);
  converted.ReadRecordBySlot(1);
  const auto record = std::as_const(converted).GetRecordBuffer();
  EXPECT_EQ(GetInt(converted, record, "NAME"), 123);
  EXPECT_EQ(GetText(converted, record, "PRICE"), "0");
  converted.ReadRecordBySlot(2);
  EXPECT_TRUE(IsNull(converted, std::as_const(converted).GetRecordBuffer(), "NAME"));
  EXPECT_EQ(StreamError(converted, source.SaveToStream(0)), "11312 Invalid data value in stream data [NAME]");
  EXPECT_EQ(converted.GetTableRecordCount(), 2u);
}

}  // namespace
}  // namespace tavrix

// BLOB values in table streams: a length and the bytes in the block, written into the target
// BLOB on loading; a modified record keeps its BLOB chains (no block left behind), and a
// record that fails leaves no BLOB open.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/tests/engine_error_helpers.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/cursor/maintenance/tests/table_maintenance_helpers.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"

namespace tavrix {
namespace {

using TBlock = std::vector<uint8_t>;

// A note of `size` bytes holding every byte value, zeros too.
std::string Note(size_t size, uint8_t seed) {
  std::string note(size, '\0');
  for (size_t i = 0; i < size; ++i) note[i] = char(uint8_t(i * 7 + seed));
  return note;
}

// The rows without RecordID and hash: "ID|NAME|CITY|NOTE".
std::vector<std::string> Values(TDataCursor& cursor) {
  std::vector<std::string> rows;
  for (const std::string& row : RowsInSlotOrder(cursor)) {
    const size_t first = row.find('|');
    const size_t last = row.rfind('|');
    rows.push_back(row.substr(first + 1, last - first - 1));
  }
  return rows;
}

// "CODE MESSAGE [FIELD]" of the error loading the block raises, empty when it loads.
std::string StreamError(TDataCursor& cursor, const TBlock& block) {
  try {
    cursor.LoadFromStream(block, 0);
  } catch (const ETavrixEngineError& error) {
    return std::to_string(error.ErrorCode()) + " " + error.Context().ErrorMessage + " [" +
           error.Context().ErrorFieldName + "]";
  }
  return "";
}

// Read straight from a closed table's BLOB file: the heads of the chains in use (blocks that
// are not free and have no previous block). A chain no record refers to any more still counts.
size_t ChainsInBlobFile(const std::string& path, uint32_t block_size) {
  std::ifstream file(path, std::ios::binary);
  const TBlock bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < 512) return 0;
  const auto block = [&](uint32_t number) { return bytes.data() + 512 + size_t(number - 1) * block_size; };
  const uint32_t count = LoadLE32(bytes.data() + 29) - 1;
  std::set<uint32_t> free;
  for (uint32_t b = LoadLE32(bytes.data() + 25); b != 0 && b <= count && free.insert(b).second;)
    b = LoadLE32(block(b) + 4);
  size_t heads = 0;
  for (uint32_t b = 1; b <= count; ++b)
    if (!free.count(b) && LoadLE32(block(b)) == 0) ++heads;
  return heads;
}

struct TableStreamBlobs : CursorDatabaseFixture {
  TDataCursor& Filled(const std::string& name) {
    Create(name, PeopleTable());
    TDataCursor& cursor = Open(name);
    AppendPerson(cursor, "Ay\xFE" "e", "\xDDzmir", Note(1500, 1));  // three 512-byte blocks
    AppendPerson(cursor, "Cem", "Bursa", "");                    // NULL
    AppendPerson(cursor, "Zeynep", "Van", "k\xFDsa");
    return cursor;
  }
  // The closed table verifies sound: every BLOB chain referenced once, no block lost.
  bool Sound(const std::string& name) {
    for (auto& cursor : cursors)
      if (cursor->IsOpen()) cursor->Close();
    TDataCursor& verifier = NewCursor(name);
    verifier.Exclusive = true;
    return verifier.RepairTable(true, false, false, false, false);
  }
};

TEST_F(TableStreamBlobs, ModesZeroAndOneCarryTheBytesOfEveryBlob) {
  TDataCursor& source = Filled("Source");
  const TBlock block = source.SaveToStream(0);
  // The first note travels as its length and its bytes behind its has-value byte.
  const std::string note = Note(1500, 1);
  uint8_t length[4];
  StoreLE32(length, 1500);
  TBlock expected = {1, length[0], length[1], length[2], length[3]};
  expected.insert(expected.end(), note.begin(), note.end());
  EXPECT_NE(std::search(block.begin(), block.end(), expected.begin(), expected.end()), block.end());

  for (uint8_t mode : {0, 1}) {
    SCOPED_TRACE(int(mode));
    const std::string name = "Target" + std::to_string(mode);
    Create(name, PeopleTable());
    TDataCursor& target = Open(name);
    target.LoadFromStream(source.SaveToStream(mode), mode);
    if (mode == 1)
      EXPECT_EQ(RowsInSlotOrder(target), RowsInSlotOrder(source));
    else
      EXPECT_EQ(Values(target), Values(source));
    EXPECT_EQ(target.GetOpenBlobCount(), 0);
    EXPECT_TRUE(Sound(name));
    target.Open();
    source.Open();
  }
}

// A copy changes notes (longer, shorter, NULL, a new record's, a deleted record's) and sends
// them back by slot: the source ends with the copy's notes and no BLOB block lost or shared.
TEST_F(TableStreamBlobs, ModeTwoRewritesTheNotesOfModifiedRecordsInPlace) {
  TDataCursor& source = Filled("Source");
  AppendPerson(source, "Deniz", "Rize", Note(700, 9));
  Create("Copy", PeopleTable());
  TDataCursor& copy = Open("Copy");
  copy.CopyCursor = true;
  copy.LoadFromStream(source.SaveToStream(1), 1);
  ASSERT_EQ(RowsInSlotOrder(copy), RowsInSlotOrder(source));

  const auto set_note = [&](uint32_t id, const std::string& note) {
    ASSERT_TRUE(GoToRecordID(copy, id));
    TRecordBytes record(copy.GetRecordSize());
    ASSERT_EQ(BeginEdit(copy, record), 0);
    copy.WriteBlobContent(4, record, false, std::vector<uint8_t>(note.begin(), note.end()));
    copy.ModifyRecord(record);
    copy.FreeRecordBlobs(record);
  };
  set_note(1, Note(300, 2));   // shorter
  set_note(2, Note(2100, 3));  // a NULL note gets one
  set_note(3, "");             // made NULL
  DeleteByRecordID(copy, 4);   // its note goes with it
  AppendPerson(copy, "Ece", "Mu\xF0la", Note(600, 4));

  source.LoadFromStream(copy.SaveToStream(2), 2);
  EXPECT_EQ(Values(source), Values(copy));
  EXPECT_EQ(source.GetOpenBlobCount(), 0);
  EXPECT_TRUE(AllIndexesVerify(source));
  EXPECT_TRUE(Sound("Source"));
  // Three notes are left; the replaced and emptied ones went back to the free list.
  EXPECT_EQ(ChainsInBlobFile(folder.File("source.blb"), 512), 3u);
}

// A record that fails to load (a duplicate key) after its note was opened leaves no BLOB open
// and nothing in the table; the record-error callback's retry writes the note again.
TEST_F(TableStreamBlobs, AFailedRecordLeavesNoBlobBehind) {
  TDataCursor& source = Filled("Source");
  Create("Target", PeopleTable());
  TDataCursor& target = Open("Target");
  const TBlock block = source.SaveToStream(1);
  target.LoadFromStream(block, 1);
  // The same RecordIDs again: refused at the first record.
  EXPECT_EQ(EngineErrorCodeOf([&] { target.LoadFromStream(block, 1); }), TAVRIX_KEYVIOL);
  EXPECT_EQ(target.GetOpenBlobCount(), 0);
  EXPECT_EQ(target.GetTableRecordCount(), 3u);
  EXPECT_TRUE(Sound("Target"));
}

// A new record of the copy collides with one the source got meanwhile; the record-error
// callback gives it another ID and asks for a retry: the retried record carries its note
// (written again, as the failed try freed it) and the hash of what it now holds, and nothing
// is left open or lost.
TEST_F(TableStreamBlobs, ARetriedRecordCarriesItsNote) {
  TDataCursor& source = Filled("Source");
  Create("Copy", PeopleTable());
  TDataCursor& copy = Open("Copy");
  copy.CopyCursor = true;
  copy.LoadFromStream(source.SaveToStream(1), 1);
  AppendPerson(copy, "Ece", "Mu\xF0la", Note(900, 5));
  AppendPerson(source, "Deniz", "Rize", Note(40, 6));  // takes the ID 4 the copy gave Ece

  struct TRetry {
    TDataCursor* Cursor;
    std::vector<uint8_t> Kinds;
  } retry{&source, {}};
  source.SetServerCallback(&retry, [](void* owner, uint32_t, uint16_t, uint8_t& action, uint8_t repeated,
                                      uint8_t kind, const std::exception_ptr&, uint8_t*, uint8_t* work) {
    auto& self = *static_cast<TRetry*>(owner);
    self.Kinds.push_back(kind);
    if (repeated != 0) return;  // raise
    uint8_t id[4];
    StoreLE32(id, 40);
    self.Cursor->SetFieldData(1, std::span<uint8_t>(work, self.Cursor->GetRecordSize()), false, true, id);
    action = 2;
  });
  source.LoadFromStream(copy.SaveToStream(2), 2);
  EXPECT_EQ(retry.Kinds, std::vector<uint8_t>{0});
  EXPECT_EQ(source.GetOpenBlobCount(), 0);
  const std::vector<std::string> values = Values(source);
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values[4], "40|Ece|Mu\xF0la|" + Note(900, 5));
  EXPECT_TRUE(Sound("Source"));
}

// A BLOB value only loads into a BLOB field, and its length must lie within the block.
TEST_F(TableStreamBlobs, ABlobValueThatDoesNotFitIsRefusedWithTheFieldName) {
  TDataCursor& source = Filled("Source");
  TBlock block = source.SaveToStream(0);
  // The 1500 of the first note's length becomes 0x7FFFFFFF.
  uint8_t length[4];
  StoreLE32(length, 1500);
  auto at = std::search(block.begin(), block.end(), length, length + 4);
  ASSERT_NE(at, block.end());
  StoreLE32(&*at, 0x7FFFFFFF);
  Create("Target", PeopleTable());
  TDataCursor& target = Open("Target");
  EXPECT_EQ(StreamError(target, block), "11312 Invalid BLOB data value in stream data [NOTE]");
  EXPECT_EQ(target.GetTableRecordCount(), 0u);
  EXPECT_EQ(target.GetOpenBlobCount(), 0);

  // NOTE as a text field cannot take the memo's bytes.
  TTableStructure plain = PeopleTable();
  plain.Fields[3] = TFieldDefinition::Make(4, "NOTE", FLD_STRING, 0, 20);
  Create("Plain", plain);
  TDataCursor& text = Open("Plain");
  EXPECT_EQ(StreamError(text, source.SaveToStream(0)), "11312 Invalid data value in stream data [NOTE]");
}

}  // namespace
}  // namespace tavrix

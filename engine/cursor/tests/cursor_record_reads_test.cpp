// Record reads with result codes and record blocks on a table of four records: the codes of
// each read at each position as a table, block fills forward and backward, and the status of
// each entry of block refreshes, updates and deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <string>
#include <vector>

#include "engine/cursor/filter/tests/find_model_helpers.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"

namespace tavrix {
namespace {

struct RecordReadTest : CursorDatabaseFixture {
  // Builds and fills a table, then leaves the cursor before the first record. IDs are ten times
  // the row number, so row 3 has ID 30, Num 3 and Name "N3", and an ID can't be mistaken for a
  // position or a count. With `rows` 0 the loop appends nothing and the table stays empty. A test
  // that calls this more than once needs a new table name for each call.
  TDataCursor& Four(int32_t rows = 4, const std::string& table = "people") {
    Create(table, FindTable());
    TDataCursor& cursor = Open(table);
    for (int32_t i = 1; i <= rows; ++i) {
      TFindRow row;
      row.Id = i * 10;
      row.Num = i;
      row.Name = "N" + std::to_string(i);
      AppendFindRow(cursor, row);
    }
    cursor.SetToBegin();
    return cursor;
  }
};

// Takes a bare pointer so that it can point into the middle of a block. A whole record of
// GetRecordSize() bytes must be readable from there.
int32_t IdOf(const TDataCursor& cursor, const uint8_t* record) {
  return FindRowOf(cursor, std::span<const uint8_t>(record, cursor.GetRecordSize())).Id;
}

bool Cleared(const std::vector<uint8_t>& record) {
  return std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0; });
}

// One scripted read: the letters of Setup place the cursor, then Read makes the single call whose
// code and buffer are checked. For "BNNNN" the cursor goes to 10, 20, 30 and 40, so one more N
// must report the end. Id can use 0 as its marker because the IDs start at 10.
struct TReadCase {
  const char* Name;
  int32_t Rows;
  const char* Setup;  // B begin, E end, N next, P prior
  char Read;          // C current, L clone, N next, P prior
  uint16_t Code;
  int32_t Id;  // the record read; 0: a cleared buffer
};

// The empty-table rows pin down a difference: after SetToBegin a current read gives TAVRIX_BOF
// when there are records but TAVRIX_NOCURRREC when there are none, while next and prior still give
// plain EOF and BOF.
const TReadCase kReadCases[] = {
    {"current before the first", 4, "B", 'C', TAVRIX_BOF, 0},
    {"current after the last", 4, "E", 'C', TAVRIX_EOF, 0},
    {"current on a record", 4, "BN", 'C', 0, 10},
    {"current of an empty table", 0, "B", 'C', TAVRIX_NOCURRREC, 0},
    {"next after begin is the first", 4, "B", 'N', 0, 10},
    {"next past the last", 4, "BNNNN", 'N', TAVRIX_EOF, 0},
    {"next at the end", 4, "E", 'N', TAVRIX_EOF, 0},
    {"next of an empty table", 0, "B", 'N', TAVRIX_EOF, 0},
    {"prior after end is the last", 4, "E", 'P', 0, 40},
    {"prior before the first", 4, "BN", 'P', TAVRIX_BOF, 0},
    {"prior of an empty table", 0, "E", 'P', TAVRIX_BOF, 0},
    {"clone on a record", 4, "BNN", 'L', 0, 20},
    {"clone of an empty table", 0, "B", 'L', TAVRIX_NOCURRREC, 0},
};

TEST_F(RecordReadTest, ResultCodes) {
  int32_t n = 0;
  for (const TReadCase& c : kReadCases) {
    SCOPED_TRACE(c.Name);
    // Each case gets its own table, "t1", "t2" and so on, so neither rows nor cursor position
    // carry over from the case before.
    TDataCursor& cursor = Four(c.Rows, "t" + std::to_string(++n));
    // The setup moves read into a separate buffer, which leaves `record` untouched until the read
    // under test.
    std::vector<uint8_t> scratch(cursor.GetRecordSize(), 0);
    for (const char* s = c.Setup; *s; ++s) {
      if (*s == 'B') cursor.SetToBegin();
      if (*s == 'E') cursor.SetToEnd();
      if (*s == 'N') cursor.GetNextRecord(scratch);
      if (*s == 'P') cursor.GetPriorRecord(scratch);
    }
    // The 0xAA filling makes the Cleared check count: a read that fails without writing the buffer
    // would leave these bytes and be noticed.
    std::vector<uint8_t> record(cursor.GetRecordSize(), 0xAA);
    uint16_t code = 0;
    if (c.Read == 'C') code = cursor.GetCurRecord(record, false);
    if (c.Read == 'L') code = cursor.CloneCurRecord(record);
    if (c.Read == 'N') code = cursor.GetNextRecord(record);
    if (c.Read == 'P') code = cursor.GetPriorRecord(record);
    EXPECT_EQ(code, c.Code);
    // A failed clone is checked by its code only; nothing is asked of its buffer.
    if (c.Id == 0 && c.Read != 'L') {
      EXPECT_TRUE(Cleared(record));
    }
    if (c.Id != 0) {
      EXPECT_EQ(IdOf(cursor, record.data()), c.Id);
    }
    if (c.Read == 'L' && c.Code == 0) {
      // A copy for a new record: no header, fields copied.
      EXPECT_EQ(LoadLE32(record.data() + 5), 0u);
      // "N2" is fixed here because the one successful clone case, "BNN", stops on the second row.
      // Another successful clone case on a different row would need its own expected name.
      EXPECT_EQ(FindRowOf(cursor, record).Name, "N2");
    }
  }
}

TEST_F(RecordReadTest, BlocksForwardAndBackward) {
  TDataCursor& cursor = Four();
  const size_t size = cursor.GetRecordSize();
  const size_t key = cursor.GetKeySize();
  std::vector<uint8_t> records(10 * size, 0xAA);
  std::vector<uint8_t> bookmarks(10 * key, 0xAA);
  // `count` goes in as the number of records wanted and comes back as the number read, so it has
  // to be set again before each block call.
  int32_t count = 10;
  EXPECT_EQ(cursor.ReadFirstRecordBlock(count, records.data(), bookmarks.data()), TAVRIX_EOF);
  EXPECT_EQ(count, 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(IdOf(cursor, records.data() + i * size), (i + 1) * 10);
  // Entry 5 cleared, 6-10 untouched.
  EXPECT_TRUE(std::all_of(records.begin() + 4 * size, records.begin() + 5 * size, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(records.begin() + 5 * size, records.end(), [](uint8_t b) { return b == 0xAA; }));

  // Refilled so that the IDs checked below must come from the backward read and not from the
  // forward one.
  std::fill(records.begin(), records.end(), 0xAA);
  count = 10;
  // Reading from the end still delivers the block in ascending order, 10 to 40. The code is
  // TAVRIX_BOF because ten were wanted and the start was reached after four.
  EXPECT_EQ(cursor.ReadLastRecordBlock(count, records.data(), bookmarks.data()), TAVRIX_BOF);
  EXPECT_EQ(count, 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(IdOf(cursor, records.data() + i * size), (i + 1) * 10);

  count = 2;
  // The position counts from 0, so 1 starts at record 20. The block ends on 30 and the cursor
  // stays there, which is why the next block begins with 40 and can fill only one of its two
  // entries.
  EXPECT_EQ(cursor.ReadAbsoluteRecordBlock(1, count, records.data(), bookmarks.data()), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(IdOf(cursor, records.data()), 20);
  EXPECT_EQ(IdOf(cursor, records.data() + size), 30);
  count = 2;
  EXPECT_EQ(cursor.ReadNextRecordBlock(count, records.data(), bookmarks.data()), TAVRIX_EOF);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(IdOf(cursor, records.data()), 40);
  cursor.SetToEnd();
  count = 3;
  // Exactly three records fit before the end, 20, 30 and 40, so the full block returns 0 and no
  // boundary code.
  EXPECT_EQ(cursor.ReadPriorRecordBlock(count, records.data(), bookmarks.data()), 0);
  EXPECT_EQ(IdOf(cursor, records.data()), 20);
  EXPECT_EQ(IdOf(cursor, records.data() + 2 * size), 40);

  // From a bookmark: offset 0 starts with it, 2 two records after; the cursor returns.
  const std::vector<uint8_t> second(bookmarks.begin(), bookmarks.begin() + key);  // record 20
  // Five are wanted each time, more than remain: from 20 there are three records, and two further
  // on only 40. `second` is a copy because each call writes new bookmarks over the block it was
  // taken from.
  for (const auto& [offset, first_id, expected_count] : {std::tuple{0, 20, 3}, std::tuple{2, 40, 1}}) {
    count = 5;
    // Moves the cursor off record 20 first, so finding it there afterwards is the work of the call
    // and not left over from the previous pass.
    cursor.SetToBegin();
    const uint16_t code =
        cursor.ReadBookmarkRecordBlock(offset, second.data(), records.data(), bookmarks.data(), count, true);
    EXPECT_EQ(code, TAVRIX_EOF);
    EXPECT_EQ(count, expected_count);
    EXPECT_EQ(IdOf(cursor, records.data()), first_id);
    EXPECT_EQ(FindRowOf(cursor, cursor.GetRecordBuffer()).Id, 20);
  }
}

TEST_F(RecordReadTest, BlockStatuses) {
  TDataCursor& cursor = Four();
  const size_t size = cursor.GetRecordSize();
  const size_t key = cursor.GetKeySize();
  std::vector<uint8_t> records(4 * size, 0);
  std::vector<uint8_t> bookmarks(4 * key, 0);
  int32_t count = 4;
  // These images and bookmarks are the cursor's old view of the table. The steps below take slices
  // of them after the other cursor has written, so they must not be read again in between.
  cursor.ReadFirstRecordBlock(count, records.data(), bookmarks.data());
  ASSERT_EQ(count, 4);

  // Another cursor changes record 30 and deletes record 40.
  TDataCursor& other = Open("people");
  std::vector<uint8_t> changed(size, 0);
  other.SetToBegin();
  for (int32_t i = 0; i < 3; ++i) other.GetNextRecord(changed);
  // Passing true begins the edit, which ModifyRecord below then completes with the edited copy.
  ASSERT_EQ(other.GetCurRecord(changed, true), 0);
  std::vector<uint8_t> edited = changed;
  std::string name = "X";
  name.push_back('\0');
  other.SetFieldData(2, edited, false, false, reinterpret_cast<const uint8_t*>(name.data()));
  other.ModifyRecord(edited);
  other.GetNextRecord(changed);
  other.DeleteRecord(changed);

  // Updating the record read before the other change: 8708, and nothing changes.
  std::vector<uint8_t> values;
  // Packs the fields one after another, each as a byte 1 followed by its StorageSize() value
  // bytes. The ID thus has its leading byte at 0 and its value at 1 to 4, and NAME has its leading
  // byte at 5 and its text from 6.
  for (const TFieldDefinition& field : cursor.FieldDefinitions()) {
    values.push_back(1);
    std::vector<uint8_t> value(field.StorageSize(), 0);
    bool is_null = false;
    TDataCursor::ReadFieldValue(field, std::span<const uint8_t>(records.data() + 2 * size, size), is_null,
                                value.data());
    values.insert(values.end(), value.begin(), value.end());
  }
  std::vector<uint8_t> update(records.begin() + 2 * size, records.begin() + 3 * size);
  std::vector<uint8_t> update_mark(bookmarks.begin() + 2 * key, bookmarks.begin() + 3 * key);
  // Starts at -1 so that the 0 expected below must have been written by the call.
  count = -1;
  cursor.UpdateRecordBlock(count, values.data(), update_mark.data(), update);
  EXPECT_EQ(count, 0);
  // On return the start of each record entry holds its outcome: a status byte, then a four-byte
  // little-endian error code at offset 1.
  EXPECT_EQ(update[0], 2);
  EXPECT_EQ(LoadLE32(update.data() + 1), TAVRIX_KEYORRECDELETED);

  // Refresh: the changed record's new image, the deleted one gone.
  std::vector<uint8_t> refresh(records.begin() + 2 * size, records.end());
  std::vector<uint8_t> refresh_marks(bookmarks.begin() + 2 * key, bookmarks.end());
  cursor.RefreshRecordBlock(2, refresh.data(), refresh_marks.data());
  EXPECT_EQ(refresh[0], 0);
  EXPECT_EQ(FindRowOf(cursor, std::span<const uint8_t>(refresh.data(), size)).Name, "X");
  EXPECT_EQ(refresh[size], 1);
  EXPECT_EQ(LoadLE32(refresh.data() + size + 1), TAVRIX_KEYORRECDELETED);

  // Delete one existing and one vanished record.
  std::vector<uint8_t> doomed(records.begin() + size, records.begin() + 2 * size);
  // The two entries are records 20 and 40, put side by side; their bookmarks are joined in the
  // same order, since entry and bookmark are matched by position.
  doomed.insert(doomed.end(), records.begin() + 3 * size, records.end());
  std::vector<uint8_t> doomed_marks(bookmarks.begin() + key, bookmarks.begin() + 2 * key);
  doomed_marks.insert(doomed_marks.end(), bookmarks.begin() + 3 * key, bookmarks.end());
  int32_t deleted = -1;
  cursor.DeleteRecordBlock(2, deleted, doomed_marks.data(), doomed.data());
  EXPECT_EQ(deleted, 1);
  // Status 1 marks both the record just deleted and the one already gone. The error code in the
  // second entry and the count of 1 tell them apart.
  EXPECT_EQ(doomed[0], 1);
  EXPECT_EQ(doomed[size], 1);
  EXPECT_EQ(LoadLE32(doomed.data() + size + 1), TAVRIX_KEYORRECDELETED);
  // Four records less 40, deleted by the other cursor, and 20, deleted here, leaves 10 and 30.
  EXPECT_EQ(cursor.GetRecordCount(), 2u);

  // Add with packed values (a new ID), then update it through its bookmark.
  StoreLE32(values.data() + 1, 99);
  std::vector<uint8_t> record(size, 0);
  std::vector<uint8_t> mark(key, 0);
  cursor.AddRecordBlock(count, values.data(), mark.data(), record);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(record[0], 0);
  EXPECT_EQ(cursor.GetRecordCount(), 3u);
  std::vector<uint8_t> current(size, 0);
  ASSERT_TRUE(cursor.SetToBookmark(mark.data(), false));
  // The update needs the image as it is stored now; a stale one was refused above.
  cursor.GetCurRecord(current, false);
  // The offset is the ID's leading byte, its four value bytes and NAME's leading byte: 1 + 4 + 1 =
  // 6.
  values[1 + 4 + 1] = 'Q';  // NAME's first character
  cursor.UpdateRecordBlock(count, values.data(), mark.data(), current);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(current[0], 0);
  ASSERT_TRUE(cursor.SetToBookmark(mark.data(), false));
  EXPECT_EQ(FindRowOf(cursor, cursor.GetRecordBuffer()).Name->front(), 'Q');
  // A duplicate in the unique primary index fails the add with its code.
  cursor.AddRecordBlock(count, values.data(), mark.data(), record);
  EXPECT_EQ(count, 0);
  // `values` still carries ID 99, which the first add stored, so this add collides. Status 2 is
  // the same one the refused update gave, with a different code behind it.
  EXPECT_EQ(record[0], 2);
  EXPECT_EQ(LoadLE32(record.data() + 1), TAVRIX_KEYVIOL);
}

}  // namespace
}  // namespace tavrix

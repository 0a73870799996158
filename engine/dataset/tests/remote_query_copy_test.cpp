// A server's row copied into the local table of a remote query's result: the copy reads no
// more of the row than the server's definition gives, whatever sizes the server claims.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_structure.h"
#include "engine/dataset/remote_query_result.h"
#include "engine/dataset/tests/cursor_dataset_helpers.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"

namespace tavrix {
namespace {

struct RemoteQueryCopyTest : CursorDataSetFixture {
  RemoteQueryCopyTest() : cursor(Directory(), true) {
    cursor.SetTableName("Kopya");
    cursor.Exclusive = true;
    TTableStructure structure;
    structure.Fields = {TFieldDefinition::Make(1, "SAYI", FLD_INTEGER),
                        TFieldDefinition::Make(2, "BAYT", FLD_BYTES, 0, 64),
                        TFieldDefinition::Make(3, "AD", FLD_STRING, 0, 40)};
    cursor.CreateTable(structure);
    cursor.Open();
  }
  ~RemoteQueryCopyTest() override { cursor.Close(); }
  TDataCursor cursor;
};

// The server's definitions claim fewer stored bytes than their types and sizes hold: each value
// is taken from the row as far as the server's definition goes, the rest zeros, and nothing past
// the row is read.
TEST_F(RemoteQueryCopyTest, ShortStoredSizesFromTheServerReadOnlyTheRow) {
  struct TCase {
    int32_t number;
    TFieldDefinition field;
    std::vector<uint8_t> expected;
  } cases[] = {
      {1, TFieldDefinition::Make(1, "SAYI", FLD_INTEGER), {7, 0, 0, 0}},
      {2, TFieldDefinition::Make(2, "BAYT", FLD_BYTES, 0, 64), std::vector<uint8_t>(64, 0)},
      {3, TFieldDefinition::Make(3, "AD", FLD_STRING, 0, 40), {'a', 0}},
  };
  cases[1].expected[0] = 7;
  for (TCase& c : cases) {
    SCOPED_TRACE(c.number);
    c.field.SetOffset(0);
    c.field.SetStorageSize(1);
    // Exactly the has-value byte and the one stored byte the server's definition gives.
    const std::vector<uint8_t> row = {1, uint8_t(c.number == 3 ? 'a' : 7)};
    std::vector<uint8_t> record(cursor.GetRecordSize());
    cursor.InitNewRecord(record);
    CopyServerValue(cursor, c.number, c.field, row, record);
    std::vector<uint8_t> value(cursor.GetFieldDef(c.number).StorageSize() + 1, 0xEE);
    bool is_null = true;
    cursor.GetFieldData(c.number, record, is_null, value.data());
    EXPECT_FALSE(is_null);
    value.resize(c.expected.size());
    EXPECT_EQ(value, c.expected);
  }
  // A definition past the row is refused; a null value leaves the field null.
  TFieldDefinition past = TFieldDefinition::Make(1, "SAYI", FLD_INTEGER);
  past.SetOffset(1);
  std::vector<uint8_t> record(cursor.GetRecordSize());
  cursor.InitNewRecord(record);
  try {
    CopyServerValue(cursor, 1, past, std::vector<uint8_t>{1, 2, 3, 4}, record);
    ADD_FAILURE() << "a value past the row was copied";
  } catch (const ETavrixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TAVRIX_UNCOMPRESS);
  }
  past.SetOffset(0);
  CopyServerValue(cursor, 1, past, std::vector<uint8_t>{0, 9, 9, 9, 9}, record);
  bool is_null = false;
  int32_t number = 0;
  cursor.GetFieldData(1, record, is_null, reinterpret_cast<uint8_t*>(&number));
  EXPECT_TRUE(is_null);
}

}  // namespace
}  // namespace tavrix

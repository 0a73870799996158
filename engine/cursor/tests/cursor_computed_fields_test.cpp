// Computed fields evaluated through the expression layer over a cursor's record, and the
// record hash with BLOB fields, whose contents never count.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/md5.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/expr_verifier.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/text_utils.h"

namespace tavrix {
namespace {

// Columns of an expression are the cursor's fields by name, numbered by position.
class TFieldColumns final : public TExpColumnResolver {
 public:
  explicit TFieldColumns(const TDataCursor& cursor) : cursor_(cursor) {}
  bool ResolveColumn(TExpToken& column) override {
    const auto fields = cursor_.FieldDefinitions();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!SameTextAscii(fields[i].Name(), column.ColumnName)) continue;
      column.FieldNumber = uint16_t(i + 1);
      column.Type = fields[i].Type();
      column.SubType = fields[i].Subtype();
      column.Size = fields[i].StorageSize();
      column.Scale = fields[i].Scale();
      return true;
    }
    return false;
  }

 private:
  const TDataCursor& cursor_;
};

TExpTreePtr Compile(const std::string& text, const TDataCursor& cursor) {
  TExpressionParser parser;
  parser.ErrorCode = TAVRIX_SQLPARSE;
  parser.ContextText = kSqlContext;
  parser.SetText(text);
  parser.NextToken();
  TExpTreePtr tree = parser.ParseCompleteExpression(PARSE_EXTENDED);
  TFieldColumns columns(cursor);
  TExpressionVerifier verifier;
  verifier.ErrorCode = TAVRIX_SQLPARSE;
  verifier.ContextText = kSqlContext;
  verifier.SetColumnCallback(&columns);
  verifier.Verify(tree.get(), false, true);
  return tree;
}

struct CursorComputedFields : CursorDatabaseFixture {
  // QTY integer, PRICE float, NAME varchar(10); computed TOTAL = QTY * PRICE and LABEL = NAME || '!'.
  TDataCursor& Lines() {
    TTableStructure s;
    s.Fields.push_back(TFieldDefinition::Make(1, "QTY", FLD_INTEGER));
    s.Fields.push_back(TFieldDefinition::Make(2, "PRICE", FLD_FLOAT));
    s.Fields.push_back(TFieldDefinition::Make(3, "NAME", FLD_STRING, 0, 10));
    Create("Lines", s);
    TDataCursor& cursor = Open("Lines");
    std::vector<TFieldDefinition> fields(cursor.FieldDefinitions().begin(), cursor.FieldDefinitions().end());
    TFieldDefinition total = TFieldDefinition::Make(4, "TOTAL", FLD_FLOAT);
    total.SetComputed(true);
    fields.push_back(total);
    TFieldDefinition label = TFieldDefinition::Make(5, "LABEL", FLD_STRING, 0, 12);
    label.SetComputed(true);
    fields.push_back(label);
    cursor.InstallFieldDefinitions(fields);
    total_tree = Compile("QTY * PRICE", cursor);
    label_tree = Compile("NAME || '!'", cursor);
    fields.assign(cursor.FieldDefinitions().begin(), cursor.FieldDefinitions().end());
    fields[3].Expression = total_tree.get();
    fields[4].Expression = label_tree.get();
    cursor.InstallFieldDefinitions(fields);
    return cursor;
  }
  double Total(TDataCursor& cursor, std::span<const uint8_t> record) {
    bool is_null = true;
    uint8_t value[8] = {};
    cursor.GetFieldData(4, record, is_null, value);
    return is_null ? -1 : LoadLEDouble(value);
  }
  TExpTreePtr total_tree;
  TExpTreePtr label_tree;
};

TEST_F(CursorComputedFields, WritingAStoredFieldEvaluatesTheComputedOnes) {
  TDataCursor& cursor = Lines();
  ASSERT_TRUE(cursor.HasComputedFields());
  TRecordBytes record(cursor.GetRecordSize());
  SetInt(cursor, record, "QTY", 3);
  uint8_t price[8];
  StoreLEDouble(price, 2.5);
  cursor.SetFieldData(2, record, false, false, price);
  EXPECT_EQ(Total(cursor, record), 7.5);
  SetText(cursor, record, "NAME", "kalem");
  EXPECT_EQ(GetText(cursor, record, "LABEL"), "kalem!");
  // A NULL operand makes the result NULL.
  SetNull(cursor, record, "QTY");
  EXPECT_EQ(Total(cursor, record), -1);
  // Computed fields are written only when forced.
  StoreLEDouble(price, 99);
  cursor.SetFieldData(4, record, false, false, price);
  EXPECT_EQ(Total(cursor, record), -1);
  cursor.SetFieldData(4, record, false, true, price);
  EXPECT_EQ(Total(cursor, record), 99);
}

TEST_F(CursorComputedFields, AStoredRecordReadsBackWithItsComputedFields) {
  TDataCursor& cursor = Lines();
  TRecordBytes record = NewRecord(cursor);
  SetInt(cursor, record, "QTY", 4);
  uint8_t price[8];
  StoreLEDouble(price, 0.25);
  cursor.SetFieldData(2, record, false, false, price);
  cursor.AppendRecord(record);
  cursor.ReadRecordBySlot(1);
  EXPECT_EQ(Total(cursor, cursor.GetRecordBuffer()), 1.0);
}

TEST_F(CursorComputedFields, ColumnsReadTheTableFieldsOfTheRecord) {
  TDataCursor& cursor = Lines();
  TRecordBytes record(cursor.GetRecordSize());
  SetInt(cursor, record, "QTY", 2);
  TExpToken column;
  column.FieldNumber = 1;
  EXPECT_TRUE(cursor.ReadFieldForCompute(record, column));
  EXPECT_EQ(column.NullFlag, 0);
  EXPECT_EQ(LoadLE32(column.Data()), 2u);
}

TEST_F(CursorDatabaseFixture, TheRecordHashLeavesBlobContentsOut) {
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "NAME", FLD_STRING, 0, 10));
  s.Fields.push_back(TFieldDefinition::Make(2, "NOTE", FLD_BLOB, SUB_MEMO));
  s.Fields.push_back(TFieldDefinition::Make(3, "QTY", FLD_INTEGER));
  Create("Notes", s);
  TDataCursor& cursor = Open("Notes");
  TRecordBytes a = NewRecord(cursor);
  SetText(cursor, a, "NAME", "AYNI");
  SetInt(cursor, a, "QTY", 5);
  TRecordBytes b = a;
  const uint16_t note = cursor.GetFieldDef(2).Offset();
  // Two records that differ only in their BLOB references and revisions.
  a[note] = 1;
  StoreLE32(&a[note + 1], 7);
  StoreLE32(&a[note + 5], 3);
  b[note] = 1;
  StoreLE32(&b[note + 1], 12);
  StoreLE32(&b[note + 5], 9);
  const TMD5Digest hash = cursor.ComputeRecordHash(a);
  EXPECT_EQ(cursor.ComputeRecordHash(b), hash);
  // The digest is MD5 over the record from byte 25 with the BLOB field zeroed.
  TRecordBytes masked = a;
  std::memset(&masked[note], 0, 9);
  TMD5Digest expected{};
  MD5Buffer(masked.data() + 25, cursor.GetRecordSize() - 25, expected);
  EXPECT_EQ(hash, expected);
  SetInt(cursor, b, "QTY", 6);
  EXPECT_NE(cursor.ComputeRecordHash(b), hash);
}

}  // namespace
}  // namespace tavrix

// Computed fields evaluated through the expression layer over a cursor's record, and the
// record hash with BLOB fields, whose contents never count.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/md5.h"
#include "engine/cursor/maintenance/cursor_optimize.h"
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
  // QTY integer, PRICE float, NAME varchar(10), all stored.
  TDataCursor& StoredLines(const std::string& name) {
    TTableStructure s;
    s.Fields.push_back(TFieldDefinition::Make(1, "QTY", FLD_INTEGER));
    s.Fields.push_back(TFieldDefinition::Make(2, "PRICE", FLD_FLOAT));
    s.Fields.push_back(TFieldDefinition::Make(3, "NAME", FLD_STRING, 0, 10));
    Create(name, s);
    return Open(name);
  }
  // StoredLines with computed TOTAL = QTY * PRICE and LABEL = NAME || '!'.
  TDataCursor& Lines() {
    TDataCursor& cursor = StoredLines("Lines");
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
  static void SetQtyPrice(TDataCursor& cursor, TRecordBytes& record, int32_t qty, double price) {
    SetInt(cursor, record, "QTY", qty);
    uint8_t bytes[8];
    StoreLEDouble(bytes, price);
    cursor.SetFieldData(2, record, false, false, bytes);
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
  SetQtyPrice(cursor, record, 4, 0.25);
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

// The digest as defined: MD5 from byte 25 to the stored record's end over a copy holding only the
// fields that are neither BLOBs nor hidden (has-value byte and value), zeros elsewhere.
TMD5Digest HashedCopyDigest(const TDataCursor& cursor, const TRecordBytes& record) {
  TRecordBytes copy(record.size(), 0);
  for (const TFieldDefinition& field : cursor.FieldDefinitions())
    if (field.Type() != FLD_BLOB && !field.HiddenMark())
      std::memcpy(&copy[field.Offset()], &record[field.Offset()], field.StorageSize() + 1u);
  TMD5Digest digest{};
  MD5Buffer(copy.data() + 25, cursor.GetRecordSize() - 25u, digest);
  return digest;
}

// Records of every field type with values, nulls, BLOB references and bytes between and after
// the fields set or left zero: each gives the hashed copy's digest, and a cursor opened on another
// table of the same record size does not reuse the first table's layout.
TEST_F(CursorDatabaseFixture, TheRecordHashIsTheHashedCopysOnEveryKindOfRecord) {
  TTableStructure every;
  const uint8_t types[] = {FLD_STRING,  FLD_DATE,     FLD_BOOLEAN, FLD_SMALLINT, FLD_INTEGER,
                           FLD_FLOAT,   FLD_DECIMAL,  FLD_BYTES,   FLD_TIME,     FLD_TIMESTAMP,
                           FLD_WORD,    FLD_VARBYTES, FLD_LARGEINT};
  const auto add = [&](uint8_t type, uint8_t subtype, uint16_t size) {
    const int16_t number = int16_t(every.Fields.size() + 1);
    every.Fields.push_back(TFieldDefinition::Make(number, "F" + std::to_string(number), type, subtype, size));
  };
  for (const uint8_t type : types) {
    add(type, 0, type == FLD_STRING ? 9 : type == FLD_BYTES ? 5 : type == FLD_VARBYTES ? 7 : 0);
    if (every.Fields.size() == 3) add(FLD_BLOB, SUB_MEMO, 0);
    if (every.Fields.size() == 9) add(FLD_BLOB, SUB_GRAPHIC, 0);
  }
  Create("Every", every);
  // Two tables of one record size whose BLOB lies where the other's text does.
  TTableStructure first;
  first.Fields.push_back(TFieldDefinition::Make(1, "NAME", FLD_STRING, 0, 10));
  first.Fields.push_back(TFieldDefinition::Make(2, "NOTE", FLD_BLOB, SUB_MEMO));
  first.Fields.push_back(TFieldDefinition::Make(3, "QTY", FLD_INTEGER));
  Create("First", first);
  TTableStructure second;
  second.Fields.push_back(TFieldDefinition::Make(1, "NOTE", FLD_BLOB, SUB_MEMO));
  second.Fields.push_back(TFieldDefinition::Make(2, "NAME", FLD_STRING, 0, 10));
  second.Fields.push_back(TFieldDefinition::Make(3, "QTY", FLD_INTEGER));
  Create("Second", second);

  std::mt19937 random(71);
  const auto fill = [&](TRecordBytes& record, size_t from, size_t length) {
    for (size_t i = from; i < from + length; ++i) record[i] = uint8_t(random());
  };
  // Each record: every field null, set or (BLOBs) referenced at random; the unfielded bytes set
  // in one of three.
  const auto records = [&](TDataCursor& cursor) {
    std::vector<TRecordBytes> made{NewRecord(cursor)};
    for (int32_t n = 0; n < 300; ++n) {
      TRecordBytes record(cursor.GetRecordSize(), 0);
      if (n % 3 == 0) fill(record, 25, record.size() - 25);
      for (const TFieldDefinition& field : cursor.FieldDefinitions()) {
        std::memset(&record[field.Offset()], 0, field.StorageSize() + 1u);
        if (random() % 2 == 0) continue;
        record[field.Offset()] = 1;
        fill(record, field.Offset() + 1u, field.StorageSize());
      }
      made.push_back(record);
    }
    return made;
  };

  TDataCursor& cursor = Open("Every");
  ASSERT_GT(cursor.GetBlobFieldCount(), 0);
  for (const TRecordBytes& record : records(cursor)) {
    SCOPED_TRACE(::testing::PrintToString(record));
    EXPECT_EQ(cursor.ComputeRecordHash(record), HashedCopyDigest(cursor, record));
  }
  cursor.Close();

  TDataCursor& other = Open("First");
  TRecordBytes a = NewRecord(other);
  SetText(other, a, "NAME", "ABCDEFGHIJ");
  SetInt(other, a, "QTY", 5);
  EXPECT_EQ(other.ComputeRecordHash(a), HashedCopyDigest(other, a));
  other.Close();
  other.SetTableName("Second");
  other.Open();
  ASSERT_EQ(other.GetRecordSize(), a.size());
  // Zero where the first table's BLOB and padding are, a reference in the second's BLOB.
  TRecordBytes b = NewRecord(other);
  SetInt(other, b, "QTY", 5);
  const uint16_t note = other.GetFieldDef(1).Offset();
  b[note] = 1;
  StoreLE32(&b[note + 1], 7);
  EXPECT_EQ(other.ComputeRecordHash(b), HashedCopyDigest(other, b));
}

// A target with computed fields is written field by field: each stored write evaluates them
// again, so the copy holds what they give over the copied values.
TEST_F(CursorComputedFields, ARecordCopiedIntoATargetWithComputedFieldsHasThemEvaluated) {
  TDataCursor& source = StoredLines("Source");
  TDataCursor& target = Lines();
  TRecordBytes from = NewRecord(source);
  SetQtyPrice(source, from, 6, 1.5);
  SetText(source, from, "NAME", "silgi");
  TRecordCopier copier(source, {1, 2, 3}, target);
  TRecordBytes to = NewRecord(target);
  copier.Copy(from, to);
  EXPECT_EQ(Total(target, to), 9.0);
  EXPECT_EQ(GetText(target, to, "LABEL"), "silgi!");
  EXPECT_EQ(GetText(target, to, "NAME"), "silgi");
}

}  // namespace
}  // namespace tavrix

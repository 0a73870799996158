// The value of one number field and a constant worked out on the record's bytes, against the
// evaluator over the same prepared tree and the field write an UPDATE makes of its result:
// every plain number type with its boundaries and NULLs, NaN and infinities, '+', '-' and '*'
// with the constant on either side, results that wrap, and the trees left to the evaluator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/cursor/quick_arithmetic.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/lib/field_types.h"

namespace tavrix {
namespace {

using TColumn = TStoredColumn;

std::vector<TColumn> Columns() {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  return {
      {"S", FLD_SMALLINT, 0, AllBytes<int16_t>({-32768, -1, 0, 1, 2, 32767})},
      {"W", FLD_WORD, 0, AllBytes<uint16_t>({0, 1, 2, 32768, 65535})},
      {"I", FLD_INTEGER, 0, AllBytes<int32_t>({INT32_MIN, -1, 0, 1, 2, 19, INT32_MAX})},
      {"A", FLD_INTEGER, SUB_AUTOINC, AllBytes<int32_t>({1, 2, 3, 1000})},
      {"L", FLD_LARGEINT, 0,
       AllBytes<int64_t>({INT64_MIN, -1, 0, 1, (int64_t{1} << 53) + 1, int64_t{1} << 53, INT64_MAX})},
      {"F", FLD_FLOAT, 0,
       AllBytes<double>({-0.0, 0.0, 0.1, 1.0, 19.99, 1e300, -1e300, kInf, -kInf, std::nan(""), 9007199254740992.0,
                         9223372036854775807.0})},
      {"M", FLD_FLOAT, SUB_MONEY, AllBytes<double>({0.0, 0.005, 19.98, 19.99, -0.01, 1e15, 2.0})},
      {"D", FLD_DATE, 0, AllBytes<int32_t>({0, 1, 738000})},
      {"B", FLD_BOOLEAN, 0, AllBytes<int16_t>({0, 1})},
      // Targets of each result type, and one no result is written into without a conversion.
      {"TS", FLD_SMALLINT, 0, AllBytes<int16_t>({7})},
      {"TI", FLD_INTEGER, 0, AllBytes<int32_t>({7})},
      {"TL", FLD_LARGEINT, 0, AllBytes<int64_t>({7})},
      {"TF", FLD_FLOAT, 0, AllBytes<double>({7.0})},
  };
}

struct QuickArithmetic : CursorDatabaseFixture {
  static constexpr int32_t kRows = 63;

  TDataCursor& Table() {
    TTableStructure s;
    const std::vector<TColumn> columns = Columns();
    AddColumnFields(s, columns);
    Create("QA", s);
    TDataCursor& cursor = Open("QA");
    AppendColumnRows(cursor, columns, kRows, 8);
    return cursor;
  }
};

// The arithmetic node of "<value> <> <value>", typed by the type checker as an UPDATE's value is.
TExpTreePtr PreparedValue(TDataCursor& cursor, const std::string& value, TExpToken*& node) {
  TExpTreePtr tree = cursor.PrepareFilter(cursor.ParseFilterExpression(value + " <> " + value), false, false);
  node = tree->Left;
  return tree;
}

TEST_F(QuickArithmetic, StoresWhatTheEvaluatorsValueWrites) {
  TDataCursor& cursor = Table();
  const std::vector<TRecordBytes> records = RecordsBySlot(cursor);
  ASSERT_EQ(records.size(), size_t(kRows));
  const std::vector<std::string> constants = {"0",          "1",           "-1",         "2",
                                              "32767",      "65535",       "2147483647", "-2147483648",
                                              "9007199254740993", "9223372036854775807", "1.5", "0.1",
                                              "19.99",      "1e300",       "0.005"};
  TRecordColumns fetcher(cursor);
  int32_t taken = 0;
  int32_t left_alone = 0;
  std::vector<uint8_t> types_taken;
  for (const TColumn& column : Columns()) {
    if (column.Name[0] == 'T') continue;
    for (const std::string& constant : constants)
      for (const char* op : {"+", "-", "*"})
        for (const bool constant_first : {false, true}) {
          const std::string text = constant_first ? constant + " " + op + " " + column.Name
                                                  : std::string(column.Name) + " " + op + " " + constant;
          TExpToken* value = nullptr;
          TExpTreePtr tree;
          try {
            tree = PreparedValue(cursor, text, value);
          } catch (const std::exception&) {
            continue;  // a pair the type checker refuses
          }
          for (const char* target_name : {"TS", "TI", "TL", "TF", "M"}) {
            const TFieldDefinition& target = *cursor.FindFieldDef(target_name);
            const std::optional<TQuickArithmetic> quick = TQuickArithmetic::Of(cursor, value, target);
            if (!quick) {
              ++left_alone;
              continue;
            }
            ASSERT_EQ(target.Type(), value->Type) << text << " into " << target_name;
            ++taken;
            types_taken.push_back(column.Type);
            for (size_t r = 0; r < records.size(); ++r) {
              EvaluateExpression(value, TExpEvaluation{records[r].data(), cursor.GetLocaleID(), &fetcher});
              TRecordBytes expected = records[r];
              cursor.SetFieldData(target.Number(), expected, value->NullFlag != 0, false,
                                  value->NullFlag != 0 ? nullptr : value->Data());
              TRecordBytes stored = records[r];
              quick->Store(records[r], stored);
              ASSERT_EQ(stored, expected) << text << " into " << target_name << ", record " << r + 1;
            }
          }
        }
  }
  EXPECT_GT(taken, 300);
  EXPECT_GT(left_alone, 0);
  for (const uint8_t type : {FLD_SMALLINT, FLD_WORD, FLD_INTEGER, FLD_LARGEINT, FLD_FLOAT})
    EXPECT_NE(std::find(types_taken.begin(), types_taken.end(), type), types_taken.end()) << int(type);
  // The field beside itself, a DATE, a BOOLEAN, division and MOD stay with the evaluator.
  for (const std::string text : {"I + I", "D + 1", "I / 2", "I MOD 2", "-I"}) {
    TExpToken* value = nullptr;
    const TExpTreePtr tree = PreparedValue(cursor, text, value);
    EXPECT_FALSE(TQuickArithmetic::Of(cursor, value, *cursor.FindFieldDef("TI"))) << text;
    EXPECT_FALSE(TQuickArithmetic::Of(cursor, value, *cursor.FindFieldDef("TF"))) << text;
  }
  TExpToken* value = nullptr;
  const TExpTreePtr tree = PreparedValue(cursor, "M + 1", value);
  EXPECT_TRUE(TQuickArithmetic::Of(cursor, value, *cursor.FindFieldDef("M")));
  EXPECT_FALSE(TQuickArithmetic::Of(cursor, value, *cursor.FindFieldDef("TI")));
}

}  // namespace
}  // namespace tavrix

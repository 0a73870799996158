// The comparison of one number field with a constant, tested on the record's bytes, against the
// evaluator over the same prepared tree: every stored number type with its boundaries, NULLs,
// NaN and infinities, each comparison operator, the constant on either side, constants that a
// double holds only roughly; and the filter's count through a scan against the evaluator's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/filter/quick_comparison.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/cursor/visible_record_walk.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"

namespace tavrix {
namespace {

using TColumn = TStoredColumn;

// The order matters: M is the tenth entry, and the tests that change records write it as field 10,
// so a column inserted ahead of it would shift what they write. L holds both 2^53 and 2^53 + 1,
// which become the same number once converted to a double.
std::vector<TColumn> Columns() {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  return {
      {"S", FLD_SMALLINT, 0, AllBytes<int16_t>({-32768, -1, 0, 1, 2, 32767})},
      {"W", FLD_WORD, 0, AllBytes<uint16_t>({0, 1, 2, 32768, 65535})},
      {"I", FLD_INTEGER, 0, AllBytes<int32_t>({INT32_MIN, -1, 0, 1, 2, 19, 20, INT32_MAX})},
      {"A", FLD_INTEGER, SUB_AUTOINC, AllBytes<int32_t>({1, 2, 3, 1000})},
      {"L", FLD_LARGEINT, 0,
       AllBytes<int64_t>({INT64_MIN, -1, 0, 1, 2, (int64_t{1} << 53) + 1, int64_t{1} << 53, INT64_MAX})},
      {"D", FLD_DATE, 0, AllBytes<int32_t>({0, 1, 2, 738000, 738001})},
      {"T", FLD_TIME, 0, AllBytes<int32_t>({0, 1, 2, 86399999})},
      {"TS", FLD_TIMESTAMP, 0, AllBytes<double>({0.0, 1.5, 2.0, -1.0, 6.3e13, nan})},
      {"F", FLD_FLOAT, 0,
       AllBytes<double>({-0.0, 0.0, 0.1, 1.0, 2.0, 19.99, 19.990000000000002, 1e300, -1e300, kInf, -kInf, nan,
                         9007199254740992.0, 9223372036854775807.0})},
      {"M", FLD_FLOAT, SUB_MONEY, AllBytes<double>({0.0, 0.005, 19.98, 19.99, 20.0, -0.01, 1e15, 2.0})},
      {"B", FLD_BOOLEAN, 0, AllBytes<int16_t>({0, 1})},
  };
}

// Supplies the one table that the tests share in layout. Each test builds its own copy through
// Table() and opens further cursors on it by name.
struct QuickComparison : CursorDatabaseFixture {
  static constexpr int32_t kRows = 77;

  // The table "Q", or "QE" enciphered.
  TDataCursor& Table(bool enciphered = false) {
    TTableStructure s;
    s.Encrypted = enciphered;
    if (enciphered) s.Password = "gizli";
    const std::vector<TColumn> columns = Columns();
    AddColumnFields(s, columns);
    // The two kinds have separate names, so one test can create both.
    const std::string name = enciphered ? "QE" : "Q";
    Create(name, s);
    TDataCursor& cursor = Open(name);
    AppendColumnRows(cursor, columns, kRows, 9);
    return cursor;
  }

  // Entry r is the record of slot r + 1, which is why failure messages print r + 1. Slots of
  // deleted records are included, so a caller that deletes must skip them by status.
  static std::vector<TRecordBytes> Records(TDataCursor& cursor) { return RecordsBySlot(cursor); }
};

// Runs each column against each constant, operator and operand order as filter text. Where a quick
// comparison can be made from the prepared tree, its answer on the raw record bytes must equal the
// evaluator's answer on the same tree, record by record.
TEST_F(QuickComparison, AnswersAsTheEvaluatorOverEveryStoredNumberType) {
  TDataCursor& cursor = Table();
  const std::vector<TRecordBytes> records = Records(cursor);
  // Without rows the comparison loops below would pass without testing anything.
  ASSERT_EQ(records.size(), size_t(kRows));
  const std::vector<std::string> constants = {
      "0",    "1",          "2",          "-1",         "19",        "19.99",      "0.1",        "1.5",
      "0.005", "32767",     "32768",      "65535",      "2147483647", "-2147483648", "738000",    "86399999",
      "9007199254740993", "9007199254740992", "9223372036854775807", "1000000000000000", "63000000000000"};
  const std::vector<std::string> operators = {"=", "<>", ">", "<", ">=", "<="};
  TRecordColumns fetcher(cursor);
  // These counters, and column_taken per column, show that the fast path was really exercised; if
  // it declined every tree, the loops alone would still pass.
  int32_t taken = 0;
  int32_t left_alone = 0;
  // Dates, times and timestamps are written as such.
  const std::vector<std::string> moments = {"'2021-06-01'", "'1/1/0001'", "'2021-06-01 10:00:00'", "'10:00:00'",
                                            "'00:00:00'", "'0001-01-01'", "'2020-06-15 00:00:00.001'"};
  for (const TColumn& column : Columns()) {
    int32_t column_taken = 0;
    const bool moment = column.Type == FLD_DATE || column.Type == FLD_TIME || column.Type == FLD_TIMESTAMP;
    for (const std::string& constant : moment ? moments : constants) {
      for (const std::string& op : operators) {
        for (const bool constant_first : {false, true}) {
          // The operator is not mirrored here, so "I > 2" and "2 > I" are different questions.
          // That does no harm, because both answers compared below come from the same tree.
          const std::string text = constant_first ? constant + " " + op + " " + column.Name
                                                  : std::string(column.Name) + " " + op + " " + constant;
          TExpTreePtr tree;
          try {
            tree = cursor.PrepareFilter(cursor.ParseFilterExpression(text), false, false);
          } catch (const std::exception&) {
            continue;  // a pair the type checker refuses
          }
          const std::optional<TQuickComparison> quick = TQuickComparison::Of(cursor, tree.get());
          if (!quick) {
            ++left_alone;
            continue;
          }
          ++taken;
          ++column_taken;
          for (size_t r = 0; r < records.size(); ++r) {
            // The evaluation leaves its result in the tree, where ConditionHolds reads it, so it
            // has to run for each record before the two answers are compared.
            EvaluateExpression(tree.get(), TExpEvaluation{records[r].data(), cursor.GetLocaleID(), &fetcher});
            ASSERT_EQ(quick->Holds(records[r]), ConditionHolds(*tree)) << text << ", record " << r + 1;
          }
        }
      }
    }
    // Each column must have been taken at least once, except the BOOLEAN one, which must never be:
    // for B both sides of this equality are false.
    EXPECT_EQ(column_taken > 0, column.Type != FLD_BOOLEAN) << column.Name;
  }
  // The most that could be taken is 2016: seven number columns with 21 constants, six operators
  // and two orders make 1764, and three date and time columns with seven constants make 252. The
  // bound thus fails if about half of them stop being taken.
  EXPECT_GT(taken, 1000);
  EXPECT_GT(left_alone, 0);
  // Shapes that must get a quick comparison: one number field and one constant, in either order.
  for (const std::string text : {"M > 19.99", "19.99 < M", "I >= 2", "L <> 9007199254740993"}) {
    const TExpTreePtr tree = cursor.PrepareFilter(cursor.ParseFilterExpression(text), false, false);
    EXPECT_TRUE(TQuickComparison::Of(cursor, tree.get())) << text;
  }
  // Shapes that must be declined: a BOOLEAN field, two fields, arithmetic on the field, a negation
  // and a conjunction.
  for (const std::string text : {"B = 1", "M > I", "M + 1 > 2", "NOT (M > 2)", "M > 2 AND I < 5"}) {
    const TExpTreePtr tree = cursor.PrepareFilter(cursor.ParseFilterExpression(text), false, false);
    EXPECT_FALSE(TQuickComparison::Of(cursor, tree.get())) << text;
  }
}

// The comparison as the evaluator and the fast test answer it on every record.
void ExpectSameAnswers(TDataCursor& cursor, TExpToken* tree, const std::vector<TRecordBytes>& records,
                       const std::string& what) {
  // The comparison is made from the tree as it stands, so callers finish altering the tree before
  // they call. A failed ASSERT leaves only this helper; the caller goes on with its next tree.
  const std::optional<TQuickComparison> quick = TQuickComparison::Of(cursor, tree);
  ASSERT_TRUE(quick) << what;
  TRecordColumns fetcher(cursor);
  for (size_t r = 0; r < records.size(); ++r) {
    EvaluateExpression(tree, TExpEvaluation{records[r].data(), cursor.GetLocaleID(), &fetcher});
    ASSERT_EQ(quick->Holds(records[r]), ConditionHolds(*tree)) << what << ", record " << r + 1;
  }
}

// Trees as other owners hand them over: the constant on the left, and a constant of another
// number type than the field's (an integer beside a double field: compared in long doubles,
// where 2^53 + 1 is not 2^53).
TEST_F(QuickComparison, AnswersAsTheEvaluatorWithTheConstantLeftOrOfAnotherType) {
  TDataCursor& cursor = Table();
  const std::vector<TRecordBytes> records = Records(cursor);
  // Each operator is paired with the one that gives the same answer once the operands change
  // places: c > F is F < c.
  const std::vector<std::pair<std::string, std::string>> mirrored = {
      {"=", "="}, {"<>", "<>"}, {">", "<"}, {"<", ">"}, {">=", "<="}, {"<=", ">="}};
  // The index k runs over this list and the next one together, so both must keep the same length.
  // The double 9.3e18 lies above INT64_MAX, which is about 9.22e18, so no 64-bit integer equals
  // it.
  const std::vector<int64_t> integers = {0, -1, 2, 19, (int64_t{1} << 53) + 1, int64_t{1} << 53, INT64_MAX};
  const std::vector<double> doubles = {0.5, -0.0, 2.0, 9007199254740992.0, 9.3e18, std::nan(""),
                                       std::numeric_limits<double>::infinity()};
  for (const std::string column : {"S", "W", "I", "L", "F", "M", "TS"}) {
    const bool double_field = column == "F" || column == "M" || column == "TS";
    // The seed only gives the tree its shape and gets it past the type checker; its value and type
    // are overwritten below.
    const std::string seed = column == "TS" ? " '2021-06-01 10:00:00'" : " 1";
    for (const auto& [op, other_way] : mirrored) {
      for (size_t k = 0; k < integers.size(); ++k) {
        for (const bool constant_first : {false, true}) {
          // "c op F" is "F other_way c" with its operands swapped.
          const std::string text = column + " " + (constant_first ? other_way : op) + seed;
          const TExpTreePtr tree = cursor.PrepareFilter(cursor.ParseFilterExpression(text), false, false);
          TExpToken& constant = *tree->Right;
          ASSERT_EQ(constant.Kind, EXP_CONSTANT) << text;
          // A field stored as a double gets an integer constant and an integer field gets a double
          // one, so the two operands always differ in type.
          if (double_field) {
            constant.Type = FLD_LARGEINT;
            StoreLE64(constant.Data(), uint64_t(integers[k]));
          } else {
            constant.Type = FLD_FLOAT;
            StoreLEDouble(constant.Data(), doubles[k]);
          }
          // Both types written above take eight bytes, whatever width the seed had.
          constant.Size = 8;
          if (constant_first) {
            std::swap(tree->Left, tree->Right);
            const std::string unswapped = column + " " + op + seed;
            // After the swap the node still carries the mirrored operator, so it takes the code of
            // op from a second tree. For op ">" on S, the text "S < 1" is prepared, its operands
            // are swapped, and the code of ">" turns it into c > S, which asks the same as S < c.
            tree->Code = cursor.PrepareFilter(cursor.ParseFilterExpression(unswapped), false, false)->Code;
          }
          ExpectSameAnswers(cursor, tree.get(), records, text + (constant_first ? " swapped" : "") + " #" +
                                                             std::to_string(k));
        }
      }
    }
  }
}

// Every field against a constant of each number, date and time type, as trees from other
// owners than the filter text may hold them: a DATE beside a TIMESTAMP (days against
// milliseconds) and a BOOLEAN constant are left to the evaluator, every other pair answers
// as the evaluator does.
TEST_F(QuickComparison, AnswersAsTheEvaluatorForAConstantOfEachType) {
  TDataCursor& cursor = Table();
  const std::vector<TRecordBytes> records = Records(cursor);
  // Float is used for FLD_FLOAT and FLD_TIMESTAMP, Exact for the other types; the unused member is
  // left at 0.
  struct TConstant {
    uint8_t Type;
    int64_t Exact;
    double Float;
  };
  const double nan = std::nan("");
  const std::vector<TConstant> constants = {
      {FLD_SMALLINT, -1, 0},     {FLD_WORD, 65535, 0},    {FLD_INTEGER, 19, 0},
      {FLD_LARGEINT, (int64_t{1} << 53) + 1, 0}, {FLD_DATE, 738000, 0}, {FLD_TIME, 1, 0},
      {FLD_FLOAT, 0, 19.99},     {FLD_FLOAT, 0, nan},     {FLD_TIMESTAMP, 0, 1.5},
      {FLD_TIMESTAMP, 0, 6.3e13}, {FLD_BOOLEAN, 1, 0}};
  // One literal per column that suits its type, needed only to obtain a tree of the form field =
  // constant. The constant and the operator are replaced afterwards.
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"S", "1"}, {"W", "1"}, {"I", "1"}, {"A", "1"}, {"L", "1"}, {"F", "1"}, {"M", "1"},
      {"D", "'2021-06-01'"}, {"T", "'10:00:00'"}, {"TS", "'2021-06-01 10:00:00'"}};
  // The operator seen with the operands swapped.
  const auto mirrored = [](uint8_t code) -> uint8_t {
    switch (code) {
      case OP_GREATER: return OP_LESS;
      case OP_LESS: return OP_GREATER;
      case OP_GREATER_EQUAL: return OP_LESS_EQUAL;
      case OP_LESS_EQUAL: return OP_GREATER_EQUAL;
      // Equality and inequality read the same from both sides, so they keep their code.
      default: return code;
    }
  };
  TRecordColumns fetcher(cursor);
  for (const auto& [column, seed] : seeds) {
    for (const TConstant& c : constants) {
      // Relies on the comparison codes lying next to each other from OP_EQUAL to OP_LESS_EQUAL; a
      // code placed between them would be tested as a comparison too.
      for (uint8_t code = OP_EQUAL; code <= OP_LESS_EQUAL; ++code) {
        for (const bool constant_first : {false, true}) {
          // A new tree for each combination, because the steps below change its constant, operator
          // and operand order in place.
          const TExpTreePtr tree =
              cursor.PrepareFilter(cursor.ParseFilterExpression(column + " = " + seed), false, false);
          TExpToken& constant = *tree->Right;
          ASSERT_EQ(constant.Kind, EXP_CONSTANT) << column;
          constant.Type = c.Type;
          constant.SetSize(FixedValueSize(c.Type));
          // The bytes must have the width of the type: eight for the doubles and LARGEINT, four
          // for INTEGER, DATE and TIME, two for the rest. SMALLINT -1 and WORD 65535 both end up
          // as FF FF, so the type alone tells them apart.
          if (c.Type == FLD_FLOAT || c.Type == FLD_TIMESTAMP)
            StoreLEDouble(constant.Data(), c.Float);
          else if (c.Type == FLD_LARGEINT)
            StoreLE64(constant.Data(), uint64_t(c.Exact));
          else if (FixedValueSize(c.Type) == 4)
            StoreLE32(constant.Data(), uint32_t(c.Exact));
          else
            StoreLE16(constant.Data(), uint16_t(c.Exact));
          tree->Code = code;
          if (constant_first) {
            std::swap(tree->Left, tree->Right);
            // Swapping the operands and mirroring the operator keeps the question the same: I > 19
            // becomes 19 < I.
            tree->Code = mirrored(code);
          }
          const std::string what = column + " op " + std::to_string(code) + " constant of type " +
                                   std::to_string(c.Type) + (constant_first ? ", swapped" : "");
          const std::optional<TQuickComparison> quick = TQuickComparison::Of(cursor, tree.get());
          const bool days_beside_milliseconds =
              (column == "D" && c.Type == FLD_TIMESTAMP) || (column == "TS" && c.Type == FLD_DATE);
          // Checks both directions: a pair that should be declined must not be taken, and a pair
          // that should be taken must not be left to the evaluator unnoticed.
          ASSERT_EQ(quick.has_value(), c.Type != FLD_BOOLEAN && !days_beside_milliseconds) << what;
          if (!quick) continue;
          for (size_t r = 0; r < records.size(); ++r) {
            EvaluateExpression(tree.get(), TExpEvaluation{records[r].data(), cursor.GetLocaleID(), &fetcher});
            ASSERT_EQ(quick->Holds(records[r]), ConditionHolds(*tree)) << what << ", record " << r + 1;
          }
        }
      }
    }
  }
}

// Checks the whole path of a text filter, from AddFilter through activation to the walk over
// visible records, by count. The expected count comes first, from reading the slots one by one
// with no filter on the cursor.
TEST_F(QuickComparison, AScanCountsWhatTheEvaluatorLetsThrough) {
  TDataCursor& cursor = Table();
  TRecordColumns fetcher(cursor);
  for (const std::string text : {"M > 19.99", "M >= 19.99", "19.99 = M", "M <> 2", "F < 0.1", "F <> 1e300",
                                 "L > 9007199254740992", "S <= -1", "W > 32767", "D = 738001", "T < 2",
                                 "TS > 1"}) {
    // A text that cannot be parsed or prepared for its column is skipped, not counted as a
    // failure.
    TExpTreePtr tree;
    try {
      tree = cursor.PrepareFilter(cursor.ParseFilterExpression(text), false, false);
    } catch (const std::exception&) {
      continue;
    }
    size_t expected = 0;
    // Slots are numbered from 1, so the last one equals the slot count. No status is tested, as
    // this test deletes nothing.
    for (uint32_t slot = 1; slot <= cursor.GetRecordSlotCount(); ++slot) {
      cursor.ReadRecordBySlot(slot);
      const auto record = cursor.GetRecordBuffer();
      EvaluateExpression(tree.get(), TExpEvaluation{record.data(), cursor.GetLocaleID(), &fetcher});
      if (ConditionHolds(*tree)) ++expected;
    }
    TFilter* filter = cursor.AddFilter(nullptr, &text, nullptr, true, nullptr, false, false, false, false);
    cursor.ActivateFilter(filter);
    size_t counted = 0;
    ForEachVisibleRecord(cursor, [&](std::span<const uint8_t>) { ++counted; });
    // Active filters are combined, so one left over from this text would narrow the count of the
    // next.
    cursor.DropFilter(filter);
    EXPECT_EQ(counted, expected) << text;
    // Keeps the equality above from being satisfied by 0 and 0.
    EXPECT_GT(expected, 0u) << text;
  }
}

// The test reads a record where the scan finds it, in the kept block or in a cache buffer:
// its count equals the evaluator's through the same scan and over the records read one by
// one, on a plain and an enciphered table, with records changed, deleted and added in a
// transaction not yet committed, and after its rollback.
TEST_F(QuickComparison, AScanSeesTheRecordsAsTheyAreNow) {
  for (const bool enciphered : {false, true}) {
    TDataCursor& reader = Table(enciphered);
    // A second cursor on the same table makes the changes, so the reader has to notice them by
    // itself.
    TDataCursor& writer = Open(enciphered ? "QE" : "Q");
    const std::string quick_text = "M > 19.99";
    const std::string evaluated_text = "M + 0 > 19.99";  // no quick comparison: the evaluator
    const TExpTreePtr evaluated = reader.PrepareFilter(reader.ParseFilterExpression(evaluated_text), false, false);
    // Adding 0 leaves the answer of the condition as it is but makes the tree one that gets no
    // quick comparison. This check ensures that the two scans below really take different routes.
    ASSERT_FALSE(TQuickComparison::Of(reader, evaluated.get()));
    // Adds and drops the filter within each call, so its bitmap is built from the table as it is
    // at that moment and nothing carries over from an earlier count.
    const auto scanned = [&](const std::string& text) {
      TFilter* filter = reader.AddFilter(nullptr, &text, nullptr, true, nullptr, false, false, false, false);
      reader.ActivateFilter(filter);
      size_t counted = 0;
      ForEachVisibleRecord(reader, [&](std::span<const uint8_t>) { ++counted; });
      reader.DropFilter(filter);
      return counted;
    };
    TRecordColumns fetcher(writer);
    const auto one_by_one = [&] {
      size_t passed = 0;
      for (const TRecordBytes& record : Records(writer)) {
        // The slot of the record deleted below stays in the list as a free one, and its bytes must
        // not be counted.
        if (TDataCursor::GetRecordStatus(record) == kSlotFree) continue;
        EvaluateExpression(evaluated.get(), TExpEvaluation{record.data(), writer.GetLocaleID(), &fetcher});
        if (ConditionHolds(*evaluated)) ++passed;
      }
      return passed;
    };
    // Compares three counts: the quick scan, the evaluator's scan and the records read through the
    // writer. It uses EXPECT because ASSERT cannot stand in a function that returns a value.
    const auto expect_same = [&](const char* when) {
      const size_t quick = scanned(quick_text);
      EXPECT_EQ(quick, scanned(evaluated_text)) << when << (enciphered ? ", enciphered" : "");
      EXPECT_EQ(quick, one_by_one()) << when << (enciphered ? ", enciphered" : "");
      return quick;
    };
    const size_t before = expect_same("before");
    EXPECT_GT(before, 0u);
    // The changes up to the rollback are made inside this transaction and are never committed.
    directory->StartTransaction(false, {enciphered ? "QE" : "Q"});
    std::array<uint8_t, 8> above{};  // a value above the constant
    StoreLEDouble(above.data(), 1e15);
    for (const uint32_t slot : {5u, 6u, 40u}) {
      writer.ReadRecordBySlot(slot);
      TRecordBytes record(writer.GetRecordBuffer().begin(), writer.GetRecordBuffer().end());
      ASSERT_EQ(writer.GetCurRecord(record, true), 0);
      // Field 10 is M. Slots 5 and 40 get the high value and so pass the filter; slot 6 becomes
      // NULL, with no data pointer, and so fails it.
      writer.SetFieldData(10, record, slot == 6, false, slot == 6 ? nullptr : above.data());
      writer.ModifyRecord(record);
    }
    writer.ReadRecordBySlot(7);
    writer.DeleteRecord(TRecordBytes(writer.GetRecordBuffer().begin(), writer.GetRecordBuffer().end()));
    TRecordBytes added = NewRecord(writer);
    writer.SetFieldData(10, added, false, false, above.data());
    writer.AppendRecord(added, false);
    // The net effect must not be zero, or the check after the rollback would prove little. This
    // depends on the rows in the table: the added record brings one more, but a passing slot 6
    // turned NULL takes one away, so other slots or rows could cancel out.
    EXPECT_NE(expect_same("in the transaction"), before);
    directory->Rollback();
    EXPECT_EQ(expect_same("after the rollback"), before);
  }
}

// An outer reference's constant takes a new value, of another type too, before each new
// scan: the count follows it as the evaluator's does.
TEST_F(QuickComparison, AnOuterReferenceReadAfreshAtEachScan) {
  TDataCursor& cursor = Table();
  TRecordColumns fetcher(cursor);
  // Gives the expected count from a separate tree with the value written in the text, so it
  // depends neither on the filter nor on the outer reference.
  const auto evaluator_count = [&](const std::string& text) {
    const TExpTreePtr tree = cursor.PrepareFilter(cursor.ParseFilterExpression(text), false, false);
    size_t passed = 0;
    for (const TRecordBytes& record : Records(cursor)) {
      EvaluateExpression(tree.get(), TExpEvaluation{record.data(), cursor.GetLocaleID(), &fetcher});
      if (ConditionHolds(*tree)) ++passed;
    }
    return passed;
  };
  TExpTreePtr tree = cursor.PrepareFilter(cursor.ParseFilterExpression("M > 19.99"), false, false);
  ASSERT_EQ(tree->Right->Kind, EXP_CONSTANT);
  TExpTreePtr outer = cursor.PrepareFilter(cursor.ParseFilterExpression("M > 0"), false, false);
  // The filter's constant keeps a plain pointer to this token, so the outer tree has to live until
  // the filter is dropped.
  TExpToken& source = *outer->Right;  // the outer query's value, a constant here
  tree->Right->OuterSource = &source;
  // The tree is handed over here, so the link to the outer value has to be set before; the local
  // pointer is empty afterwards.
  TFilter* filter = cursor.AddFilter(nullptr, nullptr, tree.release(), true, nullptr, false, false, false, false);
  cursor.ActivateFilter(filter);
  const auto visible = [&] {
    size_t counted = 0;
    ForEachVisibleRecord(cursor, [&](std::span<const uint8_t>) { ++counted; });
    return counted;
  };
  // The source already holds 0, but ReevaluateFilter has not run yet, so the tree's own 19.99
  // still decides the count.
  EXPECT_EQ(visible(), evaluator_count("M > 19.99"));
  const std::vector<std::pair<double, std::string>> values = {{2.0, "M > 2"}, {-0.01, "M > -0.01"},
                                                              {1e15, "M > 1e15"}, {0.005, "M > 0.005"}};
  for (const auto& [value, text] : values) {
    // Setting the source alone is not enough: ReevaluateFilter has to follow before the next walk,
    // as it does after each change in this test.
    source.SetFloatValue(value);
    cursor.ReevaluateFilter(filter, cursor.GetLocaleID(), &fetcher);
    EXPECT_EQ(visible(), evaluator_count(text)) << text;
  }
  // A NULL outer value: nothing is greater than it.
  source.NullFlag = 1;
  cursor.ReevaluateFilter(filter, cursor.GetLocaleID(), &fetcher);
  EXPECT_EQ(visible(), 0u);
  // The flag must be cleared, or the new value would still count as NULL. The type then changes
  // from a double to an integer, so a comparison kept from the earlier type would give a wrong
  // count.
  source.NullFlag = 0;
  source.Type = FLD_LARGEINT;
  source.SetInt64Value(19);
  cursor.ReevaluateFilter(filter, cursor.GetLocaleID(), &fetcher);
  EXPECT_EQ(visible(), evaluator_count("M > 19"));
  cursor.DropFilter(filter);
}

// A walk tests each record it reads again: after another cursor changed records behind the
// bitmap, the walk shows the records that pass now, as the evaluator answers on the records as
// they are now, also once an outer reference's constant took a new value since the last walk.
TEST_F(QuickComparison, AWalksRetestFollowsChangedRecordsAndTheOuterValue) {
  TDataCursor& cursor = Table();
  TDataCursor& writer = Open("Q");
  TRecordColumns fetcher(cursor);
  TExpTreePtr tree = cursor.PrepareFilter(cursor.ParseFilterExpression("M > 19.99"), false, false);
  TExpTreePtr outer = cursor.PrepareFilter(cursor.ParseFilterExpression("M > 0"), false, false);
  TExpToken& source = *outer->Right;
  tree->Right->OuterSource = &source;
  TFilter* filter = cursor.AddFilter(nullptr, nullptr, tree.release(), true, nullptr, false, false, false, false);
  cursor.ActivateFilter(filter);
  // Prepares its own tree from the text at each call, which keeps this answer independent of the
  // filter's tree and its outer value.
  const auto passes = [&](const std::string& text, const TRecordBytes& record) {
    const TExpTreePtr test = cursor.PrepareFilter(cursor.ParseFilterExpression(text), false, false);
    EvaluateExpression(test.get(), TExpEvaluation{record.data(), cursor.GetLocaleID(), &fetcher});
    return ConditionHolds(*test);
  };
  // The number and the text of each pair must name the same constant, since the filter sees the
  // first and the expected answers come from the second.
  const std::vector<std::pair<double, std::string>> values = {{19.99, "M > 19.99"}, {2.0, "M > 2"}, {-0.01, "M > -0.01"}};
  for (size_t v = 0; v < values.size(); ++v) {
    const auto& [value, text] = values[v];
    source.SetFloatValue(value);
    cursor.ReevaluateFilter(filter, cursor.GetLocaleID(), &fetcher);
    size_t counted = 0;
    ForEachVisibleRecord(cursor, [&](std::span<const uint8_t>) { ++counted; });  // the walk's test made
    // A copy taken before the writer starts, so the first walk's count can still be checked after
    // the changes. Changes are not undone between rounds; each round starts from the records the
    // last one left.
    const std::vector<TRecordBytes> before = Records(cursor);
    // Every third record moves to the other side of the constant, or to NULL.
    std::array<uint8_t, 8> bytes{};
    // The start moves with the round: slots 1, 4, 7 and so on first, then 2, 5, 8, then 3, 6, 9,
    // so no slot is changed twice.
    for (uint32_t slot = 1 + uint32_t(v); slot <= before.size(); slot += 3) {
      writer.ReadRecordBySlot(slot);
      TRecordBytes record(writer.GetRecordBuffer().begin(), writer.GetRecordBuffer().end());
      ASSERT_EQ(writer.GetCurRecord(record, true), 0);
      const bool above = passes(text, record);
      // With the constant 19.99 a record that passes gets 18.99 and one that fails gets 20.99.
      // Slots divisible by 7, such as 7 and 28 in the first round, become NULL instead.
      StoreLEDouble(bytes.data(), above ? value - 1 : value + 1);
      writer.SetFieldData(10, record, slot % 7 == 0, false, slot % 7 == 0 ? nullptr : bytes.data());
      writer.ModifyRecord(record);
    }
    // ReevaluateFilter is not called between the changes and the second walk, so the walk has to
    // find out about them itself. The expected count includes records that failed before and pass
    // now, so dropping the ones that no longer pass would not be enough.
    const std::vector<TRecordBytes> after = Records(cursor);
    const size_t expected = size_t(
        std::count_if(after.begin(), after.end(), [&](const TRecordBytes& record) { return passes(text, record); }));
    EXPECT_EQ(counted, size_t(std::count_if(before.begin(), before.end(),
                                            [&](const TRecordBytes& record) { return passes(text, record); })))
        << text;
    size_t walked = 0;
    ForEachVisibleRecord(cursor, [&](std::span<const uint8_t> record) {
      ++walked;
      // Tests each record shown, since a matching count alone could hide one wrong record standing
      // in for a right one.
      EXPECT_TRUE(passes(text, TRecordBytes(record.begin(), record.end()))) << text;
    });
    EXPECT_EQ(walked, expected) << text;
  }
  // Dropped while the outer tree still exists, because the filter's constant points into it.
  cursor.DropFilter(filter);
}

}  // namespace
}  // namespace tavrix

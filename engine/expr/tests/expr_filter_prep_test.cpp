// Filter preparation: fixtures of the prepared shapes, a sweep showing that folding a constant
// to the column's type never changes a comparison's answer, and the tree predicates.
#include "engine/expr/expr_filter_prep.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_text_form.h"
#include "engine/expr/expr_tree_predicates.h"
#include "engine/expr/tests/expr_evaluator_helpers.h"
#include "engine/lib/collation.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/float_errors.h"

namespace tavrix {
namespace {

using namespace testing;

// Returns a fresh row by value, so a test can overwrite or append columns without disturbing
// another. The types matter more than the values: filters name these columns, and their types
// decide what a constant is folded to. Code and At are not here; tests that use them append them
// first.
FakeRow FilterRow() {
  FakeRow row;
  row.Columns = {StringColumn("Name", "Abc"),   IntColumn("IntField", 3),    SmallColumn("SmallField", 7),
                 WordColumn("WordField", 7),    BigColumn("BigField", 7),    IntColumn("Qty", 6),
                 SmallColumn("SmallQty", 6),    FloatColumn("Price", 2.5),   DecimalColumn("Amount", 12300, 2),
                 DateColumn("Day", 2024, 3, 1), BoolColumn("Flag", true)};
  return row;
}

// A BYTES(2) column "Code" holding 'ab'.
FakeColumn CodeColumn() {
  // Size has to agree with the two bytes put in Value. They are raw bytes with no terminator.
  FakeColumn code;
  code.Name = "Code";
  code.Type = FLD_BYTES;
  code.Size = 2;
  code.Value = {'a', 'b'};
  return code;
}

// Every field of every node, and the value bytes of the whole buffer: nothing may move.
bool Identical(const TExpToken* a, const TExpToken* b) {
  // Ends the recursion: two missing children match, while a child present on one side only is a
  // difference.
  if (a == nullptr || b == nullptr) return a == b;
  // The order of the tests matters. The capacities are compared before memcmp, so it cannot read
  // past the smaller buffer, and the argument counts are compared before the loop below indexes
  // b->Args with positions from a. The whole capacity is compared, so a changed byte behind the
  // value counts too.
  const bool same = a->Text == b->Text && a->Kind == b->Kind && a->Code == b->Code && a->ColumnName == b->ColumnName &&
                    a->NullFlag == b->NullFlag && a->CutFlag == b->CutFlag && a->PrefixLength == b->PrefixLength &&
                    a->PairFlag == b->PairFlag && a->Type == b->Type && a->SubType == b->SubType &&
                    a->Size == b->Size && a->Scale == b->Scale && a->BufferCapacity() == b->BufferCapacity() &&
                    std::memcmp(a->Data(), b->Data(), static_cast<size_t>(a->BufferCapacity())) == 0 &&
                    a->Args.size() == b->Args.size();
  if (!same || !Identical(a->Left, b->Left) || !Identical(a->Right, b->Right)) return false;
  for (size_t i = 0; i < a->Args.size(); ++i) {
    if (!Identical(a->Args[i], b->Args[i])) return false;
  }
  return true;
}

// A compact form of a prepared tree: operators as "(kind:code left right)" with "~" for the
// pair flag and "/n" for a prefix length, list operators and functions with their
// arguments in brackets, columns by name, constants as "value:type".
std::string Shape(const TExpToken* node) {
  // A missing operand still prints, so a unary node keeps two operand places, as the NOT in "(1:9
  // (...) -)".
  if (node == nullptr) return "-";
  // The pair flag comes before the prefix length, so a node with both reads "3:3~/2".
  std::string flags = node->PairFlag != 0 ? "~" : "";
  // A zero length is printed as well: "/0" marks a prefix node that compares the whole text, as
  // for Name = 'abc' with case ignored, and so differs from a plain operator node.
  if (node->Kind == EXP_PREFIX) flags += "/" + std::to_string(node->PrefixLength);
  switch (node->Kind) {
    case EXP_COLUMN:
      return node->ColumnName;
    case EXP_CONSTANT:
      // The type shows which type folding chose, and "!" shows that the value was cut to the
      // range. 70000 folded for SMALLINT reads "32767:5!", while a genuine 32767 would read
      // "32767:5".
      return RenderValue(*node) + ":" + std::to_string(node->Type) + (node->CutFlag != 0 ? "!" : "");
    case EXP_UNARY:
    case EXP_BINARY:
    case EXP_PREFIX:
      return "(" + std::to_string(node->Kind) + ":" + std::to_string(node->Code) + flags + " " + Shape(node->Left) +
             " " + Shape(node->Right) + ")";
    // Here the operands are in Args, with the tested value first for a list operator: Qty BETWEEN
    // 2 AND 9 reads "4:33[Qty 2:6 9:6]". Left and Right are not printed for these kinds.
    default: {
      std::string text = std::to_string(node->Kind) + ":" + std::to_string(node->Code) + flags + "[";
      for (size_t i = 0; i < node->Args.size(); ++i) text += (i > 0 ? " " : "") + Shape(node->Args[i]);
      return text + "]";
    }
  }
}

// One case: the filter text, the two switches handed to the preparation, and the text Shape must
// give for the result. For example IntField >= 3.7 expects "(2:5 IntField 3:6)": no integer lies
// between 3 and 3.7, so the test becomes > 3 with an INTEGER constant.
struct Fixture {
  const char* filter;
  bool case_insensitive;
  bool no_partial;
  const char* shape;
};

// Kinds: 2 operator, 3 prefix comparison, 4 list operator, 8 function. Codes: 3 '=', 4 '<>',
// 5 '>', 7 '>=', 8 '<=', 6 '<', 28 LIKE. Types: 1 string, 2 DATE, 4 BOOLEAN, 5 SMALLINT,
// 6 INTEGER, 7 FLOAT, 12 WORD, 18 LARGEINT; "!" marks the cut flag.
const Fixture kFixtures[] = {
    // Partial matches.
    {"Name = 'Ab*'", false, false, "(3:3/2 Name Ab:1)"},
    {"Name = 'Ab*'", false, true, "(3:3/0 Name Ab*:1)"},
    {"Name <> 'Ab**'", false, false, "(3:4/2 Name Ab:1)"},
    {"Name = 'A*b'", false, false, "(2:3 Name A*b:1)"},
    {"Name = '*'", false, false, "(2:3 TRUE:4 TRUE:4)"},
    {"Name <> '*'", false, false, "(2:4 TRUE:4 TRUE:4)"},
    // Case-insensitive '=' ignores case over the whole text; orderings stay as they are.
    {"Name = 'abc'", true, false, "(3:3~/0 Name abc:1)"},
    {"Name = 'ab*'", true, false, "(3:3~/2 Name ab:1)"},
    {"Name > 'abc'", true, false, "(2:5 Name abc:1)"},
    // LIKE with only trailing '%' is a prefix comparison.
    {"Name LIKE 'ab%'", false, false, "(3:3/2 Name ab:1)"},
    {"Name NOT LIKE 'ab%%'", false, false, "(3:4/2 Name ab:1)"},
    {"Name LIKE 'a_b%'", false, false, "4:28[Name a_b%:1]"},
    {"Name LIKE '%ab'", false, false, "4:28[Name %ab:1]"},
    {"Name LIKE 'a%b'", false, false, "4:28[Name a%b:1]"},
    {"Name LIKE 'ab\\%%' ESCAPE '\\'", false, false, "(3:3/3 Name ab%:1)"},
    {"Name LIKE 'a\\%b%' ESCAPE '\\'", false, false, "(3:3/3 Name a%b:1)"},
    {"Name LIKE '%'", false, false, "(2:3 TRUE:4 TRUE:4)"},
    {"Name NOT LIKE '%'", false, false, "(2:4 TRUE:4 TRUE:4)"},
    // Case conversions on both sides.
    {"UPPER(Name) = UPPER('abc')", false, false, "(2:3~ 8:31[Name] ABC:1)"},
    {"UPPER(Name) = LOWER('abc')", false, false, "(2:3 8:31[Name] abc:1)"},
    {"UPPER(Name) IN (UPPER('a'), UPPER('b'))", false, false, "4:29~[8:31[Name] A:1 B:1]"},
    {"UPPER(Name) IN (UPPER('a'), 'b')", false, false, "4:29[8:31[Name] A:1 b:1]"},
    // Folding to the column's type.
    {"SmallQty > 2 + 3", false, false, "(2:5 SmallQty 5:5)"},
    {"Qty BETWEEN 1 + 1 AND 9", false, false, "4:33[Qty 2:6 9:6]"},
    {"NOT (1 = 2)", false, false, "TRUE:4"},
    {"Qty + 1 > 2 * 3", false, false, "(2:5 (2:17 Qty 1:6) 6:6)"},
    // A constant that does not fit the column says what the comparison meant.
    {"IntField = 3.7", false, false, "(2:4 TRUE:4 TRUE:4)"},
    {"IntField <> 3.7", false, false, "(2:3 TRUE:4 TRUE:4)"},
    {"IntField >= 3.7", false, false, "(2:5 IntField 3:6)"},
    {"IntField > 3.7", false, false, "(2:5 IntField 3:6)"},
    {"IntField < -3.7", false, false, "(2:6 IntField -3:6)"},
    {"IntField <= -3.7", false, false, "(2:6 IntField -3:6)"},
    {"IntField = 3.0", false, false, "(2:3 IntField 3:6)"},
    {"SmallField = 70000", false, false, "(2:4 TRUE:4 TRUE:4)"},
    {"SmallField < 70000", false, false, "(2:8 SmallField 32767:5!)"},
    {"SmallField > 70000", false, false, "(2:5 SmallField 32767:5!)"},
    {"WordField >= -1", false, false, "(2:7 WordField 0:12!)"},
    // IN drops members no value of the column equals; BETWEEN keeps bounds that mean the same.
    {"IntField IN (3.7, 3, 2.0)", false, false, "4:29[IntField 3:6 2:6]"},
    {"IntField IN (3.7, 70000.5)", false, false, "(2:4 TRUE:4 TRUE:4)"},
    {"IntField NOT IN (3.7)", false, false, "(2:3 TRUE:4 TRUE:4)"},
    {"IntField BETWEEN -1.5 AND 3.5", false, false, "4:33[IntField -1:6 3:6]"},
    {"SmallField BETWEEN -70000 AND 70000", false, false, "4:33[SmallField -32768:5! 32767:5!]"},
    {"IntField BETWEEN 1.5 AND 3.5", false, false, "(2:10 (2:5 IntField 1:6) (2:8 IntField 3:6))"},
    {"IntField NOT BETWEEN 1 AND -3.5", false, false, "(1:9 (2:10 (2:7 IntField 1:6) (2:6 IntField -3:6)) -)"},
};

// Checks two things for each fixture: the prepared tree has the expected shape, and the tree
// handed in is left as it was.
TEST(FilterPreparationTest, PreparedShapes) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.filter);
    FakeRow row = FilterRow();
    TExpTreePtr tree = ParseFilter(f.filter, row);
    // The copy has to be taken before the preparation, since it is the record of what the input
    // looked like.
    const TExpTreePtr before = CopyExpressionTree(tree.get());
    // The options are filled by position and the last two are both bool, so exchanging them would
    // still compile and would mix up ignoring case with switching off partial matches.
    TExpTreePtr prepared =
        PrepareFilterTree(tree.get(), TFilterPreparation{&row, kTurkishLocaleId, f.case_insensitive, f.no_partial});
    EXPECT_EQ(Shape(prepared.get()), f.shape);
    // Checks the input in depth, flags and buffer bytes included; the next line asks the engine's
    // own tree comparison about the same pair.
    EXPECT_TRUE(Identical(tree.get(), before.get()));
    EXPECT_TRUE(SameExpressionTree(tree.get(), before.get()));
  }
}

// A rewritten node reads as what it now is: a folded constant as its value, a never-true
// test as TRUE <> TRUE, an adjusted bound with its new operator.
TEST(FilterPreparationTest, TextFormOfPreparedTrees) {
  // Each pair is a filter and the text of its prepared tree. Amount has two decimals, so 1 + 0.005
  // falls between 1.00 and 1.01 and Amount > 1.005 reads as > 1.00. In the same way Amount <
  // 1.2345 becomes <= 1.23, the largest two-decimal value below the bound. Name = 'Ab*' shows its
  // star again, although the prefix node holds only 'Ab' and the length 2.
  const std::pair<const char*, const char*> forms[] = {
      {"Qty > 2 + 3", "Qty > 5"},
      {"SmallQty > 2 + 3", "SmallQty > 5"},
      {"NOT (1 = 2)", "TRUE"},
      {"Name = '*'", "TRUE = TRUE"},
      {"Name <> '*'", "TRUE <> TRUE"},
      {"Name NOT LIKE '%'", "TRUE <> TRUE"},
      {"IntField = 3.7", "TRUE <> TRUE"},
      {"IntField <> 3.7", "TRUE = TRUE"},
      {"IntField >= 3.7", "IntField > 3"},
      {"IntField < -3.7", "IntField < -3"},
      {"IntField <= -3.7", "IntField < -3"},
      {"SmallField < 70000", "SmallField <= 32767"},
      {"IntField IN (3.7, 3, 2.0)", "IntField IN (3 , 2)"},
      {"IntField BETWEEN 1.5 AND 3.5", "IntField > 1 AND IntField <= 3"},
      {"Amount = 1.23", "Amount = 1.23"},
      {"Amount = 1.2345", "TRUE <> TRUE"},
      {"Amount < 1.2345", "Amount <= 1.23"},
      {"Amount > 1 + 0.005", "Amount > 1.00"},
      {"Price > 1 + 0.5", "Price > 1.5"},
      {"Name = UPPER('ab')", "Name = 'AB'"},
      {"Name = 'it''s'", "Name = 'it''s'"},
      {"Name = 'Ab*'", "Name = 'Ab*'"},
      {"Day > CAST('2024-03-01 10:00:00' AS TIMESTAMP)", "Day > '2024-03-01'"},
      {"Qty + 1 > 2 * 3", "Qty + 1 > 6"},
      // No literal writes a day outside the calendar: the expression shows instead.
      {"Day > CAST('2024-03-01' AS DATE) + 2000000000", "Day > CAST('2024-03-01',DATE) + 2000000000"},
      {"Day = CAST('2024-03-01' AS DATE) + 1", "Day = '2024-03-02'"},
  };
  for (const auto& [filter, form] : forms) {
    FakeRow row = FilterRow();
    TExpTreePtr tree = ParseFilter(filter, row);
    TExpTreePtr prepared = PrepareFilterTree(tree.get(), TFilterPreparation{&row, kTurkishLocaleId, false, false});
    EXPECT_EQ(ExpressionToText(prepared.get()), form) << filter;
  }
  // A long folded text shows its first 255 characters.
  FakeRow row = FilterRow();
  // REPEAT gives 400 characters, well over what the text form shows, so the result must be cut and
  // end in "..." inside the quotes.
  TExpTreePtr tree = ParseFilter("Name = REPEAT('ab', 200)", row);
  TExpTreePtr prepared = PrepareFilterTree(tree.get(), TFilterPreparation{&row, kTurkishLocaleId, false, false});
  std::string shown;
  while (shown.size() < 255) shown += "ab";
  // The loop adds two characters at a time and stops at 256, so one is removed to reach exactly
  // 255; the shown text then ends in 'a'.
  shown.resize(255);
  EXPECT_EQ(ExpressionToText(prepared.get()), "Name = '" + shown + "...'");
  // Bytes, and a time of day past midnight, read as what they were folded from.
  row.Columns.push_back(TimeColumn("At", 1000));
  // Both columns must be in the row before the filters below are parsed, because the parser
  // resolves names against it.
  row.Columns.push_back(CodeColumn());
  // The added numbers are milliseconds. 23:00 plus 7200000 is 25:00 and 22:00 plus 7200000 is
  // exactly 24:00; neither can be written as a time of day, so the expression is shown. 22:00 plus
  // 60000 is 22:01 and shows as a literal.
  const std::pair<const char*, const char*> more[] = {
      {"Code = CAST('ab' AS BYTES(2))", "Code = CAST('ab',BYTES(2))"},
      {"At > CAST('23:00' AS TIME) + 7200000", "At > CAST('23:00',TIME) + 7200000"},
      {"At > CAST('22:00' AS TIME) + 7200000", "At > CAST('22:00',TIME) + 7200000"},
      {"At < CAST('22:00' AS TIME) + 60000", "At < '22:01'"},
  };
  for (const auto& [filter, form] : more) {
    tree = ParseFilter(filter, row);
    prepared = PrepareFilterTree(tree.get(), TFilterPreparation{&row, kTurkishLocaleId, false, false});
    EXPECT_EQ(ExpressionToText(prepared.get()), form) << filter;
  }
}

// The answer of a condition for one record, through the evaluator.
std::string Answer(TExpToken* tree, FakeRow& row) {
  // Evaluation leaves the result in the root node, where the next line reads it, so the tree is
  // written to. Column values come from the row passed here, which lets a test change the row and
  // ask the same tree again.
  EvaluateExpression(tree, TExpEvaluation{nullptr, kTurkishLocaleId, &row});
  return RenderValue(*tree);
}

// A FLOAT (MONEY) column against a DECIMAL expression compares as currency counts whether the
// expression is folded or not, also for values off the four-decimal grid.
TEST(FilterPreparationTest, FloatColumnAgainstDecimalKeepsCurrencyCounts) {
  // Rounded to four decimals, 0.30004 and 0.29996 both give 0.3000 and 19.99004 gives 19.9900,
  // while 0.30005 lies on the half step. Compared as plain doubles they would differ from 0.30 and
  // 19.99, so a fold that lost the DECIMAL type would change answers here.
  const double values[] = {0.30000000000000004, 0.3, 0.29999999999999999, 0.30004, 0.30005, 0.29996, 19.99004};
  const char* filters[] = {"Price = CAST(0.30 AS DECIMAL(10,2))", "Price <> CAST(0.30 AS DECIMAL(10,2))",
                           "Price > CAST(0.30 AS DECIMAL(10,2))", "Price <= CAST(0.30 AS DECIMAL(10,2))",
                           "Price IN (CAST(19.99 AS DECIMAL(10,2)), CAST(0.3 AS DECIMAL(10,4)))",
                           "Price BETWEEN CAST(0.3 AS DECIMAL(10,2)) AND CAST(0.3 AS DECIMAL(10,2))"};
  for (const char* filter : filters) {
    for (const double value : values) {
      FakeRow row = FilterRow();
      *row.Find("Price") = FloatColumn("Price", value);
      TExpTreePtr tree = ParseFilter(filter, row);
      TExpTreePtr prepared = PrepareFilterTree(tree.get(), TFilterPreparation{&row, 0, false, false});
      // The typed tree is the reference, so this proves agreement between the two trees and not
      // that either answer is right.
      EXPECT_EQ(Answer(prepared.get(), row), Answer(tree.get(), row)) << filter << " with " << value;
    }
  }
  FakeRow row = FilterRow();
  *row.Find("Price") = FloatColumn("Price", 0.30000000000000004);
  // Fixes one answer outright, since the loop above would also pass if both trees were wrong in
  // the same way. The value is the next double above 0.3 and must still equal the decimal 0.30.
  EXPECT_EQ(Evaluate("Price = CAST(0.30 AS DECIMAL(10,2))", row), "TRUE");
}

// A folded value that no conversion rule takes to the column's type (VARBYTES beside BYTES,
// a MEMO beside a string) keeps its own type and value, so the prepared tree answers as the
// typed one and does not compare with an empty value.
TEST(FilterPreparationTest, ValuesNoRuleConvertsKeepTheirType) {
  // Every filter holds for this row, where Name is 'Abc' and Code is 'ab'. With =, IN, LIKE and
  // BETWEEN, a constant that lost its value in folding would turn the answer to FALSE.
  const char* filters[] = {"Code = CAST(CAST('ab' AS BYTES(2)) AS VARBYTES(2))",
                           "Code IN (CAST(CAST('xy' AS BYTES(2)) AS VARBYTES(2)), CAST(CAST('ab' AS BYTES(2)) AS VARBYTES(2)))",
                           "Code <> CAST(CAST('xy' AS BYTES(2)) AS VARBYTES(2))",
                           "Name = CAST('Abc' AS MEMO)",
                           "Name = 'Ab' + CAST('c' AS MEMO)",
                           "Name IN ('x', CAST('Abc' AS MEMO))",
                           "Name LIKE CAST('A%' AS MEMO)",
                           "Name BETWEEN CAST('Abb' AS MEMO) AND CAST('Abd' AS MEMO)"};
  for (const char* filter : filters) {
    FakeRow row = FilterRow();
    row.Columns.push_back(CodeColumn());
    TExpTreePtr tree = ParseFilter(filter, row);
    TExpTreePtr prepared = PrepareFilterTree(tree.get(), TFilterPreparation{&row, 0, false, false});
    // The typed tree is checked first, so a failure tells whether the evaluator or the preparation
    // is at fault.
    EXPECT_EQ(Answer(tree.get(), row), "TRUE") << filter;
    EXPECT_EQ(Answer(prepared.get(), row), "TRUE") << filter << " (prepared)";
  }
}

// Prepared and unprepared trees give the same answer for every record, NULL included.
TEST(FilterPreparationTest, FoldingNeverChangesAnAnswer) {
  // One column type of the sweep. The meaning of a number in values is up to make: the integer
  // types take it as it is, while DATE takes it as an offset in days. The name labels failures and
  // also selects the constants, by comparison with "DATE".
  struct Column {
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    FakeColumn (*make)(int64_t);
    const char* name;
    std::vector<int64_t> values;
  };
  // The values sit where a wrong fold would show: 3 and 4 on both sides of 3.7, the same below
  // zero for the signed types, and the limits of each integer type for constants that are out of
  // range.
  const Column columns[] = {
      {[](int64_t v) { return IntColumn("C", static_cast<int32_t>(v)); }, "INTEGER",
       {INT32_MIN, -4, -3, -2, 0, 2, 3, 4, INT32_MAX}},
      {[](int64_t v) { return SmallColumn("C", static_cast<int16_t>(v)); }, "SMALLINT",
       {-32768, -4, -3, 3, 4, 32767}},
      {[](int64_t v) { return WordColumn("C", static_cast<uint16_t>(v)); }, "WORD", {0, 3, 4, 65535}},
      {[](int64_t v) { return BigColumn("C", v); }, "LARGEINT", {INT64_MIN, -4, -3, 3, 4, INT64_MAX}},
      {[](int64_t v) { return DecimalColumn("C", v * 100, 2); }, "DECIMAL(2)", {-400, -371, -370, 370, 371, 400}},
      {[](int64_t v) {
         // The first four bytes of the value hold a day number, so adding v moves the date: -1
         // gives 29 February 2024 and 1 gives 2 March. The bytes are copied out and back because
         // the buffer is a byte container, not an int32_t.
         FakeColumn c = DateColumn("C", 2024, 3, 1);
         int32_t day = 0;
         std::memcpy(&day, c.Value.data(), 4);
         day += static_cast<int32_t>(v);
         std::memcpy(c.Value.data(), &day, 4);
         return c;
       },
       "DATE", {-1, 0, 1}},
  };
  // Each constant strains the fold differently. 3.7 lies between integers and 3.705 between
  // two-decimal values; 3.0 has a decimal point but is whole. 70000 fits INTEGER but neither
  // SMALLINT nor WORD, and 1e30 is beyond LARGEINT as well. Of the timestamps, midnight equals a
  // DATE, while 10:00 falls between two days.
  const char* constants[] = {"3.7", "-3.7", "3", "3.0", "70000", "-70000", "1e30", "-1e30", "3.705",
                             "CAST('2024-03-01 10:00:00' AS TIMESTAMP)", "CAST('2024-03-01 00:00:00' AS TIMESTAMP)"};
  const char* operators[] = {"=", "<>", ">", ">=", "<", "<="};
  int checked = 0;
  for (const Column& column : columns) {
    const bool date = std::string(column.name) == "DATE";
    std::vector<std::string> fitting;
    for (const char* constant : constants) {
      // Compares two truth values: a constant is kept when it is a CAST and the column is a DATE,
      // or when neither holds. Dates thus meet only timestamps, and numeric columns only numbers.
      if ((std::string(constant).find("CAST") != std::string::npos) == date) fitting.push_back(constant);
    }
    // Every comparison, IN and NOT IN with one and two members, BETWEEN and NOT BETWEEN over
    // every pair of bounds.
    std::vector<std::string> filters;
    for (const std::string& a : fitting) {
      for (const char* op : operators) filters.push_back("C " + std::string(op) + " " + a);
      for (const char* in : {" IN (", " NOT IN ("}) {
        filters.push_back("C" + std::string(in) + a + ")");
        // The inner loop includes a itself, so lists with a repeated member, such as IN (3.7,
        // 3.7), are covered.
        for (const std::string& b : fitting) filters.push_back("C" + std::string(in) + a + ", " + b + ")");
      }
      for (const std::string& b : fitting) {
        // The bounds come in both orders, so empty ranges such as BETWEEN 70000 AND 3 are covered.
        // Here NOT BETWEEN has to hold for records that are not NULL, which a careless change of
        // the bounds could break.
        for (const char* between : {" BETWEEN ", " NOT BETWEEN "}) filters.push_back("C" + std::string(between) + a + " AND " + b);
      }
    }
    for (const std::string& filter : filters) {
      {
        SCOPED_TRACE(std::string(column.name) + ": " + filter);
        FakeRow row;
        // This first column only supplies the name and type for parsing and preparing. The records
        // take its place later, and the trees are not built again for them.
        row.Columns.push_back(column.make(0));
        TExpTreePtr tree = ParseFilter(filter, row);
        TExpTreePtr prepared = PrepareFilterTree(tree.get(), TFilterPreparation{&row, 0, false, true});
        // An ASSERT leaves the whole test at once, so Answer is not called with a null tree.
        ASSERT_NE(prepared, nullptr);
        std::vector<FakeColumn> records;
        for (int64_t v : column.values) records.push_back(column.make(v));
        // The NULL record goes last and is made from a column of the same type. It checks that a
        // rewrite to another operator or to a fixed answer still treats NULL as the typed tree
        // does.
        records.push_back(NullColumn(column.make(0)));
        for (const FakeColumn& record : records) {
          // The record has the same name and type as the column it replaces, so both trees read it
          // without being prepared anew.
          row.Columns[0] = record;
          // The distance from the start of the vector is the record's index, which works because
          // record is a reference into it and not a copy. For the NULL record the index equals
          // values.size(), so the message below tests Null before it uses n.
          const size_t n = &record - records.data();
          EXPECT_EQ(Answer(prepared.get(), row), Answer(tree.get(), row))
              << "record " << (record.Null ? std::string("NULL") : std::to_string(column.values[n]));
          ++checked;
        }
      }
    }
  }
  // Guards against loops that silently run empty. With nine numeric constants there are 44 filters
  // for each, 396 in all, over 36 records of the five numeric columns: 14256 checks. DATE adds 32
  // filters over 4 records, 128 more.
  EXPECT_GT(checked, 10000);
}

// Prefix comparisons answer as the comparisons and patterns they came from.
TEST(FilterPreparationTest, PrefixComparisonsKeepTheAnswers) {
  // The escapes test how a pattern becomes a prefix. In the last filter the escaped b is a plain
  // b, the escaped percent sign is a literal one and the two after it are wildcards, so the prefix
  // is 'ab%' with length 3: 'ab%x' has it and 'ab' does not.
  const char* filters[] = {"Name = 'Ab*'",  "Name <> 'Ab*'",   "Name LIKE 'Ab%'", "Name NOT LIKE 'Ab%'",
                           "Name LIKE 'A\\%b%' ESCAPE '\\'", "Name LIKE 'ab\\%%' ESCAPE '\\'",
                           "Name LIKE '%'", "Name NOT LIKE '%'", "Name LIKE 'A\\b%' ESCAPE '\\'",
                           "Name NOT LIKE 'a\\b\\%%%' ESCAPE '\\'"};
  // The names include texts shorter than a prefix, equal to it and longer, a different case, and
  // real percent signs, which separate an escaped '%' from a wildcard.
  const char* names[] = {"Abc", "Ab", "A", "abc", "A%bc", "ab%x", "ab", "Xyz"};
  for (const char* filter : filters) {
    FakeRow row = FilterRow();
    TExpTreePtr tree = ParseFilter(filter, row);
    TExpTreePtr prepared = PrepareFilterTree(tree.get(), TFilterPreparation{&row, kTurkishLocaleId, false, false});
    // Makes sure the filter really was rewritten, to a prefix node or to a comparison of two
    // constants. Otherwise the loop below could compare a pattern with itself and prove nothing.
    ASSERT_EQ(prepared->Kind == EXP_PREFIX || prepared->Left->Kind == EXP_CONSTANT, true) << filter;
    for (const char* name : names) {
      *row.Find("Name") = StringColumn("Name", name);
      // A trailing '*' asks for a partial match, which the plain '=' does not know.
      const std::string plain = std::string(filter).find('*') != std::string::npos
                                    ? (std::string(filter).find("<>") != std::string::npos ? "Name NOT LIKE 'Ab%'"
                                                                                           : "Name LIKE 'Ab%'")
                                    : filter;
      // The reference stays unprepared, so it answers through the ordinary pattern matching and
      // not through the prefix comparison under test.
      TExpTreePtr reference = ParseFilter(plain, row);
      EXPECT_EQ(Answer(prepared.get(), row), Answer(reference.get(), row)) << filter << " on " << name;
    }
  }
  // Name = '*' holds also where Name is NULL; Name LIKE '%' too.
  FakeRow row = FilterRow();
  *row.Find("Name") = NullColumn(StringColumn("Name", ""));
  for (const char* filter : {"Name = '*'", "Name LIKE '%'"}) {
    TExpTreePtr prepared =
        PrepareFilterTree(ParseFilter(filter, row).get(), TFilterPreparation{&row, kTurkishLocaleId, false, false});
    // The parsed tree was a temporary and is gone by now, so the prepared tree must own all its
    // nodes and not point into its source.
    EXPECT_EQ(Answer(prepared.get(), row), "TRUE") << filter;
  }
}

TEST(FilterPreparationTest, CaseInsensitiveEqualityIgnoresCase) {
  FakeRow row = FilterRow();
  *row.Find("Name") = StringColumn("Name", "\xDDstanbul");  // İstanbul
  TExpTreePtr tree = ParseFilter("Name = 'istanbul'", row);
  // The locale matters here: in Turkish the dotted capital İ is the capital of i, so the two texts
  // differ only in case.
  TExpTreePtr prepared = PrepareFilterTree(tree.get(), TFilterPreparation{&row, kTurkishLocaleId, true, false});
  EXPECT_EQ(Answer(prepared.get(), row), "TRUE");
  // The typed tree still tells the cases apart, which shows that the match comes from the
  // preparation's switch and not from the column or the evaluator.
  EXPECT_EQ(Answer(tree.get(), row), "FALSE");
}

TEST(FilterPreparationTest, CaseListsStayListsAndFoldTheirMembers) {
  FakeRow row = FilterRow();
  TExpTreePtr tree = ParseFilter("CASE WHEN Qty > 5 THEN 'big' WHEN Qty > 1 + 1 THEN 'small' ELSE 'none' END = 'big'", row);
  TExpTreePtr prepared = PrepareFilterTree(tree.get(), TFilterPreparation{&row, 0, false, true});
  // One quantity for each branch: 9 passes the first test, 3 fails it but is above the folded 2,
  // and 0 falls through to ELSE.
  for (int32_t qty : {9, 3, 0}) {
    *row.Find("Qty") = IntColumn("Qty", qty);
    EXPECT_EQ(Answer(prepared.get(), row), Answer(tree.get(), row)) << qty;
  }
  // All members of the result list are constants, so it looks like a part that could be folded to
  // one value. It has to stay a list, because CASE picks one of its members for each record.
  EXPECT_EQ(Shape(prepared->Left->Args[1]), "8:108[big:1 small:1 none:1]");
}

TEST(FilterPreparationTest, FoldedValuesAreFixedAndErrorsReachTheCaller) {
  FakeRow row = FilterRow();
  // Column-free parts are computed once, at preparation.
  TExpTreePtr prepared =
      PrepareFilterTree(ParseFilter("Price < RAND() + 1", row).get(), TFilterPreparation{&row, 0, false, true});
  // RAND() + 1 names no column, so it becomes a single number that then holds for all records
  // instead of a new one for each.
  ASSERT_EQ(prepared->Right->Kind, EXP_CONSTANT);
  // SQRT(-1) is computed while folding, so the error is raised by the preparation itself, before
  // any record is read, and must not be swallowed there.
  EXPECT_THROW(PrepareFilterTree(ParseFilter("Price > SQRT(-1)", row).get(), TFilterPreparation{&row, 0, false, true}),
               EInvalidOp);
  // A prepared tree cannot be prepared again.
  TExpTreePtr partial =
      PrepareFilterTree(ParseFilter("Name = 'A*'", row).get(), TFilterPreparation{&row, 0, false, false});
  // The first preparation turned 'A*' into a prefix node. A tree that holds one is refused with a
  // null result, so callers must keep the typed tree if they may need to prepare again.
  EXPECT_EQ(PrepareFilterTree(partial.get(), TFilterPreparation{&row, 0, false, false}), nullptr);
  EXPECT_EQ(PrepareFilterTree(nullptr, TFilterPreparation{}), nullptr);
}

TEST(FilterPreparationTest, EvaluateToConstantTakesTheReferenceType) {
  FakeRow row = FilterRow();
  TExpTreePtr tree = ParseFilter("SmallField = 2.9 * 20000 + Qty", row);
  // The reference is a node inside tree, so tree has to live as long as it is used. Only its type
  // matters here; the right side of that filter is not evaluated.
  const TExpToken& reference = *tree->Left;
  TExpTreePtr sum = ParseFilter("2.9 * 20000", row);
  // 2.9 * 20000 is 58000, above the SMALLINT maximum, so the constant is cut to 32767 and carries
  // the cut flag.
  TExpTreePtr constant = EvaluateToConstant(reference, *sum, TExpEvaluation{nullptr, 0, &row});
  EXPECT_EQ(Shape(constant.get()), "32767:5!");
  TExpTreePtr text = ParseFilter("'a' + 'b'", row);
  // Text is not converted to the SMALLINT reference and stays a string. Without a column in the
  // expression, the evaluation needs no row.
  EXPECT_EQ(Shape(EvaluateToConstant(reference, *text, TExpEvaluation{}).get()), "ab:1");
}

TEST(TreePredicatesTest, SearchesAndRearrangements) {
  FakeRow row = FilterRow();
  row.Columns.push_back(StringColumn("Notes", "x"));
  TExpTreePtr sum = ParseTyped("SUM(Price) * 2", row);
  TExpTreePtr mixed = ParseTyped("SUM(Price) + Qty", row);
  // Price stands inside SUM and does not count here, although TreeHasColumn below does find it. In
  // the mixed tree Qty stands outside the aggregate.
  EXPECT_FALSE(TreeHasColumnOutsideAggregate(sum.get()));
  EXPECT_TRUE(TreeHasColumnOutsideAggregate(mixed.get()));
  EXPECT_TRUE(TreeHasColumn(sum.get()));
  EXPECT_TRUE(TreeHasAggregate(sum.get()));
  EXPECT_TRUE(TreeHasConstant(sum.get()));
  EXPECT_FALSE(TreeHasAggregate(ParseTyped("Qty + 1", row).get()));
  EXPECT_TRUE(TreeHasNot(ParseTyped("Qty > 1 AND NOT Flag", row).get()));
  // A leading minus must not be mistaken for NOT.
  EXPECT_FALSE(TreeHasNot(ParseTyped("-(Qty) > 1", row).get()));
  EXPECT_TRUE(TreeHasTextSearch(ParseTyped("Qty > 1 OR TEXTSEARCH('a' IN Notes)", row).get()));
  EXPECT_FALSE(TreeHasColumn(nullptr));

  TExpTreePtr less = ParseTyped("5 < Qty", row);
  // Works in place: the operands change sides and the operator is mirrored, so 5 < Qty becomes Qty
  // > 5, code 6 turning into 5. Swapping alone would change the meaning.
  ReverseComparison(*less);
  EXPECT_EQ(Shape(less.get()), "(2:5 Qty 5:6)");
  TExpTreePtr equal = ParseTyped("5 = Qty", row);
  ReverseComparison(*equal);
  // Equality reads the same from both sides, so its code stays 3 and only the operands move.
  EXPECT_EQ(Shape(equal.get()), "(2:3 Qty 5:6)");

  // Two terms of an AND chain change places.
  TExpTreePtr chain = ParseFilter("Qty > 1 AND Price < 2", row);
  // The addresses are kept to show that the nodes themselves change places, not just their
  // contents.
  TExpToken* a = chain->Left;
  TExpToken* b = chain->Right;
  ExchangeTreeNodes(*a, *b);
  EXPECT_EQ(chain->Left, b);
  EXPECT_EQ(chain->Right, a);
  // A moved node must also link back to its parent; checking the child pointers alone would miss a
  // stale link.
  EXPECT_EQ(a->Link, chain.get());

  TExpTreePtr tree;
  TExpToken* first = nullptr;
  {
    TExpTreePtr condition = ParseFilter("Qty > 1", row);
    // The address has to be read before the move below empties condition.
    first = condition.get();
    AppendAndCondition(tree, std::move(condition));
  }
  // With no tree yet, the condition itself becomes the root, without an AND above it. The block
  // has ended, so this also shows that ownership passed to tree.
  EXPECT_EQ(tree.get(), first);
  AppendAndCondition(tree, ParseFilter("Price < 2", row));
  // The second call puts an AND (code 10) on top, with the old tree on the left and the new
  // condition on the right.
  EXPECT_EQ(Shape(tree.get()), "(2:10 (2:5 Qty 1:6) (2:6 Price 2:6))");
  EXPECT_EQ(tree->Left, first);
  // Qty is 6 and passes > 1, but Price is 2.5 and fails < 2, so the joined condition is FALSE only
  // if the second term is evaluated too.
  EXPECT_EQ(Answer(tree.get(), row), "FALSE");
}

}  // namespace
}  // namespace tavrix

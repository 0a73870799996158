// CAST to narrower types and shorter texts: a value the conversion keeps cut (an integer's
// low-order bits, a text cut to the length, a DECIMAL rounded to fewer places) is the
// result; only a value that does not convert at all is NULL. The choosing functions keep a
// chosen text whole.
#include <gtest/gtest.h>

#include <climits>

#include "engine/expr/tests/expr_evaluator_helpers.h"

namespace tavrix {
namespace {

using namespace testing;

FakeRow CastRow() {
  FakeRow row;
  row.Columns = {IntColumn("Qty", 70000),
                 IntColumn("MinusOne", -1),
                 IntColumn("Day99", 123456),
                 BigColumn("Big", 5000000000),  // 0x12A05F200
                 BigColumn("Huge", INT64_MAX),
                 SmallColumn("Small", -5),
                 WordColumn("Cnt", 65535),
                 FloatColumn("Wide", 70000.9),
                 FloatColumn("Negative", -3.99),
                 FloatColumn("Billions", 3e9),
                 FloatColumn("Beyond", 1e20),
                 FloatColumn("Fraction", 1.23456),
                 DecimalColumn("Amount", 12345, 4),      // 1.2345
                 DecimalColumn("TieUp", 12350, 4),       // 1.2350
                 DecimalColumn("TieDown", 12250, 4),     // 1.2250
                 DecimalColumn("Many", 1000005000, 4),   // 100000.5000
                 DecimalColumn("Price", 12500, 2),       // 1.25
                 StringColumn("Name", "Abcdef"),
                 StringColumn("Number", "70000"),
                 StringColumn("TooLong", "12345678901"),
                 BoolColumn("Flag", true),
                 DateColumn("Day", 2024, 3, 1),
                 StampColumn("Stamp", 63845332200000.0)};  // 2024-03-05 14:30:00
  return row;
}

struct CastCase {
  const char* text;
  const char* value;
};

// The results the conversion rules give: narrower integers keep the low-order bits, FLOAT and
// DECIMAL are truncated toward zero first, a shorter text keeps its first characters.
const CastCase kNarrowing[] = {
    // To SMALLINT: low 16 bits.
    {"CAST(70000 AS SMALLINT)", "4464"},
    {"CAST(Qty AS SMALLINT)", "4464"},
    {"CAST(Big AS SMALLINT)", "-3584"},
    {"CAST(Cnt AS SMALLINT)", "-1"},
    {"CAST(Wide AS SMALLINT)", "4464"},
    {"CAST(Negative AS SMALLINT)", "-3"},
    {"CAST(Many AS SMALLINT)", "-31072"},
    {"CAST(Number AS SMALLINT)", "4464"},
    // To WORD: low 16 bits, unsigned.
    {"CAST(MinusOne AS WORD)", "65535"},
    {"CAST(Small AS WORD)", "65531"},
    {"CAST(Qty AS WORD)", "4464"},
    {"CAST(Big AS WORD)", "61952"},
    {"CAST(Number AS WORD)", "4464"},
    // To INTEGER: low 32 bits.
    {"CAST(Big AS INTEGER)", "705032704"},
    {"CAST(Billions AS INTEGER)", "-1294967296"},
    {"CAST(Amount AS INTEGER)", "1"},
    {"CAST(2.5 AS INTEGER)", "2"},
    // To LARGEINT: truncated.
    {"CAST(Wide AS LARGEINT)", "70000"},
    // To BOOLEAN: any non-zero number is true.
    {"CAST(Qty AS BOOLEAN)", "TRUE"},
    // To DECIMAL with fewer places: rounded, halves to the even neighbour.
    {"CAST(Amount AS DECIMAL(10,2))", "1.23"},
    {"CAST(TieUp AS DECIMAL(10,2))", "1.24"},
    {"CAST(TieDown AS DECIMAL(10,2))", "1.22"},
    {"CAST(Amount AS DECIMAL(10,0))", "1"},
    {"CAST(Fraction AS DECIMAL(10,2))", "1.23"},
    {"CAST(Fraction AS DECIMAL(10,4))", "1.2346"},
    // To a shorter text: the first characters.
    {"CAST(Name AS VARCHAR(3))", "Abc"},
    {"CAST('Abcdef' AS CHAR(2))", "Ab"},
    {"CAST(12.5 AS VARCHAR(3))", "12."},
    {"CAST(12.5 AS VARCHAR(2))", "12"},
    {"CAST(Day99 AS VARCHAR(3))", "123"},
    {"CAST(Price AS VARCHAR(3))", "1.2"},
    {"CAST(Day AS VARCHAR(4))", "2024"},
    {"CAST(Stamp AS VARCHAR(10))", "2024-03-05"},
    {"CAST(Flag AS VARCHAR(2))", "Tr"},
    // To DATE and TIME from a TIMESTAMP: its date, its time of day.
    {"CAST(Stamp AS DATE) = Day + 4", "TRUE"},
    {"CAST(Stamp AS TIME) = CAST('14:30:00' AS TIME)", "TRUE"},
    // No value: a text that does not parse, a value beyond 64 bits or the currency range.
    {"CAST('12x' AS INTEGER)", "NULL"},
    {"CAST(TooLong AS INTEGER)", "NULL"},
    {"CAST(Beyond AS INTEGER)", "NULL"},
    {"CAST(Huge AS DECIMAL(18,2))", "NULL"},
};

TEST(ExprCast, NarrowerTypesAndShorterTextsKeepWhatTheConversionKeeps) {
  for (const CastCase& c : kNarrowing) {
    FakeRow row = CastRow();
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Evaluate(c.text, row), c.value);
  }
}

// IF, IFNULL, COALESCE, NULLIF and CASE give the chosen value whole, also a text that grew
// past the size the type checker gave the function from its arguments.
TEST(ExprCast, ChoosingFunctionsKeepAChosenTextWhole) {
  FakeRow row = CastRow();
  row.Columns.push_back(IntColumn("Times", 40));
  row.Columns.push_back(NullColumn(StringColumn("Nothing", "", 3)));
  const CastCase cases[] = {
      {"IF(Flag THEN REPEAT('ab', Times) ELSE 'x')", nullptr},
      {"IFNULL(Nothing THEN REPEAT('ab', Times) ELSE 'x')", nullptr},
      {"COALESCE(Nothing, REPEAT('ab', Times))", nullptr},
      {"NULLIF(REPEAT('ab', Times), 'x')", nullptr},
      {"CASE WHEN Flag THEN REPEAT('ab', Times) ELSE 'x' END", nullptr},
      {"CASE WHEN Flag THEN REPLACE('b' WITH 'bbbb' IN 'ababab') END", "abbbbabbbbabbbb"},
  };
  std::string repeated;
  for (int i = 0; i < 40; ++i) repeated += "ab";
  for (const CastCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Evaluate(c.text, row), c.value != nullptr ? c.value : repeated);
  }
  // The same node evaluated again for a shorter text holds just that text.
  TExpTreePtr tree = ParseTyped("IF(Flag THEN REPEAT('ab', Times) ELSE 'x')", row);
  EvaluateExpression(tree.get(), TExpEvaluation{nullptr, 0, &row});
  EXPECT_EQ(RenderValue(*tree), repeated);
  *row.Find("Times") = IntColumn("Times", 2);
  EvaluateExpression(tree.get(), TExpEvaluation{nullptr, 0, &row});
  EXPECT_EQ(RenderValue(*tree), "abab");
}

}  // namespace
}  // namespace tavrix

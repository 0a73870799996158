// The built-in functions over a fake row: a table of values and edge cases, float functions,
// ISO weeks and weekdays checked against python3's math and datetime, CURRENT_ values against
// python3's clock, GUIDs parsed by python3's uuid, and the fetcher's table functions.
#include "engine/expr/expr_builtin_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/expr/expr_numeric_values.h"
#include "engine/expr/tests/expr_evaluator_helpers.h"
#include "engine/lib/dates.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/float_errors.h"
#include "engine/lib/little_endian.h"
#include "test_support/run_program.h"

namespace tavrix {
namespace {

using namespace testing;

// Builds the row whose columns the expressions name. The tests that use it build their own copy,
// and the table test builds one for each case, so nothing an evaluation leaves in a row reaches
// the next case.
FakeRow FunctionRow() {
  FakeRow row;
  // Decimals are given in ten-thousandths plus the places to show, so 12550 with 2 is 1.2550 and
  // displays as 1.26. Huge and Wide catch a 64-bit count being cut to 32 bits: LEFT('abc', Wide)
  // would then act like LEFT('abc', 0) and give NULL instead of abc. NullColumn wraps a typed
  // column, so a null still has a type when the expression is parsed.
  row.Columns = {StringColumn("Name", "abcdef"),
                 FloatColumn("Half", 2.5),
                 FloatColumn("MinusHalf", -2.5),
                 FloatColumn("F299", 2.99),
                 IntColumn("Qty", 7),
                 IntColumn("MinusTwo", -2),
                 SmallColumn("Small", -5),
                 BigColumn("Huge", 4294967297),  // 2^32 + 1: its low half is 1
                 BigColumn("Wide", 4294967296),  // 2^32: its low half is 0
                 DecimalColumn("Amount", 12550, 2),  // 1.255 at two decimals
                 DecimalColumn("Price", 25000, 4),   // 2.5
                 DateColumn("Sunday", 2024, 3, 3),
                 DateColumn("NewYear", 2021, 1, 1),
                 DateColumn("LeapDay", 2024, 2, 29),
                 TimeColumn("At", 13 * 3600000 + 14 * 60000 + 15 * 1000 + 16),
                 NullColumn(IntColumn("NullInt", 0)),
                 NullColumn(DateColumn("NullDay", 2024, 1, 1)),
                 NullColumn(FloatColumn("NullFloat", 0)),
                 NullColumn(StringColumn("NullName", ""))};
  // Stamps are milliseconds: the day number times 86400000 plus the milliseconds into that day.
  // The day number therefore has to be encoded before the two stamp columns are added.
  int32_t day = 0;
  TryEncodeDayNumber(2024, 3, 3, day);
  // 2024-03-03 23:59:59.9996: its milliseconds round to the next day's midnight.
  row.Columns.push_back(StampColumn("Stamp", day * 86400000.0 + 86399999.6));
  // 12:00:00.007 on the same day, so the hour must come out as 12 and the millisecond as 7.
  row.Columns.push_back(StampColumn("Noon", day * 86400000.0 + 12 * 3600000.0 + 7));
  return row;
}

// An expression and the text Evaluate must return for it. Strings come back without quotes,
// booleans as TRUE or FALSE, and a null as the word NULL.
struct Case {
  const char* text;
  const char* value;
};

// Some results worth tracing: the double nearest 1.255 lies just below it, so ROUND(1.255, 2)
// gives 1.25 while the exact decimal Amount shows as 1.26. 1e300 is held at 9223372036854775807,
// whose last three digits are the 807 milliseconds. The long sums are 2 years of 365 days, 3 days,
// 5 hours, 6 minutes, 7 seconds and 8 milliseconds, and each function returns just its own part,
// so DAYSFROMMSECS gives 3 and not 733. 1 January 2021 is a Friday, which ISO counts in week 53 of
// 2020.
const Case kCases[] = {
    // SUBSTRING: FROM 0 counts as FROM 1, a start past the end and a negative count give NULL.
    {"SUBSTRING('abcdef' FROM 2 FOR 3)", "bcd"},
    {"SUBSTRING('abcdef' FROM 0 FOR 2)", "ab"},
    {"SUBSTRING('abcdef' FROM -5)", "abcdef"},
    {"SUBSTRING('abcdef' FROM 10)", "NULL"},
    {"SUBSTRING('abcdef' FROM 7)", "NULL"},
    {"SUBSTRING('abcdef' FROM 6)", "f"},
    {"SUBSTRING('abcdef' FROM 2 FOR -2)", "NULL"},
    {"SUBSTRING(Name FROM 3 FOR Wide)", "cdef"},
    {"SUBSTRING(NullName FROM 1 FOR 2)", "NULL"},
    // LEFT, RIGHT, REPEAT.
    {"LEFT('abc', 5)", "abc"},
    {"LEFT('abc', 0)", "NULL"},
    {"LEFT('abc', MinusTwo)", "NULL"},
    {"LEFT('abc', Wide)", "abc"},
    {"RIGHT('abc', 5)", "abc"},
    {"RIGHT('abc', 2)", "bc"},
    {"REPEAT('ab', 3)", "ababab"},
    {"REPEAT('ab', 0)", "NULL"},
    {"REPEAT('ab', MinusTwo)", "NULL"},
    {"REPEAT(NullName, 5)", "NULL"},
    // REPLACE grows or keeps the text.
    {"REPLACE('a' WITH 'bb' IN 'banana')", "bbbnbbnbb"},
    {"REPLACE('an' WITH 'an' IN 'banana')", "banana"},
    {"REPLACE('x' WITH 'yy' IN 'banana')", "banana"},
    // Trimming, positions, lengths.
    {"TRIM(BOTH 'x' FROM 'xxaxx')", "a"},
    {"TRIM(LEADING 'x' FROM 'xxaxx')", "axx"},
    {"TRIM(TRAILING 'x' FROM 'xxaxx')", "xxa"},
    {"ALLTRIM('   ')", "NULL"},
    {"LTRIM('  a ')", "a "},
    {"LENGTH(NullName)", "0"},
    {"LENGTH(Name)", "6"},
    {"POSITION('b' IN NullName)", "0"},
    {"POSITION('cd' IN Name)", "3"},
    {"POSITION('z' IN Name)", "0"},
    {"OCCURS('a' IN 'banana')", "3"},
    {"CONCAT('ab' WITH 'cd')", "abcd"},
    {"LOWER('ABC')", "abc"},
    // Aggregates pass one row's value on.
    {"SUM(Qty)", "7"},
    {"MAX(Name)", "abcdef"},
    // ROUND halves away from zero; integers stay; TRUNCATE cuts toward zero.
    {"ROUND(Half)", "3"},
    {"ROUND(MinusHalf)", "-3"},
    {"ROUND(Qty)", "7"},
    {"ROUND(Qty, 2)", "7"},
    {"ROUND(Price)", "3.0000"},
    {"ROUND(-Price)", "-3.0000"},
    {"ROUND(Amount, 1)", "1.30"},
    {"TRUNCATE(F299, 1)", "2.9"},
    {"TRUNCATE(Amount, 1)", "1.20"},
    {"TRUNCATE(NullFloat)", "NULL"},
    // Errors give NULL for these.
    {"ACOS(2)", "NULL"},
    {"ASIN(-2)", "NULL"},
    {"LOG(0)", "NULL"},
    {"LOG(-1)", "NULL"},
    {"LOG10(0)", "NULL"},
    {"EXP(1000)", "NULL"},
    {"COT(0)", "NULL"},
    {"ACOS(1)", "0"},
    {"SQRT(NullFloat)", "NULL"},
    {"POWER(NullInt, 2)", "NULL"},
    {"ATAN2(NullInt, 2)", "NULL"},
    // SIGN, CEILING, FLOOR, ABS.
    {"SIGN(-0.5)", "-1"},
    {"SIGN(0)", "0"},
    {"SIGN(Price)", "1"},
    {"CEILING(Half)", "3"},
    {"CEILING(MinusHalf)", "-2"},
    {"FLOOR(MinusHalf)", "-3"},
    {"FLOOR(Huge * 2.5)", "10737418242"},
    {"ABS(Small)", "5"},
    {"MOD(17, 5)", "2"},
    // MOD by zero is NULL; the remainder keeps the dividend's sign.
    {"MOD(17, 0)", "NULL"},
    {"MOD(-17, 5)", "-2"},
    // Places are read as an unsigned byte: a negative count asks for more decimals than a
    // value has, which leaves it as it is.
    {"ROUND(Half, MinusTwo)", "2.5"},
    {"ROUND(Amount, MinusTwo)", "1.26"},
    {"TRUNCATE(F299, MinusTwo)", "2.99"},
    {"ROUND(1.255, 2)", "1.25"},
    // Millisecond counts are cut toward zero and held at the 64-bit ends.
    {"YEARSFROMMSECS(-63072000000.5)", "-2"},
    {"MSECSFROMMSECS(1e300)", "807"},
    {"CEILING(Amount)", "2"},
    {"FLOOR(-0.5)", "-1"},
    {"POWER(NullInt, 0)", "NULL"},
    {"ABS(-Amount)", "1.26"},
    {"POWER(2, 10)", "1024"},
    {"SQRT(16)", "4"},
    // Dates and times.
    {"EXTRACT(DAYOFWEEK FROM Sunday)", "7"},
    {"EXTRACT(WEEK FROM NewYear)", "53"},
    {"EXTRACT(DAYOFYEAR FROM LeapDay)", "60"},
    {"EXTRACT(YEAR FROM LeapDay)", "2024"},
    {"EXTRACT(MONTH FROM LeapDay)", "2"},
    {"EXTRACT(DAY FROM LeapDay)", "29"},
    {"EXTRACT(HOUR FROM Sunday)", "0"},
    {"EXTRACT(YEAR FROM At)", "0"},
    {"EXTRACT(HOUR FROM At)", "13"},
    {"EXTRACT(MINUTE FROM At)", "14"},
    {"EXTRACT(SECOND FROM At)", "15"},
    {"EXTRACT(MSECOND FROM At)", "16"},
    {"EXTRACT(DAY FROM Stamp)", "4"},
    {"EXTRACT(HOUR FROM Stamp)", "0"},
    {"EXTRACT(HOUR FROM Noon)", "12"},
    {"EXTRACT(MSECOND FROM Noon)", "7"},
    {"EXTRACT(DAY FROM NullDay)", "NULL"},
    {"YEARSFROMMSECS(63072000000 + 86400000 * 3 + 3600000 * 5 + 60000 * 6 + 7008)", "2"},
    {"DAYSFROMMSECS(63072000000 + 86400000 * 3 + 3600000 * 5 + 60000 * 6 + 7008)", "3"},
    {"HOURSFROMMSECS(63072000000 + 86400000 * 3 + 3600000 * 5 + 60000 * 6 + 7008)", "5"},
    {"MINSFROMMSECS(63072000000 + 86400000 * 3 + 3600000 * 5 + 60000 * 6 + 7008)", "6"},
    {"SECSFROMMSECS(63072000000 + 86400000 * 3 + 3600000 * 5 + 60000 * 6 + 7008)", "7"},
    {"MSECSFROMMSECS(63072000000 + 86400000 * 3 + 3600000 * 5 + 60000 * 6 + 7008)", "8"},
    {"MSECSFROMMSECS(NullInt)", "NULL"},
    // Filters have no source tables: LASTAUTOINC is 0 and TEXTSEARCH false.
    {"LASTAUTOINC('Items')", "0"},
    {"TEXTSEARCH('abc' IN Name)", "FALSE"},
    {"TEXTOCCURS('abc' IN Name)", "0"},
};

TEST(BuiltinFunctionsTest, ValuesAndEdgeCases) {
  for (const Case& c : kCases) {
    FakeRow row = FunctionRow();
    // The check below is an EXPECT, so one failing case doesn't stop the rest, and the trace names
    // the expression that failed.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Evaluate(c.text, row), c.value);
  }
}

// The counts come from filter and SQL text: a result too large to hold is refused, never
// sized by a wrapped product, and a LARGEINT count is not cut to its low half.
TEST(BuiltinFunctionsTest, OversizedTextResultsAreRefused) {
  // What shortcuts in the arithmetic would make of these: 2 * 2000000000 wraps to -294967296 in 32
  // bits, Huge cut to its low half would quietly repeat once, and 6 * 9223372036854775807 wraps to
  // -6 in 64 bits.
  for (const char* text : {"REPEAT('ab', 2000000000)", "REPEAT('a', Huge)", "REPEAT(Name, 9223372036854775807)"}) {
    SCOPED_TRACE(text);
    FakeRow row = FunctionRow();
    try {
      Evaluate(text, row);
      // Reached only if Evaluate returned. FAIL records the failure and leaves the test function,
      // so the remaining texts are not tried; an exception of another type would also fail the
      // test.
      FAIL() << "no error";
    } catch (const ETavrixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TAVRIX_SQLEXEC);
      // The message has to name the function, so the error can be traced to its place in the
      // expression.
      EXPECT_NE(e.Context().ErrorMessage.find("REPEAT"), std::string::npos);
    }
  }
  // The other side of the rule: a big result that fits is still built, and a big start or length
  // is no error for SUBSTRING. Huge cut to 1 would return all of abcdef instead of NULL, and
  // adding the start 2 to the largest 64-bit length would overflow, yet the text from b onwards is
  // expected.
  FakeRow row = FunctionRow();
  EXPECT_EQ(Evaluate("LENGTH(REPEAT('ab', 100000))", row), "200000");
  EXPECT_EQ(Evaluate("SUBSTRING(Name FROM Huge)", row), "NULL");
  EXPECT_EQ(Evaluate("SUBSTRING(Name FROM 2 FOR 9223372036854775807)", row), "bcdef");
}

// These calls throw, unlike ACOS(2), LOG(0) or EXP(1000) in the table, which give NULL. The type
// matters as well: POWER(0, -1) is an overflow, as is POWER(10, 400), which exceeds the largest
// double of about 1.8e308, while CEILING(1e300) is an invalid operation.
TEST(BuiltinFunctionsTest, FloatErrorsWithoutNullFallbackReachTheCaller) {
  FakeRow row = FunctionRow();
  EXPECT_THROW(Evaluate("SQRT(-1)", row), EInvalidOp);
  EXPECT_THROW(Evaluate("SQRT(MinusTwo)", row), EInvalidOp);
  EXPECT_THROW(Evaluate("POWER(-8, 0.5)", row), EInvalidOp);
  EXPECT_THROW(Evaluate("POWER(10, 400)", row), EOverflow);
  EXPECT_THROW(Evaluate("POWER(0, -1)", row), EOverflow);
  EXPECT_THROW(Evaluate("CEILING(1e300)", row), EInvalidOp);
  // EXPECT_THROW doesn't hand over the exception, so the call is made again to read its message.
  // That it throws at all is checked above.
  try {
    Evaluate("SQRT(-1)", row);
  } catch (const EMathError& e) {
    EXPECT_STREQ(e.what(), "Invalid floating point operation");
  }
}

TEST(BuiltinFunctionsTest, PiIsTheDoubleConstant) {
  FakeRow row = FunctionRow();
  // Evaluate returns only text, so the tree is parsed and evaluated here by hand to get at the
  // bytes of its result.
  TExpTreePtr tree = ParseTyped("PI()", row);
  EvaluateExpression(tree.get(), TExpEvaluation{nullptr, 0, &row});
  // Comparing the 64-bit pattern of the double nearest pi catches a difference in the last bit,
  // which rendered text or a tolerance could hide.
  EXPECT_EQ(LoadLE64(tree->Data()), 0x400921FB54442D18u);
}

TEST(BuiltinFunctionsTest, RandomValuesStayInTheirRange) {
  FakeRow row = FunctionRow();
  // The draws are random, so the test checks only the bounds and never a particular value. RAND()
  // lies in 0 up to but excluding 1, and RAND(10) is a whole number from 0 to 9.
  for (int i = 0; i < 200; ++i) {
    const double unit = std::stod(Evaluate("RAND()", row));
    EXPECT_GE(unit, 0.0);
    EXPECT_LT(unit, 1.0);
    const double whole = std::stod(Evaluate("RAND(10)", row));
    EXPECT_EQ(whole, std::floor(whole));
    EXPECT_GE(whole, 0.0);
    EXPECT_LT(whole, 10.0);
  }
  // A range with nothing above 0 in it draws 0, a negative one too.
  for (const char* empty : {"RAND(0)", "RAND(1)", "RAND(-5)"}) EXPECT_EQ(Evaluate(empty, row), "0") << empty;
}

// A python3 script's answers, one per line.
std::vector<std::string> PythonLines(const std::string& script) {
  // The script is passed as a single argument. ASSERT macros can't be used in a function that
  // returns a value, so a failed run is only recorded here and callers must check the number of
  // lines before indexing them.
  const ProgramResult result = RunProgram({"python3", "-c", script});
  EXPECT_EQ(result.exitCode, 0);
  std::vector<std::string> lines;
  std::istringstream in(result.output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(BuiltinFunctionsTest, FloatFunctionsAgreeWithPythonMath) {
  if (!ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  // One expression in the engine's syntax and the Python expression that must give the same
  // number.
  struct Probe {
    const char* ours;
    const char* python;
  };
  // Python's math has no cotangent, so COT is compared with 1 / tan. SQRT(Price) takes a decimal
  // column holding 2.5, which covers the conversion from decimal to float.
  const Probe probes[] = {
      {"ACOS(0.25)", "math.acos(0.25)"},        {"ASIN(-0.75)", "math.asin(-0.75)"},
      {"ATAN(3)", "math.atan(3)"},              {"ATAN2(1, -2)", "math.atan2(1, -2)"},
      {"COS(1.5)", "math.cos(1.5)"},            {"SIN(-4)", "math.sin(-4)"},
      {"TAN(0.7)", "math.tan(0.7)"},            {"COT(0.7)", "1 / math.tan(0.7)"},
      {"DEGREES(1)", "math.degrees(1)"},        {"RADIANS(270)", "math.radians(270)"},
      {"EXP(2.5)", "math.exp(2.5)"},            {"LOG(10)", "math.log(10)"},
      {"LOG10(2)", "math.log10(2)"},            {"SQRT(2)", "math.sqrt(2)"},
      {"POWER(1.5, 7.25)", "math.pow(1.5, 7.25)"}, {"CEILING(-7.5)", "math.ceil(-7.5)"},
      {"FLOOR(7.5)", "math.floor(7.5)"},        {"SQRT(Price)", "math.sqrt(2.5)"},
  };
  std::string script = "import math\n";
  // All probes share one Python run. float() turns the integers of ceil and floor into floats, and
  // repr prints enough digits for stod to read back the same double.
  for (const Probe& p : probes) script += "print(repr(float(" + std::string(p.python) + ")))\n";
  const std::vector<std::string> expected = PythonLines(script);
  // Must stop the test on a mismatch: the loop pairs line i with probe i, and a script that broke
  // off early would leave lines missing.
  ASSERT_EQ(expected.size(), std::size(probes));
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(probes[i].ours);
    FakeRow row = FunctionRow();
    const double ours = std::stod(Evaluate(probes[i].ours, row));
    const double theirs = std::stod(expected[i]);
    // The tolerance is relative, roughly two to four steps of a double's last place, because math
    // libraries may differ in the final bits. It also requires Evaluate to print nearly all
    // significant digits. None of the expected values is 0, where the tolerance would shrink to
    // nothing.
    EXPECT_NEAR(ours, theirs, std::fabs(theirs) * 4e-16);
  }
}

TEST(BuiltinFunctionsTest, DatePartsAgreeWithPythonDatetime) {
  if (!ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  // Every 37th day from 1999 to 2031: ISO week, ISO weekday, day of the year.
  const std::vector<std::string> lines = PythonLines(
      "import datetime\n"
      "d = datetime.date(1999, 1, 1)\n"
      "while d.year < 2032:\n"
      "    iso = d.isocalendar()\n"
      "    print(d.toordinal(), iso[1], iso[2], d.timetuple().tm_yday, d.year, d.month, d.day)\n"
      "    d += datetime.timedelta(days=37)\n");
  // About 12050 days in steps of 37 make some 326 lines, so fewer than 300 means the script broke
  // off. As 37 is not a multiple of 7, the weekday moves on by two with each step.
  ASSERT_GT(lines.size(), 300u);
  FakeRow row;
  // The date is a placeholder that gives the column its type for parsing; the loop overwrites the
  // value before anything is evaluated.
  row.Columns.push_back(DateColumn("D", 2000, 1, 1));
  // Parsed once and evaluated again for every date. The order must match the numbers the script
  // prints after the ordinal: week, weekday, day of the year, year, month, day.
  TExpTreePtr parts[] = {ParseTyped("EXTRACT(WEEK FROM D)", row), ParseTyped("EXTRACT(DAYOFWEEK FROM D)", row),
                         ParseTyped("EXTRACT(DAYOFYEAR FROM D)", row), ParseTyped("EXTRACT(YEAR FROM D)", row),
                         ParseTyped("EXTRACT(MONTH FROM D)", row), ParseTyped("EXTRACT(DAY FROM D)", row)};
  for (const std::string& line : lines) {
    std::istringstream in(line);
    int32_t ordinal = 0;
    in >> ordinal;
    // Python's ordinals count 1 January of year 1 as day 1, as day numbers do.
    std::memcpy(row.Columns[0].Value.data(), &ordinal, 4);
    for (TExpTreePtr& part : parts) {
      int expected = 0;
      in >> expected;
      // The tree reads the column afresh at each evaluation, so it sees the day number just copied
      // into the row.
      EvaluateExpression(part.get(), TExpEvaluation{nullptr, 0, &row});
      EXPECT_EQ(RenderValue(*part), std::to_string(expected)) << line;
    }
  }
}

TEST(BuiltinFunctionsTest, CurrentValuesFollowTheLocalClock) {
  if (!ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  const char* script =
      "import datetime\n"
      "n = datetime.datetime.now()\n"
      "print(n.date().toordinal())\n";
  FakeRow row;
  // Python's clock is read before and after the engine's, and the order of these calls matters: if
  // midnight passes in between, either day is accepted. now() is local time, so a date taken from
  // UTC fails whenever the two dates differ.
  const std::vector<std::string> before = PythonLines(script);
  const int64_t date = std::stoll(Evaluate("CURRENT_DATE", row));
  const double stamp = std::stod(Evaluate("CURRENT_TIMESTAMP", row));
  const int64_t time = std::stoll(Evaluate("CURRENT_TIME", row));
  const std::vector<std::string> after = PythonLines(script);
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_GE(date, std::stoll(before[0]));
  EXPECT_LE(date, std::stoll(after[0]));
  // CURRENT_TIME is in milliseconds since midnight, and a day has 86400000 of them.
  EXPECT_GE(time, 0);
  EXPECT_LT(time, 86400000);
  // Dividing by the milliseconds of a day and rounding down drops the time, leaving a day number
  // comparable with Python's ordinal.
  const auto stamp_day = static_cast<int64_t>(std::floor(stamp / 86400000.0));
  EXPECT_GE(stamp_day, std::stoll(before[0]));
  EXPECT_LE(stamp_day, std::stoll(after[0]));
}

TEST(BuiltinFunctionsTest, GuidsAreBracedVersionFourUuids) {
  if (!ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  FakeRow row;
  const std::string a = Evaluate("CURRENT_GUID", row);
  const std::string b = Evaluate("CURRENT_GUID", row);
  EXPECT_NE(a, b);
  // 32 hex digits, 4 hyphens and 2 braces make 38 characters.
  ASSERT_EQ(a.size(), 38u) << a;
  ASSERT_EQ(b.size(), 38u) << b;
  // uuid.UUID also accepts lower case and text without braces, so parsing alone would not prove
  // the form. The script rebuilds the text in upper case with braces and compares it with the
  // input, then prints the version and whether the variant is the RFC 4122 one.
  const ProgramResult result = RunProgram({"python3", "-c",
                                           "import uuid, sys\n"
                                           "for t in sys.argv[1:]:\n"
                                           "    u = uuid.UUID(t)\n"
                                           "    print('{' + str(u).upper() + '}' == t, u.version, u.variant == uuid.RFC_4122)\n",
                                           a, b});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, "True 4 True\nTrue 4 True\n") << a << " " << b;
}

// A fetcher whose query has source tables: LASTAUTOINC of the table added for the node, and a
// full-text search that looks for the words in the column's text.
class TableRow : public FakeRow {
 public:
  // The pointer returned is really the address of a slot in tables, used purely as a handle, so it
  // must not be dereferenced as a TSourceTable. There are four slots, so one row can take at most
  // four added tables.
  TSourceTable* AddSourceTable(std::string_view table_name) override {
    added.emplace_back(table_name);
    return reinterpret_cast<TSourceTable*>(&tables[added.size() - 1]);
  }
  // Turns the handle back into its slot number, so the value shows which table was asked for: the
  // first one added gives 100, the second 101.
  int32_t LastAutoIncValue(TSourceTable& table) override {
    return 100 + static_cast<int32_t>(reinterpret_cast<int*>(&table) - tables);
  }
  // Records the column asked for, then does a plain, case-sensitive substring search in place of a
  // real full-text index.
  std::optional<bool> TextSearch(const TExpToken& column, std::string_view text, std::string_view words) override {
    searched = column.ColumnName;
    return text.find(words) != std::string_view::npos;
  }
  std::optional<int32_t> TextOccurs(const TExpToken& column, std::string_view text, std::string_view words) override {
    searched = column.ColumnName;
    int32_t n = 0;
    // The search resumes one character after each hit, so overlapping hits count too: 'aa' in
    // 'aaa' gives 2.
    for (size_t at = text.find(words); at != std::string_view::npos; at = text.find(words, at + 1)) ++n;
    return n;
  }

  // Only the addresses of these slots are used, never their contents.
  int tables[4] = {};
  std::vector<std::string> added;
  std::string searched;
};

TEST(BuiltinFunctionsTest, TableFunctionsAskTheFetcher) {
  TableRow row;
  row.Columns.push_back(StringColumn("Notes", "red box, red lid"));
  // Orders is added first and gives 100, Lines second and gives 101, so the sum is 100 + 101 *
  // 1000 = 101100. Multiplying by 1000 keeps the two answers apart, so swapped tables would show.
  EXPECT_EQ(Evaluate("LASTAUTOINC('Orders') + IDENT_CURRENT('Lines') * 1000", row), "101100");
  EXPECT_EQ(row.added, (std::vector<std::string>{"Orders", "Lines"}));
  EXPECT_EQ(Evaluate("TEXTSEARCH('red' IN Notes)", row), "TRUE");
  // The fetcher must be told the column itself and not just its text, since a full-text search
  // depends on which column is searched.
  EXPECT_EQ(row.searched, "Notes");
  EXPECT_EQ(Evaluate("TEXTSEARCH('blue' IN Notes)", row), "FALSE");
  EXPECT_EQ(Evaluate("TEXTOCCURS('red' IN Notes)", row), "2");
}

}  // namespace
}  // namespace tavrix

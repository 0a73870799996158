/*
 * Runs SQL expressions over a fake row and compares the rendered results, covering NULL rules,
 * arithmetic, text, choosing functions and CAST. Most checks are tables of an expression and its
 * expected text, each parsed, typed and evaluated from scratch. Others look at the path to the
 * value: the fetch log shows which operands were evaluated and in what order, and a recording
 * engine link shows the parameter block an application function receives. That link registers
 * itself globally while it lives, so it must exist before an expression naming its function is
 * parsed.
 */
#include "engine/expr/expr_evaluator.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

#include "engine/expr/expr_engine_link.h"
#include "engine/expr/expr_text_form.h"
#include "engine/expr/tests/expr_evaluator_helpers.h"
#include "engine/lib/collation.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"

namespace tavrix {
namespace {

using namespace testing;

// Each column holds a value that some rule turns on. Big65536 has its low 16 bits all zero, so a
// truth test on those bits alone would call it false. IntMin with MinusOne, and BigMin with
// BigMinusOne, are the pairs whose quotient does not fit their type. HugeAmount is
// 90,000,000,000,000 at four places, and its product with BigMin goes beyond the currency range.
FakeRow SampleRow() {
  FakeRow row;
  row.Columns = {IntColumn("Qty", 7),
                 IntColumn("Zero", 0),
                 IntColumn("Big65536", 65536),
                 SmallColumn("Small", -5),
                 WordColumn("Cnt", 65535),
                 BigColumn("Big", 5000000000),
                 FloatColumn("Price", 2.5),
                 FloatColumn("FZero", 0.0),
                 DecimalColumn("Amount", 12500, 2),  // 1.25
                 DecimalColumn("Fine", 1, 4),        // 0.0001
                 DecimalColumn("DZero", 0, 2),
                 DecimalColumn("HugeAmount", 900000000000000000, 4),
                 StringColumn("Name", "Ali"),
                 StringColumn("Blank", "abc "),
                 BoolColumn("Flag", true),
                 BoolColumn("Off", false),
                 DateColumn("Day", 2024, 3, 1),
                 DateColumn("Day2", 2024, 2, 28),
                 TimeColumn("At", 3600000),
                 StampColumn("Stamp1", 63000000000000.0),
                 StampColumn("Stamp2", 63000000001500.0),
                 IntColumn("IntMin", INT32_MIN),
                 IntColumn("IntMax", INT32_MAX),
                 IntColumn("MinusOne", -1),
                 BigColumn("BigMin", INT64_MIN),
                 BigColumn("BigMinusOne", -1),
                 NullColumn(IntColumn("NullInt", 0)),
                 NullColumn(IntColumn("NullInt2", 0)),
                 NullColumn(StringColumn("NullName", "")),
                 NullColumn(StringColumn("NullName2", "")),
                 NullColumn(DecimalColumn("NullAmount", 0, 2))};
  return row;
}

// An expression and the text RenderValue must give for it. A NULL result and the text 'NULL' would
// render alike, so no case should rely on telling them apart.
struct Case {
  const char* text;
  const char* value;
};

// DECIMAL results are rounded to the result's scale: Amount * Amount is 1.5625 and gives 1.56,
// Amount / 3 is 0.41666 and gives 0.42. With a FLOAT operand the result is a FLOAT, so Amount *
// Price keeps 3.125. MOD takes the sign of the left operand: -7 MOD 3 is -1, 7 MOD -3 is 1. BigMin
// / BigMinusOne does not wrap because '/' on integers gives a FLOAT, while the product of the same
// two wraps back to BigMin. A TIME sum is not brought back into one day: 3600000 + 86400000 stays
// 90000000.
const Case kCases[] = {
    // The NULL table: two NULLs are equal, a NULL is unequal to every value.
    {"NullInt = NullInt2", "TRUE"},
    {"NullInt <> NullInt2", "FALSE"},
    {"NullInt >= NullInt2", "TRUE"},
    {"NullInt <= NullInt2", "TRUE"},
    {"NullInt > NullInt2", "FALSE"},
    {"NullInt < NullInt2", "FALSE"},
    {"Qty = NullInt", "FALSE"},
    {"Qty <> NullInt", "TRUE"},
    {"Qty >= NullInt", "FALSE"},
    {"NullInt <= Qty", "FALSE"},
    {"NULL = NULL", "TRUE"},
    {"5 = NULL", "FALSE"},
    {"5 <> NULL", "TRUE"},
    {"Qty + NullInt", "NULL"},
    {"NullInt - Qty", "NULL"},
    {"Qty * NullInt", "NULL"},
    {"Qty / NullInt", "NULL"},
    {"Qty MOD NullInt", "NULL"},
    {"NullAmount + Amount", "NULL"},
    {"-NullInt", "NULL"},
    // Texts: '>' and '<' compare the stored texts even beside a NULL; '+' joins them.
    {"NullName = NullName2", "TRUE"},
    {"Name = NullName", "FALSE"},
    {"Name > NullName", "TRUE"},
    {"NullName < Name", "TRUE"},
    {"Name + NullName", "Ali"},
    {"Name + '-' + Name", "Ali-Ali"},
    // Whole texts, trailing blanks counted, case-sensitive.
    {"'abc' = 'abc '", "FALSE"},
    {"Blank = 'abc '", "TRUE"},
    {"'abc' < 'abd'", "TRUE"},
    // Booleans.
    {"TRUE", "TRUE"},
    {"NOT Flag", "FALSE"},
    {"Flag AND Off", "FALSE"},
    {"Flag OR Off", "TRUE"},
    {"TRUE = 5", "TRUE"},
    {"FALSE = 0", "TRUE"},
    {"Flag <> Big65536", "FALSE"},
    // Arithmetic.
    {"7 / 2", "3.5"},
    {"7 / 0", "NULL"},
    {"7 MOD 0", "NULL"},
    {"-7 MOD 3", "-1"},
    {"7 MOD -3", "1"},
    {"MOD(17, 5)", "2"},
    {"Price / FZero", "NULL"},
    {"Amount / DZero", "NULL"},
    {"Amount / Zero", "NULL"},
    {"Qty * Price", "17.5"},
    {"Small + Cnt", "65530"},
    {"Big + Qty", "5000000007"},
    {"Big / 2", "2.5e+09"},
    {"-Small", "5"},
    {"+Price", "2.5"},
    // DECIMAL sums at their scale, through currency values.
    {"Amount + Fine", "1.2501"},
    {"Amount - Fine", "1.2499"},
    {"Amount * Amount", "1.56"},
    {"Amount * 3", "3.75"},
    {"Amount * Big", "6250000000.00"},
    {"HugeAmount * BigMin", "NULL"},
    {"BigMin * HugeAmount", "NULL"},
    {"Amount / 3", "0.42"},
    {"10 / Amount", "8.00"},
    {"Amount / Amount", "1.00"},
    {"Amount + Price", "3.75"},
    {"Price - Amount", "1.25"},
    {"Amount * Price", "3.125"},
    {"-Amount", "-1.25"},
    {"Amount = 1.25", "TRUE"},
    {"Amount > 1", "TRUE"},
    {"Amount = Amount * 1", "TRUE"},
    // Dates and times.
    {"Day - 1 = Day2 + 1", "TRUE"},
    {"Day - Day2", "2"},
    {"Stamp2 - Stamp1", "1500"},
    {"At + 86400000", "90000000"},
    {"Stamp1 - At", "62999996400000"},
    {"Day < Stamp1", "FALSE"},
    // Wrapping arithmetic is defined: 32 bits for INTEGER, 64 for LARGEINT.
    {"IntMax + 1", "-2147483648"},
    {"IntMin - 1", "2147483647"},
    {"IntMin * MinusOne", "-2147483648"},
    {"IntMin MOD MinusOne", "0"},
    {"BigMin MOD BigMinusOne", "0"},
    {"BigMin / BigMinusOne", "9223372036854775808"},
    {"BigMin * BigMinusOne", "-9223372036854775808"},
    {"-BigMin", "-9223372036854775808"},
    {"-IntMin", "-2147483648"},
    // LIKE, IN, BETWEEN.
    {"Name LIKE 'A%'", "TRUE"},
    {"Name LIKE 'a%'", "FALSE"},
    {"'a' LIKE NULL", "FALSE"},
    {"'a' NOT LIKE NULL", "TRUE"},
    {"'a%b' LIKE 'a\\%b' ESCAPE '\\'", "TRUE"},
    {"'axb' LIKE 'a\\%b' ESCAPE '\\'", "FALSE"},
    {"NullInt IN (1, NULL)", "TRUE"},
    {"Qty IN (1, 7)", "TRUE"},
    {"Qty NOT IN (1, 2)", "TRUE"},
    {"5 NOT BETWEEN 1 AND 3", "TRUE"},
    {"Qty BETWEEN 7 AND 7", "TRUE"},
    // Choosing functions.
    {"IF(Big65536 THEN 'y' ELSE 'n')", "y"},
    {"IF(Zero THEN 'y' ELSE 'n')", "n"},
    {"IFNULL(NullInt THEN 1 ELSE 2)", "1"},
    {"COALESCE(NullInt, NullInt2, Qty)", "7"},
    {"COALESCE(NullInt, 2.5)", "2.5"},
    {"NULLIF(3, 3)", "NULL"},
    {"NULLIF(3, 4)", "3"},
    {"CASE WHEN Qty > 5 THEN 'big' WHEN Qty > 1 THEN 'small' END", "big"},
    {"CASE WHEN Qty > 50 THEN 'big' END", "NULL"},
    {"CASE WHEN Qty > 50 THEN 'big' ELSE 'none' END", "none"},
    {"CASE Qty WHEN 1 THEN 'one' WHEN 7 THEN 'seven' END", "seven"},
    // CAST follows the field conversions.
    {"CAST('12x' AS INTEGER)", "NULL"},
    {"CAST('42' AS INTEGER)", "42"},
    {"CAST(2.5 AS INTEGER)", "2"},
    {"CAST(Qty AS VARCHAR(10))", "7"},
    {"CAST(Amount AS FLOAT)", "1.25"},
    // Text functions.
    {"UPPER(Name)", "ALI"},
    {"SUBSTRING('abcdef' FROM 2 FOR 3)", "bcd"},
    {"SUBSTRING('abcdef' FROM 0 FOR 2)", "ab"},
    {"SUBSTRING('abcdef' FROM 10)", "NULL"},
    {"SUBSTRING('abcdef' FROM 2 FOR 2000000000)", "bcdef"},
    {"REPLACE('a' WITH 'bb' IN 'banana')", "bbbnbbnbb"},
    {"TRIM(BOTH 'x' FROM 'xxaxx')", "a"},
    {"ALLTRIM('   ')", "NULL"},
    {"LENGTH(NullName)", "0"},
    {"ABS(Small)", "5"},
    {"ABS(-Amount)", "1.25"},
};

TEST(ExpressionEvaluatorTest, ValuesAndNullFlagsOverAFakeRow) {
  for (const Case& c : kCases) {
    // A new row for each case, so no case sees columns or log entries left by another.
    FakeRow row = SampleRow();
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Evaluate(c.text, row), c.value);
  }
}

// The locale reaches only the evaluation, not the parse or the type check, so the same text gives
// both results.
TEST(ExpressionEvaluatorTest, TextComparisonFollowsTheLocale) {
  FakeRow row = SampleRow();
  EXPECT_EQ(Evaluate("'a' < 'B'", row, kAnsiLocaleId), "FALSE");  // bytes: 'B' 66 < 'a' 97
  EXPECT_EQ(Evaluate("'a' < 'B'", row, kTurkishLocaleId), "TRUE");
  EXPECT_EQ(Evaluate("UPPER('i\xFD')", row, kTurkishLocaleId), "\xDDI");  // iı: İI
  // Here only the ASCII letter changes, to a dotless I, and the byte FD stays as it is.
  EXPECT_EQ(Evaluate("UPPER('i\xFD')", row, kAnsiLocaleId), "I\xFD");
}

// The right operand of AND and OR is evaluated first; the left one only when needed.
TEST(ExpressionEvaluatorTest, AndOrEvaluateRightFirstAndSkip) {
  // Price and flag replace the row's columns before the run. The log lists the expected fetches in
  // order, so an operand that was skipped is simply absent from it.
  struct Order {
    const char* text;
    double price;
    bool flag;
    std::vector<std::string> log;
    const char* value;
  };
  // With Price 0 the right side of the AND is already FALSE, so Qty is not fetched; with Price 1
  // it is fetched second. In the nested case Price comes first, then the OR's own right side Flag,
  // then Qty. COALESCE stops at 'x' before it reaches Name, and CASE fetches only the branch it
  // takes, Small and not Qty.
  const Order orders[] = {
      {"Qty > 5 AND Price > 0", 0, true, {"Price"}, "FALSE"},
      {"Qty > 5 AND Price > 0", 1, true, {"Price", "Qty"}, "TRUE"},
      {"Qty > 5 OR Flag", 0, true, {"Flag"}, "TRUE"},
      {"Qty > 9 OR Flag", 0, false, {"Flag", "Qty"}, "FALSE"},
      {"(Qty > 9 OR Flag) AND Price > 0", 1, false, {"Price", "Flag", "Qty"}, "FALSE"},
      {"COALESCE(NULL, 'x', Name)", 0, false, {}, "x"},
      {"CASE WHEN Flag THEN Qty ELSE Small END", 0, false, {"Flag", "Small"}, "-5"},
  };
  for (const Order& o : orders) {
    SCOPED_TRACE(o.text);
    // The fresh row also starts with an empty fetch log, which the exact comparison below depends
    // on.
    FakeRow row = SampleRow();
    *row.Find("Price") = FloatColumn("Price", o.price);
    *row.Find("Flag") = BoolColumn("Flag", o.flag);
    EXPECT_EQ(Evaluate(o.text, row), o.value);
    // Compares the whole list, so a second fetch of a column or a changed order fails as well.
    EXPECT_EQ(row.FetchLog, o.log);
  }
}

// Typing works because the row resolves Qty, so the error can only come from the evaluation, which
// is given no fetcher.
TEST(ExpressionEvaluatorTest, ColumnWithoutFetcherRaises) {
  FakeRow row = SampleRow();
  TExpTreePtr tree = ParseTyped("Qty + 1", row);
  try {
    EvaluateExpression(tree.get(), TExpEvaluation{});
    FAIL() << "no error";
  } catch (const ETavrixEngineError& e) {
    // The evaluator reports this as an engine error with the SQL parse code, and the message names
    // the column.
    EXPECT_EQ(e.ErrorCode(), TAVRIX_SQLPARSE);
    EXPECT_EQ(e.Context().ErrorMessage, "Internal error: Column \"Qty\" specified illegally");
  }
  // A tree without columns needs none.
  TExpTreePtr constant = ParseTyped("1 + 2", row);
  // The same empty evaluation context is enough here, since nothing in 1 + 2 has to be fetched.
  EvaluateExpression(constant.get(), TExpEvaluation{});
  EXPECT_EQ(RenderValue(*constant), "3");
}

// The form need not be the text that was parsed: IN lists get a blank before the comma, and the
// keywords inside CAST, EXTRACT, SUBSTRING and TRIM turn into commas.
TEST(ExpressionEvaluatorTest, TextFormOfTrees) {
  FakeRow row = SampleRow();
  row.Columns.push_back(StringColumn("City", "X"));
  row.Columns.push_back(StringColumn("Code", "A1", 10));
  row.Columns.push_back(DateColumn("OrderDate", 2024, 1, 2));
  // Operators of equal rank group from the left, so (Qty - Price) - (Qty - 1) loses its first
  // parentheses but must keep the second: without them the 1 would be subtracted instead of added
  // back.
  const std::pair<const char*, const char*> forms[] = {
      {"Qty > 5 AND Name LIKE 'A%'", "Qty > 5 AND Name LIKE 'A%'"},
      {"City IN ('X', 'Y')", "City IN ('X' , 'Y')"},
      {"Price BETWEEN 1 AND 9", "Price BETWEEN 1 AND 9"},
      {"EXTRACT(YEAR FROM OrderDate)", "EXTRACT(YEAR,OrderDate)"},
      {"CAST(Code AS VARCHAR(20))", "CAST(Code,VARCHAR(20))"},
      {"NOT Flag", "NOT Flag"},
      {"-Qty + 1", "-Qty + 1"},
      {"TRIM(LEADING 'x' FROM Name)", "TRIM(LEADING 'x',Name)"},
      {"SUBSTRING(Name FROM 1 FOR 2)", "SUBSTRING(Name,1,2)"},
      // The text groups as the tree does: parentheses where the bare text would read otherwise.
      {"Qty > 5 AND (Price < 2 OR Flag)", "Qty > 5 AND (Price < 2 OR Flag)"},
      {"NOT (Flag AND Qty > 5)", "NOT (Flag AND Qty > 5)"},
      {"Qty > 5 AND Price < 2 OR Flag", "Qty > 5 AND Price < 2 OR Flag"},
      {"(Qty - Price) - (Qty - 1)", "Qty - Price - (Qty - 1)"},
      {"(Qty + 1) * 2", "(Qty + 1) * 2"},
  };
  // The temporary tree lives until ExpressionToText has returned, so the bare pointer stays valid
  // for the call.
  for (const auto& [text, form] : forms) EXPECT_EQ(ExpressionToText(ParseTyped(text, row).get()), form) << text;
  // A null tree is allowed and gives an empty text.
  EXPECT_EQ(ExpressionToText(nullptr), "");
}

// An engine link declaring MYFN(FLOAT, INTEGER) -> INTEGER that records its calls.
class RecordingLink : public TExpressionEngineLink {
 public:
  // Fills in the declaration before registering the link, so a lookup finds it complete. There is
  // one global link, so keep only one of these alive at a time.
  RecordingLink() {
    function_.Name = "MyFn";
    function_.ResultDataType = FLD_INTEGER;
    function_.ParamCount = 2;
    function_.ParamTypes[0] = {FLD_FLOAT, 0};
    function_.ParamTypes[1] = {FLD_INTEGER, 0};
    SetExpressionEngineLink(this);
  }
  // Clears the global pointer so that later tests cannot reach a destroyed link. It sets null and
  // does not bring back a link registered earlier.
  ~RecordingLink() override { SetExpressionEngineLink(nullptr); }

  // Knows three spellings of the name and gives null for others. The pointer leads into this
  // object, so it is good only while the link lives.
  const TCustomFunction* FindCustomFunction(std::string_view name) const override {
    return name == "MYFN" || name == "MyFn" || name == "myfn" ? &function_ : nullptr;
  }
  // Eight bytes for every parameter whatever its type; with the flag byte in front of each value,
  // this puts the second parameter at offset 9.
  int32_t ParamBufferSize(uint8_t, uint8_t) const override { return 8; }
  std::string TableDataExtension() const override { return ".dat"; }

  // A copy of one parameter record, taken during the call so the test can look at it after the
  // caller's buffers are gone.
  struct Param {
    int number;
    std::string name;
    uint8_t type;
    uint16_t storage_size;
    uint16_t offset;
    uint8_t has_value;
  };
  // The recorded fields are mutable because the call that fills them is a const member.
  mutable std::string called;
  mutable int argument_count = 0;
  mutable int high_index = 0;
  mutable std::vector<Param> params;
  mutable int32_t second_value = 0;
  bool raise = false;
  bool no_result = false;

  // Records the call first and only then fails, gives no result or returns twice the second
  // argument, so the parameters can be checked in each of these cases.
  std::optional<std::vector<uint8_t>> CallCustomFunction(const std::string& function_name, int count, uint8_t,
                                                         void* data_buffer, void* arguments,
                                                         int high) const override {
    called = function_name;
    argument_count = count;
    high_index = high;
    params.clear();
    // The arguments are an array of pointers, one to each parameter's byte record, with a null
    // pointer after the last.
    auto* const* records = static_cast<uint8_t* const*>(arguments);
    const auto* data = static_cast<const uint8_t*>(data_buffer);
    for (int i = 0; i < count; ++i) {
      const uint8_t* r = records[i];
      // The record tells where in the shared data buffer the parameter starts. The byte at that
      // offset says whether there is a value, and the value itself begins one byte later.
      const uint16_t offset = LoadLE16(r + 172);
      // The name is stored with its length in byte 2 and its characters from byte 3, without
      // relying on a closing zero.
      params.push_back({LoadLE16(r), std::string(reinterpret_cast<const char*>(r + 3), r[2]), r[164],
                        LoadLE16(r + 169), offset, data[offset]});
    }
    // The evaluator turns an exception from the function into NULL, so when this check fails a
    // test sees "NULL" in place of its number.
    if (records[count] != nullptr) throw std::logic_error("a reference past the parameters");
    if (raise) throw std::runtime_error("application fault");
    if (no_result) return std::nullopt;
    // Read without looking at the flag, to show what the buffer holds for a NULL argument as well.
    second_value = static_cast<int32_t>(LoadLE32(data + params[1].offset + 1));
    // Four bytes, the size of the INTEGER declared as the result type.
    std::vector<uint8_t> result(4);
    StoreLE32(result.data(), static_cast<uint32_t>(second_value * 2));
    return result;
  }

 private:
  TCustomFunction function_;
};

TEST(ExpressionEvaluatorTest, ApplicationFunctionsReceiveNamedParameters) {
  RecordingLink link;
  FakeRow row = SampleRow();
  // The link returns 5 * 2 = 10 and the expression adds 1, which shows that the result goes on as
  // an ordinary INTEGER operand.
  EXPECT_EQ(Evaluate("MyFn(Price, 5) + 1", row), "11");
  // The name arrives in capitals although both the expression and the declaration write MyFn.
  EXPECT_EQ(link.called, "MYFN");
  EXPECT_EQ(link.argument_count, 2);
  // The upper bound passed along is a fixed 1023 and does not follow the two arguments of this
  // call.
  EXPECT_EQ(link.high_index, 1023);
  ASSERT_EQ(link.params.size(), 2u);
  EXPECT_EQ(link.params[0].number, 1);
  // A column argument is named by table, column and position, the table coming from FakeRow's
  // "Items". An argument that is no column gets only its position, as Param_2 below.
  EXPECT_EQ(link.params[0].name, "Items_Price_1");
  EXPECT_EQ(link.params[0].type, FLD_FLOAT);
  EXPECT_EQ(link.params[0].storage_size, 8);
  EXPECT_EQ(link.params[0].offset, 0);
  EXPECT_EQ(link.params[0].has_value, 1);
  EXPECT_EQ(link.params[1].name, "Param_2");
  // One flag byte and eight value bytes of the first parameter come before it: 0 + 1 + 8 = 9.
  EXPECT_EQ(link.params[1].offset, 9);
  EXPECT_EQ(link.params[1].has_value, 1);
  EXPECT_EQ(link.second_value, 5);

  // A NULL argument has no value.
  EXPECT_EQ(Evaluate("MyFn(Price, NullInt)", row), "0");
  // The function is still called when an argument is NULL. The flag is 0 and the value bytes are
  // zero, so the result was 0 * 2 = 0 and not NULL.
  EXPECT_EQ(link.params[1].has_value, 0);

  // An exception inside the function, or no result, gives NULL and evaluation goes on.
  link.raise = true;
  EXPECT_EQ(Evaluate("MyFn(Price, 5)", row), "NULL");
  // The failed call counts as a plain NULL for the function around it, so IFNULL takes its THEN
  // value.
  EXPECT_EQ(Evaluate("IFNULL(MyFn(Price, 5) THEN 9 ELSE 0)", row), "9");
  // Must be reset first: the link checks raise before no_result, so the second way to fail would
  // otherwise not be reached.
  link.raise = false;
  link.no_result = true;
  EXPECT_EQ(Evaluate("MyFn(Price, 5)", row), "NULL");
}

TEST(ExpressionEvaluatorTest, ApplicationFunctionTextParameters) {
  // CHAR texts keep their blanks; other texts lose trailing blanks, and a blank text has no value.
  struct TextLink : RecordingLink {
    // Changes the first parameter to a text after the base class has declared and registered the
    // function. The cast is allowed because the declaration behind the const pointer is itself not
    // const.
    TextLink() { const_cast<TCustomFunction*>(FindCustomFunction("MYFN"))->ParamTypes[0] = {FLD_STRING, 0}; }
  } link;
  FakeRow row = SampleRow();
  row.Columns.push_back(StringColumn("Blanks", "   "));
  // Only the recorded parameters matter here, so the result is dropped.
  Evaluate("MyFn(Blanks, 1)", row);
  EXPECT_EQ(link.params[0].has_value, 0);
  // A parameter without a value still carries its full name.
  EXPECT_EQ(link.params[0].name, "Items_Blanks_1");
  // The qualified name is found by its column part, since the fake row does not compare the table.
  Evaluate("MyFn(Items.Name, 1)", row);
  EXPECT_EQ(link.params[0].has_value, 1);
  EXPECT_EQ(link.params[0].type, FLD_STRING);
}

}  // namespace
}  // namespace tavrix

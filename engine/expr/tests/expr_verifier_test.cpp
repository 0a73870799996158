/*
 * Checks the pass that gives types to a parsed expression tree and reports the first operand that
 * doesn't fit. Most tests go through a helper that parses a text, verifies the tree against a fake
 * set of columns and keeps both for inspection. A large table compares the root's type or the
 * error message with its position. The other tests look inside the tree, since the verifier also
 * rewrites it: bare conditions become comparisons with TRUE, texts beside dates become date
 * values, and NULLIF gets an extra argument. Some trees are built by hand to reach shapes that the
 * parser doesn't produce.
 */
#include "engine/expr/expr_verifier.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/expr/expr_parser.h"
#include "engine/expr/tests/expr_parser_helpers.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/text_utils.h"

namespace tavrix {

// The SQL engine's source table, as far as these tests need one.
class TSourceTable {
 public:
  // The class is defined outside the unnamed namespace because it has to be the very type that the
  // resolver interface returns. The name is what the LASTAUTOINC test reads back.
  std::string Name;
};

namespace {

using testing::FakeEngineLink;

// One column as the resolver hands it out. The order of the entries matters, because the field
// number is the index plus one.
struct Field {
  const char* name;
  uint8_t type;
  uint8_t subtype;
  // For strings the size counts the terminator, so 21 stands for 20 characters. The text sizes
  // expected in kCases rest on this.
  int32_t size;
  uint8_t scale;
};

// The columns every case can use.
const Field kFields[] = {
    {"Name", FLD_STRING, 0, 21, 0},        {"Code", FLD_STRING, 0, 11, 0},
    {"LongName", FLD_STRING, 0, 41, 0},    {"Fixed1", FLD_STRING, SUB_FIXED, 11, 0},
    {"Fixed2", FLD_STRING, SUB_FIXED, 11, 0}, {"Wide", FLD_STRING, SUB_WIDE, 21, 0},
    {"Active", FLD_BOOLEAN, 0, 2, 0},      {"Qty", FLD_INTEGER, 0, 4, 0},
    {"Small", FLD_SMALLINT, 0, 2, 0},      {"Cnt", FLD_WORD, 0, 2, 0},
    {"Big", FLD_LARGEINT, 0, 8, 0},        {"Id", FLD_INTEGER, SUB_AUTOINC, 4, 0},
    {"Price", FLD_FLOAT, SUB_MONEY, 8, 0}, {"Rate", FLD_FLOAT, 0, 8, 0},
    {"Amount", FLD_DECIMAL, 0, 34, 2},     {"OrderDate", FLD_DATE, 0, 4, 0},
    {"Date1", FLD_DATE, 0, 4, 0},          {"Date2", FLD_DATE, 0, 4, 0},
    {"Stamp1", FLD_TIMESTAMP, 0, 8, 0},    {"Stamp2", FLD_TIMESTAMP, 0, 8, 0},
    {"At", FLD_TIME, 0, 4, 0},             {"Notes", FLD_BLOB, SUB_MEMO, 8, 0},
    {"Picture", FLD_BLOB, SUB_GRAPHIC, 8, 0}, {"Data", FLD_BLOB, 0, 8, 0},
    {"Raw", FLD_BYTES, 0, 16, 0},          {"VRaw", FLD_VARBYTES, 0, 16, 0},
};

// A table of the fields above; for SQL also the source tables of LASTAUTOINC.
class FakeSchema : public TExpColumnResolver {
 public:
  explicit FakeSchema(bool sql) : sql_(sql) {}

  // Looks the name up without regard to ASCII case and fills in the node. An unknown name returns
  // false and leaves the node untouched; the verifier turns that into "Expected column name".
  bool ResolveColumn(TExpToken& column) override {
    for (size_t i = 0; i < std::size(kFields); ++i) {
      const Field& f = kFields[i];
      if (!SameTextAscii(column.ColumnName, f.name)) continue;
      // Field numbers start at 1. Active is at index 6 and so gets number 7, which a test below
      // expects; a column inserted before it would break that test.
      column.FieldNumber = static_cast<uint16_t>(i + 1);
      column.Type = f.type;
      column.SubType = f.subtype;
      // SetSize is used instead of a plain assignment to Size because it also provides the value
      // buffer.
      column.SetSize(f.size);
      column.Scale = f.scale;
      return true;
    }
    return false;
  }

  // A filter has no source tables, so null is returned and the node's SourceTable stays null. For
  // SQL each call adds a new entry, in the order in which the verifier meets the functions.
  TSourceTable* AddSourceTable(std::string_view table_name) override {
    if (!sql_) return nullptr;
    // Each table is allocated on its own, so the raw pointer handed out stays good when the vector
    // grows and moves its elements.
    tables_.push_back(std::make_unique<TSourceTable>());
    tables_.back()->Name = table_name;
    return tables_.back().get();
  }

  const std::vector<std::unique_ptr<TSourceTable>>& Tables() const { return tables_; }

 private:
  bool sql_;
  std::vector<std::unique_ptr<TSourceTable>> tables_;
};

// Test flags.
constexpr uint32_t kWrap = 1;
// Lets operands without a type, such as NULL or a parameter, pass the type checks.
constexpr uint32_t kUntyped = 2;
constexpr uint32_t kSql = 4;  // SQL statement: its code, context and grammar
constexpr uint32_t kFilter = kWrap | kUntyped;

// Parses and verifies `text` as the flags say. A failure is raised as the engine error.
class Checked {
 public:
  // Does all the work in the constructor, so an error from either the parser or the verifier
  // leaves it as an exception and no half-checked object exists. The result of the flag test
  // becomes a bool: kSql is 4, and any nonzero value counts as true.
  Checked(uint32_t flags, const std::string& text) : schema_(flags & kSql) {
    TExpressionParser parser;
    parser.ErrorCode = flags & kSql ? TAVRIX_SQLPARSE : TAVRIX_INVALIDFILTER;
    parser.ContextText = flags & kSql ? kSqlContext : kFilterContext;
    parser.SetText(text);
    // The parser works on a current token, so the first one has to be read before parsing starts.
    parser.NextToken();
    // The two grammars differ: aggregates, parameters and qualified names are open to SQL alone. A
    // filter gets the extended grammar and nothing else.
    const uint32_t options = flags & kSql ? PARSE_AGGREGATES | PARSE_EXTENDED | PARSE_PARAMS | PARSE_QUALIFIED
                                          : PARSE_EXTENDED;
    tree_ = parser.ParseCompleteExpression(options);
    // The verifier gets the parser's code and context text, so an error reads the same whichever
    // of the two raised it.
    verifier_.ErrorCode = parser.ErrorCode;
    verifier_.ContextText = parser.ContextText;
    verifier_.DatabaseName = "Depo";
    verifier_.TableName = flags & kSql ? "" : "STOK";
    verifier_.SetColumnCallback(&schema_);
    // The resolver has to be set before this call, as the columns get their types during it. The
    // tree is changed in place, so what Root() shows later is the rewritten form.
    verifier_.Verify(tree_.get(), flags & kWrap, flags & kUntyped);
  }

  TExpToken* Root() const { return tree_.get(); }
  const FakeSchema& Schema() const { return schema_; }

 private:
  // The order of the members matters. They are destroyed from the last to the first, so the tree
  // and the verifier go before the schema. The verifier holds a pointer to the schema, and nodes
  // may point at source tables that it owns.
  FakeSchema schema_;
  TExpressionVerifier verifier_;
  TExpTreePtr tree_;
};

// "type/subtype/size/scale" of the root, or "!message@line:column" of the error.
std::string Outcome(uint32_t flags, const std::string& text) {
  // The parse is inside the try block too, so syntax errors and type errors come out in the same
  // form. The leading "!" keeps an error from being taken for a type.
  try {
    Checked checked(flags, text);
    const TExpToken* r = checked.Root();
    return std::to_string(r->Type) + "/" + std::to_string(r->SubType) + "/" + std::to_string(r->Size) + "/" +
           std::to_string(r->Scale);
  } catch (const ETavrixEngineError& e) {
    const TEngineErrorContext& c = e.Context();
    return "!" + c.ErrorMessage + "@" + std::to_string(c.ErrorLine) + ":" + std::to_string(c.ErrorColumn);
  }
}

struct Case {
  uint32_t flags;
  const char* text;
  // Written exactly as Outcome builds it, so a change to the wording of a message or to the order
  // of a type list shows up here.
  const char* outcome;
};

// String sizes count one terminator for the whole result. 'abc' + Name is 3 + 20 + 1 = 24, Fixed1
// + Fixed2 is 10 + 10 + 1 = 21, and REPEAT(Code FOR 3) is 3 * 10 + 1 = 31. When the count is a
// column the size can't be computed, and REPEAT(Code FOR Qty) keeps the 11 of Code. Error
// positions point at the operand that doesn't fit, except for CAST lengths, which are reported at
// the CAST itself.
const Case kCases[] = {
    // Bare conditions become "= TRUE" in filters.
    {kFilter, "Active", "4/0/2/0"},
    {kFilter, "Qty", "4/0/2/0"},
    {kFilter, "NOT Active", "4/0/2/0"},
    {kFilter, "Active AND Qty > 1", "4/0/2/0"},
    {kFilter, "Id AND Active", "4/0/2/0"},  // the wrapped AUTOINC column is a plain BOOLEAN
    {kSql, "Qty", "6/0/4/0"},
    {kSql, "NOT Qty", "!Expected NULL, Boolean expression but instead found Qty in SQL statement@1:5"},
    // Text beside other types.
    {kFilter, "Name = 3",
     "!Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 3 in filter "
     "expression@1:8"},
    {kFilter, "3 = Name",
     "!Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
     "instead found Name in filter expression@1:5"},
    {kFilter, "Notes = 'abc'", "4/0/2/0"},
    {kFilter, "Notes > Name", "4/0/2/0"},
    {kFilter, "Name LIKE 'a%'", "4/0/2/0"},
    {kFilter, "Qty LIKE 'a%'", "!Expected NULL, Memo expression but instead found Qty in filter expression@1:1"},
    {kFilter, "Wide = 'a'",
     "!Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, Integer, "
     "LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB expression but instead found "
     "Wide in filter expression@1:1"},
    // BLOBs that are no MEMO compare with nothing but an untyped operand.
    {kFilter, "Data = Data", "!Expected NULL expression but instead found Data in filter expression@1:8"},
    {kFilter, "Picture = NULL", "4/0/2/0"},
    {kSql, "Picture = NULL", "!Expected NULL expression but instead found NULL in SQL statement@1:11"},
    {kFilter, "Picture > Picture",
     "!Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, Integer, LargeInt, "
     "Currency, Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression but instead found Picture in filter "
     "expression@1:1"},
    // Untyped operands pass only with the flag.
    {kSql, "Qty = NULL",
     "!Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
     "instead found NULL in SQL statement@1:7"},
    {kSql, "Qty + ?",
     "!Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time, or Timestamp "
     "expression but instead found ? in SQL statement@1:7"},
    {kFilter, "NULL = Qty", "4/0/2/0"},
    {kSql | kUntyped, "NULL = Wide",
     "!Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, Integer, "
     "LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB expression but instead found "
     "Wide in SQL statement@1:8"},
    // Dates, times and the texts beside them.
    {kFilter, "OrderDate > '2024-02-30'",
     "!Expected NULL, Date, Time, or Timestamp expression but instead found '2024-02-30' in filter "
     "expression@1:13"},
    {kFilter, "OrderDate > '2024-02-28'", "4/0/2/0"},
    {kFilter, "OrderDate BETWEEN '2024-01-01' AND '2024-12-31'", "4/0/2/0"},
    {kFilter, "At = OrderDate", "!Expected NULL, Time expression but instead found OrderDate in filter expression@1:6"},
    {kFilter, "Stamp1 = OrderDate", "4/0/2/0"},
    {kFilter, "Foo = 1", "!Expected column name but instead found Foo in filter expression@1:1"},
    // Arithmetic.
    {kSql, "OrderDate - 7", "2/0/4/0"},
    {kSql, "7 + OrderDate", "2/0/4/0"},
    {kSql, "7 - OrderDate",
     "!Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but instead "
     "found OrderDate in SQL statement@1:5"},
    {kSql, "Date1 - Date2", "6/0/4/0"},
    {kSql, "Stamp1 - Stamp2", "7/0/8/0"},
    {kSql, "Stamp1 - 1000", "11/0/8/0"},
    {kSql, "At - At", "6/0/4/0"},
    {kSql, "Qty / 2", "7/0/8/0"},
    {kSql, "Price * 2", "7/21/8/0"},
    {kSql, "2 * Price", "7/21/8/0"},
    {kSql, "Amount + Qty", "8/0/34/2"},
    {kSql, "Amount / Rate", "7/0/8/0"},
    {kSql, "Big + Qty", "18/0/8/0"},
    {kSql, "Small + Cnt", "6/0/4/0"},
    {kSql, "Qty MOD Big", "18/0/8/0"},
    {kSql, "Rate MOD 2",
     "!Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found Rate in SQL "
     "statement@1:1"},
    {kSql, "-Price", "7/21/8/0"},
    {kSql, "-Name",
     "!Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but instead "
     "found Name in SQL statement@1:2"},
    {kSql, "Raw > 5", "4/0/2/0"},
    {kSql, "Raw = 5", "!Expected NULL, Bytes, or VarBytes expression but instead found 5 in SQL statement@1:7"},
    {kSql, "Raw = VRaw", "4/0/2/0"},
    // Text sizes.
    {kSql, "'abc' + Name", "1/0/24/0"},
    {kSql, "Fixed1 + Fixed2", "1/0/21/0"},
    {kSql, "Name + Notes", "3/22/28/0"},
    {kSql, "Data + Name", "!Expected NULL expression but instead found Name in SQL statement@1:8"},
    {kSql, "CONCAT(Code WITH LongName)", "1/0/51/0"},
    {kSql, "UPPER(Notes)", "3/22/8/0"},
    {kSql, "LOWER(Fixed1)", "1/31/11/0"},
    {kSql, "UPPER(Qty)", "!Expected NULL, Memo expression but instead found Qty in SQL statement@1:7"},
    {kSql, "UPPER(Wide)", "!Expected NULL, FixedChar, GUID, or String expression but instead found Wide in SQL statement@1:7"},
    {kSql, "SUBSTRING(Name FROM 2 FOR 3)", "1/0/21/0"},
    {kSql, "SUBSTRING(Name FROM 'x')",
     "!Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found 'x' in SQL "
     "statement@1:21"},
    {kSql, "REPLACE('a' WITH 'bb' IN LongName)", "1/0/41/0"},
    {kSql, "TRIM(LEADING '-' FROM Fixed1)", "1/31/11/0"},
    {kSql, "LTRIM(Notes)", "3/22/8/0"},
    {kSql, "LEFT(Name FOR 3)", "1/0/21/0"},
    {kSql, "REPEAT(Code FOR 3)", "1/0/31/0"},
    {kSql, "REPEAT(Code FOR Qty)", "1/0/11/0"},
    // Sizes past 32 bits are held at the largest; no buffer of that size is made.
    {kSql, "REPEAT(Code FOR 2147483647)", "1/0/2147483647/0"},
    {kSql, "'abc' + REPEAT(Code FOR 2147483647)", "1/0/2147483647/0"},
    {kSql | kUntyped, "REPEAT(NULL FOR 3)", "0/0/0/0"},
    {kSql, "LENGTH(Name)", "6/0/4/0"},
    {kSql, "POSITION('a' IN Name)", "6/0/4/0"},
    // Aggregates.
    {kSql, "SUM(Small)", "6/0/4/0"},
    {kSql, "SUM(Cnt)", "6/0/4/0"},
    {kSql, "SUM(Qty)", "18/0/8/0"},
    {kSql, "SUM(Id)", "18/0/8/0"},
    {kSql, "SUM(Amount)", "8/0/34/2"},
    {kSql | kUntyped, "SUM(NULL)", "7/0/8/0"},
    {kSql, "SUM(Name)",
     "!Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but instead "
     "found Name in SQL statement@1:5"},
    {kSql, "AVG(OrderDate)", "2/0/4/0"},
    {kSql, "MAX(Id)", "6/0/4/0"},
    {kSql, "MIN(Name)", "1/0/21/0"},
    {kSql, "MIN(Notes)",
     "!Expected NULL, FixedChar, GUID, String, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, "
     "Date, Time, or Timestamp expression but instead found Notes in SQL statement@1:5"},
    {kSql, "COUNT(*)", "6/0/4/0"},
    {kSql, "STDDEV(Qty)", "7/0/8/0"},
    // CAST lengths and scales.
    {kSql, "CAST(Name AS VARCHAR(0))",
     "!Length argument must be greater than 0 and less than or equal to 512 in SQL statement@1:1"},
    {kSql, "CAST(Name AS VARCHAR(513))",
     "!Length argument must be greater than 0 and less than or equal to 512 in SQL statement@1:1"},
    {kSql, "CAST(Name AS VARCHAR(4294967301))",  // not read as its low 32 bits, 5
     "!Length argument must be greater than 0 and less than or equal to 512 in SQL statement@1:1"},
    {kSql, "CAST(Name AS VARCHAR(512))", "1/0/513/0"},
    {kSql, "CAST(Name AS CHAR(10))", "1/31/11/0"},
    {kSql, "CAST(NULL AS WIDECHAR(256))", "1/32/257/0"},
    {kSql, "CAST(NULL AS WIDECHAR(257))",
     "!Length argument must be greater than 0 and less than or equal to 512 in SQL statement@1:1"},
    {kSql, "CAST(Name AS WIDECHAR(10))",
     "!Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, Integer, "
     "LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB expression but instead found "
     "CAST in SQL statement@1:1"},
    {kSql, "CAST(Name AS VARCHAR(Qty))",
     "!Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found Qty in SQL "
     "statement@1:22"},
    {kSql | kUntyped, "CAST(Name AS VARCHAR(NULL))",
     "!Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found NULL in SQL "
     "statement@1:22"},
    {kSql, "CAST(Amount AS DECIMAL(10,5))",
     "!Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 in SQL "
     "statement@1:27"},
    {kSql, "CAST(Amount AS DECIMAL(10,260))",  // not read as an 8-bit 4
     "!Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 in SQL "
     "statement@1:27"},
    {kSql, "CAST(Amount AS DECIMAL(10,4))", "8/0/34/4"},
    {kSql, "CAST(Amount AS DECIMAL(10))", "8/0/34/0"},
    {kSql, "CAST(Name AS GUID)", "1/50/39/0"},
    {kSql, "CAST(Qty AS BYTES(4))", "9/0/4/0"},
    {kSql, "CAST(Raw AS VARBYTES(600))",
     "!Length argument must be greater than 0 and less than or equal to 512 in SQL statement@1:1"},
    {kSql, "CAST('2024-01-01' AS DATE)", "2/0/4/0"},
    {kSql, "CAST(Rate AS INTEGER)", "6/0/4/0"},
    {kSql, "CAST(Name AS MEMO)", "3/22/21/0"},
    {kSql, "CAST(Notes AS DATE)",
     "!Expected NULL, FixedChar, String, Bytes, VarBytes, Date, or Timestamp expression but instead found Notes in "
     "SQL statement@1:6"},
    {kSql, "CAST(At AS DATE)",
     "!Expected NULL, FixedChar, String, Bytes, VarBytes, Date, or Timestamp expression but instead found At in SQL "
     "statement@1:6"},
    // Value-choosing functions.
    {kSql, "COALESCE(NULL, NULL)",
     "!At least one of the COALESCE expression arguments must be a non-NULL value in SQL statement@1:10"},
    {kSql, "COALESCE(NULL, Price)", "7/21/8/0"},
    {kSql, "COALESCE(Code, LongName)", "1/0/41/0"},
    {kSql, "COALESCE(Amount, Qty)", "8/0/34/2"},
    {kSql, "COALESCE(OrderDate, '2024-01-01')", "2/0/4/0"},
    {kSql, "COALESCE(Name, Qty)", "!Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found Qty in SQL statement@1:16"},
    {kSql, "COALESCE(Notes, Name)", "1/0/21/0"},  // the larger size hands over its type
    {kSql, "COALESCE(Notes, Data)", "!Expected NULL, Memo expression but instead found Data in SQL statement@1:17"},
    {kSql, "IF(Active THEN 1 ELSE 2)", "6/0/4/0"},
    {kSql, "IF(Name THEN 1 ELSE 2)",
     "!Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found Name in "
     "SQL statement@1:4"},
    {kSql, "IF(Active THEN NULL ELSE NULL)",
     "!At least one of the IF expression arguments must be a non-NULL value in SQL statement@1:16"},
    {kSql, "IFNULL(Qty THEN Price ELSE 0)", "7/21/8/0"},
    {kSql, "NULLIF(Qty, 3)", "6/0/4/0"},
    {kSql, "CASE WHEN Qty > 1 THEN Code ELSE LongName END", "1/0/41/0"},
    {kSql, "CASE Qty WHEN 1 THEN Rate WHEN 2 THEN Qty END", "7/0/8/0"},
    {kSql, "CASE WHEN Name THEN 1 END",
     "!Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found Name in "
     "SQL statement@1:11"},
    {kSql, "CASE WHEN Active THEN NULL END",
     "!At least one of the CASE..THEN expression arguments must be a non-NULL value in SQL statement@1:23"},
    // EXTRACT reads a text as a date, a time or a timestamp.
    {kSql, "EXTRACT(YEAR FROM '2024-05-01')", "6/0/4/0"},
    {kSql, "EXTRACT(HOUR FROM '10:30')", "6/0/4/0"},
    {kSql, "EXTRACT(HOUR FROM '2024-05-01 10:30')", "6/0/4/0"},
    {kSql, "EXTRACT(YEAR FROM Name)",
     "!Expected NULL, Date, Time, or Timestamp expression but instead found Name in SQL statement@1:19"},
    {kSql, "EXTRACT(YEAR FROM 'soon')",
     "!Expected NULL, Date, Time, or Timestamp expression but instead found 'soon' in SQL statement@1:19"},
    {kSql, "EXTRACT(DAY FROM Stamp1)", "6/0/4/0"},
    // Numeric functions.
    {kSql, "ABS(Price)", "7/21/8/0"},
    {kSql, "ROUND(Amount TO 2)", "8/0/34/2"},
    {kSql, "ROUND(Rate TO 1.5)",
     "!Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found 1.5 in SQL "
     "statement@1:15"},
    {kSql, "MOD(Small, Cnt)", "6/0/4/0"},
    {kSql, "CEILING(Rate)", "18/0/8/0"},
    {kSql, "SQRT(Qty)", "7/0/8/0"},
    {kSql, "POWER(Qty TO 2)", "7/0/8/0"},
    {kSql, "SIGN(Rate)", "6/0/4/0"},
    {kSql, "DAYSFROMMSECS(Big)", "6/0/4/0"},
    {kSql, "PI()", "7/0/8/0"},
    {kSql, "RAND(Rate)",
     "!Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found Rate in SQL "
     "statement@1:6"},
    // Full-text search, auto-increment values, application functions.
    {kSql, "TEXTSEARCH('cat' IN Notes)", "4/0/2/0"},
    {kFilter, "TEXTSEARCH('cat' IN Notes)", "4/0/2/0"},
    {kSql, "TEXTOCCURS('cat' IN Name)", "6/0/4/0"},
    {kSql, "TEXTSEARCH('cat' IN 'x')", "!Expected column name but instead found 'x' in SQL statement@1:21"},
    {kSql, "LASTAUTOINC('Customer')", "6/0/4/0"},
    {kSql, "LASTAUTOINC(Name)", "!Expected constant value but instead found Name in SQL statement@1:13"},
    {kSql, "MyFunc('a', Small)", "6/0/4/0"},
    {kSql, "MyFunc(3, 2)",
     "!Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 3 in SQL statement@1:8"},
    // IN lists.
    {kSql, "Qty IN (1, 2, 3)", "4/0/2/0"},
    {kSql, "Qty IN (1, 2, 'x')",
     "!Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
     "instead found 'x' in SQL statement@1:15"},
    {kSql, "Date1 IN ('2024-01-01', Date2)", "4/0/2/0"},
    // Positions on later lines.
    {kSql, "Qty +\n  Name", "!Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time, or Timestamp expression but instead found Name in SQL statement@2:3"},
};

TEST(ExprVerifier, TypesAndErrorsOfEveryCase) {
  // Given a name so that it lives through the whole loop and not just for this statement.
  const FakeEngineLink link;
  for (const Case& c : kCases) {
    // EXPECT lets the loop go on after a mismatch, so one run shows all failing cases, each with
    // its text.
    EXPECT_EQ(Outcome(c.flags, c.text), c.outcome) << c.text;
  }
}

// Every node below `node` has its parent as link.
void ExpectLinks(const TExpToken* node) {
  // Collects operands and arguments alike and then goes down into each. The Link of the start node
  // isn't checked, as its parent is unknown here; the tests check it themselves where it matters.
  // The recursion is meant for the small trees of these tests, not for very deep ones.
  std::vector<const TExpToken*> children{node->Left, node->Right};
  children.insert(children.end(), node->Args.begin(), node->Args.end());
  for (const TExpToken* child : children) {
    // Missing operands and empty argument entries are null and have no link to check.
    if (child == nullptr) continue;
    EXPECT_EQ(child->Link, node) << child->Text << " under " << node->Text;
    ExpectLinks(child);
  }
}

// Checks that a node has become "operand = TRUE". Pass null as the column when the wrapped operand
// is something else, such as a function. A failing ASSERT leaves only this helper, and the calling
// test goes on.
void ExpectWrapped(const TExpToken* node, const char* column) {
  ASSERT_EQ(node->Kind, EXP_BINARY);
  EXPECT_EQ(node->Code, OP_EQUAL);
  EXPECT_EQ(node->Text, "=");
  EXPECT_EQ(node->Type, FLD_BOOLEAN);
  EXPECT_EQ(node->Size, 2);
  // The arguments of a wrapped function move to the copy on the left, so the comparison itself
  // must have none.
  EXPECT_TRUE(node->Args.empty());
  ASSERT_NE(node->Left, nullptr);
  if (column != nullptr) {
    EXPECT_EQ(node->Left->Kind, EXP_COLUMN);
    EXPECT_EQ(node->Left->ColumnName, column);
  }
  ASSERT_NE(node->Right, nullptr);
  EXPECT_EQ(node->Right->Kind, EXP_CONSTANT);
  EXPECT_EQ(node->Right->Text, "TRUE");
  EXPECT_EQ(node->Right->Type, FLD_BOOLEAN);
  EXPECT_EQ(node->Right->Size, 2);
  // A BOOLEAN takes two bytes but Int32Value reads four, so the upper half is masked off and only
  // the lower 16 bits have to be 1.
  EXPECT_EQ(node->Right->Int32Value() & 0xFFFF, 1);
}

TEST(ExprVerifier, BareConditionBecomesComparisonWithTrue) {
  const Checked root(kFilter, "Active");
  ExpectWrapped(root.Root(), "Active");
  // The rewritten root is still the root, so it has no parent; the links below it are checked at
  // the end.
  EXPECT_EQ(root.Root()->Link, nullptr);
  EXPECT_EQ(root.Root()->Left->Type, FLD_BOOLEAN);
  EXPECT_EQ(root.Root()->Left->FieldNumber, 7);
  // The column now sits in a new node, and Assign doesn't copy positions. The line must be carried
  // over all the same, or later errors about the column would lose their place.
  EXPECT_EQ(root.Root()->Left->Line, 1);
  ExpectLinks(root.Root());

  // An INTEGER counts as a condition too. The column keeps its own type and is compared with a
  // BOOLEAN constant as it stands.
  const Checked integer(kFilter, "Qty");
  ExpectWrapped(integer.Root(), "Qty");
  EXPECT_EQ(integer.Root()->Left->Type, FLD_INTEGER);
}

TEST(ExprVerifier, WrappedOperandKeepsItsPlaceUnderItsParent) {
  // The node the parent points at is rewritten in place, so the parent still holds it.
  TExpressionParser parser;
  parser.ErrorCode = TAVRIX_INVALIDFILTER;
  parser.ContextText = kFilterContext;
  parser.SetText("NOT Active AND (Qty OR Small > 1)");
  parser.NextToken();
  TExpTreePtr tree = parser.ParseCompleteExpression(PARSE_EXTENDED);
  // The tree is (NOT Active) AND (Qty OR (Small > 1)). The node addresses are taken before
  // verification, so that the checks below can tell a rewritten node from a replaced one.
  TExpToken* not_node = tree->Left;
  TExpToken* active = not_node->Left;
  TExpToken* or_node = tree->Right;
  TExpToken* qty = or_node->Left;
  // Declared before the verifier and so destroyed after it, as the verifier is given its address.
  FakeSchema schema(false);
  TExpressionVerifier verifier;
  verifier.SetColumnCallback(&schema);
  verifier.Verify(tree.get(), true, true);

  // The address is the same, but the node is now the comparison and the column has moved one level
  // down. Had a new node been put in its place, the parent's pointer would have had to change as
  // well.
  EXPECT_EQ(not_node->Left, active);
  ExpectWrapped(active, "Active");
  EXPECT_EQ(active->Link, not_node);
  EXPECT_EQ(or_node->Left, qty);
  ExpectWrapped(qty, "Qty");
  EXPECT_EQ(qty->Link, or_node);
  EXPECT_EQ(or_node->Right->Kind, EXP_BINARY);  // Small > 1 is a comparison already
  EXPECT_EQ(or_node->Right->Code, OP_GREATER);
  ExpectLinks(tree.get());
}

TEST(ExprVerifier, OnlyOperandsOfLogicalOperatorsAreWrapped) {
  // The condition of IF is not wrapped; the IF itself, an integer at the root, is.
  const Checked with_if(kFilter, "IF(Active THEN 1 ELSE 2)");
  // A failed ASSERT ends the test here; the lines below reach through Left and would otherwise
  // follow a pointer that may not be there.
  ASSERT_EQ(with_if.Root()->Kind, EXP_BINARY);
  const TExpToken* if_node = with_if.Root()->Left;
  ASSERT_EQ(if_node->Code, FN_IF);
  EXPECT_EQ(if_node->Args[0]->Kind, EXP_COLUMN);
  EXPECT_EQ(if_node->Type, FLD_INTEGER);
  ExpectLinks(with_if.Root());

  // Operands of comparisons and arithmetic stay as they are.
  const Checked compared(kFilter, "Active = (Qty > 1)");
  // Active is a BOOLEAN column, but its parent is "=", which is no logical operator, so it is left
  // bare.
  EXPECT_EQ(compared.Root()->Left->Kind, EXP_COLUMN);

  // Without the flag nothing is wrapped.
  const Checked sql(kSql, "Active AND Qty > 1");
  EXPECT_EQ(sql.Root()->Left->Kind, EXP_COLUMN);
}

// The function's node turns into the comparison and the function itself moves to a new node. The
// argument must go along and belong to that node alone: held by both, it would be freed twice. Its
// Link has to point at the new node too.
TEST(ExprVerifier, WrappedFunctionHandsItsArgumentsToTheCopy) {
  const Checked cast(kFilter, "CAST(Qty AS BOOLEAN)");
  ExpectWrapped(cast.Root(), nullptr);
  const TExpToken* copy = cast.Root()->Left;
  EXPECT_EQ(copy->Code, FN_CAST);
  EXPECT_EQ(copy->Link, cast.Root());
  ASSERT_EQ(copy->Args.size(), 1u);
  EXPECT_EQ(copy->Args[0]->ColumnName, "Qty");
  ExpectLinks(cast.Root());
}

TEST(ExprVerifier, TextBesideDateBecomesThatValue) {
  // Day numbers count 1 January of year 1 as day 1 (python3: date(2024, 2, 28).toordinal()).
  const Checked compared(kFilter, "OrderDate > '2024-02-28'");
  const TExpToken* constant = compared.Root()->Right;
  EXPECT_EQ(constant->Type, FLD_DATE);
  EXPECT_EQ(constant->Size, 4);
  EXPECT_EQ(constant->Int32Value(), 738944);

  // The conversion works with the text on either side; only the operand that changes is the left
  // one here.
  const Checked first(kFilter, "'2024-02-28' < OrderDate");
  EXPECT_EQ(first.Root()->Left->Type, FLD_DATE);
  EXPECT_EQ(first.Root()->Left->Int32Value(), 738944);

  const Checked stamp(kFilter, "Stamp1 >= '2024-02-28 12:00'");
  EXPECT_EQ(stamp.Root()->Right->Type, FLD_TIMESTAMP);
  EXPECT_EQ(stamp.Root()->Right->Size, 8);
  // A timestamp counts milliseconds as a double: 738944 days of 86400000 ms plus 12 hours, or
  // 43200000 ms, make 63844804800000. The factor 738944.0 keeps the product out of 32-bit
  // arithmetic, where it would overflow.
  EXPECT_DOUBLE_EQ(stamp.Root()->Right->FloatValue(), 738944.0 * 86400000 + 12 * 3600000);
}

TEST(ExprVerifier, ExtractTriesDateThenTimeThenTimestamp) {
  struct ExtractCase {
    const char* text;
    uint8_t type;
    int32_t size;
  };
  // Each text fits just one reading under this order. The first is a plain date and is taken at
  // the first try, '10:30' fails as a date and is read as a time, and the last needs both parts
  // and ends as a timestamp.
  const ExtractCase cases[] = {
      {"EXTRACT(YEAR FROM '2024-05-01')", FLD_DATE, 4},
      {"EXTRACT(HOUR FROM '10:30')", FLD_TIME, 4},
      {"EXTRACT(HOUR FROM '2024-05-01 10:30')", FLD_TIMESTAMP, 8},
  };
  for (const ExtractCase& c : cases) {
    const Checked checked(kSql, c.text);
    const TExpToken* argument = checked.Root()->Args[0];
    EXPECT_EQ(argument->Type, c.type) << c.text;
    EXPECT_EQ(argument->Size, c.size) << c.text;
  }
  const Checked date(kSql, "EXTRACT(YEAR FROM '2024-05-01')");
  EXPECT_EQ(date.Root()->Args[0]->Int32Value(), 739007);  // date(2024, 5, 1).toordinal()
  const Checked time(kSql, "EXTRACT(HOUR FROM '10:30')");
  // A time counts milliseconds from midnight: 36000000 for ten hours and 1800000 for thirty
  // minutes, 37800000 together.
  EXPECT_EQ(time.Root()->Args[0]->Int32Value(), 10 * 3600000 + 30 * 60000);
}

TEST(ExprVerifier, NullIfGetsItsScratchArgument) {
  const Checked checked(kSql, "NULLIF(Qty, 3)");
  // The text gives two arguments and the verifier adds the third at index 2. Code that walks the
  // arguments of a verified NULLIF therefore has to expect one that nobody wrote.
  ASSERT_EQ(checked.Root()->Args.size(), 3u);
  const TExpToken* scratch = checked.Root()->Args[2];
  EXPECT_EQ(scratch->Type, FLD_BOOLEAN);
  EXPECT_EQ(scratch->Size, 2);
  ExpectLinks(checked.Root());
}

TEST(ExprVerifier, NullIfScratchReplacesOnlyItsOwnArgument) {
  // A streamed NULLIF may carry more arguments than the two values; none is lost or leaked,
  // and checking the tree again replaces the scratch node instead of adding one.
  TExpTreePtr nullif(new TExpToken);
  nullif->Kind = EXP_FUNCTION;
  nullif->Code = FN_NULLIF;
  nullif->Text = "NULLIF";
  // Fills the four entries with the constants 0 to 3. Index 2 is where the scratch node belongs,
  // so the constant 2 is the one to be replaced.
  for (int32_t i = 0; i < 4; ++i) {
    auto value = std::make_unique<TExpToken>();
    value->Kind = EXP_CONSTANT;
    value->Type = FLD_INTEGER;
    value->SetInt32Value(i);
    value->Text = std::to_string(i);
    // The unique_ptr owns the node while it is being filled in; release hands it to the argument
    // list, which owns it from here on.
    nullif->SetArg(static_cast<size_t>(i), value.release());
  }
  // The address is kept so that the loop can show that the fourth argument is still the same node
  // and not a copy.
  const TExpToken* fourth = nullif->Args[3];
  TExpressionVerifier verifier;
  verifier.ContextText = kSqlContext;
  for (int pass = 0; pass < 2; ++pass) {
    // No column callback is set, as the tree has no columns. Both flags are off: nothing is
    // wrapped and untyped operands aren't let through.
    verifier.Verify(nullif.get(), false, false);
    ASSERT_EQ(nullif->Args.size(), 4u);
    EXPECT_EQ(nullif->Args[2]->Type, FLD_BOOLEAN);
    EXPECT_EQ(nullif->Args[2]->Size, 2);
    EXPECT_EQ(nullif->Args[3], fourth);
    // The result takes the type of the two values and isn't affected by the BOOLEAN scratch node.
    EXPECT_EQ(nullif->Type, FLD_INTEGER);
  }
}

TEST(ExprVerifier, LastAutoIncGetsASourceTableOnlyInSql) {
  const Checked sql(kSql, "LASTAUTOINC('Customer') + IDENT_CURRENT('Orders')");
  // Two calls give two tables, the left operand's first. IDENT_CURRENT is treated like
  // LASTAUTOINC.
  ASSERT_EQ(sql.Schema().Tables().size(), 2u);
  EXPECT_EQ(sql.Schema().Tables()[0]->Name, "Customer");
  EXPECT_EQ(sql.Schema().Tables()[1]->Name, "Orders");
  // Compares addresses: the node must point at the schema's own entry. That holds only while the
  // schema lives, which the Checked object takes care of.
  EXPECT_EQ(sql.Root()->Left->SourceTable, sql.Schema().Tables()[0].get());
  EXPECT_EQ(sql.Root()->Right->SourceTable, sql.Schema().Tables()[1].get());

  const Checked filter(kFilter, "LASTAUTOINC('Customer') > 3");
  // The fake schema returns null for a filter, and verification must go through without a table.
  EXPECT_EQ(filter.Root()->Left->SourceTable, nullptr);
}

TEST(ExprVerifier, ErrorCarriesCodeContextAndPosition) {
  try {
    Checked(kFilter, "Qty > 1 AND\r\n   Foo");
    // Without this the test would pass when no error is raised, because the checks are all in the
    // catch block.
    FAIL() << "no error";
  } catch (const ETavrixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TAVRIX_INVALIDFILTER);
    EXPECT_EQ(e.Context().ErrorTableName, "STOK");
    EXPECT_EQ(e.Context().ErrorDatabaseName, "Depo");
    EXPECT_EQ(e.Context().ErrorMessage, "Expected column name but instead found Foo in filter expression");
    EXPECT_EQ(e.Context().ErrorLine, 2);
    EXPECT_EQ(e.Context().ErrorColumn, 4);
  }
  try {
    Checked(kSql, "Qty + Name");
    FAIL() << "no error";
  } catch (const ETavrixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TAVRIX_SQLPARSE);
    // An SQL statement may name several tables, and the helper gives the verifier an empty table
    // name, which has to come through unchanged.
    EXPECT_EQ(e.Context().ErrorTableName, "");
  }
}

// The full message has 40 characters up to and including the bracket, 250 of the name and 22 after
// it, 312 in all. The cut at 255 therefore falls inside the name, after its 215th letter, and the
// closing words are lost.
TEST(ExprVerifier, MessagesAreCutTo255Characters) {
  const std::string name(250, 'X');
  const std::string full = "Expected column name but instead found [" + name + "] in filter expression";
  EXPECT_EQ(Outcome(kFilter, "[" + name + "] = 1"), "!" + full.substr(0, 255) + "@1:1");
}

// With no callback set, an unknown column is no error: its type stays 0. It then passes as an
// untyped operand because the last argument of Verify is true, and the comparison still becomes
// BOOLEAN.
TEST(ExprVerifier, WithoutResolverColumnsStayUntyped) {
  TExpTreePtr tree = ParseFilterText("Foo = 1", "", "STOK");
  TExpressionVerifier verifier;
  verifier.ContextText = kFilterContext;
  verifier.Verify(tree.get(), true, true);
  EXPECT_EQ(tree->Left->Type, 0);
  EXPECT_EQ(tree->Type, FLD_BOOLEAN);
}

TEST(ExprVerifier, DeepOperatorChainIsVerified) {
  // The deepest tree the parser builds.
  std::string text = "Qty";
  // Operators of equal rank group to the left, so each "+ 1" puts one more level above Qty.
  // Starting at 1 counts Qty as the first level, and the chain ends at exactly kMaxExpressionDepth
  // levels.
  for (int i = 1; i < kMaxExpressionDepth; ++i) text += " + 1";
  const Checked checked(kSql, text);
  // INTEGER plus INTEGER stays INTEGER, so the type has to be passed up unchanged through all the
  // levels.
  EXPECT_EQ(checked.Root()->Type, FLD_INTEGER);
}

TEST(ExprVerifier, MissingArgumentOfAStreamedTreeIsAnError) {
  // Trees from a remote peer are not parsed here and may lack arguments.
  TExpTreePtr upper(new TExpToken);
  upper->Kind = EXP_FUNCTION;
  upper->Code = FN_UPPER;
  upper->Text = "UPPER";
  upper->Line = 1;
  upper->Column = 1;
  TExpTreePtr between(new TExpToken);
  between->Kind = EXP_LIST_OPERATOR;
  between->Code = OP_BETWEEN;
  between->Text = "BETWEEN";
  between->SetArg(0, upper.release());
  TExpressionVerifier verifier;
  verifier.ContextText = kFilterContext;
  try {
    // The missing argument has to end in an engine error before anything reads through the null
    // pointer.
    verifier.Verify(between.get(), true, true);
    FAIL() << "no error";
  } catch (const ETavrixEngineError& e) {
    EXPECT_EQ(e.Context().ErrorMessage, "Missing expression in filter expression");
    EXPECT_EQ(e.Context().ErrorLine, 1);
  }
}

TEST(ExprVerifier, TreePredicates) {
  const Checked upper(kSql, "UPPER(Name) = UPPER('a')");
  // Both sides of the "=" are case conversions, but only the left one has a column as its
  // argument; the root is a comparison and neither.
  EXPECT_TRUE(IsCaseConversion(upper.Root()->Left));
  EXPECT_TRUE(IsCaseConversionOfColumn(upper.Root()->Left));
  EXPECT_TRUE(IsCaseConversion(upper.Root()->Right));
  EXPECT_FALSE(IsCaseConversionOfColumn(upper.Root()->Right));
  EXPECT_FALSE(IsCaseConversion(upper.Root()));
  const Checked search(kSql, "TEXTSEARCH('cat' IN Notes) AND LENGTH(Name) > 2");
  EXPECT_TRUE(IsTextSearchFunction(search.Root()->Left));
  // Right is the comparison and its Left is LENGTH, so this is a function call that is no text
  // search. Null is accepted as well and gives false, so callers needn't test the pointer first.
  EXPECT_FALSE(IsTextSearchFunction(search.Root()->Right->Left));
  EXPECT_FALSE(IsTextSearchFunction(nullptr));
}

}  // namespace
}  // namespace tavrix

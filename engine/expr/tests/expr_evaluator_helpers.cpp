/*
 * Backs the evaluator tests with a row held in memory. The column builders lay a value out as the
 * bytes of its field type; FakeRow then gives the type checker the declared type and size, and the
 * evaluator the bytes, finding both by column name. Parsing runs the parser and then the verifier
 * with the row as resolver, and Evaluate goes on to run the tree with the same row as fetcher and
 * render its root. Values are read at evaluation, so a test may replace a column's value between
 * two runs of one tree. The fetch log only grows.
 */
#include "engine/expr/tests/expr_evaluator_helpers.h"

#include <charconv>
#include <cstring>
#include <span>

#include "engine/expr/expr_numeric_values.h"
#include "engine/expr/expr_parser.h"
#include "engine/lib/bcd.h"
#include "engine/lib/dates.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/text_utils.h"

namespace tavrix::testing {

namespace {

// Copies n bytes straight from the variable, so n must be the size of the object behind value; it
// also becomes the declared size.
FakeColumn Fixed(const std::string& name, uint8_t type, const void* value, size_t n) {
  FakeColumn c;
  c.Name = name;
  c.Type = type;
  c.Size = static_cast<int32_t>(n);
  c.Value.resize(n);
  std::memcpy(c.Value.data(), value, n);
  return c;
}

}  // namespace

FakeColumn IntColumn(const std::string& name, int32_t value) { return Fixed(name, FLD_INTEGER, &value, 4); }
FakeColumn SmallColumn(const std::string& name, int16_t value) { return Fixed(name, FLD_SMALLINT, &value, 2); }
FakeColumn WordColumn(const std::string& name, uint16_t value) { return Fixed(name, FLD_WORD, &value, 2); }
FakeColumn BigColumn(const std::string& name, int64_t value) { return Fixed(name, FLD_LARGEINT, &value, 8); }
FakeColumn FloatColumn(const std::string& name, double value) { return Fixed(name, FLD_FLOAT, &value, 8); }
FakeColumn TimeColumn(const std::string& name, int32_t msecs) { return Fixed(name, FLD_TIME, &msecs, 4); }
FakeColumn StampColumn(const std::string& name, double msecs) { return Fixed(name, FLD_TIMESTAMP, &msecs, 8); }

FakeColumn BoolColumn(const std::string& name, bool value) {
  // A BOOLEAN takes two bytes, which RenderValue reads back as a 16-bit number.
  const uint16_t v = value ? 1 : 0;
  return Fixed(name, FLD_BOOLEAN, &v, 2);
}

FakeColumn DateColumn(const std::string& name, int year, int month, int day) {
  int32_t number = 0;
  TryEncodeDayNumber(year, month, day, number);
  return Fixed(name, FLD_DATE, &number, 4);
}

FakeColumn DecimalColumn(const std::string& name, int64_t scaled, uint8_t scale) {
  FakeColumn c;
  c.Name = name;
  c.Type = FLD_DECIMAL;
  c.Size = static_cast<int32_t>(kBcdSize);
  c.Scale = scale;
  c.Value.resize(kBcdSize);
  // The value counts ten-thousandths whatever the scale: 12500 with scale 2 is 1.25, and 1 with
  // scale 4 is 0.0001.
  CurrencyToBcd(scale, std::span<uint8_t, kBcdSize>(c.Value.data(), kBcdSize), TCurrency::FromScaled(scaled));
  return c;
}

FakeColumn StringColumn(const std::string& name, const std::string& value, int32_t length) {
  FakeColumn c;
  c.Name = name;
  c.Type = FLD_STRING;
  // Size is the declared length plus the closing zero, while Value holds just the text and its
  // zero: "Ali" with length 20 has Size 21 and four bytes.
  c.Size = length + 1;
  c.Value.assign(value.begin(), value.end());
  c.Value.push_back(0);
  return c;
}

FakeColumn NullColumn(FakeColumn column) {
  column.Null = true;
  // Zeroed bytes keep the old value from showing through where code reads the data of a NULL; the
  // buffer keeps its length.
  std::fill(column.Value.begin(), column.Value.end(), 0);
  return column;
}

// The name is compared without regard to ASCII case and the first match wins. The pointer goes
// into Columns, so adding columns or assigning a new list makes it invalid.
FakeColumn* FakeRow::Find(const std::string& name) {
  for (FakeColumn& c : Columns) {
    if (SameTextAscii(c.Name, name)) return &c;
  }
  return nullptr;
}

bool FakeRow::ResolveColumn(TExpToken& column) {
  const FakeColumn* c = Find(column.ColumnName);
  if (c == nullptr) return false;
  column.Type = c->Type;
  column.SubType = c->SubType;
  column.Size = c->Size;
  column.Scale = c->Scale;
  return true;
}

bool FakeRow::FetchColumnValue(const void* record, TExpToken& column) {
  (void)record;
  // Logged before the lookup, so a name the row does not have is in the log too.
  FetchLog.push_back(column.ColumnName);
  const FakeColumn* c = Find(column.ColumnName);
  if (c == nullptr) return false;
  // A text is fetched at its real length with its zero, four bytes for "Ali", not at the declared
  // 21; other types use their declared size.
  const auto size = c->Type == FLD_STRING ? static_cast<int32_t>(c->Value.size()) : c->Size;
  column.SetSize(size);
  std::memset(column.Data(), 0, static_cast<size_t>(size));
  std::memcpy(column.Data(), c->Value.data(), std::min(c->Value.size(), static_cast<size_t>(size)));
  // Written for both cases, so a node that was NULL for an earlier row does not stay NULL.
  column.NullFlag = c->Null ? 1 : 0;
  return true;
}

std::string FakeRow::ColumnTableName(const TExpToken& column) {
  // A qualifier written in the expression wins over the row's own table name.
  return column.TableName.empty() ? TableName : column.TableName;
}

namespace {

TExpTreePtr ParseAndVerify(const std::string& text, FakeRow& row, bool filter) {
  const uint16_t code = filter ? TAVRIX_INVALIDFILTER : TAVRIX_SQLPARSE;
  const char* context = filter ? kFilterContext : kSqlContext;
  TExpressionParser parser;
  // Parser and verifier get the same code and context, so an error reads alike whichever of them
  // raises it.
  parser.ErrorCode = code;
  parser.ContextText = context;
  parser.SetText(text);
  // Loads the first token, which the parse call below starts from.
  parser.NextToken();
  TExpTreePtr tree =
      parser.ParseCompleteExpression(filter ? PARSE_EXTENDED : PARSE_AGGREGATES | PARSE_EXTENDED | PARSE_QUALIFIED);
  TExpressionVerifier verifier;
  verifier.ErrorCode = code;
  verifier.ContextText = context;
  verifier.SetColumnCallback(&row);
  verifier.Verify(tree.get(), filter, true);
  return tree;
}

}  // namespace

TExpTreePtr ParseTyped(const std::string& text, FakeRow& row) { return ParseAndVerify(text, row, false); }

TExpTreePtr ParseFilter(const std::string& text, FakeRow& row) { return ParseAndVerify(text, row, true); }

std::string RenderValue(const TExpToken& node) {
  // Comes before any look at the data, since a NULL node's bytes are not its value.
  if (node.NullFlag != 0) return "NULL";
  switch (node.Type) {
    case FLD_BOOLEAN:
      return LoadLE16(node.Data()) != 0 ? "TRUE" : "FALSE";
    case FLD_SMALLINT:
    case FLD_INTEGER:
    case FLD_WORD:
    case FLD_LARGEINT:
    case FLD_DATE:
    case FLD_TIME:
      return std::to_string(IntegerValueAsInt64(node.Type, node.Data()));
    case FLD_FLOAT:
    case FLD_TIMESTAMP: {
      char buffer[64];
      // Without a precision, to_chars writes the shortest text that reads back as the same double,
      // such as 17.5 or 2.5e+09.
      const auto end = std::to_chars(buffer, buffer + sizeof buffer, node.FloatValue()).ptr;
      return std::string(buffer, end);
    }
    case FLD_DECIMAL: {
      const int64_t c = DecimalValueAsCurrency(node.Data()).value_or(TCurrency{}).Scaled;
      // The magnitude is taken in unsigned arithmetic because that of the lowest int64_t does not
      // fit the signed type.
      const uint64_t a = c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
      // For -12500 with scale 2, the remainder 2500 is the fraction and the quotient 1 the whole
      // part, giving "-1.25". Padding turns a remainder of 1 into "0001".
      std::string fraction = std::to_string(a % 10000);
      fraction = std::string(4 - fraction.size(), '0') + fraction;
      std::string text = (c < 0 ? "-" : "") + std::to_string(a / 10000);
      // Digits past the scale are cut, not rounded, and at most four exist; scale 0 writes no
      // point.
      if (node.Scale > 0) text += "." + fraction.substr(0, std::min<size_t>(node.Scale, 4));
      return text;
    }
    default:
      return node.StringValue();
  }
}

std::string Evaluate(const std::string& text, FakeRow& row, uint32_t locale) {
  TExpTreePtr tree = ParseTyped(text, row);
  EvaluateExpression(tree.get(), TExpEvaluation{nullptr, locale, &row});
  return RenderValue(*tree);
}

}  // namespace tavrix::testing

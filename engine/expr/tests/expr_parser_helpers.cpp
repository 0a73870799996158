/*
 * Turns a parsed tree into one line of text and stands in for the SQL statement and the engine
 * around the parser. The statement owns the sub-queries it creates and gives the parser its root
 * query, while the parser calls back into the statement for an IN (SELECT ...). The engine double
 * is registered for as long as it lives, so tests that need the application function create it
 * before they parse.
 */
#include "engine/expr/tests/expr_parser_helpers.h"

#include "engine/lib/error_codes.h"
#include "engine/lib/text_utils.h"

namespace tavrix::testing {

namespace {

std::string ConstantValue(const TExpToken& node) {
  // Tested before the type because a typed constant can be null too: '' is a string and dumps as
  // =NULL.
  if (node.NullFlag) return "NULL";
  switch (node.Type) {
    case FLD_STRING:
      return "'" + node.StringValue() + "'";
    case FLD_BOOLEAN:
      return node.Data()[0] ? "TRUE" : "FALSE";
    case FLD_INTEGER:
      return std::to_string(node.Int32Value());
    case FLD_LARGEINT:
      // The L here and the F below keep a 64-bit or float constant apart from an integer of equal
      // value.
      return std::to_string(node.Int64Value()) + "L";
    case FLD_FLOAT: {
      std::string text = std::to_string(node.FloatValue());
      return text + "F";
    }
    default:
      return "?";
  }
}

}  // namespace

std::string DumpTree(const TExpToken* node) {
  if (node == nullptr) return "-";
  std::string out = std::to_string(node->Kind) + "/" + std::to_string(node->Code) + "/" + std::to_string(node->Type) +
                    "/" + std::to_string(node->Size) + " \"" + node->Text + "\" " + std::to_string(node->Line) + ":" +
                    std::to_string(node->Column);
  if (node->Kind == EXP_CONSTANT) out += " =" + ConstantValue(*node);
  if (node->Kind == EXP_COLUMN) out += " " + (node->TableName.empty() ? "" : node->TableName + ".") + node->ColumnName;
  if (node->SubType != 0) out += " sub" + std::to_string(node->SubType);
  std::vector<const TExpToken*> children;
  // Both slots are listed as soon as one is filled, so a unary operator shows its missing right
  // side as "-".
  if (node->Left != nullptr || node->Right != nullptr) {
    children.push_back(node->Left);
    children.push_back(node->Right);
  }
  for (const TExpToken* arg : node->Args) children.push_back(arg);
  if (!children.empty()) {
    out += " [";
    for (size_t i = 0; i < children.size(); ++i) out += (i ? " ; " : "") + DumpTree(children[i]);
    out += "]";
  }
  return out;
}

FakeStatement::FakeStatement() : Parser(this) {
  Parser.ErrorCode = TAVRIX_SQLPARSE;
  Parser.ContextText = kSqlContext;
  Parser.DatabaseName = "DATA";
  Parser.CurrentQuery = &Root;
}

void FakeStatement::Start(const std::string& text, uint32_t line, int32_t column) {
  Parser.SetText(text, line, column);
  Parser.NextToken();
}

TExpQueryContext* FakeStatement::CreateSubQuery(TExpQueryContext* parent) {
  Queries.push_back(std::make_unique<FakeQuery>());
  FakeQuery* query = Queries.back().get();
  // The parent holds a plain pointer; Queries owns the object, and its unique_ptr keeps the
  // address stable when the vector grows.
  static_cast<FakeQuery*>(parent)->SubQueries.push_back(query);
  return query;
}

void FakeStatement::ParseSubQuery(TExpQueryContext* sub_query, TExpQueryContext* parent, TExpressionParser& parser) {
  auto* query = static_cast<FakeQuery*>(sub_query);
  query->Parent = static_cast<FakeQuery*>(parent);
  parser.MarkStatementStart();
  parser.ExpectKeyword("SELECT");
  int depth = 0;
  // The ')' at depth 0 closes the IN list and stays the current token for the caller.
  while (!parser.AtEndOfText() && !(depth == 0 && parser.IsTokenType(')'))) {
    if (parser.IsTokenType('(')) ++depth;
    if (parser.IsTokenType(')')) --depth;
    // A nested IN (SELECT ...) goes through the expression parser as the SQL engine's would.
    if (parser.IsKeyword("WHERE")) {
      parser.NextToken();
      // A nested sub-query marks its own statement start. Putting the outer mark back lets
      // StatementText below cover the outer text from its SELECT.
      const size_t mark = parser.StatementMark();
      TExpTreePtr condition = parser.ParseExpression(PARSE_EXTENDED | PARSE_SUBQUERIES);
      parser.RestoreStatementMark(mark);
      // The expression parser has already moved to the token it did not use.
      continue;
    }
    parser.NextToken();
  }
  query->StatementText = parser.StatementText();
}

std::string FakeStatement::SubQueryStatementText(TExpQueryContext* sub_query) {
  return static_cast<FakeQuery*>(sub_query)->StatementText;
}

FakeEngineLink::FakeEngineLink() {
  my_func_.Name = "MyFunc";
  my_func_.ResultDataType = FLD_INTEGER;
  my_func_.ParamCount = 2;
  my_func_.ParamTypes[0] = {FLD_STRING, 0};
  my_func_.ParamTypes[1] = {FLD_INTEGER, 0};
  SetExpressionEngineLink(this);
}

FakeEngineLink::~FakeEngineLink() { SetExpressionEngineLink(nullptr); }

const TCustomFunction* FakeEngineLink::FindCustomFunction(std::string_view name) const {
  return SameTextAscii(name, my_func_.Name) ? &my_func_ : nullptr;
}

int32_t FakeEngineLink::ParamBufferSize(uint8_t type, uint8_t) const {
  switch (type) {
    case FLD_INTEGER:
    case FLD_DATE:
    case FLD_TIME:
      return 4;
    case FLD_FLOAT:
    case FLD_LARGEINT:
    case FLD_TIMESTAMP:
      return 8;
    default:
      return 513;
  }
}

}  // namespace tavrix::testing

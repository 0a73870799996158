// Expression grammar of TExpressionParser, lowest precedence first:
//
//   expression  := and { OR and }
//   and         := not { AND not }
//   not         := [NOT] comparison
//   comparison  := sum [ = | < | <> | <= | > | >< | >= sum
//                      | [NOT] BETWEEN sum AND sum | [NOT] LIKE sum [ESCAPE primary]
//                      | [NOT] IN ( sum {, sum} ) | [NOT] IN ( SELECT ... ) | IS [NOT] NULL ]
//   sum         := term { ( + | - | || ) term }
//   term        := unary { ( * | / | MOD ) unary }
//   unary       := [ + | - ] primary
//
// Left operands keep the caller's options; right operands and everything nested lose the
// column "*" (option 2). Built-in functions are in expr_functions.cpp.

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

#include "engine/expr/expr_engine_link.h"
#include "engine/expr/expr_parser.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/invariant_numbers.h"
#include "engine/lib/number_text.h"
#include "engine/lib/path_utils.h"
#include "engine/lib/short_string.h"
#include "engine/lib/text_utils.h"
#include "engine/lib/text_validators.h"

namespace tavrix {

namespace {

// Adds one to a counter for the length of a scope.
class ScopedCount {
 public:
  // The pre-increment yields the caller's own variable, so counter_ refers to that variable and
  // the destructor lowers it again on a normal return and while an exception unwinds.
  explicit ScopedCount(int32_t& counter) : counter_(++counter) {}
  ~ScopedCount() { --counter_; }
  ScopedCount(const ScopedCount&) = delete;
  ScopedCount& operator=(const ScopedCount&) = delete;

 private:
  int32_t& counter_;
};

}  // namespace

// Every recursive path of the grammar passes a primary or a sub-query, which count the
// nesting, so the stack stays bounded. Operator chains are built in loops, so the tree's own
// depth is checked once it is finished.
void TExpressionParser::CheckNesting() const {
  // Callers test before they raise nesting_, so the count can reach kMaxParserNesting but not pass
  // it.
  if (nesting_ >= kMaxParserNesting) ErrorNestedTooDeeply();
}

// ParseExpression, ParseSum and ParsePrimary run their work through here and call each other
// recursively. The call that finds open_calls_ at 0 owns the tree: it resets the size, translates
// exceptions and checks the limits. Inner calls just count themselves and parse.
template <typename Parse>
TExpTreePtr TExpressionParser::ParseWholeTree(Parse parse) {
  if (open_calls_ > 0) {
    const ScopedCount call(open_calls_);
    return parse();
  }
  // The outermost parse of a tree: its size is counted afresh, and whatever fails inside
  // leaves as the parser's own error.
  tree_size_ = TExpTreeSize{};
  TExpTreePtr tree;
  try {
    // The count lives inside the try block, so open_calls_ is back at 0 before a handler runs and
    // the parser does not mistake its next tree for an inner one.
    const ScopedCount call(open_calls_);
    tree = parse();
  } catch (const ETavrixEngineError&) {
    throw;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc and std::length_error derive from std::exception, so their handlers must
    // stand before the general one to be reported as a tree that is too large.
    ErrorTooLarge();
  } catch (const std::length_error&) {
    ErrorTooLarge();
  } catch (const std::exception& e) {
    Raise(std::string(e.what()) + " in " + ContextText, false);
  }
  if (const TExpToken* deep = FirstNodeDeeperThan(tree.get(), kMaxExpressionDepth)) ErrorNestedTooDeeply(deep);
  // Texts given to nodes after they were made count too.
  const TExpTreeSize size = ExpressionTreeSize(tree.get());
  if (size.Nodes > kMaxExpressionNodes || size.Bytes > kMaxExpressionBytes) ErrorTooLarge();
  return tree;
}

// Call this while the operator or constant is still the current token, because the position is
// saved here; callers advance with NextToken afterwards.
TExpTreePtr TExpressionParser::OperatorNode(uint8_t kind, uint8_t code, uint8_t type) {
  SavePosition();
  TExpTreePtr node = NewToken();
  node->Kind = kind;
  node->Code = code;
  node->Type = type;
  return node;
}

// One loop serves OR, AND, sums and terms. Each finished node becomes the left operand of the
// next, so a - b - c is built as (a - b) - c. A non-boolean node starts with the type of its left
// operand.
TExpTreePtr TExpressionParser::ParseLevel(uint32_t options, Operand next, OperatorAt operator_at, bool boolean) {
  TExpTreePtr left = (this->*next)(options);
  int32_t chain_depth = 1;  // a chain of n operators is at least n + 1 levels deep
  while (const uint8_t code = (this->*operator_at)()) {
    // With a limit of N, a chain of N - 1 operators passes and the Nth raises the error, before
    // another node is added to the chain.
    if (++chain_depth > kMaxExpressionDepth) ErrorNestedTooDeeply();
    // The first operand was parsed with the caller's options and may be a bare "*", which can
    // stand alone but not beside an operator.
    RejectStarColumn(left.get());
    TExpTreePtr node = OperatorNode(EXP_BINARY, code, boolean ? FLD_BOOLEAN : left->Type);
    node->Left = left.release();
    // The tokenizer delivers || as two tokens and AddOperator has seen just the first, so the
    // second is demanded here. Joining shares OP_ADD with '+'.
    if (IsTokenType('|')) {  // the pair ||
      NextToken();
      ExpectTokenType('|');
      node->Text = PrevTokenText();
    }
    NextToken();
    node->Right = (this->*next)(options & ~PARSE_STAR).release();
    left = std::move(node);
  }
  return left;
}

// A result of 0 ends the loop in ParseLevel, so an operator code must not be 0.
uint8_t TExpressionParser::OrOperator() const { return IsKeyword("OR") ? OP_OR : 0; }

uint8_t TExpressionParser::AndOperator() const { return IsKeyword("AND") ? OP_AND : 0; }

uint8_t TExpressionParser::AddOperator() const {
  if (IsTokenType('+') || IsTokenType('|')) return OP_ADD;
  return IsTokenType('-') ? OP_SUBTRACT : 0;
}

uint8_t TExpressionParser::MultiplyOperator() const {
  if (IsTokenType('*')) return OP_MULTIPLY;
  if (IsTokenType('/')) return OP_DIVIDE;
  return IsKeyword("MOD") ? OP_MOD : 0;
}

TExpTreePtr TExpressionParser::ParseExpression(uint32_t options) {
  return ParseWholeTree(
      [&] { return ParseLevel(options, &TExpressionParser::ParseAnd, &TExpressionParser::OrOperator, true); });
}

TExpTreePtr TExpressionParser::ParseAnd(uint32_t options) {
  return ParseLevel(options, &TExpressionParser::ParseNot, &TExpressionParser::AndOperator, true);
}

TExpTreePtr TExpressionParser::ParseNot(uint32_t options) {
  if (!IsKeyword("NOT")) return ParseComparison(options);
  TExpTreePtr node = OperatorNode(EXP_UNARY, OP_NOT, FLD_BOOLEAN);
  NextToken();
  // The operand is a whole comparison: NOT a = 1 AND b is read as (NOT (a = 1)) AND b.
  node->Left = ParseComparison(options & ~PARSE_STAR).release();
  return node;
}

// At most one comparison is taken per call. In a < b < c the second '<' stays unread for the
// caller, and ParseCompleteExpression then reports that it expected the end of the text.
TExpTreePtr TExpressionParser::ParseComparison(uint32_t options) {
  TExpTreePtr left = ParseSum(options);
  const uint32_t operand = options & ~PARSE_STAR;
  uint8_t code = 0;
  if (IsTokenType('=')) {
    code = OP_EQUAL;
  } else if (IsTokenType('<') || IsTokenType('>')) {
    code = IsTokenType('<') ? OP_LESS : OP_GREATER;
  } else if (IsKeyword("NOT") || IsKeyword("BETWEEN") || IsKeyword("LIKE") || IsKeyword("IN")) {
    RejectStarColumn(left.get());
    const bool negated = IsKeyword("NOT");
    SavePosition();
    if (negated) {
      NextToken();
      if (!IsKeyword("BETWEEN") && !IsKeyword("LIKE") && !IsKeyword("IN")) ErrorExpected("expression");
    }
    if ((options & PARSE_EXTENDED) == 0) ErrorInvalidExpression(negated);
    return ParseListOperator(std::move(left), negated, options);
  } else if (IsKeyword("IS")) {
    RejectStarColumn(left.get());
    SavePosition();
    NextToken();
    bool negated = false;
    if (IsKeyword("NOT")) {
      negated = true;
      NextToken();
      if (!IsKeyword("NULL")) ErrorExpected("NULL");
    } else if (!IsKeyword("NULL")) {
      ErrorExpected("NULL or NOT");
    }
    if ((options & PARSE_EXTENDED) == 0) ErrorInvalidExpression(true);
    // The position was saved at IS, before further tokens were read. OperatorNode would save it
    // again, at NULL, so the node is filled in by hand.
    TExpTreePtr node = NewToken();
    node->Kind = EXP_BINARY;
    // IS NULL becomes '=' against a NULL constant and IS NOT NULL becomes '<>'. This depends on
    // the evaluator's rule that two NULLs are equal and a NULL differs from every value.
    node->Code = negated ? OP_NOT_EQUAL : OP_EQUAL;
    node->Type = FLD_BOOLEAN;
    node->Left = left.release();
    TExpTreePtr null_constant(new TExpToken);
    null_constant->Kind = EXP_CONSTANT;
    null_constant->NullFlag = 1;
    // The constant takes its place from the current token, NULL, while the saved position still
    // points at IS.
    null_constant->Line = static_cast<int32_t>(Line());
    null_constant->Column = TokenColumn();
    null_constant->Query = CurrentQuery;
    node->Right = null_constant.release();
    NextToken();
    return node;
  } else {
    return left;
  }

  // = and the two-character comparisons, whose characters may stand apart.
  RejectStarColumn(left.get());
  TExpTreePtr node = OperatorNode(EXP_BINARY, code, FLD_BOOLEAN);
  node->Left = left.release();
  NextToken();
  if (code == OP_LESS || code == OP_GREATER) {
    const char other = code == OP_LESS ? '>' : '<';
    if (IsTokenType(static_cast<uint8_t>(other)) || IsTokenType('=')) {
      // A following '=' gives <= or >=, and the opposite bracket gives '<>', so >< means the same
      // as <>. In a << b the second '<' is left to ParseSum, which rejects it.
      node->Code = IsTokenType('=') ? (code == OP_LESS ? OP_LESS_EQUAL : OP_GREATER_EQUAL) : OP_NOT_EQUAL;
      node->Text = PrevTokenText();
      NextToken();
    }
  }
  node->Right = ParseSum(operand).release();
  return node;
}

// The current token is BETWEEN, LIKE or IN; the saved position is at it or at NOT.
TExpTreePtr TExpressionParser::ParseListOperator(TExpTreePtr left, bool negated, uint32_t options) {
  const uint32_t operand = options & ~PARSE_STAR;
  TExpTreePtr node = NewToken();
  node->Kind = EXP_LIST_OPERATOR;
  node->Type = FLD_BOOLEAN;
  node->SetArg(0, left.release());
  if (IsKeyword("BETWEEN")) {
    node->Code = negated ? OP_NOT_BETWEEN : OP_BETWEEN;
    NextToken();
    // A bound is a sum, which stops at AND. In a BETWEEN 1 AND 2 AND b the first AND separates the
    // bounds and the second is left to ParseAnd.
    node->SetArg(1, ParseSum(operand).release());
    ExpectKeyword("AND");
    NextToken();
    node->SetArg(2, ParseSum(operand).release());
  } else if (IsKeyword("LIKE")) {
    node->Code = negated ? OP_NOT_LIKE : OP_LIKE;
    NextToken();
    node->SetArg(1, ParseSum(operand).release());
    if (IsKeyword("ESCAPE")) {
      NextToken();
      node->SetArg(2, ParsePrimary(operand).release());
    }
  } else {
    NextToken();
    NeedTokenType('(');
    if (IsKeyword("SELECT")) {
      node->Code = negated ? OP_NOT_IN_SELECT : OP_IN_SELECT;
      if ((options & PARSE_SUBQUERIES) == 0) ErrorInvalidExpression();
      node->SetArg(1, ParseSubQueryHolder().release());
    } else {
      node->Code = negated ? OP_NOT_IN : OP_IN;
      do {
        // The slot is made before the item is parsed, so growing the list cannot throw while a
        // released pointer has no owner. If ParseSum throws, the slot stays null.
        node->Args.push_back(nullptr);
        node->Args.back() = ParseSum(operand).release();
      } while (SkipTokenType(','));
    }
    NeedTokenType(')');
  }
  return node;
}

// The node stands for the whole sub-query through its Query field. Without an owner, or if the
// owner creates no context, the sub-query is refused.
TExpTreePtr TExpressionParser::ParseSubQueryHolder() {
  CheckNesting();
  const ScopedCount level(nesting_);
  SavePosition();
  TExpTreePtr holder = NewToken();
  holder->Kind = EXP_COLUMN;
  TExpQueryContext* sub_query = owner_ != nullptr ? owner_->CreateSubQuery(CurrentQuery) : nullptr;
  if (sub_query == nullptr) ErrorInvalidExpression();
  TExpQueryContext* parent = CurrentQuery;
  // With open_calls_ at 0, each tree inside the sub-query is measured as an outermost one.
  // nesting_ is deliberately not reset, so nested sub-queries still count towards one common
  // limit. Both exits below must restore all three saved values.
  const int32_t outer_calls = std::exchange(open_calls_, 0);  // the sub-query's trees are their own
  const TExpTreeSize outer_size = tree_size_;
  CurrentQuery = sub_query;
  try {
    owner_->ParseSubQuery(sub_query, parent, *this);
  } catch (...) {
    CurrentQuery = parent;
    open_calls_ = outer_calls;
    tree_size_ = outer_size;
    throw;
  }
  CurrentQuery = parent;
  open_calls_ = outer_calls;
  tree_size_ = outer_size;
  holder->Query = sub_query;
  holder->Text = owner_->SubQueryStatementText(sub_query);
  return holder;
}

TExpTreePtr TExpressionParser::ParseSum(uint32_t options) {
  return ParseWholeTree(
      [&] { return ParseLevel(options, &TExpressionParser::ParseTerm, &TExpressionParser::AddOperator, false); });
}

TExpTreePtr TExpressionParser::ParseTerm(uint32_t options) {
  return ParseLevel(options, &TExpressionParser::ParseUnary, &TExpressionParser::MultiplyOperator, false);
}

TExpTreePtr TExpressionParser::ParseUnary(uint32_t options) {
  if (!IsTokenType('+') && !IsTokenType('-')) return ParsePrimary(options);
  TExpTreePtr node = OperatorNode(EXP_UNARY, IsTokenType('-') ? OP_NEGATE : OP_IDENTITY, 0);
  NextToken();
  // The sign binds to one primary: -2 * 3 is (-2) * 3, and a second sign, as in - -5, is rejected
  // by ParsePrimaryNode.
  TExpTreePtr operand = ParsePrimary(options & ~PARSE_STAR);
  node->Type = operand->Type;
  node->Text += operand->Text;
  node->Left = operand.release();
  return node;
}

TExpTreePtr TExpressionParser::ParsePrimary(uint32_t options) {
  return ParseWholeTree([&] {
    CheckNesting();
    // The count is held while the primary's inside is parsed, so ((a)) reaches three levels.
    const ScopedCount level(nesting_);
    TExpTreePtr node = ParsePrimaryNode(options);
    if (node) ChargeTreeSize(0, node->BufferCapacity());  // a constant's value buffer
    return node;
  });
}

TExpTreePtr TExpressionParser::ParsePrimaryNode(uint32_t options) {
  switch (TokenType()) {
    case TOK_IDENTIFIER:
      return ParseIdentifier(options);
    case TOK_BRACKET_NAME:
    case TOK_QUOTED_NAME:
      return ParseColumn(options);
    case TOK_STRING: {
      TExpTreePtr node = OperatorNode(EXP_CONSTANT, 0, FLD_STRING);
      node->SetStringValue(TokenValue());
      // The size includes the closing zero byte: 'ab' has size 3 and an empty text has size 1.
      if (node->Size == 1) node->NullFlag = 1;  // '' is NULL
      NextToken();
      return node;
    }
    case TOK_CHAR: {
      const std::string digits = TokenText().substr(1);
      int code = 0;
      // Capping at 256 keeps a long run of digits from overflowing while still failing the test
      // below: 999 goes 9, 99, 256. The digits 65 give 65, the character A.
      for (char d : digits) code = std::min(code * 10 + (d - '0'), 256);
      if (digits.empty() || code > 255) ErrorExpected("character constant");
      TExpTreePtr node = OperatorNode(EXP_CONSTANT, 0, FLD_STRING);
      node->SetStringValue(std::string(1, static_cast<char>(code)));
      NextToken();
      return node;
    }
    case TOK_INTEGER:
    case TOK_FLOAT:
      return ParseNumber();
    case '(': {
      NextToken();
      // Parentheses add no node of their own; the inner tree is returned as it is.
      TExpTreePtr node = ParseExpression(options & ~PARSE_STAR);
      NeedTokenType(')');
      return node;
    }
    case '*': {
      if ((options & PARSE_STAR) == 0) ErrorInvalidExpression();
      TExpTreePtr node = OperatorNode(EXP_COLUMN, 0, 0);
      node->ColumnName = "*";
      NextToken();
      return node;
    }
    case '?': {
      if ((options & PARSE_PARAMS) == 0) ErrorInvalidExpression();
      TExpTreePtr node = OperatorNode(EXP_CONSTANT, 0, 0);
      node->NullFlag = 1;
      // The owner gets a plain pointer to the node, while ownership goes to the tree being
      // returned.
      if (owner_ != nullptr) owner_->AddParameter(node.get());
      NextToken();
      return node;
    }
    default:
      // This call must leave by an exception, since no value is returned after it.
      ErrorExpected("expression");
  }
}

TExpTreePtr TExpressionParser::ParseNumber() {
  const std::string text = TokenText();
  TExpTreePtr node = OperatorNode(EXP_CONSTANT, 0, 0);
  int64_t integer = 0;
  // The narrowest type is tried first, and the 32-bit cast relies on IsIntegerText. Whole digits
  // that TextToInt64 refuses fall through to FLOAT.
  if (TokenType() == TOK_INTEGER && IsIntegerText(text) && TextToInt64(text, integer)) {
    node->Type = FLD_INTEGER;
    node->SetInt32Value(static_cast<int32_t>(integer));
  } else if (TokenType() == TOK_INTEGER && TextToInt64(text, integer)) {
    node->Type = FLD_LARGEINT;
    node->SetInt64Value(integer);
  } else if (IsInvariantFloatText(text)) {
    node->Type = FLD_FLOAT;
    node->SetFloatValue(InvariantTextToFloat(text));
  } else {
    ErrorExpected("numeric expression");
  }
  NextToken();
  return node;
}

// The order decides what a bare word means: aggregate, built-in function, TRUE or FALSE, NULL,
// custom function, then column. A column sharing one of those names must be bracketed or quoted,
// which goes straight to ParseColumn.
TExpTreePtr TExpressionParser::ParseIdentifier(uint32_t options) {
  const std::string name = TokenValue();
  if (const uint8_t code = AggregateFunctionCode(name); code != 0) {
    if ((options & PARSE_AGGREGATES) == 0) ErrorInvalidExpression();
    TExpTreePtr node = OperatorNode(EXP_FUNCTION, code, 0);
    NextToken();
    NeedTokenType('(');
    // COUNT admits "*" even where the caller's options do not; the other aggregates refuse it even
    // where they do.
    const uint32_t argument = code == FN_COUNT ? (options | PARSE_STAR) : (options & ~PARSE_STAR);
    node->SetArg(0, ParseSum(argument).release());
    NeedTokenType(')');
    return node;
  }
  if (IsBuiltInFunction()) return ParseBuiltInFunction(options);
  if (IsKeyword("TRUE") || IsKeyword("FALSE")) {
    TExpTreePtr node = OperatorNode(EXP_CONSTANT, 0, FLD_BOOLEAN);
    node->SetBoolValue(IsKeyword("TRUE"));
    NextToken();
    return node;
  }
  if (IsKeyword("NULL")) {
    TExpTreePtr node = OperatorNode(EXP_CONSTANT, 0, 0);
    node->NullFlag = 1;
    NextToken();
    return node;
  }
  if (const TExpressionEngineLink* link = GetExpressionEngineLink()) {
    if (const TCustomFunction* entry = link->FindCustomFunction(name)) return ParseCustomFunction(*entry, options);
  }
  return ParseColumn(options);
}

TExpTreePtr TExpressionParser::ParseColumn(uint32_t options) {
  TExpTreePtr node = OperatorNode(EXP_COLUMN, 0, 0);
  const std::string first = TokenValue();
  // The first name is taken as the column until a '.' follows. For orders.total it then moves to
  // TableName and total replaces it here.
  node->ColumnName = ToShortString(TrimBlanks(first));
  NextToken();
  if (!IsTokenType('.')) return node;
  if ((options & PARSE_QUALIFIED) == 0) ErrorInvalidExpression();
  NextToken();
  std::string column;
  if (IsNameToken()) {
    column = TrimBlanks(TokenValue());
  } else if (IsTokenType('*')) {
    if ((options & PARSE_STAR) == 0) ErrorInvalidExpression();
    column = "*";
  } else {
    ErrorExpected("identifier");
  }
  const TExpressionEngineLink* link = GetExpressionEngineLink();
  node->Text = PrevTokenText();
  node->TableName = ToShortString(TableNameFromPath(first, link != nullptr ? link->TableDataExtension() : ".dat"));
  node->ColumnName = ToShortString(column);
  NextToken();
  return node;
}

TExpTreePtr TExpressionParser::ParseCompleteExpression(uint32_t options) {
  TExpTreePtr tree = ParseExpression(options);
  // Without this test, text after a valid expression, such as the bracket in a = 1 ), would be
  // silently ignored.
  if (!AtEndOfText()) ErrorExpected("end of text");
  return tree;
}

TExpTreePtr ParseFilterText(std::string_view text, std::string_view database_name, std::string_view table_name) {
  TExpressionParser parser;
  parser.ErrorCode = TAVRIX_INVALIDFILTER;
  parser.DatabaseName = database_name;
  parser.TableName = table_name;
  parser.ContextText = kFilterContext;
  parser.SetText(text, 1, 1);
  // The grammar methods expect the current token to be loaded already, so the first one is read
  // here.
  parser.NextToken();
  // PARSE_EXTENDED alone admits BETWEEN, LIKE, IN lists and IS NULL, while sub-queries,
  // aggregates, parameters, qualified names and "*" raise errors.
  return parser.ParseCompleteExpression(PARSE_EXTENDED);
}

}  // namespace tavrix

// The lexer and recursive-descent parser of filter and SQL expressions. One parser serves
// one owner: a filter's cursor, or an SQL statement whose own parser reads keywords and
// clauses with the same token operations. The owner writes the error context first; every
// syntax error is raised as an engine error with that context and the line and column of
// the offending token, and any part of a tree built so far is freed. Text nested deeper than
// kMaxParserNesting, a tree deeper than kMaxExpressionDepth or larger than kMaxExpressionNodes
// or kMaxExpressionBytes is such an error; so is running out of memory, or any other failure
// that is not an engine error, while a tree is parsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/expr_engine_link.h"
#include "engine/expr/expr_tree.h"

namespace tavrix {

class TExpressionParser;

// What the parser needs of its owner. A filter's owner needs none of it; the SQL
// statement overrides everything.
class TExpressionParserOwner {
 public:
  virtual ~TExpressionParserOwner() = default;
  // A '?' node was made: the statement appends it to its parameter list. The node
  // belongs to the tree being parsed, which a syntax error frees: a statement drops the
  // parameters of a parse that failed.
  virtual void AddParameter(TExpToken* node) { (void)node; }
  // IN (SELECT ...): a new, empty query for this owner, registered as a sub-query of
  // `parent` and marked as one; the statement frees it with its parent query. Null when
  // the owner has no sub-queries.
  virtual TExpQueryContext* CreateSubQuery(TExpQueryContext* parent) {
    (void)parent;
    return nullptr;
  }
  // Parses the SELECT of `sub_query` from the parser's current token up to, not
  // including, the closing ')', raising the parser's syntax errors.
  virtual void ParseSubQuery(TExpQueryContext* sub_query, TExpQueryContext* parent, TExpressionParser& parser) {
    (void)sub_query, (void)parent, (void)parser;
  }
  // The statement text of a parsed sub-query.
  virtual std::string SubQueryStatementText(TExpQueryContext* sub_query) {
    (void)sub_query;
    return {};
  }
};

// Token types; any other value is the code of a single character.
inline constexpr uint8_t TOK_END = 0;
inline constexpr uint8_t TOK_IDENTIFIER = 1;
inline constexpr uint8_t TOK_BRACKET_NAME = 2;  // [name]
inline constexpr uint8_t TOK_STRING = 3;        // 'string'
inline constexpr uint8_t TOK_QUOTED_NAME = 4;   // "name"
inline constexpr uint8_t TOK_CHAR = 5;          // #nnn
inline constexpr uint8_t TOK_INTEGER = 6;
inline constexpr uint8_t TOK_FLOAT = 7;

// Options of ParseExpression (bits).
inline constexpr uint32_t PARSE_AGGREGATES = 1;  // SUM, RUNSUM, COUNT, MIN, MAX, AVG, STDDEV
inline constexpr uint32_t PARSE_STAR = 2;        // the column "*", directly in the next primary only
inline constexpr uint32_t PARSE_EXTENDED = 4;    // BETWEEN, LIKE, IN and IS NULL
inline constexpr uint32_t PARSE_PARAMS = 8;      // '?' parameters
inline constexpr uint32_t PARSE_SUBQUERIES = 16; // IN (SELECT ...)
inline constexpr uint32_t PARSE_QUALIFIED = 32;  // table.column

// Parentheses, function calls and sub-queries nested in one another. Each level costs the
// parser a chain of stack frames (a few KiB in a sanitizer build), so this keeps any text
// within a thread's stack; operator chains are loops and count only toward the tree depth.
inline constexpr int32_t kMaxParserNesting = 256;

inline constexpr const char* kSqlContext = "SQL statement";
inline constexpr const char* kFilterContext = "filter expression";

class TExpressionParser {
 public:
  // `owner` may be null (a filter); it must outlive the parser.
  explicit TExpressionParser(TExpressionParserOwner* owner = nullptr);
  TExpressionParser(const TExpressionParser&) = delete;
  TExpressionParser& operator=(const TExpressionParser&) = delete;

  // Error context, written by the owner before parsing.
  uint16_t ErrorCode = 0;  // 11949 for SQL, 10051 for filters
  std::string DatabaseName;
  std::string TableName;    // empty for SQL
  std::string ContextText;  // "SQL statement" or "filter expression"
  TExpQueryContext* CurrentQuery = nullptr;  // given to new nodes

  TExpressionParserOwner* Owner() const { return owner_; }

  // Text and positions.
  void SetText(std::string_view text, uint32_t line = 1, int32_t column = 1);
  void ClearText();
  const std::string& GetText() const { return text_; }
  uint32_t Line() const { return line_; }
  int32_t TokenColumn() const;
  uint32_t PrevTokenLine() const { return saved_line_; }
  int32_t PrevTokenColumn() const;
  void SavePosition();
  // A node positioned at the saved token, with its text and the current query; counted
  // toward the size of the tree being parsed.
  TExpTreePtr NewToken();
  // Counts nodes made or copied into the tree being parsed; raises once the tree would pass
  // its size limits.
  void ChargeTreeSize(int64_t nodes, int64_t bytes);
  void MarkStatementStart() { statement_start_ = token_start_; }
  // The statement mark, for a caller that parses a nested statement and then goes on
  // with the outer one.
  size_t StatementMark() const { return statement_start_; }
  void RestoreStatementMark(size_t mark) { statement_start_ = mark; }
  void MarkClauseStart() { clause_start_ = token_start_; }
  std::string StatementText() const;
  std::string ClauseText() const;

  // Tokens.
  uint8_t NextToken();
  uint8_t TokenType() const { return token_type_; }
  std::string TokenText() const { return std::string(TokenView()); }
  std::string_view TokenView() const { return std::string_view(text_).substr(token_start_, pos_ - token_start_); }
  std::string PrevTokenText() const;
  std::string TokenValue() const;
  bool IsNameToken() const;
  bool IsStringToken() const { return token_type_ == TOK_STRING; }
  bool IsKeyword(std::string_view word) const;
  bool IsTokenType(uint8_t type) const { return token_type_ == type; }
  bool AtEndOfText() const { return token_type_ == TOK_END; }
  void ExpectTokenType(uint8_t type) const;
  void ExpectKeyword(std::string_view word) const;
  bool SkipTokenType(uint8_t type);
  void NeedTokenType(uint8_t type);

  // Parsing.
  TExpTreePtr ParseExpression(uint32_t options);
  TExpTreePtr ParsePrimary(uint32_t options);
  TExpTreePtr ParseSum(uint32_t options);
  // An expression that must run to the end of the text ("expected end of text").
  TExpTreePtr ParseCompleteExpression(uint32_t options);
  // Reads a type name into node's type and subtype; size expressions become arguments
  // 1 and 2. An unknown word gives false when `quiet`, else an error.
  bool ParseDataType(TExpToken& node, uint32_t options, bool quiet);
  void RejectStarColumn(const TExpToken* node) const;

  // Errors; all raise.
  [[noreturn]] void ErrorExpectedChar(char c) const;
  [[noreturn]] void ErrorExpected(std::string_view what, bool at_previous = false) const;
  [[noreturn]] void ErrorInvalidExpression(bool at_previous = false) const;
  // At the node when it has a position (copied nodes have none), else at the current token.
  [[noreturn]] void ErrorNestedTooDeeply(const TExpToken* node = nullptr) const;
  [[noreturn]] void ErrorTooLarge() const;

 private:
  char CharAt(size_t pos) const { return pos < text_.size() ? text_[pos] : '\0'; }
  void SkipBlanksAndComments();
  void LineBreakAt(size_t& pos);
  [[noreturn]] void Raise(const std::string& message, bool at_previous) const;
  [[noreturn]] void RaiseAt(const std::string& message, int32_t line, int32_t column) const;
  std::string InvalidExpressionMessage(std::string_view found) const;

  // One left-associative level of binary operators: operands from `next`, the operator
  // code at the current token from `operator_at` (0: none of this level).
  using Operand = TExpTreePtr (TExpressionParser::*)(uint32_t);
  using OperatorAt = uint8_t (TExpressionParser::*)() const;
  TExpTreePtr ParseLevel(uint32_t options, Operand next, OperatorAt operator_at, bool boolean);
  uint8_t OrOperator() const;
  uint8_t AndOperator() const;
  uint8_t AddOperator() const;
  uint8_t MultiplyOperator() const;
  TExpTreePtr ParseAnd(uint32_t options);
  TExpTreePtr ParseNot(uint32_t options);
  TExpTreePtr ParseComparison(uint32_t options);
  TExpTreePtr ParseListOperator(TExpTreePtr left, bool negated, uint32_t options);
  TExpTreePtr ParseTerm(uint32_t options);
  TExpTreePtr ParseUnary(uint32_t options);
  TExpTreePtr ParseIdentifier(uint32_t options);
  TExpTreePtr ParseColumn(uint32_t options);
  TExpTreePtr ParseNumber();
  TExpTreePtr ParseSubQueryHolder();
  TExpTreePtr ParsePrimaryNode(uint32_t options);
  // Runs a parse that returns a tree; the outermost such call of a tree (the trees of a
  // sub-query count apart) checks the depth of the finished tree.
  template <typename Parse>
  TExpTreePtr ParseWholeTree(Parse parse);
  // Raises the nesting error when one more level of recursion would be too deep.
  void CheckNesting() const;
  // Saves the position at the current token and makes a node there.
  TExpTreePtr OperatorNode(uint8_t kind, uint8_t code, uint8_t type);
  // Built-in functions (expr_functions.cpp).
  bool IsBuiltInFunction() const;
  TExpTreePtr ParseBuiltInFunction(uint32_t options);
  TExpTreePtr ParseCase(uint32_t options);
  TExpTreePtr ParseCustomFunction(const TCustomFunction& entry, uint32_t options);
  void NeedSeparator(std::string_view keyword);
  bool SkipSeparator(std::string_view keyword);

  TExpressionParserOwner* owner_;
  std::string text_;
  size_t pos_ = 0;
  size_t token_start_ = 0;
  size_t prev_token_start_ = 0;
  uint8_t token_type_ = TOK_END;
  size_t quoted_end_ = 0;
  size_t statement_start_ = 0;
  size_t clause_start_ = 0;
  size_t gap_start_ = 0;
  uint32_t line_ = 1;
  size_t line_start_ = 0;
  int32_t column_base_ = 1;
  uint32_t saved_line_ = 1;
  size_t saved_line_start_ = 0;
  int32_t saved_column_base_ = 1;
  int32_t nesting_ = 0;     // primaries and sub-queries being parsed
  int32_t open_calls_ = 0;  // tree-returning parses open for the current tree
  TExpTreeSize tree_size_;  // nodes made for the current tree, its copies included
};

// Parses a whole filter text for the table: error code 10051, context "filter
// expression", from line 1, column 1, option 4 only, and nothing may follow.
TExpTreePtr ParseFilterText(std::string_view text, std::string_view database_name, std::string_view table_name);

}  // namespace tavrix

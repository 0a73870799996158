// Token level of TExpressionParser: the text, positions, tokens and syntax errors.

#include <algorithm>

#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_parser.h"
#include "engine/lib/char_classes.h"
#include "engine/lib/text_utils.h"

namespace tavrix {

namespace {

// Reads tokens on demand from a text and keeps the positions that nodes and error messages need.
// SetText loads the text, then each NextToken skips blanks and comments and leaves the token
// between token_start_ and pos_, its kind in token_type_. SavePosition remembers the current token
// as the previous one, and NewToken and PrevTokenText rely on it having been called before the
// lexer moves on. The Skip, Need and Expect helpers test the current token, and failures end in
// RaiseAt with a line and column.
bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

TExpressionParser::TExpressionParser(TExpressionParserOwner* owner) : owner_(owner) {}

// The line and column say where this text begins within a larger source, so errors point into that
// source. No token is read yet: the type is TOK_END until the first NextToken.
void TExpressionParser::SetText(std::string_view text, uint32_t line, int32_t column) {
  // The text ends at its first zero byte, as a zero-terminated text does.
  text_.assign(text.substr(0, text.find('\0')));
  pos_ = token_start_ = prev_token_start_ = quoted_end_ = 0;
  statement_start_ = clause_start_ = gap_start_ = 0;
  line_start_ = saved_line_start_ = 0;
  token_type_ = TOK_END;
  line_ = saved_line_ = line;
  column_base_ = saved_column_base_ = column;
}

void TExpressionParser::ClearText() {
  if (text_.empty() && pos_ == 0) return;
  SetText({}, 1, 1);
}

// The base counts only on the first line. Text loaded at column 10 puts a token at offset 4 in
// column 14; after a line break the base is 1 and the line's first character is column 1.
int32_t TExpressionParser::TokenColumn() const {
  return static_cast<int32_t>(token_start_ - line_start_) + column_base_;
}

// Uses the saved line start and base, because the lexer may have moved to a later line since.
int32_t TExpressionParser::PrevTokenColumn() const {
  return static_cast<int32_t>(prev_token_start_ - saved_line_start_) + saved_column_base_;
}

// All four values must be saved together: an old token start measured against a newer line start
// would give a wrong column.
void TExpressionParser::SavePosition() {
  prev_token_start_ = token_start_;
  saved_line_ = line_;
  saved_line_start_ = line_start_;
  saved_column_base_ = column_base_;
}

// The total is tested after adding, so a tree exactly at a limit still passes.
void TExpressionParser::ChargeTreeSize(int64_t nodes, int64_t bytes) {
  tree_size_.Nodes += nodes;
  tree_size_.Bytes += bytes;
  if (tree_size_.Nodes > kMaxExpressionNodes || tree_size_.Bytes > kMaxExpressionBytes) ErrorTooLarge();
}

// The node takes its text and position from the last SavePosition, and the text runs on to pos_.
// Called after further tokens were read, it covers them too.
TExpTreePtr TExpressionParser::NewToken() {
  // Charged before it is made, with room for a value as long as its text.
  const size_t text_size = prev_token_start_ <= pos_ ? pos_ - prev_token_start_ : 0;
  // A 10-character token is charged sizeof(TExpToken) + 20 bytes.
  ChargeTreeSize(1, static_cast<int64_t>(sizeof(TExpToken) + 2 * text_size));
  TExpTreePtr node(new TExpToken);
  node->Text = PrevTokenText();
  node->Line = static_cast<int32_t>(saved_line_);
  node->Column = PrevTokenColumn();
  node->Query = CurrentQuery;
  return node;
}

// Ends at gap_start_, the end of the token before the current one, so neither the current token
// nor the blanks and comments before it are included.
std::string TExpressionParser::StatementText() const {
  return gap_start_ > statement_start_ ? text_.substr(statement_start_, gap_start_ - statement_start_) : std::string();
}

std::string TExpressionParser::ClauseText() const {
  return gap_start_ > clause_start_ ? RemoveLineBreaks(std::string_view(text_).substr(clause_start_, gap_start_ - clause_start_))
                                    : std::string();
}

// Counts CR LF as one break, moving two characters but one line. The line start is taken after the
// move, so it is the first character of the new line.
void TExpressionParser::LineBreakAt(size_t& pos) {
  pos += (text_[pos] == '\r' && CharAt(pos + 1) == '\n') ? 2 : 1;
  ++line_;
  column_base_ = 1;
  line_start_ = pos;
}

void TExpressionParser::SkipBlanksAndComments() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    // Without the cast, bytes from 128 up would be negative where char is signed and would be
    // skipped as blanks.
    if (static_cast<uint8_t>(c) < 33) {
      if (IsLineBreak(c)) {
        LineBreakAt(pos_);
      } else {
        ++pos_;
      }
    } else if (c == '-' && CharAt(pos_ + 1) == '-') {
      while (pos_ < text_.size() && !IsLineBreak(text_[pos_])) ++pos_;
    } else if (c == '/' && CharAt(pos_ + 1) == '*') {
      pos_ += 2;
      for (;;) {
        if (pos_ >= text_.size()) {
          // Moving the token to the end of the text makes the error read "Missing /" instead of
          // quoting an earlier token.
          token_start_ = pos_;
          token_type_ = TOK_END;
          ErrorExpectedChar('/');
        }
        if (text_[pos_] == '*' && CharAt(pos_ + 1) == '/') {
          pos_ += 2;
          break;
        }
        if (IsLineBreak(text_[pos_])) {
          // Breaks inside a comment still count, or later tokens would report too low a line.
          LineBreakAt(pos_);
        } else {
          ++pos_;
        }
      }
    } else {
      return;
    }
  }
}

uint8_t TExpressionParser::NextToken() {
  // Taken before blanks are skipped, so it marks the end of the previous token.
  gap_start_ = pos_;
  SkipBlanksAndComments();
  token_start_ = quoted_end_ = pos_;
  if (pos_ >= text_.size()) return token_type_ = TOK_END;

  const char c = text_[pos_];
  if (IsIdentStartChar(c)) {
    while (IsIdentChar(CharAt(pos_)) || IsExtraIdentChar(CharAt(pos_))) ++pos_;
    return token_type_ = TOK_IDENTIFIER;
  }
  // '#' and the digits after it form one token, so #13 is a single TOK_CHAR.
  if (c == '#') {
    ++pos_;
    while (IsDigitChar(CharAt(pos_))) ++pos_;
    return token_type_ = TOK_CHAR;
  }
  if (c == '\'' || c == '"' || c == '[') {
    const char close = c == '[' ? ']' : c;
    token_type_ = c == '\'' ? TOK_STRING : c == '"' ? TOK_QUOTED_NAME : TOK_BRACKET_NAME;
    ++pos_;
    for (;;) {
      // A quoted token may not run over a line end; the message names the closing character that
      // is missing.
      if (pos_ >= text_.size() || IsLineBreak(text_[pos_])) ErrorExpectedChar(close);
      if (text_[pos_] == close) {
        // A doubled quote belongs to the content, so 'it''s' is one token. Brackets have no such
        // form and end at the first ']'.
        if (c != '[' && CharAt(pos_ + 1) == close) {
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      ++pos_;
    }
    quoted_end_ = pos_;
    return token_type_;
  }
  // A point starts a number only if a digit follows; otherwise it is a token of its own, as in
  // a.b.
  const bool leading_point = c == '.' && IsDigitChar(CharAt(pos_ + 1));
  if (IsDigitChar(c) || leading_point) {
    bool is_float = leading_point;
    if (leading_point) ++pos_;
    for (;;) {
      const char d = CharAt(pos_);
      // A sign belongs to the number only directly after E: 1E-3 is one token, while 1-3 stops
      // before the minus.
      const char before = pos_ > token_start_ ? text_[pos_ - 1] : '\0';
      if (IsDigitChar(d)) {
        ++pos_;
      } else if ((d == '.' && !leading_point) || d == 'E' || d == 'e') {
        is_float = true;
        ++pos_;
      } else if ((d == '+' || d == '-') && (before == 'E' || before == 'e')) {
        ++pos_;
      } else {
        break;
      }
    }
    return token_type_ = is_float ? TOK_FLOAT : TOK_INTEGER;
  }
  // Any other character is a token whose type is its own code, which is why callers can test for
  // '(' or ',' directly.
  ++pos_;
  return token_type_ = static_cast<uint8_t>(c);
}

std::string TExpressionParser::PrevTokenText() const {
  return pos_ > prev_token_start_ ? text_.substr(prev_token_start_, pos_ - prev_token_start_) : std::string();
}

std::string TExpressionParser::TokenValue() const {
  switch (token_type_) {
    case TOK_STRING:
      // Cuts off both quotes: for 'abc' at offset 0 quoted_end_ is 5, leaving 5 - 0 - 2 = 3
      // characters from offset 1.
      return UndoubleQuotes('\'', std::string_view(text_).substr(token_start_ + 1, quoted_end_ - token_start_ - 2));
    case TOK_BRACKET_NAME:
    case TOK_QUOTED_NAME:
      return UndoubleQuotes('\0', std::string_view(text_).substr(token_start_ + 1, quoted_end_ - token_start_ - 2));
    default:
      return UndoubleQuotes('\0', TokenView());
  }
}

// Keywords are plain identifiers here, so a caller that must not accept them has to test for them
// itself.
bool TExpressionParser::IsNameToken() const {
  return token_type_ == TOK_IDENTIFIER || token_type_ == TOK_BRACKET_NAME || token_type_ == TOK_QUOTED_NAME;
}

// A bracketed or quoted word never matches, so [FROM] can serve as a name.
bool TExpressionParser::IsKeyword(std::string_view word) const {
  return token_type_ == TOK_IDENTIFIER && SameTextAscii(TokenView(), word);
}

// The type is printed as a character in the message, so this suits tokens whose type is their
// character.
void TExpressionParser::ExpectTokenType(uint8_t type) const {
  if (token_type_ != type) ErrorExpectedChar(static_cast<char>(type));
}

void TExpressionParser::ExpectKeyword(std::string_view word) const {
  if (!IsKeyword(word)) ErrorExpected(word);
}

bool TExpressionParser::SkipTokenType(uint8_t type) {
  if (token_type_ != type) return false;
  NextToken();
  return true;
}

void TExpressionParser::NeedTokenType(uint8_t type) {
  ExpectTokenType(type);
  NextToken();
}

void TExpressionParser::Raise(const std::string& message, bool at_previous) const {
  RaiseAt(message, static_cast<int32_t>(at_previous ? saved_line_ : line_), at_previous ? PrevTokenColumn() : TokenColumn());
}

void TExpressionParser::RaiseAt(const std::string& message, int32_t line, int32_t column) const {
  RaiseExpressionError(ErrorCode, DatabaseName, TableName, message, line, column);
}

void TExpressionParser::ErrorExpectedChar(char c) const {
  const std::string what(1, c);
  // Relies on Raise not returning; otherwise the second message would follow the first.
  if (token_start_ >= text_.size()) Raise("Missing " + what + " in " + ContextText, false);
  Raise("Expected " + what + " but instead found " + TokenText() + " in " + ContextText, false);
}

void TExpressionParser::ErrorExpected(std::string_view what, bool at_previous) const {
  const size_t start = at_previous ? prev_token_start_ : token_start_;
  if (start >= text_.size()) Raise("Missing " + std::string(what) + " in " + ContextText, at_previous);
  const std::string found = at_previous ? PrevTokenText() : TokenText();
  Raise("Expected " + std::string(what) + " but instead found " + found + " in " + ContextText, at_previous);
}

void TExpressionParser::ErrorInvalidExpression(bool at_previous) const {
  Raise(InvalidExpressionMessage(at_previous ? PrevTokenText() : TokenText()), at_previous);
}

// Points at the node when it has a line, otherwise at the current token.
void TExpressionParser::ErrorNestedTooDeeply(const TExpToken* node) const {
  const std::string message = "Expression nested too deeply in " + ContextText;
  if (node != nullptr && node->Line > 0) RaiseAt(message, node->Line, node->Column);
  Raise(message, false);
}

void TExpressionParser::ErrorTooLarge() const { Raise("Expression too large in " + ContextText, false); }

std::string TExpressionParser::InvalidExpressionMessage(std::string_view found) const {
  return "Invalid expression " + std::string(found) + " found " + " in " + ContextText;
}

// Checks only the node itself, not what lies below it; a null node passes.
void TExpressionParser::RejectStarColumn(const TExpToken* node) const {
  if (node != nullptr && node->Kind == EXP_COLUMN && node->ColumnName == "*")
    RaiseAt(InvalidExpressionMessage(node->Text), node->Line, node->Column);
}

}  // namespace tavrix

/*
 * Walks one text by position and hands out fields, delimiters and line-end characters one
 * NextField call at a time. SetLine comes first; the accessors then describe the latest field
 * until the next call. Line ends inside quotes are counted here, but after a line end returned as
 * a kind the owner must call NextLine, or later errors name the wrong line.
 */
#include "engine/lib/delimited_tokenizer.h"

#include "engine/lib/engine_error.h"
#include "engine/lib/short_string.h"
#include "engine/lib/text_utils.h"

namespace tavrix {

void TImportParser::SetLine(std::string_view text, int32_t first_line) {
  text_ = text.substr(0, text.find('\0'));
  pos_ = field_start_ = quoted_end_ = line_start_ = field_line_start_ = 0;
  field_kind_ = FIELD_END;
  line_ = field_line_ = first_line;
}

void TImportParser::NextLine() {
  ++line_;
  line_start_ = pos_;
  // An error before the next field names the new line.
  field_line_ = line_;
  field_line_start_ = line_start_;
}

void TImportParser::SkipSpaces() {
  // With a blank as the delimiter every blank separates fields.
  if (Delimiter == ' ') return;
  while (CharAt(pos_) == ' ' && pos_ < text_.size()) ++pos_;
}

uint8_t TImportParser::NextField() {
  SkipSpaces();
  // quoted_end_ stays behind the closing quote, so skipping blanks afterwards lengthens FieldText
  // but not a quoted FieldValue.
  field_start_ = quoted_end_ = pos_;
  field_line_ = line_;
  field_line_start_ = line_start_;
  const char c = CharAt(pos_);
  if (c == '\'' || c == '"') {
    field_kind_ = c == '\'' ? FIELD_SINGLE_QUOTED : FIELD_DOUBLE_QUOTED;
    ++pos_;
    // A quoted value may hold line ends (export writes them as they stand).
    for (;;) {
      const char d = CharAt(pos_);
      if (pos_ >= text_.size()) ErrorExpectedChar(c);
      ++pos_;
      if (d == '\n') {
        ++line_;
        line_start_ = pos_;
      }
      if (d == c) {
        // In 'it''s' the second quote is followed by another and reading goes on; the last one is
        // not, and ends the field.
        if (CharAt(pos_) != c) break;
        ++pos_;  // a doubled quote belongs to the value
      }
    }
    quoted_end_ = pos_;
    return field_kind_;
  }
  if (IsStop(c)) {
    field_kind_ = static_cast<uint8_t>(c);
    // At the end the position stays put, so further calls keep returning FIELD_END. An empty field
    // has no kind of its own: "a,,b" yields two delimiters in a row.
    if (pos_ < text_.size()) ++pos_;
    return field_kind_;
  }
  while (pos_ < text_.size() && !IsStop(text_[pos_])) ++pos_;
  // Blanks before the delimiter, and quotes after the first character, remain part of the field.
  return field_kind_ = FIELD_UNQUOTED;
}

std::string TImportParser::FieldText() const { return std::string(text_.substr(field_start_, pos_ - field_start_)); }

std::string TImportParser::FieldValue() const {
  if (field_kind_ == FIELD_SINGLE_QUOTED || field_kind_ == FIELD_DOUBLE_QUOTED) {
    const char quote = field_kind_ == FIELD_SINGLE_QUOTED ? '\'' : '"';
    // Leaves out both quotes: 'ab' ends at offset 4 from its start, so 4 - 2 = 2 characters are
    // taken.
    return UndoubleQuotes(quote, text_.substr(field_start_ + 1, quoted_end_ - field_start_ - 2));
  }
  return UndoubleQuotes('\0', FieldText());
}

void TImportParser::Error(std::string_view message) const {
  TEngineErrorContext context;
  context.ErrorMessage = ToShortString(std::string(message) + " in " + ContextText);
  // Uses the field's starting line, not line_, which an unclosed quote may have moved far ahead.
  context.ErrorLine = field_line_;
  context.ErrorColumn = Column();
  context.ErrorTableName = TableName;
  context.ErrorDatabaseName = DatabaseName;
  RaiseEngineError(ErrorCode, context);
}

void TImportParser::ErrorExpectedChar(char c) const {
  const std::string what(1, c);
  const char at = CharAt(field_start_);
  // Error does not return, so the code below runs only when the field has text to show.
  if (field_start_ >= text_.size() || at == '\r' || at == '\n') Error("Missing " + what);
  // An unclosed quote runs over line ends: the message shows the field's first line.
  const std::string found = FieldText();
  Error("Expected " + what + " but instead found " + found.substr(0, found.find_first_of("\r\n")));
}

void TImportParser::ErrorInvalidValue() const { Error("Invalid expression " + FieldText() + " found "); }

}  // namespace tavrix

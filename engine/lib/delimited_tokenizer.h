// The tokenizer of delimited text that IMPORT TABLE reads: quoted or unquoted fields, a
// delimiter character chosen by the owner, CR LF line ends, and format errors that carry
// the line and column of the offending field. It keeps only positions into one text that
// the caller holds: the text must stay alive and unchanged while it is tokenized.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrix {

class TDataCursor;

// A quoted field runs to its closing quote, line ends included.
// Field kinds; any other value is the code of the one character at the field position:
// the delimiter, 13 (CR), 10 (LF), or 0 at the end of the text.
inline constexpr uint8_t FIELD_UNQUOTED = 1;
inline constexpr uint8_t FIELD_SINGLE_QUOTED = 3;
inline constexpr uint8_t FIELD_DOUBLE_QUOTED = 4;
inline constexpr uint8_t FIELD_END = 0;

class TImportParser {
 public:
  explicit TImportParser(TDataCursor* owner = nullptr) : owner_(owner) {}

  TDataCursor* Owner() const { return owner_; }

  // Set by the owner.
  char Delimiter = ',';
  uint16_t ErrorCode = 0;  // import sets 11309
  std::string DatabaseName;
  std::string TableName;
  std::string ContextText;  // import sets "import data"

  // Starts on `text` (up to its first zero byte): line `first_line` (1 by default), kind 0.
  void SetLine(std::string_view text, int32_t first_line = 1);
  // Counts a line; the line starts at the current position.
  void NextLine();
  // Skips blanks (' ' only); none when the delimiter is a blank.
  void SkipSpaces();
  // Reads the next field and returns its kind.
  uint8_t NextField();

  uint8_t FieldKind() const { return field_kind_; }
  bool IsFieldType(uint8_t kind) const { return field_kind_ == kind; }
  // Raw text from the field start to the current position.
  std::string FieldText() const;
  // Quoted fields without their quotes and with their doubled quotes collapsed; other
  // fields raw, with doubled single and double quotes collapsed.
  std::string FieldValue() const;
  // The line of the text at the current position: record ends and the line ends inside
  // quoted values both count.
  int32_t Line() const { return line_; }
  // Offset of the next character in the text.
  size_t Position() const { return pos_; }
  int32_t Column() const { return static_cast<int32_t>(field_start_ - field_line_start_) + 1; }

  // Errors at the current field, naming the line and column where it starts; all raise.
  [[noreturn]] void ErrorExpectedChar(char c) const;
  [[noreturn]] void ErrorInvalidValue() const;
  [[noreturn]] void Error(std::string_view message) const;

 private:
  char CharAt(size_t pos) const { return pos < text_.size() ? text_[pos] : '\0'; }
  bool IsStop(char c) const { return c == '\0' || c == '\n' || c == '\r' || c == Delimiter; }

  TDataCursor* owner_;
  std::string_view text_;
  size_t pos_ = 0;
  size_t field_start_ = 0;
  uint8_t field_kind_ = FIELD_END;
  size_t quoted_end_ = 0;
  size_t line_start_ = 0;
  int32_t line_ = 1;
  // Where the current field starts: its line, and the offset that line starts at.
  int32_t field_line_ = 1;
  size_t field_line_start_ = 0;
};

}  // namespace tavrix

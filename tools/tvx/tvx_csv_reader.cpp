#include "tools/tvx/tvx_csv_reader.h"

#include <stdexcept>

namespace tavrix::tvx {

std::optional<TCsvRow> TCsvReader::ReadRow() {
  // A UTF-8 byte order mark before the first row (spreadsheets write one) is not text.
  if (row_line_ == 0 && in_.peek() == 0xEF) {
    in_.get();
    if (in_.peek() == 0xBB) {
      in_.get();
      if (in_.peek() == 0xBF) in_.get();
    }
  }
  int c = in_.get();
  if (c == std::char_traits<char>::eof()) return std::nullopt;
  row_line_ = line_;
  TCsvRow row;
  TCsvField field;
  bool quoted = false;       // the field began with a quote
  bool in_quotes = false;    // inside its quotes
  bool any = false;          // the field has a character or quotes
  const auto finish_field = [&] {
    field.Null = !quoted && field.Text.empty();
    row.push_back(std::move(field));
    field = TCsvField{};
    quoted = in_quotes = any = false;
  };
  for (;; c = in_.get()) {
    if (c == std::char_traits<char>::eof()) {
      if (in_quotes) throw std::runtime_error("line " + std::to_string(row_line_) + ": a quoted field is not closed");
      finish_field();
      return row;
    }
    const char ch = char(c);
    if (in_quotes) {
      if (ch == '"') {
        if (in_.peek() == '"') {
          in_.get();
          field.Text += '"';
        } else {
          in_quotes = false;
        }
      } else {
        if (ch == '\n') ++line_;
        field.Text += ch;
      }
      continue;
    }
    if (ch == '"' && !any) {
      quoted = in_quotes = any = true;
    } else if (ch == ',') {
      finish_field();
    } else if (ch == '\n') {
      ++line_;
      finish_field();
      return row;
    } else if (ch == '\r' && in_.peek() == '\n') {
      // The LF ends the row.
    } else {
      field.Text += ch;
      any = true;
    }
  }
}

}  // namespace tavrix::tvx

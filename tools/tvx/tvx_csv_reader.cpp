#include "tools/tvx/tvx_csv_reader.h"

#include <stdexcept>
#include <string_view>

namespace tavrix::tvx {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

int TCsvReader::Get() {
  if (pending_.empty()) return in_.get();
  const int c = static_cast<unsigned char>(pending_.front());
  pending_.erase(0, 1);
  return c;
}

int TCsvReader::Peek() { return pending_.empty() ? in_.peek() : static_cast<unsigned char>(pending_.front()); }

std::optional<TCsvRow> TCsvReader::ReadRow() {
  // A UTF-8 byte order mark before the first row (spreadsheets write one) is not text; only
  // the whole mark is: the bytes of a partial one are the file's first characters.
  if (row_line_ == 0) {
    while (pending_.size() < kByteOrderMark.size() &&
           in_.peek() == static_cast<unsigned char>(kByteOrderMark[pending_.size()]))
      pending_ += char(in_.get());
    if (pending_ == kByteOrderMark) pending_.clear();
  }
  int c = Get();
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
  for (;; c = Get()) {
    if (c == std::char_traits<char>::eof()) {
      if (in_quotes) throw std::runtime_error("line " + std::to_string(row_line_) + ": a quoted field is not closed");
      finish_field();
      return row;
    }
    const char ch = char(c);
    if (in_quotes) {
      if (ch == '"') {
        if (Peek() == '"') {
          Get();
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
    } else if (ch == delimiter_) {
      finish_field();
    } else if (ch == '\n') {
      ++line_;
      // A blank line has no fields at all.
      if (!row.empty() || any || !field.Text.empty()) finish_field();
      return row;
    } else if (ch == '\r' && Peek() == '\n') {
      // The LF ends the row.
    } else {
      field.Text += ch;
      any = true;
    }
  }
}

}  // namespace tavrix::tvx

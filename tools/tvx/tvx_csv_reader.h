// Reading CSV as tvx takes it (RFC 4180): fields separated by ',' (or the delimiter given),
// quoted with '"' when they hold a separator, a quote or a line break, a quote inside a quoted
// field doubled, lines ending in LF or CRLF. An empty unquoted field is NULL; "" is an empty text. A line with
// nothing on it is read as a row without fields: the caller decides what it means.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::tvx {

struct TCsvField {
  std::string Text;
  bool Null = false;  // empty and unquoted
};

using TCsvRow = std::vector<TCsvField>;

class TCsvReader {
 public:
  // `in` must outlive the reader.
  explicit TCsvReader(std::istream& in, char delimiter = ',') : in_(in), delimiter_(delimiter) {}

  // The next row; nothing at the end of the input. A quoted field left open at the end raises
  // std::runtime_error naming the line.
  std::optional<TCsvRow> ReadRow();
  // The line the last row began on (1-based).
  size_t RowLine() const { return row_line_; }

 private:
  // Characters come from `pending_` (the start of the input read while looking for a byte
  // order mark) before the stream.
  int Get();
  int Peek();

  std::istream& in_;
  char delimiter_;
  std::string pending_;
  size_t line_ = 1;
  size_t row_line_ = 0;
};

}  // namespace tavrix::tvx

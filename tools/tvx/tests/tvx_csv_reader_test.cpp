// The CSV reader of tvx on the starts of files (whole and partial byte order marks) and on
// blank lines, which come back as rows without fields.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/tvx/tvx_csv_reader.h"

namespace tavrix::tvx {
namespace {

// Rows as text: fields joined by '|', NULL as <N>, a blank line as <blank>.
std::vector<std::string> Rows(const std::string& text) {
  std::istringstream in(text);
  TCsvReader reader(in);
  std::vector<std::string> rows;
  while (const auto row = reader.ReadRow()) {
    if (row->empty()) {
      rows.push_back("<blank>");
      continue;
    }
    std::string line;
    for (size_t i = 0; i < row->size(); ++i) {
      if (i > 0) line += "|";
      line += (*row)[i].Null ? "<N>" : (*row)[i].Text;
    }
    rows.push_back(line);
  }
  return rows;
}

TEST(TvxCsvReader, ByteOrderMarksAndBlankLines) {
  struct Case {
    std::string text;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      // The whole mark goes; a part of it is text (here U+FEC0, EF BB 80, and a lone EF BB).
      {"\xEF\xBB\xBF" "A,B\n1,2\n", {"A|B", "1|2"}},
      {"\xEF\xBB\x80" "A\n", {"\xEF\xBB\x80" "A"}},
      {"\xEF\xBB" "A\n", {"\xEF\xBB" "A"}},
      {"\xEF", {"\xEF"}},
      {"\xEF\xBB\xBF", {}},
      // Only at the start of the file.
      {"A\n\xEF\xBB\xBF" "B\n", {"A", "\xEF\xBB\xBF" "B"}},
      // Blank lines, LF or CRLF, are rows without fields; an empty field among others is NULL
      // and "" is an empty text.
      {"A\n\n1\r\n\r\n", {"A", "<blank>", "1", "<blank>"}},
      {"A,B\n,\n\"\",x\n", {"A|B", "<N>|<N>", "|x"}},
      {"\"\"\n", {""}},
      {"\"a\n\nb\"\n", {"a\n\nb"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Rows(c.text), c.rows) << c.text;
}

TEST(TvxCsvReader, LinesAreCountedPastBlankLinesAndQuotedBreaks) {
  std::istringstream in("A\n\n\"x\ny\"\nz\n");
  TCsvReader reader(in);
  std::vector<size_t> lines;
  while (reader.ReadRow()) lines.push_back(reader.RowLine());
  EXPECT_EQ(lines, (std::vector<size_t>{1, 2, 3, 5}));
}

}  // namespace
}  // namespace tavrix::tvx

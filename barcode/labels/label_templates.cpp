/*
 * Reads comma-separated template lines into records. A lookup by index checks the range and passes
 * the table's line to the general line parser, which splits it into views, reads the numbers
 * leniently and scales inches to millimetres. The table is included inside the unnamed namespace,
 * so it stays private to this source file. Paper naming stands apart and compares whole
 * millimetres.
 */
#include "barcode/labels/label_templates.h"

#include <charconv>
#include <vector>

namespace morvanix {
namespace {

#include "barcode/labels/label_sheets.inc"

constexpr double kMmPerInch = 25.4;

// Fields split at commas; blanks belong to their field.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    // The views point into `line` and copy nothing. Two commas in a row give an empty field, and
    // an empty line gives one empty field.
    fields.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

// A decimal number with a point; anything unreadable is 0.
double Number(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The whole field must be consumed, so "1.5x" gives 0 and not 1.5.
  if (error != std::errc() || end != field.data() + field.size()) return 0;
  return value;
}

int32_t Integer(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error != std::errc() || end != field.data() + field.size()) return 0;
  return value;
}

}  // namespace

std::string_view SablonLine(int index) {
  if (index < 0 || index >= kSablonCount) return {};
  return kLabelSheetLines[index];
}

bool ParseSablon(int index, TSablonrec& record) {
  if (index < 0 || index >= kSablonCount) return false;
  return ParseSablonLine(kLabelSheetLines[index], record);
}

bool ParseSablonLine(std::string_view line, TSablonrec& record) {
  const std::vector<std::string_view> f = SplitFields(line);
  // Checked before the first write, so a refused line leaves the record alone. Past it, fields 0
  // to 12 exist and need no guard.
  if (f.size() <= 12) return false;
  auto field = [&](size_t i) { return i < f.size() ? f[i] : std::string_view(); };
  record.Category = std::string(f[0]);
  record.Name = "Avery " + std::string(f[1]);
  record.LabelWidth = Number(f[2]) * kMmPerInch;
  record.LabelHeight = Number(f[3]) * kMmPerInch;
  record.PageWidth = Number(f[4]) * kMmPerInch;
  record.PageHeight = Number(f[5]) * kMmPerInch;
  record.Top = Number(f[6]) * kMmPerInch;
  record.Bottom = Number(f[7]) * kMmPerInch;
  record.Left = Number(f[8]) * kMmPerInch;
  record.Right = Number(f[9]) * kMmPerInch;
  record.VerGap = Number(f[11]) * kMmPerInch;
  record.Columns = Integer(field(13));
  // The gap between columns: the distance of the first two column edges less one label.
  // A sheet that names columns but no edges has none.
  if (record.Columns < 2 || f.size() < 16) {
    // Written even without a gap, so a reused record does not keep the last template's value.
    record.HorGap = 0;
  } else {
    // For edges 0.25 and 2.88 and a 2.52 label: 2.63 less 2.52 is 0.11 inch, or 2.794 mm.
    record.HorGap = Number(f[15]) * kMmPerInch - Number(f[14]) * kMmPerInch - record.LabelWidth;
  }
  return true;
}

std::string PaperName(int widthMm, int heightMm) {
  if ((widthMm == 107 && heightMm == 127) || (widthMm == 127 && heightMm == 107)) return "A5";
  if ((widthMm == 210 && heightMm == 297) || (widthMm == 297 && heightMm == 210)) return "A4";
  return {};
}

}  // namespace morvanix

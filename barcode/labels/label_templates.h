// The 98 built-in A4 label-sheet templates and their reading: one text line per template
// (lengths in inches), turned into a record in millimetres.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvanix {

inline constexpr int kSablonCount = 98;

struct TSablonrec {
  std::string Category;
  std::string Name;  // "Avery " + the sheet code
  double LabelWidth = 0, LabelHeight = 0;
  double PageWidth = 0, PageHeight = 0;
  double Top = 0, Bottom = 0, Left = 0, Right = 0;
  double VerGap = 0, HorGap = 0;
  int32_t Columns = 0;
};

// The template's text line (index 0..97; empty outside).
std::string_view SablonLine(int index);

// Fills `record` from template `index`. A line of 12 fields or fewer, or an index out of
// range, leaves the record as it was and answers false. Unreadable numbers read as 0.
bool ParseSablon(int index, TSablonrec& record);
// The same reading for any line of the template form.
bool ParseSablonLine(std::string_view line, TSablonrec& record);

// "A4" for an A4 page either way round, "A5" for 107 x 127 mm either way, else empty;
// sizes are the page's millimetres truncated to whole numbers.
std::string PaperName(int widthMm, int heightMm);
// Landscape when the page is wider than high.
inline bool IsLandscape(int widthMm, int heightMm) { return heightMm < widthMm; }

}  // namespace morvanix

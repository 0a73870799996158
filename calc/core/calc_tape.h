// The paper tape as text lines: numbers right-aligned to the tape's width in characters,
// each followed by a blank and its label, item-count lines and separator lines. The
// control draws these lines; the model keeps them aligned when the width changes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace fennox {

class TQzmCalcTape {
 public:
  static constexpr int kLabelWidth = 2;  // the width of the blank label
  static constexpr int kStartLines = 30;

  // Width in characters; changing it re-formats the lines.
  int Width() const { return width_; }
  void SetWidth(int width);

  int32_t MaxPaperCount = 9999;
  std::string DecimalSeparator = ".";

  // Fills the tape with blank start lines, once; later calls do nothing.
  void Prepare();
  bool Prepared() const { return prepared_; }

  void AddTapeLine(const std::string& text, const std::string& label);
  void AddTapeText(const std::string& text);
  void AddTapeSeparator(char c);
  // Puts `label` in place of `old_label` at the end of the last line; answers whether the
  // last line carried `old_label`.
  bool ReplaceLastLabel(const std::string& old_label, const std::string& label);
  // Every line becomes empty; the line count stays.
  void ClearTape();
  // Aligns every line again to the current width.
  void Reformat();

  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& Line(int index) const { return lines_[index]; }
  // Lines that hold something besides blanks, as they stand.
  std::vector<std::string> NonBlankLines() const;
  // Whether the line at `index` is MaxPaperCount or more lines past the first used line.
  bool PastPaperCount(int index) const;

 private:
  void Add(std::string line);

  std::deque<std::string> lines_;
  int width_ = 0;
  bool prepared_ = false;
};

}  // namespace fennox

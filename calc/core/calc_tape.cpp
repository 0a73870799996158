/*
 * Holds the paper tape as a deque of text lines aligned to a width counted in characters. Prepare
 * fills it with empty lines, and every new line goes through Add, which drops an empty line at the
 * top, while there is one, for each line put at the bottom. Reformat realigns the stored text when
 * the width changes and tells the kinds of line apart by their characters alone.
 */
#include "calc/core/calc_tape.h"

#include <algorithm>

namespace fennox {
namespace {

bool IsBlank(const std::string& line) {
  return line.find_first_not_of(' ') == std::string::npos;
}

}  // namespace

void TQzmCalcTape::SetWidth(int width) {
  width = std::max(width, 0);
  if (width == width_) return;
  width_ = width;
  Reformat();
}

void TQzmCalcTape::Prepare() {
  if (prepared_) return;
  prepared_ = true;
  lines_.assign(kStartLines, std::string());
}

void TQzmCalcTape::Add(std::string line) {
  // Blank lines at the top make room: the tape keeps its length until they are used up.
  if (!lines_.empty() && lines_.front().empty()) lines_.pop_front();
  lines_.push_back(std::move(line));
}

void TQzmCalcTape::AddTapeLine(const std::string& text, const std::string& label) {
  // With width 20, "200" gets 20 - 3 - 2 = 15 blanks. The signed cast lets text wider than the
  // tape give a negative pad, which becomes 0.
  int pad = width_ - static_cast<int>(text.size()) - kLabelWidth;
  std::string line(std::max(pad, 0), ' ');
  line += text;
  line += ' ';
  line += label;
  Add(std::move(line));
}

void TQzmCalcTape::AddTapeText(const std::string& text) { Add(text); }

void TQzmCalcTape::AddTapeSeparator(char c) { Add(std::string(width_, c)); }

bool TQzmCalcTape::ReplaceLastLabel(const std::string& old_label, const std::string& label) {
  if (lines_.empty()) return false;
  std::string& line = lines_.back();
  // The blank is part of the match, so only a whole label at the end is replaced.
  const std::string tail = " " + old_label;
  if (line.size() < tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  line.replace(line.size() - old_label.size(), old_label.size(), label);
  return true;
}

void TQzmCalcTape::ClearTape() {
  for (std::string& line : lines_) line.clear();
  Reformat();
}

void TQzmCalcTape::Reformat() {
  for (std::string& line : lines_) {
    if (line.empty()) continue;
    const int d = width_ - static_cast<int>(line.size());
    const char first = line[0];
    bool repeated = line.find_first_not_of(first) == std::string::npos;
    // Digits are excluded because an item count such as "111" repeats one character too.
    if (repeated && first != ' ' && !(first >= '0' && first <= '9')) {
      line.assign(width_, first);  // a separator follows the width
    } else if (first == ' ') {
      if (d >= 0) {
        line.insert(0, d, ' ');
      } else if (line.find_first_not_of(first) >= static_cast<size_t>(-d)) {
        // Only leading blanks are cut; a line with fewer than -d of them stays too long rather
        // than lose digits.
        line.erase(0, -d);
      }
    } else if (d >= 0 && line.compare(0, DecimalSeparator.size() + 1, "0" + DecimalSeparator) == 0) {
      // A number that left no room for padding starts with "0."; a count such as "003" does not
      // and stays at the left.
      line.insert(0, d, ' ');
    }
  }
}

std::vector<std::string> TQzmCalcTape::NonBlankLines() const {
  std::vector<std::string> out;
  for (const std::string& line : lines_)
    if (!IsBlank(line)) out.push_back(line);
  return out;
}

bool TQzmCalcTape::PastPaperCount(int index) const {
  auto first = std::find_if(lines_.begin(), lines_.end(),
                            [](const std::string& line) { return !IsBlank(line); });
  if (first == lines_.end()) return false;
  int first_index = static_cast<int>(first - lines_.begin());
  // With the first used line at 29 and a limit of 9999, index 10028 is the first one past.
  return index >= first_index && index - first_index >= MaxPaperCount;
}

}  // namespace fennox

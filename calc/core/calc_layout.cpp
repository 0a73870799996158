/*
 * Stacks the tape, the display line and five keypad rows from top to bottom and records a
 * rectangle for each placed button. ButtonAt then searches those rectangles, and two helpers
 * convert pixel widths to characters.
 */
#include "calc/core/calc_layout.h"

#include <algorithm>
#include <cmath>

namespace fennox {

TQzmCalculatorButton TCalcLayout::ButtonAt(int x, int y) const {
  // The range stops before cbSubTotal, which gets no place on the keypad. A point in a gap between
  // buttons gives cbNone.
  for (int b = cbTape; b <= cbMemSub; ++b)
    if (visible[b] && buttons[b].Contains(x, y)) return static_cast<TQzmCalculatorButton>(b);
  return cbNone;
}

TCalcLayout LayoutCalculator(const TCalcLayoutInput& in) {
  TCalcLayout out;
  const int w = in.client_width;
  const int h = in.client_height;
  out.margin = w > 200 ? 6 : 4;
  out.gap = w > 200 ? 4 : 2;
  const int m = out.margin;
  const int g = out.gap;

  int button_width;
  int first_column;  // left edge of the digit columns
  int memory_left = m;
  if (in.memory_buttons) {
    // Six columns, three margins and four gaps: a width of 200 gives (200 - 12 - 8) / 6 = 30, with
    // the digits starting at 38.
    button_width = (w - 3 * m - 4 * g) / 6;
    first_column = m + button_width + m;
  } else {
    button_width = (w - 2 * m - 4 * g) / 5;
    int sixth = (w - 2 * m - 4 * g) / 6;
    int grown = m + (sixth >= 4 ? 2 : sixth >= 2 ? 1 : 0);
    first_column = grown;
  }
  button_width = std::max(button_width, 0);

  int y = 0;
  if (in.tape_shown) {
    const int keypad_min = 5 * std::max(in.min_row_height, kMinButtonRowHeight) + 2 * m + 4 * g;
    // The tape gets only what the display and the smallest keypad leave. With height 300, display
    // 30 and a keypad minimum of 136, a tape of 200 is cut to 134.
    int tape_height =
        std::clamp(in.tape_height, 0, std::max(h - in.display_height - keypad_min, 0));
    out.tape = {0, 0, w, tape_height};
    y = tape_height;
  }
  out.display = {0, y, w, in.display_height};
  y += in.display_height;

  // Never negative, so a control that is too low gets rows of height 0, which contain no point.
  const int row_height = std::max((h - y - 2 * m - 4 * g) / 5, 0);
  auto row_top = [&](int row) { return y + m + row * (row_height + g); };
  auto column_left = [&](int col) { return first_column + col * (button_width + g); };
  auto place = [&](TQzmCalculatorButton b, int left, int top, int width) {
    out.buttons[b] = {left, top, width, row_height};
    out.visible[b] = true;
  };

  // Row 1: the clear buttons share the width of the five digit columns.
  std::array<TQzmCalculatorButton, 4> clears{cbTape, cbBack, cbClearEntry, cbClear};
  int first_clear = in.clear_tape_button ? 0 : 1;
  int clear_count = 4 - first_clear;
  int keypad_width = 5 * button_width + 4 * g;
  // With buttons 30 wide and gaps of 2 the keypad is 158 wide: three clear buttons get 51 each,
  // four get 38.
  int clear_width = std::max((keypad_width - (clear_count - 1) * g) / clear_count, 0);
  for (int i = first_clear; i < 4; ++i)
    place(clears[i], first_column + (i - first_clear) * (clear_width + g), row_top(0), clear_width);

  static constexpr TQzmCalculatorButton kRows[4][5] = {
      {cb7, cb8, cb9, cbDiv, cbSqrt},
      {cb4, cb5, cb6, cbMul, cbPercent},
      {cb1, cb2, cb3, cbSub, cbInvert},
      {cb0, cbChangeSign, cbDecimal, cbAdd, cbEqual}};
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 5; ++col)
      place(kRows[row][col], column_left(col), row_top(row + 1), button_width);

  if (in.memory_buttons) {
    static constexpr TQzmCalculatorButton kMemory[5] = {cbMemClear, cbMemRecall, cbMemStore,
                                                         cbMemAdd, cbMemSub};
    // The memory column starts at row 0, beside the clear buttons.
    for (int row = 0; row < 5; ++row) place(kMemory[row], memory_left, row_top(row), button_width);
  }
  return out;
}

int CharacterWidth(int sample_extent) {
  if (sample_extent <= 0) return 8;
  // The sample has eleven characters, so an extent of 80 gives 7.
  return static_cast<int>(std::lround(sample_extent / 11.0));
}

int TapeWidthInChars(bool tape_shown, int tape_width, int display_width, int char_width) {
  // Guards the divisions below against zero.
  if (char_width <= 0) char_width = 8;
  int chars = tape_shown ? (tape_width - 18 - char_width / 2) / char_width
                         : (display_width - char_width / 2) / char_width;
  return std::max(chars, 0);
}

}  // namespace fennox

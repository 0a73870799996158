// Where the tape, the display line and the keypad buttons sit inside the calculator
// control, in pixels, and how many characters wide the tape's number column is.
#pragma once

#include <array>

#include "calc/core/calc_buttons.h"

namespace fennox {

// The keypad keeps rows at least this high, and at least as high as its captions need: a
// tall tape gives way to it.
constexpr int kMinButtonRowHeight = 24;

struct TCalcRect {
  int left = 0, top = 0, width = 0, height = 0;
  bool Contains(int x, int y) const {
    return x >= left && x < left + width && y >= top && y < top + height;
  }
};

struct TCalcLayoutInput {
  int client_width = 200;
  int client_height = 140;
  bool memory_buttons = true;
  bool clear_tape_button = false;
  bool tape_shown = false;
  int tape_height = 0;
  int display_height = 0;
  int min_row_height = kMinButtonRowHeight;
};

struct TCalcLayout {
  int margin = 0;
  int gap = 0;
  TCalcRect tape;
  TCalcRect display;
  std::array<TCalcRect, kButtonCount> buttons{};
  std::array<bool, kButtonCount> visible{};

  // The visible button under a point, cbNone when there is none.
  TQzmCalculatorButton ButtonAt(int x, int y) const;
};

TCalcLayout LayoutCalculator(const TCalcLayoutInput& in);

// The average character width from the pixel extent of " 0123456789".
int CharacterWidth(int sample_extent);
// Characters in the tape's number column (and on the display line).
int TapeWidthInChars(bool tape_shown, int tape_width, int display_width, int char_width);

}  // namespace fennox

// What a linear encoder produces: the symbol as one character per module, left to
// right, and six caption marks telling the painter where the human-readable text goes.
//
// Module alphabet:
//   "0"  space              " "  blank (quiet zone or room left for text)
//   "1"  bar                "2"  long (guard) bar, reaching into the text band
//   "M"  half-height bar    "X"  space that starts a supplement; later bars are
//                                supplement bars
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace morvanix {

// Indexes of the caption marks. Marks are 1-based module positions; 0 = not set.
enum TCaptionMark : int {
  cmLeftStart,      // left-half text centred between this ...
  cmLeftEnd,        // ... and this
  cmRightStart,     // right-half text centred between this ...
  cmRightEnd,       // ... and this
  cmSupplement,     // where the supplement digits are written
  cmAfterEndGuard,  // where the trailing digit of UPC-A and UPC-E is written
};

struct TModuleString {
  std::string Modules;
  std::array<int32_t, 6> Marks{};

  int32_t Length() const { return static_cast<int32_t>(Modules.size()); }
  void Append(const std::string& modules) { Modules += modules; }
};

}  // namespace morvanix

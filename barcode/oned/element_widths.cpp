/*
 * Expands element descriptions into module characters; the position alone decides the kind, even
 * indexes being bars and odd ones spaces.
 */
#include "barcode/oned/element_widths.h"

namespace morvanix {

std::string WidthsToModules(std::string_view widths, bool longBars) {
  std::string out;
  for (size_t i = 0; i < widths.size(); ++i) {
    const char module = i % 2 == 0 ? (longBars ? '2' : '1') : '0';
    // Digits are expected: "212222" gives "11011001100".
    out.append(static_cast<size_t>(widths[i] - '0'), module);
  }
  return out;
}

std::string WideFlagsToModules(std::string_view wide, int wideModules, bool longBars) {
  std::string out;
  for (size_t i = 0; i < wide.size(); ++i) {
    const char module = i % 2 == 0 ? (longBars ? '2' : '1') : '0';
    // Anything but '1' counts as narrow.
    out.append(wide[i] == '1' ? static_cast<size_t>(wideModules) : 1, module);
  }
  return out;
}

std::string WithLongBars(std::string modules) {
  for (char& m : modules) {
    if (m == '1') m = '2';
  }
  return modules;
}

}  // namespace morvanix

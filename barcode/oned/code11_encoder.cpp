/*
 * Draws Code 11 symbols: the text is extended by two check characters, and each character is then
 * looked up by its position in the alphabet and widened into modules between two start/stop
 * patterns.
 */
#include "barcode/oned/code11_encoder.h"

#include <array>

#include "barcode/core/check_digits.h"
#include "barcode/oned/element_widths.h"

namespace morvanix {
namespace {

constexpr std::string_view kAlphabet = "0123456789-";
// Bar, space, bar, space, bar; 1 = wide.
constexpr std::array<const char*, 11> kWide = {"00001", "10001", "01001", "11000", "00101", "10100",
                                               "01100", "00011", "10010", "10000", "00100"};
constexpr const char* kStartStop = "00110";

}  // namespace

std::string Code11WithCheckChars(std::string_view text) {
  std::string data(text);
  data += Code11CheckChar(data, 10);
  // The second check character also covers the first, so the two appends cannot be swapped.
  data += Code11CheckChar(data, 9);
  return data;
}

std::string Code11Pattern(char c) {
  const size_t index = kAlphabet.find(c);
  if (index == std::string_view::npos || c == '\0') return "";
  return WideFlagsToModules(kWide[index]);
}

TModuleString EncodeCode11(std::string_view text) {
  TModuleString out;
  out.Append(WideFlagsToModules(kStartStop, 2, true) + "0");
  // "00110" gives 1 + 1 + 2 + 2 + 1 = 7 modules and the gap makes 8, so the data begins at module
  // 9.
  out.Marks[cmLeftStart] = 9;
  for (char c : Code11WithCheckChars(text)) out.Append(Code11Pattern(c) + "0");
  out.Marks[cmLeftEnd] = out.Length() - 1;
  out.Append(WideFlagsToModules(kStartStop, 2, true));
  return out;
}

}  // namespace morvanix

/*
 * Turns Codabar text into a string of bar and space modules. CodabarSymbolText settles the framing
 * and the check character first, and EncodeCodabar then draws that text one character at a time
 * through CodabarPattern. The ABC form skips the framing and draws the text as given, without long
 * bars.
 */
#include "barcode/oned/codabar_encoder.h"

#include <array>
#include <cstdint>

#include "barcode/core/check_digits.h"
#include "barcode/oned/element_widths.h"

namespace morvanix {
namespace {

constexpr std::string_view kAlphabet = "0123456789-$:/.+ABCD";

// Seven elements per character, bit 6 first, 1 = wide.
constexpr std::array<uint8_t, 20> kWide = {0x03, 0x06, 0x09, 0x60, 0x12, 0x42, 0x21, 0x24, 0x30, 0x48,
                                           0x0C, 0x18, 0x45, 0x51, 0x54, 0x15, 0x1A, 0x29, 0x0B, 0x0E};

}  // namespace

bool IsCodabarStartStop(char c) { return c >= 'A' && c <= 'D'; }

std::string CodabarPattern(char c) {
  const size_t index = kAlphabet.find(c);
  if (index == std::string_view::npos || c == '\0') return "";
  std::string flags;
  for (int b = 6; b >= 0; --b) flags += (kWide[index] >> b) & 1 ? '1' : '0';
  return WideFlagsToModules(flags);
}

std::string CodabarSymbolText(std::string_view text, bool autoCheck) {
  std::string framed;
  // The length test keeps a lone "A" from serving as both start and stop: it becomes "AAA", and an
  // empty text becomes "AA".
  if (text.size() >= 2 && IsCodabarStartStop(text.front()) && IsCodabarStartStop(text.back())) {
    framed = std::string(text);
  } else {
    framed = "A" + std::string(text) + "A";
  }
  if (autoCheck) framed.insert(framed.size() - 1, 1, CodabarCheckChar(framed));
  return framed;
}

TModuleString EncodeCodabar(std::string_view text, bool autoCheck) {
  TModuleString out;
  const std::string framed = CodabarSymbolText(text, autoCheck);
  out.Append(WithLongBars(CodabarPattern(framed.front())) + "0");
  // Marks count modules from 1: a start "A" takes 10 modules and a gap, so the data begins at 12.
  out.Marks[cmLeftStart] = out.Length() + 1;
  for (size_t i = 1; i + 1 < framed.size(); ++i) out.Append(CodabarPattern(framed[i]) + "0");
  out.Marks[cmLeftEnd] = out.Length() - 1;
  out.Append(WithLongBars(CodabarPattern(framed.back())));
  return out;
}

TModuleString EncodeAbcCodabar(std::string_view text) {
  TModuleString out;
  // A blank brings its twelve modules without a further gap.
  for (char c : text) out.Append(c == ' ' ? std::string(12, '0') : CodabarPattern(c) + "0");
  out.Marks[cmLeftStart] = 1;
  out.Marks[cmLeftEnd] = out.Length() - 1;
  return out;
}

}  // namespace morvanix

/*
 * Builds an MSI symbol by collecting all bits in a string first and then writing five modules for
 * each.
 */
#include "barcode/oned/msi_encoder.h"

#include "barcode/core/check_digits.h"

namespace morvanix {

std::string MsiWithCheckDigits(std::string_view text) {
  std::string data(text);
  if (data.size() >= 2) {
    data += MsiCheckDigit(data);
    // Reached only by a 13-character text; the second digit covers the first.
    if (data.size() == 14) data += MsiCheckDigit(data);
  }
  return data;
}

TModuleString EncodeMsi(std::string_view text) {
  static constexpr std::string_view kSet = "0123456789ABCDEF";
  TModuleString out;
  std::string bits = "1";
  for (char c : MsiWithCheckDigits(text)) {
    const size_t value = kSet.find(c);
    // One character outside the set empties the whole symbol.
    if (value == std::string_view::npos) return TModuleString{};
    for (int b = 3; b >= 0; --b) bits += (value >> b) & 1 ? '1' : '0';
  }
  bits += "00";
  for (char bit : bits) out.Append(bit == '1' ? "11100" : "10000");
  // A one-character text has 7 bits and so 35 modules, which puts the marks at 8 and 27.
  out.Marks[cmLeftStart] = out.Length() / 4;
  out.Marks[cmLeftEnd] = out.Length() - out.Marks[cmLeftStart];
  return out;
}

}  // namespace morvanix

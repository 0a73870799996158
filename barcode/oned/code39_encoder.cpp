/*
 * Draws Code 39 symbols, each character looked up by its position in the alphabet and followed by
 * a gap. The full-ASCII and PZN forms only rewrite the text and hand it to EncodeCode39, which
 * does all the drawing. A character without a pattern adds only its gap there, so texts have to be
 * checked or expanded beforehand.
 */
#include "barcode/oned/code39_encoder.h"

#include <array>
#include <cstdint>

#include "barcode/oned/element_widths.h"

namespace morvanix {
namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%*";

// Nine elements per character, bit 8 first, 1 = wide (ISO/IEC 16388 Table 1).
constexpr std::array<uint16_t, 44> kWide = {
    0x034, 0x121, 0x061, 0x160, 0x031, 0x130, 0x070, 0x025, 0x124, 0x064,  // 0-9
    0x109, 0x049, 0x148, 0x019, 0x118, 0x058, 0x00D, 0x10C, 0x04C, 0x01C,  // A-J
    0x103, 0x043, 0x142, 0x013, 0x112, 0x052, 0x007, 0x106, 0x046, 0x016,  // K-T
    0x181, 0x0C1, 0x1C0, 0x091, 0x190, 0x0D0, 0x085, 0x184, 0x0C4, 0x0A8,  // U-Z - . blank $
    0x0A2, 0x08A, 0x02A, 0x094};                                           // / + % *

std::string Flags(uint16_t bits) {
  std::string flags;
  for (int b = 8; b >= 0; --b) flags += (bits >> b) & 1 ? '1' : '0';
  return flags;
}

}  // namespace

std::string Code39Pattern(char c) {
  const size_t index = kAlphabet.find(c);
  if (index == std::string_view::npos) return "";
  return WideFlagsToModules(Flags(kWide[index]));
}

std::string Code39FullAscii(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const int c = static_cast<unsigned char>(ch);
    auto pair = [&out](char shift, int letter) {
      out += shift;
      out += static_cast<char>(letter);
    };
    // The order of the tests matters: the later ranges rely on the earlier ones having taken their
    // characters. "$", "/", "+" and "%" are paired too ("+" is "/K"), so a shift character never
    // stands for itself. Bytes above 127 add nothing.
    if (c == 0) pair('%', 'U');
    else if (c <= 26) pair('$', 'A' + c - 1);
    else if (c <= 31) pair('%', 'A' + c - 27);
    else if (c == ' ' || c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) out += ch;
    else if (c <= 44) pair('/', 'A' + c - 33);
    else if (c == '/') pair('/', 'O');
    else if (c == ':') pair('/', 'Z');
    else if (c <= 63) pair('%', 'F' + c - 59);
    else if (c == '@') pair('%', 'V');
    else if (c <= 95) pair('%', 'K' + c - 91);
    else if (c == '`') pair('%', 'W');
    else if (c <= 'z') pair('+', 'A' + c - 'a');
    else if (c <= 127) pair('%', 'P' + c - 123);
  }
  return out;
}

TModuleString EncodeCode39(std::string_view text) {
  TModuleString out;
  out.Append(WithLongBars(Code39Pattern('*')) + "0");
  // The start takes 12 modules and a gap, so this is 14; with a single data character mark 2 is
  // then 25.
  out.Marks[cmLeftStart] = out.Length() + 1;
  for (char c : text) out.Append(Code39Pattern(c) + "0");
  out.Marks[cmLeftEnd] = out.Length() - 1;
  out.Append(WithLongBars(Code39Pattern('*')));
  return out;
}

TModuleString EncodeCode39Full(std::string_view text) { return EncodeCode39(Code39FullAscii(text)); }

TModuleString EncodePzn(std::string_view text) { return EncodeCode39("-" + std::string(text)); }

}  // namespace morvanix

/*
 * Turns text, bytes, hex digits or decimal digits into PDF417 codewords. Text runs through a state
 * machine over four sub-modes that yields values 0..29, which are then packed in pairs. Bytes and
 * digits are converted to base 900 in blocks, and hex digits are first joined to bytes and handed
 * to the byte path. The functions keep no state between calls and expect input whose characters
 * have already been checked for the mode.
 */
#include "barcode/pdf417/pdf417_compaction.h"

#include <algorithm>
#include <string>

namespace morvanix {
namespace {

enum class SubMode { Alpha, Lower, Mixed, Punct };

// Values 0..24 of Mixed (25 is pl) and 0..28 of Punctuation (29 is al); -1 = not there.
constexpr std::string_view kMixed = "0123456789&\r\t,:#-.$/+%*=^";
constexpr std::string_view kPunct = ";<>@[\\]_`~!\r\t,:\n-.$/\"|*()?{}'";

// The same number means different things depending on the sub-mode in force: 27 latches to Lower
// from Alpha or Mixed but shifts one character to Alpha in Lower, and 28 latches to Mixed from
// Alpha or Lower but to Alpha from Mixed.
constexpr int kLatchLower = 27, kShiftAlpha = 27, kLatchMixed = 28, kShiftPunct = 29;
constexpr int kLatchPunct = 25, kLatchAlpha = 28, kLatchAlphaFromPunct = 29;

int AlphaValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return c == ' ' ? 26 : -1;
}
int LowerValue(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  return c == ' ' ? 26 : -1;
}
int MixedValue(char c) {
  // Space has its own value behind the table, after 25, which is taken by the latch to
  // Punctuation.
  if (c == ' ') return 26;
  const size_t pos = kMixed.find(c);
  return pos == std::string_view::npos || c == '\0' ? -1 : static_cast<int>(pos);
}
int PunctValue(char c) {
  const size_t pos = kPunct.find(c);
  return pos == std::string_view::npos || c == '\0' ? -1 : static_cast<int>(pos);
}
int ValueIn(SubMode mode, char c) {
  switch (mode) {
    case SubMode::Alpha: return AlphaValue(c);
    case SubMode::Lower: return LowerValue(c);
    case SubMode::Mixed: return MixedValue(c);
    case SubMode::Punct: return PunctValue(c);
  }
  return -1;
}

// `digits` (decimal) in base 900, most significant first.
std::vector<TPdf417Codeword> ToBase900(std::string digits) {
  std::vector<TPdf417Codeword> out;
  // Long division on the decimal string, since 45 digits exceed any built-in integer. "1000"
  // leaves remainder 100 and quotient "1", then remainder 1 and quotient zero; reversed, that is
  // 1, 100.
  while (!(digits.size() == 1 && digits[0] == '0') && !digits.empty()) {
    std::string quotient;
    int remainder = 0;
    for (char d : digits) {
      remainder = remainder * 10 + (d - '0');
      const int q = remainder / 900;
      remainder %= 900;
      // The remainder is below 900 before each step, so q is at most 8999 / 900 = 9 and fits one
      // digit. Leading zeros are skipped, which lets the quotient shrink until the loop ends.
      if (!quotient.empty() || q != 0) quotient += static_cast<char>('0' + q);
    }
    out.push_back(static_cast<TPdf417Codeword>(remainder));
    digits = quotient.empty() ? "0" : quotient;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

// A character of the current sub-mode costs one value; otherwise one character of look-ahead
// decides between a shift and a latch where both exist. "Ab" gives 0, 27, 1 and the filler 29,
// hence the codewords 27 and 59.
std::vector<TPdf417Codeword> TextCompaction(std::string_view text) {
  std::vector<int> values;
  SubMode mode = SubMode::Alpha;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool nextInPunct = i + 1 < text.size() && PunctValue(text[i + 1]) >= 0;
    const bool nextInAlpha = i + 1 < text.size() && AlphaValue(text[i + 1]) >= 0;
    const int here = ValueIn(mode, c);
    if (here >= 0) {
      values.push_back(here);
      continue;
    }
    switch (mode) {
      case SubMode::Alpha:
      case SubMode::Lower:
        if (mode == SubMode::Lower && AlphaValue(c) >= 0) {
          if (nextInAlpha) {
            // Lower has no direct latch to Alpha: the first 28 leads to Mixed, and the second,
            // read there, to Alpha.
            values.insert(values.end(), {kLatchMixed, kLatchAlpha, AlphaValue(c)});
            mode = SubMode::Alpha;
          } else {
            values.insert(values.end(), {kShiftAlpha, AlphaValue(c)});
          }
        } else if (MixedValue(c) >= 0) {
          // Characters found in both tables, such as the comma, are taken as Mixed because this
          // test comes before the one for Punctuation.
          values.insert(values.end(), {kLatchMixed, MixedValue(c)});
          mode = SubMode::Mixed;
        } else if (PunctValue(c) >= 0) {
          if (nextInPunct) {
            values.insert(values.end(), {kLatchMixed, kLatchPunct, PunctValue(c)});
            mode = SubMode::Punct;
          } else {
            // A shift holds for one character, so `mode` stays as it is.
            values.insert(values.end(), {kShiftPunct, PunctValue(c)});
          }
        } else if (mode == SubMode::Alpha && LowerValue(c) >= 0) {
          values.insert(values.end(), {kLatchLower, LowerValue(c)});
          mode = SubMode::Lower;
        }
        break;
      case SubMode::Mixed:
        if (AlphaValue(c) >= 0) {
          values.insert(values.end(), {kLatchAlpha, AlphaValue(c)});
          mode = SubMode::Alpha;
        } else if (LowerValue(c) >= 0) {
          values.insert(values.end(), {kLatchLower, LowerValue(c)});
          mode = SubMode::Lower;
        } else if (PunctValue(c) >= 0) {
          if (nextInPunct) {
            values.insert(values.end(), {kLatchPunct, PunctValue(c)});
            mode = SubMode::Punct;
          } else {
            values.insert(values.end(), {kShiftPunct, PunctValue(c)});
          }
        }
        break;
      case SubMode::Punct:
        if (AlphaValue(c) >= 0) {
          values.insert(values.end(), {kLatchAlphaFromPunct, AlphaValue(c)});
          mode = SubMode::Alpha;
        } else if (LowerValue(c) >= 0) {
          // Punctuation can be left only for Alpha, so Lower and Mixed are reached through it with
          // a second latch.
          values.insert(values.end(), {kLatchAlphaFromPunct, kLatchLower, LowerValue(c)});
          mode = SubMode::Lower;
        } else if (MixedValue(c) >= 0) {
          values.insert(values.end(), {kLatchAlphaFromPunct, kLatchMixed, MixedValue(c)});
          mode = SubMode::Mixed;
        }
        break;
    }
  }
  // As the last value, 29 is a shift with nothing after it, or in Punctuation a latch, so it adds
  // no character.
  if (values.size() % 2 == 1) values.push_back(29);
  std::vector<TPdf417Codeword> out;
  for (size_t i = 0; i < values.size(); i += 2) {
    // The largest pair is 30 * 29 + 29 = 899, which stays below the codewords from 900 up that
    // serve as mode latches.
    out.push_back(static_cast<TPdf417Codeword>(30 * values[i] + values[i + 1]));
  }
  return out;
}

std::vector<TPdf417Codeword> ByteCompaction(std::string_view bytes) {
  std::vector<TPdf417Codeword> out;
  out.push_back(bytes.size() % 6 == 0 ? 924 : 901);
  size_t i = 0;
  for (; i + 6 <= bytes.size(); i += 6) {
    uint64_t number = 0;
    // The cast keeps bytes from 128 up from being sign-extended into the upper bits. Six bytes
    // stay below 2^48, which is less than 900^5, so five codewords hold them.
    for (size_t j = 0; j < 6; ++j) number = number << 8 | static_cast<unsigned char>(bytes[i + j]);
    TPdf417Codeword group[5];
    for (int j = 4; j >= 0; --j) {
      group[j] = static_cast<TPdf417Codeword>(number % 900);
      number /= 900;
    }
    out.insert(out.end(), group, group + 5);
  }
  for (; i < bytes.size(); ++i) out.push_back(static_cast<unsigned char>(bytes[i]));
  return out;
}

std::vector<TPdf417Codeword> HexCompaction(std::string_view hexDigits) {
  std::string digits(hexDigits);
  // "ABC" becomes "0ABC", the bytes 10 and 188.
  if (digits.size() % 2 == 1) digits.insert(digits.begin(), '0');
  auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
  };
  std::string bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes += static_cast<char>(nibble(digits[i]) << 4 | nibble(digits[i + 1]));
  }
  return ByteCompaction(bytes);
}

std::vector<TPdf417Codeword> NumericCompaction(std::string_view digits) {
  std::vector<TPdf417Codeword> out{902};
  for (size_t i = 0; i < digits.size(); i += 44) {
    // The leading 1 preserves zeros at the front of a group: "0012" is encoded as 10012, giving 11
    // and 112, and so stays distinct from "12".
    const std::vector<TPdf417Codeword> group = ToBase900("1" + std::string(digits.substr(i, 44)));
    out.insert(out.end(), group.begin(), group.end());
  }
  return out;
}

}  // namespace morvanix

#include "barcode/core/barcode_validation.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "barcode/core/check_digits.h"

namespace morvanix {
namespace {

bool IsCodabarStartStop(char c);

bool Fail(TPaintErrorInfo& error, TLastPaintError code, int32_t position = 0, char ch = 0) {
  error.LastPaintError = code;
  error.ErrorPosition = position;
  error.ErrorChar = ch;
  return false;
}

bool LengthIsOneOf(size_t length, std::initializer_list<size_t> allowed) {
  return std::find(allowed.begin(), allowed.end(), length) != allowed.end();
}

// Checks the 1-based positions first..last (as far as the text reaches) against the
// character set of `kind`; the first character outside it is the error.
bool CheckCharSet(TTypBarCode kind, std::string_view text, TPaintErrorInfo& error, size_t first = 1,
                  size_t last = std::string_view::npos) {
  const std::string& set = BarCodeCharSet(kind);
  last = std::min(last, text.size());
  for (size_t pos = first; pos <= last; ++pos) {
    const char c = text[pos - 1];
    if (set.find(c) == std::string::npos) {
      return Fail(error, erCharOutOfSet, static_cast<int32_t>(pos), c);
    }
  }
  return true;
}

// A blank must separate the code from its supplement at 1-based `position`.
bool CheckSeparator(std::string_view text, size_t position, TPaintErrorInfo& error) {
  if (text.size() >= position && text[position - 1] != ' ') {
    return Fail(error, erCharMustBeSpace, static_cast<int32_t>(position), text[position - 1]);
  }
  return true;
}

// The EAN-8, EAN-13 and UPC-A checks: allowed lengths, a check digit filled into a copy
// that lacks one, the characters of the code and of the supplement, and the blank
// between them. `checkPos` is the 1-based check-digit position.
bool CheckEanLikeText(TTypBarCode kind, std::string_view text, size_t checkPos, char (*checkDigit)(std::string_view),
                      std::initializer_list<size_t> lengths, TPaintErrorInfo& error) {
  if (!LengthIsOneOf(text.size(), lengths)) return Fail(error, erBarcodeLengthInvalid);
  // A missing check digit is filled into the copy; a typed one is a character like any
  // other and must be in the set (a letter there draws an unreadable symbol).
  std::string copy(text);
  if (copy.size() == checkPos - 1) {
    copy += ' ';
    copy[checkPos - 1] = checkDigit(std::string_view(copy).substr(0, checkPos - 1));
  }
  return CheckCharSet(kind, copy, error, 1, checkPos) && CheckCharSet(kind, copy, error, checkPos + 2) &&
         CheckSeparator(copy, checkPos + 1, error);
}

bool CheckEan8Text(TTypBarCode kind, std::string_view text, TPaintErrorInfo& error) {
  return CheckEanLikeText(kind, text, 8, EanCheckDigit8, {7, 8, 11, 14}, error);
}

bool CheckEan13Text(TTypBarCode kind, std::string_view text, TPaintErrorInfo& error) {
  return CheckEanLikeText(kind, text, 13, EanCheckDigit13, {12, 13, 16, 19}, error);
}

bool CheckUpcAText(std::string_view text, TPaintErrorInfo& error) {
  return CheckEanLikeText(bcUPCA, text, 12, EanCheckDigit8, {11, 12, 15, 18}, error);
}

// UPC-E0 carries number system 0, UPC-E1 number system 1: the digit in front must be
// the kind's, or the symbol would read back as another number.
bool CheckUpcEText(TTypBarCode kind, std::string_view text, TPaintErrorInfo& error) {
  if (!LengthIsOneOf(text.size(), {8, 11, 14})) return Fail(error, erBarcodeLengthInvalid);
  if (!CheckCharSet(kind, text, error, 1, 8) || !CheckCharSet(kind, text, error, 10) ||
      !CheckSeparator(text, 9, error)) {
    return false;
  }
  // The message of erFirstCharMustBeZero names "0" (and ITF14): a UPC-E1 text without its
  // "1" is reported as a character out of place instead.
  if (kind == bcUPCE1 && text[0] != '1') return Fail(error, erCharOutOfSet, 1, text[0]);
  if (kind == bcUPCE0 && text[0] != '0') return Fail(error, erFirstCharMustBeZero, 1, text[0]);
  // Only the UPC-E that the 12-digit number compresses to is standard: another text of
  // the same number (811004 beside 810001) would give one product two symbols.
  if (CompressUpcA(ExpandUpcE(text)) != text.substr(0, 7)) return Fail(error, erCharOutOfSet, 7, text[6]);
  return true;
}

// Codabar: the data may carry its own start and stop characters (A to D) at both ends;
// anywhere else they would end the symbol early, and readers refuse it.
bool CheckCodabarText(std::string_view text, TPaintErrorInfo& error) {
  if (!CheckCharSet(bcCodabar, text, error)) return false;
  const bool framed = IsCodabarStartStop(text.front()) || IsCodabarStartStop(text.back());
  if (framed) {
    if (text.size() < 3) return Fail(error, erBarcodeLengthInvalid);
    if (!IsCodabarStartStop(text.front())) return Fail(error, erCharOutOfSet, 1, text.front());
    if (!IsCodabarStartStop(text.back())) {
      return Fail(error, erCharOutOfSet, static_cast<int32_t>(text.size()), text.back());
    }
  }
  for (size_t i = framed ? 1 : 0; i < text.size() - (framed ? 1 : 0); ++i) {
    if (IsCodabarStartStop(text[i])) return Fail(error, erCharOutOfSet, static_cast<int32_t>(i + 1), text[i]);
  }
  return true;
}

// Longest text of the variable-length kinds. GS1 bounds EAN 128 to 48 data characters;
// for the others no standard sets a number, and 80 characters keep the symbol on a label.
size_t MaxLength(TTypBarCode kind) {
  switch (kind) {
    case bcEan128: return 48;
    case bcCodabar:
    case bcABCCodabar:
    case bcCode39Standard:
    case bcCode39Full:
    case bcCode93Standard:
    case bcCode93Full:
    case bcCode128:
    case bc25Datalogic:
    case bc25Interleaved:
    case bc25Matrix:
    case bc25Industrial:
    case bc25IATA:
    case bc25Invert:
    case bc25Coop:
    case bcCode11:
      return 80;
    default:
      return 0;
  }
}

bool CheckIsbnText(TTypBarCode kind, std::string_view text, TPaintErrorInfo& error) {
  std::string copy;
  for (char c : text) {
    if (c != '-') copy += c;
  }
  if (!CheckSeparator(copy, 11, error)) return false;
  if (!LengthIsOneOf(copy.size(), {10, 13, 16})) return Fail(error, erBarcodeLengthInvalid);
  if (!CheckCharSet(kind, copy, error, 1, 9) || !CheckCharSet(kind, copy, error, 12)) return false;
  // Position 10 holds the ISBN check character, a digit or "X".
  const char check = copy[9];
  if (check != 'X' && !std::isdigit(static_cast<unsigned char>(check))) {
    return Fail(error, erCharOutOfSet, 10, check);
  }
  return true;
}

bool IsCodabarStartStop(char c) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper >= 'A' && upper <= 'D';
}

void AppendBlankIfLength(std::string& text, std::initializer_list<size_t> lengths) {
  if (LengthIsOneOf(text.size(), lengths)) text += ' ';
}

// True when the 1-based position `pos` holds the blank in front of a supplement: the
// code before it was typed without its check digit.
bool SupplementBlankAt(const std::string& text, size_t pos) {
  return text.size() > pos && text[pos - 1] == ' ' && text[pos] != ' ';
}

// Puts the check character at the 1-based position `pos` when the text reaches it. A
// blank there that starts a supplement stays: the check character goes in front of it,
// so the supplement is not glued to the code.
void SetCheckAt(std::string& text, size_t pos, char (*checkDigit)(std::string_view)) {
  if (text.size() < pos) return;
  const char check = checkDigit(std::string_view(text).substr(0, pos - 1));
  if (SupplementBlankAt(text, pos)) {
    text.insert(pos - 1, 1, check);
  } else {
    text[pos - 1] = check;
  }
}

char UpcECheckDigit(std::string_view text) { return EanCheckDigit8(ExpandUpcE(text)); }

// The Japanese kinds always begin with "49", which replaces the first two characters.
std::string WithJanPrefix(std::string_view text) {
  return "49" + std::string(text.substr(std::min<size_t>(2, text.size()), 20));
}

// The ISBN check character follows the first nine characters that are not dashes:
// position 13 of the dashed form "80-7226-102-9", position 10 without dashes.
void SetIsbnCheck(std::string& text) {
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '-') continue;
    if (++count == 10) {
      const char check = IsbnCheckDigit(std::string_view(text).substr(0, i));
      if (SupplementBlankAt(text, i + 1)) {
        text.insert(i, 1, check);
      } else {
        text[i] = check;
      }
      return;
    }
  }
}

}  // namespace

const char* LastPaintErrorMessage(TLastPaintError error) {
  switch (error) {
    case erOK: return "O.K";
    case erMustBe: return "(must be %d)";
    case erErrorInBarCode: return "Unspecified error.";
    case erCharOutOfSet: return "Unvailable char for this type of barcode.";
    case erSmallPaintBox: return "Rectangle for painting is very small.";
    case erOutOfSecurityBox: return "Rectangle for secure painting is very small.";
    case erBarcodeLengthInvalid: return "Invalid length of barcode.";
    case erFirstCharMustBeZero: return "ITF14 - first char must be 0.";
    case erCharMustBeSpace: return ". char must be space.";
    case erCountCharMustBeEven: return "2of5 Interleaved/ITF - count of digits must be even.";
    case erEmptyCode: return "Empty code.";
  }
  return "Unspecified error.";
}

std::string LastPaintErrorText(const TPaintErrorInfo& error) {
  std::string text = LastPaintErrorMessage(error.LastPaintError);
  if (error.LastPaintError == erCharOutOfSet) {
    text += "(" + std::to_string(error.ErrorPosition) + ".char - " + std::string(1, error.ErrorChar) + ")";
  } else if (error.LastPaintError == erCharMustBeSpace) {
    text = std::to_string(error.ErrorPosition) + text;
  }
  return text;
}

std::string NormalizeBarCode(TTypBarCode kind, std::string_view input) {
  std::string text(input);
  switch (kind) {
    case bcJAN8:
      text = WithJanPrefix(text);
      [[fallthrough]];
    case bcEan8:
      AppendBlankIfLength(text, {7});
      SetCheckAt(text, 8, EanCheckDigit8);
      break;
    case bcJAN13:
      text = WithJanPrefix(text);
      [[fallthrough]];
    case bcEan13:
      AppendBlankIfLength(text, {12});
      SetCheckAt(text, 13, EanCheckDigit13);
      break;
    case bcUPCA:
      AppendBlankIfLength(text, {11});
      SetCheckAt(text, 12, EanCheckDigit8);
      break;
    case bcUPCE0:
    case bcUPCE1: {
      // The number system is the kind's: UPC-E1 is drawn with the number-system-1
      // parities, so its text must say 1 and its check digit must count with it.
      const char numberSystem = kind == bcUPCE1 ? '1' : '0';
      // Six digits, alone or before a supplement, lack the number system.
      // A typed first character is kept: validation refuses one that is not the kind's.
      if (text.size() == 6 || SupplementBlankAt(text, 7)) text.insert(text.begin(), numberSystem);
      AppendBlankIfLength(text, {7});
      SetCheckAt(text, 8, UpcECheckDigit);
      break;
    }
    case bcUPCShipping:
      AppendBlankIfLength(text, {13});
      SetCheckAt(text, 14, EanCheckDigit8);
      break;
    case bcITF:
      AppendBlankIfLength(text, {5, 13, 15});
      if (LengthIsOneOf(text.size(), {6, 14, 16})) SetCheckAt(text, text.size(), EanCheckDigit8);
      break;
    case bcISBN:
    case bcISSN:
    case bcISMN:
      if (text.size() == 11) {
        text += "- ";
      } else {
        AppendBlankIfLength(text, {12});
      }
      if (text.size() >= 13) SetIsbnCheck(text);
      break;
    case bcOPC:
      AppendBlankIfLength(text, {9});
      SetCheckAt(text, 10, LuhnCheckDigit);
      break;
    case bcPZN:
      if (LengthIsOneOf(text.size(), {6, 7})) {
        AppendBlankIfLength(text, {6});
        SetCheckAt(text, 7, PznCheckDigit);
      }
      break;
    default:
      break;
  }
  return text;
}

bool ValidateBarCode(TTypBarCode kind, std::string_view text, TPaintErrorInfo& error) {
  if (text.empty()) return Fail(error, erEmptyCode);
  error = TPaintErrorInfo{};
  if (const size_t max = MaxLength(kind); max != 0 && text.size() > max) return Fail(error, erBarcodeLengthInvalid);
  switch (kind) {
    case bcEan8:
    case bcJAN8:
      return CheckEan8Text(kind, text, error);
    case bcEan13:
    case bcJAN13:
      return CheckEan13Text(kind, text, error);
    case bcUPCA:
      return CheckUpcAText(text, error);
    case bcUPCE0:
    case bcUPCE1:
      return CheckUpcEText(kind, text, error);
    case bcUPCShipping:
      if (!LengthIsOneOf(text.size(), {14, 21})) return Fail(error, erBarcodeLengthInvalid);
      return CheckCharSet(kind, text, error, 1, 14) && CheckCharSet(kind, text, error, 16) &&
             CheckSeparator(text, 15, error);
    case bcITF:
      // Only digits have an interleaved pattern.
      if (!LengthIsOneOf(text.size(), {6, 14, 16})) return Fail(error, erBarcodeLengthInvalid);
      return CheckCharSet(kind, text, error);
    case bcISBN:
    case bcISSN:
    case bcISMN:
      return CheckIsbnText(kind, text, error);
    case bc25Interleaved:
      if (!CheckCharSet(kind, text, error)) return false;
      if (text.size() % 2 != 0) return Fail(error, erCountCharMustBeEven);
      // Readers refuse interleaved symbols of fewer than six digits.
      if (text.size() < 6) return Fail(error, erBarcodeLengthInvalid);
      return true;
    case bcABCCodabar:
      if (!CheckCharSet(kind, text, error)) return false;
      if (!IsCodabarStartStop(text.front())) return Fail(error, erCharOutOfSet, 1, text.front());
      if (!IsCodabarStartStop(text.back())) {
        return Fail(error, erCharOutOfSet, static_cast<int32_t>(text.size()), text.back());
      }
      return true;
    case bcMSIPlessey:
      if (text.size() > 13) return Fail(error, erBarcodeLengthInvalid);
      return CheckCharSet(kind, text, error);
    case bcPostNet:
      if (!LengthIsOneOf(text.size(), {5, 9, 11})) return Fail(error, erBarcodeLengthInvalid);
      return CheckCharSet(kind, text, error);
    case bcOPC:
      if (text.size() != 10) return Fail(error, erBarcodeLengthInvalid);
      return CheckCharSet(kind, text, error);
    case bcPZN:
      if (!CheckCharSet(kind, text, error)) return false;
      if (!LengthIsOneOf(text.size(), {6, 7})) return Fail(error, erBarcodeLengthInvalid);
      return true;
    case bcCodabar:
      return CheckCodabarText(text, error);
    case bcEan128:
      // The eight bytes above 127 of the set have no Code 128 pattern.
      for (size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) > 126) {
          return Fail(error, erCharOutOfSet, static_cast<int32_t>(i + 1), text[i]);
        }
      }
      return CheckCharSet(kind, text, error);
    case bcPDF417:
      // Which characters PDF417 takes depends on its mode, not on a fixed set.
      return true;
    default:
      return CheckCharSet(kind, text, error);
  }
}

std::string IsbnToEan(std::string_view text, TTypBarCode kind) {
  std::string result;
  switch (kind) {
    case bcISBN: result = "978"; break;
    case bcISSN: result = "977"; break;
    case bcISMN: result = "979"; break;
    default: break;
  }
  for (char c : text) {
    if (c != '-') result += c;
  }
  AppendBlankIfLength(result, {12});
  SetCheckAt(result, 13, EanCheckDigit13);
  return result;
}

}  // namespace morvanix

// The two steps a typed code passes before it is drawn: NormalizeBarCode completes the
// stored text (check digits, the "49" of the Japanese kinds, the UPC-E number system),
// ValidateBarCode checks length, separators and characters before every drawing and
// reports the reason of a refusal. Texts are Windows-1254 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "barcode/core/ean_specs.h"

namespace morvanix {

enum TLastPaintError : uint8_t {
  erOK,
  erMustBe,
  erErrorInBarCode,
  erCharOutOfSet,
  erSmallPaintBox,
  erOutOfSecurityBox,
  erBarcodeLengthInvalid,
  erFirstCharMustBeZero,
  erCharMustBeSpace,
  erCountCharMustBeEven,
  erEmptyCode,
};

// The last error of a barcode control: what went wrong and, for character errors, the
// 1-based position and the character that caused it.
struct TPaintErrorInfo {
  TLastPaintError LastPaintError = erOK;
  int32_t ErrorPosition = 0;
  char ErrorChar = 0;
};

// The message of an error code as the program's resources hold it.
const char* LastPaintErrorMessage(TLastPaintError error);

// The text shown for an error: the message, with the position and character of a
// character error after it, or the position of a missing separator before it.
std::string LastPaintErrorText(const TPaintErrorInfo& error);

// The stored form of a code just assigned to a control of the given kind.
std::string NormalizeBarCode(TTypBarCode kind, std::string_view text);

// Checks `text` for `kind`; on refusal returns false and sets `error` (the copy checked
// is local: the text itself is never changed).
bool ValidateBarCode(TTypBarCode kind, std::string_view text, TPaintErrorInfo& error);

// An ISBN, ISSN or ISMN text as EAN-13 text ("978", "977" or "979", the text without
// dashes, a fresh check digit at position 13); a supplement after a blank stays behind
// it. For other kinds only the dashes go and the same length steps apply.
std::string IsbnToEan(std::string_view text, TTypBarCode kind);

}  // namespace morvanix

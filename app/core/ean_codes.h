// EAN-8 and EAN-13 barcodes of product cards: check digits, building a barcode from the
// company's country and manufacturer codes and a product number, and checking a typed code.
// Texts are Windows-1254 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pirlev {

// True when the text is not empty and holds only the digits 0..9.
bool IsDigitsOnly(std::string_view text);
// The EAN check digit 0..9 of a digit string: weights 3, 1, 3, ... from the rightmost digit;
// 10 minus the sum modulo 10, 0 for a multiple of 10.
int EanCheckDigit(std::string_view digits);

// The barcode for product `number` (0 or more; std::invalid_argument otherwise). EAN-13: the
// country code, zeros and the manufacturer code make a 7-digit prefix (no zeros when the codes
// fill it); zeros and the number's first 5 digits fill it to 12; then the check digit. EAN-8:
// the country code, zeros and the number's first 5 digits (4 after a 3-digit country code) make
// 7 digits, then the check digit. Codes too long are not cut: the check refuses the result.
std::string BuildEanBarkod(int64_t number, bool ean8, std::string_view ulke_kodu, std::string_view uretici_kodu);

inline constexpr int kEanKind8 = 1;
inline constexpr int kEanKind13 = 0;
// Checks a typed code (trimmed) of `kind` (1 EAN-8, any other EAN-13). True when valid.
// Otherwise the user is told why; for a wrong check digit the user is asked whether to correct
// it, and `suggested` is then the right digit when the user said EVET, else -1.
bool CheckEanBarkod(std::string_view code, int kind, int& suggested);

}  // namespace pirlev

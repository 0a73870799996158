/*
 * Builds and checks EAN-8 and EAN-13 barcodes, with one check digit routine serving both
 * directions. Building pads the codes and the product number to 7 or 12 digits and appends the
 * check digit. Checking goes from length to digits to check digit, so the arithmetic only meets a
 * string of known size and content. Messages are written as UTF-8 literals and converted to
 * Windows-1254 before they are shown.
 */
#include "app/core/ean_codes.h"

#include <stdexcept>

#include "app/core/message_box.h"
#include "barcode/core/check_digits.h"
#include "engine/lib/text_utils.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

std::string Cp(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

// The comparison comes first because the subtraction is unsigned: with have 8 and want 7 it would
// wrap to a huge count. Zeros(3, 7) gives "0000", Zeros(7, 7) an empty string.
std::string Zeros(size_t have, size_t want) { return have < want ? std::string(want - have, '0') : std::string(); }

void TellInvalid(const std::string& text) { ShowMessageBox(Cp("BARKOD GEÇERSİZ"), text, 2, "T"); }

}  // namespace

bool IsDigitsOnly(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int EanCheckDigit(std::string_view digits) {
  // The barcode program weighs from the left; an odd count starts with 3 there, an even one with 1.
  const char check = digits.size() % 2 == 1 ? morvanix::EanCheckDigit8(digits) : morvanix::EanCheckDigit13(digits);
  // The barcode routines answer a character, so '6' becomes the number 6 here.
  return check - '0';
}

std::string BuildEanBarkod(int64_t number, bool ean8, std::string_view ulke_kodu, std::string_view uretici_kodu) {
  if (number < 0) throw std::invalid_argument("product number below zero");
  const std::string ulke = tavrix::TrimBlanks(ulke_kodu);
  const std::string uretici = tavrix::TrimBlanks(uretici_kodu);
  const std::string digits = std::to_string(number);
  std::string body;
  if (ean8) {
    // The item is cut so that a country code of 2 or 3 digits always leaves room for it: 3 + 4 or
    // 2 + 5 make 7. Country "869" and number 12345 give "8691234", then check digit 1.
    const std::string item = digits.substr(0, ulke.size() == 3 ? 4 : 5);
    body = ulke + Zeros(ulke.size() + item.size(), 7) + item;
  } else {
    // Country "869", manufacturer "123" and number 45 give the prefix "8690123", the body
    // "869012300045" and, with check digit 6, "8690123000456".
    const std::string prefix = ulke + Zeros(ulke.size() + uretici.size(), 7) + uretici;
    const std::string item = digits.substr(0, 5);
    body = prefix + Zeros(prefix.size() + item.size(), 12) + item;
  }
  return body + static_cast<char>('0' + EanCheckDigit(body));
}

bool CheckEanBarkod(std::string_view typed, int kind, int& suggested) {
  // Set before any return, so a caller never sees a digit left from an earlier check.
  suggested = -1;
  const std::string code = tavrix::TrimBlanks(typed);
  const bool ean8 = kind == kEanKind8;
  if (ean8 && code.size() != 8) {
    TellInvalid(Cp("EAN-8 barkodları 8 rakamlı bir sayı olmalıdır.") + "\r\r" +
                Cp("7 rakam + 1 rakam kontrol karakteri.") + "\r\r" +
                Cp("Girilen Barkod uzunluğu EAN-8 tanımına uymuyor."));
    return false;
  }
  if (!ean8 && code.size() != 13) {
    TellInvalid(Cp("EAN-13 barkodları 13 rakamlı bir sayı olmalıdır.") + "\r" +
                Cp("12 rakam + 1 rakam kontrol karakteri.") + "\r\r" +
                Cp("Girilen barkod uzunluğu EAN-13 tanımına uymuyor."));
    return false;
  }
  if (!IsDigitsOnly(code)) {
    TellInvalid(Cp(ean8 ? "EAN-8 barkodları 0-9 arasındaki rakamlardan oluşan bir sayı olmalıdır."
                        : "EAN-13 barkodları 0-9 arasındaki rakamlardan oluşan bir sayı olmalıdır."));
    return false;
  }
  // The code now has 8 or 13 digits, so 7 or 12 remain without the last one, and both values
  // compared are 0..9.
  const int computed = EanCheckDigit(std::string_view(code).substr(0, code.size() - 1));
  const int current = code.back() - '0';
  if (computed == current) return true;
  const std::string text = Cp("Barkodun son rakamı (kontrol rakamı) yanlış.") + "\r\r" +
                           Cp("Hesaplanan kontrol rakamı = ") + std::to_string(computed) + "\r" +
                           Cp("Şu andaki kontrol rakamı = ") + std::to_string(current) + "\r\r" +
                           Cp("Sizin için düzeltmemi istermisiniz?");
  // Even after a yes the result is false, since the typed code is still wrong; the caller has to
  // put the suggested digit in place.
  if (ShowMessageBox(Cp("BARKOD GEÇERSİZ"), text, 3, "HE") == mrYes) suggested = computed;
  return false;
}

}  // namespace pirlev

/*
 * Converts currency values, held as integers in ten-thousandths, to and from packed-decimal
 * records, and reads the older integer form. Writing builds a digit string, pads it to the fixed
 * precision and packs it two digits per byte; reading validates the nibbles, then accumulates them
 * in 128-bit integers. Both directions round halves to even. The old form goes through decimal
 * text and TextToCurrency instead.
 */
#include "engine/lib/bcd.h"

#include <algorithm>
#include <string>

#include "engine/lib/number_text.h"

namespace tavrix {

namespace {

constexpr int kMaxBcdDigits = 64;
constexpr int kCurrencyDecimals = 4;
constexpr uint8_t kNegativeBit = 0x80;
constexpr uint8_t kPlacesMask = 0x3F;

std::string UnsignedDecimalText(unsigned __int128 value) {
  std::string text;
  do {
    text.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  std::reverse(text.begin(), text.end());
  return text;
}

// `index` must lie in 0..63. Index 5 reads the low nibble of byte 4.
int DigitAt(std::span<const uint8_t, kBcdSize> record, int index) {
  const uint8_t byte = record[2 + index / 2];
  return index % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

}  // namespace

bool CurrencyToBcd(int places, std::span<uint8_t, kBcdSize> target, TCurrency value) {
  if (places < 0 || places > kBcdMaxPlaces) return false;
  const bool negative = value.Scaled < 0;
  // Widening before the negation matters: the smallest int64_t has no positive counterpart in 64
  // bits.
  unsigned __int128 magnitude = negative ? -static_cast<__int128>(value.Scaled) : value.Scaled;
  std::string digits;
  if (places < kCurrencyDecimals) {
    unsigned __int128 step = 1;
    for (int i = places; i < kCurrencyDecimals; ++i) step *= 10;
    const unsigned __int128 rest = magnitude % step;
    magnitude /= step;
    // To 2 places, 12350 gives 123 rest 50 and rounds up to 124, while 12450 gives 124 rest 50 and
    // stays.
    if (2 * rest > step || (2 * rest == step && magnitude % 2 != 0)) ++magnitude;
    digits = UnsignedDecimalText(magnitude);
  } else {
    digits = UnsignedDecimalText(magnitude) + std::string(places - kCurrencyDecimals, '0');
  }
  // With 32 places, 28 zeros are appended, so 0.9999 still fits but 1 needs 33 digits and fails.
  if (digits.size() > static_cast<size_t>(kBcdWrittenPrecision)) return false;
  digits.insert(0, kBcdWrittenPrecision - digits.size(), '0');

  std::fill(target.begin(), target.end(), uint8_t{0});
  target[0] = kBcdWrittenPrecision;
  target[1] = static_cast<uint8_t>(places);
  // A negative value that rounds to zero, such as -0.004 at 2 places, is stored without the sign.
  if (negative && magnitude != 0) target[1] |= kNegativeBit;
  for (int i = 0; i < kBcdWrittenPrecision; i += 2) {
    target[2 + i / 2] = static_cast<uint8_t>(((digits[i] - '0') << 4) | (digits[i + 1] - '0'));
  }
  return true;
}

std::optional<TCurrency> BcdToCurrency(std::span<const uint8_t, kBcdSize> record) {
  const int precision = record[0];
  if (precision == 0) return TCurrency{};
  if (precision > kMaxBcdDigits) return std::nullopt;
  const int places = record[1] & kPlacesMask;
  const bool negative = (record[1] & kNegativeBit) != 0;
  for (int i = 0; i < precision; ++i) {
    if (DigitAt(record, i) > 9) return std::nullopt;
  }

  // Digit k of the value counted from the decimal point: k < 0 whole digits, k >= 0 decimals.
  const int whole_digits = precision - places;
  // Positions outside the record read as 0. Digits 12 with 4 places make whole_digits -2, so the
  // decimals are 0, 0, 1, 2.
  auto decimal = [&](int k) {
    const int index = whole_digits + k;
    return index >= 0 && index < precision ? DigitAt(record, index) : 0;
  };
  unsigned __int128 scaled = 0;
  const unsigned __int128 limit = static_cast<unsigned __int128>(1) << 64;
  for (int i = 0; i < whole_digits; ++i) {
    scaled = scaled * 10 + DigitAt(record, i);
    // Stopping here keeps up to 64 digits from overflowing 128 bits; the exact range check follows
    // after rounding.
    if (scaled >= limit) return std::nullopt;
  }
  for (int k = 0; k < kCurrencyDecimals; ++k) scaled = scaled * 10 + decimal(k);
  const int first_dropped = decimal(kCurrencyDecimals);
  bool more_dropped = false;
  for (int k = kCurrencyDecimals + 1; k < places; ++k) more_dropped = more_dropped || decimal(k) != 0;
  // 0.00005 is an exact half and stays 0, but 0.000051 has a further digit and becomes 0.0001.
  if (first_dropped > 5 || (first_dropped == 5 && (more_dropped || scaled % 2 != 0))) ++scaled;

  const __int128 signed_value = negative ? -static_cast<__int128>(scaled) : static_cast<__int128>(scaled);
  if (signed_value > std::numeric_limits<int64_t>::max() ||
      signed_value < std::numeric_limits<int64_t>::min()) {
    return std::nullopt;
  }
  return TCurrency::FromScaled(static_cast<int64_t>(signed_value));
}

int BcdPlaces(std::span<const uint8_t, kBcdSize> record) { return record[1] & kPlacesMask; }

bool BcdHasDigitsBeyond(std::span<const uint8_t, kBcdSize> record, int places) {
  // Precision is capped, not rejected, so a damaged record cannot push DigitAt past its end.
  const int precision = std::min<int>(record[0], kMaxBcdDigits);
  const int first_beyond = precision - BcdPlaces(record) + std::max(places, 0);
  for (int i = std::max(first_beyond, 0); i < precision; ++i) {
    if (DigitAt(record, i) != 0) return true;
  }
  return false;
}

std::optional<TCurrency> OldDecimalToCurrency(int64_t old_value) {
  std::string digits = std::to_string(old_value);
  const bool negative = digits[0] == '-';
  if (negative) digits.erase(0, 1);
  const int places = digits.back() - '0';
  digits.pop_back();
  // Leading zeros cover values with more decimals than digits: 123 means 12 with 3 places, giving
  // 012 and then 0.012.
  if (static_cast<int>(digits.size()) < places) digits.insert(0, places - digits.size(), '0');
  std::string text = digits.substr(0, digits.size() - places) + "." + digits.substr(digits.size() - places);
  if (text[0] == '.') text.insert(0, "0");
  if (negative) text.insert(0, "-");
  TCurrency value;
  if (!TextToCurrency(text, '.', value)) return std::nullopt;
  return value;
}

}  // namespace tavrix

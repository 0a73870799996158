// The stored DECIMAL field value: a 34-byte packed-decimal record.
//
//   byte 0      precision: number of digits (0 = empty value, reads as 0; at most 64)
//   byte 1      bit 7 set = negative; bits 0..5 = number of decimal places
//   bytes 2..33 up to 64 decimal digits as 4-bit nibbles, two per byte, the earlier digit in
//               the high nibble; the last `places` digits are the decimals
//
// The engine writes precision 32: the absolute value scaled to the field's places, as 32
// digits right-aligned with leading zeros in bytes 2..17; bytes 18..33 stay zero. So 123.45
// with 2 places is 20 02, thirteen zero bytes, 01 23 45, sixteen zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/lib/currency.h"

namespace tavrix {

inline constexpr size_t kBcdSize = 34;
inline constexpr int kBcdWrittenPrecision = 32;
inline constexpr int kBcdMaxPlaces = 32;

// Writes `value` with `places` decimals (0..32): below 4 places the value is rounded to the
// nearest, halves to the even neighbour; above 4 places zero digits are appended. False, with
// `target` untouched, when `places` is out of range or the digits do not fit 32.
bool CurrencyToBcd(int places, std::span<uint8_t, kBcdSize> target, TCurrency value);

// The record's value as currency: 0 when the precision byte is 0; decimals beyond 4 rounded
// to the nearest, halves to even. Empty when the record is damaged (precision above 64, a
// nibble above 9) or the value leaves the currency range.
std::optional<TCurrency> BcdToCurrency(std::span<const uint8_t, kBcdSize> record);

// The number of decimal places the record is written with.
int BcdPlaces(std::span<const uint8_t, kBcdSize> record);

// Whether the record has a non-zero digit after its first `places` decimals.
bool BcdHasDigitsBeyond(std::span<const uint8_t, kBcdSize> record, int places);

// The currency value of an old-format DECIMAL: a 64-bit integer whose decimal digits are the
// value's digits followed by one digit giving the number of decimals (123452 is 123.45,
// -1232 is -1.23). Decimals beyond 4 are rounded, halves to even; empty when the value
// leaves the currency range.
std::optional<TCurrency> OldDecimalToCurrency(int64_t old_value);

}  // namespace tavrix

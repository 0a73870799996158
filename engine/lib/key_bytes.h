// Byte routines of index key pages: shared prefixes and trailing zeros of neighbouring keys,
// both capped at 254 so that a count always fits the page's one-byte fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tavrix {

// Equal leading bytes of `a` and `b`: at most `count`, at most 254, at most either key's size.
int CommonPrefixLength(std::span<const uint8_t> a, std::span<const uint8_t> b, int count);

// Zero bytes at the end of `key`, counted backwards from its last byte: at most `count`,
// at most 254, at most the key's size.
int TrailingZeroCount(std::span<const uint8_t> key, int count);

// Sets every byte of `buffer` to zero.
void ZeroFill(std::span<uint8_t> buffer);

}  // namespace tavrix

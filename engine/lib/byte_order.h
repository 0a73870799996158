// Little-endian reads and writes of stored values at a byte position, the one byte order of
// every value the engine keeps in records, keys, headers and messages.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

namespace tavrix {

// T is an integer type or double. `src` must hold sizeof(T) bytes.
template <typename T>
T ReadLittleEndian(const uint8_t* src) {
  if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<double>(ReadLittleEndian<uint64_t>(src));
  } else {
    static_assert(std::is_integral_v<T>);
    std::make_unsigned_t<T> value = 0;
    for (size_t i = sizeof(T); i-- > 0;) value = static_cast<std::make_unsigned_t<T>>((value << 8) | src[i]);
    return static_cast<T>(value);
  }
}

// `dest` must hold sizeof(T) bytes.
template <typename T>
void WriteLittleEndian(uint8_t* dest, T value) {
  if constexpr (std::is_same_v<T, double>) {
    WriteLittleEndian<uint64_t>(dest, std::bit_cast<uint64_t>(value));
  } else {
    static_assert(std::is_integral_v<T>);
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i) {
      dest[i] = static_cast<uint8_t>(bits & 0xFF);
      bits = static_cast<std::make_unsigned_t<T>>(bits >> 8);
    }
  }
}

}  // namespace tavrix

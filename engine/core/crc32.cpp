// Slicing by eight: eight tables, table k holding the CRC of a byte followed by k zero bytes.
#include "engine/core/crc32.h"

#include <array>

#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

using TCrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr TCrcTables MakeTables() {
  TCrcTables tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n)
    for (size_t k = 1; k < 8; ++k) tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
  return tables;
}

constexpr TCrcTables kTables = MakeTables();

}  // namespace

uint32_t Crc32(const uint8_t* bytes, size_t count, uint32_t crc) {
  uint32_t c = ~crc;
  for (; count >= 8; count -= 8, bytes += 8) {
    const uint32_t low = LoadLE32(bytes) ^ c;
    const uint32_t high = LoadLE32(bytes + 4);
    c = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
        kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
        kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
  }
  for (; count > 0; --count, ++bytes) c = kTables[0][(c ^ *bytes) & 0xFF] ^ (c >> 8);
  return ~c;
}

}  // namespace tavrix

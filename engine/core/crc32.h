// CRC-32 as zlib's crc32 computes it (the reflected polynomial 0xEDB88320, the register
// inverted before and after), eight bytes a step: the journal checks every byte it keeps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrix {

// The CRC of `count` bytes continued from `crc` (0 to start), as crc32(crc, bytes, count).
uint32_t Crc32(const uint8_t* bytes, size_t count, uint32_t crc = 0);

}  // namespace tavrix

// The CRC-32 of zlib's polynomial (reflected 0xEDB88320, the journal's and the backups'
// checksum), answering what zlib's crc32(crc, bytes, count) answers for every input; on x86-64
// processors with carry-less multiplication a long range is folded 64 bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrix {

// `crc` is the CRC of the bytes before these (0 for none).
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t count);

}  // namespace tavrix

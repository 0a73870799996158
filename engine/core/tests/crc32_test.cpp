// Crc32 against zlib's crc32: the published check value, every length and alignment of a
// random buffer, and CRCs continued over pieces.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/core/crc32.h"

namespace tavrix {
namespace {

uint32_t ZlibCrc(const uint8_t* bytes, size_t count, uint32_t crc = 0) {
  return uint32_t(crc32(crc, bytes, uInt(count)));
}

TEST(Crc32, MatchesZlibOverLengthsAlignmentsAndPieces) {
  const char* check = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
  std::mt19937 random(71);
  std::vector<uint8_t> bytes(5000);
  for (uint8_t& b : bytes) b = uint8_t(random());
  for (size_t offset = 0; offset < 8; ++offset)
    for (size_t length = 0; length <= 300; ++length)
      ASSERT_EQ(Crc32(bytes.data() + offset, length), ZlibCrc(bytes.data() + offset, length)) << offset << " " << length;
  const uint32_t whole = ZlibCrc(bytes.data(), bytes.size());
  EXPECT_EQ(Crc32(bytes.data(), bytes.size()), whole);
  for (size_t cut : {size_t(1), size_t(13), size_t(4096), size_t(4999)})
    EXPECT_EQ(Crc32(bytes.data() + cut, bytes.size() - cut, Crc32(bytes.data(), cut)), whole) << cut;
  EXPECT_EQ(Crc32(bytes.data(), 100, 0x12345678u), ZlibCrc(bytes.data(), 100, 0x12345678u));
}

}  // namespace
}  // namespace tavrix

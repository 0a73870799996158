#include "engine/lib/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace tavrix {
namespace {

// The bytes as hex, lowest address first.
std::string Hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    text += kDigits[p[i] >> 4];
    text += kDigits[p[i] & 15];
  }
  return text;
}

// Expected bytes from python3's struct.pack('<I' / '<Q' / '<d' / '<H', value).hex().
TEST(LittleEndianTest, StoresAndLoadsMatchPackedBytes) {
  const struct {
    uint32_t value;
    const char* bytes;
  } words[] = {{0, "00000000"},          {1, "01000000"},          {0x04030201, "01020304"},
               {0x80000000, "00000080"}, {0xFFFFFFFF, "ffffffff"}, {0x12345678, "78563412"}};
  for (const auto& c : words) {
    // Stored in the middle of a wider area: the bytes on either side stay as they were.
    std::array<uint8_t, 6> area;
    area.fill(0xAA);
    StoreLE32(area.data() + 1, c.value);
    EXPECT_EQ(Hex(area.data() + 1, 4), c.bytes) << c.value;
    EXPECT_EQ(area[0], 0xAA);
    EXPECT_EQ(area[5], 0xAA);
    EXPECT_EQ(LoadLE32(area.data() + 1), c.value);
  }
  const struct {
    uint64_t value;
    const char* bytes;
  } longs[] = {{0, "0000000000000000"},
               {0x0807060504030201, "0102030405060708"},
               {0x8000000000000001, "0100000000000080"},
               {0xFFFFFFFFFFFFFFFF, "ffffffffffffffff"}};
  for (const auto& c : longs) {
    std::array<uint8_t, 10> area;
    area.fill(0x55);
    StoreLE64(area.data() + 1, c.value);
    EXPECT_EQ(Hex(area.data() + 1, 8), c.bytes) << c.value;
    EXPECT_EQ(area[0], 0x55);
    EXPECT_EQ(area[9], 0x55);
    EXPECT_EQ(LoadLE64(area.data() + 1), c.value);
  }
  uint8_t d[8];
  StoreLEDouble(d, -2.5);
  EXPECT_EQ(Hex(d, 8), "00000000000004c0");
  EXPECT_EQ(LoadLEDouble(d), -2.5);
  uint8_t h[2];
  StoreLE16(h, 0xBEEF);
  EXPECT_EQ(Hex(h, 2), "efbe");
  EXPECT_EQ(LoadLE16(h), 0xBEEF);
}

}  // namespace
}  // namespace tavrix

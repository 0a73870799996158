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

// Stored in the middle of a wider area: the bytes as expected, the neighbours as they were,
// and read back.
template <typename T>
void ExpectStored(T value, const char* bytes, void (*store)(uint8_t*, T), T (*load)(const uint8_t*)) {
  std::array<uint8_t, sizeof(T) + 2> area;
  area.fill(0xAA);
  store(area.data() + 1, value);
  EXPECT_EQ(Hex(area.data() + 1, sizeof(T)), bytes) << value;
  EXPECT_EQ(area.front(), 0xAA);
  EXPECT_EQ(area.back(), 0xAA);
  EXPECT_EQ(load(area.data() + 1), value);
}

// Expected bytes from python3's struct.pack('<H' / '<I' / '<Q' / '<d', value).hex().
TEST(LittleEndianTest, StoresAndLoadsMatchPackedBytes) {
  ExpectStored<uint16_t>(0xBEEF, "efbe", StoreLE16, LoadLE16);
  const struct {
    uint32_t value;
    const char* bytes;
  } words[] = {{0, "00000000"},          {1, "01000000"},          {0x04030201, "01020304"},
               {0x80000000, "00000080"}, {0xFFFFFFFF, "ffffffff"}, {0x12345678, "78563412"}};
  for (const auto& c : words) ExpectStored(c.value, c.bytes, StoreLE32, LoadLE32);
  const struct {
    uint64_t value;
    const char* bytes;
  } longs[] = {{0, "0000000000000000"},
               {0x0807060504030201, "0102030405060708"},
               {0x8000000000000001, "0100000000000080"},
               {0xFFFFFFFFFFFFFFFF, "ffffffffffffffff"}};
  for (const auto& c : longs) ExpectStored(c.value, c.bytes, StoreLE64, LoadLE64);
  ExpectStored(-2.5, "00000000000004c0", StoreLEDouble, LoadLEDouble);
}

}  // namespace
}  // namespace tavrix

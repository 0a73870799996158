/*
 * Turns numbers into big-endian bytes whose unsigned order is the numeric order, and back. Each
 * encoder adjusts the sign bit or all bits of the value and then stores the most significant byte
 * first; the decoders undo these steps in reverse.
 */
#include "engine/lib/key_encoding.h"

#include <bit>
#include <cmath>
#include <limits>

namespace tavrix {
namespace {

// Fills from the last byte backwards, taking the low byte each time: 0x1234 in 2 bytes gives 12
// 34.
void PutBigEndian(uint64_t bits, int size, uint8_t* dest) {
  for (int i = size - 1; i >= 0; --i, bits >>= 8) dest[i] = static_cast<uint8_t>(bits);
}

uint64_t GetBigEndian(const uint8_t* src, int size) {
  uint64_t bits = 0;
  for (int i = 0; i < size; ++i) bits = (bits << 8) | src[i];
  return bits;
}

constexpr uint64_t kSign64 = uint64_t{1} << 63;

}  // namespace

void EncodeSmallIntKey(int16_t value, uint8_t* dest) {
  // Flipping the top bit moves negatives below positives: -1 goes from FFFF to 7FFF, 0 becomes
  // 8000 and 1 becomes 8001.
  PutBigEndian(static_cast<uint16_t>(value) ^ 0x8000u, 2, dest);
}

void EncodeWordKey(uint16_t value, uint8_t* dest) {
  PutBigEndian(value, 2, dest);
}

void EncodeIntegerKey(int32_t value, uint8_t* dest) {
  PutBigEndian(static_cast<uint32_t>(value) ^ 0x80000000u, 4, dest);
}

void EncodeInt64Key(int64_t value, uint8_t* dest) {
  PutBigEndian(static_cast<uint64_t>(value) ^ kSign64, 8, dest);
}

void EncodeLargeIntKey(int64_t value, uint8_t* dest) {
  EncodeInt64Key(value, dest);
}

void EncodeFloatKey(double value, uint8_t* dest) {
  // A NaN with its sign bit set would otherwise be inverted and sort below -infinity.
  if (std::isnan(value)) value = std::numeric_limits<double>::quiet_NaN();
  if (value == 0.0) value = 0.0;  // -0 sorts with +0
  uint64_t bits = std::bit_cast<uint64_t>(value);
  // Negative doubles have larger bits the larger their magnitude, so inversion reverses them: -2.0
  // gives 3FFF... and -1.0 gives 400F..., both below 0.0 at 8000....
  bits = (bits & kSign64) ? ~bits : (bits | kSign64);
  PutBigEndian(bits, 8, dest);
}

int16_t DecodeSmallIntKey(const uint8_t* src) {
  return static_cast<int16_t>(GetBigEndian(src, 2) ^ 0x8000u);
}

uint16_t DecodeWordKey(const uint8_t* src) {
  return static_cast<uint16_t>(GetBigEndian(src, 2));
}

int32_t DecodeIntegerKey(const uint8_t* src) {
  return static_cast<int32_t>(GetBigEndian(src, 4) ^ 0x80000000u);
}

int64_t DecodeInt64Key(const uint8_t* src) {
  return static_cast<int64_t>(GetBigEndian(src, 8) ^ kSign64);
}

double DecodeFloatKey(const uint8_t* src) {
  uint64_t bits = GetBigEndian(src, 8);
  // The test is the opposite of the encoder's: here a set top bit marks a value that was not
  // negative.
  bits = (bits & kSign64) ? (bits & ~kSign64) : ~bits;
  return std::bit_cast<double>(bits);
}

int32_t NegateInt(int32_t x) {
  // Subtracting as unsigned avoids signed overflow; the most negative value comes back as itself.
  return static_cast<int32_t>(0u - static_cast<uint32_t>(x));
}

}  // namespace tavrix

#include "engine/core/crc32.h"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TAVRIX_CRC_FOLDING 1
#endif

namespace tavrix {

namespace {

uint32_t TableCrc(uint32_t crc, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const uInt step = uInt(std::min<size_t>(count, 1u << 30));
    crc = uint32_t(crc32(crc, bytes, step));
    bytes += step;
    count -= step;
  }
  return crc;
}

#ifdef TAVRIX_CRC_FOLDING
// Folding works on the bytes as a polynomial over GF(2), bit-reflected as the CRC reads them:
// a 16-byte lane A followed by d more bits leaves the remainder of A * x^d, which is A's first
// 8 bytes times x^(d+32) plus its last 8 times x^(d-32) in the reflected product's scale
// (constants: those powers mod the polynomial, bit-reflected, shifted left once). The
// register left at the end stands for all bytes folded so far; the CRC of its 16 bytes and the
// rest, with a zero start, is the whole range's.
constexpr long long kFold512Low = 0x154442bd4;   // x^544
constexpr long long kFold512High = 0x1c6e41596;  // x^480
constexpr long long kFold128Low = 0x1751997d0;   // x^160
constexpr long long kFold128High = 0x0ccaa009e;  // x^96

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i lane, __m128i constants, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse2"))) inline __m128i Load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// `count` at least 64.
__attribute__((target("pclmul,sse2"))) uint32_t FoldedCrc(uint32_t crc, const uint8_t* bytes, size_t count) {
  __m128i lane0 = _mm_xor_si128(Load(bytes), _mm_cvtsi32_si128(int(~crc)));
  __m128i lane1 = Load(bytes + 16);
  __m128i lane2 = Load(bytes + 32);
  __m128i lane3 = Load(bytes + 48);
  bytes += 64;
  count -= 64;
  const __m128i by512 = _mm_set_epi64x(kFold512High, kFold512Low);
  while (count >= 64) {
    lane0 = Fold(lane0, by512, Load(bytes));
    lane1 = Fold(lane1, by512, Load(bytes + 16));
    lane2 = Fold(lane2, by512, Load(bytes + 32));
    lane3 = Fold(lane3, by512, Load(bytes + 48));
    bytes += 64;
    count -= 64;
  }
  const __m128i by128 = _mm_set_epi64x(kFold128High, kFold128Low);
  __m128i lane = Fold(lane0, by128, lane1);
  lane = Fold(lane, by128, lane2);
  lane = Fold(lane, by128, lane3);
  while (count >= 16) {
    lane = Fold(lane, by128, Load(bytes));
    bytes += 16;
    count -= 16;
  }
  alignas(16) uint8_t folded[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(folded), lane);
  // zlib's crc32(c, ...) starts from ~c: a start of ~0 is the zero start.
  return TableCrc(TableCrc(0xFFFFFFFFu, folded, 16), bytes, count);
}
#endif

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t count) {
#ifdef TAVRIX_CRC_FOLDING
  static const bool has_instruction = __builtin_cpu_supports("pclmul");
  if (has_instruction && count >= 64) return FoldedCrc(crc, bytes, count);
#endif
  return TableCrc(crc, bytes, count);
}

}  // namespace tavrix

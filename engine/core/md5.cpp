/*
 * Computes MD5 digests by two routes that share Transform. Input arriving in pieces goes through
 * MD5Init, then MD5Update as often as needed, then MD5Final; input wholly in memory goes through
 * MD5Buffer, which MD5String and MD5Of also use. Both routes start from kInitialState and close
 * the message with a 0x80 byte, zeros and the 64-bit bit count, so equal bytes give equal digests
 * either way.
 */
#include "engine/core/md5.h"

#include <cstring>

#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

// floor(|sin(i + 1)| * 2^32), RFC 1321 section 3.4.
constexpr uint32_t kSineTable[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// n must lie in 1..31, since a shift by 32 is undefined; the rounds pass 4 to 23.
uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// One step of round R (0..3) on word g = the step's message word; written out for all 64
// steps, so that the shifts and indexes are constants (a loop with a switch per step cost
// twice the instructions, and every record write hashes its record).
template <int R>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t word, uint32_t sine, int shift) {
  // Rounds 0 and 1 select bits in three operations: b picks between c and d in round 0, d picks
  // between b and c in round 1.
  uint32_t f;
  if constexpr (R == 0)
    f = d ^ (b & (c ^ d));
  else if constexpr (R == 1)
    f = c ^ (d & (b ^ c));
  else if constexpr (R == 2)
    f = b ^ c ^ d;
  else
    f = c ^ (b | ~d);
  // The sums are meant to wrap modulo 2^32, which unsigned arithmetic guarantees.
  a = b + RotateLeft(a + f + sine + word, shift);
}

void Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // Four steps of a round: the words at g0..g3, sine entries from i on, the round's shifts.
  const auto four = [&]<int R>(int i, int g0, int g1, int g2, int g3, int s0, int s1, int s2, int s3) {
    // The four variables change roles from step to step instead of being moved. After four steps
    // each has been replaced once and the roles are back where they began, so the next call can
    // start with a again.
    Step<R>(a, b, c, d, x[g0], kSineTable[i], s0);
    Step<R>(d, a, b, c, x[g1], kSineTable[i + 1], s1);
    Step<R>(c, d, a, b, x[g2], kSineTable[i + 2], s2);
    Step<R>(b, c, d, a, x[g3], kSineTable[i + 3], s3);
  };
  four.operator()<0>(0, 0, 1, 2, 3, 7, 12, 17, 22);
  four.operator()<0>(4, 4, 5, 6, 7, 7, 12, 17, 22);
  four.operator()<0>(8, 8, 9, 10, 11, 7, 12, 17, 22);
  four.operator()<0>(12, 12, 13, 14, 15, 7, 12, 17, 22);
  // From here on the word order is a formula of step i, modulo 16: 5i + 1 in round 1, 3i + 5 in
  // round 2, 7i in round 3. Step 17, for example, takes word 86 mod 16 = 6.
  four.operator()<1>(16, 1, 6, 11, 0, 5, 9, 14, 20);
  four.operator()<1>(20, 5, 10, 15, 4, 5, 9, 14, 20);
  four.operator()<1>(24, 9, 14, 3, 8, 5, 9, 14, 20);
  four.operator()<1>(28, 13, 2, 7, 12, 5, 9, 14, 20);
  four.operator()<2>(32, 5, 8, 11, 14, 4, 11, 16, 23);
  four.operator()<2>(36, 1, 4, 7, 10, 4, 11, 16, 23);
  four.operator()<2>(40, 13, 0, 3, 6, 4, 11, 16, 23);
  four.operator()<2>(44, 9, 12, 15, 2, 4, 11, 16, 23);
  four.operator()<3>(48, 0, 7, 14, 5, 6, 10, 15, 21);
  four.operator()<3>(52, 12, 3, 10, 1, 6, 10, 15, 21);
  four.operator()<3>(56, 8, 15, 6, 13, 6, 10, 15, 21);
  four.operator()<3>(60, 4, 11, 2, 9, 6, 10, 15, 21);
  // Adding to the old state, not replacing it, chains this block to all blocks before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

constexpr uint32_t kInitialState[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

void MD5Init(TMD5Context& context) {
  std::memcpy(context.State, kInitialState, sizeof context.State);
  context.Count[0] = context.Count[1] = 0;
  std::memset(context.Buffer, 0, sizeof context.Buffer);
}

void MD5Update(TMD5Context& context, const void* bytes, size_t count) {
  const uint8_t* input = static_cast<const uint8_t*>(bytes);
  // Count is in bits, so the shift gives bytes and the mask the fill of Buffer, 0..63.
  size_t used = (context.Count[0] >> 3) & 0x3f;
  // Both halves are joined so that a carry reaches the high word: 0xfffffff8 bits plus one byte
  // gives low 0 and high 1.
  const uint64_t bits = (uint64_t(context.Count[1]) << 32 | context.Count[0]) + (uint64_t(count) << 3);
  context.Count[0] = uint32_t(bits);
  context.Count[1] = uint32_t(bits >> 32);

  size_t i = 0;
  const size_t room = 64 - used;
  // With 60 bytes pending and 70 new ones, 4 complete the buffer, 64 are hashed straight from the
  // input and the last 2 are kept at the buffer's start.
  if (count >= room) {
    std::memcpy(context.Buffer + used, input, room);
    Transform(context.State, context.Buffer);
    for (i = room; i + 63 < count; i += 64) Transform(context.State, input + i);
    used = 0;
  }
  if (count > i) std::memcpy(context.Buffer + used, input + i, count - i);
}

void MD5Final(TMD5Context& context, TMD5Digest& digest) {
  uint8_t length[8];
  // The length must be saved before padding, because MD5Update counts the padding bytes too.
  StoreLE32(length, context.Count[0]);
  StoreLE32(length + 4, context.Count[1]);
  const size_t used = (context.Count[0] >> 3) & 0x3f;
  // Brings the total to 56 modulo 64, so that the 8 length bytes end a block: 55 pending bytes get
  // 1 byte of padding, 56 get 64, which is all kPadding holds.
  const size_t pad = used < 56 ? 56 - used : 120 - used;
  static constexpr uint8_t kPadding[64] = {0x80};
  MD5Update(context, kPadding, pad);
  MD5Update(context, length, 8);
  for (int i = 0; i < 4; ++i) StoreLE32(digest.data() + 4 * i, context.State[i]);
  // The context now holds zeros, not the initial state, so it needs MD5Init before further use.
  std::memset(&context, 0, sizeof context);
}

void MD5Buffer(const void* bytes, size_t count, TMD5Digest& digest) {
  // In one pass: whole blocks straight from the input, the rest and the padding in one or two
  // blocks of a local copy, without a context's buffering.
  const uint8_t* input = static_cast<const uint8_t*>(bytes);
  uint32_t state[4];
  std::memcpy(state, kInitialState, sizeof state);
  size_t i = 0;
  for (; i + 64 <= count; i += 64) Transform(state, input + i);
  const size_t rest = count - i;
  // The 0x80 byte and the length take 9 bytes, so a rest of up to 55 fits one block and 56 to 63
  // need two.
  const size_t tail = rest < 56 ? 64 : 128;
  uint8_t last[128];
  // Empty input may come with a null pointer, which memcpy must not be given even for zero bytes.
  if (rest > 0) std::memcpy(last, input + i, rest);
  last[rest] = 0x80;
  // Zeros fill the gap up to the length field: none for a rest of 55, 63 for a rest of 56.
  std::memset(last + rest + 1, 0, tail - 8 - rest - 1);
  const uint64_t bits = uint64_t(count) << 3;
  StoreLE32(last + tail - 8, uint32_t(bits));
  StoreLE32(last + tail - 4, uint32_t(bits >> 32));
  Transform(state, last);
  if (tail == 128) Transform(state, last + 64);
  for (int k = 0; k < 4; ++k) StoreLE32(digest.data() + 4 * k, state[k]);
}

void MD5String(std::string_view text, TMD5Digest& digest) { MD5Buffer(text.data(), text.size(), digest); }

TMD5Digest MD5Of(std::string_view text) {
  TMD5Digest digest;
  MD5String(text, digest);
  return digest;
}

bool DigestsEqual(const TMD5Digest& a, const TMD5Digest& b) {
  for (int i = 0; i < 16; i += 4)
    if (LoadLE32(a.data() + i) != LoadLE32(b.data() + i)) return false;
  return true;
}

}  // namespace tavrix

/*
 * Enciphers and deciphers 8-byte blocks with Blowfish, singly or chained. BlowfishInit must come
 * first: it mixes the key into the P-array and S-boxes, which the block functions then only read.
 * The chained calls wrap the block functions and keep the last ciphertext block in Chain, so
 * blocks must be deciphered in the order they were enciphered, from the same vector. BlowfishReset
 * starts another chain without repeating the key setup.
 */
#include "engine/core/blowfish.h"

#include <cstring>
#include <utility>

#include "engine/core/blowfish_tables.h"

namespace tavrix {

namespace {

uint32_t ReadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void WriteBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Each byte of x picks an entry from its own S-box: 0x01020304 uses S[0][1], S[1][2], S[2][3] and
// S[3][4]. The sums wrap modulo 2^32.
uint32_t Feistel(const TBlowfishContext& c, uint32_t x) {
  return ((c.S[0][x >> 24] + c.S[1][(x >> 16) & 0xff]) ^ c.S[2][(x >> 8) & 0xff]) + c.S[3][x & 0xff];
}

// The sixteen rounds; deciphering runs the same rounds with the P-array reversed.
void RunRounds(const TBlowfishContext& c, uint32_t& left, uint32_t& right, bool decipher) {
  auto p = [&](int i) { return c.P[decipher ? 17 - i : i]; };
  uint32_t l = left, r = right;
  for (int i = 0; i < 16; ++i) {
    l ^= p(i);
    r ^= Feistel(c, l);
    std::swap(l, r);
  }
  // Takes back the last round's swap before the two remaining P words are mixed in.
  std::swap(l, r);
  r ^= p(16);
  l ^= p(17);
  left = l;
  right = r;
}

void EncipherHalves(const TBlowfishContext& c, uint32_t& left, uint32_t& right) { RunRounds(c, left, right, false); }

}  // namespace

void BlowfishInit(TBlowfishContext& context, const uint8_t* key, size_t key_length, const uint8_t* init_vector) {
  std::memcpy(context.P, kBlowfishInitialP, sizeof context.P);
  std::memcpy(context.S, kBlowfishInitialS, sizeof context.S);
  if (key_length > 0) {
    size_t position = 0;
    for (int i = 0; i < 18; ++i) {
      uint32_t word = 0;
      for (int k = 0; k < 4; ++k) {
        // The key bytes repeat: a key A, B, C gives the words ABCA, BCAB, CABC. Eighteen words
        // take 72 bytes, so key bytes past those have no effect.
        word = word << 8 | key[position];
        position = (position + 1) % key_length;
      }
      context.P[i] ^= word;
    }
  }
  // Both halves carry over from one encipherment to the next, and each result is stored before the
  // tables are used again: 9 runs replace P, then 512 the S-boxes. Another order would give other
  // tables.
  uint32_t left = 0, right = 0;
  for (int i = 0; i < 18; i += 2) {
    EncipherHalves(context, left, right);
    context.P[i] = left;
    context.P[i + 1] = right;
  }
  for (auto& box : context.S) {
    for (int i = 0; i < 256; i += 2) {
      EncipherHalves(context, left, right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
  if (init_vector)
    std::memcpy(context.InitVector, init_vector, 8);
  else
    std::memset(context.InitVector, 0, 8);
  std::memcpy(context.Chain, context.InitVector, 8);
}

void BlowfishEncryptBlock(const TBlowfishContext& context, const uint8_t in[8], uint8_t out[8]) {
  uint32_t left = ReadBE32(in), right = ReadBE32(in + 4);
  EncipherHalves(context, left, right);
  WriteBE32(out, left);
  WriteBE32(out + 4, right);
}

void BlowfishDecryptBlock(const TBlowfishContext& context, const uint8_t in[8], uint8_t out[8]) {
  uint32_t left = ReadBE32(in), right = ReadBE32(in + 4);
  RunRounds(context, left, right, true);
  WriteBE32(out, left);
  WriteBE32(out + 4, right);
}

void BlowfishEncryptCBC(TBlowfishContext& context, const uint8_t in[8], uint8_t out[8]) {
  uint8_t mixed[8];
  XorBytes(in, context.Chain, mixed, 8);
  BlowfishEncryptBlock(context, mixed, out);
  std::memcpy(context.Chain, out, 8);
}

void BlowfishDecryptCBC(TBlowfishContext& context, const uint8_t in[8], uint8_t out[8]) {
  uint8_t cipher[8];
  // Saved first because writing `out` may overwrite `in`, and the next block needs this
  // ciphertext.
  std::memcpy(cipher, in, 8);
  uint8_t plain[8];
  BlowfishDecryptBlock(context, cipher, plain);
  XorBytes(plain, context.Chain, out, 8);
  std::memcpy(context.Chain, cipher, 8);
}

void BlowfishReset(TBlowfishContext& context) { std::memcpy(context.Chain, context.InitVector, 8); }

void XorBytes(const uint8_t* source, const uint8_t* mask, uint8_t* destination, size_t count) {
  for (size_t i = 0; i < count; ++i) destination[i] = source[i] ^ mask[i];
}

}  // namespace tavrix

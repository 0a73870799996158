// Blowfish block cipher (64-bit blocks, 16 rounds) with cipher-block chaining from an 8-byte
// initialisation vector. The two halves of a block are big-endian 32-bit numbers, the
// published convention. A context is used by one caller at a time: its chaining block
// changes with every block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrix {

// 4,184 bytes: vector, chaining block, S-boxes, P-array.
struct TBlowfishContext {
  uint8_t InitVector[8];
  uint8_t Chain[8];
  uint32_t S[4][256];
  uint32_t P[18];
};

// Standard key schedule. `key_length` must not be 0. Without a vector both the vector and the
// chaining block are zero.
void BlowfishInit(TBlowfishContext& context, const uint8_t* key, size_t key_length,
                  const uint8_t* init_vector = nullptr);

void BlowfishEncryptBlock(const TBlowfishContext& context, const uint8_t in[8], uint8_t out[8]);
void BlowfishDecryptBlock(const TBlowfishContext& context, const uint8_t in[8], uint8_t out[8]);

// CBC steps; `in` and `out` may be the same buffer.
void BlowfishEncryptCBC(TBlowfishContext& context, const uint8_t in[8], uint8_t out[8]);
void BlowfishDecryptCBC(TBlowfishContext& context, const uint8_t in[8], uint8_t out[8]);

// Starts the chain from the initialisation vector again.
void BlowfishReset(TBlowfishContext& context);

// destination[i] = source[i] ^ mask[i]
void XorBytes(const uint8_t* source, const uint8_t* mask, uint8_t* destination, size_t count);

}  // namespace tavrix

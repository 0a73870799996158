// MD5 message digest (RFC 1321). The engine fingerprints its signature, passwords, cipher
// keys and records with it. No global state: every call works on the caller's context.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrix {

using TMD5Digest = std::array<uint8_t, 16>;

// 88 bytes, owned by the caller: state, bit count (low word first) and the pending input.
struct TMD5Context {
  uint32_t State[4];
  uint32_t Count[2];
  uint8_t Buffer[64];
};

void MD5Init(TMD5Context& context);
void MD5Update(TMD5Context& context, const void* bytes, size_t count);
// Writes the digest and zero-fills the context.
void MD5Final(TMD5Context& context, TMD5Digest& digest);

void MD5Buffer(const void* bytes, size_t count, TMD5Digest& digest);
// Digest of the text's bytes only: no terminator, no length prefix.
void MD5String(std::string_view text, TMD5Digest& digest);
TMD5Digest MD5Of(std::string_view text);

bool DigestsEqual(const TMD5Digest& a, const TMD5Digest& b);

}  // namespace tavrix

/*
 * Counts matching leading bytes and trailing zero bytes of keys under one shared cap, and clears
 * buffers.
 */
#include "engine/lib/key_bytes.h"

#include <algorithm>

namespace tavrix {

namespace {

constexpr int kMaxKeyByteCount = 254;

size_t Limit(int count, size_t size) {
  // A negative count must be caught before the cast, which would turn it into a huge size.
  if (count <= 0) return 0;
  return std::min({static_cast<size_t>(count), static_cast<size_t>(kMaxKeyByteCount), size});
}

}  // namespace

int CommonPrefixLength(std::span<const uint8_t> a, std::span<const uint8_t> b, int count) {
  const size_t limit = Limit(count, std::min(a.size(), b.size()));
  size_t n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  return static_cast<int>(n);
}

int TrailingZeroCount(std::span<const uint8_t> key, int count) {
  // The limit never exceeds the key's size, so the backward index stays inside it; an empty key
  // gives 0.
  const size_t limit = Limit(count, key.size());
  size_t n = 0;
  while (n < limit && key[key.size() - 1 - n] == 0) ++n;
  return static_cast<int>(n);
}

void ZeroFill(std::span<uint8_t> buffer) { std::fill(buffer.begin(), buffer.end(), uint8_t{0}); }

}  // namespace tavrix

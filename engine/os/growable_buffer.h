// A heap block with its 32-bit size, grown on demand by the engine's buffers (message
// blocks, record bitmaps). Bytes that the block gains are always zero.
#pragma once

#include <cstdint>

namespace tavrix {

class TGrowableBuffer {
 public:
  TGrowableBuffer() = default;
  ~TGrowableBuffer();
  TGrowableBuffer(const TGrowableBuffer&) = delete;
  TGrowableBuffer& operator=(const TGrowableBuffer&) = delete;
  TGrowableBuffer(TGrowableBuffer&& other) noexcept;
  TGrowableBuffer& operator=(TGrowableBuffer&& other) noexcept;

  // A size above the current one grows the block (new bytes zero); a smaller positive size
  // shrinks it only when `may_shrink`; 0 or below frees it. Throws std::bad_alloc.
  void ResizeBuffer(int32_t new_size, bool may_shrink);
  // Frees the block.
  void FreeMemAndNil();

  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  int32_t Size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  int32_t size_ = 0;
};

// n when it is a multiple of m, else the next multiple of m above it (m > 0).
// Negative n rounds toward zero: -3 to 0, -9 to -8.
constexpr int64_t RoundUpToMultiple(int64_t n, int64_t m) {
  const int64_t rest = ((n % m) + m) % m;
  return rest == 0 ? n : n + (m - rest);
}

}  // namespace tavrix

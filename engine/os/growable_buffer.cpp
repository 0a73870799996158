/*
 * Owns one malloc-family block and its size, which change together: no block means null and size
 * 0. Resizing may move the block, so pointers taken from Data() earlier must be fetched again.
 */
#include "engine/os/growable_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace tavrix {

TGrowableBuffer::~TGrowableBuffer() { std::free(data_); }

TGrowableBuffer::TGrowableBuffer(TGrowableBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

TGrowableBuffer& TGrowableBuffer::operator=(TGrowableBuffer&& other) noexcept {
  // On self-assignment the free would destroy the very block being taken over.
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void TGrowableBuffer::ResizeBuffer(int32_t new_size, bool may_shrink) {
  if (new_size <= 0) {
    FreeMemAndNil();
    return;
  }
  if (new_size == size_ || (new_size < size_ && !may_shrink)) return;
  void* grown = std::realloc(data_, static_cast<size_t>(new_size));
  // A failed realloc keeps the old block, and both members still describe it.
  if (!grown) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(grown);
  // Needs the old size_: growing 16 to 24 clears bytes 16..23.
  if (new_size > size_) std::memset(data_ + size_, 0, static_cast<size_t>(new_size - size_));
  size_ = new_size;
}

void TGrowableBuffer::FreeMemAndNil() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace tavrix

// The bytes of one result value: up to 16 bytes (integers, floats, money, dates and times, short
// texts) are held inside the object, longer values in a heap block of their own. A result of
// many rows holds its values without a heap block each. The members follow std::vector's
// where the code uses them; growing keeps the bytes, and new bytes are zero.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace tavrix {

class TValueBytes {
 public:
  static constexpr size_t kInline = 16;

  TValueBytes() = default;
  TValueBytes(const TValueBytes& other) { assign(other.data(), other.data() + other.size_); }
  TValueBytes(TValueBytes&& other) noexcept { Take(other); }
  TValueBytes& operator=(const TValueBytes& other) {
    if (this != &other) assign(other.data(), other.data() + other.size_);
    return *this;
  }
  TValueBytes& operator=(TValueBytes&& other) noexcept {
    if (this != &other) {
      Release();
      Take(other);
    }
    return *this;
  }
  ~TValueBytes() { Release(); }

  uint8_t* data() { return capacity_ > kInline ? Heap() : store_; }
  const uint8_t* data() const { return capacity_ > kInline ? Heap() : store_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + size_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size_; }
  uint8_t& operator[](size_t at) { return data()[at]; }
  uint8_t operator[](size_t at) const { return data()[at]; }

  void clear() { size_ = 0; }
  // `first`..`last` must not lie inside these bytes.
  template <std::contiguous_iterator Iterator>
    requires(sizeof(std::iter_value_t<Iterator>) == 1)
  void assign(Iterator first, Iterator last) {
    const size_t count = size_t(last - first);
    Reserve(count, false);
    if (count > 0) std::memcpy(data(), std::to_address(first), count);
    size_ = uint32_t(count);
  }
  void resize(size_t count) {
    Reserve(count, true);
    if (count > size_) std::memset(data() + size_, 0, count - size_);
    size_ = uint32_t(count);
  }
  void push_back(uint8_t byte) {
    Reserve(size_t(size_) + 1, true);
    data()[size_++] = byte;
  }

 private:
  // Room for `count` bytes; `keep`: the present bytes stay.
  void Reserve(size_t count, bool keep) {
    if (count <= capacity_) return;
    // Sizes are kept in 32 bits: a longer value is refused, not cut short.
    if (count > UINT32_MAX) throw std::length_error("value too long");
    const size_t capacity = std::min<size_t>(std::max<size_t>(count, size_t(capacity_) * 2), UINT32_MAX);
    auto* block = new uint8_t[capacity];
    if (keep && size_ > 0) std::memcpy(block, data(), size_);
    Release();
    SetHeap(block);
    capacity_ = uint32_t(capacity);
  }
  void Release() {
    if (capacity_ > kInline) delete[] Heap();
    capacity_ = kInline;
  }
  void Take(TValueBytes& other) {
    size_ = other.size_;
    capacity_ = other.capacity_;
    std::memcpy(store_, other.store_, capacity_ > kInline ? sizeof(uint8_t*) : size_);
    other.capacity_ = kInline;
    other.size_ = 0;
  }

  // The heap block's address is copied in and out of store_, so the object needs only 4-byte
  // alignment: a value with its NULL flag takes 28 bytes.
  uint8_t* Heap() const {
    uint8_t* block;
    std::memcpy(&block, store_, sizeof block);
    return block;
  }
  void SetHeap(uint8_t* block) { std::memcpy(store_, &block, sizeof block); }

  uint32_t size_ = 0;
  uint32_t capacity_ = kInline;  // past kInline: store_ holds the address of a heap block
  uint8_t store_[kInline];
};

}  // namespace tavrix

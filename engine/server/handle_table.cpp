// Wire handles: a keyed permutation of the issue count.
#include "engine/server/handle_table.h"

#include <random>
#include <stdexcept>

namespace tavrix {

namespace {

// Mixes a 16-bit half with a round key (any function will do: the Feistel rounds around it
// make the whole a permutation).
uint32_t Round(uint32_t half, uint64_t key) {
  uint64_t x = (half + key) * 0x9E3779B97F4A7C15ull;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  return static_cast<uint32_t>(x & 0xFFFF);
}

}  // namespace

THandleTable::THandleTable() {
  std::random_device device;
  for (uint64_t& key : keys_) key = (uint64_t{device()} << 32) | device();
}

uint32_t THandleTable::Permute(uint32_t count) const {
  uint32_t left = count >> 16, right = count & 0xFFFF;
  for (const uint64_t key : keys_) {
    const uint32_t next = left ^ Round(right, key);
    left = right;
    right = next;
  }
  return (left << 16) | right;
}

uint32_t THandleTable::Add(void* object, THandleKind kind) {
  std::lock_guard guard(lock_);
  uint32_t handle = 0;
  while (handle == 0) {
    if (issued_ > UINT32_MAX) throw std::length_error("every handle has been issued");
    handle = Permute(static_cast<uint32_t>(issued_++));
  }
  live_.emplace(handle, TEntry{object, kind});
  return handle;
}

void* THandleTable::Find(uint32_t handle, THandleKind kind) const {
  std::lock_guard guard(lock_);
  const auto found = live_.find(handle);
  return found != live_.end() && found->second.Kind == kind ? found->second.Object : nullptr;
}

void THandleTable::Set(uint32_t handle, void* object) {
  std::lock_guard guard(lock_);
  const auto found = live_.find(handle);
  if (found != live_.end()) found->second.Object = object;
}

void THandleTable::Remove(uint32_t handle) {
  std::lock_guard guard(lock_);
  live_.erase(handle);
}

size_t THandleTable::Count() const {
  std::lock_guard guard(lock_);
  return live_.size();
}

}  // namespace tavrix

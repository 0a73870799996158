// Handles that name server objects on the wire: 32-bit numbers that look random, never 0,
// never issued twice by one table, so a stale handle can never reach a newer object. The wire
// never carries a pointer; a handle is looked up here with the kind the request expects.
//
// A handle is a count of the handles issued so far, passed through a permutation of the 32-bit
// numbers keyed at random per table: distinct counts give distinct handles, so nothing issued
// has to be remembered once it is released.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace tavrix {

enum class THandleKind : uint8_t { Session, Directory, Cursor, BlobBuffer, Statement, Filter };

class THandleTable {
 public:
  THandleTable();
  // A fresh handle for `object`. Raises std::length_error once every 32-bit number was issued.
  uint32_t Add(void* object, THandleKind kind);
  // The object, or null when the handle is unknown, released or of another kind.
  void* Find(uint32_t handle, THandleKind kind) const;
  // Points a live handle at another object.
  void Set(uint32_t handle, void* object);
  void Remove(uint32_t handle);
  size_t Count() const;

 private:
  uint32_t Permute(uint32_t count) const;

  struct TEntry {
    void* Object;
    THandleKind Kind;
  };
  mutable std::mutex lock_;
  std::array<uint64_t, 4> keys_{};
  uint64_t issued_ = 0;
  std::unordered_map<uint32_t, TEntry> live_;
};

}  // namespace tavrix

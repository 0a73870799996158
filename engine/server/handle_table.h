// Handles that name server objects on the wire: random 32-bit numbers, never 0, never issued
// twice by one table, so a stale handle can never reach a newer object. The wire never
// carries a pointer; a handle is looked up here with the kind the request expects.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>
#include <unordered_map>
#include <unordered_set>

namespace tavrix {

enum class THandleKind : uint8_t { Session, Directory, Cursor, BlobBuffer, Statement };

class THandleTable {
 public:
  THandleTable();
  // A fresh handle for `object`.
  uint32_t Add(void* object, THandleKind kind);
  // The object, or null when the handle is unknown, released or of another kind.
  void* Find(uint32_t handle, THandleKind kind) const;
  // Points a live handle at another object.
  void Set(uint32_t handle, void* object);
  void Remove(uint32_t handle);
  size_t Count() const;

 private:
  struct TEntry {
    void* Object;
    THandleKind Kind;
  };
  mutable std::mutex lock_;
  std::mt19937 random_;
  std::unordered_map<uint32_t, TEntry> live_;
  std::unordered_set<uint32_t> issued_;
};

}  // namespace tavrix

// Random never-reused wire handles.
#include "engine/server/handle_table.h"

namespace tavrix {

THandleTable::THandleTable() : random_(std::random_device{}()) {}

uint32_t THandleTable::Add(void* object, THandleKind kind) {
  std::lock_guard guard(lock_);
  uint32_t handle = 0;
  do {
    handle = static_cast<uint32_t>(random_());
  } while (handle == 0 || !issued_.insert(handle).second);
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

// TMemoryFile: a file kept wholly in memory, for the tables of the in-memory database. It
// lives as long as the registry keeps it, so its data survives the closing of every handle.
//
// The bytes live in zero-filled blocks of 65,528 bytes (byte i in block i / 65,528 at
// offset i % 65,528); a growing file only appends blocks, so no data moves and no single
// allocation grows with the file. Byte-range locks are the base class's in-process list.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/base_file.h"

namespace tavrix {

inline constexpr uint32_t kMemoryFileBlockSize = 65528;
// No in-memory file grows beyond the largest table file the engine allows.
inline constexpr int64_t kMaxMemoryFileSize = 128'000'000'000;

class TMemoryFile : public TBaseFile {
 public:
  explicit TMemoryFile(TDataEngine* engine) : TBaseFile(engine) {}
  ~TMemoryFile() override;

  // Drops every block, then acts as the base.
  int32_t CreateFile() override;
  int32_t Read(uint32_t handle, void* buffer, uint32_t count) override;
  // -1 when the memory for the new end cannot be had.
  int32_t Write(uint32_t handle, const void* buffer, uint32_t count) override;

  // n <= 0 frees every block; otherwise appends zero-filled blocks until n bytes fit.
  // False when the memory cannot be had or n exceeds kMaxMemoryFileSize (nothing changes then).
  bool ResizeBlocks(int64_t n);
  int64_t AllocatedSize() const { return static_cast<int64_t>(blocks_.size()) * kMemoryFileBlockSize; }

 private:
  void CopyOut(uint64_t at, uint8_t* out, uint32_t count) const;
  void CopyIn(uint64_t at, const uint8_t* in, uint32_t count);
  void Clear(uint64_t at, uint64_t count);

  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

}  // namespace tavrix

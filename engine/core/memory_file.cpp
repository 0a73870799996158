/*
 * Keeps a file's bytes in equal blocks, while the base class's calls deal with handles, positions
 * and results. Read asks the base first and then copies what it granted; Write secures blocks
 * first, then calls the base, then copies. CreateFile, Read and Write hold Section() throughout;
 * ResizeBlocks and the copy helpers take no lock themselves.
 */
#include "engine/core/memory_file.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>

namespace tavrix {

TMemoryFile::~TMemoryFile() = default;

bool TMemoryFile::ResizeBlocks(int64_t n) {
  if (n <= 0) {
    blocks_.clear();
    return true;
  }
  if (n > kMaxMemoryFileSize) return false;
  // Rounds up: 65,528 bytes need one block, 65,529 need two. A smaller n never drops blocks, short
  // of n <= 0.
  const uint64_t wanted = (static_cast<uint64_t>(n) + kMemoryFileBlockSize - 1) / kMemoryFileBlockSize;
  if (wanted <= blocks_.size()) return true;
  try {
    // New blocks are gathered apart, so a failed allocation frees them and leaves blocks_
    // untouched. The reserve below makes the final moves unable to throw.
    std::vector<std::unique_ptr<uint8_t[]>> added;
    added.reserve(wanted - blocks_.size());
    for (uint64_t i = blocks_.size(); i < wanted; ++i) added.push_back(std::make_unique<uint8_t[]>(kMemoryFileBlockSize));
    blocks_.reserve(wanted);
    for (auto& block : added) blocks_.push_back(std::move(block));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

void TMemoryFile::CopyOut(uint64_t at, uint8_t* out, uint32_t count) const {
  // Each pass stops at a block's end: 20 bytes at 65,520 take 8 from block 0 and 12 from block 1.
  // The blocks must exist, as nothing here checks the range.
  while (count > 0) {
    const uint64_t offset = at % kMemoryFileBlockSize;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, kMemoryFileBlockSize - offset));
    std::memcpy(out, blocks_[at / kMemoryFileBlockSize].get() + offset, n);
    at += n;
    out += n;
    count -= n;
  }
}

void TMemoryFile::CopyIn(uint64_t at, const uint8_t* in, uint32_t count) {
  while (count > 0) {
    const uint64_t offset = at % kMemoryFileBlockSize;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, kMemoryFileBlockSize - offset));
    std::memcpy(blocks_[at / kMemoryFileBlockSize].get() + offset, in, n);
    at += n;
    in += n;
    count -= n;
  }
}

void TMemoryFile::Clear(uint64_t at, uint64_t count) {
  while (count > 0) {
    const uint64_t offset = at % kMemoryFileBlockSize;
    const uint64_t n = std::min<uint64_t>(count, kMemoryFileBlockSize - offset);
    std::memset(blocks_[at / kMemoryFileBlockSize].get() + offset, 0, n);
    at += n;
    count -= n;
  }
}

int32_t TMemoryFile::CreateFile() {
  std::lock_guard lock(Section());
  ResizeBlocks(0);
  return TBaseFile::CreateFile();
}

int32_t TMemoryFile::Read(uint32_t handle, void* buffer, uint32_t count) {
  std::lock_guard lock(Section());
  const int32_t n = TBaseFile::Read(handle, buffer, count);
  if (n > 0) {
    // The base has moved the position past the bytes read, so they start n before it.
    const int64_t end = HandleEntry(handle)->Position;
    CopyOut(static_cast<uint64_t>(end - n), static_cast<uint8_t*>(buffer), static_cast<uint32_t>(n));
  }
  return n;
}

int32_t TMemoryFile::Write(uint32_t handle, const void* buffer, uint32_t count) {
  std::lock_guard lock(Section());
  TFileHandleEntry* entry = HandleEntry(handle);
  if (entry == nullptr) return 0;
  // Checked before new_end is computed, so that the sum cannot overflow; a larger count would not
  // fit the int32_t result.
  if (count > INT32_MAX || entry->Position < 0 || entry->Position > INT64_MAX - static_cast<int64_t>(count))
    return -1;
  // Taken before the base's Write, since the clearing below needs the size from before the cut.
  const uint64_t old_size = size_;
  const int64_t new_end = entry->Position + count;
  // Blocks first, so that a failed allocation leaves the file as it was.
  if (new_end > static_cast<int64_t>(old_size) && !ResizeBlocks(new_end)) return -1;
  if (count == 0) {
    // Shortening keeps the blocks but not their bytes: the file reads back zeros past its
    // end when it grows again, as a disk file does.
    if (entry->Position == 0)
      ResizeBlocks(0);
    else if (static_cast<uint64_t>(entry->Position) < old_size)
      Clear(static_cast<uint64_t>(entry->Position), old_size - static_cast<uint64_t>(entry->Position));
    return TBaseFile::Write(handle, buffer, 0);
  }
  const int32_t n = TBaseFile::Write(handle, buffer, count);
  if (n > 0) CopyIn(static_cast<uint64_t>(new_end - n), static_cast<const uint8_t*>(buffer), static_cast<uint32_t>(n));
  return n;
}

}  // namespace tavrix

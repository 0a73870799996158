// The byte ranges one OS file handle holds locked, as the handle's own list: the system does
// not report a handle's own locks to it, and a lock, an unlock or a look at a range is decided
// against this list before any system call.
//
// Ranges are kept from the highest offset down (record locks are taken downwards as records
// follow each other), never overlapping, in chunks of at most kChunkLimit entries: a lock
// below every held one is added at the end at once, any other lock or an unlock is two binary
// searches and moves at most a chunk's entries, and nothing is allocated for a range of its
// own. One thread at a time (the handle table's mutex).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrix::os_detail {

class TLockedRanges {
 public:
  static constexpr size_t kChunkLimit = 64;

  // Ranges are the bytes offset..end, both included.
  // True when a held range shares a byte with the range.
  bool Overlaps(uint64_t offset, uint64_t end) const;
  // Adds the range, which must overlap no held range.
  void Add(uint64_t offset, uint64_t end);
  // True when the range is exactly a held one.
  bool Holds(uint64_t offset, uint64_t end) const;
  // Removes the held range that is exactly this one; false, changing nothing, when there is none.
  bool Remove(uint64_t offset, uint64_t end);
  // Removes every held byte inside the range: ranges reaching across its ends keep their
  // parts outside it.
  void Cut(uint64_t offset, uint64_t end);
  size_t Count() const;

 private:
  // A range with its offsets complemented (~end, ~offset), so that the order kept is ascending.
  struct TRange {
    uint64_t first, last;
  };
  using TChunk = std::vector<TRange>;

  void Insert(TRange range);
  // Joins each two neighbouring chunks among chunks from..to that hold half a chunk or less
  // between them: however unlocks thin the list out, every two neighbours hold more than half
  // a chunk, and the list stays within about 64 bytes a held range.
  void JoinSmall(size_t from, size_t to);
  // The first chunk whose last range ends at or after `at`; chunks_.size() when none does.
  size_t ChunkAt(uint64_t at) const;
  // In a chunk, the first range that ends at or after `at`.
  template <typename Chunk>
  static auto RangeAt(Chunk& chunk, uint64_t at) {
    return std::partition_point(chunk.begin(), chunk.end(), [at](const TRange& range) { return range.last < at; });
  }

  std::vector<TChunk> chunks_;  // in order, none empty
};

}  // namespace tavrix::os_detail

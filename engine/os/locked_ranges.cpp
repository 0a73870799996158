/*
 * Keeps a handle's locked ranges in sorted chunks and finds them by two binary searches, ChunkAt
 * for the chunk and RangeAt inside it. Public methods turn offset..end into ~end..~offset, so
 * offset must not exceed end; Insert and the parts left by Cut already use that form. Every change
 * must leave the ranges sorted and disjoint and no chunk empty, since the searches rely on all
 * three.
 */
#include "engine/os/locked_ranges.h"

#include <algorithm>
#include <iterator>

namespace tavrix::os_detail {

size_t TLockedRanges::ChunkAt(uint64_t at) const {
  // Reads back() of the chunks it probes, which is why an emptied chunk may not stay in the list.
  const auto found = std::partition_point(chunks_.begin(), chunks_.end(),
                                          [at](const TChunk& chunk) { return chunk.back().last < at; });
  return size_t(found - chunks_.begin());
}

bool TLockedRanges::Overlaps(uint64_t offset, uint64_t end) const {
  const uint64_t first = ~end, last = ~offset;
  if (chunks_.empty() || first > chunks_.back().back().last) return false;
  // The test above guarantees that a chunk is found. Only the first range ending at or after
  // `first` matters: if it starts beyond `last`, so do all later ones.
  return RangeAt(chunks_[ChunkAt(first)], first)->first <= last;
}

bool TLockedRanges::Holds(uint64_t offset, uint64_t end) const {
  const uint64_t first = ~end, last = ~offset;
  const size_t c = ChunkAt(first);
  if (c == chunks_.size()) return false;
  const auto range = RangeAt(chunks_[c], first);
  return range->first == first && range->last == last;
}

void TLockedRanges::Add(uint64_t offset, uint64_t end) { Insert({~end, ~offset}); }

void TLockedRanges::Insert(TRange range) {
  const uint64_t first = range.first, last = range.last;
  if (chunks_.empty() || (first > chunks_.back().back().last && chunks_.back().size() == kChunkLimit)) {
    chunks_.push_back({range});
    return;
  }
  if (first > chunks_.back().back().last) {
    chunks_.back().push_back(range);
    return;
  }
  const size_t c = std::min(ChunkAt(first), chunks_.size() - 1);
  TChunk& chunk = chunks_[c];
  const auto at = RangeAt(chunk, first);
  if (chunk.size() < kChunkLimit) {
    chunk.insert(at, {first, last});
    return;
  }
  // A full chunk: a range before its first goes at the end of the chunk before (a chunk of
  // its own when that one is full too), one inside splits it.
  TChunk added;
  // The new range lies between the previous chunk's last range and this chunk's first, so either
  // place keeps the order.
  if (at == chunk.begin()) {
    if (c > 0 && chunks_[c - 1].size() < kChunkLimit) {
      chunks_[c - 1].push_back(range);
      return;
    }
    added.push_back({first, last});
    chunks_.insert(chunks_.begin() + std::ptrdiff_t(c), std::move(added));
  } else {
    const size_t index = size_t(at - chunk.begin());
    added.assign(chunk.begin() + std::ptrdiff_t(kChunkLimit / 2), chunk.end());
    chunk.resize(kChunkLimit / 2);
    // With a limit of 64 both halves get 32 entries: index 32 goes to the end of the lower half,
    // index 40 to place 8 of the upper.
    if (index <= kChunkLimit / 2) {
      chunk.insert(chunk.begin() + std::ptrdiff_t(index), {first, last});
    } else {
      added.insert(added.begin() + std::ptrdiff_t(index - kChunkLimit / 2), {first, last});
    }
    chunks_.insert(chunks_.begin() + std::ptrdiff_t(c) + 1, std::move(added));
  }
}

bool TLockedRanges::Remove(uint64_t offset, uint64_t end) {
  const uint64_t first = ~end, last = ~offset;
  const size_t c = ChunkAt(first);
  if (c == chunks_.size()) return false;
  TChunk& chunk = chunks_[c];
  const auto range = RangeAt(chunk, first);
  if (range->first != first || range->last != last) return false;
  chunk.erase(range);
  if (chunk.empty()) chunks_.erase(chunks_.begin() + std::ptrdiff_t(c));
  // Covers the pairs on both sides of the place that shrank.
  JoinSmall(c == 0 ? 0 : c - 1, c + 1);
  return true;
}

void TLockedRanges::Cut(uint64_t offset, uint64_t end) {
  const uint64_t first = ~end, last = ~offset;
  bool keep_low = false, keep_high = false;
  TRange low{}, high{};
  const size_t start = ChunkAt(first);
  size_t c = start;
  for (; c < chunks_.size(); ++c) {
    TChunk& chunk = chunks_[c];
    const auto from = RangeAt(chunk, first);
    const auto to = std::partition_point(from, chunk.end(), [last](const TRange& held) { return held.first <= last; });
    if (from == to) break;
    // The remainders are computed only when something sticks out, so first - 1 and last + 1 cannot
    // wrap. Cutting bytes 40..59 from a held 0..99 makes `low` the bytes 60..99 and `high` the
    // bytes 0..39, because complementing reverses the order.
    if (from->first < first) {
      keep_low = true;
      low = {from->first, first - 1};
    }
    if (std::prev(to)->last > last) {
      keep_high = true;
      high = {last + 1, std::prev(to)->last};
    }
    // Only when the erased part ran to the chunk's end can the span go on in the next chunk.
    const bool reaches_end = to == chunk.end();
    chunk.erase(from, to);
    if (!reaches_end) {
      ++c;
      break;
    }
  }
  chunks_.erase(std::remove_if(chunks_.begin() + std::ptrdiff_t(start), chunks_.begin() + std::ptrdiff_t(c),
                               [](const TChunk& chunk) { return chunk.empty(); }),
                chunks_.begin() + std::ptrdiff_t(c));
  // Inserting waits until the emptied chunks are gone, because Insert searches the list and may
  // add chunks that shift the indexes.
  if (keep_low) Insert(low);
  if (keep_high) Insert(high);
  // The chunks left at the span's ends, and those the two inserts may have added around them.
  JoinSmall(start == 0 ? 0 : start - 1, start + 4);
}

void TLockedRanges::JoinSmall(size_t from, size_t to) {
  if (chunks_.empty()) return;
  // Going downwards, an erase moves only chunks already visited, and a joined chunk is compared
  // again with the one before it.
  for (size_t c = std::min(to, chunks_.size() - 1); c > from; --c) {
    TChunk& before = chunks_[c - 1];
    if (before.size() + chunks_[c].size() > kChunkLimit / 2) continue;
    before.insert(before.end(), chunks_[c].begin(), chunks_[c].end());
    chunks_.erase(chunks_.begin() + std::ptrdiff_t(c));
  }
}

size_t TLockedRanges::Count() const {
  size_t count = 0;
  for (const TChunk& chunk : chunks_) count += chunk.size();
  return count;
}

}  // namespace tavrix::os_detail

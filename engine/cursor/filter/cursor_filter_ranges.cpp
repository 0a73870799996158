// TDataCursor: index ranges of filter conditions. Counting the keys between two keys costs two
// root-to-leaf descents (each node entry carries the records under it); a range becomes a
// record bitmap by one descent and a walk along the leaves. No record is read. Entries are read
// through the page as it is held (a leaf held packed keeps its entries in place): unpacking each
// cached leaf cost time and made it larger, which pushed pages out of the index cache.
// The leaves a walk reads are the index cache's walk items (TBufferedFile::SetColdReads). A
// range with a key test is counted by the same walk, without a bitmap.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index/index_tree.h"

namespace tavrix {

namespace {

constexpr int32_t kMaxRangeWalks = 16;

// Calls `each` with the positions first..last of the leaf whose keys the range's test accepts.
// A key beginning with the range's accepted start is taken without the test: up to 8 bytes are
// compared as one masked word when every entry holds 8 bytes past its has-value byte.
template <typename TEach>
void ForEachAcceptedEntry(const TKeyRange& range, const TPage& leaf, int32_t first, int32_t last, TEach each) {
  if (first > last) return;
  leaf.GetEntry(first);
  const int32_t stride = leaf.EntryStride();
  const uint8_t* entry = leaf.GetEntry(last) - size_t(last - first) * size_t(stride);
  const std::string& start = range.AcceptedStart;
  const size_t length = start.size();
  if (length > 0 && length <= 8 && stride > 8) {
    std::array<uint8_t, 8> mask_bytes{};
    std::fill_n(mask_bytes.begin(), length, uint8_t(0xFF));
    uint64_t mask = 0;
    uint64_t wanted = 0;
    std::memcpy(&mask, mask_bytes.data(), 8);
    std::memcpy(&wanted, start.data(), length);
    for (int32_t i = first; i <= last; ++i, entry += stride) {
      uint64_t got = 0;
      std::memcpy(&got, entry + 1, 8);
      if (((got ^ wanted) & mask) == 0 || range.Accept(entry)) each(i);
    }
    return;
  }
  for (int32_t i = first; i <= last; ++i, entry += stride)
    if ((length > 0 && std::memcmp(entry + 1, start.data(), length) == 0) || range.Accept(entry)) each(i);
}

}  // namespace

bool TDataCursor::TryKeyOrdinals(const uint8_t* low, const uint8_t* high, uint32_t& first_ordinal,
                                 uint32_t& last_ordinal) {
  const TIndexDescription& index = CurrentIndex();
  const int32_t length = index.GetKeySize();
  if (index.CompareKeys(low, high, length) > 0) {
    first_ordinal = last_ordinal = 0;
    return true;
  }
  TIndexTree& tree = IndexTree();
  for (const bool first : {true, false}) {
    TPage* page = nullptr;
    TPageHold hold{page};
    bool retry = false;
    uint32_t& result = first ? first_ordinal : last_ordinal;
    if (!ReadRootPage(page, retry)) {
      if (retry) return false;
      first_ordinal = last_ordinal = 0;
      return true;
    }
    uint32_t ordinal = 1;
    int32_t position = 1;
    for (int32_t depth = 1;; ++depth) {
      if (first)
        tree.CountBeforeKey(*page, ordinal, low, position);
      else
        tree.CountThroughKey(*page, ordinal, high, position);
      if (page->IsLeaf()) break;
      if (!DescendToChild(page, position, depth)) return false;
    }
    const uint8_t* entry = std::as_const(*page).GetEntry(position);
    if (first && index.CompareKeys(entry, low, length) < 0) {
      if (!tree.NextLeafPage(page, retry, position)) {
        if (retry) return false;
        result = 0;
        continue;
      }
      if (index.CompareKeys(std::as_const(*page).GetEntry(position), low, length) < 0) {
        result = 0;
        continue;
      }
      ++ordinal;
    } else if (!first && index.CompareKeys(entry, high, length) > 0) {
      if (!tree.PriorLeafPage(page, retry, position)) {
        if (retry) return false;
        result = 0;
        continue;
      }
      if (index.CompareKeys(std::as_const(*page).GetEntry(position), high, length) > 0) {
        result = 0;
        continue;
      }
      --ordinal;
    }
    result = ordinal;
  }
  return true;
}

uint32_t TDataCursor::CountKeysBetween(const uint8_t* low, const uint8_t* high) {
  if (IsNaturalOrder()) return 0;
  const bool caller_locked = ReadLocked();
  uint32_t first = 0;
  uint32_t last = 0;
  try {
    for (int32_t walk = 0; !TryKeyOrdinals(low, high, first, last); ++walk) {
      if (walk >= kMaxRangeWalks) RaiseIndexCorrupt();
      SaveChangeCounters();
    }
  } catch (...) {
    if (!caller_locked) ReadUnlockTable();
    throw;
  }
  if (!caller_locked) ReadUnlockTable();
  return first > 0 && last >= first ? last - first + 1 : 0;
}

uint32_t TDataCursor::CountKeysBetween(const TKeyRange& range) {
  return range.Empty ? 0 : CountKeysBetween(range.Low.data(), range.High.data());
}

void TDataCursor::RangeToBitmap(const uint8_t* low, const uint8_t* high, TRecordsBitmap& bitmap) {
  TKeyRange range;
  const int32_t length = GetKeySize();
  std::memcpy(range.Low.data(), low, size_t(length));
  std::memcpy(range.High.data(), high, size_t(length));
  RangeToBitmap(range, bitmap);
}

void TDataCursor::RangeToBitmap(const TKeyRange& range, TRecordsBitmap& bitmap) {
  WalkRange(range, [&] { bitmap.ClearAll(); },
            [&](const TPage& leaf, int32_t first, int32_t last) {
              if (!range.Accept) {
                leaf.ForEachEntryRef(first, last, [&](uint32_t slot) { bitmap.SetBit(int32_t(slot)); });
                return;
              }
              ForEachAcceptedEntry(range, leaf, first, last,
                                   [&](int32_t i) { bitmap.SetBit(int32_t(leaf.GetEntryRef(i))); });
            });
}

uint32_t TDataCursor::CountRangeByWalk(const TKeyRange& range) {
  uint32_t count = 0;
  WalkRange(range, [&] { count = 0; },
            [&](const TPage& leaf, int32_t first, int32_t last) {
              if (!range.Accept)
                count += uint32_t(last - first + 1);
              else
                ForEachAcceptedEntry(range, leaf, first, last, [&](int32_t) { ++count; });
            });
  return count;
}

void TDataCursor::WalkRange(const TKeyRange& range, const std::function<void()>& restart, const TRangeRun& run) {
  const bool caller_locked = ReadLocked();
  const uint8_t* low = range.Low.data();
  const uint8_t* high = range.High.data();
  try {
    const int32_t length = GetKeySize();
    for (int32_t walk = 0;; ++walk) {
      restart();
      if (range.Empty || IsNaturalOrder() || CompareKeys(low, high, length) > 0) break;
      if (walk >= kMaxRangeWalks) RaiseIndexCorrupt();
      TIndexTree& tree = IndexTree();
      TPage* page = nullptr;
      TPageHold hold{page};
      bool retry = false;
      if (!ReadRootPage(page, retry)) {
        if (retry) continue;
        break;
      }
      bool refused = false;
      int32_t position = 1;
      for (int32_t depth = 1;; ++depth) {
        tree.LowerBoundInPage(*page, position, low);
        if (page->IsLeaf()) break;
        if (!DescendToChild(page, position, depth)) {
          refused = true;
          break;
        }
      }
      if (refused) continue;
      // The leaves along the range are read once each: a range longer than the index cache
      // keeps part of them for the next walk and does not empty the cache.
      const TColdReads cold(Index());
      // Past the entries below the low key and, for an exclusive low bound, those equal to it.
      const auto before_range = [&](const uint8_t* entry) {
        return CompareKeys(entry, low, length) < 0 ||
               (range.LowExclusive > 0 && CompareKeys(entry, low, range.LowExclusive) == 0);
      };
      bool ended = false;
      while (before_range(std::as_const(*page).GetEntry(position))) {
        if (position < page->GetKeyCount()) {
          ++position;
        } else if (!tree.NextLeafPage(page, retry, position)) {
          ended = true;
          break;
        }
      }
      if (ended) {
        if (retry) continue;
        break;
      }
      if (range.HighExclusive == 0) {
        tree.WalkRangeRuns(page, retry, position, high, run);
        if (retry) continue;
        break;
      }
      // Up to the first entry equal to an exclusive high bound.
      for (;;) {
        const uint8_t* entry = std::as_const(*page).GetEntry(position);
        if (CompareKeys(entry, high, length) > 0 ||
            (range.HighExclusive > 0 && CompareKeys(entry, high, range.HighExclusive) == 0))
          break;
        run(*page, position, position);
        if (position < page->GetKeyCount()) {
          ++position;
        } else if (!tree.NextLeafPage(page, retry, position)) {
          break;
        }
      }
      if (retry) continue;
      break;
    }
  } catch (...) {
    if (!caller_locked) ReadUnlockTable();
    throw;
  }
  if (!caller_locked) ReadUnlockTable();
}

}  // namespace tavrix

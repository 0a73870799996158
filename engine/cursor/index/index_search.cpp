// TIndexTree: the root, descents, in-page searches, leaf neighbours, range walks and the
// verifying walks.
#include <algorithm>

#include "engine/cursor/index/index_tree.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

// Finds keys, ordinals and ranges in a B+-tree and checks the tree's structure. A descent starts
// at ReadRootPage, picks an entry with one of the in-page searches, reads the child that entry
// refers to and repeats until it reaches a leaf; from there range walks follow the leaf links.
// Most in-page searches share BinarySearch, while the ordinal and bounded searches scan linearly
// because they add up record counts on the way. Pages are held by TPageRef, and a raw TPage*&
// parameter hands the pin over to the caller. The descents here leave path_ alone; DescendLevel
// maintains it for the changes.
TIndexTree::TIndexTree(TIndexPageAccess& access, const TIndexDescription& index) : access_(access), index_(index) {}

// ---- helpers ----

int TIndexTree::CompareEntry(const TPage& page, int32_t i, const uint8_t* key, int32_t length) const {
  return index_.CompareKeys(page.GetEntry(i), key, length);
}

// The bytes are copied out so that the key outlives the page's pin and any later change to the
// page's entries.
TIndexTree::TKey TIndexTree::CopyKey(const TPage& page, int32_t i) const {
  const uint8_t* entry = page.GetEntry(i);
  return TKey(entry, entry + KeyLength());
}

void TIndexTree::RaiseError(uint16_t code, std::string_view index_name) {
  access_.RaiseIndexError(code, index_name);
  // An access that returns from raising still must not let the walk go on.
  RaiseEngineError(code);
}

void TIndexTree::RaiseCorrupt() { RaiseError(TAVRIX_INDEXCORRUPT); }

void TIndexTree::CheckHasEntries(const TPage& page) {
  if (page.GetKeyCount() == 0) RaiseCorrupt();
}

// Number 0 means no page, so it is tested before the read and raises like a refused one.
TPageRef TIndexTree::ReadRequiredPage(uint32_t number) {
  TPageRef page(access_);
  if (number == 0 || !access_.ReadIndexPage(number, page.Out()) || !page) RaiseCorrupt();
  return page;
}

TPageRef TIndexTree::AllocatePage() {
  TPageRef page(access_);
  access_.AllocateIndexPage(page.Out());
  if (!page) RaiseCorrupt();
  return page;
}

// The caller sets the entry of its own level first, because this call makes the new level current.
// The depth is tested before the push: the path arrays hold kMaxDepth levels, and one more would
// make SetPathPage write past their end.
void TIndexTree::DescendLevel(uint32_t parent_page) {
  if (path_.Depth() >= TIndexSearchPath::kMaxDepth) RaiseCorrupt();
  path_.PushPathLevel();
  path_.SetPathPage(parent_page);
  path_.SetPathEntry(0);
}

// ---- root ----

bool TIndexTree::ReadRootPage(TPage*& page, bool& retry) {
  page = nullptr;
  retry = false;
  const uint32_t root = access_.GetIndexRootPage();
  if (root == 0) return false;
  TPageRef read(access_);
  if (!access_.ReadIndexPage(root, read.Out()) || !read) {
    // Only this exit sets retry, which is how callers tell a refused read from an empty index.
    retry = true;
    return false;
  }
  const uint8_t kind = read->GetPageType();
  if ((kind != pkRootNode && kind != pkRootLeaf) || read->GetKeyCount() == 0) RaiseCorrupt();
  // Detach passes the pin to the caller. Until here the TPageRef owns it, so raising on a bad root
  // still lets the page go.
  page = read.Detach();
  return true;
}

// ---- in-page searches ----

namespace {

// The binary search over entries 1..count; `compare` answers entry i against the key.
template <typename TCompare>
bool SearchEntries(int32_t count, bool first_above, int32_t& position, TCompare compare) {
  // With entries 10, 20, 30, 40 and key 25, the probes are 2 and then 3, where hi drops to 2. The
  // position becomes 2, or stays 3 with first_above. Key 5 ends on 1 and key 45 on 4, since the
  // bounds tests keep the position within 1..count.
  int32_t lo = 1;
  int32_t hi = count;
  position = 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    position = mid;
    const int c = compare(mid);
    if (c == 0) return true;
    if (c < 0) {
      lo = mid + 1;
      if (first_above && lo > hi && lo <= count) position = lo;
    } else {
      hi = mid - 1;
      if (!first_above && hi < lo && hi >= 1) position = hi;
    }
  }
  return false;
}

}  // namespace

bool TIndexTree::BinarySearch(const TPage& page, const uint8_t* key, int32_t length, bool first_above,
                              int32_t& position) {
  CheckHasEntries(page);
  const int32_t count = page.GetKeyCount();
  return SearchEntriesWith(page, key, length, [&](auto compare) {
    return SearchEntries(count, first_above, position, compare);
  });
}

bool TIndexTree::SearchPage(const TPage& page, const uint8_t* key, int32_t length, int32_t& position) {
  // An equal separator in a node gives false but leaves the position on it, so a descent goes on
  // into that child. With a length shorter than the key several entries can match, and the search
  // ends on whichever it probes first.
  return BinarySearch(page, key, length, false, position) && page.IsLeaf();
}

bool TIndexTree::SearchPageNearest(const TPage& page, const uint8_t* key, bool after, int32_t& position,
                                   uint32_t& running) {
  // A node ignores `after`: the key's place lies under the last separator not above it, and the
  // first separator above would lead one child too far.
  const bool equal = BinarySearch(page, key, KeyLength(), after && page.IsLeaf(), position);
  running += page.CountBefore(position);
  return equal;
}

void TIndexTree::LowerBoundInPage(const TPage& page, int32_t& position, const uint8_t* key) {
  BinarySearch(page, key, KeyLength(), page.IsLeaf(), position);
}

void TIndexTree::UpperBoundInPage(const TPage& page, int32_t& position, const uint8_t* key) {
  BinarySearch(page, key, KeyLength(), false, position);
}

void TIndexTree::CountBeforeKey(const TPage& page, uint32_t& running, const uint8_t* key, int32_t& position) {
  LowerBoundInPage(page, position, key);
  running += page.CountBefore(position);
}

void TIndexTree::CountThroughKey(const TPage& page, uint32_t& running, const uint8_t* key, int32_t& position) {
  UpperBoundInPage(page, position, key);
  running += page.CountBefore(position);
}

void TIndexTree::FirstPageEntryInRange(const TPage& page, uint32_t& running, const uint8_t* key, int32_t& position) {
  CountBeforeKey(page, running, key, position);
}

void TIndexTree::LastPageEntryInRange(const TPage& page, uint32_t& running, const uint8_t* key, int32_t& position) {
  CountThroughKey(page, running, key, position);
}

void TIndexTree::FirstPageEntry(const TPage& page, int32_t& position, uint32_t& running) {
  CheckHasEntries(page);
  position = 1;
  // The count is set, not added to as in LastPageEntry, so this suits only the leftmost way down,
  // where nothing precedes the page.
  running = 1;
}

void TIndexTree::LastPageEntry(const TPage& page, uint32_t& running, int32_t& position) {
  CheckHasEntries(page);
  position = page.GetKeyCount();
  running += page.CountBefore(position);
}

// Example: range 11..20, target 3 (ordinal 13), a node whose entries hold 8, 7 and 9 records,
// running 1. The entries start at range-relative -9, -1 and 6. As 3 is below 6, the scan steps
// back to entry 2 with running 9, and the descent continues there among ordinals 9..15.
bool TIndexTree::FindEntryByOrdinal(const TPage& page, uint32_t target, int32_t& position, uint32_t& running,
                                    TOrdinalRange& range) {
  CheckHasEntries(page);
  const int32_t count = page.GetKeyCount();
  // Signed 64-bit arithmetic is needed because a page may start before the range, which makes the
  // relative number negative; unsigned 32-bit values would wrap.
  const int64_t range_count = int64_t(range.Last) - int64_t(range.First) + 1;
  const auto step_back = [&] {
    if (position > 1) {
      --position;
      running -= page.GetEntryCount(position);
    }
  };
  position = 1;
  for (;;) {
    // The range-relative number of the first record under the entry at the position.
    const int64_t first_here = int64_t(running) - int64_t(range.First) + 1;
    if (first_here > range_count) break;
    if (int64_t(target) < first_here) {
      step_back();
      return false;
    }
    if (int64_t(target) == first_here) return true;
    if (position == count) return false;
    running += page.GetEntryCount(position);
    ++position;
  }
  step_back();
  // Only a leaf sets the flag; a node just steps back, so that the descent still reaches a leaf.
  if (page.IsLeaf()) range.EndOfRange = true;
  return false;
}

bool TIndexTree::SearchPageInRange(const TPage& page, const uint8_t* key, bool stop_after, int32_t& position,
                                   uint32_t& running, const uint8_t* end_key) {
  CheckHasEntries(page);
  const int32_t count = page.GetKeyCount();
  const int32_t length = KeyLength();
  position = 1;
  // The position cannot run past the last entry: both branches below leave the loop there before
  // it is advanced. With leaf entries 10, 20, 30, 40, end key 30 and key 25, stop_after ends on
  // entry 3 and otherwise the scan steps back to 2. Key 35 meets 40, past the end key, and steps
  // back to 3.
  while (CompareEntry(page, position, end_key, length) <= 0) {
    const int c = CompareEntry(page, position, key, length);
    if (page.IsNode()) {
      if (c == 0 || (c < 0 && position == count)) return false;
      if (c > 0) break;
    } else {
      if (c == 0) return true;
      if (c > 0) {
        if (stop_after) return false;
        break;
      }
      if (position == count) return false;
    }
    running += page.GetEntryCount(position);
    ++position;
  }
  if (position > 1) {
    --position;
    running -= page.GetEntryCount(position);
  }
  return false;
}

void TIndexTree::CollectRangeSlots(TPage*& page, TRecordsBitmap& bitmap, bool& retry, int32_t& position,
                                   const uint8_t* end_key) {
  WalkRangeRuns(page, retry, position, end_key, [&](const TPage& leaf, int32_t first, int32_t last) {
    leaf.ForEachEntryRef(first, last, [&](uint32_t slot) { bitmap.SetBit(int32_t(slot)); });
  });
}

void TIndexTree::WalkRangeRuns(TPage*& page, bool& retry, int32_t& position, const uint8_t* end_key,
                               const std::function<void(const TPage& leaf, int32_t first, int32_t last)>& run) {
  retry = false;
  const int32_t length = KeyLength();
  while (page) {
    CheckHasEntries(*page);
    if (CompareEntry(*page, position, end_key, length) > 0) return;
    int32_t last = page->GetKeyCount();
    // The search runs only when the end key falls inside this leaf. The entry at the position is
    // already known not to be past it, so the result is never before the position. Entries 10, 20,
    // 30, 40 from position 2 with end key 25 give the run 2..2.
    if (CompareEntry(*page, last, end_key, length) > 0) UpperBoundInPage(*page, last, end_key);
    run(*page, position, last);
    position = last + 1;
    if (position <= page->GetKeyCount()) return;
    // Without a next leaf the walk ends with the last leaf still pinned and the position one past
    // its last entry.
    if (!NextLeafPage(page, retry, position)) return;
  }
}

int32_t TIndexTree::CollectPageReadAhead(const TPage& page, int32_t maximum, int32_t position, bool forward) {
  CheckHasEntries(page);
  const int32_t count = page.GetKeyCount();
  if (position < 1 || position > count || maximum < 1) return 0;
  // The entries the run may take, read in page order with one check for all of them: going
  // forward the run is their first stretch of consecutive slots, going back their last.
  const int32_t first = forward ? position : std::max(position - maximum + 1, 1);
  // The minimum is taken before adding to the position, so a very large maximum cannot overflow.
  // With 10 entries, position 7 and maximum 5, forward takes 7..10 and backward 3..7.
  const int32_t last = forward ? position + std::min(maximum - 1, count - position) : position;
  int32_t run = 0;
  uint32_t prior = 0;
  if (forward) {
    // The walk ends at the first gap.
    page.ForEachEntryRef(first, last, [&](uint32_t slot) {
      if (run > 0 && slot != prior + 1) return false;
      prior = slot;
      ++run;
      return true;
    });
  } else {
    // Each gap starts the stretch again.
    page.ForEachEntryRef(first, last, [&](uint32_t slot) {
      // The stretch must end at the position, the last entry read, so only the final stretch
      // counts: slots 4, 9, 10, 11 give 3.
      run = run > 0 && slot == prior + 1 ? run + 1 : 1;
      prior = slot;
    });
  }
  return run;
}

// ---- leaf neighbours ----

bool TIndexTree::MoveToLeaf(TPage*& page, bool& retry, int32_t& position, bool forward) {
  retry = false;
  const uint32_t neighbour = forward ? page->GetNextPage() : page->GetPrevPage();
  if (neighbour == 0) return false;
  // The old page's pin moves into a local holder, which lets it go on every way out below. The
  // caller's pointer is cleared before the read, so a failure cannot leave it naming a released
  // page. The test for no neighbour comes earlier because that case must keep the page.
  TPageRef old_page(access_, page);
  page = nullptr;
  TPageRef read(access_);
  if (!access_.ReadIndexPage(neighbour, read.Out()) || !read || read->GetKeyCount() == 0) {
    retry = true;
    return false;
  }
  position = forward ? 1 : read->GetKeyCount();
  page = read.Detach();
  return true;
}

bool TIndexTree::NextLeafPage(TPage*& page, bool& retry, int32_t& position) {
  return MoveToLeaf(page, retry, position, true);
}

bool TIndexTree::PriorLeafPage(TPage*& page, bool& retry, int32_t& position) {
  return MoveToLeaf(page, retry, position, false);
}

// ---- descents ----

bool TIndexTree::FindKeyInIndex(const uint8_t* key) {
  TPageRef page(access_);
  bool retry = false;
  if (!ReadRootPage(page.Out(), retry)) return false;
  for (int32_t depth = 1;; ++depth) {
    int32_t position = 1;
    const bool found = SearchPage(*page, key, KeyLength(), position);
    if (page->IsLeaf()) return found;
    // Links that form a cycle would otherwise keep the descent going for ever. SearchKey meets the
    // same limit with false instead of raising.
    if (depth >= TIndexSearchPath::kMaxDepth) RaiseCorrupt();
    TPageRef child(access_);
    if (!access_.ReadIndexPage(page->GetEntryRef(position), child.Out()) || !child) return false;
    // The parent stays pinned until its child has been read, since the child's number comes from
    // the parent's entry.
    page = std::move(child);
  }
}

bool TIndexTree::SearchKey(const uint8_t* key, uint32_t slot) {
  TPageRef page(access_);
  bool retry = false;
  if (!ReadRootPage(page.Out(), retry)) return false;
  const int32_t length = KeyLength();
  for (int32_t depth = 1; depth <= TIndexSearchPath::kMaxDepth; ++depth) {
    int32_t position = 1;
    const bool found = SearchPage(*page, key, length, position);
    if (page->IsLeaf()) return found && page->GetEntryRef(position) == slot;
    TPageRef child(access_);
    if (!access_.ReadIndexPage(page->GetEntryRef(position), child.Out()) || !child) return false;
    // The empty test must come first, as entry 1 of an empty child does not exist.
    if (child->GetKeyCount() == 0 || index_.CompareKeys(page->GetEntry(position), child->GetEntry(1), length) != 0)
      return false;
    page = std::move(child);
  }
  return false;
}

// ---- verification ----

bool TIndexTree::VerifyIndexPage(uint32_t page_number, const uint8_t* bound_key, uint32_t expected_count) {
  return VerifySubtree(page_number, bound_key, expected_count, 1);
}

// Each node entry's key and count become the bound key and expected count of the recursive call,
// so one pass checks every separator and count against what lies below. A node with counts 3 and 4
// passes only if its children hold exactly 3 and 4 records and 7 was expected of it.
bool TIndexTree::VerifySubtree(uint32_t page_number, const uint8_t* bound_key, uint32_t expected_count,
                               int32_t depth) {
  // A damaged file may link pages in a cycle: no tree is deeper than the search path.
  if (depth > TIndexSearchPath::kMaxDepth || page_number == 0) return false;
  TPageRef page(access_);
  if (!access_.ReadIndexPage(page_number, page.Out()) || !page) return false;
  const int32_t count = page->GetKeyCount();
  if (count == 0) return false;
  if (bound_key && index_.CompareKeys(bound_key, page->GetEntry(1), KeyLength()) != 0) return false;
  // The sum is 64-bit so that damaged counts cannot wrap into a match: 4294967295 and 6 would add
  // up to 5 in 32 bits.
  uint64_t sum = 0;
  if (page->IsLeaf()) {
    const uint32_t slots = access_.GetRecordSlotCount();
    for (int32_t i = 1; i <= count; ++i) {
      const uint32_t slot = page->GetEntryRef(i);
      if (slot < 1 || slot > slots) return false;
    }
    sum = uint32_t(count);
  } else {
    for (int32_t i = 1; i <= count; ++i) {
      const uint32_t under = page->GetEntryCount(i);
      // The bound key points into this page, which therefore stays pinned during the call; a walk
      // holds one page for each level it is down.
      if (!VerifySubtree(page->GetEntryRef(i), page->GetEntry(i), under, depth + 1)) return false;
      sum += under;
    }
  }
  return sum == expected_count;
}

}  // namespace tavrix

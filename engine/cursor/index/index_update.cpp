// TIndexTree: insert with splits and new roots, delete with merges, redistribution, emptied
// leaves and root collapse, and the separator upkeep both need.
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/cursor/index/index_tree.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

namespace {

bool IsRootKind(uint8_t kind) { return kind == pkRootNode || kind == pkRootLeaf; }

size_t EntryStride(const TPage& page) { return size_t(page.KeyLength()) + size_t(kPageEntryExtra); }

// Entries first..first + count - 1 of `page` as raw unpacked bytes (key, reference, count and
// compression bytes).
void AppendEntries(const TPage& page, int32_t first, int32_t count, std::vector<uint8_t>& area) {
  if (count <= 0) return;
  page.Unpack();
  const uint8_t* from = page.GetEntry(first);
  area.insert(area.end(), from, from + size_t(count) * EntryStride(page));
}

// Makes `page` hold `count` entries taken from `area` starting at entry `first` (0-based).
void TakeEntries(TPage& page, const std::vector<uint8_t>& area, int32_t first, int32_t count) {
  page.SetKeyCount(uint16_t(count));
  if (count > 0)
    std::memcpy(page.GetEntry(1), area.data() + size_t(first) * EntryStride(page), size_t(count) * EntryStride(page));
  page.SetDirty();
}

// The entries of `left` and then `right`, in that order, shared out again: `left` takes the
// first `to_left`, `right` the rest.
void ShareEntries(TPage& left, TPage& right, int32_t to_left) {
  std::vector<uint8_t> area;
  AppendEntries(left, 1, left.GetKeyCount(), area);
  AppendEntries(right, 1, right.GetKeyCount(), area);
  const int32_t total = left.GetKeyCount() + right.GetKeyCount();
  TakeEntries(left, area, 0, to_left);
  TakeEntries(right, area, to_left, total - to_left);
}

// Moves one leaf entry between two neighbouring pages of a compressed leaf level, keeping the
// compression counts and packed sizes of both.
void MoveLastEntryToFront(TPage& from, TPage& to) {
  int32_t last = from.GetKeyCount();
  std::vector<uint8_t> key(from.GetEntry(last), from.GetEntry(last) + from.KeyLength());
  const uint32_t reference = from.GetEntryRef(last);
  from.DeleteEntry(last);
  from.RecalcUsedSize();
  int32_t q = 0;
  to.InsertEntry(key.data(), q);
  to.SetEntryRef(q, reference);
  to.UpdateEntryCompression(q, true);
  to.RecalcUsedSize();
}

void MoveFirstEntryToEnd(TPage& from, TPage& to) {
  std::vector<uint8_t> key(from.GetEntry(1), from.GetEntry(1) + from.KeyLength());
  const uint32_t reference = from.GetEntryRef(1);
  int32_t first = 1;
  from.UpdateEntryCompression(first, false);
  from.DeleteEntry(first);
  from.RecalcUsedSize();
  int32_t q = to.GetKeyCount();
  to.InsertEntry(key.data(), q);
  to.SetEntryRef(q, reference);
  to.UpdateEntryCompression(q, true);
  to.RecalcUsedSize();
}

}  // namespace

// ---- the public operations ----

bool TIndexTree::KeyExists(const uint8_t* key) { return FindKeyInIndex(key); }

void TIndexTree::RaiseDuplicateKey() {
  RaiseError(TAVRIX_KEYVIOL, index_.IndexName().empty() ? "Primary" : index_.IndexName());
}

void TIndexTree::InsertKey(const uint8_t* key, uint32_t slot) { InsertKeyAtLeaf(key, slot); }

void TInsertPlan::Drop() {
  for (int32_t level = 0; level < levels_; ++level)
    if (TPage* page = std::exchange(pages_[size_t(level)], nullptr)) access_.ReleaseIndexPage(page);
  levels_ = 0;
  ready_ = false;
}

bool TIndexTree::PlanInsert(const uint8_t* key, TInsertPlan& plan) {
  plan.Drop();
  TPageRef page(access_);
  bool retry = false;
  if (!ReadRootPage(page.Out(), retry)) {
    if (retry) return false;
    plan.ordinal_ = 1;
  } else {
    // The descent InsertKeyAtLeaf makes, without its count changes, summing the records before
    // the key on the way.
    uint32_t before = 0;
    // The count the parent keeps for this page (its records), while one is known.
    std::optional<uint32_t> page_total;
    for (;;) {
      if (plan.levels_ == TInsertPlan::kMaxLevels) {
        plan.Drop();
        return FindKeyInIndex(key);
      }
      int32_t position = FindInsertPosition(*page, key);
      const bool leaf = page->IsLeaf();
      if (leaf) {
        // Every entry up to the position is below the key, or the last one equals it.
        before += uint32_t(position);
      } else {
        if (position == 0) position = 1;
        // Keys in order go down the right edge: there the records before the last entry are
        // the page's count less that entry's, not a sum over the whole node. A parent's count
        // below the entry's (damage) is summed instead.
        if (page_total && position == page->GetKeyCount() &&
            *page_total >= page->GetEntryCount(position))
          before += *page_total - page->GetEntryCount(position);
        else
          before += page->CountBefore(position);
        // Full-text nodes keep no counts.
        if (!index_.FullText()) page_total = page->GetEntryCount(position);
      }
      const uint32_t child = leaf ? 0 : page->GetEntryRef(position);
      const size_t level = size_t(plan.levels_++);
      plan.entries_[level] = position;
      plan.pages_[level] = page.Detach();
      if (leaf) {
        if (position >= 1 && CompareEntry(*plan.pages_[level], position, key, KeyLength()) == 0) {
          plan.Drop();
          return true;
        }
        break;
      }
      if (child == 0 || !access_.ReadIndexPage(child, page.Out()) || !page) {
        // The insert meets the same page as damage; a search answers not found.
        plan.Drop();
        return false;
      }
    }
    plan.ordinal_ = before + 1;
  }
  plan.index_number_ = index_.IndexNumber();
  std::memcpy(plan.key_.data(), key, size_t(KeyLength()));
  plan.ready_ = true;
  return false;
}

bool TIndexTree::InsertKey(const uint8_t* key, uint32_t slot, TInsertPlan& plan) {
  const bool follow = plan.Ready() && plan.index_number_ == index_.IndexNumber() &&
                      std::memcmp(plan.key_.data(), key, size_t(KeyLength())) == 0;
  if (!follow || plan.levels_ == 0) {
    // An empty index gets its root page here.
    plan.Drop();
    InsertKeyAtLeaf(key, slot);
    return follow;
  }
  // InsertKeyAtLeaf's steps along the planned pages.
  path_.SetDepth(1);
  path_.ClearPathPages();
  path_.ClearPathEntries();
  const int32_t leaf = plan.levels_ - 1;
  for (int32_t level = 0; level < leaf; ++level) {
    TPage& page = *plan.pages_[size_t(level)];
    const int32_t position = plan.entries_[size_t(level)];
    path_.SetPathEntry(position);
    page.IncEntryCount(position);
    DescendLevel(uint32_t(page.Number()));
  }
  path_.SetPathEntry(plan.entries_[size_t(leaf)]);
  TPageRef page(access_, std::exchange(plan.pages_[size_t(leaf)], nullptr));
  plan.Drop();
  NoteLeafHint(key, uint32_t(page->Number()));
  InsertIntoPage(std::move(page), key, 0, slot);
  return true;
}

void TIndexTree::DeleteKey(const uint8_t* key) {
  SetLeafHints(false);
  if (!FindKeyInIndex(key)) RaiseCorrupt();
  DeleteKeyAtLeaf(key);
}

void TIndexTree::ReplaceKey(const uint8_t* old_key, const uint8_t* new_key, uint32_t slot) {
  SetLeafHints(false);
  if (!FindKeyInIndex(old_key)) RaiseCorrupt();
  // The new key may live in a caller's buffer that the old one shares: copy it first.
  const TKey replacement(new_key, new_key + KeyLength());
  DeleteKeyAtLeaf(old_key);
  InsertKeyAtLeaf(replacement.data(), slot);
}

// ---- insert ----

int32_t TIndexTree::FindInsertPosition(const TPage& page, const uint8_t* key) {
  CheckHasEntries(page);
  return SearchEntriesWith(page, key, KeyLength(), [&](auto compare) {
    int32_t lo = 1;
    int32_t hi = page.GetKeyCount();
    // Keys that arrive in order (counters, RecordIDs) go after the last entry.
    if (compare(hi) <= 0) return hi;
    int32_t position = 0;
    while (lo <= hi) {
      const int32_t mid = (lo + hi) / 2;
      const int c = compare(mid);
      if (c == 0) return mid;
      if (c < 0) {
        lo = mid + 1;
        position = mid;
      } else {
        hi = mid - 1;
        if (hi < lo && hi >= 0) position = hi;
      }
    }
    return position;
  });
}

void TIndexTree::SetLeafHints(bool on) {
  leaf_hints_on_ = on;
  if (!on) leaf_hints_.clear();
}

namespace {
// A filling work table meets a bounded vocabulary; past this many words the hints start again.
constexpr size_t kMaxLeafHints = 16384;
}  // namespace

void TIndexTree::NoteLeafHint(const uint8_t* key, uint32_t leaf) {
  if (!leaf_hints_on_ || !index_.FullText() || KeyLength() <= kRecordIDSuffixSize) return;
  if (leaf_hints_.size() >= kMaxLeafHints) leaf_hints_.clear();
  hint_name_.assign(reinterpret_cast<const char*>(key), size_t(KeyLength() - kRecordIDSuffixSize));
  leaf_hints_[hint_name_] = leaf;
}

bool TIndexTree::InsertAtHintedLeaf(const uint8_t* key, uint32_t slot) {
  // Full-text only: its node pages keep no entry counts, so skipping the descent skips no
  // count update. A counted index must always descend.
  if (!leaf_hints_on_ || !index_.FullText() || KeyLength() <= kRecordIDSuffixSize) return false;
  hint_name_.assign(reinterpret_cast<const char*>(key), size_t(KeyLength() - kRecordIDSuffixSize));
  const auto hint = leaf_hints_.find(hint_name_);
  if (hint == leaf_hints_.end()) return false;
  TPageRef page(access_);
  if (!access_.ReadIndexPage(hint->second, page.Out()) || !page) return false;
  // The descent ends in the leaf whose first key is the last one not above the key: this one
  // when the key lies after its first entry and before the next leaf's first entry.
  if (!page->IsLeaf() || page->GetKeyCount() == 0 || !page->HasRoomForEntry()) return false;
  if (CompareEntry(*page, 1, key, KeyLength()) >= 0) return false;
  if (CompareEntry(*page, page->GetKeyCount(), key, KeyLength()) < 0) {
    if (const uint32_t next_number = page->GetNextPage()) {
      TPageRef next(access_);
      if (!access_.ReadIndexPage(next_number, next.Out()) || !next || next->GetKeyCount() == 0) return false;
      if (CompareEntry(*next, 1, key, KeyLength()) <= 0) return false;
    }
  }
  path_.SetDepth(1);
  path_.ClearPathPages();
  path_.ClearPathEntries();
  path_.SetPathEntry(FindInsertPosition(*page, key));
  // The key goes after the first entry and the page has room: no separator changes, no split.
  InsertIntoPage(std::move(page), key, 0, slot);
  return true;
}

void TIndexTree::InsertKeyAtLeaf(const uint8_t* key, uint32_t slot) {
  if (InsertAtHintedLeaf(key, slot)) return;
  TPageRef page(access_);
  bool retry = false;
  if (!ReadRootPage(page.Out(), retry)) {
    if (retry) RaiseCorrupt();
    TPageRef root = AllocatePage();
    root->SetPageType(pkRootLeaf);
    int32_t q = 0;
    root->InsertEntry(key, q);
    root->SetEntryRef(q, slot);
    root->UpdateEntryCompression(q, true);
    access_.SetIndexRootPage(uint32_t(root->Number()));
    last_insert_ = {uint32_t(root->Number()), q};
    return;
  }
  path_.SetDepth(1);
  path_.ClearPathPages();
  path_.ClearPathEntries();
  for (;;) {
    int32_t position = FindInsertPosition(*page, key);
    if (page->IsLeaf()) {
      path_.SetPathEntry(position);
      break;
    }
    // A key below every separator goes under the first one, whose key it will become.
    if (position == 0) position = 1;
    path_.SetPathEntry(position);
    page->IncEntryCount(position);
    const uint32_t child = page->GetEntryRef(position);
    DescendLevel(uint32_t(page->Number()));
    page = ReadRequiredPage(child);
  }
  NoteLeafHint(key, uint32_t(page->Number()));
  InsertIntoPage(std::move(page), key, 0, slot);
}

void TIndexTree::InsertIntoPage(TPageRef page, const uint8_t* key, uint32_t count, uint32_t reference) {
  int32_t q = path_.GetPathEntry();
  page->InsertEntry(key, q);
  path_.SetPathEntry(q);
  page->SetEntryRef(q, reference);
  if (page->IsNode()) page->SetEntryCount(q, count);
  page->UpdateEntryCompression(q, true);
  const bool leaf = page->IsLeaf();
  if (leaf) last_insert_ = {uint32_t(page->Number()), q};
  UpdateParentKeys(key);
  if (!page->IsOverfull()) return;

  const bool was_root = IsRootKind(page->GetPageType());
  TPageRef fresh = AllocatePage();
  SplitPage(*page, *fresh);
  if (leaf && q > page->GetKeyCount()) last_insert_ = {uint32_t(fresh->Number()), q - page->GetKeyCount()};
  if (was_root) {
    if (path_.Depth() != 1) RaiseError(TAVRIX_TABLEFULL);
    TPageRef root = AllocatePage();
    root->SetPageType(pkRootNode);
    for (TPage* child : {page.get(), fresh.get()}) {
      int32_t at = root->GetKeyCount();
      root->InsertEntry(child->GetEntry(1), at);
      root->SetEntryRef(at, uint32_t(child->Number()));
      root->SetEntryCount(at, child->TotalCount());
    }
    access_.SetIndexRootPage(uint32_t(root->Number()));
    return;
  }
  const uint32_t parent_number = path_.GetPathPage();
  if (parent_number == 0) RaiseCorrupt();
  const uint32_t old_total = page->TotalCount();
  const TKey new_key = CopyKey(*fresh, 1);
  const uint32_t new_total = fresh->TotalCount();
  const uint32_t new_number = uint32_t(fresh->Number());
  page.Release();
  fresh.Release();
  TPageRef parent = ReadRequiredPage(parent_number);
  const int32_t depth = path_.Depth();
  path_.PopPathLevel();
  parent->SetEntryCount(path_.GetPathEntry(), old_total);
  InsertIntoPage(std::move(parent), new_key.data(), new_total, new_number);
  path_.SetDepth(depth);
}

void TIndexTree::SplitPage(TPage& old_page, TPage& new_page) {
  const int32_t n = old_page.GetKeyCount();
  const int32_t moved = n / 2;
  const int32_t kept = n - moved;
  std::vector<uint8_t> area;
  AppendEntries(old_page, kept + 1, moved, area);
  TakeEntries(new_page, area, 0, moved);
  old_page.SetKeyCount(uint16_t(kept));

  const uint8_t kind = old_page.IsNode() ? pkNode : pkLeaf;
  old_page.SetPageType(kind);
  new_page.SetPageType(kind);

  const uint32_t old_number = uint32_t(old_page.Number());
  const uint32_t new_number = uint32_t(new_page.Number());
  if (const uint32_t next = old_page.GetNextPage()) {
    TPageRef follower = ReadRequiredPage(next);
    follower->SetPrevPage(new_number);
    new_page.SetNextPage(next);
  }
  old_page.SetNextPage(new_number);
  new_page.SetPrevPage(old_number);
  old_page.SetDirty();
  new_page.SetDirty();

  // The new first entry shares no prefix with a predecessor any more.
  if (new_page.GetKeyCount() > 0) new_page.UpdateEntryCompression(1, true);
  old_page.RecalcUsedSize();
  new_page.RecalcUsedSize();
  if (old_page.IsLeaf()) {
    // A compressed leaf splits by packed size: entries of different sizes may leave one half
    // over the page.
    if (old_page.IsOverfull()) {
      while (old_page.IsOverfull() && old_page.GetKeyCount() > 1) MoveLastEntryToFront(old_page, new_page);
    } else {
      while (new_page.IsOverfull() && new_page.GetKeyCount() > 1) MoveFirstEntryToEnd(new_page, old_page);
    }
  }
  if (old_page.IsOverfull() || new_page.IsOverfull()) RaiseCorrupt();
}

void TIndexTree::UpdateParentKeys(const uint8_t* key) {
  if (path_.GetPathEntry() != 1) return;
  const int32_t depth = path_.Depth();
  const TKey separator(key, key + KeyLength());
  while (path_.GetPathEntry() == 1) {
    const uint32_t parent_number = path_.GetPathPage();
    if (parent_number == 0 || path_.Depth() <= 1) break;
    TPageRef parent = ReadRequiredPage(parent_number);
    path_.PopPathLevel();
    if (path_.GetPathEntry() == 0) path_.SetPathEntry(1);
    parent->SetEntryKey(path_.GetPathEntry(), separator.data());
  }
  path_.SetDepth(depth);
}

// ---- delete ----

int32_t TIndexTree::FindDeletePosition(const TPage& page, const uint8_t* key) {
  int32_t position = 1;
  BinarySearch(page, key, KeyLength(), false, position);
  return position;
}

void TIndexTree::DeleteKeyAtLeaf(const uint8_t* key) {
  TPageRef page(access_);
  bool retry = false;
  if (!ReadRootPage(page.Out(), retry)) RaiseCorrupt();
  path_.SetDepth(1);
  path_.ClearPathPages();
  path_.ClearPathEntries();
  for (;;) {
    const int32_t position = FindDeletePosition(*page, key);
    path_.SetPathEntry(position);
    if (page->IsLeaf()) break;
    page->DecEntryCount(position);
    const uint32_t child = page->GetEntryRef(position);
    DescendLevel(uint32_t(page->Number()));
    page = ReadRequiredPage(child);
  }
  DeleteFromPage(std::move(page));
}

void TIndexTree::DeleteFromPage(TPageRef page) {
  int32_t q = path_.GetPathEntry();
  page->UpdateEntryCompression(q, false);
  page->DeleteEntry(q);
  path_.SetPathEntry(q);
  if (page->GetKeyCount() > 0) UpdateParentKeys(CopyKey(*page, q).data());

  const bool has_parent = path_.Depth() > 1 && path_.GetPathPage() != 0;
  if (page->IsNode()) {
    // The root keeps at least two entries: with long keys a node holds only two or three, so
    // the underfull test alone would leave a root with one child, and then with none.
    if (!has_parent) {
      if (page->GetKeyCount() <= 1) CollapseRoot(std::move(page));
      return;
    }
    if (page->GetKeyCount() < page->MaxEntries() / 2) RebalanceNode(std::move(page));
    return;
  }
  if (page->GetKeyCount() > 0) return;
  if (!has_parent) {
    UnlinkPage(*page);
    access_.FreeIndexPage(*page);
    access_.SetIndexRootPage(0);
    return;
  }
  UnlinkPage(*page);
  access_.FreeIndexPage(*page);
  page.Release();
  TPageRef parent = ReadRequiredPage(path_.GetPathPage());
  const int32_t depth = path_.Depth();
  path_.PopPathLevel();
  DeleteFromPage(std::move(parent));
  path_.SetDepth(depth);
}

void TIndexTree::UnlinkPage(TPage& page) {
  const uint32_t prior = page.GetPrevPage();
  const uint32_t next = page.GetNextPage();
  if (next) ReadRequiredPage(next)->SetPrevPage(prior);
  if (prior) ReadRequiredPage(prior)->SetNextPage(next);
  page.SetPrevPage(0);
  page.SetNextPage(0);
}

void TIndexTree::CollapseRoot(TPageRef root) {
  if (root->GetKeyCount() == 0) {
    root->SetPrevPage(0);
    root->SetNextPage(0);
    access_.FreeIndexPage(*root);
    access_.SetIndexRootPage(0);
    return;
  }
  TPageRef child = ReadRequiredPage(root->GetEntryRef(1));
  child->SetPageType(child->IsLeaf() ? pkRootLeaf : pkRootNode);
  child->SetPrevPage(0);
  child->SetNextPage(0);
  access_.SetIndexRootPage(uint32_t(child->Number()));
  root->SetPrevPage(0);
  root->SetNextPage(0);
  access_.FreeIndexPage(*root);
  root.Release();
  // A node below may itself hold a single entry when a node takes only a few keys.
  if (child->IsNode() && child->GetKeyCount() <= 1) CollapseRoot(std::move(child));
}

void TIndexTree::RebalanceNode(TPageRef page) {
  const int32_t depth = path_.Depth();
  TPageRef parent = ReadRequiredPage(path_.GetPathPage());
  path_.PopPathLevel();
  const int32_t q = std::max(path_.GetPathEntry(), 1);
  path_.SetPathEntry(q);
  const int32_t m = parent->GetKeyCount();
  if (q > m || parent->GetEntryRef(q) != uint32_t(page->Number())) RaiseCorrupt();

  if (m == 1) {
    // An only child has no sibling to lean on: it stays as it is unless it is empty, and then
    // it goes like an emptied leaf.
    if (page->GetKeyCount() == 0) {
      UnlinkPage(*page);
      access_.FreeIndexPage(*page);
      page.Release();
      DeleteFromPage(std::move(parent));
    }
    path_.SetDepth(depth);
    return;
  }

  const int32_t capacity = page->MaxEntries();
  if (q > 1) {
    const uint32_t prior_number = parent->GetEntryRef(q - 1);
    if (prior_number == 0 || page->GetPrevPage() != prior_number) RaiseCorrupt();
    TPageRef prior = ReadRequiredPage(prior_number);
    if (page->GetKeyCount() + prior->GetKeyCount() < capacity) {
      MergeWithPriorPage(*page, *prior);
      access_.FreeIndexPage(*page);
      parent->SetEntryCount(q - 1, prior->TotalCount());
      page.Release();
      prior.Release();
      DeleteFromPage(std::move(parent));
    } else {
      RedistributeWithPriorPage(*page, *prior);
      parent->SetEntryKey(q, page->GetEntry(1));
      parent->SetEntryCount(q, page->TotalCount());
      parent->SetEntryCount(q - 1, prior->TotalCount());
    }
    path_.SetDepth(depth);
    return;
  }

  const uint32_t next_number = parent->GetEntryRef(2);
  if (next_number == 0 || page->GetNextPage() != next_number) RaiseCorrupt();
  TPageRef next = ReadRequiredPage(next_number);
  if (page->GetKeyCount() + next->GetKeyCount() < capacity) {
    MergeWithNextPage(*page, *next);
    access_.FreeIndexPage(*page);
    parent->SetEntryKey(2, next->GetEntry(1));
    parent->SetEntryCount(2, next->TotalCount());
    page.Release();
    next.Release();
    DeleteFromPage(std::move(parent));
  } else {
    const bool was_empty = page->GetKeyCount() == 0;
    RedistributeWithNextPage(*page, *next);
    parent->SetEntryCount(1, page->TotalCount());
    parent->SetEntryKey(2, next->GetEntry(1));
    parent->SetEntryCount(2, next->TotalCount());
    if (was_empty) {
      // The page's first key came from its sibling: its separator and those above it follow.
      const TKey first = CopyKey(*page, 1);
      page.Release();
      next.Release();
      parent->SetEntryKey(1, first.data());
      parent.Release();
      UpdateParentKeys(first.data());
    }
  }
  path_.SetDepth(depth);
}

void TIndexTree::RedistributeWithPriorPage(TPage& page, TPage& prior) {
  const int32_t total = prior.GetKeyCount() + page.GetKeyCount();
  ShareEntries(prior, page, total - total / 2);
}

void TIndexTree::RedistributeWithNextPage(TPage& page, TPage& next) {
  ShareEntries(page, next, (page.GetKeyCount() + next.GetKeyCount()) / 2);
}

void TIndexTree::MergeWithPriorPage(TPage& page, TPage& prior) {
  ShareEntries(prior, page, prior.GetKeyCount() + page.GetKeyCount());
  UnlinkPage(page);
}

void TIndexTree::MergeWithNextPage(TPage& page, TPage& next) {
  ShareEntries(page, next, 0);
  UnlinkPage(page);
}

}  // namespace tavrix

// TIndexTree: reading and changing the B+-tree of a cursor's current index.
//
// Shape: page kinds 0 root node, 1 node, 2 leaf, 3 root leaf (a one-page tree). All leaves are
// on one level; each level is linked in key order through the pages' previous and next links.
// A page holds 1..n entries in ascending key order. A leaf entry is one record's key with its
// slot; a node entry is the first key of a child (the separator) with the child's page number
// and the number of records under it. A record's ordinal is 1 + the records before its key.
//
// Invariants kept by the changes: every separator equals its child's first key, every node
// count equals the records under its child, a root node has at least two entries, and no page
// in the tree is empty. Leaves are never rebalanced: an emptied leaf is unlinked and freed.
// Node pages below half their capacity borrow from or merge with a sibling under the same
// parent.
//
// The tree works through TIndexPageAccess (the cursor's storage access) on the index that
// `index` describes; both must outlive it. Changes run under the table's write lock; a read
// the cache refuses then is damage (8965). Reads may be refused, which the searches report as
// a retry flag (or a false result) so that the caller can resynchronise and start again.
// Positions are 1-based entry numbers; running counts are ordinals over the whole index.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/cursor/index/index_keys.h"
#include "engine/cursor/index/index_page_access.h"
#include "engine/lib/records_bitmap.h"

namespace tavrix {

// The cursor's range as ordinals (no range: 1 and the record count) and its end-of-range flag.
struct TOrdinalRange {
  uint32_t First = 1;
  uint32_t Last = 0;
  bool EndOfRange = false;
};

// The walk from the root down: for every level (1 = the root) the chosen entry position and
// the page number of the level above (0 at level 1).
class TIndexSearchPath {
 public:
  static constexpr int32_t kMaxDepth = 64;

  int32_t Depth() const { return depth_; }
  void SetDepth(int32_t depth) { depth_ = depth; }
  uint32_t GetPathPage() const { return pages_[size_t(depth_ - 1)]; }
  void SetPathPage(uint32_t page) { pages_[size_t(depth_ - 1)] = page; }
  int32_t GetPathEntry() const { return entries_[size_t(depth_ - 1)]; }
  void SetPathEntry(int32_t entry) { entries_[size_t(depth_ - 1)] = entry; }
  void ClearPathPages() { pages_.fill(0); }
  void ClearPathEntries() { entries_.fill(0); }
  // Callers check the depth first: a walk never goes past kMaxDepth.
  void PushPathLevel() { ++depth_; }
  void PopPathLevel() { depth_ = depth_ > 1 ? depth_ - 1 : 1; }

 private:
  int32_t depth_ = 1;
  std::array<uint32_t, kMaxDepth> pages_{};
  std::array<int32_t, kMaxDepth> entries_{};
};

// A descent made ahead of an insert (TIndexTree::PlanInsert): the page of every level stays
// pinned and nothing is changed. An insert of the same key into the same index follows it
// instead of descending again; the caller holds the table's write lock from the plan to the
// insert and changes nothing in that index in between. Dropped (the pages let go) when
// followed, when it goes out of scope, or by Drop.
class TInsertPlan {
 public:
  // Deeper trees are not planned.
  static constexpr int32_t kMaxLevels = 12;

  explicit TInsertPlan(TIndexPageAccess& access) : access_(access) {}
  ~TInsertPlan() { Drop(); }
  TInsertPlan(const TInsertPlan&) = delete;
  TInsertPlan& operator=(const TInsertPlan&) = delete;

  // Made, and not yet followed or dropped.
  bool Ready() const { return ready_; }
  // The ordinal the key takes once inserted: 1 + the records before it.
  uint32_t Ordinal() const { return ordinal_; }
  void Drop();

 private:
  friend class TIndexTree;
  TIndexPageAccess& access_;
  bool ready_ = false;
  uint8_t index_number_ = 0;
  int32_t levels_ = 0;  // 0: the index was empty
  uint32_t ordinal_ = 0;
  std::array<TPage*, kMaxLevels> pages_{};
  std::array<int32_t, kMaxLevels> entries_{};
  // Written by the plan before it is ready and read only then: left unset, since every append
  // makes a plan and clearing its 4 KiB would cost more than the rest of a small append's keys.
  std::array<uint8_t, kKeyBufferSize> key_;
};

// Where an inserted key's entry ended up: its leaf and its position there.
struct TEntryPlace {
  uint32_t Page = 0;
  int32_t Entry = 0;
};

class TIndexTree {
 public:
  TIndexTree(TIndexPageAccess& access, const TIndexDescription& index);
  TIndexTree(const TIndexTree&) = delete;
  TIndexTree& operator=(const TIndexTree&) = delete;

  // ---- root ----
  // The root page, pinned. An empty index: false, retry false, page null. A refused read:
  // false, retry true. A root of another kind or without entries raises 8965.
  bool ReadRootPage(TPage*& page, bool& retry);

  // ---- descents from the root ----
  // A leaf entry equals the key over the full key length. An empty index or a refused read
  // gives false.
  bool FindKeyInIndex(const uint8_t* key);
  // Verifying descent: the key is found, every separator on the way equals its child's first
  // key, and the entry refers to `slot`.
  bool SearchKey(const uint8_t* key, uint32_t slot);
  // Checks a subtree: no empty page, `bound_key` (when given) equals the first key, leaf
  // references within 1..slot count, every node count equals the records under its child, and
  // the records under the page equal `expected_count`. Key order and links are not checked.
  bool VerifyIndexPage(uint32_t page_number, const uint8_t* bound_key, uint32_t expected_count);

  // ---- searches inside one page (8965 on a page without entries) ----
  // Compares `length` bytes. Position: an equal entry, else the last entry below the key, or
  // 1. True only for an equal leaf entry.
  bool SearchPage(const TPage& page, const uint8_t* key, int32_t length, int32_t& position);
  // Full key length. Position: an equal entry; else in a node the last entry below, or 1; in a
  // leaf with `after` the first entry above (else the last entry), without it the last entry
  // below, or 1. True for an equal entry; `running` grows by the records before the position.
  bool SearchPageNearest(const TPage& page, const uint8_t* key, bool after, int32_t& position, uint32_t& running);
  // Node: last entry below, or 1; leaf: first entry above, else the last. Equal ends on it.
  void LowerBoundInPage(const TPage& page, int32_t& position, const uint8_t* key);
  // Node and leaf: last entry below, or 1. Equal ends on it.
  void UpperBoundInPage(const TPage& page, int32_t& position, const uint8_t* key);
  // As LowerBoundInPage / UpperBoundInPage, adding the records before the position to `running`.
  void CountBeforeKey(const TPage& page, uint32_t& running, const uint8_t* key, int32_t& position);
  void CountThroughKey(const TPage& page, uint32_t& running, const uint8_t* key, int32_t& position);
  void FirstPageEntryInRange(const TPage& page, uint32_t& running, const uint8_t* key, int32_t& position);
  void LastPageEntryInRange(const TPage& page, uint32_t& running, const uint8_t* key, int32_t& position);
  // Position 1 and running count 1.
  void FirstPageEntry(const TPage& page, int32_t& position, uint32_t& running);
  // The last position; `running` grows by the records before it.
  void LastPageEntry(const TPage& page, uint32_t& running, int32_t& position);
  // Walks the page's entries towards the one holding range-relative record number `target`;
  // `running` enters as the ordinal of the page's first record. True when the entry at the
  // position starts with the target; false when the target lies under it (descend there). A
  // target past the range's last record sets the end-of-range flag at a leaf.
  bool FindEntryByOrdinal(const TPage& page, uint32_t target, int32_t& position, uint32_t& running,
                          TOrdinalRange& range);
  // Linear scan from entry 1 bounded by `end_key` (full key length): true at a leaf entry
  // equal to `key`; with `stop_after` false at the first leaf entry above `key`; otherwise the
  // position steps back to the last entry not past the scan.
  bool SearchPageInRange(const TPage& page, const uint8_t* key, bool stop_after, int32_t& position,
                         uint32_t& running, const uint8_t* end_key);
  // Sets the slots of the leaf entries from the position up to `end_key` in the bitmap,
  // following the next links. `page` is the pinned leaf to start with; on return it is the
  // pinned leaf where the walk stopped (null after a refused read: retry set).
  void CollectRangeSlots(TPage*& page, TRecordsBitmap& bitmap, bool& retry, int32_t& position,
                         const uint8_t* end_key);
  // As CollectRangeSlots, handing each leaf's run of entries (positions first..last, none past
  // `end_key`) to `run` instead: one key comparison a leaf, not one an entry.
  void WalkRangeRuns(TPage*& page, bool& retry, int32_t& position, const uint8_t* end_key,
                     const std::function<void(const TPage& leaf, int32_t first, int32_t last)>& run);
  // Length (0..maximum) of the run of entries from the position whose slots follow each other
  // (forward: each one more; backward: each one less).
  int32_t CollectPageReadAhead(const TPage& page, int32_t maximum, int32_t position, bool forward);
  // Moves the pinned `page` to its next (prior) leaf: position 1 (its last entry). No
  // neighbour: false, nothing changes. A refused read, or an empty neighbour: false, retry
  // set, the old page released and `page` null.
  bool NextLeafPage(TPage*& page, bool& retry, int32_t& position);
  bool PriorLeafPage(TPage*& page, bool& retry, int32_t& position);

  // ---- changes ----
  // The key is in the index (full key length).
  bool KeyExists(const uint8_t* key);
  // 9729 naming the index ("Primary" when unnamed) and the table.
  [[noreturn]] void RaiseDuplicateKey();
  // Inserts the key with `slot` as its reference; duplicates are the caller's to test.
  void InsertKey(const uint8_t* key, uint32_t slot);
  // Descends to the place the key would be inserted, changing nothing, and keeps the way in
  // `plan` (not when the tree is deeper than a plan holds, or a read was refused). Answers
  // KeyExists(key).
  bool PlanInsert(const uint8_t* key, TInsertPlan& plan);
  // InsertKey, following `plan` when it is ready and was made for this index and key (it is
  // dropped either way). True when it was followed: the key's ordinal is the plan's.
  bool InsertKey(const uint8_t* key, uint32_t slot, TInsertPlan& plan);
  // The leaf entry the last InsertKey put its key in (after any split).
  TEntryPlace LastInsertPlace() const { return last_insert_; }
  // Removes the key; 8965 when it is not in the index.
  void DeleteKey(const uint8_t* key);
  // 8965 when the old key is not in the index; else deletes it and inserts the new key.
  void ReplaceKey(const uint8_t* old_key, const uint8_t* new_key, uint32_t slot);
  // Builds the index, which must be empty, from `count` keys in ascending order, `key(i, into,
  // shared)` writing the i-th into `into` (key length bytes, which hold the key before, zeros
  // before the first) and answering its record slot; it may raise `shared` (0 on the call) to
  // leading bytes known equal to the key before: leaves filled left to right as far as each
  // takes another entry, then each node level above them, its pages evenly shared.
  template <typename TKeyAt>
  void LoadSortedKeys(size_t count, TKeyAt&& key_at) {
    if (count == 0) return;
    TSortedLevel level = StartSortedLoad();
    TKey key(size_t(KeyLength()), 0);
    TPageRef leaf(access_);
    // A leaf's first key is asked for before the leaf is taken, the others while it has room.
    for (size_t i = 0; i < count;) {
      int32_t shared = 0;
      const uint32_t slot = key_at(i, key.data(), shared);
      StartSortedLeaf(level, leaf, key, slot, shared);
      const size_t end = leaf->AppendEntries(i + 1, count, key.data(), key_at);
      level.back().Records = uint32_t(end - i);
      i = end;
    }
    leaf.Release();
    FinishSortedLoad(std::move(level));
  }
  // While on, the caller promises that the full-text tree only grows through InsertKey (a
  // table nobody else sees, filled by appends): a word's next key first tries the leaf the
  // word's last key went to, and descends from the root only when that leaf's bounds do not
  // prove the key belongs there or the leaf might split. Turning it off forgets the leaves.
  void SetLeafHints(bool on);

  TIndexSearchPath& Path() { return path_; }
  const TIndexDescription& Index() const { return index_; }

 private:
  using TKey = std::vector<uint8_t>;

  int32_t KeyLength() const { return index_.GetKeySize(); }
  int CompareEntry(const TPage& page, int32_t i, const uint8_t* key, int32_t length) const;
  // Answers `search(compare)`, compare(i) comparing entry i of `page` (which has entries) with
  // the key over `length` bytes as CompareEntry does, the entries read in place.
  template <typename TSearch>
  auto SearchEntriesWith(const TPage& page, const uint8_t* key, int32_t length, TSearch search) const {
    const uint8_t* entries = page.EntryBytes();
    const size_t stride = size_t(page.EntryStride());
    if (index_.PlainBytes())
      return search([&](int32_t i) { return CompareKeyBytes(entries + size_t(i - 1) * stride, key, length); });
    return search([&](int32_t i) { return index_.CompareKeys(entries + size_t(i - 1) * stride, key, length); });
  }
  TKey CopyKey(const TPage& page, int32_t i) const;
  // LoadSortedKeys' pages of one level, left to right, as the level above lists them.
  struct TSortedChild {
    TKey FirstKey;
    uint32_t Page = 0;
    uint32_t Records = 0;
  };
  using TSortedLevel = std::vector<TSortedChild>;
  TSortedLevel StartSortedLoad();
  // Takes the next leaf after `leaf` (linked to it) with `key` as its first entry.
  void StartSortedLeaf(TSortedLevel& level, TPageRef& leaf, const TKey& key, uint32_t slot, int32_t shared);
  // The node levels above the leaves, and the root.
  void FinishSortedLoad(TSortedLevel level);
  [[noreturn]] void RaiseError(uint16_t code, std::string_view index_name = {});
  [[noreturn]] void RaiseCorrupt();
  void CheckHasEntries(const TPage& page);
  // A page a change needs: a refused read is damage.
  TPageRef ReadRequiredPage(uint32_t number);
  TPageRef AllocatePage();
  // Goes one level down, 8965 past the deepest level.
  void DescendLevel(uint32_t parent_page);
  // The shared binary search: an equal entry ends it (true). Without one, the position is the
  // last entry below the key, or 1, or, with `first_above`, the first entry above the key, or
  // the last entry.
  bool BinarySearch(const TPage& page, const uint8_t* key, int32_t length, bool first_above, int32_t& position);
  bool VerifySubtree(uint32_t page_number, const uint8_t* bound_key, uint32_t expected_count, int32_t depth);
  bool MoveToLeaf(TPage*& page, bool& retry, int32_t& position, bool forward);

  // Insert steps (index_update.cpp).
  int32_t FindInsertPosition(const TPage& page, const uint8_t* key);
  void InsertKeyAtLeaf(const uint8_t* key, uint32_t slot);
  void InsertIntoPage(TPageRef page, const uint8_t* key, uint32_t count, uint32_t reference);
  void SplitPage(TPage& old_page, TPage& new_page);
  void UpdateParentKeys(const uint8_t* key);
  // The leaf hint of the key's word: the key inserted there (true), or nothing changed.
  bool InsertAtHintedLeaf(const uint8_t* key, uint32_t slot);
  // Notes the leaf a full-text key went to for the next key of its word.
  void NoteLeafHint(const uint8_t* key, uint32_t leaf);
  // Delete steps.
  int32_t FindDeletePosition(const TPage& page, const uint8_t* key);
  void DeleteKeyAtLeaf(const uint8_t* key);
  void DeleteFromPage(TPageRef page);
  void RebalanceNode(TPageRef page);
  void CollapseRoot(TPageRef root);
  void UnlinkPage(TPage& page);
  void RedistributeWithPriorPage(TPage& page, TPage& prior);
  void RedistributeWithNextPage(TPage& page, TPage& next);
  void MergeWithPriorPage(TPage& page, TPage& prior);
  void MergeWithNextPage(TPage& page, TPage& next);

  TIndexPageAccess& access_;
  const TIndexDescription& index_;
  TIndexSearchPath path_;
  TEntryPlace last_insert_;
  bool leaf_hints_on_ = false;
  // Key bytes without the RecordID suffix -> leaf page.
  std::unordered_map<std::string, uint32_t> leaf_hints_;
  std::string hint_name_;
};

}  // namespace tavrix

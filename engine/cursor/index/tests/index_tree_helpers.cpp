/*
 * Gives a B+-tree real index-file pages to work on, then reads the result back without the tree's
 * own search code. Every page a tree or helper obtains goes through ReadIndexPage and
 * ReleaseIndexPage, which keep one pin count, so a leaked pin shows as a nonzero count. The
 * whole-tree walk first collects page numbers level by level from the root, then uses those lists
 * to check the sibling links. The ordinal helpers instead descend with the tree's in-page
 * searches, carrying a running record count down to one leaf.
 */
#include "engine/cursor/index/tests/index_tree_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"

namespace tavrix {

// ---- TIndexFilePages ----

TIndexFilePages::TIndexFilePages(TDataEngine& engine, TIndexFile& file, uint8_t index_number, uint32_t slot_count)
    : engine_(engine), file_(file), index_(index_number), slot_count_(slot_count) {}

uint32_t TIndexFilePages::GetIndexRootPage() { return file_.GetRootPage(index_); }

void TIndexFilePages::SetIndexRootPage(uint32_t page) { file_.SetRootPage(index_, page); }

// On failure `page` is null and the pin count is unchanged; on success the caller owns one pin and
// must give it back through ReleaseIndexPage.
bool TIndexFilePages::ReadIndexPage(uint32_t number, TPage*& page) {
  page = nullptr;
  if (refuse_) return false;
  TBuffer* buffer = nullptr;
  if (!file_.GetBuffer(nullptr, index_, int32_t(number), false, kReadNoDirection, buffer)) return false;
  page = static_cast<TPage*>(buffer);
  ++pinned_;
  return true;
}

void TIndexFilePages::ReleaseIndexPage(TPage* page) {
  // Null is accepted because a refused read leaves its caller with a null page.
  if (!page) return;
  page->Unpin();
  --pinned_;
}

// Takes the head of the free list and hands it out pinned. The next link has to be read before
// Clear, since it is the new head of the list.
void TIndexFilePages::AllocateIndexPage(TPage*& page) {
  const uint32_t first = file_.GetFirstFreePage();
  // RaiseIndexError does not return, so the null page of a failed read is never dereferenced
  // below.
  if (!ReadIndexPage(first, page)) RaiseIndexError(TAVRIX_INDEXCORRUPT, {});
  // A new page at the end links to nothing, so the stored head becomes 0 again.
  file_.SetFirstFreePage(page->GetNextPage());
  page->Clear(index_);
  page->SetDirty();
}

void TIndexFilePages::FreeIndexPage(TPage& page) {
  const uint32_t first = file_.GetFirstFreePage();
  // A head one past the last slot means that no freed page is waiting. With last slot 7 and head 8
  // the freed page ends the list with link 0; with head 5 it links to page 5. The caller's pin
  // stays in place.
  page.SetNextPage(first == uint32_t(file_.GetLastSlot()) + 1 ? 0 : first);
  page.SetKeyCount(0);
  file_.SetFirstFreePage(uint32_t(page.Number()));
}

void TIndexFilePages::RaiseIndexError(uint16_t code, std::string_view index_name) {
  TEngineErrorContext context;
  context.ErrorTableName = file_.GetDisplayName();
  context.ErrorIndexName = std::string(index_name);
  engine_.RaiseError(code, context);
}

// ---- TByteKeyIndex ----

namespace {

// Key bytes left for the field after the has-value byte and, in a non-unique index, the RecordID
// suffix: 9 unique and 13 non-unique both give 8.
int32_t FieldWidth(int32_t key_length, bool unique) { return key_length - 1 - (unique ? 0 : kRecordIDSuffixSize); }

}  // namespace

// `table` refers into `owner`, so `owner` has to be initialized first. The description is filled
// at the end of the body, because it is loaded from the descriptor that AddSecondaryIndex has just
// put into the file.
TByteKeyIndex::TByteKeyIndex(TDataEngine& engine, const std::string& folder, uint32_t page_size, int32_t key_length,
                             bool unique, uint8_t compression, uint32_t slot_count)
    : owner(std::make_unique<TTestTableFiles>(engine, folder)),
      table(*owner),
      pages(engine, table.index, 1, slot_count),
      tree(pages, description) {
  const uint16_t width = uint16_t(FieldWidth(key_length, unique));
  table.Create({TFieldDefinition::Make(1, "ANAHTAR", FLD_BYTES, 0, width)}, page_size);
  TIndexDescriptor descriptor = SecondaryDescriptor("Anahtar", {1}, int16_t(key_length), unique);
  descriptor.SetCompression(compression);
  table.index.AddSecondaryIndex(descriptor);
  description.Load(1, table.index.GetDescriptor(1),
                   [this](int16_t number) -> const TFieldDefinition* { return table.data.FindFieldDefinition(number); });
}

void TByteKeyIndex::Reopen() {
  table.Flush();
  table.Close();
  table.Open();
}

uint32_t TByteKeyIndex::FreePageCount() {
  uint32_t count = 0;
  const uint32_t last = PageCount();
  // The walk ends at link 0 or at a head past the last slot, which is an empty list. The bound on
  // `count` stops a list that loops: with 7 pages it returns 8, which no correct list can give. A
  // refused read returns 0.
  for (uint32_t page = table.index.GetFirstFreePage(); page != 0 && page <= last && count <= last; ++count) {
    TPageRef free_page(pages);
    if (!pages.ReadIndexPage(page, free_page.Out())) return 0;
    page = free_page->GetNextPage();
  }
  return count;
}

int32_t MaxKeyLength(uint32_t page_size, bool unique) {
  // Page size 1024 gives (1024 - 13) / 3 = 337, or 341 with the suffix. At 16384 the division
  // gives 5457, so kMaxKeySize is the limit instead.
  const int32_t key_size = std::min<int32_t>(kMaxKeySize, (int32_t(page_size) - 13) / 3);
  return key_size + (unique ? 0 : kRecordIDSuffixSize);
}

// ---- reading a whole tree ----

namespace {

struct TTreeReader {
  TIndexFilePages& pages;
  const TIndexDescription& description;
  TTreeContents& contents;
  // Page numbers by depth, the root's level first. Read visits children in entry order, so each
  // list runs from left to right.
  std::vector<std::vector<uint32_t>> levels;
  int32_t leaf_depth = 0;

  int32_t KeyLength() const { return description.GetKeySize(); }

  // The records under `number`; -1 after a fault.
  int64_t Read(uint32_t number, int32_t depth, const uint8_t* separator) {
    // The depth limit also ends the recursion when a child reference leads back to a page above
    // it.
    if (depth > TIndexSearchPath::kMaxDepth) return Fail("deeper than the search path");
    TPageRef page(pages);
    if (!pages.ReadIndexPage(number, page.Out())) return Fail("page " + std::to_string(number) + " refused");
    const int32_t count = page->GetKeyCount();
    if (count == 0) return Fail("page " + std::to_string(number) + " has no entries");
    const uint8_t kind = page->GetPageType();
    const bool root = depth == 1;
    if (page->IsLeaf() ? kind != (root ? pkRootLeaf : pkLeaf) : kind != (root ? pkRootNode : pkNode))
      return Fail("page " + std::to_string(number) + " has kind " + std::to_string(kind));
    if (root && page->IsNode() && count < 2) return Fail("root node with one entry");
    // The root has no separator and passes null; every other page must begin with exactly the key
    // its parent holds for it.
    if (separator && std::memcmp(separator, page->GetEntry(1), size_t(KeyLength())) != 0)
      return Fail("separator differs from the first key of page " + std::to_string(number));
    if (int32_t(levels.size()) < depth) levels.resize(size_t(depth));
    levels[size_t(depth - 1)].push_back(number);
    contents.pages.push_back(number);
    if (page->IsLeaf()) {
      // The first leaf reached sets the depth that all later leaves must share; 0 means none has
      // been reached yet.
      if (leaf_depth == 0) leaf_depth = depth;
      if (depth != leaf_depth) return Fail("leaves on two levels");
      for (int32_t i = 1; i <= count; ++i) {
        contents.keys.emplace_back(page->GetEntry(i), page->GetEntry(i) + KeyLength());
        contents.slots.push_back(page->GetEntryRef(i));
      }
      return count;
    }
    int64_t total = 0;
    for (int32_t i = 1; i <= count; ++i) {
      const int64_t under = Read(page->GetEntryRef(i), depth + 1, page->GetEntry(i));
      if (under < 0) return -1;
      // Compares the stored count with the records actually found: an entry that says 40 above 39
      // leaf entries is a fault.
      if (under != int64_t(page->GetEntryCount(i)))
        return Fail("count " + std::to_string(page->GetEntryCount(i)) + " of an entry of page " +
                    std::to_string(number) + ", records below " + std::to_string(under));
      total += under;
    }
    return total;
  }

  // For a level read as 5, 9, 12, page 9 must link back to 5 and on to 12, while 5 has no prior
  // page and 12 no next, both stored as 0. Fail returns -1, so `== 0` turns it into false.
  bool CheckLinks() {
    for (const std::vector<uint32_t>& level : levels) {
      for (size_t i = 0; i < level.size(); ++i) {
        TPageRef page(pages);
        if (!pages.ReadIndexPage(level[i], page.Out())) return Fail("page refused") == 0;
        const uint32_t prior = i == 0 ? 0 : level[i - 1];
        const uint32_t next = i + 1 == level.size() ? 0 : level[i + 1];
        if (page->GetPrevPage() != prior || page->GetNextPage() != next)
          return Fail("links of page " + std::to_string(level[i]) + " are " + std::to_string(page->GetPrevPage()) +
                      "/" + std::to_string(page->GetNextPage()) + ", expected " + std::to_string(prior) + "/" +
                      std::to_string(next)) == 0;
      }
    }
    return true;
  }

  int64_t Fail(const std::string& what) {
    ADD_FAILURE() << what;
    return -1;
  }
};

// Descends from the root along `choose` (which picks an entry in each page and adjusts the
// running count) and leaves `page` pinned on the leaf reached.
bool DescendToLeaf(TIndexTree& tree, TPageRef& page, int32_t& position, uint32_t& running,
                   const std::function<void(const TPage&, int32_t&, uint32_t&)>& choose, TIndexFilePages& pages) {
  bool retry = false;
  if (!tree.ReadRootPage(page.Out(), retry)) return false;
  for (;;) {
    choose(*page, position, running);
    if (page->IsLeaf()) return true;
    TPageRef child(pages);
    // The child is read while the parent is still pinned, because its number comes from the
    // parent's entry.
    if (!pages.ReadIndexPage(page->GetEntryRef(position), child.Out())) return false;
    page = std::move(child);
  }
}

}  // namespace

bool ReadWholeTree(TIndexFilePages& pages, const TIndexDescription& description, TTreeContents& contents) {
  contents = TTreeContents{};
  const uint32_t root = pages.GetIndexRootPage();
  if (root == 0) return true;
  TTreeReader reader{pages, description, contents, {}, 0};
  // CheckLinks needs the finished level lists, so it runs only after the walk has succeeded.
  if (reader.Read(root, 1, nullptr) < 0) return false;
  contents.height = int32_t(reader.levels.size());
  return reader.CheckLinks();
}

namespace {

// The ordinal a range bound gives: the first key not below `low`, or the last not above `high`.
uint32_t BoundOrdinal(TIndexTree& tree, TIndexFilePages& pages, const uint8_t* bound, bool low) {
  TPageRef page(pages);
  int32_t position = 1;
  uint32_t running = 1;
  const auto choose = [&](const TPage& p, int32_t& at, uint32_t& count) {
    if (low) tree.CountBeforeKey(p, count, bound, at);
    else tree.CountThroughKey(p, count, bound, at);
  };
  if (!DescendToLeaf(tree, page, position, running, choose, pages)) return 0;
  const int32_t length = tree.Index().GetKeySize();
  // The sign lets one comparison serve both bounds: entry >= bound for a low one, entry <= bound
  // for a high one.
  const int side = low ? 1 : -1;
  if (side * tree.Index().CompareKeys(page->GetEntry(position), bound, length) >= 0) return running;
  // The leaf ends below the bound (or starts above it): its neighbour decides.
  TPage* leaf = page.Detach();
  bool retry = false;
  const bool moved = low ? tree.NextLeafPage(leaf, retry, position) : tree.PriorLeafPage(leaf, retry, position);
  TPageRef neighbour(pages, leaf);
  if (!moved || side * tree.Index().CompareKeys(neighbour->GetEntry(position), bound, length) < 0) return 0;
  return low ? running + 1 : running - 1;
}

}  // namespace

uint32_t FirstOrdinalFrom(TIndexTree& tree, TIndexFilePages& pages, const uint8_t* low) {
  return BoundOrdinal(tree, pages, low, true);
}

uint32_t LastOrdinalThrough(TIndexTree& tree, TIndexFilePages& pages, const uint8_t* high) {
  return BoundOrdinal(tree, pages, high, false);
}

bool EntryByOrdinal(TIndexTree& tree, TIndexFilePages& pages, TOrdinalRange& range, uint32_t target, TKeyBytes& key,
                    uint32_t& slot) {
  TPageRef page(pages);
  int32_t position = 1;
  uint32_t running = 1;
  bool found = false;
  const auto choose = [&](const TPage& p, int32_t& at, uint32_t& count) {
    // Overwritten at each level, so the leaf's answer is the one that counts.
    found = tree.FindEntryByOrdinal(p, target, at, count, range);
  };
  if (!DescendToLeaf(tree, page, position, running, choose, pages) || !found) return false;
  // The key is copied out while the leaf is still pinned; on failure `key` and `slot` keep their
  // old values.
  key.assign(page->GetEntry(position), page->GetEntry(position) + tree.Index().GetKeySize());
  slot = page->GetEntryRef(position);
  return true;
}

}  // namespace tavrix

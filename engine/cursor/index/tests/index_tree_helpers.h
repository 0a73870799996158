// Test helpers for the B+-tree: page access over a real index file, an index over one BYTES
// field whose keys order as plain bytes, and a walker that reads a whole tree back and checks
// its shape independently of the tree code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/index_file.h"
#include "engine/core/tests/table_file_helpers.h"
#include "engine/cursor/index/index_keys.h"
#include "engine/cursor/index/index_page_access.h"
#include "engine/cursor/index/index_tree.h"

namespace tavrix {

using TKeyBytes = std::vector<uint8_t>;

// The storage access of one index of a TIndexFile: pages through its cache, the free list of
// the file header, as a cursor keeps them.
class TIndexFilePages : public TIndexPageAccess {
 public:
  TIndexFilePages(TDataEngine& engine, TIndexFile& file, uint8_t index_number, uint32_t slot_count);

  uint32_t GetIndexRootPage() override;
  void SetIndexRootPage(uint32_t page) override;
  bool ReadIndexPage(uint32_t number, TPage*& page) override;
  void ReleaseIndexPage(TPage* page) override;
  void AllocateIndexPage(TPage*& page) override;
  void FreeIndexPage(TPage& page) override;
  uint32_t GetRecordSlotCount() override { return slot_count_; }
  [[noreturn]] void RaiseIndexError(uint16_t code, std::string_view index_name) override;

  // Pages handed out and not yet released.
  int32_t PinnedPages() const { return pinned_; }
  // Refuses every read from now on (another cursor changed the table).
  void RefuseReads(bool refuse) { refuse_ = refuse; }

 private:
  TDataEngine& engine_;
  TIndexFile& file_;
  uint8_t index_;
  uint32_t slot_count_;
  int32_t pinned_ = 0;
  bool refuse_ = false;
};

// A table whose index 1 orders keys as plain bytes: key byte 0 is the has-value byte of one
// BYTES field, the rest the field's bytes (and the RecordID suffix when not unique).
struct TByteKeyIndex {
  TByteKeyIndex(TDataEngine& engine, const std::string& folder, uint32_t page_size, int32_t key_length, bool unique,
                uint8_t compression, uint32_t slot_count = 1u << 30);

  void Reopen();  // writes everything, closes, opens again
  uint32_t PageCount() const { return uint32_t(table.index.GetLastSlot()); }
  // Pages on the free list, following the links from the header.
  uint32_t FreePageCount();

  std::unique_ptr<TTestTableFiles> owner;
  TTestTableFiles& table;
  TIndexDescription description;
  TIndexFilePages pages;
  TIndexTree tree;
};

// The longest key an index may have at a page size: the key size is at most a third of the
// page's data area and at most 4,106 bytes; a non-unique key adds its 4-byte suffix.
int32_t MaxKeyLength(uint32_t page_size, bool unique);

// What a whole tree holds, read page by page.
struct TTreeContents {
  std::vector<TKeyBytes> keys;     // leaf entries, first leaf to last by the next links
  std::vector<uint32_t> slots;
  std::vector<uint32_t> pages;     // every page in the tree
  int32_t height = 0;
};

// Reads the tree from its root and checks what the tree code promises: page kinds by level,
// no empty page, keys ascending through each level, separators equal to their child's first
// key, counts equal to the records below, every level linked both ways in order, a root node
// with two entries or more. Adds a failure and returns false on the first fault.
bool ReadWholeTree(TIndexFilePages& pages, const TIndexDescription& description, TTreeContents& contents);

// Record ordinals of the first key >= low and the last key <= high, as a range is set up from
// the in-page searches: 0 when there is none.
uint32_t FirstOrdinalFrom(TIndexTree& tree, TIndexFilePages& pages, const uint8_t* low);
uint32_t LastOrdinalThrough(TIndexTree& tree, TIndexFilePages& pages, const uint8_t* high);
// The key and slot of range-relative record `target`, descending with FindEntryByOrdinal.
bool EntryByOrdinal(TIndexTree& tree, TIndexFilePages& pages, TOrdinalRange& range, uint32_t target, TKeyBytes& key,
                    uint32_t& slot);

}  // namespace tavrix

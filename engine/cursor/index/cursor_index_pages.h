// TCursorIndexPages: the B+-tree's page access over a cursor. Pages are read for the cursor's
// current index through the index file's shared cache, with the cursor's change detection;
// new pages come from the index file's free list; errors name the cursor's table.
//
// The cursor must hold its table while the tree works.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/cursor/index/index_page_access.h"

namespace tavrix {

class TDataCursor;

class TCursorIndexPages final : public TIndexPageAccess {
 public:
  // `cursor` must outlive the object.
  explicit TCursorIndexPages(TDataCursor& cursor) : cursor_(cursor) {}

  uint32_t GetIndexRootPage() override;
  void SetIndexRootPage(uint32_t page) override;
  bool ReadIndexPage(uint32_t number, TPage*& page) override;
  void ReleaseIndexPage(TPage* page) override;
  // Runs under the write lock, so a refused read is damage (8965).
  void AllocateIndexPage(TPage*& page) override;
  void FreeIndexPage(TPage& page) override;
  uint32_t GetRecordSlotCount() override;
  [[noreturn]] void RaiseIndexError(uint16_t code, std::string_view index_name = {}) override;

 private:
  TDataCursor& cursor_;
};

}  // namespace tavrix

// What the B+-tree code needs of the cursor's storage access for its current index: pages
// through the index file's shared cache, the free-page list and the root page number kept in
// the index header. The cursor implements it; tests implement it over a TIndexFile.
//
// Every page handed out (ReadIndexPage, AllocateIndexPage) is pinned in the cache and must be
// released exactly once with ReleaseIndexPage; TPageRef does that on every exit. Between read
// and release the page may be changed in place (its setters mark it dirty).
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "engine/core/index_page.h"

namespace tavrix {

class TIndexPageAccess {
 public:
  virtual ~TIndexPageAccess() = default;

  // Root page of the current index; 0 when the index is empty.
  virtual uint32_t GetIndexRootPage() = 0;
  // Stores it in the index header (which is then marked changed).
  virtual void SetIndexRootPage(uint32_t page) = 0;
  // Page `number` prepared for the current index, pinned. False, with `page` null, when the
  // cache refuses because the table was changed by another cursor since this one last looked.
  virtual bool ReadIndexPage(uint32_t number, TPage*& page) = 0;
  // Unpins a page obtained from ReadIndexPage or AllocateIndexPage; null is allowed.
  virtual void ReleaseIndexPage(TPage* page) = 0;
  // Takes the first free page (a new page at the end of the file when the list is empty),
  // unlinks it from the list and hands it out pinned and cleared for the current index.
  virtual void AllocateIndexPage(TPage*& page) = 0;
  // Pushes the page on the free list (its next link and entry count change); the caller
  // still releases it.
  virtual void FreeIndexPage(TPage& page) = 0;
  // The table's record slot count (references above it are damage).
  virtual uint32_t GetRecordSlotCount() = 0;
  // Raises engine error `code` naming the table and its database; `index_name` fills the
  // index placeholder of messages that have one.
  [[noreturn]] virtual void RaiseIndexError(uint16_t code, std::string_view index_name = {}) = 0;
};

// A pinned page that is released when the reference goes.
class TPageRef {
 public:
  explicit TPageRef(TIndexPageAccess& access, TPage* page = nullptr) : access_(&access), page_(page) {}
  ~TPageRef() { Release(); }
  TPageRef(const TPageRef&) = delete;
  TPageRef& operator=(const TPageRef&) = delete;
  TPageRef(TPageRef&& other) noexcept : access_(other.access_), page_(std::exchange(other.page_, nullptr)) {}
  TPageRef& operator=(TPageRef&& other) noexcept {
    if (this != &other) {
      Release();
      access_ = other.access_;
      page_ = std::exchange(other.page_, nullptr);
    }
    return *this;
  }

  TPage* get() const { return page_; }
  TPage& operator*() const { return *page_; }
  TPage* operator->() const { return page_; }
  explicit operator bool() const { return page_ != nullptr; }
  // For calls that fill a page pointer; releases the page held first.
  TPage*& Out() {
    Release();
    return page_;
  }
  // Gives up ownership without releasing.
  TPage* Detach() { return std::exchange(page_, nullptr); }
  void Release() {
    if (page_) access_->ReleaseIndexPage(std::exchange(page_, nullptr));
  }

 private:
  TIndexPageAccess* access_;
  TPage* page_;
};

}  // namespace tavrix

// TDataCursor: choosing the current index by name or number, index definitions, deleting
// indexes with their pages, and the default indexes of a recreated index file.
#include <exception>
#include <stdexcept>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/first_failure.h"
#include "engine/lib/text_utils.h"
#include "engine/os/name_fold.h"

namespace tavrix {

namespace {

TDataTable& TableOf(const TDataCursor& cursor) {
  if (!cursor.Table()) throw std::logic_error("index management on a closed cursor");
  return *cursor.Table();
}

bool SameIndexName(std::string_view a, std::string_view b) {
  return CompareShortTextNoCase(TrimBlanks(a), TrimBlanks(b)) == 0;
}

bool IsSelectableIndex(uint8_t index) { return index <= kFullTextIndexNumber || index == kNaturalOrderIndex; }

// Pages of a damaged tree could point back up; no tree is deeper than this.
constexpr int32_t kMaxTreeDepth = TIndexSearchPath::kMaxDepth;

void FreeTree(TDataCursor& cursor, TIndexPageAccess& pages, uint32_t number, int32_t depth) {
  if (number == 0 || depth > kMaxTreeDepth) cursor.RaiseIndexCorrupt();
  TPageRef page(pages);
  // An exclusive cursor's reads are never refused; a second refusal is damage.
  if (!pages.ReadIndexPage(number, page.Out()) && !pages.ReadIndexPage(number, page.Out()))
    cursor.RaiseIndexCorrupt();
  if (page->IsNode())
    for (int32_t i = 1; i <= page->GetKeyCount(); ++i) FreeTree(cursor, pages, page->GetEntryRef(i), depth + 1);
  pages.FreeIndexPage(*page);
}

}  // namespace

// ---- selection ----

void TDataCursor::SetIndexName(std::string_view name) {
  if (!IsNaturalOrder() && SameIndexName(CurrentIndex().IndexName(), name)) return;
  const int32_t index = FindIndexNumber(name);
  if (index < 0) Errors().Raise(TAVRIX_INVALIDINDEXNAME, {}, name);
  SwitchToIndex(uint8_t(index));
}

int32_t TDataCursor::FindIndexNumber(std::string_view name) const {
  TDataTable& table = TableOf(*this);
  for (int32_t i = 0; i <= table.GetIndexCount(); ++i)
    if (SameIndexName(table.GetIndexDefinition(i).Name(), name)) return i;
  return -1;
}

void TDataCursor::SwitchToIndex(uint8_t number) {
  if (number == GetCurrentIndex()) return;
  UnderReadPreparation([&] {
    ClearRange();
    SelectIndex(number);
    RecalcRangeAndFilters();
    ResyncPosition();
  });
}

void TDataCursor::SetIndexCount(uint8_t count) { TableOf(*this).SetIndexCount(count); }

bool TDataCursor::IndexExists(std::string_view name) const { return TableOf(*this).IndexExists(name); }

// ---- definitions ----

void TDataCursor::DefineIndex(uint8_t number, const TIndexDescriptor& definition) {
  TableOf(*this).DefineIndex(number, definition);
  if (number == GetCurrentIndex()) LoadIndexDescriptor();
}

void TDataCursor::UpdateIndexDefinition(uint8_t number, const TIndexDescriptor& definition) {
  TableOf(*this).UpdateIndexDefinition(number, definition);
  if (number == GetCurrentIndex()) LoadIndexDescriptor();
}

// ---- deleting ----

void TDataCursor::DeleteIndex(std::string_view name) {
  CheckExclusive();
  CheckWritable();
  const int32_t index = FindIndexNumber(name);
  if (index < 0) Errors().Raise(TAVRIX_INVALIDINDEXNAME, {}, name);
  ClearRange();
  FreeIndexPages(uint8_t(index), true, true);
  SelectIndex(0);
  RecalcRangeAndFilters();
  SetToBegin();
}

void TDataCursor::DeleteAllIndexes() {
  CheckExclusive();
  CheckWritable();
  ClearRange();
  for (int32_t n = GetIndexCount(); n >= 0; --n) FreeIndexPages(uint8_t(n), true, true);
  SelectIndex(0);
  RecalcRangeAndFilters();
  SetToBegin();
}

void TDataCursor::FreeIndexPages(uint8_t number, bool rebuild_primary, bool remove) {
  TDataTable& table = TableOf(*this);
  // Freed pages are taken again by the next build, with no cache change seen in between.
  page_copy_held_ = false;
  const uint8_t previous = GetCurrentIndex();
  const bool user_primary = number == 0 && !table.IsDefaultPrimaryIndex();
  if (number != 0 || user_primary) {
    SelectIndex(number);
    if (const uint32_t root = GetIndexRootPage(); root != 0) FreePageTree(root);
  }
  // The cursor's copy of the descriptor is about to go stale: every selection below loads anew.
  SelectIndex(kNaturalOrderIndex);
  table.RemoveIndexDefinition(number, remove);
  if (user_primary && rebuild_primary) {
    SelectIndex(0);
    RebuildPrimaryKeys();
  }
  // The index that was current, where it now is; a removed one gives way to the primary.
  uint8_t next = IsSelectableIndex(previous) ? previous : kNaturalOrderIndex;
  if (remove && number >= 1 && number <= kMaxSecondaryIndexCount && previous >= number &&
      previous <= kMaxSecondaryIndexCount)
    next = previous == number ? 0 : uint8_t(previous - 1);
  SelectIndex(kNaturalOrderIndex);
  SelectIndex(next);
}

void TDataCursor::FreePageTree(uint32_t page) { FreeTree(*this, index_pages_, page, 1); }

// ---- a recreated index file ----

void TDataCursor::RecreateDefaultIndexes() {
  TDataTable& table = TableOf(*this);
  WriteLockTable();
  std::exception_ptr failure;
  KeepFirstFailure(failure, [&] {
    SelectIndex(kNaturalOrderIndex);
    table.DefineIndex(0, TIndexDescriptor::DefaultPrimary());
    RebuildPrimaryKeys();
    table.DefineIndex(kFullTextIndexNumber, TIndexDescriptor::DefaultFullText());
    table.MarkFilesChanged(false, true, false);
  });
  KeepFirstFailure(failure, [&] { FlushBuffers(true, false, false, true, false); });
  WriteUnlockTable();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tavrix

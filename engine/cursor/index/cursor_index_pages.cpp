/*
 * Lets the B+-tree code work on a cursor's index pages: calls are forwarded to the cursor or its
 * storage base, so they act on whichever index the cursor has selected at that moment. Page
 * allocation adds a check of its own.
 */
#include "engine/cursor/index/cursor_index_pages.h"

#include "engine/cursor/data_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

uint32_t TCursorIndexPages::GetIndexRootPage() { return cursor_.GetIndexRootPage(); }
void TCursorIndexPages::SetIndexRootPage(uint32_t page) { cursor_.SetIndexRootPage(page); }
bool TCursorIndexPages::ReadIndexPage(uint32_t number, TPage*& page) { return cursor_.ReadIndexPage(number, page); }
void TCursorIndexPages::ReleaseIndexPage(TPage* page) { TCursorStorage::ReleaseIndexPage(page); }
void TCursorIndexPages::FreeIndexPage(TPage& page) { cursor_.FreeIndexPage(page); }
uint32_t TCursorIndexPages::GetRecordSlotCount() { return cursor_.GetRecordSlotCount(); }

void TCursorIndexPages::AllocateIndexPage(TPage*& page) {
  page = nullptr;
  // A false result and a null page both raise, so tree code need not test the page it gets.
  if (!cursor_.TCursorStorage::AllocateIndexPage(page) || !page) cursor_.RaiseIndexCorrupt();
}

void TCursorIndexPages::RaiseIndexError(uint16_t code, std::string_view index_name) {
  cursor_.Errors().Raise(code, {}, index_name);
}

}  // namespace tavrix

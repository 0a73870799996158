// TDataCursor: bookmarks (a saved position: the current key, or the slot in natural order)
// and putting a cursor where another one stands.
#include <algorithm>
#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

// Turns a cursor's position into bytes and moves a cursor back to it. CopyBookmark writes the
// position, SetToBookmark seeks to it and CompareBookmarks checks the landing; each branches on
// natural order, so a bookmark fits only the order it was taken in. SyncToClientPosition and
// SetToCursor take the position from a caller or another cursor.
std::vector<uint8_t> TDataCursor::ClearBookmark() const { return std::vector<uint8_t>(GetKeySize(), 0); }

std::vector<uint8_t> TDataCursor::GetBookmark() const {
  std::vector<uint8_t> bookmark = ClearBookmark();
  CopyBookmark(bookmark);
  return bookmark;
}

void TDataCursor::CopyBookmark(std::span<uint8_t> dest) const {
  if (pending_filter_ != nullptr) SettleVisibleSetUnlocked();
  // A short destination gets a cut key; with a 20-byte key, a 32-byte one gets 12 zeros behind it.
  const size_t size = std::min(dest.size(), size_t(GetKeySize()));
  size_t copied = 0;
  if (IsNaturalOrder()) {
    uint8_t slot[4];
    StoreLE32(slot, current_slot_);
    copied = std::min(size, sizeof slot);
    std::memcpy(dest.data(), slot, copied);
  } else if (const uint8_t* key = GetCurrentKey()) {
    copied = size;
    std::memcpy(dest.data(), key, copied);
  }
  // Zeros past the copied bytes, the one fill a bookmark needs.
  std::fill(dest.begin() + std::ptrdiff_t(copied), dest.end(), uint8_t(0));
}

// Natural order reads 4 bytes from each side, any other order GetKeySize() bytes.
int TDataCursor::CompareBookmarks(const uint8_t* a, const uint8_t* b) const {
  if (IsNaturalOrder()) return CompareSlots(int32_t(LoadLE32(a)), int32_t(LoadLE32(b)));
  return CompareKeys(a, b, GetKeySize());
}

bool TDataCursor::SetToBookmark(const uint8_t* bookmark, bool keep_edges, bool no_prepare) {
  if (!no_prepare) PrepareRead();
  try {
    if (IsNaturalOrder())
      GotoSlot(LoadLE32(bookmark));
    else
      SeekKey(bookmark, true, keep_edges);
    ReadCurrentRecord(kReadForward);
    SkipInvisible(1);
  } catch (...) {
    ReadUnlockTable();
    throw;
  }
  ReadUnlockTable();
  // With keep_edges the landing is not compared; otherwise a skip past an invisible record shows
  // up as a mismatch.
  if (keep_edges) return true;
  if (bof_ && eof_) return false;
  return CompareBookmarks(GetBookmark().data(), bookmark) == 0;
}

void TDataCursor::SyncToClientPosition(const uint8_t* bookmark, bool bof, bool eof) {
  if (PositionSynchronised) return;
  bof_ = bof;
  eof_ = eof;
  PositionSynchronised = true;
  // A cursor already at the bookmark is spared the seek and the lock.
  if (CompareBookmarks(GetBookmark().data(), bookmark) != 0) SetToBookmark(bookmark, true);
}

void TDataCursor::SetToCursor(TDataCursor& other) {
  bool found = false;
  UnderReadPreparation([&] {
    std::vector<uint8_t> key(kKeyBufferSize, 0);
    if (IsNaturalOrder()) {
      StoreLE32(key.data(), other.GetCurrentSlot());
      GotoSlot(LoadLE32(key.data()));
      found = !(bof_ && eof_) && current_slot_ == other.GetCurrentSlot();
    } else {
      // The key is built with this cursor's index from the other's record, so the two may be
      // ordered differently.
      BuildKey(other.GetRecordBuffer(), key.data());
      found = SeekKey(key.data(), false, false);
    }
    ReadCurrentRecord(kReadNoDirection);
    SkipInvisible(0);
    // SkipInvisible may have moved on to another record, so the key is compared again.
    if (found && !IsNaturalOrder()) {
      std::vector<uint8_t> current(kKeyBufferSize, 0);
      BuildKey(GetRecordBuffer(), current.data());
      found = CompareKeys(current.data(), key.data(), GetKeySize()) == 0;
    }
  });
  if (!found) RaiseError(TAVRIX_RECNOTFOUND);
}

}  // namespace tavrix

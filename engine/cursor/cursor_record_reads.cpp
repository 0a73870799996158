// TDataCursor: record reads that answer a result code instead of raising at the ends, and
// blocks of records with their bookmarks read forward or backward from a position.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

// Reads records relative to the cursor's position, singly or in blocks, and zeroes the output
// where a step runs off an end. The block reads first place the cursor, usually one step outside
// the wanted records, and then let the two fill loops step, read, skip hidden records and copy
// each entry out. Those loops and PositionOnBookmark do no read preparation themselves, so their
// callers here wrap them in UnderReadPreparation. Block counts go in as the entries wanted and
// come back as the entries filled, while bof_ and eof_ carry the position from one call to the
// next.
uint16_t TDataCursor::CloneCurRecord(std::span<uint8_t> out) {
  uint16_t code = 0;
  std::vector<uint8_t> source;
  std::vector<const TFieldDefinition*> blobs;
  UnderReadPreparation([&] {
    ReadCurrentRecord(kReadNoDirection);
    SkipInvisible(0);
    // Only both flags together mean there is no record; out then keeps its old bytes, as the
    // clearing comes later.
    if (bof_ && eof_) {
      code = TAVRIX_NOCURRREC;
      return;
    }
    // An empty out turns the call into a plain test for a current record.
    if (out.empty()) return;
    std::fill(out.begin(), out.end(), uint8_t(0));
    std::span<const uint8_t> current = GetRecordBuffer();
    std::vector<uint8_t> value;
    for (const TFieldDefinition& field : FieldDefinitions()) {
      bool is_null = true;
      // Zeroed for each field so nothing is left from the one before: 4 stored bytes give a buffer
      // of 17, 40 give 41.
      value.assign(size_t(std::max<int32_t>(field.StorageSize(), 16)) + 1, 0);
      ReadFieldValue(field, current, is_null, value.data());
      if (is_null) continue;
      // A BLOB gets a copy of its own, made below; a new record gets its own auto-increment value.
      if (field.Type() == FLD_BLOB) {
        blobs.push_back(&field);
        continue;
      }
      if (field.Type() == FLD_INTEGER && field.Subtype() == SUB_AUTOINC) continue;
      WriteFieldValue(field, out, false, true, value.data());
    }
    if (!blobs.empty()) source.assign(current.begin(), current.end());
  });
  // The content is read through a copy of the current record, so that the cursor's own record
  // keeps its block numbers.
  for (const TFieldDefinition* field : blobs)
    WriteBlobContent(field->Number(), out, false, ReadBlobContent(field->Number(), source, false));
  return code;
}

uint16_t TDataCursor::GetNextRecord(std::span<uint8_t> out) {
  std::span<uint8_t> current;
  // A successful cache step supplies current itself and spares the preparation and the move.
  if (!StepForwardInCache(current)) {
    UnderReadPreparation([&] {
      if (bof_)
        PositionFirst();
      else
        MoveBy(1);
      ReadCurrentRecord(kReadForward);
      SkipInvisible(1);
    });
    // At eof_ current may stay empty, since the branch below returns before copying from it.
    if (!eof_) current = GetRecordBuffer();
  }
  if (eof_) {
    std::fill(out.begin(), out.end(), uint8_t(0));
    return TAVRIX_EOF;
  }
  // A shorter out gets a cut record; a longer one keeps its old bytes past the record's end.
  std::memcpy(out.data(), current.data(), std::min(out.size(), current.size()));
  return 0;
}

uint16_t TDataCursor::GetPriorRecord(std::span<uint8_t> out) {
  UnderReadPreparation([&] {
    if (eof_)
      PositionLast();
    else
      MoveBy(-1);
    ReadCurrentRecord(kReadBackward);
    SkipInvisible(2);
  });
  if (bof_) {
    std::fill(out.begin(), out.end(), uint8_t(0));
    return TAVRIX_BOF;
  }
  std::span<const uint8_t> current = GetRecordBuffer();
  std::memcpy(out.data(), current.data(), std::min(out.size(), current.size()));
  return 0;
}

// ---- blocks ----

void TDataCursor::FillBlockEntry(uint8_t* records, uint8_t* bookmarks, int32_t entry, bool clear) {
  // Entries count from 1: with records of 100 bytes, entry 3 starts at byte 200.
  uint8_t* record = records + size_t(entry - 1) * GetRecordSize();
  uint8_t* bookmark = bookmarks ? bookmarks + size_t(entry - 1) * GetKeySize() : nullptr;
  if (clear) {
    std::memset(record, 0, GetRecordSize());
    if (bookmark) std::memset(bookmark, 0, GetKeySize());
    return;
  }
  std::span<const uint8_t> current = GetRecordBuffer();
  std::memcpy(record, current.data(), std::min<size_t>(current.size(), GetRecordSize()));
  if (bookmark) {
    const std::vector<uint8_t> mark = GetBookmark();
    std::memcpy(bookmark, mark.data(), GetKeySize());
  }
}

// With first 1, last 10 and four records left, entries 1 to 4 are filled, entry 5 is zeroed, 6 to
// 10 stay untouched, and last becomes 4 with TAVRIX_EOF.
uint16_t TDataCursor::FillRecordBlockForward(int32_t first, int32_t& last, uint8_t* bookmarks, uint8_t* records) {
  if (last < first) {
    last = first - 1;
    return 0;
  }
  uint16_t code = 0;
  int32_t filled = first - 1;
  for (int32_t entry = first; entry <= last; ++entry) {
    if (bof_) {
      PositionFirst();
      ReadCurrentRecord(kReadForward);
      SkipInvisible(1);
    } else if (!eof_) {
      MoveBy(1);
      ReadCurrentRecord(kReadForward);
      SkipInvisible(1);
    }
    if (eof_) {
      FillBlockEntry(records, bookmarks, entry, true);
      code = TAVRIX_EOF;
      break;
    }
    FillBlockEntry(records, bookmarks, entry, false);
    filled = entry;
  }
  last = filled;
  return code;
}

// Fills from the highest entry down, so the block keeps the cursor's order. With count 5 and three
// records left, they land in entries 3 to 5, entry 2 is zeroed and count becomes 3; unless compact
// is set they stay there, so the caller needs its original count to find them.
uint16_t TDataCursor::FillRecordBlockBackward(int32_t& count, uint8_t* records, bool compact, uint8_t* bookmarks) {
  uint16_t code = 0;
  int32_t filled = 0;
  for (int32_t entry = count; entry >= 1; --entry) {
    if (eof_) {
      PositionLast();
      ReadCurrentRecord(kReadBackward);
      SkipInvisible(2);
    } else if (!bof_) {
      MoveBy(-1);
      ReadCurrentRecord(kReadBackward);
      SkipInvisible(2);
    }
    if (bof_) {
      FillBlockEntry(records, bookmarks, entry, true);
      code = TAVRIX_BOF;
      break;
    }
    FillBlockEntry(records, bookmarks, entry, false);
    ++filled;
  }
  // In that example from is 2 and entries 3 to 5 move to 1 to 3; the ranges overlap, hence
  // memmove.
  if (compact && filled < count && filled > 0) {
    const size_t from = size_t(count - filled);
    std::memmove(records, records + from * GetRecordSize(), size_t(filled) * GetRecordSize());
    if (bookmarks) std::memmove(bookmarks, bookmarks + from * GetKeySize(), size_t(filled) * GetKeySize());
  }
  count = filled;
  return code;
}

uint16_t TDataCursor::ReadFirstRecordBlock(int32_t& count, uint8_t* records, uint8_t* bookmarks) {
  uint16_t code = 0;
  UnderReadPreparation([&] {
    PositionFirst();
    // Stepping off the front makes the fill begin with the first record; without it the fill's own
    // step would pass over that record.
    MoveBy(-1);
    code = FillRecordBlockForward(1, count, bookmarks, records);
  });
  return code;
}

// After a block that ended at eof_, a further call with a positive count returns count 0 and
// TAVRIX_EOF.
uint16_t TDataCursor::ReadNextRecordBlock(int32_t& count, uint8_t* records, uint8_t* bookmarks) {
  uint16_t code = 0;
  UnderReadPreparation([&] { code = FillRecordBlockForward(1, count, bookmarks, records); });
  return code;
}

uint16_t TDataCursor::ReadPriorRecordBlock(int32_t& count, uint8_t* records, uint8_t* bookmarks) {
  uint16_t code = 0;
  UnderReadPreparation([&] { code = FillRecordBlockBackward(count, records, false, bookmarks); });
  return code;
}

uint16_t TDataCursor::ReadLastRecordBlock(int32_t& count, uint8_t* records, uint8_t* bookmarks) {
  uint16_t code = 0;
  UnderReadPreparation([&] {
    PositionLast();
    MoveBy(1);
    code = FillRecordBlockBackward(count, records, true, bookmarks);
  });
  return code;
}

// The block starts after record_number, because the fill steps before it reads: 0 begins with
// record 1, and 5 with record 6 if none are hidden.
uint16_t TDataCursor::ReadAbsoluteRecordBlock(int32_t record_number, int32_t& count, uint8_t* records,
                                              uint8_t* bookmarks) {
  uint16_t code = 0;
  UnderReadPreparation([&] {
    if (record_number <= 0) {
      PositionFirst();
      MoveBy(-1);
    } else if (InStatement && CommitAllowed) {
      // From the nearer end.
      const int32_t total = int32_t(GetRecordCount());
      // Of 100 records, number 70 is reached from the last by -30, number 30 from the first by
      // +29.
      if (record_number > total / 2) {
        PositionLast();
        MoveBy(record_number - total);
      } else {
        PositionFirst();
        MoveBy(record_number - 1);
      }
      ReadCurrentRecord(kReadForward);
      SkipInvisible(1);
    } else {
      MoveToRecNo(uint32_t(record_number));
      ReadCurrentRecord(kReadForward);
      SkipInvisible(1);
    }
    code = FillRecordBlockForward(1, count, bookmarks, records);
  });
  return code;
}

bool TDataCursor::PositionOnBookmark(const uint8_t* bookmark) {
  bool found = false;
  if (IsNaturalOrder()) {
    const uint32_t slot = LoadLE32(bookmark);
    // Slot 0 and slots beyond the table are refused before the cursor moves.
    if (slot != 0 && slot <= GetRecordSlotCount()) {
      GotoSlot(slot);
      found = !(bof_ && eof_) && GetCurrentSlot() == slot;
    }
  } else {
    found = SeekKey(bookmark, false, false);
  }
  if (found) {
    ReadCurrentRecord(kReadNoDirection);
    // A position that was found still fails if its record does not pass the recheck; the cursor
    // has moved by then.
    found = RecheckCurrentRecord(GetCurrentSlot(), GetRecordBuffer());
  }
  return found;
}

uint16_t TDataCursor::ReadBookmarkRecordBlock(int32_t offset, const uint8_t* bookmark, uint8_t* records,
                                              uint8_t* bookmarks, int32_t& count, bool restore) {
  uint16_t code = 0;
  UnderReadPreparation([&] {
    if (!PositionOnBookmark(bookmark)) {
      count = 0;
      code = TAVRIX_EOF;
      return;
    }
    // The move is one short because the fill steps first: offset 0 moves by -1 and puts the
    // bookmarked record in entry 1.
    try {
      // A move of any offset stops at the table's ends; its distance fits a negation too.
      MoveBy(int32_t(std::clamp<int64_t>(int64_t(offset) - 1, -INT32_MAX, INT32_MAX)));
      // With the flag cleared, the fill makes its own step and takes the end code from that.
      eof_ = false;
      code = FillRecordBlockForward(1, count, bookmarks, records);
    } catch (...) {
      if (restore) PositionOnBookmark(bookmark);
      throw;
    }
    // The result is ignored: a failed return to the bookmark changes neither code nor count.
    if (restore) PositionOnBookmark(bookmark);
  });
  return code;
}

}  // namespace tavrix

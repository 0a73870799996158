// TDataCursor: finding records by key. A search key is built from a record (or given) and
// cut after a number of key fields and, optionally, the first bytes of the next text field;
// the rest is padded so that the key sorts before every key sharing the compared part, the
// cursor seeks it, and the entry reached matches when it equals the search key over the
// compared part.
//
// Cut inside a text, the compared part is a byte prefix under the collation, and the keys it
// matches need not lie together: "SA", "ß" and "ST" sort in that order, yet only the first
// and the last begin with "S" byte-wise. They do lie inside the run of keys whose letters
// begin with the prefix's letters (collation_prefix.h), which is one run of the key order;
// a partial text find walks that run for its first match.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index/key_padding.h"
#include "engine/lib/collation.h"
#include "engine/lib/collation_prefix.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

// ---- saving and restoring the position ----

TDataCursor::TSavedPosition TDataCursor::SavePosition() const { return {GetBookmark(), bof_, eof_}; }

void TDataCursor::RestorePosition(const TSavedPosition& saved) {
  if (saved.Bof && saved.Eof) {
    // Nothing to stand on then: before the first record, if there is one now.
    PositionBeforeFirst();
  } else if (IsNaturalOrder()) {
    GotoSlot(LoadLE32(saved.Bookmark.data()));
    if (!(bof_ && eof_)) {
      bof_ = saved.Bof;
      eof_ = saved.Eof;
    }
  } else {
    bof_ = saved.Bof;
    eof_ = saved.Eof;
    SeekKey(saved.Bookmark.data(), true, true);
  }
  ReadCurrentRecord(kReadNoDirection);
}

// ---- keys ----

bool TDataCursor::PositionOnKey(const uint8_t* key, bool& retry) {
  retry = false;
  TPage* page = nullptr;
  TPageHold hold{page};
  if (!ReadRootPage(page, retry)) {
    if (!retry) SetEmptyPosition();
    return false;
  }
  uint32_t ordinal = 1;
  int32_t position = 1;
  bool exact = false;
  for (int32_t depth = 1;; ++depth) {
    exact = IndexTree().SearchPageNearest(*page, key, false, position, ordinal);
    if (page->IsLeaf()) break;
    if (!DescendToChild(page, position, depth)) {
      retry = true;
      return false;
    }
  }
  if (!exact || CompareKeys(std::as_const(*page).GetEntry(position), key, GetKeySize()) != 0) return false;
  TakePosition(*page, position, ordinal);
  bof_ = eof_ = false;
  return true;
}

bool TDataCursor::CurrentRecordMatchesKey(const uint8_t* key, int32_t length) {
  if (IsNaturalOrder()) return false;
  // BuildKey writes every byte of the key; nothing past it is read.
  std::array<uint8_t, kKeyBufferSize> current;
  BuildKey(GetRecordBuffer(), current.data());
  return CompareKeys(current.data(), key, length) == 0;
}

bool TDataCursor::FindExactKey(const uint8_t* key) {
  if (IsNaturalOrder()) return false;
  const TIndexDescription& index = CurrentIndex();
  std::vector<uint8_t> search(kKeyBufferSize, 0);
  std::memcpy(search.data(), key, GetKeySize());
  int32_t length = 0;
  // The RecordID suffix of a non-unique index is not compared: the first record with the
  // key's values.
  return SeekSearchKey(search.data(), index.Unique() ? index.KeyFieldCount() : 0, 0, false, length);
}

bool TDataCursor::SeekSearchKey(uint8_t* key, int32_t field_count, uint16_t partial_length, bool nearest,
                                int32_t& length) {
  const TIndexDescription& index = CurrentIndex();
  const int32_t fields = index.KeyFieldCount();
  length = 0;
  const bool cut = (field_count > 0 && field_count < fields) || !index.Unique() ||
                   (field_count == 0 && partial_length > 0);
  if (!cut) return SeekKey(key, nearest, false);
  if (field_count == 0 && partial_length == 0) field_count = fields;
  field_count = std::min(field_count, fields);
  length = PartialKeyLength(index, field_count, partial_length);
  PadKeyLow(index, GetSortOrder(), key, length);
  if (partial_length > 0 && field_count < fields && GetLocaleID() != 0 &&
      index.KeyField(field_count).Type == FLD_STRING && key[KeyFieldStart(index, field_count)] != 0)
    return SeekLetterPrefix(key, field_count, length, nearest);
  const TSavedPosition saved = SavePosition();
  // The padded key itself is in no entry: always the nearest entry, then the match test.
  SeekKey(key, true, false);
  const uint8_t* current = GetCurrentKey();
  const bool match = !(bof_ && eof_) && current && CompareKeys(current, key, length) == 0;
  if (!match && !nearest) RestorePosition(saved);
  return match;
}

bool TDataCursor::SeekLetterPrefix(const uint8_t* key, int32_t text_field, int32_t length, bool nearest) {
  const TIndexDescription& index = CurrentIndex();
  const int32_t start = KeyFieldStart(index, text_field);
  const TKeyField& field = index.KeyField(text_field);
  const std::string_view prefix(reinterpret_cast<const char*>(key + start + 1), size_t(length - start - 1));
  const uint32_t locale = GetLocaleID();
  const auto in_run = [&](const uint8_t* entry) {
    if (!entry) return false;
    if (start > 0 && CompareKeys(entry, key, start) != 0) return false;
    if (entry[start] != key[start]) return false;
    const std::string_view text(reinterpret_cast<const char*>(entry + start + 1), size_t(field.KeyWidth));
    return CompareLetterPrefix(locale, text, prefix) == 0;
  };
  const TSavedPosition saved = SavePosition();
  SeekKey(key, true, false);
  if (bof_ && eof_) return false;
  const TSavedPosition reached = SavePosition();
  bof_ = eof_ = false;
  // Ascending, no match sorts before the padded key; descending, the run may begin before
  // the place the seek reached.
  if (field.Descending) {
    for (;;) {
      MoveBy(-1);
      if (bof_) {
        bof_ = false;
        break;
      }
      if (!in_run(GetCurrentKey())) {
        MoveBy(1);
        break;
      }
    }
  }
  for (;;) {
    const uint8_t* current = GetCurrentKey();
    if (!in_run(current)) break;
    if (CompareKeys(current, key, length) == 0) return true;
    MoveBy(1);
    if (eof_) break;
  }
  RestorePosition(nearest ? reached : saved);
  return false;
}

// ---- finds ----

void TDataCursor::ReadFoundRecord() {
  // The found record alone: most finds want one record, and a walk on from it reads ahead
  // as it steps.
  ReadCurrentRecord(kReadNoDirection);
  SkipInvisible(1);
  if (eof_ && !bof_) {
    // Past every key: on the last record, which stays after the end.
    PositionLast();
    ReadCurrentRecord(kReadBackward);
    SkipInvisible(2);
    if (!(bof_ && eof_)) eof_ = true;
  }
}

bool TDataCursor::FindKey(bool key_given, const uint8_t* key_or_record, int32_t field_count, bool nearest,
                          uint16_t partial_length, std::span<uint8_t> out) {
  bool result = false;
  UnderReadPreparation([&] {
    if (!key_or_record || IsNaturalOrder()) return;
    // Only the key's own bytes are written and read (a find per lookup: no page-sized fill).
    std::array<uint8_t, kKeyBufferSize> key;
    std::memset(key.data(), 0, GetKeySize());
    if (key_given)
      std::memcpy(key.data(), key_or_record, GetKeySize());
    else
      BuildKey(std::span<const uint8_t>(key_or_record, GetRecordSize()), key.data());
    int32_t length = 0;
    result = SeekSearchKey(key.data(), field_count, partial_length, nearest, length);
    ReadFoundRecord();
    if (result && !nearest) result = CurrentRecordMatchesKey(key.data(), length > 0 ? length : GetKeySize());
    if (!out.empty()) {
      std::span<const uint8_t> current = GetRecordBuffer();
      std::memcpy(out.data(), current.data(), std::min(out.size(), current.size()));
    }
  });
  return result;
}

bool TDataCursor::FindExactRecord(std::span<const uint8_t> record, std::span<uint8_t> out) {
  bool found = false;
  UnderReadPreparation([&] {
    if (IsNaturalOrder()) return;
    std::vector<uint8_t> key(kKeyBufferSize, 0);
    BuildKey(record, key.data());
    found = FindExactKey(key.data());
    if (!found) return;
    ReadCurrentRecord(kReadNoDirection);
    std::span<const uint8_t> current = GetRecordBuffer();
    std::memcpy(out.data(), current.data(), std::min(out.size(), current.size()));
  });
  return found;
}

bool TDataCursor::FindNearest(std::span<const uint8_t> record, int32_t field_count) {
  bool result = false;
  UnderReadPreparation([&] {
    if (IsNaturalOrder()) return;
    const TIndexDescription& index = CurrentIndex();
    std::vector<uint8_t> key(kKeyBufferSize, 0);
    BuildKey(record, key.data());
    if (field_count > 0 && field_count < index.KeyFieldCount()) {
      const int32_t length = PartialKeyLength(index, field_count, 0);
      PadKeyLow(index, GetSortOrder(), key.data(), length);
      SeekKey(key.data(), true, false);
      const uint8_t* current = GetCurrentKey();
      result = !(bof_ && eof_) && current && CompareKeys(current, key.data(), length) <= 0;
    } else {
      result = SeekKey(key.data(), true, false);
    }
    if (eof_) PositionLast();
    ReadCurrentRecord(kReadNoDirection);
  });
  return result;
}

}  // namespace tavrix

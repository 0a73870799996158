// TDataCursor: the auto-increment values and RecordIDs that new records get. Both counters
// wrap from 2147483647 to 1; after the wrap a value can still be in use, so the next value
// handed out is the next one no record holds, and the counter follows it. Values are looked
// up only once a cursor knows of the wrap: the header's wrap mark, the counter at its end or
// going back, or (once, through an index over the values) a value above the counter. The mark
// stays until no value above the counter is in use.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <vector>

#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index/key_padding.h"
#include "engine/cursor/index/key_ranges.h"
#include "engine/lib/char_classes.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

constexpr int16_t kRecordIDField = -1;
using TKeyScratch = std::array<uint8_t, kKeyBufferSize>;

bool IsAutoIncrement(const TFieldDefinition& field) {
  return field.Type() == FLD_INTEGER && field.Subtype() == SUB_AUTOINC;
}

// The counter once `value` is handed out, even when the write then fails: past the wrap it
// follows the value at once, otherwise only when the record is stored.
uint32_t CounterAfter(uint32_t counter, uint32_t value) { return int32_t(value) <= int32_t(counter) ? value : counter; }

}  // namespace

uint32_t TDataCursor::SequenceValueOf(int16_t field, std::span<const uint8_t> record) const {
  if (field == kRecordIDField) return GetRecordID(record);
  const TFieldDefinition& definition = *table_->GetFieldDefAt(field);
  if (record[definition.Offset()] == 0) return 0;
  return LoadLE32(record.data() + definition.Offset() + 1);
}

bool TDataCursor::SequenceIndexed(int16_t field) {
  for (int32_t i = 0; i <= GetIndexCount() && i < kFullTextIndexNumber; ++i) {
    const TIndexDescriptor& descriptor = GetIndexDefinition(uint8_t(i));
    if (descriptor.KeyFieldCount() != 0 && !descriptor.FullText() && descriptor.FieldNumber(0) == field) {
      SelectIndex(uint8_t(i));
      return true;
    }
  }
  return false;
}

// The key of `value` in the current index, padded past the first key field low or high.
void TDataCursor::SequenceKey(int16_t field, uint32_t value, std::vector<uint8_t>& probe, uint8_t* key, bool high) {
  if (field == kRecordIDField) {
    SetRecordID(probe, value);
  } else {
    uint8_t bytes[4];
    StoreLE32(bytes, value);
    SetTableFieldData(field, probe, false, bytes);
  }
  BuildKey(probe, key);
  const int32_t after = CurrentIndex().KeyField(0).KeyWidth + 1;
  if (high)
    PadKeyHigh(CurrentIndex(), GetSortOrder(), key, after);
  else
    PadKeyLow(CurrentIndex(), GetSortOrder(), key, after);
}

uint32_t TDataCursor::NextUnusedSequenceValue(int16_t field, uint32_t counter, std::span<const uint8_t> record,
                                              TSequenceState& state) {
  const auto next = [](uint32_t value) { return uint32_t(NextSequenceValue(int32_t(value))); };
  // A counter at its end, marked wrapped in the header, or lower than this cursor saw it last,
  // has wrapped.
  const uint8_t bit = field == kRecordIDField ? data_header::kRecordIDWrapped : data_header::kAutoIncWrapped;
  if (counter == uint32_t(INT32_MAX) || (GetCountersWrapped() & bit) != 0 || (state.Seen != 0 && counter < state.Seen))
    state.Wrapped = true;
  uint32_t value = next(counter);
  const uint8_t index = GetCurrentIndex();
  try {
    const bool indexed = SequenceIndexed(field);
    // The keys' other fields, for the lookups below alone.
    std::vector<uint8_t> probe;
    if (indexed && (state.Wrapped || (!state.Checked && counter != 0))) probe.assign(record.begin(), record.end());
    TKeyScratch low;
    TKeyScratch high;
    if (indexed && !state.Checked && !state.Wrapped && counter != 0) {
      // Once per cursor: a value above the counter (from `value` on) means another cursor
      // saw the wrap.
      if (CurrentIndex().KeyField(0).Descending) {
        LowestKey(CurrentIndex(), GetSortOrder(), low.data());
        SequenceKey(field, value, probe, high.data(), true);
      } else {
        SequenceKey(field, value, probe, low.data(), false);
        HighestKey(CurrentIndex(), GetSortOrder(), high.data());
      }
      // Keys of a NULL value lie outside both ranges: only values count.
      if (CountKeysBetween(low.data(), high.data()) > 0) state.Wrapped = true;
    }
    state.Checked = true;
    if (state.Wrapped && indexed) {
      // The index answers for one value at a time.
      for (uint32_t tries = 0; tries <= GetRecordSlotCount(); ++tries, value = next(value)) {
        SequenceKey(field, value, probe, low.data(), false);
        SequenceKey(field, value, probe, high.data(), true);
        if (CountKeysBetween(low.data(), high.data()) == 0) break;
      }
      // No value above the counter as a failed write leaves it: the wrap is behind it.
      const uint32_t floor = CounterAfter(counter, value);
      if (CurrentIndex().KeyField(0).Descending) {
        LowestKey(CurrentIndex(), GetSortOrder(), low.data());
        SequenceKey(field, floor, probe, high.data(), false);
      } else {
        SequenceKey(field, floor, probe, low.data(), true);
        HighestKey(CurrentIndex(), GetSortOrder(), high.data());
      }
      if (CountKeysBetween(low.data(), high.data()) == 0) state.Wrapped = false;
    } else if (state.Wrapped) {
      // No index holds the values: one pass over the records, then the first gap.
      std::vector<uint32_t> used;
      // Under the append's write lock: no other writer changes a record of the blocks read.
      const TSlotPassReads pass_reads(*this);
      for (uint32_t slot = 1; slot <= GetRecordSlotCount(); ++slot) {
        TPinnedRecord stored;
        if (!ReadRecordBuffer(slot, kReadForward, true, stored.Out(), false) &&
            !ReadRecordBuffer(slot, kReadForward, true, stored.Out(), false))
          RaiseIndexCorrupt();
        if (GetRecordStatus(stored->Data()) == kSlotInUse) used.push_back(SequenceValueOf(field, stored->Data()));
      }
      std::sort(used.begin(), used.end());
      for (uint32_t tries = 0; tries <= used.size(); ++tries, value = next(value))
        if (!std::binary_search(used.begin(), used.end(), value)) break;
      if (used.empty() || used.back() <= CounterAfter(counter, value)) state.Wrapped = false;
    }
  } catch (...) {
    SelectIndex(index);
    throw;
  }
  SelectIndex(index);
  state.Seen = value;
  // Kept in the header, so that every cursor, later ones too, looks values up until the counter
  // has passed the last one in use.
  const uint8_t marks = GetCountersWrapped();
  SetCountersWrapped(state.Wrapped ? uint8_t(marks | bit) : uint8_t(marks & ~bit));
  return value;
}

void TDataCursor::AssignAutoIncrement(std::span<uint8_t> record, bool keep) {
  const uint16_t count = GetTableFieldCount();
  for (int32_t n = 1; n <= count; ++n) {
    const TFieldDefinition& field = *table_->GetFieldDefAt(n);
    if (!IsAutoIncrement(field)) continue;
    uint8_t value[4] = {};
    bool is_null = true;
    ReadFieldValue(field, record, is_null, value);
    if (keep) {
      const int32_t stored = int32_t(LoadLE32(value));
      if (!is_null && stored > int32_t(GetLastAutoInc())) SetLastAutoInc(uint32_t(stored));
      GetSession().SetLastAutoIncValue(GetLastAutoInc());
    } else if (is_null) {
      const uint32_t last = GetLastAutoInc();
      const uint32_t next = NextUnusedSequenceValue(field.Number(), last, record, auto_increment_sequence_);
      StoreLE32(value, next);
      SetTableFieldData(n, record, false, value);
      // Past the wrap the value lies below the counter, which follows it from here.
      if (int32_t(next) <= int32_t(last)) SetLastAutoInc(next);
    }
  }
}

void TDataCursor::AssignRecordID(std::span<uint8_t> record, bool keep) {
  if (keep) {
    const uint32_t id = GetRecordID(record);
    if (id > GetNextRecordID()) SetNextRecordID(id);
  } else if (!KeepRecordIDs) {
    const uint32_t last = GetNextRecordID();
    const uint32_t next = NextUnusedSequenceValue(kRecordIDField, last, record, record_id_sequence_);
    SetRecordID(record, next);
    if (int32_t(next) <= int32_t(last)) SetNextRecordID(next);
  }
}

}  // namespace tavrix

// TDataCursor: the current index, its description and its B+-tree over the cursor's storage.
#include "engine/cursor/data_cursor.h"

#include <stdexcept>

namespace tavrix {

void TDataCursor::SelectIndex(uint8_t index) {
  if (index == GetCurrentIndex()) return;
  SetCurrentIndex(index);
  LoadIndexDescriptor();
}

void TDataCursor::LoadIndexDescriptor() {
  const uint8_t index = GetCurrentIndex();
  if (index == kNaturalOrderIndex || !table_) {
    index_description_.Clear();
    return;
  }
  const uint32_t locale = index_description_.GetLocaleID();
  index_description_ = LoadedIndex(index);
  index_description_.SetLocaleID(locale);
}

const TIndexDescription& TDataCursor::LoadedIndex(uint8_t index) {
  // Each index is resolved once and kept while the table's descriptors keep their stamp (any
  // change to them in memory, another process's read in too, gives a new one); a write looks
  // at every index per record.
  TDataTable* table = table_;
  const uint64_t stamp = table->GetIndexDescriptorsStamp();
  if (index < loaded_indexes_.size()) {
    const TLoadedIndex& loaded = loaded_indexes_[index];
    if (loaded.Description && loaded.Stamp == stamp) return *loaded.Description;
  }
  const TIndexDescriptor& descriptor = table->GetIndexDefinition(index);
  if (loaded_indexes_.size() <= index) loaded_indexes_.resize(size_t(index) + 1);
  TLoadedIndex& loaded = loaded_indexes_[index];
  loaded.Description = std::make_unique<TIndexDescription>();
  loaded.Description->Load(index, descriptor, [table](int16_t number) -> const TFieldDefinition* {
    return table->FindFieldDefByNumber(number);
  });
  loaded.Stamp = stamp;
  return *loaded.Description;
}

const TDataCursor::TWriteKeyBytes& TDataCursor::WriteKeyBytes() {
  TDataTable* table = table_;
  const uint64_t stamp = table->GetIndexDescriptorsStamp();
  const size_t count = size_t(table->GetIndexCount()) + 1;
  TWriteKeyBytes& keys = write_key_bytes_;
  if (keys.Table == table && keys.Stamp == stamp && keys.Count == count) return keys;
  keys = {};
  // A count past the index slots (a damaged header) raises in LoadedIndex, as a look-up would.
  for (size_t i = 0; i < count; ++i) {
    const TIndexDescription& index = LoadedIndex(uint8_t(i));
    index.AppendKeyByteRanges(keys.Ranges);
    keys.Ends.push_back(uint32_t(keys.Ranges.size()));
    keys.Unique.set(i, index.Unique());
  }
  keys.Table = table;
  keys.Stamp = stamp;
  keys.Count = count;
  return keys;
}

int32_t TDataCursor::GetIndexCount() const { return table_ ? table_->GetIndexCount() : 0; }

bool TDataCursor::IsDefaultPrimaryIndex() const { return table_ && table_->IsDefaultPrimaryIndex(); }

bool TDataCursor::IsIndexUnique(uint8_t index) const { return GetIndexDefinition(index).Unique(); }

const TIndexDescriptor& TDataCursor::GetIndexDefinition(uint8_t index) const {
  if (!table_) throw std::logic_error("index definition of a closed cursor");
  return table_->GetIndexDefinition(index);
}

}  // namespace tavrix

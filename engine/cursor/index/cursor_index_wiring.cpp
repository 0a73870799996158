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

bool TDataCursor::SameKeyBytes(uint8_t index, std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return LoadedIndex(index).SameKeyBytes(a, b);
}

int32_t TDataCursor::GetIndexCount() const { return table_ ? table_->GetIndexCount() : 0; }

bool TDataCursor::IsDefaultPrimaryIndex() const { return table_ && table_->IsDefaultPrimaryIndex(); }

bool TDataCursor::IsIndexUnique(uint8_t index) const { return GetIndexDefinition(index).Unique(); }

const TIndexDescriptor& TDataCursor::GetIndexDefinition(uint8_t index) const {
  if (!table_) throw std::logic_error("index definition of a closed cursor");
  return table_->GetIndexDefinition(index);
}

}  // namespace tavrix

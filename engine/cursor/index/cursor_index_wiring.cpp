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
  TDataTable* table = table_;
  index_description_.Load(index, table->GetIndexDefinition(index),
                          [table](int16_t number) -> const TFieldDefinition* {
                            return table->FindFieldDefByNumber(number);
                          });
}

int32_t TDataCursor::GetIndexCount() const { return table_ ? table_->GetIndexCount() : 0; }

bool TDataCursor::IsDefaultPrimaryIndex() const { return table_ && table_->IsDefaultPrimaryIndex(); }

bool TDataCursor::IsIndexUnique(uint8_t index) const { return GetIndexDefinition(index).Unique(); }

const TIndexDescriptor& TDataCursor::GetIndexDefinition(uint8_t index) const {
  if (!table_) throw std::logic_error("index definition of a closed cursor");
  return table_->GetIndexDefinition(index);
}

}  // namespace tavrix

/*
 * Implements an owning, ordered list of items that reports its changes. Items point back to their
 * collection, and their own changes pass through it to OnChange. Between BeginUpdate and EndUpdate
 * changes are only remembered, and the outermost EndUpdate reports them once, without naming an
 * item. The named variant adds lookup by name, ignoring case.
 */
#include "engine/dataset/base/collection.h"

#include <algorithm>

#include "engine/dataset/base/component.h"
#include "engine/os/name_fold.h"

namespace tavrix {

TCollectionItem::~TCollectionItem() = default;

int TCollectionItem::Index() const {
  if (collection_ == nullptr) return -1;
  const auto& items = collection_->items_;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].get() == this) return static_cast<int>(i);
  return -1;
}

std::string TCollectionItem::DisplayName() const { return ClassName(); }

void TCollectionItem::Assign(const TCollectionItem& source) {
  throw EDatabaseError("Cannot assign a " + source.ClassName() + " to a " + ClassName());
}

void TCollectionItem::Changed(bool all_items) {
  if (collection_ != nullptr) collection_->Changed(all_items ? nullptr : this);
}

TCollection::~TCollection() = default;

TCollectionItem* TCollection::Item(int index) const {
  if (index < 0 || index >= Count()) throw EDatabaseError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[static_cast<size_t>(index)].get();
}

TCollectionItem& TCollection::AddItem() { return Insert(NewItem()); }

// `item` must not be null. The back pointer is set before Changed runs, so a handler can already
// ask the new item for its Index. An index below 0 or past the end appends.
TCollectionItem& TCollection::Insert(std::unique_ptr<TCollectionItem> item, int index) {
  TCollectionItem& ref = *item;
  ref.collection_ = this;
  if (index < 0 || index > Count())
    items_.push_back(std::move(item));
  else
    items_.insert(items_.begin() + index, std::move(item));
  Changed();
  return ref;
}

void TCollection::Delete(int index) {
  // Called only for its bounds check, which raises before erase could get a bad position.
  Item(index);
  items_.erase(items_.begin() + index);
  Changed();
}

void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  items_.clear();
  Changed();
  EndUpdate();
}

void TCollection::Remove(TCollectionItem* item) {
  const int index = item != nullptr && item->collection_ == this ? item->Index() : -1;
  if (index >= 0) Delete(index);
}

void TCollection::Move(int from, int to) {
  Item(from);
  Item(to);
  if (from == to) return;
  auto item = std::move(items_[static_cast<size_t>(from)]);
  items_.erase(items_.begin() + from);
  // `to` is the final index: moving 0 to 2 in A B C D leaves B C D after the erase, then B C A D.
  items_.insert(items_.begin() + to, std::move(item));
  Changed();
}

void TCollection::BeginUpdate() { ++update_count_; }

void TCollection::EndUpdate() {
  if (update_count_ == 0) return;
  if (--update_count_ == 0 && pending_change_) {
    // Cleared before the call, so changes a handler makes in a batch of its own are recorded
    // afresh.
    pending_change_ = false;
    Update(nullptr);
  }
}

void TCollection::AssignItems(const TCollection& source) {
  if (&source == this) return;
  BeginUpdate();
  try {
    items_.clear();
    for (const auto& item : source.items_) AddItem().Assign(*item);
    // Marks the change even when the source is empty and no AddItem did so.
    Changed();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::Update(TCollectionItem* item) {
  if (OnChange) OnChange(*this, item);
}

void TCollection::Changed(TCollectionItem* item) {
  if (update_count_ > 0) {
    pending_change_ = true;
    return;
  }
  Update(item);
}

void TNamedItem::SetName(std::string_view name) {
  if (name == name_) return;
  name_ = std::string(name);
  Changed();
}

TNamedItem* TDefCollection::Find(std::string_view name) const {
  const int index = IndexOf(name);
  // The cast is unchecked, so every item of this collection must be a TNamedItem.
  return index < 0 ? nullptr : static_cast<TNamedItem*>(Item(index));
}

int TDefCollection::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const auto* item = static_cast<const TNamedItem*>(Item(i));
    // Duplicate names are not refused by SetName; the first match wins.
    if (CompareShortTextNoCase(item->Name(), name) == 0) return i;
  }
  return -1;
}

std::vector<std::string> TDefCollection::ItemNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < Count(); ++i) names.push_back(static_cast<const TNamedItem*>(Item(i))->Name());
  return names;
}

void TDefCollection::Update(TCollectionItem* item) {
  // Reset before OnChange runs, so a handler already sees it false.
  updated_ = false;
  TCollection::Update(item);
}

}  // namespace tavrix

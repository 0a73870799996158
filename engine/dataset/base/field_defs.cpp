/*
 * Builds, copies and searches the field and index definitions that describe a dataset's structure.
 * The setters compare first and call Changed only for a real difference. Add and Assign wrap their
 * several steps in BeginUpdate and EndUpdate, so the collection treats them as one change. The
 * lookups that return a reference rely on DatabaseErrorFmt not returning, as they dereference the
 * result right after it. Update goes to the dataset: field definitions ask only when out of date,
 * index definitions on each call.
 */
#include "engine/dataset/base/field_defs.h"

#include "engine/dataset/base/component.h"
#include "engine/dataset/base/dataset.h"
#include "engine/lib/text_utils.h"
#include "engine/os/name_fold.h"

namespace tavrix {

void TFieldDef::SetDataType(TFieldType type) {
  if (type == data_type_) return;
  data_type_ = type;
  Changed();
}

void TFieldDef::SetSize(int32_t size) {
  if (size == size_) return;
  size_ = size;
  Changed();
}

void TFieldDef::SetPrecision(int32_t precision) {
  if (precision == precision_) return;
  precision_ = precision;
  Changed();
}

void TFieldDef::SetAttributes(TFieldAttributes attributes) {
  if (attributes == attributes_) return;
  attributes_ = attributes;
  Changed();
}

void TFieldDef::SetRequired(bool required) {
  // Required is one bit of the attributes, not a member of its own, so the change is reported by
  // SetAttributes. With faReadonly (2) set, turning it on gives 6 and turning it off gives 2
  // again. The casts are needed because | and & yield int.
  SetAttributes(required ? static_cast<TFieldAttributes>(attributes_ | faRequired)
                         : static_cast<TFieldAttributes>(attributes_ & ~faRequired));
}

void TFieldDef::SetInternalCalcField(bool on) {
  if (on == internal_calc_) return;
  internal_calc_ = on;
  Changed();
}

void TFieldDef::Assign(const TCollectionItem& source) {
  const auto* def = dynamic_cast<const TFieldDef*>(&source);
  // A source of another class is left to the base class to deal with.
  if (def == nullptr) return TNamedItem::Assign(source);
  TCollection* owner = Collection();
  // A definition may stand outside any collection, and then there is nothing to group.
  if (owner != nullptr) owner->BeginUpdate();
  SetName(def->Name());
  // Written directly because the field number has no change notice; SetFieldNo does not call
  // Changed either.
  field_no_ = def->field_no_;
  SetDataType(def->data_type_);
  SetSize(def->size_);
  SetPrecision(def->precision_);
  SetAttributes(def->attributes_);
  SetInternalCalcField(def->internal_calc_);
  if (owner != nullptr) owner->EndUpdate();
}

// AddFieldDef and operator[] cast items to TFieldDef without a check, so this must never create
// another class.
std::unique_ptr<TCollectionItem> TFieldDefs::NewItem() { return std::unique_ptr<TCollectionItem>(new TFieldDef()); }

TFieldDef& TFieldDefs::Add(std::string_view name, TFieldType type, int32_t size, bool required) {
  // Both name checks come before BeginUpdate, so a refused name leaves the list untouched and no
  // update open.
  if (name.empty()) DatabaseError("Field name missing", dataset_);
  if (IndexOf(name) >= 0) DatabaseErrorFmt("Duplicate field name '%s'", {name}, dataset_);
  BeginUpdate();
  TFieldDef* def = nullptr;
  try {
    def = &AddFieldDef();
    def->SetName(name);
    // The new item is already counted, so the third definition added gets number 3.
    def->SetFieldNo(Count());
    def->SetDataType(type);
    def->SetSize(size);
    def->SetRequired(required);
  } catch (...) {
    // Still null when AddFieldDef itself threw. Otherwise the half-filled definition is taken out
    // before EndUpdate, so the closing notice does not cover it.
    if (def != nullptr) Remove(def);
    EndUpdate();
    throw;
  }
  EndUpdate();
  return *def;
}

TFieldDef& TFieldDefs::Find(std::string_view name) const {
  TFieldDef* def = FindOrNull(name);
  if (def == nullptr) DatabaseErrorFmt("Field '%s' not found", {name}, dataset_);
  return *def;
}

void TFieldDefs::Update() {
  if (dataset_ != nullptr && !Updated()) dataset_->UpdateFieldDefs();
}

void TIndexDef::SetFields(std::string_view fields) {
  if (fields == fields_) return;
  fields_ = std::string(fields);
  Changed();
}

void TIndexDef::SetDescFields(std::string_view fields) {
  if (fields == desc_fields_) return;
  desc_fields_ = std::string(fields);
  Changed();
}

void TIndexDef::SetCaseInsFields(std::string_view fields) {
  if (fields == case_ins_fields_) return;
  case_ins_fields_ = std::string(fields);
  Changed();
}

void TIndexDef::SetExpression(std::string_view expression) {
  if (expression == expression_) return;
  expression_ = std::string(expression);
  Changed();
}

void TIndexDef::SetOptions(TIndexOptions options) {
  if (options == options_) return;
  options_ = options;
  Changed();
}

void TIndexDef::Assign(const TCollectionItem& source) {
  const auto* def = dynamic_cast<const TIndexDef*>(&source);
  if (def == nullptr) return TNamedItem::Assign(source);
  TCollection* owner = Collection();
  if (owner != nullptr) owner->BeginUpdate();
  SetName(def->Name());
  // The members are set directly, passing by the virtual setters, so one Changed stands for the
  // whole copy and comes even when nothing differs.
  fields_ = def->fields_;
  desc_fields_ = def->desc_fields_;
  case_ins_fields_ = def->case_ins_fields_;
  expression_ = def->expression_;
  options_ = def->options_;
  Changed();
  if (owner != nullptr) owner->EndUpdate();
}

std::unique_ptr<TCollectionItem> TIndexDefs::NewItem() { return std::unique_ptr<TCollectionItem>(new TIndexDef()); }

TIndexDef& TIndexDefs::Add(std::string_view name, std::string_view fields, TIndexOptions options) {
  // Only duplicates are refused; unlike a field definition, an index gets no check for an empty
  // name.
  if (IndexOf(name) >= 0) DatabaseErrorFmt("Duplicate index name '%s'", {name}, dataset_);
  BeginUpdate();
  TIndexDef& def = AddIndexDef();
  def.SetName(name);
  def.SetFields(fields);
  def.SetOptions(options);
  EndUpdate();
  return def;
}

TIndexDef& TIndexDefs::Find(std::string_view name) const {
  TIndexDef* def = FindOrNull(name);
  if (def == nullptr) DatabaseErrorFmt("Index '%s' not found", {name}, dataset_);
  return *def;
}

TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields, bool case_insensitive) {
  // The list is refreshed before the search, so the pointer returned comes from its current
  // content.
  Update();
  auto qualifies = [&](const TIndexDef& def) {
    if ((def.Options() & (ixDescending | ixExpression)) != 0) return false;
    return !case_insensitive || (def.Options() & ixCaseInsensitive) != 0;
  };
  // Whole-list matches get a pass of their own so that they win whatever the order: for "A", an
  // index on "A" is chosen even if one on "A;B" stands before it.
  for (int i = 0; i < Count(); ++i) {
    TIndexDef& def = (*this)[i];
    if (qualifies(def) && CompareShortTextNoCase(def.Fields(), fields) == 0) return &def;
  }
  for (int i = 0; i < Count(); ++i) {
    TIndexDef& def = (*this)[i];
    const std::string& list = def.Fields();
    if (!qualifies(def) || list.size() < fields.size()) continue;
    if (CompareShortTextNoCase(std::string_view(list).substr(0, fields.size()), fields) != 0) continue;
    // The match must end at a name boundary: "City" is served by "City;Name" but not by
    // "CityCode". The size test above keeps this index within the list.
    if (list.size() == fields.size() || list[fields.size()] == ';') return &def;
  }
  return nullptr;
}

TIndexDef& TIndexDefs::FindIndexForFields(std::string_view fields) {
  TIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr) DatabaseErrorFmt("No index for fields '%s'", {fields}, dataset_);
  return *def;
}

void TIndexDefs::Update() {
  // There is no Updated test here, so each index search by fields reaches the dataset.
  if (dataset_ != nullptr) dataset_->UpdateIndexDefs();
}

std::vector<std::string> SplitFieldNames(std::string_view list) {
  std::vector<std::string> names;
  size_t start = 0;
  // The <= lets a piece starting at the very end be handled once: "A; B;" has size 5, its third
  // piece starts at 5, is empty and is dropped, and start becomes 6, which ends the loop.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    std::string name = TrimBlanks(list.substr(start, end - start));
    if (!name.empty()) names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

}  // namespace tavrix

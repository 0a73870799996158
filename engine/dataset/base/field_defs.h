// Field and index definitions: what a dataset's structure is made of, before any field object
// exists. A dataset fills its FieldDefs when it opens (or when asked through Update) and makes
// its default fields from them; a table component also edits them to create a table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dataset/base/collection.h"
#include "engine/dataset/base/field_types.h"

namespace tavrix {

class TDataSet;

enum TFieldAttribute : uint8_t {
  faHiddenCol = 1 << 0,
  faReadonly = 1 << 1,
  faRequired = 1 << 2,
  faLink = 1 << 3,
  faUnNamed = 1 << 4,
  faFixed = 1 << 5,
};
using TFieldAttributes = uint8_t;

class TFieldDef : public TNamedItem {
 public:
  int FieldNo() const { return field_no_; }
  void SetFieldNo(int no) { field_no_ = no; }
  TFieldType DataType() const { return data_type_; }
  void SetDataType(TFieldType type);
  int32_t Size() const { return size_; }
  void SetSize(int32_t size);
  int32_t Precision() const { return precision_; }
  void SetPrecision(int32_t precision);
  TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(TFieldAttributes attributes);
  bool Required() const { return (attributes_ & faRequired) != 0; }
  void SetRequired(bool required);
  bool InternalCalcField() const { return internal_calc_; }
  void SetInternalCalcField(bool on);
  // The bytes of the native value of this definition's type and size.
  int32_t DataSize() const { return NativeDataSize(data_type_, size_); }

  void Assign(const TCollectionItem& source) override;

 protected:
  std::string ClassName() const override { return "TFieldDef"; }

 private:
  int field_no_ = 0;
  TFieldType data_type_ = TFieldType::ftUnknown;
  int32_t size_ = 0;
  int32_t precision_ = 0;
  TFieldAttributes attributes_ = 0;
  bool internal_calc_ = false;
};

class TFieldDefs : public TDefCollection {
 public:
  explicit TFieldDefs(TDataSet* dataset) : dataset_(dataset) {}

  TDataSet* DataSet() const { return dataset_; }
  TFieldDef& operator[](int index) const { return static_cast<TFieldDef&>(*Item(index)); }
  // Adds a definition; its field number is its position plus 1. "Field name missing" for an
  // empty name, "Duplicate field name '%s'" for a name already here.
  TFieldDef& Add(std::string_view name, TFieldType type, int32_t size = 0, bool required = false);
  TFieldDef& AddFieldDef() { return static_cast<TFieldDef&>(AddItem()); }
  // The definition of that name; "Field '%s' not found" when there is none.
  TFieldDef& Find(std::string_view name) const;
  TFieldDef* FindOrNull(std::string_view name) const { return static_cast<TFieldDef*>(TDefCollection::Find(name)); }
  // Brings the list up to date with the dataset's structure when it is not (Updated false).
  void Update();

 protected:
  std::unique_ptr<TCollectionItem> NewItem() override;

 private:
  TDataSet* dataset_;
};

enum TIndexOption : uint8_t {
  ixPrimary = 1 << 0,
  ixUnique = 1 << 1,
  ixDescending = 1 << 2,
  ixCaseInsensitive = 1 << 3,
  ixExpression = 1 << 4,
  ixNonMaintained = 1 << 5,
};
using TIndexOptions = uint8_t;

class TIndexDef : public TNamedItem {
 public:
  // Key fields, names separated by ";".
  const std::string& Fields() const { return fields_; }
  virtual void SetFields(std::string_view fields);
  const std::string& DescFields() const { return desc_fields_; }
  virtual void SetDescFields(std::string_view fields);
  const std::string& CaseInsFields() const { return case_ins_fields_; }
  void SetCaseInsFields(std::string_view fields);
  const std::string& Expression() const { return expression_; }
  void SetExpression(std::string_view expression);
  TIndexOptions Options() const { return options_; }
  virtual void SetOptions(TIndexOptions options);

  void Assign(const TCollectionItem& source) override;

 protected:
  std::string ClassName() const override { return "TIndexDef"; }

 private:
  std::string fields_;
  std::string desc_fields_;
  std::string case_ins_fields_;
  std::string expression_;
  TIndexOptions options_ = 0;
};

class TIndexDefs : public TDefCollection {
 public:
  explicit TIndexDefs(TDataSet* dataset) : dataset_(dataset) {}

  TDataSet* DataSet() const { return dataset_; }
  TIndexDef& operator[](int index) const { return static_cast<TIndexDef&>(*Item(index)); }
  // "Duplicate index name '%s'" for a name already here.
  TIndexDef& Add(std::string_view name, std::string_view fields, TIndexOptions options = 0);
  TIndexDef& AddIndexDef() { return static_cast<TIndexDef&>(AddItem()); }
  // "Index '%s' not found" when there is none.
  TIndexDef& Find(std::string_view name) const;
  TIndexDef* FindOrNull(std::string_view name) const { return static_cast<TIndexDef*>(TDefCollection::Find(name)); }
  // The index serving a key of `fields` (";" list): first one whose field list equals it
  // (without case), else one whose list begins with it followed by ";" or its end.
  // Descending and expression indexes never serve; with `case_insensitive` only
  // case-insensitive ones do. nullptr when none.
  TIndexDef* GetIndexForFields(std::string_view fields, bool case_insensitive);
  // The same without the case condition; "No index for fields '%s'" when none.
  TIndexDef& FindIndexForFields(std::string_view fields);
  // Brings the list up to date with the dataset (its UpdateIndexDefs).
  void Update();

 protected:
  std::unique_ptr<TCollectionItem> NewItem() override;

 private:
  TDataSet* dataset_;
};

// Splits a ";" field list into its names (blanks around each removed, empty names dropped).
std::vector<std::string> SplitFieldNames(std::string_view list);

}  // namespace tavrix

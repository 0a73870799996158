// The table component's field and index definitions: the class library's definitions with
// what the engine keeps per field (default, minimum, maximum, description, character case,
// BLOB compression) and per index (compression), the size rules of field types, and how an
// engine field definition reads back in dataset terms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/index_descriptor.h"
#include "engine/dataset/base/field_defs.h"

namespace tavrix {

struct TFieldDefinition;

enum class TFieldCharCase : uint8_t { fcNoChange, fcLowerCase, fcUpperCase };

// The size a definition of `type` gets when its type is set.
int32_t DefaultFieldSize(TFieldType type);
// "Invalid field size" unless `size` fits `type`: 1..512 for texts, bytes and GUIDs, at most
// 32 for BCD, 0 for every other type.
void CheckFieldSize(TFieldType type, int32_t size);

class TTavrixFieldDef : public TFieldDef {
 public:
  // Sets the type and that type's default size.
  void SetDataType(TFieldType type);
  // Stores the size, checked when a type is set and the size is not 0.
  void SetSize(int32_t size);
  const std::string& DefaultValue() const { return default_value_; }
  void SetDefaultValue(std::string_view text) { default_value_ = std::string(text); }
  const std::string& MinValue() const { return min_value_; }
  void SetMinValue(std::string_view text) { min_value_ = std::string(text); }
  const std::string& MaxValue() const { return max_value_; }
  void SetMaxValue(std::string_view text) { max_value_ = std::string(text); }
  const std::string& Description() const { return description_; }
  void SetDescription(std::string_view text) { description_ = std::string(text); }
  TFieldCharCase CharCase() const { return char_case_; }
  void SetCharCase(TFieldCharCase char_case) { char_case_ = char_case; }
  uint8_t Compression() const { return compression_; }
  void SetCompression(uint8_t level) { compression_ = level; }

  // From a TTavrixFieldDef everything; from a plain TFieldDef number, name, type, size and
  // attributes.
  void Assign(const TCollectionItem& source) override;
  // Into a plain TFieldDef: number, name, type, size, precision 0, attributes.
  void AssignTo(TFieldDef& target) const;

 protected:
  std::string ClassName() const override { return "TTavrixFieldDef"; }

 private:
  std::string default_value_;
  std::string min_value_;
  std::string max_value_;
  std::string description_;
  TFieldCharCase char_case_ = TFieldCharCase::fcNoChange;
  uint8_t compression_ = 0;
};

class TTavrixFieldDefs : public TFieldDefs {
 public:
  using TFieldDefs::TFieldDefs;
  TTavrixFieldDef& operator[](int index) const { return static_cast<TTavrixFieldDef&>(*Item(index)); }
  // "Field name missing" for an empty name; a value that fails removes the new item again.
  TTavrixFieldDef& Add(int field_no, std::string_view name, TFieldType type, int32_t size, bool required,
                       std::string_view default_value = {}, std::string_view min_value = {},
                       std::string_view max_value = {}, std::string_view description = {},
                       TFieldCharCase char_case = TFieldCharCase::fcNoChange, uint8_t compression = 0);
  TTavrixFieldDef& AddFieldDef() { return static_cast<TTavrixFieldDef&>(AddItem()); }
  TTavrixFieldDef& Find(std::string_view name) const { return static_cast<TTavrixFieldDef&>(TFieldDefs::Find(name)); }

 protected:
  std::unique_ptr<TCollectionItem> NewItem() override;
};

class TTavrixIndexDef : public TIndexDef {
 public:
  // Empty while the index is an expression index.
  const std::string& Fields() const;
  // Clears ixExpression and stores the list.
  void SetFields(std::string_view fields) override;
  // A non-empty list adds ixDescending.
  void SetDescFields(std::string_view fields) override;
  // With ixDescending and no descending fields, they become the key fields.
  void SetOptions(TIndexOptions options) override;
  TIndexCompression Compression() const { return compression_; }
  void SetCompression(TIndexCompression compression) { compression_ = compression; }
  // "<Primary>" for an unnamed primary index.
  std::string DisplayName() const override;

  void Assign(const TCollectionItem& source) override;
  void AssignTo(TIndexDef& target) const;

 protected:
  std::string ClassName() const override { return "TTavrixIndexDef"; }

 private:
  TIndexCompression compression_ = icNone;
};

class TTavrixIndexDefs : public TIndexDefs {
 public:
  using TIndexDefs::TIndexDefs;
  TTavrixIndexDef& operator[](int index) const { return static_cast<TTavrixIndexDef&>(*Item(index)); }
  // "Duplicate index name '%s'" for a name already here.
  TTavrixIndexDef& Add(std::string_view name, std::string_view fields, TIndexOptions options,
                       std::string_view desc_fields = {}, TIndexCompression compression = icNone);
  TTavrixIndexDef& AddIndexDef() { return static_cast<TTavrixIndexDef&>(AddItem()); }

 protected:
  std::unique_ptr<TCollectionItem> NewItem() override;
};

// An engine field definition in dataset terms.
struct TEngineFieldAttributes {
  int FieldNo = 0;
  std::string Name;
  TFieldType DataType = TFieldType::ftUnknown;
  int32_t Size = 0;
  bool Required = false;
  std::string DefaultValue;
  std::string MinValue;
  std::string MaxValue;
  std::string Description;
  TFieldCharCase CharCase = TFieldCharCase::fcNoChange;
  uint8_t Compression = 0;
};

// The dataset type of an engine type and subtype.
TFieldType EngineFieldType(uint8_t type, uint8_t subtype);
TEngineFieldAttributes GetEngineFieldAttributes(const TFieldDefinition& definition);

}  // namespace tavrix

// A small helper for writing table layouts: fields numbered in the order they are added, and
// the index definitions, handed to a table component together.
#pragma once

#include <string_view>

#include "engine/dataset/table_component.h"

namespace pirlev::layout {

using tavrix::TFieldType;
inline constexpr TFieldType kAutoInc = TFieldType::ftAutoInc;
inline constexpr TFieldType kInteger = TFieldType::ftInteger;
inline constexpr TFieldType kSmallint = TFieldType::ftSmallint;
inline constexpr TFieldType kString = TFieldType::ftString;
inline constexpr TFieldType kMemo = TFieldType::ftMemo;
inline constexpr TFieldType kBlob = TFieldType::ftBlob;
inline constexpr TFieldType kGraphic = TFieldType::ftGraphic;
inline constexpr TFieldType kDate = TFieldType::ftDate;
inline constexpr TFieldType kTime = TFieldType::ftTime;
inline constexpr TFieldType kTimestamp = TFieldType::ftDateTime;
inline constexpr TFieldType kBoolean = TFieldType::ftBoolean;
inline constexpr TFieldType kFloat = TFieldType::ftFloat;
inline constexpr TFieldType kMoney = TFieldType::ftCurrency;

// The two flags are combined because kPrimary asks for uniqueness as well as primary; kUnique
// carries the uniqueness flag alone and kPlain sets no flag.
inline constexpr tavrix::TIndexOptions kPrimary = tavrix::ixPrimary | tavrix::ixUnique;
inline constexpr tavrix::TIndexOptions kUnique = tavrix::ixUnique;
inline constexpr tavrix::TIndexOptions kPlain = 0;

// Collects a layout first and touches a table last: Field, Text and Index only fill the two lists,
// and nothing reaches a table until ApplyTo. ApplyTo is const and leaves the lists as they are, so
// one builder can serve several tables.
class TLayoutBuilder {
 public:
  tavrix::TTavrixFieldDef& Field(std::string_view name, TFieldType type, int32_t size = 0, bool required = false) {
    // The counter is raised before use, so the first field gets number 1, the next 2, and so on.
    // Moving a Field or Text call therefore renumbers the fields after it.
    return fields_.Add(++count_, name, type, size, required);
  }
  // A VARCHAR(size).
  tavrix::TTavrixFieldDef& Text(std::string_view name, int32_t size, bool required = false) {
    return Field(name, kString, size, required);
  }
  // The field names are handed on as written and are not compared here with the fields added so
  // far, so a renamed field must be renamed in its indexes too.
  void Index(std::string_view name, std::string_view fields, tavrix::TIndexOptions options,
             std::string_view desc_fields = {}, tavrix::TIndexCompression compression = tavrix::icNone) {
    indexes_.Add(name, fields, options, desc_fields, compression);
  }
  void ApplyTo(tavrix::TTavrixTable& table) const {
    table.SetTableFieldDefs(fields_);
    table.SetIndexDefs(indexes_);
  }

 private:
  tavrix::TTavrixFieldDefs fields_{nullptr};
  tavrix::TTavrixIndexDefs indexes_{nullptr};
  int count_ = 0;
};

}  // namespace pirlev::layout

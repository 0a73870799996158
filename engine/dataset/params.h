// TTavrixParams: named, typed values for the '?' places of a statement, the arguments of a custom
// function and a session's server procedures. Parameters of one name (compared without case) share
// one value. The list packs into the engine's field records and a value buffer and unpacks from
// them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/field_definition.h"
#include "engine/dataset/base/field_types.h"
#include "engine/dataset/base/variant.h"
#include "engine/lib/currency.h"
#include "engine/lib/dates.h"

namespace tavrix {

class TField;
class TStream;
class TStringList;
class TTavrixDataSet;
class TTavrixParams;

// What can save itself to a stream (a picture, say): a parameter takes its bytes as a graphic.
class TStreamPersist {
 public:
  virtual ~TStreamPersist() = default;
  virtual void SaveToStream(TStream& stream) const = 0;
};

inline constexpr int32_t kMaxParams = 1024;
// Texts up to this length go into the value buffer; longer ones are sent as memos.
inline constexpr size_t kMaxInlineParamText = 512;

class TTavrixParam {
 public:
  const std::string& Name() const { return name_; }
  void SetName(std::string_view name);
  TFieldType DataType() const { return Ref().data_type_; }
  // Stores the type and clears the value.
  void SetDataType(TFieldType type);
  const TVariant& Value() const { return Ref().value_; }
  // Bound unless the value is empty; null when empty or Null. An ftUnknown type is inferred from
  // the variant's type.
  void SetValue(const TVariant& value);
  bool IsNull() const;
  bool Bound() const { return Ref().bound_; }
  void SetBound(bool on) { Ref().bound_ = on; }
  // Null, the value emptied.
  void Clear();

  void SetAsBoolean(bool v) { SetTyped(TFieldType::ftBoolean, TVariant(v)); }
  void SetAsFloat(double v) { SetTyped(TFieldType::ftFloat, TVariant(v)); }
  void SetAsCurrency(TCurrency v) { SetTyped(TFieldType::ftCurrency, TVariant(v)); }
  void SetAsBCD(TCurrency v) { SetTyped(TFieldType::ftBCD, TVariant(v)); }
  void SetAsInteger(int32_t v) { SetTyped(TFieldType::ftInteger, TVariant(v)); }
  void SetAsSmallInt(int16_t v) { SetTyped(TFieldType::ftSmallint, TVariant(v)); }
  void SetAsWord(uint16_t v) { SetTyped(TFieldType::ftWord, TVariant(v)); }
  void SetAsLargeInt(int64_t v) { SetTyped(TFieldType::ftLargeint, TVariant(v)); }
  void SetAsString(std::string_view v) { SetTyped(TFieldType::ftString, TVariant(v)); }
  void SetAsDate(TDateTime v) { SetTyped(TFieldType::ftDate, TVariant::Date(v)); }
  void SetAsTime(TDateTime v) { SetTyped(TFieldType::ftTime, TVariant::Time(v)); }
  void SetAsDateTime(TDateTime v) { SetTyped(TFieldType::ftDateTime, TVariant::DateTime(v)); }
  void SetAsMemo(std::string_view v) { SetTyped(TFieldType::ftMemo, TVariant(v)); }
  void SetAsBlob(std::string_view v) { SetTyped(TFieldType::ftBlob, TVariant(v)); }
  // The whole content of `stream`, from its beginning, as a text of `type`.
  void SetAsStream(TStream& stream, TFieldType type);
  // The AsString text at the stream's position.
  void WriteToStream(TStream& stream) const;

  // Data type, value or null, bound flag and name of `other`.
  void Assign(const TTavrixParam& other);
  // From a field: its data type (a memo of a size over 512 as ftString), value or null, bound,
  // and the field's name.
  void AssignField(const TField& field);
  // The value (or null) into `field`.
  void AssignToField(TField& field) const;
  // The lines of `lines` as a memo.
  void AssignStrings(const TStringList& lines);
  // The records of a table or query as its table stream, a BLOB.
  void AssignDataSet(TTavrixDataSet& dataset);
  // The saved bytes of `object` as a graphic.
  void AssignStreamPersist(const TStreamPersist& object);
  // The parameter's text, a table stream, loaded into a table or query (records added).
  void AssignToDataSet(TTavrixDataSet& dataset) const;
  // Name, or the class library's default when it is empty.
  std::string DisplayName() const { return name_.empty() ? "TTavrixParam" : name_; }
  // Same variant type, value unless empty, name, data type, null state and bound flag.
  bool IsEqual(const TTavrixParam& other) const;

  // 0, false or "" for a null parameter; a Boolean reads as "True" or "False".
  std::string AsString() const;
  int64_t AsLargeInt() const { return IsNull() ? 0 : Value().AsInt64(); }
  double AsFloat() const { return IsNull() ? 0 : Value().AsFloat(); }
  bool AsBoolean() const { return !IsNull() && Value().AsBoolean(); }

 private:
  friend class TTavrixParams;
  explicit TTavrixParam(TTavrixParams& owner) : owner_(owner) {}
  void SetTyped(TFieldType type, const TVariant& value) {
    SetDataType(type);
    SetValue(value);
  }
  // The first parameter of this name in the list (this one when it is the first).
  TTavrixParam& Ref() const;

  TTavrixParams& owner_;
  std::string name_;
  TFieldType data_type_ = TFieldType::ftUnknown;
  TVariant value_;
  bool null_ = true;
  bool bound_ = false;
  mutable TTavrixParam* reference_ = nullptr;
};

// What Pack hands the engine: one field record per parameter, the value buffer, and the copies of
// long texts and BLOBs whose addresses the buffer holds (kept until the statement ran). A BLOB slot
// holds the length (u32) and the copy's full address.
struct TPackedParams {
  std::vector<TFieldDefinition> Records;
  std::vector<uint8_t> Buffer;
  std::vector<std::unique_ptr<std::string>> Copies;
};

class TTavrixParams {
 public:
  TTavrixParams() = default;
  TTavrixParams(const TTavrixParams&) = delete;
  TTavrixParams& operator=(const TTavrixParams&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  TTavrixParam& operator[](int index) const { return *items_[static_cast<size_t>(index)]; }
  // "Too many parameters (at most 1024)" when the list is full.
  TTavrixParam& Add(std::string_view name);
  void Delete(int index);
  void Clear();
  TTavrixParam* FindParam(std::string_view name) const;
  // "Parameter '%s' not found".
  TTavrixParam& ParamByName(std::string_view name) const;

  // Copies every parameter of `other` (a list of the same parameters).
  void Assign(const TTavrixParams& other);
  // Copies each parameter of `other` into the parameter of its name here, when there is one.
  void AssignValues(const TTavrixParams& other);
  // Same count and each pair equal.
  bool IsEqual(const TTavrixParams& other) const;

  // The records and value buffer of the list, in order; the count. This is what a query
  // hands the SQL engine for the '?' places of a statement.
  int Pack(TPackedParams& packed) const;
  // Replaces the list by one parameter per record; every slot is checked against the buffer's
  // `size` before it is read.
  void Unpack(int count, const TFieldDefinition* records, const uint8_t* buffer, size_t size);
  // Replaces the list from the older stored form "Data": u32 count; per parameter u32 name length,
  // the name, one byte field type, then (type not 0) u32 value length and the value as a
  // value-buffer slot holds it (BLOB kinds: their bytes), one byte null flag and one byte bound
  // flag. Every length is checked against the data.
  void ReadLegacyData(std::span<const uint8_t> data);

 private:
  friend class TTavrixParam;
  // Sets `param` from a slot's value bytes of `type` (not a BLOB kind).
  static void DecodeValue(TTavrixParam& param, TFieldType type, const uint8_t* at, size_t length);
  // The list changed: every parameter looks its reference up again.
  void Changed();

  std::vector<std::unique_ptr<TTavrixParam>> items_;
};

}  // namespace tavrix

// Parameters: shared values by name, type inference, and the packed form the engine reads.
#include "engine/dataset/params.h"

#include <cmath>
#include <cstring>

#include "engine/dataset/base/component.h"
#include "engine/dataset/base/field.h"
#include "engine/dataset/base/streams.h"
#include "engine/dataset/base/string_list.h"
#include "engine/dataset/cursor_dataset.h"
#include "engine/dataset/table_definitions.h"
#include "engine/lib/bcd.h"
#include "engine/lib/field_types.h"
#include "engine/lib/text_utils.h"

namespace tavrix {

namespace {

// Gives SetValue the data type for a parameter that has none yet. Several variant types fold into
// one data type, and varCurrency becomes ftBCD, not ftCurrency. A variant outside the listed
// cases, such as a byte array, gives ftUnknown, so the parameter stays untyped.
TFieldType InferredType(TVarType type) {
  switch (type) {
    case TVarType::varSmallint:
    case TVarType::varByte: return TFieldType::ftSmallint;
    case TVarType::varInteger:
    case TVarType::varLongWord: return TFieldType::ftInteger;
    case TVarType::varSingle:
    case TVarType::varDouble: return TFieldType::ftFloat;
    case TVarType::varCurrency: return TFieldType::ftBCD;
    case TVarType::varDate:
    case TVarType::varTime:
    case TVarType::varDateTime: return TFieldType::ftDateTime;
    case TVarType::varString: return TFieldType::ftString;
    case TVarType::varBoolean: return TFieldType::ftBoolean;
    case TVarType::varWord: return TFieldType::ftWord;
    case TVarType::varInt64: return TFieldType::ftLargeint;
    default: return TFieldType::ftUnknown;
  }
}

bool IsTextType(TFieldType type) {
  return type == TFieldType::ftString || type == TFieldType::ftFixedChar || type == TFieldType::ftWideString ||
         type == TFieldType::ftGuid;
}

// A range test on the enum's order: a type inserted between ftBlob and ftTypedBinary would be
// packed and unpacked as a BLOB.
bool IsBlobKind(TFieldType type) { return type >= TFieldType::ftBlob && type <= TFieldType::ftTypedBinary; }

// Copies the bytes instead of writing through a cast pointer, because a flag byte precedes each
// value and slots therefore start at unaligned offsets. The caller must have sized the buffer
// first.
template <typename T>
void Put(std::vector<uint8_t>& buffer, size_t at, T value) {
  std::memcpy(buffer.data() + at, &value, sizeof value);
}

template <typename T>
T Get(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Length plus address: 4 + 8 = 12 bytes where pointers take 8 bytes.
constexpr size_t kBlobSlotSize = sizeof(uint32_t) + sizeof(const char*);

}  // namespace

// ---- TTavrixParam ----

void TTavrixParam::SetName(std::string_view name) {
  name_ = std::string(name);
  // A new name can move this parameter to another shared value, or change which parameter comes
  // first for others, so the cached references of the whole list are dropped.
  owner_.Changed();
}

// Finds the parameter that holds the shared type, value and flags, and caches it until Changed
// resets the cache. With the names A, B and a, the third resolves to the first, so a write through
// either is seen by both. Code that reads or writes the shared fields must go through here, not
// through its own members.
TTavrixParam& TTavrixParam::Ref() const {
  if (reference_ == nullptr) {
    TTavrixParam* first = owner_.FindParam(name_);
    reference_ = first != nullptr ? first : const_cast<TTavrixParam*>(this);
  }
  return *reference_;
}

// Both steps act on the shared parameter, so all parameters of this name lose their value. The
// bound flag stays as it was. Callers set the type first and the value afterwards.
void TTavrixParam::SetDataType(TFieldType type) {
  Ref().data_type_ = type;
  Clear();
}

void TTavrixParam::SetValue(const TVariant& value) {
  TTavrixParam& ref = Ref();
  // Only an untyped parameter takes its type from the value. Once an integer has made it
  // ftInteger, a later string leaves that type in place, and Pack converts the string with
  // AsInteger.
  if (ref.data_type_ == TFieldType::ftUnknown) ref.data_type_ = InferredType(value.Type());
  ref.value_ = value;
  ref.bound_ = !value.IsEmpty();
  ref.null_ = value.IsEmpty() || value.IsNull();
}

bool TTavrixParam::IsNull() const {
  const TTavrixParam& ref = Ref();
  return ref.null_ || ref.value_.IsEmpty() || ref.value_.IsNull();
}

// Leaves the data type and the bound flag alone, so a cleared parameter can still be bound, as
// null.
void TTavrixParam::Clear() {
  TTavrixParam& ref = Ref();
  ref.null_ = true;
  ref.value_ = TVariant();
}

std::string TTavrixParam::AsString() const {
  if (IsNull()) return {};
  if (DataType() == TFieldType::ftBoolean) return Value().AsBoolean() ? "True" : "False";
  return Value().AsString();
}

// The order matters. The name comes first because it decides which shared value the other calls
// write to; the type comes before the value because SetDataType clears it; the bound flag comes
// last because SetValue sets that flag itself.
void TTavrixParam::Assign(const TTavrixParam& other) {
  SetName(other.Name());
  SetDataType(other.DataType());
  if (!other.IsNull()) SetValue(other.Value());
  SetBound(other.Bound());
}

void TTavrixParam::AssignField(const TField& field) {
  SetName(field.FieldName());
  TFieldType type = field.DataType();
  if (type == TFieldType::ftMemo && field.Size() > static_cast<int32_t>(kMaxInlineParamText))
    type = TFieldType::ftString;
  SetDataType(type);
  if (!field.IsNull()) SetValue(field.Value());
  // A null field skips SetValue, so without this call the parameter would keep its earlier bound
  // flag.
  SetBound(true);
}

void TTavrixParam::AssignToField(TField& field) const {
  if (IsNull()) {
    field.Clear();
  } else {
    field.SetValue(Value());
  }
}

void TTavrixParam::SetAsStream(TStream& stream, TFieldType type) {
  SetDataType(type);
  // The callers in this class pass a stream they have just written, whose position is past the
  // data, hence the rewind before reading.
  stream.SetPosition(0);
  SetValue(TVariant(stream.ReadAll()));
}

void TTavrixParam::WriteToStream(TStream& stream) const { stream.WriteText(AsString()); }

void TTavrixParam::AssignStrings(const TStringList& lines) { SetAsMemo(lines.Text()); }

void TTavrixParam::AssignDataSet(TTavrixDataSet& dataset) {
  TMemoryStream stream;
  dataset.SaveToStream(stream);
  SetAsStream(stream, TFieldType::ftBlob);
}

void TTavrixParam::AssignStreamPersist(const TStreamPersist& object) {
  TMemoryStream stream;
  object.SaveToStream(stream);
  SetAsStream(stream, TFieldType::ftGraphic);
}

void TTavrixParam::AssignToDataSet(TTavrixDataSet& dataset) const {
  TMemoryStream stream;
  WriteToStream(stream);
  dataset.LoadFromStream(stream);
}

// Names are compared with case here, unlike in FindParam: "ID" and "id" can share one value and
// still be unequal. The variant types are compared first, so the values are compared only when
// both have the same type.
bool TTavrixParam::IsEqual(const TTavrixParam& other) const {
  return Value().Type() == other.Value().Type() && (Value().IsEmpty() || Value() == other.Value()) &&
         Name() == other.Name() && DataType() == other.DataType() && IsNull() == other.IsNull() &&
         Bound() == other.Bound();
}

// ---- TTavrixParams ----

void TTavrixParams::Assign(const TTavrixParams& other) {
  // Clear would destroy the source when a list is assigned to itself.
  if (&other == this) return;
  Clear();
  for (int i = 0; i < other.Count(); ++i) Add(other[i].Name()).Assign(other[i]);
}

// Matches by name, not by position; parameters here without a counterpart keep their state. Assign
// also copies the type, the bound flag and the other list's spelling of the name.
void TTavrixParams::AssignValues(const TTavrixParams& other) {
  for (int i = 0; i < other.Count(); ++i)
    if (TTavrixParam* param = FindParam(other[i].Name())) param->Assign(other[i]);
}

bool TTavrixParams::IsEqual(const TTavrixParams& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (!(*this)[i].IsEqual(other[i])) return false;
  return true;
}


// A name may occur more than once; the new parameter then shares the value of the first one. Each
// parameter is its own heap object, so references to it stay valid while the list grows, until it
// is deleted or the list is cleared.
TTavrixParam& TTavrixParams::Add(std::string_view name) {
  if (Count() >= kMaxParams) DatabaseError("Too many parameters (at most 1024)");
  items_.push_back(std::unique_ptr<TTavrixParam>(new TTavrixParam(*this)));
  items_.back()->name_ = std::string(name);
  Changed();
  return *items_.back();
}

void TTavrixParams::Delete(int index) {
  items_.erase(items_.begin() + index);
  // Later parameters of the same name may have cached the one just destroyed, so they must look it
  // up again.
  Changed();
}

// No call to Changed is needed, as no parameter is left to hold a cached reference.
void TTavrixParams::Clear() { items_.clear(); }

void TTavrixParams::Changed() {
  for (auto& item : items_) item->reference_ = nullptr;
}

// Returns the first match in list order, which Ref depends on to choose the holder of a shared
// value.
TTavrixParam* TTavrixParams::FindParam(std::string_view name) const {
  for (const auto& item : items_)
    if (SameTextAscii(item->name_, name)) return item.get();
  return nullptr;
}

TTavrixParam& TTavrixParams::ParamByName(std::string_view name) const {
  TTavrixParam* param = FindParam(name);
  if (param == nullptr) DatabaseErrorFmt("Parameter '%s' not found", {name});
  return *param;
}

// Builds one slot per parameter: a flag byte (1 for a value, 0 for null) and then the value bytes.
// An integer followed by the string "ab" gives the flag at 0, the integer at 1 to 4, the next flag
// at 5 and the text with its zero at 6 to 8, 9 bytes in all. Parameters of one name each get a
// slot of their own, filled from the shared value.
int TTavrixParams::Pack(TPackedParams& packed) const {
  packed.Records.clear();
  packed.Buffer.clear();
  packed.Copies.clear();
  for (int i = 0; i < Count(); ++i) {
    const TTavrixParam& param = (*this)[i];
    const TFieldType type = param.DataType();
    const bool null = param.IsNull();
    TFieldDefinition record;
    record.SetNumber(static_cast<int16_t>(i + 1));
    record.SetName(param.Name());
    TEngineTypeCode code = EngineTypeCode(type);
    std::string text;
    if (IsTextType(type) || IsBlobKind(type)) text = null ? std::string() : param.Value().AsString();
    // The length is measured before blanks are trimmed: 510 letters and 3 blanks make 513, so the
    // text goes as a memo and keeps its blanks. ftGuid is not moved to a memo.
    const bool long_text =
        (type == TFieldType::ftString || type == TFieldType::ftFixedChar || type == TFieldType::ftWideString) &&
        text.size() > kMaxInlineParamText;
    if (long_text) code = {FLD_BLOB, SUB_MEMO};
    if (code.Type == 0) DatabaseErrorFmt("No parameter type for parameter '%s'", {param.Name()});
    // Trailing blanks go from a text (not from fixed characters); a blank text is null.
    bool has_value = !null;
    if (code.Type == FLD_STRING && code.Subtype != SUB_FIXED) {
      while (!text.empty() && text.back() == ' ') text.pop_back();
    }
    // "ab  " is cut to "ab", and "   " to an empty text that is sent as null. Fixed characters are
    // not trimmed, so there only an empty text counts as null.
    if (code.Type == FLD_STRING && text.empty()) has_value = false;

    size_t size = 0;
    switch (type) {
      case TFieldType::ftSmallint:
      case TFieldType::ftWord:
      case TFieldType::ftBoolean: size = 2; break;
      case TFieldType::ftInteger:
      case TFieldType::ftAutoInc:
      case TFieldType::ftDate:
      case TFieldType::ftTime: size = 4; break;
      case TFieldType::ftFloat:
      case TFieldType::ftCurrency:
      case TFieldType::ftDateTime:
      case TFieldType::ftLargeint: size = 8; break;
      case TFieldType::ftBCD: size = kBcdSize; break;
      case TFieldType::ftBytes:
      case TFieldType::ftVarBytes:
        size = !null && param.Value().Type() == TVarType::varBytes ? param.Value().AsBytes().size() : 0;
        break;
      case TFieldType::ftString:
      case TFieldType::ftFixedChar:
      case TFieldType::ftWideString:
      case TFieldType::ftGuid: size = long_text ? kBlobSlotSize : text.size() + 1; break;
      case TFieldType::ftUnknown: DatabaseErrorFmt("Field '%s' is of an unknown type", {param.Name()});
      default:
        if (!IsBlobKind(type)) DatabaseErrorFmt("Field '%s' is of an unsupported type", {param.Name()});
        size = kBlobSlotSize;
        break;
    }
    const size_t offset = packed.Buffer.size();
    // Offsets and sizes are stored in 16 bits, so the whole buffer must stay within 65535 bytes.
    // At offset 65000 a slot of 534 value bytes still fits, while 535 is refused.
    if (offset + 1 + size > 0xFFFF) DatabaseError("Parameter values too large");
    record.SetStorageSize(static_cast<uint16_t>(size));
    record.SetStorageScale(type == TFieldType::ftBCD ? 4 : 0);
    record.SetOffset(static_cast<uint16_t>(offset));
    record.SetType(code.Type);
    record.SetSubtype(code.Subtype);
    // The new bytes are zero, which supplies the terminator of inline texts and the content of
    // null slots. Growing may move the buffer, so positions are kept as offsets, not pointers.
    packed.Buffer.resize(offset + 1 + size, 0);
    packed.Buffer[offset] = has_value ? 1 : 0;
    const size_t at = offset + 1;
    if (has_value) {
      const TVariant& v = param.Value();
      switch (type) {
        case TFieldType::ftSmallint: Put<int16_t>(packed.Buffer, at, static_cast<int16_t>(v.AsInteger())); break;
        case TFieldType::ftWord: Put<uint16_t>(packed.Buffer, at, static_cast<uint16_t>(v.AsInteger())); break;
        case TFieldType::ftBoolean: Put<int16_t>(packed.Buffer, at, v.AsBoolean() ? 1 : 0); break;
        case TFieldType::ftInteger:
        case TFieldType::ftAutoInc: Put<int32_t>(packed.Buffer, at, v.AsInteger()); break;
        case TFieldType::ftDate: Put<int32_t>(packed.Buffer, at, DateTimeToStoredDate(v.AsDateTime())); break;
        case TFieldType::ftTime: Put<int32_t>(packed.Buffer, at, DateTimeToStoredTime(v.AsDateTime())); break;
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency: Put<double>(packed.Buffer, at, v.AsFloat()); break;
        case TFieldType::ftDateTime: Put<double>(packed.Buffer, at, DateTimeToStoredTimestamp(v.AsDateTime())); break;
        case TFieldType::ftLargeint: Put<int64_t>(packed.Buffer, at, v.AsInt64()); break;
        case TFieldType::ftBCD:
          CurrencyToBcd(4, std::span<uint8_t, kBcdSize>(packed.Buffer.data() + at, kBcdSize), v.AsCurrency());
          break;
        case TFieldType::ftBytes:
        case TFieldType::ftVarBytes:
          if (size > 0) std::memcpy(packed.Buffer.data() + at, v.AsBytes().data(), size);
          break;
        default:
          // The size alone can't tell the two forms apart: with 8-byte pointers an inline text of
          // 11 characters also takes 12 bytes.
          if (size == kBlobSlotSize && (long_text || IsBlobKind(type))) {
            // The string is put on the heap on its own, so the address stored in the buffer stays
            // valid when Copies grows. The packed object must outlive the engine's use of the
            // buffer.
            packed.Copies.push_back(std::make_unique<std::string>(std::move(text)));
            const std::string& copy = *packed.Copies.back();
            Put<uint32_t>(packed.Buffer, at, static_cast<uint32_t>(copy.size()));
            Put<const char*>(packed.Buffer, at + sizeof(uint32_t), copy.data());
          } else {
            std::memcpy(packed.Buffer.data() + at, text.data(), text.size());
          }
          break;
      }
    }
    packed.Records.push_back(record);
  }
  return Count();
}

// The old list is dropped before the records are read, so an error midway leaves only the
// parameters added so far. When records repeat a name, they write to the same shared value and the
// last one decides it.
void TTavrixParams::Unpack(int count, const TFieldDefinition* records, const uint8_t* buffer, size_t size) {
  if (count > kMaxParams) DatabaseError("Too many parameters (at most 1024)");
  Clear();
  for (int i = 0; i < count; ++i) {
    const TFieldDefinition& record = records[i];
    const std::string name = record.Name();
    const size_t offset = record.Offset(), length = record.StorageSize();
    // The extra 1 is the flag byte, which even a slot without value bytes must have.
    if (offset + 1 + length > size) DatabaseErrorFmt("Parameter '%s' lies outside its value buffer", {name});
    TTavrixParam& param = Add(name);
    const TFieldType type = EngineFieldType(record.Type(), record.Subtype());
    param.SetDataType(type);
    if (type == TFieldType::ftUnknown) DatabaseErrorFmt("Field '%s' is of an unknown type", {name});
    const uint8_t* at = buffer + offset + 1;
    const bool has_value = buffer[offset] != 0;
    if (IsBlobKind(type)) {
      // Every BLOB kind comes back as plain ftBlob, so the original kind does not survive a round
      // trip.
      param.SetDataType(TFieldType::ftBlob);
      if (!has_value) continue;
      if (length < kBlobSlotSize) DatabaseErrorFmt("Parameter '%s' lies outside its value buffer", {name});
      const uint32_t bytes = Get<uint32_t>(at);
      const char* data = Get<const char*>(at + sizeof(uint32_t));
      // The slot holds an address, not the content, so the packed copy must still exist at this
      // point. The bytes are copied into the parameter.
      param.SetValue(TVariant(std::string(data != nullptr ? data : "", data != nullptr ? bytes : 0)));
      continue;
    }
    if (has_value) {
      DecodeValue(param, type, at, length);
    } else if (IsTextType(type)) {
      param.SetDataType(TFieldType::ftString);
    } else if (type == TFieldType::ftAutoInc) {
      param.SetDataType(TFieldType::ftInteger);
    }
  }
}

// Reads strictly in sequence through take, which advances the position. An integer parameter named
// "id" takes 4 + 2 for the name, 1 for the type, 4 + 4 for the value and 2 for the flags, 17 bytes
// in all. The count is checked before Clear, so a bad count leaves the old list intact; later
// errors leave a partly filled one.
void TTavrixParams::ReadLegacyData(std::span<const uint8_t> data) {
  size_t pos = 0;
  const auto take = [&](size_t bytes) {
    // Compares with what remains instead of adding to pos, so a huge length can't wrap around. pos
    // never exceeds the data size, which keeps the subtraction valid.
    if (data.size() - pos < bytes) DatabaseError("Parameter data is cut short");
    const uint8_t* at = data.data() + pos;
    pos += bytes;
    return at;
  };
  const uint32_t count = Get<uint32_t>(take(4));
  if (count > uint32_t(kMaxParams)) DatabaseError("Too many parameters (at most 1024)");
  Clear();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t name_length = Get<uint32_t>(take(4));
    const uint8_t* name = take(name_length);
    TTavrixParam& param = Add(std::string_view(reinterpret_cast<const char*>(name), name_length));
    const uint8_t type_byte = *take(1);
    if (type_byte > static_cast<uint8_t>(TFieldType::ftFMTBcd)) DatabaseError("Parameter data is damaged");
    const auto type = static_cast<TFieldType>(type_byte);
    param.SetDataType(type);
    if (type != TFieldType::ftUnknown) {
      const uint32_t length = Get<uint32_t>(take(4));
      const uint8_t* value = take(length);
      if (IsBlobKind(type)) {
        param.SetDataType(TFieldType::ftBlob);
        param.SetValue(TVariant(std::string(reinterpret_cast<const char*>(value), length)));
      } else {
        DecodeValue(param, type, value, length);
      }
    }
    const bool null = *take(1) != 0;
    const bool bound = *take(1) != 0;
    // The value bytes are decoded even for a null parameter and then replaced by Null, which keeps
    // the type. The stored bound flag must follow, because SetValue with Null marks the parameter
    // as bound.
    if (null) param.SetValue(TVariant::Null());
    param.SetBound(bound);
  }
}

// Shared by Unpack and ReadLegacyData, which set the data type beforehand. Fixed-size types need
// at least their size, and surplus bytes are ignored; byte arrays take the whole length.
void TTavrixParams::DecodeValue(TTavrixParam& param, TFieldType type, const uint8_t* at, size_t length) {
  const std::string& name = param.Name();
  const auto need = [&](size_t bytes) {
    if (length < bytes) DatabaseErrorFmt("Parameter '%s' lies outside its value buffer", {name});
  };
  if (IsTextType(type)) {
    param.SetDataType(TFieldType::ftString);
    // The text ends at the first zero, or at the slot's end when there is none, so the search
    // never leaves the slot.
    const void* zero = std::memchr(at, 0, length);
    const size_t end = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - at) : length;
    param.SetValue(TVariant(std::string(reinterpret_cast<const char*>(at), end)));
    return;
  }
  // Must come before the value is set, since changing the type clears it. The switch still tests
  // the original type.
  if (type == TFieldType::ftAutoInc) param.SetDataType(TFieldType::ftInteger);
  switch (type) {
    case TFieldType::ftWord:
      need(2);
      param.SetValue(TVariant(Get<uint16_t>(at)));
      break;
    case TFieldType::ftSmallint:
      need(2);
      param.SetValue(TVariant(Get<int16_t>(at)));
      break;
    case TFieldType::ftBoolean:
      need(2);
      param.SetValue(TVariant(Get<int16_t>(at) >= 1));
      break;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
      need(4);
      param.SetValue(TVariant(Get<int32_t>(at)));
      break;
    case TFieldType::ftLargeint:
      need(8);
      param.SetValue(TVariant(Get<int64_t>(at)));
      break;
    case TFieldType::ftDate:
      need(4);
      param.SetValue(TVariant::Date(StoredDateToDateTime(Get<int32_t>(at))));
      break;
    case TFieldType::ftTime:
      need(4);
      param.SetValue(TVariant::Time(StoredTimeToDateTime(Get<int32_t>(at))));
      break;
    case TFieldType::ftDateTime:
      need(8);
      param.SetValue(TVariant::DateTime(StoredTimestampToDateTime(Get<double>(at))));
      break;
    case TFieldType::ftBCD: {
      need(kBcdSize);
      const auto value = BcdToCurrency(std::span<const uint8_t, kBcdSize>(at, kBcdSize));
      param.SetValue(TVariant(value.value_or(TCurrency{})));
      break;
    }
    case TFieldType::ftCurrency:
      need(8);
      // Pack sends currency as a double; here it returns to four-decimal scaled form, 12.34
      // becoming 123400. Rounding keeps an inexact product from losing a unit.
      param.SetValue(TVariant(TCurrency::FromScaled(static_cast<int64_t>(std::llround(Get<double>(at) * 10000)))));
      break;
    case TFieldType::ftFloat:
      need(8);
      param.SetValue(TVariant(Get<double>(at)));
      break;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes: param.SetValue(TVariant(std::vector<uint8_t>(at, at + length))); break;
    default: DatabaseErrorFmt("Field '%s' is of an unsupported type", {name});
  }
}

}  // namespace tavrix

/*
 * Implements the rules that keep field and index definitions consistent while they are edited,
 * copied and read back from the engine. Setting a field's type also sets its size, and an index's
 * descending list and option flags update each other, so the order of the setter calls matters.
 * The copying methods use the base class setters where these side effects would alter the values
 * being copied. The collections create items of the derived classes, which their casts rely on.
 * The last two functions translate an engine field definition into the same dataset terms.
 */
#include "engine/dataset/tavrix_defs.h"

#include "engine/core/field_definition.h"
#include "engine/dataset/base/dataset.h"
#include "engine/lib/field_types.h"

namespace tavrix {

// Types not named here have no size of their own and get 0.
int32_t DefaultFieldSize(TFieldType type) {
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
      return 20;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
      return 16;
    // For BCD the size is the number of decimals, as GetEngineFieldAttributes fills it from the
    // scale.
    case TFieldType::ftBCD:
      return 4;
    case TFieldType::ftArray:
      return 10;
    case TFieldType::ftGuid:
      return kGuidSize;
    default:
      return 0;
  }
}

void CheckFieldSize(TFieldType type, int32_t size) {
  bool fits = false;
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftGuid:
      // Both ends are included: a string of 512 passes, while 0 and 513 raise the error. SetSize
      // lets 0 through before it gets here.
      fits = size >= 1 && size <= 512;
      break;
    case TFieldType::ftBCD:
      fits = size >= 0 && size <= 32;
      break;
    default:
      fits = size == 0;
      break;
  }
  if (!fits) DatabaseError("Invalid field size");
}

// ---- field definitions ----

void TTavrixFieldDef::SetDataType(TFieldType type) {
  TFieldDef::SetDataType(type);
  // Any earlier size is lost, so callers set the type first and the size second. The base setter
  // stores the default without the size check.
  TFieldDef::SetSize(DefaultFieldSize(type));
}

void TTavrixFieldDef::SetSize(int32_t size) {
  // Without a type there is no rule to check against yet. The check comes before the store, so a
  // string size of 600 raises and the old size stays.
  if (DataType() != TFieldType::ftUnknown && size != 0) CheckFieldSize(DataType(), size);
  TFieldDef::SetSize(size);
}

void TTavrixFieldDef::Assign(const TCollectionItem& source) {
  // A TTavrixFieldDef matches both casts, a plain TFieldDef only the second. Anything else goes to
  // the base class.
  const auto* own = dynamic_cast<const TTavrixFieldDef*>(&source);
  const auto* plain = dynamic_cast<const TFieldDef*>(&source);
  if (plain == nullptr) return TFieldDef::Assign(source);
  TCollection* owner = Collection();
  if (owner != nullptr) owner->BeginUpdate();
  SetFieldNo(plain->FieldNo());
  SetName(plain->Name());
  // The base setters copy type and size as they are, without the default size and the check of
  // this class's own setters.
  TFieldDef::SetDataType(plain->DataType());
  TFieldDef::SetSize(plain->Size());
  SetAttributes(plain->Attributes());
  // A plain source has none of these values, so those already in this definition stay.
  if (own != nullptr) {
    default_value_ = own->default_value_;
    min_value_ = own->min_value_;
    max_value_ = own->max_value_;
    description_ = own->description_;
    char_case_ = own->char_case_;
    compression_ = own->compression_;
  }
  if (owner != nullptr) owner->EndUpdate();
}

void TTavrixFieldDef::AssignTo(TFieldDef& target) const {
  TCollection* owner = target.Collection();
  if (owner != nullptr) owner->BeginUpdate();
  target.SetFieldNo(FieldNo());
  target.SetName(Name());
  target.SetDataType(DataType());
  target.SetSize(Size());
  // This class carries neither a precision nor an internal calculation flag, so both are set to
  // fixed values instead of keeping what the target had.
  target.SetPrecision(0);
  target.SetAttributes(Attributes());
  target.SetInternalCalcField(false);
  if (owner != nullptr) owner->EndUpdate();
}

TTavrixFieldDef& TTavrixFieldDefs::Add(int field_no, std::string_view name, TFieldType type, int32_t size,
                                       bool required, std::string_view default_value, std::string_view min_value,
                                       std::string_view max_value, std::string_view description,
                                       TFieldCharCase char_case, uint8_t compression) {
  if (name.empty()) DatabaseError("Field name missing", DataSet());
  BeginUpdate();
  TTavrixFieldDef& def = AddFieldDef();
  try {
    // The type goes before the size, since it sets a default that the size then replaces. A `size`
    // of 0 replaces it too: a string added with 0 does not keep the default of 20.
    def.SetFieldNo(field_no);
    def.SetName(name);
    def.SetDataType(type);
    def.SetSize(size);
    def.SetRequired(required);
    def.SetDefaultValue(default_value);
    def.SetMinValue(min_value);
    def.SetMaxValue(max_value);
    def.SetDescription(description);
    def.SetCharCase(char_case);
    def.SetCompression(compression);
  } catch (...) {
    // The half-filled item goes before EndUpdate, so the update ends on a list without it. Both
    // ways out call EndUpdate once, to match BeginUpdate.
    Remove(&def);
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

// operator[], AddFieldDef and Find cast items to TTavrixFieldDef without a check, so the
// collection must create no other class.
std::unique_ptr<TCollectionItem> TTavrixFieldDefs::NewItem() { return std::make_unique<TTavrixFieldDef>(); }

// ---- index definitions ----

const std::string& TTavrixIndexDef::Fields() const {
  // Static, because the method returns a reference that has to outlive the call.
  static const std::string kNone;
  return (Options() & ixExpression) != 0 ? kNone : TIndexDef::Fields();
}

void TTavrixIndexDef::SetFields(std::string_view fields) {
  // The same text still has work to do on an expression index, because its ixExpression flag must
  // be cleared.
  if (fields == TIndexDef::Fields() && (Options() & ixExpression) == 0) return;
  TIndexDef::SetOptions(Options() & TIndexOptions(~ixExpression));
  TIndexDef::SetFields(fields);
}

void TTavrixIndexDef::SetDescFields(std::string_view fields) {
  if (fields == DescFields()) return;
  TIndexDef::SetDescFields(fields);
  // Goes one way only: an empty list leaves ixDescending as it is.
  if (!fields.empty()) TIndexDef::SetOptions(Options() | ixDescending);
}

void TTavrixIndexDef::SetOptions(TIndexOptions options) {
  if (options == Options()) return;
  TIndexDef::SetOptions(options);
  // With the key fields "A;B" and no descending list, setting ixDescending makes the list "A;B". A
  // list that is already there is kept.
  if ((options & ixDescending) != 0 && DescFields().empty()) TIndexDef::SetDescFields(TIndexDef::Fields());
}

std::string TTavrixIndexDef::DisplayName() const {
  if (Name().empty() && (Options() & ixPrimary) != 0) return "<Primary>";
  return TIndexDef::DisplayName();
}

void TTavrixIndexDef::Assign(const TCollectionItem& source) {
  const auto* plain = dynamic_cast<const TIndexDef*>(&source);
  if (plain == nullptr) return TIndexDef::Assign(source);
  const auto* own = dynamic_cast<const TTavrixIndexDef*>(&source);
  TCollection* owner = Collection();
  if (owner != nullptr) owner->BeginUpdate();
  SetName(plain->Name());
  // The base setters leave the flags alone, so fields, descending list and options arrive as the
  // source has them.
  TIndexDef::SetFields(plain->Fields());
  TIndexDef::SetDescFields(plain->DescFields());
  TIndexDef::SetOptions(plain->Options());
  // A plain source resets the compression to none, whereas a field definition keeps its extra
  // values in that case.
  compression_ = own != nullptr ? own->compression_ : icNone;
  if (owner != nullptr) owner->EndUpdate();
}

void TTavrixIndexDef::AssignTo(TIndexDef& target) const {
  TCollection* owner = target.Collection();
  if (owner != nullptr) owner->BeginUpdate();
  target.SetName(Name());
  // The base class's list is passed on, because Fields() would give an empty text for an
  // expression index.
  target.SetFields(TIndexDef::Fields());
  target.SetDescFields(DescFields());
  // Options go last: on a TTavrixIndexDef target, SetFields clears ixExpression and a non-empty
  // SetDescFields adds ixDescending, and this call puts the source's flags in their place.
  target.SetOptions(Options());
  if (owner != nullptr) owner->EndUpdate();
}

TTavrixIndexDef& TTavrixIndexDefs::Add(std::string_view name, std::string_view fields, TIndexOptions options,
                                       std::string_view desc_fields, TIndexCompression compression) {
  // Checked before the update begins, so a duplicate leaves the list untouched.
  if (IndexOf(name) >= 0) DatabaseErrorFmt("Duplicate index name '%s'", {name}, DataSet());
  BeginUpdate();
  TTavrixIndexDef& def = AddIndexDef();
  def.SetName(name);
  def.SetFields(fields);
  def.SetDescFields(desc_fields);
  // SetOptions replaces the whole set, so the ixDescending that SetDescFields may have added is
  // merged in. Options of 0 with descending fields "B" still end up descending. An ixExpression in
  // `options` also survives, since SetFields has already run.
  def.SetOptions(options | (def.Options() & ixDescending));
  def.SetCompression(compression);
  EndUpdate();
  return def;
}

std::unique_ptr<TCollectionItem> TTavrixIndexDefs::NewItem() { return std::make_unique<TTavrixIndexDef>(); }

// ---- engine field definitions ----

TFieldType EngineFieldType(uint8_t type, uint8_t subtype) {
  switch (type) {
    case FLD_STRING:
      // A string subtype that matches none of the three falls back to ftString.
      return subtype == SUB_FIXED  ? TFieldType::ftFixedChar
             : subtype == SUB_WIDE ? TFieldType::ftWideString
             : subtype == SUB_GUID ? TFieldType::ftGuid
                                   : TFieldType::ftString;
    case FLD_DATE: return TFieldType::ftDate;
    case FLD_BLOB:
      if (subtype == 22 || subtype == 24 || subtype == 33) return TFieldType::ftMemo;
      if (subtype == SUB_GRAPHIC) return TFieldType::ftGraphic;
      return TFieldType::ftBlob;
    case FLD_BOOLEAN: return TFieldType::ftBoolean;
    case FLD_SMALLINT: return TFieldType::ftSmallint;
    case FLD_INTEGER: return subtype == SUB_AUTOINC ? TFieldType::ftAutoInc : TFieldType::ftInteger;
    case FLD_FLOAT: return subtype == SUB_MONEY ? TFieldType::ftCurrency : TFieldType::ftFloat;
    case FLD_DECIMAL: return TFieldType::ftBCD;
    case FLD_BYTES: return TFieldType::ftBytes;
    case FLD_TIME: return TFieldType::ftTime;
    case FLD_TIMESTAMP: return TFieldType::ftDateTime;
    case FLD_WORD: return TFieldType::ftWord;
    case 13: return TFieldType::ftInteger;
    case FLD_VARBYTES: return TFieldType::ftVarBytes;
    case 18:
    case 19: return TFieldType::ftLargeint;
    case 20: return TFieldType::ftADT;
    case 21: return TFieldType::ftArray;
    case 22: return TFieldType::ftReference;
    case 23: return TFieldType::ftDataSet;
    // An unlisted engine type does not raise here, so the caller gets ftUnknown.
    default: return TFieldType::ftUnknown;
  }
}

TEngineFieldAttributes GetEngineFieldAttributes(const TFieldDefinition& definition) {
  TEngineFieldAttributes a;
  a.FieldNo = definition.Number();
  a.Name = definition.Name();
  a.DataType = EngineFieldType(definition.Type(), definition.Subtype());
  switch (definition.Type()) {
    case FLD_STRING:
    case FLD_BYTES:
    case FLD_VARBYTES:
      a.Size = definition.Size();
      break;
    case FLD_DECIMAL:
      // A decimal's dataset size is its scale, not its storage size: a scale of 2 gives a size of
      // 2.
      a.Size = definition.Scale();
      break;
    default:
      a.Size = 0;
      break;
  }
  // A GUID's text is always 38 characters whatever size the engine records.
  if (a.DataType == TFieldType::ftGuid) a.Size = kGuidSize;
  a.Required = definition.Required();
  a.DefaultValue = definition.Default();
  a.MinValue = definition.Minimum();
  a.MaxValue = definition.Maximum();
  a.Description = definition.Description();
  // Values other than 1 and 2 mean that the case is left unchanged.
  a.CharCase = definition.CharCase() == 1   ? TFieldCharCase::fcLowerCase
               : definition.CharCase() == 2 ? TFieldCharCase::fcUpperCase
                                            : TFieldCharCase::fcNoChange;
  a.Compression = definition.Compression();
  return a;
}

}  // namespace tavrix

// Field records, index descriptors and the table structure of a create or alter.
#include "engine/dataset/table_definitions.h"

#include "engine/dataset/base/component.h"
#include "engine/lib/bit_sets.h"
#include "engine/lib/field_types.h"
#include "engine/lib/text_utils.h"

namespace tavrix {

namespace {

// Stored as signed 16-bit key numbers these become -1 and -2, the values the index descriptors
// hold for the two system fields.
constexpr uint16_t kRecordIDKeyNumber = 65535;
constexpr uint16_t kRecordHashKeyNumber = 65534;

// Splits at ';', trims spaces at both ends of each name and drops empty ones: "A; B;;C" gives A, B
// and C, and an empty list gives no names. On the last name `end` is the list's size, so `start`
// moves one past it and the loop ends.
std::vector<std::string> SplitFieldList(std::string_view list) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(';', start), list.size());
    std::string name(list.substr(start, end - start));
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!name.empty()) names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

uint16_t KeyFieldNumber(const std::string& name, const TTavrixFieldDefs& fields) {
  // The two system names are tested first, ignoring ASCII case, so a defined field of the same
  // name cannot be reached as a key field through this function.
  if (SameTextAscii(name, "RecordID")) return kRecordIDKeyNumber;
  if (SameTextAscii(name, "RecordHash")) return kRecordHashKeyNumber;
  return static_cast<uint16_t>(fields.Find(name).FieldNo());
}

// Types whose definition size goes into the record as it is. ftGuid is left out because its size
// is fixed, and ftBCD because its size means the scale.
bool Sized(TFieldType type) {
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString: return true;
    default: return false;
  }
}

}  // namespace

// Several dataset types share one code, for example ftBlob and ftOraClob, so the original type
// cannot always be told from the result. Types without a case give 0 and 0.
TEngineTypeCode EngineTypeCode(TFieldType type) {
  using T = TFieldType;
  switch (type) {
    case T::ftString: return {FLD_STRING, 0};
    case T::ftFixedChar: return {FLD_STRING, SUB_FIXED};
    case T::ftWideString: return {FLD_STRING, SUB_WIDE};
    case T::ftGuid: return {FLD_STRING, SUB_GUID};
    case T::ftSmallint: return {FLD_SMALLINT, 0};
    case T::ftInteger: return {FLD_INTEGER, 0};
    case T::ftAutoInc: return {FLD_INTEGER, SUB_AUTOINC};
    case T::ftWord: return {FLD_WORD, 0};
    case T::ftBoolean: return {FLD_BOOLEAN, 0};
    case T::ftFloat: return {FLD_FLOAT, 0};
    case T::ftCurrency: return {FLD_FLOAT, SUB_MONEY};
    case T::ftBCD: return {FLD_DECIMAL, 0};
    case T::ftDate: return {FLD_DATE, 0};
    case T::ftTime: return {FLD_TIME, 0};
    case T::ftDateTime: return {FLD_TIMESTAMP, 0};
    case T::ftBytes: return {FLD_BYTES, 0};
    case T::ftVarBytes: return {FLD_VARBYTES, 0};
    case T::ftBlob:
    case T::ftParadoxOle:
    case T::ftDBaseOle:
    case T::ftTypedBinary:
    case T::ftOraBlob:
    case T::ftOraClob: return {FLD_BLOB, 0};
    case T::ftMemo:
    case T::ftFmtMemo: return {FLD_BLOB, SUB_MEMO};
    case T::ftGraphic: return {FLD_BLOB, SUB_GRAPHIC};
    case T::ftCursor: return {17, 0};
    case T::ftLargeint: return {FLD_LARGEINT, 0};
    case T::ftADT: return {20, 0};
    case T::ftArray: return {21, 0};
    case T::ftReference: return {22, 0};
    case T::ftDataSet: return {23, 0};
    default: return {0, 0};
  }
}

TFieldDefinition MakeFieldDefinition(const TTavrixFieldDef& def) {
  TFieldDefinition record;
  record.SetNumber(static_cast<int16_t>(def.FieldNo()));
  record.SetName(def.Name());
  const TEngineTypeCode code = EngineTypeCode(def.DataType());
  record.SetType(code.Type);
  record.SetSubtype(code.Subtype);
  // For types outside Sized, apart from the GUID below, the definition's size is not copied and
  // the record keeps its initial one.
  if (Sized(def.DataType())) record.SetSize(static_cast<uint16_t>(def.Size()));
  if (def.DataType() == TFieldType::ftGuid) record.SetSize(kGuidSize);
  // For BCD the definition's Size is the number of decimals: a Size of 4 becomes a scale of 4.
  if (def.DataType() == TFieldType::ftBCD) record.SetScale(static_cast<uint8_t>(def.Size()));
  record.SetRequired(def.Required());
  record.SetCharCase(static_cast<uint8_t>(def.CharCase()));
  record.SetMinimum(def.MinValue());
  record.SetMaximum(def.MaxValue());
  record.SetDefault(def.DefaultValue());
  record.SetDescription(def.Description());
  record.SetCompression(def.Compression());
  return record;
}

TIndexDescriptor MakeIndexDescriptor(const TTavrixIndexDef& def, const TTavrixFieldDefs& fields) {
  TIndexDescriptor index;
  index.SetName(def.Name());
  index.SetDescending((def.Options() & ixDescending) != 0);
  index.SetCaseInsensitive((def.Options() & ixCaseInsensitive) != 0);
  index.SetUnique((def.Options() & ixUnique) != 0);
  int32_t count = 0;
  for (const std::string& name : SplitFieldList(def.Fields())) {
    // Names past the 128th are neither looked up nor stored, and no error is raised for them.
    if (count >= kMaxKeyFieldCount) break;
    index.SetFieldNumber(count++, static_cast<int16_t>(KeyFieldNumber(name, fields)));
  }
  index.SetKeyFieldCount(static_cast<uint8_t>(count));
  for (const std::string& name : SplitFieldList(def.DescFields())) {
    const int16_t number = static_cast<int16_t>(KeyFieldNumber(name, fields));
    // A descending name has an effect just where its number occurs in the key: with "A;B" and
    // descending "B", position 1 is flagged. A defined field outside the key changes nothing, but
    // an undefined name still fails in the lookup.
    for (int32_t i = 0; i < count; ++i)
      if (index.FieldNumber(i) == number) index.SetFieldDescending(i, true);
  }
  index.SetCompression(def.Compression());
  return index;
}

TTableStructure BuildTableStructure(const TTableCreateOptions& options, const TTavrixFieldDefs& fields,
                                    const TTavrixIndexDefs& indexes) {
  if (fields.Count() > kMaxTableFieldDefs) DatabaseError("Too many field definitions (at most 1024)");
  // The primary goes first; a second primary is an error.
  std::vector<const TTavrixIndexDef*> order;
  // The reordering works on pointers, so the caller's list keeps its order; `indexes` must outlive
  // them, which it does within this call.
  for (int i = 0; i < indexes.Count(); ++i) order.push_back(&indexes[i]);
  // Moves a primary found later in the list to the front and keeps the others in order: X, P, Y
  // becomes P, X, Y. If the front is already primary, a later one is the second and is refused.
  for (size_t i = 1; i < order.size(); ++i) {
    if ((order[i]->Options() & ixPrimary) == 0) continue;
    if ((order[0]->Options() & ixPrimary) != 0) DatabaseError("Only one primary index allowed per table");
    // The pointer is copied out first because the erase below shifts the elements after position
    // i.
    const TTavrixIndexDef* primary = order[i];
    order.erase(order.begin() + static_cast<std::ptrdiff_t>(i));
    order.insert(order.begin(), primary);
    break;
  }
  // The loop above stops after one move, so a further primary is caught here: X, P, Q with P and Q
  // primary becomes P, X, Q, and Q is refused.
  for (size_t i = 1; i < order.size(); ++i)
    if ((order[i]->Options() & ixPrimary) != 0) DatabaseError("Only one primary index allowed per table");
  const bool has_primary = !order.empty() && (order[0]->Options() & ixPrimary) != 0;
  // The primary does not use up a secondary slot, so 31 definitions pass with a primary among them
  // and fail without one.
  const int32_t secondary = static_cast<int32_t>(order.size()) - (has_primary ? 1 : 0);
  if (secondary > kMaxSecondaryIndexCount) DatabaseError("Too many index definitions (at most 30 secondary indexes)");

  TTableStructure s;
  s.LocaleID = options.LocaleID;
  s.UserMajorVersion = options.UserMajorVersion;
  s.UserMinorVersion = options.UserMinorVersion;
  s.Encrypted = options.Encrypted;
  s.Password = options.Password;
  s.Description = options.Description;
  s.IndexPageSize = options.IndexPageSize;
  s.BlobBlockSize = options.BlobBlockSize;
  // Any negative value becomes the "none" marker, while 0 is a real value and is passed on as 0.
  s.LastAutoInc = options.LastAutoIncValue < 0 ? kNoLastAutoInc : static_cast<uint32_t>(options.LastAutoIncValue);
  // With a null pointer the structure's StopWords stay as constructed.
  if (options.TextIndexStopWords != nullptr) s.StopWords = *options.TextIndexStopWords;
  s.SpaceChars = StringToCharSet(options.TextIndexSpaceChars);
  s.IncludeChars = StringToCharSet(options.TextIndexIncludeChars);
  s.Overwrite = false;
  s.Fields.reserve(static_cast<size_t>(fields.Count()));
  for (int i = 0; i < fields.Count(); ++i) s.Fields.push_back(MakeFieldDefinition(fields[i]));

  TIndexDescriptor& text = s.Indexes[kFullTextIndexNumber];
  // A throwaway definition lets the full-text index go through the same name lookup as the others,
  // so an unknown field name fails in the same way. An empty field list gives a descriptor with no
  // key fields.
  TTavrixIndexDefs text_defs(nullptr);
  TTavrixIndexDef& text_def = text_defs.AddIndexDef();
  text_def.SetFields(options.TextIndexFields);
  // This assignment replaces the whole descriptor in the slot, so name, compression and the
  // full-text flag have to be set after it.
  text = MakeIndexDescriptor(text_def, fields);
  text.SetName(kFullTextIndexName);
  text.SetCompression(icFull);
  text.SetFullText(true);

  // Without a primary, slot 0 is left as constructed and the list starts at 1: two secondary
  // indexes take slots 1 and 2. With a primary in front, the same two still land there and the
  // primary takes slot 0.
  const size_t first_slot = has_primary ? 0 : 1;
  for (size_t i = 0; i < order.size(); ++i) s.Indexes[first_slot + i] = MakeIndexDescriptor(*order[i], fields);
  // Counts neither the primary nor the full-text index, which has its own slot.
  s.SecondaryCount = secondary;
  return s;
}

}  // namespace tavrix

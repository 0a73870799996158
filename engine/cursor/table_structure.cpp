// Validation and completion of a table's structure.
#include "engine/cursor/table_structure.h"

#include <algorithm>
#include <string>

#include "engine/core/blob_file.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_file.h"
#include "engine/core/field_routines.h"
#include "engine/core/index_file.h"
#include "engine/core/index_page.h"
#include "engine/lib/char_classes.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/text_utils.h"
#include "engine/os/name_fold.h"

namespace tavrix {

namespace {

// Key bytes of the two pseudo-fields, added as they stand: unlike in FieldKeySize, no has-value
// byte goes on top.
constexpr int32_t kRecordIDKeySize = 5;
constexpr int32_t kRecordHashKeySize = 17;
constexpr int32_t kMaxStringSize = 512;
constexpr int32_t kMaxWideStringSize = 256;
constexpr std::string_view kPrimaryIndexName = "Primary";

bool IsKnownFieldType(uint8_t type) {
  switch (type) {
    case FLD_STRING:
    case FLD_DATE:
    case FLD_BLOB:
    case FLD_BOOLEAN:
    case FLD_SMALLINT:
    case FLD_INTEGER:
    case FLD_FLOAT:
    case FLD_DECIMAL:
    case FLD_BYTES:
    case FLD_TIME:
    case FLD_TIMESTAMP:
    case FLD_WORD:
    case FLD_VARBYTES:
    case FLD_LARGEINT:
      return true;
    default:
      return false;
  }
}

// Only these types keep the size their definition gives; CheckTypeAndSize sets it to 0 for the
// others.
bool HasDeclaredSize(uint8_t type) { return type == FLD_STRING || type == FLD_BYTES || type == FLD_VARBYTES; }

bool IsPseudoFieldNumber(int16_t number) {
  return number == kRecordIDFieldNumber || number == kRecordHashFieldNumber;
}

// Null when no field bears the number: WalkKeyFields raises on that, while BuildIndexDescriptors
// skips the key field.
const TFieldDefinition* FindByNumber(std::span<const TFieldDefinition> fields, int16_t number) {
  for (const TFieldDefinition& field : fields)
    if (field.Number() == number) return &field;
  return nullptr;
}

// Bytes a field adds to a key: its key data and the has-value byte.
int32_t FieldKeySize(const TFieldDefinition& field) {
  return FieldKeyDataSize(field.Type(), FieldStorageSize(field.Type(), field.Subtype(), field.Size())) + 1;
}

// Slot 0 has had its name cleared by CompletePrimaryIndex, so errors need a fixed name for it.
std::string IndexNameForErrors(const TIndexDescriptor& descriptor, int32_t slot) {
  return slot == 0 ? std::string(kPrimaryIndexName) : descriptor.Name();
}

// The primary index is unnamed and unique; without key fields it is the RecordID index.
void CompletePrimaryIndex(TIndexDescriptor& primary) {
  primary.SetName("");
  primary.SetUnique(true);
  // A zero in the first place means an empty key list. The whole descriptor is replaced, so
  // whatever else was set in it is dropped.
  if (primary.FieldNumber(0) == 0) primary = TIndexDescriptor::DefaultPrimary();
}

// Stores the trimmed name back in the definition. The test for an empty name must come before
// name[0] is looked at; beyond that, only the first character is checked.
void CheckFieldName(const TTableErrors& errors, std::span<TFieldDefinition> fields, size_t i) {
  TFieldDefinition& field = fields[i];
  field.SetName(TrimBlanks(field.Name()));
  const std::string name = field.Name();
  if (name.empty() || CompareShortTextNoCase(name, "RecordID") == 0 || CompareShortTextNoCase(name, "RecordHash") == 0 ||
      !IsIdentStartChar(name[0]))
    errors.Raise(TAVRIX_INVALIDFIELDNAME, name);
  // Later fields have not been trimmed yet, so each name is trimmed for the comparison: "Code "
  // and "CODE" clash, and the error comes up at the first of the pair.
  for (size_t j = 0; j < fields.size(); ++j)
    if (j != i && CompareShortTextNoCase(TrimBlanks(fields[j].Name()), name) == 0)
      errors.Raise(TAVRIX_INVALIDFIELDNAME, name);
}

void CheckFieldNumber(const TTableErrors& errors, std::span<const TFieldDefinition> fields, size_t i) {
  const int16_t number = fields[i].Number();
  if (IsPseudoFieldNumber(number)) return;
  for (size_t j = 0; j < fields.size(); ++j)
    if (j != i && fields[j].Number() == number) errors.Raise(TAVRIX_INVALIDFLDTYPE, fields[i].Name());
}

void CheckTypeAndSize(const TTableErrors& errors, TFieldDefinition& field) {
  // Type 0 and codes that name no type would give a field without storage.
  if (!IsKnownFieldType(field.Type())) errors.Raise(TAVRIX_INVALIDFLDTYPE, field.Name());
  if (HasDeclaredSize(field.Type())) {
    // The wide limit applies to all three sized types: a declared size of 300 passes without
    // SUB_WIDE and raises with it.
    const int32_t limit = field.Subtype() == SUB_WIDE ? kMaxWideStringSize : kMaxStringSize;
    if (field.Size() < 1 || field.Size() > limit) errors.Raise(TAVRIX_INVALIDFLDTYPE, field.Name());
  } else {
    // A size given for another type is discarded, not refused, so the storage size computed later
    // cannot depend on it.
    field.SetSize(0);
  }
}

// Walks the key fields of a descriptor and returns the key size and the number of key fields;
// `text_index` allows only text and memo fields and no pseudo-fields.
int32_t WalkKeyFields(const TTableErrors& errors, const TIndexDescriptor& descriptor, const std::string& index_name,
                      std::span<const TFieldDefinition> fields, bool text_index, int32_t& count) {
  // Sums the key bytes without any RecordID suffix, which the caller adds. A key of RecordHash and
  // RecordID gives 17 + 5 = 22 and a count of 2; an empty list gives 0 and 0 and raises nothing
  // here.
  int32_t size = 0;
  count = 0;
  // A list that uses every place has no closing zero, so the loop bound ends it.
  for (int32_t i = 0; i < kMaxKeyFieldCount; ++i) {
    const int16_t number = descriptor.FieldNumber(i);
    if (number == 0) {
      // Nothing may follow the end of the list, however many zeros come first.
      for (int32_t j = i + 1; j < kMaxKeyFieldCount; ++j)
        if (descriptor.FieldNumber(j) != 0)
          errors.Raise(TAVRIX_INVALIDIDXDESC, std::to_string(descriptor.FieldNumber(j)), index_name);
      break;
    }
    // For the text index a pseudo-field number falls through to the field lookup, which raises
    // when no field bears it.
    if (!text_index && number == kRecordIDFieldNumber) {
      size += kRecordIDKeySize;
    } else if (!text_index && number == kRecordHashFieldNumber) {
      size += kRecordHashKeySize;
    } else {
      const TFieldDefinition* field = FindByNumber(fields, number);
      if (!field) errors.Raise(TAVRIX_INVALIDIDXDESC, std::to_string(number), index_name);
      const bool allowed = text_index
                               ? field->Type() == FLD_STRING || (field->Type() == FLD_BLOB && field->Subtype() == SUB_MEMO)
                               : field->Type() != FLD_BLOB;
      if (!allowed) errors.Raise(TAVRIX_SEARCHCOLREQD, field->Name(), index_name);
      size += FieldKeySize(*field);
    }
    ++count;
  }
  return size;
}

// Trims and checks one secondary name; `slot` must be 1 or higher, since the primary index has no
// name to check.
void CheckSecondaryName(const TTableErrors& errors, TIndexDescriptors& indexes, int32_t secondary_count, int32_t slot) {
  TIndexDescriptor& descriptor = indexes[size_t(slot)];
  descriptor.SetName(TrimBlanks(descriptor.Name()));
  const std::string name = descriptor.Name();
  if (name.empty() || !IsIdentStartChar(name[0])) errors.Raise(TAVRIX_INVALIDINDEXNAME, {}, name);
  // Covers all the secondary slots, later ones too, which are still untrimmed. Slot 0 is unnamed
  // and stays out.
  for (int32_t j = 1; j <= secondary_count; ++j)
    if (j != slot && CompareShortTextNoCase(TrimBlanks(indexes[size_t(j)].Name()), name) == 0)
      errors.Raise(TAVRIX_INDEXEXISTS, {}, name);
}

// The key length is fixed, so the walk runs only for its checks and its count, and the size it
// returns is ignored. No text fields at all is valid and stores a count of 0, which
// CompleteIndexKey would refuse.
void CompleteFullTextIndex(const TTableErrors& errors, TIndexDescriptor& text, std::span<const TFieldDefinition> fields) {
  text.SetName(kFullTextIndexName);
  text.SetKeyLength(kFullTextKeyLength);
  text.SetCompression(icFull);
  text.SetFullText(true);
  int32_t count = 0;
  WalkKeyFields(errors, text, std::string(kFullTextIndexName), fields, true, count);
  text.SetKeyFieldCount(uint8_t(count));
}

}  // namespace

// The rounding decides the real limit: 65,528 is already a multiple of 8 and passes, while 65,529
// becomes 65,536 and is too large.
bool RecordSizeTooLarge(uint32_t size) { return RoundUpToEight(size) >= 65535; }

// Above 0xFFFFFFF8 adding 7 would wrap round to a small number, so such a size is returned
// unchanged. Otherwise 4097 becomes 4104 and 4096 stays.
uint32_t RoundUpToEight(uint32_t size) { return size > 0xFFFFFFF8u ? size : (size + 7u) / 8u * 8u; }

// The order matters: the secondary count is bounded before it is used to index the descriptors,
// and the fields are completed before the indexes, whose key sizes are computed from field types
// and sizes.
void CheckTableStructure(const TTableErrors& errors, uint32_t locale_id, bool encrypted, const std::string& password,
                         uint32_t index_page_size, uint32_t blob_block_size, std::span<TFieldDefinition> fields,
                         int32_t secondary_count, TIndexDescriptors& indexes, bool computed_fields_allowed) {
  if (encrypted) {
    // Trimming serves the check alone: a password of blanks counts as empty, and the caller's text
    // keeps its blanks.
    const std::string trimmed = TrimBlanks(password);
    if (trimmed.empty() || trimmed.size() > size_t(kMaxPasswordLength)) errors.Raise(TAVRIX_INVALIDPASSWORD);
  }
  // Locale 0 is accepted without asking the engine.
  if (locale_id != 0 && !errors.Engine().IsValidLocaleID(locale_id)) errors.Raise(TAVRIX_CANNOTLOADLDDRV);
  if (fields.empty() || fields.size() > size_t(kMaxFieldCount)) errors.Raise(TAVRIX_FLDLIMIT);
  if (index_page_size < uint32_t(kMinIndexPageSize) || index_page_size > uint32_t(kMaxIndexPageSize))
    errors.Raise(TAVRIX_INDEXLIMIT);
  if (secondary_count < 0 || secondary_count > kMaxSecondaryIndexCount) errors.Raise(TAVRIX_INDEXLIMIT);
  if (blob_block_size < uint32_t(kMinBlobBlockSize) || blob_block_size > uint32_t(kMaxBlobBlockSize))
    errors.Raise(TAVRIX_BLOBLIMIT);
  CheckFieldDefinitions(errors, true, fields, computed_fields_allowed);
  CheckIndexDefinitions(errors, index_page_size, secondary_count, indexes, fields);
}

void CheckFieldDefinitions(const TTableErrors& errors, bool assign_offsets, std::span<TFieldDefinition> fields,
                           bool computed_fields_allowed) {
  // Each stored field takes its storage size and one byte more. Storage sizes of 4 and 20 put the
  // fields at the header size and 5 bytes after it, and the record ends 26 bytes after it.
  int32_t offset = kRecordHeaderSize;
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldDefinition& field = fields[i];
    CheckFieldName(errors, fields, i);
    CheckFieldNumber(errors, fields, i);
    CheckTypeAndSize(errors, field);
    if (!IsValidDefaultValue(field.Default(), field.Type()) || !IsValidDefaultValue(field.Minimum(), field.Type()) ||
        !IsValidDefaultValue(field.Maximum(), field.Type()))
      errors.Raise(TAVRIX_INVALIDVCHKSTRUCT, field.Name());
    if (field.Compression() > 9 || (field.Compression() != 0 && field.Type() != FLD_BLOB))
      errors.Raise(TAVRIX_INVALIDFLDTYPE, field.Name());
    if (field.Computed() && !computed_fields_allowed) errors.Raise(TAVRIX_INVALIDFLDTYPE, field.Name());
    if (field.Type() != FLD_DECIMAL) field.SetScale(0);
    // Must follow CheckTypeAndSize, which has refused unknown types and cleared sizes that do not
    // count.
    field.SetStorageSize(uint16_t(FieldStorageSize(field.Type(), field.Subtype(), field.Size())));
    field.SetStorageScale(field.Scale());
    // A computed field is checked and sized like the others but takes no room in the record, and
    // its offset is left as it was.
    if (field.Computed()) continue;
    offset += field.StorageSize() + 1;
    // Offsets are 16-bit: a record this long could not be laid out.
    if (assign_offsets && RecordSizeTooLarge(uint32_t(offset))) errors.Raise(TAVRIX_RECTOOBIG);
    // `offset` already stands past this field, so its start is found by stepping back. The size
    // check above comes first so that the value fits in 16 bits.
    if (assign_offsets) field.SetOffset(uint16_t(offset - field.StorageSize() - 1));
  }
}

// Expects `secondary_count` to be within 0..30, which CheckTableStructure ensures; it is not
// checked again here. Slots between the last secondary index and the full-text one are left alone.
void CheckIndexDefinitions(const TTableErrors& errors, uint32_t index_page_size, int32_t secondary_count,
                           TIndexDescriptors& indexes, std::span<const TFieldDefinition> fields) {
  for (int32_t slot = 0; slot <= secondary_count; ++slot) {
    TIndexDescriptor& descriptor = indexes[size_t(slot)];
    if (slot == 0)
      CompletePrimaryIndex(descriptor);
    else
      CheckSecondaryName(errors, indexes, secondary_count, slot);
    CompleteIndexKey(errors, index_page_size, descriptor, IndexNameForErrors(descriptor, slot), fields);
  }
  CompleteFullTextIndex(errors, indexes[kFullTextIndexNumber], fields);
}

void CompleteIndexKey(const TTableErrors& errors, uint32_t index_page_size, TIndexDescriptor& descriptor,
                      const std::string& index_name, std::span<const TFieldDefinition> fields) {
  // On small pages the page sets the limit: 4096 bytes allow less than 4096 / 3, about 1365, far
  // below kMaxKeySize.
  const int32_t size_limit =
      std::min<int32_t>(kMaxKeySize, (int32_t(index_page_size) - int32_t(kPageHeaderSize)) / 3);
  int32_t count = 0;
  const int32_t size = WalkKeyFields(errors, descriptor, index_name, fields, false, count);
  // The RecordID suffix of a non-unique index is part of every key it stores.
  const int32_t length = size + (descriptor.Unique() ? 0 : kRecordIDSuffixSize);
  // `size` is tested without the suffix: a non-unique index with no key fields would otherwise
  // pass on the suffix bytes alone. The descriptor is changed only after this check.
  if (size < 1 || length > size_limit) errors.Raise(TAVRIX_INVALIDKEY, {}, index_name);
  descriptor.SetKeyFieldCount(uint8_t(count));
  descriptor.SetKeyLength(int16_t(length));
}

// Works on definitions that may not have been checked yet, reading only each field's number, type,
// subtype and size.
uint32_t BuildIndexDescriptors(std::span<const TFieldDefinition> fields, int32_t secondary_count,
                               TIndexDescriptors& indexes) {
  CompletePrimaryIndex(indexes[0]);
  int32_t longest = 0;
  // The count is not validated here, so clamping keeps the loop off the full-text slot and inside
  // the array.
  const int32_t last = std::clamp(secondary_count, 0, kMaxSecondaryIndexCount);
  for (int32_t slot = 0; slot <= last; ++slot) {
    const TIndexDescriptor& descriptor = indexes[size_t(slot)];
    int32_t size = 0;
    for (int32_t i = 0; i < kMaxKeyFieldCount; ++i) {
      const int16_t number = descriptor.FieldNumber(i);
      if (number == 0) break;
      // Adds up the same sizes as WalkKeyFields but raises nothing; the two must change together,
      // or the page size chosen here will not suit the key length checked later.
      if (number == kRecordIDFieldNumber) {
        size += kRecordIDKeySize;
      } else if (number == kRecordHashFieldNumber) {
        size += kRecordHashKeySize;
      } else if (const TFieldDefinition* field = FindByNumber(fields, number)) {
        size += FieldKeySize(*field);
      }
    }
    if (!descriptor.Unique()) size += kRecordIDSuffixSize;
    longest = std::max(longest, size);
  }
  // A longest key of 256 bytes gives 4096 and one of 257 gives 8192. Anything above 512 gets
  // 16384, however long, so CompleteIndexKey can still refuse the key.
  if (longest <= 256) return 4096;
  if (longest <= 512) return 8192;
  return 16384;
}

}  // namespace tavrix

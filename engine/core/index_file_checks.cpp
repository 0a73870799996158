// TIndexFile: verification and repair of the header and the index descriptors.
#include <string>
#include <vector>

#include "engine/core/data_file.h"
#include "engine/core/field_routines.h"
#include "engine/core/index_file.h"
#include "engine/lib/char_classes.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/text_utils.h"
#include "engine/os/name_fold.h"

namespace tavrix {

namespace {

// Checks the header values and descriptors of an index file against the table's field definitions,
// and mends them on request. VerifyStructure stops with an error at the first broken rule, whereas
// RepairStructure goes on through all slots and logs each problem it finds. Both work out the key
// size by walking the key field numbers, adding up what each field contributes, and hold it
// against the page size. Repairs change the descriptors and header in memory, and removals wait
// until every slot has been looked at, because they renumber the slots.
constexpr int16_t kRecordIDKeySize = 5;
constexpr int16_t kRecordHashKeySize = 17;

// Bytes a field adds to a key: its key data and the has-value byte.
int32_t FieldKeySize(const TFieldDefinition& field) {
  // A single-byte string of declared size 20 is stored in 21 bytes and adds 22 to the key; a BCD
  // field is stored in 34 bytes but keys in 8, so it adds 9.
  return FieldKeyDataSize(field.Type(), FieldStorageSize(field.Type(), field.Subtype(), field.Size())) + 1;
}

// Memo BLOBs are accepted here, although a BLOB cannot be a key field of an ordinary index.
bool IsTextIndexField(const TFieldDefinition& field) {
  return field.Type() == FLD_STRING || (field.Type() == FLD_BLOB && field.Subtype() == SUB_MEMO);
}

bool SameTrimmedName(const TIndexDescriptor& a, const TIndexDescriptor& b) {
  return CompareShortTextNoCase(TrimBlanks(a.Name()), TrimBlanks(b.Name())) == 0;
}

// Whether the 0 at key field `i` ends the list (the next number is 0 too, or there is none).
bool EndsKeyFields(const TIndexDescriptor& descriptor, int32_t i) {
  // Numbers 3, 0, 5 do not end at the 0, which is then a wrong entry; 3, 0, 0 end after the 3. The
  // first test also keeps the last position from reading past the list.
  return i + 1 >= kMaxKeyFieldCount || descriptor.FieldNumber(i + 1) == 0;
}

// The name an index goes by in the log.
std::string LogName(const TIndexDescriptor& descriptor, int32_t index) {
  return index == 0 && descriptor.Name().empty() ? std::string("Primary") : descriptor.Name();
}

}  // namespace

void TIndexFile::VerifyStructure() {
  TDataFile& data = DataFile();
  auto fail = [this] { RaiseFileError(TAVRIX_HEADERCORRUPT); };
  // Key size of the descriptor's fields, or -1 when a number is wrong; `allowed` judges a field.
  auto key_size = [&data](const TIndexDescriptor& descriptor, bool text_index) -> int32_t {
    int32_t size = 0;
    for (int32_t i = 0; i < kMaxKeyFieldCount; ++i) {
      const int16_t number = descriptor.FieldNumber(i);
      if (number == 0) {
        if (EndsKeyFields(descriptor, i)) break;
        return -1;
      }
      // For the full-text index the RecordID and RecordHash numbers fall through to the last
      // branch and, being negative, are refused there.
      if (!text_index && number == kRecordIDFieldNumber) {
        size += kRecordIDKeySize;
      } else if (!text_index && number == kRecordHashFieldNumber) {
        size += kRecordHashKeySize;
      } else {
        const TFieldDefinition* field = number > 0 ? data.FindFieldDefinition(number) : nullptr;
        if (!field) return -1;
        if (text_index ? !IsTextIndexField(*field) : field->Type() == FLD_BLOB) return -1;
        size += FieldKeySize(*field);
      }
    }
    return size;
  };
  if (!IsValidItemNumber(U32(chained_header::kFirstFree))) fail();
  const int32_t count = GetSecondaryIndexCount();
  // Must come before the loop: the count is one byte, and a value such as 200 would index far
  // beyond the 32 slots.
  if (count > kMaxSecondaryIndexCount) fail();
  // Three keys of the greatest size must fit into the space after the page header. With pages of
  // 4096 bytes the limit is (4096 - 13) / 3 = 1361.
  const int32_t size_limit = (GetItemDiskSize() - int32_t(kPageHeaderSizeBytes)) / 3;
  for (int32_t i = 0; i <= count; ++i) {
    const TIndexDescriptor& descriptor = descriptors_[size_t(i)];
    if (i > 0) {
      // Judged trimmed, as the repair judges it: blanks around a name are not its characters.
      const std::string name = TrimBlanks(descriptor.Name());
      // The empty test comes first so that name[0] exists. The length is taken from the raw byte,
      // because Name() caps it at 60 and would hide a larger value.
      if (name.empty() || !IsIdentStartChar(name[0]) || descriptor.Bytes[0] > kMaxIndexNameLength) fail();
      for (int32_t j = 1; j <= count; ++j)
        if (j != i && SameTrimmedName(descriptors_[size_t(j)], descriptor)) fail();
    } else if (!descriptor.Name().empty() || !descriptor.Unique() || descriptor.FieldNumber(0) == 0) {
      fail();
    }
    if (descriptor.KeyFieldCount() < 1 || descriptor.KeyFieldCount() > kMaxKeyFieldCount) fail();
    const int32_t size = key_size(descriptor, false);
    // The -1 that key_size gives for a wrong field number is caught by the first test. The size
    // here does not include the RecordID suffix of a non-unique index.
    if (size < 1 || size > kMaxKeySize || size > size_limit) fail();
    if (!IsValidItemNumber(GetRootPage(i)) || !IsValidItemNumber(GetParamsPage(i))) fail();
  }
  const TIndexDescriptor& text = descriptors_[kFullTextIndexNumber];
  if (text.KeyFieldCount() > kMaxKeyFieldCount || CompareShortTextNoCase(text.Name(), kFullTextIndexName) != 0 ||
      text.KeyLength() != kFullTextKeyLength || text.Compression() != icFull || !text.FullText())
    fail();
  // Size 0 is accepted, unlike for other indexes: a full-text index may have no key fields yet.
  if (key_size(text, true) < 0) fail();
  if (!IsValidItemNumber(GetRootPage(kFullTextIndexNumber)) || !IsValidItemNumber(GetParamsPage(kFullTextIndexNumber)))
    fail();
}

// Problems are logged and make the result false in both modes; verify_only guards each change, so
// that mode leaves descriptors and header untouched. Within a slot the order matters, since later
// checks use what earlier ones mended.
bool TIndexFile::RepairStructure(const TStructureLog& log, bool verify_only) {
  TDataFile& data = DataFile();
  bool clean = true;
  auto report = [&](std::string_view head, std::string_view name, std::string_view tail, std::string_view ending) {
    clean = false;
    // The ending tells of a mend, so it is added only when one is made.
    log(StructureLogLine(head, name, std::string(tail) + (verify_only ? "" : std::string(ending))));
  };
  constexpr std::string_view kFixed = ", error fixed";

  // Walks the key fields: logs (and, repairing, removes) wrong numbers; returns the key size
  // and the number of key fields found.
  auto walk_key_fields = [&](TIndexDescriptor& descriptor, int32_t index, int32_t& found) {
    int32_t size = 0;
    found = 0;
    int32_t i = 0;
    while (i < kMaxKeyFieldCount) {
      const int16_t number = descriptor.FieldNumber(i);
      bool wrong = false;
      if (number == 0) {
        // A 0 followed by another number is a gap in the list and is treated like an unknown
        // field.
        if (EndsKeyFields(descriptor, i)) break;
        wrong = true;
      } else if (number == kRecordIDFieldNumber) {
        size += kRecordIDKeySize;
      } else if (number == kRecordHashFieldNumber) {
        size += kRecordHashKeySize;
      } else if (const TFieldDefinition* field = number > 0 ? data.FindFieldDefinition(number) : nullptr) {
        size += FieldKeySize(*field);
      } else {
        wrong = true;
      }
      if (!wrong) {
        ++found;
        ++i;
        continue;
      }
      report("Invalid field number " + std::to_string(number) + " in index ", LogName(descriptor, index), "",
             ", error fixed and field removed from index");
      // Nothing was shifted in this mode, so the walk must step on by itself or it would meet the
      // same number for ever.
      if (verify_only) {
        ++i;
        continue;
      }
      // Closes the gap by moving each later number together with its descending flag. The position
      // i does not advance, since it now holds the next entry: if 99 is unknown, 3, 99, 5 becomes
      // 3, 5 and the 5 is examined next. A 0 enters at the end with each removal, so the walk
      // comes to an end.
      for (int32_t j = i; j + 1 < kMaxKeyFieldCount; ++j) {
        descriptor.SetFieldNumber(j, descriptor.FieldNumber(j + 1));
        descriptor.SetFieldDescending(j, descriptor.FieldDescending(j + 1));
      }
      descriptor.SetFieldNumber(kMaxKeyFieldCount - 1, 0);
      descriptor.SetFieldDescending(kMaxKeyFieldCount - 1, false);
    }
    return size;
  };
  // Key field count, root page and parameter page of one index.
  auto check_count_and_pages = [&](TIndexDescriptor& descriptor, int32_t index, int32_t found) {
    if (descriptor.KeyFieldCount() != found) {
      report("Invalid key field count of " + std::to_string(descriptor.KeyFieldCount()) + " for index ",
             LogName(descriptor, index), "", kFixed);
      // At most 128 fields can be found, so the count fits the byte.
      if (!verify_only) descriptor.SetKeyFieldCount(uint8_t(found));
    }
    // A page the file does not hold is let go: the index is built again from the records.
    if (!IsValidItemNumber(GetRootPage(index))) {
      report("Invalid root page pointer for index ", LogName(descriptor, index), "", kFixed);
      if (!verify_only) SetRootPage(index, 0);
    }
    if (!IsValidItemNumber(GetParamsPage(index))) {
      report("Invalid data root page pointer for index ", LogName(descriptor, index), "", kFixed);
      if (!verify_only) SetParamsPage(index, 0);
    }
  };

  if (!IsValidItemNumber(U32(chained_header::kFirstFree))) {
    report("Invalid free index page pointer", "", "", kFixed);
    if (!verify_only) SetFirstFreePage(0);
  }

  // Capped so that the loop below stays within the secondary slots and never reaches the full-text
  // index.
  const int32_t count = std::min<int32_t>(GetSecondaryIndexCount(), kMaxSecondaryIndexCount);
  const int32_t size_limit = (GetItemDiskSize() - int32_t(kPageHeaderSizeBytes)) / 3;
  std::vector<bool> remove(size_t(kIndexSlotCount), false);
  for (int32_t i = 0; i <= count; ++i) {
    TIndexDescriptor& descriptor = descriptors_[size_t(i)];
    if (i > 0) {
      const std::string trimmed = TrimBlanks(descriptor.Name());
      if (trimmed.empty() || !IsIdentStartChar(trimmed[0])) {
        report("Invalid index name for index ", descriptor.Name(), "", kFixed);
        // An underscore is a valid first character, so "1st" becomes "_1st". SetName cuts the
        // result to 60 characters, which drops the last one of a full-length name.
        if (!verify_only) descriptor.SetName("_" + descriptor.Name());
      }
      if (descriptor.Bytes[0] > kMaxIndexNameLength) {
        report("Invalid index name (too long) for index ", descriptor.Name(), "", kFixed);
        // Name() already reads an excessive length as 60, so writing its result back stores a
        // proper length byte with the same characters.
        if (!verify_only) descriptor.SetName(descriptor.Name());
      }
      for (int32_t j = 1; j <= count; ++j) {
        if (j == i || !SameTrimmedName(descriptors_[size_t(j)], descriptor)) continue;
        report("Duplicate index name for index ", descriptor.Name(), "", kFixed);
        // With "Sales" in slot 1 and "sales" in slot 2, repairing renames slot 1 to "_Sales", and
        // slot 2 then has no match. Verifying changes nothing and therefore logs both.
        if (!verify_only) descriptor.SetName("_" + descriptor.Name());
      }
    } else if (!descriptor.Name().empty() || !descriptor.Unique() || descriptor.FieldNumber(0) == 0) {
      report("Invalid primary index definition", "", "", kFixed);
      if (!verify_only) {
        // Without a first key field there is nothing to keep, so the default definition replaces
        // the whole descriptor; otherwise only the name and the unique flag are put right. This
        // precedes the key length check, which depends on the unique flag.
        if (descriptor.FieldNumber(0) == 0) descriptor = TIndexDescriptor::DefaultPrimary();
        descriptor.SetName("");
        descriptor.SetUnique(true);
      }
    }
    int32_t found = 0;
    const int32_t size = walk_key_fields(descriptor, i, found);
    // A non-unique index on the 20-character string from above has 22 + 4 = 26 bytes per key. When
    // repairing, the size covers only the fields that remain after the walk.
    const int32_t expected = size + (descriptor.Unique() ? 0 : kRecordIDSuffixSize);
    if (size == 0 || size > kMaxKeySize || size > size_limit) {
      report("Invalid key size of " + std::to_string(size) + " for index ", LogName(descriptor, i), "",
             ", error fixed and index removed");
      // Only noted here, because deleting now would move the later slots down beneath the running
      // loop. In a verifying run the note is not used.
      remove[size_t(i)] = true;
    } else if (descriptor.KeyLength() != expected) {
      report("Invalid key size of " + std::to_string(descriptor.KeyLength()) + " for index ", LogName(descriptor, i), "",
             kFixed);
      if (!verify_only) descriptor.SetKeyLength(int16_t(expected));
    }
    check_count_and_pages(descriptor, i, found);
  }

  TIndexDescriptor& text = descriptors_[kFullTextIndexNumber];
  if (CompareShortTextNoCase(text.Name(), kFullTextIndexName) != 0 || text.KeyLength() != kFullTextKeyLength ||
      text.Compression() != icFull || !text.FullText()) {
    report("Invalid index definition for index ", text.Name(), "", kFixed);
    if (!verify_only) {
      text.SetName(kFullTextIndexName);
      text.SetKeyLength(kFullTextKeyLength);
      text.SetCompression(icFull);
      text.SetFullText(true);
    }
  }
  int32_t found = 0;
  // The returned size is ignored, since the full-text index has a fixed key length that does not
  // follow from its fields.
  walk_key_fields(text, kFullTextIndexNumber, found);
  check_count_and_pages(text, kFullTextIndexNumber, found);

  if (!verify_only) {
    // Goes from the highest slot down so that the noted numbers stay right. With 2 and 4 noted,
    // deleting 2 first would move the old index 4 to slot 3. Slot 0 is not shifted out:
    // DeleteDescriptor gives it the default primary definition instead.
    for (int32_t i = kIndexSlotCount - 1; i >= 0; --i)
      if (remove[size_t(i)]) DeleteDescriptor(i, true);
    header_[chained_header::kVersion] = kTableFormatVersion;
    // The descriptors were edited in place through references, which sets no changed mark. A
    // repairing run marks everything even when it found nothing wrong.
    MarkAllChanged();
  }
  return clean;
}

}  // namespace tavrix

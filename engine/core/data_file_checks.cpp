// TDataFile: verification and repair of the header and the field definitions.
#include <cstring>
#include <string>

#include "engine/core/data_engine.h"
#include "engine/core/data_file.h"
#include "engine/core/field_routines.h"
#include "engine/lib/char_classes.h"
#include "engine/lib/collation.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/text_utils.h"
#include "engine/os/name_fold.h"

namespace tavrix {

namespace {

// The name limit is tested against the stored length byte, which can hold up to 255 in a damaged
// definition.
constexpr size_t kMaxNameLength = 60;
constexpr uint16_t kMaxWideSize = 256;
constexpr uint16_t kMaxSizedSize = 512;

bool IsSizedType(uint8_t type) { return type == FLD_STRING || type == FLD_BYTES || type == FLD_VARBYTES; }

// Only an FLD_STRING with the SUB_WIDE subtype gets the lower limit of 256; every other field type
// gets 512, so callers test IsSizedType first.
uint16_t MaxSizeOf(const TFieldDefinition& field) {
  return field.Type() == FLD_STRING && field.Subtype() == SUB_WIDE ? kMaxWideSize : kMaxSizedSize;
}

// The stored length byte of the name, which may claim more than 60 in a damaged record.
size_t StoredNameLength(const TFieldDefinition& field) { return field.Bytes[2]; }

// Storage size and scale are derived values, so they are rebuilt from type, subtype, size and
// scale rather than believed. Both checks below call this before they add up offsets, and it
// changes the definitions in memory even when only verifying.
void RecomputeStorage(TFieldDefinition& field) {
  field.SetStorageSize(uint16_t(FieldStorageSize(field.Type(), field.Subtype(), field.Size())));
  field.SetStorageScale(field.Scale());
}

// Rounds up to a multiple of eight: 41 gives 48 / 8 * 8 = 48, and 48 gives 55 / 8 * 8 = 48 again.
int32_t RoundToEight(int32_t size) { return (size + 7) / 8 * 8; }

// Sizes of the slot area: S the first slot's offset, F the file size.
struct TSlotArea {
  // Both are 64-bit and signed, so Bytes() goes negative instead of wrapping when the file ends
  // before the first slot.
  int64_t first_slot_offset;
  int64_t file_size;
  int64_t Bytes() const { return file_size - first_slot_offset; }
};

}  // namespace

// Stops at the first problem by raising, whereas RepairStructure carries on and logs each one. The
// definitions are walked in order with a running offset, and the total then has to agree with the
// header's record size, the slot count and the first free slot.
void TDataFile::VerifyStructure() {
  const uint32_t locale = GetLocale();
  if (locale != 0 && !IsLocaleInstalled(locale)) RaiseFileError(TAVRIX_CANNOTLOADLDDRV);
  int32_t running = kRecordHeaderSize;
  const size_t n = definitions_.size();
  for (size_t i = 0; i < n; ++i) {
    TFieldDefinition& field = definitions_[i];
    RecomputeStorage(field);
    const std::string name = field.Name();
    bool broken = name.empty() || !IsIdentStartChar(name[0]) || StoredNameLength(field) > kMaxNameLength;
    // Each name and number is compared with those of all other fields. Names are trimmed and
    // compared without case, so "Total" and "TOTAL " clash.
    for (size_t j = 0; j < n && !broken; ++j) {
      if (j == i) continue;
      broken = CompareShortTextNoCase(TrimBlanks(definitions_[j].Name()), TrimBlanks(name)) == 0 ||
               definitions_[j].Number() == field.Number();
    }
    const uint8_t type = field.Type();
    broken = broken || type == 0;
    broken = broken || (IsSizedType(type) ? field.Size() > MaxSizeOf(field) : field.Size() != 0);
    broken = broken || !IsValidDefaultValue(field.Default(), type) || !IsValidDefaultValue(field.Minimum(), type) ||
             !IsValidDefaultValue(field.Maximum(), type);
    broken = broken || (field.Scale() != 0 && type != FLD_DECIMAL);
    broken = broken || field.Offset() != running;
    // A field takes its storage size plus one byte: after a field of storage size 4 the next
    // offset must be 5 higher.
    running += field.StorageSize() + 1;
    // Numbers count from 1 in list order, so the definition at index 0 must have number 1.
    broken = broken || field.Number() != int16_t(i + 1);
    if (broken) RaiseFileError(TAVRIX_HEADERCORRUPT);
  }
  const int32_t record_size = GetRecordSize();
  // Refusing a zero record size here also protects the remainder and the division below.
  if (record_size != RoundToEight(running) || record_size == 0) RaiseFileError(TAVRIX_HEADERCORRUPT);
  const TSlotArea area{int64_t(GetDataStartOffset()), int64_t(GetFileSize())};
  if (area.file_size > area.first_slot_offset && area.Bytes() % record_size != 0) RaiseFileError(TAVRIX_HEADERCORRUPT);
  const int64_t slots = area.Bytes() / record_size;
  // The next slot is one past the last: 10 whole records require a stored value of 11, and an area
  // of no bytes requires 1.
  if (slots + 1 != int64_t(GetNextSlot())) RaiseFileError(TAVRIX_HEADERCORRUPT);
  // Read as signed, so a stored value above 0x7FFFFFFF turns negative and is refused. Accepted
  // values run from 0 up to and including the slot count.
  const auto first_free = int32_t(U32(data_header::kFirstFreeSlot));
  if (first_free < 0 || first_free > slots) RaiseFileError(TAVRIX_HEADERCORRUPT);
}

// Returns true only when nothing was reported; a problem that was repaired still gives false. The
// order matters: names come first because later messages quote them, sizes come before offsets,
// and the record length comes before the slot counts that divide by it.
bool TDataFile::RepairStructure(const TStructureLog& log, bool verify_only) {
  bool clean = true;
  if (!verify_only) RestampDefinitions();
  // One problem: its line, with the repair's ending unless only verifying.
  auto report = [&](std::string_view head, std::string_view name, std::string_view tail, std::string_view ending) {
    clean = false;
    log(StructureLogLine(head, name, std::string(tail) + (verify_only ? "" : std::string(ending))));
  };
  constexpr std::string_view kFixed = ", error fixed";
  constexpr std::string_view kInHeader = " in table header";

  int32_t running = kRecordHeaderSize;
  const size_t n = definitions_.size();
  for (size_t i = 0; i < n; ++i) {
    TFieldDefinition& field = definitions_[i];
    RecomputeStorage(field);
    // Taken before the number itself is corrected further down, so repaired names and the
    // blank-name message carry the stored number, not the new one.
    const std::string number = std::to_string(field.Number());
    if (field.Name().empty()) {
      report("Invalid field name (blank) for field # ", number, kInHeader, kFixed);
      if (!verify_only) field.SetName("Repaired_Fld" + number);
    } else if (!IsIdentStartChar(field.Name()[0])) {
      report("Invalid field name (first character) for field ", field.Name(), kInHeader, kFixed);
      if (!verify_only) field.SetName("_" + field.Name());
    }
    if (StoredNameLength(field) > kMaxNameLength) {
      report("Invalid field name (too long) for field ", field.Name(), kInHeader, kFixed);
      if (!verify_only) field.SetName(field.Name());
    }
    // The field's name is read again on each pass, so after a rename the rest are compared with
    // the new name. If fields 1 and 2 are both "Total", field 1 becomes "_1Total" and field 2
    // keeps its name; when only verifying, both are reported.
    for (size_t j = 0; j < n; ++j) {
      if (j == i || CompareShortTextNoCase(TrimBlanks(definitions_[j].Name()), TrimBlanks(field.Name())) != 0) continue;
      report("Invalid field name (duplicate) for field ", field.Name(), kInHeader, kFixed);
      // The number in front keeps the name apart; a name may not start with a digit, so a
      // leading '_' keeps it valid.
      if (!verify_only) field.SetName((field.Number() >= 0 ? "_" : "") + number + field.Name());
    }
    // Copied after the name repairs, so the messages below show the name the field ends up with.
    const std::string name = field.Name();
    const uint8_t type = field.Type();
    if (type == 0) report("Invalid field data type (Unknown) for field ", name, kInHeader, ", error cannot be fixed");
    if (IsSizedType(type) && field.Size() > MaxSizeOf(field)) {
      report("Invalid field length for field ", name, std::string(kInHeader) + " (" + std::to_string(field.Size()) + ")",
             kFixed);
      if (!verify_only) {
        // A new size changes the storage size, which must be current before it is added to the
        // running offset below.
        field.SetSize(MaxSizeOf(field));
        RecomputeStorage(field);
      }
    } else if (IsSizedType(type) && field.Size() == 0) {
      report("Invalid field length for field ", name, std::string(kInHeader) + " (0)", ", error cannot be fixed");
    } else if (!IsSizedType(type) && field.Size() != 0) {
      report("Invalid field length for field ", name, kInHeader, kFixed);
      if (!verify_only) {
        field.SetSize(0);
        RecomputeStorage(field);
      }
    }
    if (!IsValidDefaultValue(field.Default(), type)) {
      report("Invalid default value for field ", name, kInHeader, kFixed);
      if (!verify_only) field.SetDefault("");
    }
    if (!IsValidDefaultValue(field.Minimum(), type)) {
      report("Invalid minimum value for field ", name, kInHeader, kFixed);
      if (!verify_only) field.SetMinimum("");
    }
    if (!IsValidDefaultValue(field.Maximum(), type)) {
      report("Invalid maximum value for field ", name, kInHeader, kFixed);
      if (!verify_only) field.SetMaximum("");
    }
    if (field.Scale() != 0 && type != FLD_DECIMAL) {
      report("Invalid field decimals for field ", name, kInHeader, kFixed);
      if (!verify_only) {
        // RecomputeStorage has already copied the old scale into the storage scale, so both have
        // to be cleared.
        field.SetScale(0);
        field.SetStorageScale(0);
      }
    }
    if (field.Offset() != running) {
      report("Invalid field offset for field ", name, kInHeader, kFixed);
      if (!verify_only) field.SetOffset(uint16_t(running));
    }
    // The sum uses the sizes and not the stored offsets, so one wrong offset is reported once and
    // does not spread to the fields after it.
    running += field.StorageSize() + 1;
    if (field.Number() != int16_t(i + 1)) {
      report("Invalid field number for field ", name, kInHeader, kFixed);
      if (!verify_only) field.SetNumber(int16_t(i + 1));
    }
  }

  const int32_t rounded = RoundToEight(running);
  if (GetRecordSize() != rounded) {
    report("Invalid physical record length in table header", "", "", kFixed);
    if (!verify_only) StoreLE16(header_.data() + data_header::kRecordSize, uint16_t(rounded));
  }
  // Read again from the header, so that a length repaired just above is the one used to count
  // slots.
  const int32_t record_size = GetRecordSize();
  TSlotArea area{int64_t(GetDataStartOffset()), int64_t(GetFileSize())};
  // Without a record size (only left so when verifying) the slots cannot be counted.
  if (record_size > 0) {
    // With records of 48 bytes and 100 bytes of slots the remainder is 4: the file is cut to 96
    // bytes and 2 slots are left.
    const int64_t remainder = area.Bytes() % record_size;
    if (area.file_size > area.first_slot_offset && remainder != 0) {
      report("Physical records not aligned on even record size boundaries", "", "", kFixed);
      if (!verify_only) {
        {
          // The inner block ends the file access before the written mark and the flush. The seek
          // goes to the end of the last whole record, and the size kept in area shrinks by the
          // same remainder so that the slot count below fits the cut file.
          TFileAccess access(*this);
          Seek(kSeekFromEnd, -remainder);
          Write(nullptr, 0);
        }
        Table().SetWritten();
        if (Table().ForceBufferFlush()) Flush();
        area.file_size -= remainder;
      }
    }
    const int64_t slots = area.Bytes() / record_size;
    if (slots + 1 != int64_t(GetNextSlot())) {
      report("Physical record count not correct", "", "", kFixed);
      // The lower bound of 1 covers a file that ends before its first slot, where the slot count
      // can be negative.
      if (!verify_only) SetU32(data_header::kNextSlot, uint32_t(std::max<int64_t>(slots + 1, 1)));
    }
    const auto first_free = int32_t(U32(data_header::kFirstFreeSlot));
    if (first_free < 0 || first_free > slots) {
      report("Invalid next free record pointer", "", "", kFixed);
      if (!verify_only) SetU32(data_header::kFirstFreeSlot, 0);
    }
  }
  // Counted from the field types themselves, then compared with the header's own count.
  uint16_t blob_fields = 0;
  for (const TFieldDefinition& field : definitions_)
    if (field.Type() == FLD_BLOB) ++blob_fields;
  if (GetBlobFieldCount() != blob_fields) {
    report("Invalid BLOB field count in table header", "", "", kFixed);
    if (!verify_only) StoreLE16(header_.data() + data_header::kBlobFieldCount, blob_fields);
  }

  if (!verify_only) {
    // These steps run on every repair, even if nothing was reported: the format version is
    // stamped, the first free slot is cleared even when it was in range, and header and
    // definitions are marked as changed.
    header_[data_header::kVersion] = kTableFormatVersion;
    SetU32(data_header::kFirstFreeSlot, 0);
    SetHeaderChanged();
    definitions_changed_ = true;
  }
  return clean;
}

}  // namespace tavrix

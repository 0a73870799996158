#include "engine/cursor/maintenance/table_upgrade.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "engine/core/blob_file.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_file.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_file.h"
#include "engine/core/field_routines.h"
#include "engine/core/index_file.h"
#include "engine/core/md5.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/upgrade_steps.h"
#include "engine/lib/bcd.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/format_settings.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/path_utils.h"
#include "engine/lib/text_utils.h"

namespace tavrix {

namespace {

bool IsKnownFieldType(uint8_t type) {
  switch (type) {
    case FLD_STRING: case FLD_DATE: case FLD_BLOB: case FLD_BOOLEAN: case FLD_SMALLINT: case FLD_INTEGER:
    case FLD_FLOAT: case FLD_DECIMAL: case FLD_BYTES: case FLD_TIME: case FLD_TIMESTAMP: case FLD_WORD:
    case FLD_VARBYTES: case FLD_LARGEINT:
      return true;
    default:
      return false;
  }
}

// Bytes a field takes in an old record at its offset.
uint32_t OldFieldBytes(const TOldFieldDefinition& old, const TFieldDefinition& field, uint8_t version) {
  if (old.Type == FLD_INTEGER && old.Subtype == SUB_AUTOINC) return 4;
  if (old.Type == FLD_BLOB) return version <= 3 ? 5 : 9;
  if (old.Type == FLD_DECIMAL && version <= 4) return 9;
  return field.StorageSize() + 1u;
}

bool IsReservedFieldName(const std::string& name) {
  return SameTextAscii(name, "RecordID") || SameTextAscii(name, "RecordHash");
}

}  // namespace

TTableUpgrade::TTableUpgrade(TDataCursor& cursor, bool send_progress, bool send_log)
    : cursor_(cursor),
      engine_(cursor.Engine()),
      send_progress_(send_progress),
      send_log_(send_log),
      in_memory_(cursor.Directory().IsInMemory()),
      table_(cursor.GetTableName()) {}

void TTableUpgrade::Log(const std::string& text) { cursor_.DoLog(StrLeft(text, 255)); }

std::string TTableUpgrade::Suffix() const {
  return std::string(" upgraded to latest table version ") + kUpgradeVersionText;
}

std::string TTableUpgrade::TableFile(const std::string& extension) const {
  return cursor_.Directory().GetPath() + ForceFileExtension(table_, engine_.TableDataExtension, extension);
}

std::string TTableUpgrade::WorkFile(const std::string& extension) const {
  std::string folder;
  if (in_memory_) folder = "Temp";
  else if (engine_.CreateTempTablesInDatabase) folder = cursor_.Directory().GetPath();
  else folder = cursor_.GetSession().GetPrivateDir();
  return engine_.MakeUpgradeFileName(folder, extension, in_memory_);
}

void TTableUpgrade::Run() {
  const TTableErrors errors = cursor_.Errors();
  TUpgradeFile old_data(engine_, TableFile(engine_.TableDataExtension), in_memory_);
  old_data.OpenExisting();
  std::array<uint8_t, kOldDataHeaderSize> first{};
  if (old_data.ReadAt(0, first.data(), kOldDataHeaderSize) < kOldDataHeaderSize) errors.Raise(TAVRIX_BADSIGNATURE);
  const uint8_t version = first[data_header::kVersion];
  if (version == kTableFormatVersion) {
    Log(table_ + " is already at the highest table version of " + kUpgradeVersionText + ", upgrade aborted");
    return;
  }
  if (version > kTableFormatVersion) {
    Log(table_ + " is already at a higher table version then the current engine version, upgrade aborted");
    return;
  }
  Log("Upgrade of table " + table_ + " to version " + kUpgradeVersionText + " started at " + UpgradeMomentText());
  if (first[86] != 0) {
    Log(table_ + " is an encrypted table of table version " + TDataEngine::TableVersionText(version) +
        ", which cannot be upgraded, upgrade aborted");
  }
  old_ = ReadableOldDataHeader(first, errors);
  if (old_.FieldCount == 0 || old_.FieldCount > kMaxFieldCount || old_.RecordSize < 9 ||
      old_.BlobFieldCount > kMaxBlobFieldCount || (old_.BlobFieldCount > 0 && old_.BlobBlockSize <= kBlockHeaderSize))
    errors.Raise(TAVRIX_HEADERCORRUPT);
  block_size_ = RoundUpToEight(old_.BlobBlockSize);

  // Every new file is written before an old one moves, so that a failure leaves the table as
  // it was and only work files behind.
  const std::string data_work = WorkFile(engine_.TableDataTempExtension);
  {
    TUpgradeFile new_data(engine_, data_work, in_memory_);
    new_data.CreateNew();
    ConvertFieldDefinitions(old_data.File(), new_data.File());
    ConvertRecords(old_data.File(), new_data.File());
  }
  old_data.Close();
  std::string index_work = WorkFile(engine_.TableIndexTempExtension);
  if (!ConvertIndexFile(index_work)) {
    // No index to convert: the name claimed for it goes.
    engine_.DeleteFile(index_work, in_memory_);
    index_work.clear();
  }
  std::string blob_work;
  if (old_.BlobFieldCount > 0) {
    blob_work = WorkFile(engine_.TableBlobTempExtension);
    ConvertBlobFile(blob_work, data_work);
  }

  ReplaceTableFile(data_work, engine_.TableDataExtension, engine_.TableDataUpgradeExtension);
  if (!index_work.empty())
    ReplaceTableFile(index_work, engine_.TableIndexExtension, engine_.TableIndexUpgradeExtension);
  if (!blob_work.empty()) ReplaceTableFile(blob_work, engine_.TableBlobExtension, engine_.TableBlobUpgradeExtension);

  // The repair builds every index, chains the free slots again, stamps each BLOB chain with
  // its record's revision and counts the records.
  cursor_.RepairTable(false, true, send_progress_, send_log_, true);

  Log("Upgrade of table " + table_ + " to version " + kUpgradeVersionText + " completed at " + UpgradeMomentText());
  cursor_.SetStepProgressCallback(nullptr, nullptr);
  cursor_.SetLogCallback(nullptr, nullptr);
}

void TTableUpgrade::ConvertFieldDefinitions(TEngineFile& old_data, TEngineFile& new_data) {
  const TTableErrors errors = cursor_.Errors();
  const uint32_t definition_size = OldFieldDefinitionSize(old_.Version);
  std::vector<uint8_t> block(size_t(old_.FieldCount) * definition_size);
  if (ReadFileAt(old_data, kOldDataDefinitionsStart, block.data(), uint32_t(block.size())) < block.size())
    errors.Raise(TAVRIX_HEADERCORRUPT);

  TUpgradeSteps steps(cursor_, "Upgrading field definitions for " + table_);
  {
    // The old texts are read in the formats of the table's locale.
    TFormatSettingsScope formats(engine_.GetLocaleFormats(old_.LocaleID));
    uint32_t offset = kRecordHeaderSize;
    uint16_t blob_fields = 0;
    for (uint16_t i = 0; i < old_.FieldCount; ++i) {
      const TOldFieldDefinition old = ParseOldFieldDefinition(
          std::span<const uint8_t>(block).subspan(size_t(i) * definition_size, definition_size), old_.Version);
      if (!IsKnownFieldType(old.Type)) errors.Raise(TAVRIX_HEADERCORRUPT);
      TFieldDefinition field;
      field.SetNumber(int16_t(old.Number));
      field.SetName(old.Name);
      field.SetDescription(old.Description);
      field.SetType(old.Type);
      field.SetSubtype(old.Subtype);
      field.SetSize(old.Size);
      field.SetScale(old.Type == FLD_DECIMAL ? old.Scale : 0);
      field.SetRequired(old.Required);
      field.SetCharCase(old.CharCase);
      const bool convert = old_.Version <= 4;
      field.SetMinimum(convert ? TDataCursor::ConvertDefaultValue(old.Minimum, old.Type) : old.Minimum);
      field.SetMaximum(convert ? TDataCursor::ConvertDefaultValue(old.Maximum, old.Type) : old.Maximum);
      field.SetDefault(convert ? TDataCursor::ConvertDefaultValue(old.Default, old.Type) : old.Default);
      field.SetCompression(0);
      field.SetOffset(uint16_t(offset));
      if (old.Type == FLD_BLOB) {
        ++blob_fields;
        if (old.Subtype != 0 && old.Subtype != SUB_MEMO && old.Subtype != SUB_GRAPHIC) field.SetSubtype(0);
      }
      if (IsReservedFieldName(old.Name)) {
        field.SetName("_" + old.Name);
        Log("Field name '" + old.Name + "' is a reserved field name and has been changed to '" + field.Name() + "'");
      }
      field.SetStorageSize(uint16_t(FieldStorageSize(field.Type(), field.Subtype(), field.Size())));
      field.SetStorageScale(field.Scale());
      if (old.Offset < kRecordHeaderSize - 16 ||
          uint32_t(old.Offset) + OldFieldBytes(old, field, old_.Version) > old_.RecordSize)
        errors.Raise(TAVRIX_HEADERCORRUPT);
      offset += field.StorageSize() + 1u;
      old_fields_.push_back(old);
      fields_.push_back(field);
      steps.Report(int32_t(double(i) / old_.FieldCount * 100));
    }
    if (blob_fields != old_.BlobFieldCount) errors.Raise(TAVRIX_HEADERCORRUPT);
    const uint32_t record_size = RoundUpToEight(offset);
    if (record_size >= 65535) errors.Raise(TAVRIX_RECTOOBIG);
    record_size_ = uint16_t(record_size);
  }

  TOldDataHeader current = old_;
  current.RecordSize = record_size_;
  current.BlobBlockSize = block_size_;
  if (old_.Version <= 3) current.LastBlobNumber = uint32_t(old_.BlobFieldCount) * old_.SlotCount();
  auto header = BuildCurrentDataHeader(current, engine_.SignatureDigest(), old_.Description);
  header[data_header::kVersion] = kTableFormatVersion;
  WriteFileAt(new_data, 0, header.data(), kTableHeaderSize);
  std::vector<uint8_t> definitions(fields_.size() * kFieldDefinitionSize);
  for (size_t i = 0; i < fields_.size(); ++i)
    std::memcpy(definitions.data() + i * kFieldDefinitionSize, fields_[i].Bytes.data(), kFieldDefinitionSize);
  WriteFileAt(new_data, kTableHeaderSize, definitions.data(), uint32_t(definitions.size()));
  steps.Finish();
  Log("Field definitions of " + table_ + Suffix());
}

void TTableUpgrade::ConvertRecords(TEngineFile& old_data, TEngineFile& new_data) {
  const TTableErrors errors = cursor_.Errors();
  const uint64_t old_start =
      kOldDataDefinitionsStart + uint64_t(old_.FieldCount) * OldFieldDefinitionSize(old_.Version);
  const uint64_t new_start = kTableHeaderSize + uint64_t(fields_.size()) * kFieldDefinitionSize;
  const uint32_t slots = old_.SlotCount();
  const bool offsets = old_.BlobLinksAreOffsets();
  std::vector<uint8_t> old_record(old_.RecordSize);
  std::vector<uint8_t> record(record_size_);
  std::vector<uint8_t> image(record_size_);
  TUpgradeSteps steps(cursor_, "Upgrading records for " + table_);
  for (uint32_t slot = 1; slot <= slots; ++slot) {
    if (ReadFileAt(old_data, old_start + uint64_t(slot - 1) * old_.RecordSize, old_record.data(), old_.RecordSize) <
        old_.RecordSize)
      errors.Raise(TAVRIX_HEADERCORRUPT);
    std::fill(record.begin(), record.end(), 0);
    std::memcpy(record.data(), old_record.data(), 9);
    uint32_t blob_number = 0;
    for (size_t i = 0; i < fields_.size(); ++i) {
      const TOldFieldDefinition& old = old_fields_[i];
      const TFieldDefinition& field = fields_[i];
      const uint8_t* from = old_record.data() + old.Offset;
      uint8_t* to = record.data() + field.Offset();
      if (old.Type == FLD_INTEGER && old.Subtype == SUB_AUTOINC) {
        to[0] = 1;
        std::memcpy(to + 1, from, 4);
      } else if (old.Type == FLD_BLOB) {
        ++blob_number;
        to[0] = from[0];
        StoreLE32(to + 1, OldBlobLinkToBlock(LoadLE32(from + 1), old_.BlobBlockSize, offsets));
        if (old_.Version <= 3)
          StoreLE32(to + 5, (slot - 1) * uint32_t(old_.BlobFieldCount) + blob_number);
        else
          std::memcpy(to + 5, from + 5, 4);
      } else if (old.Type == FLD_DECIMAL && old_.Version <= 4) {
        to[0] = from[0];
        const std::optional<TCurrency> value = OldDecimalToCurrency(int64_t(LoadLE64(from + 1)));
        std::span<uint8_t, kBcdSize> bcd(to + 1, kBcdSize);
        const bool stored = value && CurrencyToBcd(old.DecimalPlaces, bcd, *value);
        // A null field may hold anything; a value that does not convert is damage.
        if (!stored && from[0] != 0) errors.Raise(TAVRIX_HEADERCORRUPT);
      } else {
        std::memcpy(to, from, field.StorageSize() + 1u);
      }
    }
    image = record;
    for (const TFieldDefinition& field : fields_)
      if (field.Type() == FLD_BLOB) std::fill_n(image.begin() + field.Offset(), field.StorageSize() + 1u, 0);
    TMD5Digest hash{};
    MD5Buffer(image.data() + record_slot::kFields, record_size_ - record_slot::kFields, hash);
    std::memcpy(record.data() + record_slot::kRecordHash, hash.data(), hash.size());
    WriteFileAt(new_data, new_start + uint64_t(slot - 1) * record_size_, record.data(), record_size_);
    steps.Report(int32_t(double(slot) / slots * 100));
  }
  steps.Finish();
  Log(std::to_string(slots) + " records of " + table_ + Suffix());
}

bool TTableUpgrade::ConvertIndexFile(const std::string& work_name) {
  const TTableErrors errors = cursor_.Errors();
  const std::string old_name = TableFile(engine_.TableIndexExtension);
  if (!engine_.FileExists(old_name, in_memory_)) return false;
  TUpgradeFile old_index(engine_, old_name, in_memory_);
  old_index.OpenExisting();
  std::vector<uint8_t> bytes(OldIndexHeaderSize(old_.Version));
  TOldIndexHeader old;
  if (old_index.ReadAt(0, bytes.data(), uint32_t(bytes.size())) < bytes.size() ||
      !ParseOldIndexHeader(bytes, old_.Version, old))
    errors.Raise(TAVRIX_HEADERCORRUPT);

  std::array<uint8_t, kTableHeaderSize> header{};
  StoreLE32(header.data(), old.ChangeCounter);
  header[8] = kTableFormatVersion;
  std::memcpy(header.data() + 9, engine_.SignatureDigest().data(), 16);
  StoreLE32(header.data() + 29, 1);
  header[index_header::kSecondaryCount] = old.SecondaryCount;

  std::vector<uint8_t> descriptors(size_t(kIndexSlotCount) * kIndexDescriptorSize);
  auto put = [&](size_t slot, const TIndexDescriptor& descriptor) {
    std::memcpy(descriptors.data() + slot * kIndexDescriptorSize, descriptor.Bytes.data(), kIndexDescriptorSize);
  };
  TUpgradeSteps steps(cursor_, "Upgrading index definitions for " + table_);
  const size_t total = old.Descriptors.size() + 1;
  for (size_t i = 0; i < old.Descriptors.size(); ++i) {
    put(i, i == 0 && old.RecordIDPrimary ? TIndexDescriptor::DefaultPrimary() : old.Descriptors[i]);
    steps.Report(int32_t(double(i + 1) / total * 100));
  }
  TIndexDescriptor text = TIndexDescriptor::DefaultFullText();
  if (old_.Version == 5) {
    text.SetKeyFieldCount(std::min<uint8_t>(old.TextFieldCount, 16));
    for (int32_t k = 0; k < 16; ++k) text.SetFieldNumber(k, old.TextFields[size_t(k)]);
  }
  put(kFullTextIndexNumber, text);

  TUpgradeFile new_index(engine_, work_name, in_memory_);
  new_index.CreateNew();
  new_index.WriteAt(0, header.data(), kTableHeaderSize);
  new_index.WriteAt(kTableHeaderSize, descriptors.data(), uint32_t(descriptors.size()));
  steps.Finish();
  Log("Index definitions of " + table_ + Suffix());

  if (old_.Version == 5 && old.TextParamsPage != 0) {
    // The full-text parameter chain, page by page, into pages 1, 2, ...
    const uint64_t old_pages = old_index.File().GetFileSize() / kOldIndexPageSize;
    std::vector<uint8_t> page(kOldIndexPageSize);
    uint32_t copied = 0;
    for (uint32_t number = old.TextParamsPage; number != 0;) {
      if (number >= old_pages || copied >= old_pages) errors.Raise(TAVRIX_HEADERCORRUPT);
      old_index.ReadAt(uint64_t(number) * kOldIndexPageSize, page.data(), kOldIndexPageSize);
      number = LoadLE32(page.data() + 7);
      ++copied;
      StoreLE32(page.data() + 7, number != 0 ? copied + 1 : 0);
      new_index.WriteAt(kIndexPagesStart + uint64_t(copied - 1) * kUpgradedIndexPageSize, page.data(),
                        kOldIndexPageSize);
    }
    StoreLE32(header.data() + index_header::kParamsPages + 4 * kFullTextIndexNumber, 1);
    StoreLE32(header.data() + 29, copied + 1);
    new_index.WriteAt(0, header.data(), kTableHeaderSize);
  }
  return true;
}

namespace {

// One BLOB read from the old file: its content in chain order and its first block's header.
struct TOldBlob {
  std::vector<uint8_t> content;
  uint32_t size = 0;
  uint32_t revision = 0;
};

}  // namespace

// Every chain a record names is written again, packed into the new block size: the old blocks
// hold only old block size - 18 bytes each, which the current reader takes for the chain's end.
// Chains go one after another from block 1 in slot order; blocks no record names are dropped,
// so the new file has no free blocks. A chain named twice is written once.
void TTableUpgrade::ConvertBlobFile(const std::string& work_name, const std::string& data_work) {
  const TTableErrors errors = cursor_.Errors();
  const bool offsets = old_.BlobLinksAreOffsets();
  const uint32_t old_size = old_.BlobBlockSize;
  TUpgradeFile old_blob(engine_, TableFile(engine_.TableBlobExtension), in_memory_);
  old_blob.OpenExisting();
  std::array<uint8_t, kOldBlobHeaderSize> bytes{};
  if (old_blob.ReadAt(0, bytes.data(), kOldBlobHeaderSize) < kOldBlobHeaderSize) errors.Raise(TAVRIX_HEADERCORRUPT);
  const TOldBlobHeader old = ParseOldBlobHeader(bytes);
  const uint32_t old_blocks = std::max<uint32_t>(OldBlobLinkToBlock(old.NextBlock, old_size, offsets), 1) - 1;

  // The chain from `first` as far as it holds together: a link out of the file or back into
  // the chain ends it. The repair step judges what is left.
  std::vector<uint8_t> block(std::max(old_size, block_size_));
  const auto read_chain = [&](uint32_t first) {
    TOldBlob blob;
    std::vector<bool> seen(size_t(old_blocks) + 1);
    for (uint32_t number = first; number >= 1 && number <= old_blocks && !seen[number];) {
      seen[number] = true;
      if (old_blob.ReadAt(kOldBlobHeaderSize + uint64_t(number - 1) * old_size, block.data(), old_size) < old_size)
        errors.Raise(TAVRIX_MEMOCORRUPT);
      if (number == first) {
        blob.revision = LoadLE32(block.data() + 10);
        blob.size = LoadLE32(block.data() + 14);
      }
      const uint32_t length = std::min<uint32_t>(LoadLE16(block.data() + 8), old_size - kBlockHeaderSize);
      blob.content.insert(blob.content.end(), block.begin() + kBlockHeaderSize,
                          block.begin() + kBlockHeaderSize + length);
      number = OldBlobLinkToBlock(LoadLE32(block.data() + 4), old_size, offsets);
    }
    return blob;
  };

  TUpgradeFile new_blob(engine_, work_name, in_memory_);
  new_blob.CreateNew();
  uint32_t written = 0;
  const uint32_t data_size = block_size_ - kBlockHeaderSize;
  const auto write_chain = [&](const TOldBlob& blob) {
    const uint32_t first = written + 1;
    const uint32_t count = std::max<uint32_t>(1, uint32_t((blob.content.size() + data_size - 1) / data_size));
    for (uint32_t i = 0; i < count; ++i) {
      const size_t from = size_t(i) * data_size;
      const uint32_t length = uint32_t(std::min<size_t>(data_size, blob.content.size() - from));
      std::fill(block.begin(), block.end(), 0);
      StoreLE32(block.data(), i == 0 ? 0 : first + i - 1);
      StoreLE32(block.data() + 4, i + 1 < count ? first + i + 1 : 0);
      StoreLE16(block.data() + 8, uint16_t(length));
      StoreLE32(block.data() + 10, blob.revision);
      StoreLE32(block.data() + 14, i == 0 ? blob.size : 0);
      std::copy_n(blob.content.begin() + std::ptrdiff_t(from), length, block.begin() + kBlockHeaderSize);
      new_blob.WriteAt(kTableHeaderSize + uint64_t(written) * block_size_, block.data(), block_size_);
      ++written;
    }
    return first;
  };

  TUpgradeFile new_data(engine_, data_work, in_memory_);
  new_data.OpenExisting();
  const uint64_t data_start = kTableHeaderSize + uint64_t(fields_.size()) * kFieldDefinitionSize;
  const uint32_t slots = old_.SlotCount();
  std::vector<uint8_t> record(record_size_);
  std::map<uint32_t, uint32_t> moved;  // old first block -> new one
  Log("BLOB header of " + table_ + Suffix());
  TUpgradeSteps steps(cursor_, "Upgrading BLOB blocks for " + table_);
  for (uint32_t slot = 1; slot <= slots; ++slot) {
    const uint64_t at = data_start + uint64_t(slot - 1) * record_size_;
    if (new_data.ReadAt(at, record.data(), record_size_) < record_size_) errors.Raise(TAVRIX_HEADERCORRUPT);
    if (record[record_slot::kStatus] == kSlotFree) continue;
    for (const TFieldDefinition& field : fields_) {
      if (field.Type() != FLD_BLOB) continue;
      const uint32_t first = LoadLE32(record.data() + field.Offset() + 1);
      if (first == 0) continue;
      auto found = moved.find(first);
      if (found == moved.end()) {
        // A reference outside the old file names no BLOB.
        const uint32_t to = first <= old_blocks ? write_chain(read_chain(first)) : 0;
        found = moved.emplace(first, to).first;
      }
      if (found->second != first) {
        std::array<uint8_t, 4> link{};
        StoreLE32(link.data(), found->second);
        new_data.WriteAt(at + field.Offset() + 1, link.data(), uint32_t(link.size()));
      }
    }
    steps.Report(int32_t(double(slot) / slots * 100));
  }
  new_data.Close();

  std::array<uint8_t, kTableHeaderSize> header{};
  StoreLE32(header.data(), old.ChangeCounter);
  header[8] = kTableFormatVersion;
  std::memcpy(header.data() + 9, engine_.SignatureDigest().data(), 16);
  StoreLE32(header.data() + 29, written + 1);
  new_blob.WriteAt(0, header.data(), kTableHeaderSize);
  steps.Finish();
  Log(std::to_string(written) + " BLOB blocks of " + table_ + Suffix());
}

void TTableUpgrade::ReplaceTableFile(const std::string& work_name, const std::string& extension,
                                     const std::string& upgrade_extension) {
  const TTableErrors errors = cursor_.Errors();
  const std::string name = TableFile(extension);
  const std::string kept = TableFile(upgrade_extension);
  if (!in_memory_) engine_.DeleteFile(kept, false);
  int32_t result = engine_.RenameFile(name, in_memory_, kept);
  if (result >= 0) result = engine_.RenameFile(work_name, in_memory_, name);
  if (result < 0) errors.Raise(uint16_t(-result));
}

void TDataCursor::UpgradeTable(bool send_progress, bool send_log) {
  CommitPendingTransaction();
  CheckTableClosed();
  CheckExclusive();
  CheckWritable();
  TTableUpgrade(*this, send_progress, send_log).Run();
}

}  // namespace tavrix

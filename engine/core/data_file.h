// The data file of a table: header, field definitions and fixed-size record slots. All
// integers are little-endian.
//
//   offset 0                  header, 512 bytes, never enciphered
//   offset 512                field definitions, 768 bytes each, field 1 first
//                             (TFieldDefinition); enciphered as one buffer in an encrypted table
//   offset 512 + 768 x fields record slots, record-size bytes each; slot k (k >= 1) at
//                             512 + 768 x fields + (k - 1) x record size; each slot enciphered
//                             as a whole in an encrypted table
//
// Header:
//   0    u32   change counter (raised by every header write and TouchHeader)
//   4    4     reserved, 0
//   8    u8    version, 6
//   9    16    MD5 digest of the signature of the engine that made the file
//   25   u32   first free slot (0 = none)
//   29   u32   next slot (slot count + 1)
//   33   u32   last RecordID handed out
//   37   u32   last auto-increment value
//   41   u32   record count (slots in use)
//   45   u16   record size, a multiple of 8, below 65,535
//   47   u16   field count, 1..1024
//   49   u16   BLOB field count, 0..128
//   51   u32   BLOB block size
//   55   u32   last BLOB revision handed out
//   59   u32   index page size
//   63   f64   last update: local date-time (days since 1899-12-30) minus 693,594.0
//   71   101   description, length byte + 100
//   172  u8    encrypted (1: definitions, slots, index and BLOB files enciphered)
//   173  16    password check value (zeros when not encrypted)
//   189  u32   locale (0 = byte order)
//   193  u16   user major version
//   195  u16   user minor version
//   197  u8    changed mark, written as it stands and ignored when read
//   198  u8    counters wrapped: 1 RecordID, 2 auto-increment (0 in files that never wrapped)
//   199  313   reserved, 0
//
// Record slot:
//   0    u8    status: 1 free, 3 in use
//   1    u32   free: next free slot (0 ends the chain); in use: the slot's own number in
//              memory (not relied on in the file)
//   5    u32   RecordID
//   9    16    RecordHash: MD5 of the slot's bytes from offset 25 to the end
//   25   ...   fields in order: a has-value byte (1 value, 0 null), then storage-size bytes
//   ...        zero padding up to the record size
//
// The cipher is the table's (TTableFileOwner): Blowfish in CBC mode from a zero vector,
// restarted for every buffer; record sizes are multiples of 8, so a slot is enciphered whole.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/buffered_file.h"
#include "engine/core/field_definition.h"
#include "engine/core/structure_log.h"

namespace tavrix {

inline constexpr uint8_t kTableFormatVersion = 6;
inline constexpr int32_t kMaxFieldCount = 1024;
inline constexpr int32_t kMaxBlobFieldCount = 128;
inline constexpr int32_t kRecordHeaderSize = 25;
inline constexpr uint8_t kSlotFree = 1;
inline constexpr uint8_t kSlotInUse = 3;
// Days between 0001-01-01 (day 1) and 1899-12-30, taken off the stored last update.
inline constexpr double kLastUpdateBias = 693594.0;

// Byte offsets of the data header.
namespace data_header {
inline constexpr uint32_t kChangeCounter = 0;
inline constexpr uint32_t kVersion = 8;
inline constexpr uint32_t kSignature = 9;
inline constexpr uint32_t kFirstFreeSlot = 25;
inline constexpr uint32_t kNextSlot = 29;
inline constexpr uint32_t kLastRecordID = 33;
inline constexpr uint32_t kLastAutoInc = 37;
inline constexpr uint32_t kRecordCount = 41;
inline constexpr uint32_t kRecordSize = 45;
inline constexpr uint32_t kFieldCount = 47;
inline constexpr uint32_t kBlobFieldCount = 49;
inline constexpr uint32_t kBlobBlockSize = 51;
inline constexpr uint32_t kLastBlobRevision = 55;
inline constexpr uint32_t kIndexPageSize = 59;
inline constexpr uint32_t kLastUpdate = 63;
inline constexpr uint32_t kDescription = 71;
inline constexpr uint32_t kEncrypted = 172;
inline constexpr uint32_t kPasswordCheck = 173;
inline constexpr uint32_t kLocale = 189;
inline constexpr uint32_t kUserMajor = 193;
inline constexpr uint32_t kUserMinor = 195;
inline constexpr uint32_t kChangedMark = 197;
// Reserved byte (0 in files that never wrapped a counter): a bit per counter that wrapped past
// 2147483647, so that values above the counter may be in use. Cleared once none is.
inline constexpr uint32_t kCountersWrapped = 198;
inline constexpr uint8_t kRecordIDWrapped = 1;
inline constexpr uint8_t kAutoIncWrapped = 2;
}  // namespace data_header

// Byte offsets of a record slot.
namespace record_slot {
inline constexpr uint32_t kStatus = 0;
inline constexpr uint32_t kSlotLink = 1;
inline constexpr uint32_t kRecordID = 5;
inline constexpr uint32_t kRecordHash = 9;
inline constexpr uint32_t kFields = 25;
}  // namespace record_slot

// The RecordID counter and the BLOB revision counter: after 2^31 - 1 comes 1.
uint32_t NextCounterValue(uint32_t last);

class TDataFile;

// One record slot in the cache; its data is the slot image, deciphered.
class TRecord : public TBuffer {
 public:
  explicit TRecord(TDataFile& owner);

  // The load sets every byte: nothing is cleared first.
  void ClearForLoad(uint8_t kind) override;
  void LoadFromDiskImage(const uint8_t* image) override;
  void SaveToDiskImage(uint8_t* image) override;

  uint8_t GetStatus() const { return Data()[record_slot::kStatus]; }
  void SetStatus(uint8_t status);
  // The next free slot of a free slot; 0 for a slot in use.
  uint32_t GetNextFreeSlot() const;
  void SetNextFreeSlot(uint32_t slot);
  // Stamps the slot's own number without marking the buffer dirty.
  void StoreSlotLink(uint32_t slot);
  uint32_t GetRecordID() const;
  void SetRecordID(uint32_t id);
  TMD5Digest GetRecordHash() const;
  void SetRecordHash(const TMD5Digest& hash);
  // MD5 of the slot's bytes from offset 25 to the end: the value SetRecordHash stores.
  TMD5Digest ComputeRecordHash() const;

 private:
  TDataFile& file_;
};

class TDataFile : public TBufferedFile {
 public:
  TDataFile(TDataEngine& engine, TTableFileOwner& table);
  ~TDataFile() override;

  // Opens the file and reads its header and definitions. Refused: an older version the engine
  // knows (12035), another version or a foreign signature (12036), a header or definition
  // block that is short or more than 1024 fields (8961), and, with CheckLayoutOnOpen, a record
  // size below 32 or not a multiple of 8 or a field outside the record behind its 25-byte
  // header (8961); an encrypted table asks the table for the password (10498). A failed open
  // leaves the file open; the caller closes it.
  void Open() override;
  // Open's first half: the file opened and its plain header read and checked, with neither
  // the password nor the (enciphered) definitions; only the header's values may be used.
  void OpenHeaderOnly();
  // The header and the field definitions read again (a journal put back older ones).
  void ReadHeaderAndDefinitions();
  // Cleared only by the table repair, which opens a damaged layout, mends the header and the
  // definitions in memory and reads no slot before that.
  bool CheckLayoutOnOpen = true;
  // Re-reads the header; 8961 (the old header kept) when its record size or field count moved.
  bool RefreshHeader() override;
  void Close() override;
  // A new empty file: version 6, the engine's signature, next slot 1; header changed.
  void CreateNew() override;

  // ---- answers to the cache ----
  std::unique_ptr<TBuffer> NewBuffer() override;
  [[noreturn]] void RaiseBuffersCorrupt() const override;
  void CheckCanGrow() override;
  void IncSlotCount() override;
  int32_t GetMaxBufferCount() const override;
  int32_t GetReadAheadCount() const override;
  int32_t GetItemDiskSize() const override { return GetRecordSize(); }
  bool KeepsReadAheadRun() const override { return true; }
  int32_t GetItemSize() const override { return GetRecordSize(); }
  uint64_t GetDataStartOffset() const override;
  int32_t GetLastSlot() const override;
  int32_t MruSearchDepth() const override { return 4; }
  int32_t BufferListGrowth() const override { return 64; }
  int32_t PrefetchForCursor(TDataCursor* cursor, uint8_t direction) override;
  // Cuts the slots and resets the counters (the last BLOB revision and definitions stay).
  void ResetToEmpty() override;
  uint32_t HeaderChangedMarkOffset() const override { return data_header::kChangedMark; }

  // ---- a new table ----
  void InitHeader(uint32_t locale, uint16_t user_major, uint16_t user_minor, bool encrypted,
                  const TMD5Digest& password_check, std::string_view description, uint32_t index_page_size,
                  uint32_t blob_block_size, uint32_t last_auto_inc);
  // Installs the definitions (offsets and storage sizes as given) and returns the record
  // size. 9492 for more than 1024 fields, 9498 for more than 128 BLOB fields, 9477 for a
  // record size of 65,535 or more. Sizes the cache for the new record size.
  uint16_t SetFieldDefinitions(std::span<const TFieldDefinition> definitions);
  // Writes the definitions when they changed; true when written.
  bool WriteFieldDefinitions();

  // ---- definitions ----
  // Copies number, name, subtype, description, required, minimum, maximum and default.
  void UpdateFieldDefinition(int32_t position, const TFieldDefinition& definition);
  // 1-based; -1 and -2 give the RecordID and RecordHash pseudo-fields; nullptr out of range.
  TFieldDefinition* GetFieldDefinition(int32_t position);
  TFieldDefinition* FindFieldDefinition(int16_t number);
  TFieldDefinition* FindFieldByName(std::string_view name);
  // -1 RecordID, -2 RecordHash, the position, or 0.
  int16_t GetFieldNumberByName(std::string_view name);
  bool DefinitionsChanged() const { return definitions_changed_; }
  // Changes whenever the definitions in memory may have been replaced or updated; no two files
  // share one.
  uint64_t DefinitionsStamp() const { return definitions_stamp_; }

  // ---- header values ----
  uint8_t GetVersion() const;
  uint32_t GetRecordCount() const;
  uint16_t GetRecordSize() const;
  uint16_t GetFieldCount() const;
  uint16_t GetBlobFieldCount() const { return LoadLE16(HeaderImage().data() + data_header::kBlobFieldCount); }
  uint32_t GetNextSlot() const;
  uint32_t GetLastRecordID() const;
  uint32_t GetLastAutoIncValue() const;
  uint32_t GetLastBlobRevision() const;
  uint32_t GetBlobBlockSize() const;
  uint32_t GetIndexPageSize() const;
  uint32_t GetLocale() const;
  uint16_t GetUserMajorVersion() const;
  uint16_t GetUserMinorVersion() const;
  std::string GetDescription() const;
  // A date-time (TDateTime): the stored value + 693,594.0.
  double GetLastUpdate() const;
  // Header byte 172 is 1.
  bool IsEncrypted() const;
  TMD5Digest GetPasswordCheck() const;
  // Each stores and marks the header changed only when the value differs.
  void SetRecordCount(uint32_t count);
  void SetLastRecordID(uint32_t id);
  void SetLastAutoIncValue(uint32_t value);
  // The data_header::kCountersWrapped bits.
  uint8_t GetCountersWrapped() const { return header_[data_header::kCountersWrapped]; }
  void SetCountersWrapped(uint8_t bits);
  void SetFirstFreeSlot(uint32_t slot);
  void IncRecordCount();
  void DecRecordCount();
  uint32_t NewRecordID();
  uint32_t NewBlobRevision();
  // The head of the free chain, or the next slot when the chain is empty.
  uint32_t GetFirstFreeSlot() const;

  // ---- header verification and repair ----
  // Raises 8961 at the first rule the header or a definition breaks (15878 for a locale that
  // is not installed). Changes nothing but the recomputed storage sizes of the definitions.
  void VerifyStructure();
  // Logs one line per problem; unless `verify_only`, mends them in memory (cutting stray
  // bytes off the file's end) and marks header and definitions changed. True when nothing
  // was wrong. A damaged layout is opened with CheckLayoutOnOpen cleared.
  bool RepairStructure(const TStructureLog& log, bool verify_only);

  // ---- byte-range locks on the data file, far above its data; false when refused ----
  // Slot 1..maximum record count: the byte (lock top - slot).
  bool LockRecord(int32_t slot) { return RecordLockByte(slot, true); }
  bool UnlockRecord(int32_t slot) { return RecordLockByte(slot, false); }
  // The lock bytes of slots first..first + count - 1 as one range, and the release of every
  // record lock of this file's handle inside them (single slots' as well).
  bool LockRecordRun(int32_t first, int32_t count) { return RecordRun(first, count, true); }
  bool UnlockRecordRun(int32_t first, int32_t count) { return RecordRun(first, count, false); }
  // Every record lock byte at once: the maximum record count bytes below the lock top.
  bool LockAllRecords() { return AllRecordsRange(true); }
  bool UnlockAllRecords() { return AllRecordsRange(false); }
  // Semaphore 1..1024: the byte (semaphore base - number).
  bool LockSemaphore(int32_t number) { return SemaphoreByte(number, true); }
  bool UnlockSemaphore(int32_t number) { return SemaphoreByte(number, false); }

  // The table's cipher applied to a slot image in place (nothing for a plain table).
  void EncipherImage(std::span<uint8_t> image);
  void DecipherImage(std::span<uint8_t> image);

 protected:
  void BeforeHeaderWrite() override;

 private:
  void ClearHeaderAndDefinitions();
  void CheckHeader(uint64_t file_size);
  static bool RecordSizeSound(uint32_t record_size);
  void ReadFieldDefinitions();
  void SetU32(uint32_t at, uint32_t value);
  void SetHeaderChanged() { MarkHeaderChanged(); }
  uint32_t U32(uint32_t at) const;
  uint16_t U16(uint32_t at) const;
  bool LockByte(int64_t offset, bool lock);
  bool RecordLockByte(int32_t slot, bool lock);
  bool RecordRun(int32_t first, int32_t count, bool lock);
  bool AllRecordsRange(bool lock);
  bool SemaphoreByte(int32_t number, bool lock);

  void RestampDefinitions();

  std::vector<TFieldDefinition> definitions_;
  bool definitions_changed_ = false;
  uint64_t definitions_stamp_ = 0;
  TFieldDefinition record_id_field_;
  TFieldDefinition record_hash_field_;
};

}  // namespace tavrix

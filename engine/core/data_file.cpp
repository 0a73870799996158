// TDataFile and TRecord: the data file's header, definitions, slots and lock bytes.
#include "engine/core/data_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/lib/dates.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/os/name_fold.h"

namespace tavrix {

namespace {

// The largest value a signed 32-bit integer holds. Slot numbers leave GetLastSlot as int32_t, so
// it clamps to this before the cast.
constexpr uint32_t kMaxCounterValue = 0x7FFFFFFF;
// Bytes of text after the length byte, so the description takes 101 bytes of the header.
constexpr uint32_t kDescriptionCapacity = 100;

// Also the offset of slot 1. With 3 fields it is 512 + 3 x 768 = 2816.
uint64_t DefinitionsEnd(uint32_t field_count) { return kTableHeaderSize + uint64_t(field_count) * kFieldDefinitionSize; }

// Describes a value in the 25-byte record header as if it were a field. The offset given points at
// the value itself, whereas an ordinary field's offset points at its has-value byte, with the
// value one byte further on.
TFieldDefinition PseudoField(int16_t number, std::string_view name, uint8_t type, uint8_t subtype, uint16_t size,
                             uint16_t offset) {
  TFieldDefinition field = TFieldDefinition::Make(number, name, type, subtype, size);
  field.SetOffset(offset);
  return field;
}

}  // namespace

// The test is >=, so a damaged counter above the limit also restarts at 1. 0 is never returned: 0
// gives 1, 41 gives 42, 2147483647 gives 1.
uint32_t NextCounterValue(uint32_t last) { return last >= kMaxCounterValue ? 1 : last + 1; }

// ---- TRecord ----

TRecord::TRecord(TDataFile& owner) : TBuffer(owner), file_(owner) {}

void TRecord::ClearForLoad(uint8_t) {
  SetSizeUnfilled(file_.GetItemSize());
  SetDirty(false);
}

// The base call has to come first: it fills Data() from the image, which is then deciphered in
// place. From here on the other methods work on plain bytes.
void TRecord::LoadFromDiskImage(const uint8_t* image) {
  TBuffer::LoadFromDiskImage(image);
  file_.DecipherImage(Data());
}

// Enciphers the outgoing image after the copy, not Data(), so the cached slot stays readable once
// it is written. The size is capped at one disk slot to keep the cipher inside the caller's image.
void TRecord::SaveToDiskImage(uint8_t* image) {
  TBuffer::SaveToDiskImage(image);
  const size_t size = std::min(Data().size(), size_t(file_.GetItemDiskSize()));
  file_.EncipherImage(std::span<uint8_t>(image, size));
}

void TRecord::SetStatus(uint8_t status) {
  Data()[record_slot::kStatus] = status;
  SetDirty();
}

// The four link bytes have two meanings, so the status decides. Slot 7 in use may hold its own
// number 7 there; taken as a link, it would make the chain point back at the slot itself.
uint32_t TRecord::GetNextFreeSlot() const {
  return GetStatus() == kSlotFree ? LoadLE32(Data().data() + record_slot::kSlotLink) : 0;
}

void TRecord::SetNextFreeSlot(uint32_t slot) {
  StoreLE32(Data().data() + record_slot::kSlotLink, slot);
  SetDirty();
}

// Only for a slot in use: in a free slot the same bytes hold the link to the next free slot, and
// stamping would break the chain. The buffer need not be written for this, as the number is not
// relied on in the file.
void TRecord::StoreSlotLink(uint32_t slot) { StoreLE32(Data().data() + record_slot::kSlotLink, slot); }

uint32_t TRecord::GetRecordID() const { return LoadLE32(Data().data() + record_slot::kRecordID); }

void TRecord::SetRecordID(uint32_t id) {
  StoreLE32(Data().data() + record_slot::kRecordID, id);
  SetDirty();
}

TMD5Digest TRecord::GetRecordHash() const {
  TMD5Digest hash;
  std::memcpy(hash.data(), Data().data() + record_slot::kRecordHash, hash.size());
  return hash;
}

// Stores what it is given. After a field's bytes change, the hash has to be computed again and
// stored again; the stored hash lies before offset 25, so storing it does not alter what
// ComputeRecordHash returns.
void TRecord::SetRecordHash(const TMD5Digest& hash) {
  std::memcpy(Data().data() + record_slot::kRecordHash, hash.data(), hash.size());
  SetDirty();
}

// Status, link, RecordID and the stored hash are left out, so moving a record to another slot
// keeps its hash. The zero padding is included: for a 56-byte slot, 31 bytes are hashed. A buffer
// of 25 bytes or fewer gives the digest of empty input.
TMD5Digest TRecord::ComputeRecordHash() const {
  TMD5Digest hash{};
  const auto data = Data();
  if (data.size() > record_slot::kFields)
    MD5Buffer(data.data() + record_slot::kFields, data.size() - record_slot::kFields, hash);
  else
    MD5Buffer(nullptr, 0, hash);
  return hash;
}

// ---- TDataFile: life ----

TDataFile::TDataFile(TDataEngine& engine, TTableFileOwner& table)
    : TBufferedFile(engine, table),
      record_id_field_(PseudoField(kRecordIDFieldNumber, "RecordID", FLD_INTEGER, 0, 0, record_slot::kRecordID)),
      record_hash_field_(PseudoField(kRecordHashFieldNumber, "RecordHash", FLD_BYTES, kRecordHashSubtype, 16,
                                     record_slot::kRecordHash)) {}

// An exception leaving a destructor would end the program, so a failing close is swallowed here.
// Code that must learn of the failure calls Close itself first.
TDataFile::~TDataFile() {
  try {
    Close();
  } catch (...) {
  }
}

// The counter is shared by all data files of the process and is atomic, so two files on different
// threads cannot draw the same stamp. Stamps start at 1; 0 is the value before the first one.
void TDataFile::RestampDefinitions() {
  static std::atomic<uint64_t> last_stamp{0};
  definitions_stamp_ = last_stamp.fetch_add(1) + 1;
}

// With a zeroed header the field count is 0 and IsEncrypted is false until a real header is read
// or built.
void TDataFile::ClearHeaderAndDefinitions() {
  header_.fill(0);
  definitions_.clear();
  RestampDefinitions();
  definitions_changed_ = false;
}

void TDataFile::OpenHeaderOnly() {
  TBufferedFile::Open();
  ClearHeaderAndDefinitions();
  const uint64_t file_size = GetFileSize();
  ReadHeader();
  CheckHeader(file_size);
}

void TDataFile::Open() {
  OpenHeaderOnly();
  // The password is settled before the definitions are read, because those are enciphered with the
  // table's cipher and would decipher to nonsense under a wrong key.
  if (IsEncrypted()) Table().CheckPassword(GetPasswordCheck());
  ReadFieldDefinitions();
  ResetBufferState();
}

// Works on the file already open and does not ask for the password again. The cache is reset last,
// since its slots and its size belong to the header that was replaced.
void TDataFile::ReadHeaderAndDefinitions() {
  const uint64_t file_size = GetFileSize();
  ReadHeader();
  CheckHeader(file_size);
  ReadFieldDefinitions();
  ResetBufferState();
}

void TDataFile::CheckHeader(uint64_t file_size) {
  CheckVersionAndSignature();

  // Checked before ReadFieldDefinitions allocates its block from this count. A header naming 3
  // fields needs a file of at least 2816 bytes.
  const uint32_t fields = GetFieldCount();
  if (fields > uint32_t(kMaxFieldCount) || DefinitionsEnd(fields) > file_size) RaiseFileError(TAVRIX_HEADERCORRUPT);
  // A slot must hold its 25-byte header and be enciphered whole.
  if (CheckLayoutOnOpen && !RecordSizeSound(GetRecordSize())) RaiseFileError(TAVRIX_HEADERCORRUPT);
}

// 32 is the first multiple of 8 that holds the 25-byte slot header: 40 passes, while 24 and 36 do
// not.
bool TDataFile::RecordSizeSound(uint32_t record_size) { return record_size >= 32 && record_size % 8 == 0; }

void TDataFile::ReadFieldDefinitions() {
  const uint32_t fields = GetFieldCount();
  std::vector<uint8_t> block(size_t(fields) * kFieldDefinitionSize);
  uint32_t got = 0;
  {
    TFileAccess access(*this);
    Seek(kSeekFromStart, kTableHeaderSize);
    got = Read(block.data(), uint32_t(block.size()), true);
  }
  if (got < block.size()) RaiseFileError(TAVRIX_HEADERCORRUPT);
  // The definitions are one cipher buffer, each block chained to the one before, so they must be
  // deciphered together and not field by field.
  DecipherImage(block);
  definitions_.assign(fields, TFieldDefinition{});
  RestampDefinitions();
  const uint32_t record_size = GetRecordSize();
  for (uint32_t i = 0; i < fields; ++i) {
    TFieldDefinition& field = definitions_[i];
    std::memcpy(field.Bytes.data(), block.data() + size_t(i) * kFieldDefinitionSize, kFieldDefinitionSize);
    // In-memory marks mean nothing in a file.
    field.SetComputed(false);
    std::memset(field.Bytes.data() + 481, 0, 4);
    // Every stored value must lie inside the record, behind the record header.
    const uint32_t end = uint32_t(field.Offset()) + 1 + field.StorageSize();
    if (CheckLayoutOnOpen && (field.Offset() < kRecordHeaderSize || end > record_size)) {
      // No half-checked list is left behind for a caller that catches the error.
      definitions_.clear();
      RaiseFileError(TAVRIX_HEADERCORRUPT);
    }
  }
  definitions_changed_ = false;
}

void TDataFile::Close() {
  TBufferedFile::Close();
  definitions_.clear();
  RestampDefinitions();
  definitions_changed_ = false;
}

void TDataFile::CreateNew() {
  TBufferedFile::CreateNew();
  ClearHeaderAndDefinitions();
  header_[data_header::kVersion] = kTableFormatVersion;
  std::memcpy(header_.data() + data_header::kSignature, Engine().SignatureDigest().data(), 16);
  // Next slot 1 means no slots yet: GetLastSlot gives 0, and GetFirstFreeSlot gives 1 as the first
  // slot to use.
  SetU32(data_header::kNextSlot, 1);
  SetHeaderChanged();
}

// ---- answers to the cache ----

std::unique_ptr<TBuffer> TDataFile::NewBuffer() { return std::make_unique<TRecord>(*this); }

void TDataFile::RaiseBuffersCorrupt() const { RaiseFileError(TAVRIX_FILECORRUPT); }

// Both limits must leave room for one more slot: the last slot number must be below the record
// limit, and the file grown by one slot may reach the size limit but not pass it. A negative size
// limit counts as 0. The sums are 64-bit, so they do not overflow near the limits.
void TDataFile::CheckCanGrow() {
  const TDataEngine& engine = Engine();
  const bool fits = int64_t(GetLastSlot()) < int64_t(engine.MaxRecordCount) &&
                    CalcFileSize() + uint64_t(GetItemDiskSize()) <= uint64_t(std::max<int64_t>(engine.MaxTableFileSize, 0));
  if (!fits) RaiseFileError(TAVRIX_TABLEFULL);
}

void TDataFile::IncSlotCount() {
  SetU32(data_header::kNextSlot, GetNextSlot() + 1);
  SetHeaderChanged();
}

// Each buffer is charged its slot image plus the TRecord object. With a size limit of 1,000,000
// and 500 bytes per buffer, 2000 fit; a count limit of 1500 lowers that to 1500. The result is at
// least 1, even when a single record exceeds the size limit.
int32_t TDataFile::GetMaxBufferCount() const {
  const TDataEngine& engine = Engine();
  const int64_t per_buffer = int64_t(GetRecordSize()) + int64_t(sizeof(TRecord));
  const int64_t by_size = std::max<int64_t>(engine.MaxTableDataBufferSize, 0) / per_buffer;
  return int32_t(std::max<int64_t>(std::min<int64_t>(by_size, engine.MaxTableDataBufferCount), 1));
}

// Records read ahead forward stay in a block of their own, not in the cache: a run may be as long
// as the cache has room for.
int32_t TDataFile::GetReadAheadCount() const { return std::max(BufferRoom(), 1); }

uint64_t TDataFile::GetDataStartOffset() const { return DefinitionsEnd(GetFieldCount()); }

// The clamp keeps a next slot of 2^31 or more from turning negative in the cast. A next slot of 11
// gives 10.
int32_t TDataFile::GetLastSlot() const { return int32_t(std::min(GetNextSlot(), kMaxCounterValue)) - 1; }

int32_t TDataFile::PrefetchForCursor(TDataCursor* cursor, uint8_t direction) {
  return LinkedReadAhead(cursor, direction);
}

// Afterwards NewRecordID starts again at 1 and GetFirstFreeSlot gives slot 1. The free chain has
// to be dropped along with the slots, or its head would name a slot that was cut off.
void TDataFile::ResetToEmpty() {
  TBufferedFile::ResetToEmpty();
  SetU32(data_header::kChangeCounter, 0);
  SetU32(data_header::kFirstFreeSlot, 0);
  SetU32(data_header::kNextSlot, 1);
  SetU32(data_header::kLastRecordID, 0);
  SetU32(data_header::kLastAutoInc, 0);
  SetU32(data_header::kRecordCount, 0);
  SetHeaderChanged();
}

bool TDataFile::RefreshHeader() {
  // The base call overwrites header_, so a copy is needed both to compare the layout and to put it
  // back. The old values are read straight from the copy because the getters look at header_.
  const std::array<uint8_t, kTableHeaderSize> before = header_;
  const bool moved = TBufferedFile::RefreshHeader();
  // The layout of an open table never changes in place; the definitions and cached slots
  // were made for the old one.
  if (GetRecordSize() != LoadLE16(before.data() + data_header::kRecordSize) ||
      GetFieldCount() != LoadLE16(before.data() + data_header::kFieldCount)) {
    header_ = before;
    RaiseFileError(TAVRIX_HEADERCORRUPT);
  }
  return moved;
}

// For a local time of 45,000.5 the stored value is -648,593.5; GetLastUpdate adds the same bias
// back.
void TDataFile::BeforeHeaderWrite() { StoreLEDouble(header_.data() + data_header::kLastUpdate, Now() - kLastUpdateBias); }

// ---- a new table ----

void TDataFile::InitHeader(uint32_t locale, uint16_t user_major, uint16_t user_minor, bool encrypted,
                           const TMD5Digest& password_check, std::string_view description, uint32_t index_page_size,
                           uint32_t blob_block_size, uint32_t last_auto_inc) {
  SetU32(data_header::kLocale, locale);
  StoreLE16(header_.data() + data_header::kUserMajor, user_major);
  StoreLE16(header_.data() + data_header::kUserMinor, user_minor);
  // EncipherImage and DecipherImage go by this byte, so it has to be set before
  // WriteFieldDefinitions or any slot write of a new encrypted table.
  header_[data_header::kEncrypted] = encrypted ? 1 : 0;
  std::memcpy(header_.data() + data_header::kPasswordCheck, password_check.data(), password_check.size());
  // Longer text is cut to 100 bytes: 130 bytes are stored as length 100 and the first 100 bytes.
  // The whole area is zeroed first so that no rest of a longer, older description stays behind.
  const size_t length = std::min<size_t>(description.size(), kDescriptionCapacity);
  std::memset(header_.data() + data_header::kDescription, 0, kDescriptionCapacity + 1);
  header_[data_header::kDescription] = uint8_t(length);
  std::memcpy(header_.data() + data_header::kDescription + 1, description.data(), length);
  SetU32(data_header::kIndexPageSize, index_page_size);
  SetU32(data_header::kBlobBlockSize, blob_block_size);
  SetU32(data_header::kLastAutoInc, last_auto_inc);
  SetHeaderChanged();
}

uint16_t TDataFile::SetFieldDefinitions(std::span<const TFieldDefinition> definitions) {
  // More fields than a header may name could never be opened again.
  if (definitions.size() > size_t(kMaxFieldCount)) RaiseFileError(TAVRIX_FLDLIMIT);
  // Built aside and moved in after the last check, so a refusal leaves the present definitions and
  // header untouched.
  std::vector<TFieldDefinition> installed;
  installed.reserve(definitions.size());
  int32_t blob_fields = 0;
  int32_t size = kRecordHeaderSize;
  for (const TFieldDefinition& definition : definitions) {
    installed.push_back(definition);
    if (definition.Type() == FLD_BLOB) {
      // Tested before counting: the 128th BLOB field is accepted and the 129th refused.
      if (blob_fields == kMaxBlobFieldCount) RaiseFileError(TAVRIX_BLOBLIMIT);
      ++blob_fields;
    }
    // Each stored field takes its has-value byte and its storage size. Computed fields take no
    // room in the record, though they still count as fields.
    if (!definition.Computed()) size += definition.StorageSize() + 1;
  }
  // Rounded up to whole 8-byte cipher blocks. Fields of 4 and 20 storage bytes give 25 + 5 + 21 =
  // 51, which becomes 56.
  size = (size + 7) / 8 * 8;
  // Tested after rounding, so the largest accepted size is 65,528, which fits the header's 16-bit
  // value.
  if (size >= 65535) RaiseFileError(TAVRIX_RECTOOBIG);
  definitions_ = std::move(installed);
  RestampDefinitions();
  StoreLE16(header_.data() + data_header::kFieldCount, uint16_t(definitions_.size()));
  StoreLE16(header_.data() + data_header::kBlobFieldCount, uint16_t(blob_fields));
  StoreLE16(header_.data() + data_header::kRecordSize, uint16_t(size));
  SetHeaderChanged();
  definitions_changed_ = true;
  // The record size sizes the cache of a new table.
  ResetBufferState();
  return uint16_t(size);
}

bool TDataFile::WriteFieldDefinitions() {
  if (!definitions_changed_) return false;
  std::vector<uint8_t> block(definitions_.size() * kFieldDefinitionSize);
  for (size_t i = 0; i < definitions_.size(); ++i) {
    uint8_t* image = block.data() + i * kFieldDefinitionSize;
    // The computed parts are cleared in this copy only; the definitions in memory keep them for
    // the open table.
    std::memcpy(image, definitions_[i].Bytes.data(), kFieldDefinitionSize);
    image[480] = 0;  // the computed mark and expression are never stored
    std::memset(image + 481, 0, 4);
  }
  // Enciphered as one buffer, matching how ReadFieldDefinitions deciphers it.
  EncipherImage(block);
  WriteAt(kTableHeaderSize, block.data(), uint32_t(block.size()));
  if (Table().FlushEachWrite()) Flush();
  // Cleared only after the write went through: if it raises, the definitions still count as
  // changed and a later call writes them again.
  definitions_changed_ = false;
  return true;
}

// ---- definitions ----

void TDataFile::UpdateFieldDefinition(int32_t position, const TFieldDefinition& definition) {
  // Positions below 1 are turned away first, since GetFieldDefinition would answer -1 and -2 with
  // the pseudo-fields, which must not be changed.
  TFieldDefinition* field = position >= 1 ? GetFieldDefinition(position) : nullptr;
  if (!field) RaiseFileError(TAVRIX_HEADERCORRUPT);
  field->SetNumber(definition.Number());
  field->SetName(definition.Name());
  field->SetSubtype(definition.Subtype());
  field->SetDescription(definition.Description());
  field->SetRequired(definition.Required());
  field->SetMinimum(definition.Minimum());
  field->SetMaximum(definition.Maximum());
  field->SetDefault(definition.Default());
  // Type, size and offset are not copied, so the stored records keep their layout and the header
  // needs no change.
  definitions_changed_ = true;
  RestampDefinitions();
}

// The pointer leads into the definitions vector and goes stale when the definitions are read
// again, replaced or closed. A holder can compare DefinitionsStamp to notice this.
TFieldDefinition* TDataFile::GetFieldDefinition(int32_t position) {
  if (position == kRecordIDFieldNumber) return &record_id_field_;
  if (position == kRecordHashFieldNumber) return &record_hash_field_;
  if (position < 1 || size_t(position) > definitions_.size()) return nullptr;
  return &definitions_[size_t(position) - 1];
}

// Searches by the number kept in the definition, which need not equal its position. The position
// is filled in on the field found, so callers get both.
TFieldDefinition* TDataFile::FindFieldDefinition(int16_t number) {
  if (number == kRecordIDFieldNumber) return &record_id_field_;
  if (number == kRecordHashFieldNumber) return &record_hash_field_;
  for (size_t i = 0; i < definitions_.size(); ++i) {
    if (definitions_[i].Number() == number) {
      definitions_[i].SetPosition(uint16_t(i + 1));
      return &definitions_[i];
    }
  }
  return nullptr;
}

// The number here is a position or a negative pseudo-field number, and GetFieldDefinition takes
// both. The pseudo-fields have no place in the list, so their position is left alone.
TFieldDefinition* TDataFile::FindFieldByName(std::string_view name) {
  const int16_t number = GetFieldNumberByName(name);
  if (number == 0) return nullptr;
  TFieldDefinition* field = GetFieldDefinition(number);
  if (number > 0) field->SetPosition(uint16_t(number));
  return field;
}

// The pseudo-field names are tested first and so win over a table field of the same name in any
// letter case. For other fields the result is the 1-based position, not the definition's Number().
int16_t TDataFile::GetFieldNumberByName(std::string_view name) {
  if (CompareShortTextNoCase(name, "RecordID") == 0) return kRecordIDFieldNumber;
  if (CompareShortTextNoCase(name, "RecordHash") == 0) return kRecordHashFieldNumber;
  for (size_t i = 0; i < definitions_.size(); ++i)
    if (CompareShortTextNoCase(definitions_[i].Name(), name) == 0) return int16_t(i + 1);
  return 0;
}

// ---- header values ----

uint32_t TDataFile::U32(uint32_t at) const { return LoadLE32(header_.data() + at); }
uint16_t TDataFile::U16(uint32_t at) const { return LoadLE16(header_.data() + at); }
// Does not mark the header changed; each caller does that itself, or the new value might not be
// written.
void TDataFile::SetU32(uint32_t at, uint32_t value) { StoreLE32(header_.data() + at, value); }

uint8_t TDataFile::GetVersion() const { return header_[data_header::kVersion]; }
uint32_t TDataFile::GetRecordCount() const { return U32(data_header::kRecordCount); }
uint16_t TDataFile::GetRecordSize() const { return U16(data_header::kRecordSize); }
uint16_t TDataFile::GetFieldCount() const { return U16(data_header::kFieldCount); }
uint32_t TDataFile::GetNextSlot() const { return U32(data_header::kNextSlot); }
uint32_t TDataFile::GetLastRecordID() const { return U32(data_header::kLastRecordID); }
uint32_t TDataFile::GetLastAutoIncValue() const { return U32(data_header::kLastAutoInc); }
uint32_t TDataFile::GetLastBlobRevision() const { return U32(data_header::kLastBlobRevision); }
uint32_t TDataFile::GetBlobBlockSize() const { return U32(data_header::kBlobBlockSize); }
uint32_t TDataFile::GetIndexPageSize() const { return U32(data_header::kIndexPageSize); }
uint32_t TDataFile::GetLocale() const { return U32(data_header::kLocale); }
uint16_t TDataFile::GetUserMajorVersion() const { return U16(data_header::kUserMajor); }
uint16_t TDataFile::GetUserMinorVersion() const { return U16(data_header::kUserMinor); }

std::string TDataFile::GetDescription() const {
  // The length byte comes from the file and could be as high as 255; the cap keeps the read inside
  // the description.
  const size_t length = std::min<size_t>(header_[data_header::kDescription], kDescriptionCapacity);
  return std::string(reinterpret_cast<const char*>(header_.data() + data_header::kDescription + 1), length);
}

double TDataFile::GetLastUpdate() const {
  return LoadLEDouble(header_.data() + data_header::kLastUpdate) + kLastUpdateBias;
}

bool TDataFile::IsEncrypted() const { return header_[data_header::kEncrypted] == 1; }

TMD5Digest TDataFile::GetPasswordCheck() const {
  TMD5Digest check;
  std::memcpy(check.data(), header_.data() + data_header::kPasswordCheck, check.size());
  return check;
}

void TDataFile::SetRecordCount(uint32_t count) {
  if (count == GetRecordCount()) return;
  SetU32(data_header::kRecordCount, count);
  SetHeaderChanged();
}

void TDataFile::SetLastRecordID(uint32_t id) {
  if (id == GetLastRecordID()) return;
  SetU32(data_header::kLastRecordID, id);
  SetHeaderChanged();
}

void TDataFile::SetLastAutoIncValue(uint32_t value) {
  if (value == GetLastAutoIncValue()) return;
  SetU32(data_header::kLastAutoInc, value);
  SetHeaderChanged();
}

void TDataFile::SetCountersWrapped(uint8_t bits) {
  if (bits == GetCountersWrapped()) return;
  header_[data_header::kCountersWrapped] = bits;
  SetHeaderChanged();
}

void TDataFile::SetFirstFreeSlot(uint32_t slot) {
  // Compares with the raw header value, not GetFirstFreeSlot, which gives the next slot for an
  // empty chain and would hide the difference between that and a stored link.
  if (slot == U32(data_header::kFirstFreeSlot)) return;
  SetU32(data_header::kFirstFreeSlot, slot);
  SetHeaderChanged();
}

void TDataFile::IncRecordCount() {
  SetU32(data_header::kRecordCount, GetRecordCount() + 1);
  SetHeaderChanged();
}

// Needs a count above 0: the value is unsigned, and 0 - 1 would give 4294967295.
void TDataFile::DecRecordCount() {
  SetU32(data_header::kRecordCount, GetRecordCount() - 1);
  SetHeaderChanged();
}

// The counter moves before the ID is returned, so calls in a row give different IDs: after 41 come
// 42 and 43.
uint32_t TDataFile::NewRecordID() {
  const uint32_t id = NextCounterValue(GetLastRecordID());
  SetU32(data_header::kLastRecordID, id);
  SetHeaderChanged();
  return id;
}

// ResetToEmpty leaves this counter as it is, so revisions go on rising after a table is emptied.
uint32_t TDataFile::NewBlobRevision() {
  const uint32_t revision = NextCounterValue(GetLastBlobRevision());
  SetU32(data_header::kLastBlobRevision, revision);
  SetHeaderChanged();
  return revision;
}

// A result above GetLastSlot means no freed slot is left and the file must grow: with 10 slots and
// an empty chain it is 11.
uint32_t TDataFile::GetFirstFreeSlot() const {
  const uint32_t first = U32(data_header::kFirstFreeSlot);
  return first != 0 ? first : GetNextSlot();
}

// ---- locks ----

bool TDataFile::LockByte(int64_t offset, bool lock) {
  // A negative offset cast to unsigned would name a byte near the far end of the 64-bit range, so
  // it counts as refused.
  if (offset < 0) return false;
  return lock ? LockRange(uint64_t(offset), 1) : UnlockRange(uint64_t(offset), 1);
}

bool TDataFile::RecordLockByte(int32_t slot, bool lock) {
  const TLockLayout& layout = Engine().LockLayout;
  // The range is checked before any lock call, since a number outside it would reach a byte that
  // is not a record lock; slot 0 would be the lock top itself.
  return slot >= 1 && slot <= layout.MaxRecordCount && LockByte(layout.DataFileTop - slot, lock);
}

bool TDataFile::RecordRun(int32_t first, int32_t count, bool lock) {
  const TLockLayout& layout = Engine().LockLayout;
  if (first < 1 || count < 1 || count > layout.MaxRecordCount - first + 1) return false;
  // Higher slots have lower bytes, so the range starts at the last slot's byte. With a lock top of
  // 1000, slots 5 to 8 give start 992 and length 4: bytes 992 to 995.
  const auto start = uint64_t(layout.DataFileTop - first - (count - 1));
  return lock ? LockRange(start, uint64_t(count)) : UnlockSpan(start, uint64_t(count));
}

bool TDataFile::AllRecordsRange(bool lock) {
  const TLockLayout& layout = Engine().LockLayout;
  if (layout.RecordLockSpan <= 0) return false;
  // With a lock top of 1000 and a span of 100 this covers bytes 900 to 999, slot 1 being at 999.
  // It overlaps the bytes RecordLockByte takes, which is what sets a whole-table lock against
  // single record locks.
  const auto start = uint64_t(layout.DataFileTop - layout.RecordLockSpan);
  const auto length = uint64_t(layout.RecordLockSpan);
  return lock ? LockRange(start, length) : UnlockRange(start, length);
}

bool TDataFile::SemaphoreByte(int32_t number, bool lock) {
  const TLockLayout& layout = Engine().LockLayout;
  // Semaphores count down from their own base in the same way, so number 0 and numbers above the
  // limit are refused.
  return number >= 1 && number <= layout.SemaphoreLimit && LockByte(layout.SemaphoreBase - number, lock);
}

// ---- cipher ----

void TDataFile::EncipherImage(std::span<uint8_t> image) {
  // Depends on the header being read or filled in beforehand, as the encrypted mark comes from
  // there. The length should be a multiple of 8, which rounded record sizes and 768-byte
  // definitions are.
  if (IsEncrypted()) Table().EncryptBuffer(image);
}

void TDataFile::DecipherImage(std::span<uint8_t> image) {
  if (IsEncrypted()) Table().DecryptBuffer(image);
}

}  // namespace tavrix

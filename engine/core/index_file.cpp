// TIndexFile: header values, descriptors, and the installing and removing of index definitions.
#include "engine/core/index_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_file.h"
#include "engine/core/index_page.h"
#include "engine/lib/char_classes.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/text_utils.h"
#include "engine/os/name_fold.h"

namespace tavrix {

namespace {

// Holds the index file's header values and its 32 descriptors in memory and moves the descriptor
// block between memory and disk. Reading the header leads on to ReadDescriptors, which deciphers
// the block and fills the slots; WriteDescriptors does the reverse when forced or when something
// changed. Adding, installing and deleting definitions edit the slots together with the page
// numbers and the count in the header, then mark both parts changed. These edits also renew a
// stamp, so whoever keeps data derived from the descriptors can tell that it is out of date.
constexpr uint32_t kDescriptorBlockSize = kIndexSlotCount * kIndexDescriptorSize;

// Shared by all index files of the process, so two files never draw the same stamp; atomic because
// files may be used from different threads.
std::atomic<uint64_t> last_descriptors_stamp{0};

}  // namespace

TIndexFile::TIndexFile(TDataEngine& engine, TTableFileOwner& table, TDataFile& data) : TChainedFile(engine, table, data) {
  RestampDescriptors();
}

// fetch_add returns the value before the addition, so the first stamp given out is 1 and 0 stays
// unused.
void TIndexFile::RestampDescriptors() { descriptors_stamp_ = last_descriptors_stamp.fetch_add(1) + 1; }

// An exception that left a destructor would end the program, so a failing Close is swallowed here.
// Callers that need to know of the failure must call Close themselves.
TIndexFile::~TIndexFile() {
  try {
    Close();
  } catch (...) {
  }
}

void TIndexFile::Open() { TChainedFile::Open(); }

// A count above 30 is refused before the descriptors are read, since the count decides which slots
// hold definitions.
void TIndexFile::AfterHeaderRead() {
  if (GetSecondaryIndexCount() > kMaxSecondaryIndexCount) RaiseFileError(TAVRIX_HEADERCORRUPT);
  ReadDescriptors();
}

void TIndexFile::ClearKindState() {
  for (TIndexDescriptor& descriptor : descriptors_) descriptor.Bytes.fill(0);
  descriptors_changed_ = false;
  RestampDescriptors();
}

void TIndexFile::ResetToEmpty() {
  TChainedFile::ResetToEmpty();
  // Clears both page arrays in one step: 2 x 4 x 32 = 256 bytes from offset 34 up to 289. This
  // relies on the parameter pages (offset 162) following directly on the 128 bytes of root pages.
  std::memset(header_.data() + index_header::kRootPages, 0, 2 * 4 * kIndexSlotCount);
  MarkHeaderChanged();
}

bool TIndexFile::ItemSizeAllowed(uint32_t disk_size) const {
  return disk_size >= uint32_t(kMinIndexPageSize) && disk_size <= uint32_t(kMaxIndexPageSize);
}

// ---- answers to the cache ----

std::unique_ptr<TBuffer> TIndexFile::NewBuffer() { return std::make_unique<TPage>(*this); }

void TIndexFile::RaiseBuffersCorrupt() const { RaiseFileError(TAVRIX_INDEXCORRUPT); }

bool TIndexFile::KeepLonger(const TBuffer& buffer) const {
  // The cast holds because NewBuffer creates nothing but TPage objects for this file.
  const TPage& page = static_cast<const TPage&>(buffer);
  return page.IsNode() && page.GetKeyCount() > 0;
}

int32_t TIndexFile::GetMaxBufferCount() const {
  const TDataEngine& engine = Engine();
  return MaxBufferCountFor(engine.MaxTableIndexBufferSize, engine.MaxTableIndexBufferCount, sizeof(TPage));
}

int64_t TIndexFile::CacheByteLimit() const { return Engine().MaxTableIndexBufferSize; }

// Capped before the cast, so an oversized value from the data header cannot turn negative.
int32_t TIndexFile::GetItemDiskSize() const { return int32_t(std::min<uint32_t>(DataFile().GetIndexPageSize(), INT32_MAX)); }

int32_t TIndexFile::WalkReadAheadCount() const {
  constexpr int32_t kWalkReadAheadBytes = 32 << 10;
  const int32_t page_size = GetItemDiskSize();
  // Pages of 4096 bytes give 32768 / 4096 = 8. The test for a page size of 0 avoids a division by
  // zero.
  return page_size > 0 ? std::max(kWalkReadAheadBytes / page_size, 1) : 1;
}

// ---- header values ----

void TIndexFile::CheckIndexNumber(int32_t index) const {
  if (index < 0 || index >= kIndexSlotCount) RaiseBuffersCorrupt();
}

void TIndexFile::SetHeaderU32(uint32_t at, uint32_t value) {
  // Writing the value already there leaves the header unmarked, which spares a needless header
  // write.
  if (U32(at) == value) return;
  SetU32(at, value);
  MarkHeaderChanged();
}

uint32_t TIndexFile::GetRootPage(int32_t index) const {
  CheckIndexNumber(index);
  return U32(index_header::kRootPages + 4 * uint32_t(index));
}

void TIndexFile::SetRootPage(int32_t index, uint32_t page) {
  CheckIndexNumber(index);
  SetHeaderU32(index_header::kRootPages + 4 * uint32_t(index), page);
}

uint32_t TIndexFile::GetParamsPage(int32_t index) const {
  CheckIndexNumber(index);
  return U32(index_header::kParamsPages + 4 * uint32_t(index));
}

void TIndexFile::SetParamsPage(int32_t index, uint32_t page) {
  CheckIndexNumber(index);
  SetHeaderU32(index_header::kParamsPages + 4 * uint32_t(index), page);
}

void TIndexFile::SetSecondaryIndexCount(uint8_t count) {
  if (count == GetSecondaryIndexCount()) return;
  header_[index_header::kSecondaryCount] = count;
  MarkHeaderChanged();
}

bool TIndexFile::DefinitionsLost() const {
  return LoadLE32(header_.data() + index_header::kDefinitionsLost) == index_header::kDefinitionsLostMark;
}

void TIndexFile::SetDefinitionsLost(bool lost) {
  if (lost == DefinitionsLost()) return;
  StoreLE32(header_.data() + index_header::kDefinitionsLost, lost ? index_header::kDefinitionsLostMark : 0);
  MarkHeaderChanged();
}

// ---- descriptors ----

bool TIndexFile::IsDefaultPrimaryIndex() const { return descriptors_[0].FieldNumber(0) == kRecordIDFieldNumber; }

const TIndexDescriptor& TIndexFile::GetDescriptor(int32_t index) const {
  CheckIndexNumber(index);
  return descriptors_[size_t(index)];
}

// Needed after direct SetU32 calls, slot edits and writes into header_, none of which mark
// anything by themselves.
void TIndexFile::MarkAllChanged() {
  MarkHeaderChanged();
  descriptors_changed_ = true;
  RestampDescriptors();
}

// The root is set to 0 because a tree built under the old definition has keys that do not fit the
// new one. The parameter page is left alone; the Add methods clear it themselves. The caller must
// have checked the index number.
void TIndexFile::InstallDefinition(int32_t index, const TIndexDescriptor& descriptor) {
  descriptors_[size_t(index)].AssignDefinition(descriptor);
  SetU32(index_header::kRootPages + 4 * uint32_t(index), 0);
  MarkAllChanged();
}

void TIndexFile::SetIndexDescriptor(int32_t index, const TIndexDescriptor& descriptor) {
  CheckIndexNumber(index);
  InstallDefinition(index, descriptor);
}

// The root page stays, so the existing tree remains in use under the new name and field numbers.
// No header value changes, hence only the descriptors are marked.
void TIndexFile::UpdateDescriptor(int32_t index, const TIndexDescriptor& descriptor) {
  CheckIndexNumber(index);
  descriptors_[size_t(index)].AssignNameAndFields(descriptor);
  descriptors_changed_ = true;
  RestampDescriptors();
}

// The count is one byte and could reach 255, so it is checked before the loop reads that many
// field numbers. A number without a field definition passes here; only BLOB fields are refused.
void TIndexFile::CheckKeyFields(const TIndexDescriptor& descriptor, const std::string& index_name) {
  if (descriptor.KeyFieldCount() > kMaxKeyFieldCount) RaiseFileError(TAVRIX_INDEXLIMIT);
  for (int32_t i = 0; i < descriptor.KeyFieldCount(); ++i) {
    const TFieldDefinition* field = DataFile().FindFieldDefinition(descriptor.FieldNumber(i));
    if (field && field->Type() == FLD_BLOB) {
      TEngineErrorContext context;
      context.ErrorTableName = GetDisplayName();
      context.ErrorFieldName = field->Name();
      context.ErrorIndexName = index_name;
      Engine().RaiseError(TAVRIX_SEARCHCOLREQD, context);
    }
  }
}

void TIndexFile::AddPrimaryIndex(const TIndexDescriptor& descriptor) {
  // Key length 0 means that the slot is still zeroed. A primary index whose first key field is
  // RecordID counts as the default one and may be replaced.
  if (descriptors_[0].KeyLength() != 0 && !IsDefaultPrimaryIndex()) RaiseFileError(TAVRIX_PRIMARYKEYREDEFINE);
  CheckKeyFields(descriptor, "Primary");
  // Works on a copy, because the stored primary index has no name and is unique whatever the
  // caller passed.
  TIndexDescriptor primary = descriptor;
  primary.SetName("");
  primary.SetUnique(true);
  InstallDefinition(0, primary);
  SetU32(index_header::kParamsPages, 0);
  SetDefinitionsLost(false);
}

void TIndexFile::AddSecondaryIndex(const TIndexDescriptor& descriptor) {
  const int32_t count = GetSecondaryIndexCount();
  if (count >= kMaxSecondaryIndexCount || descriptor.KeyFieldCount() > kMaxKeyFieldCount)
    RaiseFileError(TAVRIX_INDEXLIMIT);
  const std::string name = descriptor.Name();
  TEngineErrorContext context;
  context.ErrorTableName = GetDisplayName();
  context.ErrorIndexName = name;
  if (name.empty()) Engine().RaiseError(TAVRIX_INDEXNAMEREQUIRED, context);
  // Blanks around a name do not make it another one: the first character is the trimmed name's.
  const std::string trimmed = TrimBlanks(name);
  if (trimmed.empty() || !IsIdentStartChar(trimmed[0])) Engine().RaiseError(TAVRIX_INVALIDINDEXNAME, context);
  for (int32_t i = 1; i <= count; ++i)
    if (CompareShortTextNoCase(TrimBlanks(descriptors_[size_t(i)].Name()), trimmed) == 0)
      Engine().RaiseError(TAVRIX_INDEXEXISTS, context);
  // The last check before anything is changed, so an error up to here leaves the file's
  // definitions as they were.
  CheckKeyFields(descriptor, name);
  // Secondary indexes fill the slots without gaps: with two present, the new one goes to slot 3.
  const int32_t slot = count + 1;
  header_[index_header::kSecondaryCount] = uint8_t(slot);
  InstallDefinition(slot, descriptor);
  SetU32(index_header::kParamsPages + 4 * uint32_t(slot), 0);
  SetDefinitionsLost(false);
}

void TIndexFile::DeleteDescriptor(int32_t index, bool remove) {
  CheckIndexNumber(index);
  if (remove && index >= 1 && index <= kMaxSecondaryIndexCount) {
    // Moves every later slot down with its root and parameter page, so each definition keeps its
    // own tree. The last step copies slot 30 to 29; slot 31, the full-text index, never moves.
    // Deleting index 1 of 3 turns indexes 2 and 3 into 1 and 2.
    for (int32_t i = index; i < kMaxSecondaryIndexCount; ++i) {
      descriptors_[size_t(i)] = descriptors_[size_t(i) + 1];
      SetU32(index_header::kRootPages + 4 * uint32_t(i), GetRootPage(i + 1));
      SetU32(index_header::kParamsPages + 4 * uint32_t(i), GetParamsPage(i + 1));
    }
    descriptors_[kMaxSecondaryIndexCount].Bytes.fill(0);
    SetU32(index_header::kRootPages + 4 * kMaxSecondaryIndexCount, 0);
    SetU32(index_header::kParamsPages + 4 * kMaxSecondaryIndexCount, 0);
    const uint8_t count = GetSecondaryIndexCount();
    // The test keeps a count of 0 from wrapping round to 255.
    if (count > 0) header_[index_header::kSecondaryCount] = uint8_t(count - 1);
  } else if (index > 0) {
    // Reached without remove, or for slot 31: the definition stays and only its tree is let go.
    SetU32(index_header::kRootPages + 4 * uint32_t(index), 0);
  } else if (!IsDefaultPrimaryIndex()) {
    SetU32(index_header::kRootPages, 0);
    descriptors_[0] = TIndexDescriptor::DefaultPrimary();
  }
  MarkAllChanged();
}

bool TIndexFile::IndexNameExists(std::string_view name) const {
  const int32_t count = std::min<int32_t>(GetSecondaryIndexCount(), kMaxSecondaryIndexCount);
  // Starts at slot 0, whose name is normally empty, so an empty name is reported as existing.
  for (int32_t i = 0; i <= count; ++i)
    if (CompareShortTextNoCase(descriptors_[size_t(i)].Name(), name) == 0) return true;
  return false;
}

void TIndexFile::ReadDescriptors() {
  std::vector<uint8_t> block(kDescriptorBlockSize);
  uint32_t got = 0;
  {
    // The inner scope ends the file access right after the read, before the block is deciphered.
    TFileAccess access(*this);
    Seek(kSeekFromStart, kTableHeaderSize);
    got = Read(block.data(), kDescriptorBlockSize, true);
  }
  // A short block is refused before any slot is touched.
  if (got < kDescriptorBlockSize) RaiseFileError(TAVRIX_HEADERCORRUPT);
  DecipherImage(block);
  const int32_t count = std::min<int32_t>(GetSecondaryIndexCount(), kMaxSecondaryIndexCount);
  bool changed = false;
  for (int32_t i = 0; i < kIndexSlotCount; ++i) {
    TIndexDescriptor& descriptor = descriptors_[size_t(i)];
    // Slots beyond the count become zero whatever the file holds there, so leftover bytes in them
    // neither appear as definitions nor count as a change.
    std::array<uint8_t, kIndexDescriptorSize> bytes{};
    if (i <= count || i == kFullTextIndexNumber)
      std::memcpy(bytes.data(), block.data() + size_t(i) * kIndexDescriptorSize, kIndexDescriptorSize);
    changed = changed || bytes != descriptor.Bytes;
    descriptor.Bytes = bytes;
  }
  descriptors_changed_ = false;
  // Rereading the same bytes keeps the stamp, so data derived from the descriptors stays usable.
  if (changed) RestampDescriptors();
}

bool TIndexFile::WriteDescriptors(bool force) {
  if (!force && !descriptors_changed_) return false;
  std::vector<uint8_t> block(kDescriptorBlockSize, 0);
  const int32_t count = std::min<int32_t>(GetSecondaryIndexCount(), kMaxSecondaryIndexCount);
  for (int32_t i = 0; i < kIndexSlotCount; ++i)
    if (i <= count || i == kFullTextIndexNumber)
      std::memcpy(block.data() + size_t(i) * kIndexDescriptorSize, descriptors_[size_t(i)].Bytes.data(),
                  kIndexDescriptorSize);
  // Enciphers the local copy only; descriptors_ must stay readable in memory. The block is 32 x
  // 768 = 24,576 bytes and ends where the pages begin, at 512 + 24,576 = 25,088.
  EncipherImage(block);
  WriteAt(kTableHeaderSize, block.data(), kDescriptorBlockSize);
  if (Table().FlushEachWrite()) Flush();
  // Cleared last: if the write or the flush throws, the mark remains and a later call writes the
  // block again.
  descriptors_changed_ = false;
  return true;
}

}  // namespace tavrix

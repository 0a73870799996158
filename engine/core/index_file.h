// The index file of a table: header, 32 index descriptors and the pages of every index's
// B+-tree. All integers are little-endian.
//
//   offset 0        header, 512 bytes
//   offset 512      descriptor block: 32 slots of 768 bytes (TIndexDescriptor); slot i holds
//                   index i: 0 the primary index, 1..30 the secondary indexes (dense),
//                   31 the full-text index ("Sys Text")
//   offset 25,088   pages (TPage), page p (p >= 1) at 25,088 + (p - 1) x page size
//
// Header (the shared part is TChainedFile's):
//   0    u32        change counter
//   8    u8         version, 6
//   9    16         signature digest
//   25   u32        first free page (0 = none)
//   29   u32        next page (page count + 1)
//   33   u8         secondary index count, 0..30
//   34   32 x u32   root page of each index (0 = empty index)
//   162  32 x u32   parameter page of each index (index 31: the full-text parameters)
//   290  u8         changed mark, written as it stands and ignored when read
//   291  221        reserved, 0
//
// The page size and the encryption come from the data header. In an encrypted table the
// header, the descriptor block (one buffer) and every page are enciphered whole.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/chained_file.h"
#include "engine/core/index_descriptor.h"
#include "engine/core/structure_log.h"

namespace tavrix {

inline constexpr uint64_t kIndexPagesStart = 25088;
inline constexpr int32_t kMinIndexPageSize = 1024;
inline constexpr int32_t kMaxIndexPageSize = 16384;

namespace index_header {
inline constexpr uint32_t kSecondaryCount = 33;
inline constexpr uint32_t kRootPages = 34;
inline constexpr uint32_t kParamsPages = 162;
inline constexpr uint32_t kChangedMark = 290;
// The four bytes "LOST" when the file was made anew because it was missing: the index
// definitions it held are lost. Cleared when an index is defined again. (Reserved bytes, 0 in
// every other file; four of them, so that stray damage does not set the mark.)
inline constexpr uint32_t kDefinitionsLost = 291;
inline constexpr uint32_t kDefinitionsLostMark = 0x54534F4C;
}  // namespace index_header

class TIndexFile : public TChainedFile {
 public:
  TIndexFile(TDataEngine& engine, TTableFileOwner& table, TDataFile& data);
  ~TIndexFile() override;

  // Opens and reads the header (see TChainedFile::Open) and the descriptors; a secondary
  // count above 30 raises 8961.
  void Open() override;
  // Keeps the descriptors; every root and parameter page becomes 0.
  void ResetToEmpty() override;

  // ---- answers to the cache ----
  std::unique_ptr<TBuffer> NewBuffer() override;
  [[noreturn]] void RaiseBuffersCorrupt() const override;
  int32_t GetMaxBufferCount() const override;
  // The index cache setting counts the pages as held, unpacked.
  int64_t CacheByteLimit() const override;
  // A page's entries are held unpacked, at about twice their packed size.
  int32_t HeldSizeFactor() const override { return 2; }
  int32_t GetItemDiskSize() const override;
  int32_t GetItemSize() const override { return GetItemDiskSize() - int32_t(kPageHeaderSizeBytes); }
  uint64_t GetDataStartOffset() const override { return kIndexPagesStart; }
  int32_t MruSearchDepth() const override { return 2; }
  int32_t BufferListGrowth() const override { return 4; }
  // Leaves a rebuild wrote one after the other: a walk reads 32 KiB of them at once.
  int32_t WalkReadAheadCount() const override;
  // Inner pages (root included) stay while they hold at most three quarters of the cache.
  bool KeepLonger(const TBuffer& buffer) const override;
  int32_t KeptBufferLimit(int32_t buffer_limit) const override { return buffer_limit * 3 / 4; }
  uint32_t HeaderChangedMarkOffset() const override { return index_header::kChangedMark; }

  // ---- header values (index 0..31) ----
  uint32_t GetRootPage(int32_t index) const;
  void SetRootPage(int32_t index, uint32_t page);
  uint32_t GetParamsPage(int32_t index) const;
  void SetParamsPage(int32_t index, uint32_t page);
  uint32_t GetFirstFreePage() const { return GetFirstFreeItem(); }
  void SetFirstFreePage(uint32_t page) { SetFirstFreeItem(page); }
  uint8_t GetSecondaryIndexCount() const { return header_[index_header::kSecondaryCount]; }
  void SetSecondaryIndexCount(uint8_t count);
  bool DefinitionsLost() const;
  void SetDefinitionsLost(bool lost);

  // ---- descriptors ----
  bool IsDefaultPrimaryIndex() const;
  const TIndexDescriptor& GetDescriptor(int32_t index) const;
  // Installs a definition in slot i; the index is emptied (root 0).
  void SetIndexDescriptor(int32_t index, const TIndexDescriptor& descriptor);
  // Copies name, key field numbers and their descending flags only.
  void UpdateDescriptor(int32_t index, const TIndexDescriptor& descriptor);
  // 9993 when a primary index other than the default one exists, 9487 for more than 128 key
  // fields, 12292 for a BLOB key field. Nothing changes on an error.
  void AddPrimaryIndex(const TIndexDescriptor& descriptor);
  // 9487 (30 indexes, or more than 128 key fields), 10010 (no name), 10022 (name not starting
  // with a letter, '_' or a byte 128-254), 10027 (name taken, ignoring case and blanks), 12292.
  void AddSecondaryIndex(const TIndexDescriptor& descriptor);
  // remove and 1 <= i <= 30: the later indexes move down a slot. Otherwise the index is
  // emptied (index 0 also becomes the default primary index unless it is one already).
  void DeleteDescriptor(int32_t index, bool remove);
  // Whether `name` is the name (ignoring case) of index 0..secondary count.
  bool IndexNameExists(std::string_view name) const;
  void ReadDescriptors();
  // When forced or changed: writes the block (flushing under ForceBufferFlush); true when written.
  bool WriteDescriptors(bool force);
  bool DescriptorsChanged() const { return descriptors_changed_; }
  // Changes whenever the descriptors in memory may have changed (a definition installed,
  // updated or removed, other bytes read from the file, a repair, an open); no two files, nor
  // one file before and after such a change, share a value.
  uint64_t DescriptorsStamp() const { return descriptors_stamp_; }

  // ---- header verification and repair ----
  // Raises 8961 at the first rule the header or a descriptor breaks.
  void VerifyStructure();
  // Logs one line per problem; unless `verify_only`, mends them in memory and marks header
  // and descriptors changed. True when nothing was wrong.
  bool RepairStructure(const TStructureLog& log, bool verify_only);

 protected:
  bool ItemSizeAllowed(uint32_t disk_size) const override;
  void AfterHeaderRead() override;
  void ClearKindState() override;

 private:
  static constexpr uint32_t kPageHeaderSizeBytes = 13;
  void CheckIndexNumber(int32_t index) const;
  void CheckKeyFields(const TIndexDescriptor& descriptor, const std::string& index_name);
  void InstallDefinition(int32_t index, const TIndexDescriptor& descriptor);
  void SetHeaderU32(uint32_t at, uint32_t value);
  void MarkAllChanged();

  // Gives descriptors_ a new stamp.
  void RestampDescriptors();

  std::array<TIndexDescriptor, kIndexSlotCount> descriptors_{};
  bool descriptors_changed_ = false;
  uint64_t descriptors_stamp_ = 0;
};

}  // namespace tavrix

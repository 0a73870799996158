// TChainedFile: what the index file and the BLOB file share. Both keep numbered items (pages,
// blocks) after their own area, link unused items into a free chain, are sized and enciphered
// by the table's data file, and start with the same header fields:
//
//   0    u32   change counter (raised by every header write and TouchHeader)
//   4    4     reserved, 0
//   8    u8    version, 6
//   9    16    MD5 digest of the signature of the engine that made the file
//   25   u32   first free item (head of the free chain; 0 = none)
//   29   u32   next item (item count + 1)
//
// For an encrypted table the header and every item are enciphered whole.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/buffered_file.h"

namespace tavrix {

class TDataFile;

namespace chained_header {
inline constexpr uint32_t kVersion = 8;
inline constexpr uint32_t kSignature = 9;
inline constexpr uint32_t kFirstFree = 25;
inline constexpr uint32_t kNextItem = 29;
}  // namespace chained_header

class TChainedFile : public TBufferedFile {
 public:
  // `data` is the table's data file, opened first; it must outlive this file.
  TChainedFile(TDataEngine& engine, TTableFileOwner& table, TDataFile& data);

  TDataFile& DataFile() const { return data_; }

  // Opens the file and reads its header: an older version the engine knows 12035, another
  // version or a foreign signature 12036, an item size that the data header cannot mean 8961.
  void Open() override;
  // A new empty file: version 6, the engine's signature, next item 1; header changed.
  void CreateNew() override;
  // Cuts the items; next item 1, counter and first free item 0.
  void ResetToEmpty() override;

  // ---- answers to the cache ----
  // 9479 when one more item would pass the engine's maximum file size.
  void CheckCanGrow() override;
  void IncSlotCount() override;
  int32_t GetLastSlot() const override;
  bool HeaderEnciphered() const override;

  uint8_t GetVersion() const { return header_[chained_header::kVersion]; }
  uint32_t GetNextItem() const;
  // The head of the free chain, or the next item when the chain is empty.
  uint32_t GetFirstFreeItem() const;
  // Header changed only when the value differs.
  void SetFirstFreeItem(uint32_t item);
  // 0, or 1..last item when the file has items.
  bool IsValidItemNumber(uint32_t item) const;

  // The table's cipher over an item or block image in place (nothing for a plain table).
  void EncipherImage(std::span<uint8_t> image);
  void DecipherImage(std::span<uint8_t> image);

 protected:
  // The item size range the data header must give for the file to open.
  virtual bool ItemSizeAllowed(uint32_t disk_size) const = 0;
  // Called after the header was read at open, before the cache is sized.
  virtual void AfterHeaderRead() {}
  // Called after the header was cleared by Open and CreateNew.
  virtual void ClearKindState() {}
  // max(min(size limit div (item size + buffer object), count limit), 1).
  int32_t MaxBufferCountFor(int64_t size_limit, int64_t count_limit, size_t buffer_object_size) const;
  void SetU32(uint32_t at, uint32_t value);
  uint32_t U32(uint32_t at) const;

 private:
  TDataFile& data_;
};

}  // namespace tavrix

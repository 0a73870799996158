// The write-back cache of the three table files (data, index, BLOB).
//
// A table file is a 512-byte header at offset 0, whatever a file kind keeps after it, and
// then fixed-size items numbered from 1: item n starts at GetDataStartOffset() +
// (n - 1) x GetItemDiskSize(). TBufferedFile caches items as TBuffer objects:
//
//   - GetBuffer hands out an item pinned; its user unpins it (UnpinBuffer, TBufferPin) when
//     done. A pinned buffer is never recycled, reloaded or written by room-making.
//   - A miss reads a run of adjacent items with one read (read-ahead in the direction of
//     travel, as many as the file kind allows), keeping cached dirty or pinned items as they are.
//   - The cache holds at most GetMaxBufferCount() buffers (bounded in bytes by the engine's
//     settings), or the minimum a private table being built asks for (SetMinBufferCount).
//     When full, the least recently used clean, unpinned buffer is recycled; when there is
//     none, dirty buffers are written first, and inside a transaction (where dirty buffers
//     stay until commit), or in a change written back whole at its end while the cache
//     holds less than the spill size, the cache grows by BufferListGrowth(), or by half its
//     size when that is more, instead (up to the spill size, when the transaction spills).
//   - Items a range walk reads (SetColdReads) hold at most three quarters of the cache; past
//     that share the walk recycles its own items instead. A walk's miss on the item after the
//     one asked for before reads the items after it too (WalkReadAheadCount), kept in the
//     read-ahead block.
//   - Inside a transaction, once the cache holds more than the owner's spill size (times
//     HeldSizeFactor: items count at their size on disk), its least recently used dirty
//     buffers (about half of what it holds) go to a private unnamed spill file (each item
//     keeps its place there) and become clean; the cache may hold up to the spill size
//     meanwhile, whatever its own byte budget. A miss on a spilled item reads it
//     back from there. The commit's write-back writes them with the dirty buffers; freeing the
//     buffers (a rollback) forgets them.
//   - WriteDirtyBuffers writes dirty items in file order, one write per run of adjacent
//     numbers (per MiB of a longer run). It never flushes the OS buffers.
//   - Buffers are found by number in a hash map; write-backs sort the dirty ones.
//
// Headers: each kind keeps its 512-byte header image here. Its change counter is the u32 at
// offset 0 (little-endian); a kind names the byte of its changed mark and whether the header
// is enciphered. Header values change in memory and mark the header changed; WriteHeader
// writes a changed (or forced) header with the counter raised by one.
//
// A buffered file belongs to one shared open table (TTableFileOwner) and is used by that
// table's session thread only; the shared file's critical section brackets each I/O.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/engine_file.h"
#include "engine/core/md5.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

class TBufferedFile;
class TDataCursor;

// Header image size of every table file.
inline constexpr uint32_t kTableHeaderSize = 512;

// Read-ahead directions of GetBuffer: 0 none, 1 forward, 3 nearby; any other value backward.
inline constexpr uint8_t kReadNoDirection = 0;
inline constexpr uint8_t kReadForward = 1;
inline constexpr uint8_t kReadBackward = 2;
// An item wanted alone whose neighbours may be asked for soon (a join's records found by key):
// read with the block of items around it, which is kept aside; a buffer is made only for each
// item asked for.
inline constexpr uint8_t kReadNearby = 3;

// What a table file needs of the shared open table that owns it. The defaults describe a
// table outside a transaction with no session settings and no cipher.
class TTableFileOwner {
 public:
  virtual ~TTableFileOwner() = default;

  // The name errors of the table's files carry.
  virtual std::string GetDisplayName() const = 0;
  virtual bool InTransaction() const { return false; }
  // Outside a transaction: whether the change under way is written back whole when it ends
  // (the table's write lock is held for it alone). A full cache then keeps its dirty items,
  // up to the spill size, rather than writing them ahead of the rest.
  virtual bool ChangeWrittenAtEnd() const { return false; }
  // The session's ForceBufferFlush and StrictChangeDetection settings.
  virtual bool ForceBufferFlush() const { return false; }
  // Whether a write of the file's own (field definitions, index descriptors) flushes at once:
  // under ForceBufferFlush, unless a write-back is under way, which flushes every file it
  // changed at its end.
  virtual bool FlushEachWrite() const { return ForceBufferFlush(); }
  virtual bool StrictChangeDetection() const { return false; }
  // Before a cache miss is read: take the table's read lock for `cursor` and refresh the
  // headers; true when the table changed (its buffers were dropped).
  virtual bool ReadLockTableOnly(TDataCursor* /*cursor*/) { return false; }
  // How many items (1..maximum) of `file` the cursor wants read in one I/O in `direction`.
  virtual int32_t CollectReadAhead(TDataCursor* /*cursor*/, const TBufferedFile& /*file*/, uint8_t /*direction*/,
                                   int32_t /*maximum*/) {
    return 1;
  }
  // The table's cipher over whole 8-byte blocks, the chain restarted for every buffer.
  virtual void EncryptBuffer(std::span<uint8_t> buffer);
  virtual void DecryptBuffer(std::span<uint8_t> buffer);
  // Opening an encrypted table: finds the session password whose check value this is, or
  // raises 10498.
  virtual void CheckPassword(const TMD5Digest& check_value);

  // Inside a transaction, past this many bytes of a file's cache its changed items move to a
  // private spill file made in SpillFolder() (0: they stay in memory until commit).
  virtual uint64_t TransactionSpillSize() const { return 0; }
  virtual std::string SpillFolder() const { return {}; }

  // Before `length` bytes of `file` from `offset` on are overwritten (with `image`, when
  // given) or cut away in place.
  virtual void BeforeInPlaceWrite(TBufferedFile& /*file*/, uint64_t /*offset*/, uint64_t /*length*/,
                                  const uint8_t* /*image*/) {}

  // Set by every header or buffer write since the table's files were opened.
  bool Written() const { return written_; }
  void SetWritten(bool written = true) { written_ = written; }

 private:
  bool written_ = false;
};

// An allocator whose value-less construction leaves bytes as they are: a vector sized with
// resize(n) alone is not zero-filled first.
template <typename T>
struct TUnfilledAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = TUnfilledAllocator<U>;
  };
  TUnfilledAllocator() = default;
  template <typename U>
  TUnfilledAllocator(const TUnfilledAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... TArgs>
  void construct(U* at, TArgs&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<TArgs>(args)...);
  }
};

// Bytes that a resize leaves unset: for areas whose every byte used is written first.
using TUnfilledBytes = std::vector<uint8_t, TUnfilledAllocator<uint8_t>>;

// One cached item of a table file: a record slot, an index page or a BLOB block.
class TBuffer {
 public:
  // Sized to the owner's item size, zero-filled.
  explicit TBuffer(TBufferedFile& owner) : TBuffer(owner, true) {}
  virtual ~TBuffer();
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // Copies the other buffer's dirty flag, number and the smaller size of data.
  virtual void Assign(const TBuffer& other);
  // Copies Size() bytes in; marks the buffer dirty.
  virtual void SetData(const uint8_t* bytes);
  // Copies Size() bytes out.
  virtual void GetData(uint8_t* bytes) const;
  // Zero-fills the data; clean. `kind` prepares an index page for that index.
  virtual void Clear(uint8_t kind);
  // As Clear at the owner's item size, for a buffer that LoadFromDiskImage fills next (or that
  // is dropped): a kind whose load sets every byte leaves them unset here.
  virtual void ClearForLoad(uint8_t kind);
  // Takes the item from its on-disk form (GetItemDiskSize bytes); clean.
  virtual void LoadFromDiskImage(const uint8_t* image);
  // Writes the item's on-disk form, every one of its GetItemDiskSize bytes; clean.
  virtual void SaveToDiskImage(uint8_t* image);
  virtual bool EqualsBuffer(const TBuffer& other) const;
  virtual bool EqualsData(const uint8_t* bytes) const;

  TBufferedFile& Owner() const { return owner_; }
  int32_t Number() const { return number_; }
  void SetNumber(int32_t number) { number_ = number; }
  int32_t Size() const { return static_cast<int32_t>(data_.size()); }
  void SetSize(int32_t size);
  // As SetSize, but bytes added are left unset: for a caller that writes every byte.
  void SetSizeUnfilled(int32_t size);
  // Sizes the data to its capacity, the added bytes unset, and answers the size: for a caller
  // that fills bytes up to it and then sets the size it filled (the held bytes unchanged).
  size_t SizeToCapacity() {
    data_.resize(data_.capacity());
    return data_.size();
  }
  bool Dirty() const { return dirty_; }
  void SetDirty(bool dirty = true);
  uint16_t PinCount() const { return pin_count_; }
  // Read by a walk and not asked for since outside one (TBufferedFile::SetColdReads).
  bool Walked() const { return walked_; }
  void Pin() { ++pin_count_; }
  void Unpin() {
    if (pin_count_ > 0) --pin_count_;
  }
  // The item's working bytes (unpacked, deciphered). Writing through these does not mark
  // the buffer dirty: call SetDirty.
  std::span<uint8_t> Data() { return data_; }
  std::span<const uint8_t> Data() const { return data_; }

 protected:
  // Without `filled` the bytes are left unset: for a kind whose Clear sets what it keeps.
  TBuffer(TBufferedFile& owner, bool filled);
  // Asks the owner's KeepLonger again: for a kind that changes what it answers other than by a
  // load, a clear or a copy (which ask themselves).
  void NoteKept();

 private:
  friend class TBufferedFile;
  // Clean now; a dirty buffer turned clean ends what FindVictim knows of the dirty ones.
  void MakeClean();
  // Dirty now, listed with the owner's dirty buffers.
  void MarkDirty();
  // Clean and out of that list, nothing else changed (a dirty buffer freed).
  void Unlist();
  TBufferedFile& owner_;
  bool dirty_ = false;
  // What the owner's KeepLonger answered when the buffer was last loaded, cleared or changed;
  // counted by the owner while listed. Beside dirty_, in what alignment leaves free: a larger
  // buffer would leave fewer of them in the same cache budget.
  bool kept_ = false;
  // In the owner's recently-used list.
  bool listed_ = false;
  // Its place in the owner's list of dirty buffers while dirty, else -1.
  int32_t dirty_slot_ = -1;
  // Read by a walk (TBufferedFile::SetColdReads), counted by the owner.
  bool walked_ = false;
  uint16_t pin_count_ = 0;
  int32_t number_ = 0;
  std::vector<uint8_t, TUnfilledAllocator<uint8_t>> data_;
  // Recently-used list: toward the head (more recent) and toward the tail.
  TBuffer* newer_ = nullptr;
  TBuffer* older_ = nullptr;
};

// Unpins `buffer` when one is given.
inline void UnpinBuffer(TBuffer* buffer) {
  if (buffer) buffer->Unpin();
}

// Unpins a buffer when the scope ends.
class TBufferPin {
 public:
  explicit TBufferPin(TBuffer* buffer = nullptr) : buffer_(buffer) {}
  ~TBufferPin() { UnpinBuffer(buffer_); }
  TBufferPin(const TBufferPin&) = delete;
  TBufferPin& operator=(const TBufferPin&) = delete;
  TBuffer* get() const { return buffer_; }
  TBuffer* operator->() const { return buffer_; }

 private:
  TBuffer* buffer_;
};

class TBufferedFile : public TEngineFile {
 public:
  // `engine` and `table` must outlive the file.
  TBufferedFile(TDataEngine& engine, TTableFileOwner& table);
  // Frees the buffers unwritten and closes.
  ~TBufferedFile() override;

  TTableFileOwner& Table() const { return table_; }
  std::string GetDisplayName() const override { return table_.GetDisplayName(); }

  // Opens only when not open.
  void Open() override;
  // Frees every buffer without writing it, then closes.
  void Close() override;
  // Frees every buffer, then creates the file.
  void CreateNew() override;
  // A write over the header's bytes other than WriteHeader's leaves its disk image unknown.
  void Write(const void* buffer, uint32_t count) override;

  // ---- the file kind's answers ----
  virtual std::unique_ptr<TBuffer> NewBuffer() = 0;
  [[noreturn]] virtual void RaiseBuffersCorrupt() const = 0;
  // 9479 when the file cannot take another item.
  virtual void CheckCanGrow() = 0;
  // Raises the header's next item number by one.
  virtual void IncSlotCount() = 0;
  virtual int32_t GetMaxBufferCount() const = 0;
  virtual int32_t GetReadAheadCount() const { return 1; }
  // Whether a forward read-ahead keeps the items read along in one block (ReadAheadImage)
  // instead of a buffer each: for items copied out whole, as records are.
  virtual bool KeepsReadAheadRun() const { return false; }
  // Items a walk's miss reads at once when it goes along the file (see SetColdReads).
  virtual int32_t WalkReadAheadCount() const { return 1; }
  virtual int32_t GetItemDiskSize() const = 0;
  virtual int32_t GetItemSize() const = 0;
  virtual uint64_t GetDataStartOffset() const = 0;
  virtual int32_t GetLastSlot() const = 0;
  virtual int32_t MruSearchDepth() const = 0;
  virtual int32_t BufferListGrowth() const = 0;
  // Buffers the file kind would rather keep when room is made (an index's inner pages, which
  // every descent reads), and how many of them may hold the cache; 0: plain least recently used.
  // The answer may change only as the buffer is loaded, cleared or copied (the cache keeps it
  // and its count of such buffers then), or where the buffer's kind calls TBuffer::NoteKept.
  virtual bool KeepLonger(const TBuffer& /*buffer*/) const { return false; }
  // `buffer_limit` is BufferLimit(), taken once per search.
  virtual int32_t KeptBufferLimit(int32_t /*buffer_limit*/) const { return 0; }
  // The cache's budget in bytes of what its buffers hold in memory, where that differs from
  // their size on disk (an index page is held unpacked); 0: the count alone bounds the cache.
  virtual int64_t CacheByteLimit() const { return 0; }
  // About how many times its size on disk an item is held in memory (an index page is held
  // unpacked): the spill size counts items at their size on disk.
  virtual int32_t HeldSizeFactor() const { return 1; }
  // Items the cursor wants read with one miss (at most the read-ahead count); 1 by default.
  virtual int32_t PrefetchForCursor(TDataCursor* cursor, uint8_t direction);
  // What the table's cursor link asks for, within 1 and the read-ahead count.
  int32_t LinkedReadAhead(TDataCursor* cursor, uint8_t direction);
  // Sizes the cache from the settings: room := GetMaxBufferCount, then the read-ahead count.
  virtual void ResetBufferState();
  // Cuts the file back to GetDataStartOffset() (its buffers are dropped; none may be
  // pinned); the kind then resets its counters.
  virtual void ResetToEmpty();

  // ---- header ----
  // Byte of the changed mark in the header image.
  virtual uint32_t HeaderChangedMarkOffset() const = 0;
  // Whether the header is stored enciphered (index and BLOB headers of encrypted tables).
  virtual bool HeaderEnciphered() const { return false; }
  // Reads the 512-byte header (deciphered when stored enciphered); clears the changed mark.
  // A file shorter than a header raises 8961.
  virtual void ReadHeader();
  // When forced or changed: counter + 1 (unless `count` is false), the image written at 0, the
  // mark cleared; true.
  virtual bool WriteHeader(bool force, bool count = true);
  // Counter + 1 and the header marked changed, without writing.
  virtual void TouchHeader();
  // Re-reads the header; true when the change counter moved.
  virtual bool RefreshHeader();
  uint32_t GetChangeCount() const { return LoadLE32(header_.data()); }
  bool HeaderChanged() const { return header_[HeaderChangedMarkOffset()] != 0; }
  void MarkHeaderChanged() { header_[HeaderChangedMarkOffset()] = 1; }
  void CopyHeader(uint8_t* image) const;
  std::span<const uint8_t, kTableHeaderSize> HeaderImage() const { return header_; }
  // The first bytes of the header as this object last read or wrote them on disk (enciphered
  // where the header is stored so): while the file still starts with them, nobody else wrote it.
  uint64_t DiskStamp() const { return disk_stamp_; }
  // The header's bytes as this object last read or wrote them (enciphered where stored so),
  // or null when a write of another kind may have changed them since. Good only while nobody
  // else has written the file since (the caller knows: see TDataTable::UnchangedOnDisk).
  const uint8_t* DiskHeaderImage() const { return disk_header_known_ ? disk_header_.data() : nullptr; }
  void ForgetDiskHeaderImage() {
    disk_header_known_ = false;
    disk_size_ = kUnknownDiskSize;
    ForgetWrittenImages();
  }
  // The on-disk image this object last wrote of the item at `offset` (kept for the items of
  // small write-backs, a few at most), or read alone under the change's own write lock, or
  // null. Good on the same terms as DiskHeaderImage; any other write over the item drops it,
  // and none is given while items have another size. The bytes stay where they are only until
  // this object next writes or keeps images (a write beside the item may move them).
  const uint8_t* WrittenImage(uint64_t offset) const {
    if (written_runs_.empty() || written_image_size_ != GetItemDiskSize()) return nullptr;
    return KeptImage(offset);
  }
  // The file's length as a journal last measured it, followed through this object's writes
  // since, or kUnknownDiskSize. Good on the same terms as DiskHeaderImage.
  static constexpr uint64_t kUnknownDiskSize = UINT64_MAX;
  uint64_t KnownDiskSize() const { return disk_size_; }
  void NoteDiskSize(uint64_t size) { disk_size_ = size; }
  // Moves (never back) whenever the cached items may have changed: the header's counter set,
  // read or written, or the buffers dropped. A copy of a cached item made at one value is
  // still the cache's while the value stays.
  uint64_t CacheEpoch() const { return cache_epoch_; }

  // ---- the cache ----
  // The pinned buffer of item `number`. Item GetLastSlot() + 1 is created zero-filled (after
  // CheckCanGrow) and the slot count raised. False, with `buffer` null, only when the table
  // changed before the item could be read. Item 0 (or below) and a read that does not deliver
  // the item raise the corrupt-buffers error; a short read 9217.
  bool GetBuffer(TDataCursor* cursor, uint8_t kind, int32_t number, bool read_ahead, uint8_t direction,
                 TBuffer*& buffer);
  // The on-disk image of item `number` from the block the last forward read-ahead kept, while
  // it is what a read of the item now would give: the cache does not hold the item (its copy
  // rules), the cache epoch has not moved and nothing was written to the file since, and the
  // item is not spilled. Else empty. Nothing is read or locked.
  std::span<const uint8_t> ReadAheadImage(int32_t number) const {
    // Items from run_uncached_from_ on were not cached when the block was read, nor listed
    // since: a scan along the block needs no search of the map for them.
    const std::span<const uint8_t> image = RunImage(number);
    if (image.empty() || (number < run_uncached_from_ && buffers_.contains(number))) return {};
    return image;
  }
  // The pinned buffer of item `number` when the cache holds it (made the most recently
  // used), else null: nothing is read, locked or spilled back.
  TBuffer* PinCached(int32_t number);
  // Writes dirty buffers; true when anything was written. With `room_only` pinned buffers are
  // skipped; without, a pinned dirty buffer raises the corrupt-buffers error. A failed write
  // leaves its buffers dirty.
  bool WriteDirtyBuffers(bool room_only);
  // Frees every buffer unwritten. No buffer may be pinned.
  void FreeAllBuffers();
  // While set, items a miss reads are a walk's (a range walk's leaves, each read once). They
  // may fill three quarters of the buffers held; past that share a walk's miss recycles the
  // walk's own least recently used clean item and enters the recently-used list at its cold end
  // (above the dirty buffers FindVictim knows there), where the next such miss recycles it: a
  // walk longer than the cache keeps the share's items for its next turn and leaves the other
  // quarter as it was. One such miss in eight enters at the head, so a new range comes in
  // little by little. A hit moves an item to the head as ever; one outside a walk makes it an
  // ordinary item again.
  void SetColdReads(bool cold) { cold_reads_ = cold; }
  bool ColdReads() const { return cold_reads_; }
  // Frees clean, unpinned buffers from the least recently used end down to the limit.
  void TrimBufferList();
  // TrimBufferList when `trim`, or when the cache grew past its limit (for a transaction or a
  // change kept to its end).
  void TrimBufferList(bool trim) {
    if (trim || room_ > BufferLimit()) TrimBufferList();
  }
  // Keeps room for at least `count` buffers whatever the engine's settings (0: the settings
  // alone), for a table private to this process while it is built; takes effect at once.
  void SetMinBufferCount(int32_t count);
  // max(GetMaxBufferCount(), the minimum set, 1).
  int32_t BufferLimit() const;
  uint64_t CalcFileSize() const;
  // Offsets and lengths of the dirty and spilled items, adjacent ones joined.
  std::vector<std::pair<uint64_t, uint64_t>> DirtyRanges() const;
  // The on-disk images of the items of a range DirtyRanges gave, as a write-back would write
  // them, into `images`; the items stay dirty. False when one of them is not a cached dirty
  // buffer (spilled). The next WriteDirtyBuffers(false) writes these images (`images` must
  // live and the items stay unchanged until then); any other drops them. Called in the order
  // of the ranges.
  bool DirtyImages(uint64_t offset, uint64_t length, uint8_t* images);
  void DropDirtyImages() { prepared_.clear(); }

  // ---- inspection ----
  size_t BufferCount() const { return buffers_.size(); }
  // Bytes the file's buffers hold in memory (their data areas, and a share for each buffer).
  uint64_t HeldBytes() const { return held_bytes_ + uint64_t(buffers_.size()) * kBufferOverhead; }
  // Items of the transaction held in the spill file.
  size_t SpilledCount() const { return spilled_count_; }
  int32_t BufferRoom() const { return room_; }
  // Buffers holding items a walk read (see SetColdReads).
  int32_t WalkedCount() const { return walked_count_; }
  // Buffers in the recently-used list that KeepLonger keeps.
  int32_t KeptCount() const { return kept_count_; }
  int32_t ReadAheadCount() const { return read_ahead_count_; }
  // The cached buffer of an item, or nullptr; nothing is read or pinned.
  TBuffer* FindCachedBuffer(int32_t number) const;
  // Numbers from the most to the least recently used.
  std::vector<int32_t> RecentlyUsedNumbers() const;

 protected:
  std::array<uint8_t, kTableHeaderSize> header_{};

  uint64_t ItemOffset(int32_t number) const {
    return GetDataStartOffset() + uint64_t(uint32_t(number - 1)) * uint64_t(GetItemDiskSize());
  }
  // The version byte (8) and signature digest (9) that all three table headers start with:
  // an older version the engine knows 12035, another version or a foreign signature 12036.
  void CheckVersionAndSignature() const;
  // Called before a header image is written (the data file stamps its last update).
  virtual void BeforeHeaderWrite() {}
  // Writes `image` at `offset` under the shared file's section; sets the table's written flag.
  void WriteAt(uint64_t offset, const uint8_t* image, uint32_t count);
  // Keeps the images of the items in [offset, offset + length) as the newest written (see
  // WrittenImage), within 64 KiB: the images written longest ago make room.
  void KeepWrittenImages(uint64_t offset, const uint8_t* images, uint64_t length);

 private:
  void ReadBuffers(uint8_t kind, int32_t number, TBuffer*& buffer, uint8_t direction, int32_t count);
  // Item `number` (at most `last`) from the kept block of a nearby read, or from the block
  // read now, in a new buffer.
  TBuffer* ReadNearby(uint8_t kind, int32_t number, int32_t last);
  // ReadAheadImage whether the cache holds the item or not.
  std::span<const uint8_t> RunImage(int32_t number) const {
    if (number < run_first_ || number >= run_first_ + run_count_ || run_epoch_ != cache_epoch_) return {};
    if (spilled_count_ > 0 && SpilledAt(number) != UINT64_MAX) return {};
    return {run_.data() + size_t(number - run_first_) * run_item_size_, run_item_size_};
  }
  // A buffer for item `number`, cleared with `kind`, listed and at the head of the
  // recently-used list: a new one while there is room, else a recycled victim. With `loading`
  // the caller loads it from a disk image next or drops it (TBuffer::ClearForLoad).
  TBuffer* NewBufferSlot(uint8_t kind, int32_t number, bool loading = false);
  // Whether the buffers hold less than the byte budget (always, while a minimum count is set),
  // `with_another` of their average size.
  bool WithinByteLimit(bool with_another = false) const { return WithinBudget(ByteBudget(), with_another); }
  // WithinByteLimit against a budget ByteBudget gave.
  bool WithinBudget(int64_t budget, bool with_another) const;
  // CacheByteLimit; inside a transaction that spills, at least the spill size: the dirty
  // buffers may hold that much anyway, and spilled items kept clean are not read back.
  int64_t ByteBudget() const;
  // A full cache grows rather than writing dirty items early: a change written whole at its
  // end, while the cache holds less than the spill size.
  bool KeepsChangeToItsEnd() const;
  // The owner's spill size in held bytes: TransactionSpillSize x HeldSizeFactor.
  uint64_t SpillSize() const;
  // `growth` of the room, inside a transaction that spills or a change written whole at its
  // end, no more than brings the buffers to the spill size (a full cache then spills or
  // writes instead of growing past it).
  int32_t GrowthWithinSpill(int32_t growth) const;
  TBuffer* CreateFreshBuffer(uint8_t kind, int32_t number, bool loading);
  // Clears a slot's buffer to `kind` at the item size; for a load (see NewBufferSlot) only
  // what the load does not set.
  void PrepareSlot(TBuffer& buffer, uint8_t kind, bool loading) const;
  using TBufferNode = std::unordered_map<int32_t, std::unique_ptr<TBuffer>>::node_type;
  // Gives the buffer of `node`, already at the head of the recently-used list, the item
  // `number` cleared to `kind` (for a load, see NewBufferSlot) and puts the node in the map;
  // on a failure the buffer leaves the list and dies with the node.
  TBuffer* RenumberLinkedNode(TBufferNode& node, uint8_t kind, int32_t number, bool loading);
  // Takes a listed, unpinned buffer out of the cache and frees it.
  void Drop(TBuffer* buffer);
  TBuffer* FindVictim() const;
  void Unlink(TBuffer* buffer);
  void LinkAtHead(TBuffer* buffer);
  // In the list again, its kept flag counted.
  void MarkListed(TBuffer* buffer);
  void MoveToHead(TBuffer* buffer);
  // To the least recently used end, above the run of dirty buffers FindVictim knows there.
  void MoveToColdEnd(TBuffer* buffer);
  // Three quarters of the buffers held: what items a walk read may hold (see SetColdReads).
  int32_t WalkShare() const { return int32_t(buffers_.size() * 3 / 4); }
  // Places the buffer a walk's miss read, within the walk's share as it was before the miss
  // or past it (see SetColdReads).
  void PlaceWalkRead(TBuffer* buffer, bool within_share);
  void SetWalked(TBuffer* buffer, bool walked);
  // Takes the buffer of `number` out of the list (the corrupt-buffers error when it is not there).
  std::unique_ptr<TBuffer> Remove(int32_t number);
  // The dirty buffers in file order.
  std::vector<TBuffer*> DirtyInOrder() const;
  // Inside a transaction past the spill size: the least recently used unpinned dirty buffers,
  // about half of what the cache holds, written to the spill file and made clean (the recent
  // ones, an index's upper pages among them, stay as they are); false when nothing could be
  // written there.
  bool SpillDirtyBuffers();
  // The spilled item `number` read back into a new buffer at the head of the list.
  TBuffer* LoadSpilled(uint8_t kind, int32_t number, uint64_t offset);
  // The offset of a spilled item's image in the spill file, or UINT64_MAX.
  uint64_t SpilledAt(int32_t number) const;
  void SetSpilledAt(int32_t number, uint64_t offset);
  // Reads `count` bytes of the spill file; the read error when they are not all there.
  void ReadSpill(uint64_t offset, uint8_t* image, size_t count) const;
  // Forgets the spilled items and closes the spill file.
  void DropSpill();

  TTableFileOwner& table_;
  // The newest buffer of a run from the tail that FindVictim found all dirty: a long list is
  // walked from past it (a transaction's dirty buffers gather at the tail, and every miss
  // walked them all). Forgotten when a dirty buffer turns clean or the list is emptied; its
  // older neighbour takes its place when it leaves the list.
  mutable TBuffer* dirty_run_end_ = nullptr;
  mutable int32_t dirty_run_length_ = 0;
  // The dirty buffers FindVictim passed in its last search, the run from the tail counted in;
  // past the limit they are written.
  mutable int32_t dirty_passed_ = 0;
  static constexpr int32_t kDirtyPassedLimit = 64;
  TUnfilledBytes read_area_;
  // The block of items the last nearby read brought: a miss on one of them is served from here
  // while the cache epoch holds and nothing was written to the file since.
  static constexpr uint32_t kNearbyBytes = 4096;
  TUnfilledBytes nearby_;
  int32_t nearby_first_ = 0;
  int32_t nearby_count_ = 0;
  uint64_t nearby_epoch_ = 0;
  // The block of the last forward read-ahead of a kind that KeepsReadAheadRun, valid as the
  // nearby block is.
  TUnfilledBytes run_;
  int32_t run_first_ = 0;
  int32_t run_count_ = 0;
  size_t run_item_size_ = 0;  // GetItemDiskSize() as the block was read
  uint64_t run_epoch_ = 0;
  // The block's items from this one on were not cached when it was read, and none has been
  // listed since: ReadAheadImage needs no search of the map for them.
  int32_t run_uncached_from_ = 0;
  // Called as item `number` is listed in the map.
  void NoteListed(int32_t number) {
    if (number >= run_first_ && number < run_first_ + run_count_)
      run_uncached_from_ = std::max(run_uncached_from_, number + 1);
  }
  uint32_t io_length_ = 0;
  uint64_t io_offset_ = 0;
  std::vector<uint8_t, TUnfilledAllocator<uint8_t>> write_area_;
  friend class TBuffer;
  // What a buffer costs beside its data area.
  static constexpr uint64_t kBufferOverhead = sizeof(TBuffer) + 64;
  // The data areas' bytes of every buffer of this file alive, kept by TBuffer as it is sized
  // (declared before the buffers, which are freed first).
  uint64_t held_bytes_ = 0;
  // The listed buffers whose kept_ is set, kept up as they are listed, unlisted and changed
  // (FindVictim walked the whole list on every miss to count them); declared before the buffers.
  int32_t kept_count_ = 0;
  // Asks KeepLonger about `buffer` again, counting the change while it is listed.
  void NoteKept(TBuffer& buffer);
  uint64_t disk_stamp_ = 0;
  std::array<uint8_t, kTableHeaderSize> disk_header_{};
  struct TPreparedImages {
    uint64_t Offset;
    uint64_t Length;
    const uint8_t* Images;
  };
  std::vector<TPreparedImages> prepared_;
  bool disk_header_known_ = false;
  uint64_t disk_size_ = kUnknownDiskSize;
  // See WrittenImage: runs of items by the first one's offset, each the images kept by one call,
  // linked in the order they were kept; within a run the lower items count as kept earlier (so
  // a set of runs is a list of items in write order, the runs its pieces).
  struct TWrittenRun;
  using TWrittenRuns = std::map<uint64_t, TWrittenRun>;
  struct TWrittenRun {
    std::unique_ptr<uint8_t[]> Bytes;
    uint64_t Skip = 0;  // bytes of Bytes before the run's first item (items dropped there)
    uint64_t Length = 0;
    // The neighbours in the write order, the map's own iterators (end() for none).
    TWrittenRuns::iterator Older;
    TWrittenRuns::iterator Newer;
  };
  TWrittenRuns written_runs_;
  uint64_t written_bytes_ = 0;  // the runs' lengths together
  // The item size on disk the kept images were taken at.
  int32_t written_image_size_ = 0;
  // The ends of the write order: the run kept longest ago, the last kept.
  TWrittenRuns::iterator oldest_written_ = written_runs_.end();
  TWrittenRuns::iterator newest_written_ = written_runs_.end();
  // The kept image of the item at `offset`, whatever the size now, or null.
  const uint8_t* KeptImage(uint64_t offset) const;
  // Drops the images of the items at offsets in [from, to); the others keep their order.
  void DropWrittenImages(uint64_t from, uint64_t to);
  // Takes `run` out of the write order / puts it in between `older` and `newer`.
  void UnlinkWrittenRun(TWrittenRuns::iterator run);
  void LinkWrittenRun(TWrittenRuns::iterator run, TWrittenRuns::iterator older, TWrittenRuns::iterator newer);
  void ForgetWrittenImages() {
    written_runs_.clear();
    written_bytes_ = 0;
    oldest_written_ = newest_written_ = written_runs_.end();
  }
  bool cold_reads_ = false;
  // The item GetBuffer was last asked for: a walk asking for the next one reads ahead.
  int32_t last_asked_ = 0;
  int32_t walked_count_ = 0;
  uint32_t walk_misses_past_share_ = 0;
  uint64_t cache_epoch_ = 0;
  TBuffer* head_ = nullptr;  // most recently used
  TBuffer* tail_ = nullptr;  // least recently used
  // Every dirty buffer of this file alive, in no order (a write-back finds them without a
  // walk over the whole cache); declared before the buffers, which leave it as they are freed.
  std::vector<TBuffer*> dirty_list_;
  // By item number; write-backs sort the dirty ones.
  std::unordered_map<int32_t, std::unique_ptr<TBuffer>> buffers_;
  // Clean buffers a trim took out, with their map nodes, for the next new buffer: an interval
  // commit's trim frees what the next interval makes again. At most kSpareBytes with their
  // overhead; their bytes are not counted as held.
  static constexpr size_t kSpareBytes = 256 * 1024;
  std::vector<decltype(buffers_)::node_type> spare_;
  size_t spare_bytes_ = 0;
  // Takes an unpinned, clean buffer out of the cache, kept as a spare while they fit.
  void Retire(TBuffer* buffer);
  void FreeSpares();
  int32_t room_ = 0;
  int32_t min_buffer_count_ = 0;
  int32_t read_ahead_count_ = 1;
  // By item number: 0, or 1 + the item's place in the spill file (in items). Kept in blocks of
  // consecutive numbers made as items spill: a long transaction's appends spill every item of a
  // file's end, and a change to one item far down a large file costs one block's places. The
  // blocks are found by their index, in chunks made as a number in their range first spills: a
  // lone item far out costs one chunk, not an entry for every block below it.
  class TSpillPlaces {
   public:
    uint32_t Get(int32_t number) const;
    void Set(int32_t number, uint32_t place);
    // The first number from `number` on that has a place, or 0 when none has.
    int32_t NextFrom(int32_t number) const;
    void Clear() {
      chunks_.clear();
      chunks_.shrink_to_fit();
    }

   private:
    static constexpr int32_t kBlock = 1024;
    static constexpr size_t kChunk = 256;  // blocks
    // A block whose items spilled one after the other, in order, to places one after the
    // other (a transaction's appends) keeps only that run; any other keeps every place.
    struct TBlock {
      uint32_t first_place = 0;
      int32_t from = 0;
      int32_t count = 0;
      std::unique_ptr<std::array<uint32_t, kBlock>> places;
    };
    // The chunk of `number`'s block in chunks_, and the block's index in that chunk.
    static std::pair<size_t, size_t> Where(int32_t number) {
      const size_t index = size_t(number / kBlock);
      return {index / kChunk, index % kChunk};
    }
    // The block of `number`'s range, or null when no number of its chunk has spilled.
    const TBlock* Find(int32_t number) const;
    std::vector<std::unique_ptr<std::array<TBlock, kChunk>>> chunks_;
  };
  TSpillPlaces spill_places_;
  size_t spilled_count_ = 0;
  int spill_handle_ = -1;
  uint64_t spill_end_ = 0;
  std::vector<uint8_t, TUnfilledAllocator<uint8_t>> spill_area_;
  std::vector<uint8_t, TUnfilledAllocator<uint8_t>> load_area_;
};

// Cold reads of a file for a scope (see TBufferedFile::SetColdReads), as they were before it.
class TColdReads {
 public:
  explicit TColdReads(TBufferedFile& file) : file_(file), was_(file.ColdReads()) { file.SetColdReads(true); }
  ~TColdReads() { file_.SetColdReads(was_); }
  TColdReads(const TColdReads&) = delete;
  TColdReads& operator=(const TColdReads&) = delete;

 private:
  TBufferedFile& file_;
  bool was_;
};

}  // namespace tavrix

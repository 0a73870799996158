// TBufferedFile: lookup, read-ahead, recycling, write-back and the header protocol.
#include "engine/core/buffered_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "engine/core/data_engine.h"
#include "engine/core/data_file.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"
#include "engine/os/os_files.h"

namespace tavrix {

namespace {

[[noreturn]] void RaiseForTable(uint16_t code, const std::string& table_name) {
  TEngineErrorContext context;
  context.ErrorTableName = table_name;
  if (TDataEngine* engine = GetDataEngine()) engine->RaiseError(code, context);
  RaiseEngineError(code, context);
}

// A read area up to this size is kept for the next miss instead of being allocated again.
constexpr size_t kKeptReadArea = size_t(256) << 10;

// Clears the read in progress (offset, length) when a read ends, also by an error; a large
// read area is freed.
class TReadInProgress {
 public:
  TReadInProgress(TUnfilledBytes& area, uint32_t& length, uint64_t& offset)
      : area_(area), length_(length), offset_(offset) {}
  ~TReadInProgress() {
    if (area_.capacity() > kKeptReadArea) {
      area_.clear();
      area_.shrink_to_fit();
    }
    length_ = 0;
    offset_ = 0;
  }
  TReadInProgress(const TReadInProgress&) = delete;
  TReadInProgress& operator=(const TReadInProgress&) = delete;

 private:
  TUnfilledBytes& area_;
  uint32_t& length_;
  uint64_t& offset_;
};

// A run of adjacent dirty items is written in pieces of at most this many bytes (one item
// when an item is larger): a commit of a long transaction would otherwise build a second
// copy of a whole file in memory.
constexpr uint64_t kMaxWriteRun = uint64_t(1) << 20;
// The same for a spill, whose area lives as long as the transaction's spills go on.
constexpr uint64_t kMaxSpillRun = uint64_t(256) << 10;

}  // namespace

// ---- TTableFileOwner ----

void TTableFileOwner::EncryptBuffer(std::span<uint8_t>) { RaiseForTable(TAVRIX_NOTSUFFTABLERIGHTS, GetDisplayName()); }

void TTableFileOwner::DecryptBuffer(std::span<uint8_t>) { RaiseForTable(TAVRIX_NOTSUFFTABLERIGHTS, GetDisplayName()); }

void TTableFileOwner::CheckPassword(const TMD5Digest&) { RaiseForTable(TAVRIX_NOTSUFFTABLERIGHTS, GetDisplayName()); }

// ---- TBuffer ----

// The caches' budgets count this object beside each item's bytes (kBufferOverhead, and the
// data and index files' sizes of their kinds): a member that makes it larger leaves fewer
// items in the same budget, so new members go where alignment leaves room.
static_assert(sizeof(void*) != 8 || sizeof(TBuffer) <= 72, "TBuffer grew past 72 bytes");

TBuffer::TBuffer(TBufferedFile& owner, bool filled) : owner_(owner), data_(size_t(std::max(owner.GetItemSize(), 0))) {
  if (filled) std::fill(data_.begin(), data_.end(), uint8_t{0});
  owner_.held_bytes_ += data_.capacity();
}

TBuffer::~TBuffer() {
  owner_.held_bytes_ -= data_.capacity();
  if (listed_ && kept_) --owner_.kept_count_;
  if (dirty_) Unlist();
  if (walked_) --owner_.walked_count_;
}

namespace {

// Past the capacity: `size` bytes, the old ones kept, the rest unset. A new block and one
// copy: the vector's own growth moves the bytes one at a time through the allocator. It grows
// as the vector would, at least doubling.
void GrowUnfilled(TUnfilledBytes& data, size_t size) {
  TUnfilledBytes grown;
  grown.reserve(std::max(size, 2 * data.size()));
  grown.resize(size);
  std::memcpy(grown.data(), data.data(), data.size());
  data.swap(grown);
}

}  // namespace

void TBuffer::SetSize(int32_t size) {
  const size_t kept = data_.size();
  SetSizeUnfilled(size);
  if (data_.size() > kept) std::fill(data_.begin() + std::ptrdiff_t(kept), data_.end(), uint8_t{0});
}

void TBuffer::SetSizeUnfilled(int32_t size) {
  if (size == Size()) return;
  const size_t wanted = size_t(std::max(size, 0));
  if (wanted > data_.capacity()) {
    const size_t held = data_.capacity();
    GrowUnfilled(data_, wanted);
    owner_.held_bytes_ += data_.capacity() - held;
  } else {
    data_.resize(wanted);
  }
}

void TBuffer::SetDirty(bool dirty) {
  if (dirty)
    MarkDirty();
  else
    MakeClean();
}

void TBuffer::NoteKept() { owner_.NoteKept(*this); }

void TBuffer::MarkDirty() {
  if (dirty_) return;
  // The list keeps its capacity: a buffer made clean and marked again (a failed write's put-back)
  // takes no memory.
  owner_.dirty_list_.push_back(this);
  dirty_slot_ = int32_t(owner_.dirty_list_.size() - 1);
  dirty_ = true;
}

void TBuffer::MakeClean() {
  if (!dirty_) return;
  Unlist();
  owner_.dirty_run_end_ = nullptr;
  owner_.dirty_run_length_ = 0;
}

void TBuffer::Unlist() {
  dirty_ = false;
  // The last listed takes its place.
  std::vector<TBuffer*>& list = owner_.dirty_list_;
  TBuffer* const last = list.back();
  list[size_t(dirty_slot_)] = last;
  last->dirty_slot_ = dirty_slot_;
  list.pop_back();
  dirty_slot_ = -1;
}

void TBuffer::Assign(const TBuffer& other) {
  if (other.dirty_)
    MarkDirty();
  else
    MakeClean();
  number_ = other.number_;
  std::memcpy(data_.data(), other.data_.data(), std::min(data_.size(), other.data_.size()));
  NoteKept();
}

void TBuffer::SetData(const uint8_t* bytes) {
  std::memcpy(data_.data(), bytes, data_.size());
  MarkDirty();
}

void TBuffer::GetData(uint8_t* bytes) const { std::memcpy(bytes, data_.data(), data_.size()); }

void TBuffer::Clear(uint8_t) {
  std::fill(data_.begin(), data_.end(), uint8_t{0});
  MakeClean();
  NoteKept();
}

void TBuffer::ClearForLoad(uint8_t kind) {
  // Clear sets every byte it keeps.
  SetSizeUnfilled(owner_.GetItemSize());
  Clear(kind);
}

void TBuffer::LoadFromDiskImage(const uint8_t* image) {
  std::memcpy(data_.data(), image, std::min(data_.size(), size_t(owner_.GetItemSize())));
  MakeClean();
  NoteKept();
}

void TBuffer::SaveToDiskImage(uint8_t* image) {
  const size_t disk_size = size_t(std::max(owner_.GetItemDiskSize(), 0));
  const size_t copied = std::min(data_.size(), disk_size);
  std::memcpy(image, data_.data(), copied);
  std::fill(image + copied, image + disk_size, uint8_t{0});
  MakeClean();
}

bool TBuffer::EqualsBuffer(const TBuffer& other) const {
  return other.data_.size() >= data_.size() && std::memcmp(data_.data(), other.data_.data(), data_.size()) == 0;
}

bool TBuffer::EqualsData(const uint8_t* bytes) const { return std::memcmp(data_.data(), bytes, data_.size()) == 0; }

// ---- TBufferedFile: life ----

TBufferedFile::TBufferedFile(TDataEngine& engine, TTableFileOwner& table) : TEngineFile(engine), table_(table) {}

TBufferedFile::~TBufferedFile() {
  try {
    Close();
  } catch (...) {
  }
}

void TBufferedFile::Open() {
  if (!IsOpen()) {
    ForgetDiskHeaderImage();
    TEngineFile::Open();
  }
}

void TBufferedFile::Close() {
  if (IsOpen()) FreeAllBuffers();
  ForgetDiskHeaderImage();
  TEngineFile::Close();
}

void TBufferedFile::CreateNew() {
  FreeAllBuffers();
  ForgetDiskHeaderImage();
  TEngineFile::CreateNew();
}

void TBufferedFile::Write(const void* buffer, uint32_t count) {
  if (!disk_header_known_ && disk_size_ == kUnknownDiskSize && written_runs_.empty()) {
    TEngineFile::Write(buffer, count);
    return;
  }
  const uint64_t at = uint64_t(Seek(kSeekFromCurrent, 0));
  if (at < kTableHeaderSize) disk_header_known_ = false;
  // Items written over (or cut away: a write of nothing) are no longer as last written here.
  if (!written_runs_.empty()) {
    const uint64_t disk_size = uint64_t(written_image_size_);
    // A run split in two takes memory; without it none is kept (their old bytes are read back).
    try {
      DropWrittenImages(at >= disk_size ? at - disk_size + 1 : 0, count == 0 ? UINT64_MAX : at + count);
    } catch (const std::bad_alloc&) {
      ForgetWrittenImages();
    }
  }
  // Unknown while the write may have stopped part-way; a write of nothing cuts the file there.
  const uint64_t size = std::exchange(disk_size_, kUnknownDiskSize);
  TEngineFile::Write(buffer, count);
  if (size != kUnknownDiskSize) disk_size_ = count == 0 ? at : std::max(size, at + count);
}

int32_t TBufferedFile::PrefetchForCursor(TDataCursor*, uint8_t) { return 1; }

int32_t TBufferedFile::LinkedReadAhead(TDataCursor* cursor, uint8_t direction) {
  const int32_t maximum = ReadAheadCount();
  return std::clamp(Table().CollectReadAhead(cursor, *this, direction, maximum), 1, maximum);
}

void TBufferedFile::ResetBufferState() {
  room_ = BufferLimit();
  read_ahead_count_ = std::max(GetReadAheadCount(), 1);
}

void TBufferedFile::ResetToEmpty() {
  FreeAllBuffers();
  table_.BeforeInPlaceWrite(*this, GetDataStartOffset(), UINT64_MAX - GetDataStartOffset(), nullptr);
  {
    TFileAccess access(*this);
    Seek(kSeekFromStart, int64_t(GetDataStartOffset()));
    Write(nullptr, 0);
  }
  if (table_.ForceBufferFlush()) Flush();
  table_.SetWritten();
}

uint64_t TBufferedFile::CalcFileSize() const {
  return GetDataStartOffset() + uint64_t(std::max(GetLastSlot(), 0)) * uint64_t(GetItemDiskSize());
}

std::vector<TBuffer*> TBufferedFile::DirtyInOrder() const {
  std::vector<TBuffer*> dirty;
  // Only the cache's own: a dirty copy made elsewhere (an undo's image) is not written back.
  for (TBuffer* b : dirty_list_)
    if (FindCachedBuffer(b->number_) == b) dirty.push_back(b);
  std::sort(dirty.begin(), dirty.end(), [](const TBuffer* a, const TBuffer* b) { return a->number_ < b->number_; });
  return dirty;
}

std::vector<std::pair<uint64_t, uint64_t>> TBufferedFile::DirtyRanges() const {
  // The dirty buffers and the spilled items merged in file order, without a list of them all
  // (a long transaction spills every item it appended).
  const std::vector<TBuffer*> dirty = DirtyInOrder();
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  const uint64_t disk_size = uint64_t(GetItemDiskSize());
  size_t next_dirty = 0;
  int32_t next_spilled = spilled_count_ > 0 ? spill_places_.NextFrom(1) : 0;
  int32_t last = 0;
  while (next_dirty < dirty.size() || next_spilled != 0) {
    int32_t number = 0;
    if (next_spilled != 0 && (next_dirty == dirty.size() || next_spilled <= dirty[next_dirty]->number_)) {
      number = next_spilled;
      next_spilled = spill_places_.NextFrom(number + 1);
    } else {
      number = dirty[next_dirty++]->number_;
    }
    if (!ranges.empty() && number == last) continue;
    if (!ranges.empty() && number == last + 1)
      ranges.back().second += disk_size;
    else
      ranges.emplace_back(ItemOffset(number), disk_size);
    last = number;
  }
  return ranges;
}

bool TBufferedFile::DirtyImages(uint64_t offset, uint64_t length, uint8_t* images) {
  const uint64_t disk_size = uint64_t(GetItemDiskSize());
  const int32_t first = int32_t((offset - GetDataStartOffset()) / disk_size) + 1;
  for (uint64_t done = 0; done < length; done += disk_size) {
    TBuffer* const buffer = FindCachedBuffer(first + int32_t(done / disk_size));
    if (buffer == nullptr || !buffer->dirty_) return false;
    buffer->SaveToDiskImage(images + done);
    buffer->MarkDirty();
  }
  prepared_.push_back({offset, length, images});
  return true;
}

void TBufferedFile::KeepWrittenImages(uint64_t offset, const uint8_t* images, uint64_t length) {
  // A few pages: a commit's, compared with at the next commit instead of read back.
  constexpr uint64_t kKeptBytes = uint64_t(64) << 10;
  const int32_t item_size = GetItemDiskSize();
  const uint64_t disk_size = uint64_t(std::max(item_size, 0));
  // Images of another item size (the file's items were resized) neither serve nor are compared.
  if (item_size != written_image_size_) {
    ForgetWrittenImages();
    written_image_size_ = item_size;
  }
  if (disk_size == 0 || length > kKeptBytes) return;
  length -= length % disk_size;
  if (length == 0) return;
  // The items' own last images go: they are kept again as the newest.
  DropWrittenImages(offset, offset + length);
  // The images kept longest ago make room (pages a commit changes every time stay).
  const TWrittenRuns::iterator none = written_runs_.end();
  while (written_bytes_ + length > kKeptBytes && oldest_written_ != none) {
    const uint64_t over = written_bytes_ + length - kKeptBytes;
    const uint64_t drop = std::min(oldest_written_->second.Length, (over + disk_size - 1) / disk_size * disk_size);
    DropWrittenImages(oldest_written_->first, oldest_written_->first + drop);
  }
  // The bytes first: a run must not stand in the map without them, unlinked.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[length]);
  std::memcpy(bytes.get(), images, length);
  const TWrittenRuns::iterator run = written_runs_.emplace_hint(written_runs_.lower_bound(offset), offset, TWrittenRun{});
  run->second.Bytes = std::move(bytes);
  run->second.Length = length;
  LinkWrittenRun(run, newest_written_, none);
  written_bytes_ += length;
}

const uint8_t* TBufferedFile::KeptImage(uint64_t offset) const {
  auto run = written_runs_.upper_bound(offset);
  if (run == written_runs_.begin()) return nullptr;
  --run;
  const uint64_t into = offset - run->first;
  if (into >= run->second.Length || into % uint64_t(written_image_size_) != 0) return nullptr;
  return run->second.Bytes.get() + run->second.Skip + into;
}

void TBufferedFile::DropWrittenImages(uint64_t from, uint64_t to) {
  if (written_runs_.empty() || from >= to) return;
  const uint64_t size = uint64_t(written_image_size_);
  const TWrittenRuns::iterator none = written_runs_.end();
  // A run's block holds its Skip + Length bytes: the bytes of items dropped at its end, or
  // before it once they outnumber the run's own, are given back (the kept images' memory
  // stays within twice their bytes). Without memory for the smaller block the old one stays.
  const auto refit = [](TWrittenRun& kept, uint64_t length) {
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length]);
    if (bytes != nullptr) {
      std::memcpy(bytes.get(), kept.Bytes.get() + kept.Skip, length);
      kept.Bytes = std::move(bytes);
      kept.Skip = 0;
    }
    kept.Length = length;
  };
  TWrittenRuns::iterator run = written_runs_.upper_bound(from);
  if (run != written_runs_.begin() && std::prev(run)->first + std::prev(run)->second.Length > from) --run;
  while (run != none && run->first < to) {
    const uint64_t start = run->first;
    TWrittenRun& kept = run->second;
    const TWrittenRuns::iterator next = std::next(run);
    // The items dropped are the run's bytes [front, back).
    const uint64_t front = from > start ? (from - start + size - 1) / size * size : 0;
    const uint64_t back = to - start >= kept.Length ? kept.Length : (to - start + size - 1) / size * size;
    if (front >= back) {
      run = next;
      continue;
    }
    const uint64_t dropped = back - front;
    if (back == kept.Length) {
      if (front == 0) {
        UnlinkWrittenRun(run);
        written_runs_.erase(run);
      } else {
        refit(kept, front);
      }
    } else if (front == 0) {
      // The items after the dropped ones keep the run's bytes and its place in the order.
      const TWrittenRuns::iterator older = kept.Older;
      const TWrittenRuns::iterator newer = kept.Newer;
      kept.Skip += back;
      kept.Length -= back;
      if (kept.Skip > kept.Length) refit(kept, kept.Length);
      UnlinkWrittenRun(run);
      TWrittenRuns::node_type node = written_runs_.extract(run);
      node.key() = start + back;
      LinkWrittenRun(written_runs_.insert(next, std::move(node)), older, newer);
    } else {
      // Items on both sides: those after are a run of their own, kept right after those before.
      const uint64_t rest = kept.Length - back;
      std::unique_ptr<uint8_t[]> bytes(new uint8_t[rest]);
      std::memcpy(bytes.get(), kept.Bytes.get() + kept.Skip + back, rest);
      const TWrittenRuns::iterator after = written_runs_.emplace_hint(next, start + back, TWrittenRun{});
      after->second.Bytes = std::move(bytes);
      after->second.Length = rest;
      LinkWrittenRun(after, run, kept.Newer);
      refit(kept, front);
    }
    written_bytes_ -= dropped;
    run = next;
  }
}

void TBufferedFile::LinkWrittenRun(TWrittenRuns::iterator run, TWrittenRuns::iterator older,
                                   TWrittenRuns::iterator newer) {
  const TWrittenRuns::iterator none = written_runs_.end();
  run->second.Older = older;
  run->second.Newer = newer;
  (older != none ? older->second.Newer : oldest_written_) = run;
  (newer != none ? newer->second.Older : newest_written_) = run;
}

void TBufferedFile::UnlinkWrittenRun(TWrittenRuns::iterator run) {
  const TWrittenRuns::iterator none = written_runs_.end();
  TWrittenRun& image = run->second;
  (image.Older != none ? image.Older->second.Newer : oldest_written_) = image.Newer;
  (image.Newer != none ? image.Newer->second.Older : newest_written_) = image.Older;
  image.Older = image.Newer = none;
}

// ---- header ----

void TBufferedFile::CopyHeader(uint8_t* image) const { std::memcpy(image, header_.data(), header_.size()); }

void TBufferedFile::WriteAt(uint64_t offset, const uint8_t* image, uint32_t count) {
  // A write of no bytes would cut the file at `offset` (a table without fields has no
  // definitions to write).
  if (count == 0) return;
  nearby_count_ = run_count_ = 0;
  table_.BeforeInPlaceWrite(*this, offset, count, image);
  {
    TFileAccess access(*this);
    Seek(kSeekFromStart, int64_t(offset));
    Write(image, count);
  }
  table_.SetWritten();
}

void TBufferedFile::CheckVersionAndSignature() const {
  const uint8_t version = header_[8];
  if (version != kTableFormatVersion)
    RaiseFileError(TDataEngine::IsOlderTableVersion(version) ? TAVRIX_OLDVERSION : TAVRIX_BADSIGNATURE);
  TMD5Digest signature;
  std::memcpy(signature.data(), header_.data() + 9, signature.size());
  if (!Engine().IsAcceptedSignatureDigest(signature)) RaiseFileError(TAVRIX_BADSIGNATURE);
}

void TBufferedFile::ReadHeader() {
  std::array<uint8_t, kTableHeaderSize> image{};
  uint32_t got = 0;
  {
    TFileAccess access(*this);
    Seek(kSeekFromStart, 0);
    got = Read(image.data(), kTableHeaderSize, true);
  }
  if (got < kTableHeaderSize) RaiseFileError(TAVRIX_HEADERCORRUPT);
  std::memcpy(&disk_stamp_, image.data(), sizeof disk_stamp_);
  disk_header_ = image;
  disk_header_known_ = true;
  // Read again: another writer may have changed the file, its length and items too.
  disk_size_ = kUnknownDiskSize;
  ForgetWrittenImages();
  if (HeaderEnciphered()) table_.DecryptBuffer(image);
  image[HeaderChangedMarkOffset()] = 0;
  // The same header again (a lock that found nothing changed) leaves the caches' copies good.
  if (image != header_) ++cache_epoch_;
  header_ = image;
}

bool TBufferedFile::WriteHeader(bool force, bool count) {
  if (!force && !HeaderChanged()) return false;
  if (count) StoreLE32(header_.data(), GetChangeCount() + 1);
  BeforeHeaderWrite();
  std::array<uint8_t, kTableHeaderSize> image = header_;
  if (HeaderEnciphered()) table_.EncryptBuffer(image);
  ++cache_epoch_;
  // Stamped first: a write that fails half-way leaves a stamp the file does not start with.
  std::memcpy(&disk_stamp_, image.data(), sizeof disk_stamp_);
  WriteAt(0, image.data(), kTableHeaderSize);
  disk_header_ = image;
  disk_header_known_ = true;
  header_[HeaderChangedMarkOffset()] = 0;
  return true;
}

void TBufferedFile::TouchHeader() {
  // A change made here is in the cache, which comes before the kept blocks' disk images:
  // they stay good (a write-back or a spill ends or bypasses them).
  const bool run_kept = run_epoch_ == cache_epoch_;
  const bool nearby_kept = nearby_epoch_ == cache_epoch_;
  ++cache_epoch_;
  if (run_kept) run_epoch_ = cache_epoch_;
  if (nearby_kept) nearby_epoch_ = cache_epoch_;
  StoreLE32(header_.data(), GetChangeCount() + 1);
  MarkHeaderChanged();
  table_.SetWritten();
}

bool TBufferedFile::RefreshHeader() {
  const uint32_t before = GetChangeCount();
  ReadHeader();
  return GetChangeCount() != before;
}

// ---- recently-used list ----

void TBufferedFile::NoteKept(TBuffer& buffer) {
  const bool kept = KeepLonger(buffer);
  if (kept == buffer.kept_) return;
  buffer.kept_ = kept;
  if (buffer.listed_) kept_count_ += kept ? 1 : -1;
}

void TBufferedFile::Unlink(TBuffer* buffer) {
  if (buffer->listed_) {
    buffer->listed_ = false;
    kept_count_ -= buffer->kept_ ? 1 : 0;
  }
  if (buffer == dirty_run_end_) {
    dirty_run_end_ = buffer->older_;
    dirty_run_length_ = dirty_run_end_ != nullptr ? std::max(dirty_run_length_ - 1, 0) : 0;
  }
  if (buffer->newer_)
    buffer->newer_->older_ = buffer->older_;
  else if (head_ == buffer)
    head_ = buffer->older_;
  if (buffer->older_)
    buffer->older_->newer_ = buffer->newer_;
  else if (tail_ == buffer)
    tail_ = buffer->newer_;
  buffer->newer_ = buffer->older_ = nullptr;
}

void TBufferedFile::MarkListed(TBuffer* buffer) {
  buffer->listed_ = true;
  kept_count_ += buffer->kept_ ? 1 : 0;
}

void TBufferedFile::LinkAtHead(TBuffer* buffer) {
  MarkListed(buffer);
  buffer->newer_ = nullptr;
  buffer->older_ = head_;
  if (head_) head_->newer_ = buffer;
  head_ = buffer;
  if (!tail_) tail_ = buffer;
}

void TBufferedFile::MoveToHead(TBuffer* buffer) {
  if (head_ == buffer) return;
  Unlink(buffer);
  LinkAtHead(buffer);
}

void TBufferedFile::MoveToColdEnd(TBuffer* buffer) {
  Unlink(buffer);
  MarkListed(buffer);
  TBuffer* const below = dirty_run_end_;
  buffer->older_ = below;
  buffer->newer_ = below ? below->newer_ : tail_;
  if (buffer->newer_)
    buffer->newer_->older_ = buffer;
  else
    head_ = buffer;
  if (below)
    below->newer_ = buffer;
  else
    tail_ = buffer;
}

void TBufferedFile::SetWalked(TBuffer* buffer, bool walked) {
  if (buffer->walked_ == walked) return;
  buffer->walked_ = walked;
  walked_count_ += walked ? 1 : -1;
}

void TBufferedFile::PlaceWalkRead(TBuffer* buffer, bool within_share) {
  SetWalked(buffer, true);
  if (within_share) return;
  // One in eight stays at the head: the walk's least recently used item goes in its place.
  constexpr uint32_t kAdmitEvery = 8;
  if (++walk_misses_past_share_ % kAdmitEvery != 0) MoveToColdEnd(buffer);
}

std::vector<int32_t> TBufferedFile::RecentlyUsedNumbers() const {
  std::vector<int32_t> numbers;
  for (const TBuffer* b = head_; b; b = b->older_) numbers.push_back(b->number_);
  return numbers;
}

// ---- the buffer list ----

TBuffer* TBufferedFile::FindCachedBuffer(int32_t number) const {
  const auto found = buffers_.find(number);
  return found == buffers_.end() ? nullptr : found->second.get();
}

std::unique_ptr<TBuffer> TBufferedFile::Remove(int32_t number) {
  const auto found = buffers_.find(number);
  if (found == buffers_.end()) RaiseBuffersCorrupt();
  std::unique_ptr<TBuffer> buffer = std::move(found->second);
  buffers_.erase(found);
  return buffer;
}

void TBufferedFile::FreeAllBuffers() {
  ++cache_epoch_;
  prepared_.clear();
  // Dropped with the cache: a failed or undone change may have written over them.
  ForgetWrittenImages();
  nearby_count_ = run_count_ = 0;
  buffers_.clear();
  FreeSpares();
  kept_count_ = 0;
  head_ = tail_ = dirty_run_end_ = nullptr;
  dirty_run_length_ = 0;
  DropSpill();
}

// ---- the spill file ----

void TBufferedFile::DropSpill() {
  spill_places_.Clear();
  spilled_count_ = 0;
  spill_end_ = 0;
  spill_area_.clear();
  spill_area_.shrink_to_fit();
  load_area_.clear();
  load_area_.shrink_to_fit();
  if (spill_handle_ >= 0) {
    OsCloseFile(spill_handle_);
    spill_handle_ = -1;
  }
}

bool TBufferedFile::SpillDirtyBuffers() {
  const uint64_t limit = SpillSize();
  if (limit == 0 || !table_.InTransaction()) return false;
  // Buffers differ in size (an index page is held unpacked): their bytes are counted.
  const uint64_t held = HeldBytes();
  if (held < limit) return false;
  // From the least recently used end until about half of what the cache holds is chosen: the
  // rest stays, and so do the items recently changed, which a long transaction changes again
  // (an index's upper pages, the leaf that takes the next key in order).
  std::vector<TBuffer*> chosen;
  uint64_t chosen_bytes = 0;
  for (TBuffer* b = tail_; b && chosen_bytes < held / 2; b = b->newer_) {
    if (!b->dirty_ || b->pin_count_ != 0) continue;
    chosen.push_back(b);
    chosen_bytes += b->data_.capacity() + kBufferOverhead;
  }
  if (chosen.empty()) return false;
  std::sort(chosen.begin(), chosen.end(), [](const TBuffer* a, const TBuffer* b) { return a->number_ < b->number_; });
  if (spill_handle_ < 0) {
    spill_handle_ = OsCreateUnnamedFile(table_.SpillFolder());
    // No spill file to be had: the changes stay in memory as they always could.
    if (spill_handle_ < 0) return false;
  }
  const size_t disk_size = size_t(GetItemDiskSize());
  const auto place = [&](const TBuffer* b) { return SpilledAt(b->number_); };
  // Runs of items whose places in the spill file follow each other; an item spilled for the
  // first time takes the next place at the end.
  size_t start = 0;
  bool wrote = false;
  while (start < chosen.size()) {
    const uint64_t first = place(chosen[start]);
    const bool fresh = first == UINT64_MAX;
    const uint64_t at = fresh ? spill_end_ : first;
    size_t end = start + 1;
    while (end < chosen.size() && uint64_t(end + 1 - start) * disk_size <= kMaxSpillRun) {
      const uint64_t next = place(chosen[end]);
      if (fresh ? next != UINT64_MAX : next != at + (end - start) * disk_size) break;
      ++end;
    }
    // Every byte of the area is written by the images.
    spill_area_.resize((end - start) * disk_size);
    for (size_t i = start; i < end; ++i) {
      // The image is made before the buffer counts as clean.
      chosen[i]->SaveToDiskImage(spill_area_.data() + (i - start) * disk_size);
      chosen[i]->MarkDirty();
    }
    if (OsWriteFile(spill_handle_, at, spill_area_.data(), spill_area_.size()) != int64_t(spill_area_.size())) break;
    for (size_t i = start; i < end; ++i) {
      chosen[i]->MakeClean();
      if (fresh) SetSpilledAt(chosen[i]->number_, at + (i - start) * disk_size);
    }
    if (fresh) spill_end_ = at + spill_area_.size();
    wrote = true;
    start = end;
  }
  spill_area_.clear();
  return wrote;
}

const TBufferedFile::TSpillPlaces::TBlock* TBufferedFile::TSpillPlaces::Find(int32_t number) const {
  const auto [chunk, slot] = Where(number);
  return chunk < chunks_.size() && chunks_[chunk] ? &(*chunks_[chunk])[slot] : nullptr;
}

uint32_t TBufferedFile::TSpillPlaces::Get(int32_t number) const {
  const TBlock* const found = Find(number);
  if (found == nullptr) return 0;
  const TBlock& b = *found;
  const int32_t i = number % kBlock;
  if (b.places) return (*b.places)[size_t(i)];
  return i >= b.from && i < b.from + b.count ? b.first_place + uint32_t(i - b.from) : 0;
}

void TBufferedFile::TSpillPlaces::Set(int32_t number, uint32_t place) {
  const auto [chunk, slot] = Where(number);
  if (chunk >= chunks_.size()) chunks_.resize(chunk + 1);
  if (!chunks_[chunk]) chunks_[chunk] = std::make_unique<std::array<TBlock, kChunk>>();
  TBlock& b = (*chunks_[chunk])[slot];
  const int32_t i = number % kBlock;
  if (!b.places && b.count == 0) {
    b.from = i;
    b.count = 1;
    b.first_place = place;
    return;
  }
  if (!b.places) {
    if (i == b.from + b.count && place == b.first_place + uint32_t(b.count)) {
      ++b.count;
      return;
    }
    // Not the next of the run: every place of the block kept.
    b.places = std::make_unique<std::array<uint32_t, kBlock>>();
    b.places->fill(0);
    for (int32_t k = 0; k < b.count; ++k) (*b.places)[size_t(b.from + k)] = b.first_place + uint32_t(k);
  }
  (*b.places)[size_t(i)] = place;
}

int32_t TBufferedFile::TSpillPlaces::NextFrom(int32_t number) const {
  for (size_t index = size_t(number / kBlock); index / kChunk < chunks_.size(); ++index) {
    const std::unique_ptr<std::array<TBlock, kChunk>>& chunk = chunks_[index / kChunk];
    if (!chunk) {
      index += kChunk - 1 - index % kChunk;
      continue;
    }
    const int32_t base = int32_t(index) * kBlock;
    const TBlock& b = (*chunk)[index % kChunk];
    const int32_t from = std::max(number - base, 0);
    if (!b.places) {
      if (b.count > 0 && b.from + b.count > from) return base + std::max(b.from, from);
      continue;
    }
    for (int32_t i = from; i < kBlock; ++i)
      if ((*b.places)[size_t(i)] != 0) return base + i;
  }
  return 0;
}

uint64_t TBufferedFile::SpilledAt(int32_t number) const {
  const uint32_t place = number > 0 ? spill_places_.Get(number) : 0;
  if (place == 0) return UINT64_MAX;
  return uint64_t(place - 1) * uint64_t(GetItemDiskSize());
}

void TBufferedFile::SetSpilledAt(int32_t number, uint64_t offset) {
  spill_places_.Set(number, uint32_t(offset / uint64_t(GetItemDiskSize()) + 1));
  ++spilled_count_;
}

void TBufferedFile::ReadSpill(uint64_t offset, uint8_t* image, size_t count) const {
  if (spill_handle_ < 0 || OsReadFile(spill_handle_, offset, image, count) != int64_t(count))
    RaiseFileError(TAVRIX_READERR);
}

TBuffer* TBufferedFile::LoadSpilled(uint8_t kind, int32_t number, uint64_t offset) {
  // An area of its own: making room may spill other items through the spill area.
  load_area_.resize(size_t(GetItemDiskSize()));
  ReadSpill(offset, load_area_.data(), load_area_.size());
  TBuffer* const loaded = NewBufferSlot(kind, number, true);
  try {
    loaded->LoadFromDiskImage(load_area_.data());
  } catch (...) {
    Drop(loaded);
    throw;
  }
  return loaded;
}

TBuffer* TBufferedFile::FindVictim() const {
  dirty_passed_ = 0;
  // A walk past its share recycles its own items, from the cold end (its last miss) up.
  if (cold_reads_ && walked_count_ >= WalkShare()) {
    for (TBuffer* b = dirty_run_end_ != nullptr ? dirty_run_end_->newer_ : tail_; b; b = b->newer_)
      if (b->walked_ && !b->dirty_ && b->pin_count_ == 0) return b;
  }
  const int32_t limit = BufferLimit();
  const int32_t keep_at_most = KeptBufferLimit(limit);
  // A list grown far past its limit (a long transaction), or a long one (a large cache holds
  // the inner pages anyway), recycles its least recently used clean buffer past the dirty run.
  constexpr size_t kLongestCountedList = 256;
  if (keep_at_most <= 0 || buffers_.size() > 4 * size_t(limit) || buffers_.size() > kLongestCountedList) {
    bool all_dirty = true;
    if (dirty_run_end_ == nullptr) dirty_run_length_ = 0;
    dirty_passed_ = dirty_run_length_;
    for (TBuffer* b = dirty_run_end_ != nullptr ? dirty_run_end_->newer_ : tail_; b; b = b->newer_) {
      if (b->dirty_) {
        ++dirty_passed_;
        if (all_dirty) {
          dirty_run_end_ = b;
          ++dirty_run_length_;
        }
        continue;
      }
      if (b->pin_count_ == 0) return b;
      all_dirty = false;
    }
    return nullptr;
  }
  // The least recently used of the kind that should go: the others while the kept ones stay
  // within their share, the kept ones once they hold more; else the least recently used.
  const bool drop_kept = kept_count_ > keep_at_most;
  TBuffer* oldest = nullptr;
  for (TBuffer* b = tail_; b; b = b->newer_) {
    if (b->dirty_ || b->pin_count_ != 0) {
      dirty_passed_ += b->dirty_ ? 1 : 0;
      continue;
    }
    if (b->kept_ == drop_kept) return b;
    if (!oldest) oldest = b;
  }
  // Only the other kind is free: the dirty ones of the whole list are counted.
  return oldest;
}

int32_t TBufferedFile::BufferLimit() const { return std::max({GetMaxBufferCount(), min_buffer_count_, 1}); }

void TBufferedFile::SetMinBufferCount(int32_t count) {
  min_buffer_count_ = std::max(count, 0);
  room_ = std::max(room_, BufferLimit());
  read_ahead_count_ = std::max(GetReadAheadCount(), 1);
}

void TBufferedFile::TrimBufferList() {
  const size_t limit = size_t(BufferLimit());
  bool wrote = false;
  while (buffers_.size() > limit || (buffers_.size() > 1 && !WithinByteLimit())) {
    TBuffer* victim = FindVictim();
    if (!victim && !wrote) {
      wrote = true;
      if (WriteDirtyBuffers(true)) victim = FindVictim();
    }
    if (!victim) break;
    Retire(victim);
  }
  room_ = int32_t(std::max(buffers_.size(), limit));
}

void TBufferedFile::Retire(TBuffer* buffer) {
  Unlink(buffer);
  SetWalked(buffer, false);
  auto node = buffers_.extract(buffer->number_);
  if (node.empty()) RaiseBuffersCorrupt();
  const size_t bytes = buffer->data_.capacity();
  // Freed with the node when no more fit; each spare is counted with its overhead, as a cached
  // buffer is: small items would else keep thousands of them.
  const uint64_t kept = spare_bytes_ + bytes + (spare_.size() + 1) * kBufferOverhead;
  if (buffer->dirty_ || buffer->pin_count_ > 0 || kept > kSpareBytes) return;
  spare_.push_back(std::move(node));
  held_bytes_ -= bytes;
  spare_bytes_ += bytes;
}

void TBufferedFile::FreeSpares() {
  // Counted as held again: a buffer's end takes its bytes off.
  held_bytes_ += spare_bytes_;
  spare_bytes_ = 0;
  spare_.clear();
}

// ---- reading ----

void TBufferedFile::PrepareSlot(TBuffer& buffer, uint8_t kind, bool loading) const {
  if (loading) {
    buffer.ClearForLoad(kind);
    return;
  }
  // Clear sets every byte it keeps.
  buffer.SetSizeUnfilled(GetItemSize());
  buffer.Clear(kind);
}

TBuffer* TBufferedFile::CreateFreshBuffer(uint8_t kind, int32_t number, bool loading) {
  if (!spare_.empty()) {
    auto node = std::move(spare_.back());
    spare_.pop_back();
    TBuffer* const buffer = node.mapped().get();
    const size_t bytes = buffer->data_.capacity();
    spare_bytes_ -= bytes;
    held_bytes_ += bytes;
    LinkAtHead(buffer);
    return RenumberLinkedNode(node, kind, number, loading);
  }
  std::unique_ptr<TBuffer> buffer = NewBuffer();
  PrepareSlot(*buffer, kind, loading);
  buffer->number_ = number;
  TBuffer* const created = buffer.get();
  buffers_.emplace(number, std::move(buffer));
  NoteListed(number);
  LinkAtHead(created);
  return created;
}

uint64_t TBufferedFile::SpillSize() const {
  const uint64_t size = table_.TransactionSpillSize();
  const uint64_t factor = uint64_t(std::max(HeldSizeFactor(), 1));
  return size > UINT64_MAX / factor ? UINT64_MAX : size * factor;
}

bool TBufferedFile::KeepsChangeToItsEnd() const {
  // Written early, each in-place write would be journaled (and, durable, synced) on its own.
  return table_.ChangeWrittenAtEnd() && HeldBytes() < SpillSize();
}

int64_t TBufferedFile::ByteBudget() const {
  const int64_t limit = min_buffer_count_ > 0 ? 0 : CacheByteLimit();
  if (limit <= 0 || !table_.InTransaction()) return limit;
  return std::max(limit, int64_t(std::min<uint64_t>(SpillSize(), INT64_MAX)));
}

int32_t TBufferedFile::GrowthWithinSpill(int32_t growth) const {
  const uint64_t spill = table_.InTransaction() || table_.ChangeWrittenAtEnd() ? SpillSize() : 0;
  const uint64_t held = HeldBytes();
  if (spill == 0 || held >= spill || buffers_.empty()) return growth;
  // The buffers that fit below the spill size at their average size, at least one: the miss
  // after those spills.
  const uint64_t fit = (spill - held) / std::max<uint64_t>(held / buffers_.size(), 1);
  return int32_t(std::clamp<uint64_t>(fit, 1, uint64_t(std::max(growth, 1))));
}

bool TBufferedFile::WithinBudget(int64_t limit, bool with_another) const {
  if (limit <= 0) return true;
  // Another buffer is counted at the average size, which a page reaches once unpacked.
  const uint64_t another = with_another && !buffers_.empty() ? HeldBytes() / buffers_.size() : 0;
  return HeldBytes() + another < uint64_t(limit);
}

TBuffer* TBufferedFile::NewBufferSlot(uint8_t kind, int32_t number, bool loading) {
  const int64_t budget = ByteBudget();
  const bool within_bytes = WithinBudget(budget, false);
  // A new buffer only while another one fits: else one is recycled, not freed and made again.
  if (WithinBudget(budget, true) && buffers_.size() < size_t(std::max(room_, 0)))
    return CreateFreshBuffer(kind, number, loading);
  // Past the byte budget (buffers grow as pages are unpacked) the least recently used clean
  // ones go until it holds, then one more is recycled.
  for (TBuffer* extra = nullptr; !within_bytes && buffers_.size() > 1 && !WithinBudget(budget, false);) {
    if ((extra = FindVictim()) == nullptr) break;
    Unlink(Remove(extra->number_).get());
  }
  // Dirty buffers at the least recently used end (a table's appends, then read back) are
  // written once many are passed on the way to a clean one: else every later search passes
  // them again, a walk as long as the cache.
  TBuffer* victim = FindVictim();
  if ((!victim || dirty_passed_ > kDirtyPassedLimit) && !table_.InTransaction() && !KeepsChangeToItsEnd() &&
      WriteDirtyBuffers(true))
    victim = FindVictim();
  if (!victim && SpillDirtyBuffers()) victim = FindVictim();
  if (!victim) {
    // Grows at least by half its size: a long transaction keeps every buffer dirty, and each
    // full list costs a search for a victim.
    room_ += GrowthWithinSpill(std::max(BufferListGrowth(), int32_t(buffers_.size() / 2)));
    return CreateFreshBuffer(kind, number, loading);
  }
  // The victim's map node is renumbered, not freed and allocated again.
  auto node = buffers_.extract(victim->number_);
  if (node.empty()) RaiseBuffersCorrupt();
  TBuffer* const buffer = node.mapped().get();
  SetWalked(buffer, false);
  MoveToHead(buffer);
  return RenumberLinkedNode(node, kind, number, loading);
}

TBuffer* TBufferedFile::RenumberLinkedNode(TBufferNode& node, uint8_t kind, int32_t number, bool loading) {
  TBuffer* const buffer = node.mapped().get();
  try {
    PrepareSlot(*buffer, kind, loading);
    buffer->number_ = number;
    node.key() = number;
    buffers_.insert(std::move(node));
    NoteListed(number);
  } catch (...) {
    Unlink(buffer);  // it dies with the node: the recently-used list must not keep it
    throw;
  }
  return buffer;
}

void TBufferedFile::Drop(TBuffer* buffer) {
  const int32_t number = buffer->number_;
  Unlink(buffer);
  buffers_.erase(number);
}

TBuffer* TBufferedFile::PinCached(int32_t number) {
  TBuffer* recent = head_;
  const int32_t search_depth = MruSearchDepth();
  for (int32_t depth = 0; recent && depth < search_depth; ++depth, recent = recent->older_) {
    if (recent->number_ == number) break;
  }
  TBuffer* found = recent && recent->number_ == number ? recent : FindCachedBuffer(number);
  if (found == nullptr) return nullptr;
  MoveToHead(found);
  if (found->walked_ && !cold_reads_) SetWalked(found, false);
  found->Pin();
  return found;
}

bool TBufferedFile::GetBuffer(TDataCursor* cursor, uint8_t kind, int32_t number, bool read_ahead, uint8_t direction,
                              TBuffer*& buffer) {
  buffer = nullptr;
  if (number <= 0) RaiseBuffersCorrupt();
  const int32_t last = GetLastSlot();
  // A walk asking for the item after the one asked for before goes along the file.
  const bool walk_in_order = cold_reads_ && number == std::exchange(last_asked_, number) + 1;

  if (number == last + 1) {
    // A cached buffer past the last item would be stale: the header and the cache disagree.
    if (buffers_.contains(number)) RaiseBuffersCorrupt();
    CheckCanGrow();
    TBuffer* const created = NewBufferSlot(kind, number);
    created->Pin();
    buffer = created;
    IncSlotCount();
    return true;
  }

  if ((buffer = PinCached(number)) != nullptr) return true;

  if (spilled_count_ > 0) {
    if (const uint64_t at = SpilledAt(number); at != UINT64_MAX) {
      buffer = LoadSpilled(kind, number, at);
      buffer->Pin();
      return true;
    }
  }

  // Not cached: from the kept read-ahead block when it holds the item, as good as a cached
  // copy (nothing is locked for it either).
  if (!RunImage(number).empty()) {
    const bool within_walk_share = cold_reads_ && walked_count_ < WalkShare();
    // The slot first: making room may write dirty items back, which ends the kept block.
    TBuffer* const loaded = NewBufferSlot(kind, number, true);
    if (const auto image = RunImage(number); !image.empty()) {
      try {
        loaded->LoadFromDiskImage(image.data());
      } catch (...) {
        Drop(loaded);
        throw;
      }
      if (cold_reads_) PlaceWalkRead(loaded, within_walk_share);
      buffer = loaded;
      buffer->Pin();
      return true;
    }
    Drop(loaded);
  }

  if (cursor && !table_.StrictChangeDetection() && table_.ReadLockTableOnly(cursor)) return false;

  if (direction == kReadNearby && uint32_t(GetItemDiskSize()) * 2 <= kNearbyBytes) {
    buffer = ReadNearby(kind, number, GetLastSlot());
    buffer->Pin();
    return true;
  }
  int32_t count = 1;
  if (read_ahead && direction != kReadNoDirection) {
    // Never past the last item going forward, nor before the first going backward.
    const int32_t available = direction == kReadForward ? last - number + 1 : number;
    count = std::max(std::min(PrefetchForCursor(cursor, direction), available), 1);
  } else if (walk_in_order && WalkReadAheadCount() > 1) {
    // The items after it are likely the walk's next ones (leaves a rebuild wrote in key
    // order): read with it into the kept block, each made a buffer only when asked for.
    count = std::min(WalkReadAheadCount(), last - number + 1);
    direction = kReadForward;
  }
  const bool within_walk_share = cold_reads_ && walked_count_ < WalkShare();
  ReadBuffers(kind, number, buffer, direction, count);
  if (!buffer || buffer->number_ != number) {
    buffer = nullptr;
    RaiseBuffersCorrupt();
  }
  if (cold_reads_) PlaceWalkRead(buffer, within_walk_share);
  buffer->Pin();
  return true;
}

void TBufferedFile::ReadBuffers(uint8_t kind, int32_t number, TBuffer*& buffer, uint8_t direction, int32_t count) {
  const uint32_t disk_size = uint32_t(GetItemDiskSize());
  if (disk_size == 0) RaiseBuffersCorrupt();
  const uint64_t length = uint64_t(count) * disk_size;
  if (length > UINT32_MAX) RaiseBuffersCorrupt();
  const bool forward = direction == kReadNoDirection || direction == kReadForward;
  const int32_t first = forward ? number : number - count + 1;
  TReadInProgress read(read_area_, io_length_, io_offset_);
  io_length_ = uint32_t(length);
  io_offset_ = ItemOffset(first);
  // Only the bytes read are looked at: the area needs no clearing, nor its old bytes moved.
  if (read_area_.size() < io_length_) {
    if (read_area_.capacity() < io_length_) read_area_.clear();
    read_area_.resize(io_length_);
  }
  const bool allow_short = (Exclusive || table_.InTransaction()) && table_.Written();
  uint32_t got = 0;
  {
    TFileAccess access(*this);
    // Items read only along may lie past the end of a file cut short: only the item asked for
    // must be there.
    got = ReadAt(io_offset_, read_area_.data(), io_length_, allow_short || count > 1);
  }
  const int32_t complete = int32_t(got / disk_size);
  if (!allow_short && complete <= (forward ? 0 : count - 1)) RaiseFileError(TAVRIX_READERR);
  // Read ahead forward: the items after `number` stay in the block, not a buffer each.
  const bool keep_run = direction == kReadForward && count > 1 && complete > 1 && (KeepsReadAheadRun() || cold_reads_);
  if (keep_run) {
    // The area read becomes the block (not a copy of it: two blocks of a cache's room at once).
    run_.swap(read_area_);
    run_.resize(size_t(complete) * disk_size);
    run_first_ = first;
    run_count_ = complete;
    run_item_size_ = disk_size;
    run_epoch_ = cache_epoch_;
    // The loop below meets each cached item of the block, except spilled ones.
    run_uncached_from_ = spilled_count_ > 0 ? first + complete : first;
  }
  const uint8_t* const images = keep_run ? run_.data() : read_area_.data();
  // Item `number` is handled last, so that it ends at the head of the recently-used list.
  for (int32_t step = 0; step < count; ++step) {
    const int32_t j = forward ? count - 1 - step : step;
    if (j >= complete) continue;
    const int32_t item = first + j;
    // The file holds an older image of a spilled item.
    if (spilled_count_ > 0 && SpilledAt(item) != UINT64_MAX) continue;
    const uint8_t* image = images + size_t(j) * disk_size;
    // An item read only along with `number` that does not load is left to its own read: the
    // failure is that item's, not the one asked for.
    if (TBuffer* cached = FindCachedBuffer(item)) {
      if (keep_run) NoteListed(item);
      if (!cached->dirty_ && cached->pin_count_ == 0) {
        try {
          cached->LoadFromDiskImage(image);
        } catch (...) {
          Unlink(Remove(item).get());
          if (item == number) throw;
          continue;
        }
      }
      if (item == number) {
        MoveToHead(cached);
        buffer = cached;
      }
      continue;
    }
    if (keep_run && item != number) continue;
    TBuffer* const loaded = NewBufferSlot(kind, item, true);
    try {
      loaded->LoadFromDiskImage(image);
    } catch (...) {
      Drop(loaded);  // a buffer that failed to load must not pass for the item
      if (item == number) throw;
      continue;
    }
    if (item == number) buffer = loaded;
  }
  // An item read alone under the change's own write lock is usually read to be changed: its
  // image, the bytes on disk, serves the journal's old bytes at the write-back (kept and
  // dropped as the written images are).
  if (count == 1 && complete == 1 && buffer != nullptr && table_.ChangeWrittenAtEnd() &&
      KeptImage(io_offset_) == nullptr)
    KeepWrittenImages(io_offset_, images, disk_size);
}

TBuffer* TBufferedFile::ReadNearby(uint8_t kind, int32_t number, int32_t last) {
  const uint32_t disk_size = uint32_t(GetItemDiskSize());
  // The slot first: making room may write dirty items back, which ends the kept block.
  TBuffer* const loaded = NewBufferSlot(kind, number, true);
  try {
    const bool kept = nearby_count_ > 0 && nearby_epoch_ == cache_epoch_ && number >= nearby_first_ &&
                      number < nearby_first_ + nearby_count_;
    if (!kept) {
      const int32_t per_block = int32_t(kNearbyBytes / disk_size);
      const int32_t first = number - (number - 1) % per_block;
      const int32_t count = std::max(std::min(per_block, last - first + 1), 1);
      nearby_count_ = 0;
      nearby_.resize(size_t(count) * disk_size);
      const bool allow_short = (Exclusive || table_.InTransaction()) && table_.Written();
      uint32_t got = 0;
      {
        TFileAccess access(*this);
        got = ReadAt(ItemOffset(first), nearby_.data(), uint32_t(nearby_.size()), allow_short);
      }
      nearby_first_ = first;
      nearby_count_ = int32_t(got / disk_size);
      nearby_epoch_ = cache_epoch_;
      if (number >= first + nearby_count_) RaiseBuffersCorrupt();
    }
    loaded->LoadFromDiskImage(nearby_.data() + size_t(number - nearby_first_) * disk_size);
  } catch (...) {
    Drop(loaded);
    throw;
  }
  return loaded;
}

// ---- writing ----

bool TBufferedFile::WriteDirtyBuffers(bool room_only) {
  // Images made for the journal serve the write-back that follows it, and nothing else.
  std::vector<TPreparedImages> prepared;
  prepared.swap(prepared_);
  if (room_only) prepared.clear();
  const uint32_t disk_size = uint32_t(GetItemDiskSize());
  std::vector<TBuffer*> dirty;
  for (TBuffer* b : DirtyInOrder()) {
    if (b->pin_count_ > 0) {
      if (!room_only) RaiseBuffersCorrupt();
      continue;
    }
    const uint64_t position = ItemOffset(b->number_);
    if (io_length_ > 0 && position >= io_offset_ && position < io_offset_ + io_length_) continue;
    dirty.push_back(b);
  }
  // Only the whole write-back writes spilled items: they are the transaction's.
  const bool with_spill = !room_only && spilled_count_ > 0;
  if (dirty.empty() && !with_spill) return false;

  // An item to write: a cached buffer, or a spilled item's place in the spill file. The dirty
  // buffers and the spilled items are merged in file order.
  struct TPending {
    int32_t number = 0;
    TBuffer* buffer = nullptr;
    uint64_t spilled_at = 0;
  };
  size_t next_dirty = 0;
  int32_t next_spilled = 1;
  const auto next = [&](TPending& item) {
    if (with_spill) {
      if (next_spilled != 0) next_spilled = spill_places_.NextFrom(next_spilled);
      if (next_spilled != 0 && (next_dirty == dirty.size() || next_spilled <= dirty[next_dirty]->number_)) {
        const int32_t number = next_spilled++;
        TBuffer* const cached = FindCachedBuffer(number);
        if (cached != nullptr && next_dirty < dirty.size() && dirty[next_dirty] == cached) ++next_dirty;
        // A cached copy, clean or changed since, is written from the cache.
        item = {number, cached, cached != nullptr ? 0 : SpilledAt(number)};
        return true;
      }
    }
    if (next_dirty == dirty.size()) return false;
    TBuffer* const b = dirty[next_dirty++];
    item = {b->number_, b, 0};
    return true;
  };

  const size_t run_limit = size_t(std::max<uint64_t>(kMaxWriteRun / std::max<uint32_t>(disk_size, 1), 1));
  // A small write-back's images (it had them made for its journal) are kept for the next one.
  const bool keep_images = !prepared.empty();
  // The images made of [at, at + length), when made (in DirtyRanges' order, by offset), else null.
  const auto made_images = [&](uint64_t at, uint64_t length) -> const uint8_t* {
    const auto after = std::upper_bound(prepared.begin(), prepared.end(), at,
                                        [](uint64_t a, const TPreparedImages& p) { return a < p.Offset; });
    if (after == prepared.begin()) return nullptr;
    const TPreparedImages& made = *std::prev(after);
    return at + length <= made.Offset + made.Length ? made.Images + (at - made.Offset) : nullptr;
  };
  // The prepared images holding the whole run, or null.
  const auto prepared_run = [&](const std::vector<TPending>& items) -> const uint8_t* {
    for (const TPending& pending : items)
      if (pending.buffer == nullptr || !pending.buffer->dirty_) return nullptr;
    return made_images(ItemOffset(items.front().number), uint64_t(items.size()) * disk_size);
  };
  std::vector<TPending> run;
  TPending item;
  bool more = next(item);
  while (more) {
    run.clear();
    run.push_back(item);
    while ((more = next(item)) && item.number == run.back().number + 1 && run.size() < run_limit) run.push_back(item);
    const uint64_t run_offset = ItemOffset(run.front().number);
    const uint64_t run_length = uint64_t(run.size()) * disk_size;
    // Written from the very images the journal compared (it need not compare them again).
    if (const uint8_t* images = prepared_run(run)) {
      for (const TPending& pending : run) pending.buffer->MakeClean();
      try {
        WriteAt(run_offset, images, uint32_t(run_length));
      } catch (...) {
        for (const TPending& pending : run) pending.buffer->MarkDirty();
        throw;
      }
      if (keep_images) KeepWrittenImages(run_offset, images, run_length);
      continue;
    }
    // Every byte of the area is written by the images and the spill file's reads.
    write_area_.resize(run.size() * disk_size);
    try {
      for (size_t i = 0; i < run.size();) {
        uint8_t* const image = write_area_.data() + i * disk_size;
        if (run[i].buffer != nullptr) {
          const uint8_t* const made = made_images(ItemOffset(run[i].number), disk_size);
          if (made != nullptr && run[i].buffer->dirty_) {
            std::memcpy(image, made, disk_size);
            run[i].buffer->MakeClean();
          } else {
            run[i].buffer->SaveToDiskImage(image);
          }
          ++i;
          continue;
        }
        // Spilled items that lie one after the other there too are read at once.
        size_t k = i + 1;
        while (k < run.size() && run[k].buffer == nullptr &&
               run[k].spilled_at == run[i].spilled_at + uint64_t(k - i) * disk_size)
          ++k;
        ReadSpill(run[i].spilled_at, image, (k - i) * disk_size);
        i = k;
      }
      WriteAt(run_offset, write_area_.data(), uint32_t(write_area_.size()));
    } catch (...) {
      // Nothing of this run reached the file, nor of the later ones (still dirty or spilled).
      for (const TPending& pending : run)
        if (pending.buffer != nullptr) pending.buffer->MarkDirty();
      write_area_.clear();
      throw;
    }
    if (keep_images) KeepWrittenImages(run_offset, write_area_.data(), run_length);
  }
  write_area_.clear();
  write_area_.shrink_to_fit();
  if (with_spill) DropSpill();
  return true;
}

}  // namespace tavrix

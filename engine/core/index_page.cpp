// TPage: the page header, entry operations, compression counts, packing and unpacking.
#include "engine/core/index_page.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/index_file.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

constexpr int32_t kRefAt = TPage::kRefAt, kCountAt = TPage::kCountAt, kPrefixAt = TPage::kPrefixAt,
                  kTrailAt = TPage::kTrailAt;

// The rest of an unpacked whole entry after its key, reference and (`counts`) count: no count
// when it keeps none, no compression counts.
void ClearWholeEntryTail(uint8_t* tail, bool counts) {
  if (!counts) StoreLE32(tail + kCountAt, 0);
  tail[kPrefixAt] = 0;
  tail[kTrailAt] = 0;
}

// Entries of a page whose keys fit W bytes unpack with fixed-size moves: a move reads or
// writes past the bytes it needs only while the packed area or the unpacked buffer goes on
// that far, and what it writes past an entry's own bytes is written again by the entries
// after it (entries are written in order). A compressed leaf's key is built in `key`, where
// the bytes it shares with the entry before are already in place.
template <size_t W>
class TFixedUnpack {
 public:
  TFixedUnpack(const uint8_t* in, const uint8_t* end, uint8_t* out, uint8_t* out_end)
      : in_(in), end_(end), out_(out), out_end_(out_end) {}

  // Whole entries: `packed` bytes each (at most W), the rest of the stride zero.
  void WholeEntries(int32_t count, size_t length, size_t packed, size_t stride) {
    const bool counts = packed == length + 8;
    // The entries before `fixed` move W bytes without a test (the caller checked that the
    // area holds every entry).
    const size_t in_room = size_t(end_ - in_), out_room = size_t(out_end_ - out_);
    const int32_t fixed =
        in_room < W || out_room < W
            ? 0
            : int32_t(std::min<size_t>({size_t(count), (in_room - W) / packed + 1, (out_room - W) / stride + 1}));
    for (int32_t i = 0; i < count; ++i, out_ += stride, in_ += packed) {
      if (i < fixed)
        std::memcpy(out_, in_, W);
      else
        std::memcpy(out_, in_, packed);
      ClearWholeEntryTail(out_ + length, counts);
    }
  }

  // A compressed leaf's entries; false on damage (the caller empties the page).
  bool CompressedEntries(int32_t count, int32_t length, size_t stride, bool has_prefix, bool has_trail,
                         bool unique) {
    for (int32_t i = 1; i <= count; ++i, out_ += stride) {
      if (Left() < size_t(has_prefix) + size_t(has_trail)) return false;
      int32_t p = has_prefix ? *in_++ : 0;
      const int32_t t = has_trail ? *in_++ : 0;
      if (i == 1) p = 0;
      const bool apart = has_trail && !unique && length - p >= 5;
      const int32_t suffix = apart ? int32_t(kRecordIDSuffixSize) : 0;
      const int32_t kept = length - p - t - suffix;
      if (kept < 0 || p > kMaxCompressionCount || t > kMaxCompressionCount) return false;
      if (Left() < size_t(kept + suffix + 4)) return false;
      // p + kept + t <= length <= W: each move stays inside the scratch key.
      if (Left() >= W)
        std::memcpy(key_ + p, in_, W);
      else
        std::memcpy(key_ + p, in_, size_t(kept));
      in_ += kept;
      std::memset(key_ + p + kept, 0, W);
      if (apart) {
        std::memcpy(key_ + length - suffix, in_, kRecordIDSuffixSize);
        in_ += suffix;
      }
      uint8_t* tail = out_ + length;
      if (size_t(out_end_ - out_) >= W)
        std::memcpy(out_, key_, W);
      else
        std::memcpy(out_, key_, size_t(length));
      std::memcpy(tail + kRefAt, in_, 4);
      in_ += 4;
      std::memset(tail + kCountAt, 0, 4);
      tail[kPrefixAt] = uint8_t(p);
      tail[kTrailAt] = uint8_t(t);
    }
    return true;
  }

 private:
  size_t Left() const { return size_t(end_ - in_); }

  const uint8_t* in_;
  const uint8_t* const end_;
  uint8_t* out_;
  uint8_t* const out_end_;
  uint8_t key_[3 * W] = {};
};

// Packs entries with moves of W bytes (at least an entry's packed bytes; 0: exact moves), or of 16
// for a compressed leaf's few kept key bytes, while the unpacked buffer and the packed area go on
// that far; what a move writes past an entry's own bytes is written again by the next entry, and
// the caller zeroes the area after the last one.
template <size_t W>
class TFixedPack {
 public:
  TFixedPack(const uint8_t* in_end, uint8_t* out, const uint8_t* out_end)
      : in_end_(in_end), out_(out), out_end_(out_end) {}

  // `count` bytes of `from` at the packed end.
  void Put(const uint8_t* from, size_t count) {
    if (W > 0 && size_t(in_end_ - from) >= W && size_t(out_end_ - out_) >= W)
      std::memcpy(out_, from, W);
    else
      std::memcpy(out_, from, count);
    out_ += count;
  }
  // `count` bytes, moved as 16 when they are no more and both sides go on that far (a compressed
  // leaf's entry mostly keeps a few key bytes).
  void PutShort(const uint8_t* from, size_t count) {
    if (count <= 16 && size_t(in_end_ - from) >= 16 && size_t(out_end_ - out_) >= 16) {
      std::memcpy(out_, from, 16);
      out_ += count;
      return;
    }
    Put(from, count);
  }
  // Four bytes exactly (a reference or a RecordID suffix).
  void Put4(const uint8_t* from) {
    std::memcpy(out_, from, 4);
    out_ += 4;
  }
  void Byte(uint8_t value) { *out_++ = value; }
  uint8_t* Out() const { return out_; }
  size_t Room() const { return size_t(out_end_ - out_); }

 private:
  const uint8_t* const in_end_;
  uint8_t* out_;
  const uint8_t* const out_end_;
};

}  // namespace

// Unfilled: Clear and the loads size and set the entries.
TPage::TPage(TIndexFile& owner) : TBuffer(owner, false), file_(owner) {}

int32_t TPage::PageSize() const { return file_.GetItemDiskSize(); }

void TPage::RaiseCorrupt() const { file_.RaiseFileError(TAVRIX_INDEXCORRUPT); }

// ---- TBuffer overrides ----

void TPage::Assign(const TBuffer& other) {
  const auto* page = dynamic_cast<const TPage*>(&other);
  SetSize(other.Size());
  TBuffer::Assign(other);
  packed_ = false;
  if (!page) return;
  packed_ = page->packed_;
  kind_ = page->kind_;
  count_ = page->count_;
  prev_ = page->prev_;
  next_ = page->next_;
  used_size_ = page->used_size_;
  key_length_ = page->key_length_;
  unique_ = page->unique_;
  full_text_ = page->full_text_;
  compression_ = page->compression_;
  NoteKept();
}

void TPage::Clear(uint8_t index_number) {
  kind_ = 0;
  count_ = 0;
  prev_ = next_ = 0;
  used_size_ = 0;
  packed_ = false;
  SetSize(0);
  TBuffer::Clear(index_number);
  if (index_number < kIndexSlotCount) {
    const TIndexDescriptor& descriptor = file_.GetDescriptor(index_number);
    SetIndexProperties(uint16_t(std::max<int16_t>(descriptor.KeyLength(), 0)), descriptor.Unique(),
                       descriptor.FullText(), descriptor.Compression());
  } else {
    SetIndexProperties(0, false, false, 0);
  }
}

void TPage::SetIndexProperties(uint16_t key_length, bool unique, bool full_text, uint8_t compression) {
  Unpack();
  key_length_ = key_length;
  unique_ = unique;
  full_text_ = full_text;
  compression_ = compression;
}

void TPage::LoadFromDiskImage(const uint8_t* image) {
  const int32_t page_size = PageSize();
  if (page_size < int32_t(kPageHeaderSize)) RaiseCorrupt();
  // Only an enciphered page needs a copy to decipher.
  std::vector<uint8_t> copy;
  const uint8_t* bytes = image;
  if (file_.HeaderEnciphered()) {
    copy.assign(image, image + page_size);
    file_.DecipherImage(copy);
    bytes = copy.data();
  }
  const uint8_t kind = bytes[0];
  if (kind > pkTextParams) RaiseCorrupt();
  kind_ = kind;
  count_ = LoadLE16(bytes + 1);
  prev_ = LoadLE32(bytes + 3);
  next_ = LoadLE32(bytes + 7);
  used_size_ = LoadLE16(bytes + 11);
  NoteKept();
  SetDirty(false);
  const std::span<const uint8_t> area(bytes + kPageHeaderSize, size_t(page_size) - kPageHeaderSize);
  if (kind == pkTextParams || !WholeEntriesKeepPlaces()) {
    UnpackEntries(area);
    return;
  }
  // Held as read: the packed entries are what a search reads.
  packed_ = true;
  const size_t packed = size_t(count_) * size_t(Stride());
  if (packed > area.size()) {
    packed_ = false;
    SetSize(0);
    RaiseCorrupt();
  }
  SetSizeUnfilled(int32_t(packed));
  std::memcpy(Data().data(), area.data(), packed);
}

void TPage::Unpack() const {
  if (!packed_) return;
  auto& self = const_cast<TPage&>(*this);
  // Only whole entries are held packed: each spreads to its place in the buffer, from the last
  // one back (no entry's place starts before its packed bytes), without a copy of the page.
  const size_t length = key_length_;
  const size_t packed = length + size_t(PackedExtra());
  const size_t stride = length + size_t(kPageEntryExtra);
  if (size_t(Size()) < size_t(count_) * packed) RaiseCorrupt();
  self.SetSizeUnfilled(int32_t(size_t(count_) * stride));
  self.packed_ = false;
  uint8_t* const data = self.Data().data();
  const bool counts = packed == length + 8;
  for (int32_t i = count_ - 1; i >= 0; --i) {
    uint8_t* const entry = data + size_t(i) * stride;
    std::memmove(entry, data + size_t(i) * packed, packed);
    ClearWholeEntryTail(entry + length, counts);
  }
}

void TPage::SaveToDiskImage(uint8_t* image) {
  const int32_t page_size = PageSize();
  if (page_size < int32_t(kPageHeaderSize)) RaiseCorrupt();
  std::span<uint8_t> whole(image, size_t(page_size));
  image[0] = kind_;
  StoreLE16(image + 1, count_);
  StoreLE32(image + 3, prev_);
  StoreLE32(image + 7, next_);
  StoreLE16(image + 11, uint16_t(std::clamp(used_size_, 0, 0xFFFF)));
  // Zeros after the entries.
  const size_t packed = PackEntries(whole.subspan(kPageHeaderSize));
  std::fill(whole.begin() + kPageHeaderSize + packed, whole.end(), uint8_t{0});
  file_.EncipherImage(whole);
  SetDirty(false);
}

// ---- packing ----

size_t TPage::PackEntries(std::span<uint8_t> area) const {
  if (kind_ == pkTextParams) {
    const auto data = Data();
    const size_t copied = std::min(area.size(), data.size());
    std::memcpy(area.data(), data.data(), copied);
    return copied;
  }
  // A page without index properties keeps no entries in memory.
  if (count_ == 0 || key_length_ == 0) return 0;
  if (Size() < int32_t(count_) * Stride()) RaiseCorrupt();
  if (packed_) {
    // Held packed: the entries are already their image.
    const size_t bytes = size_t(count_) * size_t(Stride());
    if (bytes > area.size()) RaiseCorrupt();
    std::memcpy(area.data(), Data().data(), bytes);
    return bytes;
  }
  const int32_t length = key_length_;
  const size_t stride = size_t(Stride());
  const uint8_t* const data = Data().data();
  const uint8_t* const data_end = data + Size();
  const bool whole_entries = IsNode() || !CompressedLeaf();
  // Key, reference and (on a node that keeps them) the count lie together in memory too.
  const size_t packed = size_t(length) + ((IsNode() && !full_text_) ? 8 : 4);
  const bool has_prefix = compression_ != icTrailingByte;
  const bool has_trail = compression_ != icDuplicateByte;
  const auto pack = [&]<size_t W>(TFixedPack<W> out) {
    const uint8_t* entry = data;
    // Entries that do not fit the page are corruption.
    const auto room = [&](size_t count) {
      if (out.Room() < count) RaiseCorrupt();
    };
    if (whole_entries) {
      for (int32_t i = 0; i < count_; ++i, entry += stride) {
        room(packed);
        out.Put(entry, packed);
      }
      return size_t(out.Out() - area.data());
    }
    for (int32_t i = 1; i <= count_; ++i, entry += stride) {
      const uint8_t* tail = entry + length;
      const int32_t p = (!has_prefix || i == 1) ? 0 : tail[kPrefixAt];
      const int32_t t = has_trail ? tail[kTrailAt] : 0;
      const bool apart = has_trail && SuffixApart(p);
      const int32_t kept = length - p - t - (apart ? kRecordIDSuffixSize : 0);
      if (kept < 0) RaiseCorrupt();
      room(size_t(has_prefix) + size_t(has_trail) + size_t(kept) + (apart ? kRecordIDSuffixSize : 0) + 4);
      if (has_prefix) out.Byte(uint8_t(p));
      if (has_trail) out.Byte(uint8_t(t));
      out.PutShort(entry + p, size_t(kept));
      if (apart) out.Put4(entry + length - kRecordIDSuffixSize);
      out.Put4(tail + kRefAt);
    }
    return size_t(out.Out() - area.data());
  };
  uint8_t* const out = area.data();
  const uint8_t* const end = out + area.size();
  if (packed <= 32) return pack(TFixedPack<32>(data_end, out, end));
  if (packed <= 96) return pack(TFixedPack<96>(data_end, out, end));
  return pack(TFixedPack<0>(data_end, out, end));
}

void TPage::UnpackEntries(std::span<const uint8_t> area) {
  packed_ = false;
  if (kind_ == pkTextParams) {
    ResizeToPageSize();
    std::memcpy(Data().data(), area.data(), std::min(area.size(), Data().size()));
    return;
  }
  if (key_length_ == 0) {
    SetSize(0);
    return;
  }
  const size_t length = key_length_;
  const size_t stride = size_t(Stride());
  // A damaged page leaves no entries behind: its buffer is emptied (no byte of an earlier page
  // or left unset stays in it), so that every later use of an entry fails as the load did.
  const auto damaged = [this]() {
    SetSize(0);
    RaiseCorrupt();
  };
  const bool whole_entries = IsNode() || !CompressedLeaf();
  // Key, reference and (on nodes that keep them) the count; a compressed leaf's entry takes at
  // least a compression byte and the reference. A count the area cannot hold is found before
  // the buffer is sized for it.
  const size_t packed = length + ((IsNode() && !full_text_) ? 8 : 4);
  const uint64_t unpacked = uint64_t(count_) * stride;
  if (size_t(count_) * (whole_entries ? packed : 5) > area.size() || unpacked > uint64_t(INT32_MAX)) damaged();
  SetSizeUnfilled(int32_t(unpacked));
  // Every byte of every entry is written below (the buffer may hold an earlier page's bytes).
  uint8_t* entry = Data().data();
  const uint8_t* in = area.data();
  const uint8_t* const end = in + area.size();
  const auto fits = [&](size_t n) { return size_t(end - in) >= n; };
  uint8_t* const out_end = entry + unpacked;
  const bool has_prefix = compression_ != icTrailingByte;
  const bool has_trail = compression_ != icDuplicateByte;
  const auto fixed = [&]<size_t W>(TFixedUnpack<W> unpack) {
    if (whole_entries)
      unpack.WholeEntries(count_, length, packed, stride);
    else if (!unpack.CompressedEntries(count_, int32_t(length), stride, has_prefix, has_trail, unique_))
      damaged();
  };
  if (length + 8 <= 32) return fixed(TFixedUnpack<32>(in, end, entry, out_end));
  if (length + 8 <= 96) return fixed(TFixedUnpack<96>(in, end, entry, out_end));
  if (whole_entries) {
    const bool counts = packed == length + 8;
    for (int32_t i = 0; i < count_; ++i, entry += stride, in += packed) {
      std::memcpy(entry, in, packed);
      ClearWholeEntryTail(entry + length, counts);
    }
    return;
  }
  for (int32_t i = 1; i <= count_; ++i, entry += stride) {
    if (!fits(size_t(has_prefix) + size_t(has_trail))) damaged();
    int32_t p = has_prefix ? *in++ : 0;
    const int32_t t = has_trail ? *in++ : 0;
    if (i == 1) p = 0;
    const bool apart = has_trail && SuffixApart(p);
    const int32_t kept = int32_t(length) - p - t - (apart ? kRecordIDSuffixSize : 0);
    if (kept < 0 || p > kMaxCompressionCount || t > kMaxCompressionCount) damaged();
    if (!fits(size_t(kept) + (apart ? kRecordIDSuffixSize : 0) + 4)) damaged();
    if (p > 0) std::memcpy(entry, entry - stride, size_t(p));
    std::memcpy(entry + p, in, size_t(kept));
    in += kept;
    // The zeros the trailing count stands for, then the RecordID suffix when it was kept apart.
    std::memset(entry + p + kept, 0, size_t(t));
    if (apart) {
      std::memcpy(entry + length - kRecordIDSuffixSize, in, kRecordIDSuffixSize);
      in += kRecordIDSuffixSize;
    }
    uint8_t* tail = entry + length;
    std::memcpy(tail + kRefAt, in, 4);
    in += 4;
    std::memset(tail + kCountAt, 0, 4);
    tail[kPrefixAt] = uint8_t(p);
    tail[kTrailAt] = uint8_t(t);
  }
}

// ---- page header ----

void TPage::SetPageType(uint8_t kind) {
  if (kind == kind_) return;
  Unpack();
  kind_ = kind;
  NoteKept();
  SetDirty();
}

void TPage::SetKeyCount(uint16_t count) {
  Unpack();
  count_ = count;
  NoteKept();
  SetSize(int32_t(count) * Stride());
  SetDirty();
}

void TPage::SetPrevPage(uint32_t page) {
  if (page == prev_) return;
  prev_ = page;
  SetDirty();
}

void TPage::SetNextPage(uint32_t page) {
  if (page == next_) return;
  next_ = page;
  SetDirty();
}

uint16_t TPage::GetUsedSize() const { return uint16_t(std::clamp(used_size_, 0, 0xFFFF)); }

void TPage::ResizeToPageSize() {
  Unpack();
  SetSize(std::max(PageSize() - int32_t(kPageHeaderSize), 0));
}

// ---- entries ----

uint8_t* TPage::GetEntry(int32_t i) {
  // The caller may change the entry.
  Unpack();
  return EntryInPlace(i);
}

uint8_t* TPage::EntryInPlace(int32_t i) { return const_cast<uint8_t*>(std::as_const(*this).GetEntry(i)); }

const uint8_t* TPage::EntryBytes() const {
  if (count_ == 0) return nullptr;
  GetEntry(count_);  // checks that the entries are there
  return Data().data();
}

void TPage::SetEntryRef(int32_t i, uint32_t reference) {
  if (count_ == 0) return;
  StoreLE32(EntryInPlace(i) + key_length_ + kRefAt, reference);
  SetDirty();
}

uint32_t TPage::GetEntryCount(int32_t i) const {
  if (count_ == 0) return 0;
  if (!IsNode()) return 1;
  return LoadLE32(GetEntry(i) + key_length_ + kCountAt);
}

void TPage::SetEntryCount(int32_t i, uint32_t count) {
  if (!KeepsCounts()) return;
  StoreLE32(EntryInPlace(i) + key_length_ + kCountAt, count);
  SetDirty();
}

void TPage::IncEntryCount(int32_t i) {
  if (KeepsCounts()) SetEntryCount(i, GetEntryCount(i) + 1);
}

void TPage::DecEntryCount(int32_t i) {
  if (KeepsCounts()) SetEntryCount(i, GetEntryCount(i) - 1);
}

uint32_t TPage::TotalCount() const { return IsNode() ? CountBefore(count_ + 1) : count_; }

uint32_t TPage::CountBefore(int32_t i) const {
  if (!IsNode()) return uint32_t(std::max(i - 1, 0));
  const int32_t last = std::min(i - 1, int32_t(count_));
  if (last < 1) return 0;
  GetEntry(last);  // checks that the entries are there
  const size_t stride = size_t(Stride());
  const uint8_t* count = Data().data() + key_length_ + kCountAt;
  // Four sums side by side: a node on an index's right edge is summed whole by every insert
  // there.
  uint32_t sums[4] = {0, 0, 0, 0};
  int32_t j = 1;
  for (; j + 3 <= last; j += 4, count += 4 * stride) {
    sums[0] += LoadLE32(count);
    sums[1] += LoadLE32(count + stride);
    sums[2] += LoadLE32(count + 2 * stride);
    sums[3] += LoadLE32(count + 3 * stride);
  }
  for (; j <= last; ++j, count += stride) sums[0] += LoadLE32(count);
  return sums[0] + sums[1] + sums[2] + sums[3];
}

void TPage::InsertEntry(const uint8_t* key, int32_t& q) {
  // A page held packed stays so: its entries move at their packed stride.
  q = std::clamp(q, 0, int32_t(count_));
  const size_t stride = size_t(Stride());
  SetSize(int32_t((count_ + 1) * stride));
  uint8_t* base = Data().data();
  std::memmove(base + (q + 1) * stride, base + q * stride, (count_ - q) * stride);
  std::memset(base + q * stride, 0, stride);
  std::memcpy(base + q * stride, key, key_length_);
  ++count_;
  ++q;
  // Inner pages with keys are kept longer (TIndexFile::KeepLonger): an entry added or removed
  // changes that only when it is the page's first or its last. Asked before anything that
  // may throw, so that the cache's answer stays the page's.
  if (count_ <= 1) NoteKept();
  SetDirty();
}

void TPage::AppendEntry(const uint8_t* key, uint32_t reference, int32_t known_shared) {
  Unpack();
  const size_t stride = size_t(Stride());
  const size_t filled = size_t(count_) * stride;
  // Every byte of the new entry is written below.
  SetSizeUnfilled(int32_t(filled));
  SetSizeUnfilled(int32_t(filled + stride));
  uint8_t* entry = Data().data() + filled;
  std::memcpy(entry, key, key_length_);
  FinishAppend(CompressedLeaf(), entry, stride, reference, known_shared);
}

size_t TPage::GrowToCapacity(size_t filled, size_t stride) {
  SetSizeUnfilled(int32_t(filled));
  SetSizeUnfilled(int32_t(filled + stride));
  return SizeToCapacity();
}

void TPage::DeleteEntry(int32_t& q) {
  std::as_const(*this).GetEntry(q);  // checks the position
  const size_t stride = size_t(Stride());
  uint8_t* base = Data().data();
  std::memmove(base + (q - 1) * stride, base + q * stride, (count_ - q) * stride);
  --count_;
  if (count_ <= 1) NoteKept();
  SetSize(int32_t(count_ * stride));
  if (q > count_) q = count_;
  SetDirty();
}

void TPage::SetEntryKey(int32_t i, const uint8_t* key) {
  std::memcpy(EntryInPlace(i), key, key_length_);
  SetDirty();
}

int32_t TPage::MaxEntries() const {
  const int32_t area = PageSize() - int32_t(kPageHeaderSize);
  const int32_t per_entry = key_length_ + ((IsNode() && !full_text_) ? 8 : 4);
  return std::max(area, 0) / per_entry;
}

bool TPage::IsOverfull() const {
  if (CompressedLeaf()) return used_size_ > PageSize() - int32_t(kPageHeaderSize);
  return count_ > MaxEntries();
}

bool TPage::HasRoomForEntry() const {
  if (CompressedLeaf()) return used_size_ <= MostUsedForEntry();
  return count_ < MaxEntries();
}

// ---- compression counts ----

uint8_t TPage::GetEntryPrefixCount(int32_t i) const {
  const uint8_t* entry = GetEntry(i);
  return packed_ ? 0 : entry[key_length_ + kPrefixAt];
}

void TPage::SetEntryPrefixCount(int32_t i, uint8_t count) {
  GetEntry(i)[key_length_ + kPrefixAt] = count;
  SetDirty();
}

uint8_t TPage::GetEntryTrailCount(int32_t i) const {
  const uint8_t* entry = GetEntry(i);
  return packed_ ? 0 : entry[key_length_ + kTrailAt];
}

void TPage::SetEntryTrailCount(int32_t i, uint8_t count) {
  GetEntry(i)[key_length_ + kTrailAt] = count;
  SetDirty();
}

int32_t TPage::CommonPrefixLength(int32_t i, int32_t j) const {
  if (i == 0) return 0;
  return SharedPrefix(GetEntry(i), GetEntry(j));
}

int32_t TPage::SharedPrefixFrom(const uint8_t* a, const uint8_t* b, int32_t n, int32_t limit) {
  // Eight bytes at a time; the first byte that differs is the lowest set byte of the xor.
  for (; n + 8 <= limit; n += 8) {
    uint64_t x = 0, y = 0;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + int32_t(LeadingEqualBytes(x, y));
  }
  if (n == limit) return n;
  // The last bytes as one word ending at the limit: its bytes before n are equal.
  if (limit >= 8) return LastWordPrefix(a, b, limit);
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

int32_t TPage::TrailingBlankCount(int32_t i, int32_t p) const { return TrailingBlanks(GetEntry(i), p); }

int32_t TPage::TrailingZeros(const uint8_t* key, int32_t p) const {
  const int32_t suffix = unique_ ? 0 : int32_t(kRecordIDSuffixSize);
  const int32_t end = key_length_ - suffix;
  const int32_t limit = std::min(key_length_ - p - suffix, kMaxCompressionCount);
  int32_t n = 0;
  for (; n + 8 <= limit; n += 8) {
    uint64_t x = 0;
    std::memcpy(&x, key + end - n - 8, 8);
    if (x != 0) break;
  }
  while (n < limit && key[end - 1 - n] == 0) ++n;
  return n;
}

int32_t TPage::PackedEntrySize(int32_t i) const {
  const int32_t p = (compression_ == icTrailingByte || i == 1) ? 0 : GetEntryPrefixCount(i);
  const int32_t t = compression_ == icDuplicateByte ? 0 : GetEntryTrailCount(i);
  return PackedSizeOf(compression_, key_length_, p, t);
}

void TPage::ComputeCounts(int32_t i, int32_t against) {
  uint8_t* tail = GetEntry(i) + key_length_;
  const int32_t p = compression_ == icTrailingByte ? 0 : CommonPrefixLength(against, i);
  const int32_t t = compression_ == icDuplicateByte ? 0 : TrailingBlankCount(i, p);
  tail[kPrefixAt] = uint8_t(p);
  tail[kTrailAt] = uint8_t(t);
  SetDirty();
}

void TPage::UpdateEntryCompression(int32_t a, bool inserted) {
  if (!CompressedLeaf()) {
    used_size_ = 0;
    return;
  }
  const bool has_follower = a + 1 <= count_ && compression_ != icTrailingByte;
  if (inserted) {
    ComputeCounts(a, a - 1);
    used_size_ += PackedEntrySize(a);
    if (has_follower) {
      used_size_ -= PackedEntrySize(a + 1);
      ComputeCounts(a + 1, a);
      used_size_ += PackedEntrySize(a + 1);
    }
    return;
  }
  used_size_ -= PackedEntrySize(a);
  if (has_follower) {
    used_size_ -= PackedEntrySize(a + 1);
    ComputeCounts(a + 1, a - 1);
    used_size_ += PackedEntrySize(a + 1);
  }
}

void TPage::RecalcUsedSize() {
  used_size_ = 0;
  if (!CompressedLeaf()) return;
  for (int32_t i = 1; i <= count_; ++i) used_size_ += PackedEntrySize(i);
}

}  // namespace tavrix

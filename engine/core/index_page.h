// TPage: one page of the index file in the cache.
//
// On disk a page is a 13-byte header, then its entries packed, then zeros:
//
//   0    u8    kind: 0 root node, 1 node, 2 leaf, 3 root leaf (a one-page tree),
//              4 full-text parameter page
//   1    u16   entry count
//   3    u32   previous page (left sibling; 0 none)
//   7    u32   next page (right sibling; 0 none; on a free page the next free page)
//   11   u16   used size: bytes of packed entries on a compressed leaf, else 0
//
// Packed entries, L being the index's key length:
//
//   node                      key (L), child page (u32), records under the child (u32; not
//                             on the full-text index)
//   leaf, icNone              key (L), record slot (u32)
//   leaf, icDuplicateByte     prefix count p, key bytes p..L-1, slot
//   leaf, icTrailingByte      trailing count t, key bytes 0..L-t-1, slot
//   leaf, icFull              p, t, key bytes p..L-t-1, slot
//   parameter page            page size - 13 raw bytes
//
// p is the number of leading bytes an entry shares with the entry before it (the first entry
// on a page always has 0; its stored byte is not read); t the number of zero bytes ending the
// key. In a non-unique index the last 4 key bytes (the RecordID suffix) are always stored
// whole: t counts the zeros before them, and the suffix follows the shortened key (icFull:
// only when L - p >= 5).
//
// In memory the entries are unpacked, L + 10 bytes each: key (L), reference (u32: child page
// or record slot), record count (u32, nodes only), p (u8), t (u8). Entries are numbered from 1.
// A page read whose entries are whole (a node that keeps counts, a leaf without compression)
// is held as its packed entries instead until something changes it: they hold key, reference
// and count at the same places, 4 or 8 bytes after the key, and their compression counts read
// as 0. A search reads it in place, and so do inserts and deletes of entries and changes of a
// key, reference or count; any other change unpacks it first.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "engine/core/buffered_file.h"
#include "engine/core/index_descriptor.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

class TIndexFile;

inline constexpr uint32_t kPageHeaderSize = 13;
// Bytes an unpacked entry takes beyond its key.
inline constexpr int32_t kPageEntryExtra = 10;
// The most a prefix or trailing count stands for.
inline constexpr int32_t kMaxCompressionCount = 254;

enum TPageKind : uint8_t { pkRootNode = 0, pkNode = 1, pkLeaf = 2, pkRootLeaf = 3, pkTextParams = 4 };

// Index numbers that prepare a page without index properties (raw pages of maintenance).
inline constexpr uint8_t kRawPageIndex = 128;
inline constexpr uint8_t kRawPageIndexAlt = 255;

class TPage : public TBuffer {
 public:
  explicit TPage(TIndexFile& owner);

  // Places after an unpacked entry's key: reference, record count, prefix and trailing counts.
  static constexpr int32_t kRefAt = 0, kCountAt = 4, kPrefixAt = 8, kTrailAt = 9;

  // Sizes the data like the other page's and copies it with the page header and properties.
  void Assign(const TBuffer& other) override;
  // Zero data and header, prepared for index `index_number` (0..31; 128 and 255 give a page
  // without index properties).
  void Clear(uint8_t index_number) override;
  // Unpacks the page image (on an enciphered table, a deciphered copy of it). A page whose
  // header or entries do not fit the page raises the index corruption error (8965); entries
  // that fail to unpack leave the page without any.
  void LoadFromDiskImage(const uint8_t* image) override;
  // Packs into the image and enciphers it. Entries that do not fit the page raise 8965.
  void SaveToDiskImage(uint8_t* image) override;

  // ---- page header ----
  uint8_t GetPageType() const { return kind_; }
  void SetPageType(uint8_t kind);
  uint16_t GetKeyCount() const { return count_; }
  // Also sizes the data to count x (L + 10).
  void SetKeyCount(uint16_t count);
  uint32_t GetPrevPage() const { return prev_; }
  void SetPrevPage(uint32_t page);
  uint32_t GetNextPage() const { return next_; }
  void SetNextPage(uint32_t page);
  uint16_t GetUsedSize() const;
  bool IsNode() const { return kind_ == pkRootNode || kind_ == pkNode; }
  bool IsLeaf() const { return kind_ == pkLeaf || kind_ == pkRootLeaf; }

  // ---- index properties ----
  void SetIndexProperties(uint16_t key_length, bool unique, bool full_text, uint8_t compression);
  uint16_t KeyLength() const { return key_length_; }
  bool Unique() const { return unique_; }
  bool FullText() const { return full_text_; }
  uint8_t Compression() const { return compression_; }
  int32_t PageSize() const;

  // ---- entries (1-based; a position outside 1..count raises 8965) ----
  uint8_t* GetEntry(int32_t i);
  const uint8_t* GetEntry(int32_t i) const {
    if (i < 1 || i > count_ || int64_t(i) * Stride() > Size()) RaiseCorrupt();
    return Data().data() + size_t(i - 1) * size_t(Stride());
  }
  // Every entry's bytes at once, entry i at (i - 1) x EntryStride() (checked once for all of
  // them); nullptr on a page without entries.
  const uint8_t* EntryBytes() const;
  int32_t EntryStride() const { return Stride(); }
  // 0 on a page without entries.
  uint32_t GetEntryRef(int32_t i) const { return count_ == 0 ? 0 : LoadLE32(GetEntry(i) + key_length_); }
  // Calls `each` with the references of entries first..last in order (checked once, not per
  // entry). An `each` that answers a bool ends the walk by answering false.
  template <typename TEach>
  void ForEachEntryRef(int32_t first, int32_t last, TEach each) const {
    if (first > last) return;
    GetEntry(last);
    const uint8_t* at = GetEntry(first) + key_length_;
    const int32_t stride = Stride();
    for (int32_t i = first; i <= last; ++i, at += stride) {
      if constexpr (std::is_same_v<std::invoke_result_t<TEach&, uint32_t>, bool>) {
        if (!each(LoadLE32(at))) return;
      } else {
        each(LoadLE32(at));
      }
    }
  }
  void SetEntryRef(int32_t i, uint32_t reference);
  // A leaf answers 1, an empty page 0, a node the records under entry i.
  uint32_t GetEntryCount(int32_t i) const;
  // Only on nodes of indexes that keep counts, and only when the page has entries.
  void SetEntryCount(int32_t i, uint32_t count);
  void IncEntryCount(int32_t i);
  void DecEntryCount(int32_t i);
  uint32_t TotalCount() const;
  uint32_t CountBefore(int32_t i) const;
  // Inserts `key` after entry q (0: first); q becomes the new entry's position. Its reference,
  // count and compression bytes are the caller's to set.
  void InsertEntry(const uint8_t* key, int32_t& q);
  // Adds `key` with its reference after the last entry and sets its compression counts (a
  // page filled in key order). `known_shared`: leading bytes the key is known to share with the
  // last entry (0 when not known; never more than it shares).
  void AppendEntry(const uint8_t* key, uint32_t reference, int32_t known_shared = 0);
  // As AppendEntry for keys first, first + 1, ... below `end` while HasRoomForEntry (an empty
  // page takes its first whatever its size): `next(i, key, shared)` writes key
  // i into `key` (the key before still in it) and answers its reference, as for
  // TIndexTree::LoadSortedKeys. Answers the index of the first key not appended.
  // A template, so that the key source's call is made in the loop, not through a function object.
  template <typename TNext>
  size_t AppendEntries(size_t first, size_t end, uint8_t* key, TNext&& next) {
    Unpack();
    const size_t stride = size_t(Stride());
    // The data is sized to its capacity while the entries go in and cut back to them on the
    // way out (a key source that throws included); past the capacity it grows as an entry's
    // append grows it.
    size_t filled = size_t(count_) * stride;
    SetSizeUnfilled(int32_t(filled));
    size_t room = SizeToCapacity();
    struct TCutBack {
      TPage& page;
      size_t stride;
      ~TCutBack() { page.SetSizeUnfilled(int32_t(size_t(page.count_) * stride)); }
    } cut_back{*this, stride};
    // HasRoomForEntry, its limits taken once.
    const bool compressed = CompressedLeaf();
    const int32_t most_used = MostUsedForEntry();
    const int32_t most_entries = MaxEntries();
    size_t i = first;
    for (; i < end; ++i) {
      if (count_ > 0 && (compressed ? used_size_ > most_used : count_ >= most_entries)) break;
      int32_t shared = 0;
      const uint32_t reference = next(i, key, shared);
      if (room - filled < stride) room = GrowToCapacity(filled, stride);
      uint8_t* entry = Data().data() + filled;
      std::memcpy(entry, key, key_length_);
      FinishAppend(compressed, entry, stride, reference, shared);
      filled += stride;
    }
    return i;
  }
  // Removes entry q; q is kept within the new count.
  void DeleteEntry(int32_t& q);
  void SetEntryKey(int32_t i, const uint8_t* key);
  int32_t MaxEntries() const;
  bool IsOverfull() const;
  // Whether one more entry, whatever its key, leaves the page within its size (on a compressed
  // leaf the new entry's follower may lose its shared prefix as well).
  bool HasRoomForEntry() const;
  // After InsertEntry placed entry a (inserted) or before DeleteEntry removes it (not):
  // keeps the compression counts of a and its follower and the used size right.
  void UpdateEntryCompression(int32_t a, bool inserted);
  void RecalcUsedSize();
  // Equal leading key bytes of entries i and j (at most L and 254); 0 when i is 0.
  int32_t CommonPrefixLength(int32_t i, int32_t j) const;
  // Zero bytes ending entry i's key over at most L - p bytes (non-unique: before the suffix,
  // 0 when L - p < 5), at most 254.
  int32_t TrailingBlankCount(int32_t i, int32_t p) const;
  uint8_t GetEntryPrefixCount(int32_t i) const;
  void SetEntryPrefixCount(int32_t i, uint8_t count);
  uint8_t GetEntryTrailCount(int32_t i) const;
  void SetEntryTrailCount(int32_t i, uint8_t count);
  // Packed bytes of entry i on a compressed leaf (the first entry with p = 0).
  int32_t PackedEntrySize(int32_t i) const;
  // Sizes the data to page size - 13 (a parameter page).
  void ResizeToPageSize();

  // The entry area after the page header (page size - 13 bytes): the bytes of the entries, from
  // its start (bytes after them may be overwritten: the caller zeroes them).
  size_t PackEntries(std::span<uint8_t> area) const;
  void UnpackEntries(std::span<const uint8_t> area);
  // Whether the entries are held packed (see above); Unpack turns them into the unpacked form
  // (const: the entries read the same before and after).
  bool Packed() const { return packed_; }
  void Unpack() const;

 private:
  // Entry i in the form the page holds it (packed or not), checked.
  uint8_t* EntryInPlace(int32_t i);
  int32_t Stride() const { return int32_t(key_length_) + (packed_ ? PackedExtra() : kPageEntryExtra); }
  // Bytes after the key of a packed whole entry.
  int32_t PackedExtra() const { return (IsNode() && !full_text_) ? 8 : 4; }
  // Whether a page of this kind and these properties can be held packed.
  bool WholeEntriesKeepPlaces() const {
    return key_length_ > 0 && ((IsNode() && !full_text_) || (IsLeaf() && !CompressedLeaf()));
  }
  bool KeepsCounts() const { return IsNode() && !full_text_ && count_ > 0; }
  bool CompressedLeaf() const { return IsLeaf() && compression_ >= icDuplicateByte && compression_ <= icFull; }
  // Whether the RecordID suffix is stored apart behind a key cut at `p`.
  bool SuffixApart(int32_t p) const { return !unique_ && int32_t(key_length_) - p >= 5; }
  void ComputeCounts(int32_t i, int32_t against);
  // The rest of an append whose key is in place at the page's end: reference, counts, size
  // (`compressed`: CompressedLeaf()). Inline in AppendEntries' loop (the compiler kept it a
  // call of its own).
  [[gnu::always_inline]] void FinishAppend(bool compressed, uint8_t* entry, size_t stride, uint32_t reference,
                                           int32_t known_shared) {
    uint8_t* tail = entry + key_length_;
    StoreLE32(tail + kRefAt, reference);
    StoreLE32(tail + kCountAt, 0);
    ++count_;
    if (count_ <= 1) NoteKept();
    if (!Dirty()) SetDirty();
    if (!compressed) {
      tail[kPrefixAt] = 0;
      tail[kTrailAt] = 0;
      used_size_ = 0;
      return;
    }
    const int32_t p =
        (compression_ == icTrailingByte || count_ == 1) ? 0 : SharedPrefix(entry - stride, entry, known_shared);
    const int32_t t = compression_ == icDuplicateByte ? 0 : TrailingBlanks(entry, p);
    tail[kPrefixAt] = uint8_t(p);
    tail[kTrailAt] = uint8_t(t);
    used_size_ += PackedSizeOf(compression_, key_length_, p, t);
  }
  // Sizes the data to `filled` + `stride` as SetSizeUnfilled would, then to its capacity;
  // answers the size.
  size_t GrowToCapacity(size_t filled, size_t stride);
  // Equal leading bytes of a and b before `limit` (at least 8), the bytes before limit - 8 equal.
  static int32_t LastWordPrefix(const uint8_t* a, const uint8_t* b, int32_t limit) {
    uint64_t x = 0, y = 0;
    std::memcpy(&x, a + limit - 8, 8);
    std::memcpy(&y, b + limit - 8, 8);
    return x == y ? limit : limit - 8 + LeadingEqualBytes(x, y);
  }
  // Bytes equal at the start of two words loaded from memory, which differ.
  static int32_t LeadingEqualBytes(uint64_t x, uint64_t y) {
    const uint64_t difference = x ^ y;
    if constexpr (std::endian::native == std::endian::little) return __builtin_ctzll(difference) / 8;
    return __builtin_clzll(difference) / 8;
  }
  // Packed bytes of a compressed leaf's entry with counts p and t (the first entry: p = 0).
  static int32_t PackedSizeOf(uint8_t compression, int32_t key_length, int32_t p, int32_t t) {
    switch (compression) {
      case icDuplicateByte:
        return key_length - p + 5;
      case icTrailingByte:
        return key_length - t + 5;
      case icFull:
        return key_length - p - t + 6;
      default:
        return key_length + 4;
    }
  }
  // The most a compressed leaf may have used and still take an entry (the worst case of one).
  int32_t MostUsedForEntry() const {
    return PageSize() - int32_t(kPageHeaderSize) - 2 * int32_t(key_length_) - 6;
  }
  // CommonPrefixLength and TrailingBlankCount on an entry's key bytes; the first `equal` bytes
  // are known to be equal. Inline where the known bytes leave at most one word to compare, or
  // no trailing count is kept.
  int32_t SharedPrefix(const uint8_t* a, const uint8_t* b, int32_t equal = 0) const {
    const int32_t limit = key_length_ < kMaxCompressionCount ? int32_t(key_length_) : kMaxCompressionCount;
    const int32_t n = equal < 0 ? 0 : equal > limit ? limit : equal;
    if (n + 8 <= limit || limit < 8) return SharedPrefixFrom(a, b, n, limit);
    if (n == limit) return n;
    return LastWordPrefix(a, b, limit);
  }
  int32_t TrailingBlanks(const uint8_t* key, int32_t p) const {
    if (!unique_ && !SuffixApart(p)) return 0;
    return TrailingZeros(key, p);
  }
  // SharedPrefix's bytes from n, its first n bytes equal (n <= limit).
  static int32_t SharedPrefixFrom(const uint8_t* a, const uint8_t* b, int32_t n, int32_t limit);
  // TrailingBlanks of a key that keeps a trailing count.
  int32_t TrailingZeros(const uint8_t* key, int32_t p) const;
  [[noreturn]] void RaiseCorrupt() const;

  TIndexFile& file_;
  uint8_t kind_ = 0;
  uint16_t count_ = 0;
  uint32_t prev_ = 0;
  uint32_t next_ = 0;
  int32_t used_size_ = 0;
  uint16_t key_length_ = 0;
  bool unique_ = false;
  bool full_text_ = false;
  uint8_t compression_ = 0;
  bool packed_ = false;
};

}  // namespace tavrix

// A set of record numbers 1..count held as bits: record r is bit (r - 1) mod 32 of word
// (r - 1) div 32. Filters, ranges and text searches each produce one; a cursor combines
// them and walks the members. Bits of records above the count are always 0, and the word
// buffer only grows while the bitmap lives (a swap exchanges it). One bitmap is used by one
// thread at a time.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrix {

class TRecordsBitmap {
 public:
  TRecordsBitmap() = default;
  TRecordsBitmap(const TRecordsBitmap&) = delete;
  TRecordsBitmap& operator=(const TRecordsBitmap&) = delete;

  // Grows the word buffer to at least `bytes`; 0 or below releases it and empties the bitmap.
  void SetBufferSize(int32_t bytes);
  int32_t GetBufferSize() const { return static_cast<int32_t>(words_.size() * 4); }

  // Covers records 1..n. Records that stay keep their bits, new records are not set, and
  // records beyond a smaller n are dropped (growing back does not restore them).
  void SetCount(int32_t n);
  int32_t GetCount() const { return count_; }

  // Record numbers outside 1..count read as not set and are not changed.
  // Inline: range walks set one bit per index entry.
  bool IsSet(int32_t r) const {
    if (r < 1 || r > count_) return false;
    const uint32_t index = static_cast<uint32_t>(r - 1);
    return (words_[index / 32] >> (index % 32)) & 1u;
  }
  void SetBit(int32_t r) {
    if (r < 1 || r > count_) return;
    const uint32_t index = static_cast<uint32_t>(r - 1);
    words_[index / 32] |= uint32_t{1} << (index % 32);
  }
  void ClearBit(int32_t r);

  // The number of members.
  int32_t CountSet() const;

  // Moves r to the k-th member after it (k >= 1); r = 0 starts before the first record.
  // False, r unchanged, when there are fewer than k.
  bool FindNext(int32_t& r, int32_t k) const;
  // Moves r to the k-th member before it (k >= 1); r = count + 1 starts after the last
  // record. False, r unchanged, when there are fewer than k.
  bool FindPrior(int32_t& r, int32_t k) const;

  // Intersects or unites with another bitmap of the same count; a record beyond the other's
  // count counts as not set there.
  void AndWith(const TRecordsBitmap& other);
  void OrWith(const TRecordsBitmap& other);
  // Complements records 1..count.
  void Invert();
  void ClearAll();
  void SetAll();
  // Takes the other's count and members.
  void Assign(const TRecordsBitmap& other);
  // Exchanges counts, members and buffers with the other.
  void Swap(TRecordsBitmap& other) noexcept;

 private:
  void ClearBitsAboveCount();

  std::vector<uint32_t> words_;
  int32_t count_ = 0;
  int32_t rounded_count_ = 0;  // count rounded up to a multiple of 32
  int32_t tail_bits_ = 0;      // bits in use in the last word; 0 = the last word is full
  int32_t word_count_ = 0;     // words holding records 1..count
};

}  // namespace tavrix

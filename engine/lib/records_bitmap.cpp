#include "engine/lib/records_bitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tavrix {

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// Bits set in a 64-bit word, summed in fields of growing width: without a popcount
// instruction in the target, std::popcount is a library call per word.
constexpr uint64_t BitsIn(uint64_t w) {
  w = w - ((w >> 1) & 0x5555555555555555ull);
  w = (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
  w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return (w * 0x0101010101010101ull) >> 56;
}
static_assert(BitsIn(0) == 0 && BitsIn(~0ull) == 64 && BitsIn(0x8000000000000001ull) == 2 &&
              BitsIn(0x0123456789ABCDEFull) == 32 && BitsIn(0xFF00000000000000ull) == 8);

// Position of the k-th (1-based) lowest set bit of `word`, which has at least k set bits.
int NthLowestBit(uint32_t word, int k) {
  while (--k > 0) word &= word - 1;
  return std::countr_zero(word);
}

// Position of the k-th (1-based) highest set bit of `word`, which has at least k set bits.
int NthHighestBit(uint32_t word, int k) {
  int position = 31 - std::countl_zero(word);
  while (--k > 0) {
    word &= ~(uint32_t{1} << position);
    position = 31 - std::countl_zero(word);
  }
  return position;
}

}  // namespace

void TRecordsBitmap::SetBufferSize(int32_t bytes) {
  if (bytes <= 0) {
    // The words go, so the records they held go with them.
    words_ = {};
    count_ = rounded_count_ = tail_bits_ = word_count_ = 0;
    return;
  }
  const size_t words = (static_cast<size_t>(bytes) + 3) / 4;
  if (words > words_.size()) words_.resize(words, 0);
}

void TRecordsBitmap::SetCount(int32_t n) {
  n = std::max(n, 0);
  if (n == count_) return;
  const int32_t old_word_count = word_count_;
  tail_bits_ = n % 32;
  rounded_count_ = static_cast<int32_t>((static_cast<int64_t>(n) + 31) / 32 * 32);
  word_count_ = static_cast<int32_t>((static_cast<int64_t>(n) + 31) / 32);
  if (static_cast<size_t>(word_count_) > words_.size()) words_.resize(static_cast<size_t>(word_count_), 0);
  const bool shrank = n < count_;
  count_ = n;
  if (shrank) {
    std::fill(words_.begin() + word_count_, words_.begin() + old_word_count, 0u);
    ClearBitsAboveCount();
  }
}

void TRecordsBitmap::ClearBit(int32_t r) {
  if (r < 1 || r > count_) return;
  const uint32_t index = static_cast<uint32_t>(r - 1);
  words_[index / 32] &= ~(uint32_t{1} << (index % 32));
}

namespace {

// The words taken two at a time; `bits` counts one 64-bit pair.
template <typename Bits>
uint64_t CountWords(const uint32_t* words, int32_t count, Bits bits) {
  uint64_t members = 0;
  int32_t i = 0;
  for (; i + 1 < count; i += 2) {
    uint64_t pair = 0;
    std::memcpy(&pair, words + i, sizeof pair);
    members += bits(pair);
  }
  if (i < count) members += bits(words[i]);
  return members;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAVRIX_POPCNT_DISPATCH 1
// Built for processors with the popcount instruction; called only on those.
__attribute__((target("popcnt"))) uint64_t CountWordsWithInstruction(const uint32_t* words, int32_t count) {
  return CountWords(words, count, [](uint64_t w) { return uint64_t(__builtin_popcountll(w)); });
}
#endif

}  // namespace

int32_t TRecordsBitmap::CountSet() const {
  const uint32_t* words = words_.data();
#ifdef TAVRIX_POPCNT_DISPATCH
  static const bool has_instruction = __builtin_cpu_supports("popcnt");
  if (has_instruction) return int32_t(CountWordsWithInstruction(words, word_count_));
#endif
  return int32_t(CountWords(words, word_count_, BitsIn));
}

bool TRecordsBitmap::FindNext(int32_t& r, int32_t k) const {
  if (k < 1) return false;
  const int64_t start = std::max<int64_t>(r, 0) + 1;  // first record to look at
  if (start > count_) return false;
  int32_t index = static_cast<int32_t>((start - 1) / 32);
  uint32_t word = words_[index] & (kAllOnes << ((start - 1) % 32));
  if (k == 1) {
    // The next member: the lowest bit of the first word that has one.
    while (word == 0) {
      if (++index >= word_count_) return false;
      word = words_[index];
    }
    r = index * 32 + std::countr_zero(word) + 1;
    return true;
  }
  int32_t remaining = k;
  for (;;) {
    const int members = int(BitsIn(word));
    if (members >= remaining) {
      r = index * 32 + NthLowestBit(word, remaining) + 1;
      return true;
    }
    remaining -= members;
    if (++index >= word_count_) return false;
    word = words_[index];
  }
}

bool TRecordsBitmap::FindPrior(int32_t& r, int32_t k) const {
  if (k < 1) return false;
  const int64_t start = std::min<int64_t>(static_cast<int64_t>(r) - 1, count_);  // first record to look at
  if (start <= 0) return false;
  int32_t index = static_cast<int32_t>((start - 1) / 32);
  const int top_bit = static_cast<int>((start - 1) % 32);
  uint32_t word = words_[index] & (top_bit == 31 ? kAllOnes : (uint32_t{1} << (top_bit + 1)) - 1);
  int32_t remaining = k;
  for (;;) {
    const int members = int(BitsIn(word));
    if (members >= remaining) {
      r = index * 32 + NthHighestBit(word, remaining) + 1;
      return true;
    }
    remaining -= members;
    if (--index < 0) return false;
    word = words_[index];
  }
}

void TRecordsBitmap::AndWith(const TRecordsBitmap& other) {
  for (int32_t i = 0; i < word_count_; ++i) words_[i] &= i < other.word_count_ ? other.words_[i] : 0u;
  ClearBitsAboveCount();
}

void TRecordsBitmap::OrWith(const TRecordsBitmap& other) {
  const int32_t shared = std::min(word_count_, other.word_count_);
  for (int32_t i = 0; i < shared; ++i) words_[i] |= other.words_[i];
  ClearBitsAboveCount();
}

void TRecordsBitmap::Invert() {
  for (int32_t i = 0; i < word_count_; ++i) words_[i] = ~words_[i];
  ClearBitsAboveCount();
}

void TRecordsBitmap::ClearAll() { std::fill(words_.begin(), words_.end(), 0u); }

void TRecordsBitmap::SetAll() {
  std::fill(words_.begin(), words_.begin() + word_count_, kAllOnes);
  ClearBitsAboveCount();
}

void TRecordsBitmap::Assign(const TRecordsBitmap& other) {
  if (&other == this) return;
  SetCount(other.count_);
  std::copy(other.words_.begin(), other.words_.begin() + word_count_, words_.begin());
}

void TRecordsBitmap::Swap(TRecordsBitmap& other) noexcept {
  words_.swap(other.words_);
  std::swap(count_, other.count_);
  std::swap(rounded_count_, other.rounded_count_);
  std::swap(tail_bits_, other.tail_bits_);
  std::swap(word_count_, other.word_count_);
}

void TRecordsBitmap::ClearBitsAboveCount() {
  if (tail_bits_ != 0) words_[word_count_ - 1] &= (uint32_t{1} << tail_bits_) - 1;
}

}  // namespace tavrix

// The full-text parameter stream on its chain of index pages.
#include "engine/cursor/text/text_index_params.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

// Walks the chain of parameter pages item by item, holding the current page pinned.
class TParamsChain {
 public:
  // The chain takes over the caller's pin on `first` and releases whichever page it holds last in
  // its destructor, so callers must not release `first` themselves. `writing` matters only when
  // Fit reaches the last page: a writer appends a page, a reader raises.
  TParamsChain(TCursorStorage& storage, TPage* first, bool writing)
      : storage_(storage), page_(first), writing_(writing), area_(storage.GetIndexPageDataSize()) {
    CheckPage();
  }
  ~TParamsChain() { TCursorStorage::ReleaseIndexPage(page_); }
  TParamsChain(const TParamsChain&) = delete;
  TParamsChain& operator=(const TParamsChain&) = delete;

  uint32_t Area() const { return area_; }

  // Fit goes first because it may replace page_ and reset offset_; the copy and SetDirty must act
  // on the page the item really lands on.
  void Put(const void* bytes, uint32_t count) {
    Fit(count);
    std::memcpy(page_->Data().data() + offset_, bytes, count);
    page_->SetDirty();
    offset_ += count;
  }
  void PutU32(uint32_t value) {
    uint8_t bytes[4];
    StoreLE32(bytes, value);
    Put(bytes, 4);
  }
  void Get(void* bytes, uint32_t count) {
    Fit(count);
    std::memcpy(bytes, page_->Data().data() + offset_, count);
    offset_ += count;
  }
  uint32_t GetU32() {
    uint8_t bytes[4];
    Get(bytes, 4);
    return LoadLE32(bytes);
  }

 private:
  void CheckPage() {
    if (page_->GetPageType() != pkTextParams || page_->Data().size() < area_) Corrupt();
  }
  // A raise from the constructor's CheckPage skips the destructor, so the page is released here.
  // Clearing page_ keeps the destructor from releasing it again when the raise comes from Fit.
  [[noreturn]] void Corrupt() {
    TCursorStorage::ReleaseIndexPage(page_);
    page_ = nullptr;
    storage_.RaiseIndexCorrupt();
  }
  // Moves to offset 0 of the next page of the chain when `count` bytes do not fit here.
  void Fit(uint32_t count) {
    if (count > area_) Corrupt();
    // With an area of 100 and offset_ 98, a u32 would end at 102, so it moves to the next page and
    // the last two bytes stay unused. An item ending exactly at 100 still fits.
    if (offset_ + count <= area_) return;
    const uint32_t next = page_->GetNextPage();
    TPage* following = nullptr;
    if (next != 0) {
      // A chain never has more pages than the file: more means it loops.
      if (++pages_ > storage_.GetIndexPageCount()) Corrupt();
      // Repeated until the read reports success. The old page stays held meanwhile, so if the read
      // raises, the destructor still releases that one.
      while (!storage_.ReadTextIndexPage(next, following)) {
      }
      TCursorStorage::ReleaseIndexPage(page_);
      page_ = following;
      CheckPage();
    } else {
      if (!writing_) Corrupt();
      while (!storage_.AllocateTextIndexPage(following)) {
      }
      following->SetPageType(pkTextParams);
      following->ResizeToPageSize();
      page_->SetNextPage(uint32_t(following->Number()));
      TCursorStorage::ReleaseIndexPage(page_);
      page_ = following;
    }
    offset_ = 0;
  }

  TCursorStorage& storage_;
  TPage* page_;
  bool writing_;
  uint32_t area_;
  uint32_t offset_ = 0;
  uint32_t pages_ = 1;
};

}  // namespace

// Character 65 ('A') lands in byte 8, bit 1, so it sets 0x02 there.
std::array<uint8_t, kCharSetBytes> CharSetToBytes(const TCharSet& set) {
  std::array<uint8_t, kCharSetBytes> bytes{};
  for (size_t c = 0; c < set.size(); ++c)
    if (set.test(c)) bytes[c / 8] |= uint8_t(1u << (c % 8));
  return bytes;
}

TCharSet CharSetFromBytes(const uint8_t* bytes) {
  TCharSet set;
  for (size_t c = 0; c < set.size(); ++c)
    if (bytes[c / 8] & (1u << (c % 8))) set.set(c);
  return set;
}

void WriteTextParamsStream(TCursorStorage& storage, const TLocaleStringList& stop_words, const TCharSet& space_chars,
                           const TCharSet& include_chars) {
  TPage* first = nullptr;
  if (storage.GetTextParamsPage() == 0) {
    while (!storage.AllocateTextIndexPage(first)) {
    }
    storage.SetTextParamsPage(uint32_t(first->Number()));
    first->SetPageType(pkTextParams);
    first->ResizeToPageSize();
  } else {
    storage.ReadTextParamsPage(first);
  }
  first->SetDirty();
  TParamsChain chain(storage, first, true);
  chain.PutU32(uint32_t(stop_words.Count()));
  for (int i = 0; i < stop_words.Count(); ++i) {
    const std::string& word = stop_words.Strings(i);
    // A longer word is cut to one data area, because Fit raises on a larger item and the reader
    // rejects a larger length.
    const uint32_t length = std::min<uint32_t>(uint32_t(word.size()), chain.Area());
    chain.PutU32(length);
    if (length > 0) chain.Put(word.data(), length);
  }
  // Nothing in the stream tells the two sets apart, so the reader must take them in this same
  // order.
  for (const TCharSet* set : {&space_chars, &include_chars}) {
    chain.PutU32(kCharSetBytes);
    chain.Put(CharSetToBytes(*set).data(), kCharSetBytes);
  }
}

bool ReadTextParamsStream(TCursorStorage& storage, TLocaleStringList& stop_words, TCharSet& space_chars,
                          TCharSet& include_chars) {
  TPage* first = nullptr;
  if (!storage.ReadTextParamsPage(first)) return false;
  TParamsChain chain(storage, first, false);
  const uint32_t count = chain.GetU32();
  if (count > uint32_t(INT32_MAX)) storage.RaiseIndexCorrupt();
  std::string word;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t length = chain.GetU32();
    // Checked before the resize, so a damaged length cannot demand a huge buffer. The raise
    // unwinds through `chain`, which releases its page.
    if (length > chain.Area()) storage.RaiseIndexCorrupt();
    word.resize(length);
    if (length > 0) chain.Get(word.data(), length);
    stop_words.Add(word);
  }
  for (TCharSet* set : {&space_chars, &include_chars}) {
    if (chain.GetU32() != kCharSetBytes) storage.RaiseIndexCorrupt();
    uint8_t bytes[kCharSetBytes];
    chain.Get(bytes, kCharSetBytes);
    *set = CharSetFromBytes(bytes);
  }
  return true;
}

}  // namespace tavrix

// TDataCursor: index keys noted while a table nobody else sees is filled, and every index
// built afterwards from its sorted keys (TIndexTree::LoadSortedKeys) instead of one insert per
// key. The trees hold the same keys and slots as inserts would give them; their pages are
// fuller and lie in key order in the file.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <stdexcept>

#include "engine/cursor/data_cursor.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

uint32_t LoadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void StoreBE32(uint8_t* p, uint32_t value) {
  for (int i = 3; i >= 0; --i, value >>= 8) p[i] = uint8_t(value);
}

}  // namespace

// Per index number, the noted entries back to back: the key, then the slot (u32). The
// full-text index, whose keys are a word and a RecordID, keeps each word once and per entry
// only the word's number, the RecordID bytes and the slot.
struct TDataCursor::TDeferredIndexKeys {
  struct TRun {
    size_t Stride = 0;
    std::vector<uint8_t> Bytes;
  };
  struct TWordEntry {
    uint32_t Word;
    uint32_t RecordID;  // the key's RecordID bytes, read big-endian so that numbers order as bytes
    uint32_t Slot;
  };
  std::map<uint8_t, TRun> Runs;
  std::unordered_map<std::string, uint32_t> WordNumbers;
  std::vector<const std::string*> Words;
  std::vector<TWordEntry> WordEntries;

  void Add(uint8_t index, uint16_t key_size, const uint8_t* key, uint32_t slot) {
    TRun& run = Runs[index];
    run.Stride = size_t(key_size) + 4;
    const size_t at = run.Bytes.size();
    run.Bytes.resize(at + run.Stride);
    std::memcpy(run.Bytes.data() + at, key, key_size);
    StoreLE32(run.Bytes.data() + at + key_size, slot);
  }
  void AddWord(const uint8_t* key, uint32_t slot) {
    const auto [found, added] =
        WordNumbers.try_emplace(std::string(reinterpret_cast<const char*>(key), size_t(kTextKeyIdAt)),
                                uint32_t(Words.size()));
    if (added) Words.push_back(&found->first);
    WordEntries.push_back({found->second, LoadBE32(key + kTextKeyIdAt), slot});
  }
};

void TDataCursor::DeferIndexKeys() {
  if (!table_) throw std::logic_error("index keys deferred on a closed cursor");
  deferred_keys_ = std::make_shared<TDeferredIndexKeys>();
}

void TDataCursor::DropDeferredIndexKeys() { deferred_keys_.reset(); }

size_t TDataCursor::DeferredWordCount() const { return deferred_keys_ ? deferred_keys_->WordEntries.size() : 0; }

void TDataCursor::ForgetDeferredWords(size_t count) {
  if (deferred_keys_ && count < deferred_keys_->WordEntries.size()) deferred_keys_->WordEntries.resize(count);
}

void TDataCursor::NoteDeferredWord(const uint8_t* key, uint32_t slot) { deferred_keys_->AddWord(key, slot); }

void TDataCursor::NoteDeferredKeys(std::span<const uint8_t> record, uint32_t slot) {
  std::array<uint8_t, kKeyBufferSize> key{};
  const int32_t count = GetIndexCount();
  for (int32_t i = 0; i <= count; ++i) {
    SelectIndex(uint8_t(i));
    BuildKey(record, key.data());
    deferred_keys_->Add(uint8_t(i), GetKeySize(), key.data(), slot);
  }
  // A new record's memo exists only in its open buffer.
  const uint32_t id = GetRecordID(record);
  for (const TTextIndexField& entry : TextIndexFields(true)) {
    const auto text = WrittenFieldText(entry, record, false);
    if (!text) continue;
    VisitWordKeys(entry.Id, entry.Field->Name(), id, *text, false, [&](const uint8_t* word) {
      deferred_keys_->AddWord(word, slot);
      return true;
    });
  }
}

void TDataCursor::BuildDeferredIndexes() {
  const std::shared_ptr<TDeferredIndexKeys> keys = std::move(deferred_keys_);
  if (!keys) return;
  const uint8_t remembered = GetCurrentIndex();
  for (auto& [number, run] : keys->Runs) {
    SelectIndex(number);
    const size_t length = run.Stride - 4;
    std::vector<const uint8_t*> order;
    order.reserve(run.Bytes.size() / run.Stride);
    for (size_t at = 0; at < run.Bytes.size(); at += run.Stride) order.push_back(run.Bytes.data() + at);
    const TIndexDescription& index = CurrentIndex();
    const auto compare = [&](const uint8_t* a, const uint8_t* b) { return index.CompareKeys(a, b, int32_t(length)); };
    // Equal keys keep the order they came in (slot order, which is the order of their bytes
    // here), as inserts place them; no sort buffer is needed for that.
    std::sort(order.begin(), order.end(), [&](const uint8_t* a, const uint8_t* b) {
      const int c = compare(a, b);
      return c != 0 ? c < 0 : a < b;
    });
    if (index.Unique()) {
      for (size_t i = 1; i < order.size(); ++i)
        if (compare(order[i - 1], order[i]) == 0) IndexTree().RaiseDuplicateKey();
    }
    IndexTree().LoadSortedKeys(order.size(), [&](size_t i, uint8_t* key) {
      std::memcpy(key, order[i], length);
      return LoadLE32(order[i] + length);
    });
    std::vector<uint8_t>().swap(run.Bytes);
  }
  if (!keys->WordEntries.empty()) BuildTextIndexFromWords(*keys);
  SelectIndex(remembered);
}

// The words are put in the collation's order once; the entries then sort by the word's rank
// and the RecordID bytes, which is the order of their keys.
void TDataCursor::BuildTextIndexFromWords(TDeferredIndexKeys& keys) {
  SelectIndex(uint8_t(kFullTextIndexNumber));
  const TIndexDescription& index = CurrentIndex();
  const size_t length = size_t(GetKeySize());
  std::vector<std::vector<uint8_t>> samples(keys.Words.size(), std::vector<uint8_t>(length, 0));
  std::vector<uint32_t> by_word(keys.Words.size());
  for (uint32_t w = 0; w < keys.Words.size(); ++w) {
    std::memcpy(samples[w].data(), keys.Words[w]->data(), keys.Words[w]->size());
    by_word[w] = w;
  }
  std::sort(by_word.begin(), by_word.end(), [&](uint32_t a, uint32_t b) {
    return index.CompareKeys(samples[a].data(), samples[b].data(), int32_t(length)) < 0;
  });
  // Words the collation finds equal share a rank, so that their RecordIDs decide.
  std::vector<uint32_t> rank(keys.Words.size());
  for (size_t i = 0; i < by_word.size(); ++i) {
    const bool same = i > 0 && index.CompareKeys(samples[by_word[i - 1]].data(), samples[by_word[i]].data(),
                                                 int32_t(length)) == 0;
    rank[by_word[i]] = same ? rank[by_word[i - 1]] : uint32_t(i);
  }
  std::vector<TDeferredIndexKeys::TWordEntry>& entries = keys.WordEntries;
  // Entries alike in rank and RecordID come in slot order, as inserts place them.
  std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
    if (rank[a.Word] != rank[b.Word]) return rank[a.Word] < rank[b.Word];
    return a.RecordID != b.RecordID ? a.RecordID < b.RecordID : a.Slot < b.Slot;
  });
  IndexTree().LoadSortedKeys(entries.size(), [&](size_t i, uint8_t* key) {
    const TDeferredIndexKeys::TWordEntry& entry = entries[i];
    std::memcpy(key, samples[entry.Word].data(), size_t(kTextKeyIdAt));
    StoreBE32(key + kTextKeyIdAt, entry.RecordID);
    return entry.Slot;
  });
}

}  // namespace tavrix

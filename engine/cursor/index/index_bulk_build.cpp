// TDataCursor: index keys noted while a table nobody else sees is filled, and every index
// built afterwards from its sorted keys (TIndexTree::LoadSortedKeys) instead of one insert per
// key. The trees hold the same keys and slots as inserts would give them; their pages are
// fuller and lie in key order in the file.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <stdexcept>

#include "engine/core/data_engine.h"
#include "engine/core/data_table.h"
#include "engine/core/text_word_splitter.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/cursor_optimize.h"
#include "engine/cursor/text/text_word_spellings.h"
#include "engine/cursor/text/text_words.h"
#include "engine/lib/collation.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/key_encoding.h"
#include "engine/lib/little_endian.h"
#include "engine/os/os_files.h"

namespace tavrix {

namespace {

uint32_t LoadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void StoreBE32(uint8_t* p, uint32_t value) {
  for (int i = 3; i >= 0; --i, value >>= 8) p[i] = uint8_t(value);
}

// Bytes of noted entries held in memory (and read back at a time in the merge): full-text
// entries, and the keys of the other indexes together. Past it they go to a spill file in
// runs, each sorted before the build, and are merged from there.
size_t deferred_word_bytes = size_t(2) << 20;
size_t deferred_key_bytes = size_t(2) << 20;

// A noted full-text entry: the word's number, the key's RecordID bytes read big-endian (so
// that numbers order as bytes) and the slot.
struct TNotedWord {
  uint32_t Word;
  uint32_t RecordID;
  uint32_t Slot;
};

// Noted entries of one size past the memory share, in runs in an unnamed file: appended as
// they come (or sorted already), each run not sorted yet sorted in place before the build,
// then read back merged, a few entries of each run at a time. Entries the order finds equal
// come in the order they were added.
class TEntryRuns {
 public:
  TEntryRuns(std::string folder, size_t stride) : folder_(std::move(folder)), stride_(stride) {}
  ~TEntryRuns() {
    if (handle_ != kInvalidFileHandle) OsCloseFile(handle_);
  }
  TEntryRuns(const TEntryRuns&) = delete;
  TEntryRuns& operator=(const TEntryRuns&) = delete;

  size_t Runs() const { return runs_.size(); }
  // False when no spill file can be had or written. `sorted`: in the order the merge reads.
  bool Add(const uint8_t* entries, size_t count, bool sorted = false) {
    if (handle_ == kInvalidFileHandle) handle_ = OsCreateUnnamedFile(folder_);
    if (handle_ == kInvalidFileHandle) return false;
    const size_t bytes = count * stride_;
    if (OsWriteFile(handle_, end_, entries, bytes) != int64_t(bytes)) return false;
    TRun run;
    run.Offset = end_;
    run.Count = count;
    run.Sorted = sorted;
    runs_.push_back(std::move(run));
    end_ += bytes;
    return true;
  }
  // Forgets the last `count` entries added (a record that failed after some of its entries
  // went to a run; those of a sorted run are of records noted whole).
  void DropLast(size_t count) {
    while (count > 0 && !runs_.empty()) {
      const size_t taken = std::min(count, runs_.back().Count);
      runs_.back().Count -= taken;
      count -= taken;
      if (runs_.back().Count == 0) runs_.pop_back();
    }
    end_ = runs_.empty() ? 0 : runs_.back().Offset + runs_.back().Count * stride_;
  }
  // Each run read, put in order by `sort` (which may give the bytes back in another vector of
  // the same size) and written back; then the merge starts, reading
  // the runs back in pieces that together take about `memory` bytes. The merge orders by
  // `key_of` (a number whose order agrees with `less` wherever two numbers differ), then by
  // `less`; Next must be given the same two.
  template <typename KeyOf, typename Less>
  void SortEach(const std::function<void(std::vector<uint8_t>&)>& sort, const KeyOf& key_of, const Less& less,
                size_t memory) {
    batch_ = std::clamp<size_t>(memory / std::max<size_t>(runs_.size(), 1) / stride_, 16, kMaxBatchBytes / stride_);
    std::vector<uint8_t> area;
    for (const TRun& run : runs_) {
      if (run.Sorted) continue;
      area.resize(run.Count * stride_);
      Read(run.Offset, area.data(), run.Count);
      sort(area);
      if (OsWriteFile(handle_, run.Offset, area.data(), area.size()) != int64_t(area.size()))
        RaiseEngineError(TAVRIX_WRITEERR);
    }
    heap_.clear();
    for (size_t r = 0; r < runs_.size(); ++r)
      if (Refill(r)) heap_.push_back({key_of(Entry(r)), r});
    std::make_heap(heap_.begin(), heap_.end(), [&](const THead& a, const THead& b) { return Later(a, b, less); });
    draining_.reset();
    current_.resize(stride_);
  }
  // The next entry of the merged runs, valid until the next call; none may be asked for past
  // the last. The run that gave the last entry gives the next ones without the heap for as
  // long as they come before every other run's (runs of keys noted in order follow each other).
  template <typename KeyOf, typename Less>
  const uint8_t* Next(const KeyOf& key_of, const Less& less) {
    const auto later = [&](const THead& a, const THead& b) { return Later(a, b, less); };
    if (!draining_) {
      std::pop_heap(heap_.begin(), heap_.end(), later);
      draining_ = heap_.back();
      heap_.pop_back();
    }
    const size_t r = draining_->Run;
    TRun& run = runs_[r];
    std::memcpy(current_.data(), Entry(r), stride_);
    if (++run.At < run.Batch.size() / stride_ || Refill(r)) {
      draining_->Key = key_of(Entry(r));
      if (!heap_.empty() && Later(*draining_, heap_.front(), less)) {
        heap_.push_back(*draining_);
        std::push_heap(heap_.begin(), heap_.end(), later);
        draining_.reset();
      }
    } else {
      draining_.reset();
    }
    return current_.data();
  }

 private:
  static constexpr size_t kMaxBatchBytes = 48 << 10;
  struct TRun {
    uint64_t Offset = 0;
    size_t Count = 0;
    size_t Read = 0;  // entries of the run read back so far
    size_t At = 0;    // entry in Batch
    bool Sorted = false;
    std::vector<uint8_t> Batch;
  };
  void Read(uint64_t offset, uint8_t* into, size_t count) const {
    const size_t bytes = count * stride_;
    if (OsReadFile(handle_, offset, into, bytes) != int64_t(bytes)) RaiseEngineError(TAVRIX_READERR);
  }
  bool Refill(size_t r) {
    TRun& run = runs_[r];
    const size_t count = std::min(batch_, run.Count - run.Read);
    run.Batch.resize(count * stride_);
    run.At = 0;
    if (count == 0) return false;
    Read(run.Offset + run.Read * stride_, run.Batch.data(), count);
    run.Read += count;
    return true;
  }
  const uint8_t* Entry(size_t r) const { return runs_[r].Batch.data() + runs_[r].At * stride_; }
  // A run's next entry in the merge, with its number.
  struct THead {
    uint64_t Key;
    size_t Run;
  };
  // Whether run a's next entry comes after run b's (the heap keeps the earliest on top; of
  // equal entries the earlier run's).
  template <typename Less>
  bool Later(const THead& a, const THead& b, const Less& less) const {
    if (a.Key != b.Key) return a.Key > b.Key;
    if (less(Entry(b.Run), Entry(a.Run))) return true;
    return !less(Entry(a.Run), Entry(b.Run)) && a.Run > b.Run;
  }

  std::string folder_;
  size_t stride_;
  size_t batch_ = 16;  // entries read back at a time per run
  TOsFileHandle handle_ = kInvalidFileHandle;
  uint64_t end_ = 0;
  std::vector<TRun> runs_;
  std::vector<THead> heap_;
  std::optional<THead> draining_;  // taken off the heap
  std::vector<uint8_t> current_;
};

TNotedWord WordAt(const uint8_t* bytes) {
  TNotedWord word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Eight bytes whose order as a number agrees with the order of the keys wherever two of them
// differ: the first key field's has-value byte and first bytes (a Turkish text's letter
// weights; of a text under another locale none), inverted when the field descends. Keys
// with equal prefixes are compared whole.
uint64_t KeyOrderPrefix(const TIndexDescription& index, const uint8_t* key, int32_t length) {
  if (index.KeyFieldCount() == 0 || length <= 0) return 0;
  const TKeyField& field = index.KeyField(0);
  uint8_t bytes[8] = {};
  if (index.GetLocaleID() == 0 || field.Type != FLD_STRING) {
    std::memcpy(bytes, key, size_t(std::min({field.KeyWidth + 1, length, 8})));
  } else {
    bytes[0] = key[0];
    const int32_t text = std::min(field.KeyWidth, length - 1);
    if (index.GetLocaleID() == kTurkishLocaleId && text > 0) {
      const std::string weights =
          LocaleEqualityKey(kTurkishLocaleId, std::string_view(reinterpret_cast<const char*>(key + 1), size_t(text)));
      std::memcpy(bytes + 1, weights.data(), std::min<size_t>(weights.size(), 7));
    }
  }
  uint64_t prefix = 0;
  for (const uint8_t byte : bytes) prefix = prefix << 8 | byte;
  return field.Descending ? ~prefix : prefix;
}

// One stable counting pass over `entries` by the 16-bit digit `digit_of` gives, in place: each
// entry's place is counted (in `places`, a third of the entries' size), then the entries are
// swapped along the cycles of places until each is in its own.
template <typename Digit>
void CountingPass(std::vector<TNotedWord>& entries, std::vector<uint32_t>& places, std::vector<uint32_t>& counts,
                  const Digit& digit_of) {
  counts.assign(size_t(1) << 16, 0);
  for (const TNotedWord& entry : entries) ++counts[digit_of(entry)];
  if (counts[digit_of(entries.front())] == entries.size()) return;
  uint32_t at = 0;
  for (uint32_t& count : counts) at += std::exchange(count, at);
  places.resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) places[i] = counts[digit_of(entries[i])]++;
  for (size_t i = 0; i < entries.size(); ++i) {
    while (places[i] != i) {
      const uint32_t to = places[i];
      std::swap(entries[i], entries[to]);
      std::swap(places[i], places[to]);
    }
  }
}

// Full-text entries in the order of their keys: the word's rank, the RecordID bytes, the slot,
// the word's number (`less`). Stable radix passes by the RecordID and then the rank leave
// entries alike in both in the order they came, which is slot order and then the order of a
// record's words; should that order not be `less`'s, a comparison sort takes over.
template <typename Less>
void SortWordEntries(std::vector<TNotedWord>& entries, const std::vector<uint32_t>& rank, const Less& less) {
  if (entries.size() < 2) return;
  std::vector<uint32_t> places;
  std::vector<uint32_t> counts;
  const auto pass = [&](const auto& digit_of) { CountingPass(entries, places, counts, digit_of); };
  const bool ids_in_order = std::is_sorted(entries.begin(), entries.end(), [](const TNotedWord& a, const TNotedWord& b) {
    return a.RecordID < b.RecordID;
  });
  if (!ids_in_order) {
    pass([](const TNotedWord& e) { return e.RecordID & 0xFFFF; });
    pass([](const TNotedWord& e) { return e.RecordID >> 16; });
  }
  pass([&](const TNotedWord& e) { return rank[e.Word] & 0xFFFF; });
  pass([&](const TNotedWord& e) { return rank[e.Word] >> 16; });
  if (!std::is_sorted(entries.begin(), entries.end(), less)) std::sort(entries.begin(), entries.end(), less);
}

// Words put in the collation's order (`order`, sorted in place) and each one's rank, its
// place there, which words the collation finds equal share, so that their RecordIDs decide.
// sample(w, buffer) gives word w's key with the RecordID zero, in `buffer` (of kKeyBufferSize
// bytes, zero past the word) or elsewhere.
template <typename Sample>
void RankWords(std::vector<uint32_t>& order, std::vector<uint32_t>& rank, const TIndexDescription& index,
               int32_t length, const Sample& sample) {
  std::array<uint8_t, kKeyBufferSize> first{}, second{};
  const auto compare = [&](uint32_t a, uint32_t b) {
    return index.CompareKeys(sample(a, first.data()), sample(b, second.data()), length);
  };
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return compare(a, b) < 0; });
  for (size_t i = 0; i < order.size(); ++i) {
    const bool same = i > 0 && compare(order[i - 1], order[i]) == 0;
    rank[order[i]] = same ? rank[order[i - 1]] : uint32_t(i);
  }
}

// The order of full-text entries' keys: the word's rank, the RecordID bytes, the slot; the
// word's number last, for entries alike in the rest (in slot order, as inserts place them).
auto WordEntryOrder(const std::vector<uint32_t>& rank) {
  return [&rank](const TNotedWord& a, const TNotedWord& b) {
    if (rank[a.Word] != rank[b.Word]) return rank[a.Word] < rank[b.Word];
    if (a.RecordID != b.RecordID) return a.RecordID < b.RecordID;
    return a.Slot != b.Slot ? a.Slot < b.Slot : a.Word < b.Word;
  };
}

TIndexDescription TextIndexOf(TDataCursor& cursor) {
  const uint8_t remembered = cursor.GetCurrentIndex();
  cursor.SelectIndex(uint8_t(kFullTextIndexNumber));
  TIndexDescription index = cursor.CurrentIndex();
  cursor.SelectIndex(remembered);
  return index;
}

}  // namespace

size_t SetDeferredWordMemory(size_t bytes) { return std::exchange(deferred_word_bytes, std::max<size_t>(bytes, 64)); }

size_t SetDeferredKeyMemory(size_t bytes) { return std::exchange(deferred_key_bytes, std::max<size_t>(bytes, 64)); }

// Per index number, the noted entries back to back: the key, then the slot (u32); past the
// memory share every index's entries go to a run on disk. The full-text index, whose keys are
// a word and a RecordID, keeps each word once and per entry only the word's number, the
// RecordID bytes and the slot; past its own share its entries go to runs on disk.
struct TDataCursor::TDeferredIndexKeys {
  struct TRun {
    TRun(const std::string& folder, size_t stride) : Stride(stride), OnDisk(folder, stride) {}
    size_t Stride;
    std::vector<uint8_t> Bytes;
    TEntryRuns OnDisk;
  };
  using TWordEntry = TNotedWord;
  explicit TDeferredIndexKeys(std::string spill_folder)
      : Folder(spill_folder), WordRuns(std::move(spill_folder), sizeof(TNotedWord)) {}

  std::string Folder;
  // The primary and secondary indexes' descriptions, made at the first record.
  std::vector<TIndexDescription> Indexes;
  std::map<uint8_t, TRun> Runs;
  size_t KeyBytes = 0;
  bool KeysInMemory = false;
  // Each noted word's key bytes before the RecordID, back to back in the order first noted (a
  // word's number is its place), and the numbers + 1 by the words' hash (open addressing, at
  // most half full).
  std::vector<uint8_t> WordBytes;
  std::vector<uint32_t> WordSlots;
  std::vector<TWordEntry> WordEntries;
  TEntryRuns WordRuns;
  bool KeepInMemory = false;
  // Entries noted before those in WordEntries (in the runs).
  size_t SpilledWords = 0;
  // The full-text index, known from the first word noted: runs are spilled sorted by the
  // collation's order of the words in them (RunRank, valid for the words RunStamp marks with
  // the run's Stamp), which is the order of their ranks among all the words.
  std::optional<TIndexDescription> TextIndex;
  std::vector<uint32_t> RunRank;
  std::vector<uint32_t> RunStamp;
  uint32_t Stamp = 0;
  // The spellings met, and the splitter, for the parameters of the stop words' keys made in
  // round SpellingsRound.
  TWordSpellings Spellings;
  std::optional<TTextWordSplitter> Splitter;
  uint32_t SpellingsRound = 0;

  void Add(uint8_t index, uint16_t key_size, const uint8_t* key, uint32_t slot) {
    TRun& run = Runs.try_emplace(index, Folder, size_t(key_size) + 4).first->second;
    const size_t at = run.Bytes.size();
    const size_t held = run.Bytes.capacity();
    run.Bytes.resize(at + run.Stride);
    std::memcpy(run.Bytes.data() + at, key, key_size);
    StoreLE32(run.Bytes.data() + at + key_size, slot);
    KeyBytes += run.Bytes.capacity() - held;
  }
  // Called between records: past the share every index's keys become a run on disk.
  void BoundKeys() {
    if (KeysInMemory || KeyBytes < deferred_key_bytes) return;
    for (auto& [number, run] : Runs) {
      if (run.Bytes.empty()) continue;
      if (!run.OnDisk.Add(run.Bytes.data(), run.Bytes.size() / run.Stride)) {
        KeysInMemory = true;
        return;
      }
      KeyBytes -= run.Bytes.capacity();
      std::vector<uint8_t>().swap(run.Bytes);
    }
  }
  static constexpr size_t kWordBytes = size_t(kTextKeyIdAt);
  size_t DistinctWords() const { return WordBytes.size() / kWordBytes; }
  const uint8_t* Word(uint32_t number) const { return WordBytes.data() + size_t(number) * kWordBytes; }
  static size_t HashWord(const uint8_t* word) {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(word), kWordBytes));
  }
  void PlaceWord(std::vector<uint32_t>& slots, uint32_t held) const {
    const size_t mask = slots.size() - 1;
    size_t at = HashWord(Word(held - 1)) & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = held;
  }
  uint32_t NumberWord(const uint8_t* word) {
    if ((DistinctWords() + 1) * 2 > WordSlots.size()) {
      std::vector<uint32_t> slots(std::max<size_t>(WordSlots.size() * 2, 1024), 0);
      for (const uint32_t held : WordSlots)
        if (held != 0) PlaceWord(slots, held);
      WordSlots.swap(slots);
    }
    const size_t mask = WordSlots.size() - 1;
    for (size_t at = HashWord(word) & mask;; at = (at + 1) & mask) {
      const uint32_t held = WordSlots[at];
      if (held != 0 && std::memcmp(Word(held - 1), word, kWordBytes) == 0) return held - 1;
      if (held != 0) continue;
      const uint32_t number = uint32_t(DistinctWords());
      WordBytes.insert(WordBytes.end(), word, word + kWordBytes);
      WordSlots[at] = number + 1;
      return number;
    }
  }
  void AddWord(const uint8_t* key, uint32_t slot) { AddNumberedWord(NumberWord(key), LoadBE32(key + kTextKeyIdAt), slot); }
  // `record_id`: the key's RecordID bytes read big-endian.
  void AddNumberedWord(uint32_t word, uint32_t record_id, uint32_t slot) {
    if (WordEntries.empty() && !KeepInMemory) WordEntries.reserve(RunLength());
    WordEntries.push_back({word, record_id, slot});
    if (!KeepInMemory && WordEntries.size() >= RunLength()) SpillWords();
  }
  static size_t RunLength() { return std::max<size_t>(deferred_word_bytes / sizeof(TWordEntry), 16); }
  bool AddWordRun() {
    return WordRuns.Add(reinterpret_cast<const uint8_t*>(WordEntries.data()), WordEntries.size());
  }
  // The entries go to a run sorted, all but those of the record being noted (the last slot's),
  // which stay in memory for the record to forget should it fail; a record alone filling the
  // memory share goes to a run as it came, sorted before the build.
  void SpillWords() {
    size_t cut = WordEntries.size();
    while (cut > 0 && WordEntries[cut - 1].Slot == WordEntries.back().Slot) --cut;
    if (cut == 0 || !TextIndex) {
      if (AddWordRun()) {
        SpilledWords += WordEntries.size();
        WordEntries.clear();
      } else {
        KeepInMemory = true;
      }
      return;
    }
    const std::vector<TWordEntry> record(WordEntries.begin() + std::ptrdiff_t(cut), WordEntries.end());
    std::vector<TWordEntry> run;
    run.swap(WordEntries);
    run.resize(cut);
    // The sort keeps the run's room: the record's entries go back without a new allocation.
    try {
      SortRun(run);
    } catch (...) {
      run.insert(run.end(), record.begin(), record.end());
      WordEntries.swap(run);
      throw;
    }
    const bool added = WordRuns.Add(reinterpret_cast<const uint8_t*>(run.data()), run.size(), true);
    if (added) {
      SpilledWords += run.size();
      run.clear();
      run.reserve(RunLength());
    } else {
      KeepInMemory = true;
    }
    run.insert(run.end(), record.begin(), record.end());
    WordEntries.swap(run);
  }
  // Puts a run's entries in the order of their keys, ranking only the words met in it.
  void SortRun(std::vector<TWordEntry>& run) {
    ++Stamp;
    RunRank.resize(DistinctWords());
    RunStamp.resize(DistinctWords());
    std::vector<uint32_t> present;
    for (const TWordEntry& entry : run) {
      if (RunStamp[entry.Word] == Stamp) continue;
      RunStamp[entry.Word] = Stamp;
      present.push_back(entry.Word);
    }
    RankWords(present, RunRank, *TextIndex, int32_t(TextIndex->GetKeySize()), [&](uint32_t w, uint8_t* buffer) {
      std::memcpy(buffer, Word(w), kWordBytes);
      return static_cast<const uint8_t*>(buffer);
    });
    SortWordEntries(run, RunRank, WordEntryOrder(RunRank));
  }
  size_t WordCount() const { return SpilledWords + WordEntries.size(); }
};

void TDataCursor::DeferIndexKeys() {
  if (!table_) throw std::logic_error("index keys deferred on a closed cursor");
  deferred_keys_ = std::make_shared<TDeferredIndexKeys>(table_->SpillFolder());
}

void TDataCursor::DropDeferredIndexKeys() { deferred_keys_.reset(); }

size_t TDataCursor::DeferredWordCount() const { return deferred_keys_ ? deferred_keys_->WordCount() : 0; }

void TDataCursor::ForgetDeferredWords(size_t count) {
  if (!deferred_keys_ || count >= deferred_keys_->WordCount()) return;
  TDeferredIndexKeys& keys = *deferred_keys_;
  if (count < keys.SpilledWords) {
    keys.WordRuns.DropLast(keys.SpilledWords - count);
    keys.SpilledWords = count;
    keys.WordEntries.clear();
    return;
  }
  keys.WordEntries.resize(count - keys.SpilledWords);
}

void TDataCursor::NoteDeferredWord(const uint8_t* key, uint32_t slot) {
  if (!deferred_keys_->TextIndex) deferred_keys_->TextIndex = TextIndexOf(*this);
  deferred_keys_->AddWord(key, slot);
}

void TDataCursor::NoteDeferredKeys(std::span<const uint8_t> record, uint32_t slot) {
  // BuildKey writes its key length; only a longer key size (natural order) has bytes to clear.
  std::array<uint8_t, kKeyBufferSize> key;
  std::vector<TIndexDescription>& indexes = deferred_keys_->Indexes;
  if (indexes.empty()) {
    const uint8_t remembered = GetCurrentIndex();
    for (int32_t i = 0; i <= GetIndexCount(); ++i) {
      SelectIndex(uint8_t(i));
      indexes.push_back(CurrentIndex());
    }
    SelectIndex(remembered);
  }
  for (size_t i = 0; i < indexes.size(); ++i) {
    const uint16_t size = indexes[i].GetKeySize(), built = std::min(size, indexes[i].KeyLength());
    indexes[i].BuildKey(record, key.data());
    std::memset(key.data() + built, 0, size - built);
    deferred_keys_->Add(uint8_t(i), size, key.data(), slot);
  }
  deferred_keys_->BoundKeys();
  // A new record's memo exists only in its open buffer.
  const uint32_t id = GetRecordID(record);
  for (const TTextIndexField& entry : TextIndexFields(true)) {
    const auto text = WrittenFieldText(entry, record, false);
    if (text) NoteFieldWords(entry.Id, entry.Field->Name(), id, *text, slot);
  }
}

// The words VisitWordKeysAnyOrder gives, each spelling's class, stop mark and number learnt
// once; the application's word filter, when there is one, sees every word as before.
size_t TDataCursor::NoteFieldWords(uint16_t field_id, const std::string& field_name, uint32_t record_id,
                                   std::string_view text, uint32_t slot) {
  TDeferredIndexKeys& keys = *deferred_keys_;
  if (!keys.TextIndex) keys.TextIndex = TextIndexOf(*this);
  size_t noted = 0;
  if (Engine().HasTextIndexTokenFilter()) {
    VisitWordKeysAnyOrder(field_id, field_name, record_id, text, false, [&](const uint8_t* key) {
      keys.AddWord(key, slot);
      ++noted;
      return true;
    });
    return noted;
  }
  // The text is copied only for a filter to change.
  std::string filtered;
  if (Engine().HasTextIndexFilter()) {
    filtered = Engine().DoTextIndexFilter(GetTableName(), field_name, text);
    text = filtered;
  }
  GetTextIndexParams();
  MakeStopWordKeys();
  if (!keys.Splitter || keys.SpellingsRound != stop_word_keys_round_) {
    keys.Spellings.Clear();
    keys.Splitter.emplace(space_chars_, include_chars_, false);
    keys.SpellingsRound = stop_word_keys_round_;
  }
  const uint32_t locale = GetLocaleID();
  const uint32_t stop_locale = stop_words_.GetLocale();
  std::array<uint8_t, 4> id{};
  EncodeIntegerKey(int32_t(record_id), id.data());
  const uint32_t id_bytes = LoadBE32(id.data());
  // The key buffer is cleared only for a text that meets a word not numbered yet (few do).
  std::array<uint8_t, kKeyBufferSize> key;
  bool key_cleared = false;
  keys.Spellings.StartText();
  keys.Splitter->Split(text, [&](std::string_view word, int32_t) {
    TWordSpellings::TSpelling* spelling = keys.Spellings.Find(field_id, word);
    if (spelling == nullptr)
      spelling = &keys.Spellings.Add(field_id, word, LocaleEqualityKey(locale, word),
                                     stop_word_keys_.contains(LocaleEqualityKey(stop_locale, word)));
    if (!keys.Spellings.FirstInText(spelling->Class) || spelling->Stop) return;
    if (spelling->Number == TWordSpellings::kUnnumbered) {
      if (!std::exchange(key_cleared, true)) key.fill(0);
      BuildWordKey(key.data(), field_id, word, record_id, locale);
      spelling->Number = keys.NumberWord(key.data());
    }
    keys.AddNumberedWord(spelling->Number, id_bytes, slot);
    ++noted;
  });
  return noted;
}

void TDataCursor::BuildDeferredIndexes() {
  const std::shared_ptr<TDeferredIndexKeys> keys = std::move(deferred_keys_);
  if (!keys) return;
  // The pages filled below change with no cache change seen: a copy held is no longer good.
  page_copy_held_ = false;
  // Each page is filled once and left behind: the cache the settings give is enough, and a
  // work cache would only hold the unpacked pages (several times their size on disk).
  TBufferedFile& index_file = table_->IndexFile();
  index_file.SetMinBufferCount(0);
  index_file.TrimBufferList();
  const uint8_t remembered = GetCurrentIndex();
  for (auto& [number, run] : keys->Runs) {
    SelectIndex(number);
    const size_t length = run.Stride - 4;
    const TIndexDescription& index = CurrentIndex();
    const auto compare = [&](const uint8_t* a, const uint8_t* b) { return index.CompareKeys(a, b, int32_t(length)); };
    // Equal keys keep the order they came in (slot order, which is the order of their bytes
    // here, and of the runs), as inserts place them; no sort buffer is needed for that.
    const auto order_of = [&](std::span<uint8_t> bytes) {
      std::vector<const uint8_t*> order;
      order.reserve(bytes.size() / run.Stride);
      for (size_t at = 0; at < bytes.size(); at += run.Stride) order.push_back(bytes.data() + at);
      const auto before = [&](const uint8_t* a, const uint8_t* b) {
        const int c = compare(a, b);
        return c != 0 ? c < 0 : a < b;
      };
      // Keys noted in index order (the order optimize walks the table in) are sorted already.
      if (std::is_sorted(order.begin(), order.end(), before)) return order;
      std::vector<std::pair<uint64_t, const uint8_t*>> prefixed(order.size());
      for (size_t i = 0; i < order.size(); ++i)
        prefixed[i] = {KeyOrderPrefix(index, order[i], int32_t(length)), order[i]};
      std::sort(prefixed.begin(), prefixed.end(), [&](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : before(a.second, b.second);
      });
      for (size_t i = 0; i < order.size(); ++i) order[i] = prefixed[i].second;
      return order;
    };
    if (run.OnDisk.Runs() == 0) {
      const std::vector<const uint8_t*> order = order_of(run.Bytes);
      if (index.Unique()) {
        for (size_t i = 1; i < order.size(); ++i)
          if (compare(order[i - 1], order[i]) == 0) IndexTree().RaiseDuplicateKey();
      }
      IndexTree().LoadSortedKeys(order.size(), [&](size_t i, uint8_t* key, int32_t&) {
        std::memcpy(key, order[i], length);
        return LoadLE32(order[i] + length);
      });
      std::vector<uint8_t>().swap(run.Bytes);
      continue;
    }
    // The last keys join the runs; each run is sorted, and the runs merged into the build. A
    // duplicate of a unique key gives up the build half-way, with the table it was for.
    size_t total = 0;
    if (!run.Bytes.empty() && !run.OnDisk.Add(run.Bytes.data(), run.Bytes.size() / run.Stride))
      RaiseEngineError(TAVRIX_WRITEERR);
    std::vector<uint8_t>().swap(run.Bytes);
    const auto less_bytes = [&](const uint8_t* a, const uint8_t* b) { return compare(a, b) < 0; };
    const auto prefix_of = [&](const uint8_t* entry) { return KeyOrderPrefix(index, entry, int32_t(length)); };
    run.OnDisk.SortEach(
        [&](std::vector<uint8_t>& bytes) {
          const std::vector<const uint8_t*> order = order_of(bytes);
          std::vector<uint8_t> sorted(bytes.size());
          for (size_t i = 0; i < order.size(); ++i) std::memcpy(sorted.data() + i * run.Stride, order[i], run.Stride);
          std::memcpy(bytes.data(), sorted.data(), bytes.size());
          total += order.size();
        },
        prefix_of, less_bytes, deferred_key_bytes);
    std::vector<uint8_t> previous;
    IndexTree().LoadSortedKeys(total, [&](size_t, uint8_t* key, int32_t&) {
      const uint8_t* entry = run.OnDisk.Next(prefix_of, less_bytes);
      if (index.Unique() && !previous.empty() && compare(previous.data(), entry) == 0) IndexTree().RaiseDuplicateKey();
      previous.assign(entry, entry + run.Stride);
      std::memcpy(key, entry, length);
      return LoadLE32(entry + length);
    });
  }
  if (keys->WordCount() > 0) BuildTextIndexFromWords(*keys);
  SelectIndex(remembered);
}

// The words are put in the collation's order once; the entries then sort by the word's rank
// and the RecordID bytes, which is the order of their keys.
void TDataCursor::BuildTextIndexFromWords(TDeferredIndexKeys& keys) {
  SelectIndex(uint8_t(kFullTextIndexNumber));
  const TIndexDescription& index = CurrentIndex();
  const size_t length = size_t(GetKeySize());
  // Each word's key bytes, the RecordID left zero; the noted words are dropped as they move.
  const uint32_t words = uint32_t(keys.DistinctWords());
  std::vector<uint32_t>().swap(keys.WordSlots);
  std::vector<uint8_t> samples(size_t(words) * length, 0);
  const auto sample = [&](uint32_t w) { return samples.data() + size_t(w) * length; };
  std::vector<uint32_t> by_word(words);
  for (uint32_t w = 0; w < words; ++w) {
    std::memcpy(sample(w), keys.Word(w), TDeferredIndexKeys::kWordBytes);
    by_word[w] = w;
  }
  std::vector<uint8_t>().swap(keys.WordBytes);
  std::vector<uint32_t>().swap(keys.RunRank);
  std::vector<uint32_t>().swap(keys.RunStamp);
  std::vector<uint32_t> rank(by_word.size());
  RankWords(by_word, rank, index, int32_t(length), [&](uint32_t w, uint8_t*) { return static_cast<const uint8_t*>(sample(w)); });
  std::vector<uint32_t>().swap(by_word);
  using TWordEntry = TDeferredIndexKeys::TWordEntry;
  std::vector<TWordEntry>& entries = keys.WordEntries;
  const auto less = WordEntryOrder(rank);
  // The keys of one word share its bytes before the RecordID, which the buffer still holds
  // from the key before.
  uint32_t last_word = UINT32_MAX;
  const auto key_of = [&](const TWordEntry& entry, uint8_t* key, int32_t& shared) {
    if (entry.Word == last_word) {
      shared = kTextKeyIdAt;
    } else {
      std::memcpy(key, sample(entry.Word), size_t(kTextKeyIdAt));
      last_word = entry.Word;
    }
    StoreBE32(key + kTextKeyIdAt, entry.RecordID);
    return entry.Slot;
  };
  if (keys.WordRuns.Runs() == 0) {
    SortWordEntries(entries, rank, less);
    IndexTree().LoadSortedKeys(entries.size(),
                               [&](size_t i, uint8_t* key, int32_t& shared) { return key_of(entries[i], key, shared); });
    return;
  }
  // The last entries join the runs; each run is sorted, and the runs merged into the build,
  // which asks for the keys in order.
  const size_t total = keys.WordCount();
  if (!entries.empty() && !keys.AddWordRun()) RaiseEngineError(TAVRIX_WRITEERR);
  std::vector<TWordEntry>().swap(entries);
  const auto less_bytes = [&](const uint8_t* a, const uint8_t* b) { return less(WordAt(a), WordAt(b)); };
  const auto rank_and_id = [&](const uint8_t* bytes) {
    const TWordEntry entry = WordAt(bytes);
    return uint64_t(rank[entry.Word]) << 32 | entry.RecordID;
  };
  keys.WordRuns.SortEach(
      [&](std::vector<uint8_t>& bytes) {
        const size_t size = bytes.size();
        std::vector<TWordEntry> run(size / sizeof(TWordEntry));
        std::memcpy(run.data(), bytes.data(), size);
        // One copy is held while the entries sort: the bytes go meanwhile.
        std::vector<uint8_t>().swap(bytes);
        SortWordEntries(run, rank, less);
        bytes.resize(size);
        std::memcpy(bytes.data(), run.data(), size);
      },
      rank_and_id, less_bytes, deferred_word_bytes);
  IndexTree().LoadSortedKeys(total, [&](size_t, uint8_t* key, int32_t& shared) {
    return key_of(WordAt(keys.WordRuns.Next(rank_and_id, less_bytes)), key, shared);
  });
}

}  // namespace tavrix

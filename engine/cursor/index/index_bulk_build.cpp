// TDataCursor: index keys noted while a table nobody else sees is filled, and every index
// built afterwards from its sorted keys (TIndexTree::LoadSortedKeys) instead of one insert per
// key. The trees hold the same keys and slots as inserts would give them; their pages are
// fuller and lie in key order in the file.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <stdexcept>

#include "engine/core/data_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/cursor_optimize.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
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

using TEntryLess = std::function<bool(const uint8_t*, const uint8_t*)>;

// Noted entries of one size past the memory share, in runs in an unnamed file: appended as
// they come, each run sorted in place before the build, then read back merged, a few entries
// of each run at a time. Entries the order finds equal come in the order they were added.
class TEntryRuns {
 public:
  TEntryRuns(std::string folder, size_t stride) : folder_(std::move(folder)), stride_(stride) {}
  ~TEntryRuns() {
    if (handle_ != kInvalidFileHandle) OsCloseFile(handle_);
  }
  TEntryRuns(const TEntryRuns&) = delete;
  TEntryRuns& operator=(const TEntryRuns&) = delete;

  size_t Runs() const { return runs_.size(); }
  // False when no spill file can be had or written.
  bool Add(const uint8_t* entries, size_t count) {
    if (handle_ == kInvalidFileHandle) handle_ = OsCreateUnnamedFile(folder_);
    if (handle_ == kInvalidFileHandle) return false;
    const size_t bytes = count * stride_;
    if (OsWriteFile(handle_, end_, entries, bytes) != int64_t(bytes)) return false;
    TRun run;
    run.Offset = end_;
    run.Count = count;
    runs_.push_back(std::move(run));
    end_ += bytes;
    return true;
  }
  // Forgets the last `count` entries added (a record that failed after some of its entries
  // went to a run).
  void DropLast(size_t count) {
    while (count > 0 && !runs_.empty()) {
      const size_t taken = std::min(count, runs_.back().Count);
      runs_.back().Count -= taken;
      count -= taken;
      if (runs_.back().Count == 0) runs_.pop_back();
    }
    end_ = runs_.empty() ? 0 : runs_.back().Offset + runs_.back().Count * stride_;
  }
  // Each run read, put in order by `sort` and written back; then the merge by `less` starts,
  // reading the runs back in pieces that together take about `memory` bytes.
  void SortEach(const std::function<void(std::span<uint8_t>)>& sort, const TEntryLess& less, size_t memory) {
    less_ = less;
    batch_ = std::clamp<size_t>(memory / std::max<size_t>(runs_.size(), 1) / stride_, 16, kMaxBatchBytes / stride_);
    std::vector<uint8_t> area;
    for (const TRun& run : runs_) {
      area.resize(run.Count * stride_);
      Read(run.Offset, area.data(), run.Count);
      sort(area);
      if (OsWriteFile(handle_, run.Offset, area.data(), area.size()) != int64_t(area.size()))
        RaiseEngineError(TAVRIX_WRITEERR);
    }
    heap_.clear();
    for (size_t r = 0; r < runs_.size(); ++r)
      if (Refill(r)) heap_.push_back(r);
    std::make_heap(heap_.begin(), heap_.end(), [&](size_t a, size_t b) { return Later(a, b); });
  }
  // The next entry of the merged runs, valid until the next call; none may be asked for past
  // the last.
  const uint8_t* Next() {
    const auto later = [&](size_t a, size_t b) { return Later(a, b); };
    std::pop_heap(heap_.begin(), heap_.end(), later);
    const size_t r = heap_.back();
    TRun& run = runs_[r];
    current_.assign(Entry(r), Entry(r) + stride_);
    if (++run.At < run.Batch.size() / stride_ || Refill(r))
      std::push_heap(heap_.begin(), heap_.end(), later);
    else
      heap_.pop_back();
    return current_.data();
  }

 private:
  static constexpr size_t kMaxBatchBytes = 48 << 10;
  struct TRun {
    uint64_t Offset = 0;
    size_t Count = 0;
    size_t Read = 0;  // entries of the run read back so far
    size_t At = 0;    // entry in Batch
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
  // Whether run a's next entry comes after run b's (the heap keeps the earliest on top; of
  // equal entries the earlier run's).
  bool Later(size_t a, size_t b) const {
    if (less_(Entry(b), Entry(a))) return true;
    return !less_(Entry(a), Entry(b)) && a > b;
  }

  std::string folder_;
  size_t stride_;
  size_t batch_ = 16;  // entries read back at a time per run
  TOsFileHandle handle_ = kInvalidFileHandle;
  uint64_t end_ = 0;
  std::vector<TRun> runs_;
  std::vector<size_t> heap_;
  TEntryLess less_;
  std::vector<uint8_t> current_;
};

TNotedWord WordAt(const uint8_t* bytes) {
  TNotedWord word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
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
  void AddWord(const uint8_t* key, uint32_t slot) {
    const uint32_t word = NumberWord(key);
    if (WordEntries.empty() && !KeepInMemory) WordEntries.reserve(RunLength());
    WordEntries.push_back({word, LoadBE32(key + kTextKeyIdAt), slot});
    if (!KeepInMemory && WordEntries.size() >= RunLength()) SpillWords();
  }
  static size_t RunLength() { return std::max<size_t>(deferred_word_bytes / sizeof(TWordEntry), 16); }
  bool AddWordRun() {
    return WordRuns.Add(reinterpret_cast<const uint8_t*>(WordEntries.data()), WordEntries.size());
  }
  void SpillWords() {
    if (AddWordRun()) {
      SpilledWords += WordEntries.size();
      WordEntries.clear();
    } else {
      KeepInMemory = true;
    }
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

void TDataCursor::NoteDeferredWord(const uint8_t* key, uint32_t slot) { deferred_keys_->AddWord(key, slot); }

void TDataCursor::NoteDeferredKeys(std::span<const uint8_t> record, uint32_t slot) {
  std::array<uint8_t, kKeyBufferSize> key{};
  const int32_t count = GetIndexCount();
  for (int32_t i = 0; i <= count; ++i) {
    SelectIndex(uint8_t(i));
    BuildKey(record, key.data());
    deferred_keys_->Add(uint8_t(i), GetKeySize(), key.data(), slot);
  }
  deferred_keys_->BoundKeys();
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
      const auto less = [&](const uint8_t* a, const uint8_t* b) {
        const int c = compare(a, b);
        return c != 0 ? c < 0 : a < b;
      };
      // Keys often come in their order already (a result's rows by its primary key).
      if (!std::is_sorted(order.begin(), order.end(), less)) std::sort(order.begin(), order.end(), less);
      return order;
    };
    if (run.OnDisk.Runs() == 0) {
      const std::vector<const uint8_t*> order = order_of(run.Bytes);
      if (index.Unique()) {
        for (size_t i = 1; i < order.size(); ++i)
          if (compare(order[i - 1], order[i]) == 0) IndexTree().RaiseDuplicateKey();
      }
      IndexTree().LoadSortedKeys(order.size(), [&](size_t i, uint8_t* key) {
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
    run.OnDisk.SortEach(
        [&](std::span<uint8_t> bytes) {
          const std::vector<const uint8_t*> order = order_of(bytes);
          std::vector<uint8_t> sorted(bytes.size());
          for (size_t i = 0; i < order.size(); ++i) std::memcpy(sorted.data() + i * run.Stride, order[i], run.Stride);
          std::memcpy(bytes.data(), sorted.data(), bytes.size());
          total += order.size();
        },
        [&](const uint8_t* a, const uint8_t* b) { return compare(a, b) < 0; }, deferred_key_bytes);
    std::vector<uint8_t> previous;
    IndexTree().LoadSortedKeys(total, [&](size_t, uint8_t* key) {
      const uint8_t* entry = run.OnDisk.Next();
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
  std::sort(by_word.begin(), by_word.end(), [&](uint32_t a, uint32_t b) {
    return index.CompareKeys(sample(a), sample(b), int32_t(length)) < 0;
  });
  // Words the collation finds equal share a rank, so that their RecordIDs decide.
  std::vector<uint32_t> rank(by_word.size());
  for (size_t i = 0; i < by_word.size(); ++i) {
    const bool same = i > 0 && index.CompareKeys(sample(by_word[i - 1]), sample(by_word[i]), int32_t(length)) == 0;
    rank[by_word[i]] = same ? rank[by_word[i - 1]] : uint32_t(i);
  }
  std::vector<uint32_t>().swap(by_word);
  using TWordEntry = TDeferredIndexKeys::TWordEntry;
  std::vector<TWordEntry>& entries = keys.WordEntries;
  // Entries alike in rank and RecordID come in slot order, as inserts place them.
  const auto less = [&](const TWordEntry& a, const TWordEntry& b) {
    if (rank[a.Word] != rank[b.Word]) return rank[a.Word] < rank[b.Word];
    if (a.RecordID != b.RecordID) return a.RecordID < b.RecordID;
    return a.Slot != b.Slot ? a.Slot < b.Slot : a.Word < b.Word;
  };
  const auto key_of = [&](const TWordEntry& entry, uint8_t* key) {
    std::memcpy(key, sample(entry.Word), size_t(kTextKeyIdAt));
    StoreBE32(key + kTextKeyIdAt, entry.RecordID);
    return entry.Slot;
  };
  if (keys.WordRuns.Runs() == 0) {
    std::sort(entries.begin(), entries.end(), less);
    IndexTree().LoadSortedKeys(entries.size(), [&](size_t i, uint8_t* key) { return key_of(entries[i], key); });
    return;
  }
  // The last entries join the runs; each run is sorted, and the runs merged into the build,
  // which asks for the keys in order.
  const size_t total = keys.WordCount();
  if (!entries.empty() && !keys.AddWordRun()) RaiseEngineError(TAVRIX_WRITEERR);
  std::vector<TWordEntry>().swap(entries);
  keys.WordRuns.SortEach(
      [&](std::span<uint8_t> bytes) {
        std::vector<TWordEntry> run(bytes.size() / sizeof(TWordEntry));
        std::memcpy(run.data(), bytes.data(), bytes.size());
        std::sort(run.begin(), run.end(), less);
        std::memcpy(bytes.data(), run.data(), bytes.size());
      },
      [&](const uint8_t* a, const uint8_t* b) { return less(WordAt(a), WordAt(b)); }, deferred_word_bytes);
  IndexTree().LoadSortedKeys(total, [&](size_t, uint8_t* key) { return key_of(WordAt(keys.WordRuns.Next()), key); });
}

}  // namespace tavrix

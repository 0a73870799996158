// TDataCursor: index keys noted while a table nobody else sees is filled, and every index
// built afterwards from its sorted keys (TIndexTree::LoadSortedKeys) instead of one insert per
// key. The trees hold the same keys and slots as inserts would give them; their pages are
// fuller and lie in key order in the file.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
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

// Bytes of full-text entries held in memory while they are noted; past it they go to a spill
// file in runs, each sorted once the words are ranked, and are merged from there.
size_t deferred_word_bytes = size_t(8) << 20;

// A noted full-text entry: the word's number, the key's RecordID bytes read big-endian (so
// that numbers order as bytes) and the slot.
struct TNotedWord {
  uint32_t Word;
  uint32_t RecordID;
  uint32_t Slot;
};
using TNotedWordLess = std::function<bool(const TNotedWord&, const TNotedWord&)>;

// The noted full-text entries past the memory share, in runs in an unnamed file: appended as
// they come, each run sorted in place once the words are ranked, then read back merged, a few
// entries of each run at a time.
class TWordEntryRuns {
 public:
  explicit TWordEntryRuns(std::string folder) : folder_(std::move(folder)) {}
  ~TWordEntryRuns() {
    if (handle_ != kInvalidFileHandle) OsCloseFile(handle_);
  }
  TWordEntryRuns(const TWordEntryRuns&) = delete;
  TWordEntryRuns& operator=(const TWordEntryRuns&) = delete;

  size_t Runs() const { return runs_.size(); }
  // False when no spill file can be had or written.
  bool Add(const std::vector<TNotedWord>& entries) {
    if (handle_ == kInvalidFileHandle) handle_ = OsCreateUnnamedFile(folder_);
    if (handle_ == kInvalidFileHandle) return false;
    const size_t bytes = entries.size() * sizeof(TNotedWord);
    if (OsWriteFile(handle_, end_, entries.data(), bytes) != int64_t(bytes)) return false;
    runs_.push_back({end_, entries.size()});
    end_ += bytes;
    return true;
  }
  // Forgets the last `count` entries added (a record that failed after some of its words went
  // to a run).
  void DropLast(size_t count) {
    while (count > 0 && !runs_.empty()) {
      const size_t taken = std::min(count, runs_.back().Count);
      runs_.back().Count -= taken;
      count -= taken;
      if (runs_.back().Count == 0) runs_.pop_back();
    }
    end_ = runs_.empty() ? 0 : runs_.back().Offset + runs_.back().Count * sizeof(TNotedWord);
  }
  // Each run read into `area`, sorted and written back; then the merge starts.
  void SortEach(std::vector<TNotedWord>& area, const TNotedWordLess& less) {
    less_ = less;
    for (const TRun& run : runs_) {
      area.resize(run.Count);
      Read(run.Offset, area.data(), run.Count);
      std::sort(area.begin(), area.end(), less);
      const size_t bytes = run.Count * sizeof(TNotedWord);
      if (OsWriteFile(handle_, run.Offset, area.data(), bytes) != int64_t(bytes)) RaiseEngineError(TAVRIX_WRITEERR);
    }
    heap_.clear();
    for (size_t r = 0; r < runs_.size(); ++r)
      if (Refill(r)) heap_.push_back(r);
    std::make_heap(heap_.begin(), heap_.end(), [&](size_t a, size_t b) { return Later(a, b); });
  }
  // The next entry of the merged runs; none may be asked for past the last.
  TNotedWord Next() {
    const auto later = [&](size_t a, size_t b) { return Later(a, b); };
    std::pop_heap(heap_.begin(), heap_.end(), later);
    const size_t r = heap_.back();
    TRun& run = runs_[r];
    const TNotedWord entry = run.Batch[run.At];
    if (++run.At < run.Batch.size() || Refill(r))
      std::push_heap(heap_.begin(), heap_.end(), later);
    else
      heap_.pop_back();
    return entry;
  }

 private:
  static constexpr size_t kBatch = 4096;
  struct TRun {
    uint64_t Offset = 0;
    size_t Count = 0;
    size_t Read = 0;  // entries of the run read back so far
    size_t At = 0;    // position in Batch
    std::vector<TNotedWord> Batch;
  };
  void Read(uint64_t offset, TNotedWord* into, size_t count) const {
    const size_t bytes = count * sizeof(TNotedWord);
    if (OsReadFile(handle_, offset, into, bytes) != int64_t(bytes)) RaiseEngineError(TAVRIX_READERR);
  }
  bool Refill(size_t r) {
    TRun& run = runs_[r];
    const size_t count = std::min(kBatch, run.Count - run.Read);
    run.Batch.resize(count);
    run.At = 0;
    if (count == 0) return false;
    Read(run.Offset + run.Read * sizeof(TNotedWord), run.Batch.data(), count);
    run.Read += count;
    return true;
  }
  // Whether run a's next entry comes after run b's (the heap keeps the earliest on top).
  bool Later(size_t a, size_t b) const { return less_(runs_[b].Batch[runs_[b].At], runs_[a].Batch[runs_[a].At]); }

  std::string folder_;
  TOsFileHandle handle_ = kInvalidFileHandle;
  uint64_t end_ = 0;
  std::vector<TRun> runs_;
  std::vector<size_t> heap_;
  TNotedWordLess less_;
};

}  // namespace

size_t SetDeferredWordMemory(size_t bytes) { return std::exchange(deferred_word_bytes, std::max<size_t>(bytes, 64)); }

// Per index number, the noted entries back to back: the key, then the slot (u32). The
// full-text index, whose keys are a word and a RecordID, keeps each word once and per entry
// only the word's number, the RecordID bytes and the slot; past the memory share the entries
// go to sorted runs on disk.
struct TDataCursor::TDeferredIndexKeys {
  struct TRun {
    size_t Stride = 0;
    std::vector<uint8_t> Bytes;
  };
  using TWordEntry = TNotedWord;
  explicit TDeferredIndexKeys(std::string spill_folder) : WordRuns(std::move(spill_folder)) {}

  std::map<uint8_t, TRun> Runs;
  std::unordered_map<std::string, uint32_t> WordNumbers;
  std::vector<const std::string*> Words;
  std::vector<TWordEntry> WordEntries;
  TWordEntryRuns WordRuns;
  bool KeepInMemory = false;
  // Entries noted before those in WordEntries (in the runs).
  size_t SpilledWords = 0;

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
    if (WordEntries.empty() && !KeepInMemory) WordEntries.reserve(RunLength());
    WordEntries.push_back({found->second, LoadBE32(key + kTextKeyIdAt), slot});
    if (!KeepInMemory && WordEntries.size() >= RunLength()) SpillWords();
  }
  static size_t RunLength() { return std::max<size_t>(deferred_word_bytes / sizeof(TWordEntry), 16); }
  void SpillWords() {
    if (WordRuns.Add(WordEntries)) {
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
  if (keys->WordCount() > 0) BuildTextIndexFromWords(*keys);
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
  using TWordEntry = TDeferredIndexKeys::TWordEntry;
  std::vector<TWordEntry>& entries = keys.WordEntries;
  // Entries alike in rank and RecordID come in slot order, as inserts place them.
  const auto less = [&](const TWordEntry& a, const TWordEntry& b) {
    if (rank[a.Word] != rank[b.Word]) return rank[a.Word] < rank[b.Word];
    if (a.RecordID != b.RecordID) return a.RecordID < b.RecordID;
    return a.Slot != b.Slot ? a.Slot < b.Slot : a.Word < b.Word;
  };
  const auto key_of = [&](const TWordEntry& entry, uint8_t* key) {
    std::memcpy(key, samples[entry.Word].data(), size_t(kTextKeyIdAt));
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
  if (!entries.empty() && !keys.WordRuns.Add(entries)) RaiseEngineError(TAVRIX_WRITEERR);
  keys.WordRuns.SortEach(entries, less);
  std::vector<TWordEntry>().swap(entries);
  IndexTree().LoadSortedKeys(total, [&](size_t, uint8_t* key) { return key_of(keys.WordRuns.Next(), key); });
}

}  // namespace tavrix

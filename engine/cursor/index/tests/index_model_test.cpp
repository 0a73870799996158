// The B+-tree against a model: seeded random inserts and deletes on a real index file, at
// three page sizes, from short keys to the longest a page allows, without and with key
// compression. Every so often the whole tree is read back and compared with a std::multiset:
// the verifying walk, leaf order and both sibling links, counts between two keys and entries
// by ordinal. Each run ends by writing the file, reopening it, checking again and deleting
// every key, which must leave an empty index with every page on the free list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/index/tests/index_tree_helpers.h"
#include "engine/lib/key_encoding.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

#ifdef TAVRIX_SLOW_BUILD
constexpr int32_t kOperationScale = 8;  // the sanitizer builds run an eighth of the operations
#else
constexpr int32_t kOperationScale = 1;
#endif

struct TModelRun {
  uint32_t page_size;
  int32_t key_length;  // 0: the longest the page allows
  bool unique;
  uint8_t compression;
  int32_t operations;
  int32_t live_limit;     // the model grows towards this many keys, then shrinks again
  bool small_cache;       // the engine's default cache: pages go to disk and come back
};

void PrintTo(const TModelRun& run, std::ostream* out) {
  *out << run.page_size << "/" << run.key_length << "/" << run.operations << " operations";
}

std::string RunName(const TModelRun& run, int32_t key_length) {
  return std::to_string(run.page_size) + "/" + std::to_string(key_length) + (run.unique ? "/unique" : "/non-unique") +
         (run.compression == icNone ? "/plain" : "/compressed");
}

class IndexModel {
 public:
  IndexModel(TByteKeyIndex& index, uint32_t seed, bool unique) : index_(index), random_(seed), unique_(unique) {}

  // A key of mostly few letters and many trailing zeros, so that neighbours share prefixes and
  // compression has work; now and then a null field or bytes of any value.
  TKeyBytes NewKey() {
    const int32_t length = index_.description.GetKeySize();
    const int32_t width = length - 1 - (unique_ ? 0 : kRecordIDSuffixSize);
    TKeyBytes key(size_t(length), 0);
    key[0] = Chance(50) ? 0 : 1;
    if (key[0] == 1) {
      const int32_t filled = Chance(4) ? width : int32_t(Uniform(0, std::min(width, Chance(2) ? 6 : 40)));
      const bool any_byte = Chance(10);
      for (int32_t i = 0; i < filled; ++i)
        key[size_t(1 + i)] = any_byte ? uint8_t(Uniform(0, 255)) : uint8_t('A' + Uniform(0, 3));
    }
    if (!unique_) EncodeIntegerKey(int32_t(next_id_++ * 2654435761u), key.data() + length - kRecordIDSuffixSize);
    return key;
  }
  static uint32_t SlotOf(const TKeyBytes& key) {
    uint32_t hash = 2166136261u;
    for (uint8_t byte : key) hash = (hash ^ byte) * 16777619u;
    return 1 + hash % 1000000;
  }

  void Insert() {
    TKeyBytes key = NewKey();
    // A unique index is asked first, as a record operation does.
    const bool exists = index_.tree.KeyExists(key.data());
    ASSERT_EQ(exists, model_.count(key) > 0);
    if (exists) return;
    index_.tree.InsertKey(key.data(), SlotOf(key));
    model_.insert(key);
    live_.push_back(key);
  }
  void Delete() {
    const size_t at = size_t(Uniform(0, int64_t(live_.size()) - 1));
    index_.tree.DeleteKey(live_[at].data());
    model_.erase(model_.find(live_[at]));
    live_[at] = live_.back();
    live_.pop_back();
  }

  // Grows towards `live_limit` keys with three inserts in four, then shrinks to a random
  // quarter of it with three deletes in four, and so on.
  void Run(int32_t operations, int32_t live_limit) {
    bool growing = true;
    int32_t floor = 0;
    const int32_t check_every = std::max(200, operations / 40);
    for (int32_t done = 1; done <= operations && !::testing::Test::HasFatalFailure(); ++done) {
      const int32_t live = int32_t(live_.size());
      if (growing && live >= live_limit) {
        growing = false;
        floor = int32_t(Uniform(0, live_limit / 4));
      } else if (!growing && live <= floor) {
        growing = true;
      }
      if (live == 0 || Uniform(1, 4) <= (growing ? 3 : 1)) Insert();
      else Delete();
      ASSERT_EQ(index_.pages.PinnedPages(), 0);
      if (done % check_every == 0) Check();
    }
    Check();
  }

  void DeleteAll() {
    while (!live_.empty() && !::testing::Test::HasFatalFailure()) {
      Delete();
      if (live_.size() % 97 == 0) Check();
    }
    EXPECT_EQ(index_.pages.GetIndexRootPage(), 0u);
    EXPECT_EQ(index_.FreePageCount(), index_.PageCount());
  }

  // The whole tree against the model.
  void Check() {
    TTreeContents contents;
    ASSERT_TRUE(ReadWholeTree(index_.pages, index_.description, contents));
    const std::vector<TKeyBytes> sorted(model_.begin(), model_.end());
    ASSERT_EQ(contents.keys, sorted);
    for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(contents.slots[i], SlotOf(sorted[i]));
    const uint32_t count = uint32_t(sorted.size());
    if (count == 0) {
      ASSERT_EQ(index_.pages.GetIndexRootPage(), 0u);
      return;
    }
    ASSERT_TRUE(index_.tree.VerifyIndexPage(index_.pages.GetIndexRootPage(), nullptr, count));
    for (int probe = 0; probe < 6; ++probe) {
      const TKeyBytes& present = sorted[size_t(Uniform(0, count - 1))];
      ASSERT_TRUE(index_.tree.SearchKey(present.data(), SlotOf(present)));
      const TKeyBytes absent = NewKey();
      ASSERT_EQ(index_.tree.FindKeyInIndex(absent.data()), model_.count(absent) > 0);

      // Counts between two keys, each a stored key or a new one.
      TKeyBytes low = Chance(2) ? sorted[size_t(Uniform(0, count - 1))] : NewKey();
      TKeyBytes high = Chance(2) ? sorted[size_t(Uniform(0, count - 1))] : NewKey();
      if (high < low) std::swap(low, high);
      const auto from = std::lower_bound(sorted.begin(), sorted.end(), low);
      const auto through = std::upper_bound(sorted.begin(), sorted.end(), high);
      const uint32_t first = from == sorted.end() ? 0 : uint32_t(from - sorted.begin()) + 1;
      const uint32_t last = uint32_t(through - sorted.begin());
      ASSERT_EQ(FirstOrdinalFrom(index_.tree, index_.pages, low.data()), first);
      ASSERT_EQ(LastOrdinalThrough(index_.tree, index_.pages, high.data()), last);

      // Entries by ordinal, over the whole index and inside that range.
      TOrdinalRange whole{1, count, false};
      TKeyBytes key;
      uint32_t slot = 0;
      const uint32_t target = uint32_t(Uniform(1, count));
      ASSERT_TRUE(EntryByOrdinal(index_.tree, index_.pages, whole, target, key, slot));
      ASSERT_EQ(key, sorted[target - 1]);
      ASSERT_EQ(slot, SlotOf(key));
      if (first != 0 && last >= first) {
        TOrdinalRange range{first, last, false};
        const uint32_t relative = uint32_t(Uniform(1, last - first + 1));
        ASSERT_TRUE(EntryByOrdinal(index_.tree, index_.pages, range, relative, key, slot));
        ASSERT_EQ(key, sorted[first + relative - 2]);
        ASSERT_FALSE(range.EndOfRange);
      }
    }
    ASSERT_EQ(index_.pages.PinnedPages(), 0);
  }

  size_t LiveCount() const { return live_.size(); }

 private:
  int64_t Uniform(int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(random_); }
  bool Chance(int one_in) { return Uniform(1, one_in) == 1; }

  TByteKeyIndex& index_;
  std::mt19937 random_;
  bool unique_;
  uint32_t next_id_ = 1;
  std::multiset<TKeyBytes> model_;
  std::vector<TKeyBytes> live_;
};

class IndexModelTest : public ::testing::TestWithParam<TModelRun> {
 protected:
  void SetUp() override { engine_.Activate(TEngineActivation{}); }
  TDataEngine engine_;
  testing::TempFolder folder_;
};

TEST_P(IndexModelTest, RandomInsertsAndDeletesMatchAMultiset) {
  const TModelRun& run = GetParam();
  if (!run.small_cache) {
    engine_.MaxTableIndexBufferSize = 256 << 20;
    engine_.MaxTableIndexBufferCount = 65536;
  }
  const int32_t key_length = run.key_length ? run.key_length : MaxKeyLength(run.page_size, run.unique);
  SCOPED_TRACE(RunName(run, key_length));
  TByteKeyIndex index(engine_, folder_.Path(), run.page_size, key_length, run.unique, run.compression);
  IndexModel model(index, run.page_size * 31 + uint32_t(key_length) * 7 + run.compression + (run.unique ? 1 : 0),
                   run.unique);
  model.Run(run.operations / kOperationScale, run.live_limit);
  ASSERT_FALSE(HasFatalFailure());
  // Everything written and read back from the file.
  index.Reopen();
  model.Check();
  model.DeleteAll();
}

// Page sizes x key lengths x compression; the longest keys give nodes of two or three entries.
INSTANTIATE_TEST_SUITE_P(
    Runs, IndexModelTest,
    ::testing::Values(
        TModelRun{1024, 9, true, icNone, 60000, 6000, true}, TModelRun{1024, 9, false, icFull, 60000, 6000, false},
        TModelRun{1024, 60, false, icNone, 40000, 3000, false}, TModelRun{1024, 60, true, icFull, 40000, 3000, true},
        TModelRun{1024, 0, true, icNone, 24000, 800, false}, TModelRun{1024, 0, false, icFull, 24000, 800, true},
        TModelRun{4096, 13, false, icNone, 60000, 8000, false}, TModelRun{4096, 13, true, icFull, 60000, 8000, false},
        TModelRun{4096, 300, true, icNone, 30000, 3000, true}, TModelRun{4096, 300, false, icFull, 30000, 3000, false},
        TModelRun{4096, 0, false, icNone, 16000, 600, false}, TModelRun{4096, 0, true, icFull, 16000, 600, true},
        TModelRun{16384, 9, true, icNone, 80000, 12000, false}, TModelRun{16384, 9, false, icFull, 80000, 12000, false},
        TModelRun{16384, 1000, false, icNone, 20000, 1200, false}, TModelRun{16384, 1000, true, icFull, 20000, 1200, false},
        TModelRun{16384, 0, true, icNone, 10000, 400, false}, TModelRun{16384, 0, false, icFull, 10000, 400, true}),
    [](const ::testing::TestParamInfo<TModelRun>& info) {
      const TModelRun& run = info.param;
      return "Page" + std::to_string(run.page_size) + "Key" + (run.key_length ? std::to_string(run.key_length) : "Max") +
             (run.unique ? "Unique" : "NonUnique") + (run.compression == icNone ? "Plain" : "Compressed");
    });

// Emptying an index frees every page, and the same inserts again reuse them all.
TEST(IndexModelRefillTest, InsertingAgainAfterDeletingEverythingDoesNotGrowTheFile) {
  struct TRefill {
    uint32_t page_size;
    bool unique;
    uint8_t compression;
    int32_t key_length;
    int32_t keys;
  };
  for (const TRefill& refill : {TRefill{1024, true, icNone, 0, 300}, TRefill{4096, false, icFull, 40, 3000},
                                TRefill{16384, false, icNone, 0, 120}, TRefill{1024, false, icFull, 0, 300}}) {
    TDataEngine engine;
    engine.Activate(TEngineActivation{});
    testing::TempFolder folder;
    const int32_t key_length = refill.key_length ? refill.key_length : MaxKeyLength(refill.page_size, refill.unique);
    SCOPED_TRACE(std::to_string(refill.page_size) + "/" + std::to_string(key_length));
    TByteKeyIndex index(engine, folder.Path(), refill.page_size, key_length, refill.unique, refill.compression);
    IndexModel keys(index, 7, refill.unique);
    std::vector<TKeyBytes> inserted;
    while (int32_t(inserted.size()) < refill.keys) {
      TKeyBytes key = keys.NewKey();
      if (std::find(inserted.begin(), inserted.end(), key) == inserted.end()) inserted.push_back(key);
    }
    for (const TKeyBytes& key : inserted) index.tree.InsertKey(key.data(), IndexModel::SlotOf(key));
    const uint32_t pages = index.PageCount();
    ASSERT_GT(pages, 3u);
    std::vector<TKeyBytes> order = inserted;
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    for (const TKeyBytes& key : order) index.tree.DeleteKey(key.data());
    EXPECT_EQ(index.pages.GetIndexRootPage(), 0u);
    EXPECT_EQ(index.FreePageCount(), pages);
    index.Reopen();
    EXPECT_EQ(index.FreePageCount(), pages);
    for (const TKeyBytes& key : inserted) index.tree.InsertKey(key.data(), IndexModel::SlotOf(key));
    EXPECT_EQ(index.PageCount(), pages);
    EXPECT_EQ(index.FreePageCount(), 0u);
    TTreeContents contents;
    ASSERT_TRUE(ReadWholeTree(index.pages, index.description, contents));
    std::sort(inserted.begin(), inserted.end());
    EXPECT_EQ(contents.keys, inserted);
    EXPECT_EQ(index.pages.PinnedPages(), 0);
  }
}

}  // namespace
}  // namespace tavrix

// The buffer cache of the table files, on a file kind of 16-byte items over an in-memory
// file whose writes and reads are counted: lookup, read-ahead, recycling, write-back runs,
// pins, transactions, the header protocol, and a random run checked against a plain model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "engine/core/buffered_file.h"
#include "engine/core/data_engine.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"

namespace tavrix {
namespace {

constexpr int32_t kItem = 16;
constexpr uint32_t kNextItemAt = 29;

struct TTestTable : TTableFileOwner {
  std::string GetDisplayName() const override { return "counted"; }
  bool InTransaction() const override { return in_transaction; }
  uint64_t TransactionSpillSize() const override { return spill_size; }
  std::string SpillFolder() const override { return spill_folder; }
  bool in_transaction = false;
  uint64_t spill_size = 0;
  std::string spill_folder;
};

struct TWriteCall {
  int64_t position;
  uint32_t count;
  bool operator==(const TWriteCall&) const = default;
};

class TCountingFile;

// A buffer whose loading fails for one item number (a cipher that raises, say).
class TFailingBuffer : public TBuffer {
 public:
  TFailingBuffer(TBufferedFile& owner, const int32_t& fail_load_of, int32_t& live)
      : TBuffer(owner), fail_load_of_(fail_load_of), live_(live) {
    ++live_;
  }
  ~TFailingBuffer() override { --live_; }
  void LoadFromDiskImage(const uint8_t* image) override {
    if (Number() == fail_load_of_) Owner().RaiseFileError(TAVRIX_READERR);
    TBuffer::LoadFromDiskImage(image);
  }

 private:
  const int32_t& fail_load_of_;
  int32_t& live_;
};

// Items of 16 bytes from offset 512; the next item number is the header's u32 at 29.
class TCountingFile : public TBufferedFile {
 public:
  TCountingFile(TDataEngine& engine, TTestTable& table, int32_t max_buffers, int32_t read_ahead)
      : TBufferedFile(engine, table), max_buffers_(max_buffers), read_ahead_(read_ahead) {
    InMemory = true;
    FileName = "Counted/items.tbl";
    CreateNew();
    StoreLE32(header_.data() + kNextItemAt, 1);
    WriteHeader(true);
    ResetBufferState();
    writes.clear();
  }

  using TBufferedFile::KeepWrittenImages;
  std::unique_ptr<TBuffer> NewBuffer() override { return std::make_unique<TFailingBuffer>(*this, fail_load_of, live_buffers); }
  [[noreturn]] void RaiseBuffersCorrupt() const override { RaiseFileError(TAVRIX_FILECORRUPT); }
  void CheckCanGrow() override {}
  void IncSlotCount() override {
    StoreLE32(header_.data() + kNextItemAt, LoadLE32(header_.data() + kNextItemAt) + 1);
    MarkHeaderChanged();
  }
  int32_t GetMaxBufferCount() const override { return max_buffers_; }
  int32_t GetReadAheadCount() const override { return read_ahead_; }
  int32_t WalkReadAheadCount() const override { return walk_read_ahead; }
  int32_t GetItemDiskSize() const override { return item_disk_size; }
  int32_t GetItemSize() const override { return kItem; }
  uint64_t GetDataStartOffset() const override { return 512; }
  int32_t GetLastSlot() const override { return int32_t(LoadLE32(header_.data() + kNextItemAt)) - 1; }
  int32_t MruSearchDepth() const override { return 2; }
  int32_t BufferListGrowth() const override { return 4; }
  int32_t PrefetchForCursor(TDataCursor*, uint8_t) override { return ReadAheadCount(); }
  uint32_t HeaderChangedMarkOffset() const override { return 100; }
  // Items up to `kept_up_to` stand for an index's inner pages. The cache asks as an item is
  // loaded or cleared: no test changes a cached item's first byte across `kept_up_to` otherwise.
  bool KeepLonger(const TBuffer& buffer) const override { return buffer.Data()[0] <= kept_up_to; }
  int32_t KeptBufferLimit(int32_t) const override { return kept_limit; }
  int64_t CacheByteLimit() const override { return byte_limit; }
  int32_t HeldSizeFactor() const override { return held_factor; }

  void Write(const void* buffer, uint32_t count) override {
    if (count > 0 && fail_writes) RaiseFileError(TAVRIX_WRITEERR);
    if (count > 0) writes.push_back({Seek(kSeekFromCurrent, 0), count});
    TBufferedFile::Write(buffer, count);
  }
  uint32_t Read(void* buffer, uint32_t count, bool allow_short) override {
    reads.push_back({Seek(kSeekFromCurrent, 0), count});
    return TBufferedFile::Read(buffer, count, allow_short);
  }
  uint32_t ReadAt(uint64_t offset, void* buffer, uint32_t count, bool allow_short) override {
    reads.push_back({int64_t(offset), count});
    return TBufferedFile::ReadAt(offset, buffer, count, allow_short);
  }

  // Appends `n` items whose bytes are all the item's number, straight to the file.
  void AppendItems(int32_t n) {
    const int32_t first = GetLastSlot() + 1;
    for (int32_t k = first; k < first + n; ++k) {
      std::vector<uint8_t> image(kItem, uint8_t(k));
      Seek(kSeekFromStart, int64_t(512 + (k - 1) * kItem));
      TBufferedFile::Write(image.data(), kItem);
    }
    StoreLE32(header_.data() + kNextItemAt, uint32_t(first + n));
  }
  // Writes item `k` on disk as `value` bytes, past the cache.
  void WriteStraight(int32_t k, uint8_t value) {
    const std::vector<uint8_t> image(kItem, value);
    Seek(kSeekFromStart, int64_t(512 + (k - 1) * kItem));
    TBufferedFile::Write(image.data(), kItem);
  }
  // The header on disk with its change counter raised, as another writer leaves it.
  void RaiseCounterOnDisk() {
    std::array<uint8_t, kTableHeaderSize> image = header_;
    StoreLE32(image.data(), LoadLE32(image.data()) + 1);
    Seek(kSeekFromStart, 0);
    TBufferedFile::Write(image.data(), kTableHeaderSize);
  }
  std::vector<uint8_t> FileItem(int32_t k) {
    std::vector<uint8_t> image(kItem, 0xEE);
    Seek(kSeekFromStart, int64_t(512 + (k - 1) * kItem));
    image.resize(TBufferedFile::Read(image.data(), kItem, true));
    return image;
  }
  // Reads, pins and returns an item.
  TBuffer* Get(int32_t k, bool read_ahead = false, uint8_t direction = kReadNoDirection) {
    TBuffer* buffer = nullptr;
    EXPECT_TRUE(GetBuffer(nullptr, 0, k, read_ahead, direction, buffer));
    return buffer;
  }
  // Reads an item, fills it with `value` and marks it dirty, unpinned.
  void Dirty(int32_t k, uint8_t value) {
    TBuffer* buffer = Get(k);
    std::fill(buffer->Data().begin(), buffer->Data().end(), value);
    buffer->SetDirty();
    UnpinBuffer(buffer);
  }

  std::vector<TWriteCall> writes;
  std::vector<TWriteCall> reads;
  bool fail_writes = false;
  int32_t fail_load_of = 0;
  // Buffers in memory, cached or not.
  int32_t live_buffers = 0;
  // Items are held at kItem bytes; on disk they may take more (zero-filled past kItem).
  int32_t item_disk_size = kItem;
  int32_t kept_up_to = 0;
  int32_t kept_limit = 0;
  int64_t byte_limit = 0;
  int32_t held_factor = 1;
  int32_t walk_read_ahead = 1;
  // Grows a cached item's area as an unpacked index page grows (the bytes counted as held).
  void Grow(TBuffer* buffer, int32_t size) { buffer->SetSize(size); }

 private:
  int32_t max_buffers_;
  int32_t read_ahead_;
};

// The dirty items' ranges as a walk over every cached item finds them, merged as a write-back
// merges them (no spill).
std::vector<std::pair<uint64_t, uint64_t>> WalkedDirtyRanges(const TBufferedFile& file, int32_t up_to) {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  for (int32_t k = 1; k <= up_to; ++k) {
    const TBuffer* buffer = file.FindCachedBuffer(k);
    if (buffer == nullptr || !buffer->Dirty()) continue;
    const uint64_t at = 512 + uint64_t(k - 1) * kItem;
    if (!ranges.empty() && ranges.back().first + ranges.back().second == at)
      ranges.back().second += kItem;
    else
      ranges.emplace_back(at, kItem);
  }
  return ranges;
}

class BufferCacheTest : public ::testing::Test {
 protected:
  // `file` given `items` items, then a transaction begun that spills past `spill_items` items'
  // bytes into `folder`; the bytes one item holds.
  uint64_t StartSpillingTransaction(TCountingFile& file, int32_t items, uint64_t spill_items,
                                    const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    file.AppendItems(items);
    file.Dirty(1, 0);
    const uint64_t each = file.HeldBytes();
    EXPECT_TRUE(file.WriteDirtyBuffers(false));
    file.writes.clear();
    table_.spill_size = spill_items * each;
    table_.spill_folder = folder.string();
    table_.in_transaction = true;
    return each;
  }

  TDataEngine engine_;
  TTestTable table_;
};

TEST_F(BufferCacheTest, ItemZeroIsRefusedAsCorruptBuffers) {
  TCountingFile file(engine_, table_, 4, 1);
  file.AppendItems(3);
  EXPECT_EQ(EngineErrorCodeOf([&] { file.Get(0); }), TAVRIX_FILECORRUPT);
  EXPECT_EQ(EngineErrorCodeOf([&] { file.Get(-3); }), TAVRIX_FILECORRUPT);
  EXPECT_EQ(file.BufferCount(), 0u);
}

TEST_F(BufferCacheTest, TheItemAfterTheLastIsANewCleanZeroBufferWrittenOnlyWhenDirty) {
  TCountingFile file(engine_, table_, 4, 1);
  file.AppendItems(2);
  TBuffer* fresh = file.Get(3);
  EXPECT_EQ(file.GetLastSlot(), 3);
  EXPECT_TRUE(file.HeaderChanged());
  EXPECT_FALSE(fresh->Dirty());
  EXPECT_EQ(fresh->PinCount(), 1);
  EXPECT_TRUE(std::all_of(fresh->Data().begin(), fresh->Data().end(), [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(file.reads.empty());
  UnpinBuffer(fresh);
  EXPECT_FALSE(file.WriteDirtyBuffers(false));
  EXPECT_TRUE(file.writes.empty());

  file.Dirty(3, 0x33);
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  EXPECT_EQ(file.writes, (std::vector<TWriteCall>{{512 + 2 * kItem, uint32_t(kItem)}}));
  EXPECT_EQ(file.FileItem(3), std::vector<uint8_t>(kItem, 0x33));
}

// Capacity 2 with two dirty adjacent buffers: a third item writes them with one write, then
// recycles the least recently used one. In a transaction the cache grows instead.
TEST_F(BufferCacheTest, AFullCacheWritesItsDirtyRunOnceThenRecyclesTheLeastRecentlyUsed) {
  TCountingFile file(engine_, table_, 2, 1);
  file.AppendItems(5);
  file.Dirty(1, 0xA1);
  file.Dirty(2, 0xA2);
  file.writes.clear();
  TBuffer* third = file.Get(3);
  EXPECT_EQ(file.writes, (std::vector<TWriteCall>{{512, uint32_t(2 * kItem)}}));
  EXPECT_EQ(file.BufferCount(), 2u);
  EXPECT_EQ(file.BufferRoom(), 2);
  EXPECT_EQ(file.FindCachedBuffer(1), nullptr);
  EXPECT_NE(file.FindCachedBuffer(2), nullptr);
  EXPECT_EQ(third->Data()[0], 3);
  EXPECT_EQ(file.RecentlyUsedNumbers(), (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(file.FileItem(1), std::vector<uint8_t>(kItem, 0xA1));
  EXPECT_EQ(file.FileItem(2), std::vector<uint8_t>(kItem, 0xA2));
  UnpinBuffer(third);
}

TEST_F(BufferCacheTest, InATransactionDirtyBuffersStayAndTheCacheGrowsByItsStep) {
  TCountingFile file(engine_, table_, 2, 1);
  file.AppendItems(5);
  table_.in_transaction = true;
  file.Dirty(1, 0xA1);
  file.Dirty(2, 0xA2);
  file.writes.clear();
  UnpinBuffer(file.Get(3));
  EXPECT_TRUE(file.writes.empty());
  EXPECT_EQ(file.BufferCount(), 3u);
  EXPECT_EQ(file.BufferRoom(), 2 + 4);

  // After commit the list is trimmed back to its limit, least recently used first.
  table_.in_transaction = false;
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  file.TrimBufferList();
  EXPECT_EQ(file.BufferCount(), 2u);
  EXPECT_EQ(file.BufferRoom(), 2);
  EXPECT_EQ(file.FindCachedBuffer(1), nullptr);
}

// A commit's trim keeps the buffers it takes out for the next misses: each comes back at the
// item size with the file's bytes of its new item (or zeros past the last), clean, and its
// bytes are counted as held only while it is cached.
TEST_F(BufferCacheTest, BuffersATrimTookOutComeBackWithTheirNewItemsBytes) {
  TCountingFile file(engine_, table_, 2, 1);
  file.AppendItems(8);
  const uint64_t empty = file.HeldBytes();
  UnpinBuffer(file.Get(8));
  const uint64_t one = file.HeldBytes() - empty;
  file.FreeAllBuffers();

  table_.in_transaction = true;
  for (int32_t k = 1; k <= 6; ++k) file.Dirty(k, uint8_t(0xA0 + k));
  TBuffer* grown = file.Get(2);
  file.Grow(grown, 5000);  // an unpacked page's room, more than an item
  UnpinBuffer(grown);
  UnpinBuffer(file.Get(1));
  UnpinBuffer(file.Get(6));
  table_.in_transaction = false;
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  file.TrimBufferList();
  ASSERT_EQ(file.BufferCount(), 2u);
  EXPECT_EQ(file.HeldBytes(), empty + 2 * one);

  // Held pinned, so that each miss takes a buffer more instead of recycling a cached one.
  std::vector<TBuffer*> held;
  for (int32_t k : {7, 8, 2, 1, 3, 9}) {
    SCOPED_TRACE(k);
    TBuffer* buffer = file.Get(k);
    ASSERT_NE(buffer, nullptr);
    held.push_back(buffer);
    EXPECT_EQ(buffer->Number(), k);
    EXPECT_FALSE(buffer->Dirty());
    ASSERT_EQ(buffer->Size(), kItem);
    const std::vector<uint8_t> expected = k == 9 ? std::vector<uint8_t>(kItem, 0) : file.FileItem(k);
    EXPECT_EQ(std::vector<uint8_t>(buffer->Data().begin(), buffer->Data().end()), expected);
  }
  EXPECT_EQ(file.BufferCount(), 6u);
  EXPECT_GE(file.HeldBytes(), empty + 6 * one);
  for (TBuffer* buffer : held) UnpinBuffer(buffer);
  EXPECT_EQ(file.FileItem(2), std::vector<uint8_t>(kItem, 0xA2));
  file.FreeAllBuffers();
  EXPECT_EQ(file.HeldBytes(), empty);
}

// The spares a trim keeps cost what cached buffers cost, their overhead included: of many small
// items no more than 256 KiB stay, the next transaction's misses take them before new ones are
// made, and a close frees them with the cache.
TEST_F(BufferCacheTest, ATrimKeepsAQuarterMiBOfSparesWhichACloseFrees) {
  constexpr int32_t kItems = 20000;
  TCountingFile file(engine_, table_, 4, 1);
  file.AppendItems(kItems);
  const uint64_t empty = file.HeldBytes();
  UnpinBuffer(file.Get(1));
  const uint64_t one = file.HeldBytes() - empty;
  file.FreeAllBuffers();
  ASSERT_EQ(file.live_buffers, 0);

  table_.in_transaction = true;
  for (int32_t k = 1; k <= kItems; ++k) file.Dirty(k, 0x5A);
  table_.in_transaction = false;
  ASSERT_TRUE(file.WriteDirtyBuffers(false));
  file.TrimBufferList();
  const int32_t spares = file.live_buffers - int32_t(file.BufferCount());
  EXPECT_GT(spares, 0);
  EXPECT_LE(uint64_t(spares) * one, uint64_t(256) << 10);

  // Changed again in a transaction: the first misses make nothing new.
  table_.in_transaction = true;
  const int32_t before = file.live_buffers;
  for (int32_t k = 1; k <= spares; ++k) file.Dirty(k, 0x6B);
  EXPECT_EQ(file.live_buffers, before);
  for (int32_t k = 1; k <= spares; ++k) EXPECT_EQ(file.FindCachedBuffer(k)->Data()[0], 0x6B);
  table_.in_transaction = false;
  ASSERT_TRUE(file.WriteDirtyBuffers(false));
  file.TrimBufferList();
  EXPECT_EQ(file.FileItem(spares), std::vector<uint8_t>(kItem, 0x6B));
  EXPECT_EQ(file.FileItem(spares + 1), std::vector<uint8_t>(kItem, 0x5A));

  file.Close();
  EXPECT_EQ(file.live_buffers, 0);
  EXPECT_EQ(file.HeldBytes(), empty);
}

// Each full list costs a search of every buffer for a victim; a long transaction must not pay
// it for each new item.
TEST_F(BufferCacheTest, InALongTransactionTheCacheGrowsByHalfItsSize) {
  TCountingFile file(engine_, table_, 2, 1);
  file.AppendItems(400);
  table_.in_transaction = true;
  std::vector<int32_t> rooms;
  for (int32_t item = 1; item <= 400; ++item) {
    file.Dirty(item, 0xB0);
    if (rooms.empty() || rooms.back() != file.BufferRoom()) rooms.push_back(file.BufferRoom());
  }
  EXPECT_TRUE(file.writes.empty());
  EXPECT_EQ(file.BufferCount(), 400u);
  EXPECT_EQ(rooms, (std::vector<int32_t>{2, 6, 10, 15, 22, 33, 49, 73, 109, 163, 244, 366, 549}));
  table_.in_transaction = false;
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  file.TrimBufferList();
  EXPECT_EQ(file.BufferRoom(), 2);
}

// The search for a victim starts past the dirty buffers it found at the tail before; a buffer of
// that run turned clean, moved to the head or written back is a victim again in its turn.
TEST_F(BufferCacheTest, TheDirtyRunAtTheTailIsSkippedButItsBuffersComeBackWhenClean) {
  TCountingFile file(engine_, table_, 4, 1);
  file.AppendItems(20);
  table_.in_transaction = true;
  for (int32_t item = 1; item <= 8; ++item) file.Dirty(item, 0xC0);
  UnpinBuffer(file.Get(9));  // no victim: the cache grows, the eight dirty ones are known
  EXPECT_EQ(file.BufferCount(), 9u);
  EXPECT_EQ(file.RecentlyUsedNumbers(), (std::vector<int32_t>{9, 8, 7, 6, 5, 4, 3, 2, 1}));

  // Item 3, inside the known run, turns clean (as a kind's reload makes it): it goes before
  // the clean item 9, which is more recent.
  file.FindCachedBuffer(3)->SetDirty(false);
  for (int32_t item = 10; file.BufferCount() < size_t(file.BufferRoom()); ++item) UnpinBuffer(file.Get(item));
  const std::vector<int32_t> before = file.RecentlyUsedNumbers();
  UnpinBuffer(file.Get(20));
  EXPECT_EQ(file.FindCachedBuffer(3), nullptr);
  EXPECT_NE(file.FindCachedBuffer(9), nullptr);
  EXPECT_EQ(file.BufferCount(), before.size());

  // The run's newest item moves to the head and stays dirty; the next victim is item 9.
  UnpinBuffer(file.Get(8));
  UnpinBuffer(file.Get(19));
  EXPECT_EQ(file.FindCachedBuffer(9), nullptr);
  EXPECT_NE(file.FindCachedBuffer(8), nullptr);

  // After the write-back every buffer is clean: the least recently used one goes first.
  table_.in_transaction = false;
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  const int32_t oldest = file.RecentlyUsedNumbers().back();
  EXPECT_EQ(oldest, 1);
  UnpinBuffer(file.Get(18));
  EXPECT_EQ(file.FindCachedBuffer(oldest), nullptr);
  EXPECT_EQ(file.FileItem(8), std::vector<uint8_t>(kItem, 0xC0));
}

// The cached items a walk read, counted along the recently-used list.
int32_t WalkedItems(const TBufferedFile& file) {
  int32_t walked = 0;
  for (const int32_t n : file.RecentlyUsedNumbers()) walked += file.FindCachedBuffer(n)->Walked() ? 1 : 0;
  return walked;
}

// A random run of reads, changes, cleanings, pins, write-backs, trims and transactions: every
// miss of a full cache recycles the least recently used clean, unpinned item (outside a
// transaction, after writing the dirty ones back), or none and the cache grows.
TEST_F(BufferCacheTest, RandomRunRecyclesTheLeastRecentlyUsedCleanItem) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    TCountingFile file(engine_, table_, 6, 1);
    file.AppendItems(60);
    std::mt19937 random(seed);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    std::vector<TBuffer*> held;
    table_.in_transaction = false;
    // The item a miss should recycle now: 0 when the cache grows instead.
    const auto expected_victim = [&] {
      if (file.BufferCount() < size_t(file.BufferRoom())) return -1;
      const std::vector<int32_t> recent = file.RecentlyUsedNumbers();
      // A walk past its share takes its own least recently used item first.
      const bool walk_past_share = file.ColdReads() && file.WalkedCount() >= int32_t(file.BufferCount() * 3 / 4);
      for (bool written : {false, true}) {
        if (written && table_.in_transaction) break;
        for (auto at = recent.rbegin(); walk_past_share && at != recent.rend(); ++at) {
          const TBuffer* b = file.FindCachedBuffer(*at);
          if (b->Walked() && b->PinCount() == 0 && (written || !b->Dirty())) return *at;
        }
        for (auto at = recent.rbegin(); at != recent.rend(); ++at) {
          const TBuffer* b = file.FindCachedBuffer(*at);
          if (b->PinCount() == 0 && (written || !b->Dirty())) return *at;
        }
      }
      return 0;
    };

    for (int step = 0; step < 3000; ++step) {
      const std::string where = std::to_string(seed) + "/" + std::to_string(step);
      const int action = pick(100);
      const int32_t k = 1 + pick(60);
      if (action < 55) {
        const bool cached = file.FindCachedBuffer(k) != nullptr;
        const int32_t victim = cached ? -1 : expected_victim();
        const size_t count = file.BufferCount();
        TBuffer* buffer = file.Get(k);
        if (victim > 0) {
          EXPECT_EQ(file.FindCachedBuffer(victim), nullptr) << where << " item " << victim << " stayed";
          EXPECT_EQ(file.BufferCount(), count) << where;
        } else if (victim == 0) {
          EXPECT_EQ(file.BufferCount(), count + 1) << where;
        }
        if (action < 30) buffer->SetDirty();
        UnpinBuffer(buffer);
      } else if (action < 70) {
        if (TBuffer* b = file.FindCachedBuffer(k); b != nullptr && b->PinCount() == 0) b->SetDirty(pick(2) == 0);
      } else if (action < 78) {
        if (held.size() < 3 && pick(2) == 0) {
          held.push_back(file.Get(k));
        } else if (!held.empty()) {
          UnpinBuffer(held.back());
          held.pop_back();
        }
      } else if (action < 83) {
        file.WriteDirtyBuffers(true);
      } else if (action < 86) {
        table_.in_transaction = !table_.in_transaction;
      } else if (action < 88 && !table_.in_transaction) {
        file.TrimBufferList();
      } else if (action < 89 && held.empty()) {
        table_.in_transaction = false;
        file.WriteDirtyBuffers(false);
        file.FreeAllBuffers();
      } else if (action >= 96) {
        // A walk's misses: past its share they recycle the walk's own items first.
        file.SetColdReads(!file.ColdReads());
      }
      // The walk's count matches its items, and the recently-used list holds every buffer.
      const std::vector<int32_t> recent = file.RecentlyUsedNumbers();
      EXPECT_EQ(recent.size(), file.BufferCount()) << where;
      EXPECT_EQ(file.WalkedCount(), WalkedItems(file)) << where;
      if (HasFailure()) return;
    }
    for (TBuffer* b : held) UnpinBuffer(b);
  }
}

TEST_F(BufferCacheTest, DirtyItemsThreeToFiveAndNineMakeTwoWrites) {
  TCountingFile file(engine_, table_, 16, 1);
  file.AppendItems(10);
  for (int32_t k : {9, 4, 3, 5}) file.Dirty(k, uint8_t(0x90 + k));
  UnpinBuffer(file.Get(7));  // cached, clean
  file.writes.clear();
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  EXPECT_EQ(file.writes, (std::vector<TWriteCall>{{512 + 2 * kItem, uint32_t(3 * kItem)}, {512 + 8 * kItem, uint32_t(kItem)}}));
  for (int32_t k : {3, 4, 5, 9}) EXPECT_EQ(file.FileItem(k), std::vector<uint8_t>(kItem, uint8_t(0x90 + k)));
  EXPECT_EQ(file.FileItem(7), std::vector<uint8_t>(kItem, 7));
  EXPECT_FALSE(file.FindCachedBuffer(4)->Dirty());
}

// A run longer than a MiB goes out in MiB pieces: a long transaction's commit must not build
// a copy of the whole file in memory. The items land where a single write would put them.
TEST_F(BufferCacheTest, ALongDirtyRunIsWrittenInPiecesOfAMiB) {
  constexpr int32_t kPerMiB = (1 << 20) / kItem;
  constexpr int32_t kCount = 2 * kPerMiB + 3;
  TCountingFile file(engine_, table_, 4, 1);
  table_.in_transaction = true;
  for (int32_t k = 1; k <= kCount; ++k) {
    TBuffer* buffer = file.Get(k);
    for (size_t i = 0; i < size_t(kItem); ++i) buffer->Data()[i] = uint8_t(k * 7 + i);
    buffer->SetDirty();
    UnpinBuffer(buffer);
  }
  EXPECT_TRUE(file.writes.empty());
  table_.in_transaction = false;
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  const uint32_t mib = uint32_t(kPerMiB * kItem);
  EXPECT_EQ(file.writes, (std::vector<TWriteCall>{{512, mib}, {512 + mib, mib}, {512 + 2 * int64_t(mib), 3u * kItem}}));
  for (int32_t k : {1, kPerMiB, kPerMiB + 1, 2 * kPerMiB + 1, kCount}) {
    std::vector<uint8_t> expected(kItem);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = uint8_t(k * 7 + i);
    EXPECT_EQ(file.FileItem(k), expected) << k;
  }
}

// A write-back from the images made for its journal, as a commit does.
void WriteBackFromImages(TCountingFile& file) {
  std::vector<std::vector<uint8_t>> images;
  for (const auto& [offset, length] : file.DirtyRanges()) {
    images.emplace_back(length);
    ASSERT_TRUE(file.DirtyImages(offset, length, images.back().data()));
  }
  ASSERT_TRUE(file.WriteDirtyBuffers(false));
}

// A write-back whose images were made for its journal keeps them for the next one's comparison,
// within 64 KiB: past that the images written longest ago go, not the lowest items. Item 1
// stands for an index's root, written by every commit beside pages written once.
TEST_F(BufferCacheTest, KeptWrittenImagesDropTheLongestUnwrittenFirst) {
  constexpr int32_t kKept = (64 << 10) / kItem;
  constexpr int32_t kOthers = kKept * 3 / 8;
  constexpr int32_t kWriteBacks = 4;
  TCountingFile file(engine_, table_, 2 * kOthers, 1);
  file.AppendItems(1 + kOthers * kWriteBacks);
  const auto image_of = [&](int32_t k) { return file.WrittenImage(512 + uint64_t(k - 1) * kItem); };
  const auto write_back = [&] { WriteBackFromImages(file); };
  for (int32_t w = 1; w <= kWriteBacks; ++w) {
    SCOPED_TRACE("write-back " + std::to_string(w));
    const int32_t first = 2 + (w - 1) * kOthers;
    file.Dirty(1, uint8_t(0xA0 + w));
    for (int32_t k = first; k < first + kOthers; ++k) file.Dirty(k, uint8_t(w));
    write_back();
    ASSERT_NE(image_of(1), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(image_of(1), image_of(1) + kItem), std::vector<uint8_t>(kItem, uint8_t(0xA0 + w)));
    for (int32_t k : {first, first + kOthers - 1}) {
      ASSERT_NE(image_of(k), nullptr) << k;
      EXPECT_EQ(std::vector<uint8_t>(image_of(k), image_of(k) + kItem), file.FileItem(k)) << k;
    }
  }
  // The first write-back's items went first; never more than 64 KiB of images.
  EXPECT_EQ(image_of(2), nullptr);
  int32_t kept = 0;
  for (int32_t k = 1; k <= 1 + kOthers * kWriteBacks; ++k) kept += image_of(k) != nullptr ? 1 : 0;
  EXPECT_EQ(kept, kKept);

  // Images dropped out of the middle of the order (an item written over, the file cut short) leave
  // the rest in order: the next write-back makes room from the second write-back's oldest kept.
  const int32_t last = 1 + kOthers * kWriteBacks;
  const int32_t overwritten = 2 + 2 * kOthers + 100;
  const std::vector<uint8_t> other(kItem, 0x5A);
  file.Seek(kSeekFromStart, int64_t(512 + (overwritten - 1) * kItem));
  file.Write(other.data(), kItem);
  file.Seek(kSeekFromStart, int64_t(512 + (last - 10) * kItem));
  file.Write(nullptr, 0);
  file.Dirty(1, 0xA5);
  for (int32_t k = 2; k <= 21; ++k) file.Dirty(k, 5);
  write_back();
  const int32_t second_kept = kKept - 21 - (kOthers - 10) - (kOthers - 1);  // 64 KiB less the others
  const int32_t second_end = 1 + 2 * kOthers;
  EXPECT_EQ(image_of(overwritten), nullptr);
  EXPECT_EQ(image_of(last - 9), nullptr);
  EXPECT_EQ(image_of(second_end - second_kept), nullptr);
  kept = 0;
  for (int32_t k = 1; k <= last; ++k) {
    if (image_of(k) == nullptr) continue;
    ++kept;
    ASSERT_EQ(std::vector<uint8_t>(image_of(k), image_of(k) + kItem), file.FileItem(k)) << k;
    EXPECT_TRUE(k <= 21 || k > second_end - second_kept) << k;
  }
  EXPECT_EQ(kept, kKept);
}

// The kept images follow the write order whatever the items' places: an item below the image
// written longest ago takes its room, one written again stays, and write-backs of scattered items
// keep exactly the newest 64 KiB of images, each as last written (a list in write order is the
// model).
TEST_F(BufferCacheTest, KeptWrittenImagesFollowTheWriteOrderWhereverTheItemsLie) {
  constexpr int32_t kKept = (64 << 10) / kItem;
  constexpr int32_t kItems = 3 * kKept;
  TCountingFile file(engine_, table_, kItems + 8, 1);
  file.AppendItems(kItems);
  const auto image_of = [&](int32_t k) { return file.WrittenImage(512 + uint64_t(k - 1) * kItem); };
  std::vector<int32_t> order;  // oldest first
  const auto write_back = [&](std::vector<int32_t> items, uint8_t value) {
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    for (int32_t k : items) {
      file.Dirty(k, value);
      std::erase(order, k);
      if (int32_t(order.size()) == kKept) order.erase(order.begin());
      order.push_back(k);
    }
    WriteBackFromImages(file);
  };
  const auto check = [&](const std::string& when) {
    SCOPED_TRACE(when);
    std::vector<bool> kept(kItems + 1, false);
    for (int32_t k : order) kept[size_t(k)] = true;
    for (int32_t k = 1; k <= kItems; ++k) {
      ASSERT_EQ(image_of(k) != nullptr, kept[size_t(k)]) << k;
      if (kept[size_t(k)]) {
        ASSERT_EQ(std::vector<uint8_t>(image_of(k), image_of(k) + kItem), file.FileItem(k)) << k;
      }
    }
  };
  // A full set from the middle up; then items below its oldest, one by one and in a run.
  std::vector<int32_t> middle;
  for (int32_t k = kKept + 1; k <= 2 * kKept; ++k) middle.push_back(k);
  write_back(middle, 1);
  check("the middle");
  for (int32_t k : {kKept, 5, kKept - 1}) {
    write_back({k}, uint8_t(k));
    check("item " + std::to_string(k));
  }
  write_back({1, 2, 3, 2 * kKept, kKept + 2}, 2);
  check("a run below and items kept");
  // Scattered write-backs over the whole file, items often written again.
  std::mt19937 random(14);
  for (int32_t round = 0; round < 40; ++round) {
    std::vector<int32_t> items;
    const int32_t count = 1 + int32_t(random() % (round % 5 == 0 ? uint32_t(kKept) : 60u));
    for (int32_t i = 0; i < count; ++i) items.push_back(1 + int32_t(random() % uint32_t(kItems)));
    write_back(items, uint8_t(10 + round));
    check("round " + std::to_string(round));
  }
  // An item written over drops its image alone; the next write-back keeps the order.
  const int32_t over = order[order.size() / 2];
  const std::vector<uint8_t> other(kItem, 0x5A);
  file.Seek(kSeekFromStart, int64_t(512 + (over - 1) * kItem));
  file.Write(other.data(), kItem);
  std::erase(order, over);
  check("one written over");
  write_back({over, 1 + (over % kItems)}, 0x77);
  check("after the write over");
}

// An item whose image is kept already (neither a write-back nor a read passes one now) takes the
// new bytes and becomes the newest written: the image written longest ago is then the next one,
// and none is lost.
TEST_F(BufferCacheTest, AnItemKeptAgainBecomesTheNewestWritten) {
  constexpr int32_t kKept = (64 << 10) / kItem;
  TCountingFile file(engine_, table_, 8, 1);
  const auto offset = [](int32_t k) { return 512 + uint64_t(k - 1) * kItem; };
  const auto image_of = [&](int32_t k) -> std::vector<uint8_t> {
    const uint8_t* image = file.WrittenImage(offset(k));
    return image != nullptr ? std::vector<uint8_t>(image, image + kItem) : std::vector<uint8_t>();
  };
  const auto keep = [&](int32_t k, uint8_t value) {
    const std::vector<uint8_t> image(kItem, value);
    file.KeepWrittenImages(offset(k), image.data(), kItem);
  };
  for (int32_t k = 1; k <= kKept; ++k) keep(k, uint8_t(k));
  // Item 2 again, then one new item and one item again at each end of the map.
  keep(2, 0xB2);
  keep(kKept + 1, 0xC1);
  keep(kKept, 0xB3);
  keep(3, 0xB4);
  keep(kKept + 2, 0xC2);
  keep(kKept + 3, 0xC3);
  const std::vector<uint8_t> none;
  for (const auto& [k, value] : std::vector<std::pair<int32_t, int>>{
           {1, -1}, {2, 0xB2}, {3, 0xB4}, {4, -1}, {5, -1}, {6, 6}, {kKept - 1, kKept - 1}, {kKept, 0xB3},
           {kKept + 1, 0xC1}, {kKept + 2, 0xC2}, {kKept + 3, 0xC3}}) {
    EXPECT_EQ(image_of(k), value < 0 ? none : std::vector<uint8_t>(kItem, uint8_t(value))) << k;
  }
  int32_t kept = 0;
  for (int32_t k = 1; k <= kKept + 3; ++k) kept += image_of(k).empty() ? 0 : 1;
  EXPECT_EQ(kept, kKept);
  // Later items push out the rest in the order written: item 2 goes, 3 and kKept (kept after it) stay.
  for (int32_t k = kKept + 4; k < 2 * kKept - 1; ++k) keep(k, 1);
  EXPECT_EQ(image_of(2), none);
  EXPECT_EQ(image_of(3), std::vector<uint8_t>(kItem, 0xB4));
  EXPECT_EQ(image_of(kKept), std::vector<uint8_t>(kItem, 0xB3));
}

// Images kept a run at a time give what keeping them an item at a time, lowest first, gives: runs
// dropped in part by writes over their front, middle, end or across several (at any byte), cut
// away, trimmed from the front for room, or kept again in part; a list of items in write order is
// the model, and no offset inside an item is taken for one.
TEST_F(BufferCacheTest, KeptRunsOfImagesServeAsItemsKeptOneByOne) {
  constexpr int32_t kKept = (64 << 10) / kItem;
  constexpr int32_t kItems = 3 * kKept;
  TCountingFile file(engine_, table_, 8, 1);
  const auto offset = [](int32_t k) { return 512 + uint64_t(k - 1) * kItem; };
  std::vector<int32_t> order;         // oldest first
  std::map<int32_t, uint8_t> values;  // each kept item's bytes
  const auto keep = [&](int32_t first, int32_t count, uint8_t value) {
    std::vector<uint8_t> images(size_t(count) * kItem);
    for (int32_t i = 0; i < count; ++i) {
      std::fill_n(images.begin() + i * kItem, kItem, uint8_t(value + i));
      std::erase(order, first + i);
      order.push_back(first + i);
      values[first + i] = uint8_t(value + i);
    }
    if (order.size() > size_t(kKept)) order.erase(order.begin(), order.end() - kKept);
    file.KeepWrittenImages(offset(first), images.data(), images.size());
  };
  // A write of `count` bytes at `at` (none: the file cut there) drops every item it touches.
  const auto write = [&](uint64_t at, uint32_t count) {
    std::erase_if(order, [&](int32_t k) { return offset(k) + kItem > at && (count == 0 || offset(k) < at + count); });
    const std::vector<uint8_t> bytes(count, 0x5A);
    file.Seek(kSeekFromStart, int64_t(at));
    file.Write(count != 0 ? bytes.data() : nullptr, count);
  };
  const auto check = [&](const std::string& when) {
    SCOPED_TRACE(when);
    std::vector<bool> kept(kItems + 2, false);
    for (int32_t k : order) kept[size_t(k)] = true;
    for (int32_t k = 1; k <= kItems + 1; ++k) {
      const uint8_t* image = file.WrittenImage(offset(k));
      ASSERT_EQ(image != nullptr, kept[size_t(k)]) << k;
      if (image != nullptr) {
        ASSERT_EQ(std::vector<uint8_t>(image, image + kItem), std::vector<uint8_t>(kItem, values[k])) << k;
      }
      for (uint64_t into : {1u, 7u, 15u}) ASSERT_EQ(file.WrittenImage(offset(k) + into), nullptr) << k << "+" << into;
    }
  };
  keep(101, 400, 1);
  write(offset(150), kItem);  // the middle of a run, one whole item
  write(offset(101), 5);      // its front, part of an item
  write(offset(500) + 9, 30);  // its end, from inside an item
  check("runs cut by writes");
  keep(200, 100, 2);  // kept again, the middle of a run
  keep(90, 20, 3);    // over the front of one
  check("kept again in part");
  write(offset(180) + 3, 40 * kItem);  // across runs
  check("a write across runs");
  keep(2000, kKept - 50, 4);  // room from the front of the oldest run, then more of the next ones
  check("room made");
  write(offset(3000) + 11, 0);  // the file cut inside an item
  check("the file cut");
  std::mt19937 random(27);
  for (int32_t step = 0; step < 60; ++step) {
    const int32_t first = 1 + int32_t(random() % uint32_t(kItems - 1));
    const int32_t count = 1 + int32_t(random() % uint32_t(step % 6 == 0 ? kKept : 300));
    if (random() % 3 == 0)
      write(offset(first) + random() % kItem, uint32_t(1 + random() % (5 * kItem)));
    else
      keep(first, std::min(count, kItems + 1 - first), uint8_t(step * 7));
    check("step " + std::to_string(step));
  }
}

// Kept images are of one item size: once the file's items take another size on disk (a table
// restructured, an index reopened with other pages), none is given for comparison, and keeping
// new ones never reuses the memory of an image of the old size.
TEST_F(BufferCacheTest, KeptWrittenImagesNeverServeAnotherItemSize) {
  constexpr int32_t kKept = (64 << 10) / kItem;
  TCountingFile file(engine_, table_, kKept + 8, 1);
  file.AppendItems(kKept);
  const auto write_back = [&] { WriteBackFromImages(file); };
  for (int32_t k = 1; k <= kKept; ++k) file.Dirty(k, 0x11);
  write_back();
  ASSERT_NE(file.WrittenImage(512), nullptr);
  ASSERT_NE(file.WrittenImage(512 + uint64_t(kKept - 1) * kItem), nullptr);

  constexpr int32_t kWider = 2 * kItem;
  file.item_disk_size = kWider;
  for (int32_t k = 1; k <= kKept; k += 97) EXPECT_EQ(file.WrittenImage(512 + uint64_t(k - 1) * kItem), nullptr) << k;
  for (int32_t k = 1; k <= 3; ++k) file.Dirty(k, uint8_t(0x70 + k));
  write_back();
  for (int32_t k = 1; k <= 3; ++k) {
    const uint64_t at = 512 + uint64_t(k - 1) * kWider;
    std::vector<uint8_t> on_disk(kWider, 0xEE);
    file.Seek(kSeekFromStart, int64_t(at));
    ASSERT_EQ(file.Read(on_disk.data(), kWider, false), uint32_t(kWider));
    std::vector<uint8_t> expected(kWider, 0);
    std::fill(expected.begin(), expected.begin() + kItem, uint8_t(0x70 + k));
    EXPECT_EQ(on_disk, expected) << k;
    ASSERT_NE(file.WrittenImage(at), nullptr) << k;
    EXPECT_EQ(std::vector<uint8_t>(file.WrittenImage(at), file.WrittenImage(at) + kWider), expected) << k;
  }
}

TEST_F(BufferCacheTest, APinnedDirtyBufferFailsAFullWriteBackAndIsSkippedByRoomMaking) {
  TCountingFile file(engine_, table_, 8, 1);
  file.AppendItems(4);
  file.Dirty(1, 0x11);
  TBuffer* pinned = file.Get(2);
  pinned->Data()[0] = 0x22;
  pinned->SetDirty();
  file.writes.clear();
  EXPECT_TRUE(file.WriteDirtyBuffers(true));
  EXPECT_EQ(file.writes, (std::vector<TWriteCall>{{512, uint32_t(kItem)}}));
  EXPECT_TRUE(pinned->Dirty());
  EXPECT_FALSE(file.WriteDirtyBuffers(true));
  EXPECT_EQ(EngineErrorCodeOf([&] { file.WriteDirtyBuffers(false); }), TAVRIX_FILECORRUPT);
  UnpinBuffer(pinned);
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  EXPECT_EQ(file.FileItem(2)[0], 0x22);
}

TEST_F(BufferCacheTest, ReadAheadLoadsTheRunWithOneReadAndKeepsADirtyCachedItem) {
  TCountingFile file(engine_, table_, 16, 5);
  file.AppendItems(12);
  file.Dirty(5, 0x55);  // n + 2 for n = 3
  file.reads.clear();
  TBuffer* buffer = file.Get(3, true, kReadForward);
  EXPECT_EQ(file.reads, (std::vector<TWriteCall>{{512 + 2 * kItem, uint32_t(5 * kItem)}}));
  EXPECT_EQ(buffer->Number(), 3);
  EXPECT_EQ(file.RecentlyUsedNumbers().front(), 3);
  for (int32_t k : {3, 4, 6, 7}) EXPECT_EQ(file.FindCachedBuffer(k)->Data()[0], uint8_t(k)) << k;
  EXPECT_EQ(file.FindCachedBuffer(5)->Data()[0], 0x55);
  EXPECT_TRUE(file.FindCachedBuffer(5)->Dirty());
  UnpinBuffer(buffer);

  // Backward from 11: items 7 .. 11, 11 last; the run stops at the file's first item.
  file.reads.clear();
  UnpinBuffer(file.Get(11, true, kReadBackward));
  EXPECT_EQ(file.reads, (std::vector<TWriteCall>{{512 + 6 * kItem, uint32_t(5 * kItem)}}));
  file.reads.clear();
  UnpinBuffer(file.Get(2, true, kReadBackward));
  EXPECT_EQ(file.reads, (std::vector<TWriteCall>{{512, uint32_t(2 * kItem)}}));
  // Forward near the end reads only what is there.
  file.reads.clear();
  UnpinBuffer(file.Get(12, true, kReadForward));
  EXPECT_EQ(file.reads, (std::vector<TWriteCall>{{512 + 11 * kItem, uint32_t(kItem)}}));
}

// Dirty items at the least recently used end are written once a search for a victim passes
// more than 64 of them, and only outside a transaction: inside one they stay in the cache
// until commit, whatever the search passes.
TEST_F(BufferCacheTest, DirtyItemsPassedByManySearchesAreWrittenOnlyOutsideATransaction) {
  struct TCase {
    int32_t dirty;
    bool in_transaction;
    bool written;
  };
  for (const TCase c : {TCase{64, false, false}, TCase{65, false, true}, TCase{65, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.dirty << (c.in_transaction ? " in a transaction" : ""));
    table_.in_transaction = c.in_transaction;
    TCountingFile file(engine_, table_, 100, 1);
    file.AppendItems(200);
    for (int32_t k = 1; k <= c.dirty; ++k) file.Dirty(k, 0x55);
    for (int32_t k = c.dirty + 1; k <= 100; ++k) UnpinBuffer(file.Get(k));
    file.writes.clear();
    UnpinBuffer(file.Get(101));
    EXPECT_EQ(file.writes.empty(), !c.written);
    EXPECT_EQ(file.FileItem(c.dirty), std::vector<uint8_t>(kItem, c.written ? 0x55 : uint8_t(c.dirty)));
    // Written, the oldest of them is the victim; the others stay cached, now clean.
    EXPECT_EQ(file.FindCachedBuffer(1) == nullptr, c.written);
    ASSERT_NE(file.FindCachedBuffer(2), nullptr);
    EXPECT_EQ(file.FindCachedBuffer(2)->Dirty(), !c.written);
    table_.in_transaction = false;
  }
}

// A nearby read brings the 4 KiB block of items around the one asked for (256 items of 16
// bytes here) and keeps it aside: later nearby misses in the block read nothing, and each
// makes a buffer for its own item only. A write to the file or dropped buffers end the block.
TEST_F(BufferCacheTest, ANearbyReadKeepsItsBlockAsideUntilTheFileIsWritten) {
  TCountingFile file(engine_, table_, 2, 1);
  file.AppendItems(600);
  file.reads.clear();
  UnpinBuffer(file.Get(10, true, kReadNearby));
  EXPECT_EQ(file.reads, (std::vector<TWriteCall>{{512, uint32_t(256 * kItem)}}));
  EXPECT_EQ(file.BufferCount(), 1u);
  TBuffer* twenty = file.Get(20, true, kReadNearby);
  EXPECT_EQ(twenty->Data()[0], 20);
  EXPECT_EQ(file.reads.size(), 1u);
  EXPECT_EQ(file.BufferCount(), 2u);
  UnpinBuffer(twenty);
  // The last block stops at the last item.
  file.reads.clear();
  UnpinBuffer(file.Get(590, true, kReadNearby));
  EXPECT_EQ(file.reads, (std::vector<TWriteCall>{{512 + 512 * kItem, uint32_t(88 * kItem)}}));

  UnpinBuffer(file.Get(30, true, kReadNearby));
  file.Dirty(30, 0x77);
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  UnpinBuffer(file.Get(599));
  UnpinBuffer(file.Get(598));
  ASSERT_EQ(file.FindCachedBuffer(30), nullptr);
  file.reads.clear();
  TBuffer* thirty = file.Get(30, true, kReadNearby);
  EXPECT_EQ(thirty->Data()[0], 0x77);
  EXPECT_EQ(file.reads.size(), 1u);
  UnpinBuffer(thirty);
  file.FreeAllBuffers();
  file.reads.clear();
  UnpinBuffer(file.Get(31, true, kReadNearby));
  EXPECT_EQ(file.reads.size(), 1u);
}

// A change made in the cache (its header touched) leaves the kept nearby block in use: the
// changed item comes from the cache, the others from the block without a read. A header read
// again from the file that is not the one held (another's write, or this one's unwritten
// touch) ends the block.
TEST_F(BufferCacheTest, ATouchedHeaderKeepsTheNearbyBlockAHeaderReadAgainEndsIt) {
  TCountingFile file(engine_, table_, 4, 1);
  file.AppendItems(100);
  file.WriteHeader(true);
  UnpinBuffer(file.Get(10, true, kReadNearby));
  file.Dirty(10, 0x77);
  file.TouchHeader();
  file.reads.clear();
  TBuffer* ten = file.Get(10, true, kReadNearby);
  EXPECT_EQ(ten->Data()[0], 0x77);
  UnpinBuffer(ten);
  TBuffer* twenty = file.Get(20, true, kReadNearby);
  EXPECT_EQ(twenty->Data()[0], 20);
  UnpinBuffer(twenty);
  EXPECT_TRUE(file.reads.empty());
  file.ReadHeader();
  file.reads.clear();
  UnpinBuffer(file.Get(30, true, kReadNearby));
  EXPECT_EQ(file.reads.size(), 1u);
}

// A file kind that keeps some buffers longer (items 1 and 2 here, as an index keeps its inner
// pages) recycles the others first while the kept ones hold at most their share of the cache,
// and its oldest kept buffer first once they hold more; dirty and pinned buffers never go.
TEST_F(BufferCacheTest, BuffersKeptLongerGoLastWithinTheirShare) {
  struct TCase {
    int32_t kept_limit;
    std::vector<int32_t> gets;
    std::vector<int32_t> cached;  // most recently used first
  };
  const TCase cases[] = {
      // Plain least recently used without a share.
      {0, {1, 2, 3, 4, 5, 6}, {6, 5, 4, 3}},
      // The kept items outlive a run of others, and are hits when asked again.
      {3, {1, 2, 3, 4, 5, 6, 7, 1, 2}, {2, 1, 7, 6}},
      // Over their share, the oldest kept item goes; then the others again.
      {1, {1, 2, 3, 4, 5, 6}, {6, 5, 4, 2}},
  };
  for (const TCase& c : cases) {
    TCountingFile file(engine_, table_, 4, 1);
    file.AppendItems(8);
    file.kept_up_to = 2;
    file.kept_limit = c.kept_limit;
    for (const int32_t k : c.gets) UnpinBuffer(file.Get(k));
    EXPECT_EQ(file.RecentlyUsedNumbers(), c.cached) << "share " << c.kept_limit;
  }

  // Only kept items recyclable: the least recently used of them goes.
  TCountingFile file(engine_, table_, 3, 1);
  file.AppendItems(8);
  file.kept_up_to = 2;
  file.kept_limit = 3;
  UnpinBuffer(file.Get(1));
  UnpinBuffer(file.Get(2));
  TBuffer* pinned = file.Get(3);
  UnpinBuffer(file.Get(4));
  EXPECT_EQ(file.RecentlyUsedNumbers(), (std::vector<int32_t>{4, 3, 2}));
  file.Dirty(4, 0x44);
  UnpinBuffer(file.Get(5));
  EXPECT_EQ(file.RecentlyUsedNumbers(), (std::vector<int32_t>{5, 4, 3}));
  UnpinBuffer(pinned);
}

// In a cache too long to count its kept buffers on every miss, the miss that counts them
// again also finds the victim: the dirty buffers it passes on the way (the least recently used
// ones here, outside a transaction) are written once there are more than 64 of them, and the
// item read holds its bytes from the file in the buffer recycled.
TEST_F(BufferCacheTest, AMissThatRecountsTheKeptBuffersWritesTheDirtyOnesItPassed) {
  struct TCase {
    int32_t dirty;
    bool written;
  };
  for (const TCase c : {TCase{60, false}, TCase{70, true}}) {
    SCOPED_TRACE(c.dirty);
    TCountingFile file(engine_, table_, 80, 1);
    file.AppendItems(100);
    file.kept_up_to = 0;
    file.kept_limit = 1;
    for (int32_t k = 1; k <= c.dirty; ++k) file.Dirty(k, 0xD0);
    for (int32_t k = c.dirty + 1; k <= 80; ++k) UnpinBuffer(file.Get(k));
    file.writes.clear();
    TBufferPin read(file.Get(81));
    const std::vector<TWriteCall> run{{512, uint32_t(c.dirty * kItem)}};
    EXPECT_EQ(file.writes, c.written ? run : std::vector<TWriteCall>{});
    // Written, the oldest of them is clean and goes; else the first clean one.
    EXPECT_EQ(file.FindCachedBuffer(c.written ? 1 : c.dirty + 1), nullptr);
    EXPECT_NE(file.FindCachedBuffer(c.written ? c.dirty + 1 : 1), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(read->Data().begin(), read->Data().end()), file.FileItem(81));
    EXPECT_EQ(file.FileItem(1), std::vector<uint8_t>(kItem, c.written ? 0xD0 : 1));
  }
}

// The kept buffers over their share but none of them free (pinned): the miss that counts them
// again takes the oldest other buffer, and the dirty ones counted are those of the whole list,
// newer than that victim too: past 64 they are written first.
TEST_F(BufferCacheTest, AMissWhoseKeptBuffersAreAllHeldCountsTheDirtyOnesOfTheWholeList) {
  TCountingFile file(engine_, table_, 90, 1);
  file.AppendItems(100);
  file.kept_up_to = 2;
  file.kept_limit = 1;
  TBufferPin first(file.Get(1));
  TBufferPin second(file.Get(2));
  for (int32_t k = 3; k <= 10; ++k) UnpinBuffer(file.Get(k));
  for (int32_t k = 11; k <= 80; ++k) file.Dirty(k, 0xD0);
  for (int32_t k = 81; k <= 90; ++k) UnpinBuffer(file.Get(k));
  file.writes.clear();
  UnpinBuffer(file.Get(91));
  EXPECT_EQ(file.writes, (std::vector<TWriteCall>{{512 + 10 * kItem, 70 * kItem}}));
  EXPECT_EQ(file.FindCachedBuffer(3), nullptr);
  EXPECT_NE(file.FindCachedBuffer(1), nullptr);
  EXPECT_NE(file.FindCachedBuffer(4), nullptr);
  EXPECT_EQ(file.FileItem(80), std::vector<uint8_t>(kItem, 0xD0));
}

// A walk (cold reads) repeated over twice as many items as the cache holds, pinning the next
// item before it lets the previous one go as a walk along leaves does. Plain reads miss every
// item on every turn and lose what the cache held; a walk keeps its share (three quarters of
// the buffers) for the next turn, recycles its own items past it, and leaves the others cached,
// dirty ones of a transaction too. A hit outside a walk makes an item an ordinary one again.
TEST_F(BufferCacheTest, AWalkPastItsShareRecyclesItsOwnItemsAndKeepsTheShareForItsNextTurn) {
  struct TCase {
    const char* name;
    bool cold;
    bool transaction;
  };
  for (const TCase& c : {TCase{"plain", false, false}, TCase{"walk", true, false}, TCase{"walk in a transaction", true, true}}) {
    SCOPED_TRACE(c.name);
    TCountingFile file(engine_, table_, 16, 1);
    file.AppendItems(40);
    table_.in_transaction = c.transaction;
    file.Dirty(1, 0xD1);
    file.Dirty(2, 0xD2);
    if (!c.transaction) {
      EXPECT_TRUE(file.WriteDirtyBuffers(false));
    }
    UnpinBuffer(file.Get(3));
    UnpinBuffer(file.Get(4));
    std::vector<size_t> reads;
    for (int32_t turn = 0; turn < 4; ++turn) {
      std::optional<TColdReads> cold;
      if (c.cold) cold.emplace(file);
      const size_t before = file.reads.size();
      TBuffer* held = nullptr;
      for (int32_t k = 9; k <= 40; ++k) {
        TBuffer* next = file.Get(k);
        UnpinBuffer(held);
        held = next;
      }
      UnpinBuffer(held);
      reads.push_back(file.reads.size() - before);
    }
    EXPECT_FALSE(file.ColdReads());
    EXPECT_EQ(file.BufferCount(), 16u);
    EXPECT_EQ(reads[0], 32u);
    for (int32_t turn = 1; turn < 4; ++turn) {
      if (c.cold)
        EXPECT_LE(reads[size_t(turn)], 24u) << "turn " << turn;
      else
        EXPECT_EQ(reads[size_t(turn)], 32u) << "turn " << turn;
    }
    for (int32_t k = 1; k <= 4; ++k)
      EXPECT_EQ(file.FindCachedBuffer(k) != nullptr, c.cold || (c.transaction && k <= 2)) << "item " << k;
    if (c.transaction) {
      EXPECT_TRUE(file.FindCachedBuffer(1)->Dirty());
      EXPECT_TRUE(file.FindCachedBuffer(2)->Dirty());
    }
    if (!c.cold) {
      EXPECT_EQ(file.WalkedCount(), 0);
    } else {
      EXPECT_LE(file.WalkedCount(), 13);
      const int32_t walked = file.RecentlyUsedNumbers().front();
      ASSERT_TRUE(file.FindCachedBuffer(walked)->Walked());
      const int32_t count = file.WalkedCount();
      UnpinBuffer(file.Get(walked));
      EXPECT_FALSE(file.FindCachedBuffer(walked)->Walked());
      EXPECT_EQ(file.WalkedCount(), count - 1);
    }
    table_.in_transaction = false;
  }
}

// A walk asking for the items in file order reads the ones after a miss with it (as many as
// the file kind allows) and makes a buffer only of each item asked for; a walk out of file
// order, and plain reads, read one item each. The items read along serve misses while the
// cache's copies would: a header another writer changed ends them, one unchanged keeps them.
TEST_F(BufferCacheTest, AWalkAlongTheFileReadsTheItemsAfterItsMissAtOnce) {
  struct TCase {
    const char* name;
    bool cold;
    int32_t first;
    int32_t step;
    size_t reads;
  };
  for (const TCase& c : {TCase{"walk along the file", true, 1, 1, 4}, TCase{"plain reads", false, 1, 1, 32},
                         TCase{"walk skipping items", true, 2, 2, 16}}) {
    SCOPED_TRACE(c.name);
    TCountingFile file(engine_, table_, 64, 1);
    file.walk_read_ahead = 8;
    file.AppendItems(40);
    std::optional<TColdReads> cold;
    if (c.cold) cold.emplace(file);
    const size_t before = file.reads.size();
    size_t asked = 0;
    for (int32_t k = c.first; k <= 32; k += c.step, ++asked) {
      TBufferPin item(file.Get(k));
      ASSERT_NE(item.get(), nullptr);
      EXPECT_EQ(item->Data()[0], uint8_t(k));
      EXPECT_EQ(item->Data()[kItem - 1], uint8_t(k));
    }
    EXPECT_EQ(file.reads.size() - before, c.reads);
    EXPECT_EQ(file.BufferCount(), asked);
  }

  TCountingFile file(engine_, table_, 64, 1);
  file.walk_read_ahead = 8;
  file.AppendItems(16);
  file.WriteHeader(true);
  const TColdReads cold(file);
  UnpinBuffer(file.Get(1));
  // Item 3 changed on disk while the header read again is the same (a lock that found nothing
  // changed): the block still serves, as a cached copy would.
  file.WriteStraight(3, 0x33);
  EXPECT_FALSE(file.RefreshHeader());
  size_t reads = file.reads.size();
  UnpinBuffer(file.Get(2));
  EXPECT_EQ(file.reads.size(), reads);
  // Another writer's commit raised the counter: the block is no longer the file's.
  file.WriteStraight(4, 0x44);
  file.RaiseCounterOnDisk();
  EXPECT_TRUE(file.RefreshHeader());
  reads = file.reads.size();
  for (const auto& [k, value] : {std::pair{3, 0x33}, std::pair{4, 0x44}}) {
    TBufferPin item(file.Get(k));
    EXPECT_EQ(item->Data()[0], value) << "item " << k;
  }
  EXPECT_GT(file.reads.size(), reads);
}

// The kept block serves an item only while the cache does not list it, whether listed before the
// block was read or after (read from the block into a buffer and changed there): the cache's copy
// is then the item's, the block still serves the others.
TEST_F(BufferCacheTest, TheKeptBlockServesOnlyTheItemsTheCacheDoesNotList) {
  TCountingFile file(engine_, table_, 64, 1);
  file.walk_read_ahead = 8;
  file.AppendItems(16);
  file.Dirty(12, 0x12);
  const TColdReads cold(file);
  const auto served = [&](int32_t k) {
    const std::span<const uint8_t> image = file.ReadAheadImage(k);
    return image.empty() ? -1 : int32_t(image.size() == size_t(kItem) ? image[0] : 0xFFFF);
  };
  const size_t reads = file.reads.size();
  UnpinBuffer(file.Get(1));
  EXPECT_EQ(file.reads.size(), reads + 1);
  EXPECT_EQ(served(1), -1) << "cached as it was asked for";
  for (int32_t k = 2; k <= 8; ++k) EXPECT_EQ(served(k), k);
  file.Dirty(5, 0x55);
  EXPECT_EQ(file.reads.size(), reads + 1) << "item 5 came from the block";
  EXPECT_EQ(served(5), -1);
  for (int32_t k : {2, 4, 6, 8}) EXPECT_EQ(served(k), k);
  // The next block along the file, read with item 12 dirty in the cache.
  UnpinBuffer(file.Get(8));
  UnpinBuffer(file.Get(9));
  EXPECT_EQ(file.reads.size(), reads + 2);
  EXPECT_EQ(served(12), -1);
  for (int32_t k : {10, 11, 13, 16}) EXPECT_EQ(served(k), k);
  EXPECT_EQ(file.FindCachedBuffer(12)->Data()[0], 0x12);
}

// The same with a full cache, which renumbers a buffer it holds for an item loaded from the
// block: that item is listed all the same.
TEST_F(BufferCacheTest, TheKeptBlockGivesWayToAnItemLoadedIntoARenumberedBuffer) {
  TCountingFile file(engine_, table_, 2, 1);
  file.walk_read_ahead = 8;
  file.AppendItems(8);
  const TColdReads cold(file);
  const size_t reads = file.reads.size();
  UnpinBuffer(file.Get(1));
  file.Dirty(5, 0x55);
  file.Dirty(6, 0x66);
  EXPECT_EQ(file.BufferCount(), 2u);
  EXPECT_EQ(file.reads.size(), reads + 1) << "items 5 and 6 came from the block";
  EXPECT_TRUE(file.ReadAheadImage(6).empty());
  EXPECT_EQ(file.FindCachedBuffer(6)->Data()[0], 0x66);
  for (int32_t k : {2, 7, 8}) EXPECT_EQ(file.ReadAheadImage(k).size(), size_t(kItem)) << k;
}

// A load that fails in a walk past its share (in a recycled walk item) ends the walk's cold
// reads, an inner scope's back to the outer one's; the walk's count stays that of its items,
// and dirty items of a transaction stay cached.
TEST_F(BufferCacheTest, AWalkThatFailsEndsItsColdReadsAndKeepsItsCount) {
  TCountingFile file(engine_, table_, 8, 1);
  file.AppendItems(20);
  table_.in_transaction = true;
  file.Dirty(1, 0xD1);
  const auto expect_consistent = [&] {
    const std::vector<int32_t> recent = file.RecentlyUsedNumbers();
    EXPECT_EQ(recent.size(), file.BufferCount());
    EXPECT_EQ(file.WalkedCount(), WalkedItems(file));
    ASSERT_NE(file.FindCachedBuffer(1), nullptr);
    EXPECT_TRUE(file.FindCachedBuffer(1)->Dirty());
    EXPECT_EQ(file.FindCachedBuffer(1)->Data()[0], 0xD1);
  };
  {
    const TColdReads outer(file);
    for (int32_t k = 2; k <= 12; ++k) UnpinBuffer(file.Get(k));
    EXPECT_GE(file.WalkedCount(), int32_t(file.BufferCount() * 3 / 4));
    file.fail_load_of = 13;
    EXPECT_EQ(EngineErrorCodeOf([&] {
                const TColdReads inner(file);
                file.Get(13);
              }),
              TAVRIX_READERR);
    EXPECT_TRUE(file.ColdReads());
    EXPECT_EQ(file.FindCachedBuffer(13), nullptr);
    expect_consistent();
  }
  EXPECT_EQ(EngineErrorCodeOf([&] {
              const TColdReads cold(file);
              file.Get(13);
            }),
            TAVRIX_READERR);
  EXPECT_FALSE(file.ColdReads());
  expect_consistent();
  file.fail_load_of = 0;
  for (int32_t k = 2; k <= 20; ++k) {
    TBuffer* buffer = file.Get(k);
    EXPECT_EQ(buffer->Data()[0], k);
    UnpinBuffer(buffer);
  }
  expect_consistent();
  table_.in_transaction = false;
}

TEST_F(BufferCacheTest, AnItemMissingFromTheFileIsAShortReadUnlessTheTableWroteIt) {
  TCountingFile file(engine_, table_, 8, 1);
  file.AppendItems(2);
  StoreLE32(const_cast<uint8_t*>(file.HeaderImage().data()) + kNextItemAt, 5);  // header claims 4 items
  table_.SetWritten(false);
  EXPECT_EQ(EngineErrorCodeOf([&] { file.Get(4); }), TAVRIX_READERR);
  // An exclusive table that wrote its files may meet items it has not written yet; the
  // item is then missing from the read, which is corruption.
  file.Exclusive = true;
  table_.SetWritten(true);
  EXPECT_EQ(EngineErrorCodeOf([&] { file.Get(4); }), TAVRIX_FILECORRUPT);
}

// The read area outlives a read: a later short read must not load what an earlier, longer
// read left in it.
TEST_F(BufferCacheTest, AShortReadLoadsNothingLeftFromAnEarlierRead) {
  TCountingFile file(engine_, table_, 16, 4);
  file.AppendItems(8);
  UnpinBuffer(file.Get(5, true, kReadForward));  // items 5 .. 8 pass through the area
  file.FreeAllBuffers();
  StoreLE32(const_cast<uint8_t*>(file.HeaderImage().data()) + kNextItemAt, 13);  // header claims 12 items
  file.Exclusive = true;
  table_.SetWritten(true);
  TBuffer* buffer = file.Get(7, true, kReadForward);  // 7 .. 10 asked, 7 and 8 there
  EXPECT_EQ(buffer->Data()[0], 7);
  UnpinBuffer(buffer);
  EXPECT_EQ(file.FindCachedBuffer(8)->Data()[0], 8);
  EXPECT_EQ(file.FindCachedBuffer(9), nullptr);
  EXPECT_EQ(file.FindCachedBuffer(10), nullptr);
  EXPECT_EQ(EngineErrorCodeOf([&] { file.Get(9); }), TAVRIX_FILECORRUPT);
}

TEST_F(BufferCacheTest, AFailedWriteLeavesItsBuffersDirty) {
  TCountingFile file(engine_, table_, 8, 1);
  file.AppendItems(6);
  file.Dirty(2, 0x20);
  file.Dirty(5, 0x50);
  file.fail_writes = true;
  EXPECT_EQ(EngineErrorCodeOf([&] { file.WriteDirtyBuffers(false); }), TAVRIX_WRITEERR);
  EXPECT_TRUE(file.FindCachedBuffer(2)->Dirty());
  EXPECT_TRUE(file.FindCachedBuffer(5)->Dirty());
  file.fail_writes = false;
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  EXPECT_EQ(file.FileItem(2), std::vector<uint8_t>(kItem, 0x20));
  EXPECT_EQ(file.FileItem(5), std::vector<uint8_t>(kItem, 0x50));
}

// A load that fails part way through a read-ahead, in a fresh and in a recycled buffer,
// leaves no trace of the failed buffer in the cache. An item only read along fails nobody:
// the item asked for is served, and the failing one raises at its own read.
TEST_F(BufferCacheTest, AFailedLoadLeavesTheCacheConsistent) {
  for (const int32_t room : {8, 2}) {
    TCountingFile file(engine_, table_, room, 4);
    file.AppendItems(8);
    if (room == 2) {
      UnpinBuffer(file.Get(7));
      UnpinBuffer(file.Get(8));
    }
    const auto expect_consistent = [&] {
      const std::vector<int32_t> recent = file.RecentlyUsedNumbers();
      EXPECT_EQ(recent.size(), file.BufferCount()) << room;
      for (int32_t k : recent) EXPECT_NE(file.FindCachedBuffer(k), nullptr) << room;
      EXPECT_EQ(file.FindCachedBuffer(2), nullptr) << room;
    };
    file.fail_load_of = 2;
    TBuffer* first = file.Get(1, true, kReadForward);
    EXPECT_EQ(first->Data()[0], 1);
    UnpinBuffer(first);
    expect_consistent();
    EXPECT_EQ(EngineErrorCodeOf([&] { file.Get(2, true, kReadForward); }), TAVRIX_READERR) << room;
    expect_consistent();
    file.fail_load_of = 0;
    TBuffer* buffer = file.Get(2, true, kReadForward);
    EXPECT_EQ(buffer->Data()[0], 2);
    UnpinBuffer(buffer);
    EXPECT_EQ(file.RecentlyUsedNumbers().size(), file.BufferCount()) << room;
  }
  // A clean cached item read along again whose image no longer loads leaves the cache.
  TCountingFile file(engine_, table_, 8, 4);
  file.AppendItems(8);
  UnpinBuffer(file.Get(3));
  file.fail_load_of = 3;
  TBuffer* first = file.Get(1, true, kReadForward);
  EXPECT_EQ(first->Data()[0], 1);
  UnpinBuffer(first);
  EXPECT_EQ(file.FindCachedBuffer(3), nullptr);
  EXPECT_EQ(file.RecentlyUsedNumbers().size(), file.BufferCount());
  EXPECT_EQ(EngineErrorCodeOf([&] { file.Get(3); }), TAVRIX_READERR);
}

TEST_F(BufferCacheTest, HeaderWritesOnlyWhenChangedOrForcedAndRaisesTheCounter) {
  TCountingFile file(engine_, table_, 4, 1);
  const uint32_t counter = file.GetChangeCount();
  file.writes.clear();
  EXPECT_FALSE(file.WriteHeader(false));
  EXPECT_TRUE(file.writes.empty());
  EXPECT_TRUE(file.WriteHeader(true));
  EXPECT_EQ(file.GetChangeCount(), counter + 1);
  EXPECT_EQ(file.writes, (std::vector<TWriteCall>{{0, 512u}}));

  // The changed mark is written as it stands: 0 after a forced write of an unchanged header,
  // 1 after writing a changed one.
  auto stored_mark = [&] {
    uint8_t mark = 0xEE;
    file.Seek(kSeekFromStart, 100);
    file.TBufferedFile::Read(&mark, 1, false);
    return mark;
  };
  EXPECT_EQ(stored_mark(), 0);
  file.TouchHeader();
  EXPECT_EQ(file.GetChangeCount(), counter + 2);
  EXPECT_TRUE(file.WriteHeader(false));
  EXPECT_EQ(file.GetChangeCount(), counter + 3);
  EXPECT_FALSE(file.HeaderChanged());
  EXPECT_EQ(stored_mark(), 1);
  EXPECT_FALSE(file.RefreshHeader());
  EXPECT_EQ(file.HeaderImage()[100], 0);  // cleared when read
}

// A random run of reads, writes, appends, pins, transactions, trims and flushes through a
// cache of three buffers, against a plain copy of the file's items.
TEST_F(BufferCacheTest, RandomRunMatchesAPlainModelAfterEveryFlush) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    TCountingFile file(engine_, table_, 3, 2);
    // Items appended in the cache reach the file only at a flush: reads may run short, as
    // for a table open exclusively.
    file.Exclusive = true;
    file.AppendItems(20);
    std::map<int32_t, std::vector<uint8_t>> model;
    for (int32_t k = 1; k <= 20; ++k) model[k] = std::vector<uint8_t>(kItem, uint8_t(k));
    std::mt19937 random(seed);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    TBuffer* held = nullptr;
    table_.in_transaction = false;

    for (int step = 0; step < 1500; ++step) {
      const int32_t last = file.GetLastSlot();
      const int action = pick(100);
      if (action < 45) {
        const int32_t k = 1 + pick(last);
        const uint8_t direction = uint8_t(pick(3));
        TBuffer* buffer = file.Get(k, pick(2) == 1, direction);
        ASSERT_EQ(std::vector<uint8_t>(buffer->Data().begin(), buffer->Data().end()), model[k]) << seed << "/" << step;
        UnpinBuffer(buffer);
      } else if (action < 80) {
        const int32_t k = 1 + pick(last);
        TBuffer* buffer = file.Get(k);
        const size_t at = size_t(pick(kItem));
        buffer->Data()[at] = uint8_t(random());
        buffer->SetDirty();
        model[k] = std::vector<uint8_t>(buffer->Data().begin(), buffer->Data().end());
        UnpinBuffer(buffer);
      } else if (action < 85) {
        TBuffer* buffer = file.Get(last + 1);
        buffer->Data()[0] = uint8_t(0xC0 + pick(16));
        buffer->SetDirty();
        model[last + 1] = std::vector<uint8_t>(buffer->Data().begin(), buffer->Data().end());
        UnpinBuffer(buffer);
      } else if (action < 89) {
        if (held) {
          UnpinBuffer(held);
          held = nullptr;
        } else {
          held = file.Get(1 + pick(last));
        }
      } else if (action < 92) {
        table_.in_transaction = !table_.in_transaction;
      } else if (action < 94) {
        file.WriteDirtyBuffers(true);
      } else if (action < 96 && !table_.in_transaction) {
        file.TrimBufferList();
      } else {
        UnpinBuffer(held);
        held = nullptr;
        file.WriteDirtyBuffers(false);
        for (const auto& [k, bytes] : model) ASSERT_EQ(file.FileItem(k), bytes) << seed << "/" << step << " item " << k;
        ASSERT_EQ(file.GetFileSize(), 512u + uint64_t(file.GetLastSlot()) * kItem);
      }
      // What the write-back would write is what a walk over the cache finds dirty.
      ASSERT_EQ(file.DirtyRanges(), WalkedDirtyRanges(file, file.GetLastSlot() + 1)) << seed << "/" << step;
    }
    UnpinBuffer(held);
  }
}

// A dirty copy of an item made outside the cache (an undo's image) is not written back, and a
// dirty buffer freed with the cache or recycled after a failed write leaves nothing behind.
TEST_F(BufferCacheTest, OnlyTheCachesOwnDirtyBuffersAreWrittenBack) {
  TCountingFile file(engine_, table_, 8, 1);
  file.AppendItems(6);
  file.Dirty(2, 0xA2);
  file.Dirty(5, 0xA5);
  std::unique_ptr<TBuffer> copy = file.NewBuffer();
  copy->Assign(*file.FindCachedBuffer(5));
  std::fill(copy->Data().begin(), copy->Data().end(), uint8_t(0xCC));
  ASSERT_TRUE(copy->Dirty());
  std::unique_ptr<TBuffer> other = file.NewBuffer();
  other->SetNumber(4);
  other->SetDirty();
  const std::vector<std::pair<uint64_t, uint64_t>> two{{512 + kItem, kItem}, {512 + 4 * kItem, kItem}};
  EXPECT_EQ(file.DirtyRanges(), two);
  // The dirty ones freed with the cache, the copies freed after them, in either order.
  file.FreeAllBuffers();
  EXPECT_TRUE(file.DirtyRanges().empty());
  other.reset();
  file.Dirty(3, 0xA3);
  copy.reset();
  EXPECT_EQ(file.DirtyRanges(), (std::vector<std::pair<uint64_t, uint64_t>>{{512 + 2 * kItem, kItem}}));
  file.fail_writes = true;
  EXPECT_ANY_THROW(file.WriteDirtyBuffers(false));
  file.fail_writes = false;
  EXPECT_EQ(file.DirtyRanges(), (std::vector<std::pair<uint64_t, uint64_t>>{{512 + 2 * kItem, kItem}}));
  ASSERT_TRUE(file.WriteDirtyBuffers(false));
  EXPECT_TRUE(file.DirtyRanges().empty());
  EXPECT_EQ(file.FileItem(3), std::vector<uint8_t>(kItem, 0xA3));
  EXPECT_EQ(file.FileItem(5), std::vector<uint8_t>(kItem, 5));
}

// Past the byte setting the least recently used clean, unpinned items go; a dirty item of a
// transaction and a pinned one stay whatever they hold, with their bytes, and the count of
// held bytes comes back to what the buffers left hold.
TEST_F(BufferCacheTest, TheByteSettingDropsOnlyCleanUnpinnedItems) {
  TCountingFile file(engine_, table_, 64, 1);
  file.AppendItems(40);
  const uint64_t empty = file.HeldBytes();
  file.byte_limit = 6 * 400;
  table_.in_transaction = true;
  file.Dirty(1, 0xD1);
  file.Dirty(2, 0xD2);
  TBuffer* pinned = file.Get(3);
  file.Grow(pinned, 300);
  std::fill(pinned->Data().begin(), pinned->Data().end(), uint8_t(0xC3));
  for (int32_t k = 4; k <= 40; ++k) {
    TBuffer* read = file.Get(k);
    file.Grow(read, 300);
    UnpinBuffer(read);
  }
  EXPECT_LT(file.BufferCount(), 12u);
  ASSERT_NE(file.FindCachedBuffer(1), nullptr);
  ASSERT_NE(file.FindCachedBuffer(2), nullptr);
  EXPECT_EQ(file.FindCachedBuffer(3), pinned);
  EXPECT_EQ(file.FindCachedBuffer(1)->Data()[0], 0xD1);
  EXPECT_EQ(file.FindCachedBuffer(2)->Data()[0], 0xD2);
  EXPECT_TRUE(std::all_of(pinned->Data().begin(), pinned->Data().end(), [](uint8_t b) { return b == 0xC3; }));
  EXPECT_TRUE(file.writes.empty());
  UnpinBuffer(pinned);
  table_.in_transaction = false;
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  EXPECT_EQ(file.FileItem(1), std::vector<uint8_t>(kItem, 0xD1));
  file.FreeAllBuffers();
  EXPECT_EQ(file.HeldBytes(), empty);
}

// An item's area grown past what it holds keeps its bytes (as an index page unpacks into it);
// SetSize zero-fills what it adds, even over bytes left from a larger size; the bytes counted
// as held come back to the empty cache's when freed.
TEST_F(BufferCacheTest, AGrownItemKeepsItsBytesAndSetSizeZeroFillsWhatItAdds) {
  TCountingFile file(engine_, table_, 8, 1);
  file.AppendItems(2);
  const uint64_t empty = file.HeldBytes();
  TBuffer* buffer = file.Get(2);
  const uint64_t one = file.HeldBytes();
  EXPECT_EQ(buffer->Data()[kItem - 1], 2);
  const auto bytes_from = [&](int32_t from, int32_t to, uint8_t value) {
    return std::all_of(buffer->Data().begin() + from, buffer->Data().begin() + to,
                       [&](uint8_t b) { return b == value; });
  };
  for (const bool filled : {true, false}) {
    SCOPED_TRACE(filled ? "SetSize" : "SetSizeUnfilled");
    file.Grow(buffer, kItem);
    std::fill(buffer->Data().begin(), buffer->Data().end(), uint8_t(0x5A));
    const int32_t large = filled ? 5000 : 9000;  // each past what the buffer held before
    filled ? buffer->SetSize(large) : buffer->SetSizeUnfilled(large);
    ASSERT_EQ(buffer->Size(), large);
    EXPECT_TRUE(bytes_from(0, kItem, 0x5A));
    if (filled) {
      EXPECT_TRUE(bytes_from(kItem, large, 0));
    }
    EXPECT_GE(file.HeldBytes(), one - kItem + uint64_t(large));
    std::fill(buffer->Data().begin(), buffer->Data().end(), uint8_t(0x77));
    file.Grow(buffer, 8);
    filled ? buffer->SetSize(3000) : buffer->SetSizeUnfilled(3000);
    EXPECT_TRUE(bytes_from(0, 8, 0x77));
    if (filled) {
      EXPECT_TRUE(bytes_from(8, 3000, 0));
    }
  }
  UnpinBuffer(buffer);
  file.FreeAllBuffers();
  EXPECT_EQ(file.HeldBytes(), empty);
}

// Past the spill size a transaction's least recently changed items go to the spill file, about
// half of what the cache holds, and stay cached clean within the spill size; the items
// changed last stay dirty in memory. Nothing reaches the table file before the write-back,
// which writes every change.
TEST_F(BufferCacheTest, ATransactionSpillsItsLeastRecentlyChangedHalfAndKeepsTheRestCached) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tavrix-spill-half";
  TCountingFile file(engine_, table_, 2, 1);
  const uint64_t each = StartSpillingTransaction(file, 60, 20, folder);
  file.byte_limit = int64_t(each);  // one item's worth outside a transaction
  // The item after the first spill: the spilled items are still cached, clean, past the
  // cache's own byte setting, and the items changed last were not spilled.
  int32_t k = 1;
  for (; k <= 60 && file.SpilledCount() == 0; ++k) file.Dirty(k, uint8_t(0x80 + k));
  ASSERT_LT(k, 60);
  file.Dirty(k, uint8_t(0x80 + k));
  int32_t cached_clean = 0;
  for (int32_t j = 1; j <= k; ++j)
    if (const TBuffer* b = file.FindCachedBuffer(j); b != nullptr && !b->Dirty()) ++cached_clean;
  EXPECT_GT(cached_clean, 5);
  for (int32_t j = k - 4; j <= k; ++j) {
    ASSERT_NE(file.FindCachedBuffer(j), nullptr) << j;
    EXPECT_TRUE(file.FindCachedBuffer(j)->Dirty()) << j;
  }
  for (++k; k <= 60; ++k) {
    file.Dirty(k, uint8_t(0x80 + k));
    EXPECT_LE(file.HeldBytes(), table_.spill_size + each);
  }
  EXPECT_TRUE(file.writes.empty());
  // Read back through the cache and the spill file, changed again, then written back.
  for (int32_t k = 1; k <= 60; ++k) {
    TBuffer* b = file.Get(k);
    EXPECT_EQ(b->Data()[0], uint8_t(0x80 + k)) << k;
    UnpinBuffer(b);
  }
  file.Dirty(3, 0x03);
  EXPECT_TRUE(file.writes.empty());
  table_.in_transaction = false;
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  EXPECT_EQ(file.SpilledCount(), 0u);
  for (int32_t k = 1; k <= 60; ++k)
    EXPECT_EQ(file.FileItem(k), std::vector<uint8_t>(kItem, k == 3 ? 0x03 : uint8_t(0x80 + k))) << k;
  file.TrimBufferList();
  EXPECT_LE(file.BufferCount(), 2u);
  std::filesystem::remove_all(folder);
}

// A cache bounded by its count alone (records, BLOB blocks) grows inside a transaction by half
// its size; once the transaction spills, it grows no further than the spill size, taken as
// many times over as the file holds its items beyond their size on disk (index pages twice).
TEST_F(BufferCacheTest, ACacheGrowingInASpillingTransactionStopsAtTheSpillSize) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tavrix-spill-growth";
  for (const int32_t factor : {1, 2}) {
    TCountingFile file(engine_, table_, 2, 1);
    file.held_factor = factor;
    const uint64_t each = StartSpillingTransaction(file, 400, 50, folder);
    const uint64_t held_limit = table_.spill_size * uint64_t(factor);
    uint64_t most = 0;
    for (int32_t k = 1; k <= 400; ++k) {
      file.Dirty(k, uint8_t(k * 7));
      most = std::max(most, file.HeldBytes());
    }
    EXPECT_GT(file.SpilledCount(), 0u) << factor;
    EXPECT_GE(most, held_limit - each) << factor;
    EXPECT_LE(most, held_limit + each) << factor;
    EXPECT_TRUE(file.writes.empty()) << factor;
    table_.in_transaction = false;
    EXPECT_TRUE(file.WriteDirtyBuffers(false));
    for (int32_t k = 1; k <= 400; ++k)
      EXPECT_EQ(file.FileItem(k), std::vector<uint8_t>(kItem, uint8_t(k * 7))) << factor << " " << k;
  }
  std::filesystem::remove_all(folder);
}

// Spilled items changed in order, backward, in two interleaved passes, or in order twice (the
// second pass spilling again to the places of the first): places of a block in one run, or
// not. Every item reads back its last image from the spill file, the journal's ranges name
// every changed item, and the write-back writes each one's last image.
TEST_F(BufferCacheTest, SpilledItemsInAnyOrderAreJournaledAndWrittenBack) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tavrix-spill-orders";
  const std::vector<std::string> orders = {"forward", "backward", "odd then even", "forward twice"};
  for (const std::string& order : orders) {
    TCountingFile file(engine_, table_, 2, 1);
    StartSpillingTransaction(file, 1100, 40, folder);
    std::vector<int32_t> numbers;
    for (int32_t k = 1; k <= 1100; ++k) numbers.push_back(order == "backward" ? 1101 - k : k);
    if (order == "odd then even")
      std::stable_partition(numbers.begin(), numbers.end(), [](int32_t k) { return k % 2 == 1; });
    if (order == "forward twice")
      for (const int32_t k : numbers) file.Dirty(k, uint8_t(k * 5));
    for (const int32_t k : numbers) file.Dirty(k, uint8_t(k * 3));
    EXPECT_GT(file.SpilledCount(), 900u) << order;
    for (int32_t k = 1; k <= 1100; ++k) {
      TBuffer* const buffer = file.Get(k);
      const bool same = std::all_of(buffer->Data().begin(), buffer->Data().end(),
                                    [&](uint8_t byte) { return byte == uint8_t(k * 3); });
      UnpinBuffer(buffer);
      ASSERT_TRUE(same) << order << " " << k;
    }
    EXPECT_EQ(file.DirtyRanges(), (std::vector<std::pair<uint64_t, uint64_t>>{{512, 1100 * kItem}})) << order;
    EXPECT_TRUE(file.writes.empty()) << order;
    table_.in_transaction = false;
    EXPECT_TRUE(file.WriteDirtyBuffers(false));
    for (int32_t k = 1; k <= 1100; ++k)
      ASSERT_EQ(file.FileItem(k), std::vector<uint8_t>(kItem, uint8_t(k * 3))) << order << " " << k;
  }
  std::filesystem::remove_all(folder);
}

// Items spilled in groups far apart, with none spilled between them (whole blocks of numbers,
// and in the larger file whole ranges of blocks): each is read back and written back, and the
// write-back's ranges skip the numbers between.
TEST_F(BufferCacheTest, SpilledItemsFarApartAreReadAndWrittenBack) {
  struct TLayout {
    int32_t items;
    std::vector<std::pair<int32_t, int32_t>> groups;  // first number, count
  };
  const std::vector<TLayout> layouts = {{6000, {{1, 300}, {2500, 1}, {5701, 300}}},
                                        {800300, {{1, 300}, {300000, 1}, {800001, 300}}}};
  for (const TLayout& layout : layouts) {
    SCOPED_TRACE(layout.items);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tavrix-spill-apart";
    TCountingFile file(engine_, table_, 2, 1);
    StartSpillingTransaction(file, layout.items, 40, folder);
    std::vector<int32_t> numbers;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const auto& [first, count] : layout.groups) {
      for (int32_t k = first; k < first + count; ++k) numbers.push_back(k);
      ranges.emplace_back(512 + uint64_t(first - 1) * kItem, uint64_t(count) * kItem);
    }
    for (const int32_t k : numbers) file.Dirty(k, uint8_t(k * 7));
    EXPECT_GT(file.SpilledCount(), 500u);
    for (const int32_t k : numbers) {
      TBuffer* const buffer = file.Get(k);
      const bool same = std::all_of(buffer->Data().begin(), buffer->Data().end(),
                                    [&](uint8_t byte) { return byte == uint8_t(k * 7); });
      UnpinBuffer(buffer);
      ASSERT_TRUE(same) << k;
    }
    EXPECT_EQ(file.DirtyRanges(), ranges);
    table_.in_transaction = false;
    EXPECT_TRUE(file.WriteDirtyBuffers(false));
    for (const int32_t k : numbers) ASSERT_EQ(file.FileItem(k), std::vector<uint8_t>(kItem, uint8_t(k * 7))) << k;
    for (const auto& [first, count] : layout.groups)
      for (const int32_t k : {first - 1, first + count})
        if (k >= 1 && k <= layout.items) {
          EXPECT_EQ(file.FileItem(k), std::vector<uint8_t>(kItem, uint8_t(k))) << k;
        }
    std::filesystem::remove_all(folder);
  }
}

}  // namespace
}  // namespace tavrix

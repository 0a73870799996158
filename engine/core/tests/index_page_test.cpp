// Index pages: packed forms of each compression mode against hand-made images, entry counts
// kept by UpdateEntryCompression, random pages that round-trip, capacities, and random page
// images that either load or fail with the index corruption error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_file.h"
#include "engine/core/index_file.h"
#include "engine/core/index_page.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/lib/error_codes.h"
#include "test_support/hex_text.h"

namespace tavrix {
namespace {

struct TPlainTable : TTableFileOwner {
  std::string GetDisplayName() const override { return "STOK"; }
};

// An index file that is never opened: pages only need its page size.
class IndexPageTest : public ::testing::Test {
 protected:
  void SetUp() override { engine_.Activate(TEngineActivation{}); }
  void UsePageSize(uint32_t page_size) { data_.InitHeader(0, 0, 0, false, {}, "", page_size, 512, 0); }
  std::unique_ptr<TPage> NewLeaf(uint16_t key_length, bool unique, uint8_t compression) {
    auto page = std::make_unique<TPage>(index_);
    page->Clear(kRawPageIndex);
    page->SetIndexProperties(key_length, unique, false, compression);
    page->SetPageType(pkRootLeaf);
    return page;
  }
  // Appends a key with its slot, keeping the compression counts.
  static void Append(TPage& page, const std::vector<uint8_t>& key, uint32_t slot) {
    int32_t q = page.GetKeyCount();
    page.InsertEntry(key.data(), q);
    page.SetEntryRef(q, slot);
    page.UpdateEntryCompression(q, true);
  }
  // The packed entry area as hex, up to `count` bytes.
  std::string PackedHex(TPage& page, size_t count) {
    std::vector<uint8_t> image(size_t(page.PageSize()));
    page.SaveToDiskImage(image.data());
    return testing::ToHex(image.data() + kPageHeaderSize, count);
  }
  std::unique_ptr<TPage> Reload(TPage& page) {
    std::vector<uint8_t> image(size_t(page.PageSize()));
    page.SaveToDiskImage(image.data());
    auto copy = std::make_unique<TPage>(index_);
    copy->Clear(kRawPageIndex);
    copy->SetIndexProperties(page.KeyLength(), page.Unique(), page.FullText(), page.Compression());
    copy->LoadFromDiskImage(image.data());
    return copy;
  }
  static std::vector<uint8_t> Key(std::string_view text) { return {text.begin(), text.end()}; }

  TDataEngine engine_;
  TPlainTable table_;
  TDataFile data_{engine_, table_};
  TIndexFile index_{engine_, table_, data_};
};

TEST_F(IndexPageTest, DuplicateBytesPackAndDeleteKeepsUsedSize) {
  UsePageSize(1024);
  auto page = NewLeaf(4, true, icDuplicateByte);
  Append(*page, Key("ABCD"), 1);
  Append(*page, Key("ABCE"), 2);
  Append(*page, Key("ABXY"), 3);
  EXPECT_EQ(page->GetUsedSize(), 9 + 6 + 7);
  EXPECT_EQ(PackedHex(*page, 23),
            "00" "41424344" "01000000" "03" "45" "02000000" "02" "5859" "03000000" "00");
  int32_t q = 2;
  page->UpdateEntryCompression(q, false);
  page->DeleteEntry(q);
  EXPECT_EQ(page->GetEntryPrefixCount(2), 2);
  const int32_t used = page->GetUsedSize();
  page->RecalcUsedSize();
  EXPECT_EQ(used, page->GetUsedSize());
  EXPECT_EQ(used, 9 + 7);
  auto copy = Reload(*page);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy->GetEntry(2)), 4), "ABXY");
}

TEST_F(IndexPageTest, TrailingBytesOfUniqueAndNonUniqueKeys) {
  UsePageSize(1024);
  auto unique = NewLeaf(4, true, icTrailingByte);
  Append(*unique, {0x41, 0x42, 0, 0}, 9);
  EXPECT_EQ(unique->GetUsedSize(), 7);
  EXPECT_EQ(PackedHex(*unique, 8), "02" "4142" "09000000" "00");
  auto copy = Reload(*unique);
  EXPECT_EQ(testing::ToHex(copy->GetEntry(1), 4), "41420000");

  // Non-unique: the zeros before the RecordID suffix count, the suffix is stored whole.
  auto multi = NewLeaf(8, false, icTrailingByte);
  Append(*multi, {0x41, 0, 0, 0, 0, 0, 0, 7}, 5);
  EXPECT_EQ(multi->GetEntryTrailCount(1), 3);
  EXPECT_EQ(PackedHex(*multi, 11), "03" "41" "00000007" "05000000" "00");
  EXPECT_EQ(testing::ToHex(Reload(*multi)->GetEntry(1), 8), "4100000000000007");
}

TEST_F(IndexPageTest, FullCompressionOfNonUniqueKeys) {
  UsePageSize(1024);
  auto page = NewLeaf(8, false, icFull);
  Append(*page, {0x41, 0x42, 0, 0, 1, 0, 0, 0}, 1);
  Append(*page, {0x41, 0x42, 0x43, 0, 2, 0, 0, 0}, 2);
  // Second entry: prefix 2, one zero before the suffix, then the suffix whole.
  EXPECT_EQ(page->GetEntryPrefixCount(2), 2);
  EXPECT_EQ(page->GetEntryTrailCount(2), 1);
  EXPECT_EQ(PackedHex(*page, 24),
            "00" "02" "4142" "01000000" "01000000" "02" "01" "43" "02000000" "02000000" "00");
  EXPECT_EQ(testing::ToHex(Reload(*page)->GetEntry(2), 8), "4142430002000000");
  EXPECT_EQ(page->GetUsedSize(), (8 - 0 - 2 + 6) + (8 - 2 - 1 + 6));
}

// Two keys whose first difference is at every place of every length (none: equal keys, whose
// references share their first byte: a read past the key would count it), appended in key order
// (told nothing, or a part or all of the bytes they share) and inserted: the same shared prefix
// (at most 254), used size and page.
TEST_F(IndexPageTest, AppendedEntriesShareThePrefixInsertsGive) {
  UsePageSize(4096);
  for (uint8_t compression : {uint8_t(icDuplicateByte), uint8_t(icTrailingByte), uint8_t(icFull)}) {
    for (bool unique : {true, false}) {
      for (int32_t length : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 23, 24, 25, 253, 254, 255, 261}) {
        for (int32_t differs = 0; differs <= length; ++differs) {
          std::vector<uint8_t> low(size_t(length), 0);
          for (int32_t i = 0; i < length; ++i) low[size_t(i)] = i % 5 == 4 ? 0 : uint8_t(0x41 + i % 23);
          std::vector<uint8_t> high = low;
          if (differs < length) {
            low[size_t(differs)] = 0x10;
            high[size_t(differs)] = 0x90;
            for (int32_t i = differs + 1; i < length; ++i) high[size_t(i)] = uint8_t(low[size_t(i)] ^ 0x55);
          }
          auto inserted = NewLeaf(uint16_t(length), unique, compression);
          Append(*inserted, low, 0x107);
          Append(*inserted, high, 0x207);
          for (int32_t known : {0, differs / 2, std::max(differs - 1, 0), differs}) {
            auto appended = NewLeaf(uint16_t(length), unique, compression);
            appended->AppendEntry(low.data(), 0x107, known);
            appended->AppendEntry(high.data(), 0x207, known);
            const std::string where = std::to_string(int(compression)) + (unique ? " unique L=" : " L=") +
                                      std::to_string(length) + " at " + std::to_string(differs) + " known " +
                                      std::to_string(known);
            ASSERT_EQ(appended->CommonPrefixLength(1, 2), std::min(differs, 254)) << where;
            if (compression != icTrailingByte) {
              ASSERT_EQ(appended->GetEntryPrefixCount(2), std::min(differs, 254)) << where;
            }
            ASSERT_EQ(appended->GetEntryTrailCount(2), inserted->GetEntryTrailCount(2)) << where;
            ASSERT_EQ(appended->GetUsedSize(), inserted->GetUsedSize()) << where;
            ASSERT_EQ(Reload(*appended)->GetUsedSize(), appended->GetUsedSize()) << where;
            const size_t packed = size_t(inserted->GetUsedSize()) + 1;
            ASSERT_EQ(PackedHex(*appended, packed), PackedHex(*inserted, packed)) << where;
          }
        }
      }
    }
  }
}

// A page filled by AppendEntries against one filled key by key while HasRoomForEntry: it stops
// at the same key, asks for no key it does not take (a merge's next key would be lost), and
// packs to the same image.
TEST_F(IndexPageTest, AppendedRunsStopWhereSingleAppendsDo) {
  std::mt19937 random(22);
  for (uint32_t page_size : {1024u, 4096u}) {
    UsePageSize(page_size);
    for (uint8_t compression = icNone; compression <= icFull; ++compression) {
      for (bool unique : {true, false}) {
        for (uint16_t length : {uint16_t(5), uint16_t(12), uint16_t(68), uint16_t(200)}) {
          // Keys in order, runs of them sharing all but their last 4 bytes (as a word's keys do).
          std::vector<std::vector<uint8_t>> keys;
          std::vector<int32_t> shared;
          std::vector<uint8_t> key(length, 0);
          while (keys.size() < 3000) {
            const size_t changed =
                random() % 3 == 0 ? random() % length : length - 1 - random() % std::min<size_t>(4, length);
            key[changed] = uint8_t(key[changed] + 1 + random() % 3);
            for (size_t i = changed + 1; i < length; ++i) key[i] = random() % 3 == 0 ? uint8_t(random()) : 0;
            keys.push_back(key);
            shared.push_back(int32_t(changed));
          }
          const std::string where = std::to_string(page_size) + " " + std::to_string(int(compression)) +
                                    (unique ? " unique L=" : " L=") + std::to_string(length);
          size_t start = 0;
          for (int page_number = 0; page_number < 3; ++page_number) {
            const uint64_t held_before = index_.HeldBytes();
            auto single = NewLeaf(length, unique, compression);
            size_t i = start;
            single->AppendEntry(keys[i].data(), uint32_t(i), 0);
            for (++i; i < keys.size() && single->HasRoomForEntry(); ++i)
              single->AppendEntry(keys[i].data(), uint32_t(i), shared[i]);
            const uint64_t held_single = index_.HeldBytes() - held_before;
            auto run = NewLeaf(length, unique, compression);
            std::vector<uint8_t> into = keys[start];
            run->AppendEntry(into.data(), uint32_t(start), 0);
            size_t asked = start + 1;
            const size_t end = run->AppendEntries(start + 1, keys.size(), into.data(),
                                                  [&](size_t k, uint8_t* at, int32_t& known) {
                                                    EXPECT_EQ(k, asked) << where;
                                                    ++asked;
                                                    std::memcpy(at, keys[k].data(), length);
                                                    known = shared[k];
                                                    return uint32_t(k);
                                                  });
            ASSERT_EQ(end, i) << where;
            ASSERT_EQ(asked, end) << where;
            ASSERT_LT(end, keys.size()) << where;
            ASSERT_EQ(run->GetKeyCount(), single->GetKeyCount()) << where;
            ASSERT_EQ(run->GetUsedSize(), single->GetUsedSize()) << where;
            ASSERT_FALSE(run->IsOverfull()) << where;
            // The buffer grew as the single appends grew it: the cache counts the same bytes.
            ASSERT_EQ(run->Size(), single->Size()) << where;
            ASSERT_EQ(index_.HeldBytes() - held_before - held_single, held_single) << where;
            ASSERT_EQ(PackedHex(*run, page_size - kPageHeaderSize), PackedHex(*single, page_size - kPageHeaderSize))
                << where;
            start = end;
          }
        }
      }
    }
  }
}

// A key source that fails part way through a run leaves the page with the entries before the
// failure, sized to them, as single appends of those keys leave it; a later run goes on from there.
TEST_F(IndexPageTest, ARunWhoseKeySourceThrowsKeepsTheEntriesBefore) {
  UsePageSize(4096);
  struct TSourceFailed {};
  for (uint8_t compression : {uint8_t(icNone), uint8_t(icFull)}) {
    const uint16_t length = 68;
    std::vector<std::vector<uint8_t>> keys;
    for (uint32_t i = 0; i < 200; ++i) {
      std::vector<uint8_t> key(length, 0);
      key[0] = uint8_t('A' + i / 40);
      key[length - 2] = uint8_t(i >> 8);
      key[length - 1] = uint8_t(i);
      keys.push_back(key);
    }
    // The first key after the page's first, a few in, and past the buffer's growths: it starts
    // at the item size and holds 52 entries of 78 bytes, then 104 (only the compressed leaf
    // takes more than 56).
    std::vector<size_t> failing_at = {1, 5, 17, 54};
    if (compression == icFull) failing_at.push_back(150);
    for (size_t failing : failing_at) {
      const std::string where = std::to_string(int(compression)) + " failing at " + std::to_string(failing);
      const uint64_t held_before = index_.HeldBytes();
      auto single = NewLeaf(length, false, compression);
      for (size_t i = 0; i < failing; ++i) single->AppendEntry(keys[i].data(), uint32_t(i), 0);
      const uint64_t held_single = index_.HeldBytes() - held_before;
      auto run = NewLeaf(length, false, compression);
      std::vector<uint8_t> into = keys[0];
      run->AppendEntry(into.data(), 0, 0);
      const auto source = [&](size_t fail_at) {
        return [&, fail_at](size_t k, uint8_t* at, int32_t&) {
          if (k == fail_at) throw TSourceFailed{};
          std::memcpy(at, keys[k].data(), length);
          return uint32_t(k);
        };
      };
      EXPECT_THROW(run->AppendEntries(1, keys.size(), into.data(), source(failing)), TSourceFailed) << where;
      ASSERT_EQ(run->GetKeyCount(), failing) << where;
      ASSERT_EQ(run->Size(), single->Size()) << where;
      // The buffer grew as the single appends grew it: the cache counts the same bytes.
      ASSERT_EQ(index_.HeldBytes() - held_before - held_single, held_single) << where;
      ASSERT_EQ(run->GetUsedSize(), single->GetUsedSize()) << where;
      ASSERT_EQ(PackedHex(*run, 4096 - kPageHeaderSize), PackedHex(*single, 4096 - kPageHeaderSize)) << where;
      // The run goes on from the failed key.
      const size_t end = run->AppendEntries(failing, keys.size(), into.data(), source(SIZE_MAX));
      for (size_t i = failing; i < end; ++i) single->AppendEntry(keys[i].data(), uint32_t(i), 0);
      ASSERT_EQ(run->GetKeyCount(), single->GetKeyCount()) << where;
      ASSERT_EQ(run->Size(), single->Size()) << where;
      ASSERT_EQ(PackedHex(*run, 4096 - kPageHeaderSize), PackedHex(*single, 4096 - kPageHeaderSize)) << where;
    }
  }
}

TEST_F(IndexPageTest, RandomPagesRoundTripInEveryMode) {
  std::mt19937 random(14);
  for (uint32_t page_size : {1024u, 4096u}) {
    UsePageSize(page_size);
    for (uint8_t compression = icNone; compression <= icFull; ++compression) {
      for (uint8_t kind : {uint8_t(pkLeaf), uint8_t(pkNode)}) {
        for (bool unique : {true, false}) {
          for (int round = 0; round < 5; ++round) {
            // Keys whose packed entries fit 32 bytes, 96 bytes, and longer ones.
            const uint16_t length = uint16_t(5 + random() % (round < 3 ? 40 : 120));
            auto page = NewLeaf(length, unique, compression);
            page->SetPageType(kind);
            page->SetNextPage(random());
            std::vector<uint8_t> key(length, 0);
            while (true) {
              // Keys in order, sharing prefixes and ending in runs of zeros.
              const size_t changed = random() % length;
              key[changed] = uint8_t(key[changed] + 1 + random() % 3);
              for (size_t i = changed + 1; i < length; ++i) key[i] = random() % 3 == 0 ? uint8_t(random()) : 0;
              Append(*page, key, random());
              if (kind == pkNode) page->SetEntryCount(page->GetKeyCount(), random());
              if (page->IsOverfull()) {
                int32_t last = page->GetKeyCount();
                page->UpdateEntryCompression(last, false);
                page->DeleteEntry(last);
                break;
              }
            }
            // The image ends in zeros right after the packed entries, and the reloaded page
            // saves the same image.
            std::vector<uint8_t> image(size_t{page_size}), again(size_t{page_size}, 0xA5);
            page->SaveToDiskImage(image.data());
            const size_t entries = compression == icNone || kind == pkNode
                                       ? size_t(page->GetKeyCount()) * (length + (kind == pkNode ? 8u : 4u))
                                       : size_t(page->GetUsedSize());
            ASSERT_LE(kPageHeaderSize + entries, image.size());
            EXPECT_TRUE(std::all_of(image.begin() + kPageHeaderSize + entries, image.end(),
                                    [](uint8_t b) { return b == 0; }))
                << int(compression) << " " << length;
            auto copy = Reload(*page);
            copy->SaveToDiskImage(again.data());
            EXPECT_EQ(image, again) << int(compression) << " " << length;
            ASSERT_EQ(copy->GetKeyCount(), page->GetKeyCount());
            ASSERT_EQ(copy->GetNextPage(), page->GetNextPage());
            ASSERT_EQ(copy->GetUsedSize(), page->GetUsedSize());
            // A node that keeps counts and a leaf without compression are held as read.
            EXPECT_EQ(copy->Packed(), kind == pkNode || compression == icNone);
            copy->Unpack();
            ASSERT_EQ(copy->Size(), page->Size());
            for (int32_t i = 1; i <= page->GetKeyCount(); ++i) {
              ASSERT_EQ(std::memcmp(copy->GetEntry(i), page->GetEntry(i), length), 0) << int(compression);
              ASSERT_EQ(copy->GetEntryRef(i), page->GetEntryRef(i));
              ASSERT_EQ(copy->GetEntryCount(i), page->GetEntryCount(i));
            }
            const int32_t used = page->GetUsedSize();
            page->RecalcUsedSize();
            ASSERT_EQ(used, page->GetUsedSize());
          }
        }
      }
    }
  }
}

TEST_F(IndexPageTest, CapacitiesOfNodesAndLeaves) {
  struct TRow {
    uint32_t page_size;
    uint16_t key_length;
    int32_t node, text_node, leaf;
  };
  for (const TRow& row : {TRow{1024, 21, 34, 40, 40}, TRow{4096, 21, 140, 163, 163}, TRow{16384, 21, 564, 654, 654},
                          TRow{4096, 5, 314, 453, 453}}) {
    UsePageSize(row.page_size);
    auto page = NewLeaf(row.key_length, true, icNone);
    EXPECT_EQ(page->MaxEntries(), row.leaf) << row.page_size;
    page->SetPageType(pkNode);
    EXPECT_EQ(page->MaxEntries(), row.node) << row.page_size;
    page->SetIndexProperties(row.key_length, true, true, icNone);
    EXPECT_EQ(page->MaxEntries(), row.text_node) << row.page_size;
  }
}

TEST_F(IndexPageTest, NodeCountsAndEntryMoves) {
  UsePageSize(1024);
  auto page = NewLeaf(4, true, icNone);
  page->SetPageType(pkNode);
  for (uint32_t i = 0; i < 4; ++i) {
    int32_t q = int32_t(i);
    page->InsertEntry(Key("K00" + std::to_string(i)).data(), q);
    page->SetEntryRef(q, 100 + i);
    page->SetEntryCount(q, 10 * (i + 1));
  }
  EXPECT_EQ(page->TotalCount(), 100u);
  EXPECT_EQ(page->CountBefore(3), 30u);
  page->IncEntryCount(1);
  EXPECT_EQ(page->GetEntryCount(1), 11u);
  int32_t q = 4;
  page->DeleteEntry(q);
  EXPECT_EQ(q, 3);
  EXPECT_EQ(page->GetEntryRef(3), 102u);
  EXPECT_EQ(EngineErrorCodeOf([&] { page->GetEntry(4); }), TAVRIX_INDEXCORRUPT);
  page->SetPageType(pkLeaf);
  EXPECT_EQ(page->GetEntryCount(2), 1u);
  EXPECT_EQ(page->CountBefore(3), 2u);
}

// A walk over the entries' references visits them in order; one whose visitor answers false
// ends there, whether the page is held packed or unpacked.
TEST_F(IndexPageTest, EntryWalksEndWhereTheVisitorSays) {
  UsePageSize(1024);
  auto page = NewLeaf(4, true, icNone);
  for (uint32_t i = 0; i < 6; ++i) Append(*page, Key("K00" + std::to_string(i)), 50 + i);
  const auto read = Reload(*page);
  ASSERT_TRUE(read->Packed());
  for (const TPage* walked : {page.get(), read.get()}) {
    std::vector<uint32_t> all;
    walked->ForEachEntryRef(2, 5, [&](uint32_t slot) { all.push_back(slot); });
    EXPECT_EQ(all, (std::vector<uint32_t>{51, 52, 53, 54}));
    std::vector<uint32_t> some;
    walked->ForEachEntryRef(2, 6, [&](uint32_t slot) {
      some.push_back(slot);
      return slot < 53;
    });
    EXPECT_EQ(some, (std::vector<uint32_t>{51, 52, 53}));
    int visits = 0;
    walked->ForEachEntryRef(4, 3, [&](uint32_t) { return ++visits > 0; });
    EXPECT_EQ(visits, 0);
    EXPECT_EQ(EngineErrorCodeOf([&] { walked->ForEachEntryRef(1, 7, [](uint32_t) { return false; }); }),
              TAVRIX_INDEXCORRUPT);
  }
}

TEST_F(IndexPageTest, RandomImagesLoadOrFailWithCorruption) {
  UsePageSize(1024);
  std::mt19937 random(1414);
  std::vector<uint8_t> image(1024);
  int loaded = 0;
  for (int round = 0; round < 4000; ++round) {
    for (auto& b : image) b = uint8_t(random());
    image[0] = uint8_t(random() % 6);
    // Small counts, so that some images are sound.
    image[1] = uint8_t(random() % 40);
    image[2] = 0;
    const uint8_t compression = uint8_t(round % 4);
    auto page = NewLeaf(uint16_t(1 + random() % 30), round % 3 == 0, compression);
    page->SetIndexProperties(page->KeyLength(), page->Unique(), round % 7 == 0, compression);
    const uint16_t code = EngineErrorCodeOf([&] { page->LoadFromDiskImage(image.data()); });
    ASSERT_TRUE(code == 0 || code == TAVRIX_INDEXCORRUPT) << code;
    if (code != 0) continue;
    ++loaded;
    std::vector<uint8_t> again(1024);
    const uint16_t save = EngineErrorCodeOf([&] { page->SaveToDiskImage(again.data()); });
    ASSERT_TRUE(save == 0 || save == TAVRIX_INDEXCORRUPT) << save;
  }
  EXPECT_GT(loaded, 0);
}

// The unpacked form as the first version made it: every entry zeroed, then filled from the
// packed area; empty when the area does not hold the entries.
std::optional<std::vector<uint8_t>> ReferenceUnpack(const uint8_t* image, size_t page_size, uint16_t length,
                                                    bool unique, bool full_text, uint8_t compression) {
  const uint8_t kind = image[0];
  const uint16_t count = uint16_t(image[1] | image[2] << 8);
  const bool node = kind == pkRootNode || kind == pkNode;
  const bool compressed = !node && compression >= icDuplicateByte && compression <= icFull;
  const size_t stride = size_t(length) + size_t(kPageEntryExtra);
  std::vector<uint8_t> out(count * stride, 0);
  size_t at = kPageHeaderSize;
  const auto take = [&](uint8_t* to, size_t n) {
    if (n > page_size - at) return false;
    std::memcpy(to, image + at, n);
    at += n;
    return true;
  };
  for (size_t i = 0; i < count; ++i) {
    uint8_t* entry = out.data() + i * stride;
    uint8_t* tail = entry + length;
    if (node) {
      if (!take(entry, length) || !take(tail, 4) || (!full_text && !take(tail + 4, 4))) return std::nullopt;
      continue;
    }
    if (!compressed) {
      if (!take(entry, length) || !take(tail, 4)) return std::nullopt;
      continue;
    }
    uint8_t p = 0, t = 0;
    if (compression != icTrailingByte && !take(&p, 1)) return std::nullopt;
    if (compression != icDuplicateByte && !take(&t, 1)) return std::nullopt;
    if (i == 0) p = 0;
    const bool apart = compression != icDuplicateByte && !unique && length - p >= 5;
    const int kept = length - p - t - (apart ? 4 : 0);
    if (kept < 0 || p > 254 || t > 254) return std::nullopt;
    if (p > 0) std::memcpy(entry, entry - stride, p);
    if (!take(entry + p, size_t(kept))) return std::nullopt;
    if (apart && !take(entry + length - 4, 4)) return std::nullopt;
    if (!take(tail, 4)) return std::nullopt;
    tail[8] = p;
    tail[9] = t;
  }
  return out;
}

// Sound and damaged images loaded into one page object after another (so each load finds the
// last one's bytes in the buffer) unpack to the bytes the zero-filling unpacking gave, or fail
// where it failed.
TEST_F(IndexPageTest, ReusedPagesUnpackAsTheZeroFilledForm) {
  std::mt19937 random(2718);
  for (uint32_t page_size : {1024u, 4096u}) {
    UsePageSize(page_size);
    auto loaded = NewLeaf(1, true, icNone);
    int sound = 0;
    for (int round = 0; round < 3000; ++round) {
      const uint8_t compression = uint8_t(random() % 4);
      const uint16_t length = uint16_t(1 + random() % 120);
      const bool unique = random() % 2 == 0;
      const bool full_text = random() % 5 == 0;
      std::vector<uint8_t> image(page_size, 0);
      if (round % 2 == 0) {
        // A sound page made through the entry operations.
        auto page = NewLeaf(length, unique, compression);
        page->SetIndexProperties(length, unique, full_text, compression);
        page->SetPageType(random() % 3 == 0 ? pkNode : pkLeaf);
        std::vector<uint8_t> key(length, 0);
        const int32_t wanted = int32_t(random() % 200);
        for (int32_t n = 0; n < wanted; ++n) {
          const size_t changed = random() % length;
          key[changed] = uint8_t(key[changed] + 1 + random() % 3);
          for (size_t i = changed + 1; i < length; ++i) key[i] = random() % 3 == 0 ? uint8_t(random()) : 0;
          Append(*page, key, random());
          if (page->IsNode()) page->SetEntryCount(page->GetKeyCount(), random());
          if (page->IsOverfull()) {
            int32_t last = page->GetKeyCount();
            page->UpdateEntryCompression(last, false);
            page->DeleteEntry(last);
            break;
          }
        }
        page->SaveToDiskImage(image.data());
      } else {
        for (auto& b : image) b = uint8_t(random());
        image[0] = uint8_t(random() % 4);
        image[1] = uint8_t(random() % 60);
        image[2] = 0;
      }
      loaded->SetIndexProperties(length, unique, full_text, compression);
      const auto expected = ReferenceUnpack(image.data(), page_size, length, unique, full_text, compression);
      const uint16_t code = EngineErrorCodeOf([&] { loaded->LoadFromDiskImage(image.data()); });
      ASSERT_EQ(code, expected ? 0 : TAVRIX_INDEXCORRUPT) << round;
      if (!expected) continue;
      ++sound;
      // Whole entries are held as read: every read answers as on the unpacked page, and the
      // page saves to the image it came from.
      const auto reads = [&] {
        std::vector<uint32_t> values;
        for (int32_t i = 1; i <= loaded->GetKeyCount(); ++i) {
          const uint8_t* key = std::as_const(*loaded).GetEntry(i);
          values.insert(values.end(), key, key + length);
          values.push_back(loaded->GetEntryRef(i));
          values.push_back(loaded->GetEntryCount(i));
          values.push_back(loaded->CountBefore(i));
          values.push_back(loaded->GetEntryPrefixCount(i));
          values.push_back(loaded->GetEntryTrailCount(i));
        }
        values.push_back(loaded->TotalCount());
        return values;
      };
      const std::vector<uint32_t> as_read = reads();
      if (loaded->Packed() && image[0] <= pkRootLeaf && round % 2 == 0) {
        std::vector<uint8_t> saved(page_size);
        loaded->SaveToDiskImage(saved.data());
        ASSERT_EQ(saved, image) << round;
      }
      loaded->Unpack();
      ASSERT_FALSE(loaded->Packed());
      ASSERT_EQ(reads(), as_read) << round;
      ASSERT_EQ(std::vector<uint8_t>(loaded->Data().begin(), loaded->Data().end()), *expected) << round;
    }
    EXPECT_GT(sound, 1500);
  }
}

// A page held as read takes inserts, deletes and new keys, references and counts in its packed
// form; an unpacked copy given the same changes saves the same image all along, and a change
// of kind unpacks it.
TEST_F(IndexPageTest, PagesHeldAsReadTakeEntryChangesPacked) {
  struct TRow {
    uint8_t kind;
    bool unique, full_text;
  };
  std::mt19937 random(4242);
  UsePageSize(1024);
  for (const TRow& row : {TRow{pkLeaf, true, false}, TRow{pkLeaf, false, false}, TRow{pkRootNode, true, false},
                          TRow{pkNode, false, false}, TRow{pkLeaf, false, true}}) {
    for (const uint16_t length : {uint16_t(4), uint16_t(29), uint16_t(100)}) {
      auto made = NewLeaf(length, row.unique, icNone);
      made->SetIndexProperties(length, row.unique, row.full_text, icNone);
      made->SetPageType(row.kind);
      const auto key = [&] {
        std::vector<uint8_t> bytes(length);
        for (auto& b : bytes) b = uint8_t(random() % 4);
        return bytes;
      };
      for (int i = 0; i < 3; ++i) Append(*made, key(), random());
      auto packed = Reload(*made);
      auto unpacked = Reload(*made);
      unpacked->Unpack();
      ASSERT_TRUE(packed->Packed());
      for (int step = 0; step < 400; ++step) {
        const int32_t count = packed->GetKeyCount();
        const uint32_t what = random() % 5;
        const int32_t at = count > 0 ? int32_t(1 + random() % uint32_t(count)) : 0;
        const uint32_t value = random();
        for (TPage* page : {packed.get(), unpacked.get()}) {
          if ((what <= 1 && page->HasRoomForEntry()) || count == 0) {
            int32_t q = int32_t(value % uint32_t(count + 1));
            const auto k = std::vector<uint8_t>(length, uint8_t(value));
            page->InsertEntry(k.data(), q);
            page->SetEntryRef(q, value);
            page->SetEntryCount(q, value / 3);
            page->UpdateEntryCompression(q, true);
          } else if (what == 2) {
            int32_t q = at;
            page->UpdateEntryCompression(q, false);
            page->DeleteEntry(q);
          } else if (what == 3) {
            page->SetEntryRef(at, value);
            page->IncEntryCount(at);
          } else {
            page->SetEntryKey(at, std::vector<uint8_t>(length, uint8_t(value >> 8)).data());
            page->SetEntryCount(at, value);
          }
        }
        ASSERT_TRUE(packed->Packed()) << step;
        ASSERT_FALSE(packed->IsOverfull());
        std::vector<uint8_t> image(1024, 0xA5), expected(1024, 0x5A);
        packed->SaveToDiskImage(image.data());
        unpacked->SaveToDiskImage(expected.data());
        ASSERT_EQ(image, expected) << int(row.kind) << " " << length << " " << step;
        ASSERT_EQ(packed->GetKeyCount(), unpacked->GetKeyCount());
        ASSERT_EQ(packed->TotalCount(), unpacked->TotalCount());
      }
      // Reading a page back gives the same entries whichever form made it.
      auto again = Reload(*packed);
      std::vector<uint8_t> image(1024), expected(1024);
      again->SaveToDiskImage(image.data());
      unpacked->SaveToDiskImage(expected.data());
      EXPECT_EQ(image, expected);
      packed->SetPageType(packed->IsNode() ? pkLeaf : pkNode);
      EXPECT_FALSE(packed->Packed());
    }
  }
}

// Pages whose packed entries end at the image's last byte, for entries just under, at and over
// the packing's 32- and 96-byte moves and for the largest key a page holds, at every count from
// none to full: the image is zero after the entries, the page loaded from it (held as read, or
// unpacked) gives the unpacked bytes the reference gives, after an unpack in place too, and
// saves the same image.
TEST_F(IndexPageTest, FullPagesPackToTheLastByteAndUnpackInPlace) {
  struct TRow {
    uint8_t kind;
    uint8_t compression;
    int32_t packed;  // one entry's packed bytes
    int32_t count;   // entries that fill the page
  };
  // Unique keys whose first bytes differ and with no zero byte: no shared prefix, no trailing
  // count, so a compressed leaf's entry packs to L + 5 (L + 6 with both counts).
  const auto extra = [](const TRow& row) {
    if (row.kind == pkNode) return 8;
    return row.compression == icNone ? 4 : row.compression == icFull ? 6 : 5;
  };
  std::vector<TRow> rows;
  for (uint8_t kind : {uint8_t(pkLeaf), uint8_t(pkNode)}) {
    for (uint8_t compression = icNone; compression <= icFull; ++compression) {
      if (kind == pkNode && compression != icNone) continue;
      for (int32_t packed : {31, 32, 33, 95, 96, 97}) rows.push_back({kind, compression, packed, 7});
      rows.push_back({kind, compression, 1011, 1});  // the largest key of a 1024-byte page
    }
  }
  for (const TRow& row : rows) {
    const uint16_t length = uint16_t(row.packed - extra(row));
    const uint32_t page_size = kPageHeaderSize + uint32_t(row.packed * row.count);
    UsePageSize(page_size);
    auto page = NewLeaf(length, true, row.compression);
    page->SetPageType(row.kind);
    const std::string where = std::to_string(int(row.kind)) + "/" + std::to_string(int(row.compression)) +
                              " L=" + std::to_string(length);
    for (int32_t count = 0; count <= row.count; ++count) {
      if (count > 0) {
        std::vector<uint8_t> key(length, uint8_t(0x30 + count));
        key[0] = uint8_t(count);
        key[length - 1] = uint8_t(0xF0 + count);
        Append(*page, key, 0x01020300u + uint32_t(count));
        if (row.kind == pkNode) page->SetEntryCount(count, 0x0A0B0C00u + uint32_t(count));
      }
      ASSERT_FALSE(page->IsOverfull()) << where;
      // Exactly the page's bytes: a move past the image's end is a heap overflow.
      std::vector<uint8_t> image(page_size, 0xA5);
      page->SaveToDiskImage(image.data());
      const size_t end = kPageHeaderSize + size_t(count * row.packed);
      ASSERT_TRUE(std::all_of(image.begin() + std::ptrdiff_t(end), image.end(), [](uint8_t b) { return b == 0; }))
          << where << " count " << count;
      const auto expected = ReferenceUnpack(image.data(), page_size, length, true, false, row.compression);
      ASSERT_TRUE(expected) << where;
      auto copy = Reload(*page);
      EXPECT_EQ(copy->Packed(), row.kind == pkNode || row.compression == icNone) << where;
      copy->Unpack();
      ASSERT_EQ(std::vector<uint8_t>(copy->Data().begin(), copy->Data().end()), *expected)
          << where << " count " << count;
      std::vector<uint8_t> again(page_size, 0x5A);
      copy->SaveToDiskImage(again.data());
      ASSERT_EQ(again, image) << where << " count " << count;
    }
    EXPECT_FALSE(page->HasRoomForEntry()) << where;
  }
}

// Compressed leaves whose entries keep only a few key bytes (a word's keys differing in their
// last bytes), each saved into a page that ends right after its last entry and a buffer that
// goes on past it: the image reads back as the page's entries by the reference, and no byte
// after the page is written.
TEST_F(IndexPageTest, CompressedLeavesOfShortEntriesPackWithinThePage) {
  std::mt19937 random(31);
  for (uint8_t compression : {uint8_t(icDuplicateByte), uint8_t(icTrailingByte), uint8_t(icFull)}) {
    for (bool unique : {true, false}) {
      for (uint16_t length : {uint16_t(6), uint16_t(20), uint16_t(27), uint16_t(68), uint16_t(91), uint16_t(130)}) {
        for (size_t differing : {size_t(1), size_t(3), size_t(12), size_t(16), size_t(17)}) {
          UsePageSize(4096);
          auto page = NewLeaf(length, unique, compression);
          std::vector<uint8_t> key(length, 0);
          for (size_t i = 0; i + 1 < length; ++i) key[i] = i % 4 == 3 ? 0 : uint8_t(0x41 + i % 26);
          const size_t first_changed = length > differing ? length - differing : 0;
          while (page->HasRoomForEntry()) {
            const size_t changed = first_changed + random() % (length - first_changed);
            key[changed] = uint8_t(key[changed] + 1);
            for (size_t i = changed + 1; i < length; ++i) key[i] = random() % 2 == 0 ? uint8_t(random()) : 0;
            page->AppendEntry(key.data(), uint32_t(random()), int32_t(first_changed));
          }
          const std::string where = std::to_string(int(compression)) + (unique ? " unique L=" : " L=") +
                                    std::to_string(length) + " differing " + std::to_string(differing);
          const size_t page_size = kPageHeaderSize + size_t(page->GetUsedSize());
          UsePageSize(uint32_t(page_size));
          std::vector<uint8_t> image(page_size + 128, 0xA5);
          page->SaveToDiskImage(image.data());
          ASSERT_TRUE(std::all_of(image.begin() + std::ptrdiff_t(page_size), image.end(),
                                  [](uint8_t b) { return b == 0xA5; }))
              << where;
          const auto expected = ReferenceUnpack(image.data(), page_size, length, unique, false, compression);
          ASSERT_TRUE(expected) << where;
          ASSERT_EQ(std::vector<uint8_t>(page->Data().begin(), page->Data().end()), *expected) << where;
        }
      }
    }
  }
}

// A page image: kind, count and the packed entry bytes after the header.
std::vector<uint8_t> PageImage(size_t page_size, uint8_t kind, uint16_t count, const std::vector<uint8_t>& entries) {
  std::vector<uint8_t> image(page_size, 0);
  image[0] = kind;
  image[1] = uint8_t(count);
  image[2] = uint8_t(count >> 8);
  std::copy(entries.begin(), entries.end(), image.begin() + kPageHeaderSize);
  return image;
}

// A page that fails to load, into a buffer that held a larger page's bytes, keeps none of them
// nor any unset byte: every use of an entry and every save fails with the corruption error.
TEST_F(IndexPageTest, DamagedPagesLeaveNoEntriesBehind) {
  UsePageSize(4096);
  constexpr uint16_t kLength = 20;
  std::vector<uint8_t> plain;  // 150 entries: 20 key bytes of 0xAB and a reference
  for (int i = 0; i < 150; ++i) {
    plain.insert(plain.end(), kLength, uint8_t(0xAB));
    plain.insert(plain.end(), {uint8_t(i), 0, 0, 0});
  }
  // A compressed leaf of 100 entries whose second asks for more blank bytes than its key has.
  std::vector<uint8_t> compressed = {0, 0};
  compressed.insert(compressed.end(), kLength, uint8_t(0x41));
  compressed.insert(compressed.end(), {1, 0, 0, 0, 0, 30});
  struct TCase {
    const char* name;
    uint8_t kind;
    uint8_t compression;
    uint16_t count;
    std::vector<uint8_t> entries;
  };
  const std::vector<TCase> cases = {
      {"compressed leaf, damaged midway", pkLeaf, icFull, 100, compressed},
      {"node, more entries than the page holds", pkNode, icNone, 400, plain},
      {"plain leaf, more entries than the page holds", pkLeaf, icNone, 400, plain},
  };
  for (const TCase& c : cases) {
    auto page = NewLeaf(kLength, false, icNone);
    page->LoadFromDiskImage(PageImage(4096, pkLeaf, 150, plain).data());
    page->LoadFromDiskImage(PageImage(4096, pkLeaf, 2, plain).data());
    ASSERT_EQ(page->GetKeyCount(), 2) << c.name;
    page->SetIndexProperties(kLength, false, false, c.compression);
    const auto image = PageImage(4096, c.kind, c.count, c.entries);
    EXPECT_EQ(EngineErrorCodeOf([&] { page->LoadFromDiskImage(image.data()); }), TAVRIX_INDEXCORRUPT) << c.name;
    for (uint8_t b : page->Data()) ASSERT_EQ(b, 0) << c.name;
    EXPECT_EQ(EngineErrorCodeOf([&] { page->GetEntry(1); }), TAVRIX_INDEXCORRUPT) << c.name;
    EXPECT_EQ(EngineErrorCodeOf([&] { page->CountBefore(2); }), c.kind == pkNode ? TAVRIX_INDEXCORRUPT : 0) << c.name;
    std::vector<uint8_t> saved(4096);
    page->SetDirty();
    EXPECT_EQ(EngineErrorCodeOf([&] { page->SaveToDiskImage(saved.data()); }), TAVRIX_INDEXCORRUPT) << c.name;
  }
}

// A damaged entry count with a damaged key length near the largest one: the unpacked size
// does not fit 32 bits, which must fail as corruption, not size the buffer wrongly (the four
// entries that fit the page would be unpacked past the buffer).
TEST_F(IndexPageTest, CountsPastTheUnpackedSizeLimitFail) {
  constexpr uint32_t kPageSize = 129600;
  UsePageSize(kPageSize);
  constexpr uint16_t kLength = 32767;
  std::vector<uint8_t> entries = {0, 0};  // the first entry whole: kept bytes, suffix, reference
  entries.insert(entries.end(), size_t(kLength), uint8_t(0x41));
  entries.insert(entries.end(), 4, uint8_t(1));
  for (int i = 0; i < 3; ++i) {  // then the longest prefix and blank counts
    entries.insert(entries.end(), {254, 254});
    entries.insert(entries.end(), size_t(kLength - 254 - 254), uint8_t(0x42));
    entries.insert(entries.end(), 4, uint8_t(2));
  }
  for (uint16_t count : {uint16_t(65535), uint16_t(65520)}) {
    auto page = std::make_unique<TPage>(index_);
    page->Clear(kRawPageIndex);
    page->SetIndexProperties(kLength, false, false, icFull);
    const auto image = PageImage(kPageSize, pkLeaf, count, entries);
    EXPECT_EQ(EngineErrorCodeOf([&] { page->LoadFromDiskImage(image.data()); }), TAVRIX_INDEXCORRUPT) << count;
    EXPECT_EQ(page->Size(), 0) << count;
  }
}

// Pages of whole entries, sound and then damaged in their header and bytes, are held as read
// or refused; one held as read answers every read within its entries, and a change made to it
// afterwards (an insert, a count, a delete) keeps within the page as on an unpacked one.
TEST_F(IndexPageTest, DamagedPagesHeldAsReadStayWithinTheirEntries) {
  std::mt19937 random(4711);
  UsePageSize(1024);
  auto loaded = NewLeaf(1, true, icNone);
  int held = 0;
  for (int round = 0; round < 4000; ++round) {
    const uint16_t length = uint16_t(1 + random() % 120);
    const bool unique = random() % 2 == 0;
    const bool full_text = random() % 5 == 0;
    auto page = NewLeaf(length, unique, icNone);
    page->SetIndexProperties(length, unique, full_text, icNone);
    page->SetPageType(random() % 2 == 0 ? pkNode : pkLeaf);
    std::vector<uint8_t> key(length, 0);
    for (int32_t n = int32_t(random() % 40); n > 0 && page->HasRoomForEntry(); --n) {
      key[random() % length] = uint8_t(random());
      Append(*page, key, random());
      if (page->IsNode()) page->SetEntryCount(page->GetKeyCount(), random());
    }
    std::vector<uint8_t> image(1024, 0);
    page->SaveToDiskImage(image.data());
    // Damage: another kind, another count, bytes changed anywhere.
    if (random() % 2 == 0) image[0] = uint8_t(random() % 4);
    if (random() % 2 == 0) StoreLE16(image.data() + 1, uint16_t(random() % 1200));
    for (int n = int(random() % 8); n > 0; --n) image[random() % image.size()] = uint8_t(random());
    loaded->SetIndexProperties(length, unique, full_text, uint8_t(random() % 2 == 0 ? long(icNone) : random() % 4));
    if (EngineErrorCodeOf([&] { loaded->LoadFromDiskImage(image.data()); }) != 0) continue;
    if (loaded->Packed()) ++held;
    const int32_t count = loaded->GetKeyCount();
    uint64_t sum = loaded->TotalCount() + loaded->CountBefore(count + 1);
    loaded->ForEachEntryRef(1, count, [&](uint32_t reference) { sum += reference; });
    for (int32_t i = 1; i <= count; ++i) {
      sum += std::as_const(*loaded).GetEntry(i)[length - 1] + loaded->GetEntryRef(i) + loaded->GetEntryCount(i);
      sum += uint64_t(loaded->CommonPrefixLength(i - 1, i) + loaded->TrailingBlankCount(i, 0) +
                      loaded->PackedEntrySize(i) + loaded->GetEntryPrefixCount(i));
    }
    EXPECT_EQ(EngineErrorCodeOf([&] { loaded->GetEntry(count + 1); }), TAVRIX_INDEXCORRUPT);
    std::vector<uint8_t> saved(1024);
    EngineErrorCodeOf([&] {
      int32_t q = int32_t(random() % (count + 1));
      loaded->InsertEntry(key.data(), q);
      loaded->SetEntryRef(q, uint32_t(sum));
      loaded->IncEntryCount(q);
      loaded->UpdateEntryCompression(q, true);
      loaded->DeleteEntry(q);
      loaded->RecalcUsedSize();
      loaded->SaveToDiskImage(saved.data());
    });
  }
  EXPECT_GT(held, 1000);
}

}  // namespace
}  // namespace tavrix

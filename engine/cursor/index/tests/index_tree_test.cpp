// The B+-tree on a real index file: splits, new roots, separator upkeep, merges,
// redistribution, emptied leaves and root collapse on small hand-made trees; the in-page
// searches, range and read-ahead walks, the verifying walks, refused reads and the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/tests/engine_error_helpers.h"
#include "engine/cursor/index/tests/index_tree_helpers.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

class IndexTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { engine_.Activate(TEngineActivation{}); }
  void TearDown() override {
    if (index_) {
      EXPECT_EQ(index_->pages.PinnedPages(), 0);
    }
  }

  // Key lengths for exact capacities on 1,024-byte pages (1,011 data bytes): 240 gives leaves
  // and nodes of 4 entries, 92 gives 10.
  void Make(int32_t key_length, bool unique = true, uint8_t compression = icNone, uint32_t page_size = 1024) {
    if (index_) {
      EXPECT_EQ(index_->pages.PinnedPages(), 0);
    }
    index_.reset();
    const std::string folder = folder_.Path() + "/" + std::to_string(++tables_);
    std::filesystem::create_directories(folder);
    index_ = std::make_unique<TByteKeyIndex>(engine_, folder, page_size, key_length, unique, compression, 100000);
  }
  TIndexTree& Tree() { return index_->tree; }
  TIndexFilePages& Pages() { return index_->pages; }
  int32_t KeyLength() const { return index_->description.GetKeySize(); }

  // Key n: has-value byte, n big-endian, zeros.
  TKeyBytes Key(uint32_t n) const {
    TKeyBytes key(size_t(index_->description.GetKeySize()), 0);
    key[0] = 1;
    for (int i = 0; i < 4; ++i) key[size_t(1 + i)] = uint8_t(n >> (24 - 8 * i));
    return key;
  }
  static uint32_t SlotOf(uint32_t n) { return n + 1000; }
  void Insert(std::initializer_list<uint32_t> ns) {
    for (uint32_t n : ns) Tree().InsertKey(Key(n).data(), SlotOf(n));
  }
  void Insert(uint32_t from, uint32_t to) {
    for (uint32_t n = from; n <= to; ++n) Tree().InsertKey(Key(n).data(), SlotOf(n));
  }
  void Delete(uint32_t n) { Tree().DeleteKey(Key(n).data()); }

  TPageRef Read(uint32_t page) {
    TPageRef ref(Pages());
    EXPECT_TRUE(Pages().ReadIndexPage(page, ref.Out()));
    return ref;
  }
  uint32_t Root() { return Pages().GetIndexRootPage(); }
  // The numbers keyed by the entries of a page.
  std::vector<uint32_t> Numbers(uint32_t page) {
    TPageRef ref = Read(page);
    std::vector<uint32_t> numbers;
    for (int32_t i = 1; i <= ref->GetKeyCount(); ++i) {
      const uint8_t* key = ref->GetEntry(i);
      numbers.push_back(uint32_t(key[1]) << 24 | uint32_t(key[2]) << 16 | uint32_t(key[3]) << 8 | key[4]);
    }
    return numbers;
  }
  std::vector<uint32_t> Counts(uint32_t page) {
    TPageRef ref = Read(page);
    std::vector<uint32_t> counts;
    for (int32_t i = 1; i <= ref->GetKeyCount(); ++i) counts.push_back(ref->GetEntryCount(i));
    return counts;
  }
  uint32_t Child(uint32_t page, int32_t entry) { return Read(page)->GetEntryRef(entry); }
  uint8_t Kind(uint32_t page) { return Read(page)->GetPageType(); }
  TTreeContents Contents() {
    TTreeContents contents;
    EXPECT_TRUE(ReadWholeTree(Pages(), index_->description, contents));
    EXPECT_TRUE(Root() == 0 || Tree().VerifyIndexPage(Root(), nullptr, uint32_t(contents.keys.size())));
    return contents;
  }
  std::vector<uint32_t> LeafNumbers() {
    std::vector<uint32_t> numbers;
    for (const TKeyBytes& key : Contents().keys)
      numbers.push_back(uint32_t(key[1]) << 24 | uint32_t(key[2]) << 16 | uint32_t(key[3]) << 8 | key[4]);
    return numbers;
  }

  // Hand-made pages: a leaf of keys, a node over child pages, a level linked in order.
  uint32_t MakeLeaf(std::vector<uint32_t> ns) {
    TPageRef page(Pages());
    Pages().AllocateIndexPage(page.Out());
    page->SetPageType(pkLeaf);
    for (uint32_t n : ns) {
      int32_t q = page->GetKeyCount();
      page->InsertEntry(Key(n).data(), q);
      page->SetEntryRef(q, SlotOf(n));
      page->UpdateEntryCompression(q, true);
    }
    return uint32_t(page->Number());
  }
  uint32_t MakeNode(std::vector<uint32_t> children) {
    TPageRef page(Pages());
    Pages().AllocateIndexPage(page.Out());
    page->SetPageType(pkNode);
    for (uint32_t child : children) {
      TPageRef below = Read(child);
      int32_t q = page->GetKeyCount();
      page->InsertEntry(below->GetEntry(1), q);
      page->SetEntryRef(q, child);
      page->SetEntryCount(q, below->TotalCount());
    }
    return uint32_t(page->Number());
  }
  void LinkLevel(std::vector<uint32_t> level) {
    for (size_t i = 0; i < level.size(); ++i) {
      TPageRef page = Read(level[i]);
      page->SetPrevPage(i == 0 ? 0 : level[i - 1]);
      page->SetNextPage(i + 1 == level.size() ? 0 : level[i + 1]);
    }
  }
  void MakeRoot(uint32_t page) {
    TPageRef ref = Read(page);
    ref->SetPageType(ref->IsLeaf() ? pkRootLeaf : pkRootNode);
    Pages().SetIndexRootPage(page);
  }
  // Leaves of one key each (first, first + 1, ...), grouped under nodes of the given sizes,
  // under one root.
  std::vector<uint32_t> MakeTwoLevelTree(std::vector<int> group_sizes) {
    std::vector<uint32_t> leaves;
    std::vector<uint32_t> nodes;
    uint32_t n = 1;
    for (int size : group_sizes) {
      std::vector<uint32_t> children;
      for (int i = 0; i < size; ++i, ++n) children.push_back(MakeLeaf({n * 10}));
      leaves.insert(leaves.end(), children.begin(), children.end());
      nodes.push_back(MakeNode(children));
    }
    LinkLevel(leaves);
    LinkLevel(nodes);
    MakeRoot(MakeNode(nodes));
    return nodes;
  }

  TDataEngine engine_;
  testing::TempFolder folder_;
  std::unique_ptr<TByteKeyIndex> index_;
  int tables_ = 0;
};

TEST_F(IndexTreeTest, FirstKeyMakesARootLeafAndTheFifthSplitsIt) {
  Make(240);
  TPage* page = reinterpret_cast<TPage*>(1);
  bool retry = true;
  EXPECT_FALSE(Tree().ReadRootPage(page, retry));
  EXPECT_EQ(page, nullptr);
  EXPECT_FALSE(retry);

  Insert({30});
  ASSERT_NE(Root(), 0u);
  EXPECT_EQ(Kind(Root()), pkRootLeaf);
  Insert({10, 40, 20});
  EXPECT_EQ(Numbers(Root()), (std::vector<uint32_t>{10, 20, 30, 40}));
  Insert({50});
  // Capacity 4: three stay on the left, two go right, and a new root holds both first keys.
  EXPECT_EQ(Kind(Root()), pkRootNode);
  EXPECT_EQ(Numbers(Root()), (std::vector<uint32_t>{10, 40}));
  EXPECT_EQ(Counts(Root()), (std::vector<uint32_t>{3, 2}));
  EXPECT_EQ(Numbers(Child(Root(), 1)), (std::vector<uint32_t>{10, 20, 30}));
  EXPECT_EQ(Numbers(Child(Root(), 2)), (std::vector<uint32_t>{40, 50}));
  EXPECT_EQ(Kind(Child(Root(), 1)), pkLeaf);
  EXPECT_EQ(Contents().height, 2);
}

TEST_F(IndexTreeTest, ALowestKeyRewritesTheFirstSeparatorOnEveryLevel) {
  Make(240);
  Insert(10, 60);
  ASSERT_GE(Contents().height, 3);
  Insert({1});
  int levels = 0;
  for (uint32_t page = Root(); page != 0; ++levels) {
    EXPECT_EQ(Numbers(page).front(), 1u) << "level " << levels + 1;
    page = Read(page)->IsNode() ? Child(page, 1) : 0;
  }
  EXPECT_EQ(levels, Contents().height);
  EXPECT_EQ(LeafNumbers().size(), 52u);
}

TEST_F(IndexTreeTest, DeletingAFirstKeyRewritesSeparatorsUpToTheFirstNonFirstChild) {
  Make(240);
  Insert(10, 60);
  ASSERT_GE(Contents().height, 3);
  // Down the first children of the root's second child to a leaf.
  std::vector<uint32_t> path = {Child(Root(), 2)};
  while (Read(path.back())->IsNode()) path.push_back(Child(path.back(), 1));
  const std::vector<uint32_t> leaf = Numbers(path.back());
  ASSERT_GE(leaf.size(), 2u);
  const std::vector<uint32_t> root_before = Numbers(Root());
  Delete(leaf[0]);
  for (uint32_t page : path) EXPECT_EQ(Numbers(page).front(), leaf[1]) << page;
  EXPECT_EQ(Numbers(Root())[1], leaf[1]);
  EXPECT_EQ(Numbers(Root())[0], root_before[0]);
  Contents();
}

TEST_F(IndexTreeTest, LastKeyFreesTheOnlyPageAndAnOnlyChildBecomesTheRoot) {
  Make(240);
  Insert({10});
  Delete(10);
  EXPECT_EQ(Root(), 0u);
  EXPECT_EQ(index_->FreePageCount(), index_->PageCount());

  Insert(1, 5);
  ASSERT_EQ(Kind(Root()), pkRootNode);
  const uint32_t left = Child(Root(), 1);
  Delete(4);
  Delete(5);
  // The emptied right leaf goes, and the root node with one child hands over to it.
  EXPECT_EQ(Root(), left);
  EXPECT_EQ(Kind(left), pkRootLeaf);
  EXPECT_EQ(Read(left)->GetNextPage(), 0u);
  EXPECT_EQ(index_->FreePageCount(), index_->PageCount() - 1);
  EXPECT_EQ(LeafNumbers(), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(IndexTreeTest, LeavesAreNeverMerged) {
  Make(240);
  Insert(1, 5);  // leaves 1 2 3 | 4 5
  Delete(2);
  Delete(3);
  Delete(5);
  const TTreeContents contents = Contents();
  EXPECT_EQ(contents.height, 2);
  EXPECT_EQ(Numbers(Child(Root(), 1)), (std::vector<uint32_t>{1}));
  EXPECT_EQ(Numbers(Child(Root(), 2)), (std::vector<uint32_t>{4}));
}

TEST_F(IndexTreeTest, UnderfullNodeMergesOrBorrowsFromItsPriorSibling) {
  Make(92);  // nodes of 10: fewer than 5 entries is underfull
  // Prior sibling of 5 entries: 4 + 5 < 10, so the nodes merge and the root collapses.
  {
    const std::vector<uint32_t> nodes = MakeTwoLevelTree({5, 5});
    Delete(70);
    EXPECT_EQ(Root(), nodes[0]);
    EXPECT_EQ(Kind(nodes[0]), pkRootNode);
    EXPECT_EQ(Numbers(nodes[0]), (std::vector<uint32_t>{10, 20, 30, 40, 50, 60, 80, 90, 100}));
    EXPECT_EQ(LeafNumbers().size(), 9u);
  }
  // Prior sibling of 6: the ten entries are shared 5 and 5.
  Make(92);
  {
    const std::vector<uint32_t> nodes = MakeTwoLevelTree({6, 5});
    Delete(100);
    EXPECT_EQ(Numbers(nodes[0]), (std::vector<uint32_t>{10, 20, 30, 40, 50}));
    EXPECT_EQ(Numbers(nodes[1]), (std::vector<uint32_t>{60, 70, 80, 90, 110}));
    EXPECT_EQ(Numbers(Root()), (std::vector<uint32_t>{10, 60}));
    EXPECT_EQ(Counts(Root()), (std::vector<uint32_t>{5, 5}));
    Contents();
  }
}

TEST_F(IndexTreeTest, UnderfullFirstChildMergesOrBorrowsFromItsNextSibling) {
  Make(92);
  {
    const std::vector<uint32_t> nodes = MakeTwoLevelTree({5, 5, 5});
    Delete(10);  // the first node drops to 4 and goes into the second
    EXPECT_EQ(Numbers(Root()), (std::vector<uint32_t>{20, 110}));
    EXPECT_EQ(Counts(Root()), (std::vector<uint32_t>{9, 5}));
    EXPECT_EQ(Child(Root(), 1), nodes[1]);
    EXPECT_EQ(Read(nodes[1])->GetPrevPage(), 0u);
    Contents();
  }
  Make(92);
  {
    const std::vector<uint32_t> nodes = MakeTwoLevelTree({5, 6});
    Delete(30);  // 4 + 6: shared 5 and 5
    EXPECT_EQ(Numbers(nodes[0]), (std::vector<uint32_t>{10, 20, 40, 50, 60}));
    EXPECT_EQ(Numbers(nodes[1]), (std::vector<uint32_t>{70, 80, 90, 100, 110}));
    EXPECT_EQ(Counts(Root()), (std::vector<uint32_t>{5, 5}));
    Contents();
  }
}

// A compressed leaf splits by count, then by packed size: keys of one letter and zeros pack
// into 88 bytes, keys full of bytes into 342, and 1,011 bytes fit a page.
TEST_F(IndexTreeTest, CompressedLeafSplitsByPackedSize) {
  const auto letter_key = [&](char letter, bool full) {
    TKeyBytes key(size_t(KeyLength()), full ? 0x55 : 0);
    key[0] = 1;
    key[1] = uint8_t(letter);
    return key;
  };
  const auto leaf_letters = [&](uint32_t page) {
    std::string letters;
    TPageRef ref = Read(page);
    for (int32_t i = 1; i <= ref->GetKeyCount(); ++i) letters += char(ref->GetEntry(i)[1]);
    EXPECT_LE(ref->GetUsedSize(), 1011);
    return letters;
  };
  struct TCase {
    std::string inserted;  // lower case: a short key; upper case: a full one
    std::string left, right;
  };
  for (const TCase& c : {TCase{"abcXYZ", "ABCX", "YZ"}, TCase{"ABxyzC", "AB", "CXYZ"}}) {
    Make(MaxKeyLength(1024, true), true, icFull);
    for (char letter : c.inserted) {
      const TKeyBytes key = letter_key(char(std::toupper(letter)), std::isupper(letter) != 0);
      Tree().InsertKey(key.data(), uint32_t(letter));
    }
    ASSERT_EQ(Kind(Root()), pkRootNode) << c.inserted;
    EXPECT_EQ(leaf_letters(Child(Root(), 1)), c.left) << c.inserted;
    EXPECT_EQ(leaf_letters(Child(Root(), 2)), c.right) << c.inserted;
    EXPECT_EQ(Contents().keys.size(), 6u);
    index_->Reopen();
    EXPECT_EQ(leaf_letters(Child(Root(), 2)), c.right) << c.inserted;
  }
}

// With the longest keys a node holds only two or three entries, so "fewer than half" means
// empty: a root node must still never be left with a single child or none.
TEST_F(IndexTreeTest, RootOfTheLongestKeysStaysUsable) {
  for (const uint32_t page_size : {1024u, 4096u, 16384u}) {
    for (const bool unique : {true, false}) {
      SCOPED_TRACE(std::to_string(page_size) + (unique ? " unique" : " non-unique"));
      Make(MaxKeyLength(page_size, unique), unique, icNone, page_size);
      uint32_t n = 0;
      while (Root() == 0 || Kind(Root()) != pkRootNode) Insert({++n});
      ASSERT_EQ(Numbers(Root()).size(), 2u);
      for (uint32_t right : Numbers(Child(Root(), 2))) Delete(right);
      EXPECT_EQ(Kind(Root()), pkRootLeaf);  // the single child took over
      for (uint32_t left : Numbers(Root())) {
        EXPECT_TRUE(Tree().FindKeyInIndex(Key(left).data()));
        Delete(left);
      }
      EXPECT_EQ(Root(), 0u);
      // Taller trees, emptied from the right, the left and the middle.
      for (const int order : {0, 1, 2}) {
        Insert(1, 40);
        EXPECT_GE(Contents().height, 4);
        std::vector<uint32_t> ns;
        for (uint32_t n = 1; n <= 40; ++n) ns.push_back(n);
        if (order == 0) std::reverse(ns.begin(), ns.end());
        if (order == 2) std::stable_partition(ns.begin(), ns.end(), [](uint32_t n) { return n % 3 == 0; });
        for (uint32_t n : ns) {
          Delete(n);
          const TTreeContents contents = Contents();
          ASSERT_FALSE(HasFailure()) << "after deleting " << n;
          bool retry = false;
          TPageRef root(Pages());
          EXPECT_EQ(Tree().ReadRootPage(root.Out(), retry), !contents.keys.empty());
        }
        EXPECT_EQ(Root(), 0u);
        EXPECT_EQ(index_->FreePageCount(), index_->PageCount());
      }
    }
  }
}

TEST_F(IndexTreeTest, SearchesInsideOnePage) {
  Make(240);
  Insert({20, 30, 40});
  TPageRef leaf = Read(Root());
  int32_t position = 0;
  EXPECT_FALSE(Tree().SearchPage(*leaf, Key(10).data(), KeyLength(), position));
  EXPECT_EQ(position, 1);
  EXPECT_FALSE(Tree().SearchPage(*leaf, Key(50).data(), KeyLength(), position));
  EXPECT_EQ(position, 3);
  EXPECT_FALSE(Tree().SearchPage(*leaf, Key(35).data(), KeyLength(), position));
  EXPECT_EQ(position, 2);
  EXPECT_TRUE(Tree().SearchPage(*leaf, Key(30).data(), KeyLength(), position));
  EXPECT_EQ(position, 2);
  // A partial length finds an entry by its leading bytes.
  TKeyBytes prefix = Key(0x00000100);
  EXPECT_FALSE(Tree().SearchPage(*leaf, prefix.data(), 4, position));
  EXPECT_TRUE(Tree().SearchPage(*leaf, Key(30).data(), 4, position));

  struct TCase {
    uint32_t key;
    int32_t lower, upper;
  };
  // Lower bound in a leaf: first entry above (else the last); upper: last below (or 1).
  for (const TCase& c : std::vector<TCase>{{10, 1, 1}, {20, 1, 1}, {25, 2, 1}, {40, 3, 3}, {45, 3, 3}}) {
    Tree().LowerBoundInPage(*leaf, position, Key(c.key).data());
    EXPECT_EQ(position, c.lower) << c.key;
    Tree().UpperBoundInPage(*leaf, position, Key(c.key).data());
    EXPECT_EQ(position, c.upper) << c.key;
    uint32_t running = 10;
    EXPECT_EQ(Tree().SearchPageNearest(*leaf, Key(c.key).data(), true, position, running), c.key % 10 == 0 &&
                                                                                                 c.key >= 20 && c.key <= 40);
    EXPECT_EQ(position, c.lower) << c.key;
    EXPECT_EQ(running, 10u + uint32_t(c.lower - 1));
  }
  uint32_t running = 0;
  Tree().FirstPageEntry(*leaf, position, running);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(running, 1u);
  Tree().LastPageEntry(*leaf, running, position);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(running, 3u);
}

TEST_F(IndexTreeTest, DescentsChooseTheChildOfAnEqualSeparator) {
  Make(240);
  Insert(1, 5);  // 1 2 3 | 4 5
  TPageRef root = Read(Root());
  int32_t position = 0;
  EXPECT_FALSE(Tree().SearchPage(*root, Key(4).data(), KeyLength(), position));
  EXPECT_EQ(position, 2);
  EXPECT_FALSE(Tree().SearchPage(*root, Key(0).data(), KeyLength(), position));
  EXPECT_EQ(position, 1);
  root.Release();
  for (uint32_t n = 1; n <= 5; ++n) EXPECT_TRUE(Tree().FindKeyInIndex(Key(n).data())) << n;
  EXPECT_FALSE(Tree().FindKeyInIndex(Key(6).data()));
  EXPECT_FALSE(Tree().FindKeyInIndex(Key(0).data()));
  EXPECT_TRUE(Tree().SearchKey(Key(4).data(), SlotOf(4)));
  EXPECT_FALSE(Tree().SearchKey(Key(4).data(), SlotOf(5)));
}

TEST_F(IndexTreeTest, RangeSlotsReadAheadRunsAndScans) {
  Make(240);
  Insert(1, 12);  // leaves of 3: 1 2 3 | 4 5 6 | 7 8 9 | 10 11 12
  ASSERT_EQ(Contents().height, 2);
  const auto collect = [&](uint32_t from, uint32_t to) {
    TRecordsBitmap bitmap;
    bitmap.SetCount(2000);
    TPageRef leaf = Read(Child(Root(), int32_t(from - 1) / 3 + 1));
    int32_t position = int32_t(from - 1) % 3 + 1;
    TPage* page = leaf.Detach();
    bool retry = true;
    Tree().CollectRangeSlots(page, bitmap, retry, position, Key(to).data());
    Pages().ReleaseIndexPage(page);
    EXPECT_FALSE(retry);
    std::vector<uint32_t> slots;
    int32_t r = 0;
    while (bitmap.FindNext(r, 1)) slots.push_back(uint32_t(r) - 1000);
    return slots;
  };
  EXPECT_EQ(collect(4, 5), (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(collect(2, 8), (std::vector<uint32_t>{2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(collect(1, 12), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(collect(6, 6), (std::vector<uint32_t>{6}));
  EXPECT_EQ(collect(5, 4), (std::vector<uint32_t>{}));
}

TEST_F(IndexTreeTest, ReadAheadRunsAndEndKeyScans) {
  Make(240);
  TPageRef leaf(Pages());
  Pages().AllocateIndexPage(leaf.Out());
  leaf->SetPageType(pkRootLeaf);
  const uint32_t slots[] = {7, 8, 9, 11};
  for (int32_t i = 0; i < 4; ++i) {
    int32_t q = i;
    leaf->InsertEntry(Key(uint32_t(i + 1)).data(), q);
    leaf->SetEntryRef(q, slots[i]);
  }
  EXPECT_EQ(Tree().CollectPageReadAhead(*leaf, 10, 1, true), 3);
  EXPECT_EQ(Tree().CollectPageReadAhead(*leaf, 2, 1, true), 2);
  EXPECT_EQ(Tree().CollectPageReadAhead(*leaf, 0, 1, true), 0);
  EXPECT_EQ(Tree().CollectPageReadAhead(*leaf, 10, 3, false), 3);
  EXPECT_EQ(Tree().CollectPageReadAhead(*leaf, 10, 4, false), 1);
  EXPECT_EQ(Tree().CollectPageReadAhead(*leaf, 10, 4, true), 1);
  // Backward runs cut by the maximum, and positions off the page.
  EXPECT_EQ(Tree().CollectPageReadAhead(*leaf, 2, 3, false), 2);
  EXPECT_EQ(Tree().CollectPageReadAhead(*leaf, 1, 3, false), 1);
  EXPECT_EQ(Tree().CollectPageReadAhead(*leaf, 10, 5, true), 0);
  EXPECT_EQ(Tree().CollectPageReadAhead(*leaf, 10, 0, false), 0);
  // No limit to speak of: the run still ends at the gap.
  EXPECT_EQ(Tree().CollectPageReadAhead(*leaf, std::numeric_limits<int32_t>::max(), 2, true), 2);

  // Keys 1 2 3 4; `between` sorts after 2 and before 3.
  TKeyBytes between = Key(2);
  between[5] = 1;
  struct TCase {
    TKeyBytes key;
    bool stop_after;
    uint32_t end;
    bool found;
    int32_t position;
    uint32_t running;
  };
  const std::vector<TCase> cases = {
      {Key(3), false, 4, true, 3, 3},    // equal
      {between, true, 4, false, 3, 3},   // the first entry above
      {between, false, 4, false, 2, 2},  // steps back to the last entry below
      {Key(4), false, 2, false, 2, 2},   // the end key ends the scan
      {Key(9), false, 9, false, 4, 4},   // past the last entry
  };
  for (const TCase& c : cases) {
    uint32_t running = 1;
    int32_t position = 0;
    EXPECT_EQ(Tree().SearchPageInRange(*leaf, c.key.data(), c.stop_after, position, running, Key(c.end).data()),
              c.found);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(running, c.running);
  }
}

TEST_F(IndexTreeTest, VerifyingWalksFindDamage) {
  Make(240);
  Insert(1, 12);
  const uint32_t root = Root();
  EXPECT_TRUE(Tree().VerifyIndexPage(root, nullptr, 12));
  EXPECT_FALSE(Tree().VerifyIndexPage(root, nullptr, 11));
  EXPECT_FALSE(Tree().VerifyIndexPage(root, Key(2).data(), 12));
  EXPECT_TRUE(Tree().VerifyIndexPage(root, Key(1).data(), 12));
  const uint32_t second = Child(root, 2);
  // A wrong count in a node entry.
  Read(root)->SetEntryCount(2, 4);
  EXPECT_FALSE(Tree().VerifyIndexPage(root, nullptr, 13));
  Read(root)->SetEntryCount(2, 3);
  // A leaf referring to slot 0, then to a slot past the table's slots.
  Read(second)->SetEntryRef(2, 0);
  EXPECT_FALSE(Tree().VerifyIndexPage(root, nullptr, 12));
  Read(second)->SetEntryRef(2, 100001);
  EXPECT_FALSE(Tree().VerifyIndexPage(root, nullptr, 12));
  Read(second)->SetEntryRef(2, SlotOf(5));
  EXPECT_TRUE(Tree().VerifyIndexPage(root, nullptr, 12));
  // A separator that differs from its child's first key.
  EXPECT_TRUE(Tree().SearchKey(Key(5).data(), SlotOf(5)));
  Read(root)->SetEntryKey(2, Key(3).data());
  EXPECT_FALSE(Tree().SearchKey(Key(5).data(), SlotOf(5)));
  EXPECT_FALSE(Tree().VerifyIndexPage(root, nullptr, 12));
  // A child link that loops back to the root.
  Read(root)->SetEntryKey(2, Key(4).data());
  Read(root)->SetEntryRef(3, root);
  EXPECT_FALSE(Tree().VerifyIndexPage(root, nullptr, 12));
}

TEST_F(IndexTreeTest, RefusedReadsAskForARetry) {
  Make(240);
  Insert(1, 6);  // 1 2 3 | 4 5 6
  TPageRef first = Read(Child(Root(), 1));
  Pages().RefuseReads(true);
  TPage* page = nullptr;
  bool retry = false;
  EXPECT_FALSE(Tree().ReadRootPage(page, retry));
  EXPECT_TRUE(retry);
  EXPECT_FALSE(Tree().FindKeyInIndex(Key(2).data()));
  page = first.Detach();
  int32_t position = 3;
  EXPECT_FALSE(Tree().NextLeafPage(page, retry, position));
  EXPECT_TRUE(retry);
  EXPECT_EQ(page, nullptr);
  Pages().RefuseReads(false);
  page = Read(Child(Root(), 1)).Detach();
  EXPECT_FALSE(Tree().PriorLeafPage(page, retry, position));  // no prior leaf: nothing changes
  EXPECT_FALSE(retry);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(Tree().NextLeafPage(page, retry, position));
  EXPECT_EQ(position, 1);
  EXPECT_TRUE(Tree().PriorLeafPage(page, retry, position));
  EXPECT_EQ(position, 3);
  Pages().ReleaseIndexPage(page);
}

// A planned insert's ordinal is 1 + the keys below it, counted here from the keys themselves:
// on the right edge, where the plan takes a node's records from its parent's count, in a tree
// five levels deep; after deletes that merge and borrow; and in the middle, where it sums.
TEST_F(IndexTreeTest, PlannedInsertsKnowTheirOrdinal) {
  Make(240);  // four entries a page
  std::vector<uint32_t> present;
  const auto insert = [&](uint32_t n) {
    const uint32_t below = uint32_t(std::lower_bound(present.begin(), present.end(), n) - present.begin());
    TInsertPlan plan(Pages());
    EXPECT_FALSE(Tree().PlanInsert(Key(n).data(), plan)) << n;
    EXPECT_EQ(plan.Ordinal(), below + 1) << n;
    EXPECT_TRUE(Tree().InsertKey(Key(n).data(), SlotOf(n), plan)) << n;
    present.insert(present.begin() + below, n);
  };
  for (uint32_t n = 10; n <= 3000; n += 10) insert(n);
  int levels = 1;
  for (uint32_t page = Root(); !Read(page)->IsLeaf(); page = Child(page, 1)) ++levels;
  EXPECT_GE(levels, 5);
  for (uint32_t n = 2000; n <= 2900; n += 20) {
    Delete(n);
    present.erase(std::find(present.begin(), present.end(), n));
  }
  for (uint32_t n = 3010; n <= 3400; n += 10) insert(n);
  for (uint32_t n = 5; n <= 3405; n += 170) insert(n);
  EXPECT_EQ(LeafNumbers(), present);
  TInsertPlan plan(Pages());
  EXPECT_TRUE(Tree().PlanInsert(Key(3400).data(), plan));  // present: no plan
}

TEST_F(IndexTreeTest, ErrorsOfTheChanges) {
  Make(240);
  Insert(1, 6);
  const TTreeContents before = Contents();
  EXPECT_EQ(EngineErrorCodeOf([&] { Delete(9); }), TAVRIX_INDEXCORRUPT);
  EXPECT_EQ(EngineErrorCodeOf([&] { Tree().ReplaceKey(Key(9).data(), Key(10).data(), 1); }), TAVRIX_INDEXCORRUPT);
  EXPECT_EQ(Contents().keys, before.keys);
  Tree().ReplaceKey(Key(2).data(), Key(20).data(), SlotOf(20));
  EXPECT_EQ(LeafNumbers(), (std::vector<uint32_t>{1, 3, 4, 5, 6, 20}));
  EXPECT_TRUE(Tree().SearchKey(Key(20).data(), SlotOf(20)));

  EXPECT_TRUE(Tree().KeyExists(Key(20).data()));
  EXPECT_FALSE(Tree().KeyExists(Key(2).data()));
  try {
    Tree().RaiseDuplicateKey();
    ADD_FAILURE() << "no error";
  } catch (const ETavrixEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TAVRIX_KEYVIOL);
    EXPECT_NE(std::string(error.what()).find("Duplicate key found in the index 'Anahtar' of the table 'STOK'"),
              std::string::npos)
        << error.what();
  }
  // An unnamed index is the primary one.
  TIndexDescription primary;
  primary.Load(0, TIndexDescriptor::DefaultPrimary(), {});
  TIndexTree primary_tree(Pages(), primary);
  try {
    primary_tree.RaiseDuplicateKey();
  } catch (const ETavrixEngineError& error) {
    EXPECT_NE(std::string(error.what()).find("index 'Primary'"), std::string::npos) << error.what();
  }
  // A root page of another kind is damage.
  Read(Root())->SetPageType(pkLeaf);
  EXPECT_EQ(EngineErrorCodeOf([&] { Tree().FindKeyInIndex(Key(1).data()); }), TAVRIX_INDEXCORRUPT);
  EXPECT_EQ(EngineErrorCodeOf([&] { Insert({7}); }), TAVRIX_INDEXCORRUPT);
  Read(Root())->SetPageType(pkRootNode);
  // An empty page cannot be searched.
  TPageRef empty(Pages());
  Pages().AllocateIndexPage(empty.Out());
  int32_t position = 0;
  EXPECT_EQ(EngineErrorCodeOf([&] { Tree().SearchPage(*empty, Key(1).data(), KeyLength(), position); }),
            TAVRIX_INDEXCORRUPT);
}

}  // namespace
}  // namespace tavrix

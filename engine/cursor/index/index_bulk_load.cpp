// TIndexTree: an empty index built from keys in ascending order, bottom up. Each page is
// filled once and left behind, so the cache writes it out at most once.
#include <algorithm>
#include <vector>

#include "engine/cursor/index/index_tree.h"

namespace tavrix {

namespace {

void Link(TPage* left, TPage& right) {
  if (left == nullptr) return;
  left->SetNextPage(uint32_t(right.Number()));
  right.SetPrevPage(uint32_t(left->Number()));
}

}  // namespace

TIndexTree::TSortedLevel TIndexTree::StartSortedLoad() {
  if (access_.GetIndexRootPage() != 0) RaiseCorrupt();
  return {};
}

void TIndexTree::StartSortedLeaf(TSortedLevel& level, TPageRef& leaf, const TKey& key, uint32_t slot,
                                 int32_t shared) {
  TPageRef next = AllocatePage();
  next->SetPageType(pkLeaf);
  Link(leaf.get(), *next);
  level.push_back({key, uint32_t(next->Number()), 0});
  leaf = std::move(next);
  leaf->AppendEntry(key.data(), slot, shared);
}

void TIndexTree::FinishSortedLoad(TSortedLevel level) {
  // The node levels, each page taking an even share of the level below (at least half).
  bool leaves = true;
  while (level.size() > 1) {
    const size_t children = level.size();
    TSortedLevel above;
    TPageRef node(access_);
    size_t pages = 0;
    size_t next_start = 0;
    for (size_t i = 0; i < children; ++i) {
      if (i == next_start) {
        TPageRef next = AllocatePage();
        next->SetPageType(pkNode);
        if (pages == 0) {
          const size_t room = size_t(std::max(next->MaxEntries(), 2));
          pages = (children + room - 1) / room;
        }
        next_start += children / pages + (above.size() < children % pages ? 1 : 0);
        Link(node.get(), *next);
        above.push_back({level[i].FirstKey, uint32_t(next->Number()), 0});
        node = std::move(next);
      }
      int32_t q = node->GetKeyCount();
      node->InsertEntry(level[i].FirstKey.data(), q);
      node->SetEntryRef(q, level[i].Page);
      if (!index_.FullText()) node->SetEntryCount(q, level[i].Records);
      above.back().Records += level[i].Records;
    }
    level = std::move(above);
    leaves = false;
  }

  TPageRef root = ReadRequiredPage(level.front().Page);
  root->SetPageType(leaves ? pkRootLeaf : pkRootNode);
  access_.SetIndexRootPage(level.front().Page);
}

}  // namespace tavrix

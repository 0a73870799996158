// TDataCursor: the filter optimiser's entry points and the walk of an index range into a
// record bitmap. Grading and reordering are not built yet: every node is graded 0, which
// makes the evaluation test each record (the path with optimisation turned off), and a node
// that nonetheless carries a grade is tested record by record as well.
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_tree.h"

namespace tavrix {

namespace {

void ClearGrades(TExpToken* node) {
  if (node == nullptr) return;
  node->Grade = 0;
  ClearGrades(node->Left);
  ClearGrades(node->Right);
  for (TExpToken* argument : node->Args) ClearGrades(argument);
}

// Releases the page a walk holds when it ends.
struct TPageHold {
  TPage*& page;
  ~TPageHold() {
    if (page) TCursorStorage::ReleaseIndexPage(page);
  }
};

constexpr int32_t kMaxRangeWalks = 16;

}  // namespace

uint8_t TDataCursor::AnalyzeFilterExpression(TExpToken* node, bool /*estimate*/) {
  ClearGrades(node);
  return 0;
}

bool TDataCursor::RestructureAndChain(TExpToken* /*node*/, bool /*estimate*/) { return false; }

void TDataCursor::EvaluateIndexedNode(TRecordsBitmap& bitmap, TExpToken* node, uint8_t context) {
  ScanIntoBitmap(bitmap, node, nullptr, nullptr, context);
}

void TDataCursor::RangeToBitmap(const uint8_t* low, const uint8_t* high, TRecordsBitmap& bitmap) {
  const auto release = [&] { ReadUnlockTable(); };
  const bool caller_locked = ReadLocked();
  try {
    const int32_t length = GetKeySize();
    for (int32_t walk = 0;; ++walk) {
      bitmap.ClearAll();
      if (IsNaturalOrder() || CompareKeys(low, high, length) > 0) break;
      if (walk >= kMaxRangeWalks) RaiseIndexCorrupt();
      TIndexTree& tree = IndexTree();
      TPage* page = nullptr;
      TPageHold hold{page};
      bool retry = false;
      if (!ReadRootPage(page, retry)) {
        if (retry) continue;
        break;
      }
      bool refused = false;
      int32_t position = 1;
      for (int32_t depth = 1;; ++depth) {
        tree.LowerBoundInPage(*page, position, low);
        if (page->IsLeaf()) break;
        const uint32_t child = page->GetEntryRef(position);
        ReleaseIndexPage(page);
        page = nullptr;
        if (depth >= kMaxPathDepth) RaiseIndexCorrupt();
        if (!ReadIndexPage(child, page)) {
          refused = true;
          break;
        }
      }
      if (refused) continue;
      if (CompareKeys(page->GetEntry(position), low, length) < 0) {
        if (!tree.NextLeafPage(page, retry, position)) {
          if (retry) continue;
          break;
        }
        if (CompareKeys(page->GetEntry(position), low, length) < 0) break;
      }
      tree.CollectRangeSlots(page, bitmap, retry, position, high);
      if (retry) continue;
      break;
    }
  } catch (...) {
    if (!caller_locked) release();
    throw;
  }
  if (!caller_locked) release();
}

}  // namespace tavrix

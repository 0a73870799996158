/*
 * Keeps one filter's record bitmap, filled either by the owner's routine or by an expression tree.
 * Construction has the cursor grade and reorder the tree, BuildBitmap then fills the bitmap
 * through the same cursor, and ReevaluateRecord later updates a single slot. The single-record
 * test caches a quick comparison made from the tree, which BuildBitmap and
 * ReevaluateOuterReferences drop. New outer values alter the tree's constants but not the bitmap,
 * which keeps its old answer until BuildBitmap runs again.
 */
#include "engine/cursor/filter/cursor_filter.h"

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expr_filter_prep.h"
#include "engine/expr/expr_tree.h"

namespace tavrix {

TFilter::TFilter(TDataCursor& cursor, TFilterRoutine* routine, void* owner, bool estimate, bool narrow,
                 bool owns_tree, TExpToken* tree)
    : cursor_(cursor), narrow_(narrow) {
  if (routine != nullptr) {
    is_callback_ = true;
    routine_ = routine;
    owner_ = owner;
  } else {
    owns_tree_ = owns_tree;
    tree_ = tree;
    // The destructor does not run for an object whose constructor throws, so an owned tree is
    // freed here before the exception goes on.
    try {
      grade_ = cursor.AnalyzeFilterExpression(tree_, estimate);
      restructured_ = cursor.RestructureAndChain(tree_, estimate);
      // Reordering moves terms between AND nodes, so the grades and estimates stored in those
      // nodes are worked out again.
      if (restructured_) grade_ = cursor.AnalyzeFilterExpression(tree_, estimate);
    } catch (...) {
      if (owns_tree_) FreeExpressionTree(tree_);
      throw;
    }
  }
}

TFilter::~TFilter() {
  if (owns_tree_) FreeExpressionTree(tree_);
}

void TFilter::BuildBitmap(uint8_t context) {
  quick_made_ = false;
  if (is_callback_) {
    grade_ = 0;
    cursor_.ScanIntoBitmap(bitmap_, nullptr, routine_, owner_, context);
  } else {
    cursor_.EvaluateNode(bitmap_, tree_, context);
  }
}

bool TFilter::ReevaluateRecord(uint32_t slot, std::span<const uint8_t> record) {
  bitmap_.SetCount(int32_t(cursor_.GetRecordSlotCount()));
  bitmap_.SetBit(int32_t(slot));
  if (!quick_made_) {
    quick_ = is_callback_ ? std::nullopt : TQuickComparison::Of(cursor_, tree_);
    quick_made_ = true;
  }
  return cursor_.TestRecord(record, slot, routine_, owner_, tree_, bitmap_, quick_ ? &*quick_ : nullptr);
}

namespace {

void ReevaluateOuter(TExpToken* node, const TExpEvaluation& with) {
  if (node == nullptr) return;
  switch (node->Kind) {
    case EXP_UNARY:
      ReevaluateOuter(node->Left, with);
      break;
    case EXP_BINARY:
    case EXP_PREFIX:
      ReevaluateOuter(node->Left, with);
      ReevaluateOuter(node->Right, with);
      break;
    case EXP_LIST_OPERATOR:
    case EXP_FUNCTION:
      for (TExpToken* argument : node->Args) ReevaluateOuter(argument, with);
      break;
    case EXP_CONSTANT:
      if (node->OuterSource != nullptr) {
        const TExpTreePtr value = EvaluateToConstant(*node, *node->OuterSource, with);
        if (value) node->AssignValue(*value);
      }
      break;
    default:
      break;
  }
}

}  // namespace

void TFilter::ReevaluateOuterReferences(uint32_t locale_id, TExpValueFetcher* fetcher) {
  quick_made_ = false;
  ReevaluateOuter(tree_, TExpEvaluation{nullptr, locale_id, fetcher});
}

}  // namespace tavrix

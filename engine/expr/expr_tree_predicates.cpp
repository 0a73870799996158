/*
 * Answers yes-or-no questions about what a tree contains, and makes small edits to comparisons and
 * conditions. The questions share one recursive search, Find, which takes a test for a node and
 * two switches that cut branches off. The edits work in place, and the two that relink nodes,
 * ExchangeTreeNodes and AppendAndCondition, also keep the parent links in step.
 */
#include "engine/expr/expr_tree_predicates.h"

#include <memory>
#include <utility>

namespace tavrix {

namespace {

bool IsAggregate(const TExpToken& node) {
  // Relies on the aggregate codes being contiguous, 21 to 27.
  return node.Kind == EXP_FUNCTION && node.Code >= FN_SUM && node.Code <= FN_STDDEV;
}

struct Search {
  // Callers fill these fields by position, so their order matters.
  bool (*matches)(const TExpToken&);
  bool not_rule = false;        // unary nodes other than NOT are not searched further
  bool skip_aggregates = false;  // arguments of aggregates are not searched
};

bool Find(const TExpToken* node, const Search& search) {
  if (node == nullptr) return false;
  // The test comes before the switches, so a NOT is found even though not_rule stops at unary
  // nodes.
  if (search.matches(*node)) return true;
  switch (node->Kind) {
    case EXP_UNARY:
      return !search.not_rule && Find(node->Left, search);
    case EXP_BINARY:
    case EXP_PREFIX:
      return Find(node->Left, search) || Find(node->Right, search);
    case EXP_LIST_OPERATOR:
    case EXP_FUNCTION:
      if (search.skip_aggregates && IsAggregate(*node)) return false;
      for (const TExpToken* arg : node->Args) {
        if (Find(arg, search)) return true;
      }
      return false;
    default:
      return false;
  }
}

bool IsColumn(const TExpToken& node) { return node.Kind == EXP_COLUMN; }

}  // namespace

bool TreeHasNot(const TExpToken* tree) {
  return Find(tree, {[](const TExpToken& n) { return n.Kind == EXP_UNARY && n.Code == OP_NOT; }, true});
}

bool TreeHasColumn(const TExpToken* tree) { return Find(tree, {IsColumn}); }

// SUM(Qty) > 5 gives false, SUM(Qty) > Price gives true.
bool TreeHasColumnOutsideAggregate(const TExpToken* tree) { return Find(tree, {IsColumn, false, true}); }

bool TreeHasConstant(const TExpToken* tree) {
  return Find(tree, {[](const TExpToken& n) { return n.Kind == EXP_CONSTANT; }});
}

bool TreeHasTextSearch(const TExpToken* tree) {
  return Find(tree, {[](const TExpToken& n) { return n.Kind == EXP_FUNCTION && n.Code == FN_TEXTSEARCH; }});
}

bool TreeHasAggregate(const TExpToken* tree) { return Find(tree, {IsAggregate}); }

void MirrorComparisonOperator(TExpToken& node) {
  switch (node.Code) {
    case OP_GREATER:
      node.Code = OP_LESS;
      break;
    case OP_LESS:
      node.Code = OP_GREATER;
      break;
    case OP_GREATER_EQUAL:
      node.Code = OP_LESS_EQUAL;
      break;
    case OP_LESS_EQUAL:
      node.Code = OP_GREATER_EQUAL;
      break;
    default:
      break;
  }
}

TExpToken& SwapOperands(TExpToken& node) {
  std::swap(node.Left, node.Right);
  return node;
}

// 5 < Qty becomes Qty > 5; equality and inequality keep their code, being symmetric.
void ReverseComparison(TExpToken& node) {
  MirrorComparisonOperator(node);
  SwapOperands(node);
}

void ExchangeTreeNodes(TExpToken& a, TExpToken& b) {
  TExpToken* a_parent = a.Link;
  TExpToken* b_parent = b.Link;
  const bool a_left = a_parent != nullptr && a_parent->Left == &a;
  // Both sides are determined before any write. For siblings, the first write puts b on the left;
  // testing afterwards would take b for the left operand and lose it. A node that is not its
  // parent's left is taken to be the right.
  const bool b_left = b_parent != nullptr && b_parent->Left == &b;
  if (a_parent != nullptr) (a_left ? a_parent->Left : a_parent->Right) = &b;
  if (b_parent != nullptr) (b_left ? b_parent->Left : b_parent->Right) = &a;
  std::swap(a.Link, b.Link);
}

void AppendAndCondition(TExpTreePtr& tree, TExpTreePtr condition) {
  if (tree == nullptr) {
    tree = std::move(condition);
    return;
  }
  // Allocated while both handles still own their trees, so a failure here loses neither. Adding B,
  // then C to A gives (A AND B) AND C, one level deeper each time.
  TExpTreePtr node(std::make_unique<TExpToken>().release());
  node->Text = "AND";
  node->Kind = EXP_BINARY;
  node->Code = OP_AND;
  node->Type = FLD_BOOLEAN;
  node->Size = 2;
  node->Link = tree->Link;
  node->Left = tree.release();
  node->Left->Link = node.get();
  node->Right = condition.release();
  if (node->Right != nullptr) node->Right->Link = node.get();
  tree = std::move(node);
}

}  // namespace tavrix

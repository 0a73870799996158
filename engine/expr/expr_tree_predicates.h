// Small questions and rearrangements on typed expression trees that the filter preparation,
// the filter optimiser and the SQL engine share. The searches accept an absent tree (false).
#pragma once

#include "engine/expr/expr_tree.h"

namespace tavrix {

// Some node is NOT. A unary node counts only when it is NOT itself (its operand is not
// searched); operators search both operands, list operators and functions their arguments.
bool TreeHasNot(const TExpToken* tree);
// Some node is a column reference, searching operands and arguments.
bool TreeHasColumn(const TExpToken* tree);
// As TreeHasColumn, but the arguments of aggregate functions are not searched.
bool TreeHasColumnOutsideAggregate(const TExpToken* tree);
bool TreeHasConstant(const TExpToken* tree);
// Some node is TEXTSEARCH.
bool TreeHasTextSearch(const TExpToken* tree);
// Some node is an aggregate function (SUM .. STDDEV).
bool TreeHasAggregate(const TExpToken* tree);

// '>' <-> '<', '>=' <-> '<='; every other code unchanged.
void MirrorComparisonOperator(TExpToken& node);
// Exchanges the left and right operand; answers the node.
TExpToken& SwapOperands(TExpToken& node);
// The same comparison written the other way round: 5 < Qty becomes Qty > 5.
void ReverseComparison(TExpToken& node);
// Swaps the places of two nodes in their parents (through their links): each parent's
// operand that held one node now holds the other, and the two nodes' links are exchanged.
void ExchangeTreeNodes(TExpToken& a, TExpToken& b);
// An absent tree becomes the condition; else a new AND node (kind 2, code 10, BOOLEAN) with
// the old tree on the left and the condition on the right becomes the tree.
void AppendAndCondition(TExpTreePtr& tree, TExpTreePtr condition);

}  // namespace tavrix

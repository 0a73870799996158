// Whole-tree operations on expression trees: deep copy, freeing, structural comparison,
// searches, and the renumbering of node kinds for peers of engine version 40500 and below.
// All of them accept an absent (null) tree. Freeing, copying, comparing and the depth search
// work without recursion on trees of any depth; the others recurse, which the depth limit
// of parsed and streamed trees keeps bounded.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/expr/expr_tokens.h"

namespace tavrix {

// Deepest tree the parser builds and the stream reader accepts; the root is at depth 1.
inline constexpr int32_t kMaxExpressionDepth = 2048;

// Largest tree the parser builds, in nodes and in bytes held (nodes, their texts and value
// buffers). Without a bound, CASE selectors copied into every WHEN of a nested CASE would
// grow a short text into gigabytes.
inline constexpr int64_t kMaxExpressionNodes = 250000;
inline constexpr int64_t kMaxExpressionBytes = int64_t{128} << 20;

struct TExpTreeSize {
  int64_t Nodes = 0;
  int64_t Bytes = 0;
};

// Bytes one node holds: the node, its texts, its value buffer and its argument list.
int64_t ExpressionNodeBytes(const TExpToken& node);

// Nodes and bytes of a whole tree.
TExpTreeSize ExpressionTreeSize(const TExpToken* root);

// Frees a tree: left, right and every argument, then the node; clears the variable.
void FreeExpressionTree(TExpToken*& root);

// Owning handle of a whole tree; freeing it frees every node.
struct ExpTreeDeleter {
  void operator()(TExpToken* root) const {
    TExpToken* r = root;
    FreeExpressionTree(r);
  }
};
using TExpTreePtr = std::unique_ptr<TExpToken, ExpTreeDeleter>;

// Deep copy; copied nodes have line and column 0. Empty arguments stay empty.
TExpTreePtr CopyExpressionTree(const TExpToken* root);

// Both absent: equal; one absent: different; else equal operands, the same number of
// arguments, equal arguments pairwise and `TExpToken::SameAs` nodes.
bool SameExpressionTree(const TExpToken* a, const TExpToken* b);

// The first node, in pre-order, deeper than `depth`, or null.
const TExpToken* FirstNodeDeeperThan(const TExpToken* root, int32_t depth);

// First column reference in operand order, or null.
TExpToken* FirstColumnToken(TExpToken* root);

// The node with the greatest (line, column) along the operand spine; used for error
// positions. Equal positions give the right operand's.
TExpToken* RightmostToken(TExpToken* root);

// Engine version of the oldest peers that number node kinds the old way.
inline constexpr uint32_t kLastOldKindsVersion = 40500;

// One node kind for, or from, such a peer.
uint8_t ToWireKind(uint8_t kind);
uint8_t FromWireKind(uint8_t kind);

// Renumber every node of a tree for, or from, such a peer.
void ToWireTokenKinds(TExpToken* root);
void FromWireTokenKinds(TExpToken* root);

}  // namespace tavrix

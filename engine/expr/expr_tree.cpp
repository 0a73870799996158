/*
 * Walks whole expression trees to free, copy, measure, compare, search and renumber them. Freeing
 * threads the nodes through their Link fields, while copying, measuring, comparing and the depth
 * search keep a stack of pending nodes on the heap. The column search, the rightmost search and
 * the renumbering recurse instead. The two searches choose children by Kind, so they need trees in
 * our own numbering, not the wire one.
 */
#include "engine/expr/expr_tree.h"

#include <utility>
#include <vector>

namespace tavrix {

void FreeExpressionTree(TExpToken*& root) {
  // The nodes still to free are threaded through their parent links, which die with them:
  // no recursion and no allocation, so any chain can be freed, also while unwinding.
  TExpToken* pending = root;
  root = nullptr;
  // The root of a subtree may still link to a parent outside it; without this the loop would go on
  // and free that parent too.
  if (pending != nullptr) pending->Link = nullptr;
  while (pending != nullptr) {
    TExpToken* node = pending;
    // The next node is read before the children are pushed in front of it and before the node is
    // deleted. Links of children are overwritten, so they need not have been set, but each node
    // must be reachable only once.
    pending = node->Link;
    auto defer = [&pending](TExpToken* child) {
      if (child == nullptr) return;
      child->Link = pending;
      pending = child;
    };
    defer(node->Left);
    defer(node->Right);
    for (TExpToken* arg : node->Args) defer(arg);
    delete node;
  }
}

namespace {

// A copy of one node without its operands and arguments (as many empty arguments).
TExpToken* CopyNode(const TExpToken& source) {
  auto copy = std::make_unique<TExpToken>();
  copy->Assign(source);
  // Assign copied the source's child pointers. They are cleared so that freeing a half-built copy
  // cannot free nodes of the source. Link and OuterSource still point where the source's do.
  copy->Left = nullptr;
  copy->Right = nullptr;
  copy->Args.assign(source.Args.size(), nullptr);
  return copy.release();
}

}  // namespace

TExpTreePtr CopyExpressionTree(const TExpToken* root) {
  if (root == nullptr) return nullptr;
  // Every copied node joins the tree at once, so a failure half way frees only what this
  // copy made. Pending: a source node whose copy still lacks its children.
  TExpTreePtr copy(CopyNode(*root));
  std::vector<std::pair<const TExpToken*, TExpToken*>> pending{{root, copy.get()}};
  while (!pending.empty()) {
    const auto [source, target] = pending.back();
    pending.pop_back();
    auto attach = [&pending](const TExpToken* child, TExpToken*& slot) {
      if (child == nullptr) return;
      // The slot is filled before the stack grows, so if that growth throws, the new node already
      // belongs to the tree and is freed with it.
      slot = CopyNode(*child);
      pending.emplace_back(child, slot);
    };
    attach(source->Left, target->Left);
    attach(source->Right, target->Right);
    for (size_t i = 0; i < source->Args.size(); ++i) attach(source->Args[i], target->Args[i]);
  }
  return copy;
}

// A fresh node's buffer alone takes 1016 bytes, so a tree of such nodes reaches
// kMaxExpressionBytes (134217728) below 132105 nodes, well before kMaxExpressionNodes.
int64_t ExpressionNodeBytes(const TExpToken& node) {
  return static_cast<int64_t>(sizeof(TExpToken) + node.Text.size() + node.ColumnName.size() + node.TableName.size() +
                              node.Args.size() * sizeof(TExpToken*)) +
         node.BufferCapacity();
}

TExpTreeSize ExpressionTreeSize(const TExpToken* root) {
  TExpTreeSize size;
  std::vector<const TExpToken*> pending;
  if (root != nullptr) pending.push_back(root);
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    ++size.Nodes;
    size.Bytes += ExpressionNodeBytes(*node);
    if (node->Left != nullptr) pending.push_back(node->Left);
    if (node->Right != nullptr) pending.push_back(node->Right);
    for (const TExpToken* arg : node->Args)
      if (arg != nullptr) pending.push_back(arg);
  }
  return size;
}

bool SameExpressionTree(const TExpToken* a, const TExpToken* b) {
  std::vector<std::pair<const TExpToken*, const TExpToken*>> pending{{a, b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (x == nullptr || y == nullptr) {
      if (x != y) return false;
      continue;
    }
    // The equal argument counts checked here let the loop below index both lists with one bound.
    // Order matters: A AND B differs from B AND A.
    if (x->Args.size() != y->Args.size() || !x->SameAs(*y)) return false;
    pending.emplace_back(x->Left, y->Left);
    pending.emplace_back(x->Right, y->Right);
    for (size_t i = 0; i < x->Args.size(); ++i) pending.emplace_back(x->Args[i], y->Args[i]);
  }
  return true;
}

const TExpToken* FirstNodeDeeperThan(const TExpToken* root, int32_t depth) {
  std::vector<std::pair<const TExpToken*, int32_t>> pending;
  if (root != nullptr) pending.emplace_back(root, 1);
  while (!pending.empty()) {
    const auto [node, at] = pending.back();
    pending.pop_back();
    // With depth 1, the tree of A + B gives A; with depth 0 it gives the root.
    if (at > depth) return node;
    // Pushed in reverse, so that they come off in pre-order.
    for (size_t i = node->Args.size(); i-- > 0;) {
      if (node->Args[i] != nullptr) pending.emplace_back(node->Args[i], at + 1);
    }
    if (node->Right != nullptr) pending.emplace_back(node->Right, at + 1);
    if (node->Left != nullptr) pending.emplace_back(node->Left, at + 1);
  }
  return nullptr;
}

// For 5 < Qty + Price this gives Qty. Constants and unknown kinds end the search on their branch.
TExpToken* FirstColumnToken(TExpToken* root) {
  if (root == nullptr) return nullptr;
  switch (root->Kind) {
    case EXP_UNARY:
      return FirstColumnToken(root->Left);
    case EXP_BINARY:
    case EXP_PREFIX:
      if (TExpToken* found = FirstColumnToken(root->Left)) return found;
      return FirstColumnToken(root->Right);
    case EXP_LIST_OPERATOR:
    case EXP_FUNCTION:
      for (TExpToken* arg : root->Args) {
        if (TExpToken* found = FirstColumnToken(arg)) return found;
      }
      return nullptr;
    case EXP_COLUMN:
      return root;
    default:
      return nullptr;
  }
}

namespace {

bool IsAfter(const TExpToken* a, const TExpToken* b) {
  return a->Line != b->Line ? a->Line > b->Line : a->Column > b->Column;
}

}  // namespace

TExpToken* RightmostToken(TExpToken* root) {
  if (root == nullptr) return nullptr;
  switch (root->Kind) {
    case EXP_UNARY:
      return root->Left ? RightmostToken(root->Left) : root;
    case EXP_BINARY:
    case EXP_PREFIX: {
      TExpToken* left = RightmostToken(root->Left);
      TExpToken* right = RightmostToken(root->Right);
      // An operator stands for itself only when it has no operands; otherwise its own position is
      // not considered.
      if (left == nullptr) return right ? right : root;
      if (right == nullptr) return left;
      return IsAfter(left, right) ? left : right;
    }
    default:
      // List operators and functions count as one node at their own position; their arguments are
      // not looked at.
      return root;
  }
}

namespace {

// The one numbering table between our kinds and the old peers' kinds; kinds 1 to 3
// are the same on both sides.
struct KindPair {
  uint8_t ours;
  uint8_t wire;
};
// The numbers overlap, so a tree must be converted exactly once: a column goes from 5 to 4, and a
// second pass would take that 4 for a list operator and make it 12. A kind not in the table passes
// unchanged.
constexpr KindPair kOldWireKinds[] = {{EXP_LIST_OPERATOR, 12}, {EXP_COLUMN, 4},   {EXP_CONSTANT, 5},
                                      {EXP_UNUSED_KIND, 6},     {EXP_FUNCTION, 10}};

}  // namespace

uint8_t ToWireKind(uint8_t kind) {
  for (const KindPair& p : kOldWireKinds) {
    if (p.ours == kind) return p.wire;
  }
  return kind;
}

uint8_t FromWireKind(uint8_t kind) {
  for (const KindPair& p : kOldWireKinds) {
    if (p.wire == kind) return p.ours;
  }
  return kind;
}

namespace {

// Children are followed through all three references whatever the Kind, so changing it in place
// cannot misdirect the walk.
template <typename Map>
void RenumberKinds(TExpToken* root, Map map) {
  if (root == nullptr) return;
  RenumberKinds(root->Left, map);
  RenumberKinds(root->Right, map);
  for (TExpToken* arg : root->Args) RenumberKinds(arg, map);
  root->Kind = map(root->Kind);
}

}  // namespace

void ToWireTokenKinds(TExpToken* root) { RenumberKinds(root, ToWireKind); }

void FromWireTokenKinds(TExpToken* root) { RenumberKinds(root, FromWireKind); }

}  // namespace tavrix

/*
 * Recursive walks over expression trees: freeing, deep copying, comparing, finding a token and
 * renumbering kinds for old peers. A node owns what hangs from Left, Right and Args, so a tree is
 * released from its top and a copy shares no node with its source. The searches return pointers
 * into the given tree, good only while it lives. They read Kind in our own numbering, so a tree in
 * wire numbering must be mapped back before it is searched.
 */
#include "engine/lib/expr_tree.h"

namespace tavrix {

// Children go before their parent, since the links to them are read from it. The reference sets
// the caller's pointer to null as well, so a second call does nothing.
void FreeExpressionTree(TExpToken*& root) {
  if (root == nullptr) return;
  FreeExpressionTree(root->Left);
  FreeExpressionTree(root->Right);
  for (TExpToken*& arg : root->Args) FreeExpressionTree(arg);
  delete root;
  root = nullptr;
}

TExpTreePtr CopyExpressionTree(const TExpToken* root) {
  if (root == nullptr) return nullptr;
  TExpTreePtr copy(new TExpToken);
  copy->Assign(*root);
  // Drop the borrowed child references before owning copies are attached, so that a
  // failure half way frees only what this copy made.
  copy->Left = nullptr;
  copy->Right = nullptr;
  // Null slots in the final count keep a half-built copy fit to be freed if copying a later
  // argument throws.
  copy->Args.assign(root->Args.size(), nullptr);
  copy->Left = CopyExpressionTree(root->Left).release();
  copy->Right = CopyExpressionTree(root->Right).release();
  for (size_t i = 0; i < root->Args.size(); ++i) copy->Args[i] = CopyExpressionTree(root->Args[i]).release();
  return copy;
}

// Null equals only null. Arguments are compared by position, so the same ones in another order
// differ.
bool SameExpressionTree(const TExpToken* a, const TExpToken* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (!SameExpressionTree(a->Left, b->Left) || !SameExpressionTree(a->Right, b->Right)) return false;
  if (a->Args.size() != b->Args.size()) return false;
  for (size_t i = 0; i < a->Args.size(); ++i) {
    if (!SameExpressionTree(a->Args[i], b->Args[i])) return false;
  }
  return a->SameAs(*b);
}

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
      if (left == nullptr) return right ? right : root;
      if (right == nullptr) return left;
      return IsAfter(left, right) ? left : right;
    }
    default:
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
constexpr KindPair kOldWireKinds[] = {{EXP_LIST_OPERATOR, 12}, {EXP_COLUMN, 4},   {EXP_CONSTANT, 5},
                                      {EXP_UNUSED_KIND, 6},     {EXP_FUNCTION, 10}};

}  // namespace

// Kinds outside the table pass unchanged. EXP_COLUMN goes out as 4, and FromWireKind turns 4 back
// into EXP_COLUMN.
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

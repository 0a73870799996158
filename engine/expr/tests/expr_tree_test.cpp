/*
 * Checks the expression tree node and the functions that copy, compare, free and search trees.
 * Small builders make bare heap nodes, which are nested as operands or arguments, and the root
 * goes into a TExpTreePtr that owns the tree from then on. The node tests cover the value buffer,
 * arguments, equality and parameter passing. The tree tests run over nested nodes, up to a chain
 * of 30000 levels on a small stack, and end with the turning of node kinds into wire numbers and
 * back.
 */
#include "engine/expr/expr_tree.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>

namespace tavrix {
namespace {

// Returns a node that nobody owns yet: the caller hands it to a parent or to a TExpTreePtr, or it
// leaks.
TExpToken* Column(const char* name, int32_t line, int32_t column) {
  auto* node = new TExpToken;
  node->Kind = EXP_COLUMN;
  node->ColumnName = name;
  node->Text = name;
  node->Line = line;
  node->Column = column;
  return node;
}

TExpToken* IntConstant(int32_t value, int32_t line = 1, int32_t column = 1) {
  auto* node = new TExpToken;
  node->Kind = EXP_CONSTANT;
  node->Type = FLD_INTEGER;
  node->SetInt32Value(value);
  node->Text = std::to_string(value);
  node->Line = line;
  node->Column = column;
  return node;
}

// Takes over both operands but sets just the downward pointers; the operands' Link stays as it
// was.
TExpToken* Binary(uint8_t code, TExpToken* left, TExpToken* right, int32_t line = 1, int32_t column = 1) {
  auto* node = new TExpToken;
  node->Kind = EXP_BINARY;
  node->Code = code;
  node->Left = left;
  node->Right = right;
  node->Line = line;
  node->Column = column;
  return node;
}

// A request above the capacity grows the buffer to that size, one between the minimum and the
// capacity leaves it alone, and a small one takes it back to the minimum. So 2000 gives 2000, 1500
// keeps 2000, 10 gives kMinValueBuffer, and 0 frees the buffer.
TEST(ExpTokenTest, ValueBufferKeepsAtLeast1016BytesAndGrowsOnDemand) {
  TExpToken node;
  EXPECT_EQ(node.BufferCapacity(), kMinValueBuffer);
  node.AllocData(2000);
  EXPECT_EQ(node.BufferCapacity(), 2000);
  EXPECT_EQ(node.Data()[1999], 0);
  node.AllocData(1500);
  EXPECT_EQ(node.BufferCapacity(), 2000);  // a larger request never shrinks
  node.AllocData(10);
  EXPECT_EQ(node.BufferCapacity(), kMinValueBuffer);
  node.AllocData(0);
  EXPECT_EQ(node.BufferCapacity(), 0);
  node.SetSize(4);
  EXPECT_EQ(node.BufferCapacity(), kMinValueBuffer);
  EXPECT_EQ(node.Size, 4);
  node.AllocData(0);  // a freed buffer is sized again even for the same size
  node.SetInt32Value(9);
  EXPECT_EQ(node.BufferCapacity(), kMinValueBuffer);
  EXPECT_EQ(node.Int32Value(), 9);
}

// Setting index 2 of an empty list makes three entries, the first two null. GetArg past the end
// gives null as well, so it can't tell an empty entry from an absent one.
TEST(ExpTokenTest, SetArgGrowsTheListWithEmptyEntries) {
  TExpToken node;
  TExpToken arg;
  node.SetArg(2, &arg);
  ASSERT_EQ(node.Args.size(), 3u);
  EXPECT_EQ(node.GetArg(0), nullptr);
  EXPECT_EQ(node.GetArg(2), &arg);
  EXPECT_EQ(node.GetArg(3), nullptr);
  // The argument lives on the stack, so it is taken out of the list before the node is destroyed.
  node.Args.clear();
}

TEST(ExpTokenTest, SameAsComparesNamesWithoutCaseAndConstantsByValue) {
  TExpToken a, b;
  a.Kind = b.Kind = EXP_COLUMN;
  a.ColumnName = "Qty";
  b.ColumnName = "QTY";
  a.TableName = "stok";
  b.TableName = "STOK";
  EXPECT_TRUE(a.SameAs(b));
  b.Scale = 2;
  EXPECT_FALSE(a.SameAs(b));
  b.Scale = 0;
  // Field names with Turkish letters (code page 1254): "Ürün" and "ÜRÜN" name one field, as
  // GROUP BY must find; İ pairs with i, its Turkish lower case, and ı with no other letter.
  a.ColumnName = "\xDCr\xFCn";
  b.ColumnName = "\xDCR\xDCN";
  EXPECT_TRUE(a.SameAs(b));
  // The literals are split because a hex escape takes in all hex digits that follow: unsplit, the
  // "a" would become part of the escape.
  a.TableName = "\xE7" "ar\xFD";  // çarı
  b.TableName = "\xC7" "AR\xDD";  // ÇARİ
  EXPECT_FALSE(a.SameAs(b));
  b.TableName = "\xC7" "ar\xFD";  // Çarı
  EXPECT_TRUE(a.SameAs(b));

  TExpToken c, d;
  c.Kind = d.Kind = EXP_CONSTANT;
  c.Type = d.Type = FLD_INTEGER;
  c.SetInt32Value(5);
  d.SetInt32Value(5);
  EXPECT_TRUE(c.SameAs(d));
  d.SetInt32Value(6);
  EXPECT_FALSE(c.SameAs(d));
  d.SetInt32Value(5);
  // The value bytes are equal again here, so the null flag alone must make the difference.
  d.NullFlag = 1;
  EXPECT_FALSE(c.SameAs(d));
}

TEST(ExpTokenTest, AssignCopiesAllButThePosition) {
  TExpToken source;
  source.Kind = EXP_CONSTANT;
  source.SetStringValue("Pırlanta");
  source.Line = 3;
  source.Column = 9;
  source.PairFlag = 1;
  TExpToken copy;
  copy.Assign(source);
  EXPECT_EQ(copy.StringValue(), "Pırlanta");
  EXPECT_EQ(copy.PairFlag, 1);
  EXPECT_EQ(copy.Line, 0);
  EXPECT_EQ(copy.Column, 0);
}

// The whole name has to match, in either case: SUMX gives 0, the code for a name that is no
// aggregate.
TEST(ExpTokenTest, AggregateFunctionCodes) {
  const std::pair<const char*, uint8_t> cases[] = {{"SUM", 21},   {"runsum", 22}, {"Count", 23}, {"MIN", 24},
                                                   {"max", 25},   {"AVG", 26},    {"StdDev", 27}, {"UPPER", 0},
                                                   {"SUMX", 0},   {"", 0}};
  for (const auto& [name, code] : cases) EXPECT_EQ(AggregateFunctionCode(name), code) << name;
}

TEST(ExpTokenTest, LongTextsAndBlobsGoToApplicationFunctionsByReference) {
  TExpToken text;
  text.SetStringValue(std::string(512, 'x'));
  EXPECT_EQ(CustomParamType(text), FLD_STRING);  // 512 characters still travel as a string
  EXPECT_EQ(CustomParamSize(text), 513);

  text.SetStringValue(std::string(513, 'y'));
  EXPECT_EQ(CustomParamType(text), FLD_BLOB);
  EXPECT_EQ(CustomParamSubType(text), SUB_MEMO);
  ASSERT_EQ(CustomParamSize(text), kCustomBlobParamSize);
  // A BLOB parameter is a 4-byte length followed by a pointer. The pointer starts at offset 4,
  // which may not be aligned for it, hence memcpy instead of a cast.
  uint8_t param[kCustomBlobParamSize];
  CopyTokenValueToParam(text, param);
  uint32_t length;
  const uint8_t* bytes;
  std::memcpy(&length, param, 4);
  std::memcpy(&bytes, param + 4, sizeof(bytes));
  EXPECT_EQ(length, 513u);
  // The parameter points into the token's own buffer, so it is good only while the token lives and
  // keeps that buffer.
  EXPECT_EQ(bytes, text.Data());

  // A binary BLOB is held by length alone: its last byte is data, not a terminator.
  TExpToken blob;
  blob.Type = FLD_BLOB;
  blob.SetSize(3);
  std::memcpy(blob.Data(), "\x01\x02\x03", 3);
  CopyTokenValueToParam(blob, param);
  std::memcpy(&length, param, 4);
  EXPECT_EQ(length, 3u);

  TExpToken number;
  number.Type = FLD_INTEGER;
  number.SetInt32Value(-7);
  EXPECT_EQ(CustomParamSize(number), 4);
  CopyTokenValueToParam(number, param);
  int32_t v;
  std::memcpy(&v, param, 4);
  EXPECT_EQ(v, -7);
}

// The tree is (a > 1) AND b. Its nodes have positions and those of the copy have none, yet the two
// compare as equal: positions don't count.
TEST(ExpTreeTest, CopyIsDeepEqualAndUnpositioned) {
  TExpTreePtr tree(Binary(OP_AND, Binary(OP_GREATER, Column("a", 1, 6), IntConstant(1, 1, 10), 1, 8),
                          Column("b", 1, 16), 1, 12));
  TExpTreePtr copy = CopyExpressionTree(tree.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(SameExpressionTree(tree.get(), copy.get()));
  EXPECT_NE(copy->Left, tree->Left);
  EXPECT_EQ(copy->Line, 0);
  EXPECT_EQ(copy->Left->Left->Column, 0);
  EXPECT_EQ(CopyExpressionTree(nullptr), nullptr);

  // Changing the copied constant from 1 to 2 must leave the original at 1; with a shared node the
  // trees would still be equal.
  copy->Left->Right->SetInt32Value(2);
  EXPECT_FALSE(SameExpressionTree(tree.get(), copy.get()));
}

TEST(ExpTreeTest, AnAbsentArgumentMakesListsDiffer) {
  TExpTreePtr a(new TExpToken), b(new TExpToken);
  a->Kind = b->Kind = EXP_FUNCTION;
  a->Code = b->Code = FN_COALESCE;
  a->SetArg(0, IntConstant(1));
  a->SetArg(1, IntConstant(2));
  b->SetArg(0, IntConstant(1));
  b->SetArg(1, nullptr);
  EXPECT_FALSE(SameExpressionTree(a.get(), b.get()));
  b->SetArg(1, IntConstant(2));
  EXPECT_TRUE(SameExpressionTree(a.get(), b.get()));
  // A null entry at the end counts: three entries against two differ, though both lists hold the
  // same nodes.
  b->Args.push_back(nullptr);
  EXPECT_FALSE(SameExpressionTree(a.get(), b.get()));
  EXPECT_TRUE(SameExpressionTree(nullptr, nullptr));
  EXPECT_FALSE(SameExpressionTree(a.get(), nullptr));
}

// Runs `body` on a thread with a 256 KiB stack.
void OnSmallStack(void (*body)()) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create takes, so
  // the routine has to travel through the void pointer.
  auto run = [](void* routine) -> void* {
    reinterpret_cast<void (*)()>(routine)();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, reinterpret_cast<void*>(body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// Hand-built trees have no depth limit: freeing, copying and comparing a chain far longer
// than a small stack could recurse through must still work (a crash here is the fault).
void LongChainBody() {
  // Shared out over 30000 levels, 256 KiB leave fewer than nine bytes a level, too little for a
  // call frame.
  constexpr int32_t kLength = 30000;
  auto chain = [] {
    TExpToken* root = Column("a", 1, 1);
    for (int32_t i = 1; i < kLength; ++i) {
      TExpToken* node = Binary(OP_OR, root, IntConstant(i));
      if (i % 1000 == 0) node->SetArg(0, Column("arg", 1, 1));  // arguments join the walk too
      root = node;
    }
    return TExpTreePtr(root);
  };
  TExpTreePtr tree = chain();
  TExpTreePtr copy = CopyExpressionTree(tree.get());
  EXPECT_TRUE(SameExpressionTree(tree.get(), copy.get()));

  // The first column is at depth 1 and each of the 29999 rounds puts a node above it, so "a" ends
  // at depth 30000. The constant 1 beside it is as deep, but the left operand is met first.
  const TExpToken* deepest = FirstNodeDeeperThan(copy.get(), kLength - 1);
  ASSERT_NE(deepest, nullptr);
  EXPECT_EQ(deepest->ColumnName, "a");
  EXPECT_EQ(FirstNodeDeeperThan(copy.get(), kLength), nullptr);
  // The one difference is at the very bottom, so the comparison has to walk the whole chain to
  // find it.
  const_cast<TExpToken*>(deepest)->ColumnName = "b";
  EXPECT_FALSE(SameExpressionTree(tree.get(), copy.get()));

  // FreeExpressionTree takes the pointer by reference and nulls it, so the tree is first released
  // from its owner to avoid a second free.
  TExpToken* raw = copy.release();
  FreeExpressionTree(raw);
  EXPECT_EQ(raw, nullptr);
}

TEST(ExpTreeTest, VeryLongChainsCopyCompareAndFree) { OnSmallStack(&LongChainBody); }

TEST(ExpTreeTest, FirstNodeDeeperThanGoesInOperandOrder) {
  // (a + b) = f(c, d): depth 3 holds a, b, c and d, in that order.
  TExpTreePtr f(new TExpToken);
  f->Kind = EXP_FUNCTION;
  f->SetArg(0, Column("c", 1, 1));
  f->SetArg(1, nullptr);
  f->SetArg(2, Column("d", 1, 1));
  TExpTreePtr tree(Binary(OP_EQUAL, Binary(OP_ADD, Column("a", 1, 1), Column("b", 1, 1)), f.release()));
  // The start node has depth 1, wherever it stands in a larger tree. The limit is exclusive: 2
  // finds depth 3, and 0 gives the start node itself.
  EXPECT_EQ(FirstNodeDeeperThan(tree.get(), 2)->ColumnName, "a");
  EXPECT_EQ(FirstNodeDeeperThan(tree->Right, 1)->ColumnName, "c");
  EXPECT_EQ(FirstNodeDeeperThan(tree.get(), 0), tree.get());
  EXPECT_EQ(FirstNodeDeeperThan(tree.get(), 3), nullptr);
  EXPECT_EQ(FirstNodeDeeperThan(nullptr, 0), nullptr);
}

TEST(ExpTreeTest, SearchesFindFirstColumnAndRightmostNode) {
  // a + b on one line: the rightmost node is b.
  TExpToken* b = Column("b", 1, 5);
  TExpTreePtr sum(Binary(OP_ADD, Column("a", 1, 1), b, 1, 3));
  EXPECT_EQ(RightmostToken(sum.get()), b);
  EXPECT_EQ(FirstColumnToken(sum.get()), sum->Left);

  // Across lines the later line wins; equal positions give the right operand's.
  TExpToken* late = Column("late", 2, 1);
  TExpTreePtr lines(Binary(OP_ADD, late, IntConstant(1, 1, 40), 1, 30));
  EXPECT_EQ(RightmostToken(lines.get()), late);
  TExpToken* right = Column("r", 1, 1);
  TExpTreePtr same(Binary(OP_ADD, Column("l", 1, 1), right));
  EXPECT_EQ(RightmostToken(same.get()), right);

  TExpTreePtr no_columns(Binary(OP_ADD, IntConstant(1), IntConstant(2)));
  EXPECT_EQ(FirstColumnToken(no_columns.get()), nullptr);
  TExpTreePtr in(new TExpToken);
  in->Kind = EXP_LIST_OPERATOR;
  in->SetArg(0, IntConstant(1));
  in->SetArg(1, Column("x", 1, 1));
  EXPECT_EQ(FirstColumnToken(in.get()), in->Args[1]);
  // The list node has no position and its arguments are at 1:1, yet the node itself is the answer:
  // unlike FirstColumnToken, this search doesn't go into the arguments.
  EXPECT_EQ(RightmostToken(in.get()), in.get());
}

TEST(ExpTreeTest, OldPeerKindsAreOneTableBothWays) {
  const std::pair<uint8_t, uint8_t> table[] = {{1, 1}, {2, 2}, {3, 3}, {4, 12}, {5, 4}, {6, 5}, {7, 6}, {8, 10}};
  for (const auto& [ours, wire] : table) {
    EXPECT_EQ(ToWireKind(ours), wire);
    EXPECT_EQ(FromWireKind(wire), ours);
  }
  TExpTreePtr tree(new TExpToken);
  tree->Kind = EXP_LIST_OPERATOR;
  tree->SetArg(0, Column("a", 1, 1));
  tree->SetArg(1, IntConstant(3));
  TExpTreePtr original = CopyExpressionTree(tree.get());
  // The kinds are changed in place, so each node must be converted exactly once. The column's 5
  // becomes 4, and a second pass would read that 4 as a list operator and make it 12.
  ToWireTokenKinds(tree.get());
  EXPECT_EQ(tree->Kind, 12);
  EXPECT_EQ(tree->Args[0]->Kind, 4);
  EXPECT_EQ(tree->Args[1]->Kind, 5);
  FromWireTokenKinds(tree.get());
  EXPECT_TRUE(SameExpressionTree(tree.get(), original.get()));
}

}  // namespace
}  // namespace tavrix

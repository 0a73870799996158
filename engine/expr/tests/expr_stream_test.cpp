/*
 * Checks the byte stream that carries expression trees, in both directions. Small trees are built
 * by hand, written, read back and compared with SameExpressionTree, and one is also held against a
 * fixture file. The tests of bad input mostly start from a good stream, alter chosen bytes through
 * ItemAt and PutU32, and look at the code or message of the engine error. A stream is a run of
 * node records in pre-order, each with 19 items, and an item is a 4-byte little-endian length
 * followed by its bytes. The item numbers used below depend on that order.
 */
#include "engine/expr/expr_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "engine/lib/engine_error.h"
#include "engine/lib/little_endian.h"

namespace tavrix {
namespace {

// Returns a bare pointer, so the caller must link the node into a parent or put it in a
// TExpTreePtr.
TExpToken* Node(uint8_t kind, uint8_t code, const char* text, uint8_t type = 0) {
  auto* node = new TExpToken;
  node->Kind = kind;
  node->Code = code;
  node->Text = text;
  node->Type = type;
  return node;
}

TExpToken* Column(const char* name) {
  TExpToken* node = Node(EXP_COLUMN, 0, name);
  node->ColumnName = name;
  return node;
}

// Sets the value both as decimal text and as a 4-byte integer; the stream carries the two as
// separate items.
TExpToken* IntConstant(int32_t value) {
  TExpToken* node = Node(EXP_CONSTANT, 0, "", FLD_INTEGER);
  node->Text = std::to_string(value);
  node->SetInt32Value(value);
  return node;
}

// NOT (a > 1) AND b IN (1, 2), with the texts the parser gives its nodes.
TExpTreePtr NotAndInTree() {
  TExpTreePtr root(Node(EXP_BINARY, OP_AND, "AND", FLD_BOOLEAN));
  TExpToken* greater = Node(EXP_BINARY, OP_GREATER, ">", FLD_BOOLEAN);
  greater->Left = Column("a");
  greater->Right = IntConstant(1);
  // A unary operator keeps its one operand in Left.
  root->Left = Node(EXP_UNARY, OP_NOT, "NOT", FLD_BOOLEAN);
  root->Left->Left = greater;
  root->Right = Node(EXP_LIST_OPERATOR, OP_IN, "IN", FLD_BOOLEAN);
  // Argument 0 is the tested value, and the list members follow from argument 1.
  root->Right->SetArg(0, Column("b"));
  root->Right->SetArg(1, IntConstant(1));
  root->Right->SetArg(2, IntConstant(2));
  return root;
}

// A file that can't be opened gives an empty vector rather than an error, so the caller has to
// check for that.
std::vector<uint8_t> ReadFixture(const char* name) {
  std::ifstream in(std::string(TAVRIX_SOURCE_DIR) + "/engine/expr/tests/fixtures/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns 0 when the read succeeds. An exception of another type is not caught and fails the
// calling test.
uint16_t ReadErrorCode(std::span<const uint8_t> bytes) {
  try {
    ReadExpressionTree(bytes);
  } catch (const ETavrixEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// Returns an empty text when the read succeeds, so a search for an expected message then fails as
// it should.
std::string ReadErrorMessage(std::span<const uint8_t> bytes) {
  try {
    ReadExpressionTree(bytes);
  } catch (const ETavrixEngineError& e) {
    return e.Context().ErrorMessage;
  }
  return "";
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) { StoreLE32(&bytes[at], v); }

// Byte position of item `index` (0-based) of the record that starts at `record`.
size_t ItemAt(const std::vector<uint8_t>& bytes, size_t record, int index) {
  size_t pos = record;
  for (int i = 0; i < index; ++i) {
    pos += 4 + LoadLE32(&bytes[pos]);
  }
  return pos;
}

TEST(ExprStreamTest, SingleConstantIsOneRecordOfNineteenItems) {
  TExpTreePtr one(IntConstant(42));
  std::vector<uint8_t> bytes;
  // The sum below is in stream order, 76 bytes of lengths and 41 of data, 117 in all. Its terms
  // give the item numbers used later: 1 kind, 4 column name, 5 field number, 6 value size, 7
  // value, 16 to 18 right offset, argument count and argument offset.
  const int32_t count = WriteExpressionTree(one.get(), bytes);
  // 19 lengths, the text "42", six one-byte items and five more, field number 2,
  // value size 4, the value 4, prefix length 4 and four 4-byte offsets and counts.
  EXPECT_EQ(count, 19 * 4 + 2 + 1 + 1 + 1 + 0 + 2 + 4 + 4 + 1 + 4 + 1 + 1 + 1 + 1 + 1 + 4 * 4);
  EXPECT_EQ(count, NodeRecordSize(*one));
  EXPECT_EQ(static_cast<size_t>(count), bytes.size());
  TExpTreePtr back = ReadExpressionTree(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(SameExpressionTree(one.get(), back.get()));
  EXPECT_EQ(back->Text, "42");
  EXPECT_EQ(back->Int32Value(), 42);
}

TEST(ExprStreamTest, WriterMatchesTheLayoutBuiltByAnIndependentScript) {
  // fixtures/make_expr_stream.py lays the stream out from the format description.
  const std::vector<uint8_t> fixture = ReadFixture("expr_stream_not_and_in.bin");
  // Stops here if the fixture could not be read, since the reads below need its tree.
  ASSERT_FALSE(fixture.empty());
  TExpTreePtr tree = NotAndInTree();
  std::vector<uint8_t> bytes;
  EXPECT_EQ(WriteExpressionTree(tree.get(), bytes), static_cast<int32_t>(fixture.size()));
  EXPECT_EQ(bytes, fixture);

  TExpTreePtr back = ReadExpressionTree(fixture);
  EXPECT_TRUE(SameExpressionTree(tree.get(), back.get()));
  EXPECT_EQ(back->Right->Args.size(), 3u);
  EXPECT_EQ(back->Left->Left->Left->ColumnName, "a");
  // Nodes read without a value hold the buffer every new node has, as parsed nodes do.
  EXPECT_EQ(back->Left->Left->Left->Size, 0);
  EXPECT_EQ(back->Left->Left->Left->BufferCapacity(), kMinValueBuffer);
  EXPECT_EQ(back->BufferCapacity(), kMinValueBuffer);
}

TEST(ExprStreamTest, TableNamesPositionsAndEstimatesDoNotTravel) {
  // The fields set next get values other than those of a new node, so finding the defaults after
  // the read proves they were not carried.
  TExpTreePtr tree(Column("Qty"));
  tree->TableName = "STOK";
  tree->Line = 3;
  tree->CountEstimate = 99;
  tree->CutFlag = 1;
  std::vector<uint8_t> bytes;
  WriteExpressionTree(tree.get(), bytes);
  TExpTreePtr back = ReadExpressionTree(bytes);
  EXPECT_EQ(back->TableName, "");
  EXPECT_EQ(back->Line, 0);
  EXPECT_EQ(back->CountEstimate, 0);
  EXPECT_EQ(back->CutFlag, 0);
}

TEST(ExprStreamTest, NothingWritesAndReadsAsNoTree) {
  // Starts with old content to show that the writer replaces the vector instead of appending to
  // it.
  std::vector<uint8_t> bytes{1, 2, 3};
  EXPECT_EQ(WriteExpressionTree(nullptr, bytes), 0);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(ReadExpressionTree({}), nullptr);
}

TEST(ExprStreamTest, OldPeerKindsAreWrittenAndReadThroughTheTable) {
  TExpTreePtr tree = NotAndInTree();
  std::vector<uint8_t> bytes;
  WriteExpressionTree(tree.get(), bytes, /*old_peer_kinds=*/true);
  EXPECT_EQ(tree->Right->Kind, EXP_LIST_OPERATOR);  // the tree itself is unchanged
  // Read without translation, the tree shows the numbers as they stand in the stream, for the
  // root's operands and for list arguments alike.
  TExpTreePtr raw = ReadExpressionTree(bytes);
  EXPECT_EQ(raw->Right->Kind, 12);
  EXPECT_EQ(raw->Right->Args[0]->Kind, 4);
  FromWireTokenKinds(raw.get());
  EXPECT_TRUE(SameExpressionTree(tree.get(), raw.get()));
  // Passing true translates during the read and must equal the two separate steps above. The
  // temporary tree lives until the end of the statement, so its bare pointer stays valid for the
  // comparison.
  EXPECT_TRUE(SameExpressionTree(tree.get(), ReadExpressionTree(bytes, true).get()));
}

TEST(ExprStreamTest, EveryTruncationFailsWithAnEngineError) {
  TExpTreePtr tree = NotAndInTree();
  std::vector<uint8_t> bytes;
  WriteExpressionTree(tree.get(), bytes);
  // Starts at 1 because an empty stream is valid and means no tree. The cuts include those that
  // fall exactly between two records.
  for (size_t n = 1; n < bytes.size(); ++n) {
    EXPECT_EQ(ReadErrorCode(std::span(bytes.data(), n)), TAVRIX_REMOTEINVREQUEST) << n;
  }
  bytes.push_back(0);
  EXPECT_NE(ReadErrorMessage(bytes).find("bytes after the end"), std::string::npos);
}

TEST(ExprStreamTest, StoredLengthsAreCheckedAgainstTheirFields) {
  TExpTreePtr one(IntConstant(7));
  std::vector<uint8_t> good;
  WriteExpressionTree(one.get(), good);

  struct Case {
    const char* what;
    // Position among the 19 items, counted from 0 as ItemAt does.
    int item;
    uint32_t length;
    const char* message;
  };
  const Case cases[] = {
      {"kind of two bytes", 1, 2, "wrong length of the kind"},
      {"field number of four bytes", 5, 4, "wrong length of the field number"},
      {"value size of two bytes", 6, 2, "wrong length of the value size"},
      {"value longer than the stream", 7, 0x7fffffff, "runs past the stream"},
      {"prefix length of eight bytes", 9, 8, "wrong length of the prefix length"},
      {"argument count of one byte", 17, 1, "wrong length of the argument count"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    // Only the stored length changes and no data bytes are added or removed, so the reader must
    // refuse the length itself. Each case works on a fresh copy, which keeps ItemAt on intact
    // lengths.
    PutU32(bytes, ItemAt(bytes, 0, c.item), c.length);
    EXPECT_NE(ReadErrorMessage(bytes).find(c.message), std::string::npos) << c.what << ": " << ReadErrorMessage(bytes);
  }

  // The value size item must agree with the value bytes that follow.
  std::vector<uint8_t> bytes = good;
  // The added 4 skips the item's own length and reaches its data. The size now says 3 while item 7
  // still holds 4 bytes.
  PutU32(bytes, ItemAt(bytes, 0, 6) + 4, 3);
  EXPECT_NE(ReadErrorMessage(bytes).find("value bytes differ"), std::string::npos);
  bytes = good;
  // As a signed 32-bit number this is the lowest negative value.
  PutU32(bytes, ItemAt(bytes, 0, 6) + 4, 0x80000000u);
  EXPECT_NE(ReadErrorMessage(bytes).find("negative value size"), std::string::npos);
}

TEST(ExprStreamTest, ColumnNamesAreShortStrings) {
  TExpTreePtr column(Column("x"));
  column->ColumnName = std::string(300, 'K');
  std::vector<uint8_t> bytes;
  WriteExpressionTree(column.get(), bytes);  // written cut to 255
  EXPECT_EQ(ReadExpressionTree(bytes)->ColumnName, std::string(255, 'K'));

  // A hand-made stream with 256 characters is refused.
  std::vector<uint8_t> longer = bytes;
  const size_t name = ItemAt(longer, 0, 4);
  PutU32(longer, name, 256);
  // The extra character makes the data fit the new length of 256, so the later items stay aligned
  // and only the name limit is broken.
  longer.insert(longer.begin() + static_cast<std::ptrdiff_t>(name + 4), 'K');
  EXPECT_NE(ReadErrorMessage(longer).find("column name longer than 255"), std::string::npos);
}

TEST(ExprStreamTest, ArgumentCountsAreCapped) {
  TExpTreePtr in(Node(EXP_LIST_OPERATOR, OP_IN, "IN", FLD_BOOLEAN));
  in->SetArg(0, Column("a"));
  std::vector<uint8_t> good;
  WriteExpressionTree(in.get(), good);
  // Position of the count's data, past the item's length.
  const size_t count = ItemAt(good, 0, 17) + 4;

  std::vector<uint8_t> bytes = good;
  PutU32(bytes, count, 0xffffffffu);
  EXPECT_NE(ReadErrorMessage(bytes).find("too many arguments"), std::string::npos);
  // Overwrites the same four bytes, so the previous damage is gone without a new copy.
  PutU32(bytes, count, 1000);  // under the cap, but far more than the bytes could hold
  EXPECT_NE(ReadErrorMessage(bytes).find("more arguments than bytes"), std::string::npos);
  bytes = good;
  PutU32(bytes, ItemAt(bytes, 0, 18) + 4, 0);  // arguments without their offset
  EXPECT_NE(ReadErrorMessage(bytes).find("arguments without their offset"), std::string::npos);
}

TEST(ExprStreamTest, OperatorsMustCarryTheirOperands) {
  TExpTreePtr tree = NotAndInTree();
  std::vector<uint8_t> good;
  WriteExpressionTree(tree.get(), good);
  // Record starts in pre-order: AND, NOT, '>', ...
  const size_t not_record = static_cast<size_t>(NodeRecordSize(*tree));
  const size_t greater_record = not_record + static_cast<size_t>(NodeRecordSize(*tree->Left));

  // '>' claiming no right operand: its right subtree is then read as NOT's next part,
  // leaving '>' one-sided.
  std::vector<uint8_t> bytes = good;
  // A zero offset in item 16 means there is no right operand.
  PutU32(bytes, ItemAt(bytes, greater_record, 16) + 4, 0);
  EXPECT_NE(ReadErrorMessage(bytes).find("operator without its operands"), std::string::npos) << ReadErrorMessage(bytes);

  // A lone NOT node: no operand at all.
  TExpTreePtr lone(Node(EXP_UNARY, OP_NOT, "NOT", FLD_BOOLEAN));
  // The writer accepts the incomplete node and replaces the old bytes; it is the reader that
  // refuses it.
  WriteExpressionTree(lone.get(), bytes);
  EXPECT_NE(ReadErrorMessage(bytes).find("operator without its operands"), std::string::npos);
  // Also in the numbering of old peers, where kinds 1 to 3 keep their numbers.
  try {
    ReadExpressionTree(bytes, true);
    ADD_FAILURE() << "one-sided operator read";
  } catch (const ETavrixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TAVRIX_REMOTEINVREQUEST);
  }
}

// The depth counts nodes, the column included: 1 gives x alone and 3 gives NOT NOT x.
TExpTreePtr NotChain(int depth) {
  TExpTreePtr root(Column("x"));
  for (int i = 1; i < depth; ++i) {
    TExpTreePtr parent(Node(EXP_UNARY, OP_NOT, "NOT", FLD_BOOLEAN));
    // The child must be released before root is reassigned, or the assignment would delete it
    // while the parent still points to it.
    parent->Left = root.release();
    root = std::move(parent);
  }
  return root;
}

TEST(ExprStreamTest, NestingDepthIsCapped) {
  std::vector<uint8_t> bytes;
  // Exactly kMaxStreamDepth nodes must pass and one more must fail. The writer has no such limit,
  // which is how the test gets its oversized stream.
  TExpTreePtr deepest_allowed = NotChain(kMaxStreamDepth);
  WriteExpressionTree(deepest_allowed.get(), bytes);
  EXPECT_TRUE(SameExpressionTree(deepest_allowed.get(), ReadExpressionTree(bytes).get()));

  TExpTreePtr too_deep = NotChain(kMaxStreamDepth + 1);
  WriteExpressionTree(too_deep.get(), bytes);
  EXPECT_NE(ReadErrorMessage(bytes).find("nested too deeply"), std::string::npos);
}

TEST(ExprStreamTest, TheCallerChoosesTheErrorCode) {
  // A length of 9 with no data after it, so the very first item cannot be read.
  const std::vector<uint8_t> junk{9, 0, 0, 0};
  try {
    ReadExpressionTree(junk, false, TAVRIX_INVALIDVCHKSTRUCT);
    FAIL();
  } catch (const ETavrixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TAVRIX_INVALIDVCHKSTRUCT);
  }
}

TEST(ExprStreamTest, DamagedStreamsNeverReadOutOfBounds) {
  // Random damage either still reads as some tree or fails with the engine error; the
  // sanitizer build checks that nothing is read outside the bytes.
  TExpTreePtr tree = NotAndInTree();
  std::vector<uint8_t> good;
  WriteExpressionTree(tree.get(), good);
  // The standard fixes the output of mt19937 for a given seed, and it is used here without a
  // distribution, so a failing round can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = good;
    // One to four bytes are overwritten. Positions may repeat and a new value may equal the old
    // one, so a round can leave the stream unchanged, which is why success is allowed.
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    try {
      TExpTreePtr back = ReadExpressionTree(bytes);
      std::vector<uint8_t> again;
      WriteExpressionTree(back.get(), again);  // what was read can be written again
    } catch (const ETavrixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TAVRIX_REMOTEINVREQUEST);
    }
  }
}

}  // namespace
}  // namespace tavrix

// Tree stream layout.
//
// Every field is one item: a 32-bit little-endian length n, then n bytes. A node is a
// record of 19 items, in this order (length in brackets):
//
//    1 text [its length]        8 value bytes [the value size]   15 scale [1]
//    2 kind [1]                 9 NULL flag [1]                  16 left offset [4]
//    3 code [1]                10 prefix length [4]              17 right offset [4]
//    4 grade [1]               11 pair flag [1]                  18 argument count [4]
//    5 column name [0..255]    12 reserved flag [1]              19 arguments offset [4]
//    6 field number [2]        13 type [1]
//    7 value size [4]          14 subtype [1]
//
// Numbers are little-endian. Nodes follow in pre-order: a node, its left subtree, its
// right subtree, then the subtrees of its arguments in order. An offset is the byte
// position where that part starts, 0 when the part is absent (the root sits at 0, so no
// subtree can). Readers use the offsets only as presence marks and read sequentially.
// The table name, cut flag, estimates, weight, links, source table, query and source
// position do not travel.

#include "engine/expr/expr_stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/lib/engine_error.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/short_string.h"

namespace tavrix {

namespace {

constexpr int32_t kItemCount = 19;
constexpr int32_t kFixedDataBytes = 3 + 2 + 4 + 1 + 4 + 5 + 4 * 4;  // every item but text, name and value
constexpr int32_t kMinRecordSize = kItemCount * 4 + kFixedDataBytes;

int32_t ValueSize(const TExpToken& node) { return std::max(node.Size, 0); }

class StreamWriter {
 public:
  StreamWriter(std::vector<uint8_t>& buffer, bool old_peer_kinds) : buffer_(buffer), old_kinds_(old_peer_kinds) {}

  // Places `node` at `at` and its subtrees after it; returns the end of the subtree.
  int32_t WriteSubtree(const TExpToken& node, int32_t at) {
    int32_t end = at + NodeRecordSize(node);
    int32_t left = 0, right = 0, args = 0;
    if (node.Left != nullptr) {
      left = end;
      end = WriteSubtree(*node.Left, end);
    }
    if (node.Right != nullptr) {
      right = end;
      end = WriteSubtree(*node.Right, end);
    }
    if (!node.Args.empty()) {
      args = end;
      for (const TExpToken* arg : node.Args) {
        if (arg == nullptr) throw std::invalid_argument("expression tree with an absent argument");
        end = WriteSubtree(*arg, end);
      }
    }
    WriteRecord(node, at, left, right, args);
    return end;
  }

 private:
  void WriteRecord(const TExpToken& node, int32_t at, int32_t left, int32_t right, int32_t args) {
    pos_ = static_cast<size_t>(at);
    const uint8_t kind = old_kinds_ ? ToWireKind(node.Kind) : node.Kind;
    const auto name = std::string_view(node.ColumnName).substr(0, kMaxShortStringLength);
    Item(node.Text.data(), node.Text.size());
    Item(&kind, 1);
    Item(&node.Code, 1);
    Item(&node.Grade, 1);
    Item(name.data(), name.size());
    Little16(node.FieldNumber);
    const int32_t size = ValueSize(node);
    Little32(static_cast<uint32_t>(size));
    Value(node, size);
    Item(&node.NullFlag, 1);
    Little32(static_cast<uint32_t>(node.PrefixLength));
    Item(&node.PairFlag, 1);
    Item(&node.ReservedFlag, 1);
    Item(&node.Type, 1);
    Item(&node.SubType, 1);
    Item(&node.Scale, 1);
    Little32(static_cast<uint32_t>(left));
    Little32(static_cast<uint32_t>(right));
    Little32(static_cast<uint32_t>(node.Args.size()));
    Little32(static_cast<uint32_t>(args));
  }

  uint8_t* Reserve(size_t n) {
    if (buffer_.size() < pos_ + 4 + n) buffer_.resize(pos_ + 4 + n);
    StoreLE32(&buffer_[pos_], static_cast<uint32_t>(n));
    uint8_t* data = &buffer_[pos_ + 4];
    pos_ += 4 + n;
    return data;
  }

  void Item(const void* data, size_t n) {
    uint8_t* out = Reserve(n);
    if (n > 0) std::memcpy(out, data, n);
  }

  void Little16(uint16_t v) { StoreLE16(Reserve(2), v); }
  void Little32(uint32_t v) { StoreLE32(Reserve(4), v); }

  void Value(const TExpToken& node, int32_t size) {
    uint8_t* out = Reserve(static_cast<size_t>(size));
    const auto have = std::min(size, node.BufferCapacity());
    if (have > 0) std::memcpy(out, node.Data(), static_cast<size_t>(have));
    if (have < size) std::memset(out + have, 0, static_cast<size_t>(size - have));
  }

  std::vector<uint8_t>& buffer_;
  bool old_kinds_;
  size_t pos_ = 0;
};

class StreamReader {
 public:
  StreamReader(std::span<const uint8_t> bytes, bool old_peer_kinds, uint16_t error_code)
      : bytes_(bytes), old_kinds_(old_peer_kinds), error_code_(error_code) {}

  TExpTreePtr ReadTree() {
    TExpTreePtr root = ReadSubtree(1);
    if (pos_ != bytes_.size()) Fail("bytes after the end of the tree");
    return root;
  }

 private:
  TExpTreePtr ReadSubtree(int32_t depth) {
    if (depth > kMaxStreamDepth) Fail("tree nested too deeply");
    TExpTreePtr node(new TExpToken);
    std::string_view text = Item(-1, "text");
    node->Text.assign(text);
    node->Kind = Byte("kind");
    if (old_kinds_) node->Kind = FromWireKind(node->Kind);
    node->Code = Byte("code");
    node->Grade = Byte("grade");
    std::string_view name = Item(-1, "column name");
    if (name.size() > kMaxShortStringLength) Fail("column name longer than 255 characters");
    node->ColumnName.assign(name);
    node->FieldNumber = Little16("field number");
    const uint32_t size = Little32("value size");
    if (size > static_cast<uint32_t>(INT32_MAX)) Fail("negative value size");
    std::string_view value = Item(-1, "value");
    if (value.size() != size) Fail("value bytes differ from the value size");
    // Sized as a parsed node is: a node without a value keeps its empty 1016-byte buffer.
    node->SetSize(static_cast<int32_t>(size));
    if (size > 0) std::memcpy(node->Data(), value.data(), size);
    node->NullFlag = Byte("NULL flag");
    node->PrefixLength = static_cast<int32_t>(Little32("prefix length"));
    node->PairFlag = Byte("pair flag");
    node->ReservedFlag = Byte("reserved flag");
    node->Type = Byte("type");
    node->SubType = Byte("subtype");
    node->Scale = Byte("scale");
    const uint32_t left = Little32("left offset");
    const uint32_t right = Little32("right offset");
    const uint32_t count = Little32("argument count");
    const uint32_t args = Little32("arguments offset");
    if (count > static_cast<uint32_t>(kMaxStreamArguments)) Fail("too many arguments");
    if (count > 0 && args == 0) Fail("arguments without their offset");
    if (count > (bytes_.size() - pos_) / kMinRecordSize) Fail("more arguments than bytes");

    if (left != 0) node->Left = ReadSubtree(depth + 1).release();
    if (right != 0) node->Right = ReadSubtree(depth + 1).release();
    node->Args.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) node->Args[i] = ReadSubtree(depth + 1).release();
    // Operators without their operands would reach the type checker and the evaluator;
    // kinds 1 to 3 are numbered alike by every peer.
    const bool unary = node->Kind == EXP_UNARY;
    if ((unary || node->Kind == EXP_BINARY || node->Kind == EXP_PREFIX) &&
        (node->Left == nullptr || (!unary && node->Right == nullptr)))
      Fail("operator without its operands");
    return node;
  }

  // One item; `expected` is its required length, -1 for any length that fits.
  std::string_view Item(int32_t expected, const char* field) {
    if (bytes_.size() - pos_ < 4) Fail(std::string("stream ends before the ") + field);
    const uint32_t n = LoadLE32(&bytes_[pos_]);
    if (expected >= 0 && n != static_cast<uint32_t>(expected))
      Fail(std::string("wrong length of the ") + field);
    if (n > bytes_.size() - pos_ - 4) Fail(std::string("length of the ") + field + " runs past the stream");
    std::string_view data(reinterpret_cast<const char*>(bytes_.data() + pos_ + 4), n);
    pos_ += 4 + n;
    return data;
  }

  uint8_t Byte(const char* field) { return static_cast<uint8_t>(Item(1, field)[0]); }

  uint16_t Little16(const char* field) { return LoadLE16(reinterpret_cast<const uint8_t*>(Item(2, field).data())); }
  uint32_t Little32(const char* field) { return LoadLE32(reinterpret_cast<const uint8_t*>(Item(4, field).data())); }

  [[noreturn]] void Fail(const std::string& what) {
    TEngineErrorContext context;
    context.ErrorMessage = "Invalid expression stream: " + what + " at byte " + std::to_string(pos_);
    RaiseEngineError(error_code_, context);
  }

  std::span<const uint8_t> bytes_;
  bool old_kinds_;
  uint16_t error_code_;
  size_t pos_ = 0;
};

}  // namespace

int32_t NodeRecordSize(const TExpToken& node) {
  const auto name = std::min(node.ColumnName.size(), kMaxShortStringLength);
  return kMinRecordSize + static_cast<int32_t>(node.Text.size() + name) + ValueSize(node);
}

int32_t WriteExpressionTree(const TExpToken* root, std::vector<uint8_t>& buffer, bool old_peer_kinds) {
  buffer.clear();
  if (root == nullptr) return 0;
  return StreamWriter(buffer, old_peer_kinds).WriteSubtree(*root, 0);
}

TExpTreePtr ReadExpressionTree(std::span<const uint8_t> bytes, bool old_peer_kinds, uint16_t error_code) {
  if (bytes.empty()) return nullptr;
  return StreamReader(bytes, old_peer_kinds, error_code).ReadTree();
}

}  // namespace tavrix

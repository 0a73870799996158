/*
 * Holds the value side of an expression node: a byte buffer that the typed setters fill and the
 * typed readers decode, with Type, Size and NullFlag beside it. The setters go through SetSize,
 * which lets AllocData fit the buffer before any byte is written. Assign and the value copies move
 * that state between nodes, and SameAs compares two nodes without their children. The last
 * functions hand a value to an application function, inline or as a length and a pointer.
 */
#include "engine/expr/expr_tokens.h"

#include <algorithm>
#include <cstring>

#include "engine/lib/collation.h"
#include "engine/lib/text_utils.h"
#include "engine/os/name_fold.h"

namespace tavrix {

uint8_t AggregateFunctionCode(std::string_view name) {
  static constexpr struct {
    std::string_view name;
    uint8_t code;
  } kAggregates[] = {{"SUM", FN_SUM}, {"RUNSUM", FN_RUNSUM}, {"COUNT", FN_COUNT}, {"MIN", FN_MIN},
                     {"MAX", FN_MAX}, {"AVG", FN_AVG},       {"STDDEV", FN_STDDEV}};
  for (const auto& a : kAggregates) {
    if (SameTextAscii(name, a.name)) return a.code;
  }
  return 0;
}

TExpToken::TExpToken() : buffer_(kMinValueBuffer, 0) {}

void TExpToken::AllocData(int32_t size) {
  if (size <= 0) {
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(buffer_);
    return;
  }
  if (size <= kMinValueBuffer) {
    // This also cuts a larger buffer: after 2000 bytes, a request for 10 leaves 1016, while a
    // request for 1500 leaves all 2000.
    buffer_.resize(kMinValueBuffer, 0);
    buffer_.shrink_to_fit();
    return;
  }
  if (size > BufferCapacity()) buffer_.resize(static_cast<size_t>(size), 0);
}

void TExpToken::SetSize(int32_t n) {
  // A node whose Size is already 0 returns here when asked for 0, so its buffer is not freed.
  if (n == Size && BufferCapacity() >= n) return;  // also after the buffer was freed
  AllocData(n);
  Size = n;
}

void TExpToken::SetArg(size_t i, TExpToken* node) {
  if (i >= Args.size()) Args.resize(i + 1, nullptr);
  Args[i] = node;
}

void TExpToken::Assign(const TExpToken& other) {
  if (&other == this) return;
  Text = other.Text;
  Kind = other.Kind;
  Code = other.Code;
  Grade = other.Grade;
  CountEstimate = other.CountEstimate;
  SizeEstimate = other.SizeEstimate;
  OrderingWeight = other.OrderingWeight;
  ColumnName = other.ColumnName;
  FieldNumber = other.FieldNumber;
  TableName = other.TableName;
  SourceTable = other.SourceTable;
  Query = other.Query;
  AssignValue(other);
  PrefixLength = other.PrefixLength;
  PairFlag = other.PairFlag;
  ReservedFlag = other.ReservedFlag;
  Link = other.Link;
  OuterSource = other.OuterSource;
  // Both nodes now refer to the same children. One of them must drop these references before its
  // tree is freed, as CopyNode does, or the children would be deleted twice.
  Left = other.Left;
  Right = other.Right;
  Args = other.Args;
}

void TExpToken::TakeValue(TExpToken& other) {
  if (&other == this) return;
  // Only the buffer is exchanged; the other node keeps its own Size and Type, which need not
  // describe the bytes it now holds.
  buffer_.swap(other.buffer_);
  AssignValueFields(other);
}

void TExpToken::AssignValue(const TExpToken& other) {
  if (&other == this) return;
  buffer_ = other.buffer_;
  AssignValueFields(other);
}

void TExpToken::AssignValueFields(const TExpToken& other) {
  NullFlag = other.NullFlag;
  CutFlag = other.CutFlag;
  Type = other.Type;
  SubType = other.SubType;
  Size = other.Size;
  Scale = other.Scale;
}

// Text, positions, estimates and children play no part; SameExpressionTree walks the children
// itself.
bool TExpToken::SameAs(const TExpToken& other) const {
  if (Kind != other.Kind || Code != other.Code) return false;
  // Names compare as the engine compares field and table names: Turkish letters too.
  if (CompareShortTextNoCase(ColumnName, other.ColumnName) != 0 ||
      CompareShortTextNoCase(TableName, other.TableName) != 0)
    return false;
  if (PrefixLength != other.PrefixLength || PairFlag != other.PairFlag || ReservedFlag != other.ReservedFlag)
    return false;
  if (Type != other.Type || SubType != other.SubType || Size != other.Size || Scale != other.Scale) return false;
  if (Kind == EXP_CONSTANT) {
    if (NullFlag != other.NullFlag) return false;
    // Only the first Size bytes count, since the buffer is usually longer and may hold remains of
    // an earlier value. A Size beyond either buffer makes the nodes unequal.
    const auto n = static_cast<size_t>(std::max(Size, 0));
    if (n > buffer_.size() || n > other.buffer_.size()) return false;
    if (n > 0 && std::memcmp(buffer_.data(), other.buffer_.data(), n) != 0) return false;
  }
  return true;
}

// "abc" gives Size 4. Like the other setters, this leaves NullFlag as it was.
void TExpToken::SetStringValue(std::string_view text) {
  Type = FLD_STRING;
  SetSize(static_cast<int32_t>(text.size()) + 1);
  if (!text.empty()) std::memcpy(Data(), text.data(), text.size());
  Data()[text.size()] = 0;
}

void TExpToken::SetInt32Value(int32_t value) {
  SetSize(4);
  std::memcpy(Data(), &value, 4);
}

void TExpToken::SetInt64Value(int64_t value) {
  SetSize(8);
  std::memcpy(Data(), &value, 8);
}

void TExpToken::SetFloatValue(double value) {
  SetSize(8);
  std::memcpy(Data(), &value, 8);
}

void TExpToken::SetBoolValue(bool value) {
  Type = FLD_BOOLEAN;
  SetSize(2);
  const uint16_t v = value ? 1 : 0;
  std::memcpy(Data(), &v, 2);
}

std::string TExpToken::StringValue() const {
  // Size is a public field and may exceed the buffer, so the smaller of the two bounds the search
  // for the zero.
  const auto limit = std::min(static_cast<size_t>(std::max(Size, 0)), buffer_.size());
  const auto* begin = reinterpret_cast<const char*>(buffer_.data());
  return std::string(begin, strnlen(begin, limit));
}

int32_t TExpToken::Int32Value() const {
  int32_t v = 0;
  // The buffer's length decides here, not Size: a freed buffer reads as 0.
  if (buffer_.size() >= 4) std::memcpy(&v, buffer_.data(), 4);
  return v;
}

int64_t TExpToken::Int64Value() const {
  int64_t v = 0;
  if (buffer_.size() >= 8) std::memcpy(&v, buffer_.data(), 8);
  return v;
}

double TExpToken::FloatValue() const {
  double v = 0;
  if (buffer_.size() >= 8) std::memcpy(&v, buffer_.data(), 8);
  return v;
}

namespace {

bool PassedAsBlob(const TExpToken& node) {
  // Size counts the closing zero: 512 characters (Size 513) still go inline, 513 characters (Size
  // 514) go as a BLOB.
  return node.Type == FLD_BLOB || (node.Type == FLD_STRING && node.Size - 1 > kMaxCustomParamString);
}

}  // namespace

uint8_t CustomParamType(const TExpToken& node) { return PassedAsBlob(node) ? FLD_BLOB : node.Type; }

uint8_t CustomParamSubType(const TExpToken& node) { return PassedAsBlob(node) ? SUB_MEMO : node.SubType; }

int32_t CustomParamSize(const TExpToken& node) { return PassedAsBlob(node) ? kCustomBlobParamSize : node.Size; }

void CopyTokenValueToParam(const TExpToken& node, uint8_t* param) {
  if (!PassedAsBlob(node)) {
    const auto n = std::min(static_cast<size_t>(std::max(node.Size, 0)), static_cast<size_t>(node.BufferCapacity()));
    if (n > 0) std::memcpy(param, node.Data(), n);
    return;
  }
  // Texts and MEMO BLOBs carry a closing zero that is not part of the value; other
  // BLOBs are held by length alone, so their last byte is data.
  const bool text = node.Type == FLD_STRING || node.SubType == SUB_MEMO;
  // A text of 600 characters has Size 601 and passes length 600.
  const int32_t length = std::max(text ? node.Size - 1 : node.Size, 0);
  const uint8_t* bytes = node.Data();
  const uint32_t stored_length = static_cast<uint32_t>(length);
  std::memcpy(param, &stored_length, 4);
  // The pointer sits at offset 4, which need not be aligned for it, hence memcpy rather than a
  // typed store.
  std::memcpy(param + 4, &bytes, sizeof(bytes));
}

}  // namespace tavrix

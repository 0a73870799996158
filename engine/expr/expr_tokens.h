// Expression tree nodes shared by filters and SQL: the node record `TExpToken`, the
// numbering of node kinds, operator codes and function codes. The parser builds trees of
// these nodes, the type checker types them, the filter analysis grades them and the
// evaluator computes them. A tree owns its nodes through the left, right and argument
// references; a node never frees its children itself (see FreeExpressionTree).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lib/field_types.h"

namespace tavrix {

class TSourceTable;  // a table named in an SQL statement (SQL engine)

// The object a node was parsed for: the SQL engine's query of a statement or sub-query,
// or the cursor of a filter. The expression language stores and passes it on only.
class TExpQueryContext {
 public:
  virtual ~TExpQueryContext() = default;
};

// Node kinds.
inline constexpr uint8_t EXP_UNARY = 1;        // NOT, unary minus, unary plus: left operand
inline constexpr uint8_t EXP_BINARY = 2;       // comparisons, AND, OR, arithmetic, MOD: left and right
inline constexpr uint8_t EXP_PREFIX = 3;       // prefix comparison made by the filter preparation: left and right
inline constexpr uint8_t EXP_LIST_OPERATOR = 4;  // LIKE, BETWEEN, IN and their negations: arguments, 0 the tested value
inline constexpr uint8_t EXP_COLUMN = 5;       // column reference, the column "*", a sub-query holder
inline constexpr uint8_t EXP_CONSTANT = 6;     // constant, '?' parameter, NULL
inline constexpr uint8_t EXP_UNUSED_KIND = 7;  // never produced; has a number on the wire
inline constexpr uint8_t EXP_FUNCTION = 8;     // function call, and the WHEN and THEN lists of CASE

// Operator codes (kinds 1 to 4) and function codes (kind 8).
inline constexpr uint8_t OP_EQUAL = 3;
inline constexpr uint8_t OP_NOT_EQUAL = 4;
inline constexpr uint8_t OP_GREATER = 5;
inline constexpr uint8_t OP_LESS = 6;
inline constexpr uint8_t OP_GREATER_EQUAL = 7;
inline constexpr uint8_t OP_LESS_EQUAL = 8;
inline constexpr uint8_t OP_NOT = 9;
inline constexpr uint8_t OP_AND = 10;
inline constexpr uint8_t OP_OR = 11;
inline constexpr uint8_t OP_NEGATE = 15;
inline constexpr uint8_t OP_IDENTITY = 16;
inline constexpr uint8_t OP_ADD = 17;
inline constexpr uint8_t OP_SUBTRACT = 18;
inline constexpr uint8_t OP_MULTIPLY = 19;
inline constexpr uint8_t OP_DIVIDE = 20;
inline constexpr uint8_t FN_SUM = 21;
inline constexpr uint8_t FN_RUNSUM = 22;
inline constexpr uint8_t FN_COUNT = 23;
inline constexpr uint8_t FN_MIN = 24;
inline constexpr uint8_t FN_MAX = 25;
inline constexpr uint8_t FN_AVG = 26;
inline constexpr uint8_t FN_STDDEV = 27;
inline constexpr uint8_t OP_LIKE = 28;
inline constexpr uint8_t OP_IN = 29;
inline constexpr uint8_t OP_IN_SELECT = 30;
inline constexpr uint8_t FN_UPPER = 31;
inline constexpr uint8_t FN_LOWER = 32;
inline constexpr uint8_t OP_BETWEEN = 33;
inline constexpr uint8_t OP_NOT_BETWEEN = 34;
inline constexpr uint8_t OP_NOT_LIKE = 35;
inline constexpr uint8_t OP_NOT_IN = 36;
inline constexpr uint8_t OP_NOT_IN_SELECT = 37;
inline constexpr uint8_t FN_SUBSTRING = 38;
inline constexpr uint8_t FN_REPLACE = 39;
inline constexpr uint8_t FN_POS = 40;
inline constexpr uint8_t FN_OCCURS = 41;
inline constexpr uint8_t FN_LTRIM = 42;
inline constexpr uint8_t FN_RTRIM = 43;
inline constexpr uint8_t FN_ALLTRIM = 44;
inline constexpr uint8_t FN_LENGTH = 45;
inline constexpr uint8_t FN_LEFT = 46;
inline constexpr uint8_t FN_RIGHT = 47;
inline constexpr uint8_t FN_REPEAT = 48;
inline constexpr uint8_t FN_CONCAT = 49;
inline constexpr uint8_t FN_CAST = 50;
inline constexpr uint8_t FN_EXTRACT_YEAR = 51;
inline constexpr uint8_t FN_EXTRACT_MONTH = 52;
inline constexpr uint8_t FN_EXTRACT_WEEK = 53;
inline constexpr uint8_t FN_EXTRACT_DAY = 54;
inline constexpr uint8_t FN_EXTRACT_DAYOFWEEK = 55;
inline constexpr uint8_t FN_EXTRACT_DAYOFYEAR = 56;
inline constexpr uint8_t FN_EXTRACT_HOUR = 57;
inline constexpr uint8_t FN_EXTRACT_MINUTE = 58;
inline constexpr uint8_t FN_EXTRACT_SECOND = 59;
inline constexpr uint8_t FN_EXTRACT_MSECOND = 60;
inline constexpr uint8_t FN_YEARSFROMMSECS = 61;
inline constexpr uint8_t FN_DAYSFROMMSECS = 62;
inline constexpr uint8_t FN_HOURSFROMMSECS = 63;
inline constexpr uint8_t FN_MINSFROMMSECS = 64;
inline constexpr uint8_t FN_SECSFROMMSECS = 65;
inline constexpr uint8_t FN_MSECSFROMMSECS = 66;
inline constexpr uint8_t FN_IF = 67;
inline constexpr uint8_t FN_COALESCE = 68;
inline constexpr uint8_t FN_IFNULL = 69;
inline constexpr uint8_t FN_ABS = 70;
inline constexpr uint8_t FN_ROUND = 71;
inline constexpr uint8_t OP_MOD = 72;  // the operator MOD and the function MOD(a, b)
inline constexpr uint8_t FN_ACOS = 73;
inline constexpr uint8_t FN_ASIN = 74;
inline constexpr uint8_t FN_ATAN = 75;
inline constexpr uint8_t FN_ATAN2 = 76;
inline constexpr uint8_t FN_CEILING = 77;
inline constexpr uint8_t FN_COS = 78;
inline constexpr uint8_t FN_COT = 79;
inline constexpr uint8_t FN_DEGREES = 80;
inline constexpr uint8_t FN_EXP = 81;
inline constexpr uint8_t FN_FLOOR = 82;
inline constexpr uint8_t FN_LOG = 83;
inline constexpr uint8_t FN_LOG10 = 84;
inline constexpr uint8_t FN_PI = 85;
inline constexpr uint8_t FN_POWER = 86;
inline constexpr uint8_t FN_RADIANS = 87;
inline constexpr uint8_t FN_RAND = 88;
inline constexpr uint8_t FN_SIGN = 89;
inline constexpr uint8_t FN_SIN = 90;
inline constexpr uint8_t FN_SQRT = 91;
inline constexpr uint8_t FN_TAN = 92;
inline constexpr uint8_t FN_TRUNCATE = 93;
inline constexpr uint8_t FN_TEXTSEARCH = 94;
inline constexpr uint8_t FN_TEXTOCCURS = 95;
inline constexpr uint8_t FN_LASTAUTOINC = 96;
inline constexpr uint8_t FN_IDENT_CURRENT = 97;
inline constexpr uint8_t FN_CUSTOM = 98;  // application function
inline constexpr uint8_t FN_CURRENT_DATE = 99;
inline constexpr uint8_t FN_CURRENT_TIME = 100;
inline constexpr uint8_t FN_CURRENT_TIMESTAMP = 101;
inline constexpr uint8_t FN_CURRENT_GUID = 102;
inline constexpr uint8_t FN_NULLIF = 105;
inline constexpr uint8_t FN_CASE = 106;
inline constexpr uint8_t FN_CASE_WHEN_LIST = 107;
inline constexpr uint8_t FN_CASE_THEN_LIST = 108;

// Field type and subtype codes (FLD_..., SUB_...) are in engine/lib/field_types.h.

// Size of a node's value buffer for any request of 1..kMinValueBuffer bytes.
inline constexpr int32_t kMinValueBuffer = 1016;

// Strings longer than this go to application functions as MEMO BLOBs.
inline constexpr int32_t kMaxCustomParamString = 512;
// A BLOB argument of an application function: a 32-bit length, then a pointer to the bytes.
inline constexpr int32_t kCustomBlobParamSize = 4 + static_cast<int32_t>(sizeof(void*));

// SUM 21, RUNSUM 22, COUNT 23, MIN 24, MAX 25, AVG 26, STDDEV 27 (without case); else 0.
uint8_t AggregateFunctionCode(std::string_view name);

class TExpToken {
 public:
  TExpToken();
  TExpToken(const TExpToken&) = delete;
  TExpToken& operator=(const TExpToken&) = delete;
  ~TExpToken() = default;

  std::string Text;  // source span of the node
  uint8_t Kind = 0;
  uint8_t Code = 0;
  uint8_t Grade = 0;  // 0 un-optimised, 1 partially, 2 fully optimised
  int32_t CountEstimate = 0;
  int64_t SizeEstimate = 0;
  int32_t OrderingWeight = 0;
  std::string ColumnName;  // short string: at most 255 characters
  uint16_t FieldNumber = 0;
  std::string TableName;  // short string: at most 255 characters
  TSourceTable* SourceTable = nullptr;
  TExpQueryContext* Query = nullptr;
  uint8_t NullFlag = 0;
  uint8_t CutFlag = 0;
  int32_t PrefixLength = 0;
  uint8_t PairFlag = 0;
  uint8_t ReservedFlag = 0;
  uint8_t Type = 0;
  uint8_t SubType = 0;
  int32_t Size = 0;  // value size in bytes (strings: length + 1)
  uint8_t Scale = 0;
  int32_t Line = 0;
  int32_t Column = 0;
  TExpToken* Link = nullptr;         // parent, set by the type checker
  TExpToken* OuterSource = nullptr;  // expression an outer-reference constant stands for
  TExpToken* Left = nullptr;
  TExpToken* Right = nullptr;
  std::vector<TExpToken*> Args;  // entries may be empty

  uint8_t* Data() { return buffer_.data(); }
  const uint8_t* Data() const { return buffer_.data(); }
  int32_t BufferCapacity() const { return static_cast<int32_t>(buffer_.size()); }

  // 1..1016 bytes give exactly 1016, a larger size grows the buffer (never shrinks it),
  // 0 frees it. New bytes are zero.
  void AllocData(int32_t size);
  // When n differs from Size, or the buffer cannot hold n bytes: sizes the buffer for n
  // and sets Size.
  void SetSize(int32_t n);

  // Argument i, or null at or past the end.
  TExpToken* GetArg(size_t i) const { return i < Args.size() ? Args[i] : nullptr; }
  // Grows the list to i + 1 entries when needed, then stores.
  void SetArg(size_t i, TExpToken* node);

  // Copies everything but the line and column; operands and arguments by reference.
  void Assign(const TExpToken& other);
  // Copies the value buffer, NULL and cut flags, type, subtype, size and scale.
  void AssignValue(const TExpToken& other);
  // As AssignValue, taking over the other's buffer instead of copying it (the other is left
  // with this node's old buffer): for a node about to be freed.
  void TakeValue(TExpToken& other);
  // Same kind, code, names (without case, as field names compare), prefix, flags, type,
  // size and scale; for constants also the same NULL flag and value bytes.
  bool SameAs(const TExpToken& other) const;

  // Value helpers for constants.
  void SetStringValue(std::string_view text);  // type 1, size length + 1, zero-terminated
  void SetInt32Value(int32_t value);           // keeps the type, size 4
  void SetInt64Value(int64_t value);           // keeps the type, size 8
  void SetFloatValue(double value);            // keeps the type, size 8
  void SetBoolValue(bool value);               // BOOLEAN, size 2
  std::string StringValue() const;             // up to the first zero byte within Size
  int32_t Int32Value() const;
  int64_t Int64Value() const;
  double FloatValue() const;

 private:
  void AssignValueFields(const TExpToken& other);

  std::vector<uint8_t> buffer_;
};

// Argument handling for application functions: a string longer than 512 characters or a
// BLOB travels as a MEMO BLOB of kCustomBlobParamSize bytes (32-bit length, then a
// pointer to the bytes). The length of a text or MEMO leaves out its closing zero.
uint8_t CustomParamType(const TExpToken& node);
uint8_t CustomParamSubType(const TExpToken& node);
int32_t CustomParamSize(const TExpToken& node);
// Writes the node's value in that form; `param` must hold CustomParamSize(node) bytes.
// A passed BLOB points into the node's buffer, which must outlive the call.
void CopyTokenValueToParam(const TExpToken& node, uint8_t* param);

}  // namespace tavrix

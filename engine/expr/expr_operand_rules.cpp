/*
 * Answers which operand types an operator accepts and which type and subtype its result has. The
 * checks are built from sets of type and subtype codes. The left operand has a check that depends
 * on the operator alone, while the right operand's check also needs the left type, so it can be
 * asked for only once that type is known; much of it comes from EqualSecondCheck. The result
 * functions assume a pair that has passed the checks and do not repeat them.
 */
#include "engine/expr/expr_operand_rules.h"

#include <algorithm>
#include <limits>

#include "engine/expr/expr_tokens.h"

namespace tavrix {

namespace {

constexpr TCodeSet kDateOrTimestamp{FLD_DATE, FLD_TIMESTAMP};
constexpr TCodeSet kByteTypes{FLD_BYTES, FLD_VARBYTES};
constexpr TTypeCheck kNumbers{kNumberTypes, kNumberSubTypes};
constexpr TTypeCheck kIntegers{kIntegerTypes, kIntegerSubTypes};
// A check with empty sets, which is not the same as std::nullopt: nullopt means that the operand
// is not checked at all.
constexpr TTypeCheck kNothing{};

bool IsMemo(uint8_t type, uint8_t subtype) { return type == FLD_BLOB && subtype == SUB_MEMO; }
bool IsStringOrMemo(uint8_t type, uint8_t subtype) { return type == FLD_STRING || IsMemo(type, subtype); }

// The second operand of '=' and '<>'.
TTypeCheck EqualSecondCheck(uint8_t first_type, uint8_t first_subtype, uint8_t second_type) {
  // Tested ahead of the switch because a MEMO is known only by type and subtype together, and the
  // switch sees the type alone.
  if (IsStringOrMemo(first_type, first_subtype)) return StringPartnerCheck(second_type);
  switch (first_type) {
    case FLD_DATE:
    case FLD_TIMESTAMP:
      return {kDateOrTimestamp, kPlainSubType};
    case FLD_BOOLEAN:
      return kCheckIntegerOrBoolean;
    case FLD_SMALLINT:
    case FLD_INTEGER:
    case FLD_WORD:
    case FLD_LARGEINT:
      // An integer may stand beside a BOOLEAN, where CompareValues compares truth values; FLOAT
      // and DECIMAL below may not.
      return {kNumberTypes | TCodeSet{FLD_BOOLEAN}, kNumberSubTypes};
    case FLD_FLOAT:
    case FLD_DECIMAL:
      return kNumbers;
    case FLD_BYTES:
    case FLD_VARBYTES:
      return {kByteTypes, kPlainSubType};
    case FLD_TIME:
      return {{FLD_TIME}, kPlainSubType};
    default:  // a BLOB that is no MEMO
      return kNothing;
  }
}

}  // namespace

std::optional<TTypeCheck> FirstOperandCheck(uint8_t code) {
  switch (code) {
    case OP_EQUAL:
    case OP_NOT_EQUAL:
      return TTypeCheck{kEveryType, kEverySubType};
    case OP_GREATER:
    case OP_LESS:
    case OP_GREATER_EQUAL:
    case OP_LESS_EQUAL: {
      TCodeSet types = kEveryType;
      // Ordering takes every type but BOOLEAN, whose bit is cleared in the first word of the set.
      // This works only while FLD_BOOLEAN is below 64.
      types.Words[0] &= ~(uint64_t{1} << FLD_BOOLEAN);
      return TTypeCheck{types, {0, SUB_MONEY, SUB_MEMO, SUB_AUTOINC, SUB_FIXED, SUB_GUID}};
    }
    case OP_AND:
    case OP_OR:
      return kCheckBoolean;
    case OP_ADD:
      return TTypeCheck{kNumberTypes | kDateTimeTypes | TCodeSet{FLD_STRING, FLD_BLOB},
                        {0, SUB_MONEY, SUB_MEMO, SUB_AUTOINC, SUB_FIXED, SUB_GUID}};
    case OP_SUBTRACT:
      return TTypeCheck{kNumberTypes | kDateTimeTypes, kNumberSubTypes};
    case OP_MULTIPLY:
    case OP_DIVIDE:
      return kNumbers;
    case OP_MOD:
      return kIntegers;
    default:
      return std::nullopt;
  }
}

std::optional<TTypeCheck> SecondOperandCheck(uint8_t code, uint8_t first_type, uint8_t first_subtype,
                                             uint8_t second_type) {
  if (first_type == 0) return FirstOperandCheck(code);
  switch (code) {
    case OP_EQUAL:
    case OP_NOT_EQUAL:
      return EqualSecondCheck(first_type, first_subtype, second_type);
    case OP_GREATER:
    case OP_LESS:
    case OP_GREATER_EQUAL:
    case OP_LESS_EQUAL:
      if (first_type == FLD_BYTES || first_type == FLD_VARBYTES) return std::nullopt;
      // Catches integers before EqualSecondCheck, which would let a BOOLEAN through: INTEGER =
      // BOOLEAN is accepted, INTEGER < BOOLEAN is not.
      if (IsNumberType(first_type)) return kNumbers;
      return EqualSecondCheck(first_type, first_subtype, second_type);
    case OP_ADD:
      if (IsDateTimeType(first_type)) return kIntegers;
      // Must come before the general number test, because only an integer on the left may take a
      // date or time on the right, as in 3 + DATE.
      if (IsIntegerType(first_type)) return TTypeCheck{kNumberTypes | kDateTimeTypes, kNumberSubTypes};
      if (IsNumberType(first_type)) return kNumbers;
      if (IsStringOrMemo(first_type, first_subtype)) return StringPartnerCheck(second_type);
      return kNothing;
    case OP_SUBTRACT:
      // A DATE takes another DATE or an integer but no TIME, and a TIME the other way round; a
      // TIMESTAMP takes any of the date and time types.
      switch (first_type) {
        case FLD_DATE:
          return TTypeCheck{kIntegerTypes | TCodeSet{FLD_DATE}, kIntegerSubTypes};
        case FLD_TIME:
          return TTypeCheck{kIntegerTypes | TCodeSet{FLD_TIME}, kIntegerSubTypes};
        case FLD_TIMESTAMP:
          return TTypeCheck{kIntegerTypes | kDateTimeTypes, kIntegerSubTypes};
        default:
          return kNumbers;
      }
    default:  // AND, OR, '*', '/' and MOD take the same on both sides
      return FirstOperandCheck(code);
  }
}

TTypeCheck ComparableSecondCheck(uint8_t first_type, uint8_t first_subtype, uint8_t second_type) {
  if (first_type == 0) return TTypeCheck{kEveryType, kEverySubType};
  // A MEMO pairs with a string or another MEMO. The second type picks which of the two checks is
  // returned, so each stays a plain set.
  if (IsMemo(first_type, first_subtype))
    return second_type == FLD_STRING ? kCheckString : TTypeCheck{{FLD_BLOB}, {SUB_MEMO}};
  // Two BLOBs may replace each other although '=' refuses them, so they must be caught before
  // EqualSecondCheck, which would return the empty check.
  if (first_type == FLD_BLOB) return kCheckBlob;
  return EqualSecondCheck(first_type, first_subtype, second_type);
}

// A DATE cannot become a TIME nor a TIME a DATE, but either can become a TIMESTAMP, and a
// TIMESTAMP either of them. The number targets and BOOLEAN take no date or time source.
std::optional<TTypeCheck> CastSourceCheck(uint8_t target_type) {
  constexpr TCodeSet kCharSubTypes{0, SUB_FIXED};
  switch (target_type) {
    case FLD_DATE:
      return TTypeCheck{{FLD_STRING, FLD_DATE, FLD_BYTES, FLD_TIMESTAMP, FLD_VARBYTES}, kCharSubTypes};
    case FLD_TIME:
      return TTypeCheck{{FLD_STRING, FLD_BYTES, FLD_TIME, FLD_TIMESTAMP, FLD_VARBYTES}, kCharSubTypes};
    case FLD_TIMESTAMP:
      return TTypeCheck{{FLD_STRING, FLD_DATE, FLD_BYTES, FLD_TIME, FLD_TIMESTAMP, FLD_VARBYTES}, kCharSubTypes};
    case FLD_BOOLEAN:
    case FLD_SMALLINT:
    case FLD_INTEGER:
    case FLD_FLOAT:
    case FLD_DECIMAL:
    case FLD_WORD:
    case FLD_LARGEINT:
      return TTypeCheck{kNumberTypes | TCodeSet{FLD_STRING, FLD_BOOLEAN, FLD_BYTES, FLD_VARBYTES},
                        {0, SUB_MONEY, SUB_AUTOINC, SUB_FIXED}};
    default:
      return std::nullopt;
  }
}

namespace {

// The result of the pair in the order given; 0 when not listed.
uint8_t OrderedResultType(uint8_t code, uint8_t left, uint8_t right) {
  const bool small_ints = (left == FLD_SMALLINT || left == FLD_INTEGER || left == FLD_WORD) &&
                          (right == FLD_SMALLINT || right == FLD_INTEGER || right == FLD_WORD);
  // One-sided on purpose of the lookup: INTEGER + LARGEINT finds nothing in this order and is
  // matched when BinaryResultType exchanges the two.
  const bool large_int = left == FLD_LARGEINT && IsIntegerType(right);
  switch (code) {
    case OP_EQUAL:
    case OP_NOT_EQUAL:
    case OP_GREATER:
    case OP_LESS:
    case OP_GREATER_EQUAL:
    case OP_LESS_EQUAL:
    case OP_AND:
    case OP_OR:
      return FLD_BOOLEAN;
    case OP_MOD:
      if (small_ints) return FLD_INTEGER;
      return large_int ? FLD_LARGEINT : 0;
    case OP_DIVIDE:
      // Dividing integers gives a FLOAT, so 7 / 2 is 3.5 and not 3.
      if (IsIntegerType(left) && IsIntegerType(right)) return FLD_FLOAT;
      if (left == FLD_FLOAT && IsNumberType(right)) return FLD_FLOAT;
      if (left == FLD_DECIMAL && (IsIntegerType(right) || right == FLD_DECIMAL)) return FLD_DECIMAL;
      return 0;
    case OP_ADD:
    case OP_SUBTRACT:
    case OP_MULTIPLY:
      break;
    default:
      return 0;
  }
  if (code == OP_ADD) {
    if (left == FLD_STRING && right == FLD_STRING) return FLD_STRING;
    // Lists the BLOB on the right; a BLOB followed by a string is found through the exchange.
    if ((left == FLD_STRING || left == FLD_BLOB) && right == FLD_BLOB) return FLD_BLOB;
    if (IsDateTimeType(left) && IsIntegerType(right)) return left;
  }
  if (code == OP_SUBTRACT) {
    // Two dates differ by a number of days and two times by milliseconds, both whole; a difference
    // from a TIMESTAMP is a FLOAT count of milliseconds.
    if ((left == FLD_DATE || left == FLD_TIME) && right == left) return FLD_INTEGER;
    if (left == FLD_TIMESTAMP && IsDateTimeType(right)) return FLD_FLOAT;
    if (IsDateTimeType(left) && IsIntegerType(right)) return left;
  }
  // Reached by '+', '-' and '*'. Even two SMALLINT operands widen to INTEGER.
  if (small_ints) return FLD_INTEGER;
  if (large_int) return FLD_LARGEINT;
  // FLOAT wins over DECIMAL: DECIMAL * FLOAT is not listed below and becomes FLOAT after the
  // exchange.
  if (left == FLD_FLOAT && IsNumberType(right)) return FLD_FLOAT;
  if (left == FLD_DECIMAL && (IsIntegerType(right) || right == FLD_DECIMAL)) return FLD_DECIMAL;
  return 0;
}

}  // namespace

uint8_t BinaryResultType(uint8_t code, uint8_t left_type, uint8_t right_type) {
  if (const uint8_t type = OrderedResultType(code, left_type, right_type); type != 0) return type;
  // The exchange takes no account of '-' being one-sided: INTEGER - DATE would get DATE here. It
  // is SecondOperandCheck that refuses such a pair, so the checks have to run before this result
  // is relied on.
  return OrderedResultType(code, right_type, left_type);
}

uint8_t BinaryResultSubType(uint8_t code, uint8_t left_type, uint8_t left_subtype, uint8_t right_type,
                            uint8_t right_subtype) {
  if (code == OP_ADD && ((left_type == FLD_STRING && right_type == FLD_BLOB) || left_type == FLD_BLOB))
    return SUB_MEMO;
  const bool arithmetic = code == OP_ADD || code == OP_SUBTRACT || code == OP_MULTIPLY || code == OP_DIVIDE;
  if (arithmetic && (left_subtype == SUB_MONEY || right_subtype == SUB_MONEY) && IsNumberType(right_type))
    return SUB_MONEY;
  return 0;
}

uint8_t UnaryResultType(uint8_t code, uint8_t operand_type) {
  if (code == OP_NOT) return FLD_BOOLEAN;
  return code == OP_NEGATE || code == OP_IDENTITY ? operand_type : 0;
}

uint8_t UnaryResultSubType(uint8_t code, uint8_t operand_subtype) {
  return code == OP_NEGATE || code == OP_IDENTITY ? operand_subtype : 0;
}

int32_t ResultTypeSize(uint8_t type) { return FixedValueSize(type); }

int32_t JoinedTextSize(int32_t a, int32_t b) {
  // Each size counts a terminating zero and the joined text needs only one: 6 + 4 gives 9, for 5
  // and 3 characters and the zero. The sum is made in 64 bits so that two large sizes cannot
  // overflow before the clamp.
  const int64_t size = int64_t{a} + b - 1;
  return static_cast<int32_t>(std::clamp<int64_t>(size, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace tavrix

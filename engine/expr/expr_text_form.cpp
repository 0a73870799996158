/*
 * Rebuilds expression text from a tree by recursion: ExpressionToText picks a form by node kind,
 * and the helpers for list operators, functions and operands call it again for their children.
 * Columns, constants and unary signs come straight from the node's stored Text, while parentheses
 * are worked out from operator precedence as each operand is written. FoldedConstantText is a
 * second entry point that formats the value bytes of a constant instead, and goes back to the text
 * of the given expression when those bytes have no literal form. No state is kept between calls.
 */
#include "engine/expr/expr_text_form.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "engine/expr/expr_numeric_values.h"
#include "engine/expr/expr_operators.h"
#include "engine/lib/date_text.h"
#include "engine/lib/dates.h"
#include "engine/lib/field_types.h"
#include "engine/lib/invariant_numbers.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/sql_names.h"

namespace tavrix {

namespace {

// Indexed by function code minus FN_EXTRACT_YEAR, so the order here must match the order of the
// FN_EXTRACT codes.
constexpr const char* kExtractParts[] = {"YEAR",      "MONTH",     "WEEK", "DAY",    "DAYOFWEEK",
                                         "DAYOFYEAR", "HOUR",      "MINUTE", "SECOND", "MSECOND"};

// Argument 0 is the tested operand and the operator word is the node's own Text; the code decides
// only how the remaining arguments are joined.
std::string ListOperatorText(const TExpToken& node) {
  std::string text = ExpressionToText(node.GetArg(0)) + " " + node.Text;
  switch (node.Code) {
    case OP_IN:
    case OP_NOT_IN:
      text += " (";
      // Starts at 1 because argument 0 already stands before the operator: arguments x, 1, 2 with
      // the text IN give "x IN (1 , 2)".
      for (size_t i = 1; i < node.Args.size(); ++i) {
        if (i > 1) text += " , ";
        text += ExpressionToText(node.Args[i]);
      }
      return text + ")";
    case OP_BETWEEN:
    case OP_NOT_BETWEEN:
      return text + " " + ExpressionToText(node.GetArg(1)) + " AND " + ExpressionToText(node.GetArg(2));
    default:  // LIKE, NOT LIKE and the IN sub-query forms
      for (size_t i = 1; i < node.Args.size(); ++i) text += " " + ExpressionToText(node.Args[i]);
      return text;
  }
}

std::string FunctionText(const TExpToken& node) {
  std::string text = node.Text + "(";
  switch (node.Code) {
    case FN_LTRIM:
    case FN_RTRIM:
    case FN_ALLTRIM:
      text += node.Code == FN_LTRIM ? "LEADING" : (node.Code == FN_RTRIM ? "TRAILING" : "BOTH");
      text += " " + ExpressionToText(node.GetArg(0)) + "," + ExpressionToText(node.GetArg(1));
      break;
    case FN_CAST:
      // The target type is spelled from the node's own type, size and scale, so arguments after
      // the first are not printed.
      text += ExpressionToText(node.GetArg(0)) + "," + FieldTypeSqlName(node.Type, node.SubType, node.Size, node.Scale);
      break;
    default:
      // Tested as a range so that one branch serves all the date parts; the bounds also keep the
      // table index valid.
      if (node.Code >= FN_EXTRACT_YEAR && node.Code <= FN_EXTRACT_MSECOND) {
        text += std::string(kExtractParts[node.Code - FN_EXTRACT_YEAR]) + "," + ExpressionToText(node.GetArg(0));
        break;
      }
      for (size_t i = 0; i < node.Args.size(); ++i) {
        if (i > 0) text += ",";
        text += ExpressionToText(node.Args[i]);
      }
      break;
  }
  return text + ")";
}

// Longest text a constant's value text shows whole; a longer one ends in "...".
constexpr size_t kShownTextLength = 255;

std::string Quoted(std::string_view text) {
  const bool cut = text.size() > kShownTextLength;
  std::string quoted = "'";
  // The limit counts source characters before quotes are doubled, so the result can be longer than
  // 255. A cut text gets its dots inside the closing quote.
  for (const char c : text.substr(0, kShownTextLength)) {
    quoted += c;
    if (c == '\'') quoted += c;
  }
  return quoted + (cut ? "...'" : "'");
}

// A currency count with `places` decimals (at most 4): 199900 with 2 places is "19.99".
std::string DecimalText(TCurrency value, int places) {
  places = std::clamp(places, 0, 4);
  const bool negative = value.Scaled < 0;
  // Widened to 128 bits before negating, because the lowest 64-bit value has no positive
  // counterpart in 64 bits.
  const auto magnitude = static_cast<unsigned __int128>(negative ? -static_cast<__int128>(value.Scaled) : value.Scaled);
  const auto whole = static_cast<uint64_t>(magnitude / kCurrencyScale);
  auto fraction = static_cast<uint64_t>(magnitude % kCurrencyScale);
  // Surplus decimals are dropped, not rounded: a count of 19999 with 2 places gives "1.99".
  for (int i = places; i < 4; ++i) fraction /= 10;
  std::string digits = std::to_string(fraction);
  // Restores the leading zeros that the number lost: a count of 10500 with 2 places leaves the
  // fraction 5, padded to "05", giving "1.05".
  if (places > 0) digits = "." + std::string(static_cast<size_t>(places) - digits.size(), '0') + digits;
  return (negative ? "-" : "") + std::to_string(whole) + (places > 0 ? digits : "");
}

}  // namespace

namespace {

// The value as a literal; none for bytes, a damaged DECIMAL, and a date or time that no
// calendar day or time of day holds.
std::optional<std::string> LiteralText(const TExpToken& constant) {
  // Must come before the type tests, or a NULL string would be written as a quoted text.
  if (constant.NullFlag != 0 || constant.Type == 0) return "NULL";
  if (IsTextType(constant.Type)) return Quoted(NodeText(constant));
  // Guards the fixed-width loads below, which read straight from the buffer.
  if (constant.BufferCapacity() < FixedValueSize(constant.Type)) return std::nullopt;
  const uint8_t* value = constant.Data();
  int year = 0, month = 0, day = 0;
  switch (constant.Type) {
    case FLD_BOOLEAN:
      return LoadLE16(value) != 0 ? "TRUE" : "FALSE";
    case FLD_SMALLINT:
    case FLD_INTEGER:
    case FLD_WORD:
    case FLD_LARGEINT:
      return std::to_string(IntegerValueAsInt64(constant.Type, value));
    case FLD_FLOAT:
      return FloatToInvariantText(LoadLEDouble(value));
    case FLD_DECIMAL: {
      const std::optional<TCurrency> currency = DecimalValueAsCurrency(value);
      if (!currency) return std::nullopt;
      return DecimalText(*currency, constant.Scale);
    }
    case FLD_DATE: {
      const auto day_number = static_cast<int32_t>(LoadLE32(value));
      // Decoded only as a validity test; the year, month and day are not used for the text.
      if (!DecodeDayNumber(day_number, year, month, day)) return std::nullopt;
      return Quoted(DateToIsoText(StoredDateToDateTime(day_number)));
    }
    case FLD_TIME: {
      const auto msecs = static_cast<int32_t>(LoadLE32(value));
      // The upper bound is exclusive: a count equal to a full day is not a time of day.
      if (msecs < 0 || msecs >= MSecsPerDay) return std::nullopt;
      return Quoted(TimeToIsoText(true, StoredTimeToDateTime(msecs)));
    }
    case FLD_TIMESTAMP: {
      const TDateTime stamp = StoredTimestampToDateTime(LoadLEDouble(value));
      if (!DecodeDate(stamp, year, month, day)) return std::nullopt;
      return Quoted(DateTimeToIsoText(true, stamp));
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string FoldedConstantText(const TExpToken& constant, const TExpToken& expression) {
  // Without a literal, the reader sees the source expression rather than a made-up value.
  if (std::optional<std::string> literal = LiteralText(constant)) return *std::move(literal);
  return ExpressionToText(&expression);
}

namespace {

// How tightly an operator binds, as the parser reads it: OR, AND, NOT, comparisons, + and -,
// * and /; columns, constants, functions and unary minus bind tightest.
int Precedence(const TExpToken* node) {
  // An absent operand ranks tightest, so it yields empty text and not an empty pair of
  // parentheses.
  if (node == nullptr) return 100;
  switch (node->Kind) {
    case EXP_UNARY:
      return node->Code == OP_NOT ? 3 : 100;
    case EXP_LIST_OPERATOR:
    case EXP_PREFIX:
      return 4;
    case EXP_BINARY:
      switch (node->Code) {
        case OP_OR: return 1;
        case OP_AND: return 2;
        case OP_ADD:
        case OP_SUBTRACT: return 5;
        case OP_MULTIPLY:
        case OP_DIVIDE: return 6;
        default: return 4;
      }
    default:
      return 100;
  }
}

// An operand's text, in parentheses where the tree groups it otherwise than the bare text
// would read: a looser operand, or an equal one on the right of a non-associative operator.
std::string OperandText(const TExpToken* operand, int outer, bool right, uint8_t outer_code) {
  // With - outside, a - (b - c) has equal ranks on the right and keeps its parentheses, while (a -
  // b) - c is written bare because the left side already groups that way. In (a + b) * c the
  // operand ranks 5 under 6, so it is wrapped.
  const int inner = Precedence(operand);
  const bool associative = outer_code == OP_AND || outer_code == OP_OR || outer_code == OP_ADD ||
                           outer_code == OP_MULTIPLY;
  const bool wrap = inner < outer || (right && inner == outer && !associative);
  return wrap ? "(" + ExpressionToText(operand) + ")" : ExpressionToText(operand);
}

}  // namespace

std::string ExpressionToText(const TExpToken* node) {
  // Ends the recursion for absent children, so callers can pass child pointers unchecked.
  if (node == nullptr) return std::string();
  switch (node->Kind) {
    case EXP_UNARY:
      // Unary minus and plus already carry their operand's text.
      return node->Code == OP_NOT ? node->Text + " " + OperandText(node->Left, 3, false, OP_NOT) : node->Text;
    case EXP_BINARY:
    case EXP_PREFIX: {
      // The right flag differs between the two operands because only a right operand of equal rank
      // can need parentheses.
      const int outer = Precedence(node);
      return OperandText(node->Left, outer, false, node->Code) + " " + node->Text + " " +
             OperandText(node->Right, outer, true, node->Code);
    }
    case EXP_LIST_OPERATOR:
      return ListOperatorText(*node);
    case EXP_FUNCTION:
      return FunctionText(*node);
    default:  // columns and constants
      return node->Text;
  }
}

}  // namespace tavrix

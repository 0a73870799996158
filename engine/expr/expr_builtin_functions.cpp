#include "engine/expr/expr_builtin_functions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string>

#include "engine/expr/expr_numeric_values.h"
#include "engine/expr/expr_operand_rules.h"
#include "engine/expr/expr_operators.h"
#include "engine/lib/bcd.h"
#include "engine/lib/collation.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/zstring_utils.h"

namespace tavrix {

namespace {

TExpToken& Evaluated(TExpToken& node, size_t i, const TExpEvaluation& with) {
  TExpToken* arg = node.GetArg(i);
  if (arg == nullptr) RaiseIllegalExpression(node, "Function " + node.Text);
  EvaluateExpression(arg, with);
  return *arg;
}

// The argument's text, zero-terminated and owned; a NULL argument reads as the empty text.
std::string TextOf(const TExpToken& node) { return node.NullFlag != 0 ? std::string() : std::string(NodeText(node)); }

int32_t IntegerOf(const TExpToken& node) { return IntegerValueAsInt(node.Type, node.Data()); }

// Writes a text result of the given size (at least the text's length + 1); empty is NULL.
void StoreText(TExpToken& node, std::string_view text, int64_t size) {
  if (text.empty()) {
    node.SetSize(1);
    return SetNodeNull(node);
  }
  size = std::max<int64_t>(size, static_cast<int64_t>(text.size()) + 1);
  node.SetSize(static_cast<int32_t>(size));
  std::memcpy(node.Data(), text.data(), text.size());
  std::memset(node.Data() + text.size(), 0, static_cast<size_t>(node.Size) - text.size());
}

void StoreInt32(TExpToken& node, int32_t value) {
  ReserveNodeValue(node);
  StoreLE32(node.Data(), static_cast<uint32_t>(value));
}

// The argument's value copied into the node, as the text functions start from it; an empty
// text is NULL.
void CopyText(TExpToken& node, const TExpToken& arg) {
  node.AssignValue(arg);
  if (node.NullFlag == 0 && NodeText(node).empty()) SetNodeNull(node);
}

void EvaluateCaseChange(TExpToken& node, const TExpEvaluation& with) {
  const TExpToken& arg = Evaluated(node, 0, with);
  CopyText(node, arg);
  if (node.NullFlag != 0) return;
  ReserveNodeValue(node);
  std::string text(NodeText(node));
  if (node.Code == FN_UPPER) {
    UpperCaseLocale(with.LocaleId, text);
  } else {
    LowerCaseLocale(with.LocaleId, text);
  }
  std::memcpy(node.Data(), text.data(), text.size());
}

void EvaluateSubstring(TExpToken& node, const TExpEvaluation& with) {
  const std::string text = TextOf(Evaluated(node, 0, with));
  const int64_t start = std::max(IntegerOf(Evaluated(node, 1, with)), 1);
  const auto length = static_cast<int64_t>(text.size());
  int64_t count = length - start + 1;
  if (node.GetArg(2) != nullptr) count = IntegerOf(Evaluated(node, 2, with));
  // At most the characters that are there: a huge count sizes nothing huge.
  count = std::clamp<int64_t>(count, 0, std::max<int64_t>(length - start + 1, 0));
  const std::string part = start > length ? std::string() : text.substr(static_cast<size_t>(start - 1),
                                                                          static_cast<size_t>(count));
  StoreText(node, part, count + 1);
}

void EvaluateReplace(TExpToken& node, const TExpEvaluation& with) {
  const std::string text = TextOf(Evaluated(node, 2, with));
  const std::string replacement = TextOf(Evaluated(node, 1, with));
  const std::string search = TextOf(Evaluated(node, 0, with));
  const int64_t length = ReplacedLength(search.c_str(), replacement.c_str(), text.c_str());
  // A text past the largest value size cannot be held.
  if (length + 1 > std::numeric_limits<int32_t>::max()) return SetNodeNull(node);
  std::string result(static_cast<size_t>(length) + 1, '\0');
  ReplaceAllChars(search.c_str(), replacement.c_str(), text.c_str(), result.data());
  result.resize(static_cast<size_t>(length));
  StoreText(node, result, length + 1);
}

void EvaluatePosition(TExpToken& node, const TExpEvaluation& with) {
  const std::string sub = TextOf(Evaluated(node, 0, with));
  const TExpToken& text = Evaluated(node, 1, with);
  if (text.NullFlag != 0) return StoreInt32(node, 0);
  const std::string body = TextOf(text);
  StoreInt32(node, node.Code == FN_POS ? PosOf(sub.c_str(), body.c_str()) : OccurrenceCount(sub.c_str(), body.c_str()));
}

void EvaluateTrim(TExpToken& node, const TExpEvaluation& with) {
  const TExpToken* trimmed = node.GetArg(0);
  const char c = trimmed != nullptr && trimmed->BufferCapacity() > 0 ? static_cast<char>(trimmed->Data()[0]) : ' ';
  CopyText(node, Evaluated(node, 1, with));
  if (node.NullFlag != 0) return;
  std::string text(NodeText(node));
  if (node.Code == FN_LTRIM) {
    TrimLeadingChar(text.data(), c);
  } else if (node.Code == FN_RTRIM) {
    TrimTrailingChar(text.data(), c);
  } else {
    TrimCharBoth(text.data(), c);
  }
  text.resize(std::strlen(text.c_str()));
  StoreText(node, text, node.Size);
}

void EvaluateLength(TExpToken& node, const TExpEvaluation& with) {
  const TExpToken& arg = Evaluated(node, 0, with);
  StoreInt32(node, arg.NullFlag != 0 ? 0 : static_cast<int32_t>(NodeText(arg).size()));
}

void EvaluateLeftRight(TExpToken& node, const TExpEvaluation& with) {
  const std::string text = TextOf(Evaluated(node, 0, with));
  const auto n = static_cast<int64_t>(std::max(IntegerOf(Evaluated(node, 1, with)), 0));
  const auto kept = static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(text.size())));
  const std::string part = node.Code == FN_LEFT ? text.substr(0, kept) : text.substr(text.size() - kept);
  StoreText(node, part, static_cast<int64_t>(kept) + 1);
}

void EvaluateRepeat(TExpToken& node, const TExpEvaluation& with) {
  const std::string text = TextOf(Evaluated(node, 0, with));
  const auto n = static_cast<int64_t>(std::max(IntegerOf(Evaluated(node, 1, with)), 0));
  const int64_t size = n * static_cast<int64_t>(text.size()) + 1;
  // A text past the largest value size cannot be held.
  if (size > std::numeric_limits<int32_t>::max()) return SetNodeNull(node);
  std::string result;
  result.reserve(static_cast<size_t>(size));
  for (int64_t i = 0; i < n; ++i) result += text;
  StoreText(node, result, size);
}

void EvaluateConcat(TExpToken& node, const TExpEvaluation& with) {
  TExpToken& a = Evaluated(node, 0, with);
  TExpToken& b = Evaluated(node, 1, with);
  node.Size = JoinedTextSize(a.Size, b.Size);
  node.Scale = 0;
  EvaluateBinaryOperator(OP_ADD, a, b, with.LocaleId, node);
}

void EvaluateAbs(TExpToken& node, const TExpEvaluation& with) {
  const TExpToken& arg = Evaluated(node, 0, with);
  if (arg.NullFlag != 0) return SetNodeNull(node);
  ReserveNodeValue(node);
  switch (arg.Type) {
    case FLD_SMALLINT: {
      const auto v = static_cast<int16_t>(LoadLE16(arg.Data()));
      StoreLE16(node.Data(), static_cast<uint16_t>(v < 0 ? 0u - static_cast<uint16_t>(v) : static_cast<uint16_t>(v)));
      break;
    }
    case FLD_INTEGER: {
      const uint32_t v = LoadLE32(arg.Data());
      StoreLE32(node.Data(), static_cast<int32_t>(v) < 0 ? 0u - v : v);
      break;
    }
    case FLD_LARGEINT: {
      const uint64_t v = LoadLE64(arg.Data());
      StoreLE64(node.Data(), static_cast<int64_t>(v) < 0 ? 0u - v : v);
      break;
    }
    case FLD_WORD:
      StoreLE16(node.Data(), LoadLE16(arg.Data()));
      break;
    case FLD_FLOAT:
      StoreLEDouble(node.Data(), std::fabs(arg.FloatValue()));
      break;
    case FLD_DECIMAL: {
      const int64_t c = DecimalValueAsCurrency(arg.Data()).value_or(TCurrency{}).Scaled;
      if (c == std::numeric_limits<int64_t>::min() ||
          !CurrencyToBcd(arg.Scale, std::span<uint8_t, kBcdSize>(node.Data(), kBcdSize),
                         TCurrency::FromScaled(c < 0 ? -c : c)))
        SetNodeNull(node);
      break;
    }
    default:
      break;
  }
}

}  // namespace

void EvaluateBuiltinFunction(TExpToken& node, const TExpEvaluation& with) {
  switch (node.Code) {
    case FN_SUM:
    case FN_RUNSUM:
    case FN_COUNT:
    case FN_MIN:
    case FN_MAX:
    case FN_AVG:
    case FN_STDDEV:
      // Accumulation over rows is the SQL engine's; one row passes its value on.
      return node.AssignValue(Evaluated(node, 0, with));
    case FN_UPPER:
    case FN_LOWER:
      return EvaluateCaseChange(node, with);
    case FN_SUBSTRING:
      return EvaluateSubstring(node, with);
    case FN_REPLACE:
      return EvaluateReplace(node, with);
    case FN_POS:
    case FN_OCCURS:
      return EvaluatePosition(node, with);
    case FN_LTRIM:
    case FN_RTRIM:
    case FN_ALLTRIM:
      return EvaluateTrim(node, with);
    case FN_LENGTH:
      return EvaluateLength(node, with);
    case FN_LEFT:
    case FN_RIGHT:
      return EvaluateLeftRight(node, with);
    case FN_REPEAT:
      return EvaluateRepeat(node, with);
    case FN_CONCAT:
      return EvaluateConcat(node, with);
    case FN_ABS:
      return EvaluateAbs(node, with);
    case OP_MOD: {
      TExpToken& a = Evaluated(node, 0, with);
      TExpToken& b = Evaluated(node, 1, with);
      return EvaluateBinaryOperator(OP_MOD, a, b, with.LocaleId, node);
    }
    default:
      RaiseIllegalExpression(node, "Function " + node.Text);
  }
}

}  // namespace tavrix

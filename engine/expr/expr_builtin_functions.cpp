// The dispatch of built-in functions, the aggregate pass-through, the text functions, full-text
// search, the last auto-increment value and CURRENT_GUID. Counts read from SQL and filter text
// are taken as whole 64-bit numbers and results are sized from the texts actually there.

#include "engine/expr/expr_builtin_functions.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_function_args.h"
#include "engine/expr/expr_numeric_values.h"
#include "engine/expr/expr_operand_rules.h"
#include "engine/expr/expr_operators.h"
#include "engine/expr/expr_text_limits.h"
#include "engine/lib/collation.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/zstring_utils.h"
#include "engine/os/system_info.h"

namespace tavrix {

// Evaluates argument i and returns the token holding its value. A missing argument raises here, so
// a caller with an optional argument tests GetArg first, as EvaluateSubstring does for its count.
TExpToken& EvaluatedArgument(TExpToken& node, size_t i, const TExpEvaluation& with) {
  TExpToken* arg = node.GetArg(i);
  if (arg == nullptr) RaiseIllegalExpression(node, "Function " + node.Text);
  EvaluateExpression(arg, with);
  return *arg;
}

// A NULL argument reads as an empty text, so callers that must tell the two apart look at NullFlag
// themselves. The result is a copy, independent of the argument's buffer.
std::string ArgumentText(const TExpToken& node) {
  return node.NullFlag != 0 ? std::string() : std::string(NodeText(node));
}

// An argument that is not an integer, or whose buffer is too short for its type, counts as 0.
// Callers then bring the number into range, so no value is refused here.
int64_t ArgumentCount(const TExpToken& node) {
  if (!IsIntegerType(node.Type) || node.BufferCapacity() < FixedValueSize(node.Type)) return 0;
  return IntegerValueAsInt64(node.Type, node.Data());
}

// Stores text with zero fill up to size bytes, the terminator included: "abc" with size 10 gives 3
// characters and 7 zeros. An empty text becomes NULL with size 1. The text must not lie in the
// node's own buffer, because SetSize runs before the copy and memcpy allows no overlap.
void StoreTextResult(TExpToken& node, std::string_view text, int64_t size) {
  if (text.empty()) {
    node.SetSize(1);
    return SetNodeNull(node);
  }
  // A size too small for the text and its terminator is raised, so the fill below covers at least
  // one byte.
  size = std::max<int64_t>(size, static_cast<int64_t>(text.size()) + 1);
  node.SetSize(static_cast<int32_t>(size));
  std::memcpy(node.Data(), text.data(), text.size());
  std::memset(node.Data() + text.size(), 0, static_cast<size_t>(node.Size) - text.size());
}

void StoreInt32Result(TExpToken& node, int32_t value) {
  if (node.BufferCapacity() < 4) node.AllocData(4);
  StoreLE32(node.Data(), static_cast<uint32_t>(value));
}

namespace {

// The argument's value copied into the node, as the text functions start from it; an empty
// text is NULL.
void CopyText(TExpToken& node, const TExpToken& arg) {
  node.AssignValue(arg);
  if (node.NullFlag == 0 && NodeText(node).empty()) SetNodeNull(node);
}

// The result starts as a copy of the argument and is converted in a separate string. Only the
// characters are copied back, without a terminator, so the write relies on the case mapping
// keeping the byte length.
void EvaluateCaseChange(TExpToken& node, const TExpEvaluation& with) {
  const TExpToken& arg = EvaluatedArgument(node, 0, with);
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

// Positions count from 1, and a start below 1 is raised to 1 without shortening the count. For
// 'abcdef' from 5 for 10, available is 6 - 5 + 1 = 2, the count is cut to 2 and the result is
// 'ef'.
void EvaluateSubstring(TExpToken& node, const TExpEvaluation& with) {
  const std::string text = ArgumentText(EvaluatedArgument(node, 0, with));
  const int64_t start = std::max<int64_t>(ArgumentCount(EvaluatedArgument(node, 1, with)), 1);
  const auto length = static_cast<int64_t>(text.size());
  const int64_t available = start > length ? 0 : length - start + 1;
  int64_t count = available;
  if (node.GetArg(2) != nullptr) count = ArgumentCount(EvaluatedArgument(node, 2, with));
  // At most the characters that are there: a huge count sizes nothing huge.
  count = std::clamp<int64_t>(count, 0, available);
  // With nothing to take, start - 1 may lie past the end of the text, where substr would throw
  // std::out_of_range; hence the separate empty case, which is stored as NULL.
  const std::string part =
      count == 0 ? std::string() : text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count));
  StoreTextResult(node, part, count + 1);
}

// The arguments are the text searched for, its replacement and the text worked on, in that order.
// The result length is computed first, so an oversized result is refused before any buffer is
// allocated for it.
void EvaluateReplace(TExpToken& node, const TExpEvaluation& with) {
  const std::string text = ArgumentText(EvaluatedArgument(node, 2, with));
  const std::string replacement = ArgumentText(EvaluatedArgument(node, 1, with));
  const std::string search = ArgumentText(EvaluatedArgument(node, 0, with));
  const int64_t length = ReplacedLength(search.c_str(), replacement.c_str(), text.c_str());
  CheckTextResultSize(node, static_cast<__int128>(length) + 1);
  // The replacing routine works on C strings, so the buffer has one byte more for the terminator;
  // the resize below drops it again.
  std::string result(static_cast<size_t>(length) + 1, '\0');
  ReplaceAllChars(search.c_str(), replacement.c_str(), text.c_str(), result.data());
  result.resize(static_cast<size_t>(length));
  StoreTextResult(node, result, length + 1);
}

// A NULL text gives 0, not NULL. One code asks for the position of the first argument in the
// second, the other for its number of occurrences.
void EvaluatePosition(TExpToken& node, const TExpEvaluation& with) {
  const std::string sub = ArgumentText(EvaluatedArgument(node, 0, with));
  const TExpToken& text = EvaluatedArgument(node, 1, with);
  if (text.NullFlag != 0) return StoreInt32Result(node, 0);
  const std::string body = ArgumentText(text);
  StoreInt32Result(node, node.Code == FN_POS ? PosOf(sub.c_str(), body.c_str())
                                             : OccurrenceCount(sub.c_str(), body.c_str()));
}

void EvaluateTrim(TExpToken& node, const TExpEvaluation& with) {
  // The trim character is read from argument 0 as it stands, without evaluating it. Only its first
  // byte counts; an absent argument or one without data means a space.
  const TExpToken* trimmed = node.GetArg(0);
  const char c = trimmed != nullptr && trimmed->BufferCapacity() > 0 ? static_cast<char>(trimmed->Data()[0]) : ' ';
  CopyText(node, EvaluatedArgument(node, 1, with));
  if (node.NullFlag != 0) return;
  std::string text(NodeText(node));
  if (node.Code == FN_LTRIM) {
    TrimLeadingChar(text.data(), c);
  } else if (node.Code == FN_RTRIM) {
    TrimTrailingChar(text.data(), c);
  } else {
    TrimCharBoth(text.data(), c);
  }
  // The trim routines shorten the C string in place but leave the std::string's size alone, so the
  // new length is found from the terminator.
  text.resize(std::strlen(text.c_str()));
  // Passing the node's present size keeps the width taken over from the argument, with zeros after
  // the shorter text. A text trimmed away completely becomes NULL.
  StoreTextResult(node, text, node.Size);
}

void EvaluateLength(TExpToken& node, const TExpEvaluation& with) {
  const TExpToken& arg = EvaluatedArgument(node, 0, with);
  StoreInt32Result(node, arg.NullFlag != 0 ? 0 : static_cast<int32_t>(NodeText(arg).size()));
}

// The number is held between 0 and the text length: 'abcdef' with 2 gives 'ab' from the left and,
// from offset 6 - 2 = 4, 'ef' from the right. A number of 0 or less gives NULL.
void EvaluateLeftRight(TExpToken& node, const TExpEvaluation& with) {
  const std::string text = ArgumentText(EvaluatedArgument(node, 0, with));
  const int64_t n = std::max<int64_t>(ArgumentCount(EvaluatedArgument(node, 1, with)), 0);
  const auto kept = static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(text.size())));
  const std::string part = node.Code == FN_LEFT ? text.substr(0, kept) : text.substr(text.size() - kept);
  StoreTextResult(node, part, static_cast<int64_t>(kept) + 1);
}

void EvaluateRepeat(TExpToken& node, const TExpEvaluation& with) {
  const std::string text = ArgumentText(EvaluatedArgument(node, 0, with));
  const int64_t n = std::max<int64_t>(ArgumentCount(EvaluatedArgument(node, 1, with)), 0);
  // The product is formed in 128 bits because a 64-bit count times the text length can overflow 64
  // bits, and the size check must see the true size. The added 1 is the terminator.
  const __int128 size = static_cast<__int128>(n) * static_cast<__int128>(text.size()) + 1;
  CheckTextResultSize(node, size);
  // Size 1 means an empty text or no repeats. Leaving here also protects the loop below, which
  // would never advance from an empty first copy.
  if (size == 1) return StoreTextResult(node, std::string_view(), 1);
  // Written in place, each copy doubling what is there.
  const auto length = static_cast<size_t>(size - 1);
  node.SetSize(static_cast<int32_t>(size));
  uint8_t* out = node.Data();
  std::memcpy(out, text.data(), text.size());
  // The last chunk is cut to what is missing: 'ab' five times grows from 2 to 4 to 8 bytes, then
  // adds 2 to reach 10. Source and destination never overlap, as a chunk is no longer than the
  // part already filled.
  for (size_t filled = text.size(); filled < length;) {
    const size_t chunk = std::min(filled, length - filled);
    std::memcpy(out + filled, out, chunk);
    filled += chunk;
  }
  out[length] = 0;
}

void EvaluateConcat(TExpToken& node, const TExpEvaluation& with) {
  TExpToken& a = EvaluatedArgument(node, 0, with);
  TExpToken& b = EvaluatedArgument(node, 1, with);
  // Each size counts its own terminator and the joined text needs only one, so sizes 3 and 4 give
  // 6. Widening first keeps the sum from overflowing before it is checked.
  CheckTextResultSize(node, static_cast<__int128>(a.Size) + b.Size - 1);
  node.Size = JoinedTextSize(a.Size, b.Size);
  node.Scale = 0;
  EvaluateBinaryOperator(OP_ADD, a, b, with.LocaleId, node);
}

// TEXTSEARCH and TEXTOCCURS: argument 0 the words, argument 1 the column searched.
void EvaluateTextSearch(TExpToken& node, const TExpEvaluation& with) {
  const std::string words = ArgumentText(EvaluatedArgument(node, 0, with));
  const TExpToken& column = EvaluatedArgument(node, 1, with);
  const std::string text = ArgumentText(column);
  if (node.Code == FN_TEXTSEARCH) {
    // Without a fetcher, or when the fetcher has no answer, the search counts as not found; the
    // occurrence count below becomes 0 in the same way.
    const std::optional<bool> found =
        with.Fetcher != nullptr ? with.Fetcher->TextSearch(column, text, words) : std::nullopt;
    return StoreBoolValue(node, found.value_or(false));
  }
  const std::optional<int32_t> count =
      with.Fetcher != nullptr ? with.Fetcher->TextOccurs(column, text, words) : std::nullopt;
  StoreInt32Result(node, count.value_or(0));
}

// Both a source table on the node and a fetcher are needed; lacking either, the value is 0 and not
// NULL.
void EvaluateLastAutoInc(TExpToken& node, const TExpEvaluation& with) {
  const bool has_table = node.SourceTable != nullptr && with.Fetcher != nullptr;
  StoreInt32Result(node, has_table ? with.Fetcher->LastAutoIncValue(*node.SourceTable) : 0);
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
      return node.AssignValue(EvaluatedArgument(node, 0, with));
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
    case FN_TEXTSEARCH:
    case FN_TEXTOCCURS:
      return EvaluateTextSearch(node, with);
    case FN_LASTAUTOINC:
    case FN_IDENT_CURRENT:
      return EvaluateLastAutoInc(node, with);
    case FN_CURRENT_GUID: {
      const std::string guid = NewGuidString();
      // A node already wider than the GUID text keeps its size and is filled with zeros.
      return StoreTextResult(node, guid, std::max<int64_t>(node.Size, static_cast<int64_t>(guid.size()) + 1));
    }
    default:
      // Numeric functions are tried first, then date and time functions. Each returns false for a
      // code it does not handle, so the error is raised only when both decline.
      if (EvaluateNumericFunction(node, with) || EvaluateDateTimeFunction(node, with)) return;
      RaiseIllegalExpression(node, "Function " + node.Text);
  }
}

}  // namespace tavrix

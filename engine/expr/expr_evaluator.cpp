// The walk of EvaluateExpression over operators, list operators, columns and the functions
// that choose or convert a value. Other built-in functions are in
// expr_builtin_functions.cpp, application functions in expr_custom_call.cpp.

#include "engine/expr/expr_evaluator.h"

#include <algorithm>
#include <utility>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "engine/expr/expr_builtin_functions.h"
#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_operand_rules.h"
#include "engine/expr/expr_operators.h"
#include "engine/expr/expr_text_limits.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_conversion.h"
#include "engine/lib/like_match.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

bool TExpValueFetcher::SubQueryHasRows(TExpToken& sub_query, TExpToken& in_node) {
  (void)sub_query;
  // The tested node supplies the line and column of the error; the raise does not return, so no
  // result is needed.
  RaiseIllegalExpression(in_node, "Sub-query");
}

void RaiseIllegalExpression(const TExpToken& node, const std::string& what) {
  RaiseExpressionError(TAVRIX_SQLPARSE, "", "", "Internal error: " + what + " specified illegally", node.Line,
                       node.Column);
}

// Looks at the full width of the value where Value16 sees two bytes: an integer 65536 is stored as
// 00 00 01 00, so it holds here though its low 16 bits are zero. The clamp to the buffer makes a
// node without a buffer count as false.
bool ConditionHolds(const TExpToken& node) {
  const int32_t fixed = FixedValueSize(node.Type);
  const int32_t n = std::clamp(fixed > 0 ? fixed : node.Size, 0, node.BufferCapacity());
  return std::any_of(node.Data(), node.Data() + n, [](uint8_t b) { return b != 0; });
}

namespace {

// Declared ahead because EvaluateExpression, which lies outside this namespace, calls it, while
// its body in turn needs the functions below.
void EvaluateNode(TExpToken* node, const TExpEvaluation& with);

// Largest source a cast converts in its work buffer without allocating.
constexpr int32_t kCastWorkSize = 513;

// Reads a boolean or comparison result; a buffer shorter than two bytes reads as 0, that is false.
uint16_t Value16(const TExpToken& node) { return node.BufferCapacity() >= 2 ? LoadLE16(node.Data()) : 0; }

// Recognises only the node itself: a sub-query test below a NOT or another AND is not seen.
bool IsSubQueryTest(const TExpToken* node) {
  return node != nullptr && node->Kind == EXP_LIST_OPERATOR && (node->Code == OP_IN_SELECT || node->Code == OP_NOT_IN_SELECT);
}

// One side decides AND (false) and OR (true) alone; the other is then not evaluated. A sub-query
// test is the costliest side, so the other side is asked first.
void EvaluateLogical(TExpToken& node, const TExpEvaluation& with) {
  TExpToken* first = node.Right;
  TExpToken* second = node.Left;
  // When both sides are sub-query tests the right one still goes first.
  if (IsSubQueryTest(first) && !IsSubQueryTest(second)) std::swap(first, second);
  EvaluateExpression(first, with);
  const uint16_t value = Value16(*first);
  // A NULL first side decides nothing, so the other side is then evaluated too. For AND with a
  // first value of 0 the node becomes false and the second side keeps whatever value it had
  // before.
  if (first->NullFlag == 0 && ((node.Code == OP_AND && value == 0) || (node.Code == OP_OR && value != 0))) {
    StoreBoolValue(node, value != 0);
    return;
  }
  EvaluateExpression(second, with);
  // Uses Left and Right rather than first and second, so the operator sees its operands in tree
  // order whichever was evaluated first.
  EvaluateBinaryOperator(node.Code, *node.Left, *node.Right, with.LocaleId, node);
}

void EvaluateBinary(TExpToken& node, const TExpEvaluation& with) {
  // With an operand missing the node keeps the value it had; no error is raised.
  if (node.Left == nullptr || node.Right == nullptr) return;
  if (node.Code == OP_AND || node.Code == OP_OR) return EvaluateLogical(node, with);
  EvaluateExpression(node.Left, with);
  EvaluateExpression(node.Right, with);
  if (node.Code == OP_ADD && IsTextType(node.Left->Type) && IsTextType(node.Right->Type)) {
    // Both sizes count a terminating zero and the joined text needs only one: "abc" (4) and "de"
    // (3) give 6. The sum is taken in 128 bits so it cannot overflow before the check, which must
    // come before the node's size is changed.
    CheckTextResultSize(node, static_cast<__int128>(node.Left->Size) + node.Right->Size - 1);
    // Set on each evaluation, because the operands' sizes can change from one record to the next.
    node.Size = JoinedTextSize(node.Left->Size, node.Right->Size);
    node.Scale = 0;
  }
  EvaluateBinaryOperator(node.Code, *node.Left, *node.Right, with.LocaleId, node);
}

void EvaluatePrefix(TExpToken& node, const TExpEvaluation& with) {
  if (node.Left == nullptr || node.Right == nullptr) return;
  EvaluateExpression(node.Left, with);
  EvaluateExpression(node.Right, with);
  // Only the left operand's type selects the prefix comparison. A filter such as LIKE 'abc%'
  // arrives here as '=' with the text "abc" and a PrefixLength of 3.
  if (IsTextType(node.Left->Type)) {
    // The right operand is passed before the left one here, the reverse of EvaluateBinaryOperator.
    EvaluatePrefixComparison(node.Code, node.PrefixLength, node.PairFlag != 0, with.LocaleId, node, *node.Right,
                             *node.Left);
  } else {
    EvaluateBinaryOperator(node.Code, *node.Left, *node.Right, with.LocaleId, node);
  }
}

// The node's text, zero-terminated: in place when its buffer holds the terminator.
const char* TerminatedText(const TExpToken& node, std::string& spare) {
  const std::string_view text = NodeText(node);
  // The size test comes first, so the byte after the text is read only when it lies inside the
  // buffer. Otherwise the copy lives in the caller's `spare`, which must outlast the returned
  // pointer.
  if (text.size() < static_cast<size_t>(node.BufferCapacity()) && node.Data()[text.size()] == 0) return text.data();
  spare.assign(text);
  return spare.c_str();
}

bool EvaluateLike(TExpToken& node, const TExpEvaluation& with) {
  TExpToken* value = node.GetArg(0);
  TExpToken* pattern = node.GetArg(1);
  EvaluateExpression(value, with);
  EvaluateExpression(pattern, with);
  // The escape is not evaluated, only its first stored byte is read, so it has to be a node that
  // already holds its value. No escape gives 0.
  const TExpToken* escape = node.GetArg(2);
  const char escape_char = escape != nullptr && escape->BufferCapacity() > 0 ? static_cast<char>(escape->Data()[0]) : 0;
  // A NULL on either side is no match; EvaluateListOperator then turns that into true for NOT
  // LIKE.
  if (value->NullFlag != 0 || pattern->NullFlag != 0) return false;
  std::string value_spare;
  std::string pattern_spare;
  return MatchLikePattern(with.LocaleId, TerminatedText(*value, value_spare), TerminatedText(*pattern, pattern_spare),
                          escape_char);
}

// Compares the members in order and stops at the first match: for 3 IN (1, 3, 5) the 5 is not
// evaluated.
bool EvaluateInList(TExpToken& node, const TExpEvaluation& with) {
  TExpToken* value = node.GetArg(0);
  EvaluateExpression(value, with);
  for (size_t i = 1; i < node.Args.size(); ++i) {
    TExpToken* member = node.Args[i];
    if (member == nullptr) continue;
    EvaluateExpression(member, with);
    // The node's own buffer serves as scratch for each comparison; EvaluateListOperator stores the
    // final answer over it.
    EvaluateBinaryOperator(OP_EQUAL, *value, *member, with.LocaleId, node);
    if (Value16(node) != 0) return true;
  }
  return false;
}

// Both bounds are inclusive and all three arguments must be present, since they are dereferenced.
// For 5 BETWEEN 1 AND 3 the test 5 >= 1 passes, 5 <= 3 fails, and the outcome is false. The node
// holds each partial result.
bool EvaluateBetween(TExpToken& node, const TExpEvaluation& with) {
  for (size_t i = 0; i < 3; ++i) EvaluateExpression(node.GetArg(i), with);
  TExpToken& value = *node.Args[0];
  EvaluateBinaryOperator(OP_GREATER_EQUAL, value, *node.Args[1], with.LocaleId, node);
  if (Value16(node) == 0) return false;
  EvaluateBinaryOperator(OP_LESS_EQUAL, value, *node.Args[2], with.LocaleId, node);
  return Value16(node) != 0;
}

void EvaluateListOperator(TExpToken& node, const TExpEvaluation& with) {
  if (node.GetArg(0) == nullptr) return;
  bool outcome = false;
  switch (node.Code) {
    case OP_LIKE:
    case OP_NOT_LIKE:
      outcome = EvaluateLike(node, with);
      break;
    case OP_IN:
    case OP_NOT_IN:
      outcome = EvaluateInList(node, with);
      break;
    case OP_IN_SELECT:
    case OP_NOT_IN_SELECT:
      // The raise does not return, so the call below can rely on a fetcher and a second argument.
      if (with.Fetcher == nullptr || node.GetArg(1) == nullptr) RaiseIllegalExpression(node, "Sub-query");
      // The tested value is not evaluated here: the fetcher receives the whole node and finds it
      // as argument 0.
      outcome = with.Fetcher->SubQueryHasRows(*node.Args[1], node);
      break;
    case OP_BETWEEN:
    case OP_NOT_BETWEEN:
      outcome = EvaluateBetween(node, with);
      break;
    default:
      return;
  }
  // The helpers answer the positive question only; the inequality below flips that answer for the
  // NOT forms. A new negated code must be added here as well as in the switch.
  const bool negated = node.Code == OP_NOT_LIKE || node.Code == OP_NOT_IN || node.Code == OP_NOT_IN_SELECT ||
                       node.Code == OP_NOT_BETWEEN;
  StoreBoolValue(node, outcome != negated);
}

void EvaluateColumn(TExpToken& node, const TExpEvaluation& with) {
  // A tree with column references needs a fetcher; the error names the column that was met without
  // one.
  if (with.Fetcher == nullptr) RaiseIllegalExpression(node, "Column \"" + node.ColumnName + "\"");
  with.Fetcher->FetchColumnValue(with.Record, node);
}

// The chosen value cast into the node. A chosen text keeps all its characters: the node
// grows past the size the type checker fixed when the text grew longer (REPLACE, REPEAT).
void TakeChosen(TExpToken& node, const TExpToken& chosen) {
  // A NULL or non-text choice, or a target that is not a string, keeps the fixed size and goes
  // straight to the cast.
  if (node.Type == FLD_STRING && chosen.NullFlag == 0 && IsTextType(chosen.Type)) {
    const auto needed = static_cast<int64_t>(NodeText(chosen).size()) + 1;
    // Grows only: a chosen text of 20 characters needs 21 bytes, so a node of size 11 becomes 21,
    // while one of size 30 stays as it is. Without this EvaluateCast would cut the text.
    if (needed > node.Size) node.SetSize(static_cast<int32_t>(needed));
  }
  EvaluateCast(node, chosen);
}

// Evaluates `chosen` and takes its value; none makes the node NULL.
void ChooseValue(TExpToken& node, TExpToken* chosen, const TExpEvaluation& with) {
  if (chosen == nullptr) return SetNodeNull(node);
  EvaluateExpression(chosen, with);
  TakeChosen(node, *chosen);
}

void ChooseArgument(TExpToken& node, size_t i, const TExpEvaluation& with) { ChooseValue(node, node.GetArg(i), with); }

// Argument 0 lists the conditions and argument 1 the results, matched by index. The lists are
// walked directly instead of being evaluated as nodes, so only the conditions up to the first that
// holds, and the one chosen result, are computed.
void EvaluateCase(TExpToken& node, const TExpEvaluation& with) {
  TExpToken* conditions = node.GetArg(0);
  TExpToken* results = node.GetArg(1);
  if (conditions == nullptr || results == nullptr) return SetNodeNull(node);
  for (size_t i = 0; i < conditions->Args.size(); ++i) {
    TExpToken* condition = conditions->Args[i];
    EvaluateExpression(condition, with);
    if (condition != nullptr && ConditionHolds(*condition)) return ChooseValue(node, results->GetArg(i), with);
  }
  // The ELSE entry (a NULL constant when none was written) follows the last condition's result.
  ChooseValue(node, results->GetArg(conditions->Args.size()), with);
}

void EvaluateFunction(TExpToken& node, const TExpEvaluation& with) {
  switch (node.Code) {
    case FN_CAST:
      if (node.GetArg(0) == nullptr) return;
      EvaluateExpression(node.Args[0], with);
      return EvaluateCast(node, *node.Args[0]);
    case FN_IF:
      EvaluateExpression(node.GetArg(0), with);
      // Only the chosen branch is evaluated, so the other one cannot raise an error or cost time.
      return ChooseArgument(node, node.GetArg(0) != nullptr && ConditionHolds(*node.Args[0]) ? 1 : 2, with);
    case FN_IFNULL:
      EvaluateExpression(node.GetArg(0), with);
      // Argument 0 is only tested for NULL. The value comes from argument 1 when it is NULL and
      // from argument 2 otherwise, so the node needs all three.
      return ChooseArgument(node, node.GetArg(0) != nullptr && node.Args[0]->NullFlag != 0 ? 1 : 2, with);
    case FN_COALESCE:
      for (TExpToken* arg : node.Args) {
        if (arg == nullptr) continue;
        EvaluateExpression(arg, with);
        // The first argument that is not NULL ends the walk; those after it are not evaluated.
        if (arg->NullFlag == 0) return TakeChosen(node, *arg);
      }
      return SetNodeNull(node);
    case FN_NULLIF: {
      TExpToken* a = node.GetArg(0);
      TExpToken* b = node.GetArg(1);
      // The comparison needs a result node of its own, because this node is typed for the returned
      // value and not for a boolean.
      TExpToken* scratch = node.GetArg(2);
      if (a == nullptr || b == nullptr || scratch == nullptr) return;
      EvaluateExpression(a, with);
      EvaluateExpression(b, with);
      // The scratch node does not pass through EvaluateNode, which clears this flag for operators,
      // so a NULL from an earlier record has to be cleared here.
      scratch->NullFlag = 0;
      EvaluateBinaryOperator(OP_EQUAL, *a, *b, with.LocaleId, *scratch);
      // NULLIF(5, 5) gives NULL, NULLIF(5, 3) gives 5.
      if (Value16(*scratch) != 0) return SetNodeNull(node);
      return TakeChosen(node, *a);
    }
    case FN_CASE:
      return EvaluateCase(node, with);
    case FN_CASE_WHEN_LIST:
    case FN_CASE_THEN_LIST:
      // Reached only when a list is evaluated as a node itself; EvaluateCase picks the members one
      // at a time.
      for (TExpToken* member : node.Args) EvaluateExpression(member, with);
      return;
    case FN_CUSTOM:
      return EvaluateCustomFunction(node, with);
    default:
      return EvaluateBuiltinFunction(node, with);
  }
}

}  // namespace

void EvaluateExpression(TExpToken* node, const TExpEvaluation& with) {
  if (node == nullptr) return;
  // Operands are evaluated through this function too, so each level of the tree runs under
  // WithMemoryErrors with its own node.
  WithMemoryErrors(node, [&] { EvaluateNode(node, with); });
}

namespace {

// The NULL flag is cleared per kind and not once at the top: a constant's flag is part of its
// value and must survive, while the other kinds must not inherit a NULL from the previous record.
void EvaluateNode(TExpToken* node, const TExpEvaluation& with) {
  node->CutFlag = 0;
  switch (node->Kind) {
    case EXP_UNARY:
      node->NullFlag = 0;
      if (node->Left == nullptr) return;
      EvaluateExpression(node->Left, with);
      EvaluateUnaryOperator(node->Code, *node->Left, *node);
      break;
    case EXP_BINARY:
      node->NullFlag = 0;
      EvaluateBinary(*node, with);
      break;
    case EXP_PREFIX:
      node->NullFlag = 0;
      EvaluatePrefix(*node, with);
      break;
    case EXP_LIST_OPERATOR:
      node->NullFlag = 0;
      EvaluateListOperator(*node, with);
      break;
    case EXP_COLUMN:
      node->NullFlag = 0;
      EvaluateColumn(*node, with);
      break;
    case EXP_FUNCTION:
      node->NullFlag = 0;
      EvaluateFunction(*node, with);
      break;
    default:  // constants hold their value
      break;
  }
}

}  // namespace

void EvaluateCast(TExpToken& target, const TExpToken& source) {
  if (source.NullFlag != 0) return SetNodeNull(target);
  // The flag is cleared and the buffer reserved before any path below writes to the target.
  target.NullFlag = 0;
  ReserveNodeValue(target);
  // Limits the copies below to bytes the source buffer really has.
  const int32_t source_size = std::clamp(source.Size, 0, source.BufferCapacity());
  // Bytes move unconverted when either side is a BLOB, so this comes before the conversion.
  if (target.Type == FLD_BLOB || source.Type == FLD_BLOB) {
    if (target.Type == FLD_STRING) {
      if (target.Size <= 0) return;
      std::memset(target.Data(), 0, static_cast<size_t>(target.Size));
      std::memcpy(target.Data(), source.Data(), static_cast<size_t>(std::min(target.Size, source_size)));
      // The last byte is given up for the terminator: 8 bytes cast to a string of size 5 leave 4
      // characters.
      target.Data()[target.Size - 1] = 0;
    } else {
      // A target that is not a string takes the source's size instead of keeping its own.
      target.SetSize(source.Size);
      if (source_size > 0) std::memcpy(target.Data(), source.Data(), static_cast<size_t>(source_size));
    }
    return;
  }
  // Values longer than the usual work buffer (long strings) get one of their own.
  const int32_t work_size = std::max({kCastWorkSize, source_size, target.Size});
  // The conversion works in place, so one buffer must hold both the source and the result. A
  // 600-byte text cast to 20 bytes needs 600 and is allocated; a 10-byte one stays in this array.
  std::array<uint8_t, kCastWorkSize> small{};
  std::vector<uint8_t> large;
  uint8_t* work = small.data();
  if (work_size > kCastWorkSize) {
    large.assign(static_cast<size_t>(work_size), 0);
    work = large.data();
  }
  if (source_size > 0) std::memcpy(work, source.Data(), static_cast<size_t>(source_size));
  // A value cut to the target's length or narrowed to its width is the cast's result; only
  // one that does not convert at all is NULL.
  if (ConvertFieldValueOutcome(source.Type, source_size, std::span<uint8_t>(work, static_cast<size_t>(work_size)),
                               target.Scale, target.Size, target.Type) == TConversionOutcome::kFailed) {
    return SetNodeNull(target);
  }
  if (target.Size > 0) {
    std::memcpy(target.Data(), work, static_cast<size_t>(target.Size));
    // Ends the text even when the conversion filled the whole target.
    if (target.Type == FLD_STRING) target.Data()[target.Size - 1] = 0;
  }
  // Rewrites any non-zero value in the form StoreBoolValue gives to true.
  if (target.Type == FLD_BOOLEAN) StoreBoolValue(target, Value16(target) != 0);
}

}  // namespace tavrix

// The walk of TExpressionVerifier over operators and leaves, its checks, errors and the two
// rewrites (date texts, bare conditions). Functions are in expr_verifier_functions.cpp.

#include "engine/expr/expr_verifier.h"

#include <algorithm>
#include <memory>

#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_operand_rules.h"
#include "engine/expr/expr_tree.h"
#include "engine/lib/value_text.h"

namespace tavrix {

void TExpressionVerifier::Verify(TExpToken* root, bool wrap_conditions, bool allow_untyped) {
  if (root != nullptr) VerifyNode(root, nullptr, wrap_conditions, allow_untyped);
}

void TExpressionVerifier::VerifyNode(TExpToken* token, TExpToken* parent, bool wrap, bool allow_untyped) {
  // The link is set before the subtree is typed, because WrapAsBooleanTest reads it to tell a root
  // or a logical operand from any other node.
  token->Link = parent;
  switch (token->Kind) {
    case EXP_UNARY:
      VerifyUnary(token, wrap, allow_untyped);
      break;
    case EXP_BINARY:
      VerifyBinary(token, wrap, allow_untyped);
      break;
    case EXP_LIST_OPERATOR:
      VerifyListOperator(token, wrap, allow_untyped);
      break;
    case EXP_COLUMN:
      VerifyColumn(token, wrap);
      break;
    case EXP_CONSTANT:
      // A constant arrives with its type, so only the rewrite to "= TRUE" is left to do.
      WrapAsBooleanTest(token, wrap);
      break;
    case EXP_FUNCTION:
      VerifyFunction(token, wrap, allow_untyped);
      break;
    default:  // prefix comparisons are made after verification
      break;
  }
}

void TExpressionVerifier::VerifyUnary(TExpToken* token, bool wrap, bool allow_untyped) {
  TExpToken* operand = token->Left;
  if (operand == nullptr) ErrorAt(token->Line, token->Column, "Missing expression");
  // The operand pointer stays valid across this call: a bare condition is rewritten inside the
  // same node. With wrapping on, an integer Qty under NOT is already the BOOLEAN "Qty = TRUE" when
  // the check below sees it.
  VerifyNode(operand, token, wrap, allow_untyped);
  CheckUnaryOperand(token->Code, operand, allow_untyped);
  token->Type = UnaryResultType(token->Code, operand->Type);
  token->SubType = UnaryResultSubType(token->Code, operand->SubType);
  token->Size = operand->Size;
  token->Scale = operand->Scale;
}

void TExpressionVerifier::VerifyBinary(TExpToken* token, bool wrap, bool allow_untyped) {
  TExpToken* left = token->Left;
  TExpToken* right = token->Right;
  if (left == nullptr || right == nullptr) ErrorAt(token->Line, token->Column, "Missing expression");
  VerifyNode(left, token, wrap, allow_untyped);
  VerifyNode(right, token, wrap, allow_untyped);
  // Both directions are tried and at most one changes anything, since a side that is a date or
  // time is not a text constant. This has to come before the operand check and the result type,
  // which read the types it sets.
  CoerceStringConstant(left, right);
  CoerceStringConstant(right, left);
  CheckBinaryOperands(token->Code, left, right, allow_untyped);
  token->Type = BinaryResultType(token->Code, left->Type, right->Type);
  token->SubType = BinaryResultSubType(token->Code, left->Type, left->SubType, right->Type, right->SubType);
  token->Scale = 0;
  const auto is_text = [](const TExpToken* t) { return t->Type == FLD_STRING || t->Type == FLD_BLOB; };
  // Joined text is sized from both operands, other string results from the larger one, and the
  // remaining types by the type alone. A DECIMAL result takes the larger scale, so scales 2 and 4
  // give 4.
  if (token->Code == OP_ADD && is_text(left) && is_text(right)) {
    token->Size = JoinedTextSize(left->Size, right->Size);
  } else if (token->Type == FLD_STRING) {
    token->Size = std::max(left->Size, right->Size);
  } else {
    token->Size = ResultTypeSize(token->Type);
    if (token->Type == FLD_DECIMAL) token->Scale = std::max(left->Scale, right->Scale);
  }
}

void TExpressionVerifier::VerifyListOperator(TExpToken* token, bool wrap, bool allow_untyped) {
  TExpToken* value = VerifyArg(token, 0, wrap, allow_untyped);
  switch (token->Code) {
    case OP_LIKE:
    case OP_NOT_LIKE: {
      TExpToken* pattern = VerifyArg(token, 1, wrap, allow_untyped);
      // The escape is optional, so it is looked up first; VerifyArg would raise when it is absent.
      TExpToken* escape = token->GetArg(2) != nullptr ? VerifyArg(token, 2, wrap, allow_untyped) : nullptr;
      CheckStringOrMemo(value, allow_untyped);
      CheckStringOrMemo(pattern, allow_untyped);
      if (escape != nullptr) CheckStringOrMemo(escape, allow_untyped);
      break;
    }
    default: {  // IN, BETWEEN and their negations: every further argument against the value
      // At least two arguments are demanded, so an IN with an empty list still asks for argument 1
      // and raises "Missing expression". BETWEEN is read as a value and two bounds whatever the
      // list's length, and the sub-query forms have one argument after the value.
      size_t end = std::max<size_t>(token->Args.size(), 2);
      if (token->Code == OP_BETWEEN || token->Code == OP_NOT_BETWEEN) end = 3;
      if (token->Code == OP_IN_SELECT || token->Code == OP_NOT_IN_SELECT) end = 2;
      for (size_t i = 1; i < end; ++i) {
        TExpToken* other = VerifyArg(token, i, wrap, allow_untyped);
        // The value itself may be converted: a text constant tested against a date column becomes
        // a date, and the arguments that follow are then compared with that date.
        CoerceStringConstant(value, other);
        CoerceStringConstant(other, value);
        CheckBinaryOperands(OP_EQUAL, value, other, allow_untyped);
      }
      break;
    }
  }
  token->Type = FLD_BOOLEAN;
  token->SubType = 0;
  token->Size = 2;
  token->Scale = 0;
}

void TExpressionVerifier::VerifyColumn(TExpToken* token, bool wrap) {
  // Such a column keeps the type it came with and is not wrapped.
  if (token->ColumnName == "*" || resolver_ == nullptr) return;
  if (!resolver_->ResolveColumn(*token)) ErrorExpectedKind(token, KIND_MASK_COLUMN);
  // Has to follow the resolver, because whether to wrap depends on the type it sets.
  WrapAsBooleanTest(token, wrap);
}

TExpToken* TExpressionVerifier::Arg(TExpToken* token, size_t i) const {
  TExpToken* arg = token->GetArg(i);
  if (arg == nullptr) ErrorAt(token->Line, token->Column, "Missing expression");
  return arg;
}

TExpToken* TExpressionVerifier::VerifyArg(TExpToken* token, size_t i, bool wrap, bool allow_untyped) {
  TExpToken* arg = Arg(token, i);
  VerifyNode(arg, token, wrap, allow_untyped);
  return arg;
}

// Checks.

void TExpressionVerifier::CheckType(const TExpToken* token, const TTypeCheck& check, bool allow_untyped) const {
  // Type 0 is in none of the type sets, so without this exit an untyped token would fail the
  // check.
  if (allow_untyped && token->Type == 0) return;
  if (!check.Passes(token->Type, token->SubType)) ErrorExpectedTypes(token, check);
}

void TExpressionVerifier::CheckStringOrMemo(const TExpToken* token, bool allow_untyped) const {
  CheckType(token, StringOrMemoCheck(token->Type), allow_untyped);
}

void TExpressionVerifier::CheckBlob(const TExpToken* token, bool allow_untyped) const {
  CheckType(token, kCheckBlob, allow_untyped);
}

void TExpressionVerifier::CheckScalar(const TExpToken* token, bool allow_untyped) const {
  CheckType(token, kCheckScalar, allow_untyped);
}

void TExpressionVerifier::CheckIntegerOrBoolean(const TExpToken* token, bool allow_untyped) const {
  CheckType(token, kCheckIntegerOrBoolean, allow_untyped);
}

void TExpressionVerifier::CheckNumeric(const TExpToken* token, bool allow_untyped) const {
  CheckType(token, kCheckNumeric, allow_untyped);
}

void TExpressionVerifier::CheckNumericOrDateTime(const TExpToken* token, bool allow_untyped) const {
  CheckType(token, kCheckNumericOrDateTime, allow_untyped);
}

void TExpressionVerifier::CheckInteger(const TExpToken* token, bool allow_untyped) const {
  CheckType(token, kCheckInteger, allow_untyped);
}

void TExpressionVerifier::CheckDateTime(const TExpToken* token, bool allow_untyped) const {
  CheckType(token, kCheckDateTime, allow_untyped);
}

void TExpressionVerifier::CheckUnaryOperand(uint8_t code, const TExpToken* token, bool allow_untyped) const {
  if (code == OP_NOT) {
    // Unary codes other than NOT, negation and identity pass unchecked.
    CheckType(token, kCheckBoolean, allow_untyped);
  } else if (code == OP_NEGATE || code == OP_IDENTITY) {
    CheckType(token, kCheckNumeric, allow_untyped);
  }
}

void TExpressionVerifier::CheckBinaryOperands(uint8_t code, const TExpToken* left, const TExpToken* right,
                                              bool allow_untyped) const {
  const std::optional<TTypeCheck> first = FirstOperandCheck(code);
  // An operator without a first check puts no limit on either operand.
  if (!first) return;
  CheckType(left, *first, allow_untyped);
  // What the right operand may be depends on the left one's type and subtype, so the left is
  // checked first.
  const std::optional<TTypeCheck> second = SecondOperandCheck(code, left->Type, left->SubType, right->Type);
  if (second) CheckType(right, *second, allow_untyped);
}

void TExpressionVerifier::CheckComparable(const TExpToken* first, const TExpToken* second, bool allow_untyped) const {
  // The optional is used without a test, so FirstOperandCheck must go on giving a check for
  // equality.
  CheckType(first, *FirstOperandCheck(OP_EQUAL), allow_untyped);
  CheckType(second, ComparableSecondCheck(first->Type, first->SubType, second->Type), allow_untyped);
}

// Rewrites.

void TExpressionVerifier::CoerceStringConstant(const TExpToken* a, TExpToken* b) const {
  // Any other pair is left alone, so callers can try both orders without looking at the types
  // first.
  if (!IsDateTimeType(a->Type) || b->Kind != EXP_CONSTANT || b->Type != FLD_STRING) return;
  // The buffer holds the zero-terminated text; make sure the stored value fits beside it.
  b->AllocData(std::max(b->BufferCapacity(), FixedValueSize(a->Type)));
  // One buffer is both the input text and the output value. The node's type changes only after
  // success; on failure the message shows the node's Text, not the buffer.
  if (!TextToDateTimeValue(std::span<uint8_t>(b->Data(), static_cast<size_t>(b->BufferCapacity())), a->Type))
    ErrorExpectedTypes(b, kCheckDateTime);
  b->Type = a->Type;
  b->Size = a->Size;
  b->Scale = a->Scale;
}

namespace {

// Integers count as conditions too, so a filter that is just Qty becomes Qty = TRUE.
bool IsConditionType(uint8_t type) { return type == FLD_BOOLEAN || IsIntegerType(type); }

// The kind is tested along with the code, so a function or list operator is not taken for a
// logical operator by its number.
bool IsLogicalOperator(const TExpToken* node) {
  return (node->Kind == EXP_UNARY || node->Kind == EXP_BINARY) &&
         (node->Code == OP_NOT || node->Code == OP_AND || node->Code == OP_OR);
}

}  // namespace

void TExpressionVerifier::WrapAsBooleanTest(TExpToken* token, bool wrap_conditions) const {
  if (!wrap_conditions || !IsConditionType(token->Type)) return;
  // Under any other parent the node is a value, not a condition: in Active AND Qty > 5, Active is
  // wrapped and Qty is not. This also keeps a second walk from wrapping again, since the copy then
  // hangs under "=".
  if (token->Link != nullptr && !IsLogicalOperator(token->Link)) return;

  // The copy has to be taken before the token is changed below. Both new nodes are owned here
  // until release() hands them to the tree.
  auto copy = std::make_unique<TExpToken>();
  copy->Assign(*token);
  copy->Line = token->Line;
  copy->Column = token->Column;
  copy->Link = token;
  // The operands now hang under the copy, so their links must name it and no longer the token.
  for (TExpToken* child : {copy->Left, copy->Right}) {
    if (child != nullptr) child->Link = copy.get();
  }
  for (TExpToken* child : copy->Args) {
    if (child != nullptr) child->Link = copy.get();
  }

  auto truth = std::make_unique<TExpToken>();
  truth->Kind = EXP_CONSTANT;
  truth->Text = "TRUE";
  truth->SetBoolValue(true);
  // The constant takes the condition's position, so a fault reported on it points at the
  // condition.
  truth->Line = token->Line;
  truth->Column = token->Column;
  truth->Query = token->Query;
  truth->Link = token;

  // From here on the token is the "=" node. Its own Link is left as it was, and the parent still
  // points at it, so nothing above needs changing.
  token->Kind = EXP_BINARY;
  token->Code = OP_EQUAL;
  token->Text = "=";
  token->Type = FLD_BOOLEAN;
  token->SubType = 0;  // an AUTOINC column would otherwise leave a BOOLEAN that AND and OR refuse
  token->Size = 2;
  token->Scale = 0;
  // The arguments went to the copy; a binary node has only Left and Right.
  token->Args.clear();
  token->Left = copy.release();
  token->Right = truth.release();
}

// Errors.

void TExpressionVerifier::ErrorExpectedTypes(const TExpToken* token, const TTypeCheck& check) const {
  ErrorExpected(token, TypeSetText(check.Types, check.SubTypes));
}

void TExpressionVerifier::ErrorExpected(const TExpToken* token, std::string_view what) const {
  ErrorAt(token->Line, token->Column, "Expected " + std::string(what) + " but instead found " + token->Text);
}

void TExpressionVerifier::ErrorExpectedKind(const TExpToken* token, uint32_t kind_mask) const {
  ErrorExpected(token, ExpectedKindText(kind_mask));
}

void TExpressionVerifier::ExpectColumn(const TExpToken* token) const {
  if (token->Kind != EXP_COLUMN) ErrorExpectedKind(token, KIND_MASK_COLUMN);
}

void TExpressionVerifier::ExpectConstant(const TExpToken* token) const {
  if (token->Kind != EXP_CONSTANT) ErrorExpectedKind(token, KIND_MASK_CONSTANT);
}

void TExpressionVerifier::ExpectColumnOrConstant(const TExpToken* token) const {
  if (token->Kind != EXP_COLUMN && token->Kind != EXP_CONSTANT)
    ErrorExpectedKind(token, KIND_MASK_COLUMN | KIND_MASK_CONSTANT);
}

void TExpressionVerifier::ErrorAt(int32_t line, int32_t column, std::string_view text) const {
  // The context is added here and nowhere else, so callers pass the bare text: "Missing
  // expression" is raised as "Missing expression in filter expression".
  RaiseExpressionError(ErrorCode, DatabaseName, TableName, std::string(text) + " in " + ContextText, line, column);
}

void TExpressionVerifier::ErrorAtToken(TExpToken* subtree, std::string_view text) const {
  const TExpToken* at = RightmostToken(subtree);
  ErrorAt(at->Line, at->Column, text);
}

bool IsCaseConversion(const TExpToken* token) {
  // An absent token answers false, which lets IsCaseConversionOfColumn read the token's arguments
  // without a null test of its own.
  return token != nullptr && token->Kind == EXP_FUNCTION && (token->Code == FN_UPPER || token->Code == FN_LOWER);
}

bool IsCaseConversionOfColumn(const TExpToken* token) {
  return IsCaseConversion(token) && token->Args.size() == 1 && token->Args[0] != nullptr &&
         token->Args[0]->Kind == EXP_COLUMN;
}

bool IsTextSearchFunction(const TExpToken* token) {
  return token != nullptr && token->Kind == EXP_FUNCTION && token->Code == FN_TEXTSEARCH;
}

}  // namespace tavrix

// Typing of function nodes (kind 8) by TExpressionVerifier: built-in functions, CAST,
// the value-choosing functions and CASE, and application functions.

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "engine/expr/expr_engine_link.h"
#include "engine/expr/expr_numeric_values.h"
#include "engine/expr/expr_operand_rules.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/expr_verifier.h"
#include "engine/lib/short_string.h"
#include "engine/lib/value_text.h"

namespace tavrix {

namespace {

// Writes all four result fields together, so nothing stays behind from an earlier typing; the
// scale falls to 0 when it is not given.
void SetResult(TExpToken* token, uint8_t type, uint8_t subtype, int32_t size, uint8_t scale = 0) {
  token->Type = type;
  token->SubType = subtype;
  token->Size = size;
  token->Scale = scale;
}

// A fixed-size result of the type.
void SetFixedResult(TExpToken* token, uint8_t type) { SetResult(token, type, 0, ResultTypeSize(type)); }

// The type, subtype, size and scale of `from`.
void CopyResult(TExpToken* token, const TExpToken* from) {
  SetResult(token, from->Type, from->SubType, from->Size, from->Scale);
}

// The result of a text function: the argument's type, subtype and size, a BLOB as a MEMO.
void SetLikeArgument(TExpToken* token, const TExpToken* arg) {
  // Any BLOB argument gives a MEMO, and the argument's scale is not passed on.
  if (arg->Type == FLD_BLOB) {
    SetResult(token, FLD_BLOB, SUB_MEMO, arg->Size);
  } else {
    SetResult(token, arg->Type, arg->SubType, arg->Size);
  }
}

// SUM, RUNSUM and AVG: small integers widen one step; an untyped argument gives FLOAT.
void SetSumResult(TExpToken* token, const TExpToken* arg) {
  // A sum can outgrow its argument's type, so SMALLINT and WORD go to INTEGER and INTEGER goes to
  // LARGEINT, each with plain subtype. Other types are copied whole: a money FLOAT stays money,
  // and AVG of a date stays a date.
  if (arg->Type == FLD_SMALLINT || arg->Type == FLD_WORD) {
    SetFixedResult(token, FLD_INTEGER);
  } else if (arg->Type == FLD_INTEGER) {
    SetFixedResult(token, FLD_LARGEINT);
  } else if (arg->Type == 0) {
    SetFixedResult(token, FLD_FLOAT);
  } else {
    CopyResult(token, arg);
  }
}

// The value of an integer node; 0 when its buffer holds no value of its type.
int32_t IntegerOf(const TExpToken* node) {
  // The capacity is tested first because the value is read straight from the buffer.
  if (node->BufferCapacity() < FixedValueSize(node->Type)) return 0;
  return IntegerValueAsInt(node->Type, node->Data());
}

// The whole value of an integer node, so that a LARGEINT past 32 bits is not taken for its
// low half; 0 when its buffer holds no value of its type.
int64_t WholeIntegerOf(const TExpToken* node) {
  // Only LARGEINT needs the wide read. Taken by its low half, 4294967297 would look like 1 and
  // pass a range check it should fail.
  return node->Type == FLD_LARGEINT ? node->Int64Value() : IntegerOf(node);
}

constexpr int32_t kMaxCastLength = 512;
constexpr const char* kCastLengthMessage = "Length argument must be greater than 0 and less than or equal to 512";
constexpr const char* kCastScaleMessage =
    "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0";

}  // namespace

void TExpressionVerifier::VerifyFunction(TExpToken* token, bool wrap, bool untyped) {
  // An absent argument raises "Missing expression" here, so once verify(i) has returned, Args[i]
  // can be indexed directly.
  const auto verify = [&](size_t i) { return VerifyArg(token, i, wrap, untyped); };
  // Gives null for an absent argument instead of raising.
  const auto optional = [&](size_t i) -> TExpToken* {
    return token->GetArg(i) != nullptr ? VerifyArg(token, i, wrap, untyped) : nullptr;
  };
  // The cases walk their arguments before checking them, because the checks read the types that
  // the walk sets, and they derive the token's own type from the arguments last.
  switch (token->Code) {
    case FN_SUM:
    case FN_RUNSUM:
    case FN_AVG: {
      TExpToken* arg = verify(0);
      // AVG also takes dates and times; SUM and RUNSUM take numbers only.
      if (token->Code == FN_AVG) {
        CheckNumericOrDateTime(arg, untyped);
      } else {
        CheckNumeric(arg, untyped);
      }
      SetSumResult(token, arg);
      break;
    }
    case FN_COUNT:
      // The argument has to be present but is not type checked, so a value of any type can be
      // counted.
      verify(0);
      SetFixedResult(token, FLD_INTEGER);
      break;
    case FN_MIN:
    case FN_MAX: {
      TExpToken* arg = verify(0);
      CheckScalar(arg, untyped);
      // An untyped argument has no type to hand on, so the result is FLOAT, as for SUM.
      if (arg->Type == 0) {
        SetFixedResult(token, FLD_FLOAT);
      } else {
        // AUTOINC is dropped to the plain subtype; others, such as money or GUID, are kept.
        SetResult(token, arg->Type, arg->SubType == SUB_AUTOINC ? 0 : arg->SubType, arg->Size, arg->Scale);
      }
      break;
    }
    case FN_STDDEV:
      CheckNumeric(verify(0), untyped);
      SetFixedResult(token, FLD_FLOAT);
      break;
    case FN_UPPER:
    case FN_LOWER: {
      TExpToken* text = verify(0);
      CheckStringOrMemo(text, untyped);
      SetLikeArgument(token, text);
      break;
    }
    case FN_SUBSTRING: {
      TExpToken* text = verify(0);
      TExpToken* start = verify(1);
      TExpToken* count = optional(2);
      CheckStringOrMemo(text, untyped);
      CheckInteger(start, untyped);
      if (count != nullptr) CheckInteger(count, untyped);
      SetLikeArgument(token, text);
      break;
    }
    case FN_REPLACE: {
      // All three are walked before any is checked, so a missing argument is reported ahead of a
      // wrong type.
      for (size_t i = 0; i < 3; ++i) verify(i);
      for (size_t i = 0; i < 3; ++i) CheckStringOrMemo(token->Args[i], untyped);
      // The third argument, not the first, gives the result its type, subtype and size.
      SetLikeArgument(token, token->Args[2]);
      break;
    }
    case FN_POS:
    case FN_OCCURS:
    case FN_LENGTH: {
      const size_t count = token->Code == FN_LENGTH ? 1 : 2;
      for (size_t i = 0; i < count; ++i) verify(i);
      for (size_t i = 0; i < count; ++i) CheckStringOrMemo(token->Args[i], untyped);
      SetFixedResult(token, FLD_INTEGER);
      break;
    }
    case FN_LTRIM:
    case FN_RTRIM:
    case FN_ALLTRIM: {
      TExpToken* trimmed = verify(0);
      TExpToken* text = verify(1);
      CheckStringOrMemo(trimmed, untyped);
      CheckStringOrMemo(text, untyped);
      // The second argument shapes the result; the first is only checked.
      SetLikeArgument(token, text);
      break;
    }
    case FN_LEFT:
    case FN_RIGHT:
    case FN_REPEAT: {
      TExpToken* text = verify(0);
      TExpToken* count = verify(1);
      CheckStringOrMemo(text, untyped);
      CheckInteger(count, untyped);
      SetLikeArgument(token, text);
      // The result size can be worked out here only when the count is a constant that is not NULL.
      if (token->Code == FN_REPEAT && count->Kind == EXP_CONSTANT && count->NullFlag == 0) {
        // A negative count repeats nothing; a size past 32 bits is held at the largest.
        const int64_t n = std::max(IntegerOf(count), 0);
        // The text's size counts one terminator, which is not repeated: size 11 taken 3 times
        // needs 10 * 3 + 1 = 31, and taken 0 times needs 1. The product is formed in 64 bits so
        // that a large count cannot wrap before the clamp.
        const int64_t size = (int64_t{text->Size} - 1) * n + 1;
        token->Size = static_cast<int32_t>(std::clamp<int64_t>(size, 0, std::numeric_limits<int32_t>::max()));
      }
      break;
    }
    case FN_CONCAT: {
      TExpToken* a = verify(0);
      TExpToken* b = verify(1);
      CheckStringOrMemo(a, untyped);
      CheckStringOrMemo(b, untyped);
      // Typed through the same rules as the + operator, so CONCAT(a, b) and a + b on text agree in
      // type, subtype and size.
      SetResult(token, BinaryResultType(OP_ADD, a->Type, b->Type),
                BinaryResultSubType(OP_ADD, a->Type, a->SubType, b->Type, b->SubType), JoinedTextSize(a->Size, b->Size));
      break;
    }
    case FN_CAST: {
      TExpToken* operand = verify(0);
      // A NULL constant has no value to convert, so its type is not held against the target's.
      if (!(operand->Kind == EXP_CONSTANT && operand->NullFlag != 0)) CheckCastSource(operand, token, untyped);
      CheckCast(token);
      // Has to come last: a BOOLEAN or integer cast used as a condition turns into an "=" node
      // here, with the cast as its left operand.
      WrapAsBooleanTest(token, wrap);
      break;
    }
    case FN_EXTRACT_YEAR:
    case FN_EXTRACT_MONTH:
    case FN_EXTRACT_WEEK:
    case FN_EXTRACT_DAY:
    case FN_EXTRACT_DAYOFWEEK:
    case FN_EXTRACT_DAYOFYEAR:
    case FN_EXTRACT_HOUR:
    case FN_EXTRACT_MINUTE:
    case FN_EXTRACT_SECOND:
    case FN_EXTRACT_MSECOND: {
      TExpToken* value = verify(0);
      // A string would fail the date check below, so it is converted first; any other type is
      // checked as it stands.
      if (value->Type == FLD_STRING) ConvertExtractArgument(value);
      CheckDateTime(value, untyped);
      SetFixedResult(token, FLD_INTEGER);
      break;
    }
    case FN_YEARSFROMMSECS:
    case FN_DAYSFROMMSECS:
    case FN_HOURSFROMMSECS:
    case FN_MINSFROMMSECS:
    case FN_SECSFROMMSECS:
    case FN_MSECSFROMMSECS:
    case FN_SIGN:
      CheckNumeric(verify(0), untyped);
      SetFixedResult(token, FLD_INTEGER);
      break;
    case FN_IF:
      for (size_t i = 0; i < 3; ++i) verify(i);
      // The condition's parent is a function, not a logical operator, so a bare column here is not
      // rewritten to "= TRUE". That is why integers are accepted beside BOOLEAN.
      CheckIntegerOrBoolean(token->Args[0], untyped);
      // Arguments 1 and 2 are the candidates for the result; the condition has no part in its
      // type.
      CheckCoalesceArguments("IF", token, 1, 3, wrap);
      break;
    case FN_COALESCE:
      // Walked apart from the loop so that a COALESCE without arguments raises here, before
      // Args[0] is read.
      verify(0);
      for (size_t i = 1; i < token->Args.size(); ++i) verify(i);
      CheckCoalesceArguments("COALESCE", token, 0, token->Args.size(), wrap);
      break;
    case FN_IFNULL:
      for (size_t i = 0; i < 3; ++i) verify(i);
      // The first argument is only walked; the result is typed from arguments 1 and 2.
      CheckCoalesceArguments("IFNULL", token, 1, 3, wrap);
      break;
    case FN_NULLIF: {
      verify(0);
      verify(1);
      CheckCoalesceArguments("NULLIF", token, 0, 2, wrap);
      // The evaluator compares the two arguments into this scratch node; one left by an
      // earlier check is replaced.
      if (token->Args.size() > 2) FreeExpressionTree(token->Args[2]);
      // Type, size and link are set by hand because the walk above visits only arguments 0 and 1.
      auto scratch = std::make_unique<TExpToken>();
      scratch->Kind = EXP_CONSTANT;
      scratch->Type = FLD_BOOLEAN;
      scratch->Size = 2;
      scratch->Line = token->Line;
      scratch->Column = token->Column;
      scratch->Query = token->Query;
      scratch->Link = token;
      token->SetArg(2, scratch.release());
      break;
    }
    case FN_ABS: {
      TExpToken* value = verify(0);
      CheckNumeric(value, untyped);
      // Subtype and scale come along with the type, so the absolute value of a money amount is
      // still money.
      CopyResult(token, value);
      break;
    }
    case FN_ROUND:
    case FN_TRUNCATE: {
      TExpToken* value = verify(0);
      TExpToken* places = optional(1);
      CheckNumeric(value, untyped);
      if (places != nullptr) CheckInteger(places, untyped);
      // The result keeps the argument's scale, whatever number of places is asked for.
      CopyResult(token, value);
      break;
    }
    // MOD arrives as a function node that carries the operator's code, so its result type comes
    // from the binary operator rules.
    case OP_MOD: {
      TExpToken* a = verify(0);
      TExpToken* b = verify(1);
      CheckInteger(a, untyped);
      CheckInteger(b, untyped);
      SetFixedResult(token, BinaryResultType(OP_MOD, a->Type, b->Type));
      break;
    }
    case FN_ACOS:
    case FN_ASIN:
    case FN_ATAN:
    case FN_COS:
    case FN_COT:
    case FN_DEGREES:
    case FN_EXP:
    case FN_LOG:
    case FN_LOG10:
    case FN_RADIANS:
    case FN_SIN:
    case FN_SQRT:
    case FN_TAN:
      CheckNumeric(verify(0), untyped);
      SetFixedResult(token, FLD_FLOAT);
      break;
    case FN_ATAN2:
    case FN_POWER: {
      TExpToken* a = verify(0);
      TExpToken* b = verify(1);
      CheckNumeric(a, untyped);
      CheckNumeric(b, untyped);
      SetFixedResult(token, FLD_FLOAT);
      break;
    }
    case FN_CEILING:
    case FN_FLOOR:
      CheckNumeric(verify(0), untyped);
      // The result is LARGEINT for every numeric argument, FLOAT and DECIMAL included.
      SetFixedResult(token, FLD_LARGEINT);
      break;
    case FN_PI:
      SetFixedResult(token, FLD_FLOAT);
      break;
    case FN_RAND:
      if (TExpToken* range = optional(0)) CheckInteger(range, untyped);
      SetFixedResult(token, FLD_FLOAT);
      break;
    case FN_TEXTSEARCH:
    case FN_TEXTOCCURS: {
      TExpToken* words = verify(0);
      TExpToken* column = verify(1);
      CheckStringOrMemo(words, untyped);
      CheckStringOrMemo(column, untyped);
      // The words may be any string or MEMO expression, but what is searched must be a column
      // itself, not an expression built on one.
      ExpectColumn(column);
      if (token->Code == FN_TEXTSEARCH) {
        SetFixedResult(token, FLD_BOOLEAN);
        WrapAsBooleanTest(token, wrap);
      } else {
        SetFixedResult(token, FLD_INTEGER);
      }
      break;
    }
    case FN_LASTAUTOINC:
    case FN_IDENT_CURRENT:
      VerifyAutoIncFunction(token, wrap, untyped);
      break;
    case FN_CUSTOM:
      VerifyCustomFunction(token, wrap, untyped);
      break;
    case FN_CASE: {
      verify(0);
      // Argument 0 is the WHEN list and argument 1 the THEN list. Walking the THEN list has
      // already settled a common type for the results, so CASE just takes it over.
      TExpToken* results = verify(1);
      CopyResult(token, results);
      break;
    }
    case FN_CASE_WHEN_LIST:
      for (size_t i = 0; i < token->Args.size(); ++i) verify(i);
      // Conditions may be BOOLEAN or integer. The list node gets no result type of its own.
      for (TExpToken* condition : token->Args) CheckIntegerOrBoolean(condition, untyped);
      break;
    case FN_CASE_THEN_LIST:
      // At least one pass is made, so an empty list raises "Missing expression" before
      // CheckCoalesceArguments reads its first argument.
      for (size_t i = 0; i < std::max<size_t>(token->Args.size(), 1); ++i) verify(i);
      CheckCoalesceArguments("CASE..THEN", token, 0, token->Args.size(), wrap);
      break;
    default:  // the CURRENT_ values keep the type the parser gave them
      break;
  }
}

void TExpressionVerifier::VerifyAutoIncFunction(TExpToken* token, bool wrap, bool untyped) {
  TExpToken* table = VerifyArg(token, 0, wrap, untyped);
  CheckStringOrMemo(table, untyped);
  // The table is looked up now, not at evaluation, so its name must be a constant.
  ExpectConstant(table);
  SetFixedResult(token, FLD_INTEGER);
  // A token that already has a source table keeps it, so verifying the tree again does not add a
  // second one to the query.
  if (token->SourceTable == nullptr && resolver_ != nullptr)
    token->SourceTable = resolver_->AddSourceTable(ToShortString(table->StringValue()));
}

void TExpressionVerifier::VerifyCustomFunction(TExpToken* token, bool wrap, bool untyped) {
  // The link may be absent, which is treated like a function that is not declared.
  const TExpressionEngineLink* link = GetExpressionEngineLink();
  const TCustomFunction* function = link != nullptr ? link->FindCustomFunction(token->Text) : nullptr;
  // A function no longer declared is not called, and its arguments are left as they are.
  const size_t count = function != nullptr ? function->ParamCount : 0;
  for (size_t j = 0; j < count; ++j) {
    TExpToken* arg = VerifyArg(token, j, wrap, untyped);
    // A temporary token carries the declared parameter type, so the argument is accepted when it
    // could be compared with a value of that type. It takes the argument's position in case the
    // check raises on it.
    TExpToken declared;
    declared.Type = function->ParamTypes[j].DataType;
    declared.SubType = function->ParamTypes[j].SubType;
    declared.Line = arg->Line;
    declared.Column = arg->Column;
    CheckComparable(&declared, arg, untyped);
  }
  // The result type is not set here; the wrap goes by the type the token already has.
  WrapAsBooleanTest(token, wrap);
}

// EXTRACT from a text: the text as a date, else a time, else a timestamp. Each attempt
// starts from the text as written, since a failed one leaves another value behind.
void TExpressionVerifier::ConvertExtractArgument(TExpToken* argument) const {
  const std::string text = argument->StringValue();
  // The first type that accepts the text wins, so the order of this list decides the result.
  for (const uint8_t type : {FLD_DATE, FLD_TIME, FLD_TIMESTAMP}) {
    argument->SetStringValue(text);
    // The buffer must hold the text and also the value written over it, so it never shrinks below
    // what it has.
    argument->AllocData(std::max(argument->BufferCapacity(), FixedValueSize(type)));
    if (TextToDateTimeValue(std::span<uint8_t>(argument->Data(), static_cast<size_t>(argument->BufferCapacity())),
                            type)) {
      argument->Type = type;
      argument->Size = FixedValueSize(type);
      return;
    }
  }
  // The text is put back before the error is raised, so the node is not left with a half-converted
  // value.
  argument->SetStringValue(text);
  ErrorExpectedTypes(argument, kCheckDateTime);
}

// COALESCE and its kin: arguments [first, end) hold the candidate values.
void TExpressionVerifier::CheckCoalesceArguments(std::string_view name, TExpToken* token, size_t first, size_t end,
                                                 bool wrap) const {
  bool any_value = false;
  // One argument without the NULL flag is enough: COALESCE(NULL, NULL) raises, while the arguments
  // of IF(x, NULL, 5) pass.
  for (size_t i = first; i < end && !any_value; ++i) any_value = token->Args[i]->NullFlag == 0;
  if (!any_value) {
    ErrorAtToken(token->Args[first],
                 "At least one of the " + std::string(name) + " expression arguments must be a non-NULL value");
  }
  // Arguments are compared as neighbours: of three, the first with the second, then the second
  // with the third. Conversion moves along the same way, so a date followed by two text constants
  // turns the second into a date and then, through it, the third.
  for (size_t i = first; i + 1 < end; ++i) {
    CoerceStringConstant(token->Args[i], token->Args[i + 1]);
    CoerceStringConstant(token->Args[i + 1], token->Args[i]);
    // Untyped arguments are always let through here, whatever the caller allows elsewhere, since a
    // NULL among the candidates is normal.
    CheckComparable(token->Args[i], token->Args[i + 1], true);
  }
  // The result starts as the first candidate and is replaced whole by a later one with a larger
  // size or scale. Strings of size 11, 21 and 6 give 21.
  CopyResult(token, token->Args[first]);
  for (size_t i = first; i < end; ++i) {
    const TExpToken* arg = token->Args[i];
    if (arg->Size > token->Size || arg->Scale > token->Scale) CopyResult(token, arg);
  }
  // Has to follow the loops, because wrapping empties Args and makes the token an "=" node.
  WrapAsBooleanTest(token, wrap);
}

void TExpressionVerifier::CheckCastSource(const TExpToken* operand, const TExpToken* cast, bool untyped) const {
  const TTypeCheck target{kEveryType, kEverySubType};
  // The target is judged first, and a fault in it is reported on the cast, not on the operand.
  if (!target.Passes(cast->Type, cast->SubType)) ErrorExpectedTypes(cast, target);
  // Which sources are allowed depends on the target type; where CastSourceCheck gives no check,
  // any operand passes.
  if (const std::optional<TTypeCheck> source = CastSourceCheck(cast->Type)) CheckType(operand, *source, untyped);
}

// A CAST length: an integer constant in 1..512 (for WIDECHAR twice the length).
int32_t TExpressionVerifier::CastLength(TExpToken* cast) const {
  TExpToken* length_arg = cast->Args[1];
  // Untyped tokens are refused even in filters, so a NULL length raises. VerifyFunction walks only
  // the operand of a CAST, so the length must already have its type.
  CheckInteger(length_arg, false);
  const int64_t length = WholeIntegerOf(length_arg);
  // The limit is counted in doubled units for wide strings: a length of 256 gives 512 and passes,
  // 257 gives 514 and raises. The answer is still the length as written.
  const int64_t units = cast->Type == FLD_STRING && cast->SubType == SUB_WIDE ? length * 2 : length;
  if (units < 1 || units > kMaxCastLength) ErrorAtToken(cast, kCastLengthMessage);
  return static_cast<int32_t>(length);
}

void TExpressionVerifier::CheckCast(TExpToken* cast) const {
  const TExpToken* operand = cast->Args[0];
  const bool has_length = cast->GetArg(1) != nullptr;
  // Cleared for every target; only DECIMAL sets it again.
  cast->Scale = 0;
  switch (cast->Type) {
    case FLD_STRING:
      // A GUID has one fixed size, so a length argument is not looked at.
      if (cast->SubType == SUB_GUID) {
        cast->Size = 39;
      } else {
        // String sizes include the terminator, so a length of 20 gives size 21. Without a length
        // the operand's size is carried over.
        cast->Size = has_length ? CastLength(cast) + 1 : operand->Size;
      }
      break;
    case FLD_BYTES:
    case FLD_VARBYTES:
      // Bytes have no terminator, so the size is the length itself.
      cast->Size = has_length ? CastLength(cast) : operand->Size;
      // Tested again because a size taken from the operand has not been through CastLength: an
      // operand of size 600 raises here.
      if (cast->Size < 1 || cast->Size > kMaxCastLength) ErrorAtToken(cast, kCastLengthMessage);
      break;
    case FLD_DECIMAL:
      cast->Size = ResultTypeSize(FLD_DECIMAL);
      // The scale is the third argument and is read only when the second is present; otherwise it
      // stays 0.
      if (has_length && cast->GetArg(2) != nullptr) {
        TExpToken* scale_arg = cast->Args[2];
        CheckInteger(scale_arg, false);
        const int64_t scale = WholeIntegerOf(scale_arg);
        // The range is tested on the whole 64-bit value, before it is narrowed to a byte, so 258
        // raises and is not taken for 2.
        if (scale < 0 || scale > 4) ErrorAtToken(scale_arg, kCastScaleMessage);
        cast->Scale = static_cast<uint8_t>(scale);
      }
      break;
    case FLD_BLOB:
      // The operand's size is passed on without a limit, and a length argument is not read.
      cast->Size = operand->Size;
      break;
    default:
      cast->Size = ResultTypeSize(cast->Type);
      break;
  }
}

}  // namespace tavrix

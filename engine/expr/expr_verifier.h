// The type checker of expression trees. TExpressionVerifier walks a parsed tree from the
// leaves upward and gives every node its value type, subtype, size and scale; binds column
// references through the owner's TExpColumnResolver; checks the operand types of every
// operator and function; turns text constants beside date and time values into those
// values; and rewrites bare boolean or integer conditions into "x = TRUE". The evaluator,
// the operators and the filter preparation rely on these types and do not check them again.
//
// The first fault raises an engine error with the verifier's code, the offending node's
// line and column and a text such as "Expected NULL, Date, Time, or Timestamp expression but
// instead found '2024-13-45' in filter expression". The tree belongs to the caller and is
// changed in place; a tree that failed keeps what was done before the fault and should be
// discarded. Sizes are value sizes only: the verifier does not size value buffers, so
// whoever writes a value sizes the node's buffer (TExpToken::SetSize). A verifier is used on
// one thread at a time and keeps no state between calls apart from its public settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/expr_tokens.h"
#include "engine/expr/expr_type_sets.h"

namespace tavrix {

class TSafeObject;

// How an owner gives the type checker its columns: a cursor binds them against its table's
// fields, an SQL statement against its source tables. Called on the verifier's thread.
class TExpColumnResolver {
 public:
  virtual ~TExpColumnResolver() = default;
  // Binds a column reference (kind 5: its column name, and its table name when qualified;
  // for an SQL statement also the holder of a one-column sub-query). On success sets the
  // node's field number, type, subtype, size (strings: length + 1) and scale, and for SQL its
  // source table and table name (the alias), and answers true; false when there is no such
  // column ("Expected column name but instead found ...").
  virtual bool ResolveColumn(TExpToken& column) = 0;
  // LASTAUTOINC(table) and IDENT_CURRENT(table): a new source table of the owner's query for
  // the named table (at most 255 characters), which the query keeps and frees; null when the
  // owner has no query (filters), and then the function has no source table.
  virtual TSourceTable* AddSourceTable(std::string_view table_name) {
    (void)table_name;
    return nullptr;
  }
};

class TExpressionVerifier {
 public:
  // `owner` (a cursor or an SQL statement) may be null; it is kept for the owner's use only.
  explicit TExpressionVerifier(TSafeObject* owner = nullptr) : owner_(owner) {}
  TExpressionVerifier(const TExpressionVerifier&) = delete;
  TExpressionVerifier& operator=(const TExpressionVerifier&) = delete;

  // Error context, written by the owner before each use.
  uint16_t ErrorCode = 0;    // 11949 for SQL statements, 10051 for filters
  std::string DatabaseName;  // the owner's database
  std::string TableName;     // the filtered table; empty for SQL
  std::string ContextText;   // "SQL statement" or "filter expression"

  TSafeObject* Owner() const { return owner_; }

  // The resolver of column references, or null to leave columns unresolved; it must
  // outlive its use.
  void SetColumnCallback(TExpColumnResolver* resolver) { resolver_ = resolver; }
  TExpColumnResolver* ColumnCallback() const { return resolver_; }

  // Types the whole tree; the root carries the result type afterwards. `wrap_conditions`
  // rewrites bare conditions (filters, WHERE, HAVING and join conditions set it; select
  // lists do not); `allow_untyped` lets the NULL literal and unbound parameters pass every
  // type check (filters set it). Raises on the first fault.
  void Verify(TExpToken* root, bool wrap_conditions, bool allow_untyped);
  // Sets the node's link to `parent` and types its subtree.
  void VerifyNode(TExpToken* token, TExpToken* parent, bool wrap_conditions, bool allow_untyped);

  // Checks. Each passes an untyped token when `allow_untyped` is set, else raises "Expected
  // <the types> but instead found <the token's text>".
  void CheckType(const TExpToken* token, const TTypeCheck& check, bool allow_untyped) const;
  void CheckStringOrMemo(const TExpToken* token, bool allow_untyped) const;
  void CheckBlob(const TExpToken* token, bool allow_untyped) const;
  void CheckScalar(const TExpToken* token, bool allow_untyped) const;
  void CheckIntegerOrBoolean(const TExpToken* token, bool allow_untyped) const;
  void CheckNumeric(const TExpToken* token, bool allow_untyped) const;
  void CheckNumericOrDateTime(const TExpToken* token, bool allow_untyped) const;
  void CheckInteger(const TExpToken* token, bool allow_untyped) const;
  void CheckDateTime(const TExpToken* token, bool allow_untyped) const;
  void CheckUnaryOperand(uint8_t code, const TExpToken* token, bool allow_untyped) const;
  // The operands of a binary operator (codes 3-8, 10, 11, 17-20, 72).
  void CheckBinaryOperands(uint8_t code, const TExpToken* left, const TExpToken* right, bool allow_untyped) const;
  // Two values one of which may stand for the other (COALESCE and its kin, parameters).
  void CheckComparable(const TExpToken* first, const TExpToken* second, bool allow_untyped) const;

  // When `a` is a date, time or timestamp and `b` a text constant, `b` becomes a value of
  // a's type, size and scale (keeping its subtype); a text that does not convert raises.
  void CoerceStringConstant(const TExpToken* a, TExpToken* b) const;
  // With `wrap_conditions`, a BOOLEAN or integer node that is the root or an operand of
  // NOT, AND or OR becomes "copy = TRUE" in place: the node object keeps its place (its
  // parent still points at it), a copy of it with its operands becomes the left operand.
  void WrapAsBooleanTest(TExpToken* token, bool wrap_conditions) const;

  // Errors; all raise.
  [[noreturn]] void ErrorExpectedTypes(const TExpToken* token, const TTypeCheck& check) const;
  [[noreturn]] void ErrorExpected(const TExpToken* token, std::string_view what) const;
  [[noreturn]] void ErrorExpectedKind(const TExpToken* token, uint32_t kind_mask) const;
  void ExpectColumn(const TExpToken* token) const;
  void ExpectConstant(const TExpToken* token) const;
  void ExpectColumnOrConstant(const TExpToken* token) const;
  [[noreturn]] void ErrorAt(int32_t line, int32_t column, std::string_view text) const;
  // At the position of the subtree's rightmost node.
  [[noreturn]] void ErrorAtToken(TExpToken* subtree, std::string_view text) const;

 private:
  void VerifyUnary(TExpToken* token, bool wrap, bool allow_untyped);
  void VerifyBinary(TExpToken* token, bool wrap, bool allow_untyped);
  void VerifyListOperator(TExpToken* token, bool wrap, bool allow_untyped);
  void VerifyColumn(TExpToken* token, bool wrap);
  // Functions (expr_verifier_functions.cpp).
  void VerifyFunction(TExpToken* token, bool wrap, bool allow_untyped);
  void VerifyCustomFunction(TExpToken* token, bool wrap, bool allow_untyped);
  void VerifyAutoIncFunction(TExpToken* token, bool wrap, bool allow_untyped);
  void ConvertExtractArgument(TExpToken* argument) const;
  void CheckCoalesceArguments(std::string_view name, TExpToken* token, size_t first, size_t end, bool wrap) const;
  void CheckCastSource(const TExpToken* operand, const TExpToken* cast, bool allow_untyped) const;
  void CheckCast(TExpToken* cast) const;
  int32_t CastLength(TExpToken* cast) const;
  // Argument i of a function or list operator, raising "Missing expression" when absent.
  TExpToken* Arg(TExpToken* token, size_t i) const;
  // Verifies argument i with the token as parent and answers it.
  TExpToken* VerifyArg(TExpToken* token, size_t i, bool wrap, bool allow_untyped);

  TSafeObject* owner_;
  TExpColumnResolver* resolver_ = nullptr;
};

// The token is UPPER or LOWER.
bool IsCaseConversion(const TExpToken* token);
// UPPER or LOWER of exactly one argument, a column reference.
bool IsCaseConversionOfColumn(const TExpToken* token);
// The token is TEXTSEARCH.
bool IsTextSearchFunction(const TExpToken* token);

}  // namespace tavrix

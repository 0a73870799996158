/*
 * Checks the rules on which types an operand may have and what type an operator gives. The first
 * tests turn sets of types and of node kinds into the wording of error messages. The others ask
 * whether a type passes a check, and what type and subtype come out of a pair of operands.
 */
#include "engine/expr/expr_type_sets.h"

#include <gtest/gtest.h>

#include "engine/expr/expr_operand_rules.h"
#include "engine/expr/expr_tokens.h"

namespace tavrix {
namespace {

// NULL leads each list, even for an empty check. With one further name there is no "or"; from two
// names on, the last one gets ", or" before it.
TEST(ExprTypeSets, TypeListsReadAsMessagesShowThem) {
  struct TextCase {
    TTypeCheck check;
    const char* text;
  };
  const TextCase cases[] = {
      {kCheckDateTime, "NULL, Date, Time, or Timestamp expression"},
      {StringOrMemoCheck(FLD_INTEGER), "NULL, Memo expression"},
      {StringOrMemoCheck(FLD_STRING), "NULL, FixedChar, GUID, or String expression"},
      {TTypeCheck{}, "NULL expression"},
      {kCheckNumeric, "NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression"},
      {kCheckStringOrMemoPartner, "NULL, FixedChar, GUID, String, Memo, or BLOB expression"},
      {kCheckBlob, "NULL, Memo, Graphic, or BLOB expression"},
      {TTypeCheck{{FLD_INTEGER}, {SUB_AUTOINC}}, "NULL, AutoInc expression"},
      // A type whose subtypes are all missing from the subtype set is left out.
      {TTypeCheck{{FLD_FLOAT, FLD_TIME}, {SUB_AUTOINC}}, "NULL, Time expression"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(TypeSetText(c.check.Types, c.check.SubTypes), c.text);
}

TEST(ExprTypeSets, KindListsReadAsMessagesShowThem) {
  EXPECT_EQ(ExpectedKindText(KIND_MASK_COLUMN), "column name");
  EXPECT_EQ(ExpectedKindText(KIND_MASK_COLUMN | KIND_MASK_CONSTANT), "column name, or constant value");
  // The mask is a sum of bits, one for each kind, and the names come out in ascending order of the
  // bits.
  EXPECT_EQ(ExpectedKindText(2 | 4 | 256), "unary operator, binary operator, or function name");
  EXPECT_EQ(ExpectedKindText(0), "");
  EXPECT_EQ(JoinWithComma("", "a"), "a");
  EXPECT_EQ(JoinWithComma("a", "b"), "a, b");
}

// SUB_WIDE isn't part of kEverySubType, so even a check built from every type refuses a wide
// string, while the same type with subtype 0 passes.
TEST(ExprTypeSets, WideStringsPassNoCheck) {
  for (const TTypeCheck& check : {kCheckScalar, kCheckString, kCheckStringOrMemoPartner,
                                  TTypeCheck{kEveryType, kEverySubType}}) {
    EXPECT_FALSE(check.Passes(FLD_STRING, SUB_WIDE));
    EXPECT_TRUE(check.Passes(FLD_STRING, 0));
  }
}

// A result of 0 means that the operator has no rule for the pair. INTEGER minus DATE does give
// DATE here, because the pair is also looked up exchanged; it is the verifier that refuses "7 -
// OrderDate".
TEST(ExprOperandRules, ResultTypesTryBothOrders) {
  struct ResultCase {
    uint8_t code, left, right, result;
  };
  const ResultCase cases[] = {
      {OP_SUBTRACT, FLD_INTEGER, FLD_DATE, FLD_DATE},  // found with the pair exchanged
      {OP_ADD, FLD_BLOB, FLD_STRING, FLD_BLOB},
      {OP_ADD, FLD_DECIMAL, FLD_FLOAT, FLD_FLOAT},
      {OP_DIVIDE, FLD_SMALLINT, FLD_WORD, FLD_FLOAT},
      {OP_DIVIDE, FLD_DECIMAL, FLD_INTEGER, FLD_DECIMAL},
      {OP_MOD, FLD_WORD, FLD_LARGEINT, FLD_LARGEINT},
      {OP_MOD, FLD_FLOAT, FLD_INTEGER, 0},
      {OP_SUBTRACT, FLD_TIMESTAMP, FLD_TIME, FLD_FLOAT},
      {OP_SUBTRACT, FLD_TIME, FLD_WORD, FLD_TIME},
      {OP_MULTIPLY, FLD_DATE, FLD_INTEGER, 0},
      {OP_LESS, 0, FLD_BLOB, FLD_BOOLEAN},
  };
  for (const ResultCase& c : cases)
    EXPECT_EQ(BinaryResultType(c.code, c.left, c.right), c.result) << int(c.code) << " " << int(c.left);
  // MEMO and money subtypes carry over to the result, while two fixed strings give a plain one.
  // The comparison at the end drops the money subtype, as its result is BOOLEAN.
  EXPECT_EQ(BinaryResultSubType(OP_ADD, FLD_BLOB, SUB_MEMO, FLD_STRING, 0), SUB_MEMO);
  EXPECT_EQ(BinaryResultSubType(OP_ADD, FLD_STRING, SUB_FIXED, FLD_STRING, SUB_FIXED), 0);
  EXPECT_EQ(BinaryResultSubType(OP_DIVIDE, FLD_FLOAT, SUB_MONEY, FLD_INTEGER, 0), SUB_MONEY);
  EXPECT_EQ(BinaryResultSubType(OP_SUBTRACT, FLD_DATE, 0, FLD_FLOAT, SUB_MONEY), SUB_MONEY);
  EXPECT_EQ(BinaryResultSubType(OP_ADD, FLD_FLOAT, SUB_MONEY, FLD_DATE, 0), 0);
  EXPECT_EQ(BinaryResultSubType(OP_EQUAL, FLD_FLOAT, SUB_MONEY, FLD_FLOAT, 0), 0);
}

}  // namespace
}  // namespace tavrix

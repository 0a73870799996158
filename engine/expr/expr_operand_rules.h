// Which operand types each operator takes and which type its result has: the tables the
// type checker applies and the operators and the evaluator rely on. Everything here is
// a pure function of operator codes, types and subtypes.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/expr/expr_type_sets.h"

namespace tavrix {

// The check of the first (left) operand of a binary operator (codes 3-8, 10, 11, 17-20,
// 72); none for other codes.
std::optional<TTypeCheck> FirstOperandCheck(uint8_t code);

// The check of the second operand, chosen by the first operand's type and subtype; none
// when the second operand is not checked (an ordering comparison of byte values). An empty
// check lets only an untyped operand through. Beside an untyped first operand the second is
// held to the first operand's check.
std::optional<TTypeCheck> SecondOperandCheck(uint8_t code, uint8_t first_type, uint8_t first_subtype,
                                             uint8_t second_type);

// The check of the second of two values one of which replaces the other (COALESCE and its
// kin, parameters of application functions); the first is checked as for '='.
TTypeCheck ComparableSecondCheck(uint8_t first_type, uint8_t first_subtype, uint8_t second_type);

// What a CAST to `target_type` accepts; none when any operand is accepted.
std::optional<TTypeCheck> CastSourceCheck(uint8_t target_type);

// Result type of a binary operator; the pair is tried as given, then exchanged; 0 when
// neither order is listed.
uint8_t BinaryResultType(uint8_t code, uint8_t left_type, uint8_t right_type);

// MEMO for '+' of a string and a BLOB or of a BLOB and anything; MONEY for '+', '-', '*'
// and '/' when either operand is MONEY and the right one is a number; else 0.
uint8_t BinaryResultSubType(uint8_t code, uint8_t left_type, uint8_t left_subtype, uint8_t right_type,
                            uint8_t right_subtype);

// NOT: BOOLEAN; unary minus and plus: the operand's type; other codes 0.
uint8_t UnaryResultType(uint8_t code, uint8_t operand_type);
// NOT: 0; unary minus and plus: the operand's subtype; other codes 0.
uint8_t UnaryResultSubType(uint8_t code, uint8_t operand_subtype);

// The value size of a result of a fixed-size type (BLOB results 8); 0 for strings, byte
// values and type 0, whose size comes from their operands.
int32_t ResultTypeSize(uint8_t type);

// Size of two texts joined ('+' of strings and BLOBs, CONCAT): a + b - 1, within 0 and the
// largest 32-bit size.
int32_t JoinedTextSize(int32_t a, int32_t b);

// SMALLINT, INTEGER, WORD or LARGEINT.
constexpr bool IsIntegerType(uint8_t type) { return kIntegerTypes.Has(type); }
constexpr bool IsNumberType(uint8_t type) { return kNumberTypes.Has(type); }
constexpr bool IsDateTimeType(uint8_t type) { return kDateTimeTypes.Has(type); }

}  // namespace tavrix

/*
 * Drives the calculator engine directly, without display or tape, and checks its operand stack,
 * pending operator, memory and state. Operands enter through AddOperand or PushOperand, operators
 * through AddOperation or Evaluate, and results are read from the top of the stack. The last test
 * covers the button captions instead.
 */
#include "calc/core/calc_engine.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "calc/core/calc_buttons.h"

namespace fennox {
namespace {

// A new engine has state 0 and refuses operands and operators; Reset makes it ready.
TQzmBasicCalculatorEngine ReadyEngine() {
  TQzmBasicCalculatorEngine e;
  e.Reset();
  return e;
}

// The fifth push drops the oldest operand, 1. Popping fills the stack up with zeros, so the fifth
// pop gives 0 and does not fail.
TEST(CalculatorEngine, StackKeepsFourOperands) {
  TQzmBasicCalculatorEngine e = ReadyEngine();
  for (int i = 1; i <= 5; ++i) e.PushOperand(i);
  EXPECT_EQ(e.PopOperand(), 5);
  EXPECT_EQ(e.PopOperand(), 4);
  EXPECT_EQ(e.PopOperand(), 3);
  EXPECT_EQ(e.PopOperand(), 2);
  EXPECT_EQ(e.PopOperand(), 0);  // the first operand was lost
}

TEST(CalculatorEngine, RefusesWorkOutsideReadyState) {
  TQzmBasicCalculatorEngine e;  // state 0 until reset
  EXPECT_FALSE(e.AddOperand(true, 1));
  EXPECT_FALSE(e.AddOperation(opAdd));
  e.Reset();
  EXPECT_FALSE(e.AddOperand(false, 1));
  EXPECT_TRUE(e.AddOperand(true, 1));
  // The assignment replaces the whole state, the ready flag included, so the 2 is refused and the
  // 1 stays on top.
  e.State = csError;
  EXPECT_FALSE(e.AddOperand(true, 2));
  EXPECT_EQ(e.TopOperand(), 1);
}

TEST(CalculatorEngine, ChainsLeftToRight) {
  TQzmBasicCalculatorEngine e = ReadyEngine();
  e.AddOperand(true, 2);
  e.AddOperation(opAdd);
  e.AddOperand(true, 3);
  // The arriving operator works out the one before it: 2 + 3 becomes 5 here, and the later equals
  // gives 5 * 4 = 20.
  e.AddOperation(opMultiply);
  EXPECT_EQ(e.TopOperand(), 5);
  e.AddOperand(true, 4);
  e.AddOperation(opEquals);
  EXPECT_EQ(e.TopOperand(), 20);
  EXPECT_EQ(e.PendingOp, opEquals);
  e.AddOperation(opEquals);
  EXPECT_EQ(e.PendingOp, opNone);
}

// Adding and subtracting count as one run, so + - + gives 3. Multiplying and dividing do not share
// a run: the change from one to the other starts again at 1.
TEST(CalculatorEngine, RepeatCount) {
  TQzmBasicCalculatorEngine e = ReadyEngine();
  e.AddOperation(opAdd);
  e.AddOperation(opSubtract);
  e.AddOperation(opAdd);
  EXPECT_EQ(e.RepeatCount, 3);
  e.AddOperation(opMultiply);
  EXPECT_EQ(e.RepeatCount, 1);
  e.AddOperation(opMultiply);
  EXPECT_EQ(e.RepeatCount, 2);
  e.AddOperation(opDivide);
  EXPECT_EQ(e.RepeatCount, 1);
}

TEST(CalculatorEngine, PercentOfTheFirstOperand) {
  TQzmBasicCalculatorEngine e = ReadyEngine();
  e.SeparatePercent = true;
  e.AddOperand(true, 200);
  e.AddOperation(opSubtract);
  e.AddOperand(true, 10);
  // Percent turns the 10 into 10% of 200, which is 20, and leaves the subtraction pending; equals
  // then gives 200 - 20 = 180.
  e.AddOperation(opPercent);
  EXPECT_EQ(e.TopOperand(), 20);
  EXPECT_EQ(e.PendingOp, opSubtract);
  e.AddOperation(opEquals);
  EXPECT_EQ(e.TopOperand(), 180);
}

TEST(CalculatorEngine, ArithmeticFaultsRaise) {
  TQzmBasicCalculatorEngine e = ReadyEngine();
  e.PushOperand(1);
  e.PushOperand(0);
  EXPECT_THROW(e.Evaluate(opDivide), std::domain_error);
  EXPECT_THROW(e.Evaluate(opReciprocal), std::domain_error);
  e.PushOperand(-4);
  EXPECT_THROW(e.Evaluate(opSquareRoot), std::domain_error);
  // The product would be 1E8000, far above the largest value of about 1.19E4932.
  e.PushOperand(1e4000L);
  e.PushOperand(1e4000L);
  EXPECT_THROW(e.Evaluate(opMultiply), std::overflow_error);
}

TEST(CalculatorEngine, MemoryOverflowClearsMemoryQuietly) {
  TQzmBasicCalculatorEngine e = ReadyEngine();
  // The sum 2E4932 is out of range. Unlike Evaluate, AddOperation does not throw here: it answers
  // false, and the memory is 0 afterwards.
  e.Memory = 1e4932L;
  e.PushOperand(1e4932L);
  EXPECT_FALSE(e.AddOperation(opMemAdd));
  EXPECT_EQ(e.Memory, 0);
  EXPECT_TRUE(e.State & csNewNumber);
}

// Stack, pending operator and state go back to their start values; only the memory outlives a
// reset.
TEST(CalculatorEngine, ResetKeepsMemory) {
  TQzmBasicCalculatorEngine e = ReadyEngine();
  e.Memory = 7;
  e.PushOperand(3);
  e.PendingOp = opAdd;
  e.Reset();
  EXPECT_EQ(e.Memory, 7);
  EXPECT_EQ(e.TopOperand(), 0);
  EXPECT_EQ(e.PendingOp, opNone);
  EXPECT_EQ(e.State, csReady | csNewNumber);
}

TEST(CalculatorEngine, ExtendedPrecision) {
  // 2^63 + 1 needs the 64-bit mantissa of an extended value.
  TQzmBasicCalculatorEngine e = ReadyEngine();
  // The sum has 19 digits and fits the 30 of TCalcValue, so the difference is exactly 1; in double
  // arithmetic the added 1 would be lost.
  e.AddOperand(true, 9223372036854775808.0L);
  e.AddOperation(opAdd);
  e.AddOperand(true, 1);
  e.AddOperation(opEquals);
  EXPECT_EQ(e.TopOperand() - 9223372036854775808.0L, 1);
}

// The keypad's captions, row by row as the keypad shows them, with the decimal comma.
TEST(CalculatorButtons, KeypadCaptions) {
  const struct {
    TQzmCalculatorButton button;
    const char* caption;
  } rows[] = {
      {cbMemClear, "MC"},   {cbTape, "CT"},   {cbBack, "Geri"},      {cbClearEntry, "CE"}, {cbClear, "C"},
      {cbMemRecall, "MR"},  {cb7, "7"},       {cb8, "8"},            {cb9, "9"},           {cbDiv, "/"},
      {cbSqrt, "Kök"},     {cbMemStore, "MS"}, {cb4, "4"},          {cb5, "5"},           {cb6, "6"},
      {cbMul, "*"},         {cbPercent, "%"}, {cbMemAdd, "M+"},      {cb1, "1"},           {cb2, "2"},
      {cb3, "3"},           {cbSub, "-"},     {cbInvert, "1/x"},     {cbMemSub, "M-"},     {cb0, "0"},
      {cbChangeSign, "+/-"}, {cbDecimal, ","}, {cbAdd, "+"},         {cbEqual, "="},
  };
  // The second argument is the decimal separator, which becomes the caption of cbDecimal.
  for (const auto& r : rows) EXPECT_EQ(ButtonCaption(r.button, ","), r.caption) << r.caption;
}

}  // namespace
}  // namespace fennox

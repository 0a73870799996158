/*
 * Calculates left to right on a four-entry stack. AddOperand pushes a number; AddOperation then
 * carries out the operator that was waiting and makes the new one wait. Both do nothing unless
 * State holds csReady, which Reset sets.
 */
#include "calc/core/calc_engine.h"

#include <stdexcept>
#include <utility>

#include "calc/core/calc_buttons.h"

namespace fennox {

// The fourth entry is lost when a fifth operand comes in.
void TQzmBasicCalculatorEngine::PushOperand(TCalcValue x) {
  Stack[3] = Stack[2];
  Stack[2] = Stack[1];
  Stack[1] = Stack[0];
  Stack[0] = std::move(x);
}

TCalcValue TQzmBasicCalculatorEngine::PopOperand() {
  TCalcValue top = Stack[0];
  Stack[0] = Stack[1];
  Stack[1] = Stack[2];
  Stack[2] = Stack[3];
  Stack[3] = 0;
  return top;
}

bool TQzmBasicCalculatorEngine::AddOperand(bool flag, const TCalcValue& x) {
  if (!flag || !(State & csReady)) return false;
  PushOperand(x);
  return true;
}

void TQzmBasicCalculatorEngine::Reset() {
  Stack = {};
  PendingOp = opNone;
  RepeatCount = 0;
  before_operator_ = {opNone, 0};
  State = csReady | csNewNumber;
}

void TQzmBasicCalculatorEngine::Evaluate(uint8_t op) {
  if (!(State & csReady)) return;
  TCalcValue& x = Stack[0];
  TCalcValue& y = Stack[1];
  switch (op) {
    case opAdd:
      // The result goes into Y and the pop moves it to the top. If the check throws, the stack is
      // still as it was.
      y = CheckedCalcValue(y + x);
      PopOperand();
      break;
    case opSubtract:
      y = CheckedCalcValue(y - x);
      PopOperand();
      break;
    case opMultiply:
      y = CheckedCalcValue(y * x);
      PopOperand();
      break;
    case opDivide:
      if (x == 0) throw std::domain_error("Division by zero");
      y = CheckedCalcValue(y / x);
      PopOperand();
      break;
    case opReciprocal:
      if (x == 0) throw std::domain_error("Division by zero");
      x = CheckedCalcValue(1 / x);
      // A result on the display: the next digit starts a new number.
      State |= csNewNumber;
      break;
    case opPercent:
      // After add or subtract the percentage is taken of Y: 200 + 10 % makes X 20. Otherwise 10 %
      // is just 0.1.
      x = CheckedCalcValue((PendingOp == opAdd || PendingOp == opSubtract) ? x / 100 * y : x / 100);
      State = csReady | csNewNumber;
      break;
    case opSquareRoot:
      if (x < 0) throw std::domain_error("Invalid floating point operation");
      x = sqrt(x);
      State |= csNewNumber;
      break;
    case opMemClear:
      Memory = 0;
      break;
    case opMemRecall:
      x = Memory;
      State = csReady | csNewNumber;
      break;
    case opMemStore:
      Memory = x;
      State |= csNewNumber;
      break;
    case opMemAdd:
    case opMemSubtract: {
      try {
        Memory = CheckedCalcValue(op == opMemAdd ? Memory + x : Memory - x);
      } catch (const std::overflow_error&) {
        // An overflow here clears the memory and is not passed on to the caller.
        Memory = 0;
      }
      State |= csNewNumber;
      break;
    }
    // opEquals and opNone land here, so evaluating them as the pending operator changes nothing.
    default:
      break;
  }
}

void TQzmBasicCalculatorEngine::CountOperator(uint8_t previous, uint8_t op) {
  // Adding and subtracting count together; multiplying or dividing only the same again.
  const bool additive = op == opAdd || op == opSubtract;
  const bool continues = additive ? previous == opAdd || previous == opSubtract : previous == op;
  RepeatCount = continues ? RepeatCount + 1 : 1;
  PendingOp = op;
}

// For 2 + 3 * 4 =, the multiply key first completes 2 + 3, and equals then gives 5 * 4 = 20.
bool TQzmBasicCalculatorEngine::AddOperation(uint8_t op) {
  if (!(State & csReady)) return false;
  switch (op) {
    case opAdd:
    case opSubtract:
    case opMultiply:
    case opDivide: {
      // Saved before the new operator is counted, so that ReplaceOperation can count again from
      // here.
      before_operator_ = {PendingOp, RepeatCount};
      Evaluate(PendingOp);
      State = csReady | csNewNumber;
      CountOperator(before_operator_.first, op);
      return true;
    }
    case opEquals:
      State |= csNewNumber;
      if (PendingOp != opNone) {
        Evaluate(PendingOp);
        State = csReady | csNewNumber;
        // The first equals leaves opEquals pending, a second one leaves opNone.
        PendingOp = PendingOp == opEquals ? opNone : opEquals;
      }
      return true;
    case opNone:
      return true;
    case opReciprocal:
    case opSquareRoot:
    case opMemRecall:
      Evaluate(op);
      return true;
    case opPercent: {
      Evaluate(opPercent);
      uint8_t previous = PendingOp;
      // Normally percent also completes the sum: 200 + 10 % gives 220. With SeparatePercent, 20
      // stays on top and the add keeps waiting.
      if (!SeparatePercent) {
        Evaluate(PendingOp);
        State = csReady | csNewNumber;
        PendingOp = opEquals;
      }
      RepeatCount = previous == opPercent ? RepeatCount + 1 : 0;
      return true;
    }
    case opMemClear:
    case opMemStore:
    case opMemAdd:
    case opMemSubtract:
      Evaluate(op);
      return false;
    default:
      return false;
  }
}

// Changes only the pending operator and its count, as the earlier operation has already been
// evaluated. After 2 + 3 +, correcting to subtract keeps the count at 2, while correcting to
// multiply makes it 1.
void TQzmBasicCalculatorEngine::ReplaceOperation(uint8_t op) {
  if (!(State & csReady)) return;
  if (PendingOp < opAdd || PendingOp > opDivide || op < opAdd || op > opDivide) return;
  // Counted as if `op` had been given in place of the operator it corrects.
  RepeatCount = before_operator_.second;
  CountOperator(before_operator_.first, op);
}

}  // namespace fennox

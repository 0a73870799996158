// The calculator's arithmetic: a four-deep operand stack, a memory register, the pending
// operator and a repeat counter. Operators chain left to right without precedence.
// Arithmetic faults (division by zero, root of a negative number, overflow) are raised as
// std::domain_error or std::overflow_error; the caller turns them into its error state.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "calc/core/calc_value.h"

namespace fennox {

// Bits of the engine state.
enum : uint8_t { csReady = 1, csError = 2, csNewNumber = 4 };

class TQzmCustomCalculatorEngine {
 public:
  virtual ~TQzmCustomCalculatorEngine() = default;

  // Pushes x when `flag` is set and the engine is ready; answers whether it did.
  virtual bool AddOperand(bool flag, const TCalcValue& x) = 0;
  // Carries out an operation code; answers whether the caller should show the result.
  virtual bool AddOperation(uint8_t op) = 0;
  // Puts `op` in place of the pending add, subtract, multiply or divide: the operator key
  // pressed right after another one corrects it.
  virtual void ReplaceOperation(uint8_t op) = 0;

  int32_t Decimals = 2;           // decimals shown; 0 free format; below 0 fixed-point entry
  bool SeparatePercent = false;   // percent does not complete the pending operation
  uint8_t PendingOp = 0;          // waiting operator; 5 after a completed calculation
  int32_t RepeatCount = 0;        // the same operator given this many times in a row
  TCalcValue Memory = 0;
  std::array<TCalcValue, 4> Stack{};  // entry 0 is the top (X), entry 1 is Y
  uint8_t State = 0;
};

class TQzmBasicCalculatorEngine : public TQzmCustomCalculatorEngine {
 public:
  bool AddOperand(bool flag, const TCalcValue& x) override;
  bool AddOperation(uint8_t op) override;
  void ReplaceOperation(uint8_t op) override;

  void PushOperand(TCalcValue x);
  TCalcValue PopOperand();
  const TCalcValue& TopOperand() const { return Stack[0]; }
  void Evaluate(uint8_t op);
  // Empties the stack and the pending state; the memory stays.
  void Reset();

 private:
  // Makes `op` the pending operator and counts it after `previous`.
  void CountOperator(uint8_t previous, uint8_t op);
  // The pending operator and the count before the last operator key, for its correction.
  std::pair<uint8_t, int32_t> before_operator_{0, 0};
};

}  // namespace fennox

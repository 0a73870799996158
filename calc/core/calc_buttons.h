// The calculator's buttons, the engine operation each one asks for, and the texts that
// stand for a button on the tape and on the keypad.
#pragma once

#include <cstdint>
#include <string>

namespace fennox {

// Numbered from 0 in this order; the numbers are part of the control's interface.
enum TQzmCalculatorButton : uint8_t {
  cbNone, cbTape, cbBack, cbClearEntry, cbClear,
  cbAdd, cbSub, cbMul, cbDiv,
  cb0, cb1, cb2, cb3, cb4, cb5, cb6, cb7, cb8, cb9,
  cbDecimal, cbEqual, cbInvert, cbChangeSign, cbPercent, cbSqrt,
  cbMemClear, cbMemRecall, cbMemStore, cbMemAdd, cbMemSub, cbSubTotal
};
constexpr int kButtonCount = 31;

// Engine operation codes.
enum TCalcOperation : uint8_t {
  opNone = 0, opAdd = 1, opSubtract = 2, opMultiply = 3, opDivide = 4, opEquals = 5,
  opReciprocal = 6, opPercent = 7, opSquareRoot = 8, opMemClear = 9, opMemRecall = 10,
  opMemStore = 11, opMemAdd = 12, opMemSubtract = 13, opSubTotal = 14
};

uint8_t ButtonOperation(TQzmCalculatorButton button);

// The label written after a number on the tape: one or two characters, "  " when blank.
std::string ButtonTapeLabel(TQzmCalculatorButton button);

// The keypad caption; `decimal_separator` is the caption of cbDecimal.
std::string ButtonCaption(TQzmCalculatorButton button, const std::string& decimal_separator);

inline bool IsOperatorButton(TQzmCalculatorButton b) { return b >= cbAdd && b <= cbDiv; }
inline bool IsDigitButton(TQzmCalculatorButton b) { return b >= cb0 && b <= cb9; }

}  // namespace fennox

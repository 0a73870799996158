/*
 * Turns a button into an engine operation code, a tape label or a keypad caption. Each of the
 * three is a plain switch that keeps no state, and a button without an entry falls to the default:
 * opNone, two blanks or an empty string.
 */
#include "calc/core/calc_buttons.h"

namespace fennox {

uint8_t ButtonOperation(TQzmCalculatorButton button) {
  switch (button) {
    case cbAdd: return opAdd;
    case cbSub: return opSubtract;
    case cbMul: return opMultiply;
    case cbDiv: return opDivide;
    case cbEqual: return opEquals;
    case cbInvert: return opReciprocal;
    case cbPercent: return opPercent;
    case cbSqrt: return opSquareRoot;
    case cbMemClear: return opMemClear;
    case cbMemRecall: return opMemRecall;
    case cbMemStore: return opMemStore;
    case cbMemAdd: return opMemAdd;
    case cbMemSub: return opMemSubtract;
    case cbSubTotal: return opSubTotal;
    // Digits, the decimal key, the clear keys and cbChangeSign end here; the engine's AddOperation
    // accepts opNone without changing anything.
    default: return opNone;
  }
}

// cbMul and cbSubTotal both give "*", so a label can't be mapped back to its button.
std::string ButtonTapeLabel(TQzmCalculatorButton button) {
  switch (button) {
    case cbClearEntry: return "CE";
    case cbClear: return "C";
    case cbAdd: return "+";
    case cbSub: return "-";
    case cbMul: return "*";
    case cbDiv: return "/";
    case cbEqual: return "=";
    case cbInvert: return "1/";
    case cbChangeSign: return "-+";
    case cbPercent: return "%";
    case cbSqrt: return "SQ";
    case cbMemClear: return "MC";
    case cbMemRecall: return "MR";
    case cbMemStore: return "MS";
    case cbMemAdd: return "M+";
    case cbMemSub: return "M-";
    case cbSubTotal: return "*";
    default: return "  ";
  }
}

std::string ButtonCaption(TQzmCalculatorButton button, const std::string& decimal_separator) {
  // Relies on cb0 to cb9 being consecutive: cb7 - cb0 is 7, which gives '7'.
  if (IsDigitButton(button)) return std::string(1, static_cast<char>('0' + (button - cb0)));
  switch (button) {
    case cbTape: return "CT";
    case cbBack: return "Geri";
    case cbClearEntry: return "CE";
    case cbClear: return "C";
    case cbAdd: return "+";
    case cbSub: return "-";
    case cbMul: return "*";
    case cbDiv: return "/";
    case cbDecimal: return decimal_separator;
    case cbEqual: return "=";
    case cbInvert: return "1/x";
    case cbChangeSign: return "+/-";
    case cbPercent: return "%";
    case cbSqrt: return "Kök";
    case cbMemClear: return "MC";
    case cbMemRecall: return "MR";
    case cbMemStore: return "MS";
    case cbMemAdd: return "M+";
    case cbMemSub: return "M-";
    // Reached by cbNone and cbSubTotal, which have no caption.
    default: return "";
  }
}

}  // namespace fennox

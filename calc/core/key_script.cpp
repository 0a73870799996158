/*
 * Splits a script at blanks, tabs and line feeds and turns each token into button presses or typed
 * characters. A token is tried as a key name first and typed only if it is none, because "1/x" or
 * "+/-" would otherwise be entered as separate keys. Keys pressed before an unknown one keep their
 * effect when the exception is thrown.
 */
#include "calc/core/key_script.h"

#include <stdexcept>
#include <string>

namespace fennox {
namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

// Answers whether `token` named a key, and presses it.
bool PressNamedKey(TQzmCustomCalculator& calc, std::string_view token) {
  struct Named {
    const char* name;
    TQzmCalculatorButton button;
  };
  // Names are compared after Upper, so they must be written here in capitals.
  static constexpr Named kButtons[] = {
      {"C", cbClear},      {"ESC", cbClear},      {"CE", cbClearEntry}, {"DEL", cbClearEntry},
      {"CT", cbTape},      {"BACK", cbBack},      {"SQRT", cbSqrt},     {"1/X", cbInvert},
      {"+/-", cbChangeSign}, {"F9", cbChangeSign}, {"MC", cbMemClear},  {"MR", cbMemRecall},
      {"MS", cbMemStore},  {"M+", cbMemAdd},      {"M-", cbMemSub},     {"ENTER", cbEqual},
  };
  std::string name = Upper(token);
  for (const Named& n : kButtons) {
    if (name == n.name) {
      calc.PressButton(n.button);
      return true;
    }
  }
  return false;
}

}  // namespace

void RunKeyScript(TQzmCustomCalculator& calc, std::string_view script) {
  size_t i = 0;
  while (i < script.size()) {
    while (i < script.size() && (script[i] == ' ' || script[i] == '\t' || script[i] == '\n')) ++i;
    size_t end = i;
    while (end < script.size() && script[end] != ' ' && script[end] != '\t' && script[end] != '\n')
      ++end;
    // Blanks at the end of the script lead here with nothing left to read.
    if (end == i) break;
    std::string_view token = script.substr(i, end - i);
    i = end;
    if (PressNamedKey(calc, token)) continue;
    for (size_t k = 0; k < token.size();) {
      size_t n = calc.DecimalSeparator().size();
      std::string_view ch = token.substr(k, 1);
      // The separator may be longer than one byte and is then passed on whole.
      if (token.substr(k, n) == calc.DecimalSeparator()) ch = token.substr(k, n);
      // These two control characters copy and paste, so they are refused before KeyPress could
      // reach the clipboard.
      if (ch == "\x03" || ch == "\x16" || !calc.KeyPress(ch))
        throw std::invalid_argument("unknown key '" + std::string(ch) + "' in '" +
                                    std::string(token) + "'");
      k += ch.size();
    }
  }
}

}  // namespace fennox

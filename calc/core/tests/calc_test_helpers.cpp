/*
 * Sets up a calculator for tests, feeds it key scripts and hands back its display and tape without
 * padding, so that expected texts do not depend on the width.
 */
#include "calc/core/tests/calc_test_helpers.h"

#include "calc/core/key_script.h"

namespace fennox::testing {

HostCalculator::HostCalculator(int decimals, std::string separator, int width) {
  calc.SetOptions(OptionBit(coShowMemoryButtons) | OptionBit(coShowClearTapeButton) |
                  OptionBit(coShowTape) | OptionBit(coShowSeparatePercent));
  calc.SetDecimals(decimals);
  calc.SetDecimalSeparator(separator);
  calc.SetTapeWidth(width);
  calc.CreateWindow();
}

HostCalculator& HostCalculator::Keys(const std::string& script) {
  RunKeyScript(calc, script);
  return *this;
}

std::string HostCalculator::Display() const {
  const std::string& t = calc.DisplayText();
  size_t first = t.find_first_not_of(' ');
  // A display of blanks alone gives an empty string; substr would throw if it were given npos as
  // its start.
  if (first == std::string::npos) return {};
  return t.substr(first, t.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> HostCalculator::TapeLines() const {
  std::vector<std::string> out;
  // This relies on NonBlankLines() leaving out lines made of blanks alone, for which substr would
  // throw.
  for (const std::string& line : calc.Tape().NonBlankLines()) out.push_back(line.substr(line.find_first_not_of(' ')));
  return out;
}

}  // namespace fennox::testing

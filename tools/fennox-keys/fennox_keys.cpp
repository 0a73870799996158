// fennox-keys: runs a key sequence through the calculator without a window and prints the
// display line as shown, then the tape's non-blank lines, with the settings Fennox has on
// its first start unless options say otherwise.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "calc/core/calc_layout.h"
#include "calc/core/calc_number_format.h"
#include "calc/core/calc_processor.h"
#include "calc/core/fennox_settings.h"
#include "calc/core/key_script.h"

namespace {

void Usage(FILE* out) {
  std::fputs(
      "usage: fennox-keys [options] \"KEYS\"\n"
      "  KEYS: digits, '.', + - * / % = typed as such; other keys by name, between blanks:\n"
      "        C CE CT Back Sqrt 1/x +/- MC MR MS M+ M- Enter Esc Del F9\n"
      "        e.g. \"200+10%=\", \"9 Sqrt\", \"2+3= M+ MR\"\n"
      "options:\n"
      "  --decimals N        decimals shown (default 2; 0 free format; below 0 fixed-point entry)\n"
      "  --width N           tape width in characters (default: the first start's)\n"
      "  --separator S       decimal separator (default: the locale's)\n"
      "  --item-count        write the item count line after a result\n"
      "  --no-separate-percent  percent completes the pending operation\n"
      "  --paste TEXT        paste TEXT before the keys\n"
      "  --memory            print the memory on a last line, \"M \" and its value\n",
      out);
}

std::string LocaleSeparator() {
  std::setlocale(LC_NUMERIC, "");
  const char* point = std::localeconv()->decimal_point;
  std::string sep = point ? point : ".";
  std::setlocale(LC_NUMERIC, "C");
  return sep.empty() ? "." : sep;
}

bool ReadInt(const char* text, int* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < -1000000 || v > 1000000) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace fennox;
  TFennoxSettings settings;
  int decimals = settings.Decimals;
  // The first start's window: the tape fills the design width, Courier 10 is 8 pixels wide.
  int width = TapeWidthInChars(true, kDesignClientWidth, kDesignClientWidth, 8);
  std::string separator = LocaleSeparator();
  bool item_count = false;
  bool separate_percent = true;
  bool show_memory = false;
  const char* paste = nullptr;
  const char* keys = nullptr;

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "fennox-keys: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else if (arg == "--decimals") {
      if (!ReadInt(value(), &decimals)) return Usage(stderr), 2;
    } else if (arg == "--width") {
      if (!ReadInt(value(), &width) || width < 0) return Usage(stderr), 2;
    } else if (arg == "--separator") {
      separator = value();
      if (separator.empty()) return Usage(stderr), 2;
    } else if (arg == "--item-count") {
      item_count = true;
    } else if (arg == "--no-separate-percent") {
      separate_percent = false;
    } else if (arg == "--paste") {
      paste = value();
    } else if (arg == "--memory") {
      show_memory = true;
    } else if (!keys && (arg.empty() || arg[0] != '-' || arg.size() == 1 || arg[1] != '-')) {
      keys = argv[i];
    } else {
      std::fprintf(stderr, "fennox-keys: unknown option %s\n", arg.c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (!keys && !paste) {
    Usage(stderr);
    return 2;
  }

  TQzmCustomCalculator calc;
  TQzmCalculatorOptions options = OptionBit(coShowMemoryButtons) |
                                  OptionBit(coShowClearTapeButton) | OptionBit(coShowTape);
  if (item_count) options |= OptionBit(coShowItemCount);
  if (separate_percent) options |= OptionBit(coShowSeparatePercent);
  calc.SetOptions(options);
  calc.SetDecimals(decimals);
  calc.SetDecimalSeparator(separator);
  calc.Tape().MaxPaperCount = 9999;
  calc.SetTapeWidth(width);
  calc.CreateWindow();
  try {
    if (paste) calc.PasteText(paste);
    if (keys) RunKeyScript(calc, keys);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fennox-keys: %s\n", e.what());
    return 2;
  }

  std::printf("%s\n", calc.DisplayLine().c_str());
  for (const std::string& line : calc.Tape().NonBlankLines()) std::printf("%s\n", line.c_str());
  if (show_memory)
    std::printf("M %s\n", FormatCalcValue(calc.Engine().Memory, calc.Decimals(), separator).c_str());
  return 0;
}

// barcode-render [OPTIONS] KIND TEXT OUT.png
//
// Test renderer: completes TEXT as a barcode control of kind KIND would store it (the
// enumeration name such as bcEan13, or the display name such as "EAN 13"), encodes it
// and writes the modules as a greyscale PNG, every module a whole number of pixels, with
// a quiet zone around the symbol. Prints the stored text on stdout. No human-readable
// line is drawn: the picture is meant for barcode readers.
//
// TEXT arrives as UTF-8 and becomes Windows-1254, the encoder's text, at this boundary;
// what is printed (the stored text, error texts) goes out as UTF-8 again. A text that
// Windows-1254 cannot hold is refused.
//
// Options: --no-check (AutoCheckDigit off); for PDF417 --mode alpha|binary|hex|numeric|auto,
// --cols N, --rows N, --level 0..8 (default: automatic), --truncated.
// A PDF417 row is drawn kRowModules modules high.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "barcode/core/barcode_validation.h"
#include "barcode/core/ean_specs.h"
#include "barcode/encoder/barcode_encoder.h"
#include "barcode/pdf417/pdf417_encoder.h"
#include "engine/os/win1254.h"
#include "tools/barcode-render/png_writer.h"

namespace {

constexpr uint32_t kPixelsPerModule = 3;
constexpr uint32_t kQuietModules = 12;
constexpr uint32_t kBarHeight = 150;
constexpr uint32_t kMargin = 20;
constexpr uint32_t kRowModules = 3;

bool IsBar(char module) { return module == '1' || module == '2' || module == 'M'; }

// Every row of `rows` drawn `rowHeight` pixels high, below one another.
std::vector<uint8_t> Rasterize(const std::vector<std::string>& rows, uint32_t rowHeight, uint32_t& width,
                               uint32_t& height) {
  size_t longest = 0;
  for (const std::string& row : rows) longest = std::max(longest, row.size());
  width = (static_cast<uint32_t>(longest) + 2 * kQuietModules) * kPixelsPerModule;
  height = static_cast<uint32_t>(rows.size()) * rowHeight + 2 * kMargin;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 255);
  for (size_t r = 0; r < rows.size(); ++r) {
    const uint32_t top = kMargin + static_cast<uint32_t>(r) * rowHeight;
    for (size_t m = 0; m < rows[r].size(); ++m) {
      if (!IsBar(rows[r][m])) continue;
      const size_t x0 = (kQuietModules + m) * kPixelsPerModule;
      for (uint32_t y = top; y < top + rowHeight; ++y) {
        for (uint32_t dx = 0; dx < kPixelsPerModule; ++dx) pixels[static_cast<size_t>(y) * width + x0 + dx] = 0;
      }
    }
  }
  return pixels;
}

int Fail(const std::string& message, int code = 1) {
  std::fprintf(stderr, "barcode-render: %s\n", message.c_str());
  return code;
}

bool ParseInt(const char* text, int lo, int hi, int& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < lo || value > hi) return false;
  out = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morvanix;
  TEncodeOptions options;
  options.ShowLabels = false;
  TPdf417Settings pdf;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    int value = 0;
    if (arg == "--no-check") {
      options.AutoCheckDigit = false;
    } else if (arg == "--truncated") {
      pdf.Truncated = true;
    } else if (arg == "--mode" && hasValue) {
      const std::string_view mode = argv[++i];
      if (mode == "alpha") pdf.Mode = zqPDF417Alphanumeric;
      else if (mode == "binary") pdf.Mode = zqPDF417Binary;
      else if (mode == "hex") pdf.Mode = zqPDF417BinaryHex;
      else if (mode == "numeric") pdf.Mode = zqPDF417Numeric;
      else if (mode == "auto") pdf.Mode = zqPDF417AutoCode;
      else return Fail("unknown PDF417 mode", 2);
    } else if ((arg == "--cols" || arg == "--rows") && hasValue) {
      if (!ParseInt(argv[++i], 0, 1000, value)) return Fail("bad number of columns or rows", 2);
      (arg == "--cols" ? pdf.Cols : pdf.Rows) = value;
    } else if (arg == "--level" && hasValue) {
      if (!ParseInt(argv[++i], 0, 8, value)) return Fail("bad error-correction level", 2);
      pdf.SecurityLevel = static_cast<TPdf417ErrorCorrection>(value + 1);
    } else if (arg.size() > 2 && arg.substr(0, 2) == "--") {
      return Fail("unknown option " + std::string(arg), 2);
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.size() != 3) {
    std::fprintf(stderr, "usage: barcode-render [OPTIONS] KIND TEXT OUT.png\n");
    return 2;
  }
  const auto kind = FindBarCodeType(positional[0]);
  if (!kind) return Fail("unknown barcode kind '" + positional[0] + "'", 2);
  std::string typed;
  if (!tavrix::TryUtf8ToWin1254(positional[1], typed)) {
    return Fail("the text is not UTF-8 or holds a character that Windows-1254 lacks");
  }
  const std::string text = NormalizeBarCode(*kind, typed);
  TPaintErrorInfo error;
  std::vector<std::string> rows;
  uint32_t rowHeight = kBarHeight;
  if (*kind == bcPDF417) {
    if (!ValidateBarCode(*kind, text, error)) return Fail(tavrix::Win1254ToUtf8(LastPaintErrorText(error)));
    try {
      rows = BuildPDF417Rows(text, pdf);
    } catch (const EPdf417Error& e) {
      return Fail(tavrix::Win1254ToUtf8(e.what()));
    }
    rowHeight = kRowModules * kPixelsPerModule;
  } else {
    const TModuleString symbol = EncodeBarCode(*kind, text, options, error);
    if (symbol.Modules.empty()) {
      if (error.LastPaintError != erOK) return Fail(tavrix::Win1254ToUtf8(LastPaintErrorText(error)));
      return Fail(TypeName(*kind) + " refuses this text");
    }
    rows.push_back(symbol.Modules);
  }
  try {
    uint32_t width = 0;
    uint32_t height = 0;
    const std::vector<uint8_t> pixels = Rasterize(rows, rowHeight, width, height);
    barcode_render::WriteGreyPng(positional[2], width, height, pixels);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  std::printf("%s\n", tavrix::Win1254ToUtf8(text).c_str());
  return 0;
}

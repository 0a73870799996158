// barcode-render KIND TEXT OUT.png
//
// Test renderer: completes TEXT as a barcode control of kind KIND would store it (the
// enumeration name such as bcEan13, or the display name such as "EAN 13"), encodes it
// and writes the modules as a greyscale PNG, every module a whole number of pixels, with
// a quiet zone around the symbol. Prints the stored text on stdout. No human-readable
// line is drawn: the picture is meant for barcode readers.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "barcode/core/barcode_encoder.h"
#include "barcode/core/barcode_validation.h"
#include "barcode/core/ean_specs.h"
#include "tools/barcode-render/png_writer.h"

namespace {

constexpr uint32_t kPixelsPerModule = 3;
constexpr uint32_t kQuietModules = 12;
constexpr uint32_t kBarHeight = 150;
constexpr uint32_t kMargin = 20;

bool IsBar(char module) { return module == '1' || module == '2' || module == 'M'; }

std::vector<uint8_t> Rasterize(const std::string& modules, uint32_t& width, uint32_t& height) {
  width = (static_cast<uint32_t>(modules.size()) + 2 * kQuietModules) * kPixelsPerModule;
  height = kBarHeight + 2 * kMargin;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 255);
  for (size_t m = 0; m < modules.size(); ++m) {
    if (!IsBar(modules[m])) continue;
    const size_t x0 = (kQuietModules + m) * kPixelsPerModule;
    for (uint32_t y = kMargin; y < kMargin + kBarHeight; ++y) {
      for (uint32_t dx = 0; dx < kPixelsPerModule; ++dx) pixels[static_cast<size_t>(y) * width + x0 + dx] = 0;
    }
  }
  return pixels;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morvanix;
  if (argc != 4) {
    std::fprintf(stderr, "usage: barcode-render KIND TEXT OUT.png\n");
    return 2;
  }
  const auto kind = FindBarCodeType(argv[1]);
  if (!kind) {
    std::fprintf(stderr, "barcode-render: unknown barcode kind '%s'\n", argv[1]);
    return 2;
  }
  const std::string text = NormalizeBarCode(*kind, argv[2]);
  TPaintErrorInfo error;
  TEncodeOptions options;
  options.ShowLabels = false;
  const TModuleString symbol = EncodeBarCode(*kind, text, options, error);
  if (symbol.Modules.empty()) {
    if (error.LastPaintError != erOK) {
      std::fprintf(stderr, "barcode-render: %s\n", LastPaintErrorText(error).c_str());
    } else {
      std::fprintf(stderr, "barcode-render: %s has no linear encoding here\n", TypeName(*kind).c_str());
    }
    return 1;
  }
  try {
    uint32_t width = 0;
    uint32_t height = 0;
    const std::vector<uint8_t> pixels = Rasterize(symbol.Modules, width, height);
    barcode_render::WriteGreyPng(argv[3], width, height, pixels);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "barcode-render: %s\n", e.what());
    return 1;
  }
  std::printf("%s\n", text.c_str());
  return 0;
}

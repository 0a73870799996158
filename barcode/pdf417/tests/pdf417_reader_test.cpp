// PDF417 symbols drawn by barcode-render and read back by the zxing-cpp reader, at several
// row counts, column counts and error-correction levels, with text, byte and numeric data,
// and with one column of codewords painted out (error correction must repair it).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test_support/hex_text.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace morvanix {
namespace {

using tavrix::testing::RunProgram;
using tavrix::testing::TempFolder;

const std::string kRenderer = std::string(TAVRIX_BIN_DIR) + "/barcode-render";
// The renderer paints through the Qt control: a build without Qt has none.
bool RendererBuilt() { return std::filesystem::exists(kRenderer); }
const std::string kZxingScript = std::string(TAVRIX_SOURCE_DIR) + "/barcode/core/tests/zxing_read.py";

// barcode-render's geometry: 3 pixels a module, 12 quiet modules, start and left
// indicator 17 modules each.
constexpr int kPixels = 3;
int ColumnPixel(int column) { return (12 + 34 + 17 * column) * kPixels; }

std::string Hex(const std::string& bytes) { return tavrix::testing::ToHex(bytes); }

struct Case {
  std::vector<std::string> options;  // --mode, --cols, --rows, --level
  std::string text;                  // as typed
  std::string bytes;                 // what the symbol holds
  int blankColumn = -1;
};

void ReadBack(const Case& c, const TempFolder& dir, int n) {
  const std::string png = dir.Path() + "/p" + std::to_string(n) + ".png";
  std::vector<std::string> render = {kRenderer};
  render.insert(render.end(), c.options.begin(), c.options.end());
  render.insert(render.end(), {"bcPDF417", c.text, png});
  const auto rendered = RunProgram(render);
  ASSERT_EQ(rendered.exitCode, 0) << n << " " << c.text.substr(0, 40);
  std::vector<std::string> read = {"/usr/bin/python3", kZxingScript, "--hex"};
  if (c.blankColumn >= 0) {
    read.insert(read.end(), {"--blank", std::to_string(ColumnPixel(c.blankColumn)),
                             std::to_string(ColumnPixel(c.blankColumn + 1))});
  }
  read.push_back(png);
  const auto zxing = RunProgram(read);
  EXPECT_EQ(zxing.output, png + "\tPDF417\t" + Hex(c.bytes) + "\n") << n;
}

TEST(Pdf417ReaderTest, TextBytesAndNumbersAtManySizes) {
  if (!RendererBuilt()) GTEST_SKIP() << "barcode-render is part of the Qt build";
  std::mt19937 rng(417);
  std::vector<Case> cases;
  std::string printable;
  for (int ch = 32; ch <= 126; ++ch) printable += static_cast<char>(ch);
  printable += "\t\r\n";
  std::uniform_int_distribution<size_t> pick(0, printable.size() - 1);
  const int sizes[][3] = {{3, 0, 0}, {5, 0, 2}, {10, 0, 3}, {0, 8, 1}, {0, 30, 5}, {1, 0, 0}, {30, 0, 4}, {0, 30, 8}};
  int i = 0;
  for (const auto& size : sizes) {
    std::string text;
    for (int n = 20 + 17 * i; n > 0; --n) text += printable[pick(rng)];
    std::vector<std::string> options = {"--cols", std::to_string(size[0]), "--rows", std::to_string(size[1]),
                                        "--level", std::to_string(size[2])};
    cases.push_back({options, text, text});
    ++i;
  }
  // Three rows asked for a text that needs more than 30 columns: the symbol grows taller.
  std::string longText;
  for (int n = 0; n < 600; ++n) longText += printable[pick(rng)];
  cases.push_back({{"--cols", "0", "--rows", "3"}, longText, longText});
  // Byte compaction: all 256 values, through hex digits (argv cannot carry a zero byte).
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  cases.push_back({{"--mode", "hex", "--cols", "12"}, Hex(all), all});
  cases.push_back({{"--mode", "hex", "--cols", "6", "--level", "1"}, Hex(all.substr(0, 36)), all.substr(0, 36)});
  // Binary mode with text bytes; auto mode.
  cases.push_back({{"--mode", "binary", "--cols", "4"}, "Byte mode, 123!", "Byte mode, 123!"});
  cases.push_back({{"--mode", "auto"}, "ABCDEF", "ABCDEF"});
  // Long numeric data.
  std::string digits;
  std::uniform_int_distribution<int> digit(0, 9);
  for (int n = 0; n < 500; ++n) digits += static_cast<char>('0' + digit(rng));
  cases.push_back({{"--mode", "numeric", "--cols", "8"}, digits, digits});
  cases.push_back({{"--mode", "numeric", "--cols", "3", "--level", "2"}, "0000123", "0000123"});
  // Turned upright and upside down: the whole symbol, not a crop of it.
  for (const char* angle : {"90", "180", "270"}) {
    cases.push_back({{"--angle", angle, "--cols", "4"}, "Turned PDF417, read back whole.", "Turned PDF417, read back whole."});
  }
  // One column of codewords painted white in every row: level 5 (64 codewords) repairs it.
  cases.push_back({{"--cols", "6", "--level", "5"}, "Error correction repairs a lost column.",
                   "Error correction repairs a lost column.", 2});
  cases.push_back({{"--mode", "hex", "--cols", "10", "--level", "6"}, Hex(all.substr(100, 80)), all.substr(100, 80),
                   5});
  TempFolder dir;
  for (size_t n = 0; n < cases.size(); ++n) ReadBack(cases[n], dir, static_cast<int>(n));
}

TEST(Pdf417ReaderTest, RefusedTextsWriteNoSymbol) {
  if (!RendererBuilt()) GTEST_SKIP() << "barcode-render is part of the Qt build";
  TempFolder dir;
  const std::string png = dir.Path() + "/bad.png";
  tavrix::testing::RunOptions capture;
  capture.errors = tavrix::testing::ErrorOutput::Capture;
  auto run = [&](std::vector<std::string> args) { return RunProgram(args, capture); };
  auto r = run({kRenderer, "--mode", "numeric", "bcPDF417", "12a", png});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.errors, "barcode-render: Bad char in PDF417, position 3, char : a\n");
  r = run({kRenderer, "--mode", "numeric", "bcPDF417", std::string(3000, '1'), png});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.errors, "barcode-render: Invalid length of barcode.\n");
  r = run({kRenderer, "bcPDF417", "", png});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.errors, "barcode-render: Empty code.\n");
  EXPECT_FALSE(std::filesystem::exists(png));
  // Turkish letters in text compaction, drawn in a box of the caller's size and as a PDF
  // page: refused before any file is made.
  for (const std::string& out : {png, dir.Path() + "/bad.pdf"}) {
    r = run({kRenderer, "--width", "300", "--height", "100", "bcPDF417", "Fiyat \xC5\x9E" "eker", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errors.find("position 7"), std::string::npos) << r.errors;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
}  // namespace morvanix

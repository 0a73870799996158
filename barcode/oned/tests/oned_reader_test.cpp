// Randomized round trips: texts drawn by barcode-render and read back by zbarimg and the
// zxing-cpp reader (both written elsewhere). Every reader must give back the text the
// symbol shows. The seed is fixed, so a failure repeats.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "barcode/oned/code39_encoder.h"
#include "barcode/oned/codabar_encoder.h"
#include "test_support/hex_text.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace morvanix {
namespace {

using tavrix::testing::ErrorOutput;
using tavrix::testing::RunOptions;
using tavrix::testing::RunProgram;
using tavrix::testing::TempFolder;

const std::string kRenderer = std::string(TAVRIX_BIN_DIR) + "/barcode-render";
// The renderer paints through the Qt control: a build without Qt has none.
bool RendererBuilt() { return std::filesystem::exists(kRenderer); }
// Taken from the source tree, not from the build folder, because the script is run as it stands by
// the Python interpreter.
const std::string kZxingScript = std::string(TAVRIX_SOURCE_DIR) + "/barcode/core/tests/zxing_read.py";

// Texts go into failure messages and into the zxing-cpp comparison as hex, so control characters
// stay visible and a tab or newline inside a text cannot upset the tab-separated lines that
// RoundTrip expects.
std::string Hex(const std::string& bytes) { return tavrix::testing::ToHex(bytes); }

// The tests fill this by position, so swapping two of these strings would still compile and
// silently compare the wrong things.
struct Symbol {
  std::string kind;
  std::string text;         // typed (ASCII, so UTF-8 and Windows-1254 agree)
  // Held without the newline that zbarimg prints after a symbol; RoundTrip adds it.
  std::string zbar;         // what zbarimg --raw gives
  std::string zxingFormat;
  std::string zxing;        // what zxing-cpp gives
};

// Renders every symbol, reads each with zbarimg and all together with zxing-cpp.
void RoundTrip(const std::vector<Symbol>& symbols) {
  TempFolder dir;
  std::vector<std::string> zxingCommand = {"/usr/bin/python3", kZxingScript, "--hex"};
  std::string zxingExpected;
  for (size_t i = 0; i < symbols.size(); ++i) {
    const Symbol& s = symbols[i];
    const std::string png = dir.Path() + "/s" + std::to_string(i) + ".png";
    const auto rendered = RunProgram({kRenderer, s.kind, s.text, png});
    // A failed rendering ends RoundTrip here, since there would be no image to read. The misreads
    // below use EXPECT instead, so one bad symbol does not hide the others.
    ASSERT_EQ(rendered.exitCode, 0) << s.kind << " " << Hex(s.text);
    const auto zbar = RunProgram({"zbarimg", "-q", "--raw", "--nodbus", png});
    EXPECT_EQ(zbar.output, s.zbar + "\n") << s.kind << " " << Hex(s.text);
    zxingCommand.push_back(png);
    zxingExpected += png + "\t" + s.zxingFormat + "\t" + Hex(s.zxing) + "\n";
  }
  // One process reads all the images. Its lines are compared as one block, so zxingExpected has to
  // be built in the same order as the file arguments.
  const auto zxing = RunProgram(zxingCommand);
  ASSERT_EQ(zxing.exitCode, 0);
  EXPECT_EQ(zxing.output, zxingExpected);
}

// Both length limits are inclusive, and `alphabet` must not be empty, or size() - 1 would wrap. A
// character listed twice is drawn twice as often. The length is drawn before the characters, so an
// added or reordered call changes the later texts of the same seed.
std::string RandomText(std::mt19937& rng, const std::string& alphabet, size_t minLength, size_t maxLength) {
  std::uniform_int_distribution<size_t> length(minLength, maxLength);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string text;
  for (size_t n = length(rng); n > 0; --n) text += alphabet[pick(rng)];
  return text;
}

// Both ends are included: Range(32, 126) gives the 95 printable ASCII characters. The counter is
// an int, so a last value of 127 cannot overflow a char.
std::string Range(int first, int last) {
  std::string s;
  for (int c = first; c <= last; ++c) s += static_cast<char>(c);
  return s;
}

constexpr int kRounds = 12;

TEST(LinearReaderTest, Code128WithControlCharacters) {
  if (!RendererBuilt()) GTEST_SKIP() << "barcode-render is part of the Qt build";
  std::mt19937 rng(128);
  std::vector<Symbol> symbols;
  // Starts at 1 because the text travels as a program argument, which cannot carry a NUL.
  const std::string all = Range(1, 126);
  // Digits fill 20 of the 30 places, so about two characters in three are digits and runs long
  // enough for set C turn up between letters and control characters.
  const std::string mixed = "0123456789" "0123456789" "abcXYZ" "\x01\x02\x09\x1f";
  for (int i = 0; i < kRounds; ++i) {
    const std::string text = RandomText(rng, i % 2 ? all : mixed, 1, 30);
    symbols.push_back({"bcCode128", text, text, "Code128", text});
  }
  // The literals are split after a hex escape because a following a, b or c would otherwise be
  // read as further hex digits of it.
  for (const char* fixed : {"123456", "12345", "\x01" "a", "AB\x01" "c", "1234AB", "a\x01" "b\x02" "c"}) {
    symbols.push_back({"bcCode128", fixed, fixed, "Code128", fixed});
  }
  RoundTrip(symbols);
}

TEST(LinearReaderTest, Ean128) {
  if (!RendererBuilt()) GTEST_SKIP() << "barcode-render is part of the Qt build";
  std::mt19937 rng(1128);
  std::vector<Symbol> symbols;
  for (int i = 0; i < kRounds; ++i) {
    const std::string text = RandomText(rng, Range(32, 126), 1, 48);
    symbols.push_back({"bcEan128", text, text, "Code128", text});
  }
  RoundTrip(symbols);
}

TEST(LinearReaderTest, Code39FullAsciiAndPzn) {
  if (!RendererBuilt()) GTEST_SKIP() << "barcode-render is part of the Qt build";
  std::mt19937 rng(39);
  std::vector<Symbol> symbols;
  const std::string set39 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
  for (int i = 0; i < kRounds; ++i) {
    const std::string text = RandomText(rng, set39, 1, 30);
    symbols.push_back({"bcCode39Standard", text, text, "Code39", text});
    // The readers here do not undo the full-ASCII pairs: they give the pairs.
    const std::string full = RandomText(rng, Range(32, 127), 1, 20);
    // A character may become two, so 20 typed characters can need up to 40 symbol characters; "a!"
    // for instance is read back as "+A/A".
    const std::string pairs = Code39FullAscii(full);
    symbols.push_back({"bcCode39Full", full, pairs, "Code39", pairs});
  }
  for (const char* pzn : {"123456", "000000", "987654", "555555"}) {
    // The image is thrown away; this run only fetches the stored text, check digit included, which
    // the renderer prints with a newline.
    const std::string stored = RunProgram({kRenderer, "bcPZN", pzn, "/dev/null"}).output;
    // The symbol carries a leading "-" that the stored text lacks, so a stored 1234562 is expected
    // as -1234562. Empty output gives an empty `stored` part here, as size() - 1 then wraps to
    // npos, and the mismatch shows up in RoundTrip.
    const std::string shown = "-" + stored.substr(0, stored.size() - 1);
    symbols.push_back({"bcPZN", pzn, shown, "Code39", shown});
  }
  RoundTrip(symbols);
}

TEST(LinearReaderTest, Code93BothForms) {
  if (!RendererBuilt()) GTEST_SKIP() << "barcode-render is part of the Qt build";
  std::mt19937 rng(93);
  std::vector<Symbol> symbols;
  for (int i = 0; i < kRounds; ++i) {
    const std::string standard = RandomText(rng, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%&\"()", 1, 30);
    // Code 93 draws two check characters as well, but the readers do not return them, so the typed
    // text is expected unchanged.
    symbols.push_back({"bcCode93Standard", standard, standard, "Code93", standard});
    const std::string full = RandomText(rng, Range(32, 126), 1, 30);
    symbols.push_back({"bcCode93Full", full, full, "Code93", full});
  }
  RoundTrip(symbols);
}

TEST(LinearReaderTest, CodabarWithTheMod16Check) {
  if (!RendererBuilt()) GTEST_SKIP() << "barcode-render is part of the Qt build";
  std::mt19937 rng(16);
  std::vector<Symbol> symbols;
  for (int i = 0; i < kRounds; ++i) {
    std::string text = RandomText(rng, "0123456789-$:/.+", 1, 30);
    // Odd rounds bring their own start and stop characters, even rounds leave the frame to the
    // encoder. Round 5 gives start B (5 % 4 = 1) and stop C (5 / 2 = 2).
    if (i % 2) text = std::string(1, "ABCD"[i % 4]) + text + "ABCD"[(i / 2) % 4];
    const std::string framed = CodabarSymbolText(text, true);
    // zbar gives the start and stop characters, zxing-cpp only what lies between them.
    symbols.push_back({"bcCodabar", text, framed, "Codabar", framed.substr(1, framed.size() - 2)});
  }
  // Worked by hand: A counts 16 at each end and 0 + 1 + 2 + 3 = 6, together 38; "-" is worth 10
  // and lifts the sum to 48, a multiple of 16.
  symbols.push_back({"bcCodabar", "0123", "A0123-A", "Codabar", "0123-"});
  // ABC Codabar draws the text as it stands: one start ... stop segment is a plain
  // Codabar symbol without a check character.
  symbols.push_back({"bcABCCodabar", "C0123+-$/:68D", "C0123+-$/:68D", "Codabar", "0123+-$/:68"});
  RoundTrip(symbols);
}

TEST(LinearReaderTest, InterleavedAndItf) {
  if (!RendererBuilt()) GTEST_SKIP() << "barcode-render is part of the Qt build";
  std::mt19937 rng(25);
  std::vector<Symbol> symbols;
  for (int i = 0; i < kRounds; ++i) {
    std::string digits = RandomText(rng, "0123456789", 6, 20);
    // Digits are drawn in pairs, and the encoder drops an odd last one, so the text is made even
    // first. The lower limit of 6 matters too: four digits are refused, as the bad inputs below
    // show.
    digits += digits.size() % 2 ? "0" : "";
    symbols.push_back({"bc25Interleaved", digits, digits, "ITF", digits});
    const std::string itf = RandomText(rng, "0123456789", 13, 13);
    // Thirteen digits are typed and the renderer is asked what it stored, so the expected text
    // includes the check digit without this test computing it.
    const std::string stored = RunProgram({kRenderer, "bcITF", itf, "/dev/null"}).output;
    const std::string shown = stored.substr(0, stored.size() - 1);
    symbols.push_back({"bcITF", itf, shown, "ITF", shown});
  }
  RoundTrip(symbols);
}

// Every refused text gives the validation error's text and exit code 1, never a file.
TEST(LinearReaderTest, BadInputsGiveTheValidationError) {
  if (!RendererBuilt()) GTEST_SKIP() << "barcode-render is part of the Qt build";
  TempFolder dir;
  const std::string png = dir.Path() + "/bad.png";
  RunOptions capture;
  capture.errors = ErrorOutput::Capture;
  // Keyed by kind and text, so a repeated pair would be dropped without notice, and the cases run
  // in sorted order, not as listed. An empty message marks an input that must be accepted.
  const std::map<std::vector<std::string>, std::string> cases = {
      {{"bcCode39Standard", "ab"}, "Unvailable char for this type of barcode.(1.char - a)"},
      {{"bcCode128", ""}, "Empty code."},
      {{"bcCode128", std::string(81, 'x')}, "Invalid length of barcode."},
      {{"bcCodabar", "12A4"}, "Unvailable char for this type of barcode.(3.char - A)"},
      {{"bc25Interleaved", std::string(100000, '1')}, "Invalid length of barcode."},
      {{"bcPostNet", "1234"}, "Invalid length of barcode."},
      {{"bc25Interleaved", "1234"}, "Invalid length of barcode."},
      {{"bcCode93Standard", "abc"}, "Unvailable char for this type of barcode.(1.char - a)"},
      {{"bcEan8", "1234568A"}, ""},  // normalised: the check digit is recomputed, drawn
      {{"bcCode39Standard", "\xC4\x9F"}, "Unvailable char for this type of barcode.(1.char - \xC4\x9F)"},
      {{"bcCode39Standard", "\xE2\x82\xAC\xE2\x98\x83"},
       "the text is not UTF-8 or holds a character that Windows-1254 lacks"},
  };
  for (const auto& [args, message] : cases) {
    const auto result = RunProgram({kRenderer, args[0], args[1], png}, capture);
    if (message.empty()) {
      EXPECT_EQ(result.exitCode, 0) << args[0];
      // The cases share one path, so an accepted drawing has to go before the next refused case
      // checks that no file exists.
      std::filesystem::remove(png);
      continue;
    }
    EXPECT_EQ(result.exitCode, 1) << args[0] << " " << args[1].substr(0, 20);
    EXPECT_EQ(result.errors, "barcode-render: " + message + "\n") << args[0];
    EXPECT_FALSE(std::filesystem::exists(png));
  }
}

}  // namespace
}  // namespace morvanix

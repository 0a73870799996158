// Vectors of the linear encoders and hand-worked vectors from the published
// definitions of the kinds no reader here decodes (MSI, PostNet, Code 11, 2 of 5).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "barcode/core/check_digits.h"
#include "barcode/core/interleaved25_encoder.h"
#include "barcode/encoder/barcode_encoder.h"
#include "barcode/oned/codabar_encoder.h"
#include "barcode/oned/code11_encoder.h"
#include "barcode/oned/code128_encoder.h"
#include "barcode/oned/code39_encoder.h"
#include "barcode/oned/code93_encoder.h"
#include "barcode/oned/msi_encoder.h"
#include "barcode/oned/postnet_encoder.h"
#include "barcode/oned/two_of_five_encoder.h"

namespace morvanix {
namespace {

using Values = std::vector<uint8_t>;

// Element widths of a module string (runs of equal modules; "2" counts as a bar).
std::string Runs(const std::string& modules) {
  std::string runs;
  for (size_t i = 0; i < modules.size();) {
    const bool bar = modules[i] != '0';
    size_t j = i;
    while (j < modules.size() && (modules[j] != '0') == bar) ++j;
    runs += static_cast<char>('0' + (j - i));
    i = j;
  }
  return runs;
}

TEST(Code128Test, PublishedVectors) {
  EXPECT_EQ(Code128Values("123456"), (Values{kCode128StartC, 12, 34, 56}));
  Values v = Code128Values("123456");
  EXPECT_EQ(Code128CheckValue(v), 44);  // (105 + 12 + 68 + 168) mod 103
  EXPECT_EQ(EncodeCode128("123456").Length(), 68);
  v = Code128Values("12345");
  EXPECT_EQ(v, (Values{kCode128StartC, 12, 34, kCode128CodeB, 21}));
  EXPECT_EQ(Code128CheckValue(v), 54);  // 569 mod 103
  EXPECT_EQ(Code128Values("abc"), (Values{kCode128StartB, 65, 66, 67}));
  EXPECT_EQ(Code128Values("\x01" "a"), (Values{kCode128StartA, 65, kCode128CodeB, 65}));
  EXPECT_EQ(Code128Values("AB\x01"), (Values{kCode128StartB, 33, 34, kCode128CodeA, 65}));
  EXPECT_EQ(Code128Values("1234AB"), (Values{kCode128StartC, 12, 34, kCode128CodeB, 33, 34}));
  EXPECT_EQ(Code128Values("123"), (Values{kCode128StartB, 17, 18, 19}));
  EXPECT_TRUE(Code128Values("").empty());
  const TModuleString s = EncodeCode128("123456");
  EXPECT_EQ(s.Marks[cmLeftStart], 12);
  EXPECT_EQ(s.Marks[cmLeftEnd], 54);
  EXPECT_EQ(s.Modules.substr(55), "2200022202022");
}

TEST(Code128Test, ShiftsAndSetChanges) {
  // Set B, control, lowercase, control: Shift around each control character.
  EXPECT_EQ(Code128Values("A\x01" "b\x02"),
            (Values{kCode128StartB, 33, kCode128Shift, 65, 66, kCode128Shift, 66}));
  // Odd run of digits after letters: the first digit in set B, then Code C.
  EXPECT_EQ(Code128Values("X12345"), (Values{kCode128StartB, 56, 17, kCode128CodeC, 23, 45}));
}

TEST(Code128Test, PatternTableIsTheStandardOne) {
  std::set<std::string> seen;
  for (int value = 0; value <= 105; ++value) {
    const std::string p = Code128Pattern(static_cast<uint8_t>(value));
    ASSERT_EQ(p.size(), 11u) << value;
    const std::string runs = Runs(p);
    ASSERT_EQ(runs.size(), 6u) << value;
    EXPECT_EQ((runs[0] - '0' + runs[2] - '0' + runs[4] - '0') % 2, 0) << value;  // even bar modules
    EXPECT_TRUE(seen.insert(runs).second) << value;
  }
  EXPECT_EQ(Runs(Code128Pattern(0)), "212222");
  EXPECT_EQ(Runs(Code128Pattern(105)), "211232");
}

TEST(Code39Test, PublishedVectors) {
  const TModuleString a = EncodeCode39("A");
  EXPECT_EQ(a.Length(), 38);
  EXPECT_EQ(a.Modules, "2002022022020" "1101010010110" "200202202202");
  EXPECT_EQ(EncodePzn("1234562").Modules, EncodeCode39("-1234562").Modules);
  EXPECT_EQ(Code39FullAscii("a!/:\x7f" "A1"), "+A/A/O/Z%TA1");
  EXPECT_EQ(Code39FullAscii(std::string("\0\x1b", 2)), "%U%A");
}

TEST(Code93Test, ValuesAndCheckCharacters) {
  // "TEST93" from the published Code 93 example: C = "+", K = "6".
  const std::vector<int> v = Code93Values("TEST93");
  EXPECT_EQ(v, (std::vector<int>{29, 14, 28, 29, 9, 3}));
  EXPECT_EQ(Code93CheckValue(v, 20), 41);  // "+"
  std::vector<int> withC = v;
  withC.push_back(41);
  EXPECT_EQ(Code93CheckValue(withC, 15), 6);
  // Both check characters are always drawn: 9 + 9 x (1 + 2) + 10 modules for "A".
  TEncodeOptions options;
  options.AutoCheckDigit = false;
  TPaintErrorInfo error;
  EXPECT_EQ(EncodeBarCode(bcCode93Standard, "A", options, error).Length(), 9 + 27 + 10);
  EXPECT_EQ(Code93Values("a&"), (std::vector<int>{46, 10, 45, 15}));
}

TEST(CodabarTest, FrameAndCheckCharacter) {
  EXPECT_EQ(CodabarSymbolText("0123", true), "A0123-A");
  EXPECT_EQ(CodabarSymbolText("A0123A", true), "A0123-A");
  EXPECT_EQ(CodabarSymbolText("B12D", false), "B12D");
  EXPECT_EQ(CodabarPattern('0'), "101010011");
  EXPECT_EQ(EncodeCodabar("0", false).Modules, "20220020020" "1010100110" "2022002002");
}

TEST(CodabarTest, AbcCodabarDrawsEveryCharacterAndBlank) {
  // The kind's sample is six start/stop characters, each with its gap, no long bars.
  const std::string a = CodabarPattern('A') + "0";
  const TModuleString sample = EncodeAbcCodabar("ABCCBA");
  EXPECT_EQ(sample.Modules, a + CodabarPattern('B') + "0" + CodabarPattern('C') + "0" + CodabarPattern('C') + "0" +
                                CodabarPattern('B') + "0" + a);
  EXPECT_EQ(sample.Length(), 66);
  EXPECT_EQ(sample.Marks[cmLeftStart], 1);
  EXPECT_EQ(sample.Marks[cmLeftEnd], 65);
  // A blank is twelve space modules between two segments.
  EXPECT_EQ(EncodeAbcCodabar("A1B C2D").Modules, a + CodabarPattern('1') + "0" + CodabarPattern('B') + "0" +
                                                     std::string(12, '0') + CodabarPattern('C') + "0" +
                                                     CodabarPattern('2') + "0" + CodabarPattern('D') + "0");
  TPaintErrorInfo error;
  EXPECT_FALSE(EncodeBarCode(bcABCCodabar, "ABCCBA", TEncodeOptions{}, error).Modules.empty());
  EXPECT_EQ(error.LastPaintError, erOK);
}

TEST(InterleavedTest, PublishedVectors) {
  const TModuleString s = EncodeInterleaved25("123456");
  EXPECT_EQ(s.Length(), 70);
  EXPECT_EQ(s.Marks[cmLeftStart], 15);
  EXPECT_EQ(s.Marks[cmLeftEnd], 55);
  EXPECT_EQ(EncodeInterleaved25("12345").Modules, EncodeInterleaved25("1234").Modules);
}

// Published 2 of 5 element table (1 = wide), digits 0 to 9.
const char* const kTwoOfFive[] = {"00110", "10001", "01001", "11000", "00101",
                                  "10100", "01100", "00011", "10010", "01010"};

TEST(TwoOfFiveTest, IndustrialAndIataDigitsAreFiveBarsTwoWide) {
  for (int d = 0; d < 10; ++d) {
    const std::string digit(1, static_cast<char>('0' + d));
    for (TTypBarCode kind : {bc25Industrial, bc25IATA}) {
      const std::string wide = kind == bc25IATA ? "3" : "2";
      const TModuleString s = EncodeTwoOfFive(kind, digit);
      const std::string runs = Runs(s.Modules);
      // Start has 3 (Industrial) or 2 (IATA) bars; the digit's 5 bars follow.
      const size_t first = kind == bc25IATA ? 4 : 6;
      std::string flags;
      for (int e = 0; e < 5; ++e) flags += runs[first + 2 * e] == wide[0] ? '1' : '0';
      EXPECT_EQ(flags, kTwoOfFive[d]) << TypeName(kind) << " " << d;
    }
  }
  EXPECT_TRUE(EncodeTwoOfFive(bc25Industrial, "12A").Modules.empty());
}

TEST(TwoOfFiveTest, MatrixDigitsAreThreeBarsTwoSpaces) {
  for (int d = 0; d < 10; ++d) {
    const TModuleString s = EncodeTwoOfFive(bc25Matrix, std::string(1, static_cast<char>('0' + d)));
    const std::string digit = s.Modules.substr(8, 8);
    const std::string runs = Runs(digit);
    std::string flags;
    for (int e = 0; e < 5; ++e) flags += runs[e] == '2' ? '1' : '0';
    EXPECT_EQ(flags, kTwoOfFive[d]) << d;
  }
}

TEST(MsiTest, HandWorkedVectors) {
  EXPECT_EQ(MsiWithCheckDigits("1234"), "12344");  // 24 x 2 = 48: 4 + 8 + 1 + 3 = 16
  EXPECT_EQ(MsiWithCheckDigits("80523"), "805234");  // 853 x 2 = 1706: 14, + 0 + 2 = 16
  EXPECT_EQ(MsiWithCheckDigits("1234567890123").size(), 15u);
  EXPECT_EQ(MsiWithCheckDigits("7"), "7");
  // "1" alone: start bit 1, 0001, stop bits 00; five modules a bit.
  const TModuleString one = EncodeMsi("1");
  EXPECT_EQ(one.Modules, "11100" "10000" "10000" "10000" "11100" "10000" "10000");
  EXPECT_EQ(one.Marks[cmLeftStart], 8);   // 35 div 4
  EXPECT_EQ(one.Marks[cmLeftEnd], 27);
  // Read back as a reader does, a bar and its space per bit, 1 where the bar is the wider:
  // 1234 with its check digit 4 is the published bit sequence 1 0001 0010 0011 0100 0100 00.
  const std::string modules = EncodeMsi("1234").Modules;
  const std::string runs = Runs(modules);
  ASSERT_EQ(runs.size() % 2, 0u);
  std::string bits;
  for (size_t i = 0; i < runs.size(); i += 2) bits += runs[i] > runs[i + 1] ? '1' : '0';
  EXPECT_EQ(bits, "1" "0001" "0010" "0011" "0100" "0100" "00");
  EXPECT_EQ(modules.size(), bits.size() * 5);
}

TEST(PostNetTest, HandWorkedVectors) {
  EXPECT_EQ(PostNetCheckDigit("12345"), '5');
  const TModuleString s = EncodePostNet("12345");
  EXPECT_EQ(s.Length(), 63);
  int bars = 0;
  for (char m : s.Modules) bars += m == '1' || m == 'M';
  EXPECT_EQ(bars, 32);
  // Frame, then 1 = 00011 (half half half full full).
  EXPECT_EQ(s.Modules.substr(0, 12), "10M0M0M01010");
  EXPECT_EQ(s.Marks, (std::array<int32_t, 6>{}));
}

TEST(Code11Test, HandWorkedVectors) {
  // 123-45, weights from the right, "-" worth 10; K over the data and C: 5x1 + 5x2 + 4x3 +
  // 10x4 + 3x5 + 2x6 + 1x7 = 101, 101 mod 11 = 2. C: 5 + 8 + 30 + 12 + 10 + 6 = 71, mod 11 = 5.
  EXPECT_EQ(Code11WithCheckChars("123-45"), "123-4552");
  EXPECT_EQ(Code11Pattern('0'), "101011");
  const TModuleString s = EncodeCode11("1");
  EXPECT_EQ(s.Modules.substr(0, 8), "20220020");
  EXPECT_EQ(s.Modules.substr(s.Modules.size() - 7), "2022002");
}

TEST(LinearEncodersTest, EveryLinearKindEncodesItsSample) {
  for (int k = 0; k < kBarCodeKindCount; ++k) {
    const auto kind = static_cast<TTypBarCode>(k);
    if (kind == bcPDF417 || kind == bcMSIPlessey) continue;
    TPaintErrorInfo error;
    const std::string text = NormalizeBarCode(kind, BarCodeInfo(kind).Sample);
    if (!ValidateBarCode(kind, text, error)) continue;
    EXPECT_FALSE(EncodeBarCode(kind, text, TEncodeOptions{}, error).Modules.empty()) << TypeName(kind);
  }
}

}  // namespace
}  // namespace morvanix

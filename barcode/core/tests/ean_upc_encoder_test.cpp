/*
 * Compares the module strings and caption marks of the EAN and UPC family and of Interleaved 2 of
 * 5 with known patterns. Most tests go through the Encode helper, which normalizes the typed text
 * before encoding it, so check digits may be left out; others call an encoder directly to reach
 * its own rules. In the strings 0 is a space, 1 a bar, 2 a long bar, and a blank is quiet room.
 * Marks are positions in that string and move with a label margin.
 */
#include "barcode/core/ean_upc_encoder.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "barcode/encoder/barcode_encoder.h"
#include "barcode/core/interleaved25_encoder.h"

namespace morvanix {
namespace {

using Marks = std::array<int32_t, 6>;

// Normalizing first matters: EncodeBarCode takes the stored form and refuses a text that still
// lacks its check digit. The error is dropped here, so a refusal shows up as a wrong length.
TModuleString Encode(TTypBarCode kind, const std::string& text, bool showLabels) {
  TEncodeOptions options;
  options.ShowLabels = showLabels;
  TPaintErrorInfo error;
  return EncodeBarCode(kind, NormalizeBarCode(kind, text), options, error);
}

TEST(EanUpcEncoderTest, Ean13MarksWithAndWithoutLabels) {
  const TModuleString plain = Encode(bcEan13, "9771210107001", false);
  // 3 for the start guard, 42 for six digits, 5 for the centre, 42 and 3 again make 95, which is
  // why the centre guard is looked for at 45 and the end guard at 92.
  ASSERT_EQ(plain.Length(), 95);
  EXPECT_EQ(plain.Modules.substr(0, 3), "202");
  EXPECT_EQ(plain.Modules.substr(45, 5), "02020");
  EXPECT_EQ(plain.Modules.substr(92), "202");
  EXPECT_EQ(plain.Marks, (Marks{4, 44, 51, 91, 0, 0}));

  const TModuleString labelled = Encode(bcEan13, "9771210107001", true);
  ASSERT_EQ(labelled.Length(), 103);
  EXPECT_EQ(labelled.Modules.substr(0, 8), std::string(8, ' '));
  EXPECT_EQ(labelled.Modules.substr(8), plain.Modules);
  // The shift applies to all six marks, so an unused mark reads 8 with labels and 0 without.
  EXPECT_EQ(labelled.Marks, (Marks{12, 52, 59, 99, 8, 8}));
}

TEST(EanUpcEncoderTest, Ean13FirstDigitChoosesTheParities) {
  // 9771210107001: first digit 9 gives ABBABA for 7, 7, 1, 2, 1, 0.
  const TModuleString symbol = EncodeEan13("9771210107001");
  // The first digit has no modules of its own. It shows only in the choice of set, which is why
  // the two sevens here differ: 0111011 in set A, 0010001 in set B.
  EXPECT_EQ(symbol.Modules.substr(3, 42),
            std::string("0111011") + "0010001" + "0110011" + "0010011" + "0110011" + "0001101");
  // Right half in set C: 1, 0, 7, 0, 0, 1.
  EXPECT_EQ(symbol.Modules.substr(50, 42),
            std::string("1100110") + "1110010" + "1000100" + "1110010" + "1110010" + "1100110");
}

TEST(EanUpcEncoderTest, Ean8OfSevenDigits) {
  // Labels are on, yet the length stays 3+28+5+28+3 = 67, because EAN-8 is not among the kinds
  // with a label margin.
  const TModuleString symbol = Encode(bcEan8, "1234567", true);  // stored as 12345670, no margin
  ASSERT_EQ(symbol.Length(), 67);
  EXPECT_EQ(symbol.Marks, (Marks{4, 30, 37, 63, 0, 0}));
}

TEST(EanUpcEncoderTest, Supplements) {
  const TModuleString two = Encode(bcEan13, "9771210107001 12", false);
  // The 14 modules are nine spaces, the X and the add-on guard 1011. Digits take 7 each, with the
  // separator 01 between them.
  ASSERT_EQ(two.Length(), 95 + 14 + 7 + 2 + 7);
  // 12 mod 4 = 0 selects AA.
  EXPECT_EQ(two.Modules.substr(95), std::string("000000000X1011") + "0011001" + "01" + "0010011");
  // The mark lies just past the X: 95 + 10.
  EXPECT_EQ(two.Marks[cmSupplement], 105);

  // 12345: 3 x 9 + 9 x 6 = 81 selects BABAA.
  const TModuleString five = Encode(bcEan8, "12345670 12345", false);
  EXPECT_EQ(five.Modules.substr(67), std::string("000000000X1011") + "0110011" + "01" + "0010011" + "01" +
                                         "0100001" + "01" + "0100011" + "01" + "0110001");
  EXPECT_EQ(five.Marks[cmSupplement], 77);

  // Only two or five digits form a supplement. With another count the lead-in is still appended,
  // but no digits follow.
  TModuleString odd;
  AppendSupplement(odd, "123");
  EXPECT_EQ(odd.Modules, "000000000X1011");
}

TEST(EanUpcEncoderTest, UpcALongDigitBarsAndRoomForTheLastDigit) {
  const TModuleString plain = Encode(bcUPCA, "01234567890", false);  // 012345678905
  ASSERT_EQ(plain.Length(), 95);
  EXPECT_EQ(plain.Modules.substr(3, 7), "0002202");   // first digit 0, bars long
  EXPECT_EQ(plain.Modules.substr(85, 7), "2002220");  // last digit 5 in set C, bars long
  EXPECT_EQ(plain.Modules.substr(10, 7), "0011001");  // second digit as usual
  // The outer digits are captioned outside the bars, so the left mark starts one digit later than
  // in EAN-13 (4 + 7 = 11) and the right one ends one digit earlier (91 - 7 = 84).
  EXPECT_EQ(plain.Marks, (Marks{11, 44, 51, 84, 0, 96}));

  const TModuleString labelled = Encode(bcUPCA, "01234567890", true);
  // The nine trailing blanks come from the UPC-A encoder and the eight leading ones from
  // EncodeBarCode.
  ASSERT_EQ(labelled.Length(), 8 + 95 + 9);
  EXPECT_EQ(labelled.Modules.substr(103), std::string(9, ' '));
  EXPECT_EQ(labelled.Marks, (Marks{19, 52, 59, 92, 8, 104}));

  const TModuleString supplemented = Encode(bcUPCA, "012345678905 12", true);
  EXPECT_EQ(supplemented.Modules.substr(103, 10), "000000000X");
}

TEST(EanUpcEncoderTest, UpcENumberSystemsDifferOnlyInParity) {
  const TModuleString ns0 = EncodeUpcE("01234565", 0, false);
  // The number system is an argument of its own and selects the parity here, even though the text
  // starts with 0. The same text under bcUPCE1 is refused by EncodeBarCode.
  const TModuleString ns1 = EncodeUpcE("01234565", 1, false);
  // Start guard 3, six digits 42 and the six-module end guard make 51. The number system and check
  // digit are not drawn as digits.
  ASSERT_EQ(ns0.Length(), 51);
  ASSERT_EQ(ns1.Length(), 51);
  EXPECT_EQ(ns0.Modules.substr(0, 3), "202");
  EXPECT_EQ(ns0.Modules.substr(45), "020202");
  EXPECT_EQ(ns0.Marks, (Marks{4, 44, 0, 0, 0, 52}));
  EXPECT_EQ(ns1.Marks, ns0.Marks);
  // Check digit 5, number system 0: EOOEEO (E = set B); number system 1 the inverse.
  EXPECT_EQ(ns0.Modules.substr(3, 42), std::string("0110011") + "0010011" + "0111101" + "0011101" + "0111001" +
                                           "0101111");
  EXPECT_EQ(ns1.Modules.substr(3, 42), std::string("0011001") + "0011011" + "0100001" + "0100011" + "0110001" +
                                           "0000101");
  const TModuleString labelled = Encode(bcUPCE0, "123456", true);
  ASSERT_EQ(labelled.Length(), 8 + 51 + 5);
  EXPECT_EQ(labelled.Marks[cmAfterEndGuard], 60);
}

// With labels every mark moves by the eight blanks of the margin; a supplement takes
// the place of the room left for a trailing digit.
TEST(EanUpcEncoderTest, LabelMarginWithSupplements) {
  const TModuleString ean = Encode(bcEan13, "9771210107001 12345", true);
  ASSERT_EQ(ean.Length(), 8 + 95 + 14 + 5 * 7 + 4 * 2);
  EXPECT_EQ(ean.Marks, (Marks{12, 52, 59, 99, 113, 8}));
  EXPECT_EQ(ean.Modules.substr(103, 14), "000000000X1011");

  const TModuleString upcA = Encode(bcUPCA, "012345678905 12", true);
  ASSERT_EQ(upcA.Length(), 8 + 95 + 14 + 7 + 2 + 7);
  EXPECT_EQ(upcA.Marks, (Marks{19, 52, 59, 92, 113, 104}));

  const TModuleString upcE = Encode(bcUPCE0, "01234565 12", true);
  ASSERT_EQ(upcE.Length(), 8 + 51 + 14 + 7 + 2 + 7);
  EXPECT_EQ(upcE.Modules.substr(59, 10), "000000000X");  // no five blanks before it
  EXPECT_EQ(upcE.Marks, (Marks{12, 52, 8, 8, 69, 60}));

  // EAN-8 has no margin: its marks stay where the symbol puts them.
  const TModuleString ean8 = Encode(bcEan8, "12345670 12", true);
  EXPECT_EQ(ean8.Marks, (Marks{4, 30, 37, 63, 77, 0}));
  EXPECT_EQ(ean8.Modules.substr(0, 3), "202");
}

TEST(EanUpcEncoderTest, UpcShippingWithItsSupplement) {
  const TModuleString main = Encode(bcUPCShipping, "1234567890123", false);
  // Fourteen digits make seven pairs of 14 modules. Quiet zones of 10 and start and stop patterns
  // of 4 on both sides add 28, so 98 + 28 = 126.
  ASSERT_EQ(main.Length(), 126);
  EXPECT_EQ(main.Marks[cmLeftStart], 15);
  EXPECT_EQ(main.Marks[cmLeftEnd], 111);

  const TModuleString full = Encode(bcUPCShipping, "12345678901231 123456", false);
  ASSERT_EQ(full.Length(), 126 + 9 + 70);
  EXPECT_EQ(full.Modules.substr(126, 10), std::string(9, ' ') + "X");
  // The supplement is a whole Interleaved 2 of 5 symbol whose first quiet module is replaced by
  // the X, hence the comparison from its second module on.
  EXPECT_EQ(full.Modules.substr(136), EncodeInterleaved25("123456").Modules.substr(1));
  EXPECT_EQ(full.Marks[cmSupplement], 155);
}

TEST(EanUpcEncoderTest, InterleavedTwoOfFive) {
  const TModuleString symbol = EncodeInterleaved25("123456");
  ASSERT_EQ(symbol.Length(), 70);
  EXPECT_EQ(symbol.Modules.substr(0, 14), std::string(10, ' ') + "1010");
  EXPECT_EQ(symbol.Modules.substr(56), "1101" + std::string(10, ' '));
  EXPECT_EQ(symbol.Marks[cmLeftStart], 15);
  EXPECT_EQ(symbol.Marks[cmLeftEnd], 55);
  // 1 in the bars (wide, narrow, narrow, narrow, wide), 2 in the spaces (narrow, wide, narrow, narrow, wide).
  EXPECT_EQ(symbol.Modules.substr(14, 14), "11010010101100");
  // Digits are coded in pairs, so a last digit without a partner is dropped.
  EXPECT_EQ(EncodeInterleaved25("12345").Modules, EncodeInterleaved25("1234").Modules);
}

TEST(EanUpcEncoderTest, RefusedCodesGiveNothing) {
  for (const auto& [kind, text] : std::initializer_list<std::pair<TTypBarCode, std::string>>{
           {bcEan13, "97712101A7001"}, {bcUPCE1, "01234565"}, {bcISBN, "80-7226"}, {bcEan8, ""}}) {
    TPaintErrorInfo error;
    const TModuleString symbol = EncodeBarCode(kind, text, TEncodeOptions{}, error);
    // The default options have labels on, so this also proves that an empty result gets neither
    // the margin nor shifted marks.
    EXPECT_TRUE(symbol.Modules.empty()) << text;
    EXPECT_EQ(symbol.Marks, (Marks{})) << text;
    EXPECT_NE(error.LastPaintError, erOK) << text;
  }
  // Texts too short for the encoder never read past their end.
  EXPECT_TRUE(EncodeEan13("977").Modules.empty());
  EXPECT_TRUE(EncodeUpcE("0123", 0, true).Modules.empty());
  TPaintErrorInfo error;
  EXPECT_TRUE(EncodeBarCode(bcEan13, "977121010700", TEncodeOptions{}, error).Modules.empty());
  EXPECT_TRUE(EncodeBarCode(bcPDF417, "text", TEncodeOptions{}, error).Modules.empty());
}

TEST(EanUpcEncoderTest, IsbnAndJanAreDrawnAsEan13) {
  // The ISBN is stored as 80-7226-102-9. For drawing, its own check digit gives way to the EAN one
  // behind the prefix 978, hence the final 4.
  EXPECT_EQ(Encode(bcISBN, "80-7226-102", true).Modules, Encode(bcEan13, "9788072261024", true).Modules);
  EXPECT_EQ(Encode(bcJAN13, "491234567890", false).Modules, Encode(bcEan13, "4912345678904", false).Modules);
  EXPECT_EQ(Encode(bcJAN8, "49123456", false).Modules, Encode(bcEan8, "49123456", false).Modules);
}

}  // namespace
}  // namespace morvanix

/*
 * Checks the kind table through its public functions: both name lists, selected rows, the
 * character sets, and the lookup from a name back to its kind. Expected values are written out as
 * literals, so a changed table text or a reordered enumeration shows up here. The loops run over
 * kBarCodeKindCount and cast the index to the enumeration, which relies on the ordinals being 0 to
 * 32 without gaps.
 */
#include "barcode/core/ean_specs.h"

#include <gtest/gtest.h>

namespace morvanix {
namespace {

TEST(EanSpecsTest, EveryKindHasARowAndAnEnumerationName) {
  std::vector<std::string> enumNames;
  std::vector<std::string> displayNames;
  FillTypeList(enumNames, false);
  FillTypeList(displayNames, true);
  // ASSERT ends the test on a wrong size, because the fixed indexes below would read past the end
  // of a shorter list.
  ASSERT_EQ(enumNames.size(), 33u);
  ASSERT_EQ(displayNames.size(), 33u);
  EXPECT_EQ(enumNames.front(), "bcEan8");
  EXPECT_EQ(enumNames[21], "bcUPCE1");
  EXPECT_EQ(enumNames.back(), "bcPDF417");
  EXPECT_EQ(displayNames[11], "2/5 Matrix ");  // the twelfth keeps its trailing blank
  EXPECT_EQ(displayNames[28], "UCC/EAN 128");
  for (int k = 0; k < kBarCodeKindCount; ++k) {
    const auto kind = static_cast<TTypBarCode>(k);
    EXPECT_EQ(TypeName(kind), enumNames[k]);
    EXPECT_EQ(FindBarCodeType(enumNames[k]), kind);
  }
}

TEST(EanSpecsTest, RowsHoldTheTableValues) {
  const TBarCodeInfo ean8 = BarCodeInfo(bcEan8);
  EXPECT_EQ(ean8.Name, "EAN 8");
  EXPECT_EQ(ean8.Sample, "1234567");
  EXPECT_EQ(ean8.Family, bcEan13);
  EXPECT_EQ(ean8.Year, 1977);
  EXPECT_EQ(ean8.Country, "EU");
  EXPECT_TRUE(ean8.HasSupplement);

  const TBarCodeInfo jan13 = BarCodeInfo(bcJAN13);
  EXPECT_EQ(jan13.Description, "Japanese version of  EAN 13");
  EXPECT_EQ(BarCodeInfo(bc25Coop).Description, BarCodeInfo(bc25Matrix).Description);
  // Ordinal 0 doubles as "no family", which is why EAN 8 itself names bcEan13 as its family above.
  EXPECT_EQ(BarCodeInfo(bcCode11).Family, bcEan8);  // no family
  EXPECT_EQ(BarCodeInfo(bcMSIPlessey).Sample, "");
  EXPECT_EQ(BarCodeInfo(bcMSIPlessey).Country, "USA");
  EXPECT_EQ(BarCodeInfo(bcPDF417).Description, "");
  EXPECT_EQ(BarCodeInfo(bcPDF417).CharSet, "");

  // One sample word for the Code 39, 93 and 128 kinds.
  const std::string word = BarCodeInfo(bcCode39Standard).Sample;
  EXPECT_EQ(word.size(), 5u);
  for (TTypBarCode k : {bcCode39Full, bcCode93Standard, bcCode93Full, bcCode128}) {
    EXPECT_EQ(BarCodeInfo(k).Sample, word);
  }
  for (int k = 0; k < kBarCodeKindCount; ++k) EXPECT_FALSE(BarCodeInfo(static_cast<TTypBarCode>(k)).CaptionAuto);
}

TEST(EanSpecsTest, CharacterSetsHaveTheirSizesAndOrder) {
  EXPECT_EQ(BarCodeCharSet(bcCode39Full).size(), 96u);
  EXPECT_EQ(BarCodeCharSet(bcCode39Full).back(), '\x7F');
  EXPECT_EQ(BarCodeCharSet(bcCode93Standard), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%&\"()");
  EXPECT_EQ(BarCodeCharSet(bcCode93Full).size(), 95u);
  EXPECT_EQ(BarCodeCharSet(bcCode128).size(), 126u);
  EXPECT_EQ(BarCodeCharSet(bcCode128).front(), '\x01');
  EXPECT_EQ(BarCodeCharSet(bcEan128).size(), 103u);
  // Position 95 is where the bytes above 127 begin; the eight of them bring the set to 103.
  EXPECT_EQ(BarCodeCharSet(bcEan128).substr(95), "\x9A\xE8\x9D\x9E\xFD\xE1\xED\xE9");
  EXPECT_EQ(BarCodeCharSet(bcABCCodabar), "0123456789-$:/.+ABCD ");
}

TEST(EanSpecsTest, FillBarCodeInfoReadsTheLowSevenBits) {
  TBarCodeInfo info = BarCodeInfo(bcUPCA);
  // 40 has no higher bit to mask off and exceeds 32, so the UPC-A row loaded first must still be
  // there.
  FillBarCodeInfo(40, info);
  EXPECT_EQ(info.Name, "UPC-A");  // out of range: unchanged
  FillBarCodeInfo(160, info);      // 160 & 0x7F = 32
  EXPECT_EQ(info.Name, "PDF417");
}

TEST(EanSpecsTest, SetOfCharsTextWritesControlCharactersWithACaret) {
  const std::string text = SetOfCharsText(BarCodeCharSet(bcCode128));
  // Codes 1, 2 and 3 are written as the characters 66, 67 and 68.
  EXPECT_EQ(text.substr(0, 9), "^B ^C ^D ");
  EXPECT_EQ(text.substr(text.size() - 4), "} ~ ");
  EXPECT_EQ(SetOfCharsText("12"), "1 2 ");
}

TEST(EanSpecsTest, FindBarCodeTypeTakesDisplayNamesWithoutCase) {
  EXPECT_EQ(FindBarCodeType("ean 13"), bcEan13);
  // The stored display name ends in a blank, so this match depends on surrounding blanks being
  // ignored.
  EXPECT_EQ(FindBarCodeType("2/5 Matrix"), bc25Matrix);
  EXPECT_EQ(FindBarCodeType("BCUPCE1"), bcUPCE1);
  EXPECT_FALSE(FindBarCodeType("QR Code").has_value());
}

}  // namespace
}  // namespace morvanix

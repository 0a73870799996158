// Codeword vectors, the generator polynomial and the symbol layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/pdf417/pdf417_encoder.h"

namespace morvanix {
namespace {

using Codewords = std::vector<TPdf417Codeword>;

TPdf417Settings Mode(TPdf417Mode mode) {
  TPdf417Settings s;
  s.Mode = mode;
  return s;
}

// The data codewords after the descriptor, pads left out.
Codewords Data(const std::string& text, const TPdf417Settings& settings) {
  const TPdf417Data d = PDF417Codewords(text, settings);
  Codewords out(d.Codewords.begin() + 1, d.Codewords.end());
  while (!out.empty() && out.back() == 900) out.pop_back();
  return out;
}

TEST(Pdf417CompactionTest, CodewordVectors) {
  EXPECT_EQ(Data("AB", {}), (Codewords{1}));
  EXPECT_EQ(Data("123", Mode(zqPDF417Numeric)), (Codewords{902, 1, 223}));
  EXPECT_EQ(Data("abcdef", Mode(zqPDF417Binary)).front(), 924);
  EXPECT_EQ(Data("abcdef", Mode(zqPDF417Binary)).size(), 6u);
  const Codewords seven = Data("abcdefg", Mode(zqPDF417Binary));
  EXPECT_EQ(seven.size(), 7u);
  EXPECT_EQ(seven.front(), 901);
  EXPECT_EQ(seven.back(), 'g');
  EXPECT_EQ(Data("41A", Mode(zqPDF417BinaryHex)), (Codewords{901, 4, 26}));
  const Codewords numeric45 = Data(std::string(45, '9'), Mode(zqPDF417Numeric));
  EXPECT_EQ(numeric45.size(), 1u + 15u + 1u);  // 902, 15 for 44 digits, "19" = 19
  EXPECT_EQ(numeric45.back(), 19);
  EXPECT_EQ(Data("a,B", {}), (Codewords{810, 853, 841}));
  EXPECT_EQ(Data("a;B", {}), (Codewords{810, 870, 811}));
}

TEST(Pdf417CompactionTest, BadCharactersAreRefusedWithTheirPosition) {
  try {
    PDF417Codewords("12a", Mode(zqPDF417Numeric));
    FAIL();
  } catch (const EPdf417Error& e) {
    EXPECT_STREQ(e.what(), "Bad char in PDF417, position 3, char : a");
  }
  EXPECT_THROW(PDF417Codewords("AB\x01", {}), EPdf417Error);
  EXPECT_THROW(PDF417Codewords("0G", Mode(zqPDF417BinaryHex)), EPdf417Error);
  EXPECT_NO_THROW(PDF417Codewords(std::string("\0\xFF", 2), Mode(zqPDF417Binary)));
}

TEST(Pdf417ErrorCorrectionTest, GeneratorPolynomial) {
  EXPECT_EQ(Pdf417GeneratorCoefficients(0), (Codewords{27, 917}));
  // Level 1 of the standard's table: 522, 568, 723, 809.
  EXPECT_EQ(Pdf417GeneratorCoefficients(1), (Codewords{522, 568, 723, 809}));
  EXPECT_EQ(Pdf417GeneratorCoefficients(8).size(), 512u);
}

TEST(Pdf417LayoutTest, SizesRowsAndWidths) {
  // AB with the defaults: 2 data codewords + 8 EC fill one row of ten; readers need at
  // least three rows, so pads fill three.
  TPdf417Settings s;
  int32_t cols = 0, rows = 0;
  const std::vector<std::string> r = BuildPDF417Rows("AB", s, &cols, &rows);
  EXPECT_EQ(cols, 10);
  EXPECT_EQ(rows, 3);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].size(), 239u);
  EXPECT_EQ(r[0].substr(0, 17), "11111111010101000");
  EXPECT_EQ(r[0].substr(r[0].size() - 18), "111111101000101001");
  EXPECT_EQ(PDF417ModuleWidth("AB", s), 239);
  s.Truncated = true;
  EXPECT_EQ(PDF417ModuleWidth("AB", s), 205);
  EXPECT_EQ(BuildPDF417Rows("AB", s)[1].size(), 205u);
  // Rows given: columns follow.
  TPdf417Settings byRows;
  byRows.Cols = 0;
  byRows.Rows = 4;
  const TPdf417Data d = PDF417Codewords("HELLO WORLD", byRows);
  EXPECT_EQ(d.Rows, 4);
  EXPECT_EQ((d.Codewords.size() + static_cast<size_t>(d.ErrorCount)) % 4, 0u);
  EXPECT_EQ(d.Codewords[0], d.Codewords.size());
  // Too long for any symbol.
  EXPECT_THROW(PDF417Codewords(std::string(3000, '7'), Mode(zqPDF417Numeric)), EPdf417Error);
  TPdf417Settings many;
  many.Cols = 1;
  const TPdf417Data wide = PDF417Codewords(std::string(400, 'x'), many);  // widened, not 200 rows
  EXPECT_LE(wide.Rows, 90);
  EXPECT_GT(wide.Columns, 1);
  // A few rows asked for a long text: the symbol grows taller rather than past 30
  // columns, and the text is not refused.
  TPdf417Settings fewRows;
  fewRows.Cols = 0;
  fewRows.Rows = 3;
  const TPdf417Data tall = PDF417Codewords(std::string(600, 'x'), fewRows);
  EXPECT_EQ(tall.Columns, 30);
  EXPECT_EQ(tall.Rows * tall.Columns, static_cast<int32_t>(tall.Codewords.size()) + tall.ErrorCount);
}

TEST(Pdf417LayoutTest, CodewordPatternsCarryTheirCluster) {
  for (int cluster : {0, 3, 6}) {
    for (int cw = 0; cw < 929; ++cw) {
      const std::string p = Pdf417CodewordPattern(static_cast<TPdf417Codeword>(cw), cluster);
      std::vector<int> w;
      for (size_t i = 0; i < p.size();) {
        size_t j = i;
        while (j < p.size() && p[j] == p[i]) ++j;
        w.push_back(static_cast<int>(j - i));
        i = j;
      }
      ASSERT_EQ(w.size(), 8u);
      EXPECT_EQ((w[0] - w[2] + w[4] - w[6] + 9) % 9, cluster) << cw;
    }
  }
}

}  // namespace
}  // namespace morvanix

// Where fitted modules land in a painted picture: every bar edge on the pixel column that
// rounds the module edge up, bars ending above the human-readable line, the page around
// the box untouched. Codabar's sample at about 2.5 pixels a module is the case.
#include <gtest/gtest.h>

#include <set>

#include "barcode/control/tests/control_helpers.h"
#include "barcode/encoder/barcode_encoder.h"
#include "test_support/temp_folder.h"

namespace morvanix {
namespace {

using namespace morvanix::testing;
using tavrix::testing::TempFolder;

bool Black(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }

TEST(FittedModulesTest, CodabarBarsSitOnTheRoundedModuleEdges) {
  App();
  constexpr int kWidth = 360, kHeight = 140, kMargin = 30;
  TEan ean;
  ean.SetTypBarCode(bcCodabar);
  ean.resize(kWidth, kHeight);
  const QImage image = PaintPicture(ean, QRect(kMargin, kMargin, kWidth, kHeight),
                                    QSize(kWidth + 2 * kMargin, kHeight + 2 * kMargin));
  ASSERT_EQ(ean.LastPaintError(), erOK);
  TPaintErrorInfo error;
  const TModuleString symbol = EncodeBarCode(bcCodabar, ean.BarCode(), {true, true}, error);
  const std::string& modules = symbol.Modules;
  const int n = static_cast<int>(modules.size());
  ASSERT_GT(n, 0);
  // Module i covers the columns from ceil(i W / n) up to ceil((i + 1) W / n).
  const auto edge = [&](int i) { return (i * kWidth + n - 1) / n; };
  std::string columns(kWidth + 2 * kMargin, ' ');
  for (int i = 0; i < n; ++i) {
    for (int x = edge(i); x < edge(i + 1); ++x) columns[static_cast<size_t>(kMargin + x)] = modules[static_cast<size_t>(i)];
  }

  // The short bars all end on one row; above it the picture is the module pattern exactly.
  std::set<int> shortBottoms;
  for (int x = 0; x < image.width(); ++x) {
    if (columns[static_cast<size_t>(x)] != '1') continue;
    int y = kMargin;
    while (y < image.height() && Black(image, x, y)) ++y;
    shortBottoms.insert(y);
  }
  ASSERT_EQ(shortBottoms.size(), 1u);
  const int barsEnd = *shortBottoms.begin();
  EXPECT_LT(barsEnd, kMargin + kHeight);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const char c = columns[static_cast<size_t>(x)];
      const bool inBox = y >= kMargin && y < kMargin + kHeight;
      bool bar = inBox && IsBarPixel(c) && (c == '2' || y < barsEnd);
      if (inBox && y >= barsEnd && c != '2') continue;  // the human-readable line's band
      ASSERT_EQ(Black(image, x, y), bar) << "column " << x << " row " << y;
    }
  }
  // The line stays between the start and the stop character, clear of their long bars.
  const int textFrom = kMargin + symbol.Marks[cmLeftStart] * kWidth / n;
  const int textTo = kMargin + (symbol.Marks[cmLeftEnd] - 1) * kWidth / n;
  int inked = 0;
  for (int y = barsEnd; y < kMargin + kHeight; ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (columns[static_cast<size_t>(x)] == '2' || !Black(image, x, y)) continue;
      ++inked;
      EXPECT_GT(x, textFrom) << "row " << y;
      EXPECT_LT(x, textTo) << "row " << y;
    }
  }
  EXPECT_GT(inked, 0);

  // Narrow elements are one module, wide ones two: at W / n of about 2.5 pixels a module
  // a narrow element gets 2 or 3 pixels and a wide one 4, 5 or 6, so the 2 : 1 ratio of
  // the symbol comes out between 4 : 3 and 3 : 1 from element to element.
  std::set<int> narrow, wide;
  for (int i = 0; i < n;) {
    int j = i;
    while (j < n && IsBarPixel(modules[static_cast<size_t>(j)]) == IsBarPixel(modules[static_cast<size_t>(i)])) ++j;
    (j - i == 1 ? narrow : wide).insert(edge(j) - edge(i));
    i = j;
  }
  EXPECT_EQ(narrow, (std::set<int>{kWidth / n, kWidth / n + 1}));
  EXPECT_TRUE(wide.count(2 * kWidth / n)) << "a wide element as narrow as two narrow ones";
}

// With whole pixels a module the same symbol reads at every width (fitted modules do
// not at some of them: see above).
TEST(FittedModulesTest, CodabarWithWholePixelsReadsAtEveryWidth) {
  App();
  TempFolder dir;
  TEan ean;
  ean.SetTypBarCode(bcCodabar);
  ean.ChangeSettings([](TBarcodeSettings& s) { s.Security = true; });
  std::vector<std::string> pictures;
  for (int width = 300; width <= 440; width += 10) {
    ean.resize(width, 140);
    const std::string path = dir.Path() + "/w" + std::to_string(width) + ".png";
    SaveGreyPng(PaintPicture(ean, QRect(30, 30, width, 140), QSize(width + 60, 200)), path);
    pictures.push_back(path);
  }
  const auto read = ReadWithZbar(pictures);
  for (const std::string& path : pictures) {
    const auto found = read.find(path);
    ASSERT_NE(found, read.end()) << path;
    EXPECT_EQ(found->second, std::vector<std::string>{"Codabar:A0123+-$/:68+A"}) << path;
  }
}

}  // namespace
}  // namespace morvanix

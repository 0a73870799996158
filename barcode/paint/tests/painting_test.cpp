// Painting rules checked on a recording canvas: module widths, the too-small box, rotation
// geometry, guard bars, transparency, the label mask and the PDF417 error box.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "barcode/core/barcode_validation.h"
#include "barcode/encoder/barcode_encoder.h"
#include "barcode/paint/barcode_painter.h"
#include "barcode/paint/tests/recording_canvas.h"

namespace morvanix {
namespace {

// At 190 pixels the 95 modules get exactly two each with nothing left over, so fitted and
// whole-pixel expansion must agree. The narrower widths further down are where the two modes part.
TEST(ExpandModulesTest, WholeAndFittedWidthsOfEan13) {
  TPaintErrorInfo error;
  const TModuleString ean = EncodeBarCode(bcEan13, "9771210107001", {false, true}, error);
  ASSERT_EQ(ean.Length(), 95);
  bool out = false;
  for (bool whole : {false, true}) {
    const std::string p = ExpandModules(ean.Modules, 190, whole, nullptr, out);
    EXPECT_EQ(p.size(), 190u);
    for (size_t i = 0; i < p.size(); ++i) EXPECT_EQ(p[i], ean.Modules[i / 2]) << i;
  }
  // 150 pixels fitted: every module gets one or two pixels, 150 in all.
  const std::string fitted = ExpandModules(ean.Modules, 150, false, nullptr, out);
  EXPECT_EQ(fitted.size(), 150u);
  size_t pixel = 0;
  std::set<size_t> widths;
  for (size_t m = 0; m < ean.Modules.size(); ++m) {
    // Fitted runs end at the ceiling of their exact end. Module 0 ends at 244 / 95 = 2, module 1
    // at 394 / 95 = 4 and module 2 at 544 / 95 = 5, which gives runs of 2, 2 and 1 pixels.
    const size_t end = ((m + 1) * 150 + 94) / 95;  // ceiling of (m + 1) * 150 / 95
    widths.insert(end - pixel);
    for (; pixel < end; ++pixel) EXPECT_EQ(fitted[pixel], ean.Modules[m]) << m;
  }
  EXPECT_EQ(widths, (std::set<size_t>{1, 2}));
  // Whole pixels: one pixel a module; the other 55 columns stay empty.
  const std::string whole = ExpandModules(ean.Modules, 150, true, nullptr, out);
  EXPECT_FALSE(out);
  // 150 div 95 is 1, so the string comes back 95 characters long. The unused columns are not
  // padded in, and a caller cannot take the length for the box width.
  EXPECT_EQ(whole, ean.Modules);
  // 94 div 95 is 0, the case that sets the flag. The check that `out` is still false has to come
  // before this call, since both calls write to the same variable.
  EXPECT_TRUE(ExpandModules(ean.Modules, 94, true, nullptr, out).empty());
  EXPECT_TRUE(out);
}

TEST(ExpandModulesTest, FittedModulesGetFloorOrCeilingAndMarksFollow) {
  const std::string modules = "1010011";
  // Position 8 is one past the seven modules, so it must map to the end of the pixel string, while
  // 0 means unset and has to come back as 0.
  std::array<int32_t, 6> marks{1, 3, 7, 8, 0, 0};
  bool out = false;
  const std::string p = ExpandModules(modules, 17, false, &marks, out);
  ASSERT_EQ(p.size(), 17u);
  // Each module's run is 2 or 3 pixels; reading every module's first pixel gives the modules back.
  for (size_t m = 0; m < modules.size(); ++m) {
    // The starts come out as 0, 3, 5, 8, 10, 13 and 15, so the extra pixels are spread over the
    // symbol instead of being collected at one end.
    const size_t start = (m * 17 + 6) / 7;  // ceiling of m * 17 / 7
    EXPECT_EQ(p[start], modules[m]) << m;
  }
  EXPECT_EQ(marks[0], 0);   // module 1 starts at pixel 0
  EXPECT_EQ(marks[1], 5);   // module 3 starts at ceil(2 * 17 / 7)
  EXPECT_EQ(marks[2], 15);  // module 7
  EXPECT_EQ(marks[3], 17);  // one past the end
  EXPECT_EQ(marks[4], 0);
  std::array<int32_t, 6> wholeMarks{1, 3, 0, 0, 0, 0};
  ExpandModules(modules, 21, true, &wholeMarks, out);
  EXPECT_EQ(wholeMarks[1], 9);
  // The parts end at the ceilings of 2.5, 5, 7.5 and 10, that is at 3, 5, 8 and 10; the
  // differences are the lengths 3, 2, 3, 2.
  EXPECT_EQ(ShareOut(10, 4), (std::vector<int32_t>{3, 2, 3, 2}));
}

TEST(PaintGeometryTest, AnglesRotationAndSymbolRect) {
  // 135 shows truncation instead of rounding to the nearest quarter turn, and -270 shows that a
  // negative angle is not folded into its positive equivalent 90.
  const std::pair<int, int> angles[] = {{135, 90}, {360, 0}, {100, 90}, {450, 90}, {-100, -90}, {-270, -270}, {0, 0}};
  for (auto [in, stored] : angles) EXPECT_EQ(NormalizeAngle(in), stored) << in;
  // Y grows downwards, so a counter-clockwise quarter turn takes a point on the right of the
  // centre to a smaller Y: 10 to the right becomes 10 above.
  EXPECT_EQ(RotatePoint({110, 50}, {100, 50}, 90), (TPoint{100, 40}));
  EXPECT_EQ(RotatePoint({110, 50}, {100, 50}, 180), (TPoint{90, 50}));
  EXPECT_EQ(RotatePoint({110, 50}, {100, 50}, -90), (TPoint{100, 60}));
  EXPECT_EQ(SymbolRect({0, 0, 200, 80}, 0), (TRect{0, 0, 200, 80}));
  EXPECT_EQ(SymbolRect({0, 0, 201, 81}, 180), (TRect{0, 0, 200, 80}));
  // The centre is (100, 40) and the exchanged size 80 x 200, so X runs over 100 ± 40 and Y over 40
  // ± 100. The negative top is expected: the rectangle fits the box only after it has been turned.
  EXPECT_EQ(SymbolRect({0, 0, 200, 80}, 90), (TRect{60, -60, 140, 140}));
  EXPECT_EQ(SymbolRect({0, 0, 200, 80}, 270), (TRect{60, -60, 140, 140}));
  // Both halves are needed to tell the rule apart: rounding halves up would give 3 for 2.5, and
  // rounding them down would give 3 for 3.5.
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
}

// Kind and code are left at the defaults of TBarcodeSettings, so the pixel counts and digit texts
// expected by the tests that use this helper depend on those defaults.
TBarcodeSettings Ean13(bool labels) {
  TBarcodeSettings s;
  s.ShowLabels = labels;
  return s;
}

// A box 90 pixels wide cannot give 95 modules a whole pixel each. The error is reported on both
// devices, but the hatch is a screen aid that must not end up on paper.
TEST(PaintBarCodeTest, TooSmallBoxHatchesOnScreenAndDrawsNothingOnThePrinter) {
  for (bool printer : {false, true}) {
    TRecordingCanvas canvas;
    canvas.Printer = printer;
    TPaintResult result;
    PaintBarCode(canvas, {0, 0, 90, 60}, Ean13(true), result);
    EXPECT_EQ(result.Error.LastPaintError, erSmallPaintBox);
    if (printer) {
      EXPECT_TRUE(canvas.Fills.empty());
    } else {
      // A fatal assertion, because the next lines index the first element.
      ASSERT_EQ(canvas.Fills.size(), 1u);
      EXPECT_EQ(canvas.Fills[0].color, clRed);
      EXPECT_EQ(canvas.Fills[0].style, TBrushStyle::DiagonalCross);
    }
    EXPECT_TRUE(canvas.Texts.empty());
  }
}

// The box is wide enough for the symbol, so the error can come only from the letter in the twelfth
// place of the code.
TEST(PaintBarCodeTest, InvalidCodeShowsTheHatchAndTheReason) {
  TRecordingCanvas canvas;
  TBarcodeSettings s = Ean13(true);
  s.BarCode = "97712101070A1";
  TPaintResult result;
  PaintBarCode(canvas, {0, 0, 300, 80}, s, result);
  EXPECT_EQ(result.Error.LastPaintError, erCharOutOfSet);
  ASSERT_EQ(canvas.Fills.size(), 1u);
  EXPECT_EQ(canvas.Fills[0].style, TBrushStyle::DiagonalCross);
}

TEST(PaintBarCodeTest, WholePixelsLeaveTheRestOfTheBoxEmpty) {
  TRecordingCanvas canvas;
  TBarcodeSettings s = Ean13(false);
  s.Security = true;
  TPaintResult result;
  PaintBarCode(canvas, {0, 0, 150, 60}, s, result);
  EXPECT_EQ(result.Error.LastPaintError, erOK);
  EXPECT_EQ(result.Pixels.size(), 95u);
  int rightmost = 0;
  // An EAN-13 symbol ends with a bar of its stop guard, so the largest right edge marks the end of
  // the symbol: column 95 of 150. With labels off the bars also keep the full 60 pixels of height.
  for (const TRect& r : canvas.BarRects(clBlack)) rightmost = std::max(rightmost, r.Right);
  EXPECT_EQ(rightmost, 95);
  for (const TRect& r : canvas.BarRects(clBlack)) EXPECT_EQ(r.Height(), 60);
}

TEST(PaintBarCodeTest, TurnedSymbolExchangesWidthAndHeight) {
  TRecordingCanvas canvas;
  TBarcodeSettings s = Ean13(false);
  s.Angle = 90;
  TPaintResult result;
  PaintBarCode(canvas, {0, 0, 80, 190}, s, result);
  ASSERT_EQ(result.Error.LastPaintError, erOK);
  // The symbol's length is taken from the box height: 190 pixels for 95 modules, two each. With
  // the width of 80 it would have been too small.
  EXPECT_EQ(result.Pixels.size(), 190u);
  const std::vector<TRect> bars = canvas.BarRects(clBlack);
  // Without this check the loop would pass on an empty list, and the search for the lowest bar
  // would dereference the end iterator.
  ASSERT_FALSE(bars.empty());
  for (const TRect& r : bars) {
    EXPECT_EQ(r.Left, 0);
    EXPECT_EQ(r.Right, 80);  // each bar runs across the whole width
    EXPECT_GE(r.Top, 0);
    EXPECT_LE(r.Bottom, 190);
  }
  // The start guard (module 1) is at the bottom: counter-clockwise turning.
  EXPECT_EQ(std::max_element(bars.begin(), bars.end(), [](auto& a, auto& b) { return a.Bottom < b.Bottom; })->Bottom,
            190);
}

TEST(PaintBarCodeTest, UpcGuardBarsEndHalfATextHeightAboveTheBottom) {
  for (bool guards : {true, false}) {
    TRecordingCanvas canvas;
    TBarcodeSettings s;
    s.TypBarCode = bcUPCA;
    s.BarCode = NormalizeBarCode(bcUPCA, "01234567890");
    s.StartStopLines = guards;
    // Autosizing is off so that the painter uses s.Font unchanged; the text height measured below
    // from the same font then matches the one the bars were shortened by.
    s.FontAutoSize = false;
    TPaintResult result;
    PaintBarCode(canvas, {0, 0, 226, 100}, s, result);
    ASSERT_EQ(result.Error.LastPaintError, erOK);
    const int32_t hT = FixedMeasure("0", s.Font).Height;
    // Collecting the distinct bottom edges shows how many bar lengths occur. With guard lines
    // there are two, the guards reaching half a text height further down than the rest; without
    // them every bar stops at 100 - hT.
    std::map<int32_t, int> bottoms;
    for (const TRect& r : canvas.BarRects(clBlack)) ++bottoms[r.Bottom];
    if (guards) {
      EXPECT_EQ(bottoms.size(), 2u);
      EXPECT_TRUE(bottoms.count(100 - hT / 2));
    } else {
      EXPECT_EQ(bottoms.size(), 1u);
    }
    EXPECT_TRUE(bottoms.count(100 - hT));
  }
}

TEST(PaintBarCodeTest, BackgroundFillOnlyWhenNotTransparent) {
  for (bool transparent : {false, true}) {
    TRecordingCanvas canvas;
    TBarcodeSettings s = Ean13(true);
    s.Transparent = transparent;
    s.BackgroundColor = 0x00FF00;
    TPaintResult result;
    PaintBarCode(canvas, {0, 0, 239, 80}, s, result);
    // A background is also a solid four-cornered fill, so BarRects finds it by its colour. That
    // colour must differ from the bars' black, or the two could not be counted apart.
    const auto backgrounds = canvas.BarRects(0x00FF00);
    EXPECT_EQ(backgrounds.size(), transparent ? 0u : 1u);
    EXPECT_FALSE(canvas.BarRects(clBlack).empty());
    EXPECT_FALSE(canvas.Texts.empty());
  }
}

TEST(PaintBarCodeTest, HumanReadableLineAndLabelMask) {
  TRecordingCanvas canvas;
  TBarcodeSettings s = Ean13(true);
  s.LabelMask = "____X";
  TPaintResult result;
  PaintBarCode(canvas, {0, 0, 239, 80}, s, result);
  std::vector<std::string> texts;
  for (const auto& t : canvas.Texts) texts.push_back(t.text);
  // An underscore in the mask lets the code's character through and another character replaces it.
  // The fifth digit becomes X, and the digits beyond the end of the shorter mask are shown as they
  // are.
  EXPECT_EQ(texts, (std::vector<std::string>{"9", "771X10", "107001"}));
  // The mask is longer than the text here; its surplus must not lengthen the result.
  EXPECT_EQ(ApplyLabelMask("12345", "____X__"), "1234X");
  // The literal is split because a hex escape takes in every hex digit that follows: written in
  // one piece, \x013 would be a single character. The control character is dropped from the label.
  EXPECT_EQ(LabelText(bcPZN, "12\x01" "3"), "PZN - 123");
}

// A two-letter code over a wide symbol: fitted to the width its line would be taller than
// the box. It grows only until it takes half the bars' height; every bar stays in the box.
TEST(PaintBarCodeTest, AutoSizedLineOfAShortCodeLeavesHalfTheHeightToTheBars) {
  for (const int height : {60, 140}) {
    TRecordingCanvas canvas;
    TBarcodeSettings s;
    s.TypBarCode = bcCode39Standard;
    s.BarCode = "AB";
    s.StartStopLines = false;
    TPaintResult result;
    PaintBarCode(canvas, {0, 0, 400, height}, s, result);
    ASSERT_EQ(result.Error.LastPaintError, erOK);
    ASSERT_EQ(canvas.Texts.size(), 1u);
    const int32_t hT = FixedMeasure("AB", {"Arial", canvas.Texts[0].size}).Height;
    // Together with the next check this pins the largest size that fits. At height 60 the limit is
    // 30: size 23 measures 92 / 3 = 30, and size 24 measures 32. At height 140 the size is 53,
    // measuring 70.
    EXPECT_LE(hT, height / 2);
    EXPECT_GT(FixedMeasure("AB", {"Arial", canvas.Texts[0].size + 1}).Height, height / 2);
    for (const TRect& r : canvas.BarRects(clBlack)) {
      EXPECT_EQ(r.Top, 0);
      EXPECT_EQ(r.Bottom, height - hT);
    }
  }
  // A line that fits keeps its fitted size, also above the size given.
  TRecordingCanvas canvas;
  TBarcodeSettings s;
  s.TypBarCode = bcCode39Standard;
  s.BarCode = "ABCDEFGH";
  TPaintResult result;
  PaintBarCode(canvas, {0, 0, 400, 200}, s, result);
  ASSERT_EQ(canvas.Texts.size(), 1u);
  EXPECT_GT(canvas.Texts[0].size, s.Font.Size);
  EXPECT_LE(FixedMeasure("ABCDEFGH", {"Arial", canvas.Texts[0].size}).Height, 100);
}

TEST(PaintBarCodeTest, CaptionsTakeTheirBandsAndHorizontalLinesSpanTheSymbol) {
  TRecordingCanvas canvas;
  TBarcodeSettings s = Ean13(false);
  s.Caption.Text = "TOP";
  s.CaptionBottom.Text = "BOTTOM";
  s.CaptionBottom.Alignment = TCaptionAlignment::Right;
  // The band height below is worked out from a fixed font size, so neither caption may be resized
  // to the symbol's width.
  s.Caption.AutoSize = false;
  s.CaptionBottom.AutoSize = false;
  s.HorzLinesCount = 3;
  TPaintResult result;
  PaintBarCode(canvas, {0, 0, 190, 100}, s, result);
  ASSERT_EQ(canvas.Texts.size(), 2u);
  const int32_t band = 16;  // 10 points at 96 pixels per inch: 13 pixels, x 1.2
  EXPECT_EQ(canvas.Texts[0].at, (TPoint{0, 0}));
  for (const TRect& r : canvas.BarRects(clBlack)) {
    // One pixel stays free between each caption band and the bars, which therefore run from 17 to
    // 83 in a box 100 high.
    EXPECT_EQ(r.Top, band + 1);
    EXPECT_EQ(r.Bottom, 100 - band - 1);
  }
  const TTextSize bottom = FixedMeasure("BOTTOM", {"Arial", canvas.Texts[1].size});
  // Right alignment subtracts the measured width from the box's right edge. At size 10 the six
  // letters measure 36 pixels, which puts the text at X = 154.
  EXPECT_EQ(canvas.Texts[1].at, (TPoint{190 - bottom.Width, 100 - band}));
  ASSERT_EQ(canvas.Lines.size(), 3u);
  EXPECT_EQ(canvas.Lines[0].from.X, 0);
  EXPECT_EQ(canvas.Lines[0].to.X, 190);
}

TEST(PaintBarCodeTest, Pdf417TooNarrowWritesTheReasonWhenNotPaintingSmall) {
  TBarcodeSettings s;
  s.TypBarCode = bcPDF417;
  s.BarCode = "Morvanix";
  s.PDF417.PaintIfSmall = false;
  TRecordingCanvas canvas;
  TPaintResult result;
  PaintBarCode(canvas, {0, 0, 100, 60}, s, result);
  EXPECT_EQ(result.Error.LastPaintError, erSmallPaintBox);
  ASSERT_EQ(canvas.Boxes.size(), 1u);
  EXPECT_EQ(canvas.Boxes[0].text, "Rectangle for painting is very small.");
  EXPECT_EQ(canvas.Boxes[0].background, clWhite);

  s.PDF417.PaintIfSmall = true;
  TRecordingCanvas drawn;
  // The same box now gets the symbol in place of the message, so PaintIfSmall decides between
  // drawing and explaining.
  PaintBarCode(drawn, {0, 0, 100, 60}, s, result);
  EXPECT_TRUE(drawn.Boxes.empty());
  EXPECT_FALSE(drawn.Fills.empty());

  // A character the mode cannot take, and a text too long for a symbol, are paint errors
  // with the reason in the box, not exceptions that leave the caller with nothing.
  s.PDF417.Mode = zqPDF417Numeric;
  // The first text fails on its third character, counted from 1. The second has valid characters,
  // but its 3000 digits compact to 1023 codewords plus latch and descriptor, more than one symbol
  // holds.
  for (const std::string& text : {std::string("12a"), std::string(3000, '1')}) {
    s.BarCode = text;
    TRecordingCanvas refused;
    // `result` is carried over from the calls before, so a correct outcome here also shows that
    // painting replaces an earlier error.
    PaintBarCode(refused, {0, 0, 400, 60}, s, result);
    EXPECT_TRUE(refused.Fills.empty());
    ASSERT_EQ(refused.Boxes.size(), 1u);
    if (text == "12a") {
      EXPECT_EQ(result.Error.LastPaintError, erCharOutOfSet);
      EXPECT_EQ(result.Error.ErrorPosition, 3);
      EXPECT_EQ(result.Error.ErrorChar, 'a');
    } else {
      EXPECT_EQ(result.Error.LastPaintError, erBarcodeLengthInvalid);
    }
  }
}

}  // namespace
}  // namespace morvanix

/*
 * Tests the layout arithmetic on one A4 sheet whose numbers can be followed by hand. The helper
 * fills in the sizes and counts at once, so tests that change a size afterwards must count again,
 * while inner spaces can be set without it. Resolutions of 254 dpi make a millimetre exactly 10
 * pixels, which lets expected rectangles be read as millimetres. Planning, checks and status texts
 * use the same 27-label page.
 */
#include "barcode/labels/sheet_layout.h"

#include <gtest/gtest.h>

namespace morvanix {
namespace {

// A4 upright, labels 40 x 20, margins and gaps 10, no inner space.
TEtiketrec A4Sheet(int dpi = 600) {
  TEtiketrec rec;
  rec.PageWidth = 210;
  rec.PageHeight = 297;
  rec.ResX = rec.ResY = dpi;
  rec.Width = 40;
  rec.Height = 20;
  rec.Left = rec.Top = rec.Right = rec.Bottom = 10;
  rec.HorGap = rec.VerGap = 10;
  rec.Count = 3;
  // Must come after the sizes, margins and gaps, which it reads.
  CountLabels(rec);
  return rec;
}

TEST(SheetLayout, CountsWhatFitsWithTheLastGap) {
  const TEtiketrec rec = A4Sheet();
  EXPECT_EQ(rec.Columns, 3);  // a fourth would end at 10 + 4 x 50 = 210 mm, beyond 200
  EXPECT_EQ(rec.Rows, 9);     // a tenth would end at 310 mm, beyond 287
  EXPECT_EQ(rec.PerPage, 27);

  TEtiketrec none = rec;
  none.Width = 500;
  CountLabels(none);
  // The first label with its gap would end at 10 + 510 = 520 mm, beyond 200.
  EXPECT_EQ(none.Columns, 0);
  EXPECT_EQ(none.PerPage, 0);
  TEtiketrec zero = rec;
  zero.Width = zero.HorGap = 0;  // nothing advances: no endless count
  CountLabels(zero);
  EXPECT_EQ(zero.Columns, 0);
  TEtiketrec tiny = rec;  // more places across and down than an int32 holds together
  // 210 mm would take over two million such labels, so each direction stops at 100000 and the
  // product is held at the int32 limit.
  tiny.Width = tiny.Height = 0.0001;
  tiny.HorGap = tiny.VerGap = tiny.Left = tiny.Top = tiny.Right = tiny.Bottom = 0;
  CountLabels(tiny);
  EXPECT_GT(tiny.Columns, 0);
  EXPECT_GT(int64_t{tiny.Columns} * tiny.Rows, int64_t{INT32_MAX});
  EXPECT_EQ(tiny.PerPage, INT32_MAX);
}

TEST(SheetLayout, PlacesFiveToSevenInPrinterPixels) {
  TEtiketrec rec = A4Sheet(254);  // 10 pixels a millimetre
  rec.InnerHor = 2;
  rec.InnerVer = 1;
  const TEtiketrec a = ApplyInnerSpace(rec);
  EXPECT_EQ(a.Width, 36);
  EXPECT_EQ(a.HorGap, 14);
  // Place 5: column 2, row 1; 6: column 0, row 2; 7: column 1, row 2.
  EXPECT_EQ(PrintLabelRect(a, 5), (TPixelRect{1120, 410, 1480, 590}));
  EXPECT_EQ(PrintLabelRect(a, 6), (TPixelRect{120, 710, 480, 890}));
  EXPECT_EQ(PrintLabelRect(a, 7), (TPixelRect{620, 710, 980, 890}));
  // The unprintable border moves everything back.
  TEtiketrec shifted = a;
  shifted.OffsetLeft = 5;
  shifted.OffsetTop = 4;
  // 12 - 5 and 11 - 4 both give 7 mm, and the size stays 360 x 180 pixels.
  EXPECT_EQ(PrintLabelRect(shifted, 0), (TPixelRect{70, 70, 430, 250}));
}

TEST(SheetLayout, HalvesRoundToEven) {
  TEtiketrec rec;
  rec.ResX = rec.ResY = 254;  // 10 pixels a millimetre
  rec.Columns = 1;
  rec.Width = rec.Height = 1;
  rec.Left = 0.25;  // 2.5 pixels: 2
  rec.Top = 0.35;   // 3.5 pixels: 4
  const TPixelRect r = PrintLabelRect(rec, 0);
  EXPECT_EQ(r.Left, 2);
  EXPECT_EQ(r.Top, 4);
  // Ten pixels are added to the rounded edges 2 and 4, not to 2.5 and 3.5.
  EXPECT_EQ(r.Right, 12);
  EXPECT_EQ(r.Bottom, 14);
}

TEST(SheetLayout, PreviewInWholeMillimetres) {
  TEtiketrec rec = A4Sheet();
  rec.InnerHor = 2;
  rec.InnerVer = 1;
  const TEtiketrec a = ApplyInnerSpace(rec);
  EXPECT_EQ(PreviewLabelRect(a, 0), (TPixelRect{12 * 8, 11 * 8, 48 * 8, 29 * 8}));
  // Place 26 is column 2, row 8: 12 + 100 = 112 mm across and 11 + 240 = 251 mm down.
  EXPECT_EQ(PreviewLabelRect(a, 26), (TPixelRect{112 * 8, 251 * 8, 148 * 8, 269 * 8}));
  EXPECT_EQ(PreviewPixels(210), 1680);
  // 297.13 x 8 is 2377.04, and the fraction is cut off.
  EXPECT_EQ(PreviewPixels(297.13), 2377);
  EXPECT_EQ(PreviewPixels(0), 0);
}

TEST(SheetLayout, PlansRunsAcrossPages) {
  auto places = PlanLabels(5, 3, 27);
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[0].Position, 5);
  EXPECT_EQ(places[2].Position, 7);
  EXPECT_EQ(places[2].Page, 0);
  places = PlanLabels(26, 30, 27);  // the last place, then a new page
  EXPECT_EQ(places[0].Page, 0);
  EXPECT_EQ(places[0].Position, 26);
  EXPECT_EQ(places[1].Page, 1);
  EXPECT_EQ(places[1].Position, 0);
  // Label 0 takes the last place of page 0, labels 1 to 27 fill page 1, and label 28 opens page 2.
  EXPECT_EQ(places[28].Page, 2);
  EXPECT_EQ(places[29].Position, 1);
  EXPECT_TRUE(PlanLabels(0, 5, 0).empty());
  // A start below 0 is taken as the first place.
  EXPECT_EQ(PlanLabels(-4, 1, 27)[0].Position, 0);
}

TEST(SheetLayout, ChecksInOrder) {
  struct Case {
    const char* what;
    void (*change)(TEtiketrec&);
    TSheetCheck expected;
  };
  const Case cases[] = {
      {"sound", [](TEtiketrec&) {}, TSheetCheck::Ok},
      {"count 0", [](TEtiketrec& r) { r.Count = 0; }, TSheetCheck::BadCount},
      {"count and inner both bad", [](TEtiketrec& r) { r.Count = -1, r.InnerHor = 99; }, TSheetCheck::BadCount},
      {"inner width equal", [](TEtiketrec& r) { r.InnerHor = 40; }, TSheetCheck::BadInnerHor},
      {"inner width negative", [](TEtiketrec& r) { r.InnerHor = -0.5; }, TSheetCheck::BadInnerHor},
      {"inner width 0", [](TEtiketrec& r) { r.InnerHor = 0; }, TSheetCheck::Ok},
      // Kept on both sides: half the label is the most, which would leave nothing to draw in.
      {"inner width half", [](TEtiketrec& r) { r.InnerHor = 20; }, TSheetCheck::BadInnerHor},
      {"inner width below half", [](TEtiketrec& r) { r.InnerHor = 19.99; }, TSheetCheck::Ok},
      {"inner height equal", [](TEtiketrec& r) { r.InnerVer = 20; }, TSheetCheck::BadInnerVer},
      {"inner height half", [](TEtiketrec& r) { r.InnerVer = 10; }, TSheetCheck::BadInnerVer},
      {"inner height below half", [](TEtiketrec& r) { r.InnerVer = 9.99; }, TSheetCheck::Ok},
  };
  for (const Case& c : cases) {
    // A new sheet for each case, so that one change does not reach the next.
    TEtiketrec rec = A4Sheet();
    c.change(rec);
    EXPECT_EQ(CheckSheet(rec), c.expected) << c.what;
  }
  const TEtiketrec rec = A4Sheet();
  // Places run from 0 to 26 on a page of 27, so 27 is the first one refused.
  EXPECT_EQ(CheckStart(27, rec), TSheetCheck::BadStart);
  EXPECT_EQ(CheckStart(26, rec), TSheetCheck::Ok);
  EXPECT_EQ(CheckStart(-3, rec), TSheetCheck::Ok);
  TEtiketrec empty = rec;
  empty.PerPage = 0;
  EXPECT_EQ(CheckStart(0, empty), TSheetCheck::BadStart);
  // The 27 in the text comes from the record's PerPage.
  EXPECT_EQ(CheckMessage(TSheetCheck::BadStart, rec).Text,
            "Başlangıç etiket no hatalı.\r\rBaşlangıç etiketi numarası sayfadaki etiket sayısından küçük olmalıdır."
            "\rSayfadaki etiket sayısı = 27\r\rLütfen düzeltiniz.");
  EXPECT_EQ(CheckMessage(TSheetCheck::BadBarcode, rec).Caption, "BARKOD HATALI");
  EXPECT_EQ(CheckMessage(TSheetCheck::BadBarcode, rec).Icon, 1);
}

TEST(SheetLayout, StatusLines) {
  TEtiketrec rec = A4Sheet();
  rec.PrinterName = "PDF";
  EXPECT_EQ(PrinterLine(rec), " PDF");
  EXPECT_EQ(PageLine(rec, ','), " En= 210,00 mm    Boy= 297,00 mm");
  EXPECT_EQ(LabelLine(rec), " yatay= 3    dikey= 9    sayfada toplam= 27");
  // Two decimals are rounded, not cut: 297.12666 would otherwise end in 12.
  EXPECT_EQ(FixedTwo(297.12666, '.'), "297.13");
  EXPECT_EQ(FixedTwo(210.07832, ','), "210,08");
}

}  // namespace
}  // namespace morvanix

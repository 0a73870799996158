/*
 * Checks the template table and its reading, then the templates together with the sheet layout.
 * Chosen lines are compared as text first, so that a wrong table shows apart from a wrong
 * conversion. Hand-written lines cover the short and unreadable forms. The last test takes each
 * template through counting, checking, inner space and pixel rectangles, in the order the layout
 * needs them.
 */
#include "barcode/labels/label_templates.h"

#include <gtest/gtest.h>

#include <cmath>

#include "barcode/labels/sheet_layout.h"

namespace morvanix {
namespace {

TEST(LabelTemplates, LinesKnownByHeart) {
  EXPECT_EQ(SablonLine(0), "Address,L7159,2.52,1.33,8.2708,11.6979,0.54,0,0.25,0,0,0,1,3,0.25,2.88,5.51");
  EXPECT_EQ(SablonLine(8), "Shipping,L7167,7.86,11.38,8.2708,11.6979,0.18,0,0.2,0,0,0,1,0");
  // Sixteen fields, the fewest that still give a column gap. Here 5.87 - 0.4 - 5.47 leaves 0.
  EXPECT_EQ(SablonLine(10), "Parcel,L7169,5.47,3.9,11.6979,8.2708,0.18,0,0.4,0,0,0.1,1,2,0.4,5.87");
  EXPECT_EQ(SablonLine(56),
            "Level Arch,L7702 ,1.54,7.56,11.6979,8.2708,0.35,0,0.5,0,0,0,1,7,0.5,2.04,3.58,5.12,6.66,8.2,9.74");
  EXPECT_EQ(SablonLine(86), "Address,L30063 ,3.9,1.5,8.2708,11.6979,0.94,4,2.18,0,0,1,1,0");
  EXPECT_EQ(SablonLine(97).substr(0, 16), "Video Spine,J400");
  EXPECT_EQ(SablonLine(98), "");
  EXPECT_EQ(SablonLine(-1), "");
}

TEST(LabelTemplates, ParsedInMillimetres) {
  TSablonrec r;
  ASSERT_TRUE(ParseSablon(0, r));
  EXPECT_EQ(r.Category, "Address");
  EXPECT_EQ(r.Name, "Avery L7159");
  EXPECT_EQ(r.Columns, 3);
  EXPECT_NEAR(r.HorGap, (2.88 - 0.25 - 2.52) * 25.4, 1e-9);
  EXPECT_NEAR(r.HorGap, 2.794, 1e-9);
  EXPECT_NEAR(r.LabelWidth, 64.008, 1e-9);
  EXPECT_NEAR(r.Top, 0.54 * 25.4, 1e-9);

  // The same record is used again, so the 2.794 gap of template 0 must be overwritten with 0.
  ASSERT_TRUE(ParseSablon(8, r));
  EXPECT_EQ(r.Columns, 0);
  EXPECT_EQ(r.HorGap, 0);

  ASSERT_TRUE(ParseSablon(10, r));
  EXPECT_NEAR(r.PageWidth, 297.13, 0.005);
  EXPECT_NEAR(r.PageHeight, 210.08, 0.005);
  EXPECT_NEAR(r.VerGap, 2.54, 1e-9);
  // 297.13 and 210.08 are cut to 297 and 210 by the casts, which is the form PaperName expects.
  EXPECT_EQ(PaperName(int(r.PageWidth), int(r.PageHeight)), "A4");
  EXPECT_TRUE(IsLandscape(int(r.PageWidth), int(r.PageHeight)));

  ASSERT_TRUE(ParseSablon(56, r));
  EXPECT_EQ(r.Name, "Avery L7702 ");  // the trailing blank belongs to the code
  EXPECT_EQ(r.Category, "Level Arch");
  EXPECT_EQ(r.Columns, 7);
  // The difference is 0, labels that touch, compared with a tolerance because the subtraction is
  // done in floating point.
  EXPECT_NEAR(r.HorGap, (2.04 - 0.5 - 1.54) * 25.4, 1e-9);

  ASSERT_TRUE(ParseSablon(16, r));
  EXPECT_EQ(r.Name, "Avery L7410-5M_L - Index Maker Contents");
}

TEST(LabelTemplates, ShortAndUnreadableLines) {
  TSablonrec r;
  r.Name = "kept";
  EXPECT_FALSE(ParseSablonLine("A,B,1,2,3,4,5,6,7,8,9,10", r));  // 12 fields
  EXPECT_EQ(r.Name, "kept");
  EXPECT_FALSE(ParseSablon(98, r));
  EXPECT_FALSE(ParseSablon(-1, r));
  EXPECT_EQ(r.Name, "kept");
  // 13 fields: no column count; a field that is no number reads as 0.
  ASSERT_TRUE(ParseSablonLine("A,B,x,2,3,4,5,6,7,8,9,10,1", r));
  EXPECT_EQ(r.LabelWidth, 0);
  EXPECT_NEAR(r.LabelHeight, 50.8, 1e-9);
  EXPECT_EQ(r.Columns, 0);
  // Columns named without their edges give no gap rather than reading past the line.
  ASSERT_TRUE(ParseSablonLine("A,B,1,1,8,11,0,0,0,0,0,0,1,3", r));
  // Fourteen fields: the count at index 13 is there, but the edges at 14 and 15 are not.
  EXPECT_EQ(r.Columns, 3);
  EXPECT_EQ(r.HorGap, 0);
}

TEST(LabelTemplates, PaperNames) {
  EXPECT_EQ(PaperName(210, 297), "A4");
  EXPECT_EQ(PaperName(297, 210), "A4");
  EXPECT_EQ(PaperName(107, 127), "A5");
  EXPECT_EQ(PaperName(127, 107), "A5");
  EXPECT_EQ(PaperName(216, 279), "");
}

// Every template on its own paper (A4, upright or landscape, as a printer gives it) lays out
// at least one label, and every label lies on the page.
TEST(LabelTemplates, EveryTemplateFitsItsPage) {
  for (int i = 0; i < kSablonCount; ++i) {
    TSablonrec t;
    ASSERT_TRUE(ParseSablon(i, t)) << i;
    ASSERT_EQ(PaperName(int(t.PageWidth), int(t.PageHeight)), "A4") << i;
    TEtiketrec rec;
    const bool landscape = IsLandscape(int(t.PageWidth), int(t.PageHeight));
    // Whole-millimetre paper is slightly smaller than the template's own page of about 297.13 x
    // 210.08, so the fit is tested on the tighter size.
    rec.PageWidth = landscape ? 297 : 210;
    rec.PageHeight = landscape ? 210 : 297;
    rec.ResX = rec.ResY = 600;
    rec.Width = t.LabelWidth;
    rec.Height = t.LabelHeight;
    rec.HorGap = t.HorGap;
    rec.VerGap = t.VerGap;
    rec.Left = t.Left;
    rec.Top = t.Top;
    rec.Right = t.Right;
    rec.Bottom = t.Bottom;
    // CheckSheet below then passes only if the label is more than 4 mm wide and high.
    rec.InnerHor = rec.InnerVer = 2;
    rec.Count = 1;
    CountLabels(rec);
    EXPECT_GE(rec.PerPage, 1) << i << " " << t.Name;
    if (t.Columns >= 2) {
      // Fewer columns than named are accepted, since counting also wants room for the gap after
      // the last label. Templates naming fewer than two columns are not compared.
      EXPECT_LE(rec.Columns, t.Columns) << i << " " << t.Name;
    }
    EXPECT_EQ(CheckSheet(rec), TSheetCheck::Ok) << i;
    const TEtiketrec adjusted = ApplyInnerSpace(rec);
    // 210 mm at 600 dpi is 4960.6 pixels, rounded to 4961.
    const int pageRight = int(std::lround(rec.PageWidth * 600 / 25.4));
    const int pageBottom = int(std::lround(rec.PageHeight * 600 / 25.4));
    for (int p = 0; p < rec.PerPage; ++p) {
      // The offsets stay 0, so pixels are measured from the paper's edge and can be compared with
      // the page size.
      const TPixelRect r = PrintLabelRect(adjusted, p);
      EXPECT_TRUE(r.Left >= 0 && r.Top >= 0 && r.Right <= pageRight && r.Bottom <= pageBottom && r.Left < r.Right &&
                  r.Top < r.Bottom)
          << i << " " << t.Name << " place " << p;
    }
  }
}

}  // namespace
}  // namespace morvanix

/*
 * Paints a bar code into a box of a canvas, at any angle. PaintBarCode finds the rectangle of the
 * upright symbol and passes PDF417 to PaintPDF417 and the other kinds to PaintLinear. Bars and
 * label texts are laid out upright and turned about the box centre as they are drawn. PaintLinear
 * must keep its order: captions cut their bands off the rectangle first, then the label height is
 * measured, and only then is it known where the bars end. Errors and the expanded pixels go back
 * through TPaintResult.
 */
#include "barcode/paint/barcode_painter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "barcode/encoder/barcode_encoder.h"

namespace morvanix {
namespace {

// Characters a to b (1-based, inclusive) of `s`; what lies beyond the end is left out.
std::string Chars(const std::string& s, size_t a, size_t b) {
  // The tests keep a - 1 from wrapping and substr from throwing; substr clips the tail itself. A
  // part the label does not have, such as a supplement, comes back empty, and the text helpers
  // below skip it.
  if (a < 1 || a > s.size() || b < a) return {};
  return s.substr(a - 1, b - a + 1);
}

// Bundles references to the locals of one PaintLinear call and must not outlive it. The marks
// serve as pixel offsets from rect.Left.
struct LinearContext {
  TPaintCanvas& canvas;
  const TBarcodeSettings& settings;
  const TRect& rect;
  TPoint centre;
  const std::array<int32_t, 6>& marks;

  void Text(int32_t x, int32_t y, const std::string& text, const TFontSpec& font) const {
    if (text.empty()) return;
    canvas.DrawText(RotatePoint({x, y}, centre, settings.Angle), text, font, settings.Angle);
  }

  // `text` centred between marks a and b (1-based mark numbers).
  void Centred(const std::string& text, int a, int b, int32_t y, const TFontSpec& font) const {
    if (text.empty()) return;
    const int32_t width = canvas.TextExtent(text, font).Width;
    const int32_t ma = marks[static_cast<size_t>(a - 1)];
    const int32_t mb = marks[static_cast<size_t>(b - 1)];
    // With marks 10 and 60 and a text 30 wide, it starts at 10 + (50 - 30) / 2 = 20. A text wider
    // than the gap makes the term negative and overhangs on both sides.
    Text(rect.Left + ma + (mb - ma - width) / 2, y, text, font);
  }

  void Halves(const std::string& left, const std::string& right, const std::string& supplement, int32_t y,
              const TFontSpec& font) const {
    Centred(left, 1, 2, y, font);
    Centred(right, 3, 4, y, font);
    // The supplement starts at its mark and is not centred. With Ean13AddUp its text moves to the
    // top edge, into the space PaintLinear leaves by starting the supplement bars hT lower.
    Text(rect.Left + marks[cmSupplement], settings.Ean13AddUp ? rect.Top : y, supplement, font);
  }
};

// The text FontAutoSize measures.
std::string SizingSample(TTypBarCode kind, const std::string& text, const std::string& label) {
  // The sample has to be the text that ends up between the first two marks, because that distance
  // is what the font is fitted to. For EAN-13 this is digits 2 to 7, as the first digit stands
  // left of the bars.
  switch (kind) {
    case bcEan8:
    case bcJAN8:
      return Chars(text, 1, 4);
    case bcEan13:
    case bcISBN:
    case bcISSN:
    case bcISMN:
    case bcUPCE0:
    case bcUPCE1:
    case bcJAN13:
      return Chars(text, 2, 7);
    case bcUPCA:
      return Chars(text, 2, 6);
    case bcUPCShipping:
      return text + "     ";
    case bcOPC:
      return text + "--";
    case bcPZN:
      return label;
    default:
      return text;
  }
}

void PaintHumanReadable(const LinearContext& ctx, const std::string& text, const std::string& label, int32_t hT) {
  const TBarcodeSettings& s = ctx.settings;
  const TRect& r = ctx.rect;
  const int32_t y = r.Bottom - hT;
  const TFontSpec& font = s.Font;
  // Where an EAN, UPC-A or UPC-E label has a supplement, one character after the check digit is
  // skipped and up to five follow: EAN-13 uses 1 to 13, skips 14 and takes 15 to 19.
  switch (s.TypBarCode) {
    case bcEan8:
    case bcJAN8:
      ctx.Halves(Chars(label, 1, 4), Chars(label, 5, 8), Chars(label, 10, 14), y, font);
      break;
    case bcEan13:
    case bcISBN:
    case bcISSN:
    case bcISMN:
    case bcJAN13:
      ctx.Text(r.Left, y, Chars(label, 1, 1), font);
      ctx.Halves(Chars(label, 2, 7), Chars(label, 8, 13), Chars(label, 15, 19), y, font);
      break;
    case bcUPCA:
      ctx.Text(r.Left, y, Chars(label, 1, 1), font);
      ctx.Halves(Chars(label, 2, 6), Chars(label, 7, 11), Chars(label, 14, 18), y, font);
      ctx.Text(r.Left + ctx.marks[cmAfterEndGuard], y, Chars(label, 12, 12), font);
      break;
    case bcUPCE0:
    case bcUPCE1: {
      ctx.Halves(Chars(label, 2, 7), "", Chars(label, 10, 14), y, font);
      TFontSpec small = font;
      // The first and the check digit stand outside the bars at three quarters of the size, 9 for
      // a font of 12. Their top comes from their own height, so both sizes end at the bottom edge.
      small.Size = std::max(1, RoundHalfEven(font.Size * 0.75));
      const int32_t top = r.Bottom - ctx.canvas.TextExtent("1", small).Height;
      ctx.Text(r.Left, top, Chars(label, 1, 1), small);
      ctx.Text(r.Left + ctx.marks[cmAfterEndGuard], top, Chars(label, 8, 8), small);
      break;
    }
    case bcUPCShipping: {
      // Groups of 1, 2, 5, 5 and 1: 12345678901231 is shown as "1  23  45678  90123  1".
      const std::string line = Chars(label, 1, 1) + "  " + Chars(label, 2, 3) + "  " + Chars(label, 4, 8) + "  " +
                               Chars(label, 9, 13) + "  " + Chars(label, 14, 14);
      ctx.Halves(line, "", Chars(text, 16, 21), y, font);
      break;
    }
    case bcPostNet:
      break;
    case bcOPC:
      ctx.Centred(Chars(label, 1, 5) + "-" + Chars(label, 6, 9) + "-" + Chars(label, 10, 10), 1, 2, y, font);
      break;
    default:
      ctx.Centred(label, 1, 2, y, font);
      break;
  }
}

// A short text fitted to a wide symbol would grow past the bars' height and leave no
// bars at all: a grown font stops at the largest size whose text is at most `room` pixels
// high (never below the size it was given).
int32_t LimitGrowthToHeight(TPaintCanvas& canvas, const std::string& text, TFontSpec font, int32_t given,
                            int32_t room) {
  const int32_t fitted = font.Size;
  // Calling this also sets the size in the function's own copy of the font, so after tall(fitted)
  // the height below is measured at the fitted size.
  const auto tall = [&](int32_t size) {
    font.Size = size;
    return canvas.TextExtent(text, font).Height > room;
  };
  // Sizes that did not grow or already fit go back unchanged. Past this line fitted > given holds,
  // which the clamp needs for its bounds to be in order.
  if (fitted <= given || !tall(fitted)) return fitted;
  // Heights follow the size nearly in proportion: start there, then step to the limit.
  const int32_t height = std::max(1, canvas.TextExtent(text, font).Height);
  // A fitted size of 40 that is 60 high with room for 30 starts at 20. The 64-bit product avoids
  // overflow. The loops then step down while the text is too high and up while the next size still
  // fits.
  auto size = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(fitted) * room / height, given, fitted - 1));
  while (size > given && tall(size)) --size;
  while (size + 1 < fitted && !tall(size + 1)) ++size;
  return size;
}

void FillRotated(TPaintCanvas& canvas, const TRect& rect, TPoint centre, int32_t angle, TColor color,
                 TBrushStyle style = TBrushStyle::Solid) {
  canvas.FillPolygon(RotatedRect(rect, centre, angle), color, style);
}

}  // namespace

int32_t FontPixelHeight(const TFontSpec& font, int32_t pixelsPerInch) {
  // A point is 1/72 inch, so 12 points at 96 pixels per inch are 16 pixels.
  return RoundHalfEven(static_cast<double>(font.Size) * pixelsPerInch / 72.0);
}

std::string LabelText(TTypBarCode kind, const std::string& text) {
  std::string label = kind == bcPZN ? "PZN - " + text : text;
  // The cast matters where char is signed: bytes from 128 up would count as negative and be erased
  // too.
  std::erase_if(label, [](char c) { return static_cast<unsigned char>(c) < 32; });
  return label;
}

std::string ApplyLabelMask(std::string label, const std::string& mask) {
  // An underscore keeps the label's character and anything else replaces it: mask "_X" turns "123"
  // into "1X3". The label never changes length.
  for (size_t i = 0; i < mask.size() && i < label.size(); ++i) {
    if (mask[i] != '_') label[i] = mask[i];
  }
  return label;
}

int32_t FittedFontSize(int32_t size, int32_t span, int32_t width) {
  if (width <= 0) return size;
  // Scales the size to fill nine tenths of the span and truncates: size 10, span 180 and width 120
  // give 13.5, so 13. The result never falls below 1.
  return std::max<int32_t>(1, static_cast<int32_t>(size * 0.9 * span / width));
}

void PaintBarCode(TPaintCanvas& canvas, const TRect& box, const TBarcodeSettings& settings, TPaintResult& result) {
  // An empty code draws nothing and leaves `result` as the caller passed it.
  if (settings.BarCode.empty()) return;
  const TPoint centre = BoxCentre(box);
  TRect symbol = SymbolRect(box, settings.Angle);
  if (settings.TypBarCode == bcPDF417) {
    PaintPDF417(canvas, symbol, centre, settings, result);
  } else {
    PaintLinear(canvas, symbol, settings, true, centre, settings.BarCode, result);
  }
}

// `rect` is changed for the caller: visible captions cut their bands off it, and what remains is
// the area of bars and labels.
void PaintLinear(TPaintCanvas& canvas, TRect& rect, const TBarcodeSettings& s, bool withCaptions, TPoint centre,
                 const std::string& text, TPaintResult& result) {
  result.Error = {};
  const TEncodeOptions options{s.ShowLabels, s.AutoCheckDigit};
  TModuleString symbol = EncodeBarCode(s.TypBarCode, text, options, result.Error);
  const bool isbnFamily = s.TypBarCode == bcISBN || s.TypBarCode == bcISSN || s.TypBarCode == bcISMN;
  // The label shows the EAN that the ISBN, ISSN or ISMN converts to, while the encoder above is
  // given the text as typed.
  const std::string shown = isbnFamily ? IsbnToEan(text, s.TypBarCode) : text;
  // A module needs at least one pixel. Emptying the symbol leads to the same branch as a failed
  // encoding, with this error as the reason.
  if (rect.Width() < symbol.Length()) {
    symbol = {};
    result.Error.LastPaintError = erSmallPaintBox;
  }
  const std::string label = ApplyLabelMask(LabelText(s.TypBarCode, shown), s.LabelMask);
  std::string pixels;
  if (symbol.Length() > 0) {
    bool outOfBox = false;
    pixels = ExpandModules(symbol.Modules, rect.Width(), s.Security, &symbol.Marks, outOfBox);
    if (outOfBox) {
      // Returns before anything is drawn, so this case does not get the red cross.
      result.Error.LastPaintError = erOutOfSecurityBox;
      return;
    }
  }
  if (pixels.empty()) {
    // Only a screen shows the cross; on a printer the area stays blank. In both cases result.Error
    // keeps the reason.
    if (!canvas.IsPrinter()) FillRotated(canvas, rect, centre, s.Angle, clRed, TBrushStyle::DiagonalCross);
    return;
  }
  if (!s.Transparent) FillRotated(canvas, rect, centre, s.Angle, s.BackgroundColor);
  // Copied before the closing '0' is added below, so the caller gets the symbol's own pixels only.
  result.Pixels = pixels;
  const int32_t span = static_cast<int32_t>(pixels.size());
  if (withCaptions) {
    PaintCaption(canvas, rect, s.Caption, true, centre, s.Angle, span);
    PaintCaption(canvas, rect, s.CaptionBottom, false, centre, s.Angle, span);
  }

  TBarcodeSettings sized = s;  // the font may shrink to the symbol
  TFontSpec& font = sized.Font;
  if (s.FontAutoSize) {
    const std::string sample = SizingSample(s.TypBarCode, shown, LabelText(s.TypBarCode, shown));
    const int32_t width = sample.empty() ? 0 : canvas.TextExtent(sample, font).Width;
    if (width > 0) font.Size = FittedFontSize(font.Size, symbol.Marks[cmLeftEnd] - symbol.Marks[cmLeftStart], width);
    font.Size = LimitGrowthToHeight(canvas, label.empty() ? std::string("0") : label, font, s.Font.Size,
                                    rect.Height() / 2);
  }
  // For an empty label a "0" is measured, so hT is still the height of a line and the bars keep
  // their usual length.
  const int32_t hT = canvas.TextExtent(label.empty() ? std::string("0") : label, font).Height;

  // Bars: runs of bar pixels, each ended by a space, a blank or the supplement mark.
  pixels += '0';
  bool supplement = false;
  int32_t run = 0;
  int32_t firstRunWidth = 0;
  int32_t lastBarBottom = rect.Bottom;
  for (int32_t j = 0; j < static_cast<int32_t>(pixels.size()); ++j) {
    const char c = pixels[static_cast<size_t>(j)];
    if (IsBarPixel(c)) {
      ++run;
      continue;
    }
    if (run > 0) {
      // The last pixel decides the height of the whole run. The '0' added above makes sure that a
      // run reaching the right edge is closed too.
      const char last = pixels[static_cast<size_t>(j - 1)];
      int32_t top = supplement && s.Ean13AddUp ? hT : 0;
      int32_t bottom = 0;
      if (s.TypBarCode == bcPostNet) {
        // Half bars stand on the bottom edge, so it is their top that moves.
        top = last == 'M' ? rect.Height() / 2 : 0;
      } else if (last == '2' && s.StartStopLines) {
        const bool upc = s.TypBarCode == bcUPCA || s.TypBarCode == bcUPCE0 || s.TypBarCode == bcUPCE1;
        // Guard bars reach down past the others: to the bottom edge, or for UPC kinds halfway into
        // the text line, 10 pixels above the edge when hT is 20.
        bottom = upc ? hT / 2 : 0;
      } else {
        bottom = s.ShowLabels ? hT : 0;
      }
      // j is the first pixel after the run, so a run of 3 closed at j = 10 covers pixels 7 to 9.
      const TRect bar{rect.Left + j - run, rect.Top + top, rect.Left + j, rect.Bottom - bottom};
      FillRotated(canvas, bar, centre, s.Angle, s.LinesColor);
      if (firstRunWidth == 0) firstRunWidth = run;
      lastBarBottom = bar.Bottom;
      run = 0;
    }
    // Set only after the run before the mark has been drawn, so that run still counts as part of
    // the main symbol.
    if (c == 'X') supplement = true;
  }
  if (s.TypBarCode == bcITF) {
    // The bearer bars take their thickness from the first bar, 6 pixels for a bar of 3. The lower
    // one ends where the last bar ends, which keeps it above the label.
    const int32_t bearer = 2 * firstRunWidth;
    FillRotated(canvas, {rect.Left, rect.Top, rect.Left + span, rect.Top + bearer}, centre, s.Angle, s.LinesColor);
    FillRotated(canvas, {rect.Left, lastBarBottom - bearer, rect.Left + span, lastBarBottom}, centre, s.Angle,
                s.LinesColor);
  }
  if (s.ShowLabels) {
    const LinearContext ctx{canvas, sized, rect, centre, symbol.Marks};
    PaintHumanReadable(ctx, shown, label, hT);
  }
  if (s.HorzLinesCount > 0) {
    // The lines split the height into equal bands: 3 lines on 100 pixels lie at 25, 50 and 75.
    const int32_t step = rect.Height() / (s.HorzLinesCount + 1);
    for (int32_t k = 1; k <= s.HorzLinesCount; ++k) {
      canvas.DrawLine({rect.Left, rect.Top + k * step}, {rect.Right, rect.Top + k * step}, s.HorzLinesPen);
    }
  }
  result.Error = {};
}

void PaintCaption(TPaintCanvas& canvas, TRect& rect, const TBarcodeCaptionSettings& caption, bool upper,
                  TPoint centre, int32_t angle, int32_t span) {
  // A hidden or empty caption takes no height from the symbol.
  if (!caption.Visible || caption.Text.empty()) return;
  TFontSpec font = caption.Font;
  int32_t width = canvas.TextExtent(caption.Text, font).Width;
  if (caption.AutoSize && width > 0) {
    font.Size = FittedFontSize(font.Size, span, width);
    // Measured again because the alignment below needs the width at the new size.
    width = canvas.TextExtent(caption.Text, font).Width;
  }
  int32_t x = rect.Left;
  if (caption.Alignment == TCaptionAlignment::Right) x = rect.Left + span - width;
  if (caption.Alignment == TCaptionAlignment::Center) x = rect.Left + (span - width) / 2;
  // The band is 1.2 times the font height: 16 pixels give 19.2, rounded to 19, and the rectangle
  // then moves by 20 to leave one pixel free.
  const int32_t band = RoundHalfEven(std::abs(FontPixelHeight(font, canvas.PixelsPerInch())) * 1.2);
  const int32_t y = upper ? rect.Top : rect.Bottom - band;
  canvas.DrawText(RotatePoint({x, y}, centre, angle), caption.Text, font, angle);
  if (upper) {
    rect.Top += band + 1;
  } else {
    rect.Bottom -= band + 1;
  }
}

void PaintPDF417(TPaintCanvas& canvas, const TRect& rect, TPoint centre, const TBarcodeSettings& s,
                 TPaintResult& result) {
  result.Error = {};
  std::vector<std::string> rows;
  // Rows are built only once every character has passed; otherwise the error names the first bad
  // one by its 1-based position.
  const size_t bad = FindPDF417BadChar(s.BarCode, s.PDF417.Mode);
  if (bad != std::string::npos) {
    result.Error = {erCharOutOfSet, static_cast<int32_t>(bad + 1), s.BarCode[bad]};
  } else {
    try {
      rows = BuildPDF417Rows(s.BarCode, s.PDF417);
    } catch (const EPdf417Error&) {
      result.Error.LastPaintError = erBarcodeLengthInvalid;  // more codewords than a symbol holds
    }
  }
  if (!rows.empty() && rect.Width() < static_cast<int32_t>(rows.front().size())) {
    result.Error.LastPaintError = erSmallPaintBox;
  }
  // A box that is too small can still be painted when PaintIfSmall is set, and the error then
  // stays in the result beside the drawing.
  const bool draw = result.Error.LastPaintError == erOK ||
                    (result.Error.LastPaintError == erSmallPaintBox && s.PDF417.PaintIfSmall);
  if (!draw) {
    // The reason, upright, in the box the turned symbol would fill.
    const std::vector<TPoint> corners = RotatedRect(rect, centre, s.Angle);
    // Starts as a point at the first corner and grows to the upright box around all of them.
    TRect box{corners[0].X, corners[0].Y, corners[0].X, corners[0].Y};
    for (const TPoint& p : corners) {
      box = {std::min(box.Left, p.X), std::min(box.Top, p.Y), std::max(box.Right, p.X), std::max(box.Bottom, p.Y)};
    }
    TFontSpec font{"Arial", 8};
    canvas.DrawTextBox(box, LastPaintErrorText(result.Error), font, clWhite);
    return;
  }
  // Rows stacked in the symbol's own rectangle, turned with it like the linear kinds.
  const std::vector<int32_t> heights = ShareOut(rect.Height(), static_cast<int32_t>(rows.size()));
  int32_t top = rect.Top;
  for (size_t r = 0; r < rows.size(); ++r) {
    bool outOfBox = false;
    const std::string pixels = ExpandModules(rows[r], rect.Width(), s.Security, nullptr, outOfBox);
    int32_t run = 0;
    // Runs one step past the last pixel so that a bar touching the right edge is closed as well,
    // which PaintLinear gets from its added '0'.
    for (int32_t j = 0; j <= static_cast<int32_t>(pixels.size()); ++j) {
      if (j < static_cast<int32_t>(pixels.size()) && IsBarPixel(pixels[static_cast<size_t>(j)])) {
        ++run;
        continue;
      }
      if (run > 0) {
        const TRect bar{rect.Left + j - run, top, rect.Left + j, top + heights[r]};
        FillRotated(canvas, bar, centre, s.Angle, s.LinesColor);
      }
      run = 0;
    }
    top += heights[r];
  }
}

}  // namespace morvanix

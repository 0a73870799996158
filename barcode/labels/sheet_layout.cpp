/*
 * Works out label places from a sheet record. Counting comes first, because the rectangles use the
 * column count and the start check uses the labels per page. The inner space is then taken off in
 * a copy, and that copy gives the rectangles in printer or preview pixels. A run is planned
 * separately as pairs of page and place, and the place is what the rectangle methods take. Checks
 * return a code, which is turned into message text in a second step.
 */
#include "barcode/labels/sheet_layout.h"

#include <algorithm>
#include <cmath>
#include <charconv>

namespace morvanix {
namespace {

constexpr double kMmPerInch = 25.4;

// Nearest integer, halves to even (the default rounding mode).
int32_t RoundEven(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

// How many labels of `size` and `gap` fit from `start` while the gap after the last one
// stays before `end`. Guarded against sizes that never advance.
int32_t Fit(double start, double end, double size, double gap) {
  const double step = size + gap;
  // Written as a negation so that a NaN step is turned away as well.
  if (!(step > 0) || !std::isfinite(start) || !std::isfinite(end)) return 0;
  constexpr int32_t kMost = 100000;  // more than any printer page holds
  int32_t n = 0;
  // The comparison is strict. From 10 to 200 in steps of 50, the ends 60, 110 and 160 pass and 210
  // does not, which gives 3; a step ending exactly on `end` is not counted.
  for (double x = start; end > x + step && n < kMost; x += step) ++n;
  return n;
}

}  // namespace

void CountLabels(TEtiketrec& rec) {
  rec.Columns = Fit(rec.Left, rec.PageWidth - rec.Right, rec.Width, rec.HorGap);
  rec.Rows = Fit(rec.Top, rec.PageHeight - rec.Bottom, rec.Height, rec.VerGap);
  rec.PerPage = LabelsPerPage(rec.Columns, rec.Rows);
}

int32_t LabelsPerPage(int32_t columns, int32_t rows) {
  // Multiplied in 64 bits, since two counts at their cap of 100000 make 10,000,000,000, beyond an
  // int32.
  const int64_t labels = int64_t{columns} * rows;
  return static_cast<int32_t>(std::clamp<int64_t>(labels, 0, INT32_MAX));
}

TEtiketrec ApplyInnerSpace(const TEtiketrec& rec) {
  // Rows, Columns and PerPage are copied as counted before. Counting again from the moved left
  // edge could find one column fewer.
  TEtiketrec r = rec;
  r.Width = rec.Width - 2 * rec.InnerHor;
  r.Height = rec.Height - 2 * rec.InnerVer;
  r.Left = rec.Left + rec.InnerHor;
  r.Top = rec.Top + rec.InnerVer;
  // Width plus gap must not change: 40 + 10 with an inner space of 2 becomes 36 + 14, still 50.
  r.HorGap = rec.HorGap + 2 * rec.InnerHor;
  r.VerGap = rec.VerGap + 2 * rec.InnerVer;
  return r;
}

TPixelRect PrintLabelRect(const TEtiketrec& r, int32_t position) {
  // A sheet with no columns counts as one column, which avoids a division by zero.
  const int32_t columns = r.Columns > 0 ? r.Columns : 1;
  const int32_t column = position % columns, row = position / columns;
  TPixelRect rect;
  rect.Left = RoundEven((r.Left + (r.Width + r.HorGap) * column - r.OffsetLeft) * r.ResX / kMmPerInch);
  rect.Top = RoundEven((r.Top + (r.Height + r.VerGap) * row - r.OffsetTop) * r.ResY / kMmPerInch);
  // The size is added to the rounded left edge, not to the exact one, so labels keep the same
  // pixel width across the page except where a width falls on an exact half.
  rect.Right = RoundEven(r.Width * r.ResX / kMmPerInch + rect.Left);
  rect.Bottom = RoundEven(r.Height * r.ResY / kMmPerInch + rect.Top);
  return rect;
}

TPixelRect PreviewLabelRect(const TEtiketrec& r, int32_t position) {
  const int32_t columns = r.Columns > 0 ? r.Columns : 1;
  const int32_t column = position % columns, row = position / columns;
  // Rounded in millimetres before scaling, so each edge lands on a multiple of 8 pixels.
  const int32_t left = RoundEven((r.Width + r.HorGap) * column - r.OffsetLeft + r.Left);
  const int32_t top = RoundEven((r.Height + r.VerGap) * row - r.OffsetTop + r.Top);
  const int32_t right = RoundEven(r.Width + left);
  const int32_t bottom = RoundEven(r.Height + top);
  return {left * kPreviewPixelsPerMm, top * kPreviewPixelsPerMm, right * kPreviewPixelsPerMm,
          bottom * kPreviewPixelsPerMm};
}

int32_t PreviewPixels(double millimetres) {
  if (!(millimetres > 0) || !std::isfinite(millimetres)) return 0;
  return static_cast<int32_t>(std::trunc(millimetres * kPreviewPixelsPerMm));
}

std::vector<TLabelPlace> PlanLabels(int32_t start, int32_t count, int32_t perPage) {
  std::vector<TLabelPlace> places;
  if (perPage <= 0 || count <= 0) return places;
  int32_t page = 0;
  int32_t position = start < 0 ? 0 : start;
  places.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    // A start at or beyond `perPage` puts the first label on page 1 and leaves page 0 empty;
    // CheckStart refuses such a start.
    if (position >= perPage) {
      ++page;
      position = 0;
    }
    places.push_back({page, position});
    ++position;
  }
  return places;
}

TSheetCheck CheckSheet(const TEtiketrec& rec) {
  if (rec.Count <= 0) return TSheetCheck::BadCount;
  // Twice the space equal to the width is refused too, as nothing would be left to draw in. The
  // negation also catches NaN.
  if (!(rec.InnerHor >= 0 && 2 * rec.InnerHor < rec.Width)) return TSheetCheck::BadInnerHor;
  if (!(rec.InnerVer >= 0 && 2 * rec.InnerVer < rec.Height)) return TSheetCheck::BadInnerVer;
  return TSheetCheck::Ok;
}

TSheetCheck CheckStart(int32_t start, const TEtiketrec& rec) {
  if (start < 0) start = 0;
  // With no label on the page even start 0 is refused.
  return start >= rec.PerPage ? TSheetCheck::BadStart : TSheetCheck::Ok;
}

TCheckMessage CheckMessage(TSheetCheck check, const TEtiketrec& rec) {
  switch (check) {
    case TSheetCheck::Ok: return {};
    case TSheetCheck::BadBarcode:
      return {"BARKOD HATALI", "Ekrandaki barkod hatalı.\r\rYazdırma İptal Edildi.", 1};
    case TSheetCheck::BadCount:
      return {"Etiket Sayısı Hatalı", "Etiket sayısı sıfırdan büyük olmalıdır.\r\rLütfen düzeltiniz.", 0};
    case TSheetCheck::BadInnerHor:
      return {"Hatalı Bilgi",
              "Etiketiçi yatay boşluk değeri, sıfır ile etiket genişliğinin yarısı arasında bir sayı olmalıdır "
              "(boşluk etiketin iki yanında bırakılır).\r\rLütfen düzeltiniz.",
              0};
    case TSheetCheck::BadInnerVer:
      return {"Hatalı Bilgi",
              "Etiketiçi dikey boşluk değeri, sıfır ile etiket yüksekliğinin yarısı arasında bir sayı olmalıdır "
              "(boşluk etiketin altında ve üstünde bırakılır).\r\rLütfen düzeltiniz.",
              0};
    case TSheetCheck::BadStart:
      return {"Hatalı bilgi",
              "Başlangıç etiket no hatalı.\r\rBaşlangıç etiketi numarası sayfadaki etiket sayısından küçük "
              "olmalıdır.\rSayfadaki etiket sayısı = " +
                  std::to_string(rec.PerPage) + "\r\rLütfen düzeltiniz.",
              0};
    case TSheetCheck::BarcodeTooBig: {
      // The text gives the size left for the barcode: a 40 x 20 label with inner spaces 2 and 1
      // shows "36,00 x 18,00".
      const TEtiketrec inner = ApplyInnerSpace(rec);
      return {"Hatalı Bilgi",
              "Barkod etikete sığmıyor: etiketiçi boşluklardan sonra kalan " + FixedTwo(inner.Width, ',') + " x " +
                  FixedTwo(inner.Height, ',') +
                  " mm barkodu çizmeye yetmiyor.\r\rEtiketiçi boşlukları küçültünüz veya etiket boyutunu büyütünüz.",
              0};
    }
  }
  return {};
}

std::string FixedTwo(double value, char decimalSeparator) {
  // The largest double needs 309 digits before the point, so sign, point and two decimals still
  // fit.
  char text[400];
  // to_chars writes a point whatever the locale, so the loop below has one known character to
  // replace.
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  std::string s(text, result.ec == std::errc() ? result.ptr : text);
  for (char& c : s)
    if (c == '.') c = decimalSeparator;
  return s;
}

std::string PrinterLine(const TEtiketrec& rec) { return " " + rec.PrinterName; }

std::string PageLine(const TEtiketrec& rec, char decimalSeparator) {
  return " En= " + FixedTwo(rec.PageWidth, decimalSeparator) + " mm    Boy= " +
         FixedTwo(rec.PageHeight, decimalSeparator) + " mm";
}

std::string LabelLine(const TEtiketrec& rec) {
  return " yatay= " + std::to_string(rec.Columns) + "    dikey= " + std::to_string(rec.Rows) +
         "    sayfada toplam= " + std::to_string(rec.PerPage);
}

}  // namespace morvanix

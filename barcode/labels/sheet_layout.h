// Laying labels out on a sheet: how many fit across and down, where label N of a page
// lies in printer pixels or in the one-page preview, and the checks before printing.
// All lengths are millimetres until the last step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvanix {

inline constexpr const char* kUnknownPrinter = "Yazıcı Bilinmiyor!";
inline constexpr int kPreviewPixelsPerMm = 8;
inline constexpr int kMaxStartPosition = 300;

struct TEtiketrec {
  std::string PrinterName;  // UTF-8
  double PageWidth = 0, PageHeight = 0;
  int32_t Rows = 0, Columns = 0;
  int32_t PerPage = 0;
  int32_t ResX = 0, ResY = 0;  // pixels per inch
  double OffsetLeft = 0, OffsetTop = 0;  // unprintable border
  double Width = 0, Height = 0;
  double Left = 0, Top = 0, Bottom = 0, Right = 0;
  double HorGap = 0, VerGap = 0;
  double InnerHor = 0, InnerVer = 0;
  int32_t Count = 0;
};

// Columns and rows that fit (the gap after the last label must fit too) and the labels
// per page, from the page size, margins, label size and gaps.
void CountLabels(TEtiketrec& rec);
// Columns × rows, held at the largest int32 for sheets of countless tiny labels.
int32_t LabelsPerPage(int32_t columns, int32_t rows);

// The painted rectangle is the label less the inner spaces on each side; the gaps grow
// by the same amount, so labels keep their places.
TEtiketrec ApplyInnerSpace(const TEtiketrec& rec);

struct TPixelRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TPixelRect&) const = default;
};

// The rectangle of place `position` (0-based, row by row) of a page in printer pixels;
// `rec` is already adjusted by ApplyInnerSpace. Halves round to even.
TPixelRect PrintLabelRect(const TEtiketrec& rec, int32_t position);
// The same place in the preview picture (whole millimetres, 8 pixels each).
TPixelRect PreviewLabelRect(const TEtiketrec& rec, int32_t position);
// Preview picture size in pixels.
int32_t PreviewPixels(double millimetres);

// Where each label of a run goes: the page (from 0) and the place on it.
struct TLabelPlace {
  int32_t Page = 0;
  int32_t Position = 0;
};
// `count` labels from place `start` of the first page; empty when no label fits a page.
std::vector<TLabelPlace> PlanLabels(int32_t start, int32_t count, int32_t perPage);

// The checks before printing or previewing, in the order they run.
enum class TSheetCheck : uint8_t { Ok, BadBarcode, BadCount, BadInnerHor, BadInnerVer, BadStart, BarcodeTooBig };

// Count and inner spaces (the barcode and the start are checked by the callers). An inner
// space is kept on both sides, so twice it must stay below the label's width or height.
TSheetCheck CheckSheet(const TEtiketrec& rec);
// The start place against the labels on a page (a start below 0 counts as 0).
TSheetCheck CheckStart(int32_t start, const TEtiketrec& rec);

// The message of a failed check: caption, text (lines broken with "\r"), icon kind.
struct TCheckMessage {
  std::string Caption, Text;
  int Icon = 0;
};
TCheckMessage CheckMessage(TSheetCheck check, const TEtiketrec& rec);

// The three status lines of the print panel.
std::string PrinterLine(const TEtiketrec& rec);
// Lengths with two decimals and the locale's decimal separator.
std::string PageLine(const TEtiketrec& rec, char decimalSeparator);
std::string LabelLine(const TEtiketrec& rec);
std::string FixedTwo(double value, char decimalSeparator);

}  // namespace morvanix

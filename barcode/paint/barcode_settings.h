// Everything a barcode control keeps that changes its drawing, as plain values: the code,
// its kind, the options, both captions, the horizontal lines and the PDF417 settings.
// The control (barcode/control) owns one and adds the setters' side effects.
#pragma once

#include <cstdint>
#include <string>

#include "barcode/core/ean_specs.h"
#include "barcode/pdf417/pdf417_encoder.h"

namespace morvanix {

// 0xRRGGBB.
using TColor = uint32_t;
inline constexpr TColor clBlack = 0x000000, clWhite = 0xFFFFFF, clRed = 0xFF0000;

struct TFontSpec {
  std::string Name = "Arial";
  int32_t Size = 10;  // points
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  TColor Color = clBlack;
  bool operator==(const TFontSpec&) const = default;
};

enum class TPenStyle : uint8_t { Solid, Dash, Dot, DashDot, DashDotDot, Clear };

struct TPenSpec {
  TColor Color = clBlack;
  int32_t Width = 1;
  TPenStyle Style = TPenStyle::Solid;
  bool operator==(const TPenSpec&) const = default;
};

enum class TCaptionAlignment : uint8_t { Left, Right, Center };

struct TBarcodeCaptionSettings {
  bool Visible = true;
  std::string Text;  // Windows-1254
  TFontSpec Font;
  bool AutoSize = true;
  TCaptionAlignment Alignment = TCaptionAlignment::Left;
  bool AutoCaption = false;
  bool operator==(const TBarcodeCaptionSettings&) const = default;
};

struct TPdf417PaintSettings : TPdf417Settings {
  bool PaintIfSmall = true;  // draw even when the box has fewer pixels than modules
};

struct TBarcodeSettings {
  std::string BarCode = "9771210107001";  // stored (normalized) text, Windows-1254
  TTypBarCode TypBarCode = bcEan13;
  bool ShowLabels = true;
  bool StartStopLines = true;
  TColor LinesColor = clBlack;
  TColor BackgroundColor = clWhite;
  bool Transparent = false;
  bool Ean13AddUp = true;
  bool FontAutoSize = true;
  bool Security = false;
  bool AutoCheckDigit = true;
  std::string LabelMask;
  int32_t Angle = 0;  // 0, +-90, +-180, +-270
  TFontSpec Font{"Arial", 16};
  TBarcodeCaptionSettings Caption;
  TBarcodeCaptionSettings CaptionBottom;
  TPenSpec HorzLinesPen;
  int32_t HorzLinesCount = 0;
  TPdf417PaintSettings PDF417;
};

}  // namespace morvanix

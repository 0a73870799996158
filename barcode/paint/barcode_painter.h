// Draws a barcode with its settings into a box of any canvas: the symbol fitted to the
// box at the settings' angle, modules widened to pixel columns, bars with their guard,
// supplement and PostNet heights, captions, the human-readable line, ITF bearer bars,
// horizontal lines, and the red hatch of a code that cannot be drawn. PDF417 is drawn
// row by row, turned like the others; a text its mode cannot take, or one too long for a
// symbol, is a paint error (the reason written in the box), never an exception.
#pragma once

#include <string>

#include "barcode/core/barcode_validation.h"
#include "barcode/paint/barcode_settings.h"
#include "barcode/paint/paint_canvas.h"

namespace morvanix {

// What a drawing leaves behind in the control.
struct TPaintResult {
  TPaintErrorInfo Error;  // LastPaintError of the drawing
  std::string Pixels;     // pixel string of the last linear drawing (captions span it)
};

// The whole drawing into `box`. Draws nothing for an empty code.
void PaintBarCode(TPaintCanvas& canvas, const TRect& box, const TBarcodeSettings& settings, TPaintResult& result);

// The linear symbol of `text` in `rect` (the symbol's own, unturned rectangle), turned by
// the settings' angle about `centre`; captions take their bands off `rect`.
void PaintLinear(TPaintCanvas& canvas, TRect& rect, const TBarcodeSettings& settings, bool withCaptions,
                 TPoint centre, const std::string& text, TPaintResult& result);

// The rows of the symbol in `rect` (its own, unturned rectangle), turned by the settings'
// angle about `centre`. A character the mode cannot take: erCharOutOfSet with its place.
void PaintPDF417(TPaintCanvas& canvas, const TRect& rect, TPoint centre, const TBarcodeSettings& settings,
                 TPaintResult& result);

// One caption above (`upper`) or below the bars; its band comes off `rect`.
void PaintCaption(TPaintCanvas& canvas, TRect& rect, const TBarcodeCaptionSettings& caption, bool upper,
                  TPoint centre, int32_t angle, int32_t span);

// The text of the human-readable line: "PZN - " before a PZN, characters below 32 removed.
std::string LabelText(TTypBarCode kind, const std::string& text);

// `label` with every character of `mask` other than "_" put in its place.
std::string ApplyLabelMask(std::string label, const std::string& mask);

// The font size FontAutoSize gives: trunc(size x 0.9 x span / width), at least 1.
int32_t FittedFontSize(int32_t size, int32_t span, int32_t width);

}  // namespace morvanix

// Canvases that record a drawing as a Windows metafile: the 16-bit format (WMF, with the
// placeable header in front) and the enhanced format (EMF). Both hold filled polygons,
// lines and text in device pixels of a picture `width` x `height` at 96 pixels per inch.
//
// WMF (all little-endian): placeable header of 22 bytes (key 9AC6CDD7h, handle 0, bounds
// as four int16, 96 units per inch, reserved, XOR checksum of the first ten words), the
// 18-byte header (type 1, 9 words, version 0300h, file size in words, object count,
// largest record in words, 0), then records of size (uint32, words), function (uint16)
// and int16 parameters; coordinates appear y before x. The end record is 3 words, 0000h.
// Objects: 0 a null pen, 1 a null brush, 2 the object of the current drawing call.
//
// EMF: records of type (uint32) and size (uint32, bytes, a multiple of 4). The header
// record (type 1) gives the bounds in pixels (inclusive), the frame in 0.01 mm, " EMF",
// version 10000h, the file size, the record count, the handle count, and a reference
// device of 960 x 960 pixels on 254 x 254 mm (also given in micrometres; no pixel format,
// no OpenGL), 108 bytes in all. Drawing objects use handle 1 and the stock
// null pen and brush; text is UTF-16 in EXTTEXTOUTW with one advance per character.
// The end record (type 14) is 20 bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "barcode/paint/paint_canvas.h"

namespace morvanix {

// Measures text for the writers (the caller's font system).
using TTextMeasure = std::function<TTextSize(std::string_view text, const TFontSpec& font)>;

enum class TMetafileFormat : uint8_t { Wmf, Emf };

class TMetafileCanvas : public TPaintCanvas {
 public:
  TMetafileCanvas(TMetafileFormat format, int32_t width, int32_t height, TTextMeasure measure);

  void FillPolygon(const std::vector<TPoint>& points, TColor color, TBrushStyle style) override;
  void DrawLine(TPoint from, TPoint to, const TPenSpec& pen) override;
  TTextSize TextExtent(std::string_view text, const TFontSpec& font) override;
  void DrawText(TPoint at, std::string_view text, const TFontSpec& font, int32_t angle) override;
  void DrawTextBox(const TRect& rect, std::string_view text, const TFontSpec& font, TColor background) override;

  // The finished file. Drawing may go on afterwards.
  std::string Bytes() const;
  // Writes Bytes() to `path`; throws std::runtime_error when the file cannot be written.
  void Save(const std::string& path) const;

 private:
  struct Record {
    uint32_t type;  // WMF function or EMF record type
    std::string params;
  };
  void Add(uint32_t type, std::string params) { records_.push_back({type, std::move(params)}); }
  void SelectAndDelete(uint32_t type, std::string create, bool isPen);
  std::string WmfBytes() const;
  std::string EmfBytes() const;

  TMetafileFormat format_;
  int32_t width_;
  int32_t height_;
  TTextMeasure measure_;
  std::vector<Record> records_;
  TRect bounds_{};
  bool haveBounds_ = false;
};

}  // namespace morvanix

/*
 * Turns drawing calls into a list of metafile records and joins that list into a WMF or EMF file
 * on request. The constructor records the starting state; after it, a call that needs a pen, brush
 * or font creates one, selects it, draws and deletes it, so that the next call can use the same
 * handle. Sizes, counts and the checksum depend on the whole drawing, so WmfBytes and EmfBytes
 * work them out from the stored records, which they leave unchanged.
 */
#include "barcode/paint/metafile_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "engine/os/win1254.h"

namespace morvanix {
namespace {

// WMF functions.
constexpr uint32_t kWmfSetBkMode = 0x0102, kWmfSetTextColor = 0x0209, kWmfSetTextAlign = 0x012E,
                   kWmfSetWindowOrg = 0x020B, kWmfSetWindowExt = 0x020C, kWmfCreatePen = 0x02FA,
                   kWmfCreateBrush = 0x02FC, kWmfCreateFont = 0x02FB, kWmfSelectObject = 0x012D,
                   kWmfDeleteObject = 0x01F0, kWmfPolygon = 0x0324, kWmfMoveTo = 0x0214, kWmfLineTo = 0x0213,
                   kWmfTextOut = 0x0521;
// EMF record types.
constexpr uint32_t kEmfHeader = 1, kEmfPolygon = 3, kEmfEof = 14, kEmfSetBkMode = 18, kEmfSetTextAlign = 22,
                   kEmfSetTextColor = 24, kEmfMoveTo = 27, kEmfSelectObject = 37, kEmfCreatePen = 38,
                   kEmfCreateBrush = 39, kEmfDeleteObject = 40, kEmfLineTo = 54, kEmfCreateFont = 82,
                   kEmfTextOutW = 84;
constexpr uint32_t kEmfNullBrush = 0x80000005, kEmfNullPen = 0x80000008;
constexpr uint8_t kTurkishCharset = 162;

// Keeps only the low 16 bits, in two's complement: -21 goes out as EB FF. A value outside the
// 16-bit range wraps without an error, which limits WMF coordinates and sizes.
void Put16(std::string& out, int32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, int64_t v) {
  Put16(out, static_cast<int32_t>(v & 0xFFFF));
  Put16(out, static_cast<int32_t>((v >> 16) & 0xFFFF));
}
void PutFloat(std::string& out, float f) {
  uint32_t bits;
  static_assert(sizeof bits == sizeof f);
  std::memcpy(&bits, &f, sizeof bits);
  Put32(out, bits);
}

// 0xRRGGBB as a COLORREF (0x00BBGGRR).
uint32_t ColorRef(TColor c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

uint32_t PenStyle(TPenStyle style) {
  switch (style) {
    case TPenStyle::Dash: return 1;
    case TPenStyle::Dot: return 2;
    case TPenStyle::DashDot: return 3;
    case TPenStyle::DashDotDot: return 4;
    case TPenStyle::Clear: return 5;
    default: return 0;
  }
}

// Each byte gives one UTF-16 unit, so the result is as long as the input; DrawText relies on this
// when it writes one advance per byte beside the wide text.
std::u16string Utf16(std::string_view win1254) {
  std::u16string out;
  for (unsigned char c : win1254) out += static_cast<char16_t>(tavrix::Win1254ToUnicode(c));
  return out;
}

// The LOGFONT fields shared by both formats up to the face name; `wide` writes 32-bit
// height to orientation (EMF), else 16-bit (WMF).
void PutLogFontHead(std::string& out, const TFontSpec& font, int32_t angle, bool wide) {
  // A negative LOGFONT height asks for the height of the characters, a positive one for that of
  // the whole cell, which gives smaller letters. 16 points at 96 pixels per inch is 16 x 96 / 72,
  // so -21.
  const int32_t height = -FontPixelHeight(font, 96);
  const int32_t values[] = {height, 0, angle * 10, angle * 10, font.Bold ? 700 : 400};
  for (int32_t v : values) wide ? Put32(out, v) : Put16(out, v);
  out += static_cast<char>(font.Italic);
  out += static_cast<char>(font.Underline);
  out += static_cast<char>(font.StrikeOut);
  out += static_cast<char>(kTurkishCharset);
  out += static_cast<char>(7);  // TrueType only
  out += static_cast<char>(0);
  out += static_cast<char>(2);  // proof quality
  out += static_cast<char>(2);  // variable pitch
}

void PutRectL(std::string& out, const TRect& r) {
  Put32(out, r.Left);
  Put32(out, r.Top);
  Put32(out, r.Right);
  Put32(out, r.Bottom);
}

}  // namespace

// Records the state the drawing calls count on: a null pen so that polygons get no outline, a
// transparent background, and text placed by its top-left corner. In WMF a new object takes the
// lowest free slot, so the pen must be created before the brush to get 0 and 1.
TMetafileCanvas::TMetafileCanvas(TMetafileFormat format, int32_t width, int32_t height, TTextMeasure measure)
    : format_(format), width_(width), height_(height), measure_(std::move(measure)) {
  std::string p;
  if (format_ == TMetafileFormat::Wmf) {
    Put16(p, 0);
    Put16(p, 0);
    Add(kWmfSetWindowOrg, p);
    p.clear();
    Put16(p, height_);
    Put16(p, width_);
    Add(kWmfSetWindowExt, p);
    p.clear();
    Put16(p, PenStyle(TPenStyle::Clear));
    Put16(p, 0);
    Put16(p, 0);
    Put32(p, 0);
    Add(kWmfCreatePen, p);  // object 0
    p.clear();
    Put16(p, 1);  // BS_NULL
    Put32(p, 0);
    Put16(p, 0);
    Add(kWmfCreateBrush, p);  // object 1
    p.clear();
    Put16(p, 0);
    Add(kWmfSelectObject, p);
    p.clear();
    Put16(p, 1);
    Add(kWmfSelectObject, p);
    p.clear();
    Put16(p, 1);
    Put16(p, 0);
    Add(kWmfSetBkMode, p);
    p.clear();
    Put16(p, 0);  // TA_LEFT | TA_TOP
    Add(kWmfSetTextAlign, p);
  } else {
    Put32(p, 1);
    Add(kEmfSetBkMode, p);
    p.clear();
    Put32(p, 0);
    Add(kEmfSetTextAlign, p);
    p.clear();
    Put32(p, kEmfNullPen);
    Add(kEmfSelectObject, p);
  }
}

// Records the creation of an object and its selection; the caller adds the delete record after
// drawing. An EMF create record starts with the handle it fills, here 1, while a WMF one names no
// slot and gets 2 because 0 and 1 are taken.
void TMetafileCanvas::SelectAndDelete(uint32_t type, std::string create, bool isPen) {
  std::string p;
  if (format_ == TMetafileFormat::Wmf) {
    Add(type, std::move(create));
    Put16(p, 2);
    Add(kWmfSelectObject, p);
  } else {
    Put32(p, 1);
    Add(type, p + create);
    Add(kEmfSelectObject, p);
  }
  (void)isPen;
}

// Needs the null pen selected, as the constructor and DrawLine leave it. An empty list must return
// early because the box below starts from points[0].
void TMetafileCanvas::FillPolygon(const std::vector<TPoint>& points, TColor color, TBrushStyle style) {
  if (points.empty()) return;
  const bool wmf = format_ == TMetafileFormat::Wmf;
  std::string brush;
  const uint32_t brushStyle = style == TBrushStyle::Solid ? 0 : 2;  // BS_SOLID, BS_HATCHED
  const uint32_t hatch = style == TBrushStyle::Solid ? 0 : 5;       // HS_DIAGCROSS
  if (wmf) {
    Put16(brush, static_cast<int32_t>(brushStyle));
    Put32(brush, ColorRef(color));
    Put16(brush, static_cast<int32_t>(hatch));
  } else {
    Put32(brush, brushStyle);
    Put32(brush, ColorRef(color));
    Put32(brush, hatch);
  }
  SelectAndDelete(wmf ? kWmfCreateBrush : kEmfCreateBrush, brush, false);

  TRect box{points[0].X, points[0].Y, points[0].X, points[0].Y};
  for (const TPoint& pt : points) {
    box = {std::min(box.Left, pt.X), std::min(box.Top, pt.Y), std::max(box.Right, pt.X), std::max(box.Bottom, pt.Y)};
  }
  bounds_ = haveBounds_ ? TRect{std::min(bounds_.Left, box.Left), std::min(bounds_.Top, box.Top),
                                std::max(bounds_.Right, box.Right), std::max(bounds_.Bottom, box.Bottom)}
                        : box;
  haveBounds_ = true;
  std::string p;
  if (wmf) {
    Put16(p, static_cast<int32_t>(points.size()));
    // Polygon points are an array of x, y pairs, so x goes first here, unlike in the parameters of
    // MoveTo and LineTo.
    for (const TPoint& pt : points) {
      Put16(p, pt.X);
      Put16(p, pt.Y);
    }
    Add(kWmfPolygon, p);
  } else {
    PutRectL(p, {box.Left, box.Top, box.Right - 1, box.Bottom - 1});
    Put32(p, static_cast<int64_t>(points.size()));
    for (const TPoint& pt : points) {
      Put32(p, pt.X);
      Put32(p, pt.Y);
    }
    Add(kEmfPolygon, p);
  }
  p.clear();
  // The null brush is selected again before the delete, since GDI does not free a brush that is
  // still selected. This releases slot 2 or handle 1 for the next drawing call.
  if (wmf) {
    Put16(p, 1);
    Add(kWmfSelectObject, p);
    p.clear();
    Put16(p, 2);
    Add(kWmfDeleteObject, p);
  } else {
    Put32(p, kEmfNullBrush);
    Add(kEmfSelectObject, p);
    p.clear();
    Put32(p, 1);
    Add(kEmfDeleteObject, p);
  }
}

// Puts the null pen back after the line; without that the next polygon would be outlined with this
// pen.
void TMetafileCanvas::DrawLine(TPoint from, TPoint to, const TPenSpec& pen) {
  const bool wmf = format_ == TMetafileFormat::Wmf;
  std::string create;
  if (wmf) {
    Put16(create, static_cast<int32_t>(PenStyle(pen.Style)));
    Put16(create, pen.Width);
    Put16(create, 0);
    Put32(create, ColorRef(pen.Color));
  } else {
    Put32(create, PenStyle(pen.Style));
    Put32(create, pen.Width);
    Put32(create, 0);
    Put32(create, ColorRef(pen.Color));
  }
  SelectAndDelete(wmf ? kWmfCreatePen : kEmfCreatePen, create, true);
  std::string p;
  if (wmf) {
    Put16(p, from.Y);
    Put16(p, from.X);
    Add(kWmfMoveTo, p);
    p.clear();
    Put16(p, to.Y);
    Put16(p, to.X);
    Add(kWmfLineTo, p);
    p.clear();
    Put16(p, 0);
    Add(kWmfSelectObject, p);
    p.clear();
    Put16(p, 2);
    Add(kWmfDeleteObject, p);
  } else {
    Put32(p, from.X);
    Put32(p, from.Y);
    Add(kEmfMoveTo, p);
    p.clear();
    Put32(p, to.X);
    Put32(p, to.Y);
    Add(kEmfLineTo, p);
    p.clear();
    Put32(p, kEmfNullPen);
    Add(kEmfSelectObject, p);
    p.clear();
    Put32(p, 1);
    Add(kEmfDeleteObject, p);
  }
}

TTextSize TMetafileCanvas::TextExtent(std::string_view text, const TFontSpec& font) { return measure_(text, font); }

// Colour and font come before the text because they apply to the text records that follow them.
// The turn lies in the font's own angle, so the position is written unturned.
void TMetafileCanvas::DrawText(TPoint at, std::string_view text, const TFontSpec& font, int32_t angle) {
  if (text.empty()) return;
  const bool wmf = format_ == TMetafileFormat::Wmf;
  std::string p;
  if (wmf) {
    Put32(p, ColorRef(font.Color));
    Add(kWmfSetTextColor, p);
  } else {
    Put32(p, ColorRef(font.Color));
    Add(kEmfSetTextColor, p);
  }
  std::string create;
  PutLogFontHead(create, font, angle, !wmf);
  if (wmf) {
    // A face name holds at most 31 characters and a closing zero. WMF records are counted in
    // 16-bit words, so a name of six letters, seven bytes with its zero, gets one more.
    std::string face = font.Name.substr(0, 31);
    face += '\0';
    if (face.size() % 2) face += '\0';
    create += face;
  } else {
    const std::u16string face = Utf16(font.Name.substr(0, 31));
    for (size_t i = 0; i < 32; ++i) Put16(create, i < face.size() ? face[i] : 0);
  }
  SelectAndDelete(wmf ? kWmfCreateFont : kEmfCreateFont, create, false);

  p.clear();
  if (wmf) {
    Put16(p, static_cast<int32_t>(text.size()));
    std::string bytes(text);
    if (bytes.size() % 2) bytes += '\0';
    p += bytes;
    Put16(p, at.Y);
    Put16(p, at.X);
    Add(kWmfTextOut, p);
    p.clear();
    Put16(p, 2);
    Add(kWmfDeleteObject, p);
    return;
  }
  const std::u16string wide = Utf16(text);
  const TTextSize size = measure_(text, font);
  PutRectL(p, {at.X, at.Y, at.X + size.Width, at.Y + size.Height});
  Put32(p, 1);  // GM_COMPATIBLE
  PutFloat(p, 0);
  PutFloat(p, 0);
  // EmrText: reference, chars, offString, options, rectangle, offDx; offsets count from
  // the record's start (8 bytes of type and size before these parameters).
  const uint32_t stringOffset = 8 + 16 + 12 + 40;
  // Rounded up to a multiple of 4 so that the advances start aligned: 5 characters take 10 bytes,
  // here 12. The zero unit added below for an odd length must agree with this, or the advance
  // offset would be wrong.
  const uint32_t stringBytes = static_cast<uint32_t>((wide.size() * 2 + 3) / 4 * 4);
  Put32(p, at.X);
  Put32(p, at.Y);
  Put32(p, static_cast<int64_t>(wide.size()));
  Put32(p, stringOffset);
  Put32(p, 0);
  PutRectL(p, {0, 0, -1, -1});
  Put32(p, stringOffset + stringBytes);
  for (char16_t c : wide) Put16(p, c);
  if (wide.size() % 2) Put16(p, 0);
  int32_t before = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Measures ever longer beginnings of the text and takes the differences: widths 7, 12 and 20
    // give advances 7, 5 and 8. Their sum is the width of the whole text, so rounding errors do
    // not pile up along the line.
    const int32_t upTo = measure_(text.substr(0, i + 1), font).Width;
    Put32(p, upTo - before);
    before = upTo;
  }
  Add(kEmfTextOutW, p);
  p.clear();
  Put32(p, 1);
  Add(kEmfDeleteObject, p);
}

void TMetafileCanvas::DrawTextBox(const TRect& rect, std::string_view text, const TFontSpec& font, TColor background) {
  // The fill comes first because later records paint over earlier ones.
  FillPolygon(RotatedRect(rect, {0, 0}, 0), background, TBrushStyle::Solid);
  const TTextSize size = measure_(text, font);
  DrawText({rect.Left + (rect.Width() - size.Width) / 2, rect.Top + (rect.Height() - size.Height) / 2}, text, font, 0);
}

std::string TMetafileCanvas::Bytes() const {
  return format_ == TMetafileFormat::Wmf ? WmfBytes() : EmfBytes();
}

std::string TMetafileCanvas::WmfBytes() const {
  std::string body;
  uint32_t largest = 3;
  for (const Record& r : records_) {
    // Size and function take 3 words, so two parameter words make 5. The halving needs an even
    // number of bytes, which DrawText ensures by padding names and texts.
    const uint32_t words = 3 + static_cast<uint32_t>(r.params.size() / 2);
    largest = std::max(largest, words);
    Put32(body, words);
    Put16(body, static_cast<int32_t>(r.type));
    body += r.params;
  }
  Put32(body, 3);
  Put16(body, 0);

  std::string placeable;
  Put32(placeable, 0x9AC6CDD7);
  Put16(placeable, 0);
  Put16(placeable, 0);
  Put16(placeable, 0);
  Put16(placeable, width_);
  Put16(placeable, height_);
  Put16(placeable, 96);
  Put32(placeable, 0);
  uint16_t checksum = 0;
  for (size_t i = 0; i < 20; i += 2) {
    // The casts to uint8_t keep a signed char from spreading its sign: 0xCD would otherwise set
    // all the high bits of the word.
    checksum ^= static_cast<uint16_t>(static_cast<uint8_t>(placeable[i]) | (static_cast<uint8_t>(placeable[i + 1]) << 8));
  }
  Put16(placeable, checksum);

  std::string header;
  Put16(header, 1);
  Put16(header, 9);
  Put16(header, 0x0300);
  // Counts the 18-byte header and the records, but not the placeable header, which stands outside
  // the metafile proper.
  Put32(header, static_cast<int64_t>((18 + body.size()) / 2));
  Put16(header, 3);
  Put32(header, largest);
  Put16(header, 0);
  return placeable + header + body;
}

std::string TMetafileCanvas::EmfBytes() const {
  std::string body;
  for (const Record& r : records_) {
    std::string params = r.params;
    while (params.size() % 4) params += '\0';
    Put32(body, r.type);
    Put32(body, static_cast<int64_t>(8 + params.size()));
    body += params;
  }
  // The end record has no palette entries and repeats its own size as its last field, so a reader
  // can find its start from the end of the file.
  std::string eof;
  Put32(eof, kEmfEof);
  Put32(eof, 20);
  Put32(eof, 0);
  Put32(eof, 16);
  Put32(eof, 20);

  // The header with both extensions (pixel format, micrometres), 108 bytes: converters
  // check the record against that size and report the 88-byte form as corrupt.
  constexpr uint32_t kHeaderSize = 108;
  std::string header;
  Put32(header, kEmfHeader);
  Put32(header, kHeaderSize);
  // Turns exclusive right and bottom edges into inclusive ones; with no polygon the rectangle is
  // empty, its right less than its left.
  const TRect bounds = haveBounds_ ? TRect{bounds_.Left, bounds_.Top, bounds_.Right - 1, bounds_.Bottom - 1}
                                   : TRect{0, 0, -1, -1};
  PutRectL(header, bounds);
  // Frame in 0.01 mm at 96 pixels per inch.
  PutRectL(header, {0, 0, static_cast<int32_t>(width_ * 2540 / 96) - 1, static_cast<int32_t>(height_ * 2540 / 96) - 1});
  Put32(header, 0x464D4520);
  Put32(header, 0x10000);
  Put32(header, static_cast<int64_t>(kHeaderSize + body.size() + eof.size()));
  Put32(header, static_cast<int64_t>(records_.size() + 2));
  // Handle 0 is reserved in EMF, so the one handle in use makes a count of 2.
  Put16(header, 2);
  Put16(header, 0);
  Put32(header, 0);
  Put32(header, 0);
  Put32(header, 0);
  // 960 pixels on 254 mm are 96 pixels per inch, the scale of the frame above; changing one
  // without the other would resize the picture.
  Put32(header, 960);
  Put32(header, 960);
  Put32(header, 254);
  Put32(header, 254);
  Put32(header, 0);  // no pixel format
  Put32(header, 0);
  Put32(header, 0);  // no OpenGL records
  Put32(header, 254000);
  Put32(header, 254000);
  return header + body + eof;
}

// Binary mode keeps Windows from writing a byte of value 10 as two. A failed open leaves the
// stream in error and the write without effect, so the test after it catches that too.
void TMetafileCanvas::Save(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string bytes = Bytes();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace morvanix

// TEan: the widget that holds one barcode (text, kind, every drawing option), paints
// itself, exports its picture (BMP, WMF, EMF), writes the HTML list of kinds and prints
// series of labels. The drawing rules live in barcode/paint; this class adds the
// properties' side effects and the Qt devices. Use on the GUI thread only.
#pragma once

#include <QPainter>
#include <QPrinter>
#include <QWidget>
#include <functional>
#include <string>

#include "barcode/paint/barcode_painter.h"

namespace morvanix {

class TEan : public QWidget {
  Q_OBJECT

 public:
  explicit TEan(QWidget* parent = nullptr);

  const TBarcodeSettings& Settings() const { return settings_; }

  // BarCode: stored normalized; the upper auto caption follows; ChangeBarCode.
  const std::string& BarCode() const { return settings_.BarCode; }
  void SetBarCode(const std::string& code);
  // TypBarCode: the kind's sample becomes the code, AutoCaption follows the kind, the
  // width grows to PDF417Width; ChangeBarCode, then ChangeTypCode. May raise EPdf417Error.
  TTypBarCode TypBarCode() const { return settings_.TypBarCode; }
  void SetTypBarCode(TTypBarCode kind);
  int32_t Angle() const { return settings_.Angle; }
  void SetAngle(int32_t angle);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  void SetCaption(const TBarcodeCaptionSettings& caption);
  void SetCaptionBottom(const TBarcodeCaptionSettings& caption);
  // Every other drawing option (colours, labels, guards, security, fonts, mask, lines,
  // PDF417 settings): `change` edits a copy; a real change repaints.
  void ChangeSettings(const std::function<void(TBarcodeSettings&)>& change);

  bool AutoInc = false;
  int32_t AutoIncFrom = 0;
  int32_t AutoIncTo = 0;
  bool DisableEditor = false;
  std::string FirstBarCode;

  TLastPaintError LastPaintError() const { return last_.Error.LastPaintError; }
  std::string LastPaintErrorText() const { return morvanix::LastPaintErrorText(last_.Error); }
  const std::string& PixelString() const { return last_.Pixels; }

  // The symbol's width in modules as PDF417 with this control's settings: the minimum width.
  int32_t PDF417Width() const;
  // The next code of the series; the code stays when the kind refuses it.
  void IncrementBarCode();
  bool LabelMaskFree(int32_t position) const;
  // Copies the other control's options (not AutoCheckDigit, PDF417, font, size, position).
  void Assign(const TEan& source);

  // What drawing the code into a box of `size` pixels at `pixelsPerInch` would report,
  // without drawing (LastPaintError keeps its value). An empty code is erEmptyCode.
  TPaintErrorInfo PaintErrorAt(const QSize& size, int32_t pixelsPerInch) const;

  // Draws into `box` on any painter; the printer form leaves out the error hatch.
  void PaintOnCanvas(QPainter& painter, const QRect& box);
  void PaintOnPrinter(QPainter& painter, const QRect& box);

  // Pictures of the control's size. Names are UTF-8 paths. False when nothing was written
  // (unknown extension, no name chosen). Throws std::runtime_error when writing fails.
  bool SaveToFile(QString fileName);
  bool SaveAsBitmap(QString fileName);
  bool SaveAsWmf(QString fileName);
  bool SaveAsEmf(QString fileName);
  // Enhanced when the extension is .emf, else 16-bit; without a name onto the clipboard.
  bool SaveAsMetafile(const QString& fileName);
  bool SaveAsGif(const QString& fileName);
  // The metafile of a picture `picture` pixels large with the barcode drawn into `box`; the
  // page outside the box is white.
  std::string MetafileBytes(bool enhanced, const QRect& box, const QSize& picture);
  // The HTML list of all kinds with one picture each (kind 0 .bmp, 1 .wmf, 2 .emf, 3 .jpg, 4 .gif).
  void SaveTypesAsHtml(const QString& fileName, int pictureKind);
  // `count` labels in millimetre geometry on `printer` (a QPrinter, a QPdfWriter); the code
  // steps when `series` is on and is restored afterwards.
  void PrintLabels(QPagedPaintDevice& printer, bool series, int count, double labelWidth, double labelHeight,
                   double left, double top, double rightMargin, double bottomMargin, double horzGap, double vertGap);

  // Where the file dialog and messages go (tests replace them).
  std::function<QString(const QString& filter, const QString& extension)> AskSaveFileName;
  std::function<void(const QString& text)> ShowMessage;

 signals:
  void ChangeBarCode();
  void ChangeTypCode();
  void Painted(const QRect& rect, const QString& barCode);
  // A double click asks for the barcode editor with this page (empty: the first).
  void EditorRequested(const QString& pageName);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void Paint(QPainter& painter, const QRect& box, bool printer);
  void UpdateAutoCaption();
  void GrowToPDF417Width();

  TBarcodeSettings settings_;
  TPaintResult last_;
  bool autoSize_ = true;
};

}  // namespace morvanix

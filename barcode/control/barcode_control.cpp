/*
 * Keeps one settings record and turns changes to it into normalized values, caption updates,
 * repaints and signals. The code, kind and angle setters compare with the stored value first, so
 * repeating one stays silent. Drawing on the widget, a given painter or a printer goes through one
 * private routine that also records the last result. The error probe runs the same drawing rules
 * on a measuring canvas with its own result, so that record is left alone.
 */
#include "barcode/control/barcode_control.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <algorithm>

#include "barcode/control/qt_paint_canvas.h"
#include "barcode/encoder/barcode_encoder.h"
#include "barcode/paint/barcode_increment.h"

namespace morvanix {

TEan::TEan(QWidget* parent) : QWidget(parent) {
  TPaintErrorInfo error;
  const TModuleString modules = EncodeBarCode(settings_.TypBarCode, settings_.BarCode, {}, error);
  // This is just a starting width: an EAN-13 symbol has 95 modules, and the next call widens the
  // control to the PDF417 minimum.
  resize(modules.Length() + 20, 80);
  GrowToPDF417Width();
}

void TEan::GrowToPDF417Width() {
  const int32_t minimum = PDF417Width();
  if (width() < minimum) resize(minimum, height());
}

int32_t TEan::PDF417Width() const { return PDF417ModuleWidth(settings_.BarCode, settings_.PDF417); }

void TEan::SetBarCode(const std::string& code) {
  const std::string stored = NormalizeBarCode(settings_.TypBarCode, code);
  // Compares normalized forms, so input that differs only in what normalization removes neither
  // repaints nor emits.
  if (stored == settings_.BarCode) return;
  settings_.BarCode = stored;
  UpdateAutoCaption();
  update();
  emit ChangeBarCode();
}

void TEan::SetTypBarCode(TTypBarCode kind) {
  if (kind == settings_.TypBarCode) return;
  settings_.TypBarCode = kind;
  const TBarCodeInfo info = BarCodeInfo(kind);
  // The kind must be stored before this call, because SetBarCode normalizes by it.
  SetBarCode(info.Sample);
  settings_.Caption.AutoCaption = info.CaptionAuto;
  // SetBarCode ran with the previous kind's AutoCaption, so the caption is worked out again under
  // the new flag.
  UpdateAutoCaption();
  GrowToPDF417Width();
  emit ChangeTypCode();
  update();
}

void TEan::UpdateAutoCaption() {
  TBarcodeCaptionSettings& caption = settings_.Caption;
  if (!caption.AutoCaption) return;
  const TTypBarCode kind = settings_.TypBarCode;
  if (kind == bcISBN || kind == bcISSN || kind == bcISMN) {
    const char* prefix = kind == bcISBN ? "ISBN " : kind == bcISSN ? "ISSN " : "ISMN ";
    // The first 13 characters leave out a supplement: "9771210107001 12" as an ISSN gives "ISSN
    // 9771210107001".
    caption.Text = prefix + settings_.BarCode.substr(0, 13);
  }
  caption.Visible = !caption.Text.empty();
  update();
}

void TEan::SetAngle(int32_t angle) {
  const int32_t stored = NormalizeAngle(angle);
  if (stored == settings_.Angle) return;
  settings_.Angle = stored;
  update();
}

void TEan::SetAutoSize(bool on) {
  if (on == autoSize_) return;
  autoSize_ = on;
  if (on) GrowToPDF417Width();
}

void TEan::SetCaption(const TBarcodeCaptionSettings& caption) {
  const bool autoChanged = caption.AutoCaption != settings_.Caption.AutoCaption;
  settings_.Caption = caption;
  if (autoChanged) UpdateAutoCaption();
  update();
}

void TEan::SetCaptionBottom(const TBarcodeCaptionSettings& caption) {
  settings_.CaptionBottom = caption;
  update();
}

void TEan::ChangeSettings(const std::function<void(TBarcodeSettings&)>& change) {
  TBarcodeSettings edited = settings_;
  change(edited);
  // Kind, code and angle first, through their setters and with the old PDF417 settings
  // (a kind's sample is measured with them); then the rest.
  const bool kindChanged = edited.TypBarCode != settings_.TypBarCode;
  SetTypBarCode(edited.TypBarCode);
  SetBarCode(edited.BarCode);
  SetAngle(edited.Angle);
  // The setters may have stored a normalized form, such as 90 for an angle of 135. It is copied
  // back here, or the assignment below would bring the raw value in.
  edited.BarCode = settings_.BarCode;
  edited.Angle = settings_.Angle;
  if (kindChanged) edited.Caption = settings_.Caption;  // the new kind's auto caption
  settings_ = edited;
  update();
}

void TEan::IncrementBarCode() {
  if (const auto next = morvanix::IncrementBarCode(settings_.TypBarCode, settings_.BarCode, AutoIncFrom, AutoIncTo)) {
    SetBarCode(*next);
  }
}

bool TEan::LabelMaskFree(int32_t position) const {
  const std::string& mask = settings_.LabelMask;
  // Positions count from 1 and those outside the mask are free: with "__X", 3 is taken while 1, 2
  // and 4 are free. Testing for less than 1 first keeps the cast from wrapping.
  return position < 1 || static_cast<size_t>(position) > mask.size() || mask[static_cast<size_t>(position - 1)] == '_';
}

void TEan::Assign(const TEan& source) {
  if (&source == this) return;
  const TBarcodeSettings& s = source.settings_;
  const TFontSpec font = settings_.Font;
  const TPdf417PaintSettings pdf = settings_.PDF417;
  const bool autoCheck = settings_.AutoCheckDigit;
  // Copies the whole record and then puts the three kept values back, so a new settings field is
  // copied by default. The setters are bypassed: no signals, no growth.
  settings_ = s;
  settings_.Font = font;
  settings_.PDF417 = pdf;
  settings_.AutoCheckDigit = autoCheck;
  AutoInc = source.AutoInc;
  AutoIncFrom = source.AutoIncFrom;
  AutoIncTo = source.AutoIncTo;
  FirstBarCode = source.FirstBarCode;
  DisableEditor = source.DisableEditor;
  autoSize_ = source.autoSize_;
  update();
}

void TEan::Paint(QPainter& painter, const QRect& box, bool printer) {
  TQtPaintCanvas canvas(painter, printer);
  // TRect's far edges are exclusive, while QRect::right() is left + width - 1, hence the sums: a
  // box at 0 that is 100 wide ends at 100.
  const TRect rect{box.left(), box.top(), box.left() + box.width(), box.top() + box.height()};
  const QFont saved = painter.font();
  PaintBarCode(canvas, rect, settings_, last_);
  painter.setFont(saved);
  if (!settings_.BarCode.empty()) emit Painted(box, ToQString(settings_.BarCode));
}

TPaintErrorInfo TEan::PaintErrorAt(const QSize& size, int32_t pixelsPerInch) const {
  if (settings_.BarCode.empty()) return {erEmptyCode};
  TMeasuringCanvas canvas(pixelsPerInch);
  TPaintResult result;
  PaintBarCode(canvas, {0, 0, size.width(), size.height()}, settings_, result);
  return result.Error;
}

void TEan::PaintOnCanvas(QPainter& painter, const QRect& box) { Paint(painter, box, false); }

void TEan::PaintOnPrinter(QPainter& painter, const QRect& box) { Paint(painter, box, true); }

void TEan::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Paint(painter, rect(), false);
}

void TEan::mouseDoubleClickEvent(QMouseEvent* event) {
  if (DisableEditor) {
    QWidget::mouseDoubleClickEvent(event);
    return;
  }
  emit EditorRequested(QString());
}

}  // namespace morvanix

/*
 * Turns a printer's page description into a label grid, paints the barcode control into the cells
 * of that grid on paper, and paints the same grid into a picture. A TEtiketrec carries the state
 * between the steps: ComputeSheetLayout fills in page size, resolution and PerPage, which
 * checking, printing and preview then read, so a change of printer or paper has to be followed by
 * ComputeSheetLayout. Those three take the inner spaces off in a copy of the record, so the
 * caller's record must still hold the full label sizes.
 */
#include "barcode/app/sheet_printing.h"

#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPrinterInfo>
#include <exception>
#include <stdexcept>

#include "barcode/control/barcode_control.h"
#include "barcode/labels/label_templates.h"

namespace morvanix {
namespace {

// Right and Bottom are taken as edges just outside the rectangle: Left 10 and Right 50 give a
// width of 40, for which QRect::right() would answer 49.
QRect ToQRect(const TPixelRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }

}  // namespace

void SetUpLabelControl(TEan& control) {
  TBarcodeCaptionSettings caption = control.Settings().Caption;
  caption.AutoSize = false;
  control.SetCaption(caption);
  TBarcodeCaptionSettings bottom = control.Settings().CaptionBottom;
  bottom.AutoSize = false;
  control.SetCaptionBottom(bottom);
}

void MakePdfPrinter(QPrinter& printer, const QString& fileName) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(fileName);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);
  // With a full page the origin is the paper's corner, so ComputeSheetLayout measures against the
  // whole sheet and both offsets come out as 0.
  printer.setFullPage(true);
  printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

QString PrinterDisplayName(const QPrinter& printer) {
  if (printer.outputFormat() == QPrinter::PdfFormat) {
    const QString file = printer.outputFileName();
    return file.isEmpty() ? QString("PDF dosyası") : "PDF dosyası: " + QFileInfo(file).fileName();
  }
  return printer.printerName();
}

void ComputeSheetLayout(QPrinter& printer, TEtiketrec& rec) {
  // Cleared before anything can fail, so that the PerPage worked out after the catch does not use
  // the counts of an earlier printer.
  rec.Rows = rec.Columns = 0;
  try {
    const bool pdf = printer.outputFormat() == QPrinter::PdfFormat;
    // A PDF writer is exempt because it needs no system printer behind it. The exceptions thrown
    // in this block end in the catch below and do not reach the caller.
    if (!pdf && (!printer.isValid() || printer.printerName().isEmpty()))
      throw std::runtime_error("no printer");
    rec.PrinterName = PrinterDisplayName(printer).toStdString();
    rec.ResX = rec.ResY = printer.resolution();
    if (rec.ResX <= 0) throw std::runtime_error("no resolution");
    const QPageLayout layout = printer.pageLayout();
    const QRectF paper = layout.fullRect(QPageLayout::Millimeter);
    if (paper.width() <= 0 || paper.height() <= 0) throw std::runtime_error("no page size");
    rec.PageWidth = paper.width();
    rec.PageHeight = paper.height();
    // Device coordinates start at the paper's corner on a full page, else at the printable
    // area's corner.
    const QRectF printable = printer.fullPage() ? paper : layout.paintRect(QPageLayout::Millimeter);
    rec.OffsetLeft = printable.left() - paper.left();
    rec.OffsetTop = printable.top() - paper.top();
    // Comes last because the counting needs the page size set above.
    CountLabels(rec);
  } catch (const std::exception&) {
    rec.PrinterName = kUnknownPrinter;
  }
  // Outside the try, so PerPage matches Columns and Rows after a failure too.
  rec.PerPage = LabelsPerPage(rec.Columns, rec.Rows);
}

bool SetTemplatePaper(QPrinter& printer, int widthMm, int heightMm) {
  const std::string paper = PaperName(widthMm, heightMm);
  bool ok = true;
  // A size that PaperName calls neither A4 nor A5 leaves the printer's page size as it is and does
  // not count as a refusal.
  if (paper == "A4") ok = printer.setPageSize(QPageSize(QPageSize::A4));
  else if (paper == "A5") ok = printer.setPageSize(QPageSize(QPageSize::A5));
  const auto orientation = IsLandscape(widthMm, heightMm) ? QPageLayout::Landscape : QPageLayout::Portrait;
  // The setter stands to the left of && so that the orientation is set even when the paper size
  // was refused. For 297 x 210 this asks for A4, then landscape.
  ok = printer.setPageOrientation(orientation) && ok;
  return ok;
}

TSheetCheck CheckBarcodeFits(const TEan& control, const TEtiketrec& rec) {
  if (rec.ResX <= 0 || rec.ResY <= 0) return TSheetCheck::Ok;  // no printer: the start check refuses
  const TPixelRect r = PrintLabelRect(ApplyInnerSpace(rec), 0);
  // Place 0 stands for the whole sheet. Errors other than the two size errors give Ok here, since
  // this check judges room and not the code itself.
  const TPaintErrorInfo error = control.PaintErrorAt(QSize(r.Right - r.Left, r.Bottom - r.Top), rec.ResY);
  return error.LastPaintError == erSmallPaintBox || error.LastPaintError == erOutOfSecurityBox
             ? TSheetCheck::BarcodeTooBig
             : TSheetCheck::Ok;
}

void PrintSheet(QPrinter& printer, TEan& control, const TEtiketrec& rec, int start,
                const std::function<void(int)>& progress) {
  // With 27 places a page, start 26 and count 2 give place 26 on the first page and place 0 on the
  // second.
  const std::vector<TLabelPlace> places = PlanLabels(start, rec.Count, rec.PerPage);
  const TEtiketrec adjusted = ApplyInnerSpace(rec);
  // The file name is kept before painting starts, because both failure paths below need it to
  // delete the unfinished file.
  const QString pdf = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
  printer.setDocName(kProgramTitle);
  QPainter painter;
  if (!painter.begin(&printer)) throw std::runtime_error("Yazdırma işi başlatılamadı.");
  try {
    int page = 0;
    int done = 0;
    for (const TLabelPlace& place : places) {
      // begin() has already opened page 0, so newPage() is called just when the planned page
      // number changes; calling it for the first label would leave a blank sheet in front.
      if (place.Page != page) {
        if (!printer.newPage()) throw std::runtime_error("Yeni sayfa başlatılamadı.");
        page = place.Page;
      }
      control.PaintOnPrinter(painter, ToQRect(PrintLabelRect(adjusted, place.Position)));
      // The printer's canvas shows no error: a label that was not drawn stops the run.
      if (control.LastPaintError() != erOK) {
        const bool small = control.LastPaintError() == erSmallPaintBox || control.LastPaintError() == erOutOfSecurityBox;
        throw std::runtime_error(std::to_string(done + 1) + ". etiket çizilemedi: " +
                                 (small ? "barkod etikete sığmıyor." : "barkod hatalı."));
      }
      if (progress) progress(++done);
    }
  } catch (...) {
    // The painter is ended before the removal, so that the PDF is no longer being written when it
    // is deleted. The exception then goes on to the caller unchanged.
    painter.end();
    if (!pdf.isEmpty()) QFile::remove(pdf);
    throw;
  }
  if (!painter.end()) {
    if (!pdf.isEmpty()) QFile::remove(pdf);
    throw std::runtime_error("Yazdırma işi bitirilemedi.");
  }
}

QImage RenderPreview(TEan& control, const TEtiketrec& rec, const std::function<void(int)>& progress) {
  const TEtiketrec adjusted = ApplyInnerSpace(rec);
  // At least one pixel a side, because a page size of 0 would give a null image that cannot be
  // painted on.
  QImage picture(std::max(1, PreviewPixels(rec.PageWidth)), std::max(1, PreviewPixels(rec.PageHeight)),
                 QImage::Format_RGB32);
  // A new QImage has uninitialised pixels, so the gaps between labels would show garbage without
  // this.
  picture.fill(Qt::white);
  QPainter painter(&picture);
  try {
    // Runs over PerPage and not rec.Count: the preview shows a full sheet even when one label is
    // to be printed.
    for (int position = 0; position < rec.PerPage; ++position) {
      control.PaintOnCanvas(painter, ToQRect(PreviewLabelRect(adjusted, position)));
      if (progress) progress(position + 1);
    }
  } catch (const std::exception&) {
    // What was drawn is shown.
  }
  return picture;
}

}  // namespace morvanix

// Pictures, the HTML list of kinds and label printing of TEan.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPdfWriter>
#include <QPrinter>
#include <QTextStream>
#include <cmath>
#include <stdexcept>

#include "barcode/control/barcode_control.h"
#include "barcode/control/qt_paint_canvas.h"
#include "barcode/paint/metafile_writer.h"

namespace morvanix {
namespace {

// The hook, when set, replaces the dialog. A cancelled dialog gives an empty string, which the
// callers take as "write nothing".
QString Ask(const TEan& control, const QString& filter, const QString& extension) {
  if (control.AskSaveFileName) return control.AskSaveFileName(filter, extension);
  QFileDialog dialog(nullptr);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(filter);
  dialog.setDefaultSuffix(extension);
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

void WriteFile(const QString& name, const std::string& bytes) {
  QFile file(name);
  // A short write counts as a failure just like a file that does not open, so a truncated picture
  // is reported by the exception.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
    throw std::runtime_error("cannot write " + name.toStdString());
  }
}

// Converts from the code page first and escapes afterwards, so a "<" or "&" in a kind's name or
// description cannot break the markup.
QString Escaped(const std::string& win1254) { return ToQString(win1254).toHtmlEscaped(); }

}  // namespace

bool TEan::SaveToFile(QString fileName) {
  if (fileName.isEmpty()) {
    fileName = Ask(*this, "Bitmap file (*.bmp);;Windows metafile (*.wmf);;Enhanced metafile (*.emf);;GIF file (*.gif)",
                   "bmp");
  }
  if (fileName.isEmpty()) return false;
  // Upper case makes the comparison ignore case, and suffix() takes what follows the last dot:
  // "a.b.wmf" gives ".WMF".
  const QString extension = "." + QFileInfo(fileName).suffix().toUpper();
  if (extension == ".BMP") return SaveAsBitmap(fileName);
  if (extension == ".WMF") return SaveAsWmf(fileName);
  if (extension == ".EMF") return SaveAsEmf(fileName);
  if (extension == ".GIF") return SaveAsGif(fileName);
  return false;
}

bool TEan::SaveAsBitmap(QString fileName) {
  if (fileName.isEmpty()) fileName = Ask(*this, "Bitmap file (*.bmp)", "bmp");
  if (fileName.isEmpty()) return false;
  QImage image(width(), height(), QImage::Format_RGB32);
  // A new QImage holds uninitialized pixels, so the parts the barcode leaves uncovered must be
  // filled first.
  image.fill(Qt::white);
  {
    // The block destroys the painter, which ends painting on the image before save() reads it.
    QPainter painter(&image);
    PaintOnCanvas(painter, QRect(0, 0, width(), height()));
  }
  if (!image.save(fileName, "BMP")) throw std::runtime_error("cannot write " + fileName.toStdString());
  return true;
}

bool TEan::SaveAsWmf(QString fileName) {
  if (fileName.isEmpty()) fileName = Ask(*this, "Windows metafile (*.wmf)", "wmf");
  // The check for an empty name is needed here: SaveAsMetafile takes an empty name as a request
  // for the clipboard, so a cancelled dialog would otherwise replace the clipboard's contents.
  return !fileName.isEmpty() && SaveAsMetafile(fileName);
}

bool TEan::SaveAsEmf(QString fileName) {
  if (fileName.isEmpty()) fileName = Ask(*this, "Enhanced metafile (*.emf)", "emf");
  return !fileName.isEmpty() && SaveAsMetafile(fileName);
}

std::string TEan::MetafileBytes(bool enhanced, const QRect& box, const QSize& picture) {
  // A metafile has no painter to ask for text sizes, so they are measured for 96 pixels an inch.
  TMetafileCanvas canvas(enhanced ? TMetafileFormat::Emf : TMetafileFormat::Wmf, picture.width(), picture.height(),
                         [](std::string_view text, const TFontSpec& font) { return MeasureText(text, font, 96); });
  // The page around the box is white as in the bitmap pictures. It has to be drawn: readers
  // of metafiles size the picture by what is drawn (the WMF converter ignores the
  // placeable header's bounds, the EMF one takes the header's bounds of the drawing), so
  // an undrawn margin, and with it the barcode's quiet zone, would be cut off.
  if (!box.contains(QRect(QPoint(0, 0), picture))) {
    canvas.FillPolygon(RotatedRect({0, 0, picture.width(), picture.height()}, {0, 0}, 0), 0xFFFFFF,
                       TBrushStyle::Solid);
  }
  // Writes into last_, so after an export the LastPaintError getters and PixelString describe this
  // drawing and no longer the one on screen.
  PaintBarCode(canvas, {box.left(), box.top(), box.left() + box.width(), box.top() + box.height()}, settings_, last_);
  return canvas.Bytes();
}

bool TEan::SaveAsMetafile(const QString& fileName) {
  const bool enhanced = QFileInfo(fileName).suffix().toUpper() == "EMF";
  // An empty name has no suffix and leaves `enhanced` false, so the clipboard case is added to the
  // condition to get EMF bytes matching the mime type below.
  const std::string bytes = MetafileBytes(fileName.isEmpty() || enhanced, rect(), size());
  if (fileName.isEmpty()) {
    auto* data = new QMimeData;  // the clipboard takes ownership
    data->setData("image/x-emf", QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // The same mime data also carries a bitmap, for programs that paste images but not metafiles.
    QImage image(width(), height(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      PaintOnCanvas(painter, QRect(0, 0, width(), height()));
    }
    data->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(data);
    return true;
  }
  WriteFile(fileName, bytes);
  return true;
}

// Writes nothing. The message goes to the hook or, without one, to a message box, and the false
// result passes through SaveToFile for .gif names.
bool TEan::SaveAsGif(const QString&) {
  const QString text = "Sorry, not supported.";
  if (ShowMessage) {
    ShowMessage(text);
  } else {
    QMessageBox::information(nullptr, "Morvanix", text);
  }
  return false;
}

void TEan::SaveTypesAsHtml(const QString& fileName, int pictureKind) {
  static const char* const kExtensions[] = {".Bmp", ".Wmf", ".Emf", ".Jpg", ".Gif"};
  // Out of range kinds are clamped, which keeps the index inside the table: -1 gives .Bmp and 7
  // gives .Gif.
  const QString extension = kExtensions[std::clamp(pictureKind, 0, 4)];
  // A separate control goes through the kinds, so this control's code, settings and size stay as
  // they are and its signals are not emitted.
  TEan sample(this);
  sample.hide();
  sample.AskSaveFileName = [](const QString&, const QString&) { return QString(); };
  // Without this silent hook SaveAsGif would open a message box for every picture and hold up the
  // loop.
  sample.ShowMessage = [](const QString&) {};
  const QString quote = "\"";
  QStringList lines;
  QString keywords = "barcode,label,Morvanix";
  for (int k = 0; k < kBarCodeKindCount; ++k) keywords += "," + ToQString(BarCodeInfo(static_cast<TTypBarCode>(k)).Name);
  // Parentheses become commas so that the parts turn into separate keywords: "A(B)" gives "A,B,".
  keywords.replace('(', ',').replace(')', ',');
  const QString title = "List of barcode types supported by Morvanix.";
  lines << "<HTML>" << "<HEAD>" << "<META NAME=DESCRIPTION CONTENT=" + quote + title + quote + ">"
        << "<META NAME=KEYWORDS CONTENT=" + quote + keywords + quote + ">" << "<TITLE>" + title + "</TITLE>"
        << "</HEAD>" << "<BODY><H2 align=center>" + title + "</H2><HR><BR>"
        << "<P align=center>Morvanix barcode label program</P>";
  const QFileInfo info(fileName);
  const QDir folder = info.absoluteDir();
  // The pictures are written before the HTML file, so the folder must exist before the loop.
  // mkpath creates missing parents and also succeeds when the folder is already there.
  if (!QDir().mkpath(folder.absolutePath())) throw std::runtime_error("cannot create " + folder.absolutePath().toStdString());
  const QString row = "<TR><TD><B>%1</B></TD><TD colspan=2>%2</TD></TR>";
  for (int k = 0; k < kBarCodeKindCount; ++k) {
    const auto kind = static_cast<TTypBarCode>(k);
    sample.SetTypBarCode(kind);
    const TBarCodeInfo kindInfo = BarCodeInfo(kind);
    // The width depends on the code, so it is taken after SetTypBarCode has loaded the sample. A
    // plain resize can also shrink the control again after a wide kind, which GrowToPDF417Width
    // does not do.
    sample.resize(sample.PDF417Width(), 70);
    lines << "<BR><BR><BR><BR><TABLE cols=3 rules=NONE border=0 width=" + quote + "100%" + quote +
                 "><TR><TH colspan=3 color=yellow><H3>" + Escaped(kindInfo.Name) + "</H3></TD></TR>";
    if (!kindInfo.Description.empty()) lines << row.arg("Description", Escaped(kindInfo.Description));
    if (kindInfo.HasSupplement) lines << row.arg("Supplement", "2 or 5 digits");
    lines << row.arg("Charset", Escaped(SetOfCharsText(kindInfo.CharSet)));
    if (kindInfo.Family != bcEan8) lines << row.arg("Barcode family", Escaped(BarCodeInfo(kindInfo.Family).Name));
    if (!kindInfo.Country.empty()) lines << row.arg("Country", Escaped(kindInfo.Country));
    if (kindInfo.Year != 0) lines << row.arg("Year", QString::number(kindInfo.Year));
    // File names come from TypeName, not from the name shown in the heading, as in "bcEan13.Bmp".
    const QString picture = QString::fromStdString(TypeName(kind)) + extension;
    sample.SaveToFile(folder.filePath(picture));
    // Reads the sample's size at the moment of the call, so it must be called after the resize for
    // that picture and before the next one.
    auto cell = [&](const QString& name) {
      return "<TD align=center><IMG src=" + quote + name + quote + " width=" + QString::number(sample.width()) +
             " height=" + QString::number(sample.height()) + "></TD>";
    };
    if (kindInfo.HasSupplement) {
      QString line = "<TR>" + cell(picture);
      for (const char* add : {"2", "5"}) {
        // The supplement follows the sample after a space: "2" adds " 12" and "5" adds " 12345",
        // saved under names ending in _2 and _5.
        sample.SetBarCode(kindInfo.Sample + (add[0] == '2' ? " 12" : " 12345"));
        sample.resize(sample.PDF417Width(), 70);
        const QString name = QString::fromStdString(TypeName(kind)) + "_" + add + extension;
        sample.SaveToFile(folder.filePath(name));
        line += cell(name);
      }
      lines << line + "</TR>";
    } else {
      lines << "<TR><TD colspan=3 align=center><BR><IMG src=" + quote + picture + quote +
                   " width=" + QString::number(sample.width()) + " height=" + QString::number(sample.height()) +
                   " alt=" + quote + Escaped(kindInfo.Description) + quote + " border=0></TD></TR>";
    }
    lines << "</TABLE>";
  }
  lines << "<HR>" << "<CENTER><P>Made by the Morvanix barcode label program.</P>"
        << "<P>Pirlev suite</P>" << "</CENTER>" << "</BODY></HTML>";
  const QString text = lines.join("\n") + "\n";
  const QByteArray utf8 = text.toUtf8();
  WriteFile(fileName, std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
}

void TEan::PrintLabels(QPagedPaintDevice& printer, bool series, int count, double labelWidth, double labelHeight,
                       double left, double top, double rightMargin, double bottomMargin, double horzGap,
                       double vertGap) {
  // A copy, because a series changes settings_.BarCode while printing.
  const std::string remembered = settings_.BarCode;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const QString title = "Morvanix - printing barcodes ...";
  if (auto* qprinter = dynamic_cast<QPrinter*>(&printer)) qprinter->setDocName(title);
  if (auto* writer = dynamic_cast<QPdfWriter*>(&printer)) writer->setTitle(title);
  // The destructor puts the cursor and the code back on every way out, including the exception
  // when the print job does not start. It holds a reference to `remembered`, which must therefore
  // be declared before it.
  struct Restore {
    TEan& control;
    bool series;
    const std::string& code;
    ~Restore() {
      QGuiApplication::restoreOverrideCursor();
      if (series) control.SetBarCode(code);
    }
  } restore{*this, series, remembered};

  QPainter painter;
  if (!painter.begin(&printer)) throw std::runtime_error("the printer cannot start a print job");
  // The two axes may have different resolutions; each offset is in its own axis' pixels.
  const double hRes = printer.logicalDpiX();
  const double vRes = printer.logicalDpiY();
  const QPageLayout layout = printer.pageLayout();
  const QRectF paper = layout.fullRect(QPageLayout::Millimeter);
  const QRectF printable = layout.paintRect(QPageLayout::Inch);
  // Positions are given from the paper's edge, but the painter's origin is the corner of the
  // printable area, so its offset is subtracted. With a margin of 0.25 inch at 300 dpi, 10 mm
  // becomes 118 - 75 = 43.
  const int hOffset = qRound(printable.left() * hRes);
  const int vOffset = qRound(printable.top() * vRes);
  double x = left;
  double y = top;
  for (int i = 0; i < count; ++i) {
    // The edges are each converted from millimetres on their own, so rounding does not add up
    // across a page. QRect takes an inclusive second corner, hence the -1: at 300 dpi with no
    // offset, 10 to 70 mm runs from pixel 118 to 825.
    const QRect rect(QPoint(static_cast<int>(std::trunc(hRes * x / 25.4)) - hOffset,
                            static_cast<int>(std::trunc(vRes * y / 25.4)) - vOffset),
                     QPoint(static_cast<int>(std::trunc(hRes * (x + labelWidth) / 25.4)) - hOffset - 1,
                            static_cast<int>(std::trunc(vRes * (y + labelHeight) / 25.4)) - vOffset - 1));
    PaintOnPrinter(painter, rect);
    // Steps after painting, so the first label carries the code the control had.
    if (series) IncrementBarCode();
    x += labelWidth + horzGap;
    // Starts a new row when the next label would reach into the right margin. On 210 mm paper with
    // 60 mm labels, 5 mm gaps and 10 mm margins the limit is 140: x = 10, 75 and 140 fit, 205
    // wraps.
    if (paper.width() - rightMargin - labelWidth < x) {
      x = left;
      y += labelHeight + vertGap;
    }
    if (paper.height() - bottomMargin - labelHeight < y) {
      y = top;
      // The new page is requested only while labels remain, so a count that exactly fills a page
      // is not followed by a blank one.
      if (i + 1 < count) printer.newPage();
    }
  }
  painter.end();
}

}  // namespace morvanix

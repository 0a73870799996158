// label-print [--template N | --sheet "W,H,HGAP,VGAP,LEFT,TOP,RIGHT,BOTTOM"] [--inner "H,V"]
//             --count N [--start S] CODE KIND HEADER FOOTER OUT.pdf
//
// Prints COUNT labels of one barcode onto A4 pages of a PDF file, from place S (0-based,
// row by row) of the first page, with the label program's sheet layout and printing code.
// Lengths are millimetres. --template N takes sheet template N (0..97) with its paper
// orientation and inner spaces of 2 mm; --sheet gives the label size, the gaps between
// labels and the four margins; without either the program's default sheet applies (40 x 20
// labels, margins and gaps 10). --inner gives the space kept free inside each label
// (default 2 and 1). KIND is 0 (EAN-8) or 1 (EAN-13); the check digit is completed. HEADER
// and FOOTER are UTF-8 captions above and below the bars, shown when not empty. On success
// the layout is printed on stdout; a refused sheet or barcode gives the program's message
// on stderr and exit status 1, bad usage 2.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "barcode/app/sheet_printing.h"
#include "barcode/control/barcode_control.h"
#include "barcode/control/qt_paint_canvas.h"
#include "barcode/labels/barkod_cfg.h"
#include "barcode/labels/label_templates.h"
#include "barcode/labels/sheet_layout.h"
#include "engine/os/win1254.h"

namespace {

int Usage(const char* message) {
  if (message) std::fprintf(stderr, "label-print: %s\n", message);
  std::fprintf(stderr,
               "usage: label-print [--template N | --sheet \"W,H,HGAP,VGAP,LEFT,TOP,RIGHT,BOTTOM\"] [--inner \"H,V\"]\n"
               "                   --count N [--start S] CODE KIND HEADER FOOTER OUT.pdf\n");
  return 2;
}

bool ParseInt(const char* text, int lo, int hi, int& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < lo || value > hi) return false;
  out = static_cast<int>(value);
  return true;
}

// Comma-separated millimetres, exactly `count` of them, each finite and not negative.
bool ParseLengths(const char* text, size_t count, std::vector<double>& out) {
  out.clear();
  const QStringList parts = QString::fromUtf8(text).split(',');
  for (const QString& part : parts) {
    bool ok = false;
    const double value = part.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0) return false;
    out.push_back(value);
  }
  return out.size() == count;
}

int Refuse(const morvanix::TCheckMessage& message) {
  std::string text = message.Text;
  for (char& c : text)
    if (c == '\r') c = '\n';
  std::fprintf(stderr, "label-print: %s\n%s\n", message.Caption.c_str(), text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morvanix;
  int templateIndex = -1, count = -1, start = 0;
  std::vector<double> sheet, inner;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--template" && hasValue) {
      if (!ParseInt(argv[++i], 0, kSablonCount - 1, templateIndex)) return Usage("the template is 0 to 97");
    } else if (arg == "--sheet" && hasValue) {
      if (!ParseLengths(argv[++i], 8, sheet)) return Usage("--sheet takes eight lengths in millimetres");
    } else if (arg == "--inner" && hasValue) {
      if (!ParseLengths(argv[++i], 2, inner)) return Usage("--inner takes two lengths in millimetres");
    } else if (arg == "--count" && hasValue) {
      if (!ParseInt(argv[++i], 0, 99999, count)) return Usage("bad label count");
    } else if (arg == "--start" && hasValue) {
      if (!ParseInt(argv[++i], 0, kMaxStartPosition, start)) return Usage("the start place is 0 to 300");
    } else if (arg.size() > 2 && arg.substr(0, 2) == "--") {
      return Usage(("unknown option " + std::string(arg)).c_str());
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.size() != 5 || count < 0) return Usage(nullptr);
  if (templateIndex >= 0 && !sheet.empty()) return Usage("--template and --sheet exclude each other");
  int kind = 0;
  if (!ParseInt(positional[1].c_str(), 0, 1, kind)) return Usage("KIND is 0 (EAN-8) or 1 (EAN-13)");
  std::string code, header, footer;
  if (!tavrix::TryUtf8ToWin1254(positional[0], code) || !tavrix::TryUtf8ToWin1254(positional[2], header) ||
      !tavrix::TryUtf8ToWin1254(positional[3], footer))
    return Usage("texts must be UTF-8 that Windows-1254 can hold");

  const TBarkodCfg defaults;
  TEtiketrec rec;
  rec.Width = defaults.Width;
  rec.Height = defaults.Height;
  rec.HorGap = defaults.HorGap;
  rec.VerGap = defaults.VerGap;
  rec.Left = defaults.Left;
  rec.Top = defaults.Top;
  rec.Right = defaults.Right;
  rec.Bottom = defaults.Bottom;
  rec.InnerHor = defaults.InnerHor;
  rec.InnerVer = defaults.InnerVer;
  TSablonrec tpl;
  if (templateIndex >= 0) {
    ParseSablon(templateIndex, tpl);
    rec.Width = tpl.LabelWidth;
    rec.Height = tpl.LabelHeight;
    rec.HorGap = tpl.HorGap;
    rec.VerGap = tpl.VerGap;
    rec.Left = tpl.Left;
    rec.Top = tpl.Top;
    rec.Bottom = tpl.Bottom;
    rec.Right = tpl.Right;
    rec.InnerHor = rec.InnerVer = 2;
  } else if (!sheet.empty()) {
    rec.Width = sheet[0];
    rec.Height = sheet[1];
    rec.HorGap = sheet[2];
    rec.VerGap = sheet[3];
    rec.Left = sheet[4];
    rec.Top = sheet[5];
    rec.Right = sheet[6];
    rec.Bottom = sheet[7];
  }
  if (!inner.empty()) {
    rec.InnerHor = inner[0];
    rec.InnerVer = inner[1];
  }
  rec.Count = count;

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  });
  QApplication app(argc, argv);
  TEan control;
  SetUpLabelControl(control);
  control.SetTypBarCode(kind == 0 ? bcEan8 : bcEan13);
  control.SetBarCode(code);
  TBarcodeCaptionSettings caption = control.Settings().Caption;
  caption.Visible = !header.empty();
  caption.Text = header;
  control.SetCaption(caption);
  TBarcodeCaptionSettings bottom = control.Settings().CaptionBottom;
  bottom.Visible = !footer.empty();
  bottom.Text = footer;
  control.SetCaptionBottom(bottom);
  {
    // The barcode is checked as the window checks the one on screen: by drawing it.
    QImage scratch(control.size(), QImage::Format_RGB32);
    QPainter painter(&scratch);
    control.PaintOnCanvas(painter, scratch.rect());
  }
  if (control.LastPaintError() != erOK) return Refuse(CheckMessage(TSheetCheck::BadBarcode, rec));

  QPrinter printer(QPrinter::HighResolution);
  MakePdfPrinter(printer, QString::fromLocal8Bit(positional[4].c_str()));
  if (templateIndex >= 0)
    SetTemplatePaper(printer, static_cast<int>(std::trunc(tpl.PageWidth)), static_cast<int>(std::trunc(tpl.PageHeight)));
  ComputeSheetLayout(printer, rec);
  if (const TSheetCheck check = CheckSheet(rec); check != TSheetCheck::Ok) return Refuse(CheckMessage(check, rec));
  if (const TSheetCheck check = CheckBarcodeFits(control, rec); check != TSheetCheck::Ok)
    return Refuse(CheckMessage(check, rec));
  if (CheckStart(start, rec) != TSheetCheck::Ok) return Refuse(CheckMessage(TSheetCheck::BadStart, rec));
  try {
    PrintSheet(printer, control, rec, start);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "label-print: %s\n", e.what());
    return 1;
  }
  std::printf("%s: %d labels from place %d; page %s x %s mm, %d columns x %d rows\n",
              tavrix::Win1254ToUtf8(control.BarCode()).c_str(), rec.Count, start,
              FixedTwo(rec.PageWidth, '.').c_str(), FixedTwo(rec.PageHeight, '.').c_str(), rec.Columns, rec.Rows);
  return 0;
}

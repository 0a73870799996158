// barcode-render [OPTIONS] [--] KIND TEXT OUT
//
// Paints one barcode through the barcode control and writes the picture in the format of
// OUT's extension: .bmp, .wmf, .emf, .pdf (one page), else an 8-bit grey PNG. KIND is the
// enumeration name such as bcEan13, the display name such as "EAN 13" or the kind's number
// (0 to 32; --help lists them). After "--" nothing is an option, so a TEXT may start with
// "--". A picture that cannot be drawn whole is not left behind. TEXT is stored
// as the control stores it (check digits completed), and the stored text is printed on
// stdout.
//
// Without --width the box is made for barcode readers: whole pixels (3 a module), no
// human-readable line, 150 pixels high (PDF417: 9 pixels a row), with 36 pixels of quiet
// zone left and right and 20 above and below. --width W --height H give the control's box
// in pixels instead (drawn as the control draws itself, with the human-readable line);
// --margin M puts M white pixels around it.
//
// TEXT arrives as UTF-8 and becomes Windows-1254, the encoder's text, at this boundary;
// what is printed (the stored text, error texts) goes out as UTF-8 again. A text that
// Windows-1254 cannot hold is refused.
//
// Options: --width W, --height H, --margin M, --angle A (0, 90, 180, 270), --security
// (whole pixels a module), --labels / --no-labels, --no-check (AutoCheckDigit off); for
// PDF417 --mode alpha|binary|hex|numeric|auto, --cols N, --rows N, --level 0..8 (default:
// automatic), --truncated.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <stdexcept>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <string_view>
#include <vector>

#include "barcode/core/barcode_validation.h"
#include "barcode/core/ean_specs.h"
#include "barcode/encoder/barcode_encoder.h"
#include "barcode/pdf417/pdf417_encoder.h"
#include "barcode/control/barcode_control.h"
#include "engine/os/win1254.h"
#include "tools/barcode-render/png_writer.h"

namespace {

constexpr int kPixelsPerModule = 3;
constexpr int kQuietPixels = 36;
constexpr int kMarginPixels = 20;
constexpr int kBarHeight = 150;
constexpr int kRowPixels = 9;

int Fail(const std::string& message, int code = 1) {
  std::fprintf(stderr, "barcode-render: %s\n", message.c_str());
  return code;
}

bool ParseInt(const char* text, int lo, int hi, int& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < lo || value > hi) return false;
  out = static_cast<int>(value);
  return true;
}

constexpr const char* kUsage = "usage: barcode-render [OPTIONS] [--] KIND TEXT OUT.png|.bmp|.wmf|.emf|.pdf\n";

void PrintHelp() {
  std::printf("%s", kUsage);
  std::printf(
      "\nPaints one barcode and writes its picture in the format of OUT's extension (else PNG).\n"
      "TEXT is UTF-8 and must fit Windows-1254; the stored text (check digits completed) is printed.\n"
      "After \"--\" nothing is taken as an option (for a TEXT that starts with \"-\").\n\n"
      "Options:\n"
      "  --width W --height H  the control's box in pixels (drawn with the human-readable line)\n"
      "  --margin M            M white pixels around that box\n"
      "  --angle A             0, 90, 180 or 270\n"
      "  --security            whole pixels a module\n"
      "  --labels, --no-labels the human-readable line on or off\n"
      "  --no-check            no automatic check digit\n"
      "  --mode alpha|binary|hex|numeric|auto, --cols N, --rows N, --level 0..8, --truncated\n"
      "                        PDF417 settings\n"
      "  --help                this text\n\n"
      "KIND: the number, the enumeration name or the display name:\n");
  for (int i = 0; i < morvanix::kBarCodeKindCount; ++i) {
    const auto kind = static_cast<morvanix::TTypBarCode>(i);
    std::printf("  %2d  %-17s \"%s\"\n", i, morvanix::TypeName(kind).c_str(),
                tavrix::Win1254ToUtf8(morvanix::BarCodeInfo(kind).Name).c_str());
  }
}

// A picture that failed half-way goes (a device such as /dev/null stays).
void RemovePicture(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
}

// A kind by number (0 to 32), enumeration name or display name.
std::optional<morvanix::TTypBarCode> FindKind(const std::string& text) {
  int number = 0;
  if (ParseInt(text.c_str(), 0, morvanix::kBarCodeKindCount - 1, number)) {
    return static_cast<morvanix::TTypBarCode>(number);
  }
  return morvanix::FindBarCodeType(text);
}

}  // namespace

// Writes the picture of `control` drawn into `box` on a white page of `page` pixels.
void WritePicture(morvanix::TEan& control, const QRect& box, const QSize& page, const QString& out) {
  const QString extension = QFileInfo(out).suffix().toLower();
  if (extension == "wmf" || extension == "emf") {
    const std::string bytes = control.MetafileBytes(extension == "emf", box, page);
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
      throw std::runtime_error("cannot write " + out.toStdString());
    }
    return;
  }
  if (extension == "pdf") {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);
    printer.setResolution(96);
    printer.setPageSize(QPageSize(QSizeF(page.width() * 25.4 / 96, page.height() * 25.4 / 96), QPageSize::Millimeter));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&printer)) throw std::runtime_error("cannot write " + out.toStdString());
    control.PaintOnPrinter(painter, box);
    return;
  }
  QImage image(page, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    control.PaintOnCanvas(painter, box);
  }
  if (extension == "bmp") {
    if (!image.save(out, "BMP")) throw std::runtime_error("cannot write " + out.toStdString());
    return;
  }
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  std::vector<uint8_t> pixels;
  pixels.reserve(static_cast<size_t>(grey.width()) * grey.height());
  for (int y = 0; y < grey.height(); ++y) {
    const uchar* line = grey.constScanLine(y);
    pixels.insert(pixels.end(), line, line + grey.width());
  }
  barcode_render::WriteGreyPng(out.toStdString(), static_cast<uint32_t>(grey.width()),
                               static_cast<uint32_t>(grey.height()), pixels);
}

int main(int argc, char** argv) {
  using namespace morvanix;
  TEncodeOptions options;
  TPdf417Settings pdf;
  int boxWidth = 0, boxHeight = 0, margin = 0, angle = 0;
  bool security = false;
  int labels = -1;  // -1: by the box's kind
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    int value = 0;
    if (optionsEnded) {
      positional.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      PrintHelp();
      return 0;
    } else if (arg == "--no-check") {
      options.AutoCheckDigit = false;
    } else if (arg == "--truncated") {
      pdf.Truncated = true;
    } else if (arg == "--security") {
      security = true;
    } else if (arg == "--labels" || arg == "--no-labels") {
      labels = arg == "--labels";
    } else if (arg == "--mode" && hasValue) {
      const std::string_view mode = argv[++i];
      if (mode == "alpha") pdf.Mode = zqPDF417Alphanumeric;
      else if (mode == "binary") pdf.Mode = zqPDF417Binary;
      else if (mode == "hex") pdf.Mode = zqPDF417BinaryHex;
      else if (mode == "numeric") pdf.Mode = zqPDF417Numeric;
      else if (mode == "auto") pdf.Mode = zqPDF417AutoCode;
      else return Fail("unknown PDF417 mode", 2);
    } else if ((arg == "--cols" || arg == "--rows") && hasValue) {
      if (!ParseInt(argv[++i], 0, 1000, value)) return Fail("bad number of columns or rows", 2);
      (arg == "--cols" ? pdf.Cols : pdf.Rows) = value;
    } else if (arg == "--level" && hasValue) {
      if (!ParseInt(argv[++i], 0, 8, value)) return Fail("bad error-correction level", 2);
      pdf.SecurityLevel = static_cast<TPdf417ErrorCorrection>(value + 1);
    } else if ((arg == "--width" || arg == "--height" || arg == "--margin") && hasValue) {
      if (!ParseInt(argv[++i], arg == "--margin" ? 0 : 1, 30000, value)) return Fail("bad size in pixels", 2);
      (arg == "--width" ? boxWidth : arg == "--height" ? boxHeight : margin) = value;
    } else if (arg == "--angle" && hasValue) {
      if (!ParseInt(argv[++i], -270, 270, value) || value % 90 != 0) return Fail("the angle is 0, 90, 180 or 270", 2);
      angle = value;
    } else if (arg.size() > 2 && arg.substr(0, 2) == "--") {
      return Fail("unknown option " + std::string(arg) + " (a TEXT that starts with \"-\" goes after \"--\")", 2);
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.size() != 3) {
    std::fprintf(stderr, "%s(barcode-render --help lists the options and kinds)\n", kUsage);
    return 2;
  }
  if ((boxWidth == 0) != (boxHeight == 0)) return Fail("--width and --height go together", 2);
  const auto kind = FindKind(positional[0]);
  if (!kind) return Fail("unknown barcode kind '" + positional[0] + "' (barcode-render --help lists them)", 2);
  const std::string out = positional[2];
  std::string typed;
  if (!tavrix::TryUtf8ToWin1254(positional[1], typed)) {
    return Fail("the text is not UTF-8 or holds a character that Windows-1254 lacks");
  }
  const std::string text = NormalizeBarCode(*kind, typed);
  TPaintErrorInfo error;
  if (!ValidateBarCode(*kind, text, error)) return Fail(tavrix::Win1254ToUtf8(LastPaintErrorText(error)));
  if (*kind == bcPDF417) {
    try {
      PDF417Codewords(text, pdf);  // the mode's characters and the symbol's size
    } catch (const std::exception& e) {
      return Fail(tavrix::Win1254ToUtf8(e.what()));
    }
  }

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  });
  QApplication app(argc, argv);
  TEan control;
  const bool readerBox = boxWidth == 0;
  try {
    TPdf417PaintSettings paintPdf;
    static_cast<TPdf417Settings&>(paintPdf) = pdf;
    control.ChangeSettings([&](TBarcodeSettings& s) {
      s.TypBarCode = *kind;
      s.BarCode = text;
      s.PDF417 = paintPdf;
      s.AutoCheckDigit = options.AutoCheckDigit;
      s.Security = security || readerBox;
      s.ShowLabels = labels < 0 ? !readerBox : labels == 1;
      s.Angle = angle;
      s.Ean13AddUp = !readerBox;  // full-height add-on bars when no digits are written
    });
    if (readerBox) {
      if (*kind == bcPDF417) {
        int32_t rows = 0;
        const auto built = BuildPDF417Rows(text, pdf, nullptr, &rows);
        boxWidth = static_cast<int>(built.front().size()) * kPixelsPerModule;
        boxHeight = rows * kRowPixels;
      } else {
        TEncodeOptions encode = options;
        encode.ShowLabels = control.Settings().ShowLabels;
        const TModuleString symbol = EncodeBarCode(*kind, text, encode, error);
        if (symbol.Modules.empty()) return Fail(TypeName(*kind) + " refuses this text");
        boxWidth = symbol.Length() * kPixelsPerModule;
        boxHeight = kBarHeight;
      }
      // An odd box loses a pixel when the symbol is centred in it.
      boxWidth += boxWidth % 2;
      boxHeight += boxHeight % 2;
      if (NormalizeAngle(angle) % 180 != 0) std::swap(boxWidth, boxHeight);
    }
    const bool upright = NormalizeAngle(angle) % 180 != 0;
    const int marginX = readerBox ? (upright ? kMarginPixels : kQuietPixels) : margin;
    const int marginY = readerBox ? (upright ? kQuietPixels : kMarginPixels) : margin;
    control.resize(boxWidth, boxHeight);
    const QRect box(marginX, marginY, boxWidth, boxHeight);
    WritePicture(control, box, QSize(boxWidth + 2 * marginX, boxHeight + 2 * marginY), QString::fromStdString(out));
    if (control.LastPaintError() != erOK) {
      RemovePicture(out);
      return Fail(tavrix::Win1254ToUtf8(control.LastPaintErrorText()));
    }
  } catch (const std::exception& e) {
    RemovePicture(out);
    return Fail(tavrix::Win1254ToUtf8(e.what()));
  }
  std::printf("%s\n", tavrix::Win1254ToUtf8(text).c_str());
  return 0;
}

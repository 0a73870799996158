// The control's properties and its pictures read back by independent tools: zbarimg on
// PNG and BMP, wmf2gd on WMF, emf2svg-conv + rsvg-convert on EMF, pdftoppm on the PDF printer's page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPrinter>
#include <QSignalSpy>

#include "barcode/control/barcode_control.h"
#include "barcode/control/tests/control_helpers.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace morvanix {
namespace {

using tavrix::testing::RunProgram;
using tavrix::testing::TempFolder;
using testing::App;

const std::string kRenderer = std::string(TAVRIX_BIN_DIR) + "/barcode-render";

std::string Zbar(const std::string& picture) {
  // --raw prints the decoded data without the symbology's name. The exit code is not looked at: a
  // picture that does not decode gives no matching text and fails the caller's comparison.
  return RunProgram({"zbarimg", "-q", "--raw", "--nodbus", picture}).output;
}

TEST(BarcodeControlTest, NewControlAndKindChange) {
  App();
  TEan ean;
  EXPECT_EQ(ean.BarCode(), "9771210107001");
  EXPECT_EQ(ean.TypBarCode(), bcEan13);
  // The width comes from the PDF417 minimum: the 95 modules of an EAN-13 plus 20 would give just
  // 115.
  EXPECT_EQ(ean.width(), 239);
  EXPECT_EQ(ean.height(), 80);
  std::vector<std::string> order;
  QObject::connect(&ean, &TEan::ChangeBarCode, [&] { order.push_back("code"); });
  QObject::connect(&ean, &TEan::ChangeTypCode, [&] { order.push_back("kind"); });
  ean.SetTypBarCode(bcCode39Standard);
  EXPECT_EQ(ean.BarCode(), BarCodeInfo(bcCode39Standard).Sample);
  // Connected lambdas run directly inside emit, so the vector shows the order of the signals: the
  // code is already the new kind's sample when ChangeTypCode arrives.
  EXPECT_EQ(order, (std::vector<std::string>{"code", "kind"}));
  ean.SetAngle(135);
  // 135 is no quarter turn and is stored as 90; below, a full turn wraps to 0.
  EXPECT_EQ(ean.Angle(), 90);
  ean.SetAngle(360);
  EXPECT_EQ(ean.Angle(), 0);
}

TEST(BarcodeControlTest, SeriesOfLabelsOnThePdfPrinterDecodeAndTheCodeComesBack) {
  App();
  TempFolder dir;
  TEan ean;
  ean.AutoInc = true;
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const std::string pdf = dir.Path() + "/labels.pdf";
  printer.setOutputFileName(QString::fromStdString(pdf));
  printer.setResolution(300);
  // The `true` asks for a series. With 60 by 30 mm labels, 10 mm margins and 5 mm gaps, three fit
  // side by side on a 210 mm page, so five labels take two rows of one page.
  ean.PrintLabels(printer, true, 5, 60, 30, 10, 10, 10, 10, 5, 5);
  // The fifth label was painted with a later code, so this checks that the code was put back after
  // the job.
  EXPECT_EQ(ean.BarCode(), "9771210107001");
  ASSERT_EQ(RunProgram({"pdftoppm", "-r", "150", "-png", pdf, dir.Path() + "/page"}).exitCode, 0);
  // A document of fewer than ten pages gets single digit names from pdftoppm, hence page-1; the
  // codes are all expected on that page.
  const std::string read = Zbar(dir.Path() + "/page-1.png");
  // The step raises the first twelve digits by one and the check digit follows: 977121010700 has
  // the weighted sum 69 and check digit 1, 977121010701 has 72 and 8.
  for (const char* code : {"9771210107001", "9771210107018", "9771210107025", "9771210107032", "9771210107049"}) {
    EXPECT_NE(read.find(code), std::string::npos) << code << "\n" << read;
  }
}

TEST(BarcodeControlTest, HtmlListHasOneSectionPerKind) {
  App();
  TempFolder dir;
  TEan ean;
  // The "list" folder does not exist yet, so this also covers its creation by SaveTypesAsHtml.
  const std::string html = dir.Path() + "/list/kinds.html";
  ean.SaveTypesAsHtml(QString::fromStdString(html), 0);
  QFile file(QString::fromStdString(html));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_EQ(text.count("<TABLE cols=3"), kBarCodeKindCount);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.Path() + "/list/bcEan13.Bmp")));
  // The picture with the five digit supplement, written beside the plain one for kinds that have
  // supplements.
  EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.Path() + "/list/bcEan13_5.Bmp")));
  EXPECT_NE(Zbar(dir.Path() + "/list/bcCode128.Bmp").find("LABEL"), std::string::npos);
}

// Every sample zbar reads, painted with its human-readable line at each angle.
TEST(BarcodeControlTest, SamplesDecodeAtEveryAngle) {
  TempFolder dir;
  struct Sample {
    const char* kind;
    const char* zbar;
  } samples[] = {
      {"bcEan13", "9771210107001"}, {"bcEan8", "12345670"}, {"bcCode128", "LABEL"},
      {"bcCode39Standard", "LABEL"}, {"bcCode93Standard", "LABEL"}, {"bc25Interleaved", "123456"},
      {"bcUPCA", "012345678905"},
  };
  for (const Sample& s : samples) {
    for (int angle : {0, 90, 180, 270}) {
      // True for the quarter turns 90 and 270, where the bars' direction changes and the picture's
      // sides are swapped to 140 by 360.
      const bool upright = angle % 180 != 0;
      const std::string png = dir.Path() + "/" + s.kind + std::to_string(angle) + ".png";
      // EAN-13 is given without its check digit, so decoding 9771210107001 also proves that the
      // digit was added. An empty string here selects the kind's own sample below.
      const std::string text = s.kind == std::string("bcEan13") ? "977121010700" : "";
      const auto r = RunProgram({kRenderer, "--width", upright ? "140" : "360", "--height", upright ? "360" : "140",
                                 "--margin", "30", "--angle", std::to_string(angle), s.kind,
                                 text.empty() ? BarCodeInfo(*FindBarCodeType(s.kind)).Sample : text, png});
      ASSERT_EQ(r.exitCode, 0) << s.kind << " " << angle;
      EXPECT_NE(Zbar(png).find(s.zbar), std::string::npos) << s.kind << " " << angle;
    }
  }
}

// The metafile pictures read back after conversion, with what zbar reads.
struct MetafileSample {
  const char* kind;
  const char* text;
  const char* zbar;
};
// The expected texts end in a line break because they are compared with zbarimg's whole output: an
// extra or misread symbol fails too, which a search for the text would not notice.
const MetafileSample kMetafileSamples[] = {{"bcCode128", "LABEL", "LABEL\n"},
                                           {"bcEan13", "977121010700", "9771210107001\n"}};

// The picture is drawn into a box with a white margin: the margin (the quiet zone) must
// survive the conversion, else EAN-13 does not decode.
TEST(BarcodeControlTest, EnhancedMetafileReadByAnIndependentConverter) {
  TempFolder dir;
  const std::string emf = dir.Path() + "/e.emf";
  const std::string svg = dir.Path() + "/e.svg";
  const std::string png = dir.Path() + "/e.png";
  for (const MetafileSample& s : kMetafileSamples) {
    for (int angle : {0, 90}) {
      ASSERT_EQ(RunProgram({kRenderer, "--width", angle ? "120" : "300", "--height", angle ? "300" : "120", "--margin",
                            "20", "--angle", std::to_string(angle), s.kind, s.text, emf})
                    .exitCode,
                0);
      // The verbose listing flags a header record it cannot take as "record corruption".
      tavrix::testing::RunOptions merged;
      // Joins the error output to the normal one, so the searches below see the converter's
      // messages on whichever stream they come.
      merged.errors = tavrix::testing::ErrorOutput::Merge;
      const auto conversion = RunProgram({"emf2svg-conv", "-v", "-i", emf, "-o", svg}, merged);
      ASSERT_EQ(conversion.exitCode, 0);
      // Shows that the verbose listing was really produced; without it, finding no "corruption"
      // would prove nothing.
      ASSERT_NE(conversion.output.find("U_EMR_HEADER"), std::string::npos);
      EXPECT_EQ(conversion.output.find("corruption"), std::string::npos) << s.kind << " " << angle;
      // An SVG may leave its background transparent, so white is set explicitly for the decoder.
      ASSERT_EQ(RunProgram({"rsvg-convert", "-b", "white", svg, "-o", png}).exitCode, 0);
      EXPECT_EQ(Zbar(png), std::string(s.zbar)) << s.kind << " " << angle;
    }
  }
}

// wmf2gd scales to 72 pixels an inch by default; asked for the picture's own size it draws
// one pixel a unit, as the bitmap export does.
TEST(BarcodeControlTest, WindowsMetafileReadByAnIndependentConverter) {
  TempFolder dir;
  const std::string wmf = dir.Path() + "/w.wmf";
  const std::string png = dir.Path() + "/w.png";
  for (const MetafileSample& s : kMetafileSamples) {
    for (int angle : {0, 90}) {
      // The quarter turn swaps the sides, so the bars keep the same length and room at both
      // angles.
      const int width = angle ? 140 : 360, height = angle ? 360 : 140, margin = 30;
      ASSERT_EQ(RunProgram({kRenderer, "--width", std::to_string(width), "--height", std::to_string(height),
                            "--margin", std::to_string(margin), "--angle", std::to_string(angle), s.kind, s.text, wmf})
                    .exitCode,
                0);
      // The size asked for is the box plus a margin on both sides, for example 360 + 2 * 30 = 420
      // by 200 for the unturned picture; --maxpect keeps the proportions while scaling to it.
      ASSERT_EQ(RunProgram({"wmf2gd", "--maxwidth=" + std::to_string(width + 2 * margin),
                            "--maxheight=" + std::to_string(height + 2 * margin), "--maxpect", "-o", png, wmf})
                    .exitCode,
                0);
      EXPECT_EQ(Zbar(png), std::string(s.zbar)) << s.kind << " " << angle;
    }
  }
}

}  // namespace
}  // namespace morvanix

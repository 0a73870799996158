// Picture export chosen by the file name's extension, the clipboard, and where labels land
// on a printer whose two axes have different resolutions.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QPdfWriter>
#include <cmath>
#include <cstring>

#include "barcode/control/tests/control_helpers.h"
#include "test_support/temp_folder.h"

namespace morvanix {
namespace {

using namespace morvanix::testing;
using tavrix::testing::ReadWholeFile;
using tavrix::testing::TempFolder;

uint32_t U32(const std::string& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
int16_t I16(const std::string& b, size_t at) {
  int16_t v = 0;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

enum class Written { Nothing, Bitmap, Wmf, Emf };

// What a file holds, judged by its own header.
Written Kind(const std::string& bytes) {
  if (bytes.empty()) return Written::Nothing;
  if (bytes.compare(0, 2, "BM") == 0) return Written::Bitmap;
  if (bytes.size() >= 22 && U32(bytes, 0) == 0x9AC6CDD7u) return Written::Wmf;
  if (bytes.size() >= 44 && U32(bytes, 0) == 1 && bytes.compare(40, 4, " EMF") == 0) return Written::Emf;
  return Written::Nothing;
}

TEST(SaveToFileTest, TheExtensionChoosesTheFormatWhateverItsCase) {
  App();
  TempFolder dir;
  TEan ean;
  ean.resize(250, 90);
  QStringList messages;
  ean.ShowMessage = [&](const QString& text) { messages << text; };
  const struct {
    const char* name;
    bool saved;
    Written kind;
  } cases[] = {
      {"a.bmp", true, Written::Bitmap},   {"b.Bmp", true, Written::Bitmap}, {"c.wmf", true, Written::Wmf},
      {"d.WMF", true, Written::Wmf},      {"e.emf", true, Written::Emf},    {"f.Emf", true, Written::Emf},
      {"g.gif", false, Written::Nothing}, {"h.png", false, Written::Nothing}, {"i.jpg", false, Written::Nothing},
      {"noextension", false, Written::Nothing}, {"dot.", false, Written::Nothing},
      {"x.emf.bmp", true, Written::Bitmap},
  };
  for (const auto& c : cases) {
    const std::string path = dir.Path() + "/" + c.name;
    EXPECT_EQ(ean.SaveToFile(QString::fromStdString(path)), c.saved) << c.name;
    const std::string bytes = ReadWholeFile(path);
    EXPECT_EQ(Kind(bytes), c.kind) << c.name;
    if (c.kind == Written::Bitmap) {
      const QImage image(QString::fromStdString(path), "BMP");
      EXPECT_EQ(image.size(), QSize(250, 90)) << c.name;
    } else if (c.kind == Written::Wmf) {
      // Placeable header: bounds left, top, right, bottom.
      EXPECT_EQ(I16(bytes, 10), 250) << c.name;
      EXPECT_EQ(I16(bytes, 12), 90) << c.name;
    } else if (c.kind == Written::Emf) {
      // Header bounds, inclusive.
      EXPECT_LE(U32(bytes, 16), 249u) << c.name;
      EXPECT_LE(U32(bytes, 20), 89u) << c.name;
    }
  }
  // Only the GIF name says why nothing was written.
  EXPECT_EQ(messages, QStringList{"Sorry, not supported."});
  // Nothing else appeared in the folder.
  EXPECT_EQ(QDir(QString::fromStdString(dir.Path())).entryList(QDir::Files).size(), 7);
  EXPECT_NE(ReadWithZbar({dir.Path() + "/b.Bmp"})[dir.Path() + "/b.Bmp"], std::vector<std::string>{});
}

TEST(SaveToFileTest, AnEmptyNameAsksAndACancelledDialogWritesNothing) {
  App();
  TempFolder dir;
  TEan ean;
  std::vector<std::pair<QString, QString>> asked;
  QString answer;
  ean.AskSaveFileName = [&](const QString& filter, const QString& extension) {
    asked.emplace_back(filter, extension);
    return answer;
  };
  EXPECT_FALSE(ean.SaveToFile(QString()));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].second, "bmp");
  for (const char* filter : {"*.bmp", "*.wmf", "*.emf", "*.gif"}) EXPECT_TRUE(asked[0].first.contains(filter));

  answer = QString::fromStdString(dir.Path() + "/asked.emf");
  EXPECT_TRUE(ean.SaveToFile(QString()));
  EXPECT_EQ(Kind(ReadWholeFile(dir.Path() + "/asked.emf")), Written::Emf);

  // The single-format savers ask with their own filter and extension.
  asked.clear();
  answer.clear();
  EXPECT_FALSE(ean.SaveAsBitmap(QString()));
  EXPECT_FALSE(ean.SaveAsWmf(QString()));
  EXPECT_FALSE(ean.SaveAsEmf(QString()));
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].second, "bmp");
  EXPECT_EQ(asked[1].second, "wmf");
  EXPECT_EQ(asked[2].second, "emf");
  EXPECT_EQ(QDir(QString::fromStdString(dir.Path())).entryList(QDir::Files).size(), 1);
}

TEST(ClipboardTest, AMetafileWithoutANameGoesToTheClipboard) {
  App();
  TEan ean;
  ean.resize(240, 80);
  QGuiApplication::clipboard()->clear();
  EXPECT_TRUE(ean.SaveAsMetafile(QString()));
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  // The metafile the same control writes to an .emf file.
  const QByteArray emf = data->data("image/x-emf");
  const std::string bytes(emf.constData(), static_cast<size_t>(emf.size()));
  EXPECT_EQ(Kind(bytes), Written::Emf);
  EXPECT_EQ(bytes, ean.MetafileBytes(true, QRect(0, 0, 240, 80), QSize(240, 80)));
  // Programs that take pictures only get the bitmap, and it reads.
  ASSERT_TRUE(data->hasImage());
  const QImage image = qvariant_cast<QImage>(data->imageData());
  EXPECT_EQ(image.size(), QSize(240, 80));
  TempFolder dir;
  SaveGreyPng(image, dir.Path() + "/clip.png");
  EXPECT_EQ(ReadWithZbar({dir.Path() + "/clip.png"})[dir.Path() + "/clip.png"],
            std::vector<std::string>{"EAN-13:9771210107001"});
}

// A PDF writer that reports 600 pixels an inch across and 300 down, and counts its pages.
class TwoResolutionWriter : public QPdfWriter {
 public:
  using QPdfWriter::QPdfWriter;
  int newPages = 0;
  bool newPage() override {
    ++newPages;
    return QPdfWriter::newPage();
  }

 protected:
  int metric(PaintDeviceMetric id) const override {
    if (id == PdmDpiX || id == PdmPhysicalDpiX) return 600;
    if (id == PdmDpiY || id == PdmPhysicalDpiY) return 300;
    return QPdfWriter::metric(id);
  }
};

TEST(PrintLabelsTest, LabelsLandByEachAxisOwnResolutionLessThePrintableOffset) {
  App();
  TempFolder dir;
  TwoResolutionWriter writer(QString::fromStdString(dir.Path() + "/sheet.pdf"));
  writer.setPageSize(QPageSize(QPageSize::A4));
  // Margins of 2.54 mm and 5.08 mm: 60 pixels at 600 across, 60 at 300 down.
  writer.setPageMargins(QMarginsF(2.54, 5.08, 2.54, 5.08), QPageLayout::Millimeter);
  ASSERT_EQ(writer.logicalDpiX(), 600);
  ASSERT_EQ(writer.logicalDpiY(), 300);
  TEan ean;
  std::vector<QRect> boxes;
  QObject::connect(&ean, &TEan::Painted, [&](const QRect& box, const QString&) { boxes.push_back(box); });
  // 70 x 30 mm labels from (25.4, 25.4), 5 mm apart: two across A4's 210 mm less 10, and a
  // new page once a row would start below 297 - 10 - 30 mm: 7 rows a page.
  const double width = 70, height = 30, left = 25.4, top = 25.4, gap = 5;
  ean.PrintLabels(writer, false, 18, width, height, left, top, 10, 10, gap, gap);
  ASSERT_EQ(boxes.size(), 18u);
  EXPECT_EQ(writer.newPages, 1);
  const auto px = [](double mm, int dpi) { return static_cast<int>(std::trunc(dpi * mm / 25.4)); };
  for (size_t i = 0; i < boxes.size(); ++i) {
    const size_t onPage = i % 14;
    const double x = left + static_cast<double>(onPage % 2) * (width + gap);
    const double y = top + static_cast<double>(onPage / 2) * (height + gap);
    const QRect expected(QPoint(px(x, 600) - 60, px(y, 300) - 60),
                         QPoint(px(x + width, 600) - 60 - 1, px(y + height, 300) - 60 - 1));
    EXPECT_EQ(boxes[i], expected) << i;
  }
  // The first label: 25.4 mm is 600 pixels across and 300 down, less the offsets.
  EXPECT_EQ(boxes[0].topLeft(), QPoint(540, 240));
  EXPECT_EQ(boxes[0].size(), QSize(2253 - 600, 654 - 300));
  EXPECT_EQ(boxes[14].topLeft(), QPoint(540, 240));  // the second page starts over

  // No labels: an empty print job.
  boxes.clear();
  TwoResolutionWriter empty(QString::fromStdString(dir.Path() + "/empty.pdf"));
  ean.PrintLabels(empty, false, 0, width, height, left, top, 10, 10, gap, gap);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(empty.newPages, 0);
}

}  // namespace
}  // namespace morvanix

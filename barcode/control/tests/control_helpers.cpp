/*
 * Paints a control into an in-memory picture, saves pictures as PNG files, and has two external
 * readers decode those files. Both readers run as child processes over the whole list of paths,
 * and their text output is parsed into a map from picture path to sorted readings. The paths
 * printed by the reader become the keys, so callers look results up with the same strings they
 * passed in. App() has to run before a control is created or painted.
 */
#include "barcode/control/tests/control_helpers.h"

#include <QPainter>
#include <algorithm>
#include <stdexcept>

#include "test_support/hex_text.h"
#include "test_support/run_program.h"

namespace morvanix::testing {

using tavrix::testing::RunProgram;

QApplication& App() {
  // QApplication keeps a reference to argc and uses argv for its whole life, so all three are
  // static.
  static int argc = 1;
  static char name[] = "barcode_control_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's exit routines must not run after the statics they use.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

QImage PaintPicture(TEan& control, const QRect& box, const QSize& page) {
  QImage image(page, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  control.PaintOnCanvas(painter, box);
  // The painter outlives the return expression, so it has to release the image here first.
  painter.end();
  return image;
}

void SaveGreyPng(const QImage& image, const std::string& path) {
  if (!image.convertToFormat(QImage::Format_Grayscale8).save(QString::fromStdString(path), "PNG")) {
    throw std::runtime_error("cannot write " + path);
  }
}

std::string Hex(const std::string& bytes) { return tavrix::testing::ToHex(bytes); }

namespace {

// The text between `open` and `close` starting at or after `pos`; npos when absent.
size_t Between(const std::string& text, const std::string& open, const std::string& close, size_t pos,
               std::string& out) {
  // An empty `open` matches at `pos` itself, so the text then starts right there. `out` is left
  // unchanged when either mark is absent.
  const size_t a = text.find(open, pos);
  if (a == std::string::npos) return a;
  const size_t b = text.find(close, a + open.size());
  if (b == std::string::npos) return b;
  out = text.substr(a + open.size(), b - a - open.size());
  return b + close.size();
}

// Sorting makes comparisons independent of the order of detection; equal readings stay as separate
// lines.
void SortAll(std::map<std::string, std::vector<std::string>>& read) {
  for (auto& [picture, lines] : read) std::sort(lines.begin(), lines.end());
}

}  // namespace

std::map<std::string, std::vector<std::string>> ReadWithZbar(const std::vector<std::string>& pictures,
                                                             const std::vector<std::string>& options) {
  std::vector<std::string> command = {"zbarimg", "-q", "--xml", "--nodbus"};
  command.insert(command.end(), options.begin(), options.end());
  command.insert(command.end(), pictures.begin(), pictures.end());
  const std::string xml = RunProgram(command).output;
  std::map<std::string, std::vector<std::string>> read;
  // <source href='PATH'> ... <symbol type='TYPE' ...><data><![CDATA[DATA]]></data></symbol> ... </source>
  size_t pos = 0;
  std::string source;
  while ((pos = Between(xml, "<source href='", "'>", pos, source)) != std::string::npos) {
    std::string body;
    // Cutting out one source's body first keeps the symbol search from running into the next
    // picture.
    const size_t end = Between(xml, "", "</source>", pos, body);
    auto& lines = read[source];
    size_t at = 0;
    std::string type;
    while ((at = Between(body, "<symbol type='", "'", at, type)) != std::string::npos) {
      std::string data;
      at = Between(body, "<data><![CDATA[", "]]></data>", at, data);
      if (at == std::string::npos) break;
      // A "]]>" inside the data is split over two sections.
      for (size_t s; (s = data.find("]]]]><![CDATA[>")) != std::string::npos;) data.replace(s, 15, "]]>");
      lines.push_back(type + ":" + data);
    }
    if (end == std::string::npos) break;
    pos = end;
  }
  SortAll(read);
  return read;
}

std::map<std::string, std::vector<std::string>> ReadWithZxing(const std::vector<std::string>& pictures) {
  std::vector<std::string> command = {"/usr/bin/python3",
                                      std::string(TAVRIX_SOURCE_DIR) + "/barcode/core/tests/zxing_read.py", "--hex"};
  command.insert(command.end(), pictures.begin(), pictures.end());
  const auto result = RunProgram(command);
  // Throwing here keeps a failed run from looking like pictures without symbols.
  if (result.exitCode != 0) throw std::runtime_error("zxing_read.py failed");
  std::map<std::string, std::vector<std::string>> read;
  size_t start = 0;
  const std::string& out = result.output;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    // A last line without a newline still counts; `start` then passes the end and the loop stops.
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    const size_t tab = line.find('\t');
    // Only the first tab splits, so the value keeps the tab between format and hex.
    if (tab != std::string::npos) read[line.substr(0, tab)].push_back(line.substr(tab + 1));
    start = end + 1;
  }
  SortAll(read);
  return read;
}

}  // namespace morvanix::testing

// Every kind a reader knows, with seeded random texts, painted through the control with its
// human-readable line at 0, 90, 180 and 270 degrees and read back by zbarimg and the
// zxing-cpp reader. The seed is fixed, so a failure repeats.
#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "barcode/control/tests/control_helpers.h"
#include "barcode/encoder/barcode_encoder.h"
#include "barcode/oned/codabar_encoder.h"
#include "barcode/oned/code39_encoder.h"
#include "test_support/temp_folder.h"

namespace morvanix {
namespace {

using namespace morvanix::testing;
using tavrix::testing::TempFolder;

std::string Digits(std::mt19937& rng, size_t n) {
  std::uniform_int_distribution<int> digit(0, 9);
  std::string s;
  while (n-- > 0) s += static_cast<char>('0' + digit(rng));
  return s;
}

std::string FromSet(std::mt19937& rng, const std::string& set, size_t minLength, size_t maxLength) {
  std::uniform_int_distribution<size_t> length(minLength, maxLength);
  std::uniform_int_distribution<size_t> pick(0, set.size() - 1);
  std::string s;
  for (size_t n = length(rng); n > 0; --n) s += set[pick(rng)];
  return s;
}

std::string Printable() {
  std::string s;
  for (int c = 32; c <= 126; ++c) s += static_cast<char>(c);
  return s;
}

// Nothing, a 2-digit or a 5-digit supplement after a blank.
std::string Supplement(std::mt19937& rng) {
  const int pick = std::uniform_int_distribution<int>(0, 2)(rng);
  return pick == 0 ? "" : " " + Digits(rng, pick == 1 ? 2 : 5);
}

std::string StartStop(std::mt19937& rng) { return std::string(1, "ABCD"[std::uniform_int_distribution<int>(0, 3)(rng)]); }

struct Kind {
  TTypBarCode kind;
  std::function<std::string(std::mt19937&)> typed;
  const char* zbarType;  // nullptr: zbar does not read this kind
  const char* zxingFormat;
  // The text the symbol carries (a supplement after a blank) from the stored text.
  std::function<std::string(const std::string&)> carried = [](const std::string& s) { return s; };
};

const std::string kCode39 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
const std::string kCodabarData = "0123456789-$:/.+";

std::vector<Kind> ReadableKinds() {
  auto isbn = [](TTypBarCode kind) {
    return [kind](const std::string& stored) { return IsbnToEan(stored, kind); };
  };
  auto isbnText = [](std::mt19937& rng) {
    const std::string d = Digits(rng, 9);
    return d.substr(0, 2) + "-" + d.substr(2, 4) + "-" + d.substr(6, 3);
  };
  return {
      {bcEan8, [](auto& r) { return Digits(r, 7) + Supplement(r); }, "EAN-8", "EAN8"},
      {bcEan13, [](auto& r) { return Digits(r, 12) + Supplement(r); }, "EAN-13", "EAN13"},
      {bcJAN8, [](auto& r) { return Digits(r, 7); }, "EAN-8", "EAN8"},
      {bcJAN13, [](auto& r) { return Digits(r, 12) + Supplement(r); }, "EAN-13", "EAN13"},
      {bcUPCA, [](auto& r) { return Digits(r, 11) + Supplement(r); }, "UPC-A", "UPCA"},
      {bcUPCE0, [](auto& r) { return Digits(r, 6) + Supplement(r); }, "UPC-E", "UPCE"},
      {bcUPCE1, [](auto& r) { return Digits(r, 6); }, nullptr, "UPCE"},  // zbar reads number system 0 only
      {bcISBN, isbnText, "EAN-13", "EAN13", isbn(bcISBN)},
      {bcISSN, isbnText, "EAN-13", "EAN13", isbn(bcISSN)},
      {bcISMN, isbnText, "EAN-13", "EAN13", isbn(bcISMN)},
      {bcCodabar,
       [](auto& r) {
         const std::string data = FromSet(r, kCodabarData, 1, 16);
         return std::uniform_int_distribution<int>(0, 1)(r) ? StartStop(r) + data + StartStop(r) : data;
       },
       "Codabar", "Codabar", [](const std::string& s) { return CodabarSymbolText(s, true); }},
      // One start ... stop segment is a plain Codabar symbol without a check character; the
      // readers want four characters at least.
      {bcABCCodabar, [](auto& r) { return StartStop(r) + FromSet(r, kCodabarData, 3, 16) + StartStop(r); },
       "Codabar", "Codabar"},
      {bcCode39Standard, [](auto& r) { return FromSet(r, kCode39, 1, 16); }, "CODE-39", "Code39"},
      // The readers give the full-ASCII pairs as they stand.
      {bcCode39Full, [](auto& r) { return FromSet(r, Printable() + "\x7f", 1, 10); }, "CODE-39", "Code39",
       [](const std::string& s) { return Code39FullAscii(s); }},
      {bcPZN, [](auto& r) { return Digits(r, 6); }, "CODE-39", "Code39",
       [](const std::string& s) { return "-" + s; }},
      {bcCode93Standard, [](auto& r) { return FromSet(r, kCode39 + "&\"()", 1, 16); }, "CODE-93", "Code93"},
      {bcCode93Full, [](auto& r) { return FromSet(r, Printable(), 1, 16); }, "CODE-93", "Code93"},
      {bcCode128, [](auto& r) { return FromSet(r, Printable(), 1, 20); }, "CODE-128", "Code128"},
      {bcEan128, [](auto& r) { return FromSet(r, Printable(), 1, 20); }, "CODE-128", "Code128"},
      {bc25Interleaved, [](auto& r) { return Digits(r, 2 * std::uniform_int_distribution<size_t>(3, 10)(r)); },
       "I2/5", "ITF"},
      {bcITF, [](auto& r) { return Digits(r, 13); }, "I2/5", "ITF"},
      {bcUPCShipping, [](auto& r) { return Digits(r, 13); }, "I2/5", "ITF"},
      {bcOPC, [](auto& r) { return Digits(r, 9); }, "I2/5", "ITF"},
      {bcPDF417, [](auto& r) { return FromSet(r, Printable(), 5, 60); }, nullptr, "PDF417"},
  };
}

// The position of the blank before an EAN/UPC supplement; npos without one.
size_t SupplementBlank(const Kind& k, const std::string& carried) {
  const std::string_view format = k.zxingFormat;
  return format.starts_with("EAN") || format.starts_with("UPC") ? carried.find(' ') : std::string::npos;
}

// An EAN-13 of number system 0 is a UPC-A to both readers.
bool ReadAsUpcA(const Kind& k, const std::string& carried) {
  return k.zxingFormat == std::string_view("EAN13") && carried.front() == '0';
}

// What zbar should give for a symbol carrying `carried`: a supplement is a symbol of its own.
std::vector<std::string> ZbarLines(const Kind& k, const std::string& carried) {
  const size_t blank = SupplementBlank(k, carried);
  const std::string main = carried.substr(0, blank);
  std::vector<std::string> lines = {ReadAsUpcA(k, main) ? "UPC-A:" + main.substr(1)
                                                        : std::string(k.zbarType) + ":" + main};
  if (blank != std::string::npos) {
    const std::string addOn = carried.substr(blank + 1);
    lines.push_back((addOn.size() == 2 ? "EAN-2:" : "EAN-5:") + addOn);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// What zxing-cpp gives for a symbol carrying `carried`.
std::string ZxingLine(const Kind& k, const std::string& carried) {
  // Codabar comes without its start and stop characters.
  if (k.kind == bcCodabar || k.kind == bcABCCodabar) {
    return std::string(k.zxingFormat) + "\t" + Hex(carried.substr(1, carried.size() - 2));
  }
  if (ReadAsUpcA(k, carried)) return "UPCA\t" + Hex(carried.substr(1));
  return std::string(k.zxingFormat) + "\t" + Hex(carried);
}

// Readings besides ZxingLine that zxing-cpp may give: a scan line through a supplement's
// digits (above its shortened bars) finds the symbol alone; in symbols without a check
// character (Code 39, the interleaved 2 of 5 kinds) it also finds false symbols (zbar
// does not), so there any other reading passes.
bool ZxingExtraReading(const Kind& k, const std::string& carried, const std::string& reading) {
  const std::string_view format = k.zxingFormat;
  if (format == "Code39" || format == "ITF") return true;
  const size_t blank = SupplementBlank(k, carried);
  return blank != std::string::npos && reading == ZxingLine(k, carried.substr(0, blank));
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += (out.empty() ? "" : " | ") + line;
  return out.empty() ? "nothing" : out;
}

// The symbol's width and height in the reader geometry: 3 pixels a module, bars 120
// pixels high (PDF417: 9 pixels a row); even, so that centring loses no pixel.
QSize SymbolSize(const TEan& control) {
  const TBarcodeSettings& s = control.Settings();
  int width = 0, height = 120;
  if (s.TypBarCode == bcPDF417) {
    int32_t rows = 0;
    width = static_cast<int>(BuildPDF417Rows(s.BarCode, s.PDF417, nullptr, &rows).front().size()) * 3;
    height = rows * 9;
  } else {
    TPaintErrorInfo error;
    width = EncodeBarCode(s.TypBarCode, s.BarCode, {s.ShowLabels, s.AutoCheckDigit}, error).Length() * 3;
  }
  return {width + width % 2, height + height % 2};
}

TEST(RotatedReaderTest, EveryReadableKindWithRandomTextsAtEveryAngle) {
  App();
  TempFolder dir;
  std::mt19937 rng(3390);
  constexpr int kMargin = 40;
  struct Picture {
    std::string path, what;
    std::vector<std::string> zbar;  // empty: not checked with zbar
    std::string zxing;  // empty: not checked with zxing-cpp
    std::function<bool(const std::string&)> zxingExtra;
  };
  std::vector<Picture> pictures;
  TEan control;
  const std::vector<Kind> kinds = ReadableKinds();
  for (const Kind& k : kinds) {
    for (int angle : {0, 90, 180, 270}) {
      // Random texts until the kind takes one (not every six digits are a UPC-E number).
      std::string typed;
      TPaintErrorInfo error;
      for (int tries = 0; tries < 100; ++tries) {
        typed = k.typed(rng);
        if (k.kind == bcPDF417 || ValidateBarCode(k.kind, NormalizeBarCode(k.kind, typed), error)) break;
      }
      control.ChangeSettings([&](TBarcodeSettings& s) {
        s.TypBarCode = k.kind;
        s.BarCode = NormalizeBarCode(k.kind, typed);
        s.Security = true;
        s.Angle = angle;
      });
      const std::string stored = control.BarCode();
      ASSERT_TRUE(k.kind == bcPDF417 || ValidateBarCode(k.kind, stored, error)) << TypeName(k.kind) << " " << typed;
      QSize box = SymbolSize(control);
      if (angle % 180 != 0) box.transpose();
      control.resize(box);
      const QImage image =
          PaintPicture(control, QRect(QPoint(kMargin, kMargin), box), box + QSize(2 * kMargin, 2 * kMargin));
      ASSERT_EQ(control.LastPaintError(), erOK) << TypeName(k.kind) << " " << typed;
      const std::string path = dir.Path() + "/" + TypeName(k.kind) + "_" + std::to_string(angle) + ".png";
      SaveGreyPng(image, path);
      const std::string carried = k.carried(stored);
      // zxing-cpp 1.4 reads interleaved 2 of 5 right to left from a false start inside the
      // symbol (a picture turned by 180 degrees outside this program reads the same way).
      const bool zxingReads = !(k.zxingFormat == std::string_view("ITF") && angle == 180);
      pictures.push_back({path, TypeName(k.kind) + " '" + stored + "' at " + std::to_string(angle),
                          k.zbarType ? ZbarLines(k, carried) : std::vector<std::string>{},
                          zxingReads ? ZxingLine(k, carried) : std::string(),
                          [&k, carried](const std::string& reading) { return ZxingExtraReading(k, carried, reading); }});
    }
  }
  std::vector<std::string> paths;
  for (const Picture& p : pictures) paths.push_back(p.path);
  const auto zbar = ReadWithZbar(paths, {"-Sean2.enable", "-Sean5.enable", "-Supca.enable", "-Supce.enable"});
  const auto zxing = ReadWithZxing(paths);
  for (const Picture& p : pictures) {
    if (!p.zbar.empty()) {
      const auto read = zbar.find(p.path);
      EXPECT_EQ(read == zbar.end() ? std::vector<std::string>{} : read->second, p.zbar) << p.what;
    }
    if (p.zxing.empty()) continue;
    const auto found = zxing.find(p.path);
    const std::vector<std::string> read = found == zxing.end() ? std::vector<std::string>{} : found->second;
    EXPECT_NE(std::find(read.begin(), read.end(), p.zxing), read.end()) << p.what << ": " << Joined(read);
    for (const std::string& reading : read) {
      EXPECT_TRUE(reading == p.zxing || p.zxingExtra(reading)) << p.what << ": " << Joined(read);
    }
  }
}

}  // namespace
}  // namespace morvanix

/*
 * Builds a PDF417 symbol as rows of '1' and '0' modules. The text is checked and compacted, then
 * an error correction level and a grid are chosen and the data is padded to fill that grid. Only
 * then is the error correction computed, since it covers the descriptor and the padding as well.
 * Finally each row is framed by start pattern, row indicators and stop pattern. Bad characters and
 * excess length are reported by throwing EPdf417Error, and the width calculation shares the
 * codeword step with the row builder so that both arrive at the same columns.
 */
#include "barcode/pdf417/pdf417_encoder.h"

#include <algorithm>
#include <cstdio>

namespace morvanix {
namespace {

#include "barcode/pdf417/pdf417_patterns.inc"

constexpr const char* kStart = "11111111010101000";
constexpr const char* kStop = "111111101000101001";
constexpr uint32_t kModulus = 929;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool Accepts(TPdf417Mode mode, char ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  switch (mode) {
    case zqPDF417Alphanumeric: return c == 9 || c == 10 || c == 13 || (c >= 32 && c <= 126);
    case zqPDF417BinaryHex: return IsHexDigit(ch);
    case zqPDF417Numeric: return c >= '0' && c <= '9';
    default: return true;
  }
}

// The count includes the length descriptor, and the limits are inclusive: 40 codewords take level
// 2 with 8 error codewords, 41 take level 3 with 16.
int32_t AutoLevel(size_t n) {
  if (n <= 40) return 2;
  if (n <= 160) return 3;
  if (n <= 320) return 4;
  if (n <= 863) return 5;
  return 6;
}

[[noreturn]] void TooLong() { throw EPdf417Error("Invalid length of barcode."); }

int32_t CeilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }

}  // namespace

size_t FindPDF417BadChar(std::string_view text, TPdf417Mode mode) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (!Accepts(mode, text[i])) return i;
  }
  return std::string_view::npos;
}

void CheckPDF417Chars(std::string_view text, TPdf417Mode mode) {
  const size_t i = FindPDF417BadChar(text, mode);
  if (i == std::string_view::npos) return;
  char message[80];
  // The index counts from 0 but the message from 1.
  std::snprintf(message, sizeof message, "Bad char in PDF417, position %d, char : %c", static_cast<int>(i + 1),
                text[i]);
  throw EPdf417Error(message);
}

std::vector<TPdf417Codeword> Pdf417GeneratorCoefficients(int32_t level) {
  const size_t k = size_t{2} << level;
  // poly[i] is the coefficient of x^i; start from 1 and multiply by (x - 3^j).
  std::vector<uint32_t> poly{1};
  uint32_t root = 1;
  for (size_t j = 1; j <= k; ++j) {
    root = root * 3 % kModulus;
    std::vector<uint32_t> next(poly.size() + 1, 0);
    for (size_t i = 0; i < poly.size(); ++i) {
      next[i + 1] = (next[i + 1] + poly[i]) % kModulus;
      // The modulus is added before subtracting because the values are unsigned and would wrap
      // below zero.
      next[i] = (next[i] + kModulus - poly[i] * root % kModulus) % kModulus;
    }
    poly = next;
  }
  // The coefficient of x^k is 1 and is left out; the rest are in order of rising powers. For level
  // 0, (x - 3)(x - 9) = x^2 - 12x + 27 gives 27 and 917.
  return std::vector<TPdf417Codeword>(poly.begin(), poly.begin() + static_cast<std::ptrdiff_t>(k));
}

std::vector<TPdf417Codeword> PDF417ErrorCorrection(const std::vector<TPdf417Codeword>& data, int32_t level) {
  const std::vector<TPdf417Codeword> a = Pdf417GeneratorCoefficients(level);
  const size_t k = a.size();
  std::vector<uint32_t> c(k, 0);
  for (TPdf417Codeword d : data) {
    const uint32_t t = (d + c[k - 1]) % kModulus;
    // Runs from the top down because c[j] needs the old value of c[j - 1]; the other direction
    // would overwrite it first.
    for (size_t j = k - 1; j >= 1; --j) c[j] = (c[j - 1] + kModulus - t * a[j] % kModulus) % kModulus;
    c[0] = (kModulus - t * a[0] % kModulus) % kModulus;
  }
  std::vector<TPdf417Codeword> out;
  // The output is the negated remainder, highest power first. Zero is kept as 0, since 929 - 0
  // would not be a valid codeword.
  for (size_t j = k; j-- > 0;) out.push_back(static_cast<TPdf417Codeword>(c[j] == 0 ? 0 : kModulus - c[j]));
  return out;
}

TPdf417Data PDF417Codewords(std::string_view text, const TPdf417Settings& settings) {
  CheckPDF417Chars(text, settings.Mode);
  TPdf417Data data;
  data.Codewords.push_back(0);  // the descriptor, filled in at the end
  std::vector<TPdf417Codeword> compacted;
  switch (settings.Mode) {
    case zqPDF417Alphanumeric: compacted = TextCompaction(text); break;
    case zqPDF417BinaryHex: compacted = HexCompaction(text); break;
    case zqPDF417Numeric: compacted = NumericCompaction(text); break;
    default: compacted = ByteCompaction(text); break;
  }
  data.Codewords.insert(data.Codewords.end(), compacted.begin(), compacted.end());
  const int32_t n = static_cast<int32_t>(data.Codewords.size());
  data.Level = settings.SecurityLevel == zqPDF417AutoEC ? AutoLevel(static_cast<size_t>(n))
                                                         : static_cast<int32_t>(settings.SecurityLevel) - 1;
  data.ErrorCount = 2 << data.Level;
  const int32_t total = n + data.ErrorCount;
  if (total > kPdf417MaxCodewords) TooLong();

  int32_t cols = settings.Cols;
  int32_t rows = settings.Rows;
  if (cols < 1 && rows < 1) cols = 20;
  // A column count wins over a row count when both are set; the rows are then derived from the
  // total. If that makes too many rows, the columns are widened to the fewest that fit.
  if (cols > 0) {
    cols = std::min(cols, kPdf417MaxCols);
    rows = CeilDiv(total, cols);
    if (rows > kPdf417MaxRows) {
      cols = CeilDiv(total, kPdf417MaxRows);
      rows = CeilDiv(total, cols);
    }
  } else {
    rows = std::min(std::max(rows, kPdf417MinRows), kPdf417MaxRows);
    cols = CeilDiv(total, rows);
    if (cols > kPdf417MaxCols) {
      cols = kPdf417MaxCols;
      rows = CeilDiv(total, cols);
    }
  }
  rows = std::max(rows, kPdf417MinRows);
  // Rounding up to a full grid can pass the limit even though the total did not, so the length is
  // checked a second time.
  if (cols * rows > kPdf417MaxCodewords) TooLong();
  // The padding fills what the grid leaves free. With 34 codewords and 8 for error correction, 20
  // columns need 3 rows, so the data grows to 60 - 8 = 52.
  data.Codewords.resize(static_cast<size_t>(cols * rows - data.ErrorCount), 900);
  // The descriptor counts itself, the data and the padding, but not the error correction, so it
  // can be set only after the resize.
  data.Codewords[0] = static_cast<TPdf417Codeword>(data.Codewords.size());
  data.Columns = cols;
  data.Rows = rows;
  return data;
}

std::string Pdf417CodewordPattern(TPdf417Codeword codeword, int32_t cluster) {
  // Clusters are numbered 0, 3 and 6, hence the division. The table holds 16 of the 17 modules;
  // the first is a bar in every pattern and is put in front below.
  const uint16_t bits = kPdf417Patterns[cluster / 3][codeword % kModulus];
  std::string modules = "1";
  for (int b = 15; b >= 0; --b) modules += (bits >> b) & 1 ? '1' : '0';
  return modules;
}

std::vector<std::string> BuildPDF417Rows(std::string_view text, const TPdf417Settings& settings, int32_t* columns,
                                         int32_t* rows) {
  TPdf417Data data = PDF417Codewords(text, settings);
  const std::vector<TPdf417Codeword> ec = PDF417ErrorCorrection(data.Codewords, data.Level);
  data.Codewords.insert(data.Codewords.end(), ec.begin(), ec.end());
  const int32_t R = data.Rows, C = data.Columns, L = data.Level;
  std::vector<std::string> out;
  for (int32_t r = 0; r < R; ++r) {
    const int32_t cluster = (r % 3) * 3;
    const int32_t b = 30 * (r / 3);
    int32_t left = 0, right = 0;
    // Row count, column count and level are spread over three successive rows, with left and right
    // carrying different parts. For 3 rows, 20 columns and level 2 the pairs are (0, 19), (8, 0)
    // and (19, 8).
    switch (cluster) {
      case 0: left = b + (R - 1) / 3; right = b + C - 1; break;
      case 3: left = b + 3 * L + (R - 1) % 3; right = b + (R - 1) / 3; break;
      default: left = b + C - 1; right = b + 3 * L + (R - 1) % 3; break;
    }
    std::string row = kStart + Pdf417CodewordPattern(static_cast<TPdf417Codeword>(left), cluster);
    for (int32_t c = 0; c < C; ++c) {
      row += Pdf417CodewordPattern(data.Codewords[static_cast<size_t>(r * C + c)], cluster);
    }
    if (settings.Truncated) {
      // A truncated symbol ends in a single bar that replaces both the right indicator and the
      // stop pattern.
      row += "1";
    } else {
      row += Pdf417CodewordPattern(static_cast<TPdf417Codeword>(right), cluster) + kStop;
    }
    out.push_back(std::move(row));
  }
  if (columns) *columns = C;
  if (rows) *rows = R;
  return out;
}

int32_t PDF417ModuleWidth(std::string_view text, const TPdf417Settings& settings) {
  const TPdf417Data data = PDF417Codewords(text, settings);
  // 69 is start 17, two indicators of 17 and stop 18; 35 is start, left indicator and the closing
  // bar. Twenty columns give 409 modules, or 375 truncated.
  return 17 * data.Columns + (settings.Truncated ? 35 : 69);
}

}  // namespace morvanix

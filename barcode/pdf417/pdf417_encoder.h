// PDF417 (ISO/IEC 15438). Symbol layout, one module string per row, top row first:
//
//   start "11111111010101000" (17) | left row indicator (17) | C data codewords (17 each)
//   | right row indicator (17) | stop "111111101000101001" (18)
//
// A truncated symbol ends after the data with one bar. Row r uses cluster 3 (r mod 3).
// Codewords, row-major: the symbol length descriptor (data and pad codewords, itself
// included), the data codewords of the mode's compaction, pad codewords 900, then the
// 2^(level+1) Reed-Solomon codewords modulo 929 (generator (x - 3)(x - 3^2)...(x - 3^k)).
//
// Within the limits readers decode: a symbol has 3 to 90 rows and 1 to 30 data columns
// (fewer rows are filled with pad codewords; more than 90 rows widen the symbol, more
// than 30 columns make it taller), and no more than 928 codewords in all; a text that
// needs more is refused with EPdf417Error.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "barcode/pdf417/pdf417_compaction.h"

namespace morvanix {

enum TPdf417Mode : uint8_t {
  zqPDF417Alphanumeric,  // text compaction
  zqPDF417Binary,        // byte compaction
  zqPDF417BinaryHex,     // hex digits to bytes, byte compaction
  zqPDF417Numeric,       // numeric compaction
  zqPDF417AutoCode,      // byte compaction
};

enum TPdf417ErrorCorrection : uint8_t {
  zqPDF417AutoEC,  // the level follows the data
  zqPDF417Error0, zqPDF417Error1, zqPDF417Error2, zqPDF417Error3, zqPDF417Error4,
  zqPDF417Error5, zqPDF417Error6, zqPDF417Error7, zqPDF417Error8,
};

// The settings a barcode control keeps for PDF417 (`TzqPDF417` without its owner).
struct TPdf417Settings {
  TPdf417Mode Mode = zqPDF417Alphanumeric;
  int32_t Rows = 0;   // used only when Cols is below 1
  int32_t Cols = 10;
  TPdf417ErrorCorrection SecurityLevel = zqPDF417AutoEC;
  bool Truncated = false;
};

// A text the chosen mode cannot take, or one too long for a symbol.
class EPdf417Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int32_t kPdf417MinRows = 3, kPdf417MaxRows = 90, kPdf417MaxCols = 30;
inline constexpr int32_t kPdf417MaxCodewords = 928;

// The data part of a symbol: every codeword before the error correction.
struct TPdf417Data {
  int32_t Columns = 0;
  int32_t Rows = 0;
  int32_t Level = 0;
  int32_t ErrorCount = 0;                 // 2^(Level + 1)
  std::vector<TPdf417Codeword> Codewords;  // descriptor, data, pads
};

// The 0-based place of the first character the mode cannot take; npos when there is none.
size_t FindPDF417BadChar(std::string_view text, TPdf417Mode mode);

// Raises EPdf417Error "Bad char in PDF417, position %d, char : %s" for the first
// character the mode cannot take.
void CheckPDF417Chars(std::string_view text, TPdf417Mode mode);

// Coefficients a[0..k-1] of the generator polynomial of `level`, lowest order first.
std::vector<TPdf417Codeword> Pdf417GeneratorCoefficients(int32_t level);

// The k = 2^(level+1) error-correction codewords of `data`, in symbol order.
std::vector<TPdf417Codeword> PDF417ErrorCorrection(const std::vector<TPdf417Codeword>& data, int32_t level);

TPdf417Data PDF417Codewords(std::string_view text, const TPdf417Settings& settings);

// The rows of the symbol; `columns` and `rows` receive the final size.
std::vector<std::string> BuildPDF417Rows(std::string_view text, const TPdf417Settings& settings,
                                         int32_t* columns = nullptr, int32_t* rows = nullptr);

// Width in modules: 17 C + 69, or 17 C + 35 truncated.
int32_t PDF417ModuleWidth(std::string_view text, const TPdf417Settings& settings);

// The 17 modules of a codeword in cluster 0, 3 or 6.
std::string Pdf417CodewordPattern(TPdf417Codeword codeword, int32_t cluster);

}  // namespace morvanix

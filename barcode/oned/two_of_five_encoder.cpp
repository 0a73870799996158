/*
 * Draws a number as a start pattern, one pattern per digit and a stop pattern, all joined from a
 * table of module strings for the kind. TableOf alone decides which kinds belong here:
 * IsTwoOfFiveKind only asks whether it finds a table, and EncodeTwoOfFive draws from it. A further
 * kind therefore needs a table and a case in that switch. In the patterns '0' is a space module,
 * while '1' and '2' are bar modules.
 */
#include "barcode/oned/two_of_five_encoder.h"

#include <array>

namespace morvanix {
namespace {

// Patterns are joined without anything between them, so each digit carries its own gap: at its end
// in the other tables, at its front in Invert's.
struct TwoOfFiveTable {
  std::array<const char*, 10> digits;
  const char* start;
  const char* stop;
};

// Matrix 2 of 5 digits (three bars, two spaces, then the gap), shared by Datalogic.
constexpr std::array<const char*, 10> kMatrixDigits = {"10110010", "11010110", "10010110", "11001010",
                                                       "10110110", "11011010", "10011010", "10100110",
                                                       "11010010", "10010010"};

const TwoOfFiveTable* TableOf(TTypBarCode kind) {
  static const TwoOfFiveTable datalogic{kMatrixDigits, "2020", "2202"};
  static const TwoOfFiveTable matrix{kMatrixDigits, "22202020", "2220202"};
  static const TwoOfFiveTable coop{{"11001010", "10100110", "10110110", "10110010", "10010110", "10010010",
                                    "10011010", "11010110", "11010010", "11011010"},
                                   "220220", "20022"};
  // Industrial: five bars (two wide), narrow spaces.
  static const TwoOfFiveTable industrial{{"101011011010", "110101010110", "101101010110", "110110101010",
                                          "101011010110", "110101101010", "101101101010", "101010110110",
                                          "110101011010", "101101011010"},
                                         "22022020", "2202022"};
  // IATA: Industrial's digits with wide bars of three modules.
  static const TwoOfFiveTable iata{{"10101110111010", "11101010101110", "10111010101110", "11101110101010",
                                    "10101110101110", "11101011101010", "10111011101010", "10101011101110",
                                    "11101010111010", "10111010111010"},
                                   "2020", "22202"};
  // Here the spaces carry the digit and the bars stay one module wide. Digit 0 has spaces of 1, 1,
  // 3, 3 and 1 modules, which is 00110 with 1 for wide.
  static const TwoOfFiveTable invert{{"01010001000101", "00010101010001", "01000101010001", "00010001010101",
                                      "01010001010001", "00010100010101", "01000100010101", "01010100010001",
                                      "00010101000101", "01000101000101"},
                                     "20002000202", "0002020002"};
  switch (kind) {
    case bc25Datalogic: return &datalogic;
    case bc25Matrix: return &matrix;
    case bc25Coop: return &coop;
    case bc25Industrial: return &industrial;
    case bc25IATA: return &iata;
    case bc25Invert: return &invert;
    default: return nullptr;
  }
}

}  // namespace

bool IsTwoOfFiveKind(TTypBarCode kind) { return TableOf(kind) != nullptr; }

TModuleString EncodeTwoOfFive(TTypBarCode kind, std::string_view digits) {
  TModuleString out;
  const TwoOfFiveTable* table = TableOf(kind);
  if (table == nullptr) return out;
  out.Append(table->start);
  // For Industrial "1" the 8 start modules put this mark at 9, and the 12 digit modules then put
  // the next at 19.
  out.Marks[cmLeftStart] = out.Length() + 1;
  for (char c : digits) {
    // Checked before the character indexes the table. A fresh object is returned because `out`
    // already holds the start pattern.
    if (c < '0' || c > '9') return TModuleString{};
    out.Append(table->digits[c - '0']);
  }
  out.Marks[cmLeftEnd] = out.Length() - 1;
  out.Append(table->stop);
  return out;
}

}  // namespace morvanix

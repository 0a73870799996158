/*
 * Holds the fixed table of barcode kinds and answers lookups in it. The table is built on first
 * use and not changed afterwards. A kind's number is its row index, so lookups by kind go straight
 * to the row, and the search by name turns the index it finds back into a kind. Numbers beyond the
 * table are caught before indexing and give an empty answer or leave the caller's record as it
 * was. Validation draws its character sets from here, and the Code 93 check characters depend on
 * the order within theirs.
 */
#include "barcode/core/ean_specs.h"

#include <array>
#include <cctype>

namespace morvanix {
namespace {

// Both ends are included. The int counter lets the loop end even when the last code is the highest
// a char can hold.
std::string CodeRange(int first, int last) {
  std::string s;
  for (int c = first; c <= last; ++c) s += static_cast<char>(c);
  return s;
}

// These constants are initialized from top to bottom, so each must stay below those it is built
// from: kCode39Full and kEan128 need kPrintable, kCode93 needs kCode39. Rows() copies them on its
// first call, which therefore must not come from a static initializer that runs before this
// file's.
const std::string kDigits = "0123456789";
// CodabarCheckChar keeps its own copy of this set, where the position is the value; the two must
// agree.
const std::string kCodabar = "0123456789-$:/.+ABCD";
// The order carries meaning, because kCode93 starts with this set and Code93CheckChar takes a
// character's index as its value: 'A' counts 10. The 43 characters here and the four added there
// make the 47 that its modulus expects.
const std::string kCode39 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
const std::string kPrintable = CodeRange(32, 126);
const std::string kCode39Full = kPrintable + '\x7F';
// The last four stand for the Code 93 shift characters ($), (%), (/) and (+).
const std::string kCode93 = kCode39 + "&\"()";
// Bytes 0 and 127 are left out, so validation refuses them in a Code 128 text.
const std::string kCode128 = CodeRange(1, 126);
const std::string kEan128 = kPrintable + "\x9A\xE8\x9D\x9E\xFD\xE1\xED\xE9";

// One short word for the Code 39, Code 93 and Code 128 kinds; one line for PDF417.
const std::string kSampleWord = "LABEL";
const std::string kSampleLine = "Morvanix barcode, label program";

struct KindRow {
  const char* enumName;
  TBarCodeInfo info;
};

// Rows must stand in the order of the TTypBarCode values, because nothing compares enumName with
// the index; a swapped pair would give both kinds the wrong character set. If kBarCodeKindCount
// grows without a new row, the last entry has a null enumName, which TypeName and FillTypeList
// would turn into a std::string, and that is undefined.
const std::array<KindRow, kBarCodeKindCount>& Rows() {
  static const std::array<KindRow, kBarCodeKindCount> rows = {{
      {"bcEan8", {"EAN 8", "EAN 8 (2 or 5 digit supplement)", "1234567", kDigits, bcEan13, 1977, "EU", true}},
      {"bcEan13", {"EAN 13", "EAN 13 (2 or 5 digit supplement)", "9771210107001", kDigits, bcEan13, 1977, "EU", true}},
      {"bcCodabar", {"Codabar", "Codabar (Monarch, NW-7, USD-4, 2 of 7 code)", "A0123+-$/:68A", kCodabar, bcCodabar, 1972, "", false}},
      {"bcCode39Standard", {"Code 39 Standard", "Code 39 Standard", kSampleWord, kCode39, bcCode39Standard, 1972, "", false}},
      {"bcCode39Full", {"Code 39 Extended", "Code 39 Extended", kSampleWord, kCode39Full, bcCode39Standard, 1974, "", false}},
      {"bcCode93Standard", {"Code 93 Standard", "Code 93 Standard", kSampleWord, kCode93, bcCode93Standard, 1982, "", false}},
      {"bcCode93Full", {"Code 93 Extended", "Code 93 Extended", kSampleWord, kPrintable, bcEan13, 1974, "", false}},
      {"bcCode128", {"Code 128", "Code 128", kSampleWord, kCode128, bcCode128, 1981, "", false}},
      {"bcABCCodabar", {"AbcCodabar", "AbcCodabar", "ABCCBA", kCodabar + " ", bcCodabar, 1977, "", false}},
      {"bc25Datalogic", {"2/5 Datalogic", "2/5 Datalogic, Code25, 2 of 5", "123456", kDigits, bc25Datalogic, 1968, "", false}},
      {"bc25Interleaved", {"2/5 Interleaved (ITF)", "Code25, 2 of 5, ITF", "123456", kDigits, bc25Datalogic, 1972, "", false}},
      {"bc25Matrix", {"2/5 Matrix ", "Code25, 2/5 Matrix", "123456", kDigits, bc25Datalogic, 1968, "", false}},
      {"bc25Industrial", {"2/5 Industrial", "Code25, 2/5 Industrial", "123456", kDigits, bc25Datalogic, 1972, "", false}},
      {"bc25IATA", {"2/5 IATA", "Code25, 2/5 IATA", "123456", kDigits, bc25Datalogic, 0, "", false}},
      {"bc25Invert", {"2/5 INVERT", "Code25, 2/5 INVERT", "123456", kDigits, bc25Datalogic, 0, "", false}},
      {"bcITF", {"ITF", "ITF6, ITF14 (SSC14), ITF16", "0977121010700", kDigits, bc25Interleaved, 0, "", false}},
      {"bcISBN", {"ISBN (Bookland)", "ISBN (International Standard Book Number)", "80-7226-102", kDigits, bcEan13, 0, "", true}},
      {"bcISSN", {"ISSN", "ISSN (International Standard Serial Number)", "80-7226-102", kDigits, bcEan13, 0, "", true}},
      {"bcISMN", {"ISMN", "ISMN (International Standard Music Number)", "80-7226-102", kDigits, bcEan13, 0, "", true}},
      {"bcUPCA", {"UPC-A", "UPC-A (with or without supplements)", "01234567890", kDigits, bcEan13, 0, "", true}},
      {"bcUPCE0", {"UPC-E0", "UPC-E0 (with or without supplements)", "0123456", kDigits, bcEan13, 0, "", true}},
      {"bcUPCE1", {"UPC-E1", "UPC-E1 (with or without supplements)", "1123456", kDigits, bcEan13, 0, "", true}},
      {"bcUPCShipping", {"UPC-Shipping", "UPC-Shipping", "1234567890123", kDigits, bc25Interleaved, 0, "", true}},
      {"bcJAN8", {"JAN8", "Japanese version of  EAN 8", "49123456", kDigits, bcEan13, 0, "", true}},
      {"bcJAN13", {"JAN13", "Japanese version of  EAN 13", "491234567890", kDigits, bcEan13, 0, "", true}},
      {"bcMSIPlessey", {"MSI/Plessey", "MSI/Plessey (Modified)", "", "0123456789ABCDEF", bcEan13, 0, "USA", false}},
      {"bcPostNet", {"PostNet", "PostNet (ZIP, ZIP+4, DPBC)", "123456789", kDigits, bcEan13, 0, "USA", false}},
      {"bcOPC", {"OPC", "OPC (Optical Industry Association)", "1234567897", kDigits, bcEan13, 0, "USA", false}},
      {"bcEan128", {"UCC/EAN 128", "UCC/EAN 128", "EAN 128", kEan128, bcCode128, 0, "", false}},
      {"bc25Coop", {"2/5 Coop", "Code25, 2/5 Matrix", "123456", kDigits, bc25Matrix, 0, "", false}},
      {"bcCode11", {"Code 11", "Code 11 (USD-8)", "123456", "0123456789-", bcEan8, 0, "", false}},
      {"bcPZN", {"PZN", "Pharma-Zentral-Nummer", "123456", kDigits, bcCode39Standard, 0, "", false}},
      {"bcPDF417", {"PDF417", "", kSampleLine, "", bcEan8, 0, "", false}},
  }};
  return rows;
}

// Returns a view into the caller's characters, which must outlive it. Only blanks go, not tabs.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool SameWithoutCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts are needed because std::tolower is undefined for negative values, which bytes
    // above 127 have where char is signed.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

void FillBarCodeInfo(uint8_t kind, TBarCodeInfo& info) {
  // The top bit is ignored, so 0x81 reads row 1. BarCodeCharSet and TypeName do not mask it.
  const unsigned index = kind & 0x7F;
  if (index >= kBarCodeKindCount) return;
  info = Rows()[index].info;
}

TBarCodeInfo BarCodeInfo(TTypBarCode kind) {
  TBarCodeInfo info;
  // An index beyond the table leaves the default-constructed record as the result.
  FillBarCodeInfo(kind, info);
  return info;
}

const std::string& BarCodeCharSet(TTypBarCode kind) {
  // Static, so that the reference returned for an unknown kind stays valid, as one into the table
  // does.
  static const std::string none;
  return kind < kBarCodeKindCount ? Rows()[kind].info.CharSet : none;
}

std::string SetOfCharsText(std::string_view charSet) {
  std::string text;
  for (char ch : charSet) {
    // Without the unsigned cast, bytes above 127 would be negative where char is signed and would
    // pass as control characters.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32) {
      text += '^';
      text += static_cast<char>(c + 65);
    } else {
      text += ch;
    }
    // The blank follows the last character too, so a blank in the set shows up as two.
    text += ' ';
  }
  return text;
}

std::string TypeName(TTypBarCode kind) {
  return kind < kBarCodeKindCount ? Rows()[kind].enumName : "";
}

// Earlier contents are dropped, and an entry's position in the list equals its kind number.
// Display names go in untrimmed, such as "2/5 Matrix " with its final blank.
void FillTypeList(std::vector<std::string>& list, bool useDisplayNames) {
  list.clear();
  for (const KindRow& row : Rows()) {
    list.push_back(useDisplayNames ? row.info.Name : std::string(row.enumName));
  }
}

// Accepts either form that FillTypeList hands out. Both sides are trimmed because a display name
// may itself end in a blank, so "2/5 matrix" still finds bc25Matrix. The first matching row wins,
// so a new name must not repeat an earlier one; an empty name matches no row.
std::optional<TTypBarCode> FindBarCodeType(std::string_view name) {
  name = Trim(name);
  for (int i = 0; i < kBarCodeKindCount; ++i) {
    const KindRow& row = Rows()[i];
    if (SameWithoutCase(name, row.enumName) || SameWithoutCase(name, Trim(row.info.Name))) {
      return static_cast<TTypBarCode>(i);
    }
  }
  return std::nullopt;
}

}  // namespace morvanix

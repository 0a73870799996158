// The 33 barcode kinds the label program knows and the information row of each kind.
// A pure table: no state, safe to read from anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvanix {

// The ordinal is what settings store and every switch reads, so the order never changes.
enum TTypBarCode : uint8_t {
  bcEan8,
  bcEan13,
  bcCodabar,
  bcCode39Standard,
  bcCode39Full,
  bcCode93Standard,
  bcCode93Full,
  bcCode128,
  bcABCCodabar,
  bc25Datalogic,
  bc25Interleaved,
  bc25Matrix,
  bc25Industrial,
  bc25IATA,
  bc25Invert,
  bcITF,
  bcISBN,
  bcISSN,
  bcISMN,
  bcUPCA,
  bcUPCE0,
  bcUPCE1,
  bcUPCShipping,
  bcJAN8,
  bcJAN13,
  bcMSIPlessey,
  bcPostNet,
  bcOPC,
  bcEan128,
  bc25Coop,
  bcCode11,
  bcPZN,
  bcPDF417,
};

inline constexpr int kBarCodeKindCount = 33;

// One kind's description. Texts are Windows-1254 bytes (all ASCII except the tail of
// the UCC/EAN 128 character set).
struct TBarCodeInfo {
  std::string Name;         // display name
  std::string Description;  // longer description (empty for PDF417)
  std::string Sample;       // a valid code of the kind
  std::string CharSet;      // allowed characters, in symbol-value order where values exist
  TTypBarCode Family = bcEan8;  // bcEan8 (0) means "no family"
  uint16_t Year = 0;        // 0 = not given
  std::string Country;      // at most three characters, empty = not given
  bool HasSupplement = false;  // takes a 2- or 5-digit add-on
  bool CaptionAuto = false;
};

// Fills `info` with the row of `kind`. Only the low seven bits are looked at; a value
// above 32 leaves `info` as it was.
void FillBarCodeInfo(uint8_t kind, TBarCodeInfo& info);

// The row of a kind that is known to be valid.
TBarCodeInfo BarCodeInfo(TTypBarCode kind);

// The character set of `kind` (empty for PDF417).
const std::string& BarCodeCharSet(TTypBarCode kind);

// The character set as a readable list: each character followed by one blank, a
// character below 32 written as "^" and the character with code c + 65.
std::string SetOfCharsText(std::string_view charSet);

// The enumeration name of a kind ("bcEan8" ... "bcPDF417").
std::string TypeName(TTypBarCode kind);

// One line per kind in enumeration order: display names or enumeration names.
void FillTypeList(std::vector<std::string>& list, bool useDisplayNames);

// The kind whose enumeration name or display name equals `name` (without regard to
// case or surrounding blanks).
std::optional<TTypBarCode> FindBarCodeType(std::string_view name);

}  // namespace morvanix

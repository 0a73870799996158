// Barkod.cfg: the label program's settings record, 288 bytes, little-endian, no header.
// Strings are one length byte and a fixed area of Windows-1254 characters; lengths are
// f64 millimetres.
#pragma once

#include <cstdint>
#include <string>

namespace morvanix {

inline constexpr size_t kBarkodCfgSize = 288;
inline constexpr const char* kBarkodCfgName = "Barkod.cfg";
inline constexpr size_t kCaptionMax = 50;
inline constexpr size_t kBarCodeMax = 50;

struct TBarkodCfg {
  std::string UlkeKodu = "869";     // country code, at most 3
  std::string UreticiKodu = "0143";  // maker code, at most 5
  std::string UrunKodu = "01497";    // product code, at most 5
  double Width = 40, Height = 20;
  int32_t Count = 36;
  double Left = 10, Top = 10, Right = 10, Bottom = 10;
  double HorGap = 10, VerGap = 10;
  double InnerHor = 2, InnerVer = 1;
  bool Security = false;
  bool HeaderVisible = false;
  std::string HeaderText;  // at most 50
  int32_t HeaderAlign = 0;  // 0 left, 1 centre, 2 right
  bool FooterVisible = false;
  std::string FooterText;
  int32_t FooterAlign = 0;
  bool ShowLabels = true;
  bool StartStopLines = true;
  int32_t Kind = 1;  // TTypBarCode index
  std::string BarCode = "8690143014975";
  // The paper turned (a landscape template or page set-up), so that the sheet is laid out
  // the same way at the next start. Kept in the int32 at 280, which older files hold as 0.
  bool Landscape = false;
  bool operator==(const TBarkodCfg&) const = default;
};

// The defaults.
void SetBarkodCfgDefaults(TBarkodCfg& cfg);

// The 288 bytes; strings longer than their area are cut to it.
std::string EncodeBarkodCfg(const TBarkodCfg& cfg);

enum class TCfgLoad : uint8_t {
  Ok,
  Missing,     // no such file
  WrongSize,   // not 288 bytes
  Unreadable,  // a read error
  Damaged,     // 288 bytes whose fields no saved record can hold
};

// Reads 288 bytes into `cfg`; anything but Ok leaves `cfg` unchanged. Damaged: a string
// length beyond its area, a flag other than 0 or 1, an alignment or kind out of range, a
// length that is not a finite number from 0 to 10000 mm, an inner space above 20 mm or a
// negative count. The landscape word reads as landscape only when it is 1.
TCfgLoad DecodeBarkodCfg(const std::string& bytes, TBarkodCfg& cfg);
TCfgLoad LoadBarkodCfg(const std::string& path, TBarkodCfg& cfg);

// Writes the record through a temporary file and a rename; false when that fails.
bool WriteBarkodCfg(const std::string& path, const TBarkodCfg& cfg);

}  // namespace morvanix

/*
 * Converts label settings to and from a binary record of fixed size and keeps that record in a
 * file. Writing goes through EncodeBarkodCfg and a temporary file; loading checks the file's kind
 * and size, reads it whole and leaves the judging of fields to DecodeBarkodCfg. Both directions
 * use one table of offsets and little-endian numbers, so the layout does not depend on the
 * compiler's struct padding.
 */
#include "barcode/labels/barkod_cfg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "engine/lib/little_endian.h"

namespace morvanix {
namespace {

using tavrix::LoadLE32;
using tavrix::LoadLEDouble;
using tavrix::StoreLE32;
using tavrix::StoreLEDouble;

// Offsets in the record.
enum : size_t {
  // A string takes one length byte plus its capacity, so oUlke with 3 characters ends where
  // oUretici begins, at 4. Doubles lie on multiples of 8, which leaves unused bytes after oCount.
  // Moving an offset makes existing files unreadable or wrongly read.
  oUlke = 0, oUretici = 4, oUrun = 10, oWidth = 16, oHeight = 24, oCount = 32, oLeft = 40, oTop = 48,
  oRight = 56, oBottom = 64, oHorGap = 72, oVerGap = 80, oInnerHor = 88, oInnerVer = 96, oSecurity = 104,
  oHeaderVisible = 105, oHeaderText = 106, oHeaderAlign = 160, oFooterVisible = 164, oFooterText = 165,
  oFooterAlign = 216, oShowLabels = 220, oStartStop = 221, oKind = 224, oBarCode = 228,
  oLandscape = 280,
};

// These limits are applied only when decoding; encoding writes the values as they are.
constexpr double kMaxLength = 10000;
constexpr double kMaxInner = 20;
constexpr int32_t kKindCount = 33;

// Text beyond the capacity is cut: 12345 in a field of 3 is stored as length 3 and 123. The slot
// must have capacity + 1 bytes.
void PutString(uint8_t* p, size_t capacity, const std::string& text) {
  const size_t n = std::min(text.size(), capacity);
  p[0] = static_cast<uint8_t>(n);
  std::copy_n(text.data(), n, p + 1);
}

bool GetString(const uint8_t* p, size_t capacity, std::string& text) {
  // A larger length would take in bytes of the following fields.
  if (p[0] > capacity) return false;
  text.assign(reinterpret_cast<const char*>(p + 1), p[0]);
  return true;
}

bool GetFlag(uint8_t byte, bool& flag) {
  if (byte > 1) return false;
  flag = byte == 1;
  return true;
}

bool GetLength(const uint8_t* p, double& value, double max = kMaxLength) {
  value = LoadLEDouble(p);
  // The test for finite values turns away NaN and infinity, which a damaged record can contain.
  // The value has been stored by then even if it is refused, so callers pass a scratch object.
  return std::isfinite(value) && value >= 0 && value <= max;
}

bool GetInt(const uint8_t* p, int32_t lo, int32_t hi, int32_t& value) {
  // A number with its top bit set turns negative here and fails a lower bound of 0.
  value = static_cast<int32_t>(LoadLE32(p));
  return value >= lo && value <= hi;
}

}  // namespace

void SetBarkodCfgDefaults(TBarkodCfg& cfg) { cfg = TBarkodCfg{}; }

std::string EncodeBarkodCfg(const TBarkodCfg& c) {
  // Starting from zeros gives the gaps and the tails of short strings a fixed content, so equal
  // settings give equal bytes.
  std::string bytes(kBarkodCfgSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(bytes.data());
  PutString(p + oUlke, 3, c.UlkeKodu);
  PutString(p + oUretici, 5, c.UreticiKodu);
  PutString(p + oUrun, 5, c.UrunKodu);
  StoreLEDouble(p + oWidth, c.Width);
  StoreLEDouble(p + oHeight, c.Height);
  StoreLE32(p + oCount, static_cast<uint32_t>(c.Count));
  StoreLEDouble(p + oLeft, c.Left);
  StoreLEDouble(p + oTop, c.Top);
  StoreLEDouble(p + oRight, c.Right);
  StoreLEDouble(p + oBottom, c.Bottom);
  StoreLEDouble(p + oHorGap, c.HorGap);
  StoreLEDouble(p + oVerGap, c.VerGap);
  StoreLEDouble(p + oInnerHor, c.InnerHor);
  StoreLEDouble(p + oInnerVer, c.InnerVer);
  p[oSecurity] = c.Security;
  p[oHeaderVisible] = c.HeaderVisible;
  PutString(p + oHeaderText, kCaptionMax, c.HeaderText);
  StoreLE32(p + oHeaderAlign, static_cast<uint32_t>(c.HeaderAlign));
  p[oFooterVisible] = c.FooterVisible;
  PutString(p + oFooterText, kCaptionMax, c.FooterText);
  StoreLE32(p + oFooterAlign, static_cast<uint32_t>(c.FooterAlign));
  p[oShowLabels] = c.ShowLabels;
  p[oStartStop] = c.StartStopLines;
  StoreLE32(p + oKind, static_cast<uint32_t>(c.Kind));
  PutString(p + oBarCode, kBarCodeMax, c.BarCode);
  StoreLE32(p + oLandscape, c.Landscape ? 1 : 0);
  return bytes;
}

TCfgLoad DecodeBarkodCfg(const std::string& bytes, TBarkodCfg& cfg) {
  // With the size settled first, the fixed offsets below need no bounds checks of their own.
  if (bytes.size() != kBarkodCfgSize) return TCfgLoad::WrongSize;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  TBarkodCfg c;
  // Fields are read into a local copy, and the chain stops at the first bad one. The caller's
  // settings are replaced only after all have passed.
  const bool ok =
      GetString(p + oUlke, 3, c.UlkeKodu) && GetString(p + oUretici, 5, c.UreticiKodu) &&
      GetString(p + oUrun, 5, c.UrunKodu) && GetLength(p + oWidth, c.Width) && GetLength(p + oHeight, c.Height) &&
      GetInt(p + oCount, 0, INT32_MAX, c.Count) && GetLength(p + oLeft, c.Left) && GetLength(p + oTop, c.Top) &&
      GetLength(p + oRight, c.Right) && GetLength(p + oBottom, c.Bottom) && GetLength(p + oHorGap, c.HorGap) &&
      GetLength(p + oVerGap, c.VerGap) && GetLength(p + oInnerHor, c.InnerHor, kMaxInner) &&
      GetLength(p + oInnerVer, c.InnerVer, kMaxInner) && GetFlag(p[oSecurity], c.Security) &&
      GetFlag(p[oHeaderVisible], c.HeaderVisible) && GetString(p + oHeaderText, kCaptionMax, c.HeaderText) &&
      GetInt(p + oHeaderAlign, 0, 2, c.HeaderAlign) && GetFlag(p[oFooterVisible], c.FooterVisible) &&
      GetString(p + oFooterText, kCaptionMax, c.FooterText) && GetInt(p + oFooterAlign, 0, 2, c.FooterAlign) &&
      GetFlag(p[oShowLabels], c.ShowLabels) && GetFlag(p[oStartStop], c.StartStopLines) &&
      GetInt(p + oKind, 0, kKindCount - 1, c.Kind) && GetString(p + oBarCode, kBarCodeMax, c.BarCode);
  if (!ok) return TCfgLoad::Damaged;
  // Unlike the one-byte flags, a value other than 1 is not damage here; it means not landscape.
  c.Landscape = LoadLE32(p + oLandscape) == 1;
  cfg = c;
  return TCfgLoad::Ok;
}

TCfgLoad LoadBarkodCfg(const std::string& path, TBarkodCfg& cfg) {
  struct stat st {};
  // A failure of stat for whatever reason counts as Missing.
  if (::stat(path.c_str(), &st) != 0) return TCfgLoad::Missing;
  if (!S_ISREG(st.st_mode)) return TCfgLoad::Unreadable;
  if (st.st_size != static_cast<off_t>(kBarkodCfgSize)) return TCfgLoad::WrongSize;
  std::ifstream in(path, std::ios::binary);
  if (!in) return TCfgLoad::Unreadable;
  std::string bytes(kBarkodCfgSize, '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) || in.gcount() != std::streamsize(kBarkodCfgSize))
    return TCfgLoad::Unreadable;
  return DecodeBarkodCfg(bytes, cfg);
}

bool WriteBarkodCfg(const std::string& path, const TBarkodCfg& cfg) {
  const std::string bytes = EncodeBarkodCfg(cfg);
  // The new record is written beside the target and then renamed over it, so a failed write leaves
  // the old settings in place. Being in the same directory keeps both names on one file system,
  // which rename needs.
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing brings out errors such as a full disk while the old file can still be kept.
    out.flush();
    if (!out) {
      out.close();
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace morvanix

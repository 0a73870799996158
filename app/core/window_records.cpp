/*
 * Ties window names to fixed indexes and converts the window size and text style records to and
 * from little-endian bytes of fixed size. Each ToBytes and its FromBytes must use the same
 * offsets, and a span of another size is refused. Bytes without a field of their own travel along
 * in the reserved arrays or in Raw, so reading and writing back keeps them.
 */
#include "app/core/window_records.h"

#include <algorithm>

#include "engine/lib/little_endian.h"
#include "engine/lib/text_utils.h"

namespace pirlev {

// The position in this list is the index FormIndexOf answers and FormMaximizedByDefault takes, so
// moving a name changes its window's number.
const std::array<std::string_view, kFormCount> kFormNames = {
    "FRMMAIN",        "FRMISLEM",          "FRMCABUKFORM",   "FRMSTOKSEC",    "FRMUYARI",       "FRMDOVIZ",
    "FRMCARISEC",     "FRMGUNLUK",         "FRMRAPOR",       "FRMESNEKCARI",  "FRMBUTCEANALIZ", "FRMKKARTANALIZ",
    "FRMKARTLISTE",   "FRMBANKAHESAP",     "FRMPOSANALIZ",   "FRMTOPLUISLEM", "FRMIMPORT",      "FRMTOPLUYAZ",
    "FRMTABLOSUZGEC", "FRMCARIISLEMSORGU", "FRMEKSTREGOSTER"};

bool FormMaximizedByDefault(size_t form_index) {
  static constexpr std::string_view kMaximized[] = {"FRMMAIN",        "FRMISLEM",  "FRMESNEKCARI",
                                                    "FRMBUTCEANALIZ", "FRMIMPORT", "FRMTOPLUYAZ"};
  // The range test must come first: it keeps kFormNames from being read past its end.
  return form_index < kFormCount &&
         std::find(std::begin(kMaximized), std::end(kMaximized), kFormNames[form_index]) != std::end(kMaximized);
}

std::optional<size_t> FormIndexOf(std::string_view form_name) {
  for (size_t i = 0; i < kFormCount; ++i)
    if (tavrix::SameTextAscii(kFormNames[i], form_name)) return i;
  return std::nullopt;
}

std::vector<uint8_t> TFormSizeRec::ToBytes() const {
  std::vector<uint8_t> bytes(kFormSizeRecSize, 0);
  bytes[0] = Stored ? 1 : 0;
  bytes[1] = Maximized ? 1 : 0;
  std::copy(Reserved1.begin(), Reserved1.end(), bytes.begin() + 2);
  // Width takes bytes 4 to 7, lowest first: 800 is stored as 20 03 00 00 in hexadecimal.
  tavrix::StoreLE32(bytes.data() + 4, static_cast<uint32_t>(Width));
  tavrix::StoreLE32(bytes.data() + 8, static_cast<uint32_t>(Height));
  std::copy(Reserved2.begin(), Reserved2.end(), bytes.begin() + 12);
  return bytes;
}

std::optional<TFormSizeRec> TFormSizeRec::FromBytes(std::span<const uint8_t> bytes) {
  if (bytes.size() != kFormSizeRecSize) return std::nullopt;
  TFormSizeRec rec;
  rec.Stored = bytes[0] != 0;
  rec.Maximized = bytes[1] != 0;
  std::copy_n(bytes.begin() + 2, 2, rec.Reserved1.begin());
  rec.Width = static_cast<int32_t>(tavrix::LoadLE32(bytes.data() + 4));
  rec.Height = static_cast<int32_t>(tavrix::LoadLE32(bytes.data() + 8));
  std::copy_n(bytes.begin() + 12, 20, rec.Reserved2.begin());
  return rec;
}

std::vector<uint8_t> TMetinAyarRec::ToBytes() const {
  // Starts from the bytes last read and overwrites just the known offsets, so a changed field wins
  // over its old copy in Raw.
  std::vector<uint8_t> bytes(Raw.begin(), Raw.end());
  tavrix::StoreLE32(bytes.data(), static_cast<uint32_t>(TextColor));
  tavrix::StoreLE32(bytes.data() + 4, static_cast<uint32_t>(ShadowColor));
  tavrix::StoreLE16(bytes.data() + 8, static_cast<uint16_t>(Depth));
  bytes[12] = Style;
  bytes[16] = Effect;
  bytes[20] = Stored ? 1 : 0;
  return bytes;
}

std::optional<TMetinAyarRec> TMetinAyarRec::FromBytes(std::span<const uint8_t> bytes) {
  if (bytes.size() != kMetinAyarRecSize) return std::nullopt;
  TMetinAyarRec rec;
  std::copy(bytes.begin(), bytes.end(), rec.Raw.begin());
  rec.TextColor = static_cast<int32_t>(tavrix::LoadLE32(bytes.data()));
  rec.ShadowColor = static_cast<int32_t>(tavrix::LoadLE32(bytes.data() + 4));
  // The cast through int16_t brings back the sign: bytes FF FF give -1, not 65535.
  rec.Depth = static_cast<int16_t>(tavrix::LoadLE16(bytes.data() + 8));
  rec.Style = bytes[12];
  rec.Effect = bytes[16];
  rec.Stored = bytes[20] != 0;
  return rec;
}

}  // namespace pirlev

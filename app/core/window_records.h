// The stored records of window sizes and of the header labels' text effects. Both are kept as
// binary setting values, so their layouts are formats (little-endian):
//
// Window record, 32 bytes:
//   0  1  stored flag: 1 when a size was saved
//   1  1  maximized flag
//   2  2  reserved, zero
//   4  4  width in pixels (signed)
//   8  4  height in pixels (signed)
//   12 20 reserved, zero
//
// Label effect record, 24 bytes:
//   0  4  text colour          4  4  shadow colour
//   8  2  shadow depth         10 2  reserved
//   12 1  label style          13 3  reserved
//   16 1  label effect         17 3  reserved
//   20 1  stored flag: 1 when settings are stored
//   21 3  reserved
//
// Reserved bytes are kept as they were read, so a record written back is the record read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pirlev {

inline constexpr size_t kFormSizeRecSize = 32;
inline constexpr size_t kMetinAyarRecSize = 24;
inline constexpr size_t kFormCount = 21;

struct TFormSizeRec {
  bool Stored = false;
  bool Maximized = false;
  int32_t Width = 0;
  int32_t Height = 0;
  std::array<uint8_t, 2> Reserved1{};
  std::array<uint8_t, 20> Reserved2{};

  std::vector<uint8_t> ToBytes() const;
  // Nothing when `bytes` is not 32 long.
  static std::optional<TFormSizeRec> FromBytes(std::span<const uint8_t> bytes);
  bool operator==(const TFormSizeRec&) const = default;
};

struct TMetinAyarRec {
  int32_t TextColor = 0;
  int32_t ShadowColor = 0;
  int16_t Depth = 0;
  uint8_t Style = 0;
  uint8_t Effect = 0;
  bool Stored = false;
  std::array<uint8_t, 24> Raw{};  // the bytes as read, for the reserved ones

  std::vector<uint8_t> ToBytes() const;
  // Nothing when `bytes` is not 24 long.
  static std::optional<TMetinAyarRec> FromBytes(std::span<const uint8_t> bytes);
  bool operator==(const TMetinAyarRec&) const = default;
};

// The 21 windows whose sizes are kept, by upper-case form name, in their order in the settings.
extern const std::array<std::string_view, kFormCount> kFormNames;
// Whether the window opens maximized when no size is stored.
bool FormMaximizedByDefault(size_t form_index);
// The index of a form name (any case), or nothing.
std::optional<size_t> FormIndexOf(std::string_view form_name);

}  // namespace pirlev

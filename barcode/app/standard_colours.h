// The sixteen standard colours (0xRRGGBB) with their English and Turkish names.
#pragma once

#include <array>
#include <cstdint>

namespace morvanix {

// Value doubles as the item data of the colour boxes, so two entries with the same value could not
// be told apart there.
struct TStandardColour {
  int32_t Value;
  const char* Name;
  const char* TurkishName;
};

// The order here is the order of the drop-down. 0x000080 is blue at half strength, listed as
// Lacivert, and is stored as the number 128.
inline constexpr std::array<TStandardColour, 16> kStandardColours{{
    {0x000000, "Black", "Siyah"},      {0x800000, "Maroon", "Bordo"},     {0x008000, "Green", "Yeşil"},
    {0x808000, "Olive", "Zeytin"},     {0x000080, "Navy", "Lacivert"},    {0x800080, "Purple", "Mor"},
    {0x008080, "Teal", "Çam Yeşili"},  {0x808080, "Gray", "Gri"},         {0xC0C0C0, "Silver", "Gümüş"},
    {0xFF0000, "Red", "Kırmızı"},      {0x00FF00, "Lime", "Açık Yeşil"},  {0xFFFF00, "Yellow", "Sarı"},
    {0x0000FF, "Blue", "Mavi"},        {0xFF00FF, "Fuchsia", "Fuşya"},    {0x00FFFF, "Aqua", "Su Mavisi"},
    {0xFFFFFF, "White", "Beyaz"},
}};

}  // namespace morvanix

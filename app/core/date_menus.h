// The month menu of the date-range buttons: its 17 items (months, quarters, the whole year)
// captioned for a year, and the year a menu is opened for. Texts are Windows-1254.
#pragma once

#include <vector>

#include "app/core/date_ranges.h"

namespace pirlev {

// The year the date menus work on: `year`, or the period's year when it is 0 or less.
int DateMenuYear(int year);

// Items tagged 1..12 ("Ocak 2024" ...), 13..16 the quarters ("Ocak-Şubat-Mart 2024" ...) and 17
// the year ("2024 Yılı"), in that order.
std::vector<TMenuItemRec> AylarMenu(int year);

}  // namespace pirlev

/*
 * Makes the captions and tags of the month menu; the tags are the month codes that
 * Get_IkiTarihSecimRec turns into dates.
 */
#include "app/core/date_menus.h"

#include <string>

#include "app/core/program_settings.h"
#include "engine/os/win1254.h"

namespace pirlev {

int DateMenuYear(int year) { return year > 0 ? year : GlobalRec().DonemYili; }

std::vector<TMenuItemRec> AylarMenu(int year) {
  static const char* const kMonths[12] = {"Ocak",   "Şubat",   "Mart",  "Nisan", "Mayıs", "Haziran",
                                          "Temmuz", "Agustos", "Eylül", "Ekim",  "Kasım", "Aralık"};
  const std::string y = std::to_string(year);
  std::vector<TMenuItemRec> items;
  for (int m = 0; m < 12; ++m) items.push_back({m + 1, tavrix::Utf8ToWin1254(kMonths[m]) + " " + y});
  // Quarter q takes the month indexes 3q to 3q + 2: q = 1 joins Nisan, Mayıs and Haziran with
  // dashes under tag 14.
  for (int q = 0; q < 4; ++q) {
    std::string caption;
    for (int m = 3 * q; m < 3 * q + 3; ++m) caption += (m > 3 * q ? "-" : "") + tavrix::Utf8ToWin1254(kMonths[m]);
    items.push_back({13 + q, caption + " " + y});
  }
  items.push_back({17, y + tavrix::Utf8ToWin1254(" Yılı")});
  return items;
}

}  // namespace pirlev

/*
 * Pins the month menu's captions and tags, and the fallback to the period's year when no positive
 * year is given.
 */
#include "app/core/date_menus.h"

#include <gtest/gtest.h>

#include "app/core/program_settings.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

TEST(DateMenus, MonthMenuCaptionsAndTags) {
  const std::vector<TMenuItemRec> items = AylarMenu(2024);
  ASSERT_EQ(items.size(), 17u);
  // Tags run from 1 to 17: twelve months, four quarters, then the whole year.
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].Tag, int(i) + 1);
  EXPECT_EQ(tavrix::Win1254ToUtf8(items[0].Caption), "Ocak 2024");
  EXPECT_EQ(tavrix::Win1254ToUtf8(items[7].Caption), "Agustos 2024");  // as the program writes it
  EXPECT_EQ(tavrix::Win1254ToUtf8(items[11].Caption), "Aralık 2024");
  EXPECT_EQ(tavrix::Win1254ToUtf8(items[12].Caption), "Ocak-Şubat-Mart 2024");
  EXPECT_EQ(tavrix::Win1254ToUtf8(items[15].Caption), "Ekim-Kasım-Aralık 2024");
  EXPECT_EQ(tavrix::Win1254ToUtf8(items[16].Caption), "2024 Yılı");
}

TEST(DateMenus, NoYearMeansThePeriodsYear) {
  // GlobalRec is shared state, so the year is put back; EXPECT failures do not return early, so
  // the last line still runs.
  const int saved = GlobalRec().DonemYili;
  GlobalRec().DonemYili = 2023;
  EXPECT_EQ(DateMenuYear(0), 2023);
  EXPECT_EQ(DateMenuYear(-4), 2023);
  EXPECT_EQ(DateMenuYear(2020), 2020);
  GlobalRec().DonemYili = saved;
}

}  // namespace
}  // namespace pirlev

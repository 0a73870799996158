/*
 * Gives a locale entry its sort order and orders two entries by name under the Turkish locale's
 * rules, whatever their own ids.
 */
#include "engine/core/data_locale.h"

#include "engine/lib/collation.h"

namespace tavrix {

void TDataLocale::GetSortOrder(TSortOrder& order) { order = LocaleSortOrder(LocaleId); }

int CompareLocaleNames(const TDataLocale& a, const TDataLocale& b) {
  const int order = CompareLocaleStrings(kTurkishLocaleId, a.LocaleName, b.LocaleName, false);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace tavrix

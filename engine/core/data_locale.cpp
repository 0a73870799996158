#include "engine/core/data_locale.h"

#include "engine/lib/collation.h"

namespace tavrix {

void TDataLocale::GetSortOrder(TSortOrder& order) {
  std::call_once(sort_order_built_, [this] { sort_order_ = BuildLocaleSortOrder(LocaleId); });
  order = sort_order_;
}

int CompareLocaleNames(const TDataLocale& a, const TDataLocale& b) {
  const int order = CompareLocaleStrings(kTurkishLocaleId, a.LocaleName, b.LocaleName, false);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace tavrix

// TDataLocale: one entry of the engine's locale list. Its sort order is the collation's own
// (LocaleSortOrder).
#pragma once

#include <cstdint>
#include <string>

#include "engine/lib/locale_list.h"

namespace tavrix {

class TDataEngine;

class TDataLocale {
 public:
  TDataLocale(TDataEngine* engine, uint32_t id, std::string name, std::string abbreviation)
      : Engine(engine), LocaleId(id), LocaleName(std::move(name)), LocaleAbbreviation(std::move(abbreviation)) {}
  TDataLocale(const TDataLocale&) = delete;
  TDataLocale& operator=(const TDataLocale&) = delete;

  TDataEngine* const Engine;
  const uint32_t LocaleId;  // 0: the engine's byte-order locale
  const std::string LocaleName;
  const std::string LocaleAbbreviation;

  void GetSortOrder(TSortOrder& order);
};

// -1, 0 or 1: two entries by name, case-sensitive under the locale-aware comparison.
int CompareLocaleNames(const TDataLocale& a, const TDataLocale& b);

}  // namespace tavrix

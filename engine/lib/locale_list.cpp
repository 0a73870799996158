/*
 * Looks locales up by id or name in one small constant table and turns a locale's character
 * collation into a 256-entry order. The lookups scan the table directly; the orders are computed
 * together on the first request and shared by reference afterwards.
 */
#include "engine/lib/locale_list.h"

#include <algorithm>
#include <vector>

#include "engine/lib/collation.h"
#include "engine/os/name_fold.h"

namespace tavrix {
namespace {

// LocaleSortOrder answers unlisted ids with the order of entry 0, so that entry has to stay the
// byte-order locale.
constexpr TLocaleInfo kLocales[] = {
    {kAnsiLocaleId, "ANSI Standard", "ANSI"},
    {kTurkishLocaleId, "Turkish", "TRK"},
};

}  // namespace

std::span<const TLocaleInfo> KnownLocales() {
  return kLocales;
}

const TLocaleInfo* FindLocaleById(uint32_t locale_id) {
  for (const auto& entry : kLocales)
    if (entry.LocaleId == locale_id) return &entry;
  return nullptr;
}

bool IsKnownLocaleName(std::string_view name) {
  for (const auto& entry : kLocales)
    if (CompareShortTextNoCase(entry.LocaleName, name) == 0) return true;
  return false;
}

uint32_t FindLocaleByName(std::string_view name) {
  for (const auto& entry : kLocales)
    if (CompareShortTextNoCase(entry.LocaleName, name) == 0)
      return entry.LocaleId;
  return 0;
}

// The table is not consulted, so a true answer does not itself promise that FindLocaleById finds
// an entry.
bool IsValidLocaleId(uint32_t locale_id) {
  return locale_id == kAnsiLocaleId || IsLocaleInstalled(locale_id);
}

int CompareLocaleCharEntries(uint32_t locale_id, uint8_t c1, uint8_t c2) {
  return CompareLocaleChars(locale_id, static_cast<char>(c1), static_cast<char>(c2));
}

TSortOrder BuildLocaleSortOrder(uint32_t locale_id) {
  TSortOrder order;
  for (int c = 0; c < 256; ++c) order[c] = static_cast<uint8_t>(c);
  if (locale_id == kAnsiLocaleId || !FindLocaleById(locale_id)) return order;
  std::stable_sort(order.begin() + 31, order.end(), [locale_id](uint8_t a, uint8_t b) {
    return CompareLocaleCharEntries(locale_id, a, b) < 0;
  });
  return order;
}

const TSortOrder& LocaleSortOrder(uint32_t locale_id) {
  // One order per entry of the list, the identity order (entry 0) for ids outside it.
  static const auto orders = [] {
    // Initialisation of a function-local static runs once even when threads race here, and the
    // returned references stay valid because the array is not changed later.
    std::array<TSortOrder, std::size(kLocales)> built;
    for (size_t i = 0; i < built.size(); ++i) built[i] = BuildLocaleSortOrder(kLocales[i].LocaleId);
    return built;
  }();
  for (size_t i = 0; i < std::size(kLocales); ++i)
    if (kLocales[i].LocaleId == locale_id) return orders[i];
  return orders[0];
}

}  // namespace tavrix

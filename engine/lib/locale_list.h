// The locales the engine knows, and the per-locale sort order of single-byte characters.
// The engine object keeps its locale list from KnownLocales(); SQL's LOCALE clause and table
// creation look names and ids up here. Entry 0 is always the byte-order locale 0 "ANSI
// Standard"; the others follow in name order.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace tavrix {

struct TLocaleInfo {
  uint32_t LocaleId;
  std::string_view LocaleName;          // shown to users, named in SQL's LOCALE clause
  std::string_view LocaleAbbreviation;  // three-letter language abbreviation
};

std::span<const TLocaleInfo> KnownLocales();

// The first entry with the id, or null.
const TLocaleInfo* FindLocaleById(uint32_t locale_id);

// Names compare without case, by the locale-independent fold of CompareShortTextNoCase.
bool IsKnownLocaleName(std::string_view name);

// The id of the first entry with the name; 0 when none has it, which is also the id of
// "ANSI Standard": ask IsKnownLocaleName first.
uint32_t FindLocaleByName(std::string_view name);

// True for 0 and for every locale the engine collates (IsLocaleInstalled).
bool IsValidLocaleId(uint32_t locale_id);

// The 256 characters in the locale's collation order, lowest first: positions 0..30 hold the
// characters 0..30, positions 31..255 the characters 31..255 sorted by CompareLocaleChars
// (equal characters keep their byte order). Locale 0 and locales not in the list give the
// identity table.
using TSortOrder = std::array<uint8_t, 256>;
TSortOrder BuildLocaleSortOrder(uint32_t locale_id);
// The same order, built once per locale and kept: the one source of sort orders, so that key
// stepping and padding always follow the collation that compares the keys.
const TSortOrder& LocaleSortOrder(uint32_t locale_id);

// -1, 0 or 1: two (locale, character) entries by the locale's character collation.
int CompareLocaleCharEntries(uint32_t locale_id, uint8_t c1, uint8_t c2);

}  // namespace tavrix

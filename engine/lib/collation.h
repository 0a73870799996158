// Comparison and case mapping of engine texts (Windows-1254 bytes) under a table's locale.
// Every text comparison of the engine (index keys, filters, LIKE, sorting, name lists) comes
// here, so that one table sorts and compares the same way everywhere.
//
// Locale 0 ("ANSI Standard") is unsigned byte order, with case changes of 'a'..'z' only.
// Locale 1055 (Turkish) is a frozen two-level collation (collation_weights.cpp): letters over
// the whole text first, accents ignored (é = e) while ç ğ ı ö ş ü are letters of their own after
// c g ı/i o s u, and ı < i; then, unless case is ignored, case, lower case first. Its case maps
// pair i with İ and ı with I. Any other locale id compares and maps case as locale 0.
//
// Because letters decide over the whole text before case does, a case-sensitive comparison
// of prefixes does not follow the full order ("Ab" < "aZ" in full, yet "a" < "A"): texts that
// share a prefix without case are contiguous in key order, texts that share it with case are
// not. Ranges by text prefix belong on case-insensitive keys.
//
// Texts are given as views: a text ends at its first zero byte or at the end of the view,
// whichever comes first, so zero-terminated buffers and zero-padded key fields work alike.
// All routines are reentrant and never fail; comparisons answer -1, 0 or 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrix {

constexpr uint32_t kAnsiLocaleId = 0;
constexpr uint32_t kTurkishLocaleId = 1055;

// Whole texts when `n` is 0, else at most the first `n` bytes of each.
int CompareLocaleStrings(uint32_t locale_id, std::string_view a, std::string_view b,
                         bool ignore_case, size_t n = 0);

// Bytes that two whole texts share exactly when CompareLocaleStrings finds them equal ignoring
// case (the letters' weights, or the bytes upper-cased), for finding equal texts by hashing.
std::string LocaleEqualityKey(uint32_t locale_id, std::string_view text);

// Bytes that two whole texts share exactly when CompareLocaleStrings finds them equal with
// case: for finding the texts '=' pairs by hashing (under locale 1055 "cafe" = "café").
std::string LocaleExactEqualityKey(uint32_t locale_id, std::string_view text);

// One character of each side, case-sensitive. A character the locale ignores (a control
// character, the soft hyphen) equals every other ignored character and sorts first.
int CompareLocaleChars(uint32_t locale_id, char c1, char c2);

// The characters at two positions. The engine's code pages are single-byte, so this is
// CompareLocaleChars of the first bytes; the form stays for callers that walk characters.
int CompareLocaleCharsMbcs(uint32_t locale_id, const char* p1, const char* p2);
int CompareLocaleCharsAt(uint32_t locale_id, const char* p1, const char* p2);

// The position after one character (one byte in the engine's single-byte code pages), never
// past a terminating zero.
const char* NextCharPtr(bool locale_aware, const char* p);

// 0 when the `count` bytes are equal, else 1 when a's first differing byte is the greater
// (unsigned) and -1 otherwise; the sign is inverted when `descending`. A null `a` gives 1;
// else a null `b` gives -1.
int CompareBytes(const void* a, const void* b, size_t count, bool descending);

// Case change in place of a zero-terminated text, or of a whole string.
void UpperCaseLocale(uint32_t locale_id, char* text);
void LowerCaseLocale(uint32_t locale_id, char* text);
void UpperCaseLocale(uint32_t locale_id, std::string& text);
void LowerCaseLocale(uint32_t locale_id, std::string& text);
char UpperCaseLocaleChar(uint32_t locale_id, char c);
char LowerCaseLocaleChar(uint32_t locale_id, char c);

// Locale identifiers: language id in the low 16 bits and sort id in the high 16 bits; the
// language id is the primary language (low 10 bits) and the sublanguage (bits 10-15).
constexpr uint32_t MakeLocaleIdentifier(uint32_t language, uint32_t sort) {
  return sort * 65536u + (language & 0xFFFFu);
}
constexpr uint32_t MakeLanguageIdentifier(uint32_t primary, uint32_t sub) {
  return ((sub * 1024u) & 0x3FFFFu) + (primary & 0xFFu);
}
constexpr uint32_t PrimaryLanguageOf(uint32_t language) { return language & 0x3FFu; }
constexpr uint32_t SubLanguageOf(uint32_t language) { return (language / 1024u) & 0x3Fu; }

// True for the locales the engine collates by a table of its own (1055); locale 0 needs none.
bool IsLocaleInstalled(uint32_t locale_id);

}  // namespace tavrix

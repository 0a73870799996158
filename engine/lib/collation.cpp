#include "engine/lib/collation.h"

#include <cstring>

#include "engine/lib/collation_weights.h"
#include "engine/lib/text_utils.h"

namespace tavrix {
namespace {

bool IsTurkish(uint32_t locale_id) {
  return locale_id == kTurkishLocaleId;
}

// The text a view holds: up to its first zero byte, and at most `n` bytes when `n` is not 0.
std::string_view TextExtent(std::string_view s, size_t n) {
  if (n != 0 && s.size() > n) s = s.substr(0, n);
  if (s.empty()) return s;  // an empty view may have no data to search
  const auto* zero = static_cast<const char*>(std::memchr(s.data(), 0, s.size()));
  return zero ? s.substr(0, static_cast<size_t>(zero - s.data())) : s;
}

int Sign(int x) { return (x > 0) - (x < 0); }

uint8_t AnsiUpper(uint8_t c) { return static_cast<uint8_t>(UpperAsciiChar(static_cast<char>(c))); }
uint8_t AnsiLower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Unsigned byte order, a proper prefix first; `fold` maps each byte before comparing.
template <typename Fold>
int CompareFolded(std::string_view a, std::string_view b, Fold fold) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const uint8_t x = fold(static_cast<uint8_t>(a[i]));
    const uint8_t y = fold(static_cast<uint8_t>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Walks the collation elements of a text, skipping bytes that have none.
class ElementWalker {
 public:
  explicit ElementWalker(std::string_view text)
      : p_(reinterpret_cast<const uint8_t*>(text.data())), end_(p_ + text.size()) {}

  bool Next(uint8_t& primary, bool& upper) {
    while (p_ < end_) {
      const TByteWeights& w = kTurkishWeights[*p_];
      if (sub_ < w.Count) {
        primary = w.Primary[sub_];
        upper = (w.UpperMask >> sub_) & 1;
        if (++sub_ == w.Count) ++p_, sub_ = 0;
        return true;
      }
      ++p_, sub_ = 0;
    }
    return false;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  int sub_ = 0;
};

// Letters over the whole text, then (unless ignored) case with lower case first.
int CompareTurkish(std::string_view a, std::string_view b, bool ignore_case) {
  // A common leading run of equal bytes contributes equally at both levels.
  size_t same = 0;
  while (same < a.size() && same < b.size() && a[same] == b[same]) ++same;
  a.remove_prefix(same);
  b.remove_prefix(same);

  uint8_t pa, pb;
  bool ua, ub;
  {
    ElementWalker wa(a), wb(b);
    for (;;) {
      const bool ha = wa.Next(pa, ua);
      const bool hb = wb.Next(pb, ub);
      if (!ha || !hb) {
        if (ha != hb) return ha ? 1 : -1;
        break;
      }
      if (pa != pb) return pa < pb ? -1 : 1;
    }
  }
  if (ignore_case) return 0;
  ElementWalker wa(a), wb(b);
  while (wa.Next(pa, ua) && wb.Next(pb, ub)) {
    if (ua != ub) return ua ? 1 : -1;
  }
  return 0;
}

template <typename Map>
void MapInPlace(char* text, Map map) {
  if (!text) return;
  for (; *text; ++text) *text = static_cast<char>(map(static_cast<uint8_t>(*text)));
}

}  // namespace

int CompareLocaleStrings(uint32_t locale_id, std::string_view a, std::string_view b,
                         bool ignore_case, size_t n) {
  a = TextExtent(a, n);
  b = TextExtent(b, n);
  if (IsTurkish(locale_id)) return CompareTurkish(a, b, ignore_case);
  if (ignore_case) return CompareFolded(a, b, AnsiUpper);
  return CompareFolded(a, b, [](uint8_t c) { return c; });
}

std::string LocaleEqualityKey(uint32_t locale_id, std::string_view text) {
  text = TextExtent(text, 0);
  std::string key;
  key.reserve(text.size());
  if (IsTurkish(locale_id)) {
    ElementWalker walker(text);
    uint8_t primary = 0;
    bool upper = false;
    while (walker.Next(primary, upper)) key += char(primary);
    return key;
  }
  for (const char c : text) key += char(AnsiUpper(uint8_t(c)));
  return key;
}

std::string LocaleExactEqualityKey(uint32_t locale_id, std::string_view text) {
  text = TextExtent(text, 0);
  if (!IsTurkish(locale_id)) return std::string(text);
  // The letters' weights, then as many case marks: texts with the same weights have as many
  // elements, so the two halves never run into each other.
  std::string key;
  std::string cases;
  ElementWalker walker(text);
  uint8_t primary = 0;
  bool upper = false;
  while (walker.Next(primary, upper)) {
    key += char(primary);
    cases += upper ? '1' : '0';
  }
  return key + cases;
}

int CompareLocaleChars(uint32_t locale_id, char c1, char c2) {
  if (IsTurkish(locale_id))
    return CompareTurkish(std::string_view(&c1, c1 ? 1 : 0), std::string_view(&c2, c2 ? 1 : 0),
                          false);
  return CompareBytes(&c1, &c2, 1, false);
}

int CompareLocaleCharsMbcs(uint32_t locale_id, const char* p1, const char* p2) {
  // No lead bytes in a single-byte code page: the first bytes decide.
  return CompareLocaleChars(locale_id, *p1, *p2);
}

int CompareLocaleCharsAt(uint32_t locale_id, const char* p1, const char* p2) {
  return CompareLocaleChars(locale_id, *p1, *p2);
}

const char* NextCharPtr(bool /*locale_aware*/, const char* p) {
  return *p ? p + 1 : p;
}

int CompareBytes(const void* a, const void* b, size_t count, bool descending) {
  if (!a) return 1;
  if (!b) return -1;
  if (count == 0) return 0;
  const int r = Sign(std::memcmp(a, b, count));
  return descending ? -r : r;
}

char UpperCaseLocaleChar(uint32_t locale_id, char c) {
  const auto u = static_cast<uint8_t>(c);
  return static_cast<char>(IsTurkish(locale_id) ? kTurkishUpper[u] : AnsiUpper(u));
}

char LowerCaseLocaleChar(uint32_t locale_id, char c) {
  const auto u = static_cast<uint8_t>(c);
  return static_cast<char>(IsTurkish(locale_id) ? kTurkishLower[u] : AnsiLower(u));
}

void UpperCaseLocale(uint32_t locale_id, char* text) {
  MapInPlace(text, [locale_id](uint8_t c) { return UpperCaseLocaleChar(locale_id, c); });
}

void LowerCaseLocale(uint32_t locale_id, char* text) {
  MapInPlace(text, [locale_id](uint8_t c) { return LowerCaseLocaleChar(locale_id, c); });
}

void UpperCaseLocale(uint32_t locale_id, std::string& text) {
  for (char& c : text) c = UpperCaseLocaleChar(locale_id, c);
}

void LowerCaseLocale(uint32_t locale_id, std::string& text) {
  for (char& c : text) c = LowerCaseLocaleChar(locale_id, c);
}

bool IsLocaleInstalled(uint32_t locale_id) {
  return IsTurkish(locale_id);
}

}  // namespace tavrix

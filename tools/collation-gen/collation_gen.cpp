// Writes engine/lib/collation_weights.cpp to standard output: the Turkish collation of every
// Windows-1254 byte, reduced to two levels (letters with accents folded, then case), plus the
// Turkish upper- and lower-case maps of the code page. Source of truth is ICU's "tr" collator
// and case mapping; this program runs once when the tables are remade, never in the build.
//
//   cmake --build build --target collation-gen
//   build/bin/collation-gen > engine/lib/collation_weights.cpp
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

namespace {

struct Element {
  uint32_t primary;
  bool upper;
};

void Check(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "collation-gen: %s: %s\n", what, u_errorName(status));
    std::exit(1);
  }
}

void Require(bool ok, const char* what, int byte) {
  if (!ok) {
    std::fprintf(stderr, "collation-gen: %s (byte %02X)\n", what, byte);
    std::exit(1);
  }
}

// The one character of a byte; 0 when the code page leaves the byte unassigned.
UChar32 CharOfByte(UConverter* conv, int byte) {
  UErrorCode status = U_ZERO_ERROR;
  UChar buf[4];
  const char in = static_cast<char>(byte);
  ucnv_reset(conv);
  int32_t n = ucnv_toUChars(conv, buf, 4, &in, 1, &status);
  if (U_FAILURE(status) || n != 1) return 0;
  return buf[0];
}

// The byte of a one-character string, or -1.
int ByteOfString(UConverter* conv, const UChar* s, int32_t len) {
  UErrorCode status = U_ZERO_ERROR;
  char out[8];
  ucnv_reset(conv);
  int32_t n = ucnv_fromUChars(conv, out, sizeof out, s, len, &status);
  if (U_FAILURE(status) || n != 1) return -1;
  return static_cast<uint8_t>(out[0]);
}

// Collation elements of one character with non-zero primary weight. The iterator splits a 64-bit
// element into old-style 32-bit halves; a half whose tertiary byte is C0 continues the primary.
std::vector<Element> ElementsOf(UCollator* coll, UChar32 c) {
  std::vector<Element> out;
  if (c == 0) return out;
  UErrorCode status = U_ZERO_ERROR;
  UChar s[1] = {static_cast<UChar>(c)};
  UCollationElements* it = ucol_openElements(coll, s, 1, &status);
  Check(status, "ucol_openElements");
  uint32_t primary = 0;
  bool upper = false;
  bool have = false;
  for (;;) {
    int32_t ce = ucol_next(it, &status);
    Check(status, "ucol_next");
    if (ce == UCOL_NULLORDER) break;
    const auto u = static_cast<uint32_t>(ce);
    if ((u & 0xC0) == 0xC0) {
      primary |= u >> 16;
      continue;
    }
    if (have && primary != 0) out.push_back({primary, upper});
    primary = u & 0xFFFF0000u;
    upper = ((u >> 6) & 3) != 0;  // case bits of the tertiary byte: 0 lower, 1 mixed, 2 upper
    have = true;
  }
  if (have && primary != 0) out.push_back({primary, upper});
  ucol_closeElements(it);
  return out;
}

int MapCase(UConverter* conv, UChar32 c, int byte, bool toUpper) {
  if (c == 0) return byte;
  UErrorCode status = U_ZERO_ERROR;
  UChar src[1] = {static_cast<UChar>(c)};
  UChar dst[8];
  int32_t n = toUpper ? u_strToUpper(dst, 8, src, 1, "tr", &status)
                      : u_strToLower(dst, 8, src, 1, "tr", &status);
  Check(status, "case mapping");
  int mapped = ByteOfString(conv, dst, n);
  return mapped < 0 ? byte : mapped;
}

}  // namespace

int main() {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* coll = ucol_open("tr", &status);
  Check(status, "ucol_open(tr)");
  UConverter* conv = ucnv_open("windows-1254", &status);
  Check(status, "ucnv_open(windows-1254)");
  ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  Check(status, "converter callbacks");

  UChar32 chars[256] = {};
  std::vector<Element> elems[256];
  int upperMap[256];
  int lowerMap[256];
  for (int b = 1; b < 256; ++b) {
    chars[b] = CharOfByte(conv, b);
    elems[b] = ElementsOf(coll, chars[b]);
    Require(elems[b].size() <= 3, "more than three collation elements", b);
  }
  upperMap[0] = lowerMap[0] = 0;
  for (int b = 1; b < 256; ++b) {
    upperMap[b] = MapCase(conv, chars[b], b, true);
    lowerMap[b] = MapCase(conv, chars[b], b, false);
  }

  // ICU's Turkish tailoring sorts the capitals Ì Í Î Ï with I (dotless) while their small
  // letters sort with i; Turkish spelling pairs î with Î, so a capital takes the letters of its
  // small letter.
  for (int b = 1; b < 256; ++b) {
    const int small = lowerMap[b];
    if (small == b || upperMap[small] != b || elems[small].size() != elems[b].size()) continue;
    for (size_t i = 0; i < elems[b].size(); ++i) elems[b][i].primary = elems[small][i].primary;
  }

  // A letter that upper-casing leaves alone (ß, ª, º) takes the case of the capitals it shares
  // letters with, so that comparing without case equals comparing upper-cased texts.
  std::set<uint32_t> upperPrimaries;
  for (int b = 1; b < 256; ++b)
    if (upperMap[b] == b)
      for (auto& e : elems[b])
        if (e.upper) upperPrimaries.insert(e.primary);
  for (int b = 1; b < 256; ++b)
    if (upperMap[b] == b)
      for (auto& e : elems[b])
        if (upperPrimaries.count(e.primary)) e.upper = true;

  // Case maps must keep the letters.
  auto primaries = [&](int b) {
    std::vector<uint32_t> p;
    for (auto& e : elems[b]) p.push_back(e.primary);
    return p;
  };
  for (int b = 1; b < 256; ++b) {
    Require(primaries(upperMap[b]) == primaries(b), "upper-casing changes the letters", b);
    Require(primaries(lowerMap[b]) == primaries(b), "lower-casing changes the letters", b);
  }

  std::map<uint32_t, int> rank;
  for (int b = 1; b < 256; ++b)
    for (auto& e : elems[b]) rank[e.primary] = 0;
  int next = 1;
  for (auto& [p, r] : rank) r = next++;
  Require(next <= 256, "more than 255 primary weights", 0);

  UVersionInfo uca, collVersion;
  ucol_getUCAVersion(coll, uca);
  ucol_getVersion(coll, collVersion);
  char ucaText[U_MAX_VERSION_STRING_LENGTH], collText[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(uca, ucaText);
  u_versionToString(collVersion, collText);

  std::printf(
      "// Generated by tools/collation-gen (build/bin/collation-gen > engine/lib/collation_weights.cpp)\n"
      "// from ICU %s, collator \"tr\" version %s, UCA %s, converter \"windows-1254\".\n"
      "// Frozen: index keys on disk depend on this order. Do not edit by hand and do not\n"
      "// regenerate without a plan to rebuild every Turkish index.\n"
      "#include \"engine/lib/collation_weights.h\"\n\nnamespace tavrix {\n\n",
      U_ICU_VERSION, collText, ucaText);

  std::printf("// count, primary weights, upper-case mask\nconst TByteWeights kTurkishWeights[256] = {\n");
  for (int b = 0; b < 256; ++b) {
    const auto& e = elems[b];
    int p[3] = {0, 0, 0};
    int mask = 0;
    for (size_t i = 0; i < e.size(); ++i) {
      p[i] = rank[e[i].primary];
      if (e[i].upper) mask |= 1 << i;
    }
    std::printf("    {%zu, {%3d, %3d, %3d}, %d},  // %02X", e.size(), p[0], p[1], p[2], mask, b);
    if (chars[b]) std::printf(" U+%04X", static_cast<unsigned>(chars[b]));
    std::printf("\n");
  }
  std::printf("};\n\n");

  auto printMap = [](const char* name, const int* map) {
    std::printf("const uint8_t %s[256] = {\n", name);
    for (int row = 0; row < 256; row += 16) {
      std::printf("   ");
      for (int b = row; b < row + 16; ++b) std::printf(" 0x%02X,", map[b]);
      std::printf("  // %02X\n", row);
    }
    std::printf("};\n\n");
  };
  printMap("kTurkishUpper", upperMap);
  printMap("kTurkishLower", lowerMap);
  std::printf("}  // namespace tavrix\n");

  ucnv_close(conv);
  ucol_close(coll);
  return 0;
}

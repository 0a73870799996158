// The report categories: every report template in RAPOR belongs to one, and every print menu
// lists the reports of its categories. 57 entries, the last 17 (101..117) one per transaction
// kind, named by the kind's upper-case name; built once on first use and never changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pirlev {

struct TRaporKategoriRec {
  int32_t No = 0;
  std::string Adi;  // Windows-1254
  bool operator==(const TRaporKategoriRec&) const = default;
};

inline constexpr int kRaporKategoriCount = 57;
// Category of the document template of a single transaction of `kind` (1..17).
inline constexpr int32_t RaporKategoriOfIslemTur(int kind) { return 100 + kind; }

void InitRaporKategorileri();
const std::vector<TRaporKategoriRec>& RaporKategorileri();
// The entry's position 1..57, 0 when no entry has that number.
int FindRaporKategori(int32_t no);

}  // namespace pirlev

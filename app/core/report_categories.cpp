/*
 * Joins the 40 fixed categories with one per transaction kind into a single table, built on the
 * first call. Lookups scan that table and answer positions rather than category numbers.
 */
#include "app/core/report_categories.h"

#include "app/core/transaction_kinds.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

struct TFixedCategory {
  int32_t No;
  const char* Adi;
};

// The order here sets the positions FindRaporKategori answers. The numbers have gaps, so the two
// differ: category 0 stands at position 1 and category 20 at 14.
constexpr TFixedCategory kFixed[] = {
    {0, "CARİ KARTI"},
    {1, "TELEFON KAYDI"},
    {2, "İLETİŞİM BİLGİLERİ LİSTESİ"},
    {3, "GÖREV KAYITLARI LİSTESİ"},
    {5, "ADRES ETİKETLERİ (A4)"},
    {6, "ADRES ETİKETLERİ (LETTER)"},
    {7, "ADRES ETİKETLERİ (DOTMATRIX)"},
    {8, "HAZIR MEKTUP ŞABLONLARI"},
    {9, "DİĞER BELGELER"},
    {10, "GÜNLÜK RANDEVU DÖKÜMÜ"},
    {11, "HAFTALIK RANDEVU DÖKÜMÜ"},
    {12, "AYLIK RANDEVU DÖKÜMÜ"},
    {13, "İKİ TARİH ARASI RANDEVU DÖKÜMÜ"},
    {20, "KULLANICI TANIMLI ADRES ETİKETLERİ"},
    {21, "FİYAT/BARKOD ETİKETLERİ"},
    {23, "CARİ İŞLEM ANALİZİ"},
    {24, "CARİ HESAP DURUMU"},
    {25, "CARİ KARTLAR LİSTESİ"},
    {30, "FATURA"},
    {31, "İRSALİYELİ FATURA"},
    {32, "İRSALİYE"},
    {45, "HESAP EKSTRESİ"},
    {46, "DETAYLI HESAP EKSTRESİ"},
    {47, "İKİ TARİH ARASI HESAP EKSTRESİ"},
    {49, "CARİ KARTI - CARİ İŞLEMLER (DETAYLI)"},
    {50, "CARİ KARTI - CARİ İŞLEMLER (ÖZET)"},
    {51, "CARİ KARTI - TAKSİTLER"},
    {52, "CARİ KARTI - ÇEK VE SENETLER"},
    {53, "CARİ KARTI - ALINAN/SATILAN ÜRÜNLER"},
    {57, "ÜRÜN VE HİZMETLER LİSTESİ"},
    {58, "ÜRÜN-HİZMET KAYDI"},
    {60, "SERİ TAKSİT SENETLERİ"},
    {61, "TÜM CARİ İŞLEMLER - DETAYLI"},
    {62, "TÜM CARİ İŞLEMLER"},
    {63, "TÜM ÇEK-SENET KAYITLARI"},
    {65, "TÜM TAKSİT KAYITLARI"},
    {80, "BÜTÇE - GELİR KAYDI"},
    {81, "BÜTÇE - GİDER KAYDI"},
    {82, "BÜTÇE KAYITLARI LİSTESİ"},
    {85, "GELİR-GİDER ANALİZİ"},
};

}  // namespace

const std::vector<TRaporKategoriRec>& RaporKategorileri() {
  static const std::vector<TRaporKategoriRec> table = [] {
    std::vector<TRaporKategoriRec> t;
    t.reserve(kRaporKategoriCount);
    for (const TFixedCategory& c : kFixed) t.push_back({c.No, tavrix::Utf8ToWin1254(c.Adi)});
    // Kinds follow the fixed entries, so kind 1 becomes category 101 at position 41.
    for (int kind = 1; kind <= kIslemTurCount; ++kind) {
      t.push_back({RaporKategoriOfIslemTur(kind), IslemTuru(kind).BuyukAdi});
    }
    return t;
  }();
  return table;
}

// Builds the table ahead of its first use; a repeated call changes nothing.
void InitRaporKategorileri() { RaporKategorileri(); }

// Positions count from 1 because 0 has to mean "not found". A number in a gap, such as 4, gives 0,
// while the valid category 0 gives 1.
int FindRaporKategori(int32_t no) {
  const auto& table = RaporKategorileri();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].No == no) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace pirlev

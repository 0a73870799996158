/*
 * Compares the built-in code tables with copies written out here: transaction kinds, their
 * predicates, document and status codes, the seed lists of provinces and banks, and report
 * categories. The tables hold Windows-1254 text, so results are converted to UTF-8 before they are
 * compared with the literals. Codes outside a table must give empty text, zero or false, not an
 * error. The report categories depend on the kinds, since their last 17 titles are the kinds'
 * names.
 */
#include "app/core/transaction_kinds.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "app/core/report_categories.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

std::string U(const std::string& win1254) { return tavrix::Win1254ToUtf8(win1254); }

// One expected row, with its texts in UTF-8. The rows below are positional, so a new member has to
// go into the same place in each of them.
struct TKindCase {
  int Kind;
  // Buyuk is a name of its own and not Tur in capitals: kinds 1 and 2 share "Satış" but read
  // "SATIŞ" and "PEŞİN SATIŞ".
  const char *Grup, *Tur, *Buyuk;
  // Sablon equals the kind except for 2 and 4, which share the numbers of 1 and 3. Cari is 1 or 2
  // in every row, while Butce may also be 0, as in kinds 1 and 3.
  int Sablon, Cari, Butce;
  // Taksit is true for kind 9 alone, and Vadeli is false for kinds 5 and 6 alone.
  bool Detay, Taksit, Vadeli;
};

// The kind table as the program documents it, row by row.
const TKindCase kKindCases[] = {
    {1, "Satış", "Satış", "SATIŞ", 1, 1, 0, true, false, true},
    {2, "Satış", "Satış", "PEŞİN SATIŞ", 1, 1, 1, true, false, true},
    {3, "Alış", "Alış", "ALIŞ", 3, 2, 0, true, false, true},
    {4, "Alış", "Alış", "PEŞİN ALIŞ", 3, 2, 2, true, false, true},
    {5, "Tahsilat", "Tahsilat", "TAHSİLAT", 5, 2, 1, false, false, false},
    {6, "Ödeme", "Ödeme", "ÖDEME", 6, 1, 2, false, false, false},
    {7, "Borç Alma", "Borç Alma", "BORÇ ALMA", 7, 2, 1, false, false, true},
    {8, "Borç Verme", "Borç Verme", "BORÇ VERME", 8, 1, 2, false, false, true},
    {9, "Satış", "Taksitli Satış", "TAKSİTLİ SATIŞ", 9, 1, 1, true, true, true},
    {10, "Kayıt", "Çek", "MÜŞTERİ ÇEKİ", 10, 2, 1, false, false, true},
    {11, "Kayıt", "Çek", "KENDİ ÇEKİM", 11, 1, 2, false, false, true},
    {12, "Kayıt", "Senet", "MÜŞTERİ SENEDİ", 12, 2, 1, false, false, true},
    {13, "Kayıt", "Senet", "KENDİ SENEDİM", 13, 1, 2, false, false, true},
    {14, "İade", "İade", "ALIŞ İADESİ", 14, 1, 0, true, false, true},
    {15, "İade", "İade", "SATIŞ İADESİ", 15, 2, 0, true, false, true},
    {16, "Kayıt", "Hakediş", "HAKEDİŞ-BORÇ", 16, 1, 0, false, false, true},
    {17, "Kayıt", "Hakediş", "HAKEDİŞ-ALACAK", 17, 2, 0, false, false, true},
};

TEST(TransactionKinds, EveryRowAndFlagAsDocumented) {
  InitIslemTurleri();
  for (const TKindCase& c : kKindCases) {
    // Adds the kind to each failure message below, which would otherwise not tell the row.
    SCOPED_TRACE(c.Kind);
    const TIslemRec& r = IslemTuru(c.Kind);
    EXPECT_EQ(U(r.GrupAdi), c.Grup);
    EXPECT_EQ(U(r.TurAdi), c.Tur);
    EXPECT_EQ(U(r.BuyukAdi), c.Buyuk);
    EXPECT_EQ(r.SablonNo, c.Sablon);
    EXPECT_EQ(r.CariTuru, c.Cari);
    EXPECT_EQ(r.ButceTuru, c.Butce);
    EXPECT_EQ(r.DetayVar, c.Detay);
    EXPECT_EQ(r.TaksitVar, c.Taksit);
    EXPECT_EQ(r.Vadeli, c.Vadeli);
    // The free function has to agree with the flag in the record.
    EXPECT_EQ(IslemTurVadeli(c.Kind), c.Vadeli);
  }
}

TEST(TransactionKinds, PredicatesAndKindsOutsideTheTable) {
  // Pairs a predicate with the full set of kinds it accepts. The sets overlap on purpose:
  // IsCekSenetTur accepts what IsCekTur and IsSenetTur accept together.
  struct {
    bool (*Predicate)(int);
    std::set<int> Kinds;
  } const cases[] = {
      {IsIadeTur, {14, 15}},          {IsCekSenetTur, {10, 11, 12, 13}}, {IsCekTur, {10, 11}},
      {IsSenetTur, {12, 13}},         {IsTaksitliSatisTur, {9}},         {IsTahsilatOdemeTur, {5, 6}},
      {IsBorcAlmaVermeTur, {7, 8}},   {IsHakedisTur, {16, 17}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Runs past both ends of the table and over 80 and 81, so a predicate that accepts too much
    // fails as surely as one that accepts too little.
    for (int kind = -1; kind <= 82; ++kind) {
      EXPECT_EQ(cases[i].Predicate(kind), cases[i].Kinds.count(kind) == 1) << "predicate " << i << " kind " << kind;
    }
  }
  // 0 and 18 lie directly beside the valid range of 1 to 17. 80 and 81 have names in
  // GetIslemTurName but no row in this table.
  for (int kind : {0, 18, 80, 81, -5}) {
    EXPECT_FALSE(IsIslemTur(kind));
    // Looking up such a kind is allowed and yields a blank record, so callers can read its members
    // without testing the kind first.
    EXPECT_EQ(IslemTuru(kind).BuyukAdi, "");
    EXPECT_EQ(IslemTuru(kind).CariTuru, 0);
    EXPECT_FALSE(IslemTurVadeli(kind));
  }
}

TEST(TransactionKinds, CodeTables) {
  // The index is the status code, so the order of these texts matters.
  const char* durum[] = {"KAYDEDİLMEDİ", "KAYDEDİLDİ", "PORTFÖYDE", "ÖDENDİ",
                         "PROTESTOLU",   "İCRADA",     "TAKASTA",   "KARŞILIKSIZ"};
  for (int code = 0; code <= 7; ++code) EXPECT_EQ(U(DurumStr(code)), durum[code]);
  EXPECT_EQ(DurumStr(-1), "");
  EXPECT_EQ(DurumStr(8), "");
  // Ties the constant to its text: it has to be 3, the only code that reads so.
  EXPECT_EQ(U(DurumStr(kDurumOdendi)), "ÖDENDİ");

  struct {
    int Code;
    const char* Text;
    // The flags are not a sum of simpler codes. Code 4 names both documents, yet its third flag is
    // false, although code 2 alone sets it.
    TEkBelgeFlags Flags;
  } const ek[] = {
      {0, "EK BELGE YOK", {false, false, false}},
      {1, "FATURA", {true, false, false}},
      {2, "İRSALİYE", {false, true, true}},
      {3, "İRSALİYELİ FATURA", {true, false, true}},
      {4, "İRSALİYE VE FATURA", {true, true, false}},
      {5, "", {false, false, false}},
      {-1, "", {false, false, false}},
  };
  for (const auto& c : ek) {
    EXPECT_EQ(U(EkBelgeStr(c.Code)), c.Text) << c.Code;
    EXPECT_EQ(GetEkBelgeFlags(c.Code), c.Flags) << c.Code;
  }

  // An instalment collection is kind 5 but reads as its own kind.
  std::string text = "unchanged";
  // Only code 1 writes to `text`. Any caller has to fill it beforehand, because 0 and 2 leave it
  // as it was.
  GetBagliIslemStr(0, text);
  EXPECT_EQ(text, "unchanged");
  GetBagliIslemStr(2, text);
  EXPECT_EQ(text, "unchanged");
  GetBagliIslemStr(1, text);
  EXPECT_EQ(U(text), "TAKSİT TAHSİLATI");
  EXPECT_EQ(U(IslemTurStr(5, 0)), "TAHSİLAT");
  EXPECT_EQ(U(IslemTurStr(5, 1)), "TAKSİT TAHSİLATI");
  // Here the unknown link code 2 gives an empty string, unlike GetBagliIslemStr, which keeps the
  // text it was given.
  EXPECT_EQ(IslemTurStr(5, 2), "");
  EXPECT_EQ(IslemTurStr(19, 0), "");
}

TEST(TransactionKinds, SeedLists) {
  const auto& iller = IlListesi();
  const auto& bankalar = BankaListesi();
  // The sizes are asserted because the loops at the end index both lists by position.
  ASSERT_EQ(iller.size(), 81u);
  ASSERT_EQ(bankalar.size(), 24u);
  for (const auto* list : {&iller, &bankalar}) {
    // A set drops duplicates, so equal sizes mean that no name occurs twice.
    EXPECT_EQ(std::set<std::string>(list->begin(), list->end()).size(), list->size());
    for (const std::string& item : *list) {
      // The items are in a single-byte code page, so size() counts characters: KAHRAMANMARAŞ is 13
      // here but 14 bytes in UTF-8.
      EXPECT_LE(item.size(), 20u) << U(item);
      EXPECT_FALSE(item.empty());
    }
  }
  // Both lists whole, in the order a new period is seeded with.
  const char* const kIller[] = {
      "ADANA", "ADIYAMAN", "AFYON", "AĞRI", "AKSARAY", "AMASYA", "ANKARA", "ANTALYA", "ARDAHAN", "ARTVİN",
      "AYDIN", "BALIKESİR", "BARTIN", "BATMAN", "BAYBURT", "BİLECİK", "BİNGÖL", "BİTLİS", "BOLU", "BURDUR",
      "BURSA", "ÇANAKKALE", "ÇANKIRI", "ÇORUM", "DENİZLİ", "DİYARBAKIR", "DÜZCE", "EDİRNE", "ELAZIĞ", "ERZİNCAN",
      "ERZURUM", "ESKİŞEHİR", "GAZİANTEP", "GİRESUN", "GÜMÜŞHANE", "HAKKARİ", "HATAY", "IĞDIR", "ISPARTA",
      "İSTANBUL", "İZMİR", "KAHRAMANMARAŞ", "KARABÜK", "KARAMAN", "KARS", "KASTAMONU", "KAYSERİ", "KİLİS",
      "KIRIKKALE", "KIRKLARELİ", "KIRŞEHİR", "KOCAELİ", "KONYA", "KÜTAHYA", "MALATYA", "MANİSA", "MARDİN",
      "MERSİN", "MUĞLA", "MUŞ", "NEVŞEHİR", "NİĞDE", "ORDU", "OSMANİYE", "RİZE", "SAKARYA", "SAMSUN", "SİİRT",
      "SİNOP", "SİVAS", "ŞANLIURFA", "ŞIRNAK", "TEKİRDAĞ", "TOKAT", "TRABZON", "TUNCELİ", "UŞAK", "VAN", "YALOVA",
      "YOZGAT", "ZONGULDAK"};
  // The order is not strictly alphabetical, as ASYA FİNANS comes before ALTERNATİF BANK. Sorting
  // the list would break this test.
  const char* const kBankalar[] = {
      "ADABANK", "AKBANK", "ASYA FİNANS", "ALTERNATİF BANK", "ANADOLUBANK", "BANK MELLAT", "BANKPOZİTİF",
      "CITIBANK", "DENİZBANK", "EXIMBANK", "FİNANSBANK", "FORTİS", "HALKBANK", "HSBC", "ING BANK", "İŞ BANKASI",
      "KALKINMA BANKASI", "KUVEYT TÜRK", "İLLER BANKASI", "ŞEKERBANK", "TEB", "TEKSTİLBANK", "VAKIFBANK",
      "ZİRAAT BANKASI"};
  for (size_t i = 0; i < std::size(kIller); ++i) EXPECT_EQ(U(iller[i]), kIller[i]) << i;
  for (size_t i = 0; i < std::size(kBankalar); ++i) EXPECT_EQ(U(bankalar[i]), kBankalar[i]) << i;
}

TEST(ReportCategories, TableAndLookup) {
  InitRaporKategorileri();
  const auto& table = RaporKategorileri();
  // 40 fixed categories and one for each of the 17 kinds.
  ASSERT_EQ(table.size(), 57u);
  // The numbers rise but have gaps, such as the missing 4, so a category's number cannot serve as
  // its index.
  const std::pair<int, const char*> kFixedCategories[] = {
      {0, "CARİ KARTI"}, {1, "TELEFON KAYDI"}, {2, "İLETİŞİM BİLGİLERİ LİSTESİ"}, {3, "GÖREV KAYITLARI LİSTESİ"},
      {5, "ADRES ETİKETLERİ (A4)"}, {6, "ADRES ETİKETLERİ (LETTER)"}, {7, "ADRES ETİKETLERİ (DOTMATRIX)"},
      {8, "HAZIR MEKTUP ŞABLONLARI"}, {9, "DİĞER BELGELER"}, {10, "GÜNLÜK RANDEVU DÖKÜMÜ"},
      {11, "HAFTALIK RANDEVU DÖKÜMÜ"}, {12, "AYLIK RANDEVU DÖKÜMÜ"}, {13, "İKİ TARİH ARASI RANDEVU DÖKÜMÜ"},
      {20, "KULLANICI TANIMLI ADRES ETİKETLERİ"}, {21, "FİYAT/BARKOD ETİKETLERİ"}, {23, "CARİ İŞLEM ANALİZİ"},
      {24, "CARİ HESAP DURUMU"}, {25, "CARİ KARTLAR LİSTESİ"}, {30, "FATURA"}, {31, "İRSALİYELİ FATURA"},
      {32, "İRSALİYE"}, {45, "HESAP EKSTRESİ"}, {46, "DETAYLI HESAP EKSTRESİ"},
      {47, "İKİ TARİH ARASI HESAP EKSTRESİ"}, {49, "CARİ KARTI - CARİ İŞLEMLER (DETAYLI)"},
      {50, "CARİ KARTI - CARİ İŞLEMLER (ÖZET)"}, {51, "CARİ KARTI - TAKSİTLER"},
      {52, "CARİ KARTI - ÇEK VE SENETLER"}, {53, "CARİ KARTI - ALINAN/SATILAN ÜRÜNLER"},
      {57, "ÜRÜN VE HİZMETLER LİSTESİ"}, {58, "ÜRÜN-HİZMET KAYDI"}, {60, "SERİ TAKSİT SENETLERİ"},
      {61, "TÜM CARİ İŞLEMLER - DETAYLI"}, {62, "TÜM CARİ İŞLEMLER"}, {63, "TÜM ÇEK-SENET KAYITLARI"},
      {65, "TÜM TAKSİT KAYITLARI"}, {80, "BÜTÇE - GELİR KAYDI"}, {81, "BÜTÇE - GİDER KAYDI"},
      {82, "BÜTÇE KAYITLARI LİSTESİ"}, {85, "GELİR-GİDER ANALİZİ"},
  };
  for (size_t i = 0; i < std::size(kFixedCategories); ++i) {
    EXPECT_EQ(table[i].No, kFixedCategories[i].first) << i;
    EXPECT_EQ(U(table[i].Adi), kFixedCategories[i].second) << i;
  }
  for (int kind = 1; kind <= 17; ++kind) {
    // Kind 1 lands at index 40, right after the fixed rows, with number 101; kind 17 lands at
    // index 56 with number 117.
    EXPECT_EQ(table[39 + kind].No, 100 + kind);
    EXPECT_EQ(table[39 + kind].Adi, IslemTuru(kind).BuyukAdi);
  }
  // The loop would also pass if both sides were blank, so the first and last titles are checked
  // against literals too.
  EXPECT_EQ(U(table[40].Adi), "SATIŞ");
  EXPECT_EQ(U(table[56].Adi), "HAKEDİŞ-ALACAK");

  // The answer is a position counted from 1, which leaves 0 free for "not found". Category 30 is
  // at index 18 and gives 19; category 117 is at index 56 and gives 57, the table's size.
  EXPECT_EQ(FindRaporKategori(0), 1);
  EXPECT_EQ(FindRaporKategori(4), 0);
  EXPECT_EQ(FindRaporKategori(30), 19);
  EXPECT_EQ(FindRaporKategori(117), 57);
  EXPECT_EQ(FindRaporKategori(118), 0);
  EXPECT_EQ(FindRaporKategori(-1), 0);
}

}  // namespace
}  // namespace pirlev

#include "app/core/transaction_kinds.h"

#include <gtest/gtest.h>

#include <set>

#include "app/core/report_categories.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

std::string U(const std::string& win1254) { return tavrix::Win1254ToUtf8(win1254); }

struct TKindCase {
  int Kind;
  const char *Grup, *Tur, *Buyuk;
  int Sablon, Cari, Butce;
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
    EXPECT_EQ(IslemTurVadeli(c.Kind), c.Vadeli);
  }
}

TEST(TransactionKinds, PredicatesAndKindsOutsideTheTable) {
  struct {
    bool (*Predicate)(int);
    std::set<int> Kinds;
  } const cases[] = {
      {IsIadeTur, {14, 15}},          {IsCekSenetTur, {10, 11, 12, 13}}, {IsCekTur, {10, 11}},
      {IsSenetTur, {12, 13}},         {IsTaksitliSatisTur, {9}},         {IsTahsilatOdemeTur, {5, 6}},
      {IsBorcAlmaVermeTur, {7, 8}},   {IsHakedisTur, {16, 17}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    for (int kind = -1; kind <= 82; ++kind) {
      EXPECT_EQ(cases[i].Predicate(kind), cases[i].Kinds.count(kind) == 1) << "predicate " << i << " kind " << kind;
    }
  }
  for (int kind : {0, 18, 80, 81, -5}) {
    EXPECT_FALSE(IsIslemTur(kind));
    EXPECT_EQ(IslemTuru(kind).BuyukAdi, "");
    EXPECT_EQ(IslemTuru(kind).CariTuru, 0);
    EXPECT_FALSE(IslemTurVadeli(kind));
  }
}

TEST(TransactionKinds, CodeTables) {
  const char* durum[] = {"KAYDEDİLMEDİ", "KAYDEDİLDİ", "PORTFÖYDE", "ÖDENDİ",
                         "PROTESTOLU",   "İCRADA",     "TAKASTA",   "KARŞILIKSIZ"};
  for (int code = 0; code <= 7; ++code) EXPECT_EQ(U(DurumStr(code)), durum[code]);
  EXPECT_EQ(DurumStr(-1), "");
  EXPECT_EQ(DurumStr(8), "");
  EXPECT_EQ(U(DurumStr(kDurumOdendi)), "ÖDENDİ");

  struct {
    int Code;
    const char* Text;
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
  GetBagliIslemStr(0, text);
  EXPECT_EQ(text, "unchanged");
  GetBagliIslemStr(2, text);
  EXPECT_EQ(text, "unchanged");
  GetBagliIslemStr(1, text);
  EXPECT_EQ(U(text), "TAKSİT TAHSİLATI");
  EXPECT_EQ(U(IslemTurStr(5, 0)), "TAHSİLAT");
  EXPECT_EQ(U(IslemTurStr(5, 1)), "TAKSİT TAHSİLATI");
  EXPECT_EQ(IslemTurStr(5, 2), "");
  EXPECT_EQ(IslemTurStr(19, 0), "");
}

TEST(TransactionKinds, SeedLists) {
  const auto& iller = IlListesi();
  const auto& bankalar = BankaListesi();
  ASSERT_EQ(iller.size(), 81u);
  ASSERT_EQ(bankalar.size(), 24u);
  for (const auto* list : {&iller, &bankalar}) {
    EXPECT_EQ(std::set<std::string>(list->begin(), list->end()).size(), list->size());
    for (const std::string& item : *list) {
      EXPECT_LE(item.size(), 20u) << U(item);
      EXPECT_FALSE(item.empty());
    }
  }
  EXPECT_EQ(U(iller[0]), "ADANA");
  EXPECT_EQ(U(iller[3]), "AĞRI");
  EXPECT_EQ(U(iller[37]), "IĞDIR");
  EXPECT_EQ(U(iller[39]), "İSTANBUL");
  EXPECT_EQ(U(iller[41]), "KAHRAMANMARAŞ");
  EXPECT_EQ(U(iller[70]), "ŞANLIURFA");
  EXPECT_EQ(U(iller[80]), "ZONGULDAK");
  EXPECT_EQ(U(bankalar[0]), "ADABANK");
  EXPECT_EQ(U(bankalar[15]), "İŞ BANKASI");
  EXPECT_EQ(U(bankalar[18]), "İLLER BANKASI");
  EXPECT_EQ(U(bankalar[23]), "ZİRAAT BANKASI");
}

TEST(ReportCategories, TableAndLookup) {
  InitRaporKategorileri();
  const auto& table = RaporKategorileri();
  ASSERT_EQ(table.size(), 57u);
  const int fixed_numbers[] = {0,  1,  2,  3,  5,  6,  7,  8,  9,  10, 11, 12, 13, 20,
                               21, 23, 24, 25, 30, 31, 32, 45, 46, 47, 49, 50, 51, 52,
                               53, 57, 58, 60, 61, 62, 63, 65, 80, 81, 82, 85};
  for (size_t i = 0; i < std::size(fixed_numbers); ++i) EXPECT_EQ(table[i].No, fixed_numbers[i]);
  for (int kind = 1; kind <= 17; ++kind) {
    EXPECT_EQ(table[39 + kind].No, 100 + kind);
    EXPECT_EQ(table[39 + kind].Adi, IslemTuru(kind).BuyukAdi);
  }
  EXPECT_EQ(U(table[0].Adi), "CARİ KARTI");
  EXPECT_EQ(U(table[13].Adi), "KULLANICI TANIMLI ADRES ETİKETLERİ");
  EXPECT_EQ(U(table[28].Adi), "CARİ KARTI - ALINAN/SATILAN ÜRÜNLER");
  EXPECT_EQ(U(table[39].Adi), "GELİR-GİDER ANALİZİ");
  EXPECT_EQ(U(table[40].Adi), "SATIŞ");
  EXPECT_EQ(U(table[56].Adi), "HAKEDİŞ-ALACAK");

  EXPECT_EQ(FindRaporKategori(0), 1);
  EXPECT_EQ(FindRaporKategori(4), 0);
  EXPECT_EQ(FindRaporKategori(30), 19);
  EXPECT_EQ(FindRaporKategori(117), 57);
  EXPECT_EQ(FindRaporKategori(118), 0);
  EXPECT_EQ(FindRaporKategori(-1), 0);
}

}  // namespace
}  // namespace pirlev

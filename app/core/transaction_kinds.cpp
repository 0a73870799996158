/*
 * Answers what a transaction kind, state code or document code means from constant tables, and
 * supplies the province and bank names. The literals are UTF-8; the kind table and the two lists
 * are converted to Windows-1254 once, inside function-local statics, and handed out by reference,
 * while the shorter code texts are converted on each call. A code is a position in its array, so
 * the order of the entries is part of the data. A kind's entry is reached through IslemTuru, which
 * checks the range before it indexes.
 */
#include "app/core/transaction_kinds.h"

#include <array>

#include "app/core/record_templates.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

std::string Cp(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

// Holds plain pointers so that the table can be constexpr; KindTable copies each row into a
// TIslemRec with owned, converted strings.
struct TKindRow {
  const char* Grup;
  const char* Tur;
  const char* Buyuk;
  int32_t Sablon, Cari, Butce;
  bool Detay, Taksit, Vadeli;
};

// Indexed by ISTUR - 1.
constexpr TKindRow kKinds[kIslemTurCount] = {
    {"Satış", "Satış", "SATIŞ", 1, 1, 0, true, false, true},
    {"Satış", "Satış", "PEŞİN SATIŞ", 1, 1, 1, true, false, true},
    {"Alış", "Alış", "ALIŞ", 3, 2, 0, true, false, true},
    {"Alış", "Alış", "PEŞİN ALIŞ", 3, 2, 2, true, false, true},
    {"Tahsilat", "Tahsilat", "TAHSİLAT", 5, 2, 1, false, false, false},
    {"Ödeme", "Ödeme", "ÖDEME", 6, 1, 2, false, false, false},
    {"Borç Alma", "Borç Alma", "BORÇ ALMA", 7, 2, 1, false, false, true},
    {"Borç Verme", "Borç Verme", "BORÇ VERME", 8, 1, 2, false, false, true},
    {"Satış", "Taksitli Satış", "TAKSİTLİ SATIŞ", 9, 1, 1, true, true, true},
    {"Kayıt", "Çek", "MÜŞTERİ ÇEKİ", 10, 2, 1, false, false, true},
    {"Kayıt", "Çek", "KENDİ ÇEKİM", 11, 1, 2, false, false, true},
    {"Kayıt", "Senet", "MÜŞTERİ SENEDİ", 12, 2, 1, false, false, true},
    {"Kayıt", "Senet", "KENDİ SENEDİM", 13, 1, 2, false, false, true},
    {"İade", "İade", "ALIŞ İADESİ", 14, 1, 0, true, false, true},
    {"İade", "İade", "SATIŞ İADESİ", 15, 2, 0, true, false, true},
    {"Kayıt", "Hakediş", "HAKEDİŞ-BORÇ", 16, 1, 0, false, false, true},
    {"Kayıt", "Hakediş", "HAKEDİŞ-ALACAK", 17, 2, 0, false, false, true},
};

// DurumStr indexes this with the codes 0 to 7 written out there, so a longer list needs that bound
// changed too. Position 3, "ÖDENDİ", is kDurumOdendi.
constexpr const char* kDurum[] = {"KAYDEDİLMEDİ", "KAYDEDİLDİ", "PORTFÖYDE", "ÖDENDİ",
                                  "PROTESTOLU",   "İCRADA",     "TAKASTA",   "KARŞILIKSIZ"};

constexpr const char* kEkBelge[] = {"EK BELGE YOK", "FATURA", "İRSALİYE", "İRSALİYELİ FATURA",
                                    "İRSALİYE VE FATURA"};

constexpr const char* kIller[] = {
    "ADANA",     "ADIYAMAN",  "AFYON",     "AĞRI",       "AKSARAY",       "AMASYA",    "ANKARA",  "ANTALYA",
    "ARDAHAN",   "ARTVİN",    "AYDIN",     "BALIKESİR",  "BARTIN",        "BATMAN",    "BAYBURT", "BİLECİK",
    "BİNGÖL",    "BİTLİS",    "BOLU",      "BURDUR",     "BURSA",         "ÇANAKKALE", "ÇANKIRI", "ÇORUM",
    "DENİZLİ",   "DİYARBAKIR", "DÜZCE",    "EDİRNE",     "ELAZIĞ",        "ERZİNCAN",  "ERZURUM", "ESKİŞEHİR",
    "GAZİANTEP", "GİRESUN",   "GÜMÜŞHANE", "HAKKARİ",    "HATAY",         "IĞDIR",     "ISPARTA", "İSTANBUL",
    "İZMİR",     "KAHRAMANMARAŞ", "KARABÜK", "KARAMAN",  "KARS",          "KASTAMONU", "KAYSERİ", "KİLİS",
    "KIRIKKALE", "KIRKLARELİ", "KIRŞEHİR", "KOCAELİ",    "KONYA",         "KÜTAHYA",   "MALATYA", "MANİSA",
    "MARDİN",    "MERSİN",    "MUĞLA",     "MUŞ",        "NEVŞEHİR",      "NİĞDE",     "ORDU",    "OSMANİYE",
    "RİZE",      "SAKARYA",   "SAMSUN",    "SİİRT",      "SİNOP",         "SİVAS",     "ŞANLIURFA", "ŞIRNAK",
    "TEKİRDAĞ",  "TOKAT",     "TRABZON",   "TUNCELİ",    "UŞAK",          "VAN",       "YALOVA",  "YOZGAT",
    "ZONGULDAK"};

constexpr const char* kBankalar[] = {
    "ADABANK",    "AKBANK",    "ASYA FİNANS", "ALTERNATİF BANK", "ANADOLUBANK", "BANK MELLAT",
    "BANKPOZİTİF", "CITIBANK", "DENİZBANK",   "EXIMBANK",        "FİNANSBANK",  "FORTİS",
    "HALKBANK",   "HSBC",      "ING BANK",    "İŞ BANKASI",      "KALKINMA BANKASI", "KUVEYT TÜRK",
    "İLLER BANKASI", "ŞEKERBANK", "TEB",      "TEKSTİLBANK",     "VAKIFBANK",   "ZİRAAT BANKASI"};

const std::array<TIslemRec, kIslemTurCount>& KindTable() {
  // The initialiser runs on the first call, and C++ makes other threads wait until it is done;
  // later calls return the same array.
  static const std::array<TIslemRec, kIslemTurCount> table = [] {
    std::array<TIslemRec, kIslemTurCount> t{};
    for (int i = 0; i < kIslemTurCount; ++i) {
      const TKindRow& r = kKinds[i];
      t[i] = TIslemRec{Cp(r.Grup), Cp(r.Tur), Cp(r.Buyuk), r.Sablon, r.Cari, r.Butce, r.Detay, r.Taksit, r.Vadeli};
    }
    return t;
  }();
  return table;
}

// N is deduced from the array itself, so a list can grow without a count being kept beside it.
template <size_t N>
std::vector<std::string> ConvertList(const char* const (&items)[N]) {
  std::vector<std::string> list;
  list.reserve(N);
  for (const char* item : items) list.push_back(Cp(item));
  return list;
}

}  // namespace

void InitIlListesi() {
  // The results are dropped: the calls are there to build the lists now rather than at their first
  // use.
  IlListesi();
  BankaListesi();
}

void InitIslemTurleri() {
  InitIlListesi();
  KindTable();
  InitSablonListesi();
}

const TIslemRec& IslemTuru(int kind) {
  // Vadeli is given as false here because its default in TIslemRec is true; otherwise
  // IslemTurVadeli(0) would be true. Kind 17 reads index 16, the last one.
  static const TIslemRec blank{{}, {}, {}, 0, 0, 0, false, false, false};
  return IsIslemTur(kind) ? KindTable()[kind - 1] : blank;
}

bool IsIslemTur(int kind) { return kind >= 1 && kind <= kIslemTurCount; }

// These tests name positions in kKinds by number: 14 and 15 are the two returns. A row inserted
// before them would shift the kinds without changing the tests.
bool IsIadeTur(int kind) { return kind == 14 || kind == 15; }
bool IsCekSenetTur(int kind) { return kind >= 10 && kind <= 13; }
bool IsCekTur(int kind) { return kind == 10 || kind == 11; }
bool IsSenetTur(int kind) { return kind == 12 || kind == 13; }
bool IsTaksitliSatisTur(int kind) { return kind == 9; }
bool IsTahsilatOdemeTur(int kind) { return kind == 5 || kind == 6; }
bool IsBorcAlmaVermeTur(int kind) { return kind == 7 || kind == 8; }
bool IsHakedisTur(int kind) { return kind == 16 || kind == 17; }
bool IslemTurVadeli(int kind) { return IslemTuru(kind).Vadeli; }

std::string DurumStr(int code) { return code >= 0 && code <= 7 ? Cp(kDurum[code]) : std::string(); }

std::string EkBelgeStr(int code) { return code >= 0 && code <= 4 ? Cp(kEkBelge[code]) : std::string(); }

TEkBelgeFlags GetEkBelgeFlags(int code) {
  if (code < 0 || code > 4) return {};
  // Code 1 gives Fatura alone, code 2 Irsaliye and Sevk, code 3 Fatura and Sevk, code 4 Fatura and
  // Irsaliye without Sevk.
  return {code != 0 && code != 2, code == 2 || code == 4, code == 2 || code == 3};
}

void GetBagliIslemStr(int bagli_islem_kodu, std::string& text) {
  if (bagli_islem_kodu == kBagliTaksitTahsilati) text = Cp("TAKSİT TAHSİLATI");
}

std::string IslemTurStr(int kind, int bagli_islem_kodu) {
  if (bagli_islem_kodu == 0) return IslemTuru(kind).BuyukAdi;
  // Starts empty, because GetBagliIslemStr leaves it as it is for a code it does not know.
  std::string text;
  GetBagliIslemStr(bagli_islem_kodu, text);
  return text;
}

const std::vector<std::string>& IlListesi() {
  static const std::vector<std::string> list = ConvertList(kIller);
  return list;
}

const std::vector<std::string>& BankaListesi() {
  static const std::vector<std::string> list = ConvertList(kBankalar);
  return list;
}

}  // namespace pirlev

// The transaction kinds 1..17 with what each means for the rest of the program (names, the
// account side it books, invoice lines, instalments, its record-number template, due dates),
// the code tables of a transaction row (cheque and note states, attached documents, linked
// transactions) and the two seed lists of a new period (provinces and banks).
//
// The tables are fixed: built once on first use (InitIslemTurleri builds them eagerly) and
// never changed, so they may be read from any thread. Texts are Windows-1254 bytes. A code
// outside a table's range gives an empty text and a blank kind entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pirlev {

struct TIslemRec {
  std::string GrupAdi;   // group name of the kind
  std::string TurAdi;    // name of the kind
  std::string BuyukAdi;  // upper-case name, written into ISTURSTR
  int32_t SablonNo = 0;  // SBNO of the template that numbers rows of this kind
  int32_t CariTuru = 0;  // 1 debit (BORC), 2 credit (ALACAK)
  int32_t ButceTuru = 0; // 0 none, 1 income, 2 expense
  bool DetayVar = false;
  bool TaksitVar = false;
  bool Vadeli = true;
};

inline constexpr int kIslemTurCount = 17;
inline constexpr int kTahsilatTur = 5;        // an instalment collection
inline constexpr int kTaksitliSatisTur = 9;   // a sale in instalments
inline constexpr int kButceGelirTur = 80;
inline constexpr int kButceGiderTur = 81;

// Builds the seed lists, the kind table and the default record-number templates.
void InitIslemTurleri();
void InitIlListesi();

// The entry of a kind 1..17; any other kind gives a blank entry (no names, side 0, no flags).
const TIslemRec& IslemTuru(int kind);
bool IsIslemTur(int kind);

bool IsIadeTur(int kind);            // 14, 15
bool IsCekSenetTur(int kind);        // 10..13
bool IsCekTur(int kind);             // 10, 11
bool IsSenetTur(int kind);           // 12, 13
bool IsTaksitliSatisTur(int kind);   // 9
bool IsTahsilatOdemeTur(int kind);   // 5, 6
bool IsBorcAlmaVermeTur(int kind);   // 7, 8
bool IsHakedisTur(int kind);         // 16, 17
bool IslemTurVadeli(int kind);       // the kind's Vadeli; false outside 1..17

// Cheque and note state text of DURUMKODU 0..7.
std::string DurumStr(int code);
inline constexpr int kDurumOdendi = 3;

// Attached-document text of EKBELGEKODU 0..4 and the three document flags it gives.
std::string EkBelgeStr(int code);
struct TEkBelgeFlags {
  bool Fatura = false;    // has an invoice: FATURANO, FATURATARIHI
  bool Irsaliye = false;  // has a separate dispatch note: IRSALIYENO, IRSALIYETARIHI
  bool Sevk = false;      // has a shipment: SEVKTARIHI
  bool operator==(const TEkBelgeFlags&) const = default;
};
// For a code outside 0..4 every flag is false.
TEkBelgeFlags GetEkBelgeFlags(int ek_belge_kodu);

// Payment type text of ODEMETURU is GetOdemeTuruName (shared_routines.h).

// BAGLIISLEMKODU 1: the row is the collection of an instalment.
inline constexpr int kBagliTaksitTahsilati = 1;
// Sets `text` to "TAKSİT TAHSİLATI" for code 1 and leaves it untouched otherwise.
void GetBagliIslemStr(int bagli_islem_kodu, std::string& text);
// The kind text of a row (its ISTURSTR): the kind's BuyukAdi for code 0, "TAKSİT TAHSİLATI"
// for code 1, empty for any other code.
std::string IslemTurStr(int kind, int bagli_islem_kodu);

// The seed lists of a new period's VILAYET and BANKA tables, in their order; each entry has at
// most 20 characters.
const std::vector<std::string>& IlListesi();
const std::vector<std::string>& BankaListesi();

}  // namespace pirlev

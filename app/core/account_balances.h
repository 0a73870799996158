// Account balances: the change a transaction row makes to its account, the one UPDATE CARI
// statement that books it, the state text of a balance, and the balance check of a card with
// its correction.
#pragma once

#include <cstdint>
#include <string>

#include "engine/dataset/base/dataset.h"
#include "engine/dataset/base/string_list.h"
#include "engine/lib/currency.h"

namespace pirlev {

class TDm1;

// The change of one transaction row.
struct TIslemTutarRec {
  int32_t CrKod = 0;
  std::string CrUnvan;
  tavrix::TCurrency Borc;
  tavrix::TCurrency Alacak;
  tavrix::TCurrency Bakiye;  // Borc - Alacak
  int32_t IsNo = 0;
  int32_t IsTur = 0;
  int32_t Durum = 0;  // 0 amounts of a row at rest, 1 of a row being inserted, 2 new minus old
  bool Degisti = false;  // to be applied
  bool Ters = false;     // applied with a minus sign
};

inline constexpr int kTutarDurgun = 0;
inline constexpr int kTutarYeni = 1;
inline constexpr int kTutarFark = 2;

// Takes the change of the current row of `islem` by its state (insert, edit, at rest).
void GetIslemTutar(const tavrix::TDataSet& islem, TIslemTutarRec& rec);
// Appends the nine lines of the balance statement, or nothing when neither Degisti nor Ters is
// set.
void AddCariBakiyeUpdateSql(tavrix::TStringList& sql, const TIslemTutarRec& rec);

// "NÖTR" below 0.01 in magnitude, "BORÇLU" above, else "ALACAKLI" (Windows-1254).
std::string CariDurumuStr(double toplam_bakiye);

// The result of a balance check of one card.
struct TCariBakiyeKontrolRec {
  double AcilisBorc = 0, AcilisAlacak = 0;  // as stored on the card
  double AcilisBakiye = 0;
  double HareketBorc = 0, HareketAlacak = 0, HareketBakiye = 0;  // sums of the transactions
  double ToplamBorc = 0, ToplamAlacak = 0, ToplamBakiye = 0;
  bool Tutarli = true;      // the card's stored totals agree within 0.01
  bool SorguTamam = false;  // the sum query ran
};

// Checks the current card of the module's CARI against the sums of its transactions.
// `user_waits` shows the wait window and, on a failing query, the message. A failing query
// leaves SorguTamam false and Tutarli false: nothing is known, so nothing may be corrected.
// Answers SorguTamam.
bool CheckCariBakiye(TDm1& dm, bool user_waits, TCariBakiyeKontrolRec& rec);
// Writes the computed amounts into the current card when the check ran and found it
// disagreeing; answers whether it wrote. A check whose query failed changes nothing.
bool SaveCheckedCariBakiye(TDm1& dm, const TCariBakiyeKontrolRec& rec);

}  // namespace pirlev

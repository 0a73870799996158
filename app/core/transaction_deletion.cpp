// Deleting a transaction with its lines, schedule and instalment collections; deleting an
// account card, alone or with everything booked on it; moving a transaction to another account.
// Each change of several tables is one engine transaction that keeps the account totals right.
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/account_balances.h"
#include "app/core/data_module.h"
#include "app/core/message_box.h"
#include "app/core/record_steps.h"
#include "app/core/transaction_kinds.h"
#include "app/core/transaction_lines.h"
#include "app/core/transaction_records.h"
#include "app/core/user_rights.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

using tavrix::TDataSet;
using tavrix::TStringList;
using tavrix::TTavrixTable;


std::string W(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }
std::string Text(int64_t number) { return std::to_string(number); }

// Each table has a Quietly call of its own, so one that cannot be refreshed does not keep the
// tables after it from their turn. A closed table is passed over and stays closed.
void RefreshOpen(std::initializer_list<TTavrixTable*> tables) {
  for (TTavrixTable* table : tables) Quietly([&] {
      if (table->Active()) table->Refresh();
    });
}

// The condition that picks the collections of the paid instalments of sale `isno` on account
// `kod`.
std::string PaidCollections(int32_t isno, int32_t kod) {
  // The text ends without a semicolon because it is shared: AddCollectionAmounts puts it after a
  // SELECT and DeleteIslem after a DELETE. With one condition for both, the amounts taken off the
  // account are those of the rows deleted.
  return "WHERE (ISTUR=" + Text(kTahsilatTur) + ") AND (CRKOD=" + Text(kod) + ")\r\n" +
         " AND (ISNO IN (SELECT ODEMEISLEMNO FROM TAKSIT WHERE (ISLEMNO=" + Text(isno) + ") AND (ODENDIMI=True)))";
}

// Adds the amounts of the collections that PaidCollections picks to `amounts`, each amount
// taken to whole ten-thousandths.
void AddCollectionAmounts(TDm1& dm, int32_t isno, TIslemTutarRec& amounts) {
  // `amounts.CrKod` must be set by the caller, since it goes into the condition. Borc and Alacak
  // are added to what the record already holds, and Bakiye is then worked out anew from the two.
  TStringList sql;
  sql.Add("SELECT BORC,ALACAK FROM ISLEM");
  sql.Add(PaidCollections(isno, amounts.CrKod) + ";");
  dm.ClearGeneralQuery();
  dm.DQUERY.SetSQL(sql);
  dm.DQUERY.Open();
  tavrix::TField& borc = dm.DQUERY.FieldByName("BORC");
  tavrix::TField& alacak = dm.DQUERY.FieldByName("ALACAK");
  for (dm.DQUERY.First(); !dm.DQUERY.Eof(); dm.DQUERY.Next()) {
    amounts.Borc = AddMoney(amounts.Borc, MoneyAddend(borc.AsFloat()));
    amounts.Alacak = AddMoney(amounts.Alacak, MoneyAddend(alacak.AsFloat()));
  }
  amounts.Bakiye = SubtractMoney(amounts.Borc, amounts.Alacak);
  dm.ClearGeneralQuery();
}

}  // namespace

// Runs in three stages: find the row and ask, delete under one engine transaction, refresh the
// open tables. True comes back only when the transaction has gone through; a refusal, an unknown
// number or an error in the transaction gives false, and with `user` off it does so without a
// message from here.
bool TDm1::DeleteIslem(int32_t isno, bool user) {
  bool deleted = false;
  WithOpen(ISLEM, [&] {
    if (ISLEM.IsEmpty()) {
      if (user) {
        ShowMessageBox(W("İŞLEM YOK"),
                       W("Silinecek bir işlem kaydı yok.") + "\r\r" +
                           W("İşlem silmek için, öncelikle cari işlem kaydı girilmelidir."),
                       kStopIcon, "T");
      }
      return;
    }
    // Locate moves the cursor when another row is current, so the checks and the confirmation text
    // below read the row of `isno`.
    if (ISLEM.FieldByName("ISNO").AsInteger() != isno && !ISLEM.Locate("ISNO", tavrix::TVariant(isno), 0)) {
      if (user) {
        ShowMessageBox(W("İŞLEM BULUNAMADI"),
                       W("Silmek istediğiniz işlem kaydına ulaşılamıyor.") + "\r\r" + W("İşlem no = ") + Text(isno) +
                           "\r\r" + W("İşlem silinemez."),
                       kStopIcon, "T");
      }
      return;
    }
    if (!CheckNotTaksitTahsilati(user)) return;
    TIslemTutarRec amounts;
    GetIslemTutar(ISLEM, amounts);
    // Kept apart from `amounts`, which is read again inside the transaction. The table list and
    // the statements are chosen by this kind, so the two are compared there before anything is
    // deleted.
    const int kind_no = amounts.IsTur;
    const TIslemRec& kind = IslemTuru(kind_no);
    if (user) {
      bool confirmed = false;
      if (amounts.IsTur == kTaksitliSatisTur) {
        confirmed = TaksitliSatisSilWindow && TaksitliSatisSilWindow(isno).Onaylandi;
      } else {
        const std::string text = W("İşlem silinecek, lütfen onaylayınız:") + "\r\r" + W("İşlem No : ") + Text(isno) +
                                 "\r" + W("İşlem Türü : ") + ISLEM.FieldByName("ISTURSTR").AsString() + "\r\r" +
                                 W("SİLMEYİ ONAYLIYOR MUSUNUZ?");
        confirmed = ShowMessageBox("ONAYLAYINIZ", text, kWarningIcon, "HE") == mrYes;
      }
      if (!confirmed) return;
    }

    // The row and the account totals are touched for each kind, lines and instalments just for the
    // kinds that have them: kind 9 names all four tables, kind 5 the first two.
    std::vector<std::string> tables{"ISLEM", "CARI"};
    if (kind.DetayVar) tables.push_back("DETAY");
    if (kind.TaksitVar) tables.push_back("TAKSIT");
    try {
      RunInTransaction(tables, [&] {
        // The amounts and the account as stored now: the row shown may be older than a change
        // another program made since.
        ClearGeneralQuery();
        DQUERY.SetSQLText("SELECT * FROM ISLEM\r\nWHERE ISNO=" + Text(isno) + ";");
        DQUERY.Open();
        if (DQUERY.IsEmpty()) throw std::runtime_error(W("Silinecek işlem kaydı bulunamadı."));
        GetIslemTutar(DQUERY, amounts);
        const bool changed_kind = amounts.IsTur != kind_no;
        const bool collection = DQUERY.FieldByName("BAGLIISLEMKODU").AsInteger() == kBagliTaksitTahsilati;
        ClearGeneralQuery();
        if (changed_kind || collection) throw std::runtime_error(W("İşlem kaydı bu arada değiştirilmiş."));
        TStringList sql;
        if (kind.DetayVar) {
          sql.Add("DELETE FROM DETAY");
          sql.Add("WHERE ISNO=" + Text(isno) + ";");
        }
        if (kind.TaksitVar) {
          // The collections of paid instalments go with their sale, whoever deletes it: a
          // collection must never outlive the instalment it paid.
          TIslemTutarRec collections;
          collections.CrKod = amounts.CrKod;
          AddCollectionAmounts(*this, isno, collections);
          // The sale and its collections come off the account as one amount. A sale of 1200 in
          // BORC with 300 collected in ALACAK gives Borc 1200, Alacak 300 and Bakiye 900.
          amounts.Borc = AddMoney(amounts.Borc, collections.Borc);
          amounts.Alacak = AddMoney(amounts.Alacak, collections.Alacak);
          amounts.Bakiye = SubtractMoney(amounts.Borc, amounts.Alacak);
          // The condition looks up the paid instalments in TAKSIT, so this delete has to stand
          // before the one that removes the sale's rows there. The other way round the subquery
          // would find nothing and the collections would stay.
          sql.Add("DELETE FROM ISLEM");
          sql.Add(PaidCollections(isno, amounts.CrKod) + ";");
          sql.Add("DELETE FROM TAKSIT");
          sql.Add("WHERE ISLEMNO =" + Text(isno) + ";");
        }
        sql.Add("DELETE FROM ISLEM");
        sql.Add("WHERE ISNO =" + Text(isno) + ";");
        // Ters makes the balance update take the amounts off. The update goes into the same batch
        // as the deletes, so the rows and the account totals change together.
        amounts.Ters = true;
        AddCariBakiyeUpdateSql(sql, amounts);
        ExecGeneralQuery(sql);
      });
      deleted = true;
    } catch (const std::exception& error) {
      if (user) {
        ShowMessageBox(W("İŞLEM SİLİNEMEDİ"),
                       W("İşlemin silinmesi yapılamadı.") + "\r\r" + "Mesaj : " + error.what() + "\r\r" +
                           "Silmeyi yeniden deneyebilirsiniz.",
                       kStopIcon, "T", true);
      }
    }
    ClearGeneralQuery();
    if (deleted) {
      if (kind.DetayVar) RefreshOpen({&DETAY});
      if (kind.TaksitVar) RefreshOpen({&TAKSIT});
      RefreshOpen({&ISLEM, &CARIISLEM, &CARI});
    }
  });
  return deleted;
}

// Deletes a card that has no transactions. The count is checked twice, first to spare the user a
// pointless question and then for the decision itself. This method has no catch of its own, so a
// failing delete is not turned into a message here.
bool TDm1::DeleteCari(int32_t kod) {
  if (!CheckRight(USER, "KCARISIL")) return false;
  bool deleted = false;
  WithOpen(CARI, [&] {
    WithOpen(CARIISLEM, [&] {
      if (CARI.IsEmpty()) {
        ShowMessageBox("KAYIT YOK", W("Silinecek Cari Kartı Yok !"), kWarningIcon, "T");
        return;
      }
      if (CARI.FieldByName("KOD").AsInteger() != kod && !CARI.Locate("KOD", tavrix::TVariant(kod), 0)) {
        ShowMessageBox("HATA", W("Cari kartı silinmek için açılamıyor:") + "\r\r" + "Cari kodu = " + Text(kod),
                       kWarningIcon, "T");
        return;
      }
      const auto refuse = [&](int count) {
        ShowMessageBox(W("SİLİNEMEZ"),
                       W("Cari kartı şu anda silinemez.") + "\r\r" + W("Bu karta kayıtlı ") + Text(count) +
                           W(" cari işlem var.") + "\r\r" +
                           W("Önce karta kayıtlı cari işlemleri silmeniz gerekir."),
                       kWarningIcon, "T");
      };
      CARIISLEM.Refresh();
      if (const int count = CARIISLEM.RecordCount(); count > 0) {
        refuse(count);
        return;
      }
      const std::string text = W("Cari kartı silinmek üzere:") + "\r\r" + "Cari kodu :" + Text(kod) + "\r" +
                               W("Ünvanı : ") + CARI.FieldByName("UNVAN").AsString() + "\r\r" +
                               W("Kartın silinmesini onaylıyor musunuz?");
      if (ShowMessageBox("ONAYLAYINIZ", text, kWarningIcon, "HE") != mrYes) return;
      // Counted again under the transaction, which keeps every other writer off ISLEM: a
      // transaction booked meanwhile keeps the card.
      int count = 0;
      RunInTransaction({"ISLEM", "CARI"}, [&] {
        TStringList sql;
        sql.Add("SELECT ISNO FROM ISLEM");
        sql.Add("WHERE CRKOD=" + Text(kod) + ";");
        ClearGeneralQuery();
        DQUERY.SetSQL(sql);
        DQUERY.Open();
        count = DQUERY.RecordCount();
        ClearGeneralQuery();
        // CARI still stands on `kod`, where the check at the top put it, and Delete works on that
        // current row. A nonzero count leaves the card alone and is reported after the transaction
        // has ended, so that no message box holds the tables.
        if (count == 0) CARI.Delete();
      });
      if (count > 0) {
        refuse(count);
        return;
      }
      deleted = true;
    });
  });
  return deleted;
}

// Asks no question itself; `user` decides about the failure message and the refresh. A caller that
// passes false has to refresh its open tables on its own.
bool TDm1::DeleteCariTamamen(int32_t kod, bool user) {
  TStringList sql;
  // Lines are found through the account's rows in ISLEM, so they are deleted while those rows
  // still exist. No balance update is needed, because the totals go with the card.
  sql.Add("DELETE FROM DETAY");
  sql.Add("WHERE DETAY.ISNO IN (SELECT ISNO FROM ISLEM WHERE ISLEM.CRKOD=" + Text(kod) + ");");
  sql.Add("DELETE FROM TAKSIT");
  sql.Add("WHERE CRKOD=" + Text(kod) + ";");
  sql.Add("DELETE FROM ISLEM");
  sql.Add("WHERE CRKOD=" + Text(kod) + ";");
  sql.Add("DELETE FROM CARI");
  sql.Add("WHERE KOD=" + Text(kod) + ";");
  bool deleted = false;
  try {
    RunInTransaction({"ISLEM", "DETAY", "TAKSIT", "CARI"}, [&] { ExecGeneralQuery(sql); });
    deleted = true;
  } catch (const std::exception& error) {
    if (user) {
      ShowMessageBox("YAPILAMADI",
                     W("Cari kartını ve cari kartına girilen işlemleri tamamen silme sorgusu çalıştırılamadı.") +
                         "\r\r" + "Mesaj : " + error.what(),
                     kWarningIcon, "T", true);
    }
  }
  ClearGeneralQuery();
  if (deleted && user) RefreshOpen({&ISLEM, &CARI, &DETAY, &TAKSIT, &CARIISLEM, &CARITAKSIT, &CARIARA});
  return deleted;
}

// Moves one transaction to an account the user picks. The ISLEM row and the totals of both
// accounts change in one engine transaction; false covers a missing right, a refused check, a
// cancelled choice and a failure alike.
bool TDm1::ChangeIslemCari(TTavrixTable& row) {
  if (!CheckRight(USER, "KCARIISLEMDEGISTIR")) return false;
  if (CheckKilitli(row)) return false;
  // An instalment sale stays where it is: this method changes ISLEM and CARI alone, while the
  // TAKSIT rows carry the account too and PaidCollections looks for collections by it.
  if (row.FieldByName("ISTUR").AsInteger() == kTaksitliSatisTur) return false;
  const TSecimRec choice = CariSecWindow ? CariSecWindow(0, W("Yeni Cari Hesabı Belirleyiniz : ")) : TSecimRec{};
  if (!choice.Secili) return false;
  const int32_t isno = row.FieldByName("ISNO").AsInteger();
  const int32_t old_kod = row.FieldByName("CRKOD").AsInteger();
  if (choice.Kod == old_kod) {
    ShowMessageBox(W("CARİ HESAP SEÇİMİ"),
                   W("İşlemin cari hesabını değiştirebilmeniz için, işlemin şu andaki cari hesabından farklı bir "
                     "cari kart seçmelisiniz.") +
                       "\r\r" + W("İşlemin cari kart kodu : ") + Text(old_kod) + "\r" + W("Seçilen cari kart kodu : ") +
                       Text(choice.Kod) + "\r\r" + W("Başka bir cari kart seçerek yeniden deneyebilirsiniz."),
                   kWarningIcon, "T");
    return false;
  }
  const std::string text = W("Ekrandaki işlemin cari hesabı değiştirilecek : ") + "\r\r" + W("İşlem : ") +
                           Text(isno) + " - " + row.FieldByName("ISTURSTR").AsString() + "\r" + "Cari Hesap : " +
                           Text(old_kod) + " - " + row.FieldByName("CRUNVAN").AsString() + "\r\r" +
                           "Yeni Cari Hesap : " + Text(choice.Kod) + " - " + choice.Adi + "\r\r" +
                           W("Onaylıyor musunuz?");
  if (ShowMessageBox("ONAYLAYINIZ", text, kHelpIcon, "HE") != mrYes) return false;

  TIslemTutarRec taken_off;
  // Read before the edit, while CRKOD still names the old account, so that the amounts are taken
  // off there.
  GetIslemTutar(row, taken_off);
  taken_off.Ters = true;
  bool moved = false;
  try {
    RunInTransaction({"ISLEM", "CARI"}, [&] {
      // The card may have been deleted since it was picked; the transaction keeps it now.
      ClearGeneralQuery();
      DQUERY.SetSQLText("SELECT KOD FROM CARI\r\nWHERE KOD=" + Text(choice.Kod) + ";");
      DQUERY.Open();
      if (DQUERY.IsEmpty()) throw std::runtime_error(W("Seçilen cari kartına ulaşılamıyor."));
      row.Edit();
      row.FieldByName("CRKOD").SetAsInteger(choice.Kod);
      row.FieldByName("CRUNVAN").SetAsString(choice.Adi);
      row.FieldByName("CRGURUP").SetAsString(choice.Gurubu);
      if (row.FieldByName("EKBELGEKODU").AsInteger() < 1) FillIslemCariBilgi(*this, row, 2, choice.Kod, false);
      row.Post();
      // The row as stored now, read by its number: a view ranged on the old account no longer
      // stands on it.
      TStringList select;
      select.Add("SELECT * FROM ISLEM");
      select.Add("WHERE ISNO=" + Text(isno) + ";");
      ClearGeneralQuery();
      DQUERY.SetSQL(select);
      DQUERY.Open();
      if (DQUERY.IsEmpty()) throw std::runtime_error(W("İşlem kaydı bulunamadı."));
      TIslemTutarRec added;
      GetIslemTutar(DQUERY, added);
      added.Degisti = true;
      TStringList sql;
      // Two updates in one batch: with a debit of 500 moved from account 3 to account 8, the first
      // takes 500 off account 3 and the second adds 500 to account 8.
      AddCariBakiyeUpdateSql(sql, taken_off);
      AddCariBakiyeUpdateSql(sql, added);
      ExecGeneralQuery(sql);
    });
    moved = true;
    RefreshOpen({&CARI, &ISLEM});
  } catch (const std::exception& error) {
    // A failing Post can leave the row in edit with the new account in it; cancelling stops a
    // later post from storing that without the totals.
    Quietly([&] {
      if (IsEditing(row)) row.Cancel();
    });
    ShowMessageBox("YAPILAMADI",
                   W("İşlemin cari hesabını değiştirme işlemi yapılamadı.") + "\r\r" + "Mesaj : " + error.what() +
                       "\r\r" + "Yeniden deneyebilirsiniz.",
                   kWarningIcon, "T");
  }
  ClearGeneralQuery();
  return moved;
}

}  // namespace pirlev

// Instalments and their collections: the record rules of TAKSIT and CARITAKSIT; booking,
// changing and cancelling the collection of an instalment, each in one engine transaction over
// the collection, the instalment and the account; counting paid instalments; opening the sale
// of an instalment or of a collection.
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/account_balances.h"
#include "app/core/data_module.h"
#include "app/core/format_float.h"
#include "app/core/message_box.h"
#include "app/core/program_clock.h"
#include "app/core/record_steps.h"
#include "app/core/sablon_table.h"
#include "app/core/transaction_kinds.h"
#include "app/core/transaction_records.h"
#include "app/core/user_rights.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

using tavrix::TDataSet;
using tavrix::TStringList;
using tavrix::TTavrixTable;

// The quotes belong to the SQL text, as the name holds a path to the in-memory table. It must name
// the same table that KOPYAISLEM opens, since rows written by SQL are read back through that
// component.
const char* const kKopyaIslem = "\"\\MEMORY\\KOPYAISLEM\"";
const char* const kAlreadyPaid = "Bu taksit için bir tahsilat kaydı zaten var.";

std::string W(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }
std::string Text(int64_t number) { return std::to_string(number); }

int32_t IntOf(const TDataSet& row, const char* field) { return row.FieldByName(field).AsInteger(); }

// The collection of instalment `taksit` as a new row of `copy` (being inserted).
void FillNewCollection(TDm1& dm, TDataSet& copy, const TDataSet& taksit) {
  copy.FieldByName("BAGLIISLEMKODU").SetAsInteger(kBagliTaksitTahsilati);
  copy.FieldByName("ISTUR").SetAsInteger(kTahsilatTur);
  // The receipt number is only read here. Taksit_Tahsilet advances the counter after the save, so
  // a collection given up in the window uses up no number.
  WithOpen(dm.SABLON, [&] {
    TSablonDataSetTable templates(dm.SABLON);
    copy.FieldByName("FISNO").SetAsString(GetNextSablonNo(templates, IslemTuru(kTahsilatTur).SablonNo, -1));
  });
  copy.FieldByName("ISTARIH").SetAsDateTime(ProgramToday());
  copy.FieldByName("VADETARIHI").SetAsDateTime(ProgramToday());
  copy.FieldByName("ACIKLAMA").SetAsString(Text(IntOf(taksit, "KAYITNO")) +
                                           W(" numaralı taksit tahsilatı: İşlem No=") +
                                           Text(IntOf(taksit, "ISLEMNO")) + " Taksit No=" +
                                           Text(IntOf(taksit, "TAKSITNO")));
  // The row starts as incomplete and unlocked; Taksit_Tahsilet sets KAYITTAMAM and KILITLI once
  // the collection is confirmed.
  for (const char* flag : {"PESINMI", "KAYITTAMAM", "KILITLI"}) copy.FieldByName(flag).SetAsBoolean(false);
  copy.FieldByName("ODEMETURU").SetAsInteger(1);
  copy.FieldByName("EKBELGEKODU").SetAsInteger(0);
  // A collection is a credit: an instalment of 250 gives ALACAK 250 and BORC 0, which lowers the
  // account's balance (debit minus credit) by 250.
  copy.FieldByName("ALACAK").SetAsFloat(taksit.FieldByName("TUTARI").AsFloat());
  copy.FieldByName("BORC").SetAsFloat(0);
  copy.FieldByName("CARITURU").SetAsInteger(IslemTuru(kTahsilatTur).CariTuru);
  // When the account's details cannot be filled in, the code and name kept on the instalment stand
  // in, so the collection still belongs to an account.
  if (!FillIslemCariBilgi(dm, copy, 1, IntOf(taksit, "CRKOD"), false)) {
    copy.FieldByName("CRKOD").SetAsInteger(IntOf(taksit, "CRKOD"));
    copy.FieldByName("CRUNVAN").SetAsString(taksit.FieldByName("CRUNVAN").AsString());
  }
}

// "UPDATE ISLEM I SET ..." writing every field of the copy but ISNO into its transaction row.
void AddCollectionUpdate(TStringList& sql, const std::string& fields) {
  sql.Add("UPDATE ISLEM I");
  // ISTUR is written first without a comma so that each later field can begin with one; the loop
  // then skips it. For "FISNO,ISTUR,BORC" the lines added are ",FISNO = K.FISNO" and ",BORC =
  // K.BORC".
  sql.Add("SET ISTUR=K.ISTUR");
  size_t start = 0;
  while (start <= fields.size()) {
    // After the last comma find answers npos, which min turns into the length of the text; start
    // then passes the end and the loop stops.
    const size_t end = std::min(fields.find(',', start), fields.size());
    const std::string name = fields.substr(start, end - start);
    if (!name.empty() && name != "ISTUR") sql.Add("," + name + " = K." + name);
    start = end + 1;
  }
  // The join on ISNO picks the row to change, so the working copy must hold the real key. That is
  // why mode 0 fills it with the field list that includes the key.
  sql.Add(std::string("FROM ISLEM I INNER JOIN ") + kKopyaIslem + " K ON I.ISNO=K.ISNO;");
}

// Inside the engine transaction: the instalment `taksit` stands on, locked and read again, must
// still be paid by collection `payment_no` (somebody may have cancelled or changed it since it
// was shown); answers that collection's amounts as stored now. Leaves `taksit` in edit.
TIslemTutarRec LockPaidInstalment(TDm1& dm, TTavrixTable& taksit, int32_t payment_no) {
  taksit.Edit();
  // Both tests are needed: the instalment may have been cancelled, or cancelled and then paid
  // again by another collection.
  if (!taksit.FieldByName("ODENDIMI").AsBoolean() || IntOf(taksit, "ODEMEISLEMNO") != payment_no)
    throw std::runtime_error(W("Taksit ödemesi bu arada değiştirilmiş."));
  TStringList sql;
  sql.Add("SELECT * FROM ISLEM");
  sql.Add("WHERE ISNO=" + Text(payment_no) + ";");
  dm.ClearGeneralQuery();
  dm.DQUERY.SetSQL(sql);
  dm.DQUERY.Open();
  if (dm.DQUERY.IsEmpty()) {
    dm.ClearGeneralQuery();
    throw std::runtime_error(W("Taksit tahsilatı kaydına ulaşılamıyor."));
  }
  TIslemTutarRec stored;
  GetIslemTutar(dm.DQUERY, stored);
  // The amounts are already in `stored`, so the shared query can be released for the statements
  // that follow.
  dm.ClearGeneralQuery();
  return stored;
}

// Used on failure paths, where the error may have come before or after Edit, so the state is
// tested first.
void CancelEdit(TDataSet& dataset) {
  Quietly([&] {
    if (IsEditing(dataset)) dataset.Cancel();
  });
}

}  // namespace

void TDm1::AttachTaksitRules() {
  // A new instalment is unpaid. CancelTaksitOdeme puts ODENDIMI, ODEMEISLEMNO and ODEMETUTARI back
  // to these same values, so the two must be kept in step.
  auto new_row = [](TDataSet& row) {
    row.FieldByName("TUTARI").SetAsFloat(0);
    row.FieldByName("ODENDIMI").SetAsBoolean(false);
    row.FieldByName("ODEMEISLEMNO").SetAsInteger(0);
    row.FieldByName("ODEMETUTARI").SetAsFloat(0);
    row.FieldByName("UYARI").SetAsBoolean(true);
  };
  TAKSIT.OnNewRecord = new_row;
  KOPYATAKSIT.OnNewRecord = new_row;
  // A change made through TAKSIT is flushed first and only then re-read by CARITAKSIT, if that is
  // open. The rule below does the same in the other direction, so neither view goes on showing old
  // rows.
  auto taksit_after = [this](TDataSet&) {
    TAKSIT.FlushBuffers();
    if (CARITAKSIT.Active()) CARITAKSIT.Refresh();
  };
  TAKSIT.AfterPost = taksit_after;
  TAKSIT.AfterDelete = taksit_after;
  auto cari_taksit_after = [this](TDataSet&) {
    CARITAKSIT.FlushBuffers();
    if (TAKSIT.Active()) TAKSIT.Refresh();
  };
  CARITAKSIT.AfterPost = cari_taksit_after;
  CARITAKSIT.AfterDelete = cari_taksit_after;
}

// Mode 1 books a new collection for the instalment, mode 0 changes the one it already has. Both
// prepare the row in KOPYAISLEM, let the window confirm it unless `cash_today` applies in mode 1,
// then write collection, account and instalment in one transaction. True only when that
// transaction went through; refusals, a cancelled window and errors answer false.
bool TDm1::Taksit_Tahsilet(TTavrixTable& taksit, int mode, bool cash_today) {
  if (!CheckRight(USER, "KCARIISLEMDEGISTIR")) return false;
  // A second collection would leave the first one paying nothing.
  if (mode == 1 && taksit.FieldByName("ODENDIMI").AsBoolean()) {
    ShowMessageBox(W("ÖDENMİŞ TAKSİT"),
                   W(kAlreadyPaid) + "\r\r" + W("Ödeme İşlem no = ") + Text(IntOf(taksit, "ODEMEISLEMNO")),
                   kWarningIcon, "T");
    return false;
  }
  if (!OpenMemTable(KOPYAISLEM, true, false)) {
    ShowMessageBox(W("İŞLEM YAPILAMIYOR"),
                   W("Kopya İşlem Tablosu Oluşturulamadı.") + "\r\r" + W("Fonksiyon : Taksit_Tahsilet"), kWarningIcon,
                   "T", true);
    return false;
  }
  // Each exit after the working table is open goes through here, so no half-edited row or leftover
  // copy reaches the next call.
  const auto finish = [&] {
    CancelEdit(KOPYAISLEM);
    ClearGeneralQuery();
    Quietly([&] { ClearTable(KOPYAISLEM); });
  };
  // The field lists are built on first use and kept for later calls.
  if (copy_field_lists_.Islem.empty()) BuildCopyFieldLists();
  const std::string& fields = copy_field_lists_.Islem;

  // The collection in the working copy: read from ISLEM, or made new.
  try {
    if (mode == 0) {
      const int32_t payment_no = IntOf(taksit, "ODEMEISLEMNO");
      try {
        TStringList sql;
        const std::string& keyed = copy_field_lists_.IslemWithKey;
        // The same list names the target and the source columns, so values match by name whatever
        // the column order of the two tables.
        sql.Add(std::string("INSERT INTO ") + kKopyaIslem + " (" + keyed + ")");
        sql.Add("SELECT " + keyed + " FROM ISLEM");
        sql.Add("WHERE ISNO=" + Text(payment_no) + ";");
        ExecGeneralQuery(sql);
        ClearGeneralQuery();
        // The row was inserted by SQL, behind the component's back, so it has to be re-read before
        // it can be counted.
        KOPYAISLEM.Refresh();
        KOPYAISLEM.First();
        // No row means the collection the instalment points to is gone from ISLEM.
        if (KOPYAISLEM.RecordCount() != 1) throw std::runtime_error(W("Ödeme kaydı bulunamadı."));
      } catch (const std::exception& error) {
        ShowMessageBox(W("Tahsilat Kaydına Ulaşılamıyor"),
                       W("Taksit için yapılan ödeme kaydına ulaşılamıyor.") + "\r\r" + W("Ödeme İşlem no = ") +
                           Text(payment_no) + "\r\r" + "Mesaj : " + error.what(),
                       kStopIcon, "T", true);
        finish();
        return false;
      }
    } else {
      KOPYAISLEM.Append();
      FillNewCollection(*this, KOPYAISLEM, taksit);
      KOPYAISLEM.Post();
    }
  } catch (const std::exception& error) {
    ShowMessageBox(W("KAYDEDİLEMEDİ"), W("Taksit Tahsilatı kaydedilemedi.") + "\r\r" + "Mesaj : " + error.what(),
                   kWarningIcon, "T", true);
    finish();
    return false;
  }

  bool confirmed = false;
  // Only the window path fills this. A new collection booked without the window never depends on
  // it, because `touched` is then true.
  tavrix::TDateTime date_before = 0;
  if (mode == 1 && cash_today) {
    confirmed = true;
  } else {
    date_before = KOPYAISLEM.FieldByName("ISTARIH").AsDateTime();
    // With no window attached the answer counts as not confirmed, and nothing is written.
    confirmed = TaksitOdemeWindow && TaksitOdemeWindow(mode, taksit);
  }
  if (!confirmed) {
    finish();
    return false;
  }

  bool saved = false;
  // Tells whether the account's balance is affected. It decides whether the instalment must be
  // written and whether the account views are refreshed.
  bool touched = false;
  try {
    if (mode == 1) {
      // Marked complete and locked only after confirmation, and before the copy is inserted into
      // ISLEM, so the stored row already carries both flags and the time of saving.
      KOPYAISLEM.Edit();
      KOPYAISLEM.FieldByName("KAYITTAMAM").SetAsBoolean(true);
      KOPYAISLEM.FieldByName("KILITLI").SetAsBoolean(true);
      KOPYAISLEM.FieldByName("KAYITTARIHI").SetAsDateTime(ProgramNow());
      KOPYAISLEM.Post();
    }
    TIslemTutarRec after;
    GetIslemTutar(KOPYAISLEM, after);
    TStringList sql;
    if (mode == 1) {
      // The list leaves out ISNO, so the engine numbers the new row; that number is read back
      // inside the transaction.
      sql.Add("INSERT INTO ISLEM (" + fields + ")");
      sql.Add("SELECT " + fields + " FROM " + kKopyaIslem);
      sql.Add("TOP 1;");
      after.Degisti = true;
      AddCariBakiyeUpdateSql(sql, after);
      touched = true;
    } else {
      // Only the collection's own update is prepared here. The account's part needs the stored
      // amounts, which are read under the lock.
      AddCollectionUpdate(sql, fields);
    }
    // CARI is always listed: in mode 0 whether the account changes is known only inside.
    const std::vector<std::string> tables{"ISLEM", "CARI", taksit.TableName()};
    const tavrix::TDateTime date_after = KOPYAISLEM.FieldByName("ISTARIH").AsDateTime();
    RunInTransaction(tables, [&] {
      if (mode == 0) {
        // The account follows the collection as stored now, not as it was when the window
        // opened: somebody may have changed or cancelled it meanwhile.
        const TIslemTutarRec stored = LockPaidInstalment(*this, taksit, IntOf(KOPYAISLEM, "ISNO"));
        touched = after.Borc != stored.Borc || after.Alacak != stored.Alacak;
        if (touched) {
          // The account gets only the difference. If 250 is stored and the user made it 300,
          // Alacak changes by 50, Borc by 0 and Bakiye by -50; booking the full 300 would count
          // the first 250 twice.
          TIslemTutarRec change = after;
          change.Borc = SubtractMoney(after.Borc, stored.Borc);
          change.Alacak = SubtractMoney(after.Alacak, stored.Alacak);
          change.Bakiye = SubtractMoney(change.Borc, change.Alacak);
          change.Degisti = true;
          AddCariBakiyeUpdateSql(sql, change);
        }
      }
      ExecGeneralQuery(sql);
      // Neither amount nor date changed, so the instalment has nothing new to store. The
      // collection's other fields were still written above; only the edit opened by
      // LockPaidInstalment is given up.
      if (!touched && date_after == date_before) {
        CancelEdit(taksit);
        return;
      }
      taksit.Edit();
      // Read again under its lock: somebody may have paid it since it was shown.
      if (mode == 1 && taksit.FieldByName("ODENDIMI").AsBoolean()) throw std::runtime_error(W(kAlreadyPaid));
      if (mode == 1) {
        // The number the insert gave the collection: no other writer reaches ISLEM while the
        // transaction holds it.
        taksit.FieldByName("ODENDIMI").SetAsBoolean(true);
        taksit.FieldByName("ODEMEISLEMNO").SetAsInteger(static_cast<int32_t>(ISLEM.GetLastAutoIncValue()));
      }
      // The amount really collected, which the user may have changed in the window, so it can
      // differ from the instalment's TUTARI.
      taksit.FieldByName("ODEMETUTARI").SetAsFloat(KOPYAISLEM.FieldByName("ALACAK").AsFloat());
      taksit.FieldByName("ODEMETARIHI").SetAsDateTime(date_after);
      taksit.Post();
    });
    // Reached only when the transaction ended without an exception; the refreshes below do not
    // decide the result.
    saved = true;
  } catch (const std::exception& error) {
    CancelEdit(taksit);
    ShowMessageBox(W("KAYDEDİLEMEDİ"), W("Taksit Tahsilatı kaydedilemedi.") + "\r\r" + "Mesaj : " + error.what(),
                   kWarningIcon, "T", true);
  }
  if (saved) {
    // The rows were changed by SQL, so open views must be re-read to show them. Each has its own
    // Quietly call, apart from the others.
    for (TTavrixTable* view : {&ISLEM, &CARIISLEM}) Quietly([&] {
        if (view->Active()) view->Refresh();
      });
    // With unchanged amounts the account rows were not written, so they need no refresh.
    if (touched) {
      for (TTavrixTable* view : {&CARI, &CARIARA}) Quietly([&] {
          if (view->Active()) view->Refresh();
        });
    }
    // Only a new collection took a receipt number, and only a saved one may advance the counter.
    if (mode == 1) {
      Quietly([&] {
        WithOpen(SABLON, [&] {
          TSablonDataSetTable templates(SABLON);
          AdvanceSablonValue(templates, IslemTuru(kTahsilatTur).SablonNo, -1);
        });
      });
    }
  }
  finish();
  return saved;
}

// Deletes the collection of an instalment, takes its amounts off the account and marks the
// instalment unpaid, all in one transaction. With `confirm` false the question is left out, as
// CancelTaksitOdemeleri needs when it walks many rows. Error messages appear either way.
bool TDm1::CancelTaksitOdeme(TTavrixTable& taksit, bool confirm) {
  if (!CheckRight(USER, "KCARIISLEMDEGISTIR")) return false;
  // Remembered before the question and the lock, so that LockPaidInstalment can tell whether the
  // row still points to the collection the user was asked about.
  const int32_t payment_no = IntOf(taksit, "ODEMEISLEMNO");
  if (confirm) {
    const std::string text =
        W("Taksit ödemesi iptal edilecek.") + "\r\r" + W("Taksit kayıt no = ") + Text(IntOf(taksit, "KAYITNO")) +
        "\r" + W("Ödeme tutarı = ") + FormatFloat(",0.00;-,0.00", taksit.FieldByName("ODEMETUTARI").AsFloat()) + "\r" +
        W("Ödeme islem no = ") + Text(payment_no) + "\r\r" + W("Onaylıyor musunuz?");
    if (ShowMessageBox("ONAYLAYINIZ", text, kHelpIcon, "HE") != mrYes) return false;
  }

  // This first read lets a missing collection be reported before a transaction starts. Its amounts
  // are replaced by the ones read under the lock.
  TIslemTutarRec amounts;
  try {
    TStringList sql;
    sql.Add("SELECT * FROM ISLEM");
    sql.Add("WHERE ISNO=" + Text(payment_no) + ";");
    ClearGeneralQuery();
    DQUERY.SetSQL(sql);
    DQUERY.Open();
    if (DQUERY.IsEmpty()) {
      ClearGeneralQuery();
      ShowMessageBox(W("ULAŞILAMIYOR"),
                     W("Taksit tahsilatı kaydına ulaşılamıyor.") + "\r\r" + W("İşlem no = ") + Text(payment_no) +
                         "\r\r" + W("Taksit Ödemesi Şu anda İptal Edilemiyor !"),
                     kWarningIcon, "T");
      return false;
    }
    GetIslemTutar(DQUERY, amounts);
  } catch (const std::exception& error) {
    ClearGeneralQuery();
    ShowMessageBox("SORGULANAMADI",
                   W("Taksite ilişkin Tahsilat Kaydı Sorgulanamadı.") + "\r\r" + "Mesaj : " + error.what() + "\r\r" +
                       "Yeniden deneyebilirsiniz.",
                   kWarningIcon, "T", true);
    return false;
  }

  bool cancelled = false;
  try {
    RunInTransaction({"ISLEM", "CARI", taksit.TableName()}, [&] {
      // Read again under the transaction: a second cancel of the same collection, or a change
      // of its amount since it was read, must not take amounts off the account twice or wrongly.
      amounts = LockPaidInstalment(*this, taksit, payment_no);
      // Turns the booking round: a collection that credited 250 is taken back from the account by
      // the statement added below, instead of being credited again.
      amounts.Ters = true;
      TStringList sql;
      sql.Add("DELETE FROM ISLEM");
      sql.Add("WHERE ISNO=" + Text(payment_no) + ";");
      AddCariBakiyeUpdateSql(sql, amounts);
      ExecGeneralQuery(sql);
      // No Edit is needed, as LockPaidInstalment left the row in edit. The link is cleared in the
      // same transaction as the delete, so the instalment never points to a collection that is
      // gone.
      taksit.FieldByName("ODENDIMI").SetAsBoolean(false);
      taksit.FieldByName("ODEMETUTARI").SetAsFloat(0);
      taksit.FieldByName("ODEMETARIHI").Clear();
      taksit.FieldByName("ODEMEISLEMNO").SetAsInteger(0);
      taksit.Post();
    });
    // Set before the views are refreshed, because the cancellation is already stored by then.
    cancelled = true;
    for (TTavrixTable* view : {&ISLEM, &CARIISLEM, &CARI, &CARIARA}) Quietly([&] {
        if (view->Active()) view->Refresh();
      });
  } catch (const std::exception& error) {
    CancelEdit(taksit);
    ShowMessageBox(W("Yapılamadı"),
                   W("Taksit ödemesi iptal edilemedi.") + "\r\r" + "Mesaj :" + error.what() + "\r\r" +
                       W("Ödeme iptalini yeniden deneyebilirsiniz."),
                   kStopIcon, "T");
  }
  ClearGeneralQuery();
  return cancelled;
}

// Walks the rows of TAKSIT and cancels the collection of each paid one, optionally deleting the
// instalments. Each cancellation is its own transaction, so rows already done stay done when a
// later one fails. The answer is false when at least one collection could not be cancelled.
bool TDm1::CancelTaksitOdemeleri(bool delete_rows) {
  bool all = true;
  WithOpen(TAKSIT, [&] {
    TAKSIT.DisableControls();
    try {
      TAKSIT.First();
      while (!TAKSIT.Eof()) {
        // The cancel is tried only for a paid row; an unpaid one is never "kept" and may be
        // deleted straight away.
        const bool kept_paid = TAKSIT.FieldByName("ODENDIMI").AsBoolean() && !CancelTaksitOdeme(TAKSIT, false);
        // A row whose collection stays is never deleted: the collection would point nowhere.
        if (kept_paid) all = false;
        if (delete_rows && !kept_paid) {
          // Deleting brings the cursor to the following row, so a Next here would skip one.
          TAKSIT.Delete();
        } else {
          TAKSIT.Next();
        }
      }
    } catch (...) {
      // Controls are switched on again before the error goes on; otherwise whatever shows TAKSIT
      // would stay frozen.
      TAKSIT.EnableControls();
      throw;
    }
    TAKSIT.EnableControls();
  });
  return all;
}

int TDm1::CountPaidTaksit() {
  int paid = 0;
  WithOpen(TAKSIT, [&] {
    TAKSIT.DisableControls();
    // The loop moves the cursor to the end, so the user's place is kept and restored afterwards.
    const tavrix::TBookmark position = TAKSIT.GetBookmark();
    for (TAKSIT.First(); !TAKSIT.Eof(); TAKSIT.Next())
      if (TAKSIT.FieldByName("ODENDIMI").AsBoolean()) ++paid;
    Quietly([&] {
      // The bookmark is tested because its row may no longer be there.
      if (TAKSIT.BookmarkValid(position)) TAKSIT.GotoBookmark(position);
    });
    TAKSIT.EnableControls();
  });
  return paid;
}

bool TDm1::ViewTaksitliSatis(TDataSet& taksit) {
  if (IslemFormWindow) IslemFormWindow(0, kTaksitliSatisTur, 0, IntOf(taksit, "ISLEMNO"));
  return true;
}

bool TDm1::ViewTaksitliSatisOfOdeme(TDataSet& islem) {
  // Zero stands for "not found", both when the query has no row and when the instalment holds no
  // sale number.
  int32_t sale = 0;
  try {
    TStringList sql;
    sql.Add("SELECT ISLEMNO FROM TAKSIT");
    sql.Add("WHERE ODEMEISLEMNO=" + Text(IntOf(islem, "ISNO")));
    ClearGeneralQuery();
    DQUERY.SetSQL(sql);
    DQUERY.Open();
    if (!DQUERY.IsEmpty()) sale = IntOf(DQUERY, "ISLEMNO");
    ClearGeneralQuery();
  } catch (const std::exception& error) {
    ClearGeneralQuery();
    ShowMessageBox(W("GÖSTERİLEMİYOR"),
                   W("Taksitli Satış Kayıt nosunu bulmak için sorgu çalıştırılamadı.") + "\r\r" + "Mesaj : " +
                       error.what(),
                   kWarningIcon, "T", true);
    return false;
  }
  if (sale == 0) {
    ShowMessageBox(W("GÖSTERİLEMİYOR"), W("Taksitli satış kaydına ulaşılamadı."), kWarningIcon, "T");
    return false;
  }
  // The window may move ISLEM or close it, so the position is saved only when the table is open,
  // and restored only if it is still open and the row still exists.
  const bool open = ISLEM.Active();
  tavrix::TBookmark position;
  if (open) position = ISLEM.GetBookmark();
  if (IslemFormWindow) IslemFormWindow(0, kTaksitliSatisTur, 0, sale);
  Quietly([&] {
    if (open && ISLEM.Active() && ISLEM.BookmarkValid(position)) ISLEM.GotoBookmark(position);
  });
  return true;
}

}  // namespace pirlev

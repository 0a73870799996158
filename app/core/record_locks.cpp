// Cheque and note payments and state changes, the lock of transaction and budget rows, and the
// guard that keeps instalment collections out of the ordinary transaction routines.
#include <exception>
#include <functional>
#include <string>

#include "app/core/account_balances.h"
#include "app/core/data_module.h"
#include "app/core/message_box.h"
#include "app/core/record_steps.h"
#include "app/core/transaction_kinds.h"
#include "app/core/transaction_lines.h"
#include "app/core/user_rights.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

using tavrix::TDataSet;

constexpr uint8_t kInformationIcon = 2;

std::string W(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

// Only Yes counts as consent; any other way of leaving the box is a refusal.
bool Confirmed(const std::string& text) { return ShowMessageBox("ONAYLAYINIZ", text, kHelpIcon, "HE") == mrYes; }

// Edits the transaction `row` stands on, lets `change` set its fields and posts it, in one
// engine transaction with its account: when the record rules change the row's amounts on the
// post (a cheque or note leaving the paid state loses the amount on its other side), the
// account's totals follow.
void PostWithBalance(TDm1& dm, TDataSet& row, const std::function<void()>& change) {
  // Read before the edit begins, because the difference to the amounts after the post is what
  // moves the account's totals.
  TIslemTutarRec before;
  GetIslemTutar(row, before);
  try {
    dm.RunInTransaction({"ISLEM", "CARI"}, [&] {
      row.Edit();
      change();
      row.Post();
      TIslemTutarRec after;
      GetIslemTutar(row, after);
      // Equal amounts mean the account's totals already fit, so no SQL is run.
      if (after.Borc == before.Borc && after.Alacak == before.Alacak) return;
      // From here `after` holds differences, not amounts. A row going from debit 100 and credit 40
      // to debit 100 and credit 0 gives Borc 0, Alacak -40 and Bakiye 0 - (-40) = 40.
      after.Borc = SubtractMoney(after.Borc, before.Borc);
      after.Alacak = SubtractMoney(after.Alacak, before.Alacak);
      after.Bakiye = SubtractMoney(after.Borc, after.Alacak);
      after.Degisti = true;
      tavrix::TStringList sql;
      AddCariBakiyeUpdateSql(sql, after);
      dm.ExecGeneralQuery(sql);
    });
  } catch (...) {
    // A failed post can leave the row in edit state, so it is cancelled here. Quietly keeps an
    // error in Cancel from replacing the one that is rethrown below.
    Quietly([&] {
      if (IsEditing(row)) row.Cancel();
    });
    dm.ClearGeneralQuery();
    throw;
  }
  dm.ClearGeneralQuery();
  // The totals were changed by SQL and not through these tables, so open ones are read again. The
  // change is already made by now, so a failed refresh is ignored.
  for (tavrix::TTavrixTable* view : {&dm.CARI, &dm.CARIARA}) Quietly([&] {
      if (view->Active()) view->Refresh();
    });
}

}  // namespace

// Either records the payment directly as cash at maturity or hands the row to CekOdemeWindow.
// `confirm` matters only for the first way. False means that the right is missing or the user
// declined; what happens in the window does not reach the return value.
bool TDm1::CekSenetOde(TDataSet& row, int mode, bool cash_at_maturity, bool confirm) {
  if (!CheckRight(USER, "KCARIISLEMDEGISTIR")) return false;
  if (cash_at_maturity && confirm) {
    const int kind = row.FieldByName("ISTUR").AsInteger();
    const std::string text =
        row.FieldByName("ISTURSTR").AsString() + W(" için vadesinde nakit olarak ödendi şeklinde ödeme bilgisi girilecek.") +
        "\r\r" + W("İşlem No  = ") + std::to_string(row.FieldByName("ISNO").AsInteger()) + "\r" + W("Kayıt No = ") +
        row.FieldByName("FISNO").AsString() + "\r" + IslemTuru(kind).GrupAdi + " No = " +
        row.FieldByName("BELGENO").AsString() + "\r\r" + W("Onaylıyor musunuz?");
    if (!Confirmed(text)) return false;
  }
  if (cash_at_maturity) {
    PostWithBalance(*this, row, [&] {
      // CariTuru tells which column holds the amount: 1 takes BORC, 2 takes ALACAK. With side 2
      // and ALACAK 250, ODEMETUTARI becomes 250; for any other side it is left alone.
      const int side = IslemTuru(row.FieldByName("ISTUR").AsInteger()).CariTuru;
      row.FieldByName("ODEMETURU").SetAsInteger(1);
      if (side == 1 || side == 2)
        row.FieldByName("ODEMETUTARI").SetAsFloat(row.FieldByName(side == 1 ? "BORC" : "ALACAK").AsFloat());
      // The payment is dated with the row's own ISTARIH, not with the current day.
      row.FieldByName("ODEMETARIHI").SetAsDateTime(row.FieldByName("ISTARIH").AsDateTime());
      row.FieldByName("DURUMKODU").SetAsInteger(kDurumOdendi);
    });
  } else if (CekOdemeWindow) {
    CekOdemeWindow(mode, row);
  }
  return true;
}

bool TDm1::ChangeDurumKodu(TDataSet& row, int state, bool confirm) {
  if (!CheckRight(USER, "KCARIISLEMDEGISTIR")) return false;
  if (confirm) {
    const std::string text = row.FieldByName("ISTURSTR").AsString() + W(" durumu değiştirilecek.") + "\r\r" +
                             W("Şimdiki durum = ") + row.FieldByName("DURUMSTR").AsString() + "\r" +
                             W("Yeni durum    = ") + DurumStr(state) + "\r\r" + W("Onaylıyor musunuz?");
    if (!Confirmed(text)) return false;
  }
  // Only the state is set here. It still goes through PostWithBalance, because the post itself may
  // change the row's amounts.
  PostWithBalance(*this, row, [&] { row.FieldByName("DURUMKODU").SetAsInteger(state); });
  return true;
}

// True tells the caller to stop. A lock that cannot be read counts as locked, so a read error does
// not open the record to changes; the user gets a message in both cases.
bool TDm1::CheckKilitli(TDataSet& row) {
  bool locked = false;
  try {
    locked = row.FieldByName("KILITLI").AsBoolean();
  } catch (const std::exception&) {
    ShowPlainMessage(W("Kayıt Kilidi Okuma Hatası !"));
    return true;
  }
  if (!locked) return false;
  ShowMessageBox(W("İşlem Kilitli"),
                 W("İşlem kaydı kilitlenmiş durumda.") + "\r\r" + W("Kilitli kayıtlar değiştirilemez ve silinemez.") +
                     "\r\r" + W("Öncelikle kayıt kilidini açmanız gerekiyor."),
                 kInformationIcon, "T");
  return true;
}

bool TDm1::ToggleKilit(TDataSet& row, bool budget) {
  if (budget) {
    if (!CheckRight(USER, "KBUTCEDEGISTIR")) return false;
  } else {
    if (!CheckRight(USER, "KCARIISLEMDEGISTIR")) return false;
    // Toggling a locked row would unlock it, and that is refused for a row linked to another
    // record. An unlocked linked row passes and can still be locked here.
    if (row.FieldByName("BAGLIISLEMKODU").AsInteger() > 0 && row.FieldByName("KILITLI").AsBoolean()) {
      ShowMessageBox(W("İşlem Kilidi Açılamaz !"),
                     W("Bu tahsilat bir taksit için yapılmış.") + "\r\r" +
                         W("Değişiklik yapmak için ilgili taksit kaydındaki menüyü kullanınız.") + "\r",
                     kInformationIcon, "T");
      return false;
    }
  }
  tavrix::TField& lock = row.FieldByName("KILITLI");
  // When the caller is already editing the row, only the field changes and the post is left to the
  // caller; posting here would also save the caller's unfinished edits.
  if (IsEditing(row)) {
    lock.SetAsBoolean(!lock.AsBoolean());
    return true;
  }
  row.Edit();
  try {
    lock.SetAsBoolean(!lock.AsBoolean());
    row.Post();
  } catch (...) {
    // Takes the row out of edit state again; the first error is the one that reaches the caller.
    Quietly([&] { row.Cancel(); });
    throw;
  }
  return true;
}

// Looks at the record ISLEM stands on, so the caller must have placed the table first. True means
// the ordinary routine may go on. Only the value kBagliTaksitTahsilati is refused, while
// ToggleKilit reacts to any link above 0.
bool TDm1::CheckNotTaksitTahsilati(bool tell) {
  if (ISLEM.FieldByName("BAGLIISLEMKODU").AsInteger() != kBagliTaksitTahsilati) return true;
  if (tell) {
    ShowMessageBox(W("TAKSİT TAHSİLATI SİLİNEMEZ"),
                   W("Bu tahsilat bir taksit için yapılmış.") + "\r\r" + W("Taksit tahsilatları doğrudan silinemez.") +
                       "\r\r" + W("Silmek için ilgili taksidi bulup, taksit ödemesini iptal ediniz."),
                   kWarningIcon, "T");
  }
  return false;
}

}  // namespace pirlev

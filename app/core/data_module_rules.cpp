// The record rules the data module attaches to its tables: new-record defaults, checks before
// a post, the messages for refused posts, and flushing after a change.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/core/data_module.h"
#include "app/core/general_tables.h"
#include "app/core/message_box.h"
#include "app/core/program_clock.h"
#include "app/core/program_settings.h"
#include "app/core/user_passwords.h"
#include "app/core/record_steps.h"
#include "app/core/transaction_lines.h"
#include "engine/dataset/base/component.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

using tavrix::TDataAction;
using tavrix::TDataSet;
using tavrix::TTavrixTable;

const std::string kBreak = "\r";
const std::string kTwoBreaks = "\r\r";

std::string W(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

TTavrixTable& AsTable(TDataSet& dataset) { return static_cast<TTavrixTable&>(dataset); }

// An exception that isn't an engine error gives false whatever the code, so the handlers built on
// this let it pass through untouched.
bool IsEngineError(const std::exception& error, uint16_t code) {
  const auto* engine = dynamic_cast<const tavrix::ETavrixEngineError*>(&error);
  return engine != nullptr && engine->ErrorCode() == code;
}

void Warn(const std::string& caption, const std::string& text) { ShowMessageBox(caption, text, kWarningIcon, "T"); }

// An error event that, on the engine's `code`, shows the message and abandons the post silently
// (the row stays in edit); other errors pass on.
tavrix::TDataSet::TDataSetErrorEvent RefuseOnError(uint16_t code, std::string caption, std::string text) {
  return [code, caption = std::move(caption), text = std::move(text)](TDataSet&, const std::exception& error,
                                                                      TDataAction& action) {
    if (!IsEngineError(error, code)) return;
    Warn(caption, text);
    action = TDataAction::daAbort;
  };
}

tavrix::TDataSet::TDataSetNotifyEvent Flush() {
  return [](TDataSet& dataset) { AsTable(dataset).FlushBuffers(); };
}

// Assigns both events and so replaces a handler set earlier. A table that needs other work after a
// post or delete must get its own handler after this call, with the flush included.
void FlushAfterChange(TTavrixTable& table) {
  table.AfterPost = Flush();
  table.AfterDelete = Flush();
}

void RoundField(TTavrixTable& table, const char* name) {
  tavrix::TField& field = table.FieldByName(name);
  // A null stays null: reading it as a number and writing it back would turn an empty field into a
  // value.
  if (!field.IsNull()) field.SetAsFloat(RoundByFormat(3, field.AsFloat()));
}


// Only a forecast, as nothing is reserved: with 41 as the last number it gives 42, and another
// user may get the same answer until one of them posts.
int64_t NextAutoInc(TTavrixTable& table) { return table.GetLastAutoIncValue() + 1; }

// A number of 0 or less is left to the engine, which gives the next one as it writes the row
// (so two users saving at once never share one).
void NumberFromEngine(TDataSet& dataset, const char* field) {
  try {
    if (dataset.FieldByName(field).AsInteger() <= 0) dataset.FieldByName(field).Clear();
  } catch (const std::exception&) {
  }
}

// The number a table's new-record rule proposes (the last auto-increment value plus one). When
// another user has taken it by the time the row is posted, the row is given the next one, so the
// post does not fail on the key for good; a number the caller set itself is left alone.
struct TProposedNumber {
  const char* Field;
  // Remembered between the new-record event and the post, so that RenewWhenTaken can tell a
  // proposed number from one typed in.
  int64_t Proposed = 0;

  int64_t Propose(TTavrixTable& table) {
    Proposed = NextAutoInc(table);
    table.FieldByName(Field).SetAsInteger(static_cast<int32_t>(Proposed));
    return Proposed;
  }
  // True when the row got a new number.
  bool RenewWhenTaken(TTavrixTable& table) {
    // A row being edited already owns its number, so only an insert can be renumbered.
    if (table.State() != tavrix::TDataSetState::dsInsert) return false;
    const tavrix::TField& number = table.FieldByName(Field);
    // Say 42 was proposed when the last number was 41. If the last is still 41, then 42 is free
    // and stays. If another user has posted 42, the test 42 > 42 fails and the row gets 43. A
    // field changed to 50 no longer equals the proposal and is left alone.
    if (number.IsNull() || number.AsInteger() != Proposed || Proposed > table.GetLastAutoIncValue()) return false;
    Propose(table);
    return true;
  }
};

// The single row's ADI of a code list, or nothing when it holds another number of rows.
void SetFromSingleRow(TTavrixTable& list, tavrix::TField& target) {
  try {
    // The list is left open or closed as it was found, so a screen already showing it isn't
    // disturbed. Errors are swallowed, since a missing default must not stop the new record.
    const bool was_active = list.Active();
    if (!was_active) list.Open();
    if (list.RecordCount() == 1) {
      list.First();
      target.SetAsString(list.FieldByName("ADI").AsString());
    }
    if (!was_active) list.Close();
  } catch (const std::exception&) {
  }
}

// The caption of ADI names the field in the messages (the field name where it has none).
void AttachCodeListRules(TTavrixTable& table) {
  table.BeforePost = [](TDataSet& dataset) {
    tavrix::TField& name = dataset.FieldByName("ADI");
    const std::string trimmed = TrimBlanks(name.AsString());
    // The trimmed text is written back before the check, so the stored name has no outer blanks
    // and a name of blanks alone counts as empty.
    name.SetAsString(trimmed);
    if (!trimmed.empty()) return;
    Warn(W("ALAN BOŞ BIRAKILAMAZ"), name.DisplayLabel() + W(" Alanı Boş Bırakılamaz.") + kTwoBreaks +
                                         W("Lütfen değer giriniz veya İptal düğmesine basınız."));
    // Abort leaves by an exception, so the post doesn't go on. The user has already been told why.
    tavrix::Abort();
  };
  // Does the work of RefuseOnError, but builds its text when the error happens, because the
  // caption of ADI differs from list to list and is read from the table at hand.
  table.OnPostError = [](TDataSet& dataset, const std::exception& error, TDataAction& action) {
    if (!IsEngineError(error, tavrix::TAVRIX_KEYVIOL)) return;
    Warn(W("KAYIT ZATEN VAR"), W("DİKKAT! Girilen ") + dataset.FieldByName("ADI").DisplayLabel() +
                                   W(" Zaten Kaydedilmiş Durumda !") + kTwoBreaks +
                                   W("Lütfen başka değer giriniz veya İptal Ediniz."));
    action = TDataAction::daAbort;
  };
  FlushAfterChange(table);
}

}  // namespace

void TDm1::AttachGeneralRules() {
  USER.OnNewRecord = [](TDataSet& dataset) {
    for (int i = 0; i < dataset.FieldCount(); ++i) {
      tavrix::TField& field = dataset.Fields()[i];
      // Goes by field type rather than by name, so a boolean field added to the table later also
      // starts as true for a new user.
      if (field.DataType() == tavrix::TFieldType::ftBoolean) field.SetAsBoolean(true);
    }
  };
  USER.BeforePost = HashPassOnPost;
  USER.OnPostError = RefuseOnError(tavrix::TAVRIX_KEYVIOL, W("Kullanıcı Adı Geçersiz"),
                                   W("Girilen kullanıcı adıyla kayıtlı başka bir kullanıcı var") + kTwoBreaks +
                                       W("Kullanıcı adları tekrarlanamaz.") + kTwoBreaks + W("Lütfen düzeltiniz."));
  FlushAfterChange(USER);
  FlushAfterChange(DONEM);

  // Held by shared pointer because both handlers below outlive this method and must see the same
  // number: one proposes it, the other checks it at the post.
  auto rapor_number = std::make_shared<TProposedNumber>(TProposedNumber{"RAPORNO"});
  RAPOR.OnNewRecord = [rapor_number](TDataSet& dataset) {
    TTavrixTable& table = AsTable(dataset);
    const int64_t number = rapor_number->Propose(table);
    table.FieldByName("ADI").SetAsString("RAPOR" + std::to_string(number));
    table.FieldByName("DEFKULLAN").SetAsBoolean(true);
    table.FieldByName("USERDEFINED").SetAsBoolean(true);
    // Puts the new report at the end of the order: with seven reports in the table it gets 8.
    table.FieldByName("SIRA").SetAsInteger(table.RecordCount() + 1);
  };
  RAPOR.BeforePost = [rapor_number](TDataSet& dataset) {
    TTavrixTable& table = AsTable(dataset);
    // The old name has to be built before RenewWhenTaken, which overwrites Proposed when it gives
    // a new number.
    const std::string proposed_name = "RAPOR" + std::to_string(rapor_number->Proposed);
    if (!rapor_number->RenewWhenTaken(table)) return;
    tavrix::TField& name = table.FieldByName("ADI");
    // The default name follows the number: RAPOR42 becomes RAPOR43 when 42 was taken. A name the
    // user typed is kept.
    if (name.AsString() == proposed_name) name.SetAsString("RAPOR" + std::to_string(rapor_number->Proposed));
  };
  // Used in place of FlushAfterChange, so that writing through can be switched off with
  // FlushRaporAfterPost. The change itself is noted either way.
  auto rapor_changed = [this](TDataSet& dataset) {
    RaporChanged = true;
    if (FlushRaporAfterPost) AsTable(dataset).FlushBuffers();
  };
  RAPOR.AfterPost = rapor_changed;
  RAPOR.AfterDelete = rapor_changed;

  auto doviz_new = [](TDataSet& dataset) {
    // Matched by position to the names from DovizRateFields, and the loop runs over those names.
    // Adding or reordering a rate there means changing this list too, which has to hold at least
    // as many values.
    const double defaults[] = {26, 26, 28, 28, 33, 33};
    for (size_t i = 0; i < DovizRateFields().size(); ++i)
      dataset.FieldByName(DovizRateFields()[i]).SetAsFloat(defaults[i]);
    dataset.FieldByName("TARIH").SetAsDateTime(ProgramToday());
  };
  // Both cursors give a new row the same defaults, but the check for rates above zero is attached
  // to DOVIZ alone.
  DOVIZ.OnNewRecord = doviz_new;
  DOVIZBUGUN.OnNewRecord = doviz_new;
  DOVIZ.BeforePost = [](TDataSet& dataset) {
    for (const std::string& rate : DovizRateFields()) {
      // The first rate of zero or below ends the check, so several bad rates bring up one message,
      // not one each.
      if (dataset.FieldByName(rate).AsFloat() > 0) continue;
      Warn(W("KURLARDA HATA VAR"), W("Döviz kurları sıfırdan büyük olmalıdır.") + kTwoBreaks +
                                       W("Kurlar bu şekilde kaydedilemez.") + kTwoBreaks + W("Lütfen düzeltiniz."));
      tavrix::Abort();
    }
  };
  // Each cursor flushes itself and refreshes the other one's view of the table.
  auto doviz_after = [](TTavrixTable& other) {
    return [&other](TDataSet& dataset) {
      AsTable(dataset).FlushBuffers();
      // Refresh is for an open table only, and the other cursor may be closed at this point.
      if (other.Active()) other.Refresh();
    };
  };
  // Each cursor is given the opposite one: a post through DOVIZ refreshes DOVIZBUGUN and the other
  // way round. The same handler serves post and delete.
  DOVIZ.AfterPost = DOVIZ.AfterDelete = doviz_after(DOVIZBUGUN);
  DOVIZBUGUN.AfterPost = DOVIZBUGUN.AfterDelete = doviz_after(DOVIZ);
}

void TDm1::AttachPeriodRules() {
  AYAR.BeforePost = [](TDataSet& dataset) { RoundField(AsTable(dataset), "KDVORANI"); };
  // These tables need nothing but the flush after a change. The code lists are not here because
  // AttachCodeListRules attaches the flush for them.
  for (TTavrixTable* table : {&AYAR, &BUTCE, &PIRLEV, &TELEFON, &GUNLUK, &SABLON, &GOREV, &STOK, &BHESAP, &KKART})
    FlushAfterChange(*table);

  BUTCE.OnNewRecord = [](TDataSet& dataset) {
    dataset.FieldByName("TARIH").SetAsDateTime(ProgramToday());
    dataset.FieldByName("ODEMETURU").SetAsInteger(1);
    dataset.FieldByName("GELIR").SetAsFloat(0);
    dataset.FieldByName("GIDER").SetAsFloat(0);
    // Kind 80 is income, so a new row starts as GELİR unless it is switched to 81 before the post.
    dataset.FieldByName("ISTUR").SetAsInteger(80);
    dataset.FieldByName("KILITLI").SetAsBoolean(false);
    dataset.FieldByName("KULLANICI").SetAsInteger(GlobalRec().UserNo);
  };
  BUTCE.BeforePost = [](TDataSet& dataset) {
    const int32_t kind = dataset.FieldByName("ISTUR").AsInteger();
    // The text is derived from the kind at every post, so a change from 80 to 81 also turns GELİR
    // into GİDER. With another kind the text stays as it was.
    if (kind == 80) dataset.FieldByName("ISTURSTR").SetAsString(W("GELİR"));
    if (kind == 81) dataset.FieldByName("ISTURSTR").SetAsString(W("GİDER"));
  };

  // Guards against two users working on one row: when the engine reports it changed or deleted
  // meanwhile, the post is dropped with a message.
  PIRLEV.OnPostError =
      RefuseOnError(tavrix::TAVRIX_KEYORRECDELETED, W("Kayıt Değişmiş"),
                    W("Bu kayıt başka bir kullanıcı veya session tarafından silinmiş veya değiştirilmiş !"));
  TELEFON.OnPostError = RefuseOnError(tavrix::TAVRIX_KEYVIOL, W("KAYIT ZATEN VAR"),
                                      W("DİKKAT! Girilen Ad-Soyad ile kayıtlı") + kBreak +
                                          W("bir rehber kaydı zaten var.") + kTwoBreaks + W("Lütfen düzeltiniz."));

  // Works as for the reports, with number and check shared by two handlers, but there is no name
  // here that has to follow the number.
  auto gorev_number = std::make_shared<TProposedNumber>(TProposedNumber{"GOREVKODU"});
  GOREV.OnNewRecord = [gorev_number](TDataSet& dataset) {
    TTavrixTable& table = AsTable(dataset);
    gorev_number->Propose(table);
    table.FieldByName("PERCENT").SetAsInteger(0);
    table.FieldByName("BITTI").SetAsBoolean(false);
  };
  GOREV.BeforePost = [gorev_number](TDataSet& dataset) {
    gorev_number->RenewWhenTaken(AsTable(dataset));
    // Worked out anew at each post, so a value set by hand doesn't last: 99 percent stores false
    // and 100 stores true.
    dataset.FieldByName("BITTI").SetAsBoolean(dataset.FieldByName("PERCENT").AsInteger() == 100);
    // Stamped on the first post only, so later edits keep the time the task was recorded.
    if (dataset.State() == tavrix::TDataSetState::dsInsert)
      dataset.FieldByName("KAYITTARIHI").SetAsDateTime(ProgramNow());
  };

  // Captures the module because the defaults come from its other tables, SGURUP, BIRIM and AYAR.
  STOK.OnNewRecord = [this](TDataSet& dataset) {
    dataset.FieldByName("STBARKODTURU").SetAsInteger(0);
    // A group or unit is filled in only when its list has exactly one row and so leaves no choice.
    // With none or several the field stays as it was.
    SetFromSingleRow(SGURUP, dataset.FieldByName("STGURUP"));
    SetFromSingleRow(BIRIM, dataset.FieldByName("STBIRIM"));
    // The settings table may be closed or without a row, and then STKDV gets no default rather
    // than an error.
    if (AYAR.Active() && !AYAR.IsEmpty())
      dataset.FieldByName("STKDV").SetAsFloat(AYAR.FieldByName("KDVORANI").AsFloat());
    dataset.FieldByName("STFIYATSATIS").SetAsFloat(0);
    dataset.FieldByName("STFIYATALIS").SetAsFloat(0);
    dataset.FieldByName("STKDVDAHIL").SetAsString("F");
    dataset.FieldByName("STALISISKVAR").SetAsBoolean(false);
    dataset.FieldByName("STSATISISKVAR").SetAsBoolean(false);
    dataset.FieldByName("STALISISK").SetAsFloat(0);
    dataset.FieldByName("STSATISISK").SetAsFloat(0);
  };
  STOK.BeforePost = [](TDataSet& dataset) {
    TTavrixTable& table = AsTable(dataset);
    // An emptied code reaches the engine as null and gets the next number, while a positive code
    // typed by the user is kept.
    NumberFromEngine(table, "STKOD");
    // Rounding comes before the discount checks below, so they judge the value that will be
    // stored.
    for (const char* name : {"STKDV", "STALISISK", "STSATISISK"}) RoundField(table, name);
    const std::pair<const char*, const char*> discounts[] = {{"STALISISK", "STALISISKVAR"},
                                                            {"STSATISISK", "STSATISISKVAR"}};
    for (const auto& [rate, flag] : discounts) {
      // A rate of -5 becomes 0, and a rate of 0 switches its flag off. A positive rate leaves the
      // flag alone, so a discount can be kept on record without being applied.
      if (table.FieldByName(rate).AsFloat() < 0) table.FieldByName(rate).SetAsFloat(0);
      if (table.FieldByName(rate).AsFloat() == 0) table.FieldByName(flag).SetAsBoolean(false);
    }
  };
  // Emptying the code, as the message suggests, works because NumberFromEngine then leaves the
  // number to the engine on the next post.
  STOK.OnPostError = RefuseOnError(tavrix::TAVRIX_KEYVIOL, W("KAYIT ZATEN VAR"),
                                   W("DİKKAT! Girilen kodla kayıtlı bir ürün zaten var.") + kTwoBreaks +
                                       W("Lütfen ürün kodunu değiştiriniz veya boşaltınız."));

  BHESAP.OnNewRecord = [](TDataSet& dataset) {
    dataset.FieldByName("POSVARMI").SetAsBoolean(false);
    dataset.FieldByName("CEKVARMI").SetAsBoolean(false);
  };
  // Same numbering as for STOK: zero, a negative or an empty code is left for the engine to fill.
  BHESAP.BeforePost = [](TDataSet& dataset) { NumberFromEngine(dataset, "KOD"); };
  BHESAP.OnPostError = RefuseOnError(tavrix::TAVRIX_KEYVIOL, W("KAYIT ZATEN VAR"),
                                     W("DİKKAT! Girilen kodla kayıtlı bir hesap zaten var.") + kTwoBreaks +
                                         W("Lütfen hesap kodunu değiştiriniz veya boşaltınız."));
  KKART.OnNewRecord = [](TDataSet& dataset) { dataset.FieldByName("SONRAKIAY").SetAsBoolean(false); };
  KKART.BeforePost = [](TDataSet& dataset) { NumberFromEngine(dataset, "NO"); };

  // One set of handlers serves all these lists, so each table in the loop must have an ADI field.
  // A list added here gets the trimming, the empty and duplicate checks and the flush together.
  for (TTavrixTable* list : {&VILAYET, &ULKE, &CGURUP, &TGURUP, &ISGURUP, &BGURUP, &BANKA, &BIRIM, &SGURUP})
    AttachCodeListRules(*list);
}

}  // namespace pirlev

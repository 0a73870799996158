// The record rules of transaction rows (ISLEM, its per-account view CARIISLEM and the working
// copy KOPYAISLEM): defaults, the fields derived from the codes before every post, keeping the
// two views of ISLEM in step; the payment-type text with card and POS payment dates; copying
// an account into a row; the document numbers from the record-number templates.
#include "app/core/transaction_records.h"

#include <exception>
#include <utility>
#include <vector>

#include "app/core/message_box.h"
#include "app/core/record_steps.h"
#include "app/core/program_clock.h"
#include "app/core/program_settings.h"
#include "app/core/sablon_table.h"
#include "app/core/shared_routines.h"
#include "app/core/transaction_kinds.h"
#include "engine/dataset/engine_component.h"
#include "engine/lib/dates.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

using tavrix::TDataSet;
using tavrix::TDataSetState;
using tavrix::TDateTime;
using tavrix::TTavrixTable;


// Turns a message literal of this source, which is UTF-8, into Windows-1254, so that it can be
// joined with field labels and field texts in one string.
std::string W(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }




// The kinds whose card payment gets its date from the POS account in BHESAP; the kinds of
// IsMoneyOutKind get theirs from the credit card in KKART.
bool IsMoneyInKind(int kind) {
  for (int k : {1, 2, 5, 9, 10, 12, kButceGelirTur})
    if (k == kind) return true;
  return false;
}
bool IsMoneyOutKind(int kind) {
  for (int k : {3, 4, 6, 11, 13, kButceGiderTur})
    if (k == kind) return true;
  return false;
}

// `day` (the last day of the month when the month is shorter) of `month` in `year`; 0 when
// no such date exists.
TDateTime DayOfMonthClamped(int year, int month, int day) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  // Gregorian rule: 2024 and 2000 are leap years, 1900 is not. With day 31, February 2024 gives
  // the 29th, February 2023 the 28th and April the 30th.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  TDateTime date = 0;
  if (!tavrix::TryEncodeDate(year, month, std::min(day, last), date)) return 0;
  return date;
}

// A read-only query on the period database with `sql`; nullptr when it fails to open.
std::unique_ptr<tavrix::TTavrixQuery> OpenRead(TDm1& dm, const std::string& sql) {
  std::unique_ptr<tavrix::TTavrixQuery> query;
  dm.CreateReadQuery(query);
  try {
    query->SetSQLText(sql);
    query->Open();
  } catch (const std::exception&) {
    dm.FreeReadQuery(query);
    return nullptr;
  }
  return query;
}

}  // namespace

// Compares the byte count of `text` with the field's size; in Windows-1254 a byte is a character.
// With size 30, a text of 30 passes and one of 31 yields the message. Fields that are not text, or
// have no positive size, have no limit here.
std::optional<std::string> TextTooLong(const tavrix::TField& field, const std::string& text) {
  const tavrix::TFieldType type = field.DataType();
  if (type != tavrix::TFieldType::ftString && type != tavrix::TFieldType::ftFixedChar) return std::nullopt;
  if (field.Size() <= 0 || static_cast<int32_t>(text.size()) <= field.Size()) return std::nullopt;
  return field.DisplayLabel() + W(" alanına en çok ") + std::to_string(field.Size()) +
         W(" karakter yazılabilir; aktarılacak metin ") + std::to_string(text.size()) + W(" karakter:") + "\r\r" +
         text + "\r\r" + W("Metin kısaltılmadan aktarılamadığı için cari bilgileri aktarılmadı.");
}

// Runs from the BeforePost handlers of the transaction tables and BUTCE, so it changes fields of
// the row but must not post it. The kind selects both the date field and the table that supplies
// the payment date.
void Set_OdemeTuruStr(TDm1& dm, TDataSet& row) {
  int kind = 0;
  Quietly([&] { kind = row.FieldByName("ISTUR").AsInteger(); });
  // Budget rows keep their date in TARIH, transaction rows in ISTARIH.
  const char* date_field = (kind == kButceGelirTur || kind == kButceGiderTur) ? "TARIH" : "ISTARIH";
  int type = 0;
  Quietly([&] {
    type = row.FieldByName("ODEMETURU").AsInteger();
    row.FieldByName("ODEMETURUSTR").SetAsString(GetOdemeTuruName(type));
  });
  // `type` is still 0 when ODEMETURU could not be read, so such a row is handled like one without
  // a card payment.
  if (type != 2) {
    Quietly([&] {
      row.FieldByName("POSVADETARIHI").Clear();
      row.FieldByName("POSKODU").SetAsInteger(0);
    });
    return;
  }
  Quietly([&] {
    const int32_t pos_kodu = row.FieldByName("POSKODU").AsInteger();
    const TDateTime date = row.FieldByName(date_field).AsDateTime();
    if (IsMoneyInKind(kind)) {
      WithOpen(dm.BHESAP, [&] {
        // The POS account's POSVADE is a number of days: a payment of 10 March with POSVADE 30
        // gets 9 April.
        if (dm.BHESAP.Locate("KOD", tavrix::TVariant(pos_kodu), 0))
          row.FieldByName("POSVADETARIHI").SetAsDateTime(date + dm.BHESAP.FieldByName("POSVADE").AsInteger());
      });
    } else if (IsMoneyOutKind(kind)) {
      WithOpen(dm.KKART, [&] {
        // GetKKartOdemeTarihi reads the row KKART stands on, so the card has to be located first.
        if (dm.KKART.Locate("NO", tavrix::TVariant(pos_kodu), 0))
          row.FieldByName("POSVADETARIHI").SetAsDateTime(dm.GetKKartOdemeTarihi(date));
      });
    }
  });
}

TDateTime TDm1::GetKKartKesimTarihi(TDateTime date) {
  int year = 0, month = 0, day = 0;
  if (!tavrix::DecodeDate(date, year, month, day)) return 0;
  return DayOfMonthClamped(year, month, KKART.FieldByName("HKESIMGUNU").AsInteger());
}

// The payment day ODEMEGUNU in the month of `date`, or in the next month when the card has
// SONRAKIAY set. With SONRAKIAY and day 31, a payment of 15 January 2023 falls on 28 February
// 2023, and one of 15 December 2023 on 31 January 2024.
TDateTime TDm1::GetKKartOdemeTarihi(TDateTime date) {
  int year = 0, month = 0, day = 0;
  if (!tavrix::DecodeDate(date, year, month, day)) return 0;
  if (KKART.FieldByName("SONRAKIAY").AsBoolean()) {
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
  return DayOfMonthClamped(year, month, KKART.FieldByName("ODEMEGUNU").AsInteger());
}

// Gives the three transaction tables the same new-row and before-post rules, then links ISLEM and
// CARIISLEM so that a post or delete in one refreshes the other. The after handlers only flush,
// refresh and locate; they must not post, or the two tables would trigger each other. KOPYAISLEM
// gets no after handler.
void TDm1::AttachIslemRules() {
  auto new_row = [](TDataSet& row) {
    row.FieldByName("ISTARIH").SetAsDateTime(ProgramToday());
    row.FieldByName("VADETARIHI").SetAsDateTime(ProgramToday());
    for (const char* amount : {"FATURAARATOPLAM", "FATURAISKONTOTUTARI", "FATURANETTOPLAM", "FATURAKDVTUTARI",
                               "FATURAGENELTOPLAM", "BORC", "ALACAK", "ODEMETUTARI"})
      row.FieldByName(amount).SetAsFloat(0);
    for (const char* code : {"BAGLIISLEMKODU", "POSKODU", "DURUMKODU"}) row.FieldByName(code).SetAsInteger(0);
    row.FieldByName("KAYITTAMAM").SetAsBoolean(false);
    row.FieldByName("KULLANICI").SetAsInteger(GlobalRec().UserNo);
  };
  // Derives the code-dependent fields again at every post, so values written into them by hand do
  // not last. The steps depend on their order: DURUMKODU is settled before its text and the cheque
  // rule use it, and the payment type before its text is made.
  auto before_post = [this](TDataSet& row) {
    const int kind = row.FieldByName("ISTUR").AsInteger();
    const TIslemRec& kind_rec = IslemTuru(kind);
    row.FieldByName("CARITURU").SetAsInteger(kind_rec.CariTuru);
    tavrix::TField& durum = row.FieldByName("DURUMKODU");
    // A new row starts with DURUMKODU 0, which becomes 1 at its first post.
    if (durum.AsInteger() == 0) durum.SetAsInteger(1);
    row.FieldByName("DURUMSTR").SetAsString(DurumStr(durum.AsInteger()));
    row.FieldByName("EKBELGESTR").SetAsString(EkBelgeStr(row.FieldByName("EKBELGEKODU").AsInteger()));
    row.FieldByName("ISTURSTR").SetAsString(IslemTurStr(kind, std::max(row.FieldByName("BAGLIISLEMKODU").AsInteger(), 0)));
    // A cheque or note that is not yet paid carries no payment: the paid amount goes to 0, and so
    // does the side that would record it, ALACAK for CariTuru 1 and BORC for CariTuru 2. The
    // opposite side keeps its amount.
    if (IsCekSenetTur(kind) && durum.AsInteger() != kDurumOdendi) {
      row.FieldByName("ODEMETUTARI").SetAsFloat(0);
      if (kind_rec.CariTuru == 1) row.FieldByName("ALACAK").SetAsFloat(0);
      if (kind_rec.CariTuru == 2) row.FieldByName("BORC").SetAsFloat(0);
      row.FieldByName("ODEMETURU").SetAsInteger(0);
      row.FieldByName("ODEMETARIHI").Clear();
      row.FieldByName("POSKODU").SetAsInteger(0);
    }
    row.FieldByName("BUTCETURU").SetAsInteger(kind_rec.ButceTuru);
    // Has to come last: it reads the ODEMETURU that the cheque rule may just have set to 0, and
    // then clears the POS date too.
    Set_OdemeTuruStr(*this, row);
  };
  for (TTavrixTable* table : {&ISLEM, &CARIISLEM, &KOPYAISLEM}) {
    table->OnNewRecord = new_row;
    table->BeforePost = before_post;
  }
  auto islem_after = [this](TDataSet&) {
    ISLEM.FlushBuffers();
    if (!CARIISLEM.Active()) return;
    CARIISLEM.Refresh();
    // Puts CARIISLEM back on the transaction ISLEM stands on, since the refresh need not keep that
    // position.
    Quietly([&] { CARIISLEM.Locate("ISNO", tavrix::TVariant(ISLEM.FieldByName("ISNO").AsInteger()), 0); });
  };
  ISLEM.AfterPost = islem_after;
  ISLEM.AfterDelete = islem_after;
  auto cari_islem_after = [this](TDataSet&) {
    CARIISLEM.FlushBuffers();
    if (ISLEM.Active()) ISLEM.Refresh();
  };
  CARIISLEM.AfterPost = cari_islem_after;
  CARIISLEM.AfterDelete = cari_islem_after;

  // Budget rows share the payment-type rule after their own.
  auto budget_before = BUTCE.BeforePost;
  BUTCE.BeforePost = [this, budget_before](TDataSet& row) {
    if (budget_before) budget_before(row);
    Set_OdemeTuruStr(*this, row);
  };
}

// Reads the account with one query, checks all texts, then writes them into the row without
// posting. `docs_only` limits the copy to the invoice title, address and tax fields and leaves
// CRKOD, due date and cheque fields alone. `mode` 1 additionally sets the due date and the debtor
// of a note.
bool FillIslemCariBilgi(TDm1& dm, TDataSet& row, int mode, int32_t code, bool docs_only, const std::string& title) {
  if (!IsEditing(row)) return false;
  std::string where;
  // A code above 0 wins, and the title is then ignored.
  if (code > 0) {
    where = "WHERE KOD=" + std::to_string(code) + ";";
  } else if (!title.empty()) {
    where = "WHERE UNVAN=" + tavrix::QuotedSQLStr(title) + ";";
  } else {
    return false;  // nothing names an account
  }
  std::unique_ptr<tavrix::TTavrixQuery> query = OpenRead(dm, "SELECT * FROM CARI\r\n" + where);
  if (query == nullptr) return false;
  bool found = false;
  try {
    found = !query->IsEmpty();
    if (found) {
      const auto text = [&](const char* name) { return query->FieldByName(name).AsString(); };
      std::string invoice_title = text("FATURAUNVANI");
      // An account without an invoice title of its own is invoiced under its UNVAN.
      if (invoice_title.empty()) invoice_title = text("UNVAN");
      std::string address = text("ADRES2");
      // ADRES2 is preferred; ADRES1 is used when it is empty or only blanks.
      if (TrimBlanks(address).empty()) address = text("ADRES1");
      // The texts are gathered before the first write, so that the length check sees the whole set
      // while the row is still unchanged.
      std::vector<std::pair<const char*, std::string>> copy = {
          {"CRFATURAUNVANI", invoice_title}, {"CRADRES", address},          {"CRIL", text("ILI")},
          {"CRULKE", text("ULKE")},          {"CRPKODU", text("PKODU")},   {"CRVERGID", text("VERGID")},
          {"CRVERGINO", text("VERGINO")}};
      if (!docs_only) {
        copy.insert(copy.end(), {{"CRUNVAN", text("UNVAN")}, {"CRGURUP", text("GURUBU")}, {"CROZELKOD", text("OZELKOD")}});
      }
      // Nothing is copied when any text would be cut.
      for (const auto& [field, value] : copy) {
        if (const auto message = TextTooLong(row.FieldByName(field), value)) {
          ShowMessageBox(W("CARİ BİLGİLERİ AKTARILAMADI"), *message, kWarningIcon, "T");
          dm.FreeReadQuery(query);
          return false;
        }
      }
      for (const auto& [field, value] : copy) row.FieldByName(field).SetAsString(value);
      if (!docs_only) {
        row.FieldByName("CRKOD").SetAsInteger(query->FieldByName("KOD").AsInteger());
        const int kind = row.FieldByName("ISTUR").AsInteger();
        const int32_t term = query->FieldByName("VADE").AsInteger();
        // VADE counts days from ISTARIH: 1 March with a term of 30 gives 31 March. A term of 0
        // leaves the due date as it is.
        if (term > 0 && IslemTurVadeli(kind) && mode == 1) {
          Quietly([&] {
            row.FieldByName("VADETARIHI").SetAsDateTime(row.FieldByName("ISTARIH").AsDateTime() + term);
          });
        }
        if (IsCekSenetTur(kind)) {
          tavrix::TField& to_whom = row.FieldByName("CEKSENETKIME");
          // A name already entered is kept. For kinds 10 and 12 the name comes from the settings
          // table AYAR, for the others from CRUNVAN, which the loop above has just filled.
          if (to_whom.AsString().empty()) {
            if (kind == 10 || kind == 12) {
              if (dm.AYAR.Active() && !dm.AYAR.IsEmpty()) to_whom.SetAsString(dm.AYAR.FieldByName("UNVAN").AsString());
            } else {
              to_whom.SetAsString(row.FieldByName("CRUNVAN").AsString());
            }
          }
          // Unlike CEKSENETKIME, the debtor's name and address are replaced at each such copy, so
          // they follow a change of account.
          if (mode == 1 && kind == 12) {
            row.FieldByName("SENETBORCLU").SetAsString(row.FieldByName("CRUNVAN").AsString());
            row.FieldByName("SENETBORCLUADR").SetAsString(row.FieldByName("CRADRES").AsString());
          }
        }
      }
    }
  } catch (...) {
    dm.FreeReadQuery(query);
    throw;
  }
  dm.FreeReadQuery(query);
  return found;
}

// `code` is not used to find the account: that comes from the typed text or the picker. On entry
// it only tells, by being above 0, whether the caller wants the new code back. Exceptions end here
// as false.
bool SetIslemCari(TDm1& dm, TDataSet& row, int mode, int32_t& code, const TCariLookupText* lookup) {
  try {
    if (lookup != nullptr) {
      std::string key = lookup->KeyField;
      for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const std::string text = TrimBlanks(lookup->Text);
      if (text.empty()) return false;
      int32_t typed_code = 0;
      // A typed code has to be a whole positive 32-bit number: "120" is taken, "12a" is refused
      // because parsing stops after two of three characters, and "0" and "3000000000" are out of
      // range. Text for any other key field is looked up as UNVAN.
      if (key == "KOD") {
        size_t used = 0;
        long long value = 0;
        try {
          value = std::stoll(text, &used);
        } catch (const std::exception&) {
          return false;
        }
        if (used != text.size() || value <= 0 || value > INT32_MAX) return false;
        typed_code = static_cast<int32_t>(value);
      }
      const bool copied = FillIslemCariBilgi(dm, row, mode, typed_code, false, typed_code > 0 ? std::string() : text);
      // After a lookup by title the code is known only from the row, so it is read back from
      // CRKOD.
      if (copied && code > 0) code = row.FieldByName("CRKOD").AsInteger();
      return copied;
    }
    // Without an assigned picker window there is nothing to choose from.
    if (!dm.CariSecWindow) return false;
    const TSecimRec choice = dm.CariSecWindow(row.FieldByName("CRKOD").AsInteger(), {});
    if (!choice.Secili) return false;
    const bool copied = FillIslemCariBilgi(dm, row, mode, choice.Kod, false);
    if (copied && code > 0) code = choice.Kod;
    return copied;
  } catch (const std::exception&) {
    return false;
  }
}

// Asks CARI instead of taking the row's CRUNVAN, which is a copy from the time the account was
// filled in and does not follow a later renaming.
std::string GetCariUnvanOfIslem(TDm1& dm, const TDataSet& row) {
  std::string title;
  Quietly([&] {
    const int32_t code = row.FieldByName("CRKOD").AsInteger();
    std::unique_ptr<tavrix::TTavrixQuery> query =
        OpenRead(dm, "SELECT UNVAN FROM CARI\r\nWHERE KOD=" + std::to_string(code) + ";");
    if (query == nullptr) return;
    if (!query->IsEmpty()) title = query->FieldByName("UNVAN").AsString();
    dm.FreeReadQuery(query);
  });
  return title;
}

// Fills only what is still empty, so numbers, dates and the time already in the row survive a
// repeated call. With `clear_only` it merely empties the numbers of documents that EKBELGEKODU no
// longer includes.
void TDm1::FillEkBelgeNo(bool clear_only) {
  if (!IsEditing(ISLEM)) return;
  const TEkBelgeFlags flags = GetEkBelgeFlags(ISLEM.FieldByName("EKBELGEKODU").AsInteger());
  const int kind = ISLEM.FieldByName("ISTUR").AsInteger();
  // Only these kinds draw numbers from the templates; for other kinds an empty number stays empty.
  const bool own_documents = kind == 1 || kind == 2 || kind == 9 || kind == 14;
  tavrix::TField& invoice_no = ISLEM.FieldByName("FATURANO");
  tavrix::TField& dispatch_no = ISLEM.FieldByName("IRSALIYENO");
  if (clear_only) {
    if (!flags.Fatura) invoice_no.SetAsString("");
    if (!flags.Irsaliye) dispatch_no.SetAsString("");
    return;
  }
  // Trimmed first, so that a number of blanks counts as empty below.
  invoice_no.SetAsString(TrimBlanks(invoice_no.AsString()));
  dispatch_no.SetAsString(TrimBlanks(dispatch_no.AsString()));
  TSablonDataSetTable templates(SABLON);
  if (flags.Fatura && invoice_no.AsString().empty() && own_documents)
    invoice_no.SetAsString(GetNextSablonNo(templates, kSablonFatura, -1));
  if (flags.Irsaliye && dispatch_no.AsString().empty() && own_documents)
    dispatch_no.SetAsString(GetNextSablonNo(templates, kSablonIrsaliye, -1));
  if ((flags.Fatura || flags.Irsaliye) && ISLEM.FieldByName("FATURASAATI").AsDateTime() == 0) {
    const TDateTime now = ProgramNow();
    // Keeps the time of day by removing the whole days: 45000.75 becomes 0.75, which is 18:00.
    ISLEM.FieldByName("FATURASAATI").SetAsDateTime(now - static_cast<int64_t>(now));
  }
  const auto transaction_date = [&] {
    TDateTime date = ProgramToday();
    Quietly([&] { date = ISLEM.FieldByName("ISTARIH").AsDateTime(); });
    return date;
  };
  if (flags.Irsaliye && ISLEM.FieldByName("IRSALIYETARIHI").AsDateTime() == 0)
    ISLEM.FieldByName("IRSALIYETARIHI").SetAsDateTime(transaction_date());
  if (flags.Fatura && ISLEM.FieldByName("FATURATARIHI").AsDateTime() == 0)
    ISLEM.FieldByName("FATURATARIHI").SetAsDateTime(transaction_date());
  // Comes after the other two dates because it copies one of them: the dispatch note's date when
  // there is one, otherwise the invoice's.
  if (flags.Sevk && ISLEM.FieldByName("SEVKTARIHI").AsDateTime() == 0) {
    TDateTime date = ProgramToday();
    Quietly([&] {
      date = ISLEM.FieldByName(flags.Irsaliye ? "IRSALIYETARIHI" : "FATURATARIHI").AsDateTime();
    });
    ISLEM.FieldByName("SEVKTARIHI").SetAsDateTime(date);
  }
}

}  // namespace pirlev

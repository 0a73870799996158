// Account codes and groups: changing one card's code or group together with every copy of it
// in transactions and instalments, and renumbering all cards 1, 2, 3, ... in one engine
// transaction.
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "app/core/data_module.h"
#include "app/core/message_box.h"
#include "app/core/record_steps.h"
#include "app/core/turkish_text.h"
#include "app/core/user_rights.h"
#include "engine/dataset/engine_component.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

using tavrix::TStringList;
using tavrix::TTavrixTable;


std::string W(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }
std::string Text(int64_t number) { return std::to_string(number); }

// The trimmed answer as a code; 0 when it is no whole number that fits a code.
int64_t ReadCode(const std::string& answer) {
  const std::string text = TrimBlanks(answer);
  try {
    size_t used = 0;
    const long long value = std::stoll(text, &used);
    // stoll stops at the first character that is no digit, so "12a" uses 2 of its 3 characters and
    // is refused. "99999999999" parses but is above INT32_MAX. A negative number passes through
    // and is turned away by the caller's test for values above zero.
    if (used != text.size() || value > INT32_MAX) return 0;
    return value;
  } catch (const std::exception&) {
    return 0;
  }
}

// Each table is refreshed in a step of its own, and closed tables are skipped so that a refresh
// never opens one.
void RefreshOpen(std::initializer_list<TTavrixTable*> tables) {
  for (TTavrixTable* table : tables) Quietly([&] {
      if (table->Active()) table->Refresh();
    });
}

}  // namespace

// Collects the whole change as one script and hands it to RunQuery, so leaving before that point
// changes nothing. `field` is "KOD" or "GURUBU"; the new value comes from the user in both cases.
// True means RunQuery reported more than zero.
bool TDm1::ChangeCariKod(TTavrixTable& card, const std::string& field) {
  if (!CheckRight(USER, "KCARIDEGISTIR")) return false;
  const int32_t kod = card.FieldByName("KOD").AsInteger();
  TStringList sql;
  std::string tables;
  int32_t new_kod = 0;
  if (field == "KOD") {
    std::string answer;
    if (!ShowInputBox(W("Mevcut Cari Kodu = ") + Text(kod), W("Yeni cari kodu (sıfırdan büyük bir tamsayı)"),
                      W("Değiştir"), W("İptal"), answer))
      return false;
    const int64_t value = ReadCode(answer);
    if (value <= 0) {
      ShowMessageBox(W("Yeni Cari Kodu Hatalı"),
                     W("Yeni cari kodu sıfırdan büyük bir tamsayı olarak girilmelidir.") + "\r\r" +
                         W("Sizin girdiğiniz değer hatalı : ") + answer + "\r\r" +
                         W("Cari kodu değiştirme işlemi yapılmayacak."),
                     kWarningIcon, "T");
      return false;
    }
    new_kod = static_cast<int32_t>(value);
    // This has to come before the search below, which would otherwise find the card itself and
    // report its own code as taken.
    if (new_kod == kod) return false;
    ClearGeneralQuery();
    DQUERY.SetSQLText("SELECT KOD,UNVAN FROM CARI\r\nWHERE KOD=" + Text(new_kod) + ";");
    const int found = OpenQueryWithWait(DQUERY, "", false);
    // Only 0, no card with that code, lets the change go on. A positive answer names the card that
    // holds the code; a negative one ends here without a further message.
    if (found != 0) {
      if (found > 0) {
        ShowMessageBox(W("Yeni Cari Kodu Kullanımda"),
                       W("Vermek istediğiniz yeni cari kodu başka bir cari kartı tarafından kullanılıyor.") + "\r\r" +
                           "Cari Kodu : " + Text(new_kod) + "\r" + W("Ünvanı : ") +
                           DQUERY.FieldByName("UNVAN").AsString() + "\r\r" +
                           W("Cari kodunu değiştirebilmek için kullanımda olmayan bir cari kodu girmelisiniz."),
                       kWarningIcon, "T");
      }
      ClearGeneralQuery();
      return false;
    }
    ClearGeneralQuery();
    // A row stored with the new code first raises the table's counter to it (an update does
    // not), so that a later new card never gets a code in use; it also fails the change when
    // somebody took the code meanwhile.
    sql.Add("INSERT INTO CARI (KOD) VALUES (" + Text(new_kod) + ");");
    // The helper row has to go before the updates, since the card could not take over the new code
    // while this row still held it.
    sql.Add("DELETE FROM CARI WHERE KOD=" + Text(new_kod) + ";");
    // Changing 7 to 12 sets KOD to 12 in CARI where it was 7, then CRKOD likewise in ISLEM and
    // TAKSIT. Another table that stores the account code would need an entry here and in the
    // `tables` list below.
    const std::pair<const char*, const char*> copies[] = {{"CARI", "KOD"}, {"ISLEM", "CRKOD"}, {"TAKSIT", "CRKOD"}};
    for (const auto& [table, code_field] : copies) {
      sql.Add(std::string("UPDATE ") + table + " SET " + code_field + "=" + Text(new_kod));
      sql.Add(std::string("WHERE ") + code_field + "=" + Text(kod) + ";");
    }
    tables = "CARI;ISLEM;TAKSIT";
  } else if (field == "GURUBU") {
    const std::string current = card.FieldByName("GURUBU").AsString();
    // Without an installed selection window the answer is empty, which is treated like a cancelled
    // choice.
    const std::string group = CariGurupSecWindow ? CariGurupSecWindow(current) : std::string();
    if (group.empty() || group == current) return false;
    // Quoting keeps an apostrophe in a group name from ending the SQL text early.
    const std::string quoted = tavrix::QuotedSQLStr(group);
    sql.Add("UPDATE CARI SET GURUBU=" + quoted);
    sql.Add("WHERE KOD=" + Text(kod) + ";");
    // Transactions carry their own copy of the group, so they are changed along with the card.
    // Instalments are not touched, and TAKSIT is therefore missing from the table list.
    sql.Add("UPDATE ISLEM SET CRGURUP=" + quoted);
    sql.Add("WHERE CRKOD=" + Text(kod) + ";");
    tables = "CARI;ISLEM";
  } else {
    ShowPlainMessage(W("Geçersiz alan : ") + field + "\r\r" + W("İşlem Yapılmayacak"));
    return false;
  }

  // DQUERY also served the search for the new code, so it is emptied before it takes the script.
  ClearGeneralQuery();
  DQUERY.SetSQL(sql);
  const std::string caption = LowerCaseTr(field, true) + W(" Değiştirme");
  const bool changed = RunQuery(DQUERY, tables, false, true, "", caption) > 0;
  if (changed) {
    RefreshOpen({&CARI, &CARIARA, &ISLEM, &CARIISLEM});
    if (field == "KOD") {
      Quietly([&] {
        // After the refresh the cursor may no longer stand on the changed card, as its old code is
        // gone; looking up the new code brings the user back to it.
        if (card.Active() && card.FieldByName("KOD").AsInteger() != new_kod)
          card.Locate("KOD", tavrix::TVariant(new_kod), 0);
      });
      RefreshOpen({&TAKSIT, &CARITAKSIT});
    }
  }
  ClearGeneralQuery();
  return changed;
}

// Gives the cards the codes 1, 2, 3 in the order of their present codes: 3, 5 and 9 become 1, 2
// and 3. A standard exception inside the transaction is not passed on; the caller only gets false.
bool TDm1::RenumberCariKod(bool show_wait) {
  struct TCard {
    int32_t Kod;
    std::string Unvan;
  };
  const bool was_open = CARI.Active();
  TQueryWaitWindow* wait = show_wait ? QueryWaitWindow() : nullptr;
  bool waiting = false;
  size_t count = 0;
  bool done = false;
  try {
    // Codes only ever get smaller and keep their order, so a new code never meets one in use.
    RunInTransaction({"CARI", "ISLEM", "TAKSIT"}, [&] {
      // The list is read completely before the first update, because the updates change the very
      // codes it is ordered by and the shared query is needed again.
      std::vector<TCard> cards;
      ClearGeneralQuery();
      DQUERY.SetSQLText("SELECT KOD,UNVAN FROM CARI ORDER BY KOD;");
      DQUERY.Open();
      for (DQUERY.First(); !DQUERY.Eof(); DQUERY.Next())
        cards.push_back({DQUERY.FieldByName("KOD").AsInteger(), DQUERY.FieldByName("UNVAN").AsString()});
      ClearGeneralQuery();
      count = cards.size();
      if (wait != nullptr && count > 0) {
        wait->Show(W("CARİ KODLARI SIRALANIYOR..."), 0, static_cast<int>(count));
        waiting = true;
      }
      int32_t number = 0;
      for (const TCard& card : cards) {
        ++number;
        // Cards already in place are skipped: with codes 1, 2 and 5 only the last is moved, to 3.
        // A moved card also writes its current title into its transactions and instalments, a
        // skipped one does not.
        if (number < card.Kod) {
          const std::string quoted = tavrix::QuotedSQLStr(card.Unvan);
          TStringList sql;
          for (const char* table : {"ISLEM", "TAKSIT"}) {
            sql.Add(std::string("UPDATE ") + table);
            sql.Add("SET CRKOD=" + Text(number) + ",");
            sql.Add("CRUNVAN=" + quoted);
            sql.Add("WHERE CRKOD=" + Text(card.Kod) + ";");
          }
          sql.Add("UPDATE CARI SET KOD=" + Text(number));
          sql.Add("WHERE KOD=" + Text(card.Kod) + ";");
          ExecGeneralQuery(sql);
        }
        if (waiting) wait->SetPosition(number);
      }
    });
    done = true;
  } catch (const std::exception&) {
  }
  // Done outside the transaction, so the window goes away after success and failure alike.
  if (waiting) Quietly([&] { wait->Hide(); });
  ClearGeneralQuery();
  if (done) {
    // The counter follows the last code; the change of the table's header needs it closed here.
    const bool search_open = CARIARA.Active();
    Quietly([&] { CARI.Close(); });
    Quietly([&] { CARIARA.Close(); });
    Quietly([&] {
      // The codes now run from 1 to `count`, so the count is also the last code in use: with four
      // cards the counter is set to 4.
      DQUERY.SetSQLText("ALTER TABLE CARI LAST AUTOINC " + Text(static_cast<int64_t>(count)) + ";");
      DQUERY.ExecSQL();
    });
    ClearGeneralQuery();
    // Only tables that were open are opened again. For CARI that is its state from before the
    // transaction, and the failure branch below likewise closes it if it started out closed.
    if (search_open) Quietly([&] { CARIARA.Open(); });
    if (was_open) Quietly([&] { CARI.Open(); });
  } else if (!was_open) {
    Quietly([&] { CARI.Close(); });
  }
  return done;
}

}  // namespace pirlev

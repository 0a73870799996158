/*
 * Carries out the steps that save, change and delete transactions on a data module set up over a
 * temporary period folder. Entered lines go into the memory table KOPYADETAY, where each post
 * brings the totals of the open ISLEM row up to date. SaveRow then posts that row and runs one
 * script that copies the lines to DETAY and corrects the balances in CARI, so that all of it is
 * committed or rolled back together. When a transaction changes account, its old amounts must be
 * read before the row is edited. The reference check works on the stored tables, with CARI and
 * ISLEM closed meanwhile.
 */
#include "app/core/tests/transaction_test_helpers.h"

#include <filesystem>
#include <optional>

#include "app/core/account_balances.h"
#include "app/core/tests/reference_script_helpers.h"
#include "app/core/transaction_kinds.h"
#include "app/core/transaction_records.h"
#include "engine/dataset/dataset_library.h"
#include "engine/dataset/session_component.h"
#include "engine/lib/dates.h"
#include "engine/os/win1254.h"

namespace pirlev::testing {
namespace {

// The memory table's path, in double quotes so that SQL statements can name it next to the stored
// tables.
const std::string kKopyaDetay = "\"\\MEMORY\\KOPYADETAY\"";

// Each search starts again from the beginning, so `to` must not contain `from` and `from` must not
// be empty, or the loop would never end. Putting digits in place of #ISNO# meets both conditions.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::string U(const std::string& win1254) { return tavrix::Win1254ToUtf8(win1254); }
std::string W(const std::string& utf8) { return tavrix::Utf8ToWin1254(utf8); }

// An impossible date fails the test but still returns, so the caller goes on running.
tavrix::TDateTime Day(int year, int month, int day) {
  tavrix::TDateTime date = 0;
  EXPECT_TRUE(tavrix::TryEncodeDate(year, month, day, date));
  return date;
}

TransactionTest::TransactionTest() {
  period = temp.Path() + "/DATA/2026/";
  std::filesystem::create_directories(period);
  // The call is qualified because an override in a derived fixture cannot run yet while this
  // constructor does.
  TransactionTest::OpenModule();
}

void TransactionTest::CloseModule() {
  // The module goes first, since its tables and database still need the running library when they
  // are destroyed.
  dm.reset();
  tavrix::StopTavrixDatasets();
}

// The order matters: the library runs before the module is created, the period's tables exist
// before the database is opened, and the copy field lists are built before any save helper uses
// them.
void TransactionTest::OpenModule() {
  tavrix::StartTavrixDatasets();
  dm = std::make_unique<TDm1>();
  TDonemDosyaKontrolRec rec;
  dm->CheckDonemDosya(period, rec);
  dm->CreateMissingDonemTables();
  dm->DB1.Open();
  dm->DB1.Session()->SetPrivateDir(temp.Path());
  dm->BuildCopyFieldLists();
  dm->CARI.Open();
  dm->ISLEM.Open();
}

// The members are destroyed after this body, so the module and the library have let go of the
// period's files before `temp` goes. After CloseModule `dm` is already null and the reset does
// nothing.
TransactionTest::~TransactionTest() {
  dm.reset();
  tavrix::StopTavrixDatasets();
}

int32_t TransactionTest::AddCard(const std::string& unvan, double acilis_borc, double acilis_alacak) {
  dm->CARI.Append();
  dm->CARI.FieldByName("UNVAN").SetAsString(W(unvan));
  dm->CARI.FieldByName("ACILISBORC").SetAsFloat(acilis_borc);
  dm->CARI.FieldByName("ACILISALACAK").SetAsFloat(acilis_alacak);
  dm->CARI.Post();
  // KOD is read after the post, from the row the cursor still stands on.
  return dm->CARI.FieldByName("KOD").AsInteger();
}

void TransactionTest::RunScript(const std::string& sql, const std::string& tables) {
  tavrix::TStringList list;
  // "ISLEM;DETAY;CARI" is cut at 5 and 11. The last search finds no separator, so the end becomes
  // the length, 16, and the loop stops. An empty text adds no name, and then no transaction is
  // started.
  for (size_t start = 0; start < tables.size();) {
    const size_t end = std::min(tables.find(';', start), tables.size());
    list.Add(tables.substr(start, end - start));
    start = end + 1;
  }
  std::unique_ptr<tavrix::TTavrixQuery> query;
  dm->CreateReadQuery(query);
  // The query comes from CreateReadQuery and has to be made writable before it can run changing
  // statements.
  query->SetReadOnly(false);
  query->SetSQLText(sql);
  const bool in_transaction = list.Count() > 0;
  if (in_transaction) dm->DB1.StartTransaction(&list);
  try {
    query->ExecSQL();
    if (in_transaction) dm->DB1.Commit(true);
  } catch (...) {
    if (in_transaction) dm->DB1.Rollback();
    dm->FreeReadQuery(query);
    throw;
  }
  dm->FreeReadQuery(query);
}

void SetLine(tavrix::TDataSet& line, const TLineInput& input) {
  line.FieldByName("DTFIYAT").SetAsFloat(input.Fiyat);
  line.FieldByName("DTMIKTAR").SetAsFloat(input.Miktar);
  line.FieldByName("DTKDV").SetAsFloat(input.Kdv);
  line.FieldByName("DTISK").SetAsFloat(input.Isk);
  line.FieldByName("DTKDVDAHIL").SetAsBoolean(input.KdvDahil);
}

// While the totals are on, each post here also recomputes the invoice row, so that row must
// already be in insert or edit state.
void TransactionTest::AddLines(const std::vector<TLineInput>& lines) {
  for (const TLineInput& line : lines) {
    dm->KOPYADETAY.Append();
    SetLine(dm->KOPYADETAY, line);
    dm->KOPYADETAY.Post();
  }
}

int32_t TransactionTest::SaveRow(const std::string& sql_after, std::vector<TIslemTutarRec> changes) {
  tavrix::TTavrixTable& islem = dm->ISLEM;
  const bool moved = !changes.empty();
  if (!moved) {
    TIslemTutarRec change;
    // Read before the post, while the row still knows its old values, so this gives only the
    // difference: a payment changed from 100 to 250 on the same account books 150.
    GetIslemTutar(islem, change);
    changes.push_back(change);
  }
  tavrix::TStringList tables{"ISLEM", "DETAY", "CARI"};
  dm->DB1.StartTransaction(&tables);
  try {
    islem.FieldByName("KAYITTAMAM").SetAsBoolean(true);
    islem.Post();
    const int32_t isno = islem.FieldByName("ISNO").AsInteger();
    if (moved) {
      TIslemTutarRec added;
      // On a move the new account has nothing of this row yet, so it receives the whole amounts.
      // With 200 moved from one account and saved as 300 on another, the first loses 200 and the
      // second gains 300.
      GetIslemTutar(islem, added);
      added.Degisti = true;
      changes.push_back(added);
    }
    tavrix::TStringList sql;
    // The row's number is taken after the post, which is why the statements carry a placeholder
    // until here.
    if (!sql_after.empty()) sql.Add(Replace(sql_after, "#ISNO#", std::to_string(isno)));
    for (const TIslemTutarRec& change : changes) AddCariBakiyeUpdateSql(sql, change);
    if (sql.Count() > 0) {
      std::unique_ptr<tavrix::TTavrixQuery> query;
      dm->CreateReadQuery(query);
      query->SetReadOnly(false);
      query->SetSQL(sql);
      query->ExecSQL();
      dm->FreeReadQuery(query);
    }
    dm->DB1.Commit(true);
    return isno;
  } catch (...) {
    // This undoes the posted ISLEM row as well as the script, so no transaction is left without
    // its lines or its balance change.
    dm->DB1.Rollback();
    throw;
  }
}

int32_t TransactionTest::SaveInvoice(int kind, int32_t code, const std::vector<TLineInput>& lines) {
  EXPECT_TRUE(dm->OpenMemTable(dm->KOPYADETAY, true, false));
  dm->ISLEM.Append();
  // The kind is set before the lines are added, because it decides which side the total is written
  // to.
  dm->ISLEM.FieldByName("ISTUR").SetAsInteger(kind);
  EXPECT_TRUE(FillIslemCariBilgi(*dm, dm->ISLEM, 1, code, false));
  dm->SetFaturaToplamToTutar(true);
  dm->EnableFaturaToplam();
  AddLines(lines);
  dm->DisableFaturaToplam();
  const std::string& list = dm->CopyFieldLists().Detay;
  // The copied lines get the invoice's number before the insert, since it does not exist while
  // they are being entered. The same list names the target and source columns, so they cannot get
  // out of step.
  return SaveRow("UPDATE " + kKopyaDetay + " SET ISNO=#ISNO#;\r\nINSERT INTO DETAY (" + list + ") SELECT " + list +
                     " FROM " + kKopyaDetay + ";",
                 {});
}

void TransactionTest::EditInvoice(int32_t isno, int32_t code, const std::vector<TLineInput>& lines) {
  tavrix::TTavrixTable& islem = dm->ISLEM;
  ASSERT_TRUE(islem.Locate("ISNO", tavrix::TVariant(isno), 0));
  std::vector<TIslemTutarRec> taken_off;
  // Only a change of account needs the old amounts reversed. On the same account the list stays
  // empty and SaveRow books the difference.
  if (islem.FieldByName("CRKOD").AsInteger() != code) {
    TIslemTutarRec old;
    GetIslemTutar(islem, old);
    old.Ters = true;
    taken_off.push_back(old);
  }
  ASSERT_TRUE(dm->OpenMemTable(dm->KOPYADETAY, true, false));
  // The keyed list brings DTNO along into the copy. The script writes only to the memory table, so
  // it runs without a transaction.
  const std::string& keyed = dm->CopyFieldLists().DetayWithKey;
  RunScript("INSERT INTO " + kKopyaDetay + " (" + keyed + ") SELECT " + keyed + " FROM DETAY WHERE ISNO=" +
                std::to_string(isno) + ";",
            "");
  tavrix::TTavrixTable& copy = dm->KOPYADETAY;
  // The script filled the table without going through this open component, so its rows must be
  // read again before they are counted.
  copy.Refresh();
  islem.Edit();
  if (!taken_off.empty()) ASSERT_TRUE(FillIslemCariBilgi(*dm, islem, 2, code, false));
  dm->SetFaturaToplamToTutar(true);
  dm->EnableFaturaToplam();
  if (copy.RecordCount() == static_cast<int>(lines.size())) {
    // The same number of lines: each is changed where it stands.
    copy.First();
    for (const TLineInput& line : lines) {
      copy.Edit();
      SetLine(copy, line);
      copy.Post();
      copy.Next();
    }
  } else {
    // The false clears without a question, so a test needs no scripted answer for it.
    dm->ClearDetay(copy, islem.FieldByName("ISTUR").AsInteger(), -1, false);
    AddLines(lines);
  }
  dm->DisableFaturaToplam();
  const std::string& list = dm->CopyFieldLists().Detay;
  // The stored lines are replaced as a whole: the old ones are deleted first, or the insert would
  // leave both sets under the same ISNO.
  SaveRow("DELETE FROM DETAY WHERE ISNO=#ISNO#;\r\nUPDATE " + kKopyaDetay + " SET ISNO=#ISNO#;\r\nINSERT INTO DETAY (" +
              list + ") SELECT " + list + " FROM " + kKopyaDetay + ";",
          taken_off);
}

int32_t TransactionTest::SavePayment(int kind, int32_t code, double amount) {
  dm->ISLEM.Append();
  dm->ISLEM.FieldByName("ISTUR").SetAsInteger(kind);
  dm->ISLEM.FieldByName("ODEMETURU").SetAsInteger(1);
  EXPECT_TRUE(FillIslemCariBilgi(*dm, dm->ISLEM, 1, code, false));
  // CariTuru 1 means the amount belongs to BORC; otherwise it goes to ALACAK.
  dm->ISLEM.FieldByName(IslemTuru(kind).CariTuru == 1 ? "BORC" : "ALACAK").SetAsFloat(amount);
  return SaveRow("", {});
}

void TransactionTest::EditPayment(int32_t isno, int32_t code, double amount) {
  tavrix::TTavrixTable& islem = dm->ISLEM;
  ASSERT_TRUE(islem.Locate("ISNO", tavrix::TVariant(isno), 0));
  std::vector<TIslemTutarRec> taken_off;
  if (islem.FieldByName("CRKOD").AsInteger() != code) {
    TIslemTutarRec old;
    GetIslemTutar(islem, old);
    old.Ters = true;
    taken_off.push_back(old);
  }
  islem.Edit();
  if (!taken_off.empty()) ASSERT_TRUE(FillIslemCariBilgi(*dm, islem, 2, code, false));
  // The side follows the kind stored in the row, which an edit does not change, so the new amount
  // overwrites the old one on the same side.
  islem.FieldByName(IslemTuru(islem.FieldByName("ISTUR").AsInteger()).CariTuru == 1 ? "BORC" : "ALACAK")
      .SetAsFloat(amount);
  SaveRow("", taken_off);
}

void TransactionTest::DeleteIslem(int32_t isno) {
  tavrix::TTavrixTable& islem = dm->ISLEM;
  ASSERT_TRUE(islem.Locate("ISNO", tavrix::TVariant(isno), 0));
  TIslemTutarRec change;
  // The amounts must be read while the row still exists. Marked as reversed, they are taken off
  // the account in the same transaction that deletes the rows.
  GetIslemTutar(islem, change);
  change.Ters = true;
  tavrix::TStringList sql;
  sql.Add("DELETE FROM DETAY WHERE ISNO=" + std::to_string(isno) + ";");
  sql.Add("DELETE FROM ISLEM WHERE ISNO=" + std::to_string(isno) + ";");
  AddCariBakiyeUpdateSql(sql, change);
  RunScript(sql.Text(), "ISLEM;DETAY;CARI");
  // The row was deleted by SQL, so the open table would otherwise still show it.
  islem.Refresh();
}

std::vector<std::string> TransactionTest::Reference(int& accounts) {
  // The tables are closed while the other process reads them, and only those that were open are
  // opened again. Callers should locate their row anew afterwards.
  const bool cari_open = dm->CARI.Active(), islem_open = dm->ISLEM.Active();
  dm->ISLEM.Close();
  dm->CARI.Close();
  const auto lines = RunReferenceScript("ledger_reference.py", {std::string(TAVRIX_BIN_DIR) + "/tvx", period});
  if (cari_open) dm->CARI.Open();
  if (islem_open) dm->ISLEM.Open();
  std::vector<std::string> differences;
  accounts = 0;
  for (const auto& fields : lines) {
    // A "checked" line carries the number of accounts. Lines with at least six fields are
    // differences and become text such as "CARI 7 BORC (105 for 100)"; anything else is skipped.
    if (fields[0] == "checked") {
      accounts = std::stoi(fields[1]);
    } else if (fields.size() >= 6) {
      differences.push_back(fields[1] + " " + fields[2] + " " + fields[3] + " (" + fields[4] + " for " + fields[5] +
                            ")");
    }
  }
  return differences;
}

// Callers must compare the returned count too: a run that checked no accounts reports no
// differences either, but answers 0.
int TransactionTest::Recompute() {
  int accounts = 0;
  for (const std::string& difference : Reference(accounts)) ADD_FAILURE() << difference;
  return accounts;
}

}  // namespace pirlev::testing

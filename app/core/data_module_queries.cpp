// Queries bound to the module's databases: making and freeing them, and running one with an
// optional transaction over its tables, the wait window and one failure message.
#include <exception>
#include <sstream>

#include "app/core/data_module.h"
#include "app/core/message_box.h"
#include "engine/dataset/base/field_classes.h"
#include "engine/os/name_fold.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

// Shared by every TDm1 in the program. While it is null, queries run without showing progress.
TQueryWaitWindow* wait_window = nullptr;

// Blanks around a name are cut and empty parts skipped: " ISLEM ; ;DETAY" gives ISLEM and DETAY.
// An empty text gives no names, which RunQuery takes as no transaction.
std::vector<std::string> SplitTableList(const std::string& tables) {
  std::vector<std::string> names;
  std::istringstream in(tables);
  std::string name;
  while (std::getline(in, name, ';')) {
    const size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    names.push_back(name.substr(first, name.find_last_not_of(' ') - first + 1));
  }
  return names;
}

bool Blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

bool SameName(const std::string& a, const std::string& b) { return tavrix::CompareShortTextNoCase(a, b) == 0; }

// For cleanup paths, where an exception from closing would hide the first error or stop the
// remaining steps.
void CloseQuietly(tavrix::TTavrixQuery& query) {
  try {
    if (query.Active()) query.Close();
  } catch (const std::exception&) {
  }
}

}  // namespace

void TDm1::AttachModuleQueries() {
  for (tavrix::TTavrixQuery* query : {&KDVQUERY, &QDETAY, &DQUERY}) {
    query->SetSessionName(DBSession.SessionName());
    query->SetDatabaseName(kPeriodDatabaseName);
  }
  KDVQUERY.SetReadOnly(true);
  KDVQUERY.SetSQLText(
      "SELECT DTKDV AS KDVORANI, SUM(DTNETTOPLAM) AS KDVMATRAHI, SUM(DTKDVTUTARI) AS KDVTUTARI\r\n"
      "FROM DETAY\r\n"
      "WHERE DETAY.ISNO = :isno\r\n"
      "GROUP BY KDVORANI\r\n"
      "ORDER BY KDVORANI;");
  // The parameter is named in the SQL text, so the text has to be set before its type can be
  // given.
  KDVQUERY.ParamByName("isno").SetDataType(tavrix::TFieldType::ftInteger);
  const std::pair<const char*, tavrix::TFieldType> vat_fields[] = {{"KDVORANI", tavrix::TFieldType::ftFloat},
                                                                   {"KDVMATRAHI", tavrix::TFieldType::ftCurrency},
                                                                   {"KDVTUTARI", tavrix::TFieldType::ftCurrency}};
  for (const auto& [name, type] : vat_fields) {
    // The three result columns get fields of a fixed type, the two sums as currency. own_fields_
    // keeps these fields after this method ends, since KDVQUERY goes on using them.
    own_fields_.push_back(tavrix::CreateDefaultField(type, 0));
    own_fields_.back()->SetFieldName(name);
    own_fields_.back()->SetDataSet(&KDVQUERY);
  }

  QDETAY.SetSQLText("SELECT * FROM DETAY WHERE DETAY.ISNO = :ISNO");
  QDETAY.ParamByName("ISNO").SetDataType(tavrix::TFieldType::ftInteger);

  DQUERY.SetMaxRowCount(-1);
}

// Hands back the window set before, so a caller can put it back when its own goes away. Passing
// null turns the display off.
TQueryWaitWindow* SetQueryWaitWindow(TQueryWaitWindow* window) {
  TQueryWaitWindow* previous = wait_window;
  wait_window = window;
  return previous;
}

TQueryWaitWindow* QueryWaitWindow() { return wait_window; }

void TDm1::CreateTempQuery(std::unique_ptr<tavrix::TTavrixQuery>& query, std::unique_ptr<tavrix::TDataSource>& source,
                           bool read_only) {
  // CreateReadQuery makes the query read-only, so the flag is set again afterwards to what the
  // caller asked for.
  CreateReadQuery(query);
  query->SetReadOnly(read_only);
  source = std::make_unique<tavrix::TDataSource>();
  source->SetDataSet(query.get());
}

void TDm1::FreeTempQuery(std::unique_ptr<tavrix::TTavrixQuery>& query, std::unique_ptr<tavrix::TDataSource>& source) {
  if (query) CloseQuietly(*query);
  // The source points at the query, so it is freed first. Both pointers are null afterwards, and a
  // second call does nothing.
  source.reset();
  query.reset();
}

void TDm1::CreateReadQuery(std::unique_ptr<tavrix::TTavrixQuery>& query) {
  query = std::make_unique<tavrix::TTavrixQuery>();
  query->SetReadOnly(true);
  query->SetSessionName(DBSession.SessionName());
  query->SetDatabaseName(DB1.DatabaseName());
}

void TDm1::FreeReadQuery(std::unique_ptr<tavrix::TTavrixQuery>& query) {
  if (query) CloseQuietly(*query);
  query.reset();
}

void TDm1::ShowQueryWait(tavrix::TTavrixQuery& query, const std::string& text) {
  if (wait_window == nullptr) return;
  // The window is looked up again at each progress step, because it may have been replaced or set
  // to null since the query started.
  query.OnQueryProgress = [](tavrix::TTavrixQuery&, int32_t percent, bool&) {
    if (wait_window != nullptr) wait_window->SetPosition(percent);
  };
  wait_window->Show(text.empty() ? "KAYITLAR SORGULANIYOR..." : text, 0, 100);
}

void TDm1::HideQueryWait(tavrix::TTavrixQuery& query) {
  query.OnQueryProgress = nullptr;
  if (wait_window != nullptr) wait_window->Hide();
}

// Gives the record count for a select and the affected rows otherwise, or -1 on failure. Errors
// from running the query are not thrown: their text stays in last_query_error_ until the next call
// clears it.
int TDm1::RunQuery(tavrix::TTavrixQuery& query, const std::string& tables, bool is_select, bool close_after,
                   const std::string& db_name, const std::string& caption) {
  int result = -1;
  last_query_error_.clear();
  bool renamed = false;
  std::string old_name;
  if (!db_name.empty()) {
    // The query is closed before its database name is changed. With a db_name given it is closed
    // even when the name is already the right one.
    CloseQuietly(query);
    if (!SameName(query.DatabaseName(), db_name)) {
      old_name = query.DatabaseName();
      renamed = true;
      query.SetDatabaseName(db_name);
    }
  }
  // Runs on both the early exit and the normal one. With close_after false the query stays as it
  // is, still bound to db_name, so its rows can be read.
  const auto restore = [&] {
    if (!close_after) return;
    CloseQuietly(query);
    if (renamed) {
      try {
        query.SetDatabaseName(old_name);
      } catch (const std::exception&) {
      }
    }
  };

  tavrix::TTavrixDatabase* database = nullptr;
  tavrix::TStringList table_list;
  for (const std::string& name : SplitTableList(tables)) table_list.Add(name);
  if (table_list.Count() > 0) {
    // The transaction must start on the database the query runs against, so the query's current
    // name, after any change above, picks between the two. Another name ends the call before
    // anything runs.
    if (SameName(query.DatabaseName(), DB1.DatabaseName())) {
      database = &DB1;
    } else if (SameName(query.DatabaseName(), DBGENEL.DatabaseName())) {
      database = &DBGENEL;
    } else {
      last_query_error_ = "invalid dbname : " + query.DatabaseName();
      ShowPlainMessage(last_query_error_);
      restore();
      return -1;
    }
  }

  // A caption of blanks alone shows no wait window, but a failure still brings up the message,
  // since that test below is for an empty caption.
  const bool show_wait = !Blank(caption);
  const auto hide_wait = [&] {
    if (!show_wait) return;
    try {
      HideQueryWait(query);
    } catch (const std::exception&) {
    }
  };
  if (show_wait) ShowQueryWait(query, caption + tavrix::Utf8ToWin1254(" sorgusu çalıştırılıyor"));
  // Only a transaction started here is ended here: a caller's own stays as it was.
  bool started = false;
  try {
    // A select never starts a transaction, even when tables are listed. For it the list only leads
    // to the database name being checked.
    if (database != nullptr && !is_select) {
      if (!database->Connected()) database->Open();
      database->StartTransaction(&table_list);
      started = true;
    }
    if (is_select) {
      query.Open();
      result = query.RecordCount();
    } else {
      query.ExecSQL();
      if (started) database->Commit(true);
      // Cleared right after the commit, so an error from RowsAffected doesn't lead to a rollback
      // of finished work. If Commit itself throws, started is still true and the rollback is
      // tried.
      started = false;
      result = query.RowsAffected();
    }
    hide_wait();
  } catch (const std::exception& error) {
    result = -1;
    last_query_error_ = error.what();
    if (started && database->InTransaction()) {
      try {
        database->Rollback();
      } catch (const std::exception&) {
      }
    }
    hide_wait();
    // With no caption the failure is silent on screen. Such a caller, like SecimQueryNames, has to
    // look at the -1 and last_query_error_.
    if (!caption.empty()) {
      ShowMessageBox("YAPILAMADI",
                     caption + tavrix::Utf8ToWin1254(" işlemi için sorgu çalıştırılamadı.") + "\r\rMesaj : " +
                         error.what(),
                     1, "T");
    }
  }
  restore();
  return result;
}

int TDm1::OpenQueryWithWait(tavrix::TTavrixQuery& query, const std::string& caption, bool close_after,
                            const std::string& db_name) {
  return RunQuery(query, "", true, close_after, db_name, caption);
}

// Unlike RunQuery, this passes the failure on: whatever steps throws undoes the work and is thrown
// again. It works on DB1 only, so steps should write to the tables named here.
void TDm1::RunInTransaction(const std::vector<std::string>& tables, const std::function<void()>& steps) {
  tavrix::TStringList list;
  for (const std::string& name : tables) list.Add(name);
  if (!DB1.Connected()) DB1.Open();
  DB1.StartTransaction(&list);
  try {
    steps();
    DB1.Commit(true);
  } catch (...) {
    // Asked first because the steps or the commit may already have ended the transaction. A
    // failing rollback is swallowed so that the first error is the one the caller sees.
    if (DB1.InTransaction()) {
      try {
        DB1.Rollback();
      } catch (const std::exception&) {
      }
    }
    throw;
  }
}

// Starts no transaction and catches nothing from setting or running the SQL, so the caller handles
// the error. DQUERY is shared, and a result still open in it is closed here.
int32_t TDm1::ExecGeneralQuery(const tavrix::TStringList& sql) {
  CloseQuietly(DQUERY);
  DQUERY.SetSQL(sql);
  DQUERY.ExecSQL();
  return DQUERY.RowsAffected();
}

void TDm1::ClearGeneralQuery() {
  CloseQuietly(DQUERY);
  try {
    DQUERY.SetSQLText("");
  } catch (const std::exception&) {
  }
}

std::vector<std::string> TDm1::SecimQueryNames(const std::string& sql) {
  std::unique_ptr<tavrix::TTavrixQuery> query;
  CreateReadQuery(query);
  query->SetSQLText(sql);
  std::vector<std::string> names;
  // close_after is false because the rows are read below. The empty caption keeps RunQuery from
  // showing a message, and the error is thrown to the caller instead.
  if (RunQuery(*query, "", true, false) < 0) {
    const std::string error = last_query_error_;
    FreeReadQuery(query);
    throw std::runtime_error(error);
  }
  // The field is looked up once and gives the value of whichever row the query stands on. It
  // belongs to the query, so it must not be used after FreeReadQuery.
  tavrix::TField& adi = query->FieldByName("ADI");
  for (query->First(); !query->Eof(); query->Next()) names.push_back(adi.AsString());
  FreeReadQuery(query);
  return names;
}

}  // namespace pirlev

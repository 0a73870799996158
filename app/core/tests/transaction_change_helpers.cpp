/*
 * Builds the users, the login and the instalment sales that tests of changing transactions start
 * from, and reads stored amounts and row counts back by SQL. The constructor adds the USER table
 * to the data folder of the base fixture and logs user 1 in through the global record, which the
 * destructor puts back. Reads go through a fresh query each time, so they show what is stored and
 * not what an open table holds.
 */
#include "app/core/tests/transaction_change_helpers.h"

#include <cmath>
#include <filesystem>
#include <numeric>

#include "engine/dataset/engine_component.h"

namespace pirlev::testing {
namespace {

// A query's single value, or `fallback` when it has no row.
double QueryValue(TDm1& dm, const std::string& sql, double fallback) {
  std::unique_ptr<tavrix::TTavrixQuery> query;
  dm.CreateReadQuery(query);
  query->SetSQLText(sql);
  query->Open();
  // The value is copied out before the query is given back, since the fields belong to it.
  const double value = query->IsEmpty() ? fallback : query->Fields()[0].AsFloat();
  dm.FreeReadQuery(query);
  return value;
}

}  // namespace

TransactionChangeTest::TransactionChangeTest() {
  const std::string data = temp.Path() + "/DATA/";
  dm->CreateGeneralTables(data);
  tavrix::TTavrixTable& user = dm->USER;
  user.Open();
  for (int no : {1, 2}) {
    user.Append();
    user.FieldByName("NO").SetAsInteger(no);
    user.FieldByName("NAME").SetAsString(no == 1 ? "ADMIN" : "ALI");
    user.FieldByName("YONETICI").SetAsBoolean(no == 1);
    user.FieldByName("AKTIF").SetAsBoolean(true);
    // These rights follow the same test as YONETICI: true for user 1, false for user 2.
    for (const char* right : {"KCARIISLEMDEGISTIR", "KCARIDEGISTIR", "KCARISIL"})
      user.FieldByName(right).SetAsBoolean(no == 1);
    user.Post();
  }
  LogIn(1, "ADMIN");
}

// saved_global was copied before the constructor body called LogIn, so this restores the earlier
// user for the next test.
TransactionChangeTest::~TransactionChangeTest() { GlobalRec() = saved_global; }

void TransactionChangeTest::OpenModule() {
  // Has to come first: USER is then opened on the module this call leaves in dm.
  TransactionTest::OpenModule();
  dm->CreateGeneralTables(temp.Path() + "/DATA/");
  dm->USER.Open();
}

void TransactionChangeTest::LogIn(int no, const char* name) {
  GlobalRec().UserNo = no;
  GlobalRec().UserName = name;
}

// For {100, 50} this saves one invoice line of 150 and two TAKSIT rows, numbered 1 and 2, due
// 2026-04-01 and 2026-05-01. The month is a single digit after a 0, so a schedule can have at most
// six instalments, the last due 2026-09-01.
int32_t TransactionChangeTest::SaveInstalmentSale(int32_t code, const std::vector<double>& instalments) {
  const double total = std::accumulate(instalments.begin(), instalments.end(), 0.0);
  TLineInput line;
  line.Fiyat = total;
  line.Kdv = 0;
  const int32_t isno = SaveInvoice(9, code, {line});
  // Relies on ISLEM still standing on the invoice just saved.
  const std::string unvan = dm->ISLEM.FieldByName("CRUNVAN").AsString();
  std::string sql;
  for (size_t i = 0; i < instalments.size(); ++i) {
    sql += "INSERT INTO TAKSIT (ISLEMNO,TAKSITNO,TARIHI,TUTARI,ODENDIMI,ODEMEISLEMNO,ODEMETUTARI,CRKOD,CRUNVAN,UYARI) "
           "VALUES (" + std::to_string(isno) + "," + std::to_string(i + 1) + ",'2026-0" + std::to_string(4 + i) +
           "-01'," + std::to_string(instalments[i]) + ",False,0,0," + std::to_string(code) + "," +
           tavrix::QuotedSQLStr(unvan) + ",True);\r\n";
  }
  // With no instalments there is no script to run, and only the invoice remains.
  if (!sql.empty()) RunScript(sql, "TAKSIT");
  return isno;
}

double TransactionChangeTest::Card(int32_t code, const std::string& field) {
  // NaN equals nothing, itself included, so an equality check on a missing card fails instead of
  // passing by chance.
  return QueryValue(*dm, "SELECT " + field + " FROM CARI WHERE KOD=" + std::to_string(code) + ";", std::nan(""));
}

int TransactionChangeTest::Rows(const std::string& table, const std::string& where) {
  return static_cast<int>(
      QueryValue(*dm, "SELECT COUNT(*) FROM " + table + (where.empty() ? "" : " WHERE " + where) + ";", 0));
}

}  // namespace pirlev::testing

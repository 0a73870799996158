// Queries of the data module: running with a transaction over the listed tables, a wrong
// database refused before anything runs, failures rolled back and told once, the database name
// given back, and the value-list question's rows read through the module.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/data_module.h"
#include "app/core/scripted_messages.h"
#include "app/core/value_list_choice.h"
#include "engine/dataset/dataset_library.h"
#include "engine/dataset/session_component.h"
#include "engine/os/win1254.h"
#include "test_support/temp_folder.h"

namespace pirlev {
namespace {

std::string U(const std::string& text) { return tavrix::Win1254ToUtf8(text); }

// Logs each show with its text and range and each hide, in order, so a test can compare the whole
// sequence. Positions are ignored, which keeps the log independent of how often progress is
// reported.
struct RecordingWaitWindow : TQueryWaitWindow {
  void Show(const std::string& text, int min, int max) override {
    Log.push_back("show " + U(text) + " " + std::to_string(min) + ".." + std::to_string(max));
  }
  void SetPosition(int) override {}
  void Hide() override { Log.push_back("hide"); }
  std::vector<std::string> Log;
};

// Gives each test a fresh period database with its tables made and empty, scripted message answers
// and a recording wait window. The data set library must be running before the module is built and
// until it is freed.
struct DataModuleQueriesTest : ::testing::Test {
  DataModuleQueriesTest() {
    tavrix::StartTavrixDatasets();
    dm = std::make_unique<TDm1>();
    const std::string period = temp.Path() + "/DATA/2026/";
    std::filesystem::create_directories(period);
    TDonemDosyaKontrolRec rec;
    dm->CheckDonemDosya(period, rec);
    dm->CreateMissingDonemTables();
    // The SQL layer's scratch files go to the session's private folder.
    dm->DB1.Open();
    dm->DB1.Session()->SetPrivateDir(temp.Path());
    dm->DB1.Close();
    // The window is a member of this fixture, so the earlier one is remembered and put back in the
    // destructor; otherwise the global pointer would outlive its target.
    previous_window = SetQueryWaitWindow(&wait);
  }
  ~DataModuleQueriesTest() override {
    SetQueryWaitWindow(previous_window);
    dm.reset();
    tavrix::StopTavrixDatasets();
  }
  // Runs `sql` silently on the period database; what RunQuery answers.
  int Run(const std::string& sql, const std::string& tables = {}, bool is_select = false,
          const std::string& caption = {}) {
    // A new query for each call, so no SQL, name or open result carries over. The fourth argument
    // of RunQuery closes the query afterwards, and an empty caption means no wait window and no
    // failure message.
    std::unique_ptr<tavrix::TTavrixQuery> query;
    dm->CreateReadQuery(query);
    query->SetSQLText(sql);
    return dm->RunQuery(*query, tables, is_select, true, {}, caption);
  }
  // The text is pasted after FROM, so a WHERE clause may follow the table name. A failed select
  // gives -1, not 0.
  int Count(const std::string& table) { return Run("SELECT * FROM " + table, {}, true); }

  tavrix::testing::TempFolder temp;
  TScriptedMessageService script;
  TMessageServiceScope scope{script};
  RecordingWaitWindow wait;
  TQueryWaitWindow* previous_window = nullptr;
  std::unique_ptr<TDm1> dm;
};

TEST_F(DataModuleQueriesTest, SelectsAnswerTheirCountAndActionsTheirRowsInsideATransaction) {
  // Two statements in one text answer the sum of their rows, 1 + 1 = 2. The table list may end in
  // a separator, and the next call shows that blanks around names are accepted as well.
  EXPECT_EQ(Run("INSERT INTO ULKE (ADI) VALUES ('ALMANYA'); INSERT INTO ULKE (ADI) VALUES ('FRANSA')", "ULKE;"), 2);
  EXPECT_FALSE(dm->DB1.InTransaction());
  EXPECT_EQ(Run("UPDATE ULKE SET ADI = 'ITALYA' WHERE ADI = 'FRANSA'", " ULKE ; CGURUP"), 1);
  EXPECT_EQ(Count("ULKE"), 2);
  // Left open without close-after, on its result.
  std::unique_ptr<tavrix::TTavrixQuery> query;
  std::unique_ptr<tavrix::TDataSource> source;
  dm->CreateTempQuery(query, source, true);
  EXPECT_EQ(query->DatabaseName(), kPeriodDatabaseName);
  EXPECT_EQ(source->DataSet(), query.get());
  query->SetSQLText("SELECT ADI FROM ULKE ORDER BY ADI");
  // The second argument is the caption from which the wait text is built. With false as the last
  // argument the result stays open, so the first row can be read below.
  EXPECT_EQ(dm->OpenQueryWithWait(*query, tavrix::Utf8ToWin1254("Ülke"), false), 2);
  EXPECT_TRUE(query->Active());
  EXPECT_EQ(query->FieldByName("ADI").AsString(), "ALMANYA");
  EXPECT_EQ(wait.Log, (std::vector<std::string>{"show Ülke sorgusu çalıştırılıyor 0..100", "hide"}));
  // Frees both objects and leaves both pointers null, so neither can be used by mistake
  // afterwards.
  dm->FreeTempQuery(query, source);
  EXPECT_EQ(query, nullptr);
  EXPECT_EQ(source, nullptr);
  EXPECT_TRUE(script.Messages().empty());
}

TEST_F(DataModuleQueriesTest, AFailedActionStatementIsRolledBackWhole) {
  ASSERT_EQ(Run("INSERT INTO ULKE (ADI) VALUES ('ALMANYA')", "ULKE"), 1);
  // The first row goes in, the second breaks the key: neither stays.
  script.PressKey('T');
  EXPECT_EQ(Run("INSERT INTO ULKE (ADI) VALUES ('TÜRKİYE'); INSERT INTO ULKE (ADI) VALUES ('ALMANYA')", "ULKE", false,
                tavrix::Utf8ToWin1254("Ülke ekleme")),
            -1);
  const std::string error = U(dm->LastQueryError());
  EXPECT_NE(error.find("Duplicate key"), std::string::npos) << error;
  // The rollback must also end the transaction, or the next run with a table list would find one
  // still open.
  EXPECT_FALSE(dm->DB1.InTransaction());
  EXPECT_EQ(Count("ULKE"), 1);
  ASSERT_EQ(script.Messages().size(), 1u);
  const TMessageBoxLayout& box = script.Messages()[0];
  EXPECT_EQ(box.Caption, "YAPILAMADI");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(U(box.Text).rfind("Ülke ekleme işlemi için sorgu çalıştırılamadı.\r\rMesaj : ", 0), 0u) << U(box.Text);
  // 8 is the length of "Mesaj : ", so what remains must be exactly the text LastQueryError keeps.
  EXPECT_EQ(U(box.Text).substr(U(box.Text).find("Mesaj : ") + 8), error);
  EXPECT_EQ(box.Icon, TMessageIcon::Stop);
  ASSERT_EQ(box.Buttons.size(), 1u);
  EXPECT_EQ(wait.Log, (std::vector<std::string>{"show Ülke ekleme sorgusu çalıştırılıyor 0..100", "hide"}));
  // Without a caption the failure is silent: -1 alone tells it.
  EXPECT_EQ(Run("DELETE FROM YOKTABLO", "ULKE"), -1);
  EXPECT_FALSE(dm->LastQueryError().empty());
  // Still the one box from the captioned run; LastQueryError is filled even when nothing is shown.
  EXPECT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(Run("SELECT * FROM YOKTABLO", {}, true), -1);
  EXPECT_EQ(Count("ULKE"), 1);
  // Without a table list there is no transaction: the statement before the failure stays.
  EXPECT_EQ(Run("INSERT INTO ULKE (ADI) VALUES ('TÜRKİYE'); INSERT INTO ULKE (ADI) VALUES ('ALMANYA')"), -1);
  // ALMANYA from the start of the test plus the new first row make 2; only the duplicate was
  // refused.
  EXPECT_EQ(Count("ULKE"), 2);
}

TEST_F(DataModuleQueriesTest, AFailureLeavesTheCallersOwnTransactionAlone) {
  dm->DB1.Open();
  dm->DB1.StartTransaction();
  // No table list here, so the insert runs inside the transaction opened above instead of asking
  // for its own.
  ASSERT_EQ(Run("INSERT INTO ULKE (ADI) VALUES ('ALMANYA')"), 1);
  // A select and an action statement that fail, each with a table list: the caller's
  // transaction and its row are still there to commit.
  EXPECT_EQ(Run("SELECT * FROM YOKTABLO", "ULKE", true), -1);
  EXPECT_TRUE(dm->DB1.InTransaction());
  // The statement is valid by itself, but a table list asks for a transaction and the caller's is
  // already open. The run must fail without rolling back what it did not start.
  EXPECT_EQ(Run("INSERT INTO ULKE (ADI) VALUES ('FRANSA')", "ULKE"), -1);
  EXPECT_TRUE(dm->DB1.InTransaction());
  dm->DB1.Commit(true);
  // Only ALMANYA is committed: the count would be 0 if a failed run had rolled back the caller's
  // work, and 2 if FRANSA had gone in.
  EXPECT_EQ(Count("ULKE"), 1);
}

TEST_F(DataModuleQueriesTest, AWaitWindowThatFailsToCloseStillLeavesTheAnswer) {
  // Hide throws after the statement has finished, once after a failure and once after a success.
  // Both runs pass a caption, since without one the window is not used.
  struct TBrokenWindow : TQueryWaitWindow {
    void Show(const std::string&, int, int) override {}
    void SetPosition(int) override {}
    void Hide() override { throw std::runtime_error("window gone"); }
  } broken;
  SetQueryWaitWindow(&broken);
  script.PressKey('T');
  int answer = 0;
  EXPECT_NO_THROW(answer = Run("DELETE FROM YOKTABLO", "ULKE", false, "Silme"));
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(script.Messages().size(), 1u);
  EXPECT_FALSE(dm->DB1.InTransaction());
  // The insert went in, so the answer stays 1 although closing the window failed.
  EXPECT_EQ(Run("INSERT INTO ULKE (ADI) VALUES ('ALMANYA')", "ULKE", false, "Ekleme"), 1);
  // The broken window is local to this test, so the pointer is moved off it before it goes out of
  // scope.
  SetQueryWaitWindow(&wait);
}

TEST_F(DataModuleQueriesTest, DatabaseNamesCompareWithoutCase) {
  std::unique_ptr<tavrix::TTavrixQuery> query;
  dm->CreateReadQuery(query);
  query->SetDatabaseName("dbPirlev");
  query->SetSQLText("INSERT INTO ULKE (ADI) VALUES ('ALMANYA')");
  EXPECT_EQ(dm->RunQuery(*query, "ULKE", false, true), 1);
  EXPECT_TRUE(script.Messages().empty());
  // Given the name it already has, in other letters, the query keeps its own spelling.
  query->SetSQLText("SELECT * FROM ULKE");
  // The name given matches the bound one apart from case, so it is not written over the query's
  // own, as the next check shows.
  EXPECT_EQ(dm->RunQuery(*query, "", true, true, kPeriodDatabaseName), 1);
  EXPECT_EQ(query->DatabaseName(), "dbPirlev");
}

TEST_F(DataModuleQueriesTest, AWrongDatabaseNameRunsNothing) {
  std::unique_ptr<tavrix::TTavrixQuery> query;
  dm->CreateReadQuery(query);
  query->SetSQLText("INSERT INTO ULKE (ADI) VALUES ('ALMANYA')");
  struct TCase {
    const char* Bound;
    // The first case has the wrong name on the query itself, the second has a good name on the
    // query and a wrong one passed for the run. Both must be refused with the same message.
    const char* Given;
  } cases[] = {{"BASKADB", ""}, {kPeriodDatabaseName, "BASKADB"}};
  for (const TCase& c : cases) {
    query->SetDatabaseName(c.Bound);
    script.PressEnter();
    EXPECT_EQ(dm->RunQuery(*query, "ULKE", false, true, c.Given, "Ekle"), -1);
    // Asserted because back() on an empty list is undefined.
    ASSERT_FALSE(script.Messages().empty());
    EXPECT_EQ(script.Messages().back().Text, "invalid dbname : BASKADB");
    EXPECT_FALSE(script.Messages().back().Bold);
    // Close-after gives the query its own name back.
    EXPECT_EQ(query->DatabaseName(), c.Bound);
  }
  EXPECT_EQ(script.Messages().size(), 2u);
  // The name is checked before the wait window is shown: a caption was passed both times, yet
  // nothing was logged.
  EXPECT_TRUE(wait.Log.empty());
  EXPECT_EQ(Count("ULKE"), 0);

  // A name given for the run only: the general database, then back to the period's.
  std::filesystem::create_directories(temp.Path() + "/GENEL");
  // The tables are made but left empty, so the selects below answer 0, which differs from the -1
  // of a refused name.
  dm->CreateGeneralTables(temp.Path() + "/GENEL");
  query->SetDatabaseName(kPeriodDatabaseName);
  query->SetSQLText("SELECT * FROM DOVIZ");
  EXPECT_EQ(dm->RunQuery(*query, "", true, true, kGeneralDatabaseName), 0);
  EXPECT_EQ(query->DatabaseName(), kPeriodDatabaseName);
  EXPECT_FALSE(query->Active());
  // Only close-after differs from the run above. The result stays open, so the query keeps the
  // general database's name instead of getting its own back.
  EXPECT_EQ(dm->RunQuery(*query, "", true, false, kGeneralDatabaseName), 0);
  EXPECT_EQ(query->DatabaseName(), kGeneralDatabaseName);
}

// FillSecimRows is a free function that gets its rows through a runner available only while the
// module lives, so the test ends by freeing the module.
TEST_F(DataModuleQueriesTest, TheValueListQuestionReadsItsRowsThroughTheModule) {
  ASSERT_EQ(Run("INSERT INTO ULKE (ADI) VALUES ('FRANSA'); INSERT INTO ULKE (ADI) VALUES ('ALMANYA')", "ULKE"), 2);
  std::vector<TSecimSatiri> rows;
  ASSERT_TRUE(FillSecimRows("ULKE", rows));
  ASSERT_EQ(rows.size(), 2u);
  // FRANSA was inserted first but ALMANYA comes first, so the rows arrive in order of name.
  EXPECT_EQ(rows[0].Adi, "ALMANYA");
  EXPECT_EQ(rows[1].Adi, "FRANSA");
  EXPECT_FALSE(rows[0].No.has_value());
  // A table that is not there is told with the engine's message.
  script.PressKey('T');
  EXPECT_FALSE(FillSecimRows("YOKTABLO", rows));
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_NE(U(script.Messages()[0].Text).find("Mesaj : " + U(dm->LastQueryError())), std::string::npos);
  EXPECT_FALSE(dm->LastQueryError().empty());
  // Neither the successful read nor the failed one brings up the wait window.
  EXPECT_TRUE(wait.Log.empty());
  // Without the module there is no runner again.
  dm.reset();
  script.PressKey('T');
  EXPECT_FALSE(FillSecimRows("ULKE", rows));
}

}  // namespace
}  // namespace pirlev

namespace pirlev {
namespace {

// Checks the module's ready-made queries twice: first their settings as built, before any is
// opened, then their results over three DETAY rows.
TEST_F(DataModuleQueriesTest, TheModulesOwnQueriesRunInItsSessionOnThePeriodDatabase) {
  struct TCase {
    tavrix::TTavrixQuery* Query;
    std::vector<std::string> Lines;
    const char* Param;  // "" for none
    bool ReadOnly;
  } cases[] = {
      {&dm->KDVQUERY,
       {"SELECT DTKDV AS KDVORANI, SUM(DTNETTOPLAM) AS KDVMATRAHI, SUM(DTKDVTUTARI) AS KDVTUTARI", "FROM DETAY",
        "WHERE DETAY.ISNO = :isno", "GROUP BY KDVORANI", "ORDER BY KDVORANI;"},
       "isno",
       true},
      {&dm->QDETAY, {"SELECT * FROM DETAY WHERE DETAY.ISNO = :ISNO"}, "ISNO", false},
      {&dm->DQUERY, {}, "", false},
  };
  for (const TCase& c : cases) {
    tavrix::TTavrixQuery& query = *c.Query;
    std::vector<std::string> lines;
    // The lines are compared one by one and in order, so a changed line break fails as well as
    // changed words.
    for (int i = 0; i < query.SQL().Count(); ++i) lines.push_back(query.SQL()[i]);
    EXPECT_EQ(lines, c.Lines);
    EXPECT_EQ(query.SessionName(), dm->DBSession.SessionName());
    EXPECT_EQ(query.DatabaseName(), kPeriodDatabaseName);
    EXPECT_EQ(query.ReadOnly(), c.ReadOnly);
    EXPECT_EQ(query.MaxRowCount(), -1);
    // An empty name marks a query without parameters. For the others there must be exactly one,
    // and it must be typed as an integer before any value is set.
    if (*c.Param) {
      ASSERT_EQ(query.Params().Count(), 1);
      EXPECT_EQ(query.ParamByName(c.Param).DataType(), tavrix::TFieldType::ftInteger);
    }
  }
  // Two rows belong to ISNO 5, at rates 18 and 8, and one to ISNO 6, so a missing filter would
  // show in the counts and sums below.
  ASSERT_EQ(Run("INSERT INTO DETAY (ISNO, DTKDV, DTNETTOPLAM, DTKDVTUTARI) VALUES (5, 18, 100, 18);"
                "INSERT INTO DETAY (ISNO, DTKDV, DTNETTOPLAM, DTKDVTUTARI) VALUES (5, 8, 50.25, 4.02);"
                "INSERT INTO DETAY (ISNO, DTKDV, DTNETTOPLAM, DTKDVTUTARI) VALUES (6, 18, 10, 1.8)"),
            3);
  // The lines of one transaction.
  dm->QDETAY.ParamByName("ISNO").SetAsInteger(5);
  dm->QDETAY.Open();
  EXPECT_EQ(dm->QDETAY.RecordCount(), 2);
  EXPECT_EQ(dm->QDETAY.Database(), &dm->DB1);
  dm->QDETAY.Close();
  // The VAT summary's fields are the module's: a float rate and money amounts.
  dm->KDVQUERY.ParamByName("isno").SetAsInteger(5);
  dm->KDVQUERY.Open();
  EXPECT_EQ(dm->KDVQUERY.Database(), &dm->DB1);
  EXPECT_EQ(dm->KDVQUERY.FieldCount(), 3);
  EXPECT_EQ(dm->KDVQUERY.FieldByName("KDVORANI").DataType(), tavrix::TFieldType::ftFloat);
  EXPECT_EQ(dm->KDVQUERY.FieldByName("KDVMATRAHI").DataType(), tavrix::TFieldType::ftCurrency);
  EXPECT_EQ(dm->KDVQUERY.FieldByName("KDVTUTARI").DataType(), tavrix::TFieldType::ftCurrency);
  // Opening stands on the first row, and ordering by rate puts 8 before 18, so the base read here
  // is 50.25 and not 100.
  EXPECT_DOUBLE_EQ(dm->KDVQUERY.FieldByName("KDVMATRAHI").AsFloat(), 50.25);
  dm->KDVQUERY.Close();
  // The free query: any SQL on the period database, every row, also the budget analysis' data set.
  dm->DQUERY.SetSQLText("SELECT ISNO, SUM(DTKDVTUTARI) AS KDV FROM DETAY GROUP BY ISNO");
  dm->DQUERY.Open();
  // One row per ISNO: 5 and 6. The 5 group sums two detail lines into one.
  EXPECT_EQ(dm->DQUERY.RecordCount(), 2);
  EXPECT_EQ(dm->DQUERY.Database(), &dm->DB1);
  dm->DQUERY.Close();
  EXPECT_EQ(dm->PipelineDataSet(*FindReportPipeline("BUTCEANALIZ")), &dm->DQUERY);
  // Each data source must point at its own query or table of the module, since anything bound to
  // the source shows that data set's rows.
  const std::pair<tavrix::TDataSource*, tavrix::TDataSet*> sources[] = {
      {&dm->DQUERYS, &dm->DQUERY}, {&dm->QDETAYS, &dm->QDETAY}, {&dm->KDVQUERYS, &dm->KDVQUERY},
      {&dm->CARIARAS, &dm->CARIARA}};
  for (const auto& [source, data_set] : sources) EXPECT_EQ(source->DataSet(), data_set);
}

// These cursors have a fixed field list narrower than their tables. Columns outside it are stored
// and reachable by SQL, but not through the cursor.
TEST_F(DataModuleQueriesTest, TheSearchAndTransactionCursorsExposeTheirFieldsOnly) {
  ASSERT_EQ(Run("INSERT INTO CARI (UNVAN, FIRMA, ADRES1, TOPLAMBAKIYE) VALUES ('ALI', 'ALI LTD', 'EV', 12.5)"), 1);
  dm->CARIARA.Open();
  const std::vector<std::string> expected = {
      "KOD",     "OZELKOD", "UNVAN",      "GURUBU",  "FIRMA",      "EVTEL1",     "EVTEL2",       "ISTEL1",
      "ISTEL2",  "CEPTEL1", "CEPTEL2",    "FAX",     "ILI",        "EMAIL",      "WWW",          "VERGID",
      "VERGINO", "TCKIMLIKNO", "YETKILI", "CARIDURUMU", "TOPLAMBORC", "TOPLAMALACAK", "TOPLAMBAKIYE"};
  std::vector<std::string> names;
  for (int i = 0; i < dm->CARIARA.FieldCount(); ++i) names.push_back(dm->CARIARA.Fields()[i].FieldName());
  // Names and order are both compared, so a field added, dropped or moved fails here.
  EXPECT_EQ(names, expected);
  // The insert above filled ADRES1, so the column exists in the table; FindField answers null
  // because the cursor leaves it out.
  EXPECT_EQ(dm->CARIARA.FindField("ADRES1"), nullptr);
  EXPECT_EQ(dm->CARIARA.FieldByName("FIRMA").AsString(), "ALI LTD");
  EXPECT_DOUBLE_EQ(dm->CARIARA.FieldByName("TOPLAMBAKIYE").AsFloat(), 12.5);
  EXPECT_EQ(U(dm->CARIARA.FieldByName("KOD").DisplayLabel()), "Cari Kodu");
  ASSERT_TRUE(dm->CARIARA.Locate("UNVAN", tavrix::TVariant(std::string("ALI")), 0));
  dm->CARIARA.Close();
  // The transactions' cursors leave out the six VAT-per-rate columns the table stores.
  ASSERT_EQ(Run("INSERT INTO ISLEM (ISTUR, KDVORANI1, KDVTOPLAMI3) VALUES (1, 18, 5)"), 1);
  for (tavrix::TTavrixTable* islem : {&dm->ISLEM, &dm->CARIISLEM}) {
    islem->Open();
    EXPECT_EQ(islem->FieldCount(), 71);
    EXPECT_EQ(islem->FindField("KDVORANI1"), nullptr);
    EXPECT_EQ(islem->FindField("KDVTOPLAMI3"), nullptr);
    EXPECT_NE(islem->FindField("FATURAGENELTOPLAM"), nullptr);
    islem->Close();
  }
  // The same columns are found again by SQL, which shows that the cursors hide them and that the
  // table did store 18 and 5.
  EXPECT_EQ(Count("ISLEM WHERE KDVORANI1 = 18 AND KDVTOPLAMI3 = 5"), 1);
}

}  // namespace
}  // namespace pirlev

// Two real processes run the main program's save script on one database, each in its own
// engine transaction committed with a forced flush: INSERT ... SELECT of the lines from an
// in-memory table and an UPDATE of the account's balance by their sum. Afterwards the balance
// equals the sum of the stored lines, and every committed save stored all of its lines.
//
// Each process saves 40 times by default; TAVRIX_QUERY_SAVE_ROUNDS sets another count (the
// full check runs 500).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/dataset/base/string_list.h"
#include "engine/dataset/database_component.h"
#include "engine/dataset/dataset_library.h"
#include "engine/dataset/query_component.h"
#include "engine/dataset/session_component.h"
#include "engine/dataset/tests/query_test_helpers.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

constexpr int kLinesPerSave = 3;

int SaveRounds() {
  const char* text = std::getenv("TAVRIX_QUERY_SAVE_ROUNDS");
  const int rounds = text != nullptr ? std::atoi(text) : 0;
  return rounds > 0 ? rounds : 40;
}

// Opens the database "Work" on `folder` in a freshly started library.
void OpenWork(TTavrixDatabase& database, const std::string& folder) {
  database.SetDatabaseName("Work");
  database.SetDirectory(folder);
  database.Open();
}

// One process's saves; 0 when every round was committed.
int SaveInOwnProcess(const std::string& folder, int process, int rounds) {
  StartTavrixDatasets();
  int result = 0;
  try {
    DefaultSession().SetLockRetryCount(50);
    DefaultSession().SetLockWaitTime(20);
    TTavrixDatabase database;
    OpenWork(database, folder);
    RunScript("Work", "CREATE TABLE \"MEMORY\\KOPYA" + std::to_string(process) + "\" (CRKOD Integer, TUTAR Integer)");
    TTavrixQuery save;
    save.SetDatabaseName("Work");
    save.SetSQLText("INSERT INTO SATIR (CRKOD, TUTAR, SUREC)\r\nSELECT CRKOD, TUTAR, " + std::to_string(process) +
                    " FROM \"MEMORY\\KOPYA" + std::to_string(process) +
                    "\";\r\nUPDATE CARI SET BAKIYE=BAKIYE+:TOPLAM WHERE KOD=1;\r\n");
    int total = 0;
    // The balance statement's parameter is filled when that statement comes up.
    save.OnGetParams = [&](TTavrixQuery& query) {
      if (query.Params().FindParam("TOPLAM") != nullptr) query.ParamByName("TOPLAM").SetAsInteger(total);
    };
    const TStringList tables{"SATIR", "CARI"};
    for (int round = 0; round < rounds && result == 0; ++round) {
      // The lines of this save, made outside the transaction as the entry window does.
      total = 0;
      std::string lines = "DELETE FROM \"MEMORY\\KOPYA" + std::to_string(process) + "\";";
      for (int i = 0; i < kLinesPerSave; ++i) {
        const int amount = (round * 7 + i * 3 + process) % 11 + 1;
        total += amount;
        lines += "INSERT INTO \"MEMORY\\KOPYA" + std::to_string(process) + "\" VALUES (1, " +
                 std::to_string(amount) + ");";
      }
      RunScript("Work", lines);
      // A save refused by the other process's locks is tried again, as the user would.
      for (int attempt = 0;; ++attempt) {
        try {
          database.StartTransaction(&tables);
          save.ExecSQL();
          database.Commit(true);
          break;
        } catch (const std::exception& error) {
          if (database.InTransaction()) database.Rollback();
          if (attempt == 200) {
            std::fprintf(stderr, "process %d: %s\n", process, error.what());
            result = 2;
            break;
          }
        }
      }
    }
    RunScript("Work", "DROP TABLE \"MEMORY\\KOPYA" + std::to_string(process) + "\"");
  } catch (const std::exception&) {
    result = 3;
  }
  StopTavrixDatasets();
  return result;
}

TEST(QuerySaveProcesses, TheBalanceEqualsTheSumOfTheStoredLines) {
  testing::TempFolder folder;
  const int rounds = SaveRounds();
  StartTavrixDatasets();
  {
    TTavrixDatabase database;
    OpenWork(database, folder.Path());
    RunScript("Work",
              "CREATE TABLE SATIR (NO AUTOINC, CRKOD Integer, TUTAR Integer, SUREC Integer, PRIMARY KEY (NO));"
              "CREATE TABLE CARI (KOD Integer, BAKIYE Integer, PRIMARY KEY (KOD));"
              "INSERT INTO CARI VALUES (1, 0);");
  }
  StopTavrixDatasets();

  pid_t children[2];
  for (int process = 0; process < 2; ++process) {
    children[process] = fork();
    ASSERT_GE(children[process], 0);
    if (children[process] == 0) _exit(SaveInOwnProcess(folder.Path(), process, rounds));
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  StartTavrixDatasets();
  {
    TTavrixDatabase database;
    OpenWork(database, folder.Path());
    const std::string balance = ResultRows("Work", "SELECT BAKIYE FROM CARI WHERE KOD=1");
    EXPECT_EQ(ResultRows("Work", "SELECT SUM(TUTAR) AS T FROM SATIR"), balance);
    EXPECT_EQ(ResultRows("Work", "SELECT SUREC, COUNT(*) AS SAYI FROM SATIR GROUP BY SUREC ORDER BY SUREC"),
              "0|" + std::to_string(rounds * kLinesPerSave) + ";1|" + std::to_string(rounds * kLinesPerSave));
  }
  StopTavrixDatasets();
}

}  // namespace
}  // namespace tavrix

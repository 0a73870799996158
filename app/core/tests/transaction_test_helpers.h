// A period folder with every table, the data module on it and a scripted message service: the
// ground of the transaction and balance tests. Also the steps a transaction window takes to
// save, change and delete a transaction (one engine transaction, one SQL script).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/data_module.h"
#include "app/core/program_clock.h"
#include "app/core/scripted_messages.h"
#include "test_support/temp_folder.h"

namespace pirlev::testing {

std::string U(const std::string& win1254);
std::string W(const std::string& utf8);
tavrix::TDateTime Day(int year, int month, int day);

// One line as a window enters it.
struct TLineInput {
  double Fiyat = 0;
  double Miktar = 1;
  double Kdv = 18;
  double Isk = 0;
  bool KdvDahil = false;
};

// Writes `input` into the line being edited or inserted.
void SetLine(tavrix::TDataSet& line, const TLineInput& input);

struct TransactionTest : ::testing::Test {
  TransactionTest();
  ~TransactionTest() override;

  // The module and the dataset library stopped (nothing of the period held open), so that
  // another process may be started; and started again on the same period, CARI and ISLEM open.
  void CloseModule();
  virtual void OpenModule();

  // A card posted through the module's CARI with the opening amounts; answers its KOD.
  int32_t AddCard(const std::string& unvan, double acilis_borc = 0, double acilis_alacak = 0);
  // Runs `sql` on the period database inside a transaction over `tables` (";" list; none: no
  // transaction) and commits; the engine's error passes on after a rollback.
  void RunScript(const std::string& sql, const std::string& tables);

  // A new invoice of `kind` on account `code` with `lines`, saved as the invoice window saves
  // it; answers its ISNO.
  int32_t SaveInvoice(int kind, int32_t code, const std::vector<TLineInput>& lines);
  // A new payment or collection of `kind` and `amount` on account `code`; answers its ISNO.
  int32_t SavePayment(int kind, int32_t code, double amount);
  // Changes invoice `isno`: its lines become `lines`, its account `code`.
  void EditInvoice(int32_t isno, int32_t code, const std::vector<TLineInput>& lines);
  // Changes the amount of payment `isno` and moves it to account `code`.
  void EditPayment(int32_t isno, int32_t code, double amount);
  // Deletes transaction `isno` with its lines, taking its amounts off its account.
  void DeleteIslem(int32_t isno);

  // The independent recomputation (ledger_reference.py over `tvx dump`): its difference lines
  // ("table key field (stored for expected)"); `accounts` receives how many accounts it checked.
  std::vector<std::string> Reference(int& accounts);
  // Fails for every difference; answers the number of accounts checked.
  int Recompute();

  tavrix::testing::TempFolder temp;
  std::string period;
  TScriptedMessageService script;
  TMessageServiceScope scope{script};
  TProgramClockScope clock{[] { return Day(2026, 3, 14) + 0.5; }};
  std::unique_ptr<TDm1> dm;

 private:
  // Posts the ISLEM row being edited or inserted and runs `sql_after` (the statements that
  // follow the post, with "#ISNO#" for the row's number) and the balance statements, all in
  // one engine transaction; answers the row's ISNO.
  // `taken_off` holds the old amounts reversed when the row moved to another account; the row's
  // whole amounts are then added after the post, else its change is taken before the post.
  int32_t SaveRow(const std::string& sql_after, std::vector<TIslemTutarRec> taken_off);
  void AddLines(const std::vector<TLineInput>& lines);
};

}  // namespace pirlev::testing

// The ground of the tests of instalment collections and of deleting and moving transactions and
// accounts: the transaction fixture with a USER table (1 an administrator, 2 a user without the
// rights to change transactions and accounts) and user 1 logged in, instalment sales, and reads
// of the stored tables.
#pragma once

#include <string>
#include <vector>

#include "app/core/program_settings.h"
#include "app/core/tests/transaction_test_helpers.h"

namespace pirlev::testing {

struct TransactionChangeTest : TransactionTest {
  TransactionChangeTest();
  ~TransactionChangeTest() override;

  // The module started again with the general tables' USER open as well.
  void OpenModule() override;
  void LogIn(int no, const char* name);
  // An instalment sale (kind 9) of the instalments' sum on account `code` with one line, and its
  // schedule; answers its ISNO.
  int32_t SaveInstalmentSale(int32_t code, const std::vector<double>& instalments);
  // A stored amount of card `code`, read afresh; NaN when there is no such card.
  double Card(int32_t code, const std::string& field);
  // The number of rows of `table` (with `where` as its condition when given).
  int Rows(const std::string& table, const std::string& where = {});

  TGlobalRec saved_global = GlobalRec();
};

}  // namespace pirlev::testing

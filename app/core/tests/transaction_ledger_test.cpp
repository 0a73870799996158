// A random run of saves, changes and deletes of invoices and payments on 50 accounts, done the
// way the transaction windows do them; then an independent recomputation in python3 (decimal
// arithmetic, reading the tables with tvx) finds every stored line, total, amount and account
// total as the rules say, and the balance check agrees with every card and names exactly the
// cards that were put wrong. PIRLEV_LEDGER_STEPS sets the number of steps: 150 by default,
// since every save commits to disk (a run of 2000 takes minutes).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/core/account_balances.h"
#include "app/core/tests/transaction_test_helpers.h"

namespace pirlev {
namespace {

using testing::TLineInput;

int Steps() {
  const char* text = std::getenv("PIRLEV_LEDGER_STEPS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 150;
}

struct TransactionLedgerTest : testing::TransactionTest {
  std::mt19937 random{20261215};

  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
  template <typename T>
  T PickOf(const std::vector<T>& values) {
    return values[static_cast<size_t>(Pick(0, static_cast<int>(values.size()) - 1))];
  }
  double Cents(int low, int high) { return Pick(low * 100, high * 100) / 100.0; }
  std::vector<TLineInput> RandomLines() {
    std::vector<TLineInput> lines(static_cast<size_t>(Pick(1, 4)));
    for (TLineInput& line : lines) {
      // Now and then a price of 1/32nds, whose amounts fall between two ten-thousandths.
      line.Fiyat = Pick(0, 9) == 0 ? Pick(1, 4000) / 32.0 : Cents(0, 2500);
      line.Miktar = Pick(0, 3) == 0 ? Pick(1, 20000) / 1000.0 : Pick(1, 12);
      line.Kdv = PickOf<double>({0, 1, 8, 10, 18, 20});
      line.Isk = PickOf<double>({0, 0, 5, 10, 12.5});
      line.KdvDahil = Pick(0, 1) == 1;
    }
    return lines;
  }
  // The codes of the cards whose balance check disagrees.
  std::set<int32_t> Disagreeing() {
    std::set<int32_t> codes;
    dm->CARI.Refresh();
    for (dm->CARI.First(); !dm->CARI.Eof(); dm->CARI.Next()) {
      TCariBakiyeKontrolRec rec;
      EXPECT_TRUE(CheckCariBakiye(*dm, false, rec));
      if (!rec.Tutarli) codes.insert(dm->CARI.FieldByName("KOD").AsInteger());
    }
    return codes;
  }
};

TEST_F(TransactionLedgerTest, EveryStoredTotalEqualsTheSumsAfterARandomRun) {
  std::vector<int32_t> cards;
  for (int i = 1; i <= 50; ++i) {
    const bool opening = Pick(0, 2) == 0;
    cards.push_back(AddCard("Cari " + std::to_string(i), opening ? Cents(0, 900) : 0, opening ? Cents(0, 300) : 0));
  }
  std::vector<int32_t> invoices, payments;
  const auto take = [&](std::vector<int32_t>& from) {
    const size_t at = static_cast<size_t>(Pick(0, static_cast<int>(from.size()) - 1));
    const int32_t isno = from[at];
    from.erase(from.begin() + static_cast<long>(at));
    return isno;
  };
  for (int step = 0, steps = Steps(); step < steps; ++step) {
    SCOPED_TRACE(step);
    const int roll = Pick(0, 99);
    const int32_t card = PickOf(cards);
    if (roll < 30 || invoices.empty()) {
      invoices.push_back(SaveInvoice(PickOf<int>({1, 2, 3, 4, 14, 15}), card, RandomLines()));
    } else if (roll < 50 || payments.empty()) {
      payments.push_back(SavePayment(PickOf<int>({5, 6, 7, 8, 16, 17}), card, Cents(1, 3000)));
    } else if (roll < 70) {
      const int32_t isno = PickOf(invoices);
      EditInvoice(isno, Pick(0, 3) == 0 ? card : dm->ISLEM.FieldByName("CRKOD").AsInteger(), RandomLines());
    } else if (roll < 80) {
      const int32_t isno = PickOf(payments);
      ASSERT_TRUE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(isno), 0));
      EditPayment(isno, Pick(0, 2) == 0 ? card : dm->ISLEM.FieldByName("CRKOD").AsInteger(), Cents(0, 3000));
    } else if (roll < 90) {
      DeleteIslem(take(invoices));
    } else if (!payments.empty()) {
      DeleteIslem(take(payments));
    }
    if (HasFailure()) return;
  }
  EXPECT_EQ(Recompute(), 50);
  EXPECT_EQ(Disagreeing(), std::set<int32_t>{});

  // Cards put wrong behind the rules' back: the check names each one off by more than a cent.
  const std::pair<std::string, int32_t> wrongs[] = {{"BORC=BORC+5", cards[3]},
                                                    {"TOPLAMALACAK=TOPLAMALACAK-0.5", cards[17]},
                                                    {"BAKIYE=BAKIYE+0.02", cards[29]},
                                                    {"TOPLAMBORC=TOPLAMBORC+0.01", cards[41]}};
  for (const auto& [change, code] : wrongs)
    RunScript("UPDATE CARI SET " + change + " WHERE KOD=" + std::to_string(code) + ";", "CARI");
  EXPECT_EQ(Disagreeing(), (std::set<int32_t>{cards[3], cards[17], cards[29]}));
  for (int32_t code : {cards[3], cards[17], cards[29]}) {
    ASSERT_TRUE(dm->CARI.Locate("KOD", tavrix::TVariant(code), 0));
    TCariBakiyeKontrolRec rec;
    ASSERT_TRUE(CheckCariBakiye(*dm, false, rec));
    EXPECT_TRUE(SaveCheckedCariBakiye(*dm, rec));
  }
  EXPECT_EQ(Disagreeing(), std::set<int32_t>{});
  // The reference sees the cent the check lets pass.
  int accounts = 0;
  const std::vector<std::string> differences = Reference(accounts);
  ASSERT_EQ(differences.size(), 1u);
  EXPECT_EQ(differences[0].rfind("CARI " + std::to_string(cards[41]) + " TOPLAMBORC ", 0), 0u) << differences[0];
  RunScript("UPDATE CARI SET TOPLAMBORC=TOPLAMBORC-0.01 WHERE KOD=" + std::to_string(cards[41]) + ";", "CARI");
  EXPECT_EQ(Recompute(), 50);
}

}  // namespace
}  // namespace pirlev

// Deleting transactions and cards, moving a transaction to another account, changing and
// renumbering account codes, each checked against the stored tables and the independent
// recomputation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/core/tests/transaction_change_helpers.h"
#include "engine/dataset/dataset_library.h"
#include "test_support/child_process.h"

namespace pirlev {
namespace {

using testing::U;
using testing::W;

// Adds cards with gaps in their codes, a second program that holds a row, and a title lookup to
// the shared fixture.
struct AccountChangesTest : testing::TransactionChangeTest {
  // Cards with the codes `codes` (the cards between them deleted again).
  std::vector<int32_t> CardsWithCodes(const std::vector<int32_t>& codes) {
    std::vector<int32_t> made;
    // Creates every code up to the last one given, so `codes` must be non-empty and ascending. {2,
    // 5, 9} creates nine cards and deletes six, and the next new card still gets 10.
    for (int32_t code = 1; code <= codes.back(); ++code) {
      const int32_t kod = AddCard("Kart " + std::to_string(code) + " O'Neil");
      EXPECT_EQ(kod, code);
      if (std::find(codes.begin(), codes.end(), code) == codes.end()) {
        RunScript("DELETE FROM CARI WHERE KOD=" + std::to_string(code) + ";", "CARI");
      } else {
        made.push_back(kod);
      }
    }
    // The deletions ran as scripts, so the open card table has to be read again.
    dm->CARI.Refresh();
    return made;
  }
  // Another program with transaction `isno` open in its editor (the row held) until the holder
  // goes; the module is started again meanwhile.
  std::unique_ptr<tavrix::testing::TChildHolder> HoldInAnotherProgram(int32_t isno) {
    const std::string folder = period;
    // The module is closed before the child starts, so the child opens the period with a module of
    // its own. Tables opened or positioned by the test earlier must be set up again after the
    // call.
    CloseModule();
    auto holder = std::make_unique<tavrix::testing::TChildHolder>([&] {
      tavrix::StartTavrixDatasets();
      // Kept until the child exits, with the row in edit.
      TDm1& other = *new TDm1;
      TDonemDosyaKontrolRec rec;
      other.CheckDonemDosya(folder, rec);
      other.ISLEM.Open();
      // A row that is not found makes the setup result 1, so the check below fails instead of the
      // test going on with no row held.
      if (!other.ISLEM.Locate("ISNO", tavrix::TVariant(isno), 0)) return 1;
      other.ISLEM.Edit();
      return 0;
    });
    EXPECT_EQ(holder->SetupResult(), 0);
    OpenModule();
    return holder;
  }
  // Gives CRUNVAN of the first row that matches, or "" when none does. `where` goes into the
  // statement unchanged, so quotes in it must already be doubled.
  std::string Title(const std::string& table, const std::string& where) {
    std::unique_ptr<tavrix::TTavrixQuery> query;
    dm->CreateReadQuery(query);
    query->SetSQLText("SELECT CRUNVAN FROM " + table + " WHERE " + where + ";");
    query->Open();
    const std::string title = query->IsEmpty() ? "" : U(query->FieldByName("CRUNVAN").AsString());
    dm->FreeReadQuery(query);
    return title;
  }
};

TEST_F(AccountChangesTest, DeletingASaleTakesItsLinesAndItsDebit) {
  const int32_t card = AddCard("Ali");
  const int32_t sale = SaveInvoice(1, card, {{100, 2, 18}, {50, 1, 8}});
  const int32_t other = SaveInvoice(1, card, {{10, 1, 0}});
  // 100 x 2 with 18 percent tax is 236, 50 with 8 percent is 54, and the other sale adds 10
  // without tax.
  EXPECT_EQ(Card(card, "BORC"), 236 + 54 + 10);
  // H refuses the question and all three lines must still be there; E confirms it.
  script.PressKey('H');
  EXPECT_FALSE(dm->DeleteIslem(sale, true));
  EXPECT_EQ(Rows("DETAY"), 3);
  script.PressKey('E');
  ASSERT_TRUE(dm->DeleteIslem(sale, true));
  EXPECT_EQ(U(script.Messages().back().Text).rfind("İşlem silinecek, lütfen onaylayınız:\r\rİşlem No : " +
                                                      std::to_string(sale) + "\rİşlem Türü : ",
                                                  0),
            0u);
  EXPECT_EQ(Rows("DETAY"), 1);
  EXPECT_EQ(Rows("ISLEM", "ISNO=" + std::to_string(other)), 1);
  EXPECT_EQ(Card(card, "BORC"), 10);
  // The expected result is the number of cards, here one, in this and the later tests.
  EXPECT_EQ(Recompute(), 1);
  script.PressEnter();
  EXPECT_FALSE(dm->DeleteIslem(9999, true));
  EXPECT_EQ(U(script.Messages().back().Caption), "İŞLEM BULUNAMADI");
  EXPECT_TRUE(script.AllAnswersUsed());
}

// Another program changed the sale's amount after this program's list last read it: the
// deletion takes off the amount as stored, not the one shown.
TEST_F(AccountChangesTest, DeletingASaleChangedElsewhereTakesItsStoredAmount) {
  const int32_t card = AddCard("Ali");
  const int32_t sale = SaveInvoice(1, card, {{100, 1, 0}});
  const int32_t other = SaveInvoice(1, card, {{10, 1, 0}});
  // Places ISLEM on the sale while it still shows 100, so the script below leaves this program
  // with an outdated row.
  ASSERT_TRUE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(sale), 0));
  // Row and card are changed together so that the stored figures agree: the debit goes from 110 to
  // 90. Taking off the stored 80 leaves 10, whereas taking off the 100 shown would leave -10.
  RunScript("UPDATE ISLEM SET BORC=80 WHERE ISNO=" + std::to_string(sale) +
                ";\nUPDATE CARI SET BORC=BORC-20,BAKIYE=BAKIYE-20,TOPLAMBORC=TOPLAMBORC-20,"
                "TOPLAMBAKIYE=TOPLAMBAKIYE-20 WHERE KOD=" + std::to_string(card) + ";",
            "ISLEM;CARI");
  ASSERT_TRUE(dm->DeleteIslem(sale, false));
  EXPECT_EQ(Rows("ISLEM", "ISNO=" + std::to_string(other)), 1);
  EXPECT_EQ(Card(card, "BORC"), 10);
  EXPECT_EQ(Recompute(), 1);
}

TEST_F(AccountChangesTest, ACardIsDeletedAloneOnlyWithoutTransactionsOrWithEverything) {
  const int32_t busy = AddCard("Dolu");
  const int32_t empty = AddCard("Bos");
  // The sale and the payment below are the two transactions counted in the message; the
  // instalments are not counted.
  const int32_t sale = SaveInstalmentSale(busy, {60, 40});
  SavePayment(5, busy, 25);
  ASSERT_TRUE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(sale), 0));
  script.PressEnter();
  EXPECT_FALSE(dm->DeleteCari(busy));
  EXPECT_EQ(U(script.Messages().back().Text),
            "Cari kartı şu anda silinemez.\r\rBu karta kayıtlı 2 cari işlem var.\r\rÖnce karta kayıtlı cari "
            "işlemleri silmeniz gerekir.");
  script.PressKey('E');
  EXPECT_TRUE(dm->DeleteCari(empty));
  // Card gives NaN when there is no such card, so this shows that the row is gone and not merely
  // zero.
  EXPECT_TRUE(std::isnan(Card(empty, "BORC")));

  // Removes the card together with its transactions, lines and instalments. With false no question
  // is asked, so no key is queued.
  ASSERT_TRUE(dm->DeleteCariTamamen(busy, false));
  for (const char* table : {"ISLEM", "DETAY", "TAKSIT", "CARI"}) EXPECT_EQ(Rows(table), 0) << table;
  EXPECT_TRUE(script.AllAnswersUsed());
}

TEST_F(AccountChangesTest, MovingATransactionMovesItsAmounts) {
  const int32_t from = AddCard("Eski");
  const int32_t to = AddCard("Yeni");
  const int32_t invoice = SaveInvoice(1, from, {{100, 1, 18}});
  // The window function reads this variable by reference, so each step below changes the answer by
  // setting it.
  int32_t offered = to;
  dm->CariSecWindow = [&](int32_t, const std::string& caption) {
    EXPECT_EQ(U(caption), "Yeni Cari Hesabı Belirleyiniz : ");
    TSecimRec choice;
    choice.Secili = true;
    choice.Kod = offered;
    choice.Adi = offered == to ? "Yeni" : "Eski";
    return choice;
  };
  // To its own account: refused.
  offered = from;
  ASSERT_TRUE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(invoice), 0));
  script.PressEnter();
  EXPECT_FALSE(dm->ChangeIslemCari(dm->ISLEM));
  EXPECT_EQ(U(script.Messages().back().Caption), "CARİ HESAP SEÇİMİ");
  // To the other account from the card's own view.
  offered = to;
  ASSERT_TRUE(dm->CARI.Locate("KOD", tavrix::TVariant(from), 0));
  dm->CARIISLEM.Open();
  ASSERT_EQ(dm->CARIISLEM.RecordCount(), 1);
  script.PressKey('E');
  // The move is made through the card's own view, which the row leaves once its account changes.
  // The full debit of 100 plus 18 percent, 118, must arrive on the other card.
  ASSERT_TRUE(dm->ChangeIslemCari(dm->CARIISLEM));
  dm->CARIISLEM.Close();
  EXPECT_EQ(Card(from, "BORC"), 0);
  EXPECT_EQ(Card(to, "BORC"), 118);
  EXPECT_EQ(Title("ISLEM", "ISNO=" + std::to_string(invoice)), "Yeni");
  EXPECT_EQ(Recompute(), 2);
  // A card that is gone by the time of the move.
  offered = 77;
  ASSERT_TRUE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(invoice), 0));
  script.PressKey('E');
  script.PressEnter();
  EXPECT_FALSE(dm->ChangeIslemCari(dm->ISLEM));
  EXPECT_EQ(U(script.Messages().back().Caption), "YAPILAMADI");
  EXPECT_EQ(Rows("ISLEM", "CRKOD=" + std::to_string(to)), 1);
  offered = to;
  // A locked row and an instalment sale stay where they are.
  ASSERT_TRUE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(invoice), 0));
  ASSERT_TRUE(dm->ToggleKilit(dm->ISLEM, false));
  script.PressEnter();
  EXPECT_FALSE(dm->ChangeIslemCari(dm->ISLEM));
  EXPECT_EQ(U(script.Messages().back().Caption), "İşlem Kilitli");
  const int32_t sale = SaveInstalmentSale(to, {10});
  ASSERT_TRUE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(sale), 0));
  // No key is queued for the instalment sale, and the refusal is checked by the return value
  // alone.
  EXPECT_FALSE(dm->ChangeIslemCari(dm->ISLEM));
  EXPECT_TRUE(script.AllAnswersUsed());
}

// The code of a card is repeated in its transactions and instalments, so a change has to reach all
// of them and also keep the counter ahead.
TEST_F(AccountChangesTest, ChangingCode7To12RewritesEveryCopyAndRaisesTheCounter) {
  CardsWithCodes({3, 7});
  // Gives card 7 one sale with two instalments, and the payment below a second transaction: two
  // rows in ISLEM and two in TAKSIT to be rewritten.
  const int32_t sale = SaveInstalmentSale(7, {30, 20});
  SavePayment(5, 7, 5);
  ASSERT_TRUE(dm->CARI.Locate("KOD", tavrix::TVariant(7), 0));
  // Taken, unreadable and unchanged codes change nothing.
  script.EnterText("3");
  script.PressEnter();
  EXPECT_FALSE(dm->ChangeCariKod(dm->CARI, "KOD"));
  EXPECT_EQ(U(script.Messages().back().Text),
            "Vermek istediğiniz yeni cari kodu başka bir cari kartı tarafından kullanılıyor.\r\rCari Kodu : 3\r"
            "Ünvanı : Kart 3 O'Neil\r\rCari kodunu değiştirebilmek için kullanımda olmayan bir cari kodu "
            "girmelisiniz.");
  script.EnterText("12a");
  script.PressEnter();
  EXPECT_FALSE(dm->ChangeCariKod(dm->CARI, "KOD"));
  EXPECT_EQ(U(script.Messages().back().Caption), "Yeni Cari Kodu Hatalı");
  // Trimmed, this is the card's own code, so nothing is changed; no key is queued for a message.
  script.EnterText(" 7 ");
  EXPECT_FALSE(dm->ChangeCariKod(dm->CARI, "KOD"));

  script.EnterText("12");
  ASSERT_TRUE(dm->ChangeCariKod(dm->CARI, "KOD"));
  EXPECT_EQ(U(script.Inputs().back().Caption), "Mevcut Cari Kodu = 7");
  EXPECT_EQ(dm->CARI.FieldByName("KOD").AsInteger(), 12);
  EXPECT_EQ(Rows("CARI", "KOD=7"), 0);
  EXPECT_EQ(Rows("ISLEM", "CRKOD=12"), 2);
  EXPECT_EQ(Rows("TAKSIT", "CRKOD=12"), 2);
  EXPECT_EQ(Rows("ISLEM", "CRKOD=7") + Rows("TAKSIT", "CRKOD=7"), 0);
  EXPECT_EQ(Recompute(), 2);
  // The next new card does not collide with 12.
  EXPECT_GE(dm->CARI.GetLastAutoIncValue(), 12);
  EXPECT_EQ(AddCard("Sonraki"), 13);
  (void)sale;

  // A group with a quote in it reaches the card and its transactions as typed.
  dm->CariGurupSecWindow = [](const std::string&) { return W("O'NEIL GRUBU"); };
  ASSERT_TRUE(dm->CARI.Locate("KOD", tavrix::TVariant(12), 0));
  ASSERT_TRUE(dm->ChangeCariKod(dm->CARI, "GURUBU"));
  EXPECT_EQ(Rows("ISLEM", "CRGURUP='O''NEIL GRUBU'"), 2);
  EXPECT_EQ(Rows("CARI", "GURUBU='O''NEIL GRUBU'"), 1);
  EXPECT_TRUE(script.AllAnswersUsed());
}

// A code changed to a free one below the counter leaves the counter where it was.
TEST_F(AccountChangesTest, ChangingACodeDownwardsKeepsTheCounter) {
  // Leaves 2 as a free code below the counter. After 3 becomes 2 the next card must still get 10,
  // the number after 9.
  CardsWithCodes({1, 3, 9});
  ASSERT_TRUE(dm->CARI.Locate("KOD", tavrix::TVariant(3), 0));
  script.EnterText("2");
  ASSERT_TRUE(dm->ChangeCariKod(dm->CARI, "KOD"));
  EXPECT_GE(dm->CARI.GetLastAutoIncValue(), 9);
  EXPECT_EQ(AddCard("Sonraki"), 10);
  EXPECT_TRUE(script.AllAnswersUsed());
}

// The codes move down in a chain, 2 to 1, 5 to 2 and 9 to 3, and each card's rows must follow
// their own card.
TEST_F(AccountChangesTest, RenumberingCodes2_5_9Gives1_2_3InOneTransaction) {
  CardsWithCodes({2, 5, 9});
  for (int32_t code : {2, 5, 9}) {
    // Every card gets a sale with one instalment and a payment, hence two ISLEM rows and one
    // TAKSIT row for each code afterwards.
    SaveInstalmentSale(code, {10});
    SavePayment(5, code, 1);
  }
  // Records each call as text, so the order of the progress steps can be compared as well as their
  // values.
  struct TWait : TQueryWaitWindow {
    std::vector<std::string> steps;
    void Show(const std::string& text, int min, int max) override {
      steps.push_back(U(text) + " " + std::to_string(min) + ".." + std::to_string(max));
    }
    void SetPosition(int position) override { steps.push_back(std::to_string(position)); }
    void Hide() override { steps.push_back("hidden"); }
  } wait;
  TQueryWaitWindow* previous = SetQueryWaitWindow(&wait);
  ASSERT_TRUE(dm->RenumberCariKod(true));
  // The former window is put back because `wait` is a local object and must not stay installed
  // after the test.
  SetQueryWaitWindow(previous);
  EXPECT_EQ(wait.steps, (std::vector<std::string>{"CARİ KODLARI SIRALANIYOR... 0..3", "1", "2", "3", "hidden"}));
  EXPECT_TRUE(dm->CARI.Active());
  dm->CARI.Refresh();
  std::vector<int32_t> codes;
  for (dm->CARI.First(); !dm->CARI.Eof(); dm->CARI.Next()) codes.push_back(dm->CARI.FieldByName("KOD").AsInteger());
  EXPECT_EQ(codes, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(dm->CARI.GetLastAutoIncValue(), 3);
  for (int32_t code : {1, 2, 3}) {
    EXPECT_EQ(Rows("ISLEM", "CRKOD=" + std::to_string(code)), 2) << code;
    EXPECT_EQ(Rows("TAKSIT", "CRKOD=" + std::to_string(code)), 1) << code;
  }
  // The titles show that no rows were mixed up. Old card 5 takes over code 2, which another card
  // had before, so counting rows by code alone would not reveal a swap.
  EXPECT_EQ(Title("TAKSIT", "CRKOD=3"), "Kart 9 O'Neil");
  EXPECT_EQ(Title("ISLEM", "CRKOD=2"), "Kart 5 O'Neil");
  EXPECT_EQ(Recompute(), 3);
  // The counter was lowered to 3 with the codes, so the next card gets 4 and closes the row
  // without a gap.
  EXPECT_EQ(AddCard("Yeni"), 4);
  // Without gaps nothing moves and the counter stays at the last code.
  ASSERT_TRUE(dm->RenumberCariKod(false));
  EXPECT_EQ(dm->CARI.GetLastAutoIncValue(), 4);
  EXPECT_EQ(Rows("CARI", "KOD IN (1,2,3,4)"), 4);
  EXPECT_EQ(Title("ISLEM", "CRKOD=2"), "Kart 5 O'Neil");
  EXPECT_EQ(Recompute(), 4);
}

// One row that cannot be written must undo the whole renumbering, including the codes of cards
// that have no transactions.
TEST_F(AccountChangesTest, ARenumberingThatFailsLeavesEveryCodeAsItWas) {
  CardsWithCodes({2, 5, 9});
  const int32_t held = SavePayment(5, 9, 1);
  SavePayment(5, 5, 1);
  // Read before the attempt, because the renumbering also sets the counter and a failure has to
  // leave it alone.
  const int64_t counter = dm->CARI.GetLastAutoIncValue();
  // Another program holds the transaction of card 9 in its editor: the renumbering cannot
  // rewrite it and changes nothing at all.
  {
    // The holder lives in this block, so the row is released before the tables are checked below.
    const auto holder = HoldInAnotherProgram(held);
    EXPECT_FALSE(dm->RenumberCariKod(false));
  }
  EXPECT_EQ(Rows("CARI", "KOD IN (2,5,9)"), 3);
  EXPECT_EQ(Rows("ISLEM", "CRKOD IN (5,9)"), 2);
  EXPECT_EQ(dm->CARI.GetLastAutoIncValue(), counter);
  EXPECT_EQ(Recompute(), 3);
}

TEST_F(AccountChangesTest, ADeletionThatFailsHalfWayLeavesTheSaleWhole) {
  const int32_t card = AddCard("Ali");
  const int32_t sale = SaveInstalmentSale(card, {100, 200});
  ASSERT_TRUE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(sale), 0));
  dm->TAKSIT.Open();
  ASSERT_TRUE(dm->TAKSIT.Locate("TAKSITNO", tavrix::TVariant(1), 0));
  // Collecting the first instalment of 100 adds a second transaction and lowers the balance from
  // 300 to 200. These are the figures expected again after the failed deletions.
  ASSERT_TRUE(dm->Taksit_Tahsilet(dm->TAKSIT, 1, true));
  dm->TAKSIT.Close();
  {
    // The lines and the collection are deleted before the sale's own row, which is held.
    const auto holder = HoldInAnotherProgram(sale);
    // With false the failure is told by the return value only and no message may appear.
    EXPECT_FALSE(dm->DeleteIslem(sale, false));
    EXPECT_TRUE(script.Messages().empty());
    script.PressEnter();
    // With a collected instalment the confirmation comes from this window instead of a key; the
    // Enter queued above closes the error message.
    dm->TaksitliSatisSilWindow = [](int32_t) {
      TDm1::TTaksitliSatisSilRec answer;
      answer.Onaylandi = true;
      answer.OdenenTaksit = 1;
      return answer;
    };
    EXPECT_FALSE(dm->DeleteIslem(sale, true));
    EXPECT_EQ(U(script.Messages().back().Caption), "İŞLEM SİLİNEMEDİ");
  }
  // Sale, collection, line and both instalments are all still there, so the deletions made before
  // the held row was reached have been undone.
  EXPECT_EQ(Rows("ISLEM"), 2);
  EXPECT_EQ(Rows("DETAY"), 1);
  EXPECT_EQ(Rows("TAKSIT"), 2);
  EXPECT_EQ(Card(card, "BAKIYE"), 200);
  EXPECT_EQ(Recompute(), 1);
}

}  // namespace
}  // namespace pirlev

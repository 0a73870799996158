// Instalment collections on a sale with three instalments, step by step, with the independent
// recomputation after each step; cancelling a collection that is gone; the lock of a
// collection; cheque and note payments and state changes with their account.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "app/core/account_balances.h"
#include "app/core/record_templates.h"
#include "app/core/sablon_table.h"
#include "app/core/tests/transaction_change_helpers.h"
#include "app/core/transaction_kinds.h"

namespace pirlev {
namespace {

using testing::U;
using testing::W;

// The steps work on the records the module stands on. TAKSIT shows the instalments of the current
// ISLEM record, so a test places both tables before it collects, cancels or compares.
struct InstalmentTest : testing::TransactionChangeTest {
  // The instalment `number` of sale `sale`, with TAKSIT standing on it.
  void OnInstalment(int32_t sale, int number) {
    // TAKSITNO starts again at 1 for each sale, so the sale is found first and the number is then
    // searched among its own instalments. A failed ASSERT leaves only this helper; the test that
    // called it runs on.
    ASSERT_TRUE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(sale), 0));
    if (!dm->TAKSIT.Active()) dm->TAKSIT.Open();
    // Collections and RunScript change rows while TAKSIT stays open, so it is read again before
    // its values are compared.
    dm->TAKSIT.Refresh();
    ASSERT_TRUE(dm->TAKSIT.Locate("TAKSITNO", tavrix::TVariant(number), 0));
  }
  // The instalments `numbers` of sale `sale` paid in cash today.
  void PayInCash(int32_t sale, std::initializer_list<int> numbers) {
    for (int number : numbers) {
      // Both tables are placed anew for each number, so the loop does not depend on where the
      // previous collection left them.
      OnInstalment(sale, number);
      // Mode 1 books a new collection, and true as the last argument books it without
      // TaksitOdemeWindow. Mode 0 opens the collection an instalment already has.
      ASSERT_TRUE(dm->Taksit_Tahsilet(dm->TAKSIT, 1, true)) << number;
    }
  }
  // Reads the value of the record template that belongs to kind 5, the kind a collection is stored
  // with. SABLON is opened for this read alone, so a call before and one after a booking can be
  // compared.
  int32_t TemplateValue() {
    dm->SABLON.Open();
    TSablonDataSetTable templates(dm->SABLON);
    const int32_t value = GetSablonValue(templates, IslemTuru(5).SablonNo);
    dm->SABLON.Close();
    return value;
  }
};

// The steps build on one another and cannot be reordered: the credit runs 100, 80, 80, 0, 200 and
// 0, while the debt stays at 300 until the sale goes. The card's opening 50 counts only in
// TOPLAMBAKIYE, which is why that field ends at 50 and BAKIYE at 0.
TEST_F(InstalmentTest, ThreeInstalmentsPaidChangedCancelledAndTheSaleDeleted) {
  const int32_t card = AddCard("Ali Veli", 50, 0);
  const int32_t sale = SaveInstalmentSale(card, {100, 100, 100});
  EXPECT_EQ(Recompute(), 1);
  EXPECT_EQ(Card(card, "BORC"), 300);

  // The third instalment paid in cash today.
  OnInstalment(sale, 3);
  const int32_t kayitno = dm->TAKSIT.FieldByName("KAYITNO").AsInteger();
  // The value is taken before the booking and compared after it, because one collection must use
  // up exactly one number, whatever the template started from.
  const int32_t template_before = TemplateValue();
  ASSERT_TRUE(dm->Taksit_Tahsilet(dm->TAKSIT, 1, true));
  EXPECT_EQ(TemplateValue(), template_before + 1);
  OnInstalment(sale, 3);
  // ODEMEISLEMNO ties the instalment to its collection in ISLEM; it is 0 while the instalment is
  // unpaid.
  const int32_t collection = dm->TAKSIT.FieldByName("ODEMEISLEMNO").AsInteger();
  EXPECT_TRUE(dm->TAKSIT.FieldByName("ODENDIMI").AsBoolean());
  EXPECT_EQ(dm->TAKSIT.FieldByName("ODEMETUTARI").AsFloat(), 100);
  // The date is a constant, so these tests count on the fixture making 14 March 2026 the program's
  // today.
  EXPECT_EQ(dm->TAKSIT.FieldByName("ODEMETARIHI").AsDateTime(), testing::Day(2026, 3, 14));
  ASSERT_TRUE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(collection), 0));
  EXPECT_EQ(dm->ISLEM.FieldByName("ISTUR").AsInteger(), 5);
  EXPECT_TRUE(dm->ISLEM.FieldByName("KILITLI").AsBoolean());
  EXPECT_EQ(U(dm->ISLEM.FieldByName("ISTURSTR").AsString()), "TAKSİT TAHSİLATI");
  EXPECT_EQ(U(dm->ISLEM.FieldByName("ACIKLAMA").AsString()),
            std::to_string(kayitno) + " numaralı taksit tahsilatı: İşlem No=" + std::to_string(sale) + " Taksit No=3");
  EXPECT_EQ(dm->ISLEM.FieldByName("ALACAK").AsFloat(), 100);
  EXPECT_EQ(Card(card, "ALACAK"), 100);
  EXPECT_EQ(Card(card, "TOPLAMALACAK"), 100);
  EXPECT_EQ(Recompute(), 1);

  // The collection can be neither unlocked nor deleted directly.
  ASSERT_TRUE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(collection), 0));
  // An answer is queued before the call that shows the message, since the message is answered
  // while the call is still running.
  script.PressEnter();
  EXPECT_FALSE(dm->ToggleKilit(dm->ISLEM, false));
  EXPECT_EQ(U(script.Messages().back().Caption), "İşlem Kilidi Açılamaz !");
  EXPECT_TRUE(dm->ISLEM.FieldByName("KILITLI").AsBoolean());
  script.PressEnter();
  EXPECT_FALSE(dm->DeleteIslem(collection, true));
  EXPECT_EQ(U(script.Messages().back().Caption), "TAKSİT TAHSİLATI SİLİNEMEZ");

  // Its amount changed from 100 to 80 in the collection window: the credit follows.
  dm->TaksitOdemeWindow = [this](int mode, tavrix::TDataSet&) {
    // Stands in for the collection window. It edits only the copy in KOPYAISLEM; returning true
    // lets Taksit_Tahsilet carry the change to ISLEM, TAKSIT and CARI.
    EXPECT_EQ(mode, 0);
    dm->KOPYAISLEM.Edit();
    dm->KOPYAISLEM.FieldByName("ALACAK").SetAsFloat(80);
    dm->KOPYAISLEM.Post();
    return true;
  };
  OnInstalment(sale, 3);
  ASSERT_TRUE(dm->Taksit_Tahsilet(dm->TAKSIT, 0, false));
  OnInstalment(sale, 3);
  EXPECT_EQ(dm->TAKSIT.FieldByName("ODEMETUTARI").AsFloat(), 80);
  // The account moves by the difference, 80 - 100 = -20, so the credit is 80 and not 180.
  EXPECT_EQ(Card(card, "ALACAK"), 80);
  EXPECT_EQ(Recompute(), 1);
  // Only its date changed: the instalment follows, the account is untouched.
  dm->TaksitOdemeWindow = [this](int, tavrix::TDataSet&) {
    dm->KOPYAISLEM.Edit();
    dm->KOPYAISLEM.FieldByName("ISTARIH").SetAsDateTime(testing::Day(2026, 3, 12));
    dm->KOPYAISLEM.Post();
    return true;
  };
  OnInstalment(sale, 3);
  ASSERT_TRUE(dm->Taksit_Tahsilet(dm->TAKSIT, 0, false));
  OnInstalment(sale, 3);
  EXPECT_EQ(dm->TAKSIT.FieldByName("ODEMETARIHI").AsDateTime(), testing::Day(2026, 3, 12));
  EXPECT_EQ(Card(card, "ALACAK"), 80);
  EXPECT_EQ(Recompute(), 1);

  // Cancelled after EVET: the collection is gone, the balance as before it.
  OnInstalment(sale, 3);
  script.PressKey('E');
  // With true the cancel asks for confirmation first; with false, as in later tests, it goes ahead
  // without asking.
  ASSERT_TRUE(dm->CancelTaksitOdeme(dm->TAKSIT, true));
  // The question quotes the amount as changed, 80.00, not the 100 first paid.
  EXPECT_EQ(U(script.Messages().back().Text),
            "Taksit ödemesi iptal edilecek.\r\rTaksit kayıt no = " + std::to_string(kayitno) +
                "\rÖdeme tutarı = 80.00\rÖdeme islem no = " + std::to_string(collection) + "\r\rOnaylıyor musunuz?");
  OnInstalment(sale, 3);
  EXPECT_FALSE(dm->TAKSIT.FieldByName("ODENDIMI").AsBoolean());
  EXPECT_EQ(dm->TAKSIT.FieldByName("ODEMEISLEMNO").AsInteger(), 0);
  EXPECT_FALSE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(collection), 0));
  EXPECT_EQ(Card(card, "ALACAK"), 0);
  EXPECT_EQ(Recompute(), 1);

  // Two instalments paid, then the sale deleted after the schedule window's confirmation.
  PayInCash(sale, {1, 2});
  EXPECT_EQ(Card(card, "ALACAK"), 200);
  EXPECT_EQ(Recompute(), 1);
  // A sale with paid instalments is confirmed in this window and not by a key. The answer carries
  // 2, the number of instalments paid just above.
  dm->TaksitliSatisSilWindow = [&](int32_t isno) {
    EXPECT_EQ(isno, sale);
    TDm1::TTaksitliSatisSilRec answer;
    answer.Onaylandi = true;
    answer.OdenenTaksit = 2;
    return answer;
  };
  ASSERT_TRUE(dm->DeleteIslem(sale, true));
  // One delete takes the sale, its three instalments and both collections, so the tables end
  // empty.
  EXPECT_EQ(Rows("ISLEM"), 0);
  EXPECT_EQ(Rows("TAKSIT"), 0);
  EXPECT_EQ(Rows("DETAY"), 0);
  for (const char* field : {"BORC", "ALACAK", "BAKIYE"}) EXPECT_EQ(Card(card, field), 0) << field;
  EXPECT_EQ(Card(card, "TOPLAMBAKIYE"), 50);
  EXPECT_EQ(Recompute(), 1);
  // An answer left in the queue would mean that an expected message never appeared.
  EXPECT_TRUE(script.AllAnswersUsed());
}

// With false the delete opens no window and shows no message. The sale debits 120.5 + 80 + 99.5 =
// 300 and the two collections credit 120.5 + 99.5 = 220; both sums must come off the card.
TEST_F(InstalmentTest, TheBulkDeleteTakesThePaidCollectionsWithTheSale) {
  const int32_t card = AddCard("Ayşe", 0, 0);
  const int32_t sale = SaveInstalmentSale(card, {120.5, 80, 99.5});
  PayInCash(sale, {1, 3});
  ASSERT_TRUE(dm->DeleteIslem(sale, false));
  EXPECT_TRUE(script.Messages().empty());
  EXPECT_EQ(Rows("ISLEM"), 0);
  EXPECT_EQ(Rows("TAKSIT"), 0);
  for (const char* field : {"BORC", "ALACAK", "TOPLAMBAKIYE"}) EXPECT_EQ(Card(card, field), 0) << field;
  EXPECT_EQ(Recompute(), 1);
  // A sale without instalments goes the same way.
  const int32_t empty = SaveInstalmentSale(card, {});
  ASSERT_TRUE(dm->DeleteIslem(empty, false));
  EXPECT_EQ(Rows("ISLEM"), 0);
  EXPECT_EQ(Card(card, "BORC"), 0);
  EXPECT_EQ(Recompute(), 1);
}

TEST_F(InstalmentTest, ACancelWhoseCollectionIsGoneChangesNothing) {
  const int32_t card = AddCard("Veli", 0, 0);
  const int32_t sale = SaveInstalmentSale(card, {100, 100});
  PayInCash(sale, {1});
  OnInstalment(sale, 1);
  const int32_t collection = dm->TAKSIT.FieldByName("ODEMEISLEMNO").AsInteger();
  // Only the ISLEM row goes. TAKSIT still names it and the card keeps its credit of 100, so the
  // books no longer agree and this test does no recomputation.
  RunScript("DELETE FROM ISLEM WHERE ISNO=" + std::to_string(collection) + ";", "ISLEM");
  script.PressEnter();
  // The refusal must come before any write: the instalment stays paid and the credit stays at 100.
  EXPECT_FALSE(dm->CancelTaksitOdeme(dm->TAKSIT, false));
  EXPECT_EQ(U(script.Messages().back().Caption), "ULAŞILAMIYOR") << U(script.Messages().back().Text);
  OnInstalment(sale, 1);
  EXPECT_TRUE(dm->TAKSIT.FieldByName("ODENDIMI").AsBoolean());
  EXPECT_EQ(Card(card, "ALACAK"), 100);
  // Showing it finds nothing either.
  script.PressEnter();
  EXPECT_FALSE(dm->Taksit_Tahsilet(dm->TAKSIT, 0, false));
  EXPECT_EQ(U(script.Messages().back().Caption), "Tahsilat Kaydına Ulaşılamıyor");
}

TEST_F(InstalmentTest, WithoutTheRightNothingIsBooked) {
  const int32_t card = AddCard("Veli", 0, 0);
  const int32_t sale = SaveInstalmentSale(card, {100});
  // The user changes only after the card and the sale are saved, so the refusal below concerns the
  // collection alone.
  LogIn(2, "ALI");
  OnInstalment(sale, 1);
  script.PressEnter();
  EXPECT_FALSE(dm->Taksit_Tahsilet(dm->TAKSIT, 1, true));
  EXPECT_EQ(U(script.Messages().back().Caption), "YETKİNİZ YOK");
  // The one row is the sale itself.
  EXPECT_EQ(Rows("ISLEM"), 1);
  EXPECT_EQ(Card(card, "ALACAK"), 0);
}

// SavePayment(5) stores the same kind as an instalment collection, yet this payment can be
// unlocked. The kind alone therefore does not decide whether a lock is fixed.
TEST_F(InstalmentTest, LocksOfOrdinaryTransactionsToggle) {
  const int32_t card = AddCard("Veli", 0, 0);
  const int32_t payment = SavePayment(5, card, 40);
  ASSERT_TRUE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(payment), 0));
  // An unlocked record gives no message, so no answer is queued here; the locked one below needs
  // an Enter.
  EXPECT_FALSE(dm->CheckKilitli(dm->ISLEM));
  ASSERT_TRUE(dm->ToggleKilit(dm->ISLEM, false));
  script.PressEnter();
  EXPECT_TRUE(dm->CheckKilitli(dm->ISLEM));
  EXPECT_EQ(U(script.Messages().back().Caption), "İşlem Kilitli");
  ASSERT_TRUE(dm->ToggleKilit(dm->ISLEM, false));
  EXPECT_FALSE(dm->ISLEM.FieldByName("KILITLI").AsBoolean());
}

// The cheque's own 500 is a credit and the excess of 20 a debit, so the test can tell them apart:
// leaving the paid state removes the 20 and keeps the 500.
TEST_F(InstalmentTest, AChequeLeavingThePaidStateTakesItsExcessOffTheAccount) {
  const int32_t card = AddCard("Veli", 0, 0);
  const int32_t cheque = SavePayment(10, card, 500);
  ASSERT_TRUE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(cheque), 0));
  script.PressKey('E');
  ASSERT_TRUE(dm->CekSenetOde(dm->ISLEM, 1, true, true));
  // State 3 is the paid one; the change to state 2 further down leaves it.
  EXPECT_EQ(dm->ISLEM.FieldByName("DURUMKODU").AsInteger(), 3);
  EXPECT_EQ(dm->ISLEM.FieldByName("ODEMETUTARI").AsFloat(), 500);
  EXPECT_EQ(dm->ISLEM.FieldByName("ODEMETARIHI").AsDateTime(), dm->ISLEM.FieldByName("ISTARIH").AsDateTime());
  // Paid with an excess of 20 on the other side, as the payment window books it.
  TIslemTutarRec excess;
  // Fills the record from the cheque, and the amounts are then replaced. What reaches the card is
  // the excess alone, not the 500 a second time.
  GetIslemTutar(dm->ISLEM, excess);
  // TCurrency counts in ten-thousandths, so 200000 stands for 20.
  excess.Borc = tavrix::TCurrency::FromScaled(200000);
  excess.Alacak = {};
  // The balance is debit less credit, here 20 - 0.
  excess.Bakiye = excess.Borc;
  excess.Degisti = true;
  tavrix::TStringList sql;
  sql.Add("UPDATE ISLEM SET BORC=20 WHERE ISNO=" + std::to_string(cheque) + ";");
  AddCariBakiyeUpdateSql(sql, excess);
  // The cheque's row and the card change in one script, so the recomputation below finds them in
  // agreement.
  RunScript(sql.Text(), "ISLEM;CARI");
  // The script wrote to the tables directly, so ISLEM has to read its rows again.
  dm->ISLEM.Refresh();
  EXPECT_EQ(Card(card, "BORC"), 20);
  EXPECT_EQ(Recompute(), 1);

  ASSERT_TRUE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(cheque), 0));
  ASSERT_TRUE(dm->ChangeDurumKodu(dm->ISLEM, 2, false));
  EXPECT_EQ(dm->ISLEM.FieldByName("BORC").AsFloat(), 0);
  EXPECT_EQ(dm->ISLEM.FieldByName("ODEMETUTARI").AsFloat(), 0);
  EXPECT_EQ(dm->ISLEM.FieldByName("ODEMETURU").AsInteger(), 0);
  EXPECT_TRUE(dm->ISLEM.FieldByName("ODEMETARIHI").IsNull());
  EXPECT_EQ(Card(card, "BORC"), 0);
  // The credit from the cheque itself remains; only the payment's traces are cleared.
  EXPECT_EQ(Card(card, "ALACAK"), 500);
  EXPECT_EQ(Recompute(), 1);
}

TEST_F(InstalmentTest, TheScheduleOfASaleIsCancelledAndClearedWithItsCollections) {
  const int32_t card = AddCard("Veli", 0, 0);
  const int32_t sale = SaveInstalmentSale(card, {10, 20, 30});
  PayInCash(sale, {1, 3});
  OnInstalment(sale, 3);
  const int32_t collection = dm->TAKSIT.FieldByName("ODEMEISLEMNO").AsInteger();
  EXPECT_EQ(dm->CountPaidTaksit(), 2);
  EXPECT_EQ(dm->TAKSIT.FieldByName("TAKSITNO").AsInteger(), 3);  // where it stood

  // The sale of a collection opens in the editor for viewing.
  std::vector<std::vector<int32_t>> opened;
  // Records each opening instead of showing a form, so that the arguments and the number of calls
  // can be compared at once.
  dm->IslemFormWindow = [&](int mode, int kind, int32_t kod, int32_t isno) {
    opened.push_back({mode, kind, kod, isno});
  };
  ASSERT_TRUE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(collection), 0));
  EXPECT_TRUE(dm->ViewTaksitliSatisOfOdeme(dm->ISLEM));
  // Looking up the sale must leave ISLEM on the collection.
  EXPECT_EQ(dm->ISLEM.FieldByName("ISNO").AsInteger(), collection);
  EXPECT_EQ(opened, (std::vector<std::vector<int32_t>>{{0, 9, 0, sale}}));
  ASSERT_TRUE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(sale), 0));
  // The sale is not a collection and has no sale behind it, so the same call is refused with a
  // message.
  script.PressEnter();
  EXPECT_FALSE(dm->ViewTaksitliSatisOfOdeme(dm->ISLEM));
  EXPECT_EQ(U(script.Messages().back().Text), "Taksitli satış kaydına ulaşılamadı.");

  // The cancel works on the sale ISLEM stands on, hence the search first.
  ASSERT_TRUE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(sale), 0));
  EXPECT_TRUE(dm->CancelTaksitOdemeleri(true));
  // The unpaid second instalment goes as well; of the ISLEM rows only the sale is left.
  EXPECT_EQ(Rows("TAKSIT"), 0);
  EXPECT_EQ(Rows("ISLEM"), 1);
  EXPECT_EQ(Card(card, "ALACAK"), 0);
  EXPECT_EQ(dm->CountPaidTaksit(), 0);
}

TEST_F(InstalmentTest, APaidInstalmentIsNotPaidTwice) {
  const int32_t card = AddCard("Veli", 0, 0);
  const int32_t sale = SaveInstalmentSale(card, {100, 100});
  PayInCash(sale, {2});
  OnInstalment(sale, 2);
  script.PressEnter();
  EXPECT_FALSE(dm->Taksit_Tahsilet(dm->TAKSIT, 1, true));
  EXPECT_EQ(U(script.Messages().back().Caption), "ÖDENMİŞ TAKSİT");
  EXPECT_EQ(Rows("ISLEM", "ISTUR=5"), 1);
  EXPECT_EQ(Card(card, "ALACAK"), 100);
  EXPECT_EQ(Recompute(), 1);

  // The last instalment paid by another program while this one's payment window is open.
  OnInstalment(sale, 1);
  // Taken before the window opens, because the other program's update finds the instalment by this
  // number.
  const std::string kayitno = std::to_string(dm->TAKSIT.FieldByName("KAYITNO").AsInteger());
  // The callback runs after the instalment was found unpaid and before the collection is saved,
  // which is just when the other program's payment has to land.
  dm->TaksitOdemeWindow = [&](int mode, tavrix::TDataSet&) {
    EXPECT_EQ(mode, 1);
    RunScript("INSERT INTO ISLEM (ISTUR,BAGLIISLEMKODU,CRKOD,ALACAK,KILITLI) VALUES (5,1," + std::to_string(card) +
                  ",100,True);",
              "ISLEM");
    // The insert runs as a script of its own because the instalment needs the number it produced.
    const std::string paid_by = std::to_string(dm->ISLEM.GetLastAutoIncValue());
    // The other program's payment is complete: the credit rises by 100 and the balance falls by
    // 100, so only a second booking here could upset the card.
    RunScript("UPDATE TAKSIT SET ODENDIMI=True,ODEMETUTARI=100,ODEMEISLEMNO=" + paid_by + " WHERE KAYITNO=" + kayitno +
                  ";\nUPDATE CARI SET ALACAK=ALACAK+100,BAKIYE=BAKIYE-100,TOPLAMALACAK=TOPLAMALACAK+100,"
                  "TOPLAMBAKIYE=TOPLAMBAKIYE-100 WHERE KOD=" + std::to_string(card) + ";",
              "TAKSIT;CARI");
    return true;
  };
  script.PressEnter();
  EXPECT_FALSE(dm->Taksit_Tahsilet(dm->TAKSIT, 1, false));
  // One collection belongs to instalment 2 and one to the other program. A third row, or a credit
  // of 300, would mean instalment 1 was paid twice.
  EXPECT_EQ(Rows("ISLEM", "ISTUR=5"), 2);
  EXPECT_EQ(Card(card, "ALACAK"), 200);
}

// While the collection window is open, another program changes the collection's amount or
// cancels it; this window then saves its copy as it stood: refused, the books stay right.
TEST_F(InstalmentTest, ACollectionChangedOrCancelledWhileItsWindowIsOpen) {
  const int32_t card = AddCard("Veli", 0, 0);
  const int32_t sale = SaveInstalmentSale(card, {100, 100});
  PayInCash(sale, {1});
  OnInstalment(sale, 1);
  const std::string collection = std::to_string(dm->TAKSIT.FieldByName("ODEMEISLEMNO").AsInteger());
  const std::string kod = std::to_string(card);
  // The scripts must run in this order: the first takes the credit from 100 to 90, so the second
  // has only 90 left to take off.
  const std::string others[] = {
      // its amount changed to 90, the instalment and the account following
      "UPDATE ISLEM SET ALACAK=90 WHERE ISNO=" + collection +
          ";\nUPDATE TAKSIT SET ODEMETUTARI=90 WHERE ODEMEISLEMNO=" + collection +
          ";\nUPDATE CARI SET ALACAK=ALACAK-10,BAKIYE=BAKIYE+10,TOPLAMALACAK=TOPLAMALACAK-10,"
          "TOPLAMBAKIYE=TOPLAMBAKIYE+10 WHERE KOD=" + kod + ";",
      // cancelled
      "DELETE FROM ISLEM WHERE ISNO=" + collection +
          ";\nUPDATE TAKSIT SET ODENDIMI=False,ODEMEISLEMNO=0,ODEMETUTARI=0 WHERE ODEMEISLEMNO=" + collection +
          ";\nUPDATE CARI SET ALACAK=ALACAK-90,BAKIYE=BAKIYE+90,TOPLAMALACAK=TOPLAMALACAK-90,"
          "TOPLAMBAKIYE=TOPLAMBAKIYE+90 WHERE KOD=" + kod + ";"};
  const double credit_after[] = {90, 0};
  for (int step = 0; step < 2; ++step) {
    // Only the text changed here: the copy keeps the amount and date it was shown with.
    dm->TaksitOdemeWindow = [&](int, tavrix::TDataSet&) {
      // KOPYAISLEM was filled before this callback, so the script makes the copy out of date
      // before it is saved.
      RunScript(others[step], "ISLEM;TAKSIT;CARI");
      dm->KOPYAISLEM.Edit();
      dm->KOPYAISLEM.FieldByName("ACIKLAMA").SetAsString("not");
      dm->KOPYAISLEM.Post();
      return true;
    };
    OnInstalment(sale, 1);
    script.PressEnter();
    EXPECT_FALSE(dm->Taksit_Tahsilet(dm->TAKSIT, 0, false)) << step;
    ASSERT_FALSE(script.Messages().empty()) << step;
    EXPECT_EQ(U(script.Messages().back().Caption), "KAYDEDİLEMEDİ") << step;
    EXPECT_EQ(Card(card, "ALACAK"), credit_after[step]) << step;
    // In the first step the out-of-date copy still holds 100; saving it would bring that amount
    // back.
    EXPECT_EQ(Rows("ISLEM", "ALACAK=100"), 0) << step;
    EXPECT_EQ(Recompute(), 1) << step;
  }
}

// Two programs cancel the same collection at once: the other one's cancel lands between this
// one's read of the collection and its transaction. The amounts come off the account once.
TEST_F(InstalmentTest, ACollectionIsNotCancelledTwice) {
  const int32_t card = AddCard("Veli", 0, 0);
  const int32_t sale = SaveInstalmentSale(card, {100, 100});
  PayInCash(sale, {2});
  OnInstalment(sale, 2);
  const std::string collection = std::to_string(dm->TAKSIT.FieldByName("ODEMEISLEMNO").AsInteger());
  bool other_cancelled = false;
  // Fires when the cancel has opened DQUERY, so the other program's cancel falls after this one's
  // read.
  dm->DQUERY.AfterOpen = [&](tavrix::TDataSet&) {
    if (other_cancelled) return;
    // Set before the script runs, so that another opening of DQUERY cannot start it again.
    other_cancelled = true;
    RunScript("DELETE FROM ISLEM WHERE ISNO=" + collection +
                  ";\nUPDATE TAKSIT SET ODENDIMI=False,ODEMEISLEMNO=0,ODEMETUTARI=0 WHERE ODEMEISLEMNO=" +
                  collection +
                  ";\nUPDATE CARI SET ALACAK=ALACAK-100,BAKIYE=BAKIYE+100,TOPLAMALACAK=TOPLAMALACAK-100,"
                  "TOPLAMBAKIYE=TOPLAMBAKIYE+100 WHERE KOD=" + std::to_string(card) + ";",
              "ISLEM;TAKSIT;CARI");
  };
  script.PressEnter();
  const bool cancelled = dm->CancelTaksitOdeme(dm->TAKSIT, false);
  // The hook refers to local variables of this test and must not outlive them.
  dm->DQUERY.AfterOpen = nullptr;
  // Without this check the test could pass although the two cancels never met.
  EXPECT_TRUE(other_cancelled);
  EXPECT_FALSE(cancelled);
  // Taking the amount off twice would leave -100.
  EXPECT_EQ(Card(card, "ALACAK"), 0);
  EXPECT_EQ(Recompute(), 1);
}
}  // namespace
}  // namespace pirlev

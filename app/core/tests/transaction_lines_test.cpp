// Invoice lines: the line arithmetic, the invoice totals summed per addend in whole
// ten-thousandths, the total written to the kind's side, the VAT summary by rate, clearing and
// moving lines, and the copy field lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/tests/transaction_test_helpers.h"
#include "app/core/transaction_lines.h"
#include "engine/dataset/base/field_classes.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

using testing::TLineInput;
using testing::U;

// The ISLEM row stays in insert state, unposted, with kind 1, so Islem() reads the amounts from
// the row being entered, and Kopya() reads the line the cursor stands on. A test that saves a
// whole invoice must first cancel or post this row, because SaveInvoice appends its own.
struct TransactionLinesTest : testing::TransactionTest {
  TransactionLinesTest() {
    EXPECT_TRUE(dm->OpenMemTable(dm->KOPYADETAY, true, false));
    dm->ISLEM.Append();
    dm->ISLEM.FieldByName("ISTUR").SetAsInteger(1);
  }
  void Line(const TLineInput& input) {
    tavrix::TTavrixTable& lines = dm->KOPYADETAY;
    lines.Append();
    testing::SetLine(lines, input);
    lines.Post();
  }
  double Islem(const char* name) { return dm->ISLEM.FieldByName(name).AsFloat(); }
  double Kopya(const char* name) { return dm->KOPYADETAY.FieldByName(name).AsFloat(); }
};

TEST_F(TransactionLinesTest, ALineWithVatIncludedAndADiscountGivesThePublishedAmounts) {
  // Price 118 with 18% VAT included is 118 / 1.18 = 100 net. Two pieces make 200, the 10% discount
  // takes off 20, and VAT of 18% on the remaining 180 is 32.4, which gives 212.4.
  Line({118, 2, 18, 10, true});
  const std::pair<const char*, double> expected[] = {{"DTFIYATKDVHARIC", 100}, {"DTARATOPLAM", 200},
                                                     {"DTISKONTOTUTARI", 20},  {"DTNETTOPLAM", 180},
                                                     {"DTKDVTUTARI", 32.4},    {"DTGENELTOPLAM", 212.4}};
  for (const auto& [name, value] : expected) EXPECT_NEAR(Kopya(name), value, 1e-9) << name;
  // The stored table has the same rule; a new line belongs to the current transaction.
  dm->ISLEM.Post();
  dm->DETAY.Open();
  dm->DETAY.Append();
  EXPECT_EQ(dm->DETAY.FieldByName("ISNO").AsInteger(), dm->ISLEM.FieldByName("ISNO").AsInteger());
  testing::SetLine(dm->DETAY, {118, 2, 18, 10, true});
  dm->DETAY.Post();
  EXPECT_NEAR(dm->DETAY.FieldByName("DTGENELTOPLAM").AsFloat(), 212.4, 1e-9);
  EXPECT_TRUE(dm->IsDetayChanged());
}

// The quantity is rounded to three decimals before it is multiplied: 1.23456 becomes 1.235, so the
// amount is 12.35 and not 12.3456. The discount and VAT are compared exactly, because a rate of
// zero or below must leave a plain 0 and not a small remainder.
TEST_F(TransactionLinesTest, QuantityRoundingAndRatesOfZeroOrBelow) {
  struct Case {
    TLineInput Input;
    double Miktar, Aratoplam, Iskonto, Kdv, Genel;
  } cases[] = {
      {{10, 1.23456, 0, 0, false}, 1.235, 12.35, 0, 0, 12.35},
      {{10, 1.2345, 0, 0, false}, 1.235, 12.35, 0, 0, 12.35},  // half away from zero
      {{10, -1.2345, 0, 0, false}, -1.235, -12.35, 0, 0, -12.35},
      {{100, 1, -18, -10, false}, 1, 100, 0, 0, 100},  // negative rates never add or take off
      {{100, 1, 0, 0, true}, 1, 100, 0, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Input.Miktar);
    Line(c.Input);
    // The quantity is read back after the post, so this checks that the rounded value replaces the
    // entered one in the row itself.
    EXPECT_DOUBLE_EQ(Kopya("DTMIKTAR"), c.Miktar);
    EXPECT_NEAR(Kopya("DTARATOPLAM"), c.Aratoplam, 1e-9);
    EXPECT_EQ(Kopya("DTISKONTOTUTARI"), c.Iskonto);
    EXPECT_EQ(Kopya("DTKDVTUTARI"), c.Kdv);
    EXPECT_NEAR(Kopya("DTGENELTOPLAM"), c.Genel, 1e-9);
  }
  // The double nearest to 2.675 lies slightly below it, so rounding its exact binary value would
  // give 2.67. The expected 2.68 shows that the decimal value as written decides the tie.
  EXPECT_DOUBLE_EQ(RoundByFormat(2, 2.675), 2.68);
  EXPECT_DOUBLE_EQ(RoundByFormat(0, -2.5), -3);
  // A VAT rate of -100 with VAT included would divide by zero: the post is refused.
  dm->KOPYADETAY.Append();
  dm->KOPYADETAY.FieldByName("DTKDV").SetAsFloat(-100);
  dm->KOPYADETAY.FieldByName("DTKDVDAHIL").SetAsBoolean(true);
  // The divisor would be 1 + (-100 / 100) = 0. The refused row is still in insert state afterwards
  // and has to be cancelled.
  EXPECT_ANY_THROW(dm->KOPYADETAY.Post());
  dm->KOPYADETAY.Cancel();
}

TEST_F(TransactionLinesTest, TotalsAreSummedPerAddendInTenThousandthsWithTiesToEven) {
  // Both switches are set before the first line: one lets the line posts recompute the invoice
  // totals, the other passes the grand total on to the amount field.
  dm->SetFaturaToplamToTutar(true);
  dm->EnableFaturaToplam();
  // 0.03125 lies exactly between two ten-thousandths: each addend goes to 0.0312.
  Line({0.03125, 1, 0, 0, false});
  Line({0.03125, 1, 0, 0, false});
  // 0.03125 is 312.5 ten-thousandths, and the tie goes to the even 312. Two lines give 624, where
  // rounding the sum 0.0625 would give 625.
  EXPECT_DOUBLE_EQ(Islem("FATURAARATOPLAM"), 0.0624);
  EXPECT_DOUBLE_EQ(Islem("FATURAGENELTOPLAM"), 0.0624);
  EXPECT_DOUBLE_EQ(Islem("BORC"), 0.06);
  // 0.1 + 0.2 summed in ten-thousandths is 0.3 exactly.
  Line({0.1, 1, 0, 0, false});
  Line({0.2, 1, 0, 0, false});
  // The exact comparison is intended. Added as doubles, 0.1 + 0.2 gives 0.30000000000000004, while
  // whole ten-thousandths give 624 + 1000 + 2000 = 3624.
  EXPECT_EQ(Islem("FATURANETTOPLAM"), 0.3624);
  // A total of x.xx5 goes away from zero into the amount.
  Line({0.0026, 1, 0, 0, false});
  // 3624 + 26 = 3650 ten-thousandths, that is 0.365. The step to two decimals rounds the half away
  // from zero, unlike the addends, which go to the even neighbour, so the amount becomes 0.37.
  EXPECT_DOUBLE_EQ(Islem("FATURAGENELTOPLAM"), 0.365);
  EXPECT_DOUBLE_EQ(Islem("BORC"), 0.37);
  EXPECT_EQ(dm->ISLEM.State(), tavrix::TDataSetState::dsInsert);  // the row being entered is not posted
}

TEST_F(TransactionLinesTest, WithTotalsOffNothingIsRecomputedUntilAskedAndAPurchaseBooksItsCredit) {
  // Kind 3 books its total on ALACAK. The 7 put into BORC beforehand shows that the other side is
  // left untouched.
  dm->ISLEM.FieldByName("ISTUR").SetAsInteger(3);
  dm->ISLEM.FieldByName("BORC").SetAsFloat(7);
  dm->SetFaturaToplamToTutar(true);
  Line({118, 2, 18, 10, true});
  EXPECT_EQ(Islem("FATURAGENELTOPLAM"), 0);
  dm->EnableFaturaToplam();
  // The line was posted while the totals were off, so its 212.4 reaches the invoice only through
  // this call, which sums the lines already in the table.
  dm->UpdateFaturaToplam(dm->KOPYADETAY);
  EXPECT_DOUBLE_EQ(Islem("FATURAGENELTOPLAM"), 212.4);
  EXPECT_DOUBLE_EQ(Islem("FATURAKDVTUTARI"), 32.4);
  EXPECT_DOUBLE_EQ(Islem("ALACAK"), 212.4);
  EXPECT_EQ(Islem("BORC"), 7);
  // Without the switch the amount stays as entered.
  dm->SetFaturaToplamToTutar(false);
  Line({10, 1, 0, 0, false});
  // The totals still follow the new line, 212.4 + 10 = 222.4, while ALACAK keeps the 212.4 written
  // before the switch was turned off.
  EXPECT_DOUBLE_EQ(Islem("FATURAGENELTOPLAM"), 222.4);
  EXPECT_DOUBLE_EQ(Islem("ALACAK"), 212.4);
  // The lines keep their position.
  dm->KOPYADETAY.First();
  // Summing has to walk through the lines. The cursor must come back to the first one, price 118,
  // and not stay on the last, price 10.
  dm->UpdateFaturaToplam(dm->KOPYADETAY);
  EXPECT_DOUBLE_EQ(Kopya("DTFIYAT"), 118);
}

// KdvHesapla answers the number of different rates, 6 here, even though only five fit. Slots are
// filled from the lowest rate upwards, so 20 is the one left out. The two lines at 8% share a
// slot: 100 + 50 = 150 base and 12 VAT.
TEST_F(TransactionLinesTest, SixVatRatesFillFiveSlotsInAscendingOrder) {
  const double rates[] = {20, 1, 8, 18, 10, 0};
  for (double rate : rates) Line({100, 1, rate, 0, false});
  Line({50, 1, 8, 0, false});
  // With -1 the summary is taken from the lines in KOPYADETAY; with an ISNO it is taken from the
  // stored lines of that transaction.
  EXPECT_EQ(dm->KdvHesapla(-1, true, false), 6);
  dm->RAPORPAR.First();
  const double expected_rates[] = {0, 1, 8, 10, 18};
  const double bases[] = {100, 100, 150, 100, 100};
  for (int n = 1; n <= 5; ++n) {
    const std::string s = std::to_string(n);
    EXPECT_EQ(dm->RAPORPAR.FieldByName("KDVORANI" + s).AsFloat(), expected_rates[n - 1]) << n;
    EXPECT_DOUBLE_EQ(dm->RAPORPAR.FieldByName("KDVMATRAHI" + s).AsFloat(), bases[n - 1]) << n;
    EXPECT_DOUBLE_EQ(dm->RAPORPAR.FieldByName("KDVTUTARI" + s).AsFloat(), bases[n - 1] * expected_rates[n - 1] / 100)
        << n;
  }
  // The query's own text is back: the stored lines of a saved transaction.
  dm->ISLEM.Cancel();
  const int32_t code = AddCard("Ali");
  // In ascending order slot 1 holds 8% and slot 2 holds 18%, with a base of 100 + 5 = 105.
  const int32_t isno = SaveInvoice(1, code, {{100, 1, 18, 0, false}, {100, 2, 8, 0, false}, {5, 1, 18, 0, false}});
  bool shown = false;
  // The window callback receives the open query, one row for each rate. The query must be closed
  // again by the time KdvHesapla returns.
  dm->KdvDokumWindow = [&](tavrix::TTavrixQuery& query) {
    shown = true;
    EXPECT_EQ(query.RecordCount(), 2);
  };
  EXPECT_EQ(dm->KdvHesapla(isno, true, true), 2);
  EXPECT_TRUE(shown);
  EXPECT_DOUBLE_EQ(dm->RAPORPAR.FieldByName("KDVMATRAHI2").AsFloat(), 105);
  // Slot 3 held 8% from the earlier run, so this checks that slots the new summary does not use
  // are cleared.
  EXPECT_EQ(dm->RAPORPAR.FieldByName("KDVORANI3").AsFloat(), 0);
  EXPECT_FALSE(dm->KDVQUERY.Active());
  // A failing query answers 0 and keeps the text.
  dm->KOPYADETAY.Close();
  // Without the memory table the query on the entered lines cannot run. The call for the stored
  // invoice after it works only if the failed call put the query's own text back.
  dm->KOPYADETAY.DeleteTable();
  EXPECT_EQ(dm->KdvHesapla(-1, true, false), 0);
  EXPECT_EQ(dm->KdvHesapla(isno, false, false), 2);
}

// The third argument of ClearDetay picks the question: -1 for plain clearing, a positive number
// for that many new records about to be added, 0 for records coming from a file. The last argument
// false clears without asking. The answer is the number of lines deleted.
TEST_F(TransactionLinesTest, ClearingLinesAsksAsTheCountSaysAndRecomputesOnce) {
  dm->EnableFaturaToplam();
  Line({10, 1, 0, 0, false});
  EXPECT_EQ(dm->ClearDetay(dm->KOPYADETAY, 1, -1, true), 1);  // a single line goes without a question
  EXPECT_TRUE(script.Messages().empty());
  for (int i = 0; i < 3; ++i) Line({10, 1, 0, 0, false});
  // After a refusal the three lines must still be there, since the next call, answered with E,
  // deletes exactly 3.
  script.PressKey('H');
  EXPECT_EQ(dm->ClearDetay(dm->KOPYADETAY, 1, -1, true), 0);
  EXPECT_EQ(U(script.Messages().back().Caption), "ONAYLAYINIZ");
  EXPECT_EQ(U(script.Messages().back().Text),
            "Detay tablosundaki 3 adet kayıt silinecek ve detay tablosu boşaltılacak.\r\rOnaylıyor musunuz?");
  script.PressKey('E');
  EXPECT_EQ(dm->ClearDetay(dm->KOPYADETAY, 1, 5, true), 3);
  EXPECT_EQ(U(script.Messages().back().Caption), "MEVCUT KAYITLAR");
  EXPECT_EQ(U(script.Messages().back().Text),
            "SATIŞ işleminde mevcut detay kayıtları var.\r\rSeçilen yeni 5 kayıt eklenmeden önce, mevcut "
            "kayıtlar silinsin mi?");
  EXPECT_EQ(Islem("FATURAGENELTOPLAM"), 0);  // recomputed after each delete while totals are on
  for (int i = 0; i < 2; ++i) Line({10, 1, 0, 0, false});
  script.PressKey('E');
  EXPECT_EQ(dm->ClearDetay(dm->KOPYADETAY, 1, 0, true), 2);
  EXPECT_NE(U(script.Messages().back().Text).find("Dosyadan kayıt ekleme işlemi öncesinde"), std::string::npos);
  for (int i = 0; i < 2; ++i) Line({10, 1, 0, 0, false});
  // No key is scripted for this call, because two lines would otherwise bring up the question.
  EXPECT_EQ(dm->ClearDetay(dm->KOPYADETAY, 1, -1, false), 2);
  EXPECT_EQ(Islem("FATURAGENELTOPLAM"), 0);
  // Clearing must leave the totals switched on, or later line posts would no longer reach the
  // invoice.
  EXPECT_TRUE(dm->LineTotalsOn);
  EXPECT_TRUE(script.AllAnswersUsed());
}

// The DTNO values stay in their places and the other values change rows, so the order by number is
// kept. Direction 1 is up and 2 is down.
TEST_F(TransactionLinesTest, MovingALineSwapsItWithItsNeighbourAndKeepsTheNumbers) {
  tavrix::TTavrixTable& lines = dm->KOPYADETAY;
  for (double price : {1.0, 2.0, 3.0}) {
    Line({price, 1, 0, 0, false});
    lines.Edit();
    lines.FieldByName("DTNO").SetAsInteger(static_cast<int32_t>(price) * 10);
    lines.Post();
  }
  // The walk leaves the cursor at the end of the table, so the cursor has to be placed again
  // before the next move, and anything about the current row must be read before calling it.
  const auto prices = [&] {
    std::vector<std::pair<int, double>> rows;
    for (lines.First(); !lines.Eof(); lines.Next())
      rows.emplace_back(lines.FieldByName("DTNO").AsInteger(), lines.FieldByName("DTFIYAT").AsFloat());
    return rows;
  };
  const auto before = prices();
  lines.First();
  dm->MoveDetayLine(lines, 1);  // the first line up: nothing
  lines.Last();
  dm->MoveDetayLine(lines, 2);  // the last line down: nothing
  EXPECT_EQ(prices(), before);
  lines.First();
  lines.Next();
  // From the middle row, number 20 with price 2, the line goes down: price 2 lands on number 30
  // and price 3 comes up to number 20.
  dm->MoveDetayLine(lines, 2);
  EXPECT_EQ(lines.FieldByName("DTFIYAT").AsFloat(), 2);  // on the neighbour, which holds the moved line
  EXPECT_EQ(lines.FieldByName("DTNO").AsInteger(), 30);
  EXPECT_EQ(prices(), (std::vector<std::pair<int, double>>{{10, 1}, {20, 3}, {30, 2}}));
  lines.First();
  // The first row now goes down past its neighbour: price 1 moves to number 20 and price 3 to
  // number 10.
  dm->MoveDetayLine(lines, 2);
  EXPECT_EQ(prices(), (std::vector<std::pair<int, double>>{{10, 3}, {20, 1}, {30, 2}}));
}

TEST_F(TransactionLinesTest, RecordValuesRoundTripAndTheCopyListsFollowTheFields) {
  Line({12.5, 3, 8, 5, true});
  // The values are taken from the first line and put into the second, which has to be in edit
  // state to receive them and is posted afterwards.
  const tavrix::TVariant values = dm->SaveRecordValues(dm->KOPYADETAY);
  Line({1, 1, 0, 0, false});
  dm->KOPYADETAY.Edit();
  dm->RestoreRecordValues(dm->KOPYADETAY, values);
  dm->KOPYADETAY.Post();
  EXPECT_EQ(Kopya("DTFIYAT"), 12.5);
  EXPECT_TRUE(dm->KOPYADETAY.FieldByName("DTKDVDAHIL").AsBoolean());

  const TCopyFieldLists& lists = dm->CopyFieldLists();
  EXPECT_EQ(lists.Detay.rfind("ISNO,STKOD,STOZELKOD,STADI,", 0), 0u) << lists.Detay;
  // The plain list leaves out the row's own key. The save steps insert with it, and the keyed list
  // serves when DTNO has to be kept.
  EXPECT_EQ(lists.DetayWithKey, "DTNO," + lists.Detay);
  EXPECT_EQ(lists.Detay.find(' '), std::string::npos);
  EXPECT_EQ(lists.Taksit.rfind("ISLEMNO,TARIHI,", 0), 0u);
  EXPECT_EQ(lists.TaksitWithKey, "KAYITNO," + lists.Taksit);
  EXPECT_EQ(lists.IslemWithKey, "ISNO," + lists.Islem);
  EXPECT_EQ(lists.Islem.find("KDVORANI1"), std::string::npos);
  // 69 commas mean 70 fields. Adding or removing a copied field of ISLEM changes this number.
  EXPECT_EQ(std::count(lists.Islem.begin(), lists.Islem.end(), ','), 69);
}

TEST_F(TransactionLinesTest, UnitPricesShowTheCompanysDecimals) {
  EXPECT_EQ(MoneyDisplayFormat(2, false), ",0.00;-,0.00");
  EXPECT_EQ(MoneyDisplayFormat(3, true), "#,0.000;-#,0.000");
  Line({1234.5678, 1, 0, 0, false});
  // The decimals reach fields of the open line table at once, and also those of STOK, which is
  // opened only afterwards.
  dm->ApplyParaDecimals(3);
  EXPECT_EQ(dm->KOPYADETAY.FieldByName("DTFIYAT").DisplayText(), "1,234.568");
  dm->STOK.Open();  // opened afterwards
  auto* price = dynamic_cast<tavrix::TNumericField*>(dm->STOK.FindField("STFIYATSATIS"));
  ASSERT_NE(price, nullptr);
  EXPECT_EQ(price->DisplayFormat(), ",0.000;-,0.000");
}

TEST_F(TransactionLinesTest, AProductOffersPurchaseOrSalePricesByKind) {
  tavrix::TTavrixTable& stok = dm->STOK;
  stok.Open();
  stok.Append();
  stok.FieldByName("STADI").SetAsString("KALEM");
  stok.FieldByName("STFIYATALIS").SetAsFloat(4.5);
  stok.FieldByName("STFIYATSATIS").SetAsFloat(7.25);
  stok.FieldByName("STKDV").SetAsFloat(18);
  stok.FieldByName("STALISISK").SetAsFloat(5);
  stok.FieldByName("STALISISKVAR").SetAsBoolean(true);
  stok.FieldByName("STSATISISK").SetAsFloat(3);
  stok.Post();
  TStokFiyatRec purchase, sale;
  StokFiyatSec(3, stok, purchase);
  StokFiyatSec(1, stok, sale);
  EXPECT_TRUE(purchase.Bulundu);
  // Scaled holds whole ten-thousandths: 4.5 * 10000 = 45000.
  EXPECT_EQ(purchase.Fiyat.Scaled, 45000);
  EXPECT_EQ(purchase.IskontoOrani, 5);
  EXPECT_EQ(sale.Fiyat.Scaled, 72500);
  EXPECT_EQ(sale.IskontoOrani, 0);  // the sale discount is switched off (a rate of 0 switches it off on post)
  EXPECT_EQ(sale.KdvOrani, 18);
}

}  // namespace
}  // namespace pirlev

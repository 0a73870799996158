// Transaction rows and account balances: the balance statement's text, the state words, the
// card rules (titles, full address, defaults), the derived fields of a transaction with its
// payment dates, copying an account into a transaction, the document numbers, and the balance
// check with its correction (never from a failed query).
#include <gtest/gtest.h>

#include "app/core/program_clock.h"

#include <string>

#include "app/core/account_balances.h"
#include "app/core/memory_tables.h"
#include "app/core/program_settings.h"
#include "app/core/table_layout_builder.h"
#include "app/core/tests/transaction_test_helpers.h"
#include "app/core/transaction_kinds.h"
#include "app/core/transaction_records.h"

namespace pirlev {
namespace {

using testing::Day;
using testing::U;
using testing::W;

// Joins the statement into one text with a newline after each row, the last included, so a
// comparison also catches a missing or extra row. U brings the program's text into the form of the
// literals in this file.
std::string Lines(const tavrix::TStringList& sql) {
  std::string text;
  for (int i = 0; i < sql.Count(); ++i) text += U(sql[i]) + "\n";
  return text;
}

// Compares the statement text exactly, because the signs and brackets decide whether an amount is
// added or taken off.
TEST(BalanceStatement, TheNineLinesOfASaleAnEditAReversalAndNothingAtRest) {
  TIslemTutarRec sale;
  sale.CrKod = 17;
  // Amounts are held in ten-thousandths: 12345000 / 10000 = 1234.5, which is the figure expected
  // in the statement.
  sale.Borc = tavrix::TCurrency::FromScaled(12345000);
  sale.Bakiye = sale.Borc;
  sale.Degisti = true;
  tavrix::TStringList sql;
  AddCariBakiyeUpdateSql(sql, sale);
  EXPECT_EQ(Lines(sql),
            "UPDATE CARI\nSET BORC=BORC+(1234.5),\nALACAK=ALACAK+(0),\nBAKIYE=BAKIYE+(1234.5),\n"
            "TOPLAMBORC=TOPLAMBORC+(1234.5),\nTOPLAMALACAK=TOPLAMALACAK+(0),\nTOPLAMBAKIYE=TOPLAMBAKIYE+(1234.5),\n"
            "CARIDURUMU=IF(ABS(TOPLAMBAKIYE)<0.01 THEN 'NÖTR' ELSE IF(TOPLAMBAKIYE>0 THEN 'BORÇLU' ELSE "
            "'ALACAKLI'))\nWHERE KOD=17;\n");
  TIslemTutarRec edit;
  edit.CrKod = 3;
  edit.Borc = tavrix::TCurrency::FromWhole(-20);
  edit.Bakiye = edit.Borc;
  edit.Degisti = true;
  sql.Clear();
  AddCariBakiyeUpdateSql(sql, edit);
  EXPECT_EQ(U(sql[1]), "SET BORC=BORC+(-20),");
  // Ters turns the operator and leaves the amount alone: BORC+(-20) becomes BORC-(-20), which adds
  // the 20 back. The brackets matter, since two minus signs side by side would start a comment in
  // SQL.
  edit.Ters = true;
  sql.Clear();
  AddCariBakiyeUpdateSql(sql, edit);
  EXPECT_EQ(U(sql[1]), "SET BORC=BORC-(-20),");
  TIslemTutarRec rest;
  // Borc is 5 but Degisti is left unset, and that flag decides: no row is added even though there
  // is an amount.
  rest.Borc = tavrix::TCurrency::FromWhole(5);
  sql.Clear();
  AddCariBakiyeUpdateSql(sql, rest);
  EXPECT_EQ(sql.Count(), 0);
}

TEST(BalanceStatement, StateWords) {
  // The limit is one cent and belongs to the outer states: 0.004 and -0.009 count as settled,
  // while exactly 0.01 and -0.01 already give a debtor and a creditor. The statement tested above
  // uses the same limit, ABS(TOPLAMBAKIYE)<0.01.
  const std::pair<double, const char*> cases[] = {
      {0.004, "NÖTR"}, {-0.009, "NÖTR"}, {0, "NÖTR"}, {0.01, "BORÇLU"}, {-0.01, "ALACAKLI"}, {250, "BORÇLU"}};
  for (const auto& [balance, word] : cases) EXPECT_EQ(U(CariDurumuStr(balance)), word) << balance;
}

struct AccountBalancesTest : testing::TransactionTest {};

// Append fills the defaults and Post derives the titles, address, balances and state word, so the
// test reads the first group before posting and the second after.
TEST_F(AccountBalancesTest, ACardKeepsItsBalancesTitlesAndFullAddress) {
  // This default lives in the settings and not in the card, so it is emptied again at the end of
  // the test.
  AyarRec().CariDefIl = W("İZMİR");
  tavrix::TTavrixTable& cari = dm->CARI;
  cari.Append();
  EXPECT_EQ(cari.FieldByName("ADRESKIME").AsInteger(), 3);
  EXPECT_EQ(cari.FieldByName("ADRESNO").AsInteger(), 2);
  EXPECT_EQ(cari.FieldByName("FUNVANKODU").AsInteger(), 3);
  EXPECT_EQ(U(cari.FieldByName("ILI").AsString()), "İZMİR");
  cari.FieldByName("UNVAN").SetAsString("Ali");
  // The two trailing blanks must be gone before the titles are joined, giving "ABC Ltd(Ali)" and
  // not "ABC Ltd  (Ali)".
  cari.FieldByName("FIRMA").SetAsString("ABC Ltd  ");
  cari.FieldByName("ADRES2").SetAsString("Kordon 5");
  // Blanks count as empty here: TAMADRES below gets no line for this field.
  cari.FieldByName("PKODU").SetAsString("   ");
  cari.FieldByName("ULKE").SetAsString(W("TÜRKİYE"));
  cari.FieldByName("ADRESTEULKE").SetAsBoolean(true);
  // The opening balance is 100.1 - 0.2 = 99.9. The totals add the movements to the opening
  // amounts: debit 100.1 + 0.1 = 100.2, credit 0.2, balance 100. The checks allow no tolerance, so
  // the results must be the nearest doubles to these decimals, without a remainder from binary
  // arithmetic.
  cari.FieldByName("ACILISBORC").SetAsFloat(100.1);
  cari.FieldByName("ACILISALACAK").SetAsFloat(0.2);
  cari.FieldByName("BORC").SetAsFloat(0.1);
  cari.Post();
  EXPECT_EQ(cari.FieldByName("FATURAUNVANI").AsString(), "ABC Ltd(Ali)");
  EXPECT_EQ(cari.FieldByName("ETIKETUNVANI").AsString(), "ABC Ltd(Ali)");
  // The street comes from ADRES2 because ADRESNO defaulted to 2, and the country line is there
  // because ADRESTEULKE was set. Each line ends with a line break, the last one too.
  EXPECT_EQ(U(cari.FieldByName("TAMADRES").AsString()), "Kordon 5\r\nİZMİR\r\nTÜRKİYE\r\n");
  EXPECT_EQ(cari.FieldByName("ACILISBAKIYE").AsFloat(), 99.9);
  EXPECT_EQ(cari.FieldByName("TOPLAMBORC").AsFloat(), 100.2);
  EXPECT_EQ(cari.FieldByName("TOPLAMBAKIYE").AsFloat(), 100);
  EXPECT_EQ(U(cari.FieldByName("CARIDURUMU").AsString()), "BORÇLU");
  EXPECT_TRUE(dm->CariChanged);
  // An address number that names no field refuses the post.
  cari.Edit();
  cari.FieldByName("ADRESNO").SetAsInteger(3);
  EXPECT_ANY_THROW(cari.Post());
  cari.Cancel();
  // A phone-book entry has its own defaults.
  dm->TELEFON.Open();
  dm->TELEFON.Append();
  EXPECT_EQ(dm->TELEFON.FieldByName("ADRESKIME").AsInteger(), 1);
  EXPECT_EQ(dm->TELEFON.FieldByName("FUNVANKODU").AsInteger(), 1);
  dm->TELEFON.Cancel();
  AyarRec().CariDefIl.clear();
}

// Post rewrites fields that do not fit the transaction's kind, and GetIslemTutar then tells what
// an edit would add to the account's balances.
TEST_F(AccountBalancesTest, ATransactionDerivesItsTextsAndClearsAnUnpaidChequesOtherSide) {
  tavrix::TTavrixTable& islem = dm->ISLEM;
  islem.Append();
  EXPECT_EQ(islem.FieldByName("ISTARIH").AsDateTime(), Day(2026, 3, 14));
  // Kind 10 with state 2 keeps its credit of 500. The debit of 40 and the payment type 3 entered
  // below do not belong to it, and Post sets both to 0.
  islem.FieldByName("ISTUR").SetAsInteger(10);
  islem.FieldByName("DURUMKODU").SetAsInteger(2);
  islem.FieldByName("BORC").SetAsFloat(40);
  islem.FieldByName("ALACAK").SetAsFloat(500);
  islem.FieldByName("ODEMETURU").SetAsInteger(3);
  islem.Post();
  EXPECT_EQ(islem.FieldByName("BORC").AsFloat(), 0);
  EXPECT_EQ(islem.FieldByName("ALACAK").AsFloat(), 500);
  EXPECT_EQ(islem.FieldByName("ODEMETURU").AsInteger(), 0);
  EXPECT_EQ(islem.FieldByName("CARITURU").AsInteger(), 2);
  EXPECT_EQ(U(islem.FieldByName("ISTURSTR").AsString()), "MÜŞTERİ ÇEKİ");
  islem.Append();
  islem.FieldByName("ISTUR").SetAsInteger(5);
  // The linked transaction changes the wording: kind 5 alone is called "TAHSİLAT", and with this
  // field set to 1 it becomes "TAKSİT TAHSİLATI".
  islem.FieldByName("BAGLIISLEMKODU").SetAsInteger(1);
  islem.Post();
  EXPECT_EQ(U(islem.FieldByName("ISTURSTR").AsString()), "TAKSİT TAHSİLATI");
  EXPECT_EQ(islem.FieldByName("DURUMKODU").AsInteger(), 1);
  EXPECT_EQ(U(islem.FieldByName("DURUMSTR").AsString()), "KAYDEDİLDİ");
  EXPECT_EQ(islem.FieldByName("BUTCETURU").AsInteger(), 1);
  // An edit of the date only books nothing.
  islem.Edit();
  islem.FieldByName("ISTARIH").SetAsDateTime(Day(2026, 3, 1));
  TIslemTutarRec change;
  // Called while the row is still in edit, so the result is the difference between the edited and
  // the stored amounts. A new date alone leaves Degisti false, which means no balance statement is
  // needed.
  GetIslemTutar(islem, change);
  EXPECT_EQ(change.Durum, kTutarFark);
  EXPECT_FALSE(change.Degisti);
  islem.FieldByName("ALACAK").SetAsFloat(80);
  GetIslemTutar(islem, change);
  EXPECT_TRUE(change.Degisti);
  // The credit rises from 0 to 80, in ten-thousandths 800000. The balance is debit minus credit,
  // so it moves by the same amount downwards.
  EXPECT_EQ(change.Alacak.Scaled, 800000);
  EXPECT_EQ(change.Bakiye.Scaled, -800000);
  islem.Cancel();
}

// ISLEM holds every transaction and CARIISLEM the ones of the current card. A post through either
// must show in the other.
TEST_F(AccountBalancesTest, TheTwoViewsOfTheTransactionsFollowEachOther) {
  const int32_t code = AddCard("Ali");
  AddCard("Veli");
  // CARIISLEM follows the card on which CARI stands, so CARI is placed on the first card before
  // the view is opened.
  ASSERT_TRUE(dm->CARI.Locate("KOD", tavrix::TVariant(code), 0));
  dm->CARIISLEM.Open();
  EXPECT_TRUE(dm->CARIISLEM.IsEmpty());
  const int32_t first = SavePayment(5, code, 10);
  // The second card has the next code, so this payment goes to another account and must stay out
  // of the view.
  SavePayment(5, code + 1, 20);
  const int32_t third = SavePayment(6, code, 30);
  EXPECT_EQ(dm->CARIISLEM.RecordCount(), 2);  // only the account's own, refreshed by the posts
  EXPECT_EQ(dm->CARIISLEM.FieldByName("ISNO").AsInteger(), third);
  ASSERT_TRUE(dm->CARIISLEM.Locate("ISNO", tavrix::TVariant(first), 0));
  dm->CARIISLEM.Edit();
  dm->CARIISLEM.FieldByName("ACIKLAMA").SetAsString("DUZELTME");
  dm->CARIISLEM.Post();
  ASSERT_TRUE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(first), 0));
  EXPECT_EQ(dm->ISLEM.FieldByName("ACIKLAMA").AsString(), "DUZELTME");
  EXPECT_EQ(U(dm->CARIISLEM.FieldByName("ISTURSTR").AsString()), "TAHSİLAT");
}

// A day of the month that the month lacks is pulled back to its last day, and every date below
// depends on this or on plain counting of days.
TEST_F(AccountBalancesTest, CardAndPosPaymentDatesAtMonthEnds) {
  dm->BHESAP.Open();
  dm->BHESAP.Append();
  dm->BHESAP.FieldByName("KOD").SetAsInteger(4);
  dm->BHESAP.FieldByName("POSVADE").SetAsInteger(30);
  dm->BHESAP.Post();
  dm->BHESAP.Close();
  dm->KKART.Open();
  dm->KKART.Append();
  dm->KKART.FieldByName("NO").SetAsInteger(2);
  dm->KKART.FieldByName("ODEMEGUNU").SetAsInteger(31);
  dm->KKART.FieldByName("HKESIMGUNU").SetAsInteger(30);
  dm->KKART.FieldByName("SONRAKIAY").SetAsBoolean(true);
  dm->KKART.Post();
  // The cut-off day is 30: February 2026 gives the 28th, and the leap year 2028 gives the 29th.
  EXPECT_EQ(dm->GetKKartKesimTarihi(Day(2026, 2, 10)), Day(2026, 2, 28));
  EXPECT_EQ(dm->GetKKartKesimTarihi(Day(2028, 2, 10)), Day(2028, 2, 29));
  // SONRAKIAY moves the payment into the following month, so 5 December 2026 with payment day 31
  // gives 31 January 2027, year included.
  EXPECT_EQ(dm->GetKKartOdemeTarihi(Day(2026, 12, 5)), Day(2027, 1, 31));
  dm->KKART.Close();
  // The card list shows both dates for today, computed, never stored.
  {
    // The replaced clock holds until the end of this block. The added 0.5 makes it noon, so the
    // computed dates must drop the time of day to equal whole days.
    TProgramClockScope clock([this] { return Day(2026, 2, 10) + 0.5; });
    dm->KKART.Open();
    EXPECT_EQ(dm->KKART.FieldByName("CKESIMTARIHI").AsDateTime(), Day(2026, 2, 28));
    EXPECT_EQ(dm->KKART.FieldByName("CODEMETARIHI").AsDateTime(), Day(2026, 3, 31));
    EXPECT_EQ(U(dm->KKART.FieldByName("CODEMETARIHI").DisplayLabel()), "Son Ödeme Tarihi");
    dm->KKART.Edit();
    // Without the next-month rule the payment falls in February itself, so day 31 becomes the
    // 28th. The computed field has to follow the post without the table being reopened.
    dm->KKART.FieldByName("SONRAKIAY").SetAsBoolean(false);
    dm->KKART.Post();
    EXPECT_EQ(dm->KKART.FieldByName("CODEMETARIHI").AsDateTime(), Day(2026, 2, 28));
    // The flag is put back because the payment by card 2 further down expects its date in the
    // following month.
    dm->KKART.Edit();
    dm->KKART.FieldByName("SONRAKIAY").SetAsBoolean(true);
    dm->KKART.Post();
    dm->KKART.Close();
    // A separate table component on the same session sees the columns as stored, without what the
    // data module adds to its own KKART.
    tavrix::TTavrixTable stored;
    stored.SetSessionName(dm->DBSession.SessionName());
    stored.SetDatabaseName(kPeriodDatabaseName);
    stored.SetTableName("KKART");
    stored.Open();
    EXPECT_EQ(stored.FieldCount(), 11);
    EXPECT_EQ(stored.FindField("CKESIMTARIHI"), nullptr);
    stored.Close();
  }

  tavrix::TTavrixTable& islem = dm->ISLEM;
  islem.Append();
  islem.FieldByName("ISTUR").SetAsInteger(5);  // a collection by card through POS account 4
  islem.FieldByName("ISTARIH").SetAsDateTime(Day(2026, 3, 10));
  islem.FieldByName("ODEMETURU").SetAsInteger(2);
  islem.FieldByName("POSKODU").SetAsInteger(4);
  islem.Post();
  // 10 March plus the account's 30 days: 21 days reach 31 March and 9 more give 9 April.
  EXPECT_EQ(islem.FieldByName("POSVADETARIHI").AsDateTime(), Day(2026, 4, 9));
  EXPECT_EQ(U(islem.FieldByName("ODEMETURUSTR").AsString()), "KREDİ KARTI");
  // BHESAP was closed before the post, and looking up the account's days must leave it closed.
  EXPECT_FALSE(dm->BHESAP.Active());
  islem.Edit();
  // Payment type 1 uses no card, so Post clears both the account number and the date left from the
  // card payment.
  islem.FieldByName("ODEMETURU").SetAsInteger(1);
  islem.Post();
  EXPECT_EQ(islem.FieldByName("POSKODU").AsInteger(), 0);
  EXPECT_TRUE(islem.FieldByName("POSVADETARIHI").IsNull());
  islem.Append();
  islem.FieldByName("ISTUR").SetAsInteger(6);  // a payment by credit card 2
  islem.FieldByName("ISTARIH").SetAsDateTime(Day(2026, 1, 15));
  islem.FieldByName("ODEMETURU").SetAsInteger(2);
  // For kind 6 this number picks a row of KKART and not of BHESAP. 15 January with payment day 31
  // in the following month gives 28 February.
  islem.FieldByName("POSKODU").SetAsInteger(2);
  islem.Post();
  EXPECT_EQ(islem.FieldByName("POSVADETARIHI").AsDateTime(), Day(2026, 2, 28));
  // Budget rows share the rule with their own date field.
  dm->BUTCE.Open();
  dm->BUTCE.Append();
  dm->BUTCE.FieldByName("TARIH").SetAsDateTime(Day(2026, 3, 10));
  dm->BUTCE.FieldByName("ODEMETURU").SetAsInteger(2);
  dm->BUTCE.FieldByName("POSKODU").SetAsInteger(4);
  dm->BUTCE.Post();
  EXPECT_EQ(dm->BUTCE.FieldByName("POSVADETARIHI").AsDateTime(), Day(2026, 4, 9));
  EXPECT_EQ(U(dm->BUTCE.FieldByName("ISTURSTR").AsString()), "GELİR");
}

// An account is copied into a transaction whole or not at all. It is named by code, by title, or
// by the selection window.
TEST_F(AccountBalancesTest, CopyingAnAccountNeedsACodeOrATitleAndKeepsTheWholeText) {
  AddCard("Birinci");
  dm->CARI.Append();
  dm->CARI.FieldByName("UNVAN").SetAsString("O'Brien");
  dm->CARI.FieldByName("FIRMA").SetAsString(std::string(50, 'F'));
  dm->CARI.FieldByName("OZELKOD").SetAsString("OZEL-KOD-1234567890");
  dm->CARI.FieldByName("ADRES1").SetAsString("Birinci adres");
  dm->CARI.FieldByName("VADE").SetAsInteger(30);
  dm->CARI.Post();
  const std::string long_title = dm->CARI.FieldByName("FATURAUNVANI").AsString();
  // The 50 letters of the firm plus "(O'Brien)" with 9 characters make 59, which is longer than
  // the 50 characters of the narrow table used at the end.
  EXPECT_EQ(long_title.size(), 59u);

  tavrix::TTavrixTable& islem = dm->ISLEM;
  islem.Append();
  islem.FieldByName("ISTUR").SetAsInteger(12);
  // Code 0 with no title names no account: the call returns false and leaves the row's account
  // fields untouched.
  EXPECT_FALSE(FillIslemCariBilgi(*dm, islem, 1, 0, false));
  EXPECT_EQ(islem.FieldByName("CRKOD").AsInteger(), 0);
  EXPECT_TRUE(islem.FieldByName("CRUNVAN").IsNull());
  // A title with a quote is found by its title, not taken as SQL.
  EXPECT_TRUE(FillIslemCariBilgi(*dm, islem, 1, 0, false, "O'Brien"));
  EXPECT_EQ(islem.FieldByName("CRKOD").AsInteger(), 2);
  EXPECT_EQ(islem.FieldByName("CRFATURAUNVANI").AsString(), long_title);
  EXPECT_EQ(islem.FieldByName("CROZELKOD").AsString(), "OZEL-KOD-1234567890");
  EXPECT_EQ(islem.FieldByName("CRADRES").AsString(), "Birinci adres");
  // The due date is the new transaction's default date, 14 March 2026, plus the 30 days in the
  // card's VADE.
  EXPECT_EQ(islem.FieldByName("VADETARIHI").AsDateTime(), Day(2026, 3, 14) + 30);
  EXPECT_EQ(islem.FieldByName("SENETBORCLU").AsString(), "O'Brien");
  // The text is compared as a title and matches none. The refusal also leaves the account copied
  // before in place, as the next check shows.
  EXPECT_FALSE(FillIslemCariBilgi(*dm, islem, 1, 0, false, "x' OR '1'='1"));
  EXPECT_EQ(U(GetCariUnvanOfIslem(*dm, islem)), "O'Brien");
  islem.Cancel();

  // This variable goes in as the current account and comes back as the chosen one, so each step
  // below starts from the result of the step before.
  int32_t code = 1;
  islem.Append();
  // The field name may be in lower case and blanks around the code are dropped, whereas "2a" below
  // is refused outright and not read as 2.
  const TCariLookupText typed_code{"kod", " 2 "};
  EXPECT_TRUE(SetIslemCari(*dm, islem, 1, code, &typed_code));
  EXPECT_EQ(code, 2);
  const TCariLookupText not_a_code{"KOD", "2a"};
  EXPECT_FALSE(SetIslemCari(*dm, islem, 1, code, &not_a_code));
  const TCariLookupText typed_title{"UNVAN", "Birinci"};
  EXPECT_TRUE(SetIslemCari(*dm, islem, 1, code, &typed_title));
  EXPECT_EQ(code, 1);
  // With no typed text the account comes from this window, which is handed the current code, 1
  // after the lookup by title.
  dm->CariSecWindow = [](int32_t current, const std::string&) {
    EXPECT_EQ(current, 1);
    TSecimRec choice;
    choice.Secili = true;
    choice.Kod = 2;
    return choice;
  };
  EXPECT_TRUE(SetIslemCari(*dm, islem, 1, code, nullptr));
  EXPECT_EQ(code, 2);
  islem.Cancel();

  // A transaction table of the old, narrower layout refuses the copy instead of cutting.
  tavrix::TTavrixTable narrow;
  narrow.SetDatabaseName(kMemoryDatabaseName);
  narrow.SetTableName("DARISLEM");
  {
    layout::TLayoutBuilder b;
    // Builds the usual copy table with one difference: CRFATURAUNVANI is cut to 50 characters, so
    // the title of 59 cannot fit.
    for (const TFieldSpec& spec : FieldSpecsOf(DefineKopyaIslemTable))
      b.Field(spec.Name, spec.Type, spec.Name == "CRFATURAUNVANI" ? 50 : spec.Size);
    b.ApplyTo(narrow);
  }
  narrow.CreateTable(ProgramTableOptions(0));
  narrow.Open();
  narrow.Append();
  narrow.FieldByName("ISTUR").SetAsInteger(1);
  // The key is queued before the call because the message opens inside it.
  script.PressEnter();
  EXPECT_FALSE(FillIslemCariBilgi(*dm, narrow, 1, 2, false));
  ASSERT_FALSE(script.Messages().empty());
  EXPECT_EQ(U(script.Messages().back().Caption), "CARİ BİLGİLERİ AKTARILAMADI");
  EXPECT_NE(script.Messages().back().Text.find(long_title), std::string::npos);
  // The title that does fit was not written either, so the refusal leaves no half-copied account.
  EXPECT_TRUE(narrow.FieldByName("CRUNVAN").IsNull());
  narrow.Cancel();
  narrow.Close();
  narrow.DeleteTable();
}

TEST_F(AccountBalancesTest, ATurkishTitleWithQuotesIsFoundAsTyped) {
  AddCard("Birinci");
  const int32_t code = AddCard("Şükrü'nün \"Dükkânı\" ĞİÖÇ");
  tavrix::TTavrixTable& islem = dm->ISLEM;
  islem.Append();
  islem.FieldByName("ISTUR").SetAsInteger(1);
  // Starts at the first card's code, so the later comparison shows that the lookup really changed
  // it.
  int32_t holder = 1;
  const TCariLookupText typed{"Unvan", W("  Şükrü'nün \"Dükkânı\" ĞİÖÇ ")};
  EXPECT_TRUE(SetIslemCari(*dm, islem, 1, holder, &typed));
  EXPECT_EQ(holder, code);
  EXPECT_EQ(U(islem.FieldByName("CRUNVAN").AsString()), "Şükrü'nün \"Dükkânı\" ĞİÖÇ");
  // The card has no firm, so the invoice title is the card's title in brackets with nothing before
  // it.
  EXPECT_EQ(U(islem.FieldByName("CRFATURAUNVANI").AsString()), "(Şükrü'nün \"Dükkânı\" ĞİÖÇ)");
  EXPECT_EQ(U(GetCariUnvanOfIslem(*dm, islem)), "Şükrü'nün \"Dükkânı\" ĞİÖÇ");
  // The first word in lower case finds nothing, although the card's title begins with the same
  // letters in capitals.
  const TCariLookupText other_case{"UNVAN", W("şükrü'nün")};
  EXPECT_FALSE(SetIslemCari(*dm, islem, 1, holder, &other_case));
  islem.Cancel();
}

// FillEkBelgeNo works on the current ISLEM row and fills a number according to the transaction's
// kind, its document code and what is already entered.
TEST_F(AccountBalancesTest, DocumentNumbersComeFromTheTemplatesOnlyForTheFirmsOwnDocuments) {
  InitIslemTurleri();  // the built-in templates
  dm->SABLON.Open();
  tavrix::TTavrixTable& islem = dm->ISLEM;
  islem.Append();
  islem.FieldByName("ISTUR").SetAsInteger(1);
  islem.FieldByName("EKBELGEKODU").SetAsInteger(4);  // dispatch note and invoice
  islem.FieldByName("ISTARIH").SetAsDateTime(Day(2026, 3, 2));
  dm->FillEkBelgeNo(false);
  // The first invoice number from the built-in template; both document dates are taken from the
  // transaction's own date, 2 March.
  EXPECT_EQ(islem.FieldByName("FATURANO").AsString(), "FT000001");
  EXPECT_FALSE(islem.FieldByName("IRSALIYENO").AsString().empty());
  EXPECT_EQ(islem.FieldByName("FATURATARIHI").AsDateTime(), Day(2026, 3, 2));
  EXPECT_EQ(islem.FieldByName("IRSALIYETARIHI").AsDateTime(), Day(2026, 3, 2));
  EXPECT_NE(islem.FieldByName("FATURASAATI").AsDateTime(), 0);
  islem.Cancel();
  islem.Append();
  // With kind 3 the template gives no number and FATURANO stays empty.
  islem.FieldByName("ISTUR").SetAsInteger(3);
  islem.FieldByName("EKBELGEKODU").SetAsInteger(1);
  dm->FillEkBelgeNo(false);
  EXPECT_EQ(islem.FieldByName("FATURANO").AsString(), "");
  islem.FieldByName("ISTUR").SetAsInteger(1);
  // A number entered by hand wins over the template and is only trimmed. Calling again with true
  // keeps it, while IRSALIYENO ends up empty under document code 1.
  islem.FieldByName("FATURANO").SetAsString(" A-17 ");
  islem.FieldByName("IRSALIYENO").SetAsString("X");
  dm->FillEkBelgeNo(false);
  EXPECT_EQ(islem.FieldByName("FATURANO").AsString(), "A-17");
  dm->FillEkBelgeNo(true);
  EXPECT_EQ(islem.FieldByName("FATURANO").AsString(), "A-17");
  EXPECT_EQ(islem.FieldByName("IRSALIYENO").AsString(), "");
  islem.Cancel();
}

// CheckCariBakiye returns whether the check could be made, and rec.Tutarli whether the sums agree,
// so a true return does not mean that the balance is right.
TEST_F(AccountBalancesTest, TheBalanceCheckAgreesWithinACentAndCorrectsOnlyWhatItKnows) {
  const int32_t code = AddCard("Ali", 10, 0);
  // The price contains the tax: 118 x 2 = 236, less 10 percent is 212.4. With the opening debit of
  // 10 and the payment of 100.5 the total balance is 10 + 212.4 - 100.5 = 121.9.
  SaveInvoice(1, code, {{118, 2, 18, 10, true}});
  SavePayment(5, code, 100.5);
  dm->CARI.Refresh();
  ASSERT_TRUE(dm->CARI.Locate("KOD", tavrix::TVariant(code), 0));
  TCariBakiyeKontrolRec rec;
  EXPECT_TRUE(CheckCariBakiye(*dm, false, rec));
  EXPECT_TRUE(rec.Tutarli);
  EXPECT_EQ(rec.HareketBorc, 212.4);
  EXPECT_EQ(rec.HareketAlacak, 100.5);
  EXPECT_EQ(rec.ToplamBakiye, 121.9);
  EXPECT_EQ(U(dm->CARI.FieldByName("CARIDURUMU").AsString()), "BORÇLU");

  // A cent off still agrees; two cents do not, and the correction writes the sums.
  RunScript("UPDATE CARI SET TOPLAMBAKIYE=TOPLAMBAKIYE+0.01 WHERE KOD=" + std::to_string(code), "CARI");
  dm->CARI.Refresh();
  EXPECT_TRUE(CheckCariBakiye(*dm, false, rec));
  EXPECT_TRUE(rec.Tutarli);
  RunScript("UPDATE CARI SET ALACAK=ALACAK-0.02 WHERE KOD=" + std::to_string(code), "CARI");
  dm->CARI.Refresh();
  EXPECT_TRUE(CheckCariBakiye(*dm, false, rec));
  EXPECT_FALSE(rec.Tutarli);
  EXPECT_TRUE(SaveCheckedCariBakiye(*dm, rec));
  EXPECT_EQ(dm->CARI.FieldByName("ALACAK").AsFloat(), 100.5);
  // The correction also removes the cent that was tolerated before: 121.91 goes back to 121.9.
  EXPECT_EQ(dm->CARI.FieldByName("TOPLAMBAKIYE").AsFloat(), 121.9);
  EXPECT_TRUE(CheckCariBakiye(*dm, false, rec));
  EXPECT_TRUE(rec.Tutarli);
  // The record now reports agreement, so there is nothing to correct and the call returns false.
  EXPECT_FALSE(SaveCheckedCariBakiye(*dm, rec));

  // A check whose query fails says so and corrects nothing.
  dm->ISLEM.Close();
  // Without the ISLEM table the query of the next check cannot run.
  dm->ISLEM.DeleteTable();
  script.PressEnter();
  // With true the failure is shown to the user, which is why a key was queued. The result must say
  // both that the query failed and that no agreement was found.
  EXPECT_FALSE(CheckCariBakiye(*dm, true, rec));
  EXPECT_FALSE(rec.SorguTamam);
  EXPECT_FALSE(rec.Tutarli);
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(U(script.Messages()[0].Caption), "YAPILAMADI");
  EXPECT_EQ(U(script.Messages()[0].Text).rfind("Cari kartı için bakiye kontrol sorgusu çalıştırılamadı.\r\rMesaj : ", 0),
            0u);
  EXPECT_FALSE(SaveCheckedCariBakiye(*dm, rec));
  EXPECT_EQ(dm->CARI.FieldByName("BORC").AsFloat(), 212.4);
  // The stored total is still the opening 10 plus 212.4, so the failed check changed nothing.
  EXPECT_EQ(dm->CARI.FieldByName("TOPLAMBORC").AsFloat(), 222.4);
}

}  // namespace
}  // namespace pirlev

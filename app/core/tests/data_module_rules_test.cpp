// The record rules of the data module's tables on real tables: new-record defaults, refused
// posts with their messages (the row left in edit), automatic numbering, trimming of code
// texts and clamping of discounts.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/core/data_module.h"
#include "app/core/program_clock.h"
#include "app/core/program_settings.h"
#include "app/core/scripted_messages.h"
#include "app/core/tests/transaction_test_helpers.h"
#include "engine/dataset/base/component.h"
#include "engine/dataset/dataset_library.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/os/win1254.h"
#include "test_support/temp_folder.h"

namespace pirlev {
namespace {

using tavrix::TDataSetState;
using tavrix::TTavrixTable;

using testing::Day;
using testing::U;
using testing::W;

// Runs the tables' record rules against real tables, built afresh in a temporary folder for each
// test. The constructor starts the dataset library, then creates the general tables under DATA and
// the period tables under DATA/2026; the tests open cursors of dm, append or edit rows, and read
// back what the rules left in them. Message boxes go to script, which answers and records them,
// and the clock stands still, so messages and date defaults can be compared exactly. ExpectRefused
// is the shared check for a post that a rule turns down.
struct RecordRulesTest : ::testing::Test {
  // The members are initialised before this body runs, so the scripted messages and the fixed
  // clock are already in place when dm is created. dm itself waits in a pointer because the
  // library has to be started first.
  RecordRulesTest() {
    tavrix::StartTavrixDatasets();
    dm = std::make_unique<TDm1>();
    const std::string data = temp.Path() + "/DATA/";
    // Creates DATA and DATA/2026 in one call, so the general tables on the next line also find
    // their folder.
    std::filesystem::create_directories(data + "2026");
    dm->CreateGeneralTables(data);
    TDonemDosyaKontrolRec rec;
    // CreateMissingDonemTables takes no folder: it works from the last check, so the check has to
    // come first.
    dm->CheckDonemDosya(data + "2026", rec);
    dm->CreateMissingDonemTables();
  }
  ~RecordRulesTest() override {
    // Released by hand because members are destroyed only after the destructor body, which would
    // be after the library has stopped.
    dm.reset();
    tavrix::StopTavrixDatasets();
  }
  // Posts and expects the rules to refuse it silently after one message, the row still in edit.
  void ExpectRefused(TTavrixTable& table, const std::string& caption) {
    // The answer is queued before the post because the message appears while Post is still
    // running.
    script.PressEnter();
    EXPECT_THROW(table.Post(), tavrix::EAbort);
    // Guards back() on the next line against an empty list. A failed ASSERT leaves only this
    // helper; the calling test goes on.
    ASSERT_FALSE(script.Messages().empty());
    EXPECT_EQ(U(script.Messages().back().Caption), caption);
    // A new row stays in insert and an existing one in edit, so the caller can correct the fields
    // and post again, or must cancel.
    EXPECT_TRUE(table.State() == TDataSetState::dsInsert || table.State() == TDataSetState::dsEdit);
    EXPECT_TRUE(script.AllAnswersUsed());
  }

  // The declaration order matters: scope is built on script, so script comes before it and
  // outlives it, and temp comes first so that the folder is removed last.
  tavrix::testing::TempFolder temp;
  TScriptedMessageService script;
  TMessageServiceScope scope{script};
  // Noon on 14 March 2026. The half day lets the tests tell a default that holds only the date
  // from one that keeps the time as well.
  TProgramClockScope clock{[] { return Day(2026, 3, 14) + 0.5; }};
  std::unique_ptr<TDm1> dm;
};

TEST_F(RecordRulesTest, ANewUserHasEveryRightAndADuplicateNameIsRefused) {
  TTavrixTable& user = dm->USER;
  user.Open();
  user.Append();
  // Picks the fields by type instead of by name, so a Boolean column added to the layout is
  // checked too.
  for (int i = 0; i < user.FieldCount(); ++i) {
    if (user.Fields()[i].DataType() == tavrix::TFieldType::ftBoolean)
      EXPECT_TRUE(user.Fields()[i].AsBoolean()) << user.Fields()[i].FieldName();
  }
  user.FieldByName("NO").SetAsInteger(1);
  user.FieldByName("NAME").SetAsString("ALI");
  user.Post();
  user.Append();
  // The number differs from the first user's, which leaves the repeated name as the reason for the
  // refusal.
  user.FieldByName("NO").SetAsInteger(2);
  user.FieldByName("NAME").SetAsString("ALI");
  ExpectRefused(user, "Kullanıcı Adı Geçersiz");
  EXPECT_EQ(U(script.Messages().back().Text),
            "Girilen kullanıcı adıyla kayıtlı başka bir kullanıcı var\r\rKullanıcı adları tekrarlanamaz.\r\r"
            "Lütfen düzeltiniz.");
  // Corrected, the same row posts.
  user.FieldByName("NAME").SetAsString("VELI");
  // No new Append is needed, since the refused row is still in insert. The count of 2 shows that
  // it was stored once.
  user.Post();
  EXPECT_EQ(user.RecordCount(), 2);
}

TEST_F(RecordRulesTest, ReportsAreNumberedAndOrderedAfterTheLastOne) {
  TTavrixTable& rapor = dm->RAPOR;
  rapor.Open();
  // On the second pass the expected values come from the row posted on the first: number 2, name
  // RAPOR2 and order 2.
  for (int n = 1; n <= 2; ++n) {
    rapor.Append();
    EXPECT_EQ(rapor.FieldByName("RAPORNO").AsInteger(), n);
    EXPECT_EQ(rapor.FieldByName("ADI").AsString(), "RAPOR" + std::to_string(n));
    EXPECT_EQ(rapor.FieldByName("SIRA").AsInteger(), n);
    EXPECT_TRUE(rapor.FieldByName("DEFKULLAN").AsBoolean());
    EXPECT_TRUE(rapor.FieldByName("USERDEFINED").AsBoolean());
    rapor.Post();
  }
  // The test never sets this flag itself; the table's own events raised it while the reports were
  // added.
  EXPECT_TRUE(dm->RaporChanged);
  EXPECT_EQ(rapor.GetLastAutoIncValue(), 2);
}

TEST_F(RecordRulesTest, RatesStartAtTheDefaultsAndAZeroRateIsRefusedOnTheRateListOnly) {
  TTavrixTable& doviz = dm->DOVIZ;
  doviz.Open();
  doviz.Append();
  // The default is the bare date, although the clock stands at noon.
  EXPECT_EQ(doviz.FieldByName("TARIH").AsDateTime(), Day(2026, 3, 14));
  const std::pair<const char*, double> defaults[] = {{"DALIS", 26}, {"DSATIS", 26}, {"EALIS", 28},
                                                     {"ESATIS", 28}, {"PALIS", 33}, {"PSATIS", 33}};
  for (const auto& [name, value] : defaults) EXPECT_EQ(doviz.FieldByName(name).AsFloat(), value) << name;
  // One rate is broken at a time and then restored, so each refusal is down to the rate named in
  // the trace.
  for (const auto& [name, value] : defaults) {
    SCOPED_TRACE(name);
    // The second letter tells the two kinds apart: DSATIS, ESATIS and PSATIS get -1, while DALIS,
    // EALIS and PALIS get 0. Both negative and zero rates are thus covered.
    doviz.FieldByName(name).SetAsFloat(name[1] == 'S' ? -1 : 0);
    ExpectRefused(doviz, "KURLARDA HATA VAR");
    doviz.FieldByName(name).SetAsFloat(value);
  }
  // After six refusals the row was still never written, so cancelling it leaves the table empty.
  doviz.Cancel();
  EXPECT_EQ(doviz.RecordCount(), 0);
  // The main window's cursor on today's row is not checked.
  dm->DOVIZBUGUN.Open();
  dm->DOVIZBUGUN.Append();
  // The same zero that the list cursor refused above is accepted through this cursor.
  dm->DOVIZBUGUN.FieldByName("EALIS").SetAsFloat(0);
  dm->DOVIZBUGUN.Post();
  EXPECT_EQ(doviz.RecordCount(), 1);  // refreshed by the other cursor's post
}

TEST_F(RecordRulesTest, TheCompanyVatRateKeepsThreeDecimals) {
  dm->AYAR.Open();
  dm->AYAR.Append();
  dm->AYAR.FieldByName("UNVAN").SetAsString("FIRMA");
  dm->AYAR.FieldByName("KDVORANI").SetAsFloat(18.12345);
  dm->AYAR.Post();
  EXPECT_DOUBLE_EQ(dm->AYAR.FieldByName("KDVORANI").AsFloat(), 18.123);
  dm->AYAR.Edit();
  // The value rounds up to 8.0; cutting it off after three decimals would give 7.999. This pass
  // also shows that the rule applies to an edited row and not just to a new one.
  dm->AYAR.FieldByName("KDVORANI").SetAsFloat(7.9995);
  dm->AYAR.Post();
  EXPECT_DOUBLE_EQ(dm->AYAR.FieldByName("KDVORANI").AsFloat(), 8.0);
}

TEST_F(RecordRulesTest, ABudgetRecordStartsAsACashIncomeOfTheUser) {
  // GlobalRec is shared by the whole program, so the user number is saved here and put back before
  // the test ends.
  const int32_t saved_user = GlobalRec().UserNo;
  GlobalRec().UserNo = 7;
  TTavrixTable& butce = dm->BUTCE;
  butce.Open();
  butce.Append();
  EXPECT_EQ(butce.FieldByName("TARIH").AsDateTime(), Day(2026, 3, 14));
  EXPECT_EQ(butce.FieldByName("ODEMETURU").AsInteger(), 1);
  EXPECT_EQ(butce.FieldByName("GELIR").AsFloat(), 0);
  EXPECT_EQ(butce.FieldByName("GIDER").AsFloat(), 0);
  EXPECT_EQ(butce.FieldByName("ISTUR").AsInteger(), 80);
  EXPECT_FALSE(butce.FieldByName("KILITLI").AsBoolean());
  EXPECT_EQ(butce.FieldByName("KULLANICI").AsInteger(), 7);
  // Can be restored before the post because KULLANICI was already filled at Append.
  GlobalRec().UserNo = saved_user;
  butce.Post();
  // The text is derived from ISTUR during the post: 80 gives GELİR and 81 gives GİDER.
  EXPECT_EQ(U(butce.FieldByName("ISTURSTR").AsString()), "GELİR");
  butce.Edit();
  butce.FieldByName("ISTUR").SetAsInteger(81);
  butce.Post();
  EXPECT_EQ(U(butce.FieldByName("ISTURSTR").AsString()), "GİDER");
  butce.Edit();
  // 5 is neither of the two budget types, so the post leaves the text from the previous one
  // standing.
  butce.FieldByName("ISTUR").SetAsInteger(5);
  butce.Post();
  EXPECT_EQ(U(butce.FieldByName("ISTURSTR").AsString()), "GİDER");
}

TEST_F(RecordRulesTest, ATaskIsDoneAtOneHundredPercentAndKeepsItsEntryTime) {
  TTavrixTable& gorev = dm->GOREV;
  gorev.Open();
  gorev.Append();
  EXPECT_EQ(gorev.FieldByName("GOREVKODU").AsInteger(), 1);
  EXPECT_EQ(gorev.FieldByName("PERCENT").AsInteger(), 0);
  EXPECT_FALSE(gorev.FieldByName("BITTI").AsBoolean());
  gorev.FieldByName("PERCENT").SetAsInteger(100);
  gorev.Post();
  // Post derives BITTI from PERCENT in both directions: 100 sets it here, and lowering the value
  // to 90 further down clears it again.
  EXPECT_TRUE(gorev.FieldByName("BITTI").AsBoolean());
  EXPECT_EQ(gorev.FieldByName("KAYITTARIHI").AsDateTime(), Day(2026, 3, 14) + 0.5);
  {
    // Moves the clock to 1 April for this block only. If the entry time were stamped at every
    // post, the check after the block would find the April date.
    TProgramClockScope later([] { return Day(2026, 4, 1); });
    gorev.Edit();
    gorev.FieldByName("PERCENT").SetAsInteger(90);
    gorev.Post();
  }
  EXPECT_FALSE(gorev.FieldByName("BITTI").AsBoolean());
  EXPECT_EQ(gorev.FieldByName("KAYITTARIHI").AsDateTime(), Day(2026, 3, 14) + 0.5);
  // The first task holds number 1, so 2 is proposed. Cancelling drops the row without storing it.
  gorev.Append();
  EXPECT_EQ(gorev.FieldByName("GOREVKODU").AsInteger(), 2);
  gorev.Cancel();
}

TEST_F(RecordRulesTest, ANewProductTakesTheSingleGroupUnitAndCompanyVatAndClampsDiscounts) {
  // Gives each list exactly one row, the condition for proposing it on a new product. The lists
  // are closed again, so the product rule cannot depend on a cursor the caller left open.
  for (auto* list : {&dm->SGURUP, &dm->BIRIM}) {
    list->Open();
    list->Append();
    list->FieldByName("ADI").SetAsString(list == &dm->SGURUP ? "GIDA" : "ADET");
    list->Post();
    list->Close();
  }
  dm->AYAR.Open();
  dm->AYAR.Append();
  dm->AYAR.FieldByName("UNVAN").SetAsString("FIRMA");
  dm->AYAR.FieldByName("KDVORANI").SetAsFloat(8);
  dm->AYAR.Post();

  TTavrixTable& stok = dm->STOK;
  stok.Open();
  stok.Append();
  EXPECT_EQ(stok.FieldByName("STGURUP").AsString(), "GIDA");
  EXPECT_EQ(stok.FieldByName("STBIRIM").AsString(), "ADET");
  EXPECT_EQ(stok.FieldByName("STKDV").AsFloat(), 8);
  EXPECT_EQ(stok.FieldByName("STBARKODTURU").AsInteger(), 0);
  EXPECT_EQ(stok.FieldByName("STKDVDAHIL").AsString(), "F");
  stok.FieldByName("STADI").SetAsString("UN");
  stok.FieldByName("STALISISKVAR").SetAsBoolean(true);
  // A negative discount becomes 0, and with nothing left to deduct the post also clears
  // STALISISKVAR. The sales discount of 12.34567 is only rounded to 12.346 and keeps its flag.
  stok.FieldByName("STALISISK").SetAsFloat(-5);
  stok.FieldByName("STSATISISKVAR").SetAsBoolean(true);
  stok.FieldByName("STSATISISK").SetAsFloat(12.34567);
  stok.Post();
  // The test never sets a code; it was assigned during the post.
  EXPECT_EQ(stok.FieldByName("STKOD").AsInteger(), 1);
  EXPECT_EQ(stok.FieldByName("STALISISK").AsFloat(), 0);
  EXPECT_FALSE(stok.FieldByName("STALISISKVAR").AsBoolean());
  EXPECT_DOUBLE_EQ(stok.FieldByName("STSATISISK").AsFloat(), 12.346);
  EXPECT_TRUE(stok.FieldByName("STSATISISKVAR").AsBoolean());

  // With two groups nothing is proposed.
  dm->SGURUP.Open();
  // With TEMIZLIK beside GIDA there is no single group to propose, so the field of the next new
  // product stays null instead of taking the first group.
  dm->SGURUP.Append();
  dm->SGURUP.FieldByName("ADI").SetAsString("TEMIZLIK");
  dm->SGURUP.Post();
  stok.Append();
  EXPECT_TRUE(stok.FieldByName("STGURUP").IsNull());
  stok.Cancel();
}

// Two users begin a report or a task at the same time: both are proposed the same number, and
// the one who posts second gets the next free number instead of a key violation for good.
TEST_F(RecordRulesTest, ANumberTakenByAnotherUserMeanwhileIsProposedAgain) {
  dm->USER.Open();  // the general database
  for (auto [table, key] : {std::pair{&dm->RAPOR, "RAPORNO"}, std::pair{&dm->GOREV, "GOREVKODU"}}) {
    SCOPED_TRACE(key);
    // Plays the second user: another cursor on the same table and session, given the same
    // new-record and before-post rules as the module's own.
    TTavrixTable other;
    other.SetDatabaseName(table->DatabaseName());
    other.SetSessionName(dm->DBSession.SessionName());
    other.SetTableName(table->TableName());
    other.OnNewRecord = table->OnNewRecord;
    other.BeforePost = table->BeforePost;
    table->Open();
    other.Open();
    // Both rows are begun before either is posted, so each cursor sees an empty table and proposes
    // 1.
    table->Append();
    other.Append();
    EXPECT_EQ(table->FieldByName(key).AsInteger(), 1);
    EXPECT_EQ(other.FieldByName(key).AsInteger(), 1);
    // The other user takes number 1. The module's row still carries 1 when its own post starts and
    // is moved to 2.
    other.Post();
    table->Post();
    EXPECT_EQ(table->FieldByName(key).AsInteger(), 2);
    EXPECT_EQ(table->RecordCount(), 2);
    // The report's name contains its number, so it has to move along from RAPOR1 to RAPOR2.
    if (table == &dm->RAPOR) EXPECT_EQ(table->FieldByName("ADI").AsString(), "RAPOR2");
    other.Close();
    // A number the caller sets itself (a delivered report put back under its own number) stays.
    ASSERT_TRUE(table->Locate(key, tavrix::TVariant(1), 0));
    // Frees number 1 while the row numbered 2 stays, so the caller can claim a number below the
    // highest one in use.
    table->Delete();
    table->Append();
    table->FieldByName(key).SetAsInteger(1);
    table->Post();
    EXPECT_EQ(table->FieldByName(key).AsInteger(), 1);
    table->Close();
  }
}

// Product codes have no index to refuse a repeated one: a product another user saves between the
// code being chosen and the row being written still leaves the two products with two codes.
TEST_F(RecordRulesTest, TwoProductsSavedAtOnceGetTwoCodes) {
  TTavrixTable& stok = dm->STOK;
  TTavrixTable other;
  other.SetDatabaseName(kPeriodDatabaseName);
  other.SetSessionName(dm->DBSession.SessionName());
  other.SetTableName("STOK");
  other.OnNewRecord = stok.OnNewRecord;
  // A copy of the real rule, so that the replacement below can run it first and then add the
  // competing post.
  const auto rule = stok.BeforePost;
  // Runs between the choice of the code and the writing of the row: the rule handles SEKER while
  // the table is still empty, then UN is posted completely, and only afterwards is SEKER written.
  other.BeforePost = [&rule, &stok](tavrix::TDataSet& dataset) {
    rule(dataset);
    stok.Post();  // the other user's product lands now
  };
  stok.Open();
  other.Open();
  // Must come before other.Post, since the nested stok.Post needs a row in insert.
  stok.Append();
  stok.FieldByName("STADI").SetAsString("UN");
  other.Append();
  other.FieldByName("STADI").SetAsString("SEKER");
  other.Post();
  // UN gets 1 because its nested post finishes first, although the post of SEKER began earlier;
  // SEKER then ends up with 2.
  EXPECT_EQ(stok.FieldByName("STKOD").AsInteger(), 1);
  EXPECT_EQ(other.FieldByName("STKOD").AsInteger(), 2);
  EXPECT_EQ(stok.GetLastAutoIncValue(), 2);
  other.Close();
}

// An appointment saved without a resource belongs to the general agenda (resource 0).
TEST_F(RecordRulesTest, AnAppointmentWithoutAResourceIsOnTheGeneralAgenda) {
  TTavrixTable& pirlev = dm->PIRLEV;
  pirlev.Open();
  pirlev.Append();
  pirlev.FieldByName("ParentID").SetAsInteger(0);
  pirlev.FieldByName("Caption").SetAsString("TOPLANTI");
  pirlev.Post();
  // Closing and reopening makes the checks read the stored row and not the values left in the
  // cursor.
  pirlev.Close();
  pirlev.Open();
  // Null is tested on its own because reading 0 as an integer would not by itself prove that a
  // zero was stored.
  EXPECT_FALSE(pirlev.FieldByName("ResourceID").IsNull());
  EXPECT_EQ(pirlev.FieldByName("ResourceID").AsInteger(), 0);
}

TEST_F(RecordRulesTest, ABankAccountOrCardNumberedZeroGetsTheEnginesNextNumber) {
  for (auto [table, key] : {std::pair{&dm->BHESAP, "KOD"}, std::pair{&dm->KKART, "NO"}}) {
    SCOPED_TRACE(key);
    table->Open();
    for (int n = 1; n <= 2; ++n) {
      table->Append();
      if (table == &dm->BHESAP) {
        EXPECT_FALSE(table->FieldByName("POSVARMI").AsBoolean());
        EXPECT_FALSE(table->FieldByName("CEKVARMI").AsBoolean());
      } else {
        EXPECT_FALSE(table->FieldByName("SONRAKIAY").AsBoolean());
      }
      // A zero stands for no number chosen: the post replaces it with 1 for the first row and 2
      // for the second.
      table->FieldByName(key).SetAsInteger(0);
      table->Post();
      EXPECT_EQ(table->FieldByName(key).AsInteger(), n);
    }
  }
}

TEST_F(RecordRulesTest, CodeListsTrimTheirNamesAndRefuseBlankAndRepeatedOnes) {
  struct TCase {
    // Caption is the field name as the messages quote it. Unique tells whether a repeated name is
    // refused; BIRIM and SGURUP accept one.
    TTavrixTable* Table;
    const char* Caption;
    bool Unique;
  };
  const TCase cases[] = {
      {&dm->VILAYET, "İl-İlçe Adı", true}, {&dm->ULKE, "Ülke Adı", true},       {&dm->CGURUP, "ADI", true},
      {&dm->TGURUP, "Kategori Adı", true}, {&dm->ISGURUP, "ADI", true},          {&dm->BGURUP, "Bütçe Gurubu", true},
      {&dm->BANKA, "Banka Adı", true},     {&dm->BIRIM, "Birim Adı", false},     {&dm->SGURUP, "Ürün Gurubu", false},
  };
  for (const TCase& c : cases) {
    TTavrixTable& table = *c.Table;
    SCOPED_TRACE(table.TableName());
    table.Open();
    table.Append();
    // Spaces in front and a space and a tab behind must go, while the Turkish capital letter has
    // to survive the trimming.
    table.FieldByName("ADI").SetAsString(W("  İzmir \t"));
    table.Post();
    EXPECT_EQ(U(table.FieldByName("ADI").AsString()), "İzmir");

    table.Append();
    // A name made only of spaces counts as empty.
    table.FieldByName("ADI").SetAsString("   ");
    ExpectRefused(table, "ALAN BOŞ BIRAKILAMAZ");
    EXPECT_EQ(U(script.Messages().back().Text),
              std::string(c.Caption) + " Alanı Boş Bırakılamaz.\r\rLütfen değer giriniz veya İptal düğmesine basınız.");

    // Corrects the row that was just refused. With its trailing space the name equals the stored
    // one only after trimming, so the check for repeats has to use the trimmed text.
    table.FieldByName("ADI").SetAsString(W("İzmir "));
    if (c.Unique) {
      ExpectRefused(table, "KAYIT ZATEN VAR");
      EXPECT_EQ(U(script.Messages().back().Text), "DİKKAT! Girilen " + std::string(c.Caption) +
                                                       " Zaten Kaydedilmiş Durumda !\r\r"
                                                       "Lütfen başka değer giriniz veya İptal Ediniz.");
      // The row is still in insert after the second refusal and has to be dropped before the table
      // is closed.
      table.Cancel();
      EXPECT_EQ(table.RecordCount(), 1);
    } else {
      table.Post();
      EXPECT_EQ(table.RecordCount(), 2);
    }
    table.Close();
  }
}

}  // namespace
}  // namespace pirlev

namespace pirlev {
namespace {

TEST_F(RecordRulesTest, TheAccountsCursorsFollowTheCurrentAccountAndTransaction) {
  TTavrixTable& cari = dm->CARI;
  cari.Open();
  // The accounts receive the numbers 1 and 2 in this order; the transactions below refer to them
  // through CRKOD.
  for (const char* name : {"ALI", "VELI"}) {
    cari.Append();
    cari.FieldByName("UNVAN").SetAsString(name);
    cari.Post();
  }
  EXPECT_TRUE(dm->CariChanged);
  dm->ISLEM.Open();
  // Transactions 1 and 3 of account 1, 2 of account 2, each with one line.
  for (int account : {1, 2, 1}) {
    dm->ISLEM.Append();
    dm->ISLEM.FieldByName("CRKOD").SetAsInteger(account);
    dm->ISLEM.Post();
  }
  dm->DETAY.Open();
  for (int transaction : {1, 2, 3}) {
    // Makes the transaction current before the line is appended, because the new line takes its
    // number from there.
    ASSERT_TRUE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(transaction), 0));
    dm->DETAY.Append();  // the line takes the current transaction's number
    dm->DETAY.FieldByName("STADI").SetAsString("LINE" + std::to_string(transaction));
    dm->DETAY.Post();
  }
  // Moving ISLEM is enough: DETAY follows and shows one of the three lines without being filtered
  // by hand.
  ASSERT_TRUE(dm->ISLEM.Locate("ISNO", tavrix::TVariant(2), 0));
  EXPECT_EQ(dm->DETAY.RecordCount(), 1);
  EXPECT_EQ(dm->DETAY.FieldByName("STADI").AsString(), "LINE2");

  dm->CARIISLEM.Open();
  // Walks CARIISLEM from the start on each call, so the result reflects whichever account cari
  // stands on at that moment.
  auto transactions = [this] {
    std::vector<int32_t> numbers;
    for (dm->CARIISLEM.First(); !dm->CARIISLEM.Eof(); dm->CARIISLEM.Next())
      numbers.push_back(dm->CARIISLEM.FieldByName("ISNO").AsInteger());
    return numbers;
  };
  ASSERT_TRUE(cari.Locate("KOD", tavrix::TVariant(1), 0));
  EXPECT_EQ(transactions(), (std::vector<int32_t>{1, 3}));
  // Only the account cursor moves here, from account 1 to account 2, and the transaction list
  // changes from 1 and 3 to 2.
  cari.Next();
  EXPECT_EQ(transactions(), std::vector<int32_t>{2});
  dm->CARIISLEM.Close();
}

}  // namespace
}  // namespace pirlev

namespace pirlev {
namespace {

// Post errors the layouts cannot produce through a cursor (no unique index the row could break,
// or a row another user changed under a pessimistic lock) still meet their messages.
TEST_F(RecordRulesTest, PostErrorsOfTheEnginesCodesShowTheirMessagesAndAbandonThePost) {
  struct TCase {
    TTavrixTable* Table;
    uint16_t Code;
    const char* Caption;
    const char* Text;
  };
  const TCase cases[] = {
      {&dm->PIRLEV, tavrix::TAVRIX_KEYORRECDELETED, "Kayıt Değişmiş",
       "Bu kayıt başka bir kullanıcı veya session tarafından silinmiş veya değiştirilmiş !"},
      {&dm->TELEFON, tavrix::TAVRIX_KEYVIOL, "KAYIT ZATEN VAR",
       "DİKKAT! Girilen Ad-Soyad ile kayıtlı\rbir rehber kaydı zaten var.\r\rLütfen düzeltiniz."},
      {&dm->STOK, tavrix::TAVRIX_KEYVIOL, "KAYIT ZATEN VAR",
       "DİKKAT! Girilen kodla kayıtlı bir ürün zaten var.\r\rLütfen ürün kodunu değiştiriniz veya boşaltınız."},
      {&dm->BHESAP, tavrix::TAVRIX_KEYVIOL, "KAYIT ZATEN VAR",
       "DİKKAT! Girilen kodla kayıtlı bir hesap zaten var.\r\rLütfen hesap kodunu değiştiriniz veya boşaltınız."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Table->TableName());
    // Stops the test when no handler is assigned, since calling an empty one would throw.
    ASSERT_TRUE(c.Table->OnPostError);
    // Another code passes on untouched.
    tavrix::TDataAction action = tavrix::TDataAction::daFail;
    // The handler is called directly with an engine error. For a code it does not know, it must
    // leave the action at daFail and show nothing.
    c.Table->OnPostError(*c.Table, tavrix::ETavrixEngineError(tavrix::TAVRIX_RECLOCKFAILED, {}, "locked"), action);
    EXPECT_EQ(action, tavrix::TDataAction::daFail);
    EXPECT_TRUE(script.Messages().empty());

    script.PressEnter();
    c.Table->OnPostError(*c.Table, tavrix::ETavrixEngineError(c.Code, {}, "engine"), action);
    // The same variable still held daFail from the first call, so daAbort can only come from the
    // handler's second call.
    EXPECT_EQ(action, tavrix::TDataAction::daAbort);
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(U(script.Messages()[0].Caption), c.Caption);
    EXPECT_EQ(U(script.Messages()[0].Text), c.Text);
    EXPECT_EQ(script.Messages()[0].Icon, TMessageIcon::Warning);
    // Empties the recorded messages for the next case, which expects none at first and then
    // exactly one. Assigning into the same object keeps scope attached to it.
    script = TScriptedMessageService();
  }
}

}  // namespace
}  // namespace pirlev

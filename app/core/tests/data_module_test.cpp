// The data module's databases: creating a period folder and the general folder from the table
// layouts, with their creation parameters, and the period-table existence check.
#include "app/core/data_module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "app/core/general_tables.h"
#include "app/core/program_settings.h"
#include "engine/dataset/base/field_classes.h"
#include "engine/dataset/dataset_library.h"
#include "engine/os/win1254.h"
#include "test_support/temp_folder.h"

namespace pirlev {
namespace {

// Checks how the data module creates, inspects, opens and closes its databases, in a temporary
// folder for each test. The constructor makes dm without any tables. A test passes a period folder
// to CheckDonemDosya, which notes the tables that exist, and CreateMissingDonemTables then works
// from that last check; the general folder has its own pair of calls. Later tests cover the
// session shared by databases and cursors, and DataModuleCreate, which disconnects the databases,
// resets the start state and calls the hooks.
struct DataModuleTest : ::testing::Test {
  DataModuleTest() {
    tavrix::StartTavrixDatasets();
    dm = std::make_unique<TDm1>();
  }
  ~DataModuleTest() override {
    // dm goes first because its tables and databases belong to the library that is stopped on the
    // next line.
    dm.reset();
    tavrix::StopTavrixDatasets();
  }
  // Returns the period folder with its closing slash. Creating a folder that already exists does
  // no harm, so a test may call this before every check.
  std::string Period() {
    const std::string folder = temp.Path() + "/DATA/2026/";
    std::filesystem::create_directories(folder);
    return folder;
  }
  // Declared before dm, so the folder outlives the module that has files in it.
  tavrix::testing::TempFolder temp;
  std::unique_ptr<TDm1> dm;
};

TEST_F(DataModuleTest, ThePeriodListHasTheTwentyThreeTablesInOrder) {
  const char* const names[] = {"AYAR",    "PIRLEV", "TELEFON", "CARI",   "ISLEM",  "BUTCE", "GUNLUK", "CGURUP",
                               "TGURUP",  "ISGURUP", "VILAYET", "ULKE",  "SABLON", "BGURUP", "BANKA", "BHESAP",
                               "KKART",   "GOREV",  "STOK",    "BIRIM",  "SGURUP", "DETAY", "TAKSIT"};
  // VeriDosya counts from 1 and the array from 0, hence names[i - 1].
  for (int i = 1; i <= kPeriodTableCount; ++i) {
    const TVeriDosyaRec& entry = dm->VeriDosya(i);
    EXPECT_EQ(entry.Table->TableName(), names[i - 1]);
    EXPECT_TRUE(entry.Listed);
    // Only AYAR, PIRLEV and SABLON, at places 1, 2 and 13, are marked to be kept open.
    EXPECT_EQ(entry.KeepOpen, i == 1 || i == 2 || i == 13) << names[i - 1];
    // ISLEM is at 1: its account copies CROZELKOD and CRFATURAUNVANI were widened.
    EXPECT_EQ(entry.Version, i == 1 ? 15 : (i == 2 || i == 5) ? 1 : 0) << names[i - 1];
  }
  // Place 11 is VILAYET and place 21 is SGURUP; their captions are stored in Windows-1254 and
  // converted for the comparison.
  EXPECT_EQ(tavrix::Win1254ToUtf8(dm->VeriDosya(11).Caption), "İL-İlçe tanımları");
  EXPECT_EQ(tavrix::Win1254ToUtf8(dm->VeriDosya(21).Caption), "Ürün/Hizmet Gurupları");
}

TEST_F(DataModuleTest, AMissingFolderCountsEveryTableMissing) {
  TDonemDosyaKontrolRec rec;
  // Until a period is chosen both databases point at the working folder's DATA.
  EXPECT_EQ(dm->DB1.Directory(), "./DATA");
  EXPECT_EQ(dm->DBGENEL.Directory(), "./DATA");
  dm->CheckDonemDosya(temp.Path() + "/DATA/2031", rec);
  EXPECT_FALSE(rec.FolderExists);
  EXPECT_EQ(rec.Missing, 23);
  // The folder was passed without a closing slash and is kept with one.
  EXPECT_EQ(rec.Folder, temp.Path() + "/DATA/2031/");
  // A check that finds no folder leaves the period database pointing where it was before.
  EXPECT_EQ(dm->DB1.Directory(), "./DATA");
}

TEST_F(DataModuleTest, ANewPeriodHoldsAllTablesWithTheirParameters) {
  TDonemDosyaKontrolRec rec;
  dm->CheckDonemDosya(Period(), rec);
  ASSERT_TRUE(rec.FolderExists);
  EXPECT_EQ(rec.Missing, 23);
  EXPECT_EQ(dm->CreateMissingDonemTables(), 23);
  // A fresh check confirms from the disk that nothing is missing and brings the Exists flags read
  // below up to date.
  dm->CheckDonemDosya(Period(), rec);
  EXPECT_EQ(rec.Missing, 0);
  for (TVeriDosyaRec& entry : dm->VeriDosyaListesi()) {
    tavrix::TTavrixTable& table = *entry.Table;
    SCOPED_TRACE(table.TableName());
    EXPECT_TRUE(entry.Exists);
    EXPECT_EQ(table.GetLocaleID(), 1055);
    EXPECT_EQ(table.GetIndexPageSize(), 4096);
    EXPECT_EQ(table.GetBlobBlockSize(), 512);
    EXPECT_EQ(table.GetUserMajorVersion(), 1);
    // The minor version comes from the table's list entry, so AYAR carries 15 and CARI 0.
    EXPECT_EQ(table.GetUserMinorVersion(), entry.Version);
    EXPECT_FALSE(table.GetEncrypted());
    table.Open();
    EXPECT_GT(table.FieldCount(), 0);
    table.Close();
  }
}

TEST_F(DataModuleTest, TheCheckCountsTheTablesATestDeletes) {
  TDonemDosyaKontrolRec rec;
  dm->CheckDonemDosya(Period(), rec);
  dm->CreateMissingDonemTables();
  // Three tables from different places in the list, its first entry among them, so the count
  // cannot depend on a run of neighbours.
  dm->GOREV.DeleteTable();
  dm->DETAY.DeleteTable();
  dm->AYAR.DeleteTable();
  dm->CheckDonemDosya(Period(), rec);
  EXPECT_EQ(rec.Missing, 3);
  // A set puts the names in alphabetical order, which makes the comparison independent of the list
  // order.
  std::set<std::string> missing;
  for (const TVeriDosyaRec& entry : dm->VeriDosyaListesi())
    if (!entry.Exists) missing.insert(entry.Table->TableName());
  EXPECT_EQ(missing, (std::set<std::string>{"AYAR", "DETAY", "GOREV"}));
  // Only the missing ones are made again; the others keep their rows.
  dm->SABLON.Open();
  // This row is a marker: it would be gone if the next creation rebuilt tables that already exist.
  dm->SABLON.Append();
  dm->SABLON.FieldByName("SBNO").SetAsInteger(4);
  dm->SABLON.Post();
  dm->SABLON.Close();
  // Works from the check made before the marker row was added, which found three tables missing.
  EXPECT_EQ(dm->CreateMissingDonemTables(), 3);
  dm->CheckDonemDosya(Period(), rec);
  EXPECT_EQ(rec.Missing, 0);
  dm->SABLON.Open();
  EXPECT_EQ(dm->SABLON.RecordCount(), 1);
}

TEST_F(DataModuleTest, TheGeneralFolderHoldsItsTables) {
  const std::string folder = temp.Path() + "/DATA/";
  std::filesystem::create_directories(folder);
  // With false, TBSUZGEC is left out: four tables are made, and its absence is not reported as
  // missing.
  EXPECT_EQ(dm->CreateGeneralTables(folder, false), 4);
  EXPECT_TRUE(dm->MissingGeneralTables().empty());
  EXPECT_FALSE(dm->TBSUZGEC.Exists());
  // The second call finds four tables in place and adds just the fifth.
  EXPECT_EQ(dm->CreateGeneralTables(folder), 1);
  for (tavrix::TTavrixTable* table : {&dm->USER, &dm->DONEM, &dm->RAPOR, &dm->DOVIZ, &dm->TBSUZGEC}) {
    SCOPED_TRACE(table->TableName());
    EXPECT_EQ(table->GetLocaleID(), 1055);
    EXPECT_EQ(table->GetUserMajorVersion(), 1);
    EXPECT_EQ(table->GetUserMinorVersion(), 0);
  }
  dm->DOVIZ.DeleteTable();
  EXPECT_EQ(dm->MissingGeneralTables(), std::vector<std::string>{"DOVIZ"});
  dm->USER.Open();
  int rights = 0;
  // Counts the Boolean columns in the table itself. A new right changes this total, and
  // UserRightFields has to grow with it.
  for (int i = 0; i < dm->USER.FieldCount(); ++i)
    rights += dm->USER.Fields()[i].DataType() == tavrix::TFieldType::ftBoolean ? 1 : 0;
  EXPECT_EQ(rights, 46);  // 44 rights, YONETICI and AKTIF
  EXPECT_EQ(UserRightFields().size(), 44u);
}

TEST_F(DataModuleTest, OpenCursorsCarryTheCaptionsAndFormats) {
  TDonemDosyaKontrolRec rec;
  dm->CheckDonemDosya(Period(), rec);
  dm->CreateMissingDonemTables();
  // USER and DOVIZBUGUN among the cases live in the general database, so the period tables alone
  // would not do.
  dm->CreateGeneralTables(temp.Path() + "/DATA/");
  struct TCase {
    tavrix::TTavrixTable* Table;
    const char* Field;
    const char* Caption;
  };
  // Captions belong to a table, not to a field name: OZELKOD reads differently in CARI and
  // TELEFON, and so does ADI in CGURUP and SGURUP. FULLNAME simply shows its own field name.
  const TCase cases[] = {
      {&dm->USER, "NAME", "Kullanıcı Adı"},     {&dm->USER, "FULLNAME", "FULLNAME"},
      {&dm->DOVIZBUGUN, "PSATIS", "GBP Satış"}, {&dm->CARI, "OZELKOD", "Özel Kod"},
      {&dm->TELEFON, "OZELKOD", "ÖzelKod"},     {&dm->TELEFON, "KIMLIKMAHALLE", "Mahalle/Köy"},
      {&dm->ISLEM, "BAGLIISLEMKODU", "BağlıİşlemKodu"}, {&dm->STOK, "STFOTO", "Resim"},
      {&dm->CGURUP, "ADI", "ADI"},              {&dm->SGURUP, "ADI", "Ürün Gurubu"},
  };
  for (const TCase& c : cases) {
    c.Table->Open();
    EXPECT_EQ(tavrix::Win1254ToUtf8(c.Table->FieldByName(c.Field).DisplayLabel()), c.Caption) << c.Field;
    c.Table->Close();
  }
  dm->DOVIZ.Open();
  // A cast to a reference throws when the field has another class, so a changed field type fails
  // the test as well as a changed format.
  EXPECT_EQ(dynamic_cast<tavrix::TNumericField&>(dm->DOVIZ.FieldByName("EALIS")).DisplayFormat(), "0.0000");
  dm->GUNLUK.Open();
  EXPECT_EQ(dynamic_cast<tavrix::TDateTimeField&>(dm->GUNLUK.FieldByName("TARIH")).DisplayFormat(),
            "dd mmmm yyyy ddd");
}

TEST_F(DataModuleTest, ClosingThePeriodClosesItsTables) {
  TDonemDosyaKontrolRec rec;
  dm->CheckDonemDosya(Period(), rec);
  dm->CreateMissingDonemTables();
  dm->AYAR.Open();
  dm->PIRLEV.Open();
  // One call closes both open cursors and disconnects the database; the test closes no table
  // itself.
  dm->CloseDonemDosya();
  EXPECT_FALSE(dm->AYAR.Active());
  EXPECT_FALSE(dm->PIRLEV.Active());
  EXPECT_FALSE(dm->DB1.Connected());
}

TEST_F(DataModuleTest, TheModulesOwnSessionServesEveryDatabaseAndDataset) {
  tavrix::TTavrixSession& session = dm->DBSession;
  EXPECT_EQ(session.SessionName(), "DBSession_1");
  EXPECT_EQ(session.SessionType(), tavrix::TSessionType::stLocal);
  EXPECT_EQ(session.LockProtocol(), tavrix::lpPessimistic);
  EXPECT_EQ(session.LockRetryCount(), 15);
  EXPECT_EQ(session.LockWaitTime(), 100);
  EXPECT_EQ(session.ProgressSteps(), 20);
  EXPECT_EQ(session.RemoteAddress(), "127.0.0.1");
  EXPECT_EQ(session.RemotePort(), 12005);
  EXPECT_EQ(session.RemoteTimeout(), 300);
  EXPECT_FALSE(session.RemotePing());
  EXPECT_FALSE(session.RemoteEncryption());
  // Each database and table has to name this session, or it would work without the lock settings
  // checked above.
  for (tavrix::TTavrixDatabase* database : {&dm->DB1, &dm->DBGENEL})
    EXPECT_EQ(database->SessionName(), "DBSession_1") << database->DatabaseName();
  for (tavrix::TTavrixTable* table : dm->AllTables())
    EXPECT_EQ(table->SessionName(), "DBSession_1") << table->TableName();
  std::unique_ptr<tavrix::TTavrixQuery> query;
  std::unique_ptr<tavrix::TDataSource> source;
  // Queries made on demand must join the same session, and this one has to be writable.
  dm->CreateTempQuery(query, source, false);
  EXPECT_EQ(query->SessionName(), "DBSession_1");
  EXPECT_FALSE(query->ReadOnly());

  // Opening the period database starts that session with its lock settings, not the default one.
  TDonemDosyaKontrolRec rec;
  dm->CheckDonemDosya(Period(), rec);
  dm->CreateMissingDonemTables();
  dm->DB1.Open();
  EXPECT_EQ(dm->DB1.Session(), &session);
  ASSERT_TRUE(session.Active());
  // Reads the values from the running engine session, since the checks above only covered the
  // component's properties. The ASSERT before it makes sure that session exists.
  EXPECT_EQ(session.EngineSession()->LockRetryCount(), 15);
  EXPECT_EQ(session.EngineSession()->LockWaitTime(), 100);
  // The query is given back before the start-up below shuts its session down.
  dm->FreeTempQuery(query, source);
  // The start-up stops it again.
  dm->DataModuleCreate(TClientModeProbe{[](const std::string&) { return false; }, [] { return false; }});
  EXPECT_FALSE(session.Active());
  EXPECT_FALSE(dm->DB1.Connected());
}

TEST_F(DataModuleTest, StartUpReachesTheWidgetsThroughItsHooksInOrder) {
  std::vector<std::string> calls;
  // The hooks capture local variables of this test by reference, so they may be called only while
  // it runs; they are cleared near its end.
  TDataModuleHooks& hooks = dm->Hooks;
  hooks.LocalizeFilterTexts = [&] { calls.push_back("filter"); };
  hooks.LocalizeSchedulerTexts = [&] { calls.push_back("scheduler"); };
  hooks.LocalizePrintingTexts = [&] { calls.push_back("printing"); };
  hooks.SetDetailViewTag = [&](int tag) { calls.push_back("tag " + std::to_string(tag)); };
  TCodeEditors filled;
  hooks.FillCodeEditors = [&](const TCodeEditors& editors) {
    calls.push_back("editors");
    filled = editors;
  };
  hooks.HideDesignerMenuEntries = [&] {
    calls.push_back("designer");
    // A hook that fails must not stop the start-up: the label hook still has to run after this
    // one.
    throw std::runtime_error("no such menu");
  };
  std::string label;
  uint32_t colour = 0;
  hooks.AddSchedulerLabel = [&](const std::string& caption, uint32_t rgb) {
    calls.push_back("label");
    label = caption;
    colour = rgb;
    return 12;
  };
  // Starts from a known value, because GlobalRec keeps what earlier tests left in it.
  GlobalRec().TransactionLabelIndex = 0;
  dm->DataModuleCreate(TClientModeProbe{[](const std::string&) { return false; }, [] { return false; }});
  // Compares the whole sequence, so a hook that is skipped, repeated or moved fails here.
  EXPECT_EQ(calls, (std::vector<std::string>{"filter", "scheduler", "printing", "tag 4", "editors", "designer",
                                             "label"}));
  EXPECT_EQ(tavrix::Win1254ToUtf8(label), "Cari İşlem");
  EXPECT_EQ(colour, (192u << 16) | (220u << 8) | 192u);
  // The stored index is one less than what the hook returned, 11 for 12.
  EXPECT_EQ(GlobalRec().TransactionLabelIndex, 11);

  // The editors, from the tables just built.
  const TCodeEditors& e = dm->CodeEditors;
  // The hook was handed the same entries that the module keeps for itself.
  EXPECT_EQ(filled.IslemTurleriCb, e.IslemTurleriCb);
  EXPECT_EQ(e.RaporKategoriLookup.size(), 57u);
  ASSERT_EQ(e.IslemTurleriCb.size(), 17u);
  EXPECT_EQ(tavrix::Win1254ToUtf8(e.IslemTurleriCb[0].Text), "SATIŞ");
  EXPECT_EQ(tavrix::Win1254ToUtf8(e.IslemTurleriCb[16].Text), "HAKEDİŞ-ALACAK");
  ASSERT_EQ(e.CekSenetTurleriCB.size(), 4u);
  EXPECT_EQ(e.CekSenetTurleriCB.front().Value, 10);
  EXPECT_EQ(tavrix::Win1254ToUtf8(e.CekSenetTurleriCB.back().Text), "KENDİ SENEDİM");
  // Two entries longer than IslemTurleriCb: value 80 stands at index 17 and GİDER closes the list.
  ASSERT_EQ(e.TumIslemTurleriCb.size(), 19u);
  EXPECT_EQ(e.TumIslemTurleriCb[17].Value, 80);
  EXPECT_EQ(tavrix::Win1254ToUtf8(e.TumIslemTurleriCb[18].Text), "GİDER");
  ASSERT_EQ(e.DurumKodlariCB.size(), 8u);
  EXPECT_EQ(tavrix::Win1254ToUtf8(e.DurumKodlariCB[7].Text), "KARŞILIKSIZ");
  ASSERT_EQ(e.EkBelgeKodlariCB.size(), 5u);
  EXPECT_EQ(tavrix::Win1254ToUtf8(e.EkBelgeKodlariCB[4].Text), "İRSALİYE VE FATURA");

  // Without hooks the start-up still builds everything and leaves the label index alone.
  dm->Hooks = {};
  // A start-up with empty hooks must not call them. The index keeps the 11 from the first run, as
  // there is no label hook to supply a new one.
  dm->DataModuleCreate(TClientModeProbe{[](const std::string&) { return false; }, [] { return false; }});
  EXPECT_EQ(GlobalRec().TransactionLabelIndex, 11);
  EXPECT_EQ(dm->CodeEditors.DurumKodlariCB.size(), 8u);
}

}  // namespace
}  // namespace pirlev

namespace pirlev {
namespace {

// A period whose folder is gone: the creation of missing tables writes nothing anywhere (not
// into the folder the period database pointed at before, nor the working folder).
TEST_F(DataModuleTest, NoTablesAreMadeForAPeriodWhoseFolderIsMissing) {
  TDonemDosyaKontrolRec rec;
  dm->CheckDonemDosya(Period(), rec);
  dm->CreateMissingDonemTables();
  // Leaves a gap in the 2026 folder on purpose. If the creation fell back to the previous period,
  // AYAR would reappear there and the last check would count 0 instead of 1.
  dm->AYAR.DeleteTable();
  dm->CheckDonemDosya(temp.Path() + "/DATA/2031", rec);
  ASSERT_FALSE(rec.FolderExists);
  EXPECT_EQ(dm->CreateMissingDonemTables(), 0);
  // The missing period folder must not be created as a side effect either.
  EXPECT_FALSE(std::filesystem::exists(temp.Path() + "/DATA/2031"));
  dm->CheckDonemDosya(Period(), rec);
  EXPECT_EQ(rec.Missing, 1);
}

TEST_F(DataModuleTest, StartUpDisconnectsBothDatabasesAndSetsTheStartState) {
  TDonemDosyaKontrolRec rec;
  dm->CheckDonemDosya(Period(), rec);
  dm->CreateMissingDonemTables();
  dm->DB1.Open();
  std::filesystem::create_directories(temp.Path() + "/GENEL");
  dm->CreateGeneralTables(temp.Path() + "/GENEL");
  dm->DBGENEL.Open();
  // This line and the next set the flags to the opposite of their start values, so the checks
  // below can pass only if the start-up resets them.
  dm->RaporChanged = dm->AccountListShown = dm->LineTotalsOn = true;
  dm->FlushCariAfterPost = dm->PhoneBookShortcutAllowed = false;
  dm->ReminderResources.reset();
  GlobalRec().ClientMode = true;
  // Cleared so that the start-up has to fill in the root again before it can form the two keys
  // checked below.
  GlobalRec().RegRoot.clear();

  // The program folder is a setting for the whole process; the last line of the test sets it again
  // so that later tests do not inherit the temporary path.
  SetProgramDir(temp.Path());
  // The first answer says no for whatever path it is asked about and the second reports a remote
  // session, so client mode can come only from the latter.
  TClientModeProbe probe{[](const std::string&) { return false; }, [] { return true; }};
  dm->DataModuleCreate(probe);
  EXPECT_FALSE(dm->DB1.Connected());
  EXPECT_FALSE(dm->DBGENEL.Connected());
  EXPECT_FALSE(dm->RaporChanged);
  EXPECT_FALSE(dm->AccountListShown);
  EXPECT_FALSE(dm->LineTotalsOn);
  EXPECT_TRUE(dm->LineFlush);
  EXPECT_TRUE(dm->FlushCariAfterPost);
  EXPECT_TRUE(dm->PhoneBookShortcutAllowed);
  // Bit 10 alone is set again after the reset above.
  EXPECT_EQ(dm->ReminderResources, std::bitset<16>(1u << 10));
  // A remote desktop session on a local folder counts as client mode.
  EXPECT_TRUE(GlobalRec().ClientMode);
  EXPECT_TRUE(GlobalRec().RemoteDesktop);
  EXPECT_EQ(GlobalRec().GridKey, "Software\\KELVORA\\PIRLEVPRO\\GridSet");
  EXPECT_EQ(GlobalRec().AyarKey, "Software\\KELVORA\\PIRLEVPRO\\Ayarlar");
  EXPECT_EQ(dm->VeriDosya(13).Table, &dm->SABLON);
  EXPECT_FALSE(dm->DBSession.Active());
  // Only the answer about the remote session changes. Both flags must fall back to false, which
  // shows that each start-up works them out anew instead of keeping the earlier true.
  probe.IsRemoteSession = [] { return false; };
  dm->DataModuleCreate(probe);
  EXPECT_FALSE(GlobalRec().ClientMode);
  EXPECT_FALSE(GlobalRec().RemoteDesktop);
  SetProgramDir("");
}

}  // namespace
}  // namespace pirlev

// Memory tables made ready from their definitions, and emptying tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/core/data_module.h"
#include "app/core/scripted_messages.h"
#include "engine/dataset/dataset_library.h"
#include "engine/os/win1254.h"
#include "test_support/temp_folder.h"

namespace pirlev {
namespace {

// Holds a module and a memory table that has only a name and field definitions, so each test
// decides when the table is made. The library starts before the module is built, and the table is
// closed and the module freed before it stops.
struct MemoryTablesTest : ::testing::Test {
  MemoryTablesTest() {
    tavrix::StartTavrixDatasets();
    dm = std::make_unique<TDm1>();
    scratch.SetDatabaseName("MEMORY");
    scratch.SetTableName("RAPORPAR");
    tavrix::TTavrixFieldDefs fields(nullptr);
    fields.Add(1, "ID", tavrix::TFieldType::ftAutoInc, 0, false);
    fields.Add(2, "METIN", tavrix::TFieldType::ftString, 40, false);
    scratch.SetTableFieldDefs(fields);
  }
  ~MemoryTablesTest() override {
    scratch.Close();
    dm.reset();
    tavrix::StopTavrixDatasets();
  }
  // Needs the table open. Only METIN is written; ID is an auto-increment field and is left to the
  // engine.
  void AddRow(const char* text) {
    scratch.Append();
    scratch.FieldByName("METIN").SetAsString(text);
    scratch.Post();
  }
  tavrix::testing::TempFolder temp;
  TScriptedMessageService script;
  // The scope holds on to the script, so the script is declared first and destroyed after it.
  TMessageServiceScope scope{script};
  std::unique_ptr<TDm1> dm;
  tavrix::TTavrixTable scratch;
};

// The second argument of OpenMemTable empties the table first, and the third adds a blank row if
// no row is left.
TEST_F(MemoryTablesTest, AMemoryTableIsMadeOpenedAndGivenOneBlankRowOnlyWhenEmpty) {
  EXPECT_FALSE(scratch.Exists());
  ASSERT_TRUE(dm->OpenMemTable(scratch, false, true));
  EXPECT_TRUE(scratch.Active());
  EXPECT_EQ(scratch.RecordCount(), 1);
  EXPECT_TRUE(scratch.FieldByName("METIN").IsNull());
  // The fixture sets neither version nor locale, so both values come from OpenMemTable making the
  // table.
  EXPECT_EQ(scratch.GetUserMajorVersion(), 1);
  EXPECT_EQ(scratch.GetLocaleID(), 1055);
  // Open and holding a row: nothing more is added.
  ASSERT_TRUE(dm->OpenMemTable(scratch, false, true));
  EXPECT_EQ(scratch.RecordCount(), 1);
  AddRow("ikinci");
  // Emptied first, then one blank row again.
  ASSERT_TRUE(dm->OpenMemTable(scratch, true, true));
  EXPECT_EQ(scratch.RecordCount(), 1);
  ASSERT_TRUE(dm->OpenMemTable(scratch, true, false));
  EXPECT_EQ(scratch.RecordCount(), 0);
  EXPECT_TRUE(script.Messages().empty());
}

TEST_F(MemoryTablesTest, ATableThatCannotBeMadeIsReportedPlainly) {
  scratch.SetTableFieldDefs(tavrix::TTavrixFieldDefs(nullptr));  // no fields: the engine refuses
  // The answer is queued beforehand because the message is shown inside the call.
  script.PressEnter();
  EXPECT_FALSE(dm->OpenMemTable(scratch, false, false));
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(tavrix::Win1254ToUtf8(script.Messages()[0].Text), "Memory tablosu oluşturulamıyor : tablo=RAPORPAR");
  EXPECT_FALSE(script.Messages()[0].Bold);
  EXPECT_FALSE(scratch.Active());
}

TEST_F(MemoryTablesTest, ClearingEmptiesATableAndLeavesItClosed) {
  // The table has not been made yet, so there is nothing to clear and the answer is false.
  EXPECT_FALSE(dm->ClearTable(scratch));
  ASSERT_TRUE(dm->OpenMemTable(scratch, false, false));
  AddRow("bir");
  AddRow("iki");
  EXPECT_TRUE(dm->ClearTable(scratch));
  EXPECT_FALSE(scratch.Active());
  // Opening again without OpenMemTable shows that the table itself survived and only its rows
  // went.
  scratch.Open();
  EXPECT_EQ(scratch.RecordCount(), 0);
  scratch.Close();

  // A period table another cursor holds open is emptied row by row.
  const std::string folder = temp.Path() + "/2026/";
  std::filesystem::create_directories(folder);
  TDonemDosyaKontrolRec rec;
  dm->CheckDonemDosya(folder, rec);
  dm->CreateMissingDonemTables();
  dm->ULKE.Open();
  for (const char* name : {"TURKIYE", "ALMANYA", "FRANSA"}) {
    dm->ULKE.Append();
    dm->ULKE.FieldByName("ADI").SetAsString(name);
    dm->ULKE.Post();
  }
  // The module's own cursor is closed, so the one opened below is the only one holding the table
  // during ClearTable.
  dm->ULKE.Close();
  tavrix::TTavrixTable other;
  other.SetDatabaseName(kPeriodDatabaseName);
  other.SetSessionName(dm->DBSession.SessionName());
  other.SetTableName("ULKE");
  other.Open();
  EXPECT_TRUE(dm->ClearTable(dm->ULKE));
  EXPECT_FALSE(dm->ULKE.Active());
  // This cursor was opened while the three rows existed, so it is refreshed before its count is
  // read.
  other.Refresh();
  EXPECT_EQ(other.RecordCount(), 0);
  other.Close();
}

}  // namespace
}  // namespace pirlev

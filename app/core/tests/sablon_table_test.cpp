// The record-number templates over a real SABLON table made through the table component:
// creating, reading and advancing templates, and two processes advancing one template.
#include "app/core/sablon_table.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dataset/database_component.h"
#include "engine/dataset/dataset_library.h"
#include "engine/os/win1254.h"
#include "test_support/temp_folder.h"

namespace pirlev {
namespace {

std::string U(const std::string& win1254) { return tavrix::Win1254ToUtf8(win1254); }

// The period database on a folder with its SABLON table, as the data module keeps them.
struct TPeriod {
  explicit TPeriod(const std::string& folder, bool create) {
    database.SetDatabaseName("Period");
    database.SetDirectory(folder);
    database.Open();
    table.SetDatabaseName("Period");
    table.SetTableName(kSablonTableName);
    if (create) {
      DefineSablonTable(table);
      table.CreateTable();
    }
    table.Open();
  }
  ~TPeriod() {
    table.Close();
    database.Close();
  }
  tavrix::TTavrixDatabase database;
  tavrix::TTavrixTable table;
  TSablonDataSetTable sablon{table};
};

struct SablonTableTest : ::testing::Test {
  SablonTableTest() {
    tavrix::StartTavrixDatasets();
    period = std::make_unique<TPeriod>(folder.Path(), true);
  }
  ~SablonTableTest() override {
    period.reset();
    tavrix::StopTavrixDatasets();
  }
  tavrix::testing::TempFolder folder;
  std::unique_ptr<TPeriod> period;
};

TEST_F(SablonTableTest, TheTableHasTheTemplateLayout) {
  tavrix::TTavrixTable& table = period->table;
  const char* const names[] = {"SBNO", "SBACIKLAMA", "SBSAYISAL", "SBUZUNLUK",
                               "SBCHARS", "SBRIGHT", "SBVALUE", "SBPADDING"};
  const tavrix::TFieldType types[] = {tavrix::TFieldType::ftSmallint, tavrix::TFieldType::ftString,
                                      tavrix::TFieldType::ftBoolean,  tavrix::TFieldType::ftSmallint,
                                      tavrix::TFieldType::ftString,   tavrix::TFieldType::ftBoolean,
                                      tavrix::TFieldType::ftInteger,  tavrix::TFieldType::ftBoolean};
  ASSERT_EQ(table.FieldCount(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(table.Fields()[i].FieldName(), names[i]);
    EXPECT_EQ(table.Fields()[i].DataType(), types[i]) << names[i];
  }
  EXPECT_EQ(table.FieldByName("SBACIKLAMA").Size(), 100);
  EXPECT_EQ(table.FieldByName("SBCHARS").Size(), 3);
  table.UpdateIndexDefs();
  ASSERT_EQ(table.IndexDefs().Count(), 1);
  EXPECT_EQ(table.IndexDefs()[0].Fields(), "SBNO");
  EXPECT_NE(table.IndexDefs()[0].Options() & tavrix::ixPrimary, 0);
}

TEST_F(SablonTableTest, TemplatesAreMadeReadAndAdvancedInTheTable) {
  TSablonTable& sablon = period->sablon;
  EXPECT_FALSE(sablon.HasCurrent());
  EXPECT_EQ(GetSablonValue(sablon, kSablonFatura), 0);
  EXPECT_FALSE(AdvanceSablonValue(sablon, kSablonFatura, -1));  // advancing never creates

  // Asking for a number makes the missing template from its default.
  EXPECT_EQ(GetNextSablonNo(sablon, kSablonFatura, -1), "FT000001");
  EXPECT_EQ(GetNextSablonNo(sablon, 2, -1), "");  // no such template and no default
  int32_t stored = 0;
  EXPECT_TRUE(AdvanceSablonValue(sablon, kSablonFatura, 57, &stored));
  EXPECT_EQ(stored, 58);
  EXPECT_TRUE(AdvanceSablonValue(sablon, kSablonFatura, -1, &stored));
  EXPECT_EQ(stored, 59);
  EXPECT_EQ(GetNextSablonNo(sablon, kSablonFatura, -1), "FT000060");
  for (int entry = 2; entry <= kDefaultSablonCount; ++entry) ASSERT_TRUE(InsertDefaultSablon(sablon, entry));
  EXPECT_EQ(U(GetNextSablonNo(sablon, kSablonIrsaliye, -1)), "İR1");

  // A second insert of a template is the key's refusal; nothing is left half made.
  EXPECT_FALSE(InsertDefaultSablon(sablon, 1));
  EXPECT_EQ(period->table.State(), tavrix::TDataSetState::dsBrowse);
  EXPECT_EQ(period->table.RecordCount(), 19);
  // A value past 32 bits is refused without a write, and the row is left in browse.
  EXPECT_FALSE(AdvanceSablonValue(sablon, kSablonFatura, 2147483647));
  EXPECT_EQ(period->table.State(), tavrix::TDataSetState::dsBrowse);
  EXPECT_EQ(GetSablonValue(sablon, kSablonFatura), 59);

  // Another component on the table reads what was stored, Turkish letters included.
  period.reset();
  period = std::make_unique<TPeriod>(folder.Path(), false);
  std::vector<TSablonRec> rows;
  for (period->table.First(); !period->table.Eof(); period->table.Next()) rows.push_back(period->sablon.Current());
  ASSERT_EQ(rows.size(), 19u);
  for (const TSablonRec& row : rows) {
    TSablonRec expected;
    for (const TSablonRec& d : SablonListesi())
      if (d.SBNO == row.SBNO) expected = d;
    if (row.SBNO == kSablonFatura) expected.SBVALUE = 59;
    EXPECT_EQ(row, expected) << row.SBNO;
  }
  ASSERT_TRUE(period->sablon.Locate(14));
  EXPECT_EQ(U(period->sablon.Current().SBACIKLAMA), "Alış İadesi Kayıt Numaraları");
  EXPECT_EQ(U(period->sablon.Current().SBCHARS), "Aİ");
  // The preview formats by the row the table stands on.
  EXPECT_EQ(U(FormatSablonPreview(period->sablon, 6)), "Aİ7");
}

TEST_F(SablonTableTest, ARowHeldByAnotherUserEndsTheAdvanceAtOnce) {
  ASSERT_TRUE(InsertDefaultSablon(period->sablon, 1));
  // Another user holds the template in the editor.
  tavrix::TTavrixTable editor;
  editor.SetDatabaseName("Period");
  editor.SetTableName(kSablonTableName);
  editor.Open();
  editor.Edit();
  int edits = 0;
  period->table.BeforeEdit = [&](tavrix::TDataSet&) { ++edits; };
  // The engine has waited for the lock already: the advance gives up without trying again.
  EXPECT_FALSE(AdvanceSablonValue(period->sablon, kSablonFatura, -1));
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(period->table.State(), tavrix::TDataSetState::dsBrowse);
  editor.Cancel();
  EXPECT_TRUE(AdvanceSablonValue(period->sablon, kSablonFatura, -1));
  EXPECT_EQ(GetSablonValue(period->sablon, kSablonFatura), 1);
  editor.Close();
}

TEST_F(SablonTableTest, TheValueReadIsTheStoredOneAfterAnotherUsersAdvance) {
  ASSERT_TRUE(InsertDefaultSablon(period->sablon, 1));
  EXPECT_EQ(GetSablonValue(period->sablon, kSablonFatura), 0);  // stands on it now
  {
    tavrix::TTavrixTable other;
    other.SetDatabaseName("Period");
    other.SetTableName(kSablonTableName);
    other.Open();
    TSablonDataSetTable other_sablon(other);
    ASSERT_TRUE(AdvanceSablonValue(other_sablon, kSablonFatura, -1));
    ASSERT_TRUE(AdvanceSablonValue(other_sablon, kSablonFatura, -1));
  }
  EXPECT_EQ(GetSablonValue(period->sablon, kSablonFatura), 2);
  EXPECT_EQ(GetNextSablonNo(period->sablon, kSablonFatura, -1), "FT000003");
}

TEST_F(SablonTableTest, ANumberSBNOCannotHoldIsNoTemplate) {
  ASSERT_TRUE(InsertDefaultSablon(period->sablon, 1));
  EXPECT_EQ(GetNextSablonNo(period->sablon, 70000, -1), "");
  EXPECT_EQ(GetSablonValue(period->sablon, 70000), 0);
  EXPECT_FALSE(AdvanceSablonValue(period->sablon, 70000, -1));
  EXPECT_FALSE(period->sablon.Locate(-70000));
  EXPECT_EQ(period->sablon.Current().SBNO, kSablonFatura);  // stays where it stood
}

TEST_F(SablonTableTest, AMissingTemplateAnotherUserMakesFirstIsUsed) {
  tavrix::TTavrixTable other;
  other.SetDatabaseName("Period");
  other.SetTableName(kSablonTableName);
  other.Open();
  // Between this user's search and insert another user makes the template and takes a number.
  period->table.BeforeInsert = [&](tavrix::TDataSet&) {
    period->table.BeforeInsert = nullptr;
    TSablonDataSetTable other_sablon(other);
    ASSERT_TRUE(InsertDefaultSablon(other_sablon, 1));
    ASSERT_TRUE(AdvanceSablonValue(other_sablon, kSablonFatura, -1));
  };
  EXPECT_EQ(GetNextSablonNo(period->sablon, kSablonFatura, -1), "FT000002");
  EXPECT_EQ(period->table.State(), tavrix::TDataSetState::dsBrowse);
  EXPECT_EQ(period->table.RecordCount(), 1);
  other.Close();
}

// A child process: its own library and period, `rounds` advances of template 30, each stored
// value written as a line to `out`. 0 when every advance succeeded.
int AdvanceInChild(const std::string& folder, int gate, int rounds, const std::string& out) {
  char go = 0;
  if (read(gate, &go, 1) < 0) return 3;
  tavrix::StartTavrixDatasets();
  int result = 0;
  {
    TPeriod period(folder, false);
    std::ofstream file(out);
    for (int i = 0; i < rounds && result == 0; ++i) {
      int32_t stored = 0;
      if (!AdvanceSablonValue(period.sablon, kSablonFatura, -1, &stored)) result = 2;
      file << stored << '\n';
    }
  }
  tavrix::StopTavrixDatasets();
  return result;
}

TEST(SablonTableProcesses, TwoProcessesAdvancingOneTemplateNeverStoreTheSameNumber) {
  int rounds = 60;
  if (const char* text = std::getenv("PIRLEV_SABLON_ROUNDS")) rounds = std::atoi(text);
  tavrix::testing::TempFolder folder;
  tavrix::StartTavrixDatasets();
  {
    TPeriod period(folder.Path(), true);
    ASSERT_TRUE(InsertDefaultSablon(period.sablon, 1));
  }
  tavrix::StopTavrixDatasets();

  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(gate[1]);
      _exit(AdvanceInChild(folder.Path(), gate[0], rounds, folder.File("child" + std::to_string(child))));
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);  // both start together
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  std::set<int32_t> numbers;
  size_t count = 0;
  for (int child = 0; child < 2; ++child) {
    std::istringstream lines(tavrix::testing::ReadWholeFile(folder.File("child" + std::to_string(child))));
    for (int32_t n = 0; lines >> n; ++count) EXPECT_TRUE(numbers.insert(n).second) << "handed out twice: " << n;
  }
  EXPECT_EQ(count, size_t(2 * rounds));
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), 2 * rounds);

  tavrix::StartTavrixDatasets();
  {
    TPeriod period(folder.Path(), false);
    EXPECT_EQ(GetSablonValue(period.sablon, kSablonFatura), 2 * rounds);
  }
  tavrix::StopTavrixDatasets();
}

}  // namespace
}  // namespace pirlev

// ZORVEL's data module over a program folder with a DATA folder: existence, check and repair of
// the four general tables, with damaged index files, a missing table and a missing folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "repair/core/repair_data_module.h"
#include "repair/core/tests/general_tables_helpers.h"

namespace zorvel {
namespace {

using testing::CreateGeneralTables;
using testing::DumpTables;

// A folder name with Turkish letters, as a user's program folder may have.
struct RepairModuleTest : testing::ProgramFolderTest {
  explicit RepairModuleTest(const std::string& program_name = "Pirlev Şirket") : ProgramFolderTest(program_name) {}
  // Durum and Sonuc of the four records, one "durum / sonuc" each.
  static std::vector<std::string> Texts(const TDM1& dm) {
    std::vector<std::string> texts;
    for (int no = 1; no <= TDM1::kTableCount; ++no) texts.push_back(dm.Kayit(no).Durum + " / " + dm.Kayit(no).Sonuc);
    return texts;
  }
};

const std::string kVar = "Dosya Var / ";
const std::string kNormal = "Dosya NORMAL / Dosya durumu Normal";
const std::string kHatali = "Dosya HATALI ! / Hatalar Bulundu !";
const std::string kOnarildi = "Onarıldı / Dosya Onarıldı";
const std::string kOnarilamadi = "ONARILAMADI ! / Onarım BAŞARISIZ!";
const std::string kBilinmiyor = "Bilinmiyor ! / Durum Tesbit Edilemedi !";

TEST_F(RepairModuleTest, FourTablesPresentCheckedAndRepairedInTheirOrder) {
  MakeData();
  TDM1 dm;
  EXPECT_EQ(dm.VeriDizin(), data);
  EXPECT_TRUE(dm.VeriDizinVar());
  EXPECT_EQ(dm.Kayit(1).Adi, "Çalışma Dönemi Tanımları");
  EXPECT_EQ(dm.Kayit(1).Tablo->TableName(), "DONEM");
  EXPECT_EQ(dm.Kayit(2).Adi, "Kullanıcı Tanımları");
  EXPECT_EQ(dm.Kayit(2).Tablo->TableName(), "USER");
  EXPECT_EQ(dm.Kayit(3).Adi, "Rapor Tanımları");
  EXPECT_EQ(dm.Kayit(3).Tablo->TableName(), "RAPOR");
  EXPECT_EQ(dm.Kayit(4).Adi, "Döviz Kurları Dosyası");
  EXPECT_EQ(dm.Kayit(4).Tablo->TableName(), "DOVIZ");

  dm.ReadExistence();
  EXPECT_EQ(Texts(dm), std::vector<std::string>(4, kVar));
  EXPECT_EQ(dm.MissingCount(), 0);
  EXPECT_EQ(dm.VisiblePanel(), TPanel::Bakim);

  dm.VerifyTables();
  EXPECT_EQ(Texts(dm), std::vector<std::string>(4, kNormal));
  // Only broken ones: nothing to do.
  dm.RepairTables(TRepairMode::Broken, false);
  EXPECT_EQ(Texts(dm), std::vector<std::string>(4, kNormal));
  // All: every existing table, sound ones too, with and without the index rebuild.
  const std::string before = DumpTables(data);
  dm.RepairTables(TRepairMode::All, true);
  EXPECT_EQ(Texts(dm), std::vector<std::string>(4, kOnarildi));
  dm.RepairTables(TRepairMode::All, false);
  EXPECT_EQ(Texts(dm), std::vector<std::string>(4, kOnarildi));
  for (int no = 1; no <= 4; ++no) EXPECT_FALSE(dm.Kayit(no).Bozuk);
  EXPECT_EQ(DumpTables(data), before);
}

// A damaged index file: the check finds it, the repair mends it and says so (not "could not be
// repaired"), a second check finds it sound, and the records are those of before.
TEST_F(RepairModuleTest, DamagedIndexFoundMendedAndShownMended) {
  struct Case {
    const char* what;
    std::string table;
    void (*damage)(const std::string&, const std::string&);
    bool rebuild;
  };
  const Case cases[] = {
      {"byte flipped in a key page", "USER", testing::FlipIndexPageByte, false},
      {"byte flipped, rebuild asked", "DOVIZ", testing::FlipIndexPageByte, true},
      {"index file cut short", "RAPOR", testing::CutIndexFileShort, false},
  };
  MakeData();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = DumpTables(data);
    c.damage(data, c.table);
    TDM1 dm;
    dm.ReadExistence();
    dm.VerifyTables();
    int broken = 0;
    for (int no = 1; no <= 4; ++no) {
      const bool damaged = dm.Kayit(no).Tablo->TableName() == c.table;
      EXPECT_EQ(dm.Kayit(no).Bozuk, damaged) << no;
      EXPECT_EQ(Texts(dm)[no - 1], damaged ? kHatali : kNormal);
      if (damaged) broken = no;
    }
    ASSERT_NE(broken, 0);
    dm.RepairTables(TRepairMode::Broken, c.rebuild);
    EXPECT_EQ(Texts(dm)[broken - 1], kOnarildi);
    EXPECT_FALSE(dm.Kayit(broken).Bozuk);
    for (int no = 1; no <= 4; ++no) {
      if (no != broken) {
        EXPECT_EQ(Texts(dm)[no - 1], kNormal);
      }
    }
    dm.VerifyTables();
    EXPECT_EQ(Texts(dm), std::vector<std::string>(4, kNormal));
    dm.CloseDatabase();
    EXPECT_EQ(DumpTables(data), before);
  }
}

// An index file the engine refuses: the check cannot tell ("Bilinmiyor"), the table counts as
// broken, a repair of the broken ones tries it and fails, and the others go on.
// An index file cut inside its header: the repair makes it anew, but the table's index
// definitions are lost with it, so the verify after the repair still finds a fault: the row says
// the repair failed and the table stays broken, with its records.
TEST_F(RepairModuleTest, RepairThatLeavesAFaultIsShownFailed) {
  MakeData();
  const std::string before = DumpTables(data);
  testing::CutIndexFileInItsHeader(data, "DOVIZ");
  TDM1 dm;
  dm.ReadExistence();
  dm.VerifyTables();
  EXPECT_EQ(Texts(dm), (std::vector<std::string>{kNormal, kNormal, kNormal, kHatali}));
  dm.RepairTables(TRepairMode::Broken, false);
  EXPECT_EQ(Texts(dm), (std::vector<std::string>{kNormal, kNormal, kNormal, kOnarilamadi}));
  EXPECT_TRUE(dm.Kayit(4).Bozuk);
  dm.VerifyTables();
  EXPECT_EQ(Texts(dm)[3], kHatali);
  dm.CloseDatabase();
  EXPECT_EQ(DumpTables(data), before);
}

TEST_F(RepairModuleTest, TableTheEngineRefusesIsUnknownAndStaysBroken) {
  MakeData();
  testing::SpoilIndexSignature(data, "RAPOR");
  TDM1 dm;
  dm.ReadExistence();
  dm.VerifyTables();
  EXPECT_EQ(Texts(dm), (std::vector<std::string>{kNormal, kNormal, kBilinmiyor, kNormal}));
  EXPECT_TRUE(dm.Kayit(3).Bozuk);
  dm.RepairTables(TRepairMode::Broken, true);
  EXPECT_EQ(Texts(dm), (std::vector<std::string>{kNormal, kNormal, kOnarilamadi, kNormal}));
  EXPECT_TRUE(dm.Kayit(3).Bozuk);
  dm.RepairTables(TRepairMode::All, false);
  EXPECT_EQ(Texts(dm), (std::vector<std::string>{kOnarildi, kOnarildi, kOnarilamadi, kOnarildi}));
}

TEST_F(RepairModuleTest, MissingTableIsCountedAndOnlyItsPanelShows) {
  MakeData({"DONEM", "USER", "DOVIZ"});
  TDM1 dm;
  dm.ReadExistence();
  EXPECT_EQ(Texts(dm), (std::vector<std::string>{kVar, kVar, "Dosya YOK ! / ", kVar}));
  EXPECT_FALSE(dm.Kayit(3).VarMi);
  EXPECT_EQ(dm.MissingCount(), 1);
  EXPECT_EQ(dm.VisiblePanel(), TPanel::DosyaYok);
  // A check and a repair leave a missing table alone.
  dm.VerifyTables();
  dm.RepairTables(TRepairMode::All, false);
  EXPECT_EQ(Texts(dm)[2], "Dosya YOK ! / ");
  EXPECT_FALSE(std::filesystem::exists(testing::DataFile(data, "RAPOR")));
}

TEST_F(RepairModuleTest, NoDataFolderBesideTheProgram) {
  // The tables lie in the working folder's DATA, which the tool must not take instead.
  const std::string elsewhere = folder.Path() + "/elsewhere";
  std::filesystem::create_directories(elsewhere + "/DATA");
  CreateGeneralTables(elsewhere + "/DATA");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere);
  {
    TDM1 dm;
    EXPECT_FALSE(dm.VeriDizinVar());
    EXPECT_EQ(dm.VeriDizin(), data);
    dm.ReadExistence();
    EXPECT_EQ(Texts(dm), std::vector<std::string>(4, "Dosya YOK ! / Dizin Bulunamadı !"));
    EXPECT_EQ(dm.MissingCount(), 4);
    EXPECT_EQ(dm.VisiblePanel(), TPanel::DizinYok);
    dm.VerifyTables();
    EXPECT_EQ(dm.Kayit(1).Durum, "Dosya YOK !");
  }
  std::filesystem::current_path(cwd);
}

// A program folder whose name the engine cannot hold (outside Windows-1254): its tables are not
// asked for, and not looked for in the working folder's DATA either.
struct UnnamableFolderTest : RepairModuleTest {
  UnnamableFolderTest() : RepairModuleTest("Pirlev ✓") {}
};

TEST_F(UnnamableFolderTest, TablesReadUnknownAndNothingCanBeChecked) {
  // Made where the engine can name the folder, then moved beside the program.
  const std::string made = folder.Path() + "/tables";
  std::filesystem::create_directories(made);
  CreateGeneralTables(made);
  std::filesystem::copy(made, data);
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(program);
  {
    TDM1 dm;
    EXPECT_TRUE(dm.VeriDizinVar());
    dm.ReadExistence();
    EXPECT_EQ(Texts(dm), std::vector<std::string>(4, kBilinmiyor));
    EXPECT_EQ(dm.VisiblePanel(), TPanel::DosyaYok);
  }
  std::filesystem::current_path(cwd);
}

}  // namespace
}  // namespace zorvel

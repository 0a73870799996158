/*
 * Builds what the repair tests run on: a program folder, general tables with fixed rows, and index
 * files damaged in chosen ways. The fixture starts the dataset library and sets the program
 * folder, and MakeData then creates and fills the tables through a database of its own. The damage
 * functions change the .idx files directly, behind the engine's back. DumpTables reads the tables
 * through the separate tvx program, so a test can compare the contents before and after a repair.
 */
#include "repair/core/tests/general_tables_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/core/general_tables.h"
#include "app/core/program_folders.h"
#include "app/core/table_layouts.h"
#include "engine/dataset/database_component.h"
#include "engine/dataset/dataset_library.h"
#include "engine/dataset/table_component.h"
#include "engine/lib/dates.h"
#include "engine/os/win1254.h"
#include "test_support/run_program.h"

namespace zorvel::testing {
namespace {

using tavrix::TTavrixTable;

constexpr const char* kSetupDatabase = "GENELKURULUM";

// The boolean flags and rights of USER, in their order.
std::vector<std::string> UserFlags() {
  // The order matters: FillUser derives each flag's value from its position in this list.
  std::vector<std::string> flags = {"YONETICI", "AKTIF"};
  for (const std::string& right : pirlev::UserRightFields()) flags.push_back(right);
  return flags;
}

// Texts here are UTF-8, while the engine takes folder names and field texts in Windows-1254.
std::string Engine(const std::string& utf8) { return tavrix::Utf8ToWin1254(utf8); }

void FillUser(TTavrixTable& t) {
  const char* const rows[][3] = {{"ADMIN", "Yönetici Şükrü", "1"}, {"AYŞE", "Ayşe Çığ", "İĞ"}, {"ÖMER", "Ömer Ünal", ""}};
  int no = 0;
  for (const auto& row : rows) {
    t.Append();
    t.FieldByName("NO").SetAsInteger(++no);
    t.FieldByName("NAME").SetAsString(Engine(row[0]));
    t.FieldByName("FULLNAME").SetAsString(Engine(row[1]));
    t.FieldByName("PASS").SetAsString(Engine(row[2]));
    int k = 0;
    // False where row number plus flag position divides by 3. Row 1 gets true, true, false and so
    // on; row 2 starts true, false, so the rows differ in their flags.
    for (const std::string& flag : UserFlags()) t.FieldByName(flag).SetAsBoolean((no + k++) % 3 != 0);
    t.FieldByName("KYETKI7").SetAsInteger(no * 7);
    t.FieldByName("INTYETKI3").SetAsInteger(-no);
    t.Post();
  }
}

void FillDonem(TTavrixTable& t) {
  for (int year : {2023, 2024, 2025}) {
    t.Append();
    t.FieldByName("YIL").SetAsInteger(year);
    t.Post();
  }
}

void FillRapor(TTavrixTable& t) {
  for (int i = 1; i <= 4; ++i) {
    t.Append();
    t.FieldByName("SIRA").SetAsInteger(i);
    t.FieldByName("ADI").SetAsString("RAPOR" + std::to_string(i));
    t.FieldByName("ACIKLAMA").SetAsString(Engine("Cari hesap dökümü " + std::to_string(i)));
    // The length grows with the row: row 1 holds 300 times 'B', row 4 holds 600 times 'E'.
    t.FieldByName("KAYIT").SetAsString(std::string(200 + 100 * i, char('A' + i)));
    t.FieldByName("DEFKULLAN").SetAsBoolean(i % 2 == 0);
    t.FieldByName("USERDEFINED").SetAsBoolean(false);
    t.FieldByName("KATEGORI").SetAsInteger(i % 2 ? 101 : 3);
    t.FieldByName("AKTIF").SetAsBoolean(true);
    t.Post();
  }
}

void FillDoviz(TTavrixTable& t) {
  for (int day = 1; day <= 5; ++day) {
    tavrix::TDateTime date = 0;
    tavrix::TryEncodeDate(2025, 1, day, date);
    t.Append();
    t.FieldByName("TARIH").SetAsDateTime(date);
    int k = 0;
    // Day 1 gives 26.125 for DALIS up to 31.125 for PSATIS. Steps of 0.125 are exact in binary, so
    // no rounding enters the stored values.
    for (const char* rate : {"DALIS", "DSATIS", "EALIS", "ESATIS", "PALIS", "PSATIS"})
      t.FieldByName(rate).SetAsFloat(26.0 + day * 0.125 + k++);
    t.Post();
  }
}

void ChangeByte(const std::string& file, std::streamoff offset, bool flip) {
  std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(io) << file;
  io.seekg(offset);
  char c = 0;
  io.get(c);
  // The read moved the position on, and a file stream needs a seek between reading and writing.
  io.seekp(offset);
  // Both forms always change the byte: 0x0F becomes 0xF0 when flipped, otherwise 0x55.
  io.put(flip ? char(~c) : char(c ^ 0x5A));
}

}  // namespace

ProgramFolderTest::ProgramFolderTest(const std::string& program_name) {
  tavrix::StartTavrixDatasets();
  program = folder.Path() + "/" + program_name;
  data = program + "/DATA";
  // DATA is not made here, so a test that never calls MakeData runs without a data folder.
  std::filesystem::create_directories(program);
  pirlev::SetProgramDir(program);
}

ProgramFolderTest::~ProgramFolderTest() {
  pirlev::SetProgramDir("");
  tavrix::StopTavrixDatasets();
}

void ProgramFolderTest::MakeData(const std::vector<std::string>& tables) {
  std::filesystem::create_directories(data);
  CreateGeneralTables(data, tables);
  // Ends the engine session that wrote the tables, so the test begins with a new one. The start
  // that follows is paired with the stop in the destructor.
  tavrix::StopTavrixDatasets();
  tavrix::StartTavrixDatasets();
}

void CreateGeneralTables(const std::string& folder, const std::vector<std::string>& tables) {
  tavrix::TTavrixDatabase database;
  database.SetDatabaseName(kSetupDatabase);
  database.SetDirectory(Engine(folder));
  for (const std::string& name : tables) {
    TTavrixTable table;
    table.SetDatabaseName(kSetupDatabase);
    table.SetTableName(name);
    void (*fill)(TTavrixTable&) = nullptr;
    if (name == "USER") {
      fill = FillUser;
    } else if (name == "DONEM") {
      fill = FillDonem;
    } else if (name == "RAPOR") {
      fill = FillRapor;
    } else if (name == "DOVIZ") {
      fill = FillDoviz;
    } else {
      // Tables named earlier in the list have already been created by then.
      throw std::invalid_argument("not a general table: " + name);
    }
    pirlev::CreateTableFromLayout(table, *pirlev::FindTableLayout(name));
    table.Open();
    fill(table);
    table.Close();
  }
  database.Close();
}

std::string IndexFile(const std::string& folder, const std::string& table) {
  std::string name = table;
  // The cast matters because std::tolower is undefined for negative char values.
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  return folder + "/" + name + ".idx";
}

std::string DataFile(const std::string& folder, const std::string& table) {
  std::string file = IndexFile(folder, table);
  // Swaps the four characters of ".idx", so USER gives user.dat.
  return file.replace(file.size() - 4, 4, ".dat");
}

void FlipIndexPageByte(const std::string& folder, const std::string& table) {
  const std::string file = IndexFile(folder, table);
  const auto size = std::streamoff(std::filesystem::file_size(file));
  // Byte 16 of the file's last 4096 bytes: in a file of 12288 bytes, offset 8208.
  ChangeByte(file, size - 4096 + 16, true);
}

void CutIndexFileShort(const std::string& folder, const std::string& table) {
  const std::string file = IndexFile(folder, table);
  // Takes half of a last 4096-byte block: 12288 bytes become 10240. The file must hold at least
  // 2048 bytes, as the subtraction is unsigned.
  std::filesystem::resize_file(file, std::filesystem::file_size(file) - 2048);
}

void CutIndexFileInItsHeader(const std::string& folder, const std::string& table) {
  std::filesystem::resize_file(IndexFile(folder, table), 1000);
}

void SpoilIndexSignature(const std::string& folder, const std::string& table) {
  ChangeByte(IndexFile(folder, table), 8, false);
}

std::string DumpTables(const std::string& folder, const std::vector<std::string>& tables) {
  const std::string tvx = std::string(TAVRIX_BIN_DIR) + "/tvx";
  std::string all;
  for (const std::string& table : tables) {
    tavrix::testing::RunOptions options;
    options.errors = tavrix::testing::ErrorOutput::Capture;
    const auto result = tavrix::testing::RunProgram({tvx, "dump", folder, table, "--with-id"}, options);
    // EXPECT rather than ASSERT: a failed dump is reported with its error output, and the
    // remaining tables are still dumped.
    EXPECT_EQ(result.exitCode, 0) << table << ": " << result.errors;
    all += "== " + table + "\n" + result.output;
  }
  return all;
}

}  // namespace zorvel::testing

// Random damage: byte changes and truncations of the three files of one table. Verify and
// repair must end with a result or an engine error, never a crash (the sanitizer build runs
// this too); verify must leave the files as they were; a repair that ends must leave a table
// that opens, reads every record and verifies sound. The seed is fixed; TAVRIX_REPAIR_DAMAGE_COUNT
// asks for more rounds than the default, TAVRIX_REPAIR_DAMAGE_FIRST skips the rounds before it
// (their damage is still drawn, so a round gets the same damage either way).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/field_types.h"
#include "test_support/temp_folder.h"
#include "tools/tvx/tests/tvx_repair_helpers.h"
#include "tools/tvx/tvx_database.h"

namespace tavrix {
namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

int DamageRounds() {
  if (const char* count = std::getenv("TAVRIX_REPAIR_DAMAGE_COUNT")) return std::atoi(count);
#ifdef TAVRIX_SLOW_BUILD
  return 600;
#else
  return 2000;
#endif
}

int FirstDamageRound() {
  const char* first = std::getenv("TAVRIX_REPAIR_DAMAGE_FIRST");
  return first ? std::atoi(first) : 0;
}

void KeepLine(void* owner, const std::string& line) { *static_cast<std::string*>(owner) += line + "\n"; }

// Runs verify or repair on a fresh database object; false with the error's text on an error.
// `error` receives the log otherwise.
bool RunRepair(const std::string& dir, bool verify_only, bool& sound, std::string& error) {
  error.clear();
  try {
    tvx::TTvxDatabase database(dir, "");
    TDataCursor cursor(database.Directory());
    cursor.SetTableName("kayit");
    cursor.Exclusive = true;
    cursor.SetLogCallback(&error, &KeepLine);
    sound = cursor.RepairTable(verify_only, false, false, true, false);
    return true;
  } catch (const std::exception& failure) {
    error = failure.what();
    return false;
  }
}

// Opens the table and reads every record with its memo through the engine.
void ReadEveryRecord(const std::string& dir, int round) {
  tvx::TTvxDatabase database(dir, "");
  TDataCursor cursor(database.Directory());
  cursor.SetTableName("kayit");
  cursor.Open();
  std::vector<uint8_t> record(cursor.GetRecordSize());
  uint32_t seen = 0;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record) == 0) {
    ++seen;
    // The damage may have changed the fields too: each is read as the header now has it.
    for (int32_t n = 1; n <= cursor.GetFieldCount(); ++n) {
      if (cursor.GetFieldDef(n).Type() == FLD_BLOB) {
        const int32_t size = cursor.OpenBlob(n, record, false, false, false, kBlobRead);
        std::vector<uint8_t> content(size_t(std::max(size, 0)));
        cursor.GetBlob(n, record, false, uint32_t(content.size()), content.data(), 0);
        cursor.FreeBlob(n, record, false, false);
      } else {
        bool is_null = false;
        std::vector<uint8_t> value(cursor.GetFieldDef(n).StorageSize() + 16u);
        cursor.GetFieldData(n, record, is_null, value.data());
      }
    }
  }
  EXPECT_EQ(seen, cursor.GetTableRecordCount()) << "round " << round;
}

// A field count of 0: the slots are counted again at the smaller record size, and the
// leftover record bytes give IDs above the largest and IDs that new ones would repeat.
TEST(TableRepairDamage, ZeroFieldCountRepairsToASoundTable) {
  testing::TempFolder folder;
  const std::string dir = folder.File("table");
  std::filesystem::create_directory(dir);
  MakeRepairFixture(dir);
  std::string data = FileBytes(dir + "/kayit.dat");
  ASSERT_EQ(data[47], 4);
  data[47] = 0;
  WriteFile(dir + "/kayit.dat", data);

  bool sound = true;
  std::string error;
  ASSERT_TRUE(RunRepair(dir, false, sound, error)) << error;
  EXPECT_NE(error.find("Physical record count not correct, error fixed"), std::string::npos) << error;
  ASSERT_TRUE(RunRepair(dir, true, sound, error)) << error;
  EXPECT_TRUE(sound) << error;
  ReadEveryRecord(dir, 0);
}

TEST(TableRepairDamage, RandomDamageNeverCrashesAndRepairedTablesVerify) {
  testing::TempFolder folder;
  const std::string pristine = folder.File("pristine");
  const std::string work = folder.File("work");
  std::filesystem::create_directory(pristine);
  std::filesystem::create_directory(work);
  MakeRepairFixture(pristine);
  const std::vector<std::string> names{"kayit.dat", "kayit.idx", "kayit.blb"};
  std::vector<std::string> files;
  for (const std::string& name : names) files.push_back(FileBytes(pristine + "/" + name));

  std::mt19937 random(20240528);
  std::map<std::string, int> refused;
  const int rounds = DamageRounds();
  const int first_round = FirstDamageRound();
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::string> damaged = files;
    const size_t which = random() % damaged.size();
    std::string& bytes = damaged[which];
    if (random() % 8 == 0) {
      bytes.resize(random() % bytes.size());
    } else {
      const int changes = 1 + int(random() % 6);
      for (int i = 0; i < changes; ++i) {
        // Mostly past the headers, where records, pages and blocks lie.
        const size_t at = random() % 3 == 0 ? random() % std::min<size_t>(bytes.size(), 512) : random() % bytes.size();
        bytes[at] = char(random() % 4 == 0 ? 0 : random());
      }
    }
    if (round < first_round) continue;
    for (size_t i = 0; i < names.size(); ++i) WriteFile(work + "/" + names[i], damaged[i]);

    bool sound = false;
    std::string error;
    RunRepair(work, true, sound, error);
    for (size_t i = 0; i < names.size(); ++i)
      ASSERT_TRUE(FileBytes(work + "/" + names[i]) == damaged[i]) << "verify wrote " << names[i] << ", round " << round;
    if (!RunRepair(work, false, sound, error)) {
      ++refused[error.substr(0, 40)];
      continue;
    }
    // The header repair leaves some damage as it is and says so.
    if (error.find(", error cannot be fixed") != std::string::npos) {
      ++refused["a header finding that cannot be fixed"];
      continue;
    }
    ASSERT_TRUE(RunRepair(work, true, sound, error)) << "round " << round << ": " << error;
    // An index file cut before its definitions leaves the table without them, and says so.
    if (!sound && error.find("Index definitions of the table were lost") != std::string::npos) {
      ++refused["index definitions lost with the cut index file"];
      ReadEveryRecord(work, round);
      continue;
    }
    EXPECT_TRUE(sound) << "round " << round << ":\n" << error;
    ReadEveryRecord(work, round);
    if (::testing::Test::HasFailure()) break;
  }
  for (const auto& [error, count] : refused) std::cout << count << " repairs refused: " << error << "\n";
}

}  // namespace
}  // namespace tavrix

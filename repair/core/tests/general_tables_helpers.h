// The main program's four general tables (DONEM, USER, RAPOR, DOVIZ) from its table layouts,
// made in a data folder through the table component with a few rows each, and what tests do
// to their files: dump them with tvx, damage an index file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/temp_folder.h"

namespace zorvel::testing {

inline const std::vector<std::string> kGeneralTables = {"DONEM", "USER", "RAPOR", "DOVIZ"};

// A program folder (a temporary one, named `program_name`) as the tool's own folder, with the
// dataset library started; MakeData puts the DATA folder with general tables in it.
class ProgramFolderTest : public ::testing::Test {
 protected:
  explicit ProgramFolderTest(const std::string& program_name = "Pirlev");
  ~ProgramFolderTest() override;
  // Creates DATA with `tables`, then restarts the library: the tool finds the tables as another
  // program left them, with no engine state of their making.
  void MakeData(const std::vector<std::string>& tables = kGeneralTables);

  tavrix::testing::TempFolder folder;
  std::string program, data;
};

// Creates `tables` (by name, of the four) in `folder` (UTF-8) with a few rows each. The
// dataset library must be started; the tables are closed afterwards.
void CreateGeneralTables(const std::string& folder, const std::vector<std::string>& tables = kGeneralTables);

// The table's index file and data file in `folder` (lower-case names, as the engine stores).
std::string IndexFile(const std::string& folder, const std::string& table);
std::string DataFile(const std::string& folder, const std::string& table);

// Turns the bits of the last byte of the index file's first key page over: the B-tree no longer
// matches the records, which a verify finds and a repair mends.
void FlipIndexPageByte(const std::string& folder, const std::string& table);
// Cuts the last half page off the index file: a verify finds it, a repair mends it.
void CutIndexFileShort(const std::string& folder, const std::string& table);
// Cuts the index file to its first 1000 bytes, inside its header: a repair makes the file anew
// with the RecordID primary index only, and the table stays faulty (its index definitions are
// lost with the file).
void CutIndexFileInItsHeader(const std::string& folder, const std::string& table);
// Spoils the index file's signature: the engine refuses the table (verify and repair raise).
void SpoilIndexSignature(const std::string& folder, const std::string& table);

// `tvx dump --with-id` of each table, joined: the records and their RecordIDs.
std::string DumpTables(const std::string& folder, const std::vector<std::string>& tables = kGeneralTables);

}  // namespace zorvel::testing

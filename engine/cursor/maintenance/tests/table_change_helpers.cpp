/*
 * Builds the table layout and file snapshots that table-change tests compare, and scripts the
 * answers to data-loss questions. A test takes one snapshot before the change and one after, then
 * asks for the names that differ; an empty result means the files kept every byte.
 */
#include "engine/cursor/maintenance/tests/table_change_helpers.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/lib/field_types.h"

namespace tavrix {

namespace fs = std::filesystem;

TTableStructure Accounts() {
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER));
  s.Fields.push_back(TFieldDefinition::Make(2, "NAME", FLD_STRING, 0, 20));
  s.Fields.push_back(TFieldDefinition::Make(3, "CODE", FLD_INTEGER));
  s.Fields.push_back(TFieldDefinition::Make(4, "NOTE", FLD_BLOB, SUB_MEMO));
  s.Indexes[1] = SecondaryIndex("ByName", {2});
  s.SecondaryCount = 1;
  s.IndexPageSize = 1024;
  return s;
}

std::map<std::string, std::string> TableFiles(const std::string& folder, const std::string& table) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string extension = entry.path().extension().string();
    // The stem must match exactly, letter case included, so "cari" does not pick up "cari1.dat".
    if (entry.path().stem() != table) continue;
    // Data and BLOB backups (.dbk, .bbk) are left out, but a leftover .ibk counts as a change.
    if (extension != ".dat" && extension != ".idx" && extension != ".blb" && extension != ".ibk") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

std::vector<std::string> ChangedFiles(const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  for (const auto& [name, bytes] : before)
    if (!after.count(name) || after.at(name) != bytes) changed.push_back(name);
  // Names on both sides were compared above, so this adds just the new files and no name appears
  // twice.
  for (const auto& [name, bytes] : after)
    if (!before.count(name)) changed.push_back(name);
  return changed;
}

void TLossAnswers::Routine(void* owner, TDataLossCause cause, const std::string& context, bool& continue_work,
                           bool& stop_asking) {
  auto& self = *static_cast<TLossAnswers*>(owner);
  self.Calls.push_back({cause, context});
  // The call is already recorded, so with two answers calls 1, 2, 3 read entries 0, 1, 1. Answers
  // needs at least one entry, as zero minus one would wrap.
  const auto& answer = self.Answers[std::min(self.Calls.size(), self.Answers.size()) - 1];
  continue_work = answer.first;
  stop_asking = answer.second;
}

}  // namespace tavrix

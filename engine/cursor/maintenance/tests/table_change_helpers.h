// Test helpers for table maintenance that may change or lose data: the bytes of a table's
// files before and after, and a data-lost callback that answers from a script.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/data_cursor.h"

namespace tavrix {

// ID integer, NAME varchar(20), CODE integer, NOTE memo; "ByName" on NAME (not unique);
// 1024-byte index pages.
TTableStructure Accounts();

// The bytes of the table's files (data, index, BLOB and index backup), by file name.
std::map<std::string, std::string> TableFiles(const std::string& folder, const std::string& table = "cari");

// Names of the files whose bytes differ, or that only one side has.
std::vector<std::string> ChangedFiles(const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after);

// A data-lost callback that answers from a script and notes what it was told.
struct TLossAnswers {
  struct TCall {
    TDataLossCause Cause;
    std::string Context;
  };
  // (continue, stop asking) for each call; the last one repeats.
  std::vector<std::pair<bool, bool>> Answers;
  std::vector<TCall> Calls;

  static void Routine(void* owner, TDataLossCause cause, const std::string& context, bool& continue_work,
                      bool& stop_asking);
};

}  // namespace tavrix

// Test helpers for filters over a table: the RecordIDs a cursor shows with a filter, and how
// two such lists differ.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/cursor/data_cursor.h"

namespace tavrix {

// A table of a database folder opened read-only, in natural order, through an engine of its
// own.
class TReadOnlyTable {
 public:
  TReadOnlyTable(const std::string& folder, const std::string& table);
  TDataCursor& Cursor() { return *cursor_; }

 private:
  TDataEngine engine_;
  std::unique_ptr<TDataCursor> cursor_;
};

// A filter text (UTF-8) and the RecordIDs it must let through, ascending, blank-separated.
struct TFilterCase {
  std::string filter;
  std::string ids;
};

// The RecordIDs the cursor shows with the filter (UTF-8) active, ascending, blank-separated;
// `optimise` turns the answers from indexes on or off. The filter is dropped afterwards.
std::string CursorIds(TDataCursor& cursor, const std::string& filter_text, bool optimise);

// The first RecordIDs found only on one side, for a failure message.
std::string Difference(const std::string& found, const std::string& expected);

// Expects the cursor to show each case's RecordIDs with its filter, answered from indexes and
// with optimisation off; stops after 10 failures and answers how many there were.
int32_t ExpectCursorShows(TDataCursor& cursor, const std::vector<TFilterCase>& cases);

}  // namespace tavrix

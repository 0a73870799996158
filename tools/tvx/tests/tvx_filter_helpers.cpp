/*
 * Runs a filter text through a cursor and compares the RecordIDs it shows with an expected list.
 * ExpectCursorShows sends each case through CursorIds twice, with filter optimisation on and then
 * off, and uses Difference to word a mismatch. The cursor is shared by all these runs, so each one
 * adds its own filter and drops it before the next.
 */
#include "tools/tvx/tests/tvx_filter_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "engine/core/data_session.h"
#include "engine/os/win1254.h"

namespace tavrix {

TReadOnlyTable::TReadOnlyTable(const std::string& folder, const std::string& table) {
  engine_.Activate(TEngineActivation{});
  TDataDirectory* directory = engine_.CreateSession()->OpenDirectory("", folder + "/", false);
  cursor_ = std::make_unique<TDataCursor>(*directory);
  cursor_->SetTableName(table);
  cursor_->ReadOnly = true;
  cursor_->Open();
  cursor_->SelectIndex(kNaturalOrderIndex);
  cursor_->Resync();
}

// Both lists become sets, so order and repeats don't count, and at most eight ids are named per
// side: "1 2 5" against "1 3" gives "found 3, expected 2; extra 2; extra 5; missing 3".
std::string Difference(const std::string& found, const std::string& expected) {
  std::istringstream a(found), b(expected);
  std::set<uint32_t> left{std::istream_iterator<uint32_t>(a), std::istream_iterator<uint32_t>()};
  std::set<uint32_t> right{std::istream_iterator<uint32_t>(b), std::istream_iterator<uint32_t>()};
  std::string text = "found " + std::to_string(left.size()) + ", expected " + std::to_string(right.size());
  int shown = 0;
  for (const uint32_t id : left)
    if (!right.count(id) && shown++ < 8) text += "; extra " + std::to_string(id);
  shown = 0;
  for (const uint32_t id : right)
    if (!left.count(id) && shown++ < 8) text += "; missing " + std::to_string(id);
  return text;
}

std::string CursorIds(TDataCursor& cursor, const std::string& filter_text, bool optimise) {
  const std::string text = Utf8ToWin1254(filter_text);
  cursor.FilterOptimization = optimise;
  TFilter* filter = cursor.AddFilter(nullptr, &text, nullptr, false, nullptr, false, false, false, false);
  cursor.ActivateFilter(filter);
  std::vector<uint32_t> ids;
  cursor.PrepareRead();
  for (cursor.PositionFirst();; cursor.MoveBy(1)) {
    cursor.ReadCurrentRecord(kReadForward);
    // The end is tested only after this skip, since no visible record may be left.
    cursor.SkipInvisible(1);
    if (cursor.AtEnd()) break;
    ids.push_back(TCursorStorage::GetRecordID(std::as_const(cursor).GetRecordBuffer()));
  }
  cursor.ReadUnlockTable();
  // Compared while the filter is still active, so that GetRecordCount is checked against the
  // filtered walk.
  EXPECT_EQ(ids.size(), cursor.GetRecordCount()) << filter_text;
  cursor.DropFilter(filter);
  // Sorted because the expected lists are ascending; no match gives an empty text.
  std::sort(ids.begin(), ids.end());
  std::string joined;
  for (const uint32_t id : ids) joined += (joined.empty() ? "" : " ") + std::to_string(id);
  return joined;
}

int32_t ExpectCursorShows(TDataCursor& cursor, const std::vector<TFilterCase>& cases) {
  int32_t failures = 0;
  for (const TFilterCase& c : cases) {
    for (const bool optimise : {true, false}) {
      const std::string ids = CursorIds(cursor, c.filter, optimise);
      EXPECT_TRUE(ids == c.ids) << c.filter << (optimise ? "" : " (optimisation off)") << ": "
                                << Difference(ids, c.ids);
      if (ids != c.ids) ++failures;
    }
    // Tested after both modes, so the result can reach 11.
    if (failures >= 10) break;
  }
  return failures;
}

}  // namespace tavrix

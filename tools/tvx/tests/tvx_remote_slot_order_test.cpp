// The records a walk of a server's index brings, put in slot order as a local walk of the
// slots gives them: a record that another client moved ahead of the walk in the index comes
// twice from the server and once here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/tvx/tvx_remote_table.h"

namespace tavrix::tvx {
namespace {

using TRead = std::pair<int32_t, std::vector<uint8_t>>;

TRead Read(int32_t slot, const std::string& values) {
  return {slot, std::vector<uint8_t>(values.begin(), values.end())};
}

std::string Walk(std::vector<TRead> reads) {
  PutInSlotOrder(reads);
  std::string text;
  for (const auto& [slot, record] : reads)
    text += std::to_string(slot) + ":" + std::string(record.begin(), record.end()) + " ";
  return text;
}

TEST(TvxRemoteSlotOrder, EachSlotOnceWithItsLaterReading) {
  struct TCase {
    const char* name;
    std::vector<TRead> reads;  // in the order the server sent them
    const char* walk;
  };
  const std::vector<TCase> cases = {
      {"none", {}, ""},
      {"index order", {Read(3, "a"), Read(1, "b"), Read(2, "c")}, "1:b 2:c 3:a "},
      // Slot 1's key was changed to one the walk had still to reach: read before and after.
      {"a record moved ahead", {Read(1, "old"), Read(2, "x"), Read(4, "y"), Read(1, "new")}, "1:new 2:x 4:y "},
      // Slot 2 deleted after it was read, and taken by a record appended meanwhile.
      {"a slot reused", {Read(2, "gone"), Read(5, "z"), Read(2, "came"), Read(1, "w")}, "1:w 2:came 5:z "},
      {"moved twice", {Read(7, "1"), Read(7, "2"), Read(6, "q"), Read(7, "3")}, "6:q 7:3 "},
  };
  for (const TCase& c : cases) EXPECT_EQ(Walk(c.reads), c.walk) << c.name;
}

}  // namespace
}  // namespace tavrix::tvx

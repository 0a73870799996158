// Test helper: the table that the verify and repair tests damage.
#pragma once

#include <string>

namespace tavrix {

// The memo of the third row (ASCII, so that bytes and characters agree): five blocks of the fixture's 64-byte BLOB blocks.
extern const std::string kLongMemo;
// Data bytes of one such block.
inline constexpr size_t kMemoBlockData = 64 - 18;

// Makes "kayit" (ID AUTOINC, NAME VARCHAR(20), AMOUNT INTEGER, NOTE MEMO; the RecordID primary
// index and ByName(NAME)) in `dir` through tvx: six rows with RecordIDs 1..6, the fifth
// deleted, so slot 5 is free.
void MakeRepairFixture(const std::string& dir);

}  // namespace tavrix

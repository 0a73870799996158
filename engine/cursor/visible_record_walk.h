// Reading every visible record of a cursor in its current order, under one read lock.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace tavrix {

class TDataCursor;

// Calls `row` with each visible record from the first to the last; the table is read-locked
// for the walk and unlocked after it, also when `row` or a read raises.
void ForEachVisibleRecord(TDataCursor& cursor, const std::function<void(std::span<const uint8_t>)>& row);

}  // namespace tavrix

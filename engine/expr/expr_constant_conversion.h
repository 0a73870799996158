// Conversion of a folded constant to the type of the column it is compared with, so that a
// prepared filter compares like with like. Numbers truncate toward zero; a value outside
// the target's range saturates to the nearest bound and sets the cut flag (a lost fraction
// does not). Nothing is raised.
#pragma once

#include <cstdint>

namespace tavrix {

// Converts the stored value at `source` (of `source_type`) into `target` as `target_type`.
// Pairs between integers, BOOLEAN, FLOAT and DECIMAL, and DATE <-> TIMESTAMP, convert; for
// any other pair (the same type included) nothing is written, `cut` stays false and the
// answer is false.
// `target` must hold a value of the target type (34 bytes for DECIMAL); `scale` is the
// number of decimals a DECIMAL target is written with.
bool ConvertConstantValue(uint8_t source_type, const uint8_t* source, uint8_t target_type, bool& cut,
                          uint8_t* target, int scale);

}  // namespace tavrix

/*
 * Advances a sequence number, wrapping from the maximum to 1.
 */
#include "engine/lib/char_classes.h"

#include <limits>

namespace tavrix {

int32_t NextSequenceValue(int32_t x) {
  return x == std::numeric_limits<int32_t>::max() ? 1 : x + 1;
}

}  // namespace tavrix

/*
 * Runs an action and returns the code of its engine error; exceptions of other types pass through
 * to the caller.
 */
#include "engine/core/tests/engine_error_helpers.h"

#include "engine/lib/engine_error.h"

namespace tavrix {

uint16_t EngineErrorCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETavrixEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

}  // namespace tavrix

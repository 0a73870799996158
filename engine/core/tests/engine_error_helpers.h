// Test helper: the engine error code an action raises.
#pragma once

#include <cstdint>
#include <functional>

namespace tavrix {

// The code of the ETavrixEngineError the action raises, 0 when it raises none.
uint16_t EngineErrorCodeOf(const std::function<void()>& action);

}  // namespace tavrix

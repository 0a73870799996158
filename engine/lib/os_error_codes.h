// The engine error codes that the file layer raises for the operating system's errors.
#pragma once

#include <cstdint>

namespace tavrix {

// Maps an errno value to the engine error code the file layer raises for it:
// 11010 not found, 11012 too many open files, 11013 access denied, sharing violation or
// already exists, 11014 bad handle, 11016 out of memory, 11023 invalid drive,
// 11025 not the same device, 11047 anything else.
uint16_t OsErrorToEngineError(int error);

// The mapping of this thread's last OS error.
uint16_t OsErrorToEngineError();

}  // namespace tavrix

// The operating system's last error as the engine sees it, and its mapping to the engine
// error codes that the file layer raises. Every wrapper of the OS layer that fails records
// the errno value it failed with in a per-thread slot, so a caller can map it after other
// library calls have come and gone.
#pragma once

#include <cstdint>

namespace tavrix {

// The last error recorded by the OS layer on this thread (an errno value; 0 = none).
int OsLastError();

// Records `error` as this thread's last OS error (also stored in errno).
void SetOsLastError(int error);

// Records the current errno as the last OS error and returns it.
int CaptureOsLastError();

// Maps an errno value to the engine error code the file layer raises for it:
// 11010 not found, 11012 too many open files, 11013 access denied, sharing violation or
// already exists, 11014 bad handle, 11016 out of memory, 11023 invalid drive,
// 11025 not the same device, 11047 anything else.
uint16_t OsErrorToEngineError(int error);

// The mapping of this thread's last OS error.
uint16_t OsErrorToEngineError();

}  // namespace tavrix

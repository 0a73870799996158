// The operating system's last error as the engine sees it. Every wrapper of the OS layer that
// fails records the errno value it failed with in a per-thread slot, so a caller can map it
// (engine/lib/os_error_codes.h) after other library calls have come and gone.
#pragma once

namespace tavrix {

// The last error recorded by the OS layer on this thread (an errno value; 0 = none).
int OsLastError();

// Records `error` as this thread's last OS error (also stored in errno).
void SetOsLastError(int error);

// Records the current errno as the last OS error and returns it.
int CaptureOsLastError();

}  // namespace tavrix

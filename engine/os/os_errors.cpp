/*
 * Setting writes the thread's slot and errno alike; capturing copies errno into the slot before
 * later calls change it.
 */
#include "engine/os/os_errors.h"

#include <cerrno>

namespace tavrix {

namespace {

thread_local int t_last_os_error = 0;

}  // namespace

int OsLastError() { return t_last_os_error; }

void SetOsLastError(int error) {
  t_last_os_error = error;
  errno = error;
}

int CaptureOsLastError() {
  t_last_os_error = errno;
  return t_last_os_error;
}

}  // namespace tavrix

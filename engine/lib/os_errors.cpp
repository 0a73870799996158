/*
 * Keeps the last OS error in a per-thread slot and turns errno values into engine codes through
 * one switch. The slot has to be filled before the overload without arguments is called, because
 * that overload maps whatever the slot holds.
 */
#include "engine/lib/os_errors.h"

#include <cerrno>

#include "engine/lib/error_codes.h"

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
  // Has to run before another library call can overwrite errno.
  t_last_os_error = errno;
  return t_last_os_error;
}

uint16_t OsErrorToEngineError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return TAVRIX_OSENOENT;
    case EMFILE:
    case ENFILE:
      return TAVRIX_OSEMFILE;
    case EACCES:
    case EPERM:
    case EBUSY:  // sharing violation: another handle holds the file in a conflicting mode
    case EEXIST:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return TAVRIX_OSEACCES;
    case EBADF:
      return TAVRIX_OSEBADF;
    case ENOMEM:
      return TAVRIX_OSENOMEM;
    case ENODEV:
    case ENXIO:
      return TAVRIX_OSENODEV;
    case EXDEV:
      return TAVRIX_OSENOTSAM;
    default:
      return TAVRIX_OSUNKNOWN;
  }
}

// With nothing recorded the slot is 0, which no case lists, so the result is TAVRIX_OSUNKNOWN.
uint16_t OsErrorToEngineError() { return OsErrorToEngineError(OsLastError()); }

}  // namespace tavrix

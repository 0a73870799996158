/*
 * Maps host errno values to the engine's error codes through one switch. Several causes share a
 * code, so the original errno cannot be recovered from the result.
 */
#include "engine/lib/os_error_codes.h"

#include <cerrno>

#include "engine/lib/error_codes.h"
#include "engine/os/os_errors.h"

namespace tavrix {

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
      // Unlisted numbers land here, 0 included, so the function is meaningful only after a
      // failure.
      return TAVRIX_OSUNKNOWN;
  }
}

uint16_t OsErrorToEngineError() { return OsErrorToEngineError(OsLastError()); }

}  // namespace tavrix

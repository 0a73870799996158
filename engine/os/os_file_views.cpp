#include "engine/os/os_file_views.h"

#include <sys/mman.h>

#include <cerrno>

#include "engine/os/os_errors.h"

namespace tavrix {

const uint8_t* OsMapFileStart(TOsFileHandle handle, size_t length) {
  const int64_t size = OsFileSize(handle);
  if (size < 0) return nullptr;
  if (length == 0 || uint64_t(size) < length) {
    // A view past the end of the file would fault when read.
    SetOsLastError(EINVAL);
    return nullptr;
  }
  void* view = mmap(nullptr, length, PROT_READ, MAP_SHARED, handle, 0);
  if (view == MAP_FAILED) {
    CaptureOsLastError();
    return nullptr;
  }
  return static_cast<const uint8_t*>(view);
}

void OsUnmapFileStart(const uint8_t* view, size_t length) {
  if (view != nullptr) munmap(const_cast<uint8_t*>(view), length);
}

}  // namespace tavrix

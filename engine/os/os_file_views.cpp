#include "engine/os/os_file_views.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "engine/os/os_errors.h"

namespace tavrix {
namespace {

// The view this thread is loading from, and whether that load faulted. A file cut below its
// first page makes the load raise SIGBUS; the handler puts a page of zeros in the view's
// place and the load is taken again from it.
__attribute__((tls_model("initial-exec"))) thread_local const uint8_t* loading_view = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local volatile sig_atomic_t load_faulted = 0;
struct sigaction previous_bus_action;

void PassOn(int signal, siginfo_t* info, void* context) {
  if ((previous_bus_action.sa_flags & SA_SIGINFO) != 0 && previous_bus_action.sa_sigaction != nullptr) {
    previous_bus_action.sa_sigaction(signal, info, context);
  } else if (previous_bus_action.sa_handler != SIG_DFL && previous_bus_action.sa_handler != SIG_IGN) {
    previous_bus_action.sa_handler(signal);
  } else {
    // The fault comes again on return and takes the default action.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
  }
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t view = uintptr_t(loading_view);
  const uintptr_t at = uintptr_t(info->si_addr);
  if (view != 0 && at >= view && at < view + page) {
    const int saved = errno;
    void* zeros = mmap(reinterpret_cast<void*>(view), page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    errno = saved;
    if (zeros != MAP_FAILED) {
      load_faulted = 1;
      return;
    }
  }
  PassOn(signal, info, context);
}

void InstallBusHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previous_bus_action);
  });
}

}  // namespace

bool OsViewsSeeOtherWriters(uint64_t file_system_type) {
  // File systems on this machine's own disks or memory, whose page cache every process shares.
  // A network file system keeps a cache per machine, brought up to date only at a lock.
  switch (file_system_type) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x794C7630:  // overlay
    case 0xF2F52010:  // f2fs
    case 0x2FC12FC1:  // zfs
      return true;
    default:
      return false;
  }
}

const uint8_t* OsMapFileStart(TOsFileHandle handle, size_t length) {
  struct statfs where {};
  if (fstatfs(handle, &where) != 0) {
    CaptureOsLastError();
    return nullptr;
  }
  if (!OsViewsSeeOtherWriters(uint64_t(where.f_type))) {
    SetOsLastError(EOPNOTSUPP);
    return nullptr;
  }
  const int64_t size = OsFileSize(handle);
  if (size < 0) return nullptr;
  if (length == 0 || uint64_t(size) < length) {
    // A view past the end of the file would fault when read.
    SetOsLastError(EINVAL);
    return nullptr;
  }
  InstallBusHandler();
  void* view = mmap(nullptr, length, PROT_READ, MAP_SHARED, handle, 0);
  if (view == MAP_FAILED) {
    CaptureOsLastError();
    return nullptr;
  }
  return static_cast<const uint8_t*>(view);
}

bool OsLoadFileStart(const uint8_t* view, uint64_t& value) {
  loading_view = view;
  load_faulted = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  value = __atomic_load_n(reinterpret_cast<const uint64_t*>(view), __ATOMIC_ACQUIRE);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  loading_view = nullptr;
  return load_faulted == 0;
}

void OsUnmapFileStart(const uint8_t* view, size_t length) {
  if (view != nullptr) munmap(const_cast<uint8_t*>(view), length);
}

}  // namespace tavrix

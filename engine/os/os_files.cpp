#include "engine/os/os_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>

#include "engine/os/os_errors.h"
#include "engine/os/os_file_handles.h"
#include "engine/os/os_file_names.h"
#include "engine/os/win1254.h"

namespace tavrix {

using os_detail::kShareModeByte;
using os_detail::TOsHandleState;

namespace {

constexpr uint64_t kMaxOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());

bool HasWriteBits(const struct stat& info) { return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

// Fails with `error`, closing the descriptors given.
TOsFileHandle FailOpen(int error, int fd, int companion = -1) {
  if (companion >= 0) close(companion);
  if (fd >= 0) close(fd);
  SetOsLastError(error);
  return kInvalidFileHandle;
}

// Takes the share-mode lock of a handle being opened: a read lock for a shared open, a
// write lock for an exclusive one. 0 or the error to fail with.
int TakeShareMode(const TOsHandleState& state, int fd, bool exclusive) {
  int result;
  if (!exclusive) {
    result = os_detail::SetOfdLock(fd, F_RDLCK, kShareModeByte, 1);
  } else if (state.lock_fd >= 0) {
    result = os_detail::SetOfdLock(state.lock_fd, F_WRLCK, kShareModeByte, 1);
  } else {
    // Without a descriptor for writing no write lock can be held, so nothing would keep
    // other readers out: the exclusive open is refused rather than reported as held.
    return EACCES;
  }
  if (result == EAGAIN || result == EACCES) return EBUSY;
  return result;
}

// Holds a file while it is deleted or renamed: fails with EBUSY while any other handle has
// it open. A folder is not checked.
class TExclusiveProbe {
 public:
  TExclusiveProbe(const std::string& path, const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return;
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ >= 0) {
      if (os_detail::SetOfdLock(fd_, F_WRLCK, kShareModeByte, 1) != 0) error_ = EBUSY;
      return;
    }
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    if (os_detail::OfdLockConflicts(fd_, F_WRLCK, kShareModeByte, 1)) error_ = EBUSY;
  }
  ~TExclusiveProbe() {
    if (fd_ >= 0) close(fd_);
  }
  TExclusiveProbe(const TExclusiveProbe&) = delete;
  TExclusiveProbe& operator=(const TExclusiveProbe&) = delete;

  int Error() const { return error_; }
  // Whether the held file is still the one `info` describes, and empty.
  bool HoldsEmpty(const struct stat& info) const {
    struct stat now;
    return fd_ >= 0 && fstat(fd_, &now) == 0 && now.st_dev == info.st_dev && now.st_ino == info.st_ino &&
           now.st_size == 0;
  }

 private:
  int fd_ = -1;
  int error_ = 0;
};

std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LastComponent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Renames without ever replacing `target`.
int RenameNoReplace(const std::string& source, const std::string& target) {
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a new link fails on an existing name, as the flag would.
  if (link(source.c_str(), target.c_str()) != 0) return errno;
  if (unlink(source.c_str()) != 0) {
    const int error = errno;
    unlink(target.c_str());
    return error;
  }
  return 0;
}

// Syncs the folder that holds `path`, so that a name made or removed in it lasts.
void SyncFolderOf(const std::string& path) {
  const std::string folder = ParentOf(path);
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// A move between two file systems: the content is copied into a new `target` (never over an
// existing one), synced, and only then is `source` deleted. A failure removes the partial
// copy and leaves `source` as it was. `claim`: `target` is that empty file, which takes the
// copy in place, so its name is never free; a failure empties it again.
int CopyThenDelete(const std::string& source, const std::string& target, mode_t mode,
                   const struct stat* claim = nullptr) {
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  const int out = claim != nullptr ? open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC)
                                   : open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
  if (out < 0) {
    const int error = errno;
    close(in);
    return error;
  }
  int error = 0;
  if (claim != nullptr) {
    // Another file now at the name is left alone.
    struct stat now;
    const int other = fstat(out, &now) != 0 ? errno
                      : now.st_dev != claim->st_dev || now.st_ino != claim->st_ino || now.st_size != 0 ? EEXIST
                                                                                                          : 0;
    if (other != 0) {
      close(out);
      close(in);
      return other;
    }
    if (fchmod(out, mode & 07777) != 0) error = errno;
  }
  std::unique_ptr<char[]> buffer(new char[1 << 16]);
  while (error == 0) {
    const ssize_t n = read(in, buffer.get(), 1 << 16);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buffer.get() + done, size_t(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      done += w;
    }
    if (error != 0) break;
  }
  if (error == 0 && fsync(out) != 0) error = errno;
  if (close(out) != 0 && error == 0 && errno != EINTR) error = errno;
  close(in);
  if (error == 0) {
    SyncFolderOf(target);
    if (unlink(source.c_str()) != 0) error = errno;
  }
  if (error != 0) {
    if (claim != nullptr)
      truncate(target.c_str(), 0);
    else
      unlink(target.c_str());
    return error;
  }
  SyncFolderOf(source);
  return 0;
}

// Gives the existing file `path` a second name beside it, free until now, in `kept`: the
// file stays reachable under it while `path` is replaced.
int LinkAside(const std::string& path, std::string& kept) {
  for (int n = 1; n <= 1000; ++n) {
    kept = path + "~" + std::to_string(n);
    if (link(path.c_str(), kept.c_str()) == 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// One move of OsReplaceFiles, with the second name of the file it replaced (empty when the
// target did not exist).
struct TMadeMove {
  std::string from;
  std::string to;
  std::string kept;
};

// Moves `from` over `to` in one step; a replaced target stays reachable under `move.kept`.
int MoveOver(TMadeMove& move) {
  struct stat info;
  if (lstat(move.to.c_str(), &info) != 0) return RenameNoReplace(move.from, move.to);
  if (const int error = LinkAside(move.to, move.kept); error != 0) return error;
  if (rename(move.from.c_str(), move.to.c_str()) == 0) return 0;
  const int error = errno;
  unlink(move.kept.c_str());
  move.kept.clear();
  return error;
}

// Takes a move back: the moved file returns to its own name, a replaced target to its place.
void TakeBack(const TMadeMove& move) {
  if (move.kept.empty()) {
    RenameNoReplace(move.to, move.from);
    return;
  }
  if (link(move.to.c_str(), move.from.c_str()) == 0) rename(move.kept.c_str(), move.to.c_str());
}

}  // namespace

TOsFileHandle OsOpenFile(const std::string& name, bool read_only, bool exclusive, bool, bool) {
  const std::string path = SystemFileName(name);
  const int fd = open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) return FailOpen(errno, -1);
  struct stat info;
  if (fstat(fd, &info) != 0) return FailOpen(errno, fd);
  if (S_ISDIR(info.st_mode)) return FailOpen(EISDIR, fd);
  if (!read_only && !HasWriteBits(info)) return FailOpen(EACCES, fd);

  TOsHandleState state;
  state.read_only = read_only;
  if (read_only) {
    state.companion_fd = os_detail::OpenCompanionForWriting(fd, path.c_str());
    state.lock_fd = state.companion_fd;
  } else {
    state.lock_fd = fd;
  }
  std::lock_guard<std::mutex> guard(os_detail::HandleTableMutex());
  if (const int error = TakeShareMode(state, fd, exclusive); error != 0) {
    return FailOpen(error, fd, state.companion_fd);
  }
  os_detail::RegisterHandle(fd, std::move(state));
  return fd;
}

bool OsMayWriteFile(const std::string& name) {
  return access(SystemFileName(name).c_str(), W_OK) == 0;
}

TOsFileHandle OsCreateFile(const std::string& name, bool, bool) {
  const std::string path = SystemFileName(name);
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return FailOpen(EISDIR, -1);
    if (!HasWriteBits(info)) return FailOpen(EACCES, -1);
  }
  // Not O_TRUNC: the file is emptied only once no other handle has it open.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return FailOpen(errno, -1);

  TOsHandleState state;
  state.lock_fd = fd;
  std::lock_guard<std::mutex> guard(os_detail::HandleTableMutex());
  if (const int error = TakeShareMode(state, fd, true); error != 0) return FailOpen(error, fd);
  // An empty file is left alone: truncating it anyway makes some file systems write it out
  // and allocate its blocks on close, which a short-lived file (a journal) then pays for again
  // when it is deleted.
  struct stat opened;
  if (fstat(fd, &opened) != 0) return FailOpen(errno, fd);
  if (opened.st_size != 0 && ftruncate(fd, 0) != 0) return FailOpen(errno, fd);
  os_detail::RegisterHandle(fd, std::move(state));
  return fd;
}

TOsFileHandle OsCreateFileAsSpelled(const std::string& name) {
  if (const TOsFileHandle handle = OsCreateNewFile(name); handle != kInvalidFileHandle) return handle;
  // There already, or not to be made as spelled: the general path decides and reports.
  return OsCreateFile(name);
}

TOsFileHandle OsCreateNewFile(const std::string& name) {
  const int fd = open(Win1254ToUtf8(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return FailOpen(errno, -1);
  TOsHandleState state;
  state.lock_fd = fd;
  std::lock_guard<std::mutex> guard(os_detail::HandleTableMutex());
  if (const int error = TakeShareMode(state, fd, true); error != 0) return FailOpen(error, fd);
  os_detail::RegisterHandle(fd, std::move(state));
  return fd;
}

// Registers a descriptor opened for reading and writing that holds no share mode.
TOsFileHandle RegisterWithoutShareMode(int fd) {
  if (fd < 0) return FailOpen(errno, -1);
  TOsHandleState state;
  state.lock_fd = fd;
  std::lock_guard<std::mutex> guard(os_detail::HandleTableMutex());
  os_detail::RegisterHandle(fd, std::move(state));
  return fd;
}

TOsFileHandle OsOpenSideFile(const std::string& name) {
  return RegisterWithoutShareMode(open(Win1254ToUtf8(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
}

TOsFileHandle OsCreateUnnamedFile(const std::string& folder) {
  std::string path = folder.empty() ? std::string() : SystemFileName(folder);
  if (path.empty()) {
    const char* tmp = getenv("TMPDIR");
    path = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  int fd = open(path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one, removed at once.
    std::string name = path + (path.back() == '/' ? "" : "/") + "tavrix-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0 && unlink(name.c_str()) != 0) {
      const int error = errno;
      close(fd);
      return FailOpen(error, -1);
    }
  }
  return RegisterWithoutShareMode(fd);
}

bool OsCloseFile(TOsFileHandle handle) {
  TOsHandleState state;
  {
    std::lock_guard<std::mutex> guard(os_detail::HandleTableMutex());
    if (!os_detail::UnregisterHandle(handle, state)) {
      SetOsLastError(EBADF);
      return false;
    }
  }
  // Closing the descriptors ends their open file descriptions and with them every lock.
  if (state.companion_fd >= 0) close(state.companion_fd);
  if (close(handle) != 0 && errno != EINTR) {
    CaptureOsLastError();
    return false;
  }
  return true;
}

bool OsDeleteFile(const std::string& name) { return OsDeleteFiles({name}); }

bool OsCloseAndDeleteFile(TOsFileHandle handle, const std::string& name) {
  OsCloseFile(handle);
  const bool deleted = unlink(Win1254ToUtf8(name).c_str()) == 0;
  const int error = errno;
  if (!deleted) SetOsLastError(error);
  return deleted;
}

bool OsDeleteFiles(const std::vector<std::string>& names, size_t* failed, size_t* deleted) {
  if (deleted) *deleted = 0;
  const auto fail = [&](size_t index, int error) {
    if (failed) *failed = index;
    SetOsLastError(error);
    return false;
  };
  std::vector<std::unique_ptr<TExclusiveProbe>> held;
  std::vector<std::string> paths;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string path = SystemFileName(names[i]);
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return fail(i, errno);
    if (S_ISDIR(info.st_mode)) return fail(i, EISDIR);
    if (S_ISREG(info.st_mode) && !HasWriteBits(info)) return fail(i, EACCES);
    const std::string folder = ParentOf(path);
    if (access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) return fail(i, errno);
    held.push_back(std::make_unique<TExclusiveProbe>(path, info));
    if (const int error = held.back()->Error(); error != 0) return fail(i, error);
    paths.push_back(path);
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    if (unlink(paths[i].c_str()) != 0) return fail(i, errno);
    if (deleted) ++*deleted;
  }
  return true;
}

bool OsRenameFile(const std::string& old_name, const std::string& new_name, bool over_empty) {
  const std::string source = SystemFileName(old_name);
  struct stat source_info;
  if (lstat(source.c_str(), &source_info) != 0) {
    CaptureOsLastError();
    return false;
  }
  // The target keeps its own spelling in its last component; its folders are resolved.
  const std::string parent = ParentOf(new_name);
  const std::string target_name =
      parent.empty() ? new_name
                     : (parent == "/" ? "/" : ResolveFileNameCase(parent) + "/") + LastComponent(new_name);
  std::string target = Win1254ToUtf8(target_name);
  const std::string existing = SystemFileName(target_name);
  struct stat target_info;
  bool replace = false;
  if (lstat(existing.c_str(), &target_info) == 0) {
    const bool same_file = target_info.st_dev == source_info.st_dev && target_info.st_ino == source_info.st_ino;
    replace = !same_file && over_empty && S_ISREG(target_info.st_mode) && target_info.st_size == 0;
    if (!same_file && !replace) {
      SetOsLastError(EEXIST);
      return false;
    }
    if (!replace && existing == target) return true;  // nothing to change
    // The empty file is replaced under the spelling it has.
    if (replace) target = existing;
  }
  TExclusiveProbe probe(source, source_info);
  if (probe.Error() != 0) {
    SetOsLastError(probe.Error());
    return false;
  }
  int error = 0;
  if (replace) {
    // Held, nobody else can open the empty file or delete it until the move is done.
    TExclusiveProbe claim(target, target_info);
    error = claim.Error();
    if (error == 0 && !claim.HoldsEmpty(target_info)) error = EEXIST;
    if (error == 0 && rename(source.c_str(), target.c_str()) != 0) error = errno;
    // Another file system: the copy goes into the empty file itself.
    if (error == EXDEV) error = CopyThenDelete(source, target, source_info.st_mode, &target_info);
  } else {
    error = RenameNoReplace(source, target);
    if (error == EXDEV) error = CopyThenDelete(source, target, source_info.st_mode);
  }
  if (error != 0) {
    SetOsLastError(error);
    return false;
  }
  return true;
}

bool OsReplaceFiles(const std::vector<std::pair<std::string, std::string>>& moves, size_t* failed) {
  std::vector<std::unique_ptr<TExclusiveProbe>> held;
  std::vector<std::pair<std::string, std::string>> renames;
  const auto fail = [&](size_t index, int error) {
    if (failed) *failed = index;
    SetOsLastError(error);
    return false;
  };
  const auto hold = [&](const std::string& path, const struct stat& info) {
    held.push_back(std::make_unique<TExclusiveProbe>(path, info));
    return held.back()->Error();
  };
  for (size_t i = 0; i < moves.size(); ++i) {
    const std::string from = SystemFileName(moves[i].first);
    struct stat source_info;
    if (lstat(from.c_str(), &source_info) != 0) return fail(i, errno);
    if (S_ISDIR(source_info.st_mode)) return fail(i, EISDIR);
    if (const int error = hold(from, source_info); error != 0) return fail(i, error);
    const std::string to = SystemTargetFileName(moves[i].second);
    struct stat target_info;
    if (lstat(to.c_str(), &target_info) == 0) {
      if (S_ISDIR(target_info.st_mode)) return fail(i, EISDIR);
      if (S_ISREG(target_info.st_mode) && !HasWriteBits(target_info)) return fail(i, EACCES);
      if (const int error = hold(to, target_info); error != 0) return fail(i, error);
    }
    renames.emplace_back(from, to);
  }
  // The files replaced keep a second name until every move is made, so that a move the
  // system still refuses can take the earlier ones back.
  std::vector<TMadeMove> made;
  for (size_t i = 0; i < renames.size(); ++i) {
    TMadeMove move{renames[i].first, renames[i].second, {}};
    if (const int error = MoveOver(move); error != 0) {
      for (auto undo = made.rbegin(); undo != made.rend(); ++undo) TakeBack(*undo);
      return fail(i, error);
    }
    made.push_back(std::move(move));
  }
  for (const TMadeMove& move : made) {
    if (!move.kept.empty()) unlink(move.kept.c_str());
  }
  return true;
}

int64_t OsReadFile(TOsFileHandle handle, uint64_t offset, void* buffer, size_t count) {
  if (offset > kMaxOffset) {
    SetOsLastError(EINVAL);
    return -1;
  }
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t got = pread(handle, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      CaptureOsLastError();
      return -1;
    }
    if (got == 0) break;  // end of file
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

int64_t OsWriteFile(TOsFileHandle handle, uint64_t offset, const void* buffer, size_t count) {
  if (offset > kMaxOffset || count > kMaxOffset - offset) {
    SetOsLastError(EINVAL);
    return -1;
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t put = pwrite(handle, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      // A handle opened for reading only refuses writes as access denied, not as a bad handle.
      if (error == EBADF) {
        const int flags = fcntl(handle, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) error = EACCES;
      }
      SetOsLastError(error);
      return -1;
    }
    done += static_cast<size_t>(put);
  }
  return static_cast<int64_t>(done);
}

int64_t OsFileSize(TOsFileHandle handle) {
  struct stat info;
  if (fstat(handle, &info) != 0) {
    CaptureOsLastError();
    return -1;
  }
  return static_cast<int64_t>(info.st_size);
}

bool OsFileSizeAndName(TOsFileHandle handle, int64_t& size, bool& named) {
  struct stat info;
  if (fstat(handle, &info) != 0) {
    CaptureOsLastError();
    return false;
  }
  size = static_cast<int64_t>(info.st_size);
  named = info.st_nlink > 0;
  return true;
}

bool OsTruncateFile(TOsFileHandle handle, uint64_t size) {
  if (size > kMaxOffset) {
    SetOsLastError(EINVAL);
    return false;
  }
  while (ftruncate(handle, static_cast<off_t>(size)) != 0) {
    if (errno == EINTR) continue;
    CaptureOsLastError();
    return false;
  }
  return true;
}

namespace {
std::atomic<uint64_t> flush_count{0};
}  // namespace

bool OsFlushFile(TOsFileHandle handle) {
  if (fdatasync(handle) != 0) {
    CaptureOsLastError();
    return false;
  }
  flush_count.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void OsStartFileWrite(TOsFileHandle handle) { sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE); }

uint64_t OsFlushFileCount() { return flush_count.load(std::memory_order_relaxed); }

}  // namespace tavrix

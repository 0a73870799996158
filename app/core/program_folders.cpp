/*
 * Works out the program's folder paths and decides whether the running copy counts as a client.
 * The paths build on one another: GetProgramDir takes the override or else the executable's
 * folder, the data folder hangs below it, and the period folders add a year that may come from the
 * installed provider. The client decision joins a network check of the program folder, by statfs
 * and for FUSE by the mount table, with a check of the session's environment variables. The form
 * of IsClientMode without parameters stores the outcome in GlobalRec().
 */
#include "app/core/program_folders.h"

#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/core/program_settings.h"

namespace pirlev {
namespace {

std::string& ProgramDirOverride() {
  static std::string folder;
  return folder;
}

std::function<int()>& DonemYearProvider() {
  static std::function<int()> provider;
  return provider;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string ExecutableFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the current folder stands in for the executable's.
  return ec ? std::filesystem::current_path().string() : exe.parent_path().string();
}

int OpenPeriodYear() {
  if (!DonemYearProvider()) throw std::logic_error("no open period: the period-year provider is not installed");
  return DonemYearProvider()();
}

bool EnvSet(const char* name) {
  // A variable that is set but empty counts as not set.
  const char* value = std::getenv(name);
  return value && *value;
}

// File-system types of network mounts.
bool IsNetworkFsType(long type) {
  // Compared as unsigned so that numbers with the top bit set, such as 0xFF534D42, still match
  // where long has 32 bits.
  switch (static_cast<unsigned long>(type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x01021997UL:  // 9P
    case AFS_SUPER_MAGIC:
    case 0x00C36400UL:  // Ceph
    case CODA_SUPER_MAGIC:
    case NCP_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// A mount point as mountinfo writes it, with blanks, tabs, newlines and backslashes as "\ooo".
std::string UnescapeMountPoint(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto octal = [&](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '7'; };
    if (text[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      // Three octal digits make one byte: "\040" gives 0*64 + 4*8 + 0 = 32, a blank.
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool SystemIsNetworkFolder(const std::string& folder) {
  struct statfs info {};
  // A folder that cannot be queried counts as local.
  if (statfs(folder.c_str(), &info) != 0) return false;
  if (IsNetworkFsType(info.f_type)) return true;
  // The FUSE number does not tell what lies behind the mount, so only then is the mount table
  // read. Links are resolved first because mount points are matched as plain path prefixes.
  if (static_cast<unsigned long>(info.f_type) != FUSE_SUPER_MAGIC) return false;
  std::ifstream mounts("/proc/self/mountinfo");
  return OnNetworkFuseMount(mounts, std::filesystem::weakly_canonical(folder).string());
}

// An empty query, or one that throws, counts as a "no".
bool Guarded(const std::function<bool()>& query) {
  try {
    return query && query();
  } catch (...) {
    return false;
  }
}

}  // namespace

std::string MountTypeIn(std::istream& mountinfo, const std::string& folder, std::string* mount_point) {
  std::string line, best_point, best_type;
  while (std::getline(mountinfo, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, field;
    fields >> id >> parent >> device >> root >> point;
    point = UnescapeMountPoint(point);
    // The optional fields vary in number and end at a lone "-"; the file-system type is the word
    // after it.
    while (fields >> field && field != "-") {
    }
    std::string type;
    fields >> type;
    // The prefix must end at a folder border: "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab". The
    // root is tested apart because its own '/' is already that border.
    const bool prefix = !point.empty() && folder.compare(0, point.size(), point) == 0 &&
                        (point == "/" || folder.size() == point.size() || folder[point.size()] == '/');
    // With >=, the later of two lines for the same mount point wins, as a later mount covers the
    // earlier one.
    if (prefix && point.size() >= best_point.size()) {
      best_point = point;
      best_type = type;
    }
  }
  if (mount_point) *mount_point = best_point;
  return best_type;
}

bool OnNetworkFuseMount(std::istream& mountinfo, const std::string& folder) {
  std::string point;
  const std::string type = MountTypeIn(mountinfo, folder, &point);
  for (const char* name : {"sshfs", "smb", "cifs", "nfs", "webdav", "davfs"})
    if (type.find(name) != std::string::npos) return true;
  // The mount point itself names no location, so it is not a network folder.
  if (type != "fuse.gvfsd-fuse" || folder.size() <= point.size()) return false;
  // The desktop's virtual file system holds one folder per location, named by its kind.
  const std::string location = folder.substr(point == "/" ? 1 : point.size() + 1);
  for (const char* kind : {"smb-share:", "sftp:", "ftp:", "ftps:", "dav:", "davs:", "nfs:", "afp-volume:"})
    if (location.starts_with(kind)) return true;
  return false;
}

std::string GetProgramDir() {
  return WithSlash(ProgramDirOverride().empty() ? ExecutableFolder() : ProgramDirOverride());
}

std::string GetDataDir() { return GetProgramDir() + "DATA/"; }

std::string GetDonemDir(int year) { return GetDataDir() + std::to_string(year >= 1 ? year : OpenPeriodYear()) + "/"; }

std::string GetDonemYedekDir() { return GetDataDir() + std::to_string(OpenPeriodYear()) + "_YEDEK/"; }

// Empty must stay empty to mean "no override"; WithSlash would turn it into "/".
void SetProgramDir(const std::string& folder) { ProgramDirOverride() = folder.empty() ? folder : WithSlash(folder); }

void SetDonemYearProvider(std::function<int()> provider) { DonemYearProvider() = std::move(provider); }

bool IsRemoteSession() {
  if (EnvSet("SSH_CONNECTION") || EnvSet("SSH_CLIENT") || EnvSet("XRDP_SESSION")) return true;
  const char* display = std::getenv("DISPLAY");
  if (!display) return false;
  const std::string d(display);
  const size_t colon = d.rfind(':');
  // ":0" has nothing before the colon and is local; "host:10.0" yields "host" and is remote.
  if (colon == std::string::npos || colon == 0) return false;
  const std::string host = d.substr(0, colon);
  return host != "unix" && host.find('/') == std::string::npos;  // "/tmp/..." is a local socket path
}

TClientModeProbe SystemClientModeProbe() {
  return TClientModeProbe{SystemIsNetworkFolder, [] { return IsRemoteSession(); }};
}

bool IsClientMode(const std::string& program_dir, const TClientModeProbe& probe, bool& remote_desktop) {
  // An empty folder or "/" is not client mode, whatever the session is.
  if (program_dir.size() < 2) return false;
  const bool remote = program_dir.rfind("//", 0) == 0 ||
                      Guarded([&] { return probe.IsNetworkFolder && probe.IsNetworkFolder(program_dir); });
  const bool session = Guarded(probe.IsRemoteSession);
  // For a remote folder the flag takes the session's answer, true or false. For a local folder it
  // is only ever raised, so a value of true passed in survives.
  if (remote) {
    remote_desktop = session;
    return true;
  }
  if (session) remote_desktop = true;
  return session;
}

bool IsClientMode() {
  // Starts from the stored flag because the call below leaves it alone when folder and session are
  // both local.
  bool remote_desktop = GlobalRec().RemoteDesktop;
  const bool client = IsClientMode(GetProgramDir(), SystemClientModeProbe(), remote_desktop);
  GlobalRec().RemoteDesktop = remote_desktop;
  GlobalRec().ClientMode = client;
  return client;
}

}  // namespace pirlev

// Where the program's folders are, and whether this copy runs in client mode. Folders are
// returned with a trailing '/'. The program folder is the running executable's folder unless a
// test sets another; the year of the open period comes from a provider that the data module
// installs.
//
// Client mode on Linux, in place of the Windows drive-type and remote-session queries:
// - the program folder is remote when it starts with "//" or lies on a network file system
//   (NFS, SMB/CIFS, 9P, AFS, Ceph, Coda, NCP, or a FUSE mount whose type names sshfs, smb,
//   cifs, nfs, webdav or davfs in /proc/self/mountinfo, or a network location of the
//   desktop's gvfs mount);
// - the session is remote when SSH_CONNECTION or SSH_CLIENT is set, when XRDP_SESSION is set
//   (an RDP desktop), or when DISPLAY names another host ("host:10.0", as X forwarding does).
#pragma once

#include <functional>
#include <istream>
#include <string>

namespace pirlev {

std::string GetProgramDir();
std::string GetDataDir();  // program folder + "DATA/"
// For a year of 1 or more: data folder + the year; for 0 or less the open period's year.
// Throws std::logic_error when no period-year provider is installed.
std::string GetDonemDir(int year);
// Data folder + the open period's year + "_YEDEK/".
std::string GetDonemYedekDir();

// Sets the program folder (a trailing '/' is added when missing); empty goes back to the
// executable's folder.
void SetProgramDir(const std::string& folder);
// The year of the open period (the YIL of the current DONEM row).
void SetDonemYearProvider(std::function<int()> provider);

// The two questions client mode asks of the system, replaceable for tests.
struct TClientModeProbe {
  std::function<bool(const std::string& folder)> IsNetworkFolder;
  std::function<bool()> IsRemoteSession;
};
TClientModeProbe SystemClientModeProbe();

// The file-system type of the mount holding `folder` (an absolute path without links), read
// from the lines of /proc/self/mountinfo: that of the longest mount point that is a prefix of
// the folder (stored in `mount_point` when given); "" when none is.
std::string MountTypeIn(std::istream& mountinfo, const std::string& folder, std::string* mount_point = nullptr);
// Whether that mount is a FUSE client of a network share: its type names sshfs, smb, cifs, nfs,
// webdav or davfs, or it is the desktop's virtual file system (gvfs) and the folder lies in a
// location of a network kind ("smb-share:...", "sftp:...", "dav:...").
bool OnNetworkFuseMount(std::istream& mountinfo, const std::string& folder);

bool IsRemoteSession();
// The client-mode answer for `program_dir`; sets `remote_desktop` as the rules say (a query
// that throws counts as false).
bool IsClientMode(const std::string& program_dir, const TClientModeProbe& probe, bool& remote_desktop);
// The same for the running program: stores both flags in the program-wide values.
bool IsClientMode();

}  // namespace pirlev

/*
 * Checks how the program's folders are composed and how the program decides that it runs in client
 * mode. Folder paths derive from a process-wide program directory and a provider of the open year.
 * Client mode is decided from the folder and two probes, one for network folders and one for
 * remote sessions. The remaining tests check the signals behind those probes: environment
 * variables and lines in the format of Linux's mountinfo.
 */
#include "app/core/program_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "app/core/program_settings.h"

namespace pirlev {
namespace {

// Clears the directory and the provider after each test. The provider set below captures a local
// variable by reference, so it must not outlive the test that set it.
class ProgramFolders : public ::testing::Test {
 protected:
  void TearDown() override {
    SetProgramDir({});
    SetDonemYearProvider(nullptr);
  }
};

TEST_F(ProgramFolders, FoldersEndInASlashAndPeriodFoldersFollowTheYear) {
  // With no directory set, the folder is TAVRIX_BIN_DIR with a slash added.
  EXPECT_EQ(GetProgramDir(), std::filesystem::path(TAVRIX_BIN_DIR).string() + "/");
  SetProgramDir("/srv/Pirlev Pro");
  EXPECT_EQ(GetProgramDir(), "/srv/Pirlev Pro/");
  EXPECT_EQ(GetDataDir(), "/srv/Pirlev Pro/DATA/");
  EXPECT_EQ(GetDonemDir(2025), "/srv/Pirlev Pro/DATA/2025/");  // no period needed
  // A year of 0 asks for the open period, which needs a provider. The backup folder takes no year,
  // so it needs one too.
  EXPECT_THROW(GetDonemDir(0), std::logic_error);
  EXPECT_THROW(GetDonemYedekDir(), std::logic_error);
  int open_year = 2024;
  // The provider is asked on each call: changing open_year to 2026 moves the folders without
  // another registration.
  SetDonemYearProvider([&] { return open_year; });
  EXPECT_EQ(GetDonemDir(2025), "/srv/Pirlev Pro/DATA/2025/");
  EXPECT_EQ(GetDonemDir(0), "/srv/Pirlev Pro/DATA/2024/");
  // Negative years are treated like 0 and give the open period.
  EXPECT_EQ(GetDonemDir(-3), "/srv/Pirlev Pro/DATA/2024/");
  open_year = 2026;
  EXPECT_EQ(GetDonemDir(0), "/srv/Pirlev Pro/DATA/2026/");
  EXPECT_EQ(GetDonemYedekDir(), "/srv/Pirlev Pro/DATA/2026_YEDEK/");
  // A slash already present is not doubled.
  SetProgramDir("/srv/p/");
  EXPECT_EQ(GetProgramDir(), "/srv/p/");
}

TEST(ClientMode, NetworkFolderAndRemoteSessionDecide) {
  // Network and Session are the probes' answers, Throws makes both fail, and the last two fields
  // are the expected results. A leading "//" marks a network folder even when the probe says no.
  // Either condition is enough for client mode, while RemoteDesktop follows the session alone.
  struct Case {
    const char* Folder;
    bool Network, Session, Throws;
    bool Client, RemoteDesktop;
  } cases[] = {
      {"//server/share/Pirlev/", false, false, false, true, false},
      {"//server/share/Pirlev/", false, true, false, true, true},
      {"/mnt/nfs/Pirlev/", true, false, false, true, false},
      {"/mnt/nfs/Pirlev/", true, true, false, true, true},
      {"/opt/Pirlev/", false, false, false, false, false},
      {"/opt/Pirlev/", false, true, false, true, true},
      {"/opt/Pirlev/", false, false, true, false, false},  // a failing query counts as no
      {"/", true, true, false, false, false},              // shorter than two characters
  };
  for (const Case& c : cases) {
    TClientModeProbe probe;
    probe.IsNetworkFolder = [&](const std::string&) {
      if (c.Throws) throw std::runtime_error("query failed");
      return c.Network;
    };
    probe.IsRemoteSession = [&] {
      if (c.Throws) throw std::runtime_error("query failed");
      return c.Session;
    };
    bool remote_desktop = false;
    EXPECT_EQ(IsClientMode(c.Folder, probe, remote_desktop), c.Client) << c.Folder << c.Network << c.Session;
    EXPECT_EQ(remote_desktop, c.RemoteDesktop) << c.Folder << c.Network << c.Session;
  }
}

// The environment signals of a remote session, each alone.
TEST(ClientMode, RemoteSessionSignals) {
  const char* names[] = {"SSH_CONNECTION", "SSH_CLIENT", "XRDP_SESSION", "DISPLAY"};
  // Values are copied into strings because the pointers from getenv may not survive the unsetenv
  // calls. Clearing the variables first lets the test run inside a real SSH session.
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* n : names)
    if (const char* v = std::getenv(n)) saved.emplace_back(n, v);
  for (const char* n : names) unsetenv(n);
  // For DISPLAY a host name before the colon means remote; an empty host, "unix" or a socket path
  // means local. An empty SSH_CONNECTION counts as absent.
  struct Case {
    const char* Name;
    const char* Value;
    bool Remote;
  } cases[] = {{"SSH_CONNECTION", "10.0.0.2 5022 10.0.0.1 22", true},
               {"SSH_CLIENT", "10.0.0.2 5022 22", true},
               {"XRDP_SESSION", "1", true},
               {"DISPLAY", "localhost:10.0", true},
               {"DISPLAY", "workstation:0", true},
               {"DISPLAY", ":0", false},
               {"DISPLAY", "unix:0", false},
               {"DISPLAY", "/tmp/launch-x/org.x:0", false},
               {"SSH_CONNECTION", "", false}};
  EXPECT_FALSE(IsRemoteSession());
  for (const Case& c : cases) {
    setenv(c.Name, c.Value, 1);
    EXPECT_EQ(IsRemoteSession(), c.Remote) << c.Name << "=" << c.Value;
    // Removed again so that the next row is judged by its own variable alone.
    unsetenv(c.Name);
  }
  for (const auto& [n, v] : saved) setenv(n.c_str(), v.c_str(), 1);
  // A local folder on this machine is no network folder.
  EXPECT_FALSE(SystemClientModeProbe().IsNetworkFolder(std::filesystem::temp_directory_path().string()));
}

// Mount points are written with blanks and backslashes escaped; the longest one that holds the
// folder decides.
TEST(ClientMode, MountTypeOfAFolderFromMountinfo) {
  // "\\040" reaches the parser as the four characters \040, an escaped blank, and "\\134" as an
  // escaped backslash. "\303\266" is resolved by the C++ compiler into the two UTF-8 bytes of ö.
  std::istringstream mounts(
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "61 22 0:52 / /media/Ortak\\040Klas\303\266r rw,nosuid - fuse.sshfs ali@sunucu:/pirlev rw\n"
      "62 22 0:53 / /mnt/a\\134b rw - fuse.smbnetfs smbnetfs rw\n"
      "63 22 0:54 / /media/Ortak rw - tmpfs tmpfs rw\n");
  // A mount holds a folder by whole path parts: /media/OrtakX begins with the text /media/Ortak
  // but lies outside it, so the root's ext4 decides.
  struct Case {
    const char* Folder;
    const char* Type;
  } cases[] = {{"/media/Ortak Klasör/Pirlev", "fuse.sshfs"},
               {"/media/Ortak Klasör", "fuse.sshfs"},
               {"/media/Ortak", "tmpfs"},
               {"/media/OrtakX", "ext4"},
               {"/mnt/a\\b/Pirlev", "fuse.smbnetfs"},
               {"/opt/Pirlev", "ext4"}};
  for (const Case& c : cases) {
    // The previous search may have read to the end; seekg does nothing while the fail bit is set,
    // so clear has to come first.
    mounts.clear();
    mounts.seekg(0);
    EXPECT_EQ(MountTypeIn(mounts, c.Folder), c.Type) << c.Folder;
  }
  std::istringstream none("");
  EXPECT_EQ(MountTypeIn(none, "/opt"), "");
}

// Network shares reached through FUSE, the desktop's gvfs among them, count as network folders.
TEST(ClientMode, NetworkFuseMounts) {
  const std::string info =
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "61 22 0:52 / /mnt/sunucu rw - fuse.sshfs ali@sunucu:/pirlev rw\n"
      "70 22 0:60 / /run/user/1000/gvfs rw,nosuid,nodev - fuse.gvfsd-fuse gvfsd-fuse rw\n"
      "71 22 0:61 / /run/user/1000/doc rw - fuse.portal portal rw\n";
  // One gvfs mount serves several kinds of location, so the name of the folder directly below it
  // decides: smb-share, sftp and dav count, mtp does not, nor does the gvfs folder itself.
  struct Case {
    const char* Folder;
    bool Network;
  } cases[] = {{"/mnt/sunucu/Pirlev", true},
               {"/run/user/1000/gvfs/smb-share:server=ofis,share=ortak/Pirlev", true},
               {"/run/user/1000/gvfs/sftp:host=sunucu/opt/Pirlev", true},
               {"/run/user/1000/gvfs/dav:host=bulut,ssl=false/Pirlev", true},
               {"/run/user/1000/gvfs/mtp:host=Telefon/Pirlev", false},
               {"/run/user/1000/gvfs", false},
               {"/run/user/1000/doc/1a2b/Pirlev", false},
               {"/opt/Pirlev", false}};
  for (const Case& c : cases) {
    std::istringstream mounts(info);
    EXPECT_EQ(OnNetworkFuseMount(mounts, c.Folder), c.Network) << c.Folder;
  }
}

TEST(ClientMode, TheRunningProgramStoresBothFlags) {
  // There is no fixture here, so the test resets the shared record and the program folder itself,
  // before and after.
  GlobalRec() = TGlobalRec{};
  SetProgramDir("//server/share/Pirlev");
  EXPECT_TRUE(IsClientMode());
  EXPECT_TRUE(GlobalRec().ClientMode);
  // The machine running the test may itself be remote, so the flag is compared with the live
  // answer instead of a constant.
  EXPECT_EQ(GlobalRec().RemoteDesktop, IsRemoteSession());
  SetProgramDir({});
  GlobalRec() = TGlobalRec{};
}

}  // namespace
}  // namespace pirlev

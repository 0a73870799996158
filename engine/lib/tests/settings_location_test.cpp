#include "engine/lib/settings_location.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

using testing::TempFolder;
using testing::WriteWholeFile;

// $XDG_CONFIG_HOME pointed at a folder of the test for its lifetime.
class ConfigHome {
 public:
  explicit ConfigHome(const std::string& path) {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old, had_ = true;
    ::setenv("XDG_CONFIG_HOME", path.c_str(), 1);
  }
  ~ConfigHome() { had_ ? (void)::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1) : (void)::unsetenv("XDG_CONFIG_HOME"); }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST(SettingsLocation, BesideTheProgramWhileItsFolderIsWritable) {
  TempFolder dir;
  const ConfigHome home(dir.File("config"));
  ::mkdir(dir.File("program").c_str(), 0755);
  EXPECT_TRUE(FolderWritable(dir.File("program")));
  EXPECT_EQ(ProgramFilePath(dir.File("program"), "Morvanix", "Barkod.cfg"), dir.File("program/Barkod.cfg"));
  EXPECT_EQ(ProgramFilePath(dir.File("program") + "/", "Morvanix", "Barkod.cfg"), dir.File("program/Barkod.cfg"));

  ::chmod(dir.File("program").c_str(), 0555);  // even a process that may write anywhere keeps off
  EXPECT_FALSE(FolderWritable(dir.File("program")));
  EXPECT_EQ(ProgramFilePath(dir.File("program"), "Morvanix", "Barkod.cfg"), dir.File("config/Morvanix/Barkod.cfg"));
  struct stat st {};
  EXPECT_EQ(::stat(dir.File("config/Morvanix").c_str(), &st), 0);  // made on the way
  EXPECT_FALSE(FolderWritable(dir.File("missing")));
  WriteWholeFile(dir.File("file"), "x");
  EXPECT_FALSE(FolderWritable(dir.File("file")));
  ::chmod(dir.File("program").c_str(), 0755);
}

// A program in a read-only folder reads the settings that came with it until it has saved
// its own in the user's folder.
TEST(SettingsLocation, FileToRead) {
  TempFolder dir;
  const std::string program = dir.File("program"), own = dir.File("config/Fennox/Fennox.ini");
  ::mkdir(program.c_str(), 0755);
  EXPECT_EQ(ProgramFileToRead(program, own, "Fennox.ini"), own);  // neither exists
  WriteWholeFile(program + "/Fennox.ini", "[AYAR]");
  EXPECT_EQ(ProgramFileToRead(program, own, "Fennox.ini"), program + "/Fennox.ini");
  ::mkdir(dir.File("config").c_str(), 0755);
  ::mkdir(dir.File("config/Fennox").c_str(), 0755);
  WriteWholeFile(own, "[AYAR]");
  EXPECT_EQ(ProgramFileToRead(program, own, "Fennox.ini"), own);
}

TEST(SettingsLocation, ConfigFolderAndRegistryFiles) {
  TempFolder dir;
  {
    const ConfigHome home(dir.File("config") + "/");
    EXPECT_EQ(UserConfigFolder(), dir.File("config"));
    EXPECT_EQ(RegistryIniPath("Software\\KELVORA\\BARKOD"), dir.File("config/KELVORA/BARKOD.ini"));
    struct stat st {};
    EXPECT_NE(::stat(dir.File("config/KELVORA").c_str(), &st), 0);  // asking makes nothing
  }
  const ConfigHome relative("not/absolute");  // ignored, as a relative path would be
  const char* home = std::getenv("HOME");
  EXPECT_EQ(UserConfigFolder(), std::string(home && home[0] ? home : "/tmp") + "/.config");
}

}  // namespace
}  // namespace tavrix

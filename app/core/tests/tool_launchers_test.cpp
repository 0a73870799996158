#include "app/core/tool_launchers.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/core/program_folders.h"
#include "app/core/scripted_messages.h"
#include "engine/os/win1254.h"
#include "test_support/temp_folder.h"

namespace pirlev {
namespace {

std::string U(const std::string& win1254) { return tavrix::Win1254ToUtf8(win1254); }

class ToolLaunchers : public ::testing::Test {
 protected:
  void SetUp() override { SetProgramDir(temp_.Path()); }
  void TearDown() override {
    SetProgramDir({});
    SetProgramStarter(nullptr);
  }
  // A stand-in program that writes its argument count and its arguments, one a line, to
  // <itself>.args.
  void InstallRecorder(const std::string& relative) {
    const std::string path = temp_.Path() + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    tavrix::testing::WriteWholeFile(path,
                                    "#!/bin/sh\n{ echo $#; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$0.tmp\"\n"
                                    "mv \"$0.tmp\" \"$0.args\"\n");
    ::chmod(path.c_str(), 0755);
  }
  // Waits for the stand-in's record (the program runs on its own).
  std::string WaitForArgs(const std::string& relative) {
    const std::string file = temp_.Path() + "/" + relative + ".args";
    for (int i = 0; i < 1000 && !std::filesystem::exists(file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return tavrix::testing::ReadWholeFile(file);
  }

  tavrix::testing::TempFolder temp_;
  TScriptedMessageService script_;
  TMessageServiceScope scope_{script_};
};

TEST_F(ToolLaunchers, ArgumentsReachTheProgramAsTheyStand) {
  InstallRecorder("Barkod/Morvanix");
  const std::vector<std::string> arguments = {"8691234000427", "1", "Kalem \"mavi\"; $(touch hacked) `id`",
                                              "12,50 TL"};
  ASSERT_TRUE(RunBarkodTool(arguments));
  EXPECT_EQ(WaitForArgs("Barkod/Morvanix"), "4\n8691234000427\n1\nKalem \"mavi\"; $(touch hacked) `id`\n12,50 TL\n");
  EXPECT_FALSE(std::filesystem::exists(temp_.Path() + "/hacked"));
  EXPECT_FALSE(std::filesystem::exists("hacked"));

  InstallRecorder("Fennox/Fennox");
  ASSERT_TRUE(RunHesapMakinasi());
  EXPECT_EQ(WaitForArgs("Fennox/Fennox"), "0\n");
  EXPECT_TRUE(script_.Messages().empty());
}

TEST_F(ToolLaunchers, TheProgramInheritsNoDescriptors) {
  // A descriptor left open across exec, as a table file would be without close-on-exec.
  const std::string table = temp_.File("table.dat");
  const int fd = ::open(table.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 3);
  // The stand-in lists what each of its descriptors refers to. It looks by file, not by number:
  // the shell keeps descriptors of its own (the script, a saved input) at numbers that ours may
  // have too.
  const std::string path = temp_.Path() + "/Barkod/Morvanix";
  std::filesystem::create_directories(temp_.Path() + "/Barkod");
  tavrix::testing::WriteWholeFile(path, "#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done > \"$0.tmp\"\n"
                                        "mv \"$0.tmp\" \"$0.args\"\n");
  ::chmod(path.c_str(), 0755);
  ASSERT_TRUE(RunBarkodTool());
  const std::string links = WaitForArgs("Barkod/Morvanix");
  ::close(fd);
  // The links name the files by their real paths.
  const std::string real_folder = std::filesystem::canonical(temp_.Path() + "/Barkod").string();
  const std::string real_table = std::filesystem::canonical(table).string();
  EXPECT_NE(links.find(real_folder + "/Morvanix.tmp\n"), std::string::npos) << links;  // the listing worked
  EXPECT_EQ(links.find(real_table), std::string::npos) << links;
}

TEST_F(ToolLaunchers, MissingProgramsAreTold) {
  script_.PressEnter();
  EXPECT_FALSE(RunBarkodTool());
  script_.PressEnter();
  EXPECT_FALSE(RunHesapMakinasi());
  ASSERT_EQ(script_.Messages().size(), 2u);
  const std::string dir = GetProgramDir();
  EXPECT_EQ(U(script_.Messages()[0].Caption), "BULUNAMADI !");
  EXPECT_EQ(U(script_.Messages()[0].Text), "Kelvora Barkod aracı bulunamadı.\r" + dir + "Barkod/Morvanix dosyası yok.");
  EXPECT_EQ(U(script_.Messages()[1].Text),
            "Kelvora Hesap Makinası aracı bulunamadı.\rDosya yok !\r\rDosya = " + dir + "Fennox/Fennox");
  for (const auto& box : script_.Messages()) {
    EXPECT_EQ(box.Icon, TMessageIcon::Warning);
    EXPECT_TRUE(box.Bold);
  }
}

TEST_F(ToolLaunchers, AProgramThatCannotStartIsTold) {
  // Present but not executable.
  std::filesystem::create_directories(temp_.Path() + "/Fennox");
  tavrix::testing::WriteWholeFile(temp_.Path() + "/Fennox/Fennox", "not a program");
  ::chmod((temp_.Path() + "/Fennox/Fennox").c_str(), 0644);
  script_.PressEnter();
  EXPECT_FALSE(RunHesapMakinasi());
  ASSERT_EQ(script_.Messages().size(), 1u);
  EXPECT_EQ(U(script_.Messages()[0].Caption), "BAŞLATILAMADI !");

  std::vector<std::string> seen;
  SetProgramStarter([&](const std::string& path, const std::vector<std::string>& arguments) {
    seen.push_back(path);
    EXPECT_TRUE(arguments.empty());
  });
  EXPECT_TRUE(RunHesapMakinasi());
  EXPECT_EQ(seen, std::vector<std::string>{GetProgramDir() + "Fennox/Fennox"});
}

}  // namespace
}  // namespace pirlev

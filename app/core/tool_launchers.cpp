#include "app/core/tool_launchers.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/core/message_box.h"
#include "app/core/program_folders.h"
#include "engine/os/win1254.h"

extern char** environ;

namespace pirlev {
namespace {

std::string Cp(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

std::mutex& StarterLock() {
  static std::mutex lock;
  return lock;
}

TProgramStarter& Starter() {
  static TProgramStarter starter;
  return starter;
}

// The path for people: UTF-8 file-system names become Windows-1254 text.
std::string Shown(const std::string& path) { return tavrix::Utf8ToWin1254(path); }

bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Starts the program, telling the user when it could not be started. True when it was.
bool Start(const std::string& path, const std::vector<std::string>& arguments, const std::string& tool) {
  TProgramStarter starter;
  {
    std::lock_guard<std::mutex> guard(StarterLock());
    starter = Starter();
  }
  try {
    if (starter) {
      starter(path, arguments);
    } else {
      SpawnDetached(path, arguments);
    }
    return true;
  } catch (const std::exception& error) {
    ShowMessageBox(Cp("BAŞLATILAMADI !"),
                   Cp("Kelvora ") + Cp(tool.c_str()) + Cp(" aracı başlatılamadı.") + "\r" + Shown(path) + "\r\r" +
                       Cp("Mesaj : ") + Shown(error.what()),
                   0, "T");
    return false;
  }
}

}  // namespace

void SetProgramStarter(TProgramStarter starter) {
  std::lock_guard<std::mutex> guard(StarterLock());
  Starter() = std::move(starter);
}

void SpawnDetached(const std::string& path, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The program gets a session of its own and none of our descriptors beyond the standard
  // three: an inherited table file would keep its locks alive for as long as the program runs.
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::system_error(error, std::generic_category(), path);
  // The program lives on its own; only its exit status is collected, so it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

std::string BarkodToolPath() { return GetProgramDir() + "Barkod/Morvanix"; }
std::string HesapMakinasiPath() { return GetProgramDir() + "Fennox/Fennox"; }

bool RunBarkodTool(const std::vector<std::string>& arguments) {
  const std::string path = BarkodToolPath();
  if (!Exists(path)) {
    ShowMessageBox(Cp("BULUNAMADI !"), Cp("Kelvora Barkod aracı bulunamadı.") + "\r" + Shown(path) + Cp(" dosyası yok."),
                   0, "T");
    return false;
  }
  return Start(path, arguments, "Barkod");
}

bool RunHesapMakinasi() {
  const std::string path = HesapMakinasiPath();
  if (!Exists(path)) {
    ShowMessageBox(Cp("BULUNAMADI !"),
                   Cp("Kelvora Hesap Makinası aracı bulunamadı.") + "\r" + Cp("Dosya yok !") + "\r\r" +
                       Cp("Dosya = ") + Shown(path),
                   0, "T");
    return false;
  }
  return Start(path, {}, "Hesap Makinası");
}

}  // namespace pirlev

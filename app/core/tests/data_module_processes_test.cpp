// Two processes with the same period database editing the same account: the one that finds
// the row held gets the engine's lock error after the engine's wait, and no change is lost.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <sstream>
#include <string>

#include "app/core/data_module.h"
#include "engine/dataset/dataset_library.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "test_support/temp_folder.h"

namespace pirlev {
namespace {

// Runs `work` with the period of `folder` open on account 1, in a library of its own.
int WithAccount(const std::string& folder, const std::function<int(TDm1&)>& work) {
  tavrix::StartTavrixDatasets();
  int result = 0;
  {
    TDm1 dm;
    TDonemDosyaKontrolRec rec;
    dm.CheckDonemDosya(folder, rec);
    dm.CARI.Open();
    result = dm.CARI.Locate("KOD", tavrix::TVariant(1), 0) ? work(dm) : 10;
    dm.CARI.Close();
  }
  tavrix::StopTavrixDatasets();
  return result;
}

void Signal(int fd) { ASSERT_EQ(write(fd, "x", 1), 1); }
bool Await(int fd) {
  char c = 0;
  return read(fd, &c, 1) == 1;
}

// A child process running `child`; an exception ends it with status 99.
pid_t Spawn(const std::function<int()>& child) {
  const pid_t pid = fork();
  if (pid == 0) {
    int status = 99;
    try {
      status = child();
    } catch (const std::exception& error) {
      std::cerr << "child: " << error.what() << std::endl;
    }
    _exit(status);
  }
  return pid;
}

// The engine error code an edit of the current row raises, 0 when the edit began.
uint16_t TryEdit(tavrix::TTavrixTable& table, std::string* message = nullptr) {
  try {
    table.Edit();
    return 0;
  } catch (const tavrix::ETavrixEngineError& error) {
    if (message != nullptr) *message = error.what();
    return error.ErrorCode();
  }
}

int ExitStatus(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

struct PeriodProcessesTest : ::testing::Test {
  PeriodProcessesTest() {
    std::filesystem::create_directories(folder);
    tavrix::StartTavrixDatasets();
    {
      TDm1 dm;
      TDonemDosyaKontrolRec rec;
      dm.CheckDonemDosya(folder, rec);
      dm.CreateMissingDonemTables();
      dm.CARI.Open();
      dm.CARI.Append();
      dm.CARI.FieldByName("UNVAN").SetAsString("ALI VELI");
      dm.CARI.FieldByName("BORC").SetAsFloat(0);
      dm.CARI.Post();
      dm.CARI.Close();
    }
    tavrix::StopTavrixDatasets();
  }
  double Borc() {
    double borc = -1;
    WithAccount(folder, [&borc](TDm1& dm) {
      borc = dm.CARI.FieldByName("BORC").AsFloat();
      return 0;
    });
    return borc;
  }
  tavrix::testing::TempFolder temp;
  std::string folder = temp.Path() + "/DATA/2026/";
};

TEST_F(PeriodProcessesTest, TheSecondEditorGetsTheLockMessageAndBothChangesStay) {
  int to_parent[2], to_child[2];
  ASSERT_EQ(pipe(to_parent), 0);
  ASSERT_EQ(pipe(to_child), 0);
  const std::string report = temp.File("child.txt");
  const pid_t child = Spawn([&] {
    return WithAccount(folder, [&](TDm1& dm) {
      Signal(to_parent[1]);               // the account is open here too
      if (!Await(to_child[0])) return 1;  // the parent holds the row now
      std::string message;
      const uint16_t held = TryEdit(dm.CARI, &message);
      std::ofstream(report) << held << "\n" << message << "\n";
      Signal(to_parent[1]);
      if (!Await(to_child[0])) return 2;  // the parent has posted
      // The row this process read is out of date: the edit says so; read again, it begins.
      if (TryEdit(dm.CARI) != tavrix::TAVRIX_KEYORRECDELETED) return 3;
      dm.CARI.Refresh();
      if (TryEdit(dm.CARI) != 0) return 4;
      const double seen = dm.CARI.FieldByName("BORC").AsFloat();
      dm.CARI.FieldByName("BORC").SetAsFloat(seen + 5);
      dm.CARI.Post();
      return seen == 10 ? 0 : 5;
    });
  });
  ASSERT_GT(child, 0);
  const int parent = WithAccount(folder, [&](TDm1& dm) {
    if (!Await(to_parent[0])) return 1;
    dm.CARI.Edit();
    dm.CARI.FieldByName("BORC").SetAsFloat(10);
    Signal(to_child[1]);
    if (!Await(to_parent[0])) return 1;
    dm.CARI.Post();
    Signal(to_child[1]);
    return 0;
  });
  EXPECT_EQ(parent, 0);
  EXPECT_EQ(ExitStatus(child), 0);
  std::istringstream lines(tavrix::testing::ReadWholeFile(report));
  std::string code, message;
  std::getline(lines, code);
  std::getline(lines, message);
  EXPECT_EQ(code, std::to_string(tavrix::TAVRIX_RECLOCKFAILED));
  EXPECT_EQ(message, "Tavrix Engine Error # 10258 Cannot lock record in the table 'CARI'");
  EXPECT_EQ(Borc(), 15);
}

TEST_F(PeriodProcessesTest, TwoProcessesAddingToOneAccountLoseNothing) {
  int rounds = 20;
  if (const char* text = std::getenv("PIRLEV_ACCOUNT_ROUNDS")) rounds = std::atoi(text);
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  auto add = [&]() {
    return WithAccount(folder, [&](TDm1& dm) {
      if (!Await(gate[0])) return 1;
      for (int i = 0; i < rounds; ++i) {
        // A lock refused after the engine's wait is tried again; a row the other process
        // changed since it was read is read again first.
        for (int attempt = 0;; ++attempt) {
          const uint16_t code = TryEdit(dm.CARI);
          if (code == 0) break;
          if (attempt == 50) return 2;
          if (code == tavrix::TAVRIX_KEYORRECDELETED) dm.CARI.Refresh();
        }
        dm.CARI.FieldByName("BORC").SetAsFloat(dm.CARI.FieldByName("BORC").AsFloat() + 1);
        dm.CARI.Post();
      }
      return 0;
    });
  };
  const pid_t first = Spawn(add);
  const pid_t second = Spawn(add);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  close(gate[0]);
  Signal(gate[1]);
  Signal(gate[1]);
  EXPECT_EQ(ExitStatus(first), 0);
  EXPECT_EQ(ExitStatus(second), 0);
  EXPECT_EQ(Borc(), 2 * rounds);
}

}  // namespace
}  // namespace pirlev

// Opening the saved tape with the desktop's opener: a stand-in xdg-open on the PATH, a real
// process, its exit status as the answer.
#include "calc/app/host_services.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QApplication>
#include <QWidget>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include "test_support/temp_folder.h"

namespace fennox {
namespace {

using tavrix::testing::ReadWholeFile;
using tavrix::testing::WriteWholeFile;

class OpenFileTest : public ::testing::Test {
 protected:
  void SetUp() override { old_path_ = qgetenv("PATH"); }
  void TearDown() override { qputenv("PATH", old_path_); }

  // Puts an xdg-open first on the PATH that records its pid and the file it is given, waits
  // for the file "go" when `wait_for_go`, and exits with `status`.
  void InstallOpener(int status, bool wait_for_go = false) {
    const std::string script = folder_.File("xdg-open");
    WriteWholeFile(script, "#!/bin/sh\n"
                           "printf '%s' \"$1\" > '" + folder_.File("given") + "'\n"
                           "printf '%s' \"$$\" > '" + folder_.File("pid.tmp") + "'\n"
                           "mv '" + folder_.File("pid.tmp") + "' '" + folder_.File("pid") + "'\n" +
                           (wait_for_go ? "while [ ! -e '" + folder_.File("go") + "' ]; do sleep 0.05; done\n" : "") +
                           "exit " + std::to_string(status) + "\n");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    qputenv("PATH", QByteArray::fromStdString(folder_.Path()) + ":" + old_path_);
  }

  // The opener's pid, once it has started.
  pid_t OpenerPid() {
    std::string pid;
    for (auto until = Deadline(); pid.empty() && std::chrono::steady_clock::now() < until;) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      pid = ReadWholeFile(folder_.File("pid"));
    }
    return pid.empty() ? 0 : static_cast<pid_t>(std::stol(pid));
  }

  // Runs the event loop until the opener has been reaped, which is when its answer is given.
  void WaitForOpener(pid_t pid) {
    ASSERT_NE(pid, 0) << "the opener did not start";
    for (auto until = Deadline(); std::chrono::steady_clock::now() < until;) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      if (kill(pid, 0) != 0 && errno == ESRCH) return;
    }
    FAIL() << "the opener did not end";
  }

  // A bound on waiting for a process that has hung, not a measure of anything.
  static std::chrono::steady_clock::time_point Deadline() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(60);
  }

  tavrix::testing::TempFolder folder_;
  QByteArray old_path_;
  TFennoxHostServices services_;
  QWidget window_;
};

TEST_F(OpenFileTest, AnOpenerThatTookTheFileGivesNoAnswer) {
  InstallOpener(0);
  int failures = 0;
  const QString path = QString::fromStdString(folder_.File("Serit dosyası.txt"));
  services_.OpenFile(&window_, path, [&] { ++failures; });
  WaitForOpener(OpenerPid());
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(QString::fromStdString(ReadWholeFile(folder_.File("given"))), path);
}

TEST_F(OpenFileTest, AnOpenerThatFoundNoProgramSaysSo) {
  InstallOpener(3);  // xdg-open's "no method available for opening"
  int failures = 0;
  services_.OpenFile(&window_, QString::fromStdString(folder_.File("Serit.txt")), [&] { ++failures; });
  WaitForOpener(OpenerPid());
  EXPECT_EQ(failures, 1);
}

TEST_F(OpenFileTest, AnAnswerAfterTheWindowClosedGoesNowhere) {
  InstallOpener(3, true);
  int failures = 0;
  auto window = std::make_unique<QWidget>();
  services_.OpenFile(window.get(), QString::fromStdString(folder_.File("Serit.txt")), [&] { ++failures; });
  const pid_t pid = OpenerPid();
  window.reset();
  WriteWholeFile(folder_.File("go"), "");
  WaitForOpener(pid);
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace fennox

/*
 * Replaces the program's surroundings for a test and reads its printed output back. The two
 * classes swap a global, the message routine or XDG_CONFIG_HOME, in the constructor and put it
 * back in the destructor, so they must exist before the window under test and outlive it.
 * PlacesWithCode turns a PDF page into a picture and runs a barcode reader on its cells.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <sys/stat.h>

#include "barcode/app/tests/app_test_helpers.h"
#include "test_support/run_program.h"

namespace morvanix::testing {

ScriptedMessages::ScriptedMessages() {
  // The lambda holds this, so the object must stay where it is until its destructor restores the
  // previous routine.
  previous_ = SetMessageRoutine([this](const TMessageRequest& request) {
    shown.push_back(request);
    if (answers.empty()) return 1;
    const int answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  });
}

ScriptedMessages::~ScriptedMessages() { SetMessageRoutine(previous_); }

ProgramFolders::ProgramFolders() {
  program_ = root_.File("program");
  config_ = root_.File("config");
  ::mkdir(program_.c_str(), 0755);
  ::mkdir(config_.c_str(), 0755);
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) {
    hadXdg_ = true;
    // Copied, since the pointer from getenv() may not survive the setenv() below.
    previousXdg_ = xdg;
  }
  ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
}

// A variable that was unset is removed again rather than left empty. Write permission returns to
// the program folder before root_, destroyed after this body, cleans up.
ProgramFolders::~ProgramFolders() {
  if (hadXdg_) ::setenv("XDG_CONFIG_HOME", previousXdg_.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
  ::chmod(program_.c_str(), 0755);
}

std::vector<int> PlacesWithCode(const std::string& pdf, const std::string& code, int page) {
  using tavrix::testing::RunProgram;
  constexpr int kDpi = 200;
  const auto px = [](double mm) { return static_cast<int>(mm * kDpi / 25.4); };
  const std::string base = pdf + ".page";
  const auto render = RunProgram({"pdftoppm", "-r", std::to_string(kDpi), "-gray", "-png", "-singlefile", "-f",
                                  std::to_string(page), "-l", std::to_string(page), pdf, base});
  EXPECT_EQ(render.exitCode, 0);
  const QImage image(QString::fromStdString(base + ".png"));
  EXPECT_FALSE(image.isNull());
  std::vector<int> found;
  for (int place = 0; place < 27; ++place) {
    // Place 5 is column 2, row 1, so its cell starts at 107 x 37 mm, pixel 842 x 291.
    const int column = place % 3, row = place / 3;
    // The whole label cell with a little of the gap around it, read by itself.
    const QRect cell(px(10 + 50 * column - 3), px(10 + 30 * row - 3), px(46), px(26));
    const std::string png = pdf + ".cell.png";
    EXPECT_TRUE(image.copy(cell).save(QString::fromStdString(png)));
    const auto read = RunProgram({"zbarimg", "-q", "--raw", png});
    if (read.exitCode == 0) {
      EXPECT_EQ(read.output, code + "\n") << "place " << place;
      found.push_back(place);
    }
  }
  return found;
}

}  // namespace morvanix::testing

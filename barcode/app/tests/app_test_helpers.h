// What the Morvanix window tests share: a scripted message routine, a temporary program
// folder with its own user configuration folder, and reading barcodes back from a PDF.
#pragma once

#include <QString>
#include <cstdlib>
#include <string>
#include <vector>

#include "barcode/app/message_box.h"
#include "test_support/temp_folder.h"

namespace morvanix::testing {

// Records every message and answers with `answer` (the next scripted answer first).
class ScriptedMessages {
 public:
  ScriptedMessages();
  ~ScriptedMessages();
  std::vector<TMessageRequest> shown;
  std::vector<int> answers;  // used front to back, then 1
 private:
  TMessageRoutine previous_;
};

// A program folder and a user configuration folder ($XDG_CONFIG_HOME) for one test.
class ProgramFolders {
 public:
  ProgramFolders();
  ~ProgramFolders();
  QString Program() const { return QString::fromStdString(program_); }
  std::string ProgramFile(const std::string& name) const { return program_ + "/" + name; }
  std::string Config() const { return config_; }

 private:
  tavrix::testing::TempFolder root_;
  std::string program_, config_;
  std::string previousXdg_;
  bool hadXdg_ = false;
};

// The label grid 40 x 20 mm, margins and gaps 10 mm on A4: which of the 27 places of page
// `page` hold a barcode that zbarimg reads as `code`; the rest must read nothing.
std::vector<int> PlacesWithCode(const std::string& pdf, const std::string& code, int page = 1);

}  // namespace morvanix::testing

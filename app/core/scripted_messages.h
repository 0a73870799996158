// A message service that answers from a script, for tests: each box shown takes the next
// answer, and every box is recorded. A box without an answer left, or an answer that the box
// cannot take (a key that presses no button, an input answer for a message), throws
// std::logic_error, so a test never blocks and an unexpected question fails loudly.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "app/core/message_box.h"

namespace pirlev {

class TScriptedMessageService : public TMessageService {
 public:
  // Answers for message boxes.
  void ClickButton(size_t index);  // the button at that position, 0 first
  void PressKey(char key);         // an accelerator letter (Windows-1254, either case)
  void PressEnter();               // the default button
  void PressEscape();              // the box's Escape answer
  // Answers for input boxes.
  void ConfirmInput();                      // OK with the edit as it started
  void EnterText(const std::string& text);  // the edit cleared, `text` typed, OK
  void CancelInput();

  int16_t ShowMessage(const TMessageBoxLayout& layout) override;
  std::optional<std::string> ShowInput(const TInputBoxLayout& layout) override;

  const std::vector<TMessageBoxLayout>& Messages() const { return messages_; }
  const std::vector<TInputBoxLayout>& Inputs() const { return inputs_; }
  bool AllAnswersUsed() const { return answers_.empty(); }

 private:
  enum class TKind { Click, Key, Enter, Escape, Confirm, Text, Cancel };
  struct TAnswer {
    TKind Kind;
    size_t Index = 0;
    char Key = 0;
    std::string Text;
  };
  TAnswer Next(const std::string& caption);

  std::deque<TAnswer> answers_;
  std::vector<TMessageBoxLayout> messages_;
  std::vector<TInputBoxLayout> inputs_;
};

}  // namespace pirlev

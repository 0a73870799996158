/*
 * Plays a queue of prepared answers to the code that asks questions, in place of a user. A test
 * queues the answers first, in the order the boxes will come; each box shown is recorded, takes
 * the front answer and turns it into a result. Message and input boxes share the one queue, so an
 * answer of the wrong sort means the questions came in another order than the script's.
 */
#include "app/core/scripted_messages.h"

#include <stdexcept>

#include "engine/os/win1254.h"

namespace pirlev {
namespace {

// Being noreturn, it can end the switches below where no result exists.
[[noreturn]] void Fail(const std::string& what, const std::string& caption) {
  throw std::logic_error(what + " (box \"" + tavrix::Win1254ToUtf8(caption) + "\")");
}

}  // namespace

void TScriptedMessageService::ClickButton(size_t index) { answers_.push_back({TKind::Click, index, 0, {}}); }
void TScriptedMessageService::PressKey(char key) { answers_.push_back({TKind::Key, 0, key, {}}); }
void TScriptedMessageService::PressEnter() { answers_.push_back({TKind::Enter, 0, 0, {}}); }
void TScriptedMessageService::PressEscape() { answers_.push_back({TKind::Escape, 0, 0, {}}); }
void TScriptedMessageService::ConfirmInput() { answers_.push_back({TKind::Confirm, 0, 0, {}}); }
void TScriptedMessageService::EnterText(const std::string& text) { answers_.push_back({TKind::Text, 0, 0, text}); }
void TScriptedMessageService::CancelInput() { answers_.push_back({TKind::Cancel, 0, 0, {}}); }

// The answer leaves the queue before the box checks it, so one that does not fit is used up too.
TScriptedMessageService::TAnswer TScriptedMessageService::Next(const std::string& caption) {
  if (answers_.empty()) Fail("no scripted answer left", caption);
  TAnswer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

int16_t TScriptedMessageService::ShowMessage(const TMessageBoxLayout& layout) {
  // Recorded before the answer is looked for, so a box that fails can still be found in
  // Messages().
  messages_.push_back(layout);
  const TAnswer answer = Next(layout.Caption);
  switch (answer.Kind) {
    case TKind::Click:
      // Positions count from 0: with two buttons, 0 and 1 are taken and 2 fails.
      if (answer.Index >= layout.Buttons.size()) Fail("no button " + std::to_string(answer.Index), layout.Caption);
      return layout.Buttons[answer.Index].Result;
    case TKind::Key:
      if (std::optional<int16_t> result = layout.AnswerToKey(answer.Key)) return *result;
      Fail(std::string("no button answers the key ") + answer.Key, layout.Caption);
    case TKind::Enter:
      return layout.Buttons[layout.DefaultButton].Result;
    case TKind::Escape:
      return layout.EscapeResult;
    default:
      Fail("an input answer was scripted for a message box", layout.Caption);
  }
}

std::optional<std::string> TScriptedMessageService::ShowInput(const TInputBoxLayout& layout) {
  inputs_.push_back(layout);
  const TAnswer answer = Next(layout.Caption);
  switch (answer.Kind) {
    case TKind::Confirm:
      return layout.InitialText;
    case TKind::Text:
      return answer.Text;
    case TKind::Cancel:
      return std::nullopt;
    default:
      Fail("a message answer was scripted for an input box", layout.Caption);
  }
}

}  // namespace pirlev

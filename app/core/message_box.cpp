/*
 * Turns a request for a message or a one-line question into a layout and hands it to the installed
 * service, which shows it and answers. The layout step decides captions, results, icon and the
 * Escape answer without needing a service, so it can be used on its own. The show step does need
 * one: the service pointer is the only state shared between calls, and it must be set before the
 * first box is shown.
 */
#include "app/core/message_box.h"

#include <algorithm>
#include <stdexcept>

#include "app/core/turkish_text.h"
#include "engine/lib/text_utils.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

// Written as a byte escape because the letter takes two bytes in UTF-8 and would not fit one char.
constexpr char kLetterDottedCapitalI = '\xDD';  // 'İ' in Windows-1254

std::string Cp(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

// The caption and result of a known letter.
std::optional<TMessageButton> ButtonOfLetter(char letter) {
  // The match is exact: a lower-case 't' falls to the default. 'A' and 'İ' give the same caption
  // but different results, 3 and 2.
  switch (letter) {
    case 'T':
      return TMessageButton{"&TAMAM", mrOk};
    case 'E':
      return TMessageButton{"&EVET", mrYes};
    case 'H':
      return TMessageButton{"&HAYIR", mrNo};
    case 'A':
      return TMessageButton{Cp("İ&PTAL"), mrAbort};
    case kLetterDottedCapitalI:
      return TMessageButton{Cp("İ&PTAL"), mrCancel};
    default:
      return std::nullopt;
  }
}

// The dialog's own buttons, kept for a letter outside the table.
TMessageButton DialogButton(size_t position) {
  // `position` must be below 3, which LayoutMessageBox ensures by its cap. With letters "EX" the X
  // is at position 1 and becomes İPTAL with result 2.
  static const TMessageButton kOwn[3] = {{"&TAMAM", mrOk}, {Cp("İ&PTAL"), mrCancel}, {"&HAYIR", mrNo}};
  return kOwn[position];
}

// Escape answers the first cancelling button: İPTAL (either letter), else HAYIR; a box without
// one is closed with the cancel result.
int16_t EscapeResultOf(const std::vector<TMessageButton>& buttons) {
  // The outer loop ranks results, not places: for "HA" the answer is mrAbort although HAYIR stands
  // first.
  for (int16_t wanted : {mrCancel, mrAbort, mrNo})
    for (const TMessageButton& b : buttons)
      if (b.Result == wanted) return wanted;
  return mrCancel;
}

// Answers a reference to the pointer, so that SetMessageService can assign through it.
TMessageService*& Service() {
  static TMessageService* service = nullptr;
  return service;
}

TMessageService& RequireService() {
  if (!Service()) throw std::logic_error("no message service is installed");
  return *Service();
}

}  // namespace

TMessageIcon IconOfKind(uint8_t kind) {
  // The cast relies on the enumerators standing in the order of kinds 0 to 4; reordering them
  // would change the icons.
  return kind <= 4 ? static_cast<TMessageIcon>(kind) : TMessageIcon::DialogDefault;
}

char TMessageButton::Accelerator() const {
  // Stopping one short of the end keeps Caption[i + 1] in range, so a trailing '&' marks nothing.
  // "R&&D &OK" gives 'O'.
  for (size_t i = 0; i + 1 < Caption.size(); ++i) {
    if (Caption[i] != '&') continue;
    if (Caption[i + 1] != '&') return UpCaseTr(Caption[i + 1]);
    ++i;  // "&&" is a plain ampersand
  }
  return 0;
}

std::optional<int16_t> TMessageBoxLayout::AnswerToKey(char key) const {
  const char wanted = UpCaseTr(key);
  // The test for 0 keeps key 0 from pressing a button without an accelerator. On a shared letter
  // the leftmost button wins: "Aİ" answers P with 3.
  for (const TMessageButton& b : Buttons)
    if (wanted != 0 && b.Accelerator() == wanted) return b.Result;
  return std::nullopt;
}

std::string TMessageBoxLayout::DisplayText() const {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\r') {
      out += '\n';
      if (i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    } else {
      out += Text[i];
    }
  }
  return out;
}

TMessageBoxLayout LayoutMessageBox(const std::string& caption, const std::string& text, uint8_t icon_kind,
                                   const std::string& letters, bool plain_text,
                                   const std::array<std::string, 3>& custom_captions) {
  TMessageBoxLayout layout;
  layout.Caption = caption;
  layout.Text = text;
  layout.Icon = IconOfKind(icon_kind);
  layout.Bold = !plain_text;
  const size_t count = std::min<size_t>(letters.size(), 3);
  for (size_t i = 0; i < count; ++i) {
    std::optional<TMessageButton> button = ButtonOfLetter(letters[i]);
    if (!button) {
      layout.Buttons.push_back(DialogButton(i));
      continue;
    }
    // Only the word changes; the result stays that of the letter. A custom caption without '&'
    // leaves the button no accelerator.
    if (!custom_captions[i].empty()) button->Caption = custom_captions[i];
    layout.Buttons.push_back(*button);
  }
  // Ensures at least one button, so that DefaultButton 0 is a valid index.
  if (layout.Buttons.empty()) layout.Buttons.push_back(DialogButton(0));
  layout.DefaultButton = 0;
  // Must follow the loop, as it searches the finished button list.
  layout.EscapeResult = EscapeResultOf(layout.Buttons);
  return layout;
}

TInputBoxLayout LayoutInputBox(const std::string& caption, const std::string& prompt, const std::string& ok_caption,
                               const std::string& cancel_caption, const std::string& value, bool password) {
  return TInputBoxLayout{caption, prompt, ok_caption, cancel_caption, tavrix::TrimBlanks(value), password};
}

TMessageService* SetMessageService(TMessageService* service) {
  TMessageService* previous = Service();
  Service() = service;
  return previous;
}

TMessageService* CurrentMessageService() { return Service(); }

int16_t ShowMessageBox(const std::string& caption, const std::string& text, uint8_t icon_kind,
                       const std::string& letters, bool plain_text, const std::string& caption1,
                       const std::string& caption2, const std::string& caption3) {
  const TMessageBoxLayout layout =
      LayoutMessageBox(caption, text, icon_kind, letters, plain_text, {caption1, caption2, caption3});
  return RequireService().ShowMessage(layout);
}

// Kind 255 is above 4 and so gives DialogDefault; the empty letters give the single TAMAM button.
void ShowPlainMessage(const std::string& text) { ShowMessageBox("", text, 255, "", true); }

bool ShowInputBox(const std::string& caption, const std::string& prompt, const std::string& ok_caption,
                  const std::string& cancel_caption, std::string& value, bool password) {
  const TInputBoxLayout layout = LayoutInputBox(caption, prompt, ok_caption, cancel_caption, value, password);
  std::optional<std::string> entered = RequireService().ShowInput(layout);
  // Cancelling differs from confirming an empty line, which returns true and empties `value`.
  if (!entered) return false;
  value = std::move(*entered);
  return true;
}

}  // namespace pirlev

// The program's message box and input box. Every message and every one-line question goes
// through one injectable service: the program installs the Qt dialogs, tests install the
// scripted service (scripted_messages.h), so nothing ever blocks a test.
//
// Texts are Windows-1254 bytes, as everywhere in the program's rules. A line break inside a
// message is one carriage return (13) alone; the text keeps that form and is converted only
// for display.
//
// A request is turned into a layout (buttons with captions and results, icon, weight, the
// button that has the focus first, what Escape answers, which key presses which button), so
// that the dialog and the scripted double follow the same rules.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pirlev {

// The class library's modal results that the buttons return.
inline constexpr int16_t mrOk = 1;
inline constexpr int16_t mrCancel = 2;
inline constexpr int16_t mrAbort = 3;
inline constexpr int16_t mrYes = 6;
inline constexpr int16_t mrNo = 7;

// Icon kinds 0..4; any other kind leaves the dialog's own default icon.
enum class TMessageIcon { Warning, Stop, Information, Help, None, DialogDefault };
// The icon kinds the rules pass.
inline constexpr uint8_t kWarningIcon = 0;
inline constexpr uint8_t kStopIcon = 1;
inline constexpr uint8_t kHelpIcon = 3;
TMessageIcon IconOfKind(uint8_t kind);

struct TMessageButton {
  std::string Caption;  // '&' marks the accelerator letter ("&EVET")
  int16_t Result = mrOk;

  // The accelerator letter in upper case (Turkish case), or 0 when the caption has none.
  char Accelerator() const;
};

struct TMessageBoxLayout {
  std::string Caption;
  std::string Text;  // as the caller gave it, CR line breaks included
  TMessageIcon Icon = TMessageIcon::Warning;
  bool Bold = true;
  std::vector<TMessageButton> Buttons;  // left to right, one to three
  size_t DefaultButton = 0;             // has the focus first; Enter presses it
  int16_t EscapeResult = mrCancel;      // Escape and the close box

  // The result of the button whose accelerator is `key` (either case), if any.
  std::optional<int16_t> AnswerToKey(char key) const;
  // The text with each CR, CR LF or LF as one LF, for display.
  std::string DisplayText() const;
};

// Builds the layout of a message box. `letters` (Windows-1254) names the buttons left to
// right: T TAMAM (1), E EVET (6), H HAYIR (7), A İPTAL (3), İ (byte 221) İPTAL (2). A non-empty
// custom caption replaces the letter's word; an unknown letter keeps the dialog's own button
// for that position (and ignores its custom caption). Only the first three letters count; an
// empty string gives the dialog's one default button.
TMessageBoxLayout LayoutMessageBox(const std::string& caption, const std::string& text, uint8_t icon_kind,
                                   const std::string& letters, bool plain_text,
                                   const std::array<std::string, 3>& custom_captions);

struct TInputBoxLayout {
  std::string Caption;
  std::string Prompt;
  std::string OkCaption;
  std::string CancelCaption;
  std::string InitialText;  // the value trimmed, or empty when it is blank
  bool Password = false;    // the edit shows '*' for every character
};

TInputBoxLayout LayoutInputBox(const std::string& caption, const std::string& prompt, const std::string& ok_caption,
                               const std::string& cancel_caption, const std::string& value, bool password);

// What shows the boxes. ShowMessage answers the modal result; ShowInput the confirmed text, or
// nothing when the user cancelled.
class TMessageService {
 public:
  virtual ~TMessageService() = default;
  virtual int16_t ShowMessage(const TMessageBoxLayout& layout) = 0;
  virtual std::optional<std::string> ShowInput(const TInputBoxLayout& layout) = 0;
};

// Installs `service` (not owned; it must outlive its use) and answers the previous one.
TMessageService* SetMessageService(TMessageService* service);
TMessageService* CurrentMessageService();

// Installs a service for as long as it lives, then puts the previous one back.
class TMessageServiceScope {
 public:
  explicit TMessageServiceScope(TMessageService& service) : previous_(SetMessageService(&service)) {}
  ~TMessageServiceScope() { SetMessageService(previous_); }
  TMessageServiceScope(const TMessageServiceScope&) = delete;
  TMessageServiceScope& operator=(const TMessageServiceScope&) = delete;

 private:
  TMessageService* previous_;
};

// Shows a message box through the installed service and answers the pressed button's result.
// Throws std::logic_error when no service is installed.
int16_t ShowMessageBox(const std::string& caption, const std::string& text, uint8_t icon_kind,
                       const std::string& letters, bool plain_text = false, const std::string& caption1 = {},
                       const std::string& caption2 = {}, const std::string& caption3 = {});

// A plain one-button message without caption, icon or weight (not the program's own box).
void ShowPlainMessage(const std::string& text);

// Asks for one line of text. True, with `value` replaced by the entered text, when the user
// confirms; false, with `value` untouched, otherwise.
bool ShowInputBox(const std::string& caption, const std::string& prompt, const std::string& ok_caption,
                  const std::string& cancel_caption, std::string& value, bool password = false);

}  // namespace pirlev

// The calculator control's logic without its window: one press of one button becomes entry
// editing, engine calls, a display line and tape lines. Keys, pasted text and double clicks
// on the tape arrive here as well. A view (the Qt control, or a headless driver) shows the
// results and supplies what only a window has: the beep, the clipboard, repaints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "calc/core/calc_buttons.h"
#include "calc/core/calc_engine.h"
#include "calc/core/calc_tape.h"

namespace fennox {

enum TQzmCalculatorOption : uint8_t {
  coShowItemCount, coShowMemoryButtons, coShowClearTapeButton, coShowTape, coShowSeparatePercent
};
using TQzmCalculatorOptions = uint8_t;  // bit (1 << option)
constexpr TQzmCalculatorOptions OptionBit(TQzmCalculatorOption o) { return uint8_t(1u << o); }

// Keys that are not characters.
enum TCalcKey : uint8_t { ckDelete, ckF9, ckEnter, ckCtrlM };

// What the logic asks of the window around it. Every call has a do-nothing default.
class TCalculatorView {
 public:
  virtual ~TCalculatorView() = default;
  virtual void DisplayChanged() {}
  virtual void TapeChanged() {}
  virtual void MemoryButtonsChanged() {}
  virtual void Beep() {}
  // Press feedback: the button is being processed (true) or done (false).
  virtual void ButtonFeedback(TQzmCalculatorButton /*button*/, bool /*down*/) {}
  virtual void ButtonPressed(TQzmCalculatorButton /*button*/) {}
  virtual void FocusCalculator() {}
  virtual void SetClipboardText(const std::string& /*text*/) {}
  virtual std::string ClipboardText() { return {}; }
};

class TQzmCustomCalculator {
 public:
  static constexpr const char* kErrorText = "****** ";
  // Digits an entry may hold (leading zeros of its whole part not counted); past it a
  // digit only beeps. Fixed-point entry allows its decimals on top.
  static constexpr int kMaxEntryDigits = 20;

  // `view` may be null and must outlive the calculator.
  explicit TQzmCustomCalculator(TCalculatorView* view = nullptr);
  TQzmCustomCalculator(const TQzmCustomCalculator&) = delete;
  TQzmCustomCalculator& operator=(const TQzmCustomCalculator&) = delete;

  // The window exists from here on: presses are processed, the tape is prepared.
  void CreateWindow();
  bool WindowExists() const { return window_exists_; }

  void PressButton(TQzmCalculatorButton button);
  // A typed character (one UTF-8 character); answers whether it meant something.
  bool KeyPress(std::string_view ch);
  bool KeyDown(TCalcKey key);
  void Copy();
  void Paste();
  // Clears, then feeds the text's calculator characters as key presses. Grouping marks,
  // currency signs and letters are skipped; "E" with an exponent after a digit is taken
  // into the number ("1,5E-5"). The view hears of the changes once, at the end.
  void PasteText(std::string_view text);
  // Clears, then feeds every character of `text` as a key press.
  void SetText(std::string_view text);
  // Double click on a tape line: its number becomes the entry.
  void TapeDoubleClick(int line_index);

  void ClearAll();
  // Shows a value; a value that cannot be shown puts the calculator in the error state.
  void SetDisplayValue(TCalcValue x);
  std::string FormatValue(TCalcValue x) const;

  // The text on the display line, and the same text laid out to the tape's width.
  const std::string& DisplayText() const { return display_text_; }
  std::string DisplayLine() const;
  // The control's text: the display line.
  std::string Text() const { return DisplayLine(); }

  int32_t Decimals() const { return engine_.Decimals; }
  void SetDecimals(int32_t decimals);
  TQzmCalculatorOptions Options() const { return options_; }
  void SetOptions(TQzmCalculatorOptions options);
  bool HasOption(TQzmCalculatorOption o) const { return options_ & OptionBit(o); }
  const std::string& DecimalSeparator() const { return separator_; }
  void SetDecimalSeparator(const std::string& separator);
  // Width of the tape and the display line in characters.
  void SetTapeWidth(int chars);

  char TapeSeparatorChar = '_';

  TQzmBasicCalculatorEngine& Engine() { return engine_; }
  const TQzmBasicCalculatorEngine& Engine() const { return engine_; }
  TQzmCalcTape& Tape() { return tape_; }
  const TQzmCalcTape& Tape() const { return tape_; }

  // Entry state, readable for views and tests.
  const std::string& EntryText() const { return entry_text_; }
  TCalcValue EntryValue() const { return entry_value_; }
  TCalcValue DisplayValue() const { return display_value_; }
  TQzmCalculatorButton LastButton() const { return last_button_; }
  bool InErrorState() const { return engine_.State & csError; }

 private:
  void PreStep(TQzmCalculatorButton& b);
  void EditStep(TQzmCalculatorButton b);
  void ApplyOperation(TQzmCalculatorButton b);
  void Digit(char d);
  void DecimalPoint();
  void Backspace();
  void ClearEntry();
  void ChangeSign();
  void ClearTape();
  void EnterErrorState();
  void ShowValue(TCalcValue x);
  void ShowText(const std::string& text);
  TCalcValue ReadEntry(const std::string& text) const;
  int FixedDecimals() const;
  bool FixedPointEntry() const { return engine_.Decimals < 0 && !decimal_entered_; }
  // Leaves fixed-point entry: the digits typed so far become the whole part.
  void ToOrdinaryEntry();
  int EntryDigitCount() const;
  // Takes "E[+|-]digits" at `text`'s start into the entry typed so far; answers the
  // characters used, 0 when it is no exponent or there is no entry to take it.
  size_t EnterExponent(std::string_view text);
  void FeedText(std::string_view text, bool paste);
  // Whether `text` begins with a digit or the decimal separator.
  bool StartsNumber(std::string_view text) const;

  // View notifications, held back while a paste or set-text runs.
  enum : uint8_t { kDisplayDirty = 1, kTapeDirty = 2, kMemoryDirty = 4, kBeepDue = 8 };
  void Notify(uint8_t what);
  void FlushNotifications();

  void AddTapeLine(const std::string& text, const std::string& label);
  void AddTapeText(const std::string& text);
  void AddTapeSeparator(char c);

  TCalculatorView* view_;
  TCalculatorView no_view_;
  TQzmBasicCalculatorEngine engine_;
  TQzmCalcTape tape_;
  TQzmCalculatorOptions options_ = OptionBit(coShowItemCount) | OptionBit(coShowMemoryButtons);
  std::string separator_ = ".";
  bool window_exists_ = false;

  std::string display_text_ = "0 ";
  std::string entry_text_;
  TCalcValue entry_value_ = 0;
  TCalcValue display_value_ = 0;
  TQzmCalculatorButton last_button_ = cbNone;
  bool negative_entry_ = false;
  bool decimal_entered_ = false;
  bool batching_ = false;
  uint8_t pending_ = 0;
};

}  // namespace fennox

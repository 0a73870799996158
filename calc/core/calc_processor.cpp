#include "calc/core/calc_processor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "calc/core/calc_number_format.h"

namespace fennox {
namespace {

// Length of the UTF-8 character that starts with byte `lead`.
size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

std::string TrimLeft(const std::string& s) {
  size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

std::string Trim(const std::string& s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

TQzmCustomCalculator::TQzmCustomCalculator(TCalculatorView* view)
    : view_(view ? view : &no_view_) {}

void TQzmCustomCalculator::CreateWindow() {
  window_exists_ = true;
  ClearAll();
}

void TQzmCustomCalculator::SetDecimals(int32_t decimals) {
  engine_.Decimals = std::clamp<int32_t>(decimals, -kMaxCalcDecimals, kMaxCalcDecimals);
  view_->DisplayChanged();
}

void TQzmCustomCalculator::SetOptions(TQzmCalculatorOptions options) {
  options_ = options;
  engine_.SeparatePercent = HasOption(coShowSeparatePercent);
}

void TQzmCustomCalculator::SetDecimalSeparator(const std::string& separator) {
  separator_ = separator.empty() ? "." : separator;
  tape_.DecimalSeparator = separator_;
}

void TQzmCustomCalculator::SetTapeWidth(int chars) {
  tape_.SetWidth(chars);
  view_->TapeChanged();
  view_->DisplayChanged();
}

std::string TQzmCustomCalculator::DisplayLine() const {
  int pad = tape_.Width() - static_cast<int>(display_text_.size()) - 2;
  return std::string(pad > 0 ? pad : 0, ' ') + display_text_ + "  ";
}

std::string TQzmCustomCalculator::FormatValue(TCalcValue x) const {
  return FormatCalcValue(x, engine_.Decimals, separator_);
}

void TQzmCustomCalculator::ShowText(const std::string& text) {
  display_text_ = text;
  Notify(kDisplayDirty);
}

void TQzmCustomCalculator::Notify(uint8_t what) {
  if (batching_) {
    pending_ |= what;
    return;
  }
  if (what & kDisplayDirty) view_->DisplayChanged();
  if (what & kTapeDirty) view_->TapeChanged();
  if (what & kMemoryDirty) view_->MemoryButtonsChanged();
  if (what & kBeepDue) view_->Beep();
}

void TQzmCustomCalculator::FlushNotifications() {
  batching_ = false;
  const uint8_t what = pending_;
  pending_ = 0;
  Notify(what);
}

void TQzmCustomCalculator::ShowValue(TCalcValue x) {
  display_value_ = x;
  ShowText(FormatValue(x));
}

void TQzmCustomCalculator::SetDisplayValue(TCalcValue x) {
  try {
    ShowValue(x);
  } catch (const std::exception&) {
    EnterErrorState();
  }
}

void TQzmCustomCalculator::EnterErrorState() {
  ShowText(kErrorText);
  engine_.State = csError;
  // The failed entry is gone: the next digit starts a new number.
  entry_text_.clear();
  entry_value_ = 0;
  negative_entry_ = false;
  decimal_entered_ = false;
  Notify(kBeepDue);
}

// Partial entries ("" and "-") stand for zero; anything else must read as a number.
TCalcValue TQzmCustomCalculator::ReadEntry(const std::string& text) const {
  if (text.empty() || text == "-") return 0;
  return ReadCalcNumber(text, separator_);
}

int TQzmCustomCalculator::FixedDecimals() const {
  int64_t n = -static_cast<int64_t>(engine_.Decimals);
  return static_cast<int>(n < 0 ? 0 : n > kMaxCalcDecimals ? kMaxCalcDecimals : n);
}

void TQzmCustomCalculator::AddTapeLine(const std::string& text, const std::string& label) {
  tape_.AddTapeLine(text, label);
  Notify(kTapeDirty);
}

void TQzmCustomCalculator::AddTapeText(const std::string& text) {
  tape_.AddTapeText(text);
  Notify(kTapeDirty);
}

void TQzmCustomCalculator::AddTapeSeparator(char c) {
  tape_.AddTapeSeparator(c);
  Notify(kTapeDirty);
}

void TQzmCustomCalculator::ClearTape() {
  tape_.ClearTape();
  Notify(kTapeDirty);
}

void TQzmCustomCalculator::ClearAll() {
  if (!window_exists_) return;
  engine_.Reset();
  entry_value_ = 0;
  ShowValue(0);
  entry_text_ = "0";
  negative_entry_ = false;
  decimal_entered_ = false;
  tape_.Prepare();
  Notify(kTapeDirty);
  ShowText("0");
}

void TQzmCustomCalculator::ApplyOperation(TQzmCalculatorButton b) {
  if (!(engine_.State & csReady)) return;
  try {
    if (!engine_.AddOperation(ButtonOperation(b))) return;
    ShowValue(engine_.TopOperand());
    if (IsOperatorButton(b)) {
      // The same operator twice adds the entry again; the tape shows it as a value.
      AddTapeLine(b == last_button_ ? FormatValue(entry_value_) : entry_text_, ButtonTapeLabel(b));
    } else if (b == cbEqual && IsOperatorButton(last_button_)) {
      // = right after an operator takes the entry again: the tape shows that operand.
      AddTapeLine(FormatValue(entry_value_), ButtonTapeLabel(b));
    } else if (b == cbNone || b == cbEqual || b == cbPercent) {
      AddTapeLine(entry_text_, ButtonTapeLabel(b));
    }
    if (b == cbEqual && engine_.PendingOp == opEquals) {
      if (HasOption(coShowItemCount)) {
        char count[16];
        std::snprintf(count, sizeof count, "%3.3d", engine_.RepeatCount + 1);
        AddTapeText(count);
      }
      AddTapeLine(FormatValue(display_value_), ButtonTapeLabel(cbSubTotal));
      AddTapeSeparator(TapeSeparatorChar);
    }
    entry_text_ = FormatValue(display_value_);
  } catch (const std::exception&) {
    EnterErrorState();
  }
}

void TQzmCustomCalculator::PreStep(TQzmCalculatorButton& b) {
  if (b == cbClear && last_button_ != cbClear) {
    ClearAll();
    AddTapeSeparator(TapeSeparatorChar);
  }
  if (engine_.State & csError) {
    Notify(kBeepDue);
    return;
  }
  if ((last_button_ == cbNone || last_button_ == cbClear || last_button_ == cbEqual) &&
      b == cbEqual) {
    b = cbClear;  // a second equals clears everything
    ClearAll();
    return;
  }
  if (last_button_ == cbPercent && (IsOperatorButton(b) || b == cbEqual)) {
    ApplyOperation(b);
    return;
  }
  if ((last_button_ == cbEqual || last_button_ == cbMemRecall) && IsOperatorButton(b)) {
    // Continue from the number as shown, not from the unrounded result.
    TCalcValue x = ReadCalcNumber(entry_text_, separator_);
    if (engine_.AddOperand(true, x)) ApplyOperation(b);
    return;
  }
  if (IsOperatorButton(b) && IsOperatorButton(last_button_) && b != last_button_ &&
      engine_.PendingOp >= opAdd && engine_.PendingOp <= opDivide) {
    // Another operator right after an operator corrects it: 5 + - 3 = is 5 - 3.
    engine_.ReplaceOperation(ButtonOperation(b));
    if (tape_.ReplaceLastLabel(ButtonTapeLabel(last_button_), ButtonTapeLabel(b)))
      Notify(kTapeDirty);
    return;
  }
  if (b == cbMemStore) {
    if (last_button_ != cbEqual) ApplyOperation(b);
    if (display_value_ != engine_.Memory) {
      engine_.Memory = display_value_;
      Notify(kMemoryDirty);
    }
    return;
  }
  uint8_t op = ButtonOperation(b);
  if (engine_.AddOperand(op != opNone, entry_value_)) {
    ApplyOperation(b);
    if (b == cbEqual || b == cbInvert || b == cbSqrt || b == cbMemRecall) {
      // A result of these leaves the stack and becomes the entry.
      entry_value_ = engine_.PopOperand();
    } else if (b == cbMemClear || b == cbMemAdd || b == cbMemSub) {
      // The entry was only lent to the memory; left on the stack it would become an extra
      // operand of the pending calculation (2 + 3 M+ = would give 6).
      engine_.PopOperand();
    }
  }
}

void TQzmCustomCalculator::EditStep(TQzmCalculatorButton b) {
  switch (b) {
    case cbTape: ClearTape(); break;
    case cbBack: Backspace(); break;
    case cbClearEntry: ClearEntry(); break;
    case cbDecimal: DecimalPoint(); break;
    case cbChangeSign: ChangeSign(); break;
    case cbMemClear:
    case cbMemStore:
    case cbMemAdd:
    case cbMemSub:
      Notify(kMemoryDirty);
      break;
    default:
      if (IsDigitButton(b)) Digit(static_cast<char>('0' + (b - cb0)));
      break;
  }
}

void TQzmCustomCalculator::PressButton(TQzmCalculatorButton b) {
  if (!window_exists_) return;
  const TQzmCalculatorButton pressed = b;
  if (!batching_) view_->ButtonFeedback(pressed, true);
  const bool was_error = engine_.State & csError;
  try {
    PreStep(b);
    EditStep(b);
  } catch (const std::exception&) {
    EnterErrorState();
  }
  if (was_error && !(engine_.State & csError)) {
    // Typing leaves the error state with a new calculation: the operands and the operator
    // that failed are dropped (1 / 0 = 5 + 3 = gives 8); the memory stays. The tape marks the
    // new start as C does (C has written its separator already).
    const uint8_t state = engine_.State;
    engine_.Reset();
    engine_.State = state;
    if (b != cbClear) AddTapeSeparator(TapeSeparatorChar);
  }
  last_button_ = b;
  if (!batching_) view_->ButtonFeedback(pressed, false);
  view_->ButtonPressed(b);
}

int TQzmCustomCalculator::EntryDigitCount() const {
  int count = 0;
  bool leading = true;  // zeros before the first significant digit of the whole part
  for (char c : entry_text_) {
    if (c == 'E' || c == 'e') break;
    if (separator_.find(c) != std::string::npos) leading = false;
    if (c < '0' || c > '9') continue;
    if (c != '0') leading = false;
    if (!leading) ++count;
  }
  return count;
}

void TQzmCustomCalculator::Digit(char d) {
  if (engine_.PendingOp == opEquals) ClearAll();
  const bool continues = (engine_.State & csReady) && !(engine_.State & csNewNumber);
  const int limit = kMaxEntryDigits + (FixedPointEntry() ? FixedDecimals() : 0);
  if (continues && EntryDigitCount() >= limit) {
    Notify(kBeepDue);
    return;
  }
  const std::string fixed_start = "0" + separator_ + std::string(FixedDecimals(), '0');
  if (engine_.State & csNewNumber) {
    entry_text_.clear();
    decimal_entered_ = false;
    if (FixedPointEntry()) entry_text_ = fixed_start;
  }
  if (FixedPointEntry()) {
    // Digits fill in from the right: the separator moves one place to the right.
    bool minus = !entry_text_.empty() && entry_text_[0] == '-';
    if (entry_text_.find(separator_) == std::string::npos)
      entry_text_ = (minus ? "-" : "") + fixed_start;
    entry_text_ += d;
    size_t pos = entry_text_.find(separator_);
    entry_text_.insert(pos + separator_.size() + 1, separator_);
    entry_text_.erase(pos, separator_.size());
    size_t int_start = minus ? 1 : 0;
    if (entry_text_.find(separator_) - int_start >= 2 && entry_text_[int_start] == '0')
      entry_text_.erase(int_start, 1);
  } else {
    if (entry_text_ == "0" || entry_text_ == "-0") entry_text_.pop_back();  // no leading zero
    entry_text_ += d;
  }
  if (negative_entry_) {
    entry_text_.insert(0, "-");
    negative_entry_ = false;
  }
  entry_value_ = ReadEntry(entry_text_);
  if (entry_value_ == 0 && entry_text_.find(separator_) == std::string::npos) {
    ShowValue(0);
    if (entry_text_[0] == '-') {
      // The minus stays for the digits that follow ("-0,5").
      entry_text_ = "-0";
      ShowText(entry_text_);
      engine_.State = csReady;
      return;
    }
    entry_text_ = "0";  // leading zeros are dropped
    engine_.State = csReady | csNewNumber;
    return;
  }
  ShowValue(entry_value_);
  ShowText(entry_text_);
  engine_.State = csReady;
}

void TQzmCustomCalculator::ToOrdinaryEntry() {
  if (!FixedPointEntry()) return;
  const bool minus = !entry_text_.empty() && entry_text_[0] == '-';
  std::string digits;
  for (char c : entry_text_)
    if (c >= '0' && c <= '9' && !(c == '0' && digits.empty())) digits.push_back(c);
  entry_text_ = (minus ? "-" : "") + (digits.empty() ? std::string("0") : digits);
  decimal_entered_ = true;
}

void TQzmCustomCalculator::DecimalPoint() {
  // As with a digit, a number begun after a completed calculation starts a new one; else
  // the first digit after the separator would clear what was typed.
  if (engine_.PendingOp == opEquals) ClearAll();
  if (engine_.State & csNewNumber) {
    entry_text_ = (negative_entry_ ? "-0" : "0") + separator_;
    negative_entry_ = false;
    entry_value_ = 0;
    ShowText(entry_text_);
    decimal_entered_ = true;
    engine_.State = csReady;
  } else {
    // A typed separator ends fixed-point entry: "12.5" is twelve and a half.
    ToOrdinaryEntry();
  }
  if (entry_text_.find(separator_) != std::string::npos) return;
  entry_text_ += separator_;
  size_t int_start = !entry_text_.empty() && entry_text_[0] == '-' ? 1 : 0;
  if (entry_text_.compare(int_start, separator_.size(), separator_) == 0)
    entry_text_.insert(int_start, "0");
  entry_value_ = ReadEntry(entry_text_);
  ShowText(entry_text_);
  engine_.State = csReady;
  decimal_entered_ = true;
}

void TQzmCustomCalculator::Backspace() {
  // A result in exponent form is not edited digit by digit.
  if (entry_text_.empty() || entry_text_.find_first_of("Ee") != std::string::npos) return;
  if (ReadEntry(entry_text_) == 0) return;
  if (entry_text_.size() == 1) {
    entry_text_.clear();
    entry_value_ = 0;
    negative_entry_ = false;
    ShowValue(0);
    engine_.State = csReady | csNewNumber;
    return;
  }
  size_t pos = entry_text_.find(separator_);
  if (FixedPointEntry() && pos != std::string::npos) {
    // The separator moves one place to the left before the last digit goes.
    size_t int_start = entry_text_[0] == '-' ? 1 : 0;
    if (pos > int_start) {
      char moved = entry_text_[pos - 1];
      entry_text_.erase(pos - 1, 1);
      entry_text_.insert(pos - 1 + separator_.size(), 1, moved);
      if (pos - 1 == int_start) entry_text_.insert(int_start, "0");
    }
  }
  entry_text_.pop_back();
  entry_value_ = ReadEntry(entry_text_);
  ShowText(entry_text_);
}

void TQzmCustomCalculator::ClearEntry() {
  entry_text_.clear();
  entry_value_ = 0;
  negative_entry_ = false;
  ShowValue(0);
  // After an error CE starts over, as C does, so that operators work again.
  if (engine_.State & csError) engine_.State = csReady | csNewNumber;
}

void TQzmCustomCalculator::ChangeSign() {
  if (entry_text_.empty() || entry_text_ == "-") {
    bool negative_now = negative_entry_ || entry_text_ == "-";
    entry_value_ = 0;
    negative_entry_ = !negative_now;
    ShowValue(0);
    entry_text_ = negative_entry_ ? "-" : "";
    engine_.State = csReady | csNewNumber;
    return;
  }
  if (entry_text_[0] == '-') entry_text_.erase(0, 1); else entry_text_.insert(0, "-");
  entry_value_ = ReadEntry(entry_text_);
  ShowValue(entry_value_);
}

bool TQzmCustomCalculator::KeyPress(std::string_view ch) {
  if (ch.empty()) return false;
  if (ch == separator_) {
    PressButton(cbDecimal);
    return true;
  }
  if (ch.size() != 1) return false;
  const char c = ch[0];
  if (c >= '0' && c <= '9') {
    PressButton(static_cast<TQzmCalculatorButton>(cb0 + (c - '0')));
    return true;
  }
  switch (c) {
    case 3: Copy(); return true;
    case 8: PressButton(cbBack); return true;
    case 12: PressButton(cbMemClear); return true;
    case 16: PressButton(cbMemAdd); return true;
    case 18: PressButton(cbMemRecall); return true;
    case 19: PressButton(cbMemSub); return true;
    case 20: PressButton(cbTape); return true;
    case 22: Paste(); return true;
    case 27: PressButton(cbClear); return true;
    case '%': PressButton(cbPercent); return true;
    case '*': PressButton(cbMul); return true;
    case '+': PressButton(cbAdd); return true;
    case '-': PressButton(cbSub); return true;
    case '/': PressButton(cbDiv); return true;
    case '=': PressButton(cbEqual); return true;
    case '@': PressButton(cbSqrt); return true;
    case 'r': PressButton(cbInvert); return true;
    case '.': PressButton(cbDecimal); return true;
    default: return false;
  }
}

bool TQzmCustomCalculator::KeyDown(TCalcKey key) {
  switch (key) {
    case ckDelete: PressButton(cbClearEntry); return true;
    case ckF9: PressButton(cbChangeSign); return true;
    case ckEnter: PressButton(cbEqual); return true;
    case ckCtrlM: PressButton(cbMemStore); return true;
  }
  return false;
}

void TQzmCustomCalculator::Copy() { view_->SetClipboardText(Trim(display_text_)); }

void TQzmCustomCalculator::Paste() { PasteText(view_->ClipboardText()); }

size_t TQzmCustomCalculator::EnterExponent(std::string_view text) {
  if (text.empty() || (text[0] != 'E' && text[0] != 'e')) return 0;
  if (engine_.State != csReady || entry_text_.empty()) return 0;
  const char last = entry_text_.back();
  if (last < '0' || last > '9' || entry_text_.find_first_of("Ee") != std::string::npos) return 0;
  size_t n = 1;
  if (n < text.size() && (text[n] == '+' || text[n] == '-')) ++n;
  const size_t digits_start = n;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  if (n == digits_start) return 0;
  ToOrdinaryEntry();
  const std::string with_exponent = entry_text_ + std::string(text.substr(0, n));
  try {
    entry_value_ = ReadCalcNumber(with_exponent, separator_);
    // A number nearer to zero than the calculator reaches is 0, and one it holds with fewer
    // digits is rounded: either is shown as held (as a result that small is), not as typed.
    const bool underflow = entry_value_ == 0 && ReadCalcNumber(entry_text_, separator_) != 0;
    const bool rounded = underflow || IsSubnormalCalcValue(entry_value_);
    entry_text_ = underflow ? "0" : rounded ? FormatValue(entry_value_) : with_exponent;
    ShowValue(entry_value_);
    if (!rounded) ShowText(entry_text_);
    // The number is complete: a further digit starts another one.
    engine_.State = csReady | csNewNumber;
  } catch (const std::exception&) {
    EnterErrorState();
  }
  return n;
}

bool TQzmCustomCalculator::StartsNumber(std::string_view text) const {
  return !text.empty() && ((text[0] >= '0' && text[0] <= '9') || text.substr(0, separator_.size()) == separator_);
}

void TQzmCustomCalculator::FeedText(std::string_view text, bool paste) {
  const bool outer_batch = batching_;  // a Ctrl+V inside set-text pastes within it
  batching_ = true;
  // A calculation left failed or waiting for its operand is closed on the tape as C closes it:
  // the pasted one must not read as its continuation.
  const bool unfinished =
      (engine_.State & csError) || (engine_.PendingOp >= opAdd && engine_.PendingOp <= opDivide);
  if (window_exists_ && unfinished) AddTapeSeparator(TapeSeparatorChar);
  ClearAll();
  // A number may begin here: at the start, or after an operator. A minus there that a digit
  // or the separator follows is the number's sign ("-3,00", "5*-2"), not a subtraction.
  bool number_may_start = true;
  for (size_t i = 0; i < text.size();) {
    if (size_t used = paste ? EnterExponent(text.substr(i)) : 0) {
      i += used;
      number_may_start = false;
      continue;
    }
    if (paste && number_may_start && text[i] == '-' && StartsNumber(text.substr(i + 1))) {
      ++i;
      negative_entry_ = true;
      continue;
    }
    const size_t n =
        std::min(Utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
    const std::string_view ch = text.substr(i, n);
    i += n;
    if (paste) {
      // "." is a grouping mark where the separator is another character.
      static constexpr std::string_view kAccepted = "0123456789%*+-/=";
      const bool accepted = ch == separator_ || (separator_ == "." && ch == ".") ||
                            (ch.size() == 1 && kAccepted.find(ch[0]) != std::string_view::npos);
      if (!accepted) continue;
      number_may_start = ch.size() == 1 && std::string_view("+-*/").find(ch[0]) != std::string_view::npos;
    }
    KeyPress(ch);
  }
  if (!outer_batch) FlushNotifications();
}

void TQzmCustomCalculator::PasteText(std::string_view text) {
  if (text.empty()) return;
  FeedText(text, true);
}

void TQzmCustomCalculator::SetText(std::string_view text) { FeedText(text, false); }

void TQzmCustomCalculator::TapeDoubleClick(int line_index) {
  if (line_index < 0 || line_index >= tape_.Count()) return;
  const std::string& line = tape_.Line(line_index);
  if (line.size() < 2) return;
  if (line[0] == '0' && line.compare(0, separator_.size() + 1, "0" + separator_) != 0) return;
  std::string number = line.substr(0, line.size() - 2);
  TCalcValue x;
  try {
    x = ReadCalcNumber(number, separator_);
  } catch (const std::exception&) {
    return;  // not a number line
  }
  SetDisplayValue(x);
  entry_value_ = x;
  entry_text_ = TrimLeft(number);
  // The number counts as typed: the next operator or equals takes it as its operand.
  if (engine_.State & csReady) engine_.State = csReady | csNewNumber;
  last_button_ = cb0;
  view_->FocusCalculator();
}

}  // namespace fennox

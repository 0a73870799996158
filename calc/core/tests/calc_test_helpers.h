// A calculator wired to a recording view, set up as the Fennox window sets it up.
#pragma once

#include <string>
#include <vector>

#include "calc/core/calc_processor.h"

namespace fennox::testing {

struct RecordingView : TCalculatorView {
  int beeps = 0;
  int memory_redraws = 0;
  int display_changes = 0;
  int tape_changes = 0;
  int feedbacks = 0;
  std::vector<TQzmCalculatorButton> pressed;
  std::string clipboard;
  void Beep() override { ++beeps; }
  void MemoryButtonsChanged() override { ++memory_redraws; }
  void DisplayChanged() override { ++display_changes; }
  void TapeChanged() override { ++tape_changes; }
  void ButtonFeedback(TQzmCalculatorButton, bool) override { ++feedbacks; }
  void ButtonPressed(TQzmCalculatorButton b) override { pressed.push_back(b); }
  void SetClipboardText(const std::string& text) override { clipboard = text; }
  std::string ClipboardText() override { return clipboard; }
};

struct HostCalculator {
  RecordingView view;
  TQzmCustomCalculator calc{&view};

  // The window's options: memory, clear-tape button, tape, separate percent; no item count.
  explicit HostCalculator(int decimals = 2, std::string separator = ".", int width = 20);
  // Runs a key script (see key_script.h).
  HostCalculator& Keys(const std::string& script);
  std::string Display() const;  // the display text without its blanks
  // The tape's non-blank lines with their leading blanks removed.
  std::vector<std::string> TapeLines() const;
};

}  // namespace fennox::testing

// The label program's one message routine: caption, text, icon kind and one of five button
// sets. Every window asks through it; tests swap the routine so that nothing blocks.
#pragma once

#include <QString>
#include <functional>

namespace morvanix {

// Icon kinds.
enum TMessageIcon : int { miWarning = 0, miStop = 1, miInformation = 2, miQuestion = 3, miNone = 4 };

// Results of the buttons.
inline constexpr int mrTamam = 1, mrIptal = 2, mrEvet = 6, mrHayir = 7;

struct TMessageRequest {
  QString Caption;
  QString Text;  // lines broken with "\r" or "\n"
  int Icon = miWarning;
  QString Buttons;  // "T", "Tİ", "İT", "EH", "HE"
};

using TMessageRoutine = std::function<int(const TMessageRequest&)>;

// Shows the box modally and answers the pressed button's result (an unknown button set
// shows "TAMAM"). Escape or closing the box answers HAYIR or İPTAL when the set has one,
// else TAMAM.
int ShowMessageBox(const QString& caption, const QString& text, int icon, const QString& buttons);

// Replaces the routine (an empty one restores the dialog); answers the previous one.
TMessageRoutine SetMessageRoutine(TMessageRoutine routine);

}  // namespace morvanix

/*
 * Turns a message request into a modal Qt box and hands back the program's own result number for
 * the pressed button. A request goes first to a replaceable routine held in one function-local
 * static; only while that is empty does the Qt dialog run. The button set's text is looked up as a
 * list of caption and result pairs, whose order the dialog keeps.
 */
#include "barcode/app/message_box.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <utility>
#include <vector>

namespace morvanix {
namespace {

struct TButton {
  QString Caption;
  int Result;
};

// Escape and the close box answer "no": HAYIR or İPTAL where the set has one.
bool Declines(const TButton& button) { return button.Result == mrHayir || button.Result == mrIptal; }

std::vector<TButton> ButtonSet(const QString& set) {
  const TButton tamam{"TAMAM", mrTamam}, iptal{"İPTAL", mrIptal}, evet{"EVET", mrEvet}, hayir{"HAYIR", mrHayir};
  if (set == "Tİ") return {tamam, iptal};
  if (set == "İT") return {iptal, tamam};
  if (set == "EH") return {evet, hayir};
  if (set == "HE") return {hayir, evet};
  // "T" lands here along with unknown sets, so the list is never empty and ShowDialog may call
  // front() on it.
  return {tamam};
}

QMessageBox::Icon IconOf(int kind) {
  switch (kind) {
    case miWarning: return QMessageBox::Warning;
    case miStop: return QMessageBox::Critical;
    case miInformation: return QMessageBox::Information;
    case miQuestion: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
  }
}

int ShowDialog(const TMessageRequest& request) {
  QMessageBox box(IconOf(request.Icon), request.Caption, QString(request.Text).replace('\r', '\n'));
  QFont font("Tahoma");
  font.setStyleHint(QFont::SansSerif);
  font.setBold(true);
  box.setFont(font);
  const std::vector<TButton> buttons = ButtonSet(request.Buttons);
  std::vector<std::pair<QAbstractButton*, int>> results;
  // Qt orders buttons by role; every button gets the same role so that ours keep their order.
  std::pair<QAbstractButton*, int> escape{nullptr, buttons.front().Result};
  for (const TButton& b : buttons) {
    results.emplace_back(box.addButton(b.Caption, QMessageBox::AcceptRole), b.Result);
    // The first button is the fallback and a declining one replaces it: "EH" starts with EVET and
    // moves to HAYIR, while "HE" stays on HAYIR.
    if (!escape.first || Declines(b)) escape = results.back();
  }
  box.setEscapeButton(escape.first);
  box.exec();
  // Results are matched by button pointer, since exec() does not return these numbers for custom
  // buttons.
  for (const auto& [button, result] : results)
    if (box.clickedButton() == button) return result;
  return escape.second;
}

TMessageRoutine& Routine() {
  static TMessageRoutine routine;
  return routine;
}

}  // namespace

int ShowMessageBox(const QString& caption, const QString& text, int icon, const QString& buttons) {
  const TMessageRequest request{caption, text, icon, buttons};
  if (const TMessageRoutine& routine = Routine()) return routine(request);
  // Overrides stack in Qt, so a caller's wait cursor gives way to the arrow here and returns after
  // the restore, which must stay paired with this call.
  QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
  const int result = ShowDialog(request);
  QGuiApplication::restoreOverrideCursor();
  return result;
}

TMessageRoutine SetMessageRoutine(TMessageRoutine routine) { return std::exchange(Routine(), std::move(routine)); }

}  // namespace morvanix

/*
 * Keeps one pair of popup menus that the date buttons share. A button click stores its window's
 * two edits and year in the shared object and opens a menu; a later item click reaches Apply,
 * which passes the item's tag and the stored edits to ApplyDateMenuChoice. Only the latest edits
 * are kept, as plain pointers, so they must still exist when an item is clicked.
 */
#include "app/core/qt/date_menus_popup.h"

#include <QAbstractButton>
#include <QMenu>
#include <QToolButton>

#include "app/core/date_menus.h"
#include "app/core/qt/message_dialogs.h"

namespace pirlev {

// The menus get no parent widget, so the destructor has to delete them.
TDateMenus::TDateMenus() : tarih_(new QMenu), aylar_(new QMenu) {
  tarih_->setObjectName("Popup_Tarih");
  aylar_->setObjectName("Popup_Aylar");
  for (const TMenuItemRec& item : TarihPresetMenu()) {
    QAction* action = tarih_->addAction(ToQString(item.Caption));
    const int tag = item.Tag;
    connect(action, &QAction::triggered, this, [this, tag] { Apply(kQuickDateMenu, tag); });
  }
  // Design-time captions until the menu is first opened for a year.
  const char* const kDesign[17] = {"Oc", "Su", "Ma", "Ni", "My", "Ha", "Te", "Ag", "Ey",
                                   "Ek", "Ka", "Ara", "q1", "q2", "q3", "q4", "yil"};
  // Tags start at 1 and the array at 0: tag 13 takes index 12, "q1".
  for (int tag = 1; tag <= 17; ++tag) {
    QAction* action = aylar_->addAction(kDesign[tag - 1]);
    connect(action, &QAction::triggered, this, [this, tag] { Apply(kMonthMenu, tag); });
  }
}

TDateMenus::~TDateMenus() {
  delete tarih_;
  delete aylar_;
}

// Created on first use and never deleted, so no QMenu is destroyed after the QApplication at exit.
TDateMenus& TDateMenus::Shared() {
  static TDateMenus* menus = new TDateMenus;
  return *menus;
}

// Only the texts change; the actions and the tags bound to them stay. The loop stops at the
// shorter of the two lists.
void TDateMenus::BuildAylar(int year) {
  const std::vector<TMenuItemRec> items = pirlev::AylarMenu(year);
  const QList<QAction*> actions = aylar_->actions();
  for (size_t i = 0; i < items.size() && i < size_t(actions.size()); ++i)
    actions[qsizetype(i)]->setText(ToQString(items[i].Caption));
  aylar_year_ = year;
  ++aylar_builds_;
}

void TDateMenus::ShowDateRangeMenu(QAbstractButton* button, int menu, TDateEdit& start, TDateEdit& end, int year) {
  start_ = &start;
  end_ = &end;
  year_ = DateMenuYear(year);
  QMenu* shown = tarih_;
  if (menu == kMonthMenu) {
    if (aylar_year_ != year_) BuildAylar(year_);
    shown = aylar_;
  }
  const QPoint at = button != nullptr ? button->mapToGlobal(QPoint(0, button->height() + 1)) : QPoint();
  shown->popup(at);
}

void TDateMenus::Apply(int menu, int tag) {
  if (start_ == nullptr || end_ == nullptr) return;
  // The month menu uses the year its captions were built for, so the range matches what the user
  // read.
  ApplyDateMenuChoice(menu, tag, menu == kMonthMenu ? aylar_year_ : year_, *start_, *end_);
}

namespace {

QToolButton* MakeButton(QWidget* parent, int menu, const char* hint, const char* text, TDateEdit& start,
                        TDateEdit& end, int year) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setToolTip(QString::fromUtf8(hint));
  button->setProperty("Tag", menu);
  button->setFocusPolicy(Qt::NoFocus);
  // The edits are captured by reference and must live as long as the button can be clicked.
  QObject::connect(button, &QToolButton::clicked, button, [button, menu, &start, &end, year] {
    TDateMenus::Shared().ShowDateRangeMenu(button, menu, start, end, year);
  });
  return button;
}

}  // namespace

QToolButton* MakeQuickDateButton(QWidget* parent, TDateEdit& start, TDateEdit& end, int year) {
  return MakeButton(parent, kQuickDateMenu, "Çabuk tarih seçimi için tıklayınız", "...", start, end, year);
}

QToolButton* MakeMonthButton(QWidget* parent, TDateEdit& start, TDateEdit& end, int year) {
  return MakeButton(parent, kMonthMenu, "Ay seçimi için tıklayınız", "Ay", start, end, year);
}

}  // namespace pirlev

// The data module's two date menus behind every window's date-range buttons: the quick-date
// menu of preset periods and the month menu of a year. A window's two buttons call
// ShowDateRangeMenu with its own two date edits; a click on an item writes the range's first
// day into the start edit and its last day into the end edit.
#pragma once

#include <QObject>
#include <QPointer>

#include "app/core/date_ranges.h"

class QAbstractButton;
class QMenu;
class QToolButton;
class QWidget;

namespace pirlev {

inline constexpr int kQuickDateMenu = 0;  // the button's tag: preset periods
inline constexpr int kMonthMenu = 1;      // the button's tag: months of the year

class TDateMenus : public QObject {
  Q_OBJECT
 public:
  TDateMenus();
  ~TDateMenus() override;

  // The program's one pair of menus.
  static TDateMenus& Shared();

  // Remembers the edits and the year (0: the period's year) and pops up the menu of `menu`
  // (kQuickDateMenu or kMonthMenu) at the button's left edge, one pixel below it. The edits
  // must outlive the menu's use (the window that owns them is open meanwhile).
  void ShowDateRangeMenu(QAbstractButton* button, int menu, TDateEdit& start, TDateEdit& end, int year);

  QMenu* TarihMenu() const { return tarih_; }
  QMenu* AylarMenu() const { return aylar_; }
  // The year the month menu's captions were built for (0: not yet built).
  int AylarYear() const { return aylar_year_; }
  // How often the month menu's captions were built.
  int AylarBuilds() const { return aylar_builds_; }

 private:
  void Apply(int menu, int tag);
  void BuildAylar(int year);

  QMenu* tarih_;
  QMenu* aylar_;
  int aylar_year_ = 0;
  int aylar_builds_ = 0;
  TDateEdit* start_ = nullptr;
  TDateEdit* end_ = nullptr;
  int year_ = 0;
};

// The two buttons a window puts beside its date edits: "Çabuk tarih seçimi için tıklayınız"
// and "Ay seçimi için tıklayınız", both routed to the shared menus with `start` and `end`.
QToolButton* MakeQuickDateButton(QWidget* parent, TDateEdit& start, TDateEdit& end, int year = 0);
QToolButton* MakeMonthButton(QWidget* parent, TDateEdit& start, TDateEdit& end, int year = 0);

}  // namespace pirlev

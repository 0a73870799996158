/*
 * Drives the real window with simulated keys, clicks and menu triggers, then checks the display,
 * the tape, the menu marks and the files. The fixture gives each test its own folder and a
 * services object that records boxes and file openings. A test may write an ini file first, since
 * the window reads it only while being constructed; it then calls Open, acts through Calc() and
 * reads the outcome. The CalculatorControl tests use the calculator widget without the main
 * window.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QTest>
#include <filesystem>

#include "calc/app/calc_tape_view.h"
#include "calc/app/calculator_widget.h"
#include "calc/app/host_services.h"
#include "calc/app/main_window.h"
#include "test_support/temp_folder.h"

namespace fennox {
namespace {

namespace fs = std::filesystem;

struct Box {
  QString kind, caption, text;
};

// Records every box and file opening instead of showing or starting anything.
struct ScriptedServices : TFennoxHostServices {
  std::vector<Box> boxes;
  std::vector<QString> opened;
  bool can_open = true;  // whether the desktop has a program for the file
  void Information(QWidget*, const QString& caption, const QString& text) override {
    boxes.push_back({"info", caption, text});
  }
  void Error(QWidget*, const QString& caption, const QString& text) override {
    boxes.push_back({"error", caption, text});
  }
  void OpenFile(QWidget*, const QString& path, std::function<void()> failed) override {
    opened.push_back(path);
    // The callback runs at once here, so its box is already recorded when the menu trigger
    // returns.
    if (!can_open) failed();
  }
};

class FennoxWindow : public ::testing::Test {
 protected:
  // The window keeps a plain pointer to services_, so it is destroyed first.
  void TearDown() override { window_.reset(); }
  TFrmMain& Open() {
    // The new window is built before the assignment destroys the previous one. References from an
    // earlier Open are invalid afterwards, while services_ and the folder carry over.
    window_ = std::make_unique<TFrmMain>(QString::fromStdString(dir_.string()), &services_);
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return *window_;
  }
  void WriteIni(const std::string& text) { tavrix::testing::WriteWholeFile((dir_ / "Fennox.ini").string(), text); }
  std::string ReadFile(const char* name) { return tavrix::testing::ReadWholeFile((dir_ / name).string()); }
  TQzmCalculator& Calc() { return *window_->Calculator(); }
  // The text is padded to line up with the tape, so the blanks are cut off before comparing.
  QString Display() { return Calc().DisplayLabel()->text().trimmed(); }
  // Gives the index of the single checked item, or -1 when none is checked.
  static int Checked(const std::vector<QAction*>& items) {
    int found = -1;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i]->isChecked()) found = found < 0 ? int(i) : -2;
    return found;
  }
  void Click(TQzmCalculatorButton b) {
    // The keypad has no child widgets for its buttons, so the click goes to the calculator at the
    // middle of the button's rectangle: left 10 and width 40 give x = 30.
    const TCalcRect& r = Calc().Layout().buttons[b];
    QTest::mouseClick(&Calc(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(r.left + r.width / 2, r.top + r.height / 2));
  }

  tavrix::testing::TempFolder folder_;
  fs::path dir_{folder_.Path()};
  ScriptedServices services_;
  std::unique_ptr<TFrmMain> window_;
};

TEST_F(FennoxWindow, FirstStartUsesDefaults) {
  TFrmMain& w = Open();
  EXPECT_EQ(w.windowTitle(), " Kelvora Hesap Makinası");
  EXPECT_EQ(w.size(), QSize(294, 325));
  EXPECT_EQ(w.minimumSize(), QSize(200, 250));
  EXPECT_EQ(Calc().Decimals(), 2);
  EXPECT_TRUE(Calc().HasOption(coShowTape));
  EXPECT_TRUE(Calc().HasOption(coShowSeparatePercent));
  EXPECT_FALSE(Calc().HasOption(coShowItemCount));
  EXPECT_EQ(Calc().TapeHeight(), 80);
  EXPECT_EQ(Calc().TapeView()->height(), 80);
  EXPECT_EQ(Calc().Color(ccDisplay), 0xFFFF00u);
  EXPECT_EQ(Calc().DisplayLabel()->palette().color(QPalette::Window), QColor(0, 255, 255));
  // The decimals list starts at 0, so index and number agree; in the heights list index 1 is 80.
  EXPECT_EQ(Checked(w.DecimalsItems), 2);
  EXPECT_EQ(Checked(w.TapeHeightItems), 1);
  EXPECT_EQ(Checked(w.ColourItems), 0);
  EXPECT_EQ(w.IniPath(), QString::fromStdString((dir_ / "Fennox.ini").string()));
  // The window shows 0 in the display format; the tape has its blank start lines.
  EXPECT_EQ(Display(), "0.00");
  EXPECT_EQ(Calc().Logic().Tape().Count(), 30);
  // Opening the window writes nothing; the file appears only on saving.
  EXPECT_FALSE(fs::exists(dir_ / "Fennox.ini"));
}

TEST_F(FennoxWindow, TypedKeysShowResult) {
  Open();
  Calc().setFocus();
  // Ten percent is taken of the 200 before it, so the sum is 200 + 20 = 220.
  QTest::keyClicks(&Calc(), "200+10%=");
  EXPECT_EQ(Display(), "220.00");
  // The display's number lines up with the tape's number column.
  const std::string line = Calc().Text().toStdString();
  EXPECT_EQ(static_cast<int>(line.size()), Calc().TapeWidthChars());
  // The two blanks at the end take the place of the " *" that follows the result on the tape.
  EXPECT_EQ(line.substr(line.size() - 8), "220.00  ");
  const auto lines = Calc().Logic().Tape().NonBlankLines();
  // The result is the fourth line; the fifth is the separator below it.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3].substr(lines[3].size() - 8), "220.00 *");

  QTest::keyClick(&Calc(), Qt::Key_Escape);
  // A number being typed shows as entered, without the fixed decimals a result gets.
  EXPECT_EQ(Display(), "0");
  QTest::keyClicks(&Calc(), "16");
  QTest::keyClick(&Calc(), Qt::Key_Backspace);
  EXPECT_EQ(Display(), "1");
  // Delete drops the 1, then 9 turned negative by F9 plus 2 gives -7.
  QTest::keyClick(&Calc(), Qt::Key_Delete);
  QTest::keyClicks(&Calc(), "9");
  QTest::keyClick(&Calc(), Qt::Key_F9);
  QTest::keyClicks(&Calc(), "+2");
  QTest::keyClick(&Calc(), Qt::Key_Return);
  EXPECT_EQ(Display(), "-7.00");
  QTest::keyClick(&Calc(), Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(Calc().Logic().Engine().Memory, -7);
  QTest::keyClick(&Calc(), Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(Calc().Logic().Engine().Memory, 0);
}

TEST_F(FennoxWindow, MouseOnButtons) {
  Open();
  std::vector<int> pressed;
  QObject::connect(&Calc(), &TQzmCalculator::OnButtonPressed, [&](int b) { pressed.push_back(b); });
  Click(cb9);
  Click(cbSqrt);
  EXPECT_EQ(Display(), "3.00");
  EXPECT_EQ(pressed, (std::vector<int>{cb9, cbSqrt}));
  // MC and MR ignore the mouse while the memory is empty.
  Click(cbMemRecall);
  // The ignored click sends no signal either, so the count stays at the two earlier presses.
  EXPECT_EQ(pressed.size(), 2u);
  Click(cbMemAdd);
  EXPECT_EQ(Calc().Logic().Engine().Memory, 3);
  // Clearing first makes sure that the 3.00 below comes from the memory and not from the old
  // display.
  Click(cbClear);
  Click(cbMemRecall);
  EXPECT_EQ(Display(), "3.00");
  // A release away from the pressed button does nothing.
  const TCalcRect& r = Calc().Layout().buttons[cb5];
  QTest::mousePress(&Calc(), Qt::LeftButton, Qt::NoModifier, QPoint(r.left + 2, r.top + 2));
  EXPECT_EQ(Calc().DrawnPressedButton(), cb5);
  // The point (1, 1) lies outside the button. A completed click would have shown 5 in place of
  // 3.00.
  QTest::mouseRelease(&Calc(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
  EXPECT_EQ(Display(), "3.00");
  EXPECT_EQ(Calc().DrawnPressedButton(), cbNone);
}

TEST_F(FennoxWindow, ClipboardCopyAndPaste) {
  Open();
  // Pasted text acts like typed keys, so the equals sign at its end already gives the result.
  QGuiApplication::clipboard()->setText("12+3=");
  QTest::keyClick(&Calc(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Display(), "15.00");
  // Emptied before each copy so that text left from the step before cannot pass the check.
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(&Calc(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "15.00");
  QGuiApplication::clipboard()->clear();
  // Open replaces the window, so the copied value is the fresh window's 0.00.
  Open().MSonucuKopyala->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "0.00");
}

TEST_F(FennoxWindow, IniValuesOutsideTheMenu) {
  // The decimals, tape height and colour number have no menu item. The first two are used all the
  // same, while the unknown colour falls back.
  WriteIni("[AYAR]\r\nDECIMALS=7\r\nSERITBOYU=90\r\nSERITGOSTER=0\r\nRENK=4\r\nEN=400\r\nBOY=100\r\n");
  TFrmMain& w = Open();
  EXPECT_EQ(Calc().Decimals(), 7);
  EXPECT_EQ(Checked(w.DecimalsItems), -1);
  EXPECT_EQ(Checked(w.TapeHeightItems), -1);
  EXPECT_EQ(Checked(w.ColourItems), -1);
  EXPECT_EQ(Calc().Color(ccDisplay), 0xFFFF00u);  // aqua from the calculator's creation
  EXPECT_FALSE(Calc().HasOption(coShowTape));
  EXPECT_FALSE(Calc().TapeView()->isVisible());
  EXPECT_EQ(w.width(), 400);
  EXPECT_EQ(w.height(), 250);  // below the minimum height
  QTest::keyClicks(&Calc(), "2/3=");
  // 0.66666... rounded at the seventh decimal.
  EXPECT_EQ(Display(), "0.6666667");
}

TEST_F(FennoxWindow, IniValuesOutOfRangeAreClamped) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  WriteIni("[AYAR]\r\nSERITBOYU=100000\r\nEN=100000\r\nBOY=100000\r\n");
  TFrmMain& w = Open();
  // Two limits are at work: the settings are clamped to the free area when read, and showEvent
  // takes off the frame as well. The frame checks below cover the second.
  EXPECT_LE(w.width(), screen.width());
  EXPECT_LE(w.height(), screen.height());
  EXPECT_LE(w.frameGeometry().width(), screen.width());
  EXPECT_LE(w.frameGeometry().height(), screen.height());
  EXPECT_TRUE(screen.contains(w.frameGeometry().topLeft()));
  EXPECT_LT(Calc().TapeView()->height(), w.height());
  // The keypad keeps its rows below the tape.
  const TCalcRect& one = Calc().Layout().buttons[cb1];
  EXPECT_GE(one.height, kMinButtonRowHeight);
  EXPECT_LE(Calc().Layout().buttons[cbEqual].top + one.height, Calc().height());
  QTest::keyClicks(&Calc(), "2+3=");
  // The calculator still takes keys and shows results at this size.
  EXPECT_EQ(Display(), "5.00");

  // Now the values are too low: the tape height rises to its lower limit of 30 and the window to
  // its minimum size.
  WriteIni("[AYAR]\r\nSERITBOYU=-50\r\nEN=-1\r\nBOY=0\r\n");
  TFrmMain& small = Open();
  EXPECT_EQ(Calc().TapeHeight(), 30);
  EXPECT_EQ(small.size(), QSize(200, 250));
}

// An ini asking for many decimals gets the 15 a number can show; a long number keeps its
// label on the tape, and the saved settings hold the bound.
TEST_F(FennoxWindow, DecimalsAreBoundedAndLongLinesKeepTheirLabel) {
  WriteIni("[AYAR]\r\nDECIMALS=100000\r\n");
  TFrmMain& w = Open();
  EXPECT_EQ(Calc().Decimals(), 15);
  EXPECT_EQ(Checked(w.DecimalsItems), -1);
  // The smallest window makes the long result a hard case for the tape's width.
  w.resize(200, 250);
  QApplication::processEvents();
  QTest::keyClicks(&Calc(), "2+123456789012345=");
  // Fifteen digits, the point and fifteen decimals make 31 characters, and the tape adds its label
  // to that.
  EXPECT_EQ(Display(), "123456789012347.000000000000000");
  TQzmCalcTapeView* tape = Calc().TapeView();
  const int room = tape->viewport()->width() - 4;
  int long_lines = 0;
  for (int i = 0; i < Calc().Logic().Tape().Count(); ++i) {
    const QString line = QString::fromStdString(Calc().Logic().Tape().Line(i));
    if (line.trimmed().isEmpty()) continue;
    // LineFont picks a font for each line, so a line too wide for the tape can be drawn smaller
    // while the others keep the normal one.
    const QFont font = tape->LineFont(line);
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), room) << line.toStdString();
    // Lines that fit keep the tape's font.
    if (line.size() <= Calc().TapeWidthChars()) EXPECT_EQ(font, tape->font()) << line.toStdString();
    else ++long_lines;
  }
  EXPECT_EQ(long_lines, 1);  // the result line with its label
  EXPECT_FALSE(Calc().grab().isNull());  // drawn without fault
  w.PencereBoyutlarnKaydet1Click();
  // The file now holds the bounded number, because saving reads it back from the calculator.
  EXPECT_NE(ReadFile("Fennox.ini").find("DECIMALS=15"), std::string::npos);
}

// With the menu's tallest tape in the smallest window the keypad keeps rows that hold their
// captions at full size.
TEST_F(FennoxWindow, TallestTapeLeavesTheKeypadItsRoom) {
  TFrmMain& w = Open();
  // 140 of the 250 pixels would leave 110 for the display and all button rows, so the tape has to
  // be drawn lower than its setting.
  w.MNormalBoyClick(140);
  w.resize(200, 250);
  QApplication::processEvents();
  const int caption_height = QFontMetrics(Calc().font()).height();
  for (TQzmCalculatorButton b : {cbMemClear, cb1, cbEqual, cbClear}) {
    const TCalcRect& r = Calc().Layout().buttons[b];
    // The row must hold the caption at the normal font height, and the next check makes sure the
    // font was not reduced to fit.
    EXPECT_GE(r.height, caption_height + 8);
    EXPECT_EQ(QFontMetrics(Calc().CaptionFont(b)).height(), caption_height) << ButtonCaption(b, ".");
  }
  EXPECT_EQ(ButtonCaption(cbBack, "."), "Geri");
  EXPECT_EQ(ButtonCaption(cbSqrt, "."), "Kök");
  EXPECT_GE(Calc().TapeView()->height(), 30);
  EXPECT_EQ(Calc().TapeHeight(), 140);  // the setting is kept for a taller window
  w.resize(294, 500);
  QApplication::processEvents();
  // The taller window has room again, so the view returns to the stored 140.
  EXPECT_EQ(Calc().TapeView()->height(), 140);
}

TEST_F(FennoxWindow, IniWithByteOrderMarkIsRead) {
  // The three bytes before the section name are the UTF-8 byte order mark. Both values differ from
  // the defaults of 2 and aqua, so a file that was skipped would fail the checks.
  WriteIni("\xEF\xBB\xBF[AYAR]\r\nDECIMALS=3\r\nRENK=2\r\n");
  TFrmMain& w = Open();
  EXPECT_EQ(Calc().Decimals(), 3);
  EXPECT_EQ(Checked(w.DecimalsItems), 3);
  EXPECT_EQ(Calc().Color(ccDisplay), 0xFFFFFFu);
}

// Exposes how a menu draws an item.
struct MenuProbe : QMenu {
  QStyleOptionMenuItem Option(QAction* action) {
    addAction(action);
    QStyleOptionMenuItem option;
    initStyleOption(&option, action);
    return option;
  }
};

TEST_F(FennoxWindow, ChoiceItemsAreRadioItems) {
  TFrmMain& w = Open();
  MenuProbe probe;
  // A style draws a radio mark when the check type is Exclusive, which Qt sets for actions in an
  // exclusive group.
  for (const auto* items : {&w.TapeHeightItems, &w.DecimalsItems, &w.ColourItems}) {
    for (QAction* a : *items)
      EXPECT_EQ(probe.Option(a).checkType, QStyleOptionMenuItem::Exclusive) << a->text().toStdString();
  }
  // Choosing one item unchecks the others; none checked stays possible.
  w.DecimalsItems[3]->trigger();
  EXPECT_EQ(Checked(w.DecimalsItems), 3);
  // Clearing the checked item must not make the group pick another, as a value outside the menu
  // relies on that.
  w.DecimalsItems[3]->setChecked(false);
  EXPECT_EQ(Checked(w.DecimalsItems), -1);
}

TEST_F(FennoxWindow, SmallestWindowKeepsCaptionsAndLongNumbersWhole) {
  TFrmMain& w = Open();
  w.resize(200, 250);
  QApplication::processEvents();
  // Walks the button numbers from cbTape to cbMemSub and passes over those the current options
  // hide.
  for (int i = cbTape; i <= cbMemSub; ++i) {
    const auto b = static_cast<TQzmCalculatorButton>(i);
    if (!Calc().Layout().visible[b]) continue;
    const TCalcRect& r = Calc().Layout().buttons[b];
    const QFontMetrics fm(Calc().CaptionFont(b));
    const QString caption = QString::fromStdString(ButtonCaption(b, "."));
    // Inside the bevel of the face.
    EXPECT_LE(fm.horizontalAdvance(caption), r.width - 4) << caption.toStdString();
    EXPECT_LE(fm.height(), r.height - 2) << caption.toStdString();
  }

  // A large display font leaves room for fewer characters than a long entry has.
  QFont large("Courier New", 20, QFont::Bold);
  large.setStyleHint(QFont::TypeWriter);
  Calc().SetTapeFont(large, Qt::black);
  QLabel* display = Calc().DisplayLabel();
  const QFont normal = display->font();
  QTest::keyClicks(&Calc(), "12");
  EXPECT_EQ(display->font(), normal);  // a short number keeps the display font
  // The sign changes in the middle of the entry and the digits typed afterwards are added to it,
  // giving a negative number of 22 characters.
  QTest::keyClick(&Calc(), Qt::Key_F9);
  QTest::keyClicks(&Calc(), "34567890123456789.0");
  EXPECT_EQ(Display(), "-1234567890123456789.0");
  // The whole number is in view: smaller, or right-aligned with its end showing.
  const int text_width = QFontMetrics(display->font()).horizontalAdvance(display->text());
  EXPECT_TRUE(text_width <= display->contentsRect().width() ||
              (display->alignment() & Qt::AlignRight));
  EXPECT_LT(display->font().pointSizeF(), normal.pointSizeF());
  QTest::keyClick(&Calc(), Qt::Key_Escape);
  // The font depends on the text now shown, so clearing brings the normal size back.
  EXPECT_EQ(display->font(), normal);
}

TEST_F(FennoxWindow, LongPasteFinishesWithOneResult) {
  Open();
  QString lines;
  // Builds 1.5 ten thousand times with a plus and a line break between, so the sum is 15000.
  for (int i = 0; i < 10000; ++i) lines += i == 0 ? "1.5" : "+\n1.5";
  QGuiApplication::clipboard()->setText(lines + "=");
  QTest::keyClick(&Calc(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Display(), "15000.00");
  // One line for each of the 10000 numbers, one for the result and one for the separator.
  EXPECT_EQ(Calc().Logic().Tape().NonBlankLines().size(), 10002u);
}

TEST_F(FennoxWindow, MenuItemsFollowTheTape) {
  TFrmMain& w = Open();
  // Called directly in place of opening the menu, where aboutToShow would call it.
  w.PopupMenu1Popup();
  EXPECT_FALSE(w.MSeritGoster->isVisible());
  EXPECT_TRUE(w.MSeritGizle->isVisible());
  EXPECT_TRUE(w.MSeritKaydet->isVisible());
  EXPECT_TRUE(w.MSeritBoyu->menuAction()->isVisible());
  w.MSeritGizle->trigger();
  // Hiding the tape changes only the calculator's option; the menu items follow when this handler
  // runs again.
  w.PopupMenu1Popup();
  EXPECT_TRUE(w.MSeritGoster->isVisible());
  EXPECT_FALSE(w.MSeritGizle->isVisible());
  EXPECT_FALSE(w.MSeritKaydet->isVisible());
  EXPECT_FALSE(w.MSeritBoyu->menuAction()->isVisible());
  EXPECT_FALSE(Calc().TapeView()->isVisible());
  // Without the tape the display moves up to the top edge.
  EXPECT_EQ(Calc().DisplayLabel()->y(), 0);
  w.MSeritGoster->trigger();
  EXPECT_TRUE(Calc().TapeView()->isVisible());

  // Index 4 is the last height, 140. In the lists below, index 0 is no decimals and index 2 is the
  // third colour.
  w.TapeHeightItems[4]->trigger();
  EXPECT_EQ(Calc().TapeHeight(), 140);
  EXPECT_EQ(Checked(w.TapeHeightItems), 4);
  w.DecimalsItems[0]->trigger();
  EXPECT_EQ(Calc().Decimals(), 0);
  EXPECT_EQ(Checked(w.DecimalsItems), 0);
  w.ColourItems[2]->trigger();
  EXPECT_EQ(Calc().Color(ccDisplay), 0xF0CAA6u);
  EXPECT_EQ(Checked(w.ColourItems), 2);
}

TEST_F(FennoxWindow, SavesAndRestoresSettings) {
  TFrmMain& w = Open();
  // These three choices mean 4 decimals, a height of 120 and colour number 2, each different from
  // its default so that the file shows they were taken over.
  w.DecimalsItems[4]->trigger();
  w.TapeHeightItems[3]->trigger();
  w.ColourItems[1]->trigger();
  w.resize(320, 400);
  w.MAyarKaydet->trigger();
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].text,
            "Pencere boyutu ve bazı seçimleriniz sonraki açılışlarda hatırlanmak üzere "
            "kaydedildi.");
  // The whole file is compared, so the order of the keys and the CR LF line ends count too.
  EXPECT_EQ(ReadFile("Fennox.ini"),
            "[AYAR]\r\nDECIMALS=4\r\nSERITBOYU=120\r\nSERITGOSTER=1\r\nRENK=2\r\nEN=320\r\n"
            "BOY=400\r\n");

  // A second window on the same folder reads what the first one saved.
  TFrmMain& again = Open();
  EXPECT_EQ(Calc().Decimals(), 4);
  EXPECT_EQ(Calc().TapeHeight(), 120);
  EXPECT_EQ(Calc().Color(ccDisplay), 0xFFFFFFu);
  EXPECT_EQ(again.size(), QSize(320, 400));

  again.MVarsayilan->trigger();
  EXPECT_EQ(services_.boxes.back().text,
            "Varsayılan pencere boyutu ve ayarları yüklendi.\n\nYüklenen ayarlar sonraki "
            "açılışta etkin olacaktır.");
  EXPECT_EQ(ReadFile("Fennox.ini"),
            "[AYAR]\r\nDECIMALS=2\r\nSERITBOYU=80\r\nSERITGOSTER=1\r\nRENK=1\r\nEN=294\r\n"
            "BOY=325\r\n");
  EXPECT_EQ(Calc().Decimals(), 4);  // the running window keeps its look
}

TEST_F(FennoxWindow, UnwritableIniIsToldToTheUser) {
  fs::create_directories(dir_ / "Fennox.ini");  // a folder where the file should be
  TFrmMain& w = Open();
  w.MAyarKaydet->trigger();
  // Exactly one box: a settings file that cannot be read is passed over silently when the window
  // opens, and only the save reports.
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].kind, "error");
  EXPECT_TRUE(services_.boxes[0].text.startsWith("Ayarlar dosyaya yazılamadı."));
}

TEST_F(FennoxWindow, ReadOnlyFolderKeepsFilesInTheUserSettingsFolder) {
  const fs::path config = dir_ / "config";
  const fs::path program = dir_ / "program";
  fs::create_directories(config);
  fs::create_directories(program);
  WriteIni("[AYAR]\r\nDECIMALS=4\r\n");
  // WriteIni writes into the test's folder, so the file is moved from there while the program
  // folder can still be changed.
  fs::rename(dir_ / "Fennox.ini", program / "Fennox.ini");  // shipped with the program
  // Leaves the owner the rights to read and enter the folder but not to write, which makes the
  // window choose the user's settings folder.
  fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec);
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string saved_xdg = old_xdg ? old_xdg : "";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  {
    // Built inside its own block so that it is gone before the environment variable is set back.
    TFrmMain w(QString::fromStdString(program.string()), &services_);
    EXPECT_EQ(w.IniPath().toStdString(), (config / "Fennox" / "Fennox.ini").string());
    EXPECT_EQ(w.TapePath().toStdString(), (config / "Fennox" / "Serit.txt").string());
    EXPECT_EQ(w.Calculator()->Decimals(), 4);  // read from beside the program
    w.MAyarKaydet->trigger();
    // The Fennox folder did not exist before, so saving has to create it as well.
    EXPECT_TRUE(fs::exists(config / "Fennox" / "Fennox.ini"));
  }
  if (old_xdg) ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
  // The right to write is needed again to delete the temporary folder.
  fs::permissions(program, fs::perms::owner_all);
}

TEST_F(FennoxWindow, EmptyTapeIsNotSaved) {
  TFrmMain& w = Open();
  w.MSeritKaydet->trigger();
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].kind, "info");
  EXPECT_EQ(services_.boxes[0].text,
            "Şu anda şerit boş.\n\nDosyaya kaydetme işlemini şeritte ifade olduğunda "
            "yapabilirsiniz.");
  // The handler returns right after the box, so neither a file nor a call to the opener follows.
  EXPECT_FALSE(fs::exists(dir_ / "Serit.txt"));
  EXPECT_TRUE(services_.opened.empty());
}

TEST_F(FennoxWindow, TapeSavedWithNonBlankLinesAndOpened) {
  TFrmMain& w = Open();
  QTest::keyClicks(&Calc(), "2+3=");
  const std::string sep(Calc().TapeWidthChars(), '_');
  // Taken before saving, so the file is compared with the tape as it was at that moment.
  const auto lines = Calc().Logic().Tape().NonBlankLines();
  w.MSeritKaydet->trigger();
  std::string expected;
  // Each line ends with CR LF, the last one included.
  for (const std::string& line : lines) expected += line + "\r\n";
  EXPECT_EQ(ReadFile("Serit.txt"), expected);
  EXPECT_NE(expected.find("5.00 *\r\n" + sep + "\r\n"), std::string::npos);
  ASSERT_EQ(services_.opened.size(), 1u);
  EXPECT_EQ(services_.opened[0], w.TapePath());
  // A successful save shows no box; the opened file is the only sign.
  EXPECT_TRUE(services_.boxes.empty());
}

TEST_F(FennoxWindow, TapeSavedWithoutAProgramToOpenItSaysSo) {
  services_.can_open = false;
  TFrmMain& w = Open();
  QTest::keyClicks(&Calc(), "2+3=");
  w.MSeritKaydet->trigger();
  // The file is complete even when nothing can open it, which is why the box is a notice of kind
  // "info".
  EXPECT_NE(ReadFile("Serit.txt").find("5.00 *\r\n"), std::string::npos);
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].kind, "info");
  EXPECT_EQ(services_.boxes[0].text, "Şerit dosyaya kaydedildi, ancak dosyayı açacak bir program bulunamadı.\n\n"
                                     "Dosya : " + w.TapePath());
}

TEST_F(FennoxWindow, TapeFileErrorIsReported) {
  TFrmMain& w = Open();
  // Made after the window is open, so the tape path is already settled and only the write fails.
  fs::create_directories(dir_ / "Serit.txt");  // cannot be opened as a file
  QTest::keyClicks(&Calc(), "1+1=");
  w.MSeritKaydet->trigger();
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].kind, "error");
  EXPECT_TRUE(services_.boxes[0].text.startsWith("Şeritteki bilgi dosyaya yazılamadı.\n\nDosya : " +
                                                 w.TapePath() + "\n\nDoaya oluşturulamıyor"));
  // A failed write returns before the opener is reached.
  EXPECT_TRUE(services_.opened.empty());
}

TEST_F(FennoxWindow, HelpBox) {
  TFrmMain& w = Open();
  // The key goes to the window itself, and the shortcut created in the constructor answers it.
  QTest::keyClick(&w, Qt::Key_F1);
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].caption, " BİLGİ");
  EXPECT_TRUE(services_.boxes[0].text.endsWith("farenin sağtuşuna tıklayabilirsiniz."));
}

TEST_F(FennoxWindow, DoubleClickOnTapeLine) {
  Open().TapeHeightItems[4]->trigger();  // room for the last seven lines
  QTest::keyClicks(&Calc(), "2+3=");
  // Escape clears the calculation but keeps the tape, so the line "3 =" can still be found after
  // 10+ is typed.
  QTest::keyClick(&Calc(), Qt::Key_Escape);
  QTest::keyClicks(&Calc(), "10+");
  TQzmCalcTapeView* tape = Calc().TapeView();
  const int line_height = tape->LineHeight();
  // Find the line "3 =" on screen and double click it.
  int target = -1;
  for (int y = line_height / 2; y < tape->viewport()->height(); y += line_height) {
    int index = tape->LineAt(QPoint(5, y));
    if (index >= 0 && QString::fromStdString(Calc().Logic().Tape().Line(index)).trimmed() == "3 =")
      target = y;
  }
  // Stops the test when the line is not in view, as the click below would otherwise land at -1.
  ASSERT_GE(target, 0);
  QTest::mouseDClick(tape->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, target));
  EXPECT_EQ(Display(), "3.00");
  // The 3 becomes the second operand of the waiting 10+, so the result is 13.
  QTest::keyClicks(&Calc(), "=");
  EXPECT_EQ(Display(), "13.00");
}

TEST_F(FennoxWindow, WidthFollowsWindowAndTapeRealigns) {
  TFrmMain& w = Open();
  QTest::keyClicks(&Calc(), "7+");
  int narrow = Calc().TapeWidthChars();
  w.resize(500, 325);
  int wide = Calc().TapeWidthChars();
  EXPECT_GT(wide, narrow);
  const auto lines = Calc().Logic().Tape().NonBlankLines();
  ASSERT_EQ(lines.size(), 1u);
  // The line was written at the narrow width. Its length now equals the new width, so existing
  // lines are padded again and not just new ones.
  EXPECT_EQ(static_cast<int>(lines[0].size()), wide);
}

TEST(CalculatorControl, CreationDefaultsAndTopEdgeResize) {
  QWidget parent;
  parent.resize(400, 600);
  TQzmCalculator calc(&parent);
  EXPECT_EQ(calc.size(), QSize(200, 140));
  // Integer division: a third of the start height of 140 is 46.
  EXPECT_EQ(calc.TapeHeight(), 140 / 3);
  EXPECT_EQ(calc.Decimals(), 2);
  EXPECT_EQ(calc.ColorScheme(), cscalcWindows);
  EXPECT_TRUE(calc.HasOption(coShowItemCount));
  EXPECT_TRUE(calc.HasOption(coShowMemoryButtons));
  EXPECT_FALSE(calc.HasOption(coShowTape));
  EXPECT_EQ(calc.DisplayLabel()->text().trimmed(), "0");

  // Qt sends resize events straight away only to visible widgets, and the checks below depend on
  // them.
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  calc.SetOptions(calc.Options() | OptionBit(coShowTape));
  calc.setGeometry(0, 100, 300, 300);
  calc.SetTapeHeight(80);
  // The bottom edge stays at 400 while the height grows from 300 to 340, so the extra 40 goes to
  // the tape: 80 + 40 = 120.
  calc.setGeometry(0, 60, 300, 340);  // the top edge moved up by 40
  EXPECT_EQ(calc.TapeHeight(), 120);
  // The top edge stays at 60, so the tape keeps its height although the control loses 140.
  calc.setGeometry(0, 60, 300, 200);  // the bottom edge only
  EXPECT_EQ(calc.TapeHeight(), 120);
  // The top edge moves down by 240, which would take the tape from 120 to -120; the lower limit of
  // 30 holds.
  calc.setGeometry(0, 300, 300, 20);  // never below 30
  EXPECT_EQ(calc.TapeHeight(), 30);
}

TEST(CalculatorControl, ColourSchemes) {
  TQzmCalculator calc;
  calc.SetColorScheme(cscalcDark);
  EXPECT_EQ(calc.Color(ccDisplay), 0x000000u);
  EXPECT_EQ(calc.DisplayLabel()->palette().color(QPalette::WindowText), QColor(0, 255, 255));
  // Changing one colour switches the scheme to custom but keeps the other colours, so the display
  // stays black from the dark scheme.
  calc.SetColor(ccNumberButtons, 0x123456);
  EXPECT_EQ(calc.ColorScheme(), cscalcCustom);
  EXPECT_EQ(calc.Color(ccDisplay), 0x000000u);
  calc.SetColorScheme(cscalcWindows);
  // The stored value is the symbolic window colour; only ToQColor turns it into a real one, using
  // the widget's palette.
  EXPECT_EQ(calc.Color(ccDisplay), clWindow);
  EXPECT_EQ(calc.ToQColor(clWindow), calc.palette().color(QPalette::Base));
}

TEST_F(FennoxWindow, PaintsKeypadAndDisplay) {
  TFrmMain& w = Open();
  QTest::keyClicks(&Calc(), "1234.5+1=");
  QImage image = w.grab().toImage();
  ASSERT_FALSE(image.isNull());
  // Saves the picture only when the variable is set, under the file name it holds.
  if (const char* shot = std::getenv("FENNOX_SCREENSHOT")) image.save(shot);
  // The display line is aqua; the keypad area is not.
  QRect d = Calc().DisplayLabel()->geometry();
  // Taken near the left edge, which the right-aligned number leaves free. The calculator fills the
  // window without margins, so its coordinates also fit the window's picture.
  EXPECT_EQ(image.pixelColor(d.left() + 4, d.center().y()), QColor(0, 255, 255));
  const TCalcRect& b = Calc().Layout().buttons[cb5];
  // A point near the corner of the button, away from its caption.
  EXPECT_NE(image.pixelColor(b.left + 3, b.top + 3), QColor(0, 255, 255));
  // The tape's background is the display colour too.
  QRect t = Calc().TapeView()->geometry();
  EXPECT_EQ(image.pixelColor(t.left() + 3, t.top() + 3), QColor(0, 255, 255));
}

}  // namespace
}  // namespace fennox

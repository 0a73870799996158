/*
 * Drives the real main window against a temporary program folder, with message boxes, modal
 * dialogs and file name questions answered by hooks, so no test waits for a user. A typical test
 * opens the window, changes widgets or calls a click handler, then looks at three places: the
 * messages recorded, the files written and the barcode control's state. Printed sheets go to PDF
 * files and are read back with a barcode reader, which checks position and content together.
 * Settings persist in the temporary folders, so a restart is tested by opening a second window
 * over the same files.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFontComboBox>
#include <QKeyEvent>
#include <QGroupBox>
#include <QPushButton>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintDialog>
#include <QSpinBox>
#include <QTest>
#include <memory>
#include <sys/stat.h>

#include "barcode/app/main_window.h"
#include "barcode/app/small_windows.h"
#include "barcode/app/tests/app_test_helpers.h"
#include "barcode/control/barcode_control.h"
#include "barcode/core/barcode_validation.h"
#include "barcode/control/qt_paint_canvas.h"
#include "barcode/labels/barkod_cfg.h"
#include "test_support/run_program.h"

namespace morvanix {
namespace {

using testing::ProgramFolders;
using testing::ScriptedMessages;
using tavrix::testing::ReadWholeFile;
using tavrix::testing::WriteWholeFile;

// The default code as the control stores it (its check digit completed).
const std::string kDefaultCode = NormalizeBarCode(bcEan13, "8690143014975");

// Gives a test its own folders, message script and window. The recorded messages and queued
// answers run on through a test, so a test that counts messages clears them before the step it
// measures.
class MorvanixWindow : public ::testing::Test {
 protected:
  // Opening again replaces the previous window, so a reference from an earlier call is dead
  // afterwards. The new window is built before the old one is destroyed, which is why tests of a
  // restart reset window_ themselves first.
  TFrmMain& Open(const QStringList& arguments = {}) {
    window_ = std::make_unique<TFrmMain>(folders_.Program(), arguments);
    window_->adjustSize();  // as the program opens it
    window_->show();
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that must return one.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return *window_;
  }
  // Gives an empty string when the file does not exist, which tests use to show that nothing was
  // written.
  std::string CfgBytes() { return ReadWholeFile(folders_.ProgramFile("Barkod.cfg")); }
  // Printing from `w` writes this file of the program folder, asked for without a dialog.
  std::string PrintsInto(TFrmMain& w, const std::string& name) {
    const std::string pdf = folders_.ProgramFile(name);
    w.AskPdfFileName = [pdf] { return QString::fromStdString(pdf); };
    return pdf;
  }
  static void ChooseKind(TFrmMain& w, TTypBarCode kind) {
    // The enum value is used as the list index, so the order of the kinds in the list must match
    // TTypBarCode. The handler is then called directly, as if the user had made the choice.
    w.EBType->setCurrentIndex(kind);
    w.EBTypeChange();
  }

  // The order of these members matters: they are destroyed from last to first, so the window goes
  // while the scripted messages and the folders are still there.
  ProgramFolders folders_;
  ScriptedMessages messages_;
  std::unique_ptr<TFrmMain> window_;
};

TEST_F(MorvanixWindow, FreshStartWritesTheDefaultsSilently) {
  TFrmMain& w = Open();
  EXPECT_TRUE(messages_.shown.empty());
  // Compared byte for byte with the encoded defaults, so a change of a default or of the file
  // format shows up here.
  EXPECT_EQ(CfgBytes(), EncodeBarkodCfg(TBarkodCfg{}));
  EXPECT_EQ(w.EAN->BarCode(), kDefaultCode);
  EXPECT_EQ(w.EBType->currentIndex(), 1);
  EXPECT_EQ(w.PanelTur->title(), "Barkod Türü : EAN 13");
  EXPECT_EQ(w.E_Count->value(), 36);
  EXPECT_EQ(w.E_DikeyBos->value(), 1);
  // The default code is split into its fields: 869 for the country, 0143 for the maker, 01497 for
  // the product, with the check digit left out.
  EXPECT_EQ(w.EUrunKodu->text(), "01497");
  EXPECT_TRUE(w.LbGecerliChars->text().startsWith("Geçerli karakterler : 0 1 2"));
}

// Guards the layout against the longest lists of characters: the window must not grow and the text
// must not be cut off.
TEST_F(MorvanixWindow, ValidCharactersShowWholeAtTheOpeningSize) {
  TFrmMain& w = Open();
  const QSize opening = w.size();
  // Code 128 has the longest list; Code 39 Extended and UCC/EAN 128 are long too.
  for (const TTypBarCode kind : {bcCode128, bcCode39Full, bcEan128, bcEan13}) {
    w.EBType->setCurrentIndex(kind);
    w.EBTypeChange();
    // Lets the pending layout requests run, because the sizes read below would otherwise be those
    // from before the change.
    QApplication::processEvents();
    EXPECT_EQ(w.size(), opening) << TypeName(kind);
    QLabel* label = w.LbGecerliChars;
    // The height a wrapped label needs depends on its width, so the real height is compared with
    // the need at the real width.
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << TypeName(kind);
    const QRect inWindow(label->mapTo(&w, QPoint(0, 0)), label->size());
    EXPECT_TRUE(w.rect().contains(inWindow)) << TypeName(kind);
    // Nothing below it in its panel is pushed over it.
    EXPECT_LT(inWindow.bottom(), QRect(w.CBHeader->mapTo(&w, QPoint(0, 0)), w.CBHeader->size()).top());
  }
}

TEST_F(MorvanixWindow, DamagedSettingsAreReplacedWithAMessage) {
  std::string damaged = EncodeBarkodCfg(TBarkodCfg{});
  damaged[104] = 5;  // a flag that is neither 0 nor 1
  // Three ways to be damaged: cut to 287 bytes, one byte too long, and the right length with a bad
  // flag. This shows that both the length and the contents are checked.
  const std::string cases[] = {EncodeBarkodCfg(TBarkodCfg{}).substr(0, 287), EncodeBarkodCfg(TBarkodCfg{}) + std::string(1, '\0'),
                               damaged};
  for (const std::string& bytes : cases) {
    WriteWholeFile(folders_.ProgramFile("Barkod.cfg"), bytes);
    messages_.shown.clear();
    TFrmMain& w = Open();
    ASSERT_EQ(messages_.shown.size(), 1u) << bytes.size();
    EXPECT_EQ(messages_.shown[0].Caption, "AYAR DOSYASI HATALI");
    // The damaged file has been overwritten with the defaults, so the next start would find a good
    // one.
    EXPECT_EQ(CfgBytes(), EncodeBarkodCfg(TBarkodCfg{}));
    EXPECT_EQ(w.EAN->BarCode(), kDefaultCode);
  }
}

// Without write permission in the program folder the settings move to the user's configuration
// folder. This is not treated as an error, hence no message.
TEST_F(MorvanixWindow, ReadOnlyProgramFolderKeepsSettingsInTheUserFolder) {
  ::chmod(folders_.Program().toLocal8Bit().constData(), 0555);
  TFrmMain& w = Open();
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_EQ(w.CfgPath().toStdString(), folders_.Config() + "/Morvanix/Barkod.cfg");
  EXPECT_EQ(ReadWholeFile(folders_.Config() + "/Morvanix/Barkod.cfg"), EncodeBarkodCfg(TBarkodCfg{}));
  // Empty here means that no file was left in the program folder.
  EXPECT_EQ(CfgBytes(), "");
}

TEST_F(MorvanixWindow, ASaveThatFailsIsToldToTheUser) {
  ::chmod(folders_.Program().toLocal8Bit().constData(), 0555);
  // The user folder cannot hold the file either: a file stands where its folder belongs.
  WriteWholeFile(folders_.Config() + "/Morvanix", "x");
  TFrmMain& w = Open();
  // The one message comes from the start itself, which tries to write the defaults and fails in
  // both folders.
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].Caption, "AYARLAR KAYDEDİLEMEDİ");
  messages_.shown.clear();
  // Yes to the confirmation. The save then shows two messages, the question at index 0 and the
  // failure at index 1.
  messages_.answers = {mrEvet};
  w.AyarKaydetClick();
  ASSERT_EQ(messages_.shown.size(), 2u);
  EXPECT_EQ(messages_.shown[1].Caption, "AYARLAR KAYDEDİLEMEDİ");
}

TEST_F(MorvanixWindow, FourArgumentsPresetTheBarcode) {
  TFrmMain& w = Open({"869014301497", "1", "ÜST", "ALT"});
  // The given code has twelve digits; the thirteenth, 6, is its check digit.
  EXPECT_EQ(w.EAN->BarCode(), "8690143014976");
  EXPECT_EQ(w.EAN->TypBarCode(), bcEan13);
  EXPECT_EQ(w.LbHeader->text(), "ÜST");
  EXPECT_EQ(w.LbFooter->text(), "ALT");
  // The saved settings hide the captions, so the barcode shows none.
  EXPECT_FALSE(w.EAN->Settings().Caption.Visible);
  // The text was already in the edit field, and ticking the box is what makes it reach the
  // barcode.
  w.CBHeader->setChecked(true);
  EXPECT_EQ(ToQString(w.EAN->Settings().Caption.Text), "ÜST");
}

// QApplication takes options such as -platform out of the arguments it is given.
// CommandLineArguments is called with the raw argv instead, drops the program name and keeps the
// other four in order.
TEST_F(MorvanixWindow, CaptionsThatLookLikeQtOptionsStayArguments) {
  const char* argv[] = {"Morvanix", "869014301497", "1", "-platform", "-reverse"};
  const QStringList arguments = CommandLineArguments(5, const_cast<char**>(argv));
  EXPECT_EQ(arguments, QStringList({"869014301497", "1", "-platform", "-reverse"}));
  TFrmMain& w = Open(arguments);
  EXPECT_EQ(w.LbHeader->text(), "-platform");
  EXPECT_EQ(w.LbFooter->text(), "-reverse");
}

TEST_F(MorvanixWindow, OtherCommandLinesKeepTheSavedSettings) {
  // The rejected forms are a kind that is not a number, three arguments, a kind of 2, and five
  // arguments. The whole line is then ignored, captions included.
  const QStringList cases[] = {{"869014301497", "x", "a", "b"}, {"869014301497", "1", "a"},
                               {"869014301497", "2", "a", "b"}, {"1", "2", "3", "4", "5"}};
  for (const QStringList& arguments : cases) {
    TFrmMain& w = Open(arguments);
    EXPECT_EQ(w.EAN->BarCode(), kDefaultCode) << arguments.join(' ').toStdString();
    EXPECT_EQ(w.LbHeader->text(), "");
    EXPECT_EQ(w.Layout().PerPage, 27);
  }
}

TEST_F(MorvanixWindow, SavedKindAndCodeComeBack) {
  TBarkodCfg cfg;
  cfg.Kind = bcCode128;
  // Letters and a dash are impossible in an EAN-13, so this code comes back intact only if the
  // kind is restored along with it.
  cfg.BarCode = "ABC-123";
  cfg.HeaderVisible = true;
  // The settings hold text as Windows-1254 bytes, where 0xDC is Ü.
  cfg.HeaderText = "\xDC\x73\x74";  // "Üst"
  cfg.HeaderAlign = 2;
  // Written before the window opens, because the settings are read at its start.
  ASSERT_TRUE(WriteBarkodCfg(folders_.ProgramFile("Barkod.cfg"), cfg));
  TFrmMain& w = Open();
  EXPECT_EQ(w.EAN->TypBarCode(), bcCode128);
  EXPECT_EQ(w.EAN->BarCode(), "ABC-123");
  EXPECT_EQ(ToQString(w.EAN->Settings().Caption.Text), "Üst");
  EXPECT_EQ(w.EAN->Settings().Caption.Alignment, TCaptionAlignment::Right);
}

TEST_F(MorvanixWindow, SavingSettings) {
  TFrmMain& w = Open();
  w.CBHeader->setChecked(true);
  w.LbHeader->setText(QString(60, QChar(0x015E)));  // 60 x "Ş"; the edit holds 50
  w.E_Width->setValue(63.5);
  // HAYIR leaves the file alone.
  messages_.answers = {mrHayir};
  w.AyarKaydetClick();
  EXPECT_EQ(CfgBytes(), EncodeBarkodCfg(TBarkodCfg{}));
  messages_.answers = {mrEvet};
  w.AyarKaydetClick();
  // The refused question, the accepted question and the report of success, in that order.
  ASSERT_EQ(messages_.shown.size(), 3u);
  EXPECT_EQ(messages_.shown[1].Buttons, "HE");
  EXPECT_EQ(messages_.shown[2].Caption, "AYARLAR KAYDEDİLDİ");
  TBarkodCfg saved;
  ASSERT_EQ(LoadBarkodCfg(folders_.ProgramFile("Barkod.cfg"), saved), TCfgLoad::Ok);
  // The sixty letters set above are cut to the fifty that the edit holds, and Ş is the single byte
  // 0xDE in Windows-1254.
  EXPECT_EQ(saved.HeaderText, std::string(50, '\xDE'));
  EXPECT_TRUE(saved.HeaderVisible);
  EXPECT_EQ(saved.Width, 63.5);
  // A barcode with an error is never saved.
  messages_.shown.clear();
  w.EBarkod->setText("12AB");
  w.AyarKaydetClick();
  // Just one message: a bad code is refused before the confirmation is asked.
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].Caption, "HATALI BARKOD");
}

TEST_F(MorvanixWindow, AnEmptyOrHiddenBadCodeIsNeitherSavedNorPrinted) {
  TFrmMain& w = Open();
  const std::string pdf = PrintsInto(w, "empty.pdf");
  const std::string picture = folders_.ProgramFile("empty.bmp");
  w.AskPictureFileName = [picture](const QString&, const QString&) { return QString::fromStdString(picture); };
  // An empty code draws nothing, so the last drawing's answer would say it is fine.
  w.EBarkod->clear();
  // Presses save settings, save picture and print in turn and keeps the first caption that
  // appears, or an empty string if there was none. The queued mrEvet would let a confirmation
  // through, so a missing check would show as a wrong caption and a written file.
  const auto refusals = [&] {
    std::vector<QString> captions;
    for (void (TFrmMain::*click)() : {&TFrmMain::AyarKaydetClick, &TFrmMain::ResimKaydetClick, &TFrmMain::BtnYazClick}) {
      messages_.shown.clear();
      messages_.answers = {mrEvet};
      (w.*click)();
      captions.push_back(messages_.shown.empty() ? QString() : messages_.shown[0].Caption);
    }
    return captions;
  };
  // In the order of the clicks. Printing words its refusal differently from the two saves.
  const std::vector<QString> expected{"HATALI BARKOD", "HATALI BARKOD", "BARKOD HATALI"};
  EXPECT_EQ(refusals(), expected);
  // A bad code set while the window is hidden was never drawn.
  w.EBarkod->setText("8690143014975");
  w.hide();
  w.EBarkod->setText("12AB");
  EXPECT_EQ(refusals(), expected);
  // The settings still equal the defaults after six attempts, and neither output file exists.
  EXPECT_EQ(CfgBytes(), EncodeBarkodCfg(TBarkodCfg{}));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(picture)));
}

// Builds a code from its parts. Short parts are filled with leading zeros: 869, 143 and 1 become
// 869 0143 00001 with check digit 6. For EAN-8, 86 and 12 become 86 00012 with check digit 3.
// Country 869 leaves four digits for the product there, so 12345 is refused.
TEST_F(MorvanixWindow, NumberBuilder) {
  struct Case {
    const char *country, *maker, *product, *kind;
    const char* expected;  // the code, or the caption of the refusal
  };
  const Case cases[] = {
      {"869", "143", "1", "EAN-13", "8690143000016"},
      {"86", "", "12", "EAN-8", "86000123"},
      {"869", "", "12345", "EAN-8", "Ürün kodu hatalı"},
      {"8", "143", "1", "EAN-13", "Ülke kodu yanlış"},
      {"869", "", "1", "EAN-13", "Üretici Kodu boş"},
      {"869", "143", "", "EAN-13", "Ürün Kodu boş"},
  };
  TFrmMain& w = Open();
  for (const Case& c : cases) {
    messages_.shown.clear();
    // Starts the case from a known code, so that a refusal can be shown to leave the barcode as it
    // was.
    w.EBarkod->setText("8690143014975");
    w.EUlkeKodu->setText(c.country);
    w.EUreticiKodu->setText(c.maker);
    w.EUrunKodu->setText(c.product);
    w.CBEanTur->setCurrentText(c.kind);
    const std::string before = w.EAN->BarCode();
    w.BtnUretClick();
    // A first character that is a digit marks a row that should succeed; otherwise the expected
    // text is the caption of the refusal.
    if (std::string(c.expected).front() >= '0' && std::string(c.expected).front() <= '9') {
      EXPECT_TRUE(messages_.shown.empty()) << c.expected;
      EXPECT_EQ(w.EBarkod->text().toStdString(), c.expected);
      EXPECT_EQ(w.EAN->BarCode(), c.expected);
    } else {
      ASSERT_EQ(messages_.shown.size(), 1u) << c.expected;
      EXPECT_EQ(messages_.shown[0].Caption.toStdString(), c.expected);
      EXPECT_EQ(w.EAN->BarCode(), before);
    }
  }
  // Leaving the country field decides how long a maker code may be.
  w.EUlkeKodu->setText("86");
  // setText() does not move the focus, so the exit handler is called by hand.
  w.EUlkeKoduExit();
  // Country and maker share seven digits of an EAN-13: two for the country leave five, three leave
  // four.
  EXPECT_EQ(w.EUreticiKodu->maxLength(), 5);
  w.EUlkeKodu->setText("869");
  w.EUlkeKoduExit();
  EXPECT_EQ(w.EUreticiKodu->maxLength(), 4);
  w.CBEanTur->setCurrentText("EAN-8");
  EXPECT_FALSE(w.EUreticiKodu->isVisible());
}

TEST_F(MorvanixWindow, LayoutAndChecksBeforePrinting) {
  TFrmMain& w = Open();
  // Across, 10 + 3 x 50 = 160 lies inside the 210 mm, while a fourth step reaches the edge at 210
  // and is not counted. Down, 10 + 9 x 30 = 280 lies inside 297, and a tenth step goes past it.
  EXPECT_EQ(w.LblEtiket->text(), " yatay= 3    dikey= 9    sayfada toplam= 27");
  EXPECT_TRUE(w.LblSayfa->text().startsWith(" En= 210"));
  w.E_Left->setValue(60);  // recomputed on change: 60 + 3 x 50 reaches 210
  EXPECT_EQ(w.Layout().Columns, 2);
  w.E_Left->setValue(10);
  // An empty name cancels the print after the checks have passed, so an accepted setting gives
  // neither a message nor a file.
  w.AskPdfFileName = [] { return QString(); };  // printing would stop here
  struct Case {
    std::function<void()> change;
    const char* caption;
    QWidget* focus;
  };
  // Each row breaks one rule, with the widget that should get the focus. Two of the limits are met
  // exactly: an inner space as large as the label side, and start 27 on a page whose places run
  // from 0 to 26.
  const Case cases[] = {
      {[&] { w.E_Count->setValue(0); }, "Etiket Sayısı Hatalı", w.E_Count},
      {[&] { w.E_YatayBos->setValue(20), w.E_Width->setValue(20); }, "Hatalı Bilgi", w.E_YatayBos},
      {[&] { w.E_DikeyBos->setValue(20); }, "Hatalı Bilgi", w.E_DikeyBos},
      {[&] { w.EPosition->setValue(27); }, "Hatalı bilgi", w.EPosition},
      {[&] { w.EBarkod->setText("12AB"); }, "BARKOD HATALI", nullptr},
  };
  for (const Case& c : cases) {
    // Good values are set again before every change, so the fault of one row cannot hide or cause
    // the refusal of the next.
    w.E_Count->setValue(3);
    w.E_Width->setValue(40);
    w.E_YatayBos->setValue(2);
    w.E_DikeyBos->setValue(1);
    w.EPosition->setValue(0);
    w.EBarkod->setText("8690143014975");
    c.change();
    // Cleared after the change, so that a message from typing a bad code would not be counted as
    // one from printing.
    messages_.shown.clear();
    w.BtnYazClick();
    ASSERT_EQ(messages_.shown.size(), 1u) << c.caption;
    EXPECT_EQ(messages_.shown[0].Caption.toStdString(), c.caption);
    if (c.focus) {
      // A widget reports focus only while its window is active, which some test displays do not
      // grant; the check gives way there.
      EXPECT_TRUE(c.focus->hasFocus() || !w.isActiveWindow()) << c.caption;
    }
  }
  EXPECT_TRUE(messages_.shown[0].Text.isEmpty() == false);
  // Start one below the labels of a page is accepted.
  w.EBarkod->setText("8690143014975");
  w.EPosition->setValue(26);
  messages_.shown.clear();
  w.BtnYazClick();
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(MorvanixWindow, PrintsThreeLabelsFromPlaceFiveToAPdfFile) {
  TFrmMain& w = Open({"869014301497", "1", "ÜST", "ALT"});
  const std::string pdf = folders_.ProgramFile("labels.pdf");
  // The printer choice: the print dialog's "print to file".
  w.RunDialog = [&](QDialog& dialog) {
    auto* print = qobject_cast<QPrintDialog*>(&dialog);
    EXPECT_NE(print, nullptr);
    // Sets on the dialog's printer what a user would choose as printing to a file, before the
    // dialog reports that it was accepted.
    print->printer()->setOutputFormat(QPrinter::PdfFormat);
    print->printer()->setOutputFileName(QString::fromStdString(pdf));
    return int(QDialog::Accepted);
  };
  w.BtnYaziciSecimi->click();
  // Shows the bare file name, without the folder.
  EXPECT_EQ(w.LblPrinter->text(), " PDF dosyası: labels.pdf");
  w.E_Count->setValue(3);
  w.EPosition->setValue(5);
  // Clicks the real button, so its connection to the handler is tested along with the printing.
  w.BtnYaz->click();
  EXPECT_TRUE(messages_.shown.empty());
  const auto info = tavrix::testing::RunProgram({"pdfinfo", pdf});
  EXPECT_NE(info.output.find("(A4)"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Pages:           1"), std::string::npos) << info.output;
  // Places start at 0, so three labels from 5 cover 5, 6 and 7; the places outside this list must
  // give no reading.
  EXPECT_EQ(testing::PlacesWithCode(pdf, "8690143014976"), (std::vector<int>{5, 6, 7}));
}

TEST_F(MorvanixWindow, TemplateTenGivesALandscapeA4Sheet) {
  TFrmMain& w = Open();
  w.RunDialog = [&](QDialog& dialog) {
    auto* chooser = qobject_cast<TFrmSablon*>(&dialog);
    EXPECT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->Lb1->count(), 98);
    EXPECT_EQ(chooser->Lb1->item(0)->text(), "Avery L7159  :  Address");
    // Selecting the row is enough to refresh the paper labels checked next; no click is simulated.
    chooser->Lb1->setCurrentRow(10);
    // The template says 297.13 x 210.08 mm, which is cut to 297 x 210 before the paper is named.
    EXPECT_EQ(chooser->LbKagit->text(), "Kağıt Boyutu  A4 yatay");
    const QLocale locale;
    EXPECT_EQ(chooser->LbEn->text(), locale.toString(297.13, 'f', 2));
    EXPECT_EQ(chooser->LbBoy->text(), locale.toString(210.08, 'f', 2));
    chooser->BtnSec->click();
    // Pressing the button has already accepted the dialog, so its result is what a modal run would
    // return.
    return chooser->result();
  };
  w.BtnSablon->click();
  EXPECT_EQ(w.Printer().pageLayout().orientation(), QPageLayout::Landscape);
  EXPECT_EQ(w.Printer().pageLayout().pageSize().id(), QPageSize::A4);
  // Loose by half a millimetre, because the page now comes from the printer's own A4 and not from
  // the template's 297.13 x 210.08.
  EXPECT_NEAR(w.Layout().PageWidth, 297, 0.5);
  EXPECT_NEAR(w.Layout().PageHeight, 210, 0.5);
  EXPECT_NEAR(w.E_Width->value(), 138.94, 0.005);
  EXPECT_NEAR(w.E_Ver->value(), 2.54, 0.005);
  EXPECT_EQ(w.E_YatayBos->value(), 2);
  EXPECT_EQ(w.E_DikeyBos->value(), 2);
  EXPECT_EQ(w.Layout().Columns, 2);
  EXPECT_EQ(w.Layout().Rows, 2);

  // Closing the chooser without "SEÇ" changes nothing.
  w.RunDialog = [](QDialog& dialog) {
    // Another row is selected before the rejection, which shows that the selection alone does not
    // reach the window.
    qobject_cast<TFrmSablon*>(&dialog)->Lb1->setCurrentRow(0);
    dialog.reject();
    return int(QDialog::Rejected);
  };
  w.BtnSablon->click();
  EXPECT_NEAR(w.E_Width->value(), 138.94, 0.005);
}

TEST_F(MorvanixWindow, PreviewShowsOneFullPage) {
  TFrmMain& w = Open();
  w.E_Count->setValue(1);
  QImage shown;
  QSize windowSize;
  w.RunDialog = [&](QDialog& dialog) {
    auto* preview = qobject_cast<TFrmOnizle*>(&dialog);
    EXPECT_NE(preview, nullptr);
    // Copied out while the dialog exists; the checks below run after it has closed.
    shown = preview->Image->pixmap().toImage();
    windowSize = preview->size();
    EXPECT_EQ(preview->windowTitle(), "Bir sayfanın görünümü");
    return int(QDialog::Accepted);
  };
  w.BtnOnizle->click();
  // Eight pixels a millimetre: 210 x 8 = 1680 and 297 x 8 = 2376. The window opens at a quarter of
  // that.
  EXPECT_EQ(shown.size(), QSize(1680, 2376));
  EXPECT_EQ(windowSize, QSize(420, 594));
  // Every place of the page holds the barcode, though only one label was asked for: each
  // 50 x 30 mm cell of the picture is read by itself.
  int read = 0;
  for (int place = 0; place < 27; ++place) {
    // The cell begins 3 mm before the label and is 46 x 26 mm, so it takes in a margin but no
    // neighbour. Place 5 starts at pixel (10 + 100 - 3) x 8 = 856 across and (10 + 30 - 3) x 8 =
    // 296 down.
    const QRect cell((10 + 50 * (place % 3) - 3) * 8, (10 + 30 * (place / 3) - 3) * 8, 46 * 8, 26 * 8);
    const std::string png = folders_.ProgramFile("cell.png");
    ASSERT_TRUE(shown.copy(cell).save(QString::fromStdString(png)));
    const auto result = tavrix::testing::RunProgram({"zbarimg", "-q", "--raw", png});
    if (result.output == "8690143014976\n") ++read;
  }
  EXPECT_EQ(read, 27);
}

TEST_F(MorvanixWindow, FontWindowAppliesAndSaves) {
  TFrmMain& w = Open();
  w.RunDialog = [&](QDialog& dialog) {
    auto* fonts = qobject_cast<TFrmFontAyar*>(&dialog);
    EXPECT_NE(fonts, nullptr);
    fonts->EYaziBoyutu->setValue(14);
    fonts->TBBold->setChecked(true);
    // Looked up by value and not by position, so the order of the colour list does not matter
    // here.
    fonts->ECizgiRengi->setCurrentIndex(fonts->ECizgiRengi->findData(0x000080));
    messages_.answers = {mrEvet};
    fonts->KaydetClick();  // stored, the barcode keeps its look
    EXPECT_EQ(w.EAN->Settings().LinesColor, clBlack);
    fonts->UygulaClick();
    return int(QDialog::Accepted);
  };
  w.BtnFontAyar->click();
  // Navy arrives after the apply, whereas right after the save the lines were still black.
  EXPECT_EQ(w.EAN->Settings().LinesColor, 0x000080u);
  EXPECT_EQ(w.EAN->Settings().Font.Size, 14);
  EXPECT_TRUE(w.EAN->Settings().Font.Bold);
  const std::string ini = ReadWholeFile(folders_.Config() + "/KELVORA/BARKOD.ini");
  EXPECT_NE(ini.find("SIZE=14"), std::string::npos) << ini;
  // Style 1 is bold without italic, and the line colour is stored in decimal: 0x000080 is 128.
  EXPECT_NE(ini.find("STYLE=1"), std::string::npos) << ini;
  EXPECT_NE(ini.find("LCOLOR=128"), std::string::npos) << ini;
  // The next start reads them.
  window_.reset();
  TFrmMain& again = Open();
  EXPECT_EQ(again.EAN->Settings().Font.Size, 14);
  EXPECT_EQ(again.EAN->Settings().LinesColor, 0x000080u);
}

// Keys with these characters pressed in a field, one by one, as a keyboard sends them.
void PressKeys(QLineEdit* edit, const QString& text) {
  for (const QChar c : text) {
    // Sent with key code 0, since the edit field takes typed text from the event's text. The
    // characters go one at a time, so a refused one does not stop those after it.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(edit, &release);
  }
}

// The field's text replaced by typing.
void Type(QLineEdit* edit, const QString& text) {
  // With everything selected, the first key replaces the old text.
  edit->selectAll();
  PressKeys(edit, text);
}

// Checks the three text fields, the typed keys and the command line against characters that the
// label's code page cannot hold. A refused change must leave both the field and the barcode at
// their former text.
TEST_F(MorvanixWindow, CharactersWindows1254LacksAreRefusedAtEntryNamingThem) {
  TFrmMain& w = Open();
  ChooseKind(w, bcCode128);
  w.EBarkod->setText("Fiyat 5");
  // The lira sign: Windows-1254 has none, so it never becomes "?" on the label.
  struct Case {
    QLineEdit* edit;
    QString before;
  };
  const Case cases[] = {{w.EBarkod, "Fiyat 5"}, {w.LbHeader, "Üst"}, {w.LbFooter, "Alt"}};
  w.CBHeader->setChecked(true);
  w.CBFooter->setChecked(true);
  w.LbHeader->setText("Üst");
  w.LbFooter->setText("Alt");
  for (const Case& c : cases) {
    messages_.shown.clear();
    c.edit->setText("Fiyat ₺5");
    ASSERT_EQ(messages_.shown.size(), 1u) << c.before.toStdString();
    EXPECT_EQ(messages_.shown[0].Caption, "GEÇERSİZ KARAKTER");
    // Positions count from 1 and include the space: in Fiyat ₺5 the sign is the seventh character.
    EXPECT_TRUE(messages_.shown[0].Text.contains("7. karakteri \"₺\"")) << messages_.shown[0].Text.toStdString();
    EXPECT_EQ(c.edit->text(), c.before);
  }
  EXPECT_EQ(w.EAN->BarCode(), "Fiyat 5");
  EXPECT_EQ(ToQString(w.EAN->Settings().Caption.Text), "Üst");
  EXPECT_EQ(ToQString(w.EAN->Settings().CaptionBottom.Text), "Alt");
  // Typed key by key, the refused key is simply not taken.
  messages_.shown.clear();
  w.EBarkod->setFocus();
  w.EBarkod->end(false);
  PressKeys(w.EBarkod, "€₺0");  // the euro sign is in Windows-1254
  // Of the three keys one is refused with a single message, and the 0 typed after it is still
  // taken.
  EXPECT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(w.EBarkod->text(), "Fiyat 5€0");
  // A command line's caption likewise (the saved caption stays).
  messages_.shown.clear();
  TFrmMain& again = Open({"869014301497", "1", "Fiyat ₺5", "ALT"});
  ASSERT_EQ(messages_.shown.size(), 1u);
  // The refused header falls back to the saved empty caption, while the good footer from the same
  // command line is used.
  EXPECT_EQ(again.LbHeader->text(), "");
  EXPECT_EQ(again.LbFooter->text(), "ALT");
}

// PDF417 takes fewer characters than Code 128 here, so a valid text can become invalid through a
// change of kind alone. The test covers entry, kind change, repair, printing and saving.
TEST_F(MorvanixWindow, Pdf417RefusesTurkishLettersClearlyAndNothingIsPrinted) {
  TFrmMain& w = Open();
  const std::string pdf = PrintsInto(w, "pdf417.pdf");
  ChooseKind(w, bcPDF417);
  // Typed into a PDF417 code: refused at entry, naming the letter.
  w.EBarkod->setText("Seker 5,00 TL");
  messages_.shown.clear();
  w.EBarkod->setText("Şeker 5,00 TL");
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].Caption, "GEÇERSİZ KARAKTER");
  EXPECT_TRUE(messages_.shown[0].Text.contains("1. karakteri \"Ş\" PDF417")) << messages_.shown[0].Text.toStdString();
  EXPECT_EQ(w.EBarkod->text(), "Seker 5,00 TL");
  // The refused text reached neither the field nor the control.
  EXPECT_EQ(w.EAN->BarCode(), "Seker 5,00 TL");
  // A code with Turkish letters kept through a change to PDF417: told at once, and the
  // barcode is in error, so it is neither saved nor printed.
  ChooseKind(w, bcCode128);
  w.EBarkod->setText("Şeker");
  messages_.shown.clear();
  ChooseKind(w, bcPDF417);
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_TRUE(messages_.shown[0].Text.contains("\"Ş\" PDF417")) << messages_.shown[0].Text.toStdString();
  // The code is kept in spite of the error, so the user can mend it instead of typing it again.
  EXPECT_EQ(w.EAN->BarCode(), FromQString("Şeker"));
  // Forces a drawing now, because the error asked for next is the one left by the last paint.
  w.EAN->repaint();
  EXPECT_EQ(w.EAN->LastPaintError(), erCharOutOfSet);
  // Mended key by key: an edit that keeps the letter is taken without a message, one that
  // brings another is refused, and removing it gives a readable code.
  messages_.shown.clear();
  w.EBarkod->setFocus();
  w.EBarkod->end(false);
  w.EBarkod->backspace();
  EXPECT_TRUE(messages_.shown.empty());
  // The remaining Ş is tolerated because it was there before the edit; only a newly added letter
  // is refused.
  EXPECT_EQ(w.EBarkod->text(), "Şeke");
  w.EBarkod->insert("ğ");
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_TRUE(messages_.shown[0].Text.contains("5. karakteri \"ğ\" PDF417")) << messages_.shown[0].Text.toStdString();
  EXPECT_EQ(w.EBarkod->text(), "Şeke");
  w.EBarkod->setText("Seke");
  EXPECT_EQ(w.EAN->BarCode(), "Seke");
  w.EAN->repaint();
  EXPECT_EQ(w.EAN->LastPaintError(), erOK);
  // The field is clean again, so bringing the letter back counts as new and is refused.
  w.EBarkod->setText("Şeker");
  EXPECT_EQ(w.EBarkod->text(), "Seke");
  // Goes through Code 128, where the letter is accepted, since PDF417 would not let it be entered
  // directly.
  ChooseKind(w, bcCode128);
  w.EBarkod->setText("Şeker");
  ChooseKind(w, bcPDF417);
  messages_.shown.clear();
  w.BtnYazClick();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].Caption, "BARKOD HATALI");
  messages_.shown.clear();
  w.AyarKaydetClick();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].Caption, "HATALI BARKOD");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
}

TEST_F(MorvanixWindow, AfterAKindChangeThePrintedCodeIsTheFieldsCode) {
  TFrmMain& w = Open();
  const std::string pdf = PrintsInto(w, "kind.pdf");
  // Both kinds can hold LABEL-42, so the change has no reason to replace the typed text with a
  // sample.
  ChooseKind(w, bcCode39Standard);
  Type(w.EBarkod, "LABEL-42");
  ChooseKind(w, bcCode128);
  EXPECT_EQ(w.EBarkod->text(), "LABEL-42");
  EXPECT_EQ(w.EAN->BarCode(), "LABEL-42");
  w.E_Count->setValue(2);
  w.BtnYazClick();
  EXPECT_TRUE(messages_.shown.empty());
  // Start 0 and a count of 2 fill the first two places, and the reader must find the field's text
  // in both.
  EXPECT_EQ(testing::PlacesWithCode(pdf, "LABEL-42"), (std::vector<int>{0, 1}));
  // An empty field takes the kind's sample, and shows it.
  w.EBarkod->clear();
  ChooseKind(w, bcEan8);
  EXPECT_EQ(w.EBarkod->text().toStdString(), w.EAN->BarCode());
  EXPECT_FALSE(w.EBarkod->text().isEmpty());
  // The increment button steps the field with the barcode.
  ChooseKind(w, bcEan13);
  w.EBarkod->setText("8690143014975");
  w.BtnArtir->click();
  // The twelve digits go from 869014301497 to 869014301498 and the check digit is worked out anew:
  // 31 + 3 x 22 = 97 gives 3, so the result is 8690143014983.
  EXPECT_EQ(w.EAN->BarCode(), NormalizeBarCode(bcEan13, "869014301498"));
  EXPECT_EQ(w.EBarkod->text().toStdString(), w.EAN->BarCode());
}

TEST_F(MorvanixWindow, ASecondPrintAsksBeforeOverwritingThePdf) {
  TFrmMain& w = Open();
  const std::string first = folders_.ProgramFile("first.pdf");
  const std::string second = folders_.ProgramFile("second.pdf");
  int asked = 0;
  // Counts the questions and offers a different name from the second one on, so the final count
  // tells whether the dialog came up again.
  w.AskPdfFileName = [&] { return QString::fromStdString(++asked == 1 ? first : second); };
  w.E_Count->setValue(1);
  w.BtnYazClick();
  EXPECT_TRUE(messages_.shown.empty());
  const std::string printed = ReadWholeFile(first);
  ASSERT_FALSE(printed.empty());
  // HAYIR keeps the first file and asks for another name.
  w.E_Count->setValue(2);
  // Refusing leads back to the file question, which now answers with the second name, and the
  // print goes on there.
  messages_.answers = {mrHayir};
  w.BtnYazClick();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].Caption, "Dosya Var");
  EXPECT_EQ(messages_.shown[0].Buttons, "HE");
  // Compared as bytes, so even a rewrite with similar contents would be noticed.
  EXPECT_EQ(ReadWholeFile(first), printed);
  EXPECT_EQ(testing::PlacesWithCode(second, "8690143014976"), (std::vector<int>{0, 1}));
  // EVET overwrites the file now chosen.
  messages_.shown.clear();
  messages_.answers = {mrEvet};
  w.E_Count->setValue(3);
  w.BtnYazClick();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(testing::PlacesWithCode(second, "8690143014976"), (std::vector<int>{0, 1, 2}));
  // The third print reused the name already chosen and asked just about overwriting it.
  EXPECT_EQ(asked, 2);
}

TEST_F(MorvanixWindow, ANameGivenWithoutPdfDoesNotOverwriteItsPdfUnasked) {
  TFrmMain& w = Open();
  // The dialog saw "etiket", which does not exist; ".pdf" is added and that one does.
  const std::string given = folders_.ProgramFile("etiket");
  const std::string pdf = given + ".pdf";
  WriteWholeFile(pdf, "kept");
  // The first answer lacks the ending, and the empty second one cancels the print.
  std::vector<QString> names{QString::fromStdString(given), QString()};
  w.AskPdfFileName = [&] {
    const QString name = names.front();
    names.erase(names.begin());
    return name;
  };
  w.E_Count->setValue(1);
  // HAYIR asks for another name; none given, nothing is printed.
  messages_.answers = {mrHayir};
  w.BtnYazClick();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].Caption, "Dosya Var");
  // The question names the file with its ending, which is the one that would be lost.
  EXPECT_TRUE(messages_.shown[0].Text.contains(QString::fromStdString(pdf)));
  // Both answers were used, so refusing did bring the file question up a second time.
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(ReadWholeFile(pdf), "kept");
  // EVET prints into it.
  messages_.shown.clear();
  messages_.answers = {mrEvet};
  names = {QString::fromStdString(given)};
  w.BtnYazClick();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(testing::PlacesWithCode(pdf, "8690143014976"), (std::vector<int>{0}));
}

TEST_F(MorvanixWindow, InnerSpacesThatLeaveTooLittleRoomAreRefused) {
  TFrmMain& w = Open();
  const std::string pdf = PrintsInto(w, "inner.pdf");
  w.E_Count->setValue(3);
  // 40 mm less 2 x 19 leaves 2 mm, too narrow for the 95 modules of an EAN-13.
  w.E_YatayBos->setValue(19);
  w.BtnYazClick();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].Caption, "Hatalı Bilgi");
  // The height is 20 less 2 x 1 = 18 mm, from the default vertical space of 1. The numbers are
  // written with a decimal comma.
  EXPECT_TRUE(messages_.shown[0].Text.startsWith("Barkod etikete sığmıyor: etiketiçi boşluklardan sonra kalan 2,00 x 18,00 mm"))
      << messages_.shown[0].Text.toStdString();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
  // Kept on both sides, half the label is already too much.
  messages_.shown.clear();
  w.E_YatayBos->setValue(0);
  // Twice 10 mm uses up the whole height of 20 mm, so a rule on the spaces themselves refuses it
  // before the size of the barcode is considered.
  w.E_DikeyBos->setValue(10);
  w.BtnYazClick();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_TRUE(messages_.shown[0].Text.startsWith("Etiketiçi dikey boşluk")) << messages_.shown[0].Text.toStdString();
  // A room the barcode fits in prints.
  messages_.shown.clear();
  // Leaves 30 x 16 mm, enough for the code to be drawn and also to be read back from the paper.
  w.E_YatayBos->setValue(5);
  w.E_DikeyBos->setValue(2);
  w.BtnYazClick();
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_EQ(testing::PlacesWithCode(pdf, "8690143014976"), (std::vector<int>{0, 1, 2}));
}

TEST_F(MorvanixWindow, ALandscapeTemplateIsLaidOutLandscapeAfterARestart) {
  // Template `index` chosen, the settings saved, the program started again.
  auto applySaveAndRestart = [&](int index) -> TFrmMain& {
    // Works on the current window_, so a window must be open before the first call, and references
    // to it end with the reset below.
    window_->RunDialog = [index](QDialog& dialog) {
      auto* chooser = qobject_cast<TFrmSablon*>(&dialog);
      chooser->Lb1->setCurrentRow(index);
      chooser->BtnSec->click();
      return chooser->result();
    };
    window_->BtnSablon->click();
    messages_.answers = {mrEvet};
    window_->AyarKaydetClick();
    // Destroyed before the new one is built, so the orientation checked afterwards must come from
    // what was saved.
    window_.reset();
    return Open();
  };
  Open();
  TFrmMain& again = applySaveAndRestart(10);
  EXPECT_EQ(again.Printer().pageLayout().orientation(), QPageLayout::Landscape);
  EXPECT_NEAR(again.Layout().PageWidth, 297, 0.5);
  // Two columns and two rows come from the landscape page; they show that the layout was computed
  // after the orientation was restored.
  EXPECT_EQ(again.Layout().Columns, 2);
  EXPECT_EQ(again.Layout().Rows, 2);
  // A portrait template saved afterwards turns it back.
  EXPECT_EQ(applySaveAndRestart(0).Printer().pageLayout().orientation(), QPageLayout::Portrait);
}

}  // namespace
}  // namespace morvanix

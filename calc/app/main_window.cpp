/*
 * Builds the calculator window, loads its settings and turns menu choices into calls on the
 * calculator. The constructor settles the file paths, reads and bounds the settings, builds the
 * menu and the calculator, and ticks the menu items last because that needs both. After that the
 * calculator holds the live state: the handlers change it directly, and settings_ catches up only
 * when the user saves. Message boxes and file opening go through services_, which is set before
 * anything else.
 */
#include "calc/app/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>
#include <exception>

#include "calc/app/calculator_widget.h"
#include "calc/app/host_services.h"
#include "calc/core/tape_file.h"
#include "engine/lib/settings_location.h"

namespace fennox {
namespace {

// CreateMenu adds one item per entry in this order and TapeHeightNumbers returns the same list, so
// item i stands for entry i.
constexpr int kTapeHeights[] = {60, 80, 100, 120, 140};

// Checks the one item whose number is `value`; none when no item has it.
void CheckOnly(const std::vector<QAction*>& items, const std::vector<int>& numbers, int value) {
  // Items and numbers are paired by index, so both lists need the same length and order. A value
  // of 90 matches none of the heights 60 to 140 and clears every mark. setChecked does not emit
  // triggered, so no click handler runs from here.
  for (size_t i = 0; i < items.size(); ++i) items[i]->setChecked(numbers[i] == value);
}

std::vector<int> TapeHeightNumbers() { return {std::begin(kTapeHeights), std::end(kTapeHeights)}; }
// Must match the loop in CreateMenu that adds the items for 0 to 5 decimals.
std::vector<int> DecimalsNumbers() { return {0, 1, 2, 3, 4, 5}; }
std::vector<int> ColourNumbers() { return {1, 2, 3}; }

// The primary screen's free area.
QRect ScreenArea() {
  // Qt gives null when there is no screen; the design size then serves as the bound.
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry()
                : QRect(0, 0, kDesignClientWidth, kDesignClientHeight);
}

// A menu group drawn as radio items that may also have none checked.
QActionGroup* RadioGroup(QObject* parent) {
  auto* group = new QActionGroup(parent);
  // With this policy a click on the item already checked clears it before the handler runs, which
  // is why the handlers call CheckOnly afterwards.
  group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  return group;
}

}  // namespace

TFrmMain::TFrmMain(const QString& folder, TFennoxHostServices* services)
    : QWidget(nullptr), services_(services) {
  // From here on services_ is never null, so the handlers use it without a check. own_services_
  // stays empty when the caller passed its own object.
  if (!services_) {
    own_services_ = std::make_unique<TFennoxHostServices>();
    services_ = own_services_.get();
  }
  setWindowTitle(kCaption);
  // Qt holds every later resize to this minimum, so a saved height of 100 still opens a window 250
  // high.
  setMinimumSize(kMinWindowWidth, kMinWindowHeight);
  resize(kDesignClientWidth, kDesignClientHeight);

  // FormCreate
  settings_.SetDefaults(kDesignClientWidth, kDesignClientHeight);
  QString dir = folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
  dir = QDir(dir).absolutePath();
  // A root folder already ends with a slash, so the test avoids doubling it.
  if (!dir.endsWith('/')) dir += '/';
  // Beside the program while its folder is writable, else in the user's settings folder.
  const std::string folder_name = QFile::encodeName(dir).toStdString();
  // Both paths are chosen once and kept while the window lives. The helpers work on byte strings,
  // hence the conversion to the file system's encoding and back.
  ini_path_ = QFile::decodeName(tavrix::ProgramFilePath(folder_name, "Fennox", kIniFileName).c_str());
  tape_path_ = QFile::decodeName(tavrix::ProgramFilePath(folder_name, "Fennox", kTapeFileName).c_str());
  // Settings that came with a program in a read-only folder are still read.
  settings_.ReadIni(tavrix::ProgramFileToRead(folder_name, QFile::encodeName(ini_path_).toStdString(), kIniFileName));
  // Sizes from the file stay within the screen, whatever the file says.
  const QRect screen = ScreenArea();
  // This bounds the client area only. The frame's size is not known before the window is shown, so
  // showEvent deals with it.
  settings_.Clamp(screen.width(), screen.height());
  CreateMenu();
  // Reads decimals, tape height and tape visibility from settings_, so it has to follow ReadIni
  // and Clamp.
  CreateCalculator();
  if (settings_.En != width() || settings_.Boy != height()) resize(settings_.En, settings_.Boy);
  // The calculator takes values the menu does not offer; with 7 decimals no item is ticked.
  CheckOnly(DecimalsItems, DecimalsNumbers(), settings_.Decimals);
  CheckOnly(TapeHeightItems, TapeHeightNumbers(), settings_.SeritBoyu);
  ApplyDisplayColour(settings_.Renk);

  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, &TFrmMain::HelpClick);
}

// Defined here because the header only declares TFennoxHostServices, and the unique_ptr needs the
// full type to delete it.
TFrmMain::~TFrmMain() = default;

void TFrmMain::CreateMenu() {
  popup_ = new QMenu(this);
  MSeritGoster = popup_->addAction("Şeridi Göster", this, &TFrmMain::MSeritGosterClick);
  MSeritGizle = popup_->addAction("Şeridi Gizle", this, &TFrmMain::MSeritGizleClick);
  MSeritBoyu = popup_->addMenu("Şerit Boyu");
  QActionGroup* heights = RadioGroup(this);
  for (int h : kTapeHeights) {
    // Each lambda keeps its own copy of h, so all heights can share one handler.
    QAction* a = MSeritBoyu->addAction(h == 80 ? QString("Normal (80)") : QString::number(h),
                                       this, [this, h] { MNormalBoyClick(h); });
    a->setCheckable(true);
    heights->addAction(a);
    TapeHeightItems.push_back(a);
  }
  QMenu* kurus = popup_->addMenu("Kuruş Sayısı");
  QActionGroup* decimals = RadioGroup(this);
  for (int d = 0; d <= 5; ++d) {
    QAction* a = kurus->addAction(d == 0 ? QString("Yok") : QString::number(d), this,
                                  [this, d] { MKurusYokClick(d); });
    a->setCheckable(true);
    decimals->addAction(a);
    DecimalsItems.push_back(a);
  }
  QMenu* renk = popup_->addMenu("Ekran Rengi");
  QActionGroup* colours = RadioGroup(this);
  // Colour numbers start at 1 and the array at 0, so number 2 is "Beyaz".
  const char* colour_names[] = {"Aqua", "Beyaz", "Gök Mavisi"};
  for (int n = 1; n <= 3; ++n) {
    QAction* a = renk->addAction(colour_names[n - 1], this, [this, n] { MAquaClick(n); });
    a->setCheckable(true);
    colours->addAction(a);
    ColourItems.push_back(a);
  }
  popup_->addSeparator();
  MSeritKaydet = popup_->addAction("Şeridi Dosyaya Kaydet ve Aç", this, &TFrmMain::MSeritKaydetClick);
  // calculator_ is still null while the menu is built; the lambda looks it up at the time of the
  // click.
  MSonucuKopyala = popup_->addAction("Sonucu Kopyala", this, [this] {
    calculator_->Logic().Copy();
  });
  popup_->addSeparator();
  MAyarKaydet = popup_->addAction("Seçimlerimi ve Boyutları Kaydet", this,
                                  &TFrmMain::PencereBoyutlarnKaydet1Click);
  MVarsayilan = popup_->addAction("Varsayılanları Yükle", this,
                                  &TFrmMain::VarsaylanBoyutlarKullan1Click);
  popup_->addSeparator();
  MKapat = popup_->addAction("KAPAT", this, &TFrmMain::KAPAT1Click);
  connect(popup_, &QMenu::aboutToShow, this, &TFrmMain::PopupMenu1Popup);
}

void TFrmMain::CreateCalculator() {
  calculator_ = new TQzmCalculator(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(calculator_);

  QFont font("Tahoma", 9, QFont::Bold);
  font.setStyleHint(QFont::SansSerif);
  QPalette pal = calculator_->palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  calculator_->setPalette(pal);
  calculator_->setFont(font);

  calculator_->SetColorScheme(cscalcCustom);
  calculator_->SetColor(ccDisabledMemoryButtons, 0x808080);
  // The lowest byte is red and the highest of the three is blue, so 0xFFFF00 shows as aqua. This
  // colour stays when the saved colour number is unknown.
  calculator_->SetColor(ccDisplay, 0xFFFF00);
  calculator_->SetColor(ccDisplayTextColor, 0x000000);
  calculator_->SetColor(ccEditButtons, 0x800080);
  calculator_->SetColor(ccFunctionButtons, 0x800000);
  calculator_->SetColor(ccMemoryButtons, 0x800000);
  calculator_->SetColor(ccNumberButtons, 0x000000);
  calculator_->SetColor(ccOperatorButtons, 0xFF0000);
  calculator_->SetDecimals(settings_.Decimals);
  calculator_->SetMaxPaperCount(9999);
  TQzmCalculatorOptions options = OptionBit(coShowMemoryButtons) |
                                  OptionBit(coShowClearTapeButton) | OptionBit(coShowTape) |
                                  OptionBit(coShowSeparatePercent);
  // Only the tape's bit is removed. SetOptions then replaces the whole set, so coShowItemCount,
  // which a new calculator has on, goes off.
  if (settings_.SeritGoster == 0) options &= ~OptionBit(coShowTape);
  calculator_->SetOptions(options);
  calculator_->SetTapeHeight(settings_.SeritBoyu);
  calculator_->SetTapeSeparatorChar('_');
  QFont tape_font("Courier New", 10, QFont::Bold);
  tape_font.setStyleHint(QFont::TypeWriter);
  tape_font.setFixedPitch(true);
  calculator_->SetTapeFont(tape_font, QColor(0x00, 0x00, 0x80));  // navy

  // With this policy Qt reports a right click as a signal carrying a position inside the
  // calculator; the menu needs screen coordinates, hence mapToGlobal.
  calculator_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(calculator_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { popup_->popup(calculator_->mapToGlobal(pos)); });
  calculator_->setFocus();
}

void TFrmMain::ApplyDisplayColour(int32_t renk) {
  TCalcColor colour = DisplayColourOfRenk(renk);
  // Zero means the number has no colour. Number 4, for instance, leaves both the current colour
  // and the ticks as they are.
  if (colour == 0) return;
  calculator_->SetColor(ccDisplay, colour);
  CheckOnly(ColourItems, ColourNumbers(), renk);
}

// Copies the live state into settings_, and must run before WriteIni or the file would get the
// values from the last load or save.
void TFrmMain::TakeFromCalculator() {
  settings_.SeritGoster = calculator_->HasOption(coShowTape) ? 1 : 0;
  settings_.SeritBoyu = calculator_->TapeHeight();
  settings_.Decimals = calculator_->Decimals();
  // A display colour without a number gives 0 and keeps the earlier Renk.
  if (int32_t renk = RenkOfDisplayColour(calculator_->Color(ccDisplay))) settings_.Renk = renk;
  // The size without the frame, which is also what the constructor passes to resize.
  settings_.En = width();
  settings_.Boy = height();
}

void TFrmMain::MSeritGosterClick() {
  calculator_->SetOptions(calculator_->Options() | OptionBit(coShowTape));
}

void TFrmMain::MSeritGizleClick() {
  calculator_->SetOptions(calculator_->Options() & ~OptionBit(coShowTape));
}

void TFrmMain::MNormalBoyClick(int height) {
  calculator_->SetTapeHeight(height);
  CheckOnly(TapeHeightItems, TapeHeightNumbers(), height);
}

void TFrmMain::MKurusYokClick(int decimals) {
  calculator_->SetDecimals(decimals);
  CheckOnly(DecimalsItems, DecimalsNumbers(), decimals);
}

void TFrmMain::MAquaClick(int renk) { ApplyDisplayColour(renk); }

// Runs each time the menu is about to open and asks the calculator itself, because settings_ may
// lag behind. A submenu is hidden through its menuAction, the entry that stands for it in the
// parent menu.
void TFrmMain::PopupMenu1Popup() {
  const bool shown = calculator_->HasOption(coShowTape);
  MSeritGoster->setVisible(!shown);
  MSeritGizle->setVisible(shown);
  MSeritKaydet->setVisible(shown);
  MSeritBoyu->menuAction()->setVisible(shown);
}

void TFrmMain::MSeritKaydetClick() {
  // A new tape already holds blank lines, so its line count cannot tell whether there is anything
  // to save.
  std::vector<std::string> lines = calculator_->Logic().Tape().NonBlankLines();
  if (lines.empty()) {
    services_->Information(this, " BİLGİ",
                           "Şu anda şerit boş.\n\nDosyaya kaydetme işlemini şeritte ifade "
                           "olduğunda yapabilirsiniz.");
    return;
  }
  try {
    SaveTapeFile(QFile::encodeName(tape_path_).toStdString(), lines);
  } catch (const std::exception& e) {
    services_->Error(this, " HATA",
                     "Şeritteki bilgi dosyaya yazılamadı.\n\nDosya : " + tape_path_ +
                         "\n\nDoaya oluşturulamıyor veya dosya zaten açık.\n\nMesaj : " +
                         QString::fromLocal8Bit(e.what()));
    return;
  }
  // The callback may run after this method has returned, so it carries its own copy of the path.
  // The tape is on disk by then, which makes a missing program a notice and not an error.
  const QString path = tape_path_;
  services_->OpenFile(this, path, [this, path] {
    services_->Information(this, " BİLGİ",
                           "Şerit dosyaya kaydedildi, ancak dosyayı açacak bir program bulunamadı.\n\n"
                           "Dosya : " + path);
  });
}

void TFrmMain::PencereBoyutlarnKaydet1Click() {
  TakeFromCalculator();
  if (settings_.WriteIni(QFile::encodeName(ini_path_).toStdString()))
    services_->Information(this, " BİLGİ",
                           "Pencere boyutu ve bazı seçimleriniz sonraki açılışlarda hatırlanmak "
                           "üzere kaydedildi.");
  else
    ReportFailedSave();
}

void TFrmMain::VarsaylanBoyutlarKullan1Click() {
  // Changes settings_ and the file but not the calculator. Saving from the menu afterwards writes
  // the running window's values over these defaults.
  settings_.SetDefaults(kDesignClientWidth, kDesignClientHeight);
  if (settings_.WriteIni(QFile::encodeName(ini_path_).toStdString()))
    services_->Information(this, " BİLGİ",
                           "Varsayılan pencere boyutu ve ayarları yüklendi.\n\nYüklenen ayarlar "
                           "sonraki açılışta etkin olacaktır.");
  else
    ReportFailedSave();
}

void TFrmMain::ReportFailedSave() {
  services_->Error(this, " HATA", "Ayarlar dosyaya yazılamadı.\n\nDosya : " + ini_path_);
}

void TFrmMain::KAPAT1Click() { close(); }

void TFrmMain::HelpClick() {
  services_->Information(this, " BİLGİ",
                         "Kelvora Şeritli Hesap Makinası\n\nMenü için hesap makinası üzerinde "
                         "farenin sağtuşuna tıklayabilirsiniz.");
}

void TFrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, such as on restoring a minimised window,
  // and must not reset the display.
  if (event->spontaneous()) return;
  if (!placed_) {
    // Centred on the screen, and no larger than it once the title bar and frame count.
    placed_ = true;
    const QRect screen = ScreenArea();
    // With a free area of 1366 x 768 and a frame adding 2 x 30, room is 1364 x 738, and a window
    // 400 x 760 shrinks to 400 x 738. Room never drops below the minimum size.
    const QSize frame = frameGeometry().size() - size();
    const QSize room = (screen.size() - frame).expandedTo(minimumSize());
    if (width() > room.width() || height() > room.height()) resize(size().boundedTo(room));
    // The frame is measured again because the resize above may have changed it.
    move(screen.center() - QPoint(frameGeometry().width(), frameGeometry().height()) / 2);
  }
  calculator_->setEnabled(true);
  calculator_->SetDisplayValue(0);
}

void TFrmMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Writing the same value back makes the display follow the new size; an error state is left
  // alone. Qt holds resize events back until the window is shown, so calculator_ exists by now.
  if (!calculator_->Logic().InErrorState())
    calculator_->SetDisplayValue(calculator_->DisplayValue());
}

}  // namespace fennox

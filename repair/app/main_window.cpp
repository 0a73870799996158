/*
 * Shows in a two-tab window whether the data directory and its tables exist, and lets the user
 * check the tables and then repair them. The constructor only builds the widgets; showing the
 * window fills them. RefreshTableStatus copies the state held by dm_ into the labels, the table
 * and one of three panels, and it runs again after a check or a repair. The flag checked_ ties the
 * steps together: it is cleared on show, set by a finished check, and enables the repair controls.
 */
#include "repair/app/main_window.h"

#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zorvel {
namespace {

constexpr int kWidth = 536;
constexpr int kHeight = 390;
const char* const kCaption = "Kelvora Pirlev Pro - Genel Program Dosyaları Bakım Modülü";

// The order here must match the header labels and the width samples in CreatePageGenel, which are
// matched by position. ColumnCount stays last so that it equals the number of columns, 5.
enum TColumn { ColNo, ColAdi, ColVarMi, ColDurum, ColSonuc, ColumnCount };

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

QFrame* Panel(QWidget* parent, const char* name) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setFrameShadow(QFrame::Sunken);
  return panel;
}

QLabel* WrappedLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

// The flags leave out ItemIsUserCheckable, so a check mark set on a cell is drawn but a click
// cannot change it. The table owns the item once it is passed to setItem.
QTableWidgetItem* Cell(const QString& text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setTextAlignment(alignment);
  return item;
}

}  // namespace

TFrmMain::TFrmMain(TDM1& dm, QWidget* parent) : QWidget(parent), dm_(dm) {
  setObjectName("FrmMain");
  setWindowTitle(kCaption);
  setFixedSize(kWidth, kHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  PageControl = new QTabWidget(this);
  layout->addWidget(PageControl);
  CreatePageGenel();
  CreatePageBilgi();
  PageControl->setCurrentWidget(TabGenel);
}

// Stacks the page from top to bottom: directory path, existence box, table, then the three panels
// that share the space beneath.
void TFrmMain::CreatePageGenel() {
  TabGenel = new QWidget(PageControl);
  PageControl->addTab(TabGenel, "Genel Program Dosyaları");
  auto* page = new QVBoxLayout(TabGenel);
  page->setContentsMargins(4, 4, 4, 4);
  page->setSpacing(4);

  auto* folder_row = new QHBoxLayout;
  auto* caption = new QLabel(" Veri Dizini", TabGenel);
  caption->setFrameShape(QFrame::Panel);
  caption->setFrameShadow(QFrame::Raised);
  QFont bold = caption->font();
  bold.setBold(true);
  caption->setFont(bold);
  folder_row->addWidget(caption);
  LbVeriDizin = new QLabel(TabGenel);
  LbVeriDizin->setObjectName("LbVeriDizin");
  LbVeriDizin->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A long path is cut at the window's edge; the tool tip holds it whole.
  LbVeriDizin->setMinimumWidth(1);
  // Ignored keeps the text's width out of the layout, and the stretch of 1 below gives the label
  // what the caption leaves free.
  LbVeriDizin->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  folder_row->addWidget(LbVeriDizin, 1);
  page->addLayout(folder_row);

  auto* exists_row = new QHBoxLayout;
  CbDizinVarmi = new QCheckBox("YOK !!!", TabGenel);
  CbDizinVarmi->setObjectName("CbDizinVarmi");
  // Read only: it shows, the user cannot change it.
  CbDizinVarmi->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Blocking the mouse is not enough: with keyboard focus, the space bar would still toggle the
  // box.
  CbDizinVarmi->setFocusPolicy(Qt::NoFocus);
  // toggled fires only when the state changes, so the starting caption stands until the box is
  // first checked.
  connect(CbDizinVarmi, &QCheckBox::toggled, this, &TFrmMain::CbDizinVarmiPropertiesChange);
  exists_row->addWidget(CbDizinVarmi);
  LbDizinVarmi = new QLabel(TabGenel);
  LbDizinVarmi->setObjectName("LbDizinVarmi");
  exists_row->addWidget(LbDizinVarmi, 1);
  page->addLayout(exists_row);

  Grid = new QTableWidget(0, ColumnCount, TabGenel);
  Grid->setObjectName("Grid");
  Grid->setHorizontalHeaderLabels({"NO", "Dosya Adı", "Var mı?", "Dosya Durumu", "Son İşlem Sonucu"});
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  // Rows are addressed by table number, so sorting must stay off; otherwise an item could move
  // while its row is still being filled.
  Grid->setSortingEnabled(false);
  Grid->setDragEnabled(false);
  Grid->verticalHeader()->setVisible(false);
  Grid->horizontalHeader()->setSectionsMovable(false);
  Grid->horizontalHeader()->setSectionsClickable(false);
  Grid->horizontalHeader()->setStretchLastSection(true);
  // Each column as wide as Qt needs for the longest texts it can hold, header included; the last
  // takes the rest, which holds "Durum Tesbit Edilemedi !" whole.
  const std::vector<std::vector<const char*>> longest = {
      {"4"},
      {"Çalışma Dönemi Tanımları", "Döviz Kurları Dosyası"},
      {""},
      {"Dosya HATALI !", "ONARILAMADI !", "Dosya NORMAL"},
  };
  // Three temporary rows hold the samples, as many as the longest list has. A longer list needs
  // more rows here, or its extra texts would not be measured.
  Grid->setRowCount(3);
  for (int column = 0; column < int(longest.size()); ++column) {
    for (int row = 0; row < int(longest[column].size()); ++row) {
      QTableWidgetItem* item = Cell(QString::fromUtf8(longest[column][row]));
      // This column's sample has no text, so the check mark must be present for its width to
      // count.
      if (column == ColVarMi) item->setCheckState(Qt::Checked);
      Grid->setItem(row, column, item);
    }
    // Measured while the samples are still in the table. The last column has no samples because it
    // stretches.
    Grid->resizeColumnToContents(column);
  }
  // The first refresh fills the rows.
  Grid->setRowCount(0);
  // Without scroll bars, whatever does not fit is out of sight, so the widths above and the height
  // below have to cover the content.
  Grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Grid->verticalHeader()->setDefaultSectionSize(22);
  // Room for the header, four rows of 22 pixels (88 in all) and the frame at top and bottom. The
  // 22 must stay equal to the section size set above; a fifth row would be cut off.
  Grid->setFixedHeight(Grid->horizontalHeader()->sizeHint().height() + 4 * 22 + 2 * Grid->frameWidth());
  page->addWidget(Grid);

  PanelDizinYok = CreatePanelDizinYok();
  PanelDosyaYok = CreatePanelDosyaYok();
  PanelBakim = CreatePanelBakim();
  // Hidden widgets take no space in the layout, so whichever panel is shown later sits directly
  // under the table. The stretch after the loop takes up the spare height.
  for (QFrame* panel : {PanelDizinYok, PanelDosyaYok, PanelBakim}) {
    panel->setVisible(false);
    page->addWidget(panel);
  }
  page->addStretch(1);
}

QFrame* TFrmMain::CreatePanelDizinYok() {
  QFrame* panel = Panel(TabGenel, "PanelDizinYok");
  auto* layout = new QVBoxLayout(panel);
  auto* title = new QLabel("Genel program dosyalarının dizini bulunamadı !", panel);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);
  layout->addWidget(WrappedLabel(
      "Bu dizin ve içindeki dosyalar, Pirlev Pro'nun çalışması ve bakım işlemleri için gereklidir. "
      "Dizini bir yedekten geri yükleyiniz ya da Pirlev Pro'yu yeniden kurunuz; yeniden kurulum "
      "mevcut dönem dosyalarınızı değiştirmez.",
      panel));
  return panel;
}

// The count label starts empty; RefreshTableStatus fills it when it selects this panel.
QFrame* TFrmMain::CreatePanelDosyaYok() {
  QFrame* panel = Panel(TabGenel, "PanelDosyaYok");
  auto* layout = new QVBoxLayout(panel);
  layout->addWidget(new QLabel("Bazı gerekli genel program dosyaları bulunamadı :", panel));
  auto* count_row = new QHBoxLayout;
  count_row->addWidget(new QLabel("Bulunamayan dosya sayısı = ", panel));
  LbOlmayan = new QLabel(panel);
  LbOlmayan->setObjectName("LbOlmayan");
  QFont bold = LbOlmayan->font();
  bold.setBold(true);
  LbOlmayan->setFont(bold);
  count_row->addWidget(LbOlmayan);
  count_row->addStretch(1);
  layout->addLayout(count_row);
  layout->addWidget(WrappedLabel(
      "Bakım işlemi için tüm dosyaların bulunması gerekir. Bulunamayan dosyaları bir yedekten geri "
      "yükleyiniz ya da Pirlev Pro'yu yeniden kurarak yeniden oluşturunuz.",
      panel));
  return panel;
}

QFrame* TFrmMain::CreatePanelBakim() {
  QFrame* panel = Panel(TabGenel, "PanelBakim");
  auto* layout = new QGridLayout(panel);
  BtnKontrol = new QPushButton("Dosyaları Kontrol Et", panel);
  BtnKontrol->setObjectName("BtnKontrol");
  BtnKontrol->setToolTip("Dosyaların Hatalı Olup Olmadığını Kontrol Et");
  connect(BtnKontrol, &QPushButton::clicked, this, &TFrmMain::BtnKontrolClick);
  // No signal is connected to this box: RepairTables reads its state at the moment a repair
  // starts.
  CbOnar = new QCheckBox("Dosya Indexlerini Yeniden Oluştur", panel);
  CbOnar->setObjectName("CbOnar");
  CbOnar->setToolTip("Eğer işaretlenirse, onarım sırasında dosyaya ait indexler de yeniden oluşturulur.");
  BtnBozukOnar = new QPushButton("Bozuk Dosyalara Bakım Yap", panel);
  BtnBozukOnar->setObjectName("BtnBozukOnar");
  BtnBozukOnar->setToolTip("Bozuk Dosyaları Tamir Et");
  connect(BtnBozukOnar, &QPushButton::clicked, this, &TFrmMain::BtnBozukOnarClick);
  BtnTumOnar = new QPushButton("Tümüne Bakım Yap", panel);
  BtnTumOnar->setObjectName("BtnTumOnar");
  BtnTumOnar->setToolTip("Tüm Dosyaları Tamir Et");
  connect(BtnTumOnar, &QPushButton::clicked, this, &TFrmMain::BtnTumOnarClick);
  layout->addWidget(BtnKontrol, 0, 0);
  // Second row, spanning two columns, so the long caption does not widen the first button's column
  // alone.
  layout->addWidget(CbOnar, 1, 0, 1, 2);
  layout->addWidget(BtnBozukOnar, 0, 1);
  layout->addWidget(BtnTumOnar, 0, 2);
  return panel;
}

void TFrmMain::CreatePageBilgi() {
  TabBilgi = new QWidget(PageControl);
  PageControl->addTab(TabBilgi, "Bilgi");
  auto* page = new QVBoxLayout(TabBilgi);
  QLabel* text = WrappedLabel(
      "Genel program dosyaları (çalışma dönemi, kullanıcı ve rapor tanımları ile döviz kurları) önemli "
      "bir bilgi içermez, ancak Pirlev Pro'nun çalışması için gereklidir. Pirlev Pro açılırken bu "
      "dosyaları kontrol eder; dosyalardan biri bulunamazsa ya da hatalıysa bir mesaj vererek durur.\n\n"
      "Tüm dosyalar yerinde olduğu hâlde Pirlev Pro bir dosyanın açılamadığını bildiriyorsa bu modül "
      "dosyaları onarır.\n\n"
      "Bakım için tüm dosyaların bulunması gerekir; eksik dosya varsa Pirlev Pro'yu yeniden kurmanız ya "
      "da bir yedekten geri yüklemeniz önerilir.\n\n"
      "Bu modül Pirlev Pro'nun kurulu olduğu dizinde çalıştırılmalıdır; aksi hâlde dosyaları bulamaz.",
      TabBilgi);
  text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  // Read only: a text to read, drawn plainly (a disabled page would grey it out).
  page->addWidget(text);
}

// Displays what dm_ currently records and does not verify or repair anything itself. Callers must
// finish their work on dm_, and set checked_, before calling it.
void TFrmMain::RefreshTableStatus() {
  LbVeriDizin->setText(Text(dm_.VeriDizin()));
  LbVeriDizin->setToolTip(Text(dm_.VeriDizin()));
  CbDizinVarmi->setChecked(dm_.VeriDizinVar());
  LbDizinVarmi->setText(dm_.VeriDizinVar() ? "Veri dizini bulundu." : "Veri dizini bulunamadı !");

  // An empty table marks the first refresh. Existence is read then, and later calls reuse the
  // records in dm_. The rows must be created before the loop, since setItem needs an existing row.
  const bool first = Grid->rowCount() == 0;
  if (first) {
    dm_.ReadExistence();
    Grid->setRowCount(TDM1::kTableCount);
  }
  for (int no = 1; no <= TDM1::kTableCount; ++no) {
    const TDosyaDurumRec& kayit = dm_.Kayit(no);
    // Records count from 1 and rows from 0, so record 4 goes to row 3. Setting an item deletes the
    // one it replaces, so repeated refreshes do not pile up cells.
    const int row = no - 1;
    Grid->setItem(row, ColNo, Cell(QString::number(no), Qt::AlignCenter));
    Grid->setItem(row, ColAdi, Cell(Text(kayit.Adi)));
    QTableWidgetItem* var_mi = Cell(QString());
    var_mi->setCheckState(kayit.VarMi ? Qt::Checked : Qt::Unchecked);
    Grid->setItem(row, ColVarMi, var_mi);
    Grid->setItem(row, ColDurum, Cell(Text(kayit.Durum)));
    Grid->setItem(row, ColSonuc, Cell(Text(kayit.Sonuc)));
  }

  // Asked after the first read of existence, so the choice rests on known records. The panel is
  // compared with three different values, so at most one of them is visible.
  const TPanel panel = dm_.VisiblePanel();
  PanelDizinYok->setVisible(panel == TPanel::DizinYok);
  PanelDosyaYok->setVisible(panel == TPanel::DosyaYok);
  PanelBakim->setVisible(panel == TPanel::Bakim);
  if (panel == TPanel::DosyaYok) LbOlmayan->setText(QString::number(dm_.MissingCount()));
  if (panel == TPanel::Bakim) {
    // Repair stays disabled until a check has finished since the window was last shown; checking
    // itself is open whenever this panel is.
    BtnBozukOnar->setEnabled(checked_);
    BtnTumOnar->setEnabled(checked_);
    CbOnar->setEnabled(checked_);
    BtnKontrol->setEnabled(true);
  }
}

// Runs work at once on the calling thread under a wait cursor. Qt keeps override cursors on a
// stack, so each set needs exactly one restore; the catch block does it on failure and passes the
// exception on.
template <class TWork>
void TFrmMain::Busy(TWork work) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    work();
  } catch (...) {
    QApplication::restoreOverrideCursor();
    throw;
  }
  QApplication::restoreOverrideCursor();
}

void TFrmMain::BtnKontrolClick() {
  Busy([&] { dm_.VerifyTables(); });
  // Reached only if the check did not throw; after a failure the flag keeps its old value and the
  // refresh is skipped. It is set before the refresh, which reads it to enable the repair buttons.
  checked_ = true;
  RefreshTableStatus();
}

// Mode 1 repairs all tables and any other value only the broken ones. The flag checked_ is left
// alone, so another repair can follow without a new check.
void TFrmMain::RepairTables(int mode) {
  Busy([&] { dm_.RepairTables(mode == 1 ? TRepairMode::All : TRepairMode::Broken, CbOnar->isChecked()); });
  RefreshTableStatus();
}

void TFrmMain::CbDizinVarmiPropertiesChange() { CbDizinVarmi->setText(CbDizinVarmi->isChecked() ? "OK." : "YOK !"); }

void TFrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimized window is
  // restored. Returning here keeps the finished check valid; a show requested by the program
  // discards it.
  if (event->spontaneous()) return;
  checked_ = false;
  RefreshTableStatus();
}

void TFrmMain::closeEvent(QCloseEvent* event) {
  // Closing hides the window without necessarily destroying it, so the database is released here
  // and not left to a destructor.
  dm_.CloseDatabase();
  QWidget::closeEvent(event);
}

}  // namespace zorvel

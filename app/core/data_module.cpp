/*
 * Sets up the program's databases, tables and cursors and looks after the table files of a period.
 * The constructor names and links the components, shares one session among them and attaches the
 * record rules, all without opening a table; DataModuleCreate then brings the module to its
 * starting state and calls the installed hooks. A central list pairs each period table with its
 * caption and layout, and binding, checking, creating and closing all walk that list.
 * CheckDonemDosya has to run before missing period tables are created, because it points the
 * period database at the folder.
 */
#include "app/core/data_module.h"

#include <exception>
#include <stdexcept>
#include <initializer_list>
#include <algorithm>

#include "app/core/memory_tables.h"
#include "app/core/program_clock.h"
#include "app/core/period_tables.h"
#include "app/core/program_folders.h"
#include "app/core/program_settings.h"
#include "app/core/report_categories.h"
#include "app/core/transaction_kinds.h"
#include "app/core/value_list_choice.h"
#include "engine/dataset/base/field_classes.h"
#include "engine/os/os_folders.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

// Caption (UTF-8 here), table and keep-open flag of the 23 entries, in list order; the
// layouts come in the same order.
struct TPeriodEntry {
  const char* Caption;
  // A pointer to member, so this constant list needs no module object; InitVeriDosyaListesi turns
  // it into a real table address for its own module.
  tavrix::TTavrixTable TDm1::*Table;
  bool KeepOpen;
};

// Entry and layout are paired by position alone. Moving a row here without moving its layout would
// bind the table to another table's name and structure.
const std::array<TPeriodEntry, kPeriodTableCount> kPeriodEntries = {{
    {"Ayar Dosyası", &TDm1::AYAR, true},
    {"Randevu Kayıtları", &TDm1::PIRLEV, true},
    {"Telefon Rehberi Kayıtları", &TDm1::TELEFON, false},
    {"Cari Kart Tanımları", &TDm1::CARI, false},
    {"Cari İşlemler", &TDm1::ISLEM, false},
    {"Gelir-Gider Kayıtları", &TDm1::BUTCE, false},
    {"Günlük Kayıtları", &TDm1::GUNLUK, false},
    {"Cari Gurup Tanımları", &TDm1::CGURUP, false},
    {"Telefon Rehberi Kategorileri", &TDm1::TGURUP, false},
    {"İşlem Gurup Tanımları", &TDm1::ISGURUP, false},
    {"İL-İlçe tanımları", &TDm1::VILAYET, false},
    {"Ülke Tanımları", &TDm1::ULKE, false},
    {"Kayıt Numara Şablonları", &TDm1::SABLON, true},
    {"Gelir-Gider Kalemleri", &TDm1::BGURUP, false},
    {"Banka Tanımları", &TDm1::BANKA, false},
    {"Banka Hesapları", &TDm1::BHESAP, false},
    {"Kredi Kartı Tanımları", &TDm1::KKART, false},
    {"Görev Kayıtları", &TDm1::GOREV, false},
    {"Ürün/Hizmet Tanımları", &TDm1::STOK, false},
    {"Birim Tanımları", &TDm1::BIRIM, false},
    {"Ürün/Hizmet Gurupları", &TDm1::SGURUP, false},
    {"Alış/Satış Detayları", &TDm1::DETAY, false},
    {"Taksit Kayıtları", &TDm1::TAKSIT, false},
}};

// Without an index name the table's index setting is left as it is.
void Bind(tavrix::TTavrixTable& table, const char* database, const char* name, const char* index = nullptr) {
  table.SetDatabaseName(database);
  table.SetTableName(name);
  if (index != nullptr) table.SetIndexName(index);
}

}  // namespace

// The order matters: the period list is filled before the tables are bound from it and before
// AllTables walks it, and the session has its name before that name is handed out.
TDm1::TDm1() {
  DBSession.SetName("DBSession");
  DBSession.SetAutoSessionName(true);
  DBSession.SetSessionType(tavrix::TSessionType::stLocal);
  DBSession.SetLockProtocol(tavrix::lpPessimistic);
  DBSession.SetLockRetryCount(15);
  DBSession.SetLockWaitTime(100);
  DBSession.SetProgressSteps(20);
  DBSession.SetRemoteAddress("127.0.0.1");
  DBSession.SetRemotePort(12005);
  DBSession.SetRemoteTimeout(300);
  DBSession.SetRemotePing(false);
  DBSession.SetRemotePingInterval(60);
  DBSession.SetRemoteCompression(0);
  DBSession.SetRemoteEncryption(false);
  // Both point at the working folder's DATA until the program sets the general database's
  // folder and a period is chosen.
  DB1.SetDatabaseName(kPeriodDatabaseName);
  DB1.SetDirectory("./DATA");
  DB1.SetKeepTablesOpen(false);
  DBGENEL.SetDatabaseName(kGeneralDatabaseName);
  DBGENEL.SetDirectory("./DATA");
  DBGENEL.SetKeepTablesOpen(false);

  Bind(USER, kGeneralDatabaseName, "USER");
  Bind(DONEM, kGeneralDatabaseName, "DONEM");
  Bind(RAPOR, kGeneralDatabaseName, "RAPOR", "IRAPORSIRA");
  Bind(DOVIZ, kGeneralDatabaseName, "DOVIZ");
  // A second cursor on the DOVIZ table, with a position of its own.
  Bind(DOVIZBUGUN, kGeneralDatabaseName, "DOVIZ");
  Bind(TBSUZGEC, kGeneralDatabaseName, "TBSUZGEC");

  // Supplies the table addresses and layout names the next loop binds by; AllTables below also
  // depends on it.
  InitVeriDosyaListesi();
  for (const TVeriDosyaRec& entry : veri_dosya_) Bind(*entry.Table, kPeriodDatabaseName, entry.Layout->Name);
  TELEFON.SetIndexName("IUNVAN");
  CARI.SetIndexFieldNames("KOD");
  // Further cursors on ISLEM, TAKSIT and CARI. Moving through them leaves the main tables of the
  // same name where they stand.
  Bind(CARIISLEM, kPeriodDatabaseName, "ISLEM", "ICRKOD");
  Bind(CARITAKSIT, kPeriodDatabaseName, "TAKSIT", "ICRKOD");
  Bind(CARIARA, kPeriodDatabaseName, "CARI");
  CARIS.SetDataSet(&CARI);
  ISLEMS.SetDataSet(&ISLEM);
  // Both follow the card CARI stands on through its KOD, so they hold just that account's
  // transactions and instalments.
  for (tavrix::TTavrixTable* detail : {&CARIISLEM, &CARITAKSIT}) {
    detail->SetMasterSource(&CARIS);
    detail->SetMasterFields("KOD");
  }
  const struct {
    tavrix::TTavrixTable* Table;
    const char* Database;
    const char* Name;
    void (*Define)(tavrix::TTavrixTable&);
  } memory_tables[] = {{&KEYTABLO, kMemoryDatabaseName, "KEYTABLO", DefineKeyTabloTable},
                       {&KOPYAISLEM, kMemoryDatabaseName, "KOPYAISLEM", DefineKopyaIslemTable},
                       {&KOPYADETAY, kMemoryDatabaseName, "KOPYADETAY", DefineKopyaDetayTable},
                       {&KOPYATAKSIT, kMemoryDatabaseName, "KOPYATAKSIT", DefineKopyaTaksitTable},
                       {&RAPORPAR, "Memory", "RAPORPAR", DefineRaporParTable}};
  // Each memory table is bound to its database and name first, and its Define function then
  // describes its fields.
  for (const auto& memory : memory_tables) {
    Bind(*memory.Table, memory.Database, memory.Name);
    memory.Define(*memory.Table);
  }
  DETAY.SetIndexName("IISNO");
  TAKSIT.SetIndexName("IISNO");
  // Detail lines and instalments follow the current ISLEM row by ISNO.
  for (tavrix::TTavrixTable* detail : {&DETAY, &TAKSIT}) {
    detail->SetMasterSource(&ISLEMS);
    detail->SetMasterFields("ISNO");
  }

  // The name is read back from the session because it may be generated automatically. Databases
  // and tables must all carry the same name to work in one session.
  for (tavrix::TTavrixDatabase* database : {&DB1, &DBGENEL}) database->SetSessionName(DBSession.SessionName());
  for (tavrix::TTavrixTable* table : AllTables()) table->SetSessionName(DBSession.SessionName());
  AttachModuleQueries();
  ExposeOwnFields();
  CARIARAS.SetDataSet(&CARIARA);
  DQUERYS.SetDataSet(&DQUERY);
  QDETAYS.SetDataSet(&QDETAY);
  KDVQUERYS.SetDataSet(&KDVQUERY);

  AttachGeneralRules();
  AttachPeriodRules();
  AttachFieldCaptions();
  AttachLineRules();
  AttachIslemRules();
  AttachCariRules();
  AttachTaksitRules();
  // The runner keeps a pointer to this module and outlives the constructor, which is why the
  // destructor takes it out again.
  SetSecimQueryRunner([this](const std::string& sql) { return SecimQueryNames(sql); });
}

// The hooks are optional and each is tested before its call, so those that are wanted have to be
// installed before this runs. Open connections are closed first and the flags are set afresh,
// which allows the start from a module that was already in use.
void TDm1::DataModuleCreate(const TClientModeProbe& probe) {
  DesignerFirstActivation = true;
  // Sets bit 10 alone and clears the other fifteen.
  ReminderResources = std::bitset<16>(1u << 10);
  AccountListShown = PhoneBookListShown = false;
  PhoneBookShortcutAllowed = true;
  // FlushCariAfterPost is read by the handler AttachCariRules installs: while it is true, a posted
  // or deleted card is flushed at once.
  FlushCariAfterPost = FlushRaporAfterPost = true;
  if (DBSession.Active()) DBSession.Close();
  if (DBGENEL.Connected()) DBGENEL.Close();
  if (DB1.Connected()) DB1.Close();

  TGlobalRec& global = GlobalRec();
  global.RemoteDesktop = false;
  global.ClientMode = IsClientMode(GetProgramDir(), probe, global.RemoteDesktop);
  // The two keys below are built from this root, so it has to be assigned first.
  global.RegRoot = "Software\\KELVORA\\PIRLEVPRO";
  global.AyarKey = global.RegRoot + "\\Ayarlar";
  global.GridKey = global.RegRoot + "\\GridSet";
  RaporChanged = false;

  for (const auto* localize : {&Hooks.LocalizeFilterTexts, &Hooks.LocalizeSchedulerTexts, &Hooks.LocalizePrintingTexts})
    if (*localize) (*localize)();
  InitIslemTurleri();
  InitVeriDosyaListesi();
  InitRaporKategorileri();
  if (Hooks.SetDetailViewTag) Hooks.SetDetailViewTag(kDGViewLayoutTag);
  CodeEditors = BuildCodeEditors();
  if (Hooks.FillCodeEditors) Hooks.FillCodeEditors(CodeEditors);
  // A failure in this hook is swallowed and the start goes on; the hooks called before it have no
  // such guard.
  if (Hooks.HideDesignerMenuEntries) {
    try {
      Hooks.HideDesignerMenuEntries();
    } catch (const std::exception&) {
    }
  }
  LineTotalsOn = false;
  TotalToAmount = false;
  LineFlush = true;
  LinesChanged = false;
  // The hook's answer less one becomes the index, so an answer of 3 is stored as 2. Without the
  // hook the index keeps its earlier value.
  if (Hooks.AddSchedulerLabel)
    global.TransactionLabelIndex =
        Hooks.AddSchedulerLabel(tavrix::Utf8ToWin1254(kCariIslemLabelCaption), kCariIslemLabelColor) - 1;
}

// Dependent cursors go first, then the period database with its tables, then the general tables
// and last their database. Each close has its own guard, since an exception leaving a destructor
// would end the program and one failure should not keep the rest open.
TDm1::~TDm1() {
  // Taken out before anything is closed, so that nobody can call into a module that is being torn
  // down.
  SetSecimQueryRunner(nullptr);
  for (tavrix::TDataSet* cursor : std::initializer_list<tavrix::TDataSet*>{
           &KDVQUERY, &QDETAY, &DQUERY, &CARIISLEM, &CARITAKSIT, &CARIARA, &KEYTABLO, &KOPYAISLEM, &KOPYADETAY,
           &KOPYATAKSIT, &RAPORPAR}) {
    try {
      cursor->Close();
    } catch (const std::exception&) {
    }
  }
  CloseDonemDosya();
  for (tavrix::TTavrixTable* table : {&USER, &DONEM, &RAPOR, &DOVIZ, &DOVIZBUGUN, &TBSUZGEC}) {
    try {
      table->Close();
    } catch (const std::exception&) {
    }
  }
  try {
    DBGENEL.Close();
  } catch (const std::exception&) {
  }
}

// Creates fields from a table definition and attaches them to the dataset. An empty `names` means
// all fields of the definition; otherwise the given order is kept. The objects belong to
// own_fields_, while the dataset is only told about them. An unknown name throws, so a misspelt
// field shows up as soon as the module is built.
void TDm1::AddOwnFields(tavrix::TDataSet& dataset, void (*define)(tavrix::TTavrixTable&),
                        const std::vector<std::string>& names) {
  const std::vector<TFieldSpec> specs = FieldSpecsOf(define);
  std::vector<std::string> wanted = names;
  if (wanted.empty())
    for (const TFieldSpec& spec : specs) wanted.push_back(spec.Name);
  for (const std::string& name : wanted) {
    const auto spec = std::find_if(specs.begin(), specs.end(), [&](const TFieldSpec& s) { return s.Name == name; });
    if (spec == specs.end()) throw std::logic_error("no field " + name + " to expose");
    own_fields_.push_back(tavrix::CreateDefaultField(spec->Type, spec->Size));
    own_fields_.back()->SetFieldName(name);
    own_fields_.back()->SetDataSet(&dataset);
  }
}

void TDm1::ExposeOwnFields() {
  AddOwnFields(CARIARA, DefineCariTable,
               {"KOD",     "OZELKOD",    "UNVAN",      "GURUBU",  "FIRMA",      "EVTEL1",     "EVTEL2",       "ISTEL1",
                "ISTEL2",  "CEPTEL1",    "CEPTEL2",    "FAX",     "ILI",        "EMAIL",      "WWW",          "VERGID",
                "VERGINO", "TCKIMLIKNO", "YETKILI",    "CARIDURUMU", "TOPLAMBORC", "TOPLAMALACAK", "TOPLAMBAKIYE"});
  // The transactions without the six VAT-per-rate columns the table also stores.
  std::vector<std::string> islem;
  // rfind with position 0 tests for a prefix, so a name is dropped when it begins with either
  // text, whatever number follows.
  for (const TFieldSpec& spec : FieldSpecsOf(DefineIslemTable))
    if (spec.Name.rfind("KDVORANI", 0) != 0 && spec.Name.rfind("KDVTOPLAMI", 0) != 0) islem.push_back(spec.Name);
  // Both cursors read the same table and get the same selection of fields.
  AddOwnFields(ISLEM, DefineIslemTable, islem);
  AddOwnFields(CARIISLEM, DefineIslemTable, islem);
  // The credit cards' stored fields, and the statement and payment dates for today.
  AddOwnFields(KKART, DefineKkartTable);
  // These two are calculated and not stored in the table. Their names have to match the list in
  // the OnCalcFields handler, which fills them by name.
  for (const char* name : {"CKESIMTARIHI", "CODEMETARIHI"}) {
    own_fields_.push_back(std::make_unique<tavrix::TDateField>());
    own_fields_.back()->SetFieldName(name);
    own_fields_.back()->SetFieldKind(tavrix::TFieldKind::fkCalculated);
    own_fields_.back()->SetDataSet(&KKART);
  }
  KKART.OnCalcFields = [this](tavrix::TDataSet& card) {
    const tavrix::TDateTime today = ProgramToday();
    const std::pair<const char*, tavrix::TDateTime (TDm1::*)(tavrix::TDateTime)> dates[] = {
        {"CKESIMTARIHI", &TDm1::GetKKartKesimTarihi}, {"CODEMETARIHI", &TDm1::GetKKartOdemeTarihi}};
    for (const auto& [name, compute] : dates) {
      // Each date has its own guard: if the statement date of a card cannot be worked out, the
      // payment date is still tried and the card remains readable.
      try {
        card.FieldByName(name).SetAsDateTime((this->*compute)(today));
      } catch (const std::exception&) {
      }
    }
  };
}

// The period tables come from the list and the others are named here. A table missing from both
// would not be given the module's session name, so a new one has to be entered in one of them.
std::vector<tavrix::TTavrixTable*> TDm1::AllTables() {
  std::vector<tavrix::TTavrixTable*> tables = {&USER,      &DONEM,      &RAPOR,      &DOVIZ,       &DOVIZBUGUN,
                                               &TBSUZGEC,  &CARIISLEM,  &CARITAKSIT, &CARIARA,     &KEYTABLO,
                                               &KOPYAISLEM, &KOPYADETAY, &KOPYATAKSIT, &RAPORPAR};
  for (const TVeriDosyaRec& entry : veri_dosya_) tables.push_back(entry.Table);
  return tables;
}

// Runs in the constructor and again in DataModuleCreate; a repeat simply writes the same values.
// It does not touch the Exists flags, which belong to the folder check.
void TDm1::InitVeriDosyaListesi() {
  for (TVeriDosyaRec& entry : veri_dosya_) entry.Version = 0;
  for (size_t i = 0; i < veri_dosya_.size(); ++i) {
    TVeriDosyaRec& entry = veri_dosya_[i];
    entry.Caption = tavrix::Utf8ToWin1254(kPeriodEntries[i].Caption);
    entry.Table = &(this->*kPeriodEntries[i].Table);
    // Only a pointer into the layout list is kept, so that list has to live as long as the module.
    entry.Layout = &PeriodTableLayouts()[i];
    entry.Listed = true;
    entry.KeepOpen = kPeriodEntries[i].KeepOpen;
    entry.Version = entry.Layout->MinorVersion;
  }
}

// Closes the database first and then whichever listed tables still report themselves active. Each
// step is guarded, so one failing table does not keep the others open.
void TDm1::CloseDonemDosya() {
  try {
    if (DB1.Connected()) DB1.Close();
  } catch (const std::exception&) {
  }
  for (TVeriDosyaRec& entry : veri_dosya_) {
    try {
      if (entry.Listed && entry.Table != nullptr && entry.Table->Active()) entry.Table->Close();
    } catch (const std::exception&) {
    }
  }
}

void TDm1::CheckDonemDosya(TDonemDosyaKontrolRec& rec) { CheckDonemDosya(GetDonemDir(0), rec); }

// Besides reporting, this switches the period database to the folder, and later opens read from
// there. If the folder does not exist, the database keeps its former directory and the report
// names all tables as missing.
void TDm1::CheckDonemDosya(const std::string& folder, TDonemDosyaKontrolRec& rec) {
  rec.Folder = folder;
  if (!rec.Folder.empty() && rec.Folder.back() != '/') rec.Folder += '/';
  rec.FolderExists = false;
  // Starts at the full count for the early return below; once the folder is found, counting begins
  // again from 0.
  rec.Missing = kPeriodTableCount;
  // Remembered for CreateMissingDonemTables, which refuses to work after a check that found no
  // folder.
  period_folder_found_ = tavrix::OsDirectoryExists(rec.Folder);
  if (!period_folder_found_) return;
  rec.FolderExists = true;
  rec.Missing = 0;
  // The connection is closed before its directory changes, so the existence tests below look in
  // the new folder.
  if (DB1.Connected()) DB1.Close();
  DB1.SetDirectory(rec.Folder);
  for (TVeriDosyaRec& entry : veri_dosya_) {
    if (!entry.Listed) continue;
    entry.Exists = entry.Table->Exists();
    if (!entry.Exists) ++rec.Missing;
  }
}

// Relies on the last CheckDonemDosya: without a found folder it returns 0, as the database might
// still point at another period. Existence is tested afresh for each table, so after an error
// part-way a second call creates only what is still missing.
int TDm1::CreateMissingDonemTables() {
  int created = 0;
  if (!period_folder_found_) return created;
  for (TVeriDosyaRec& entry : veri_dosya_) {
    if (!entry.Listed || entry.Table->Exists()) continue;
    CreateTableFromLayout(*entry.Table, *entry.Layout);
    entry.Exists = true;
    ++created;
  }
  return created;
}

// Points the general database at `folder` and leaves it there. Existing tables are kept, and the
// answer counts only the new ones.
int TDm1::CreateGeneralTables(const std::string& folder, bool with_filters) {
  if (DBGENEL.Connected()) DBGENEL.Close();
  DBGENEL.SetDirectory(folder);
  int created = 0;
  // Matched to GeneralTableLayouts by position, so both need the same order, and the layouts may
  // not outnumber this array. DOVIZBUGUN is absent because it shares the DOVIZ table.
  tavrix::TTavrixTable* tables[] = {&USER, &DONEM, &RAPOR, &DOVIZ, &TBSUZGEC};
  const std::vector<TTableLayout>& layouts = GeneralTableLayouts();
  // Without filters only the first kRequiredGeneralTables entries are made, so optional tables
  // have to stand at the end of both lists.
  const size_t count = with_filters ? layouts.size() : kRequiredGeneralTables;
  for (size_t i = 0; i < count; ++i) {
    if (tables[i]->Exists()) continue;
    CreateTableFromLayout(*tables[i], layouts[i]);
    ++created;
  }
  return created;
}

// Looks in the folder the general database currently points at. The filter table TBSUZGEC is not
// asked for, since CreateGeneralTables treats it as optional; an empty answer means the other four
// exist.
std::vector<std::string> TDm1::MissingGeneralTables() {
  std::vector<std::string> missing;
  tavrix::TTavrixTable* tables[] = {&USER, &DONEM, &RAPOR, &DOVIZ};
  for (tavrix::TTavrixTable* table : tables) {
    if (!table->Exists()) missing.push_back(table->TableName());
  }
  return missing;
}

}  // namespace pirlev

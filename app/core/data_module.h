// The main program's data module: the general and period databases, their table components,
// the list of the 23 period tables with the existence check, the creation of missing tables,
// and the record rules of each table (data_module_rules.cpp).
//
// Texts (captions, messages) are Windows-1254. The dataset library must be started
// (StartTavrixDatasets) before the module is made; one module per session, since the
// database names are the session's.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/table_layouts.h"
#include "engine/dataset/base/data_source.h"
#include "engine/dataset/database_component.h"
#include "engine/dataset/table_component.h"

namespace pirlev {

inline constexpr const char* kPeriodDatabaseName = "DBPIRLEV";
inline constexpr const char* kGeneralDatabaseName = "GENELDB";
// The schema version of AYAR, which the period upgrade compares against.
inline constexpr int kAyarVersion = 15;

// One entry of the period-table list.
struct TVeriDosyaRec {
  std::string Caption;  // shown in the maintenance and backup windows
  tavrix::TTavrixTable* Table = nullptr;
  const TTableLayout* Layout = nullptr;
  bool Exists = false;  // set by CheckDonemDosya
  bool Marked = false;  // selection of the maintenance window
  bool Listed = false;  // checked, created, opened and closed with the period
  bool KeepOpen = false;
  std::string Text1, Text2, Text3;
  int Version = 0;  // the user minor version the table is created with
};

// What CheckDonemDosya found.
struct TDonemDosyaKontrolRec {
  std::string Folder;  // with a trailing '/'
  bool FolderExists = false;
  int Missing = 0;  // listed tables without files; 23 when the folder is missing
};

class TDm1 {
 public:
  TDm1();
  ~TDm1();
  TDm1(const TDm1&) = delete;
  TDm1& operator=(const TDm1&) = delete;

  // Fills the period-table list: captions, tables, listed, keep open and versions.
  void InitVeriDosyaListesi();
  // Closes the period database and each listed table that is open; never fails.
  void CloseDonemDosya();
  // Points the period database at `folder` (the period's data folder) and records which listed
  // tables exist there.
  void CheckDonemDosya(const std::string& folder, TDonemDosyaKontrolRec& rec);
  // The same for the open period's folder (GetDonemDir).
  void CheckDonemDosya(TDonemDosyaKontrolRec& rec);
  // Creates every listed table whose files are missing in the period database's folder (as
  // the last CheckDonemDosya found them) and answers how many it created; none when that check
  // found no folder.
  int CreateMissingDonemTables();
  // Points the general database at `folder` and creates USER, DONEM, RAPOR and DOVIZ when
  // missing (TBSUZGEC too with `with_filters`); answers how many it created.
  int CreateGeneralTables(const std::string& folder, bool with_filters = true);
  // Names of the required general tables missing in the general database's folder.
  std::vector<std::string> MissingGeneralTables();

  // Makes the memory table `table` (database "MEMORY", its definitions set) ready: created
  // when missing, emptied with `empty`, opened, and given one blank row when it is empty and
  // `add_blank`. False, after a plain message, when it cannot be created or emptied.
  bool OpenMemTable(tavrix::TTavrixTable& table, bool empty, bool add_blank);
  // Empties an existing table (row by row when it cannot be emptied at once) and leaves it
  // closed; false when the table does not exist.
  bool ClearTable(tavrix::TTavrixTable& table);

  std::array<TVeriDosyaRec, kPeriodTableCount>& VeriDosyaListesi() { return veri_dosya_; }
  TVeriDosyaRec& VeriDosya(int index) { return veri_dosya_.at(index - 1); }  // 1 to 23

  // Module state (start values as the module is made).
  bool DesignerFirstActivation = true;
  bool LineTotalsOn = false, LineFlush = true, LinesChanged = false;
  bool PhoneBookShortcutAllowed = true;
  bool AccountListShown = false, PhoneBookListShown = false;
  // Scheduler resources 0 to 15 whose reminders are shown; {10} until they are loaded.
  std::bitset<16> ReminderResources{1u << 10};
  bool FlushCariAfterPost = true;
  bool FlushRaporAfterPost = true;
  bool CariChanged = false;
  bool RaporChanged = false;

  tavrix::TTavrixDatabase DB1, DBGENEL;
  // General tables.
  tavrix::TTavrixTable USER, DONEM, RAPOR, DOVIZ, DOVIZBUGUN, TBSUZGEC;
  // Period tables.
  tavrix::TTavrixTable AYAR, PIRLEV, TELEFON, CARI, ISLEM, BUTCE, GUNLUK, CGURUP, TGURUP, ISGURUP, VILAYET, ULKE,
      SABLON, BGURUP, BANKA, BHESAP, KKART, GOREV, STOK, BIRIM, SGURUP, DETAY, TAKSIT;
  // Further cursors: the current account's transactions and instalments, a second cursor for
  // searching accounts; the lines and instalments follow the current transaction.
  tavrix::TTavrixTable CARIISLEM, CARITAKSIT, CARIARA;
  tavrix::TDataSource CARIS, ISLEMS;

 private:
  void AttachGeneralRules();
  void AttachPeriodRules();
  void AttachFieldCaptions();

  std::array<TVeriDosyaRec, kPeriodTableCount> veri_dosya_;
  bool period_folder_found_ = false;  // by the last CheckDonemDosya
};

}  // namespace pirlev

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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/data_module_startup.h"
#include "app/core/memory_tables.h"
#include "app/core/account_balances.h"
#include "app/core/date_ranges.h"
#include "app/core/program_folders.h"
#include "app/core/table_layouts.h"
#include "app/core/transaction_lines.h"
#include "engine/dataset/base/data_source.h"
#include "engine/dataset/database_component.h"
#include "engine/dataset/query_component.h"
#include "engine/dataset/session_component.h"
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

// The shared wait window as the query routines use it: shown with a text and a progress range,
// moved by the running query's progress, hidden. The program installs its window; without one
// the routines show nothing.
class TQueryWaitWindow {
 public:
  virtual ~TQueryWaitWindow() = default;
  virtual void Show(const std::string& text, int min, int max) = 0;
  virtual void SetPosition(int position) = 0;
  virtual void Hide() = 0;
};
// Installs `window` (not owned; nullptr for none) and answers the previous one.
TQueryWaitWindow* SetQueryWaitWindow(TQueryWaitWindow* window);
TQueryWaitWindow* QueryWaitWindow();

class TDm1 {
 public:
  TDm1();
  ~TDm1();
  TDm1(const TDm1&) = delete;
  TDm1& operator=(const TDm1&) = delete;

  // The start-up, in its order: the module state to its start values; the session stopped and
  // both databases disconnected; the client-mode and remote-session flags from `probe`; the
  // settings keys; the Turkish component texts (hooks); the transaction kinds, the period-table
  // list and the report categories; the detail view's layout tag (hook); the code editors
  // (CodeEditors, and the hook); the report designer's menus (hook, failures ignored); the
  // line switches; the scheduler's "Cari İşlem" label, whose index the hook's count gives.
  void DataModuleCreate(const TClientModeProbe& probe);
  void DataModuleCreate() { DataModuleCreate(SystemClientModeProbe()); }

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

  // ---- queries (data_module_queries.cpp) ----
  // A query bound to the period database (and the module's session), with a data source over
  // it; freeing closes it (failures ignored) and drops both.
  void CreateTempQuery(std::unique_ptr<tavrix::TTavrixQuery>& query, std::unique_ptr<tavrix::TDataSource>& source,
                       bool read_only);
  void FreeTempQuery(std::unique_ptr<tavrix::TTavrixQuery>& query, std::unique_ptr<tavrix::TDataSource>& source);
  // A read-only query bound to the period database, without a data source.
  void CreateReadQuery(std::unique_ptr<tavrix::TTavrixQuery>& query);
  void FreeReadQuery(std::unique_ptr<tavrix::TTavrixQuery>& query);
  // Runs the query's SQL: opened (`is_select`: answers the record count) or executed (answers
  // the rows affected). `db_name`, when given, rebinds the query first. `tables` (names split
  // at ';') puts an action statement inside a transaction over those tables of the query's
  // database, which must be the period or the general database: any other name is told
  // ("invalid dbname : ") and nothing runs. A failure rolls the transaction back and answers
  // -1; with a caption it is told to the user, and the wait window shows meanwhile.
  // `close_after` closes the query and gives it back its previous database name.
  int RunQuery(tavrix::TTavrixQuery& query, const std::string& tables, bool is_select, bool close_after,
               const std::string& db_name = {}, const std::string& caption = {});
  // Opens the query with the wait window; its record count, or -1.
  int OpenQueryWithWait(tavrix::TTavrixQuery& query, const std::string& caption, bool close_after,
                        const std::string& db_name = {});
  // The wait window with `text` ("KAYITLAR SORGULANIYOR..." when empty), moved by the query's
  // progress; hiding drops the progress event.
  void ShowQueryWait(tavrix::TTavrixQuery& query, const std::string& text);
  void HideQueryWait(tavrix::TTavrixQuery& query);
  // Runs `steps` inside one engine transaction of the period database over `tables`, committed
  // with forced flush; a failure rolls it back and passes on.
  void RunInTransaction(const std::vector<std::string>& tables, const std::function<void()>& steps);
  // DQUERY closed, given `sql` and executed; answers the rows affected.
  int32_t ExecGeneralQuery(const tavrix::TStringList& sql);
  // DQUERY closed and emptied; never fails.
  void ClearGeneralQuery();
  // The message of the last failure RunQuery answered -1 for (empty after a success).
  const std::string& LastQueryError() const { return last_query_error_; }
  // The ADI of each row of `sql` run on the period database, in order; a failure throws with
  // its message. The value-list question's query runner while the module lives.
  std::vector<std::string> SecimQueryNames(const std::string& sql);

  // At the end of the program: each memory table of the module that exists is closed and
  // deleted, or emptied when it cannot be deleted; never fails.
  void DropMemTables();

  // ---- invoice lines and totals (transaction_lines.cpp) ----
  void EnableFaturaToplam() { LineTotalsOn = true; }
  void DisableFaturaToplam() { LineTotalsOn = false; }
  // The recomputed invoice total also becomes the row's BORC or ALACAK (by the kind's side).
  void SetFaturaToplamToTutar(bool on) { TotalToAmount = on; }
  void SetDetayChanged(bool on) { LinesChanged = on; }
  bool IsDetayChanged() const { return LinesChanged; }
  // Sums the five line amounts of `lines` (each taken to whole ten-thousandths) into the
  // invoice totals of the current ISLEM row, putting it into edit and posting it when it was
  // not being edited. The lines keep their position and controls, also when summing fails.
  void UpdateFaturaToplam(tavrix::TDataSet& lines);
  // The VAT base and VAT per rate of transaction `isno` (negative: the lines in KOPYADETAY):
  // the number of rates, 0 after a failure. `to_rapor_par` writes the first five into
  // RAPORPAR; `show` opens the breakdown window (KdvDokumWindow) over the query.
  int KdvHesapla(int32_t isno, bool to_rapor_par, bool show);
  // Deletes every line of `lines` and answers how many; `kind` names the transaction in the
  // question, `adding` is the count of lines about to be added (negative: none follow).
  int ClearDetay(tavrix::TDataSet& lines, int kind, int adding, bool confirm);
  // Swaps the current line with its neighbour (1 up, 2 down), every data field but DTNO.
  bool MoveDetayLine(tavrix::TDataSet& lines, int direction);
  // The values of the current row's data fields by field index (other slots empty); and back.
  tavrix::TVariant SaveRecordValues(tavrix::TDataSet& dataset);
  void RestoreRecordValues(tavrix::TDataSet& dataset, const tavrix::TVariant& values);
  void BuildCopyFieldLists();
  // Unit prices shown with `decimals` decimals: the display format of the price fields of STOK,
  // DETAY and KOPYADETAY, now and whenever they open.
  void ApplyParaDecimals(int decimals);
  const std::string& UnitPriceFormat() const { return unit_price_format_; }
  const TCopyFieldLists& CopyFieldLists() const { return copy_field_lists_; }
  // Opens the VAT breakdown window modally over the open query; nothing when not installed.
  std::function<void(tavrix::TTavrixQuery&)> KdvDokumWindow;

  // ---- transaction rows and account balances (transaction_records.cpp, account_balances.cpp) ----
  // The statement cut-off and payment dates of the credit card KKART stands on, for `date`;
  // 0 for an invalid date.
  tavrix::TDateTime GetKKartKesimTarihi(tavrix::TDateTime date);
  tavrix::TDateTime GetKKartOdemeTarihi(tavrix::TDateTime date);
  // Fills or clears the document numbers and dates of the ISLEM row being edited.
  void FillEkBelgeNo(bool clear_only);
  void SetCariDefaults(tavrix::TDataSet& card);
  void SetTelefonDefaults(tavrix::TDataSet& entry);
  // The balance fields of a card being edited or inserted, from its opening and movement
  // amounts; failures stop it silently.
  void CariBakiyeGunle(tavrix::TDataSet& card);
  // Before a card or phone-book entry is posted: balances, state, invoice and label titles,
  // full address.
  void UpdateCariDurumAndEtiket(tavrix::TDataSet& card);
  // The account picker in selection mode: opened on `kod` (0 none), with `caption` as its title
  // when not empty; answers the choice.
  std::function<TSecimRec(int32_t kod, const std::string& caption)> CariSecWindow;

  // ---- instalment collections, cheques and notes, record locks (instalment_collections.cpp,
  // record_locks.cpp) ----
  // Books a collection for the instalment `taksit` (TAKSIT or CARITAKSIT) stands on: mode 1 a
  // new one (`cash_today`: paid today in cash, without the window), mode 0 shows or changes the
  // existing one. The collection, the instalment and the account change in one engine
  // transaction. True when a collection was saved.
  bool Taksit_Tahsilet(tavrix::TTavrixTable& taksit, int mode, bool cash_today);
  // Removes the collection of the paid instalment `taksit` stands on, with its amounts off the
  // account, and marks the instalment unpaid; `confirm` asks first. True when removed.
  bool CancelTaksitOdeme(tavrix::TTavrixTable& taksit, bool confirm);
  // Cancels every paid instalment of the current transaction's schedule (TAKSIT) and, with
  // `delete_rows`, deletes the rows. A row whose collection could not be removed is kept; true
  // when every paid instalment was cancelled.
  bool CancelTaksitOdemeleri(bool delete_rows);
  int CountPaidTaksit();
  // Opens the instalment sale of `taksit`'s row, or of the collection `islem` stands on, in the
  // transaction editor for viewing.
  bool ViewTaksitliSatis(tavrix::TDataSet& taksit);
  bool ViewTaksitliSatisOfOdeme(tavrix::TDataSet& islem);
  // The cheque or note `row` stands on paid: with `cash_at_maturity` in cash on its date (after a
  // question when `confirm`), else through the payment window with `mode`.
  bool CekSenetOde(tavrix::TDataSet& row, int mode, bool cash_at_maturity, bool confirm);
  // Gives the cheque or note `row` stands on the state `state`; an amount the state takes off the
  // row is taken off its account in the same engine transaction.
  bool ChangeDurumKodu(tavrix::TDataSet& row, int state, bool confirm);
  // True, after telling the user, when the current row is locked (or its lock cannot be read).
  bool CheckKilitli(tavrix::TDataSet& row);
  // Flips the current row's lock (`budget`: a BUTCE row); an instalment collection is never
  // unlocked. True when flipped.
  bool ToggleKilit(tavrix::TDataSet& row, bool budget);
  // False, after telling the user, when the current ISLEM row is an instalment collection.
  bool CheckNotTaksitTahsilati(bool tell = true);

  // ---- deleting and moving transactions and accounts, account codes (transaction_deletion.cpp,
  // account_codes.cpp) ----
  // Deletes transaction `isno` with its lines, schedule and (for an instalment sale) the
  // collections of its paid instalments, its amounts off the account. `user`: a user confirms
  // and is told of failures; without one (bulk delete) nothing is asked or shown.
  bool DeleteIslem(int32_t isno, bool user);
  // Deletes the card `kod` after confirmation when nothing is booked on it.
  bool DeleteCari(int32_t kod);
  // Deletes the card `kod` with every transaction, line and instalment booked on it.
  bool DeleteCariTamamen(int32_t kod, bool user);
  // Moves the transaction `row` stands on to an account the user picks.
  bool ChangeIslemCari(tavrix::TTavrixTable& row);
  // Changes the code ("KOD") or group ("GURUBU") of the card `card` stands on, and every copy.
  bool ChangeCariKod(tavrix::TTavrixTable& card, const std::string& field);
  // Gives the cards the codes 1, 2, 3, ... in their order, with their transactions and
  // instalments, in one engine transaction; the table's counter then follows the last code.
  // False when nothing changed because of a failure.
  bool RenumberCariKod(bool show_wait);

  // What the instalment-sale deletion window answered.
  struct TTaksitliSatisSilRec {
    bool Onaylandi = false;
    int OdenenTaksit = 0;  // paid instalments
    tavrix::TCurrency Borc, Alacak;  // sums of their collections
  };
  // The windows these routines open; each is left out (nothing confirmed, nothing opened) until
  // the program installs it.
  // "Taksit Tahsilatı" over KOPYAISLEM for the instalment `taksit`; answers whether it saved.
  std::function<bool(int mode, tavrix::TDataSet& taksit)> TaksitOdemeWindow;
  // "Çek-Senet Ödemesi" for the cheque or note `row` stands on.
  std::function<void(int mode, tavrix::TDataSet& row)> CekOdemeWindow;
  // "Taksitli Satışın Silinmesini Onaylayınız :" for sale `isno`.
  std::function<TTaksitliSatisSilRec(int32_t isno)> TaksitliSatisSilWindow;
  // The transaction editor (mode 1 new, 2 change, other view) on kind `kind`, transaction `isno`.
  std::function<void(int mode, int kind, int32_t kod, int32_t isno)> IslemFormWindow;
  // The account-group picker; answers the chosen group, empty for none.
  std::function<std::string(const std::string& current)> CariGurupSecWindow;

  std::array<TVeriDosyaRec, kPeriodTableCount>& VeriDosyaListesi() { return veri_dosya_; }
  // The module's data set a report pipeline reads (its DataSet named); nullptr when the
  // printing window sets it for the run.
  tavrix::TDataSet* PipelineDataSet(const TReportPipeline& pipeline);
  // Every table component of the module: general, period, further cursors and memory tables.
  std::vector<tavrix::TTavrixTable*> AllTables();
  TVeriDosyaRec& VeriDosya(int index) { return veri_dosya_.at(index - 1); }  // 1 to 23

  // The program's widgets as the start-up reaches them; install before DataModuleCreate.
  TDataModuleHooks Hooks;
  // The coded-field editors' values, filled by DataModuleCreate.
  TCodeEditors CodeEditors;

  // Module state (start values as the module is made).
  bool DesignerFirstActivation = true;
  bool LineTotalsOn = false, LineFlush = true, LinesChanged = false, TotalToAmount = false;
  bool PhoneBookShortcutAllowed = true;
  bool AccountListShown = false, PhoneBookListShown = false;
  // Scheduler resources 0 to 15 whose reminders are shown; {10} until they are loaded.
  std::bitset<16> ReminderResources{1u << 10};
  bool FlushCariAfterPost = true;
  bool FlushRaporAfterPost = true;
  bool CariChanged = false;
  bool RaporChanged = false;

  // The module's own session ("DBSession_1" for the first module of the process): local,
  // pessimistic locks tried 15 times 100 ms apart, progress every 20 steps. Every database and
  // dataset of the module, and every query it makes, names it. The program makes it local and
  // sets its private folder before the general database opens; the module never opens it.
  tavrix::TTavrixSession DBSession;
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
  // Memory tables (memory_tables.h), made ready with OpenMemTable.
  tavrix::TTavrixTable KEYTABLO, KOPYAISLEM, KOPYADETAY, KOPYATAKSIT, RAPORPAR;
  // The VAT base and VAT per rate of one transaction (parameter isno), read-only: KDVORANI a
  // float, KDVMATRAHI and KDVTUTARI money.
  tavrix::TTavrixQuery KDVQUERY;
  // The lines of one transaction (parameter ISNO), for the detail rows of transaction grids.
  tavrix::TTavrixQuery QDETAY;
  // A general-purpose query on the period database (no row limit) that windows fill and open;
  // also the data set of the budget analysis report.
  tavrix::TTavrixQuery DQUERY;
  // The data sources windows bind to the search cursor, the free query, a transaction's lines
  // and its VAT summary.
  tavrix::TDataSource CARIARAS, DQUERYS, QDETAYS, KDVQUERYS;

 private:
  void AttachModuleQueries();
  // The field components of `dataset`: `names` (all when empty) of the table `define` makes.
  void AddOwnFields(tavrix::TDataSet& dataset, void (*define)(tavrix::TTavrixTable&),
                    const std::vector<std::string>& names = {});
  // CARIARA's search fields; ISLEM's and CARIISLEM's; KKART's with its two calculated dates.
  void ExposeOwnFields();
  void AttachGeneralRules();
  void AttachPeriodRules();
  void AttachFieldCaptions();
  void AttachLineRules();
  void AttachIslemRules();
  void AttachCariRules();
  void AttachTaksitRules();

  std::array<TVeriDosyaRec, kPeriodTableCount> veri_dosya_;
  bool period_folder_found_ = false;  // by the last CheckDonemDosya
  std::string last_query_error_;
  TCopyFieldLists copy_field_lists_;
  std::string unit_price_format_;
  // The field components of KDVQUERY, CARIARA, ISLEM, CARIISLEM and KKART.
  std::vector<std::unique_ptr<tavrix::TField>> own_fields_;
};

}  // namespace pirlev

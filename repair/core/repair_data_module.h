// ZORVEL's data module: the general database of the main program (the DATA folder beside the
// program), its four general tables, and one status record per table with what the last
// existence question, check or repair found. It never opens a table: it asks whether each
// table's files exist, verifies them and repairs them through the table component.
//
// Texts in the status records are UTF-8, for the window. The dataset library must be started
// (StartTavrixDatasets) before the module is made.
#pragma once

#include <array>
#include <string>

#include "engine/dataset/database_component.h"
#include "engine/dataset/table_component.h"

namespace zorvel {

// One general table's state, as the grid shows it.
struct TDosyaDurumRec {
  std::string Adi;                     // display name
  tavrix::TTavrixTable* Tablo = nullptr;
  bool VarMi = false;                  // the table's files exist
  bool Bozuk = false;                  // the last check found errors, or could not tell
  std::string Durum;                   // file state text
  std::string Sonuc;                   // text of the last operation's result
};

// Which of the three panels below the grid shows.
enum class TPanel { DizinYok, DosyaYok, Bakim };

// Repair every existing table, or only those marked broken.
enum class TRepairMode { All = 1, Broken = 2 };

class TDM1 {
 public:
  static constexpr int kTableCount = 4;

  // The data folder is the program folder's DATA (app/core's program folders); only when it
  // exists does the database point at it.
  TDM1();
  // Closes the database; an error while closing is ignored.
  ~TDM1();
  TDM1(const TDM1&) = delete;
  TDM1& operator=(const TDM1&) = delete;

  // The data folder as shown (UTF-8, without a trailing '/').
  const std::string& VeriDizin() const { return veri_dizin_; }
  bool VeriDizinVar() const { return veri_dizin_var_; }

  // Records 1 to 4: DONEM, USER, RAPOR, DOVIZ.
  TDosyaDurumRec& Kayit(int no) { return kayitlar_.at(no - 1); }
  const TDosyaDurumRec& Kayit(int no) const { return kayitlar_.at(no - 1); }

  // Asks whether each table's files exist and sets the records' first texts (the first
  // refresh of the window; existence is not asked again).
  void ReadExistence();
  int MissingCount() const;
  TPanel VisiblePanel() const;

  // Verifies every existing table; an error marks that table unknown and the loop goes on.
  void VerifyTables();
  // Repairs the existing tables the mode names, then verifies each again and shows what the
  // verify found: sound is "Onarıldı", still faulty or unknown is "ONARILAMADI !".
  void RepairTables(TRepairMode mode, bool force_index_rebuild);

  // Closes the database when it is connected; errors are ignored.
  void CloseDatabase();

  tavrix::TTavrixDatabase& Database() { return DB1; }

 private:
  tavrix::TTavrixDatabase DB1;
  tavrix::TTavrixTable DONEM, DOVIZ, RAPOR, USER;
  std::string veri_dizin_;
  bool veri_dizin_var_ = false;
  bool engine_dizin_ = false;  // DB1 names the data folder
  std::array<TDosyaDurumRec, kTableCount> kayitlar_;
};

}  // namespace zorvel

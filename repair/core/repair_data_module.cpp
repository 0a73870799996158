/*
 * Settles the data folder once, in the constructor, and from then on keeps four status records
 * that the other methods read and rewrite. ReadExistence has to run first, because VarMi starts
 * false and both verify and repair skip such records. VerifyTables sets Bozuk, which RepairTables
 * uses in Broken mode to pick its tables. Engine errors caught on the way become texts in the
 * record concerned, so one bad table does not stop the loop.
 */
#include "repair/core/repair_data_module.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/core/program_folders.h"
#include "engine/os/win1254.h"

namespace zorvel {
namespace {

constexpr const char* kDatabaseName = "PVDATA";

const char* const kDosyaVar = "Dosya Var";
const char* const kDosyaYok = "Dosya YOK !";
const char* const kDizinBulunamadi = "Dizin Bulunamadı !";
const char* const kHatali = "Dosya HATALI !";
const char* const kHatalarBulundu = "Hatalar Bulundu !";
const char* const kNormal = "Dosya NORMAL";
const char* const kDurumNormal = "Dosya durumu Normal";
const char* const kBilinmiyor = "Bilinmiyor !";
const char* const kTesbitEdilemedi = "Durum Tesbit Edilemedi !";
const char* const kOnarildi = "Onarıldı";
const char* const kDosyaOnarildi = "Dosya Onarıldı";
const char* const kOnarilamadi = "ONARILAMADI !";
const char* const kOnarimBasarisiz = "Onarım BAŞARISIZ!";

void SetTexts(TDosyaDurumRec& kayit, const char* durum, const char* sonuc) {
  kayit.Durum = durum;
  kayit.Sonuc = sonuc;
}

// The verify's answer as the record shows it; false when it raised.
bool CheckRecord(TDosyaDurumRec& kayit) {
  try {
    kayit.Bozuk = !kayit.Tablo->VerifyTable();
  } catch (...) {
    // An unknown state counts as broken, so a later repair in Broken mode tries this table too.
    kayit.Bozuk = true;
    SetTexts(kayit, kBilinmiyor, kTesbitEdilemedi);
    return false;
  }
  if (kayit.Bozuk) {
    SetTexts(kayit, kHatali, kHatalarBulundu);
  } else {
    SetTexts(kayit, kNormal, kDurumNormal);
  }
  return true;
}

}  // namespace

TDM1::TDM1() {
  // DataModuleCreate
  DB1.SetDatabaseName(kDatabaseName);
  DB1.SetDirectory("./DATA");
  DB1.SetKeepTablesOpen(false);

  std::string folder = pirlev::GetDataDir();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  veri_dizin_ = folder;
  std::error_code ec;
  // With the error_code overload a failed query does not throw; it reads as no folder.
  veri_dizin_var_ = std::filesystem::is_directory(folder, ec);
  // The engine names folders in Windows-1254; a folder it cannot name is not asked (its tables
  // read as unknown), and never the design folder in its place.
  std::string engine_folder;
  engine_dizin_ = veri_dizin_var_ && tavrix::TryUtf8ToWin1254(folder, engine_folder);
  if (engine_dizin_) DB1.SetDirectory(engine_folder);

  const struct {
    const char* adi;
    tavrix::TTavrixTable* tablo;
    const char* name;
  } tables[kTableCount] = {
      {"Çalışma Dönemi Tanımları", &DONEM, "DONEM"},
      {"Kullanıcı Tanımları", &USER, "USER"},
      {"Rapor Tanımları", &RAPOR, "RAPOR"},
      {"Döviz Kurları Dosyası", &DOVIZ, "DOVIZ"},
  };
  for (int i = 0; i < kTableCount; ++i) {
    tables[i].tablo->SetDatabaseName(kDatabaseName);
    tables[i].tablo->SetTableName(tables[i].name);
    kayitlar_[i].Adi = tables[i].adi;
    // The records point at this object's own table members, which is valid because TDM1 cannot be
    // copied.
    kayitlar_[i].Tablo = tables[i].tablo;
  }
}

TDM1::~TDM1() { CloseDatabase(); }

void TDM1::ReadExistence() {
  for (TDosyaDurumRec& kayit : kayitlar_) {
    kayit.Bozuk = false;
    if (!veri_dizin_var_) {
      kayit.VarMi = false;
      SetTexts(kayit, kDosyaYok, kDizinBulunamadi);
      continue;
    }
    try {
      // Thrown only to reach the catch below, so this case gets the same texts as a failed
      // existence question.
      if (!engine_dizin_) throw std::runtime_error("the engine cannot name the data folder");
      kayit.VarMi = kayit.Tablo->Exists();
      SetTexts(kayit, kayit.VarMi ? kDosyaVar : kDosyaYok, "");
    } catch (...) {
      // The database could not be opened: nothing can be checked.
      kayit.VarMi = false;
      // With VarMi false an unknown table also counts as missing: VisiblePanel answers DosyaYok,
      // and verify and repair pass it over.
      SetTexts(kayit, kBilinmiyor, kTesbitEdilemedi);
    }
  }
}

int TDM1::MissingCount() const {
  int missing = 0;
  for (const TDosyaDurumRec& kayit : kayitlar_)
    if (!kayit.VarMi) ++missing;
  return missing;
}

TPanel TDM1::VisiblePanel() const {
  // Must be tested first: without the folder all four records are missing too, and the count alone
  // would give DosyaYok.
  if (!veri_dizin_var_) return TPanel::DizinYok;
  return MissingCount() > 0 ? TPanel::DosyaYok : TPanel::Bakim;
}

void TDM1::VerifyTables() {
  for (TDosyaDurumRec& kayit : kayitlar_)
    if (kayit.VarMi) CheckRecord(kayit);
}

void TDM1::RepairTables(TRepairMode mode, bool force_index_rebuild) {
  for (TDosyaDurumRec& kayit : kayitlar_) {
    if (!kayit.VarMi || (mode == TRepairMode::Broken && !kayit.Bozuk)) continue;
    try {
      // Its answer only tells whether the pass found anything; the verify below tells
      // whether the table is sound now.
      kayit.Tablo->RepairTable(force_index_rebuild);
    } catch (...) {
      SetTexts(kayit, kOnarilamadi, kOnarimBasarisiz);
      continue;
    }
    // CheckRecord has already refreshed Bozuk and written check texts; the repair texts replace
    // those, while Bozuk stays, so a mended table drops out of the next Broken pass.
    if (CheckRecord(kayit) && !kayit.Bozuk) {
      SetTexts(kayit, kOnarildi, kDosyaOnarildi);
    } else {
      SetTexts(kayit, kOnarilamadi, kOnarimBasarisiz);
    }
  }
}

void TDM1::CloseDatabase() {
  try {
    if (DB1.Connected()) DB1.Close();
  } catch (...) {
  }
}

}  // namespace zorvel

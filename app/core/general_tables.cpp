// The general database's tables: users and their rights, periods, the report catalogue, the
// daily exchange rates and the saved grid filters.
#include "app/core/general_tables.h"

#include "app/core/table_layout_builder.h"
#include "app/core/user_passwords.h"

namespace pirlev {

using namespace layout;

// The order here is the column order of the user table, because DefineUserTable adds one boolean
// column per name. Adding, removing or moving a name therefore changes that table's layout. The
// list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::string>& UserRightFields() {
  static const std::vector<std::string> rights = {
      "KRANDEVU",       "KREHBER",        "KCARI",          "KBUTCE",         "KGUNLUK",
      "KSABLON",        "KRAPOR",         "KPROGRAMAYAR",   "KRANDEVUEDIT",   "KCARIISLEM",
      "KCARIISLEMYENI", "KCARIISLEMDEGISTIR", "KCARIISLEMSIL", "KCARIYENI",    "KCARIDEGISTIR",
      "KCARISIL",       "KBUTCEYENI",     "KBUTCEDEGISTIR", "KBUTCESIL",      "KSIFREDEGIS",
      "KREHBERYENI",    "KREHBERDEGISTIR", "KREHBERSIL",    "URUN_GIRIS",     "URUN_YENI",
      "URUN_DEGISTIR",  "URUN_SIL",       "DONEM_YENI",     "DONEM_SIL",      "DONEM_BAKIM",
      "DONEM_BACKUP",   "DONEM_RESTORE",  "DONEM_DEVIR",    "DONEM_TUMU",     "UYARI_AL",
      "DOVIZ_DEGISTIR", "ANALIZ_YAP",     "TANIM_DEGISTIR", "KYETKI1",        "KYETKI2",
      "KYETKI3",        "KYETKI4",        "KYETKI5",        "KYETKI6"};
  return rights;
}

void DefineUserTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  b.Field("NO", kInteger);
  b.Text("NAME", 10);
  b.Text("FULLNAME", 30);
  b.Text("PASS", kPasswordFieldSize);  // a salted hash, never the password itself
  b.Field("YONETICI", kBoolean);
  b.Field("AKTIF", kBoolean);
  for (const std::string& right : UserRightFields()) b.Field(right, kBoolean);
  // These three are numbers, not booleans, so they stay outside UserRightFields and code that
  // walks the rights list does not meet them.
  for (const char* name : {"KYETKI7", "KYETKI8", "KYETKI9"}) b.Field(name, kSmallint);
  for (const char* name : {"INTYETKI1", "INTYETKI2", "INTYETKI3"}) b.Field(name, kInteger);
  // The primary index is given an empty name; secondary indexes have one.
  b.Index("", "NO", kPrimary);
  // Unique, so two users cannot have the same NAME even though NO is the key.
  b.Index("INAME", "NAME", kUnique);
  b.ApplyTo(table);
}

void DefineDonemTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  b.Field("YIL", kInteger);
  b.Index("", "YIL", kPrimary);
  // The year is the whole record and also the key, so a period year can be listed only once.
  b.ApplyTo(table);
}

void DefineRaporTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  b.Field("RAPORNO", kAutoInc);
  b.Field("SIRA", kInteger);
  b.Text("ADI", 20);
  b.Text("ACIKLAMA", 50);
  b.Field("KAYIT", kBlob);
  b.Field("DEFKAYIT", kBlob);
  b.Field("DEFKULLAN", kBoolean);
  b.Field("USERDEFINED", kBoolean);
  b.Field("KATEGORI", kSmallint);
  b.Field("AKTIF", kBoolean);
  b.Index("", "RAPORNO", kPrimary);
  // Category first, then SIRA, so the reports of one category can be read in their order. Plain,
  // so two reports may share a position.
  b.Index("IRAPORSIRA", "KATEGORI;SIRA", kPlain);
  b.ApplyTo(table);
}

const std::vector<std::string>& DovizRateFields() {
  static const std::vector<std::string> rates = {"DALIS", "DSATIS", "EALIS", "ESATIS", "PALIS", "PSATIS"};
  return rates;
}

void DefineDovizTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  b.Field("TARIH", kDate);
  // The rate columns come from the shared list, so code that loops over DovizRateFields matches
  // the table by name.
  for (const std::string& rate : DovizRateFields()) b.Field(rate, kMoney);
  // The date is the key: one row holds all six rates of a day.
  b.Index("", "TARIH", kPrimary);
  b.ApplyTo(table);
}

void DefineTbSuzgecTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  b.Field("ID", kAutoInc);
  b.Field("TABLEID", kInteger);
  b.Text("ACIKLAMA", 100);
  b.Field("SUZGEC", kBlob);
  b.Index("", "ID", kPrimary);
  // Plain, because one TABLEID may have many saved filters; ID tells them apart.
  b.Index("ITABLEID", "TABLEID", kPlain);
  b.ApplyTo(table);
}

}  // namespace pirlev

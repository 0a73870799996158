// The period tables of the organizer, products and banks, and the one-column code lists.
#include "app/core/period_tables.h"

#include "app/core/table_layout_builder.h"

namespace pirlev {

using namespace layout;

void DefinePirlevTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  b.Field("ID", kAutoInc);
  b.Field("ParentID", kInteger);
  // The default is given as text although the field is an integer. A new row that leaves
  // ResourceID unset gets 0 and not null.
  b.Field("ResourceID", kInteger).SetDefaultValue("0");
  b.Field("Type", kInteger);
  b.Field("Start", kTimestamp);
  b.Field("Finish", kTimestamp);
  b.Field("Options", kInteger);
  b.Text("Caption", 255);
  b.Field("RecurrenceIndex", kInteger);
  b.Field("RecurrenceInfo", kBlob);
  b.Text("Location", 255);
  b.Text("Message", 255);
  b.Field("ReminderDate", kTimestamp);
  b.Field("ReminderMinutes", kInteger);
  b.Field("State", kInteger);
  b.Field("LabelColor", kInteger);
  b.Field("ActualStart", kTimestamp);
  b.Field("ActualFinish", kTimestamp);
  b.Text("SyncIDField", 255);
  // The key spans both fields. The empty braces only fill the fourth argument, so that the
  // compression setting can follow as the fifth.
  b.Index("", "ID;ParentID", kPrimary, {}, tavrix::icFull);
  b.Index("IResourceID", "ResourceID", kPlain);
  b.ApplyTo(table);
}

void DefineGunlukTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  b.Field("TARIH", kDate);
  b.Field("DATA", kBlob);
  // The date is the key, so a day has one row at most; a second entry for that day must change the
  // existing DATA, not add a row.
  b.Index("", "TARIH", kPrimary);
  b.ApplyTo(table);
}

void DefineGorevTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  b.Field("GOREVKODU", kAutoInc);
  b.Field("KAYITTARIHI", kTimestamp);
  b.Text("ACIKLAMA", 100);
  b.Field("SONGUN", kDate);
  // PERCENT and BITTI are stored independently: the definition does not set BITTI when PERCENT
  // reaches 100, so the writer must do it.
  b.Field("PERCENT", kSmallint);
  b.Field("BITTI", kBoolean);
  // A memo here, whereas NOTLAR in CARI, ISLEM and BUTCE is a blob.
  b.Field("NOTLAR", kMemo);
  b.Index("", "GOREVKODU", kPrimary, "GOREVKODU");
  b.ApplyTo(table);
}

void DefineStokTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  b.Field("STKOD", kAutoInc);
  // The widths of this field, STADI, STGURUP and STBARKOD are repeated in DETAY; a change here
  // needs the same change there.
  b.Text("STOZELKOD", 20);
  b.Text("STADI", 40, true);
  b.Text("STGURUP", 20);
  b.Text("STBARKOD", 15);
  b.Field("STBARKODTURU", kInteger);
  b.Text("STACIKLAMA", 100);
  b.Text("STBIRIM", 20);
  b.Text("STMARKA", 20);
  b.Text("STMODEL", 20);
  b.Field("STFIYATALIS", kMoney);
  b.Field("STFIYATSATIS", kMoney);
  b.Field("STKDV", kFloat);
  // Text of up to 10 characters, not a flag; DETAY's DTKDVDAHIL is a boolean.
  b.Text("STKDVDAHIL", 10);
  b.Field("STFOTO", kGraphic);
  b.Text("STDEPO", 20);
  b.Text("STRAF", 20);
  b.Text("STYER", 20);
  b.Field("INTPARAM1", kInteger);
  b.Field("INTPARAM2", kInteger);
  b.Text("STRPARAM1", 20);
  b.Text("STRPARAM2", 20);
  b.Field("DATEPARAM1", kDate);
  b.Field("CURRPARAM1", kMoney);
  // The flags are kept apart from the rates, so a rate can stay stored while its flag is off.
  b.Field("STALISISKVAR", kBoolean);
  b.Field("STSATISISKVAR", kBoolean);
  b.Field("STALISISK", kFloat);
  b.Field("STSATISISK", kFloat);
  b.ApplyTo(table);
}

void DefineBhesapTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  b.Field("KOD", kAutoInc);
  b.Text("ACIKLAMA", 50);
  // Codes and account numbers are text too, which keeps leading zeros.
  for (const char* name : {"BANKAADI", "IL", "SUBEADI", "SUBEKODU", "HESAPNO"}) b.Text(name, 20);
  b.Field("HESAPTURU", kSmallint);
  b.Field("POSVARMI", kBoolean);
  b.Field("CEKVARMI", kBoolean);
  b.Field("POSVADE", kSmallint);
  b.Field("MEVDUAT", kMoney);
  b.ApplyTo(table);
}

void DefineKkartTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  b.Field("NO", kAutoInc);
  b.Text("KARTTURU", 20);
  // Text because a 16-digit number does not fit a 32-bit integer.
  b.Text("KARTNO", 20);
  b.Field("HKESIMGUNU", kSmallint);
  b.Text("BANKA", 20);
  b.Text("KARTTAKIISIM", 30);
  b.Field("LIMIT", kMoney);
  b.Field("SONYIL", kInteger);
  b.Field("SONAY", kInteger);
  b.Field("ODEMEGUNU", kInteger);
  b.Field("SONRAKIAY", kBoolean);
  // CKESIMTARIHI and CODEMETARIHI are calculated by the cursor, not stored.
  b.Index("", "NO", kPrimary);
  b.Index("IKARTTURU", "KARTTURU", kPlain);
  b.Index("IHKESIMGUNU", "HKESIMGUNU", kPlain);
  // A plain index, so it speeds up a search by KARTNO but does not refuse a repeated one.
  b.Index("IKARTNO", "KARTNO", kPlain);
  b.ApplyTo(table);
}

void DefineCodeListTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  b.Text("ADI", 20);
  // The name itself is the key, so a list cannot hold the same ADI twice, and renaming an entry
  // changes its key.
  b.Index("", "ADI", kPrimary);
  b.ApplyTo(table);
}

// Without a key, the table itself does not refuse a repeated ADI.
void DefineBirimTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  b.Text("ADI", 20);
  b.ApplyTo(table);
}

void DefineSgurupTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  b.Text("ADI", 20, true);
  b.ApplyTo(table);
}

}  // namespace pirlev

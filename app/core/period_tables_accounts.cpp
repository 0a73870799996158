// The period tables that carry money: the company card, accounts, transactions with their
// lines and instalments, and the income and expense records.
#include "app/core/period_tables.h"

#include "app/core/table_layout_builder.h"

namespace pirlev {

using namespace layout;

namespace {

// CARI's fields, which the phone book TELEFON has too.
void AddAccountFields(TLayoutBuilder& b) {
  // Adds fields only. Each caller adds its own indexes and calls ApplyTo, because CARI and TELEFON
  // differ in their indexes. A field added, widened or removed here changes both tables.
  b.Field("KOD", kAutoInc);
  b.Text("OZELKOD", 20);
  b.Text("UNVAN", 30);
  b.Text("GURUBU", 20);
  b.Text("FIRMA", 50);
  b.Field("ADRES1", kMemo);
  b.Field("ADRES2", kMemo);
  // These loops group neighbouring fields of one type and width; the fields are added in the order
  // of the names in the list, so a name moved within it moves its field.
  for (const char* phone : {"EVTEL1", "EVTEL2", "ISTEL1", "ISTEL2", "CEPTEL1", "CEPTEL2", "FAX", "ILI", "ULKE"})
    b.Text(phone, 20);
  b.Text("PKODU", 10);
  b.Text("EMAIL", 50);
  b.Text("WWW", 75);
  b.Field("NOTLAR", kBlob);
  b.Field("KIMLIKDTARIHI", kDate);
  b.Text("VERGID", 20);
  // Numbers such as this one and TCKIMLIKNO are text, so leading zeros are kept: "0012" stays four
  // characters.
  b.Text("VERGINO", 20);
  b.Text("TCKIMLIKNO", 20);
  b.Text("KIMLIKSERI", 5);
  b.Text("KIMLIKNO", 10);
  for (const char* name : {"KIMLIKADI", "KIMLIKSOYADI", "KIMLIKBABAADI", "KIMLIKANAADI", "KIMLIKDYERI"})
    b.Text(name, 20);
  b.Text("KIMLIKMEDENI", 10);
  b.Text("KIMLIKDINI", 20);
  b.Text("KIMLIKKANGURUBU", 5);
  for (const char* name : {"KIMLIKIL", "KIMLIKILCE", "KIMLIKMAHALLE"}) b.Text(name, 20);
  for (const char* name : {"KIMLIKCILTNO", "KIMLIKSIRANO", "KIMLIKAILESIRANO"}) b.Text(name, 10);
  b.Text("KIMLIKVERILENYER", 20);
  b.Text("KIMLIKVERILISNEDENI", 10);
  b.Text("KIMLIKKAYITNO", 10);
  b.Field("KIMLIKVERILISTARIHI", kDate);
  b.Text("KIMLIKONCESISOYADI", 20);
  b.Field("VADE", kInteger);
  // Three groups of three amounts, each ending in its BAKIYE. All nine are stored columns; nothing
  // in the definition computes one from the others, so code that changes one must keep its group
  // in step.
  for (const char* amount : {"ACILISBORC", "ACILISALACAK", "ACILISBAKIYE", "BORC", "ALACAK", "BAKIYE", "TOPLAMBORC",
                             "TOPLAMALACAK", "TOPLAMBAKIYE"})
    b.Field(amount, kMoney);
  b.Field("CARITAKIP", kBoolean);
  b.Field("ADRESNO", kSmallint);
  b.Text("YETKILI", 30);
  b.Field("TAMADRES", kMemo);
  b.Field("FOTO", kBlob);
  b.Text("FATURAUNVANI", 80);
  b.Text("ETIKETUNVANI", 80);
  b.Field("FUNVANKODU", kSmallint);
  b.Field("ADRESTEULKE", kBoolean);
  b.Field("ADRESKIME", kSmallint);
  b.Text("CARIDURUMU", 10);
}

}  // namespace

// Unlike the other tables defined beside it, this one has no counter field: its key is the text
// UNVAN.
void DefineAyarTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  b.Text("UNVAN", 30);
  b.Field("ADRES", kMemo);
  for (const char* name : {"TEL1", "TEL2", "CEPTEL", "FAX", "ILI", "ULKE"}) b.Text(name, 20);
  b.Text("PKODU", 10);
  b.Text("EMAIL", 50);
  b.Text("WWW", 75);
  b.Text("VERGID", 20);
  b.Text("VERGINO", 20);
  b.Field("BOYUTHATIRLA", kBoolean);
  b.Field("BOYUTX", kInteger);
  b.Field("BOYUTY", kInteger);
  b.Field("CLOSETOTRAY", kBoolean);
  b.Field("MAXGORUNUM", kBoolean);
  b.Field("TAKVIMVISIBLE", kBoolean);
  b.Field("TIMEINTERVAL", kSmallint);
  b.Field("PROMTONEXIT", kBoolean);
  b.Field("ACILISTABI", kSmallint);
  b.Field("TELDETAYVISIBLE", kBoolean);
  b.Field("TELDETAYSOLDA", kBoolean);
  // One flag for each day of the week, Monday first.
  for (const char* day : {"GMONDAY", "GTUESDAY", "GWEDNESDAY", "GTHURSDAY", "GFRIDAY", "GSATURDAY", "GSUNDAY"})
    b.Field(day, kBoolean);
  b.Field("GOREVSUZGEC", kSmallint);
  b.Field("TAKVIMSOLDA", kBoolean);
  // The two limits hold a time of day without a date.
  b.Field("WORKSTART", kTime);
  b.Field("WORKFINISH", kTime);
  b.Field("ONLYWORKHOURS", kBoolean);
  b.Field("ALLOWCRANDEVU", kBoolean);
  b.Field("RENKSIZDOKUM", kBoolean);
  b.Field("TAMADRES", kMemo);
  b.Text("PARASTR", 10);
  b.Field("PARAFORMAT", kSmallint);
  b.Field("TARIHFORMAT", kSmallint);
  b.Text("ULKEKODU", 3);
  b.Text("URETICIKODU", 5);
  b.Field("BARKODTURU", kInteger);
  b.Field("KDVORANI", kFloat);
  for (const char* flag : {"STOZELKODMECBURI", "CROZELKODMECBURI", "STOZELKODTEKRAR", "CROZELKODTEKRAR", "STADITEKRAR",
                           "CRUNVANTEKRAR", "CARIDETAYVISIBLE", "ACILISTAYEDEKAL", "YEDEKALMAYISOR",
                           "ISLEMBOYUTHATIRLA"})
    b.Field(flag, kBoolean);
  b.Field("ISLEMBOYUTX", kInteger);
  b.Field("ISLEMBOYUTY", kInteger);
  b.Field("ISLEMPENCEREMAX", kBoolean);
  for (const char* name : {"ISLEMPERFORMANS", "STOKPERFORMANS", "CARIPERFORMANS", "REHBERPERFORMANS", "INTPARAM1",
                           "INTPARAM2"})
    b.Field(name, kInteger);
  // STBARKODMECBURI is added here, after the BOOLPARAM fields, and not beside the other MECBURI
  // flags above.
  for (const char* flag : {"BOOLPARAM1", "BOOLPARAM2", "BOOLPARAM3", "BOOLPARAM4", "BOOLPARAM5", "STBARKODMECBURI"})
    b.Field(flag, kBoolean);
  b.Field("KURUSSAYISI", kSmallint);
  b.Text("PARALONGSTR", 20);
  b.Text("KURUSSTR", 10);
  b.Text("KURUSLONGSTR", 20);
  b.Text("PARASEMBOL", 5);
  b.Index("", "UNVAN", kPrimary);
  // The builder is local to the function, so the definitions reach `table` only through ApplyTo.
  // It therefore comes last, here and in the other definitions.
  b.ApplyTo(table);
}

void DefineCariTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  AddAccountFields(b);
  b.Index("", "KOD", kPrimary);
  // Unique, so a second account with the same UNVAN is refused. The plain indexes below allow
  // repeated values.
  b.Index("IUNVAN", "UNVAN", kUnique);
  b.Index("IGURUP", "GURUBU", kPlain);
  b.Index("IFIRMA", "FIRMA", kPlain);
  b.Index("IOZELKOD", "OZELKOD", kPlain);
  b.ApplyTo(table);
}

// Shares CARI's fields but not its rules: UNVAN may repeat here, and OZELKOD has no index.
void DefineTelefonTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  AddAccountFields(b);
  b.Index("", "KOD", kPrimary);
  b.Index("IUNVAN", "UNVAN", kPlain);
  b.Index("IGURUP", "GURUBU", kPlain);
  b.Index("IFIRMA", "FIRMA", kPlain);
  b.ApplyTo(table);
}

// A transaction keeps its own copies of the account's details beside CRKOD. Where a copied field
// is widened in AddAccountFields, its CR counterpart here must be widened too, or a longer text
// will not fit.
void DefineIslemTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  b.Field("ISNO", kAutoInc);
  b.Text("FISNO", 10);
  b.Text("BELGENO", 20);
  b.Text("FATURANO", 20);
  b.Text("IRSALIYENO", 20);
  // A plain integer, not a counter, so the row keeps the account number it is given.
  b.Field("CRKOD", kInteger);
  b.Text("CRUNVAN", 30);
  b.Text("CRGURUP", 20);
  // As wide as the card's OZELKOD and FATURAUNVANI, which are copied into them.
  b.Text("CROZELKOD", 20);
  b.Text("CRFATURAUNVANI", 80);
  // Width 20 matches VERGID, VERGINO, ILI and ULKE of the account.
  for (const char* name : {"CRVERGID", "CRVERGINO", "CRIL", "CRULKE"}) b.Text(name, 20);
  b.Field("CRADRES", kMemo);
  b.Text("CRPKODU", 10);
  // A code with its text beside it, as with ODEMETURU, EKBELGEKODU and DURUMKODU below. Nothing
  // here ties the two together, so whoever writes one must write the other; the indexes cover
  // codes, not texts.
  b.Field("ISTUR", kSmallint);
  b.Text("ISTURSTR", 20);
  b.Field("CARITURU", kSmallint);
  b.Text("ACIKLAMA", 100);
  b.Field("ISKONTO", kFloat);
  b.Field("BORC", kMoney);
  b.Field("ALACAK", kMoney);
  b.Field("ODEMETURU", kSmallint);
  // Five characters shorter than BUTCE's field of the same name, so a text that fits there may not
  // fit here.
  b.Text("ODEMETURUSTR", 15);
  b.Field("POSKODU", kInteger);
  b.Field("POSVADETARIHI", kDate);
  b.Field("EKBELGEKODU", kSmallint);
  b.Text("EKBELGESTR", 20);
  for (const char* date : {"ODEMETARIHI", "ISTARIH", "VADETARIHI", "SEVKTARIHI", "IRSALIYETARIHI", "FATURATARIHI"})
    b.Field(date, kDate);
  b.Field("FATURASAATI", kTime);
  b.Text("SEVKIYATTURU", 20);
  // A timestamp, where ISTARIH and the other dates above hold only the day.
  b.Field("KAYITTARIHI", kTimestamp);
  b.Field("KULLANICI", kSmallint);
  b.Field("KAYITTAMAM", kBoolean);
  b.Field("KILITLI", kBoolean);
  b.Field("NOTLAR", kBlob);
  b.Field("PESINMI", kBoolean);
  b.Text("CEKSENETKIME", 50);
  b.Text("CEKCIRO1", 30);
  b.Text("CEKCIRO2", 30);
  for (const char* name : {"CEKBANKA", "CEKBANKAILI", "CEKSUBE", "CEKHESAPNO"}) b.Text(name, 20);
  b.Text("SENETBORCLU", 30);
  b.Field("SENETBORCLUADR", kMemo);
  b.Text("SENETKEFIL", 30);
  b.Field("SENETKEFILADR", kMemo);
  b.Text("SENETMAHKEME", 20);
  b.Field("DURUMKODU", kSmallint);
  b.Text("DURUMSTR", 15);
  b.Field("BAGLIISLEMKODU", kSmallint);
  b.Field("ODEMEISLEMTARIHI", kDate);
  for (const char* amount : {"ODEMETUTARI", "FATURAARATOPLAM", "FATURAISKONTOTUTARI", "FATURANETTOPLAM",
                             "FATURAKDVTUTARI", "FATURAGENELTOPLAM"})
    b.Field(amount, kMoney);
  // Rate n belongs to total n. The working copy of this table leaves out these six columns: 77
  // fields here less 6 give its 71. A field added to this table changes that count, so look at
  // DefineKopyaIslemTable too.
  for (const char* rate : {"KDVORANI1", "KDVORANI2", "KDVORANI3"}) b.Field(rate, kFloat);
  for (const char* total : {"KDVTOPLAMI1", "KDVTOPLAMI2", "KDVTOPLAMI3"}) b.Field(total, kMoney);
  b.Field("UYARI", kBoolean);
  b.Text("GURUBU", 20);
  b.Field("BUTCETURU", kSmallint);
  b.Field("PARAM2", kBoolean);
  b.Field("PARAM4", kSmallint);
  b.Field("PARAM5", kMoney);
  b.Index("", "ISNO", kPrimary);
  // ISTARIH repeats for transactions of one day, and ISNO then orders them among themselves. The
  // fields are named twice in this call, so a renamed field must be changed in both lists.
  b.Index("ITARIHISNO", "ISTARIH;ISNO", kPlain, "ISTARIH;ISNO");
  b.Index("ICRKOD", "CRKOD", kPlain);
  b.Index("IISTUR", "ISTUR", kPlain);
  b.Index("IEKBELGEKODU", "EKBELGEKODU", kPlain);
  b.Index("IFISNO", "FISNO", kPlain);
  b.Index("ICARITURU", "CARITURU", kPlain);
  // The index name is not built from the field name here: IISGURUP covers GURUBU. Code that picks
  // an index by name needs this spelling.
  b.Index("IISGURUP", "GURUBU", kPlain);
  b.Index("IBUTCETURU", "BUTCETURU", kPlain);
  b.ApplyTo(table);
}

void DefineDetayTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  b.Field("DTNO", kAutoInc);
  // Ties a line to its transaction. Its index below is plain, because one transaction can have
  // several lines with the same ISNO.
  b.Field("ISNO", kInteger);
  b.Field("STKOD", kInteger);
  // STOZELKOD, STADI, STGURUP and STBARKOD have the widths of STOK's fields of the same names (20,
  // 40, 20, 15); keep both sides equal.
  b.Text("STOZELKOD", 20);
  b.Text("STADI", 40);
  b.Text("STGURUP", 20);
  b.Text("STBARKOD", 15);
  b.Text("DTBIRIM", 20);
  b.Field("DTFIYAT", kMoney);
  b.Field("DTKDV", kFloat);
  // A boolean, while STOK keeps STKDVDAHIL as text, so the value has to be converted and not just
  // copied.
  b.Field("DTKDVDAHIL", kBoolean);
  b.Field("DTISK", kFloat);
  // A float, so a fraction such as 2.5 can be stored.
  b.Field("DTMIKTAR", kFloat);
  b.Text("DTOZELBILGI", 30);
  b.Text("DTACIKLAMA", 50);
  // DTISKONTOTUTARI is money here but a float in the working copy of the lines, so its type
  // changes on the way between the two tables.
  for (const char* amount : {"DTFIYATKDVHARIC", "DTARATOPLAM", "DTISKONTOTUTARI", "DTNETTOPLAM", "DTKDVTUTARI",
                             "DTGENELTOPLAM"})
    b.Field(amount, kMoney);
  b.Index("", "DTNO", kPrimary);
  b.Index("ISTADI", "STADI", kPlain);
  b.Index("IISNO", "ISNO", kPlain);
  b.ApplyTo(table);
}

void DefineTaksitTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  // KAYITNO alone identifies an instalment. TAKSITNO may repeat, since no index here makes it
  // unique.
  b.Field("KAYITNO", kAutoInc);
  b.Field("ISLEMNO", kInteger);
  b.Field("TARIHI", kDate);
  b.Field("TAKSITNO", kInteger);
  b.Field("TUTARI", kMoney);
  b.Field("ODENDIMI", kBoolean);
  b.Text("ACIKLAMA", 50);
  // A second transaction number, separate from ISLEMNO. ODEMETUTARI is likewise stored apart from
  // TUTARI, so the two amounts can differ.
  b.Field("ODEMEISLEMNO", kInteger);
  b.Field("ODEMETARIHI", kDate);
  b.Field("ODEMETUTARI", kMoney);
  b.Field("CRKOD", kInteger);
  b.Text("CRUNVAN", 30);
  b.Field("UYARI", kBoolean);
  b.Index("", "KAYITNO", kPrimary);
  // Index names need to differ only within a table: IISNO covers ISLEMNO here and ISNO in DETAY.
  b.Index("IISNO", "ISLEMNO", kPlain);
  b.Index("ITARIH", "TARIHI", kPlain);
  b.Index("IODENDI", "ODENDIMI", kPlain);
  b.Index("ICRKOD", "CRKOD", kPlain);
  b.ApplyTo(table);
}

void DefineButceTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  b.Field("KAYITNO", kAutoInc);
  b.Text("FISNO", 10);
  b.Field("TARIH", kDate);
  // An integer here but a small integer in ISLEM, so a code above 32767 would fit only this table.
  b.Field("ISTUR", kInteger);
  b.Text("ISTURSTR", 20);
  b.Field("KAYITTARIHI", kTimestamp);
  b.Field("KULLANICI", kSmallint);
  b.Field("KILITLI", kBoolean);
  b.Text("GURUBU", 20);
  // Two separate amount columns, not one signed amount; the definition does not stop a row from
  // filling both.
  b.Field("GELIR", kMoney);
  b.Field("GIDER", kMoney);
  b.Text("ACIKLAMA", 100);
  b.Field("NOTLAR", kBlob);
  b.Field("ODEMETURU", kSmallint);
  b.Text("ODEMETURUSTR", 20);
  b.Field("POSKODU", kInteger);
  b.Field("POSVADETARIHI", kDate);
  // PARAM2, PARAM4 and PARAM5 have the same types as in ISLEM, which has no PARAM1 or PARAM3.
  b.Field("PARAM1", kBoolean);
  b.Field("PARAM2", kBoolean);
  b.Field("PARAM3", kSmallint);
  b.Field("PARAM4", kSmallint);
  b.Field("PARAM5", kMoney);
  b.Index("", "KAYITNO", kPrimary);
  // KAYITNO orders the records that share a TARIH, as ISNO does in ISLEM.
  b.Index("ITARIHKAYITNO", "TARIH;KAYITNO", kPlain, "TARIH;KAYITNO");
  b.Index("IFISNO", "FISNO", kPlain);
  b.Index("IODEMETURU", "ODEMETURU", kPlain);
  b.Index("IISTUR", "ISTUR", kPlain);
  b.ApplyTo(table);
}

}  // namespace pirlev

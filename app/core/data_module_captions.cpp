// The display labels (captions) and display formats the module's field components carry; a
// cursor gets them each time it opens. Windows show them as column and label captions.
#include <exception>
#include <utility>
#include <vector>

#include "app/core/data_module.h"
#include "engine/dataset/base/field_classes.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

using TCaptions = std::vector<std::pair<const char*, const char*>>;

// Each pair is a field name and its caption. The names are looked up one by one when the cursor
// opens, and a name without a matching field is passed over without an error, so a renamed column
// quietly goes back to whatever label it had before. The captions are stored here as UTF-8 and
// converted only when they are applied. PASS has no entry because AttachFieldCaptions hides that
// field instead.
const TCaptions kUserCaptions = {
    {"NO", "Kullanıcı No"},
    {"NAME", "Kullanıcı Adı"},
    {"YONETICI", "Yönetici mi?"},
    {"AKTIF", "Aktif mi?"},
    {"KRANDEVU", "Pirlev Ekranına Giriş Yetkisi"},
    {"KREHBER", "Telefon Rehberi Ekranına Giriş Yetkisi"},
    {"KCARI", "Cari Ekranına Giriş Yetkisi"},
    {"KBUTCE", "Bütçe Ekranına Giriş Yetkisi"},
    {"KGUNLUK", "Günlük Ekranına Giriş Yetkisi"},
    {"KSABLON", "Kayıt Numara Şablonlarını Değiştirme Yetkisi"},
    {"KRAPOR", "Rapor Tasarımlarını Değiştirme Yetkisi"},
    {"KPROGRAMAYAR", "Program Ayarlarını Değiştirme Yetkisi"},
    {"KRANDEVUEDIT", "Randevu Değiştirme/Girme Yetkisi"},
    {"KCARIISLEMYENI", "Yeni Cari İşlem Yapma Yetkisi"},
    {"KCARIISLEMDEGISTIR", "Cari İşlem Değiştirme Yetkisi"},
    {"KCARIISLEMSIL", "Cari İşlem Silme Yetkisi"},
    {"KCARIYENI", "Yeni Cari Kartı Girme Yetkisi"},
    {"KCARIDEGISTIR", "Cari Kartında Değişiklik Yapma Yetkisi"},
    {"KCARISIL", "Cari Kartı Silme Yetkisi"},
    {"KBUTCEYENI", "Yeni Bütçe Kaydı Girme Yetkisi"},
    {"KBUTCEDEGISTIR", "Bütçe Kaydında Değişiklik Yapma Yetkisi"},
    {"KBUTCESIL", "Bütçe Kaydı Silme Yetkisi"},
    {"KSIFREDEGIS", "Kendi Şifresini Değiştirme Yetkisi"},
    {"KREHBERYENI", "Yeni Rehber Kaydı Girme Yetkisi"},
    {"KREHBERDEGISTIR", "Rehber Kaydında Değişiklik Yetkisi"},
    {"KREHBERSIL", "Rehber Kaydı Silme Yetkisi"},
    {"DONEM_YENI", "Yeni Dönem Oluşturma Yetkisi"},
    {"DONEM_SIL", "Dönem Silme Yetkisi"},
    {"DONEM_BAKIM", "Dönem Dosyaları Bakımı İşlemi Yetkisi"},
    {"DONEM_BACKUP", "Yedek Alma Yetkisi"},
    {"DONEM_RESTORE", "Yedekten Geri Yükleme Yetkisi"},
    {"DONEM_DEVIR", "Dönem Devir İşlemi Yapabilme Yetkisi"},
    {"DONEM_TUMU", "Tüm Dönemlerle Çalışabilme Yetkisi"},
    {"UYARI_AL", "Uyarlı işlemler için Uyarı Alabilme Yetkisi"},
    {"DOVIZ_DEGISTIR", "Döviz Kurlarını Değiştirebilme Yetkisi"},
    {"ANALIZ_YAP", "Analiz Ekranlarına Girebilme Yetkisi"},
};

// Only fields that need a caption are named. The handler sets labels for the names it finds here
// and leaves every other field of RAPOR as it was.
const TCaptions kRaporCaptions = {
    {"RAPORNO", "RaporNo"},   {"ADI", "Rapor Adı"},           {"ACIKLAMA", "Açıklama"},
    {"DEFKULLAN", "Kullanılan"}, {"USERDEFINED", "Rapor Tipi"}, {"KATEGORI", "Kategori"},
};

// Shared by DOVIZ and DOVIZBUGUN. The six rate names appear again in rate_formats in
// AttachFieldCaptions, so a new currency column needs an entry in both places to get its caption
// and its four decimals.
const TCaptions kDovizCaptions = {
    {"TARIH", "Tarih"},        {"DALIS", "USD Alış"},  {"DSATIS", "USD Satış"}, {"EALIS", "Euro Alış"},
    {"ESATIS", "Euro Satış"}, {"PALIS", "GBP Alış"}, {"PSATIS", "GBP Satış"},
};

// CARI's captions; TELEFON has the same but for OZELKOD.
const TCaptions kCariCaptions = {
    {"KOD", "Cari Kodu"},
    {"OZELKOD", "Özel Kod"},
    {"UNVAN", "Adı Soyadı"},
    {"GURUBU", "Kategori"},
    {"FIRMA", "Firma Ünvanı"},
    {"ADRES1", "Adresi"},
    {"ADRES2", "Cari Adresi"},
    {"EVTEL1", "Ev Tel 1"},
    {"EVTEL2", "Ev Tel 2"},
    {"ISTEL1", "İş Tel 1"},
    {"ISTEL2", "İş Tel 2"},
    {"CEPTEL1", "Cep Tel 1"},
    {"CEPTEL2", "Cep Tel 2"},
    {"FAX", "Fax No"},
    {"ILI", "İli"},
    {"ULKE", "Ülke"},
    {"PKODU", "Posta Kodu"},
    {"EMAIL", "EPosta Adresi"},
    {"WWW", "Internet Sitesi"},
    {"NOTLAR", "Notlar"},
    {"KIMLIKDTARIHI", "Doğum Tarihi"},
    {"VERGID", "Vergi Dairesi"},
    {"VERGINO", "Vergi No"},
    {"TCKIMLIKNO", "TC Kimlik No"},
    {"KIMLIKSERI", "Kimlik Seri"},
    {"KIMLIKNO", "Kimlik No"},
    {"KIMLIKADI", "Kimlik Adı"},
    {"KIMLIKSOYADI", "Kimlik Soyadı"},
    {"KIMLIKBABAADI", "Baba Adı"},
    {"KIMLIKANAADI", "Anne Adı"},
    {"KIMLIKDYERI", "Doğum Yeri"},
    {"KIMLIKMEDENI", "Medeni Hali"},
    {"KIMLIKDINI", "Dini"},
    {"KIMLIKKANGURUBU", "Kan Gurubu"},
    {"KIMLIKIL", "Kimlik İli"},
    {"KIMLIKILCE", "Kimlik İlçesi"},
    {"KIMLIKMAHALLE", "Mahalle/Köy"},
    {"KIMLIKCILTNO", "CiltNo"},
    {"KIMLIKSIRANO", "SıraNo"},
    {"KIMLIKAILESIRANO", "Aile Sıra No"},
    {"KIMLIKVERILENYER", "Kimlik Verilen Yer"},
    {"KIMLIKVERILISNEDENI", "Kimlik Veriliş Nedeni"},
    {"KIMLIKKAYITNO", "Kimlik Kayıt No"},
    {"KIMLIKVERILISTARIHI", "Kimlik Veriliş Tarihi"},
    {"KIMLIKONCESISOYADI", "Önceki Soyadı"},
    {"ACILISBORC", "AÇILIŞ BORÇ"},
    {"ACILISALACAK", "AÇILIŞ ALACAK"},
    {"ACILISBAKIYE", "AÇILIŞ BAKİYESİ"},
    {"BORC", "BORÇ"},
    {"BAKIYE", "BAKİYE"},
    {"TOPLAMBORC", "TOPLAM BORÇ"},
    {"TOPLAMALACAK", "TOPLAM ALACAK"},
    {"TOPLAMBAKIYE", "TOPLAM BAKİYE"},
    {"CARITAKIP", "Cari Takip Yapılıyor mu?"},
    {"ADRESNO", "Etiket Adresi No"},
    {"YETKILI", "Yetkili Kişi"},
    {"TAMADRES", "Etiket Adresi"},
    {"FOTO", "Fotoğraf"},
    {"FATURAUNVANI", "Fatura Ünvanı"},
    {"ETIKETUNVANI", "Etiket Ünvanı"},
    {"FUNVANKODU", "FaturaUnvanKodu"},
    {"ADRESTEULKE", "AdresteÜlke?"},
    {"ADRESKIME", "ADRESUNVANI"},
    {"CARIDURUMU", "Cari Durumu"},
};

// Shared by ISLEM and CARIISLEM, so a change here shows in both cursors. ALACAK has no entry, so
// its label is not touched, while BORC has one to be shown with its Turkish letter.
const TCaptions kIslemCaptions = {
    {"ISNO", "İşlem No"},
    {"FISNO", "Fiş No"},
    {"BELGENO", "Belge No"},
    {"FATURANO", "Fatura No"},
    {"IRSALIYENO", "İrsaliye No"},
    {"CRKOD", "Cari Kodu"},
    {"CRUNVAN", "Cari Ünvanı"},
    {"CRGURUP", "Cari Gurubu"},
    {"CROZELKOD", "Cari ÖzelKodu"},
    {"CRFATURAUNVANI", "Cari FaturaÜnvanı"},
    {"CRVERGID", "Cari VergiDairesi"},
    {"CRVERGINO", "Cari VergiNo"},
    {"CRIL", "Cari İli"},
    {"CRULKE", "Cari Ülkesi"},
    {"CRADRES", "Cari Adresi"},
    {"CRPKODU", "Cari PostaKodu"},
    {"ISTUR", "İşlemTürü Kodu"},
    {"ISTURSTR", "İşlem Türü"},
    {"CARITURU", "CariTürKodu"},
    {"ACIKLAMA", "Açıklama"},
    {"ISKONTO", "İskonto%"},
    {"BORC", "BORÇ"},
    {"ODEMETURU", "ÖdemeTürüKodu"},
    {"ODEMETURUSTR", "Ödeme Türü"},
    {"POSKODU", "KrediKartı/Pos Kodu"},
    {"POSVADETARIHI", "POSVadeTarihi"},
    {"EKBELGEKODU", "EkBelgeKodu"},
    {"EKBELGESTR", "Ek Belgeler"},
    {"ODEMETARIHI", "Ödeme Tarihi"},
    {"ISTARIH", "Tarihi"},
    {"VADETARIHI", "Vade Tarihi"},
    {"SEVKTARIHI", "Sevk Tarihi"},
    {"IRSALIYETARIHI", "İrsaliye Tarihi"},
    {"FATURATARIHI", "Fatura Tarihi"},
    {"FATURASAATI", "Fatura Saati"},
    {"SEVKIYATTURU", "Sevkiyat Türü"},
    {"KAYITTARIHI", "Kayıt Tarihi"},
    {"KAYITTAMAM", "Kaydedildi mi?"},
    {"KILITLI", "Kilitli mi?"},
    {"NOTLAR", "Notlar"},
    {"PESINMI", "Peşin mi?"},
    {"CEKSENETKIME", "ÇekSenet Kime"},
    {"CEKCIRO1", "Çek Ciro Eden 1"},
    {"CEKCIRO2", "Çek Ciro Eden 2"},
    {"CEKBANKA", "Çek Banka"},
    {"CEKBANKAILI", "Çek Banka İli"},
    {"CEKSUBE", "Çek Şube"},
    {"CEKHESAPNO", "Çek HesapNo"},
    {"SENETBORCLU", "Senet Borçlu"},
    {"SENETBORCLUADR", "Senet Borçlu Adresi"},
    {"SENETKEFIL", "Senet Kefil"},
    {"SENETKEFILADR", "Senet Kefil Adresi"},
    {"SENETMAHKEME", "Senet Mahkeme"},
    {"DURUMKODU", "Durum Kodu"},
    {"DURUMSTR", "Durumu"},
    {"BAGLIISLEMKODU", "BağlıİşlemKodu"},
    {"ODEMEISLEMTARIHI", "Ödeme Tarihi"},
    {"ODEMETUTARI", "ÖdemeTutarı"},
    {"FATURAARATOPLAM", "Fatura Ara Toplamı"},
    {"FATURAISKONTOTUTARI", "Fatura İskonto Tutarı"},
    {"FATURANETTOPLAM", "Fatura Net Toplam"},
    {"FATURAKDVTUTARI", "Fatura KDV Tutarı"},
    {"FATURAGENELTOPLAM", "Fatura Genel Toplam"},
    {"UYARI", "Vadesinde Uyarı?"},
};

// Applied to DETAY only. KOPYADETAY gets its own handler at the end of AttachFieldCaptions, and
// that one sets no captions.
const TCaptions kDetayCaptions = {
    {"DTNO", "No"},           {"ISNO", "İşlem No"},        {"STKOD", "Kodu"},           {"STOZELKOD", "ÖzelKod"},
    {"STADI", "Adı"},         {"STGURUP", "Gurubu"},       {"STBARKOD", "Barkodu"},     {"DTBIRIM", "Birimi"},
    {"DTFIYAT", "Fiyatı"},    {"DTKDV", "Kdv Oranı"},      {"DTKDVDAHIL", "KDV Dahil mi?"},
    {"DTISK", "İskonto Oranı"}, {"DTMIKTAR", "Miktarı"},   {"DTOZELBILGI", "Özel Bilgi"},
    {"DTACIKLAMA", "Açıklama"},
};

const TCaptions kTaksitCaptions = {
    {"KAYITNO", "Kayıt No"},          {"ISLEMNO", "İşlem No"},         {"TARIHI", "Tarihi"},
    {"TAKSITNO", "Taksit No"},        {"TUTARI", "Tutarı"},            {"ODENDIMI", "Ödendi mi?"},
    {"ACIKLAMA", "Açıklama"},         {"ODEMEISLEMNO", "Ödeme İşlem No"}, {"ODEMETARIHI", "Ödeme Tarihi"},
    {"ODEMETUTARI", "Ödeme Tutarı"}, {"CRKOD", "Cari Kodu"},          {"CRUNVAN", "Cari Ünvanı"},
};

const TCaptions kButceCaptions = {
    {"KAYITNO", "Kayıt No"},   {"FISNO", "Fiş No"},        {"TARIH", "Tarihi"},
    {"ISTUR", "TürKodu"},      {"ISTURSTR", "İşlemTürü"},  {"KAYITTARIHI", "KayıtTarihiveSaati"},
    {"KILITLI", "Kilitli mi?"}, {"GURUBU", "Gurubu"},      {"GELIR", "Gelir"},
    {"GIDER", "Gider"},        {"ACIKLAMA", "Açıklama"},   {"NOTLAR", "Notlar"},
    {"ODEMETURU", "ÖdemeTürüKodu"}, {"ODEMETURUSTR", "ÖdemeTürü"}, {"POSKODU", "POS Kodu"},
    {"POSVADETARIHI", "PosVadeTarihi"},
};

// The price fields STFIYATALIS and STFIYATSATIS get captions here but no display format, since the
// number of decimals is not fixed and is set through ApplyParaDecimals.
const TCaptions kStokCaptions = {
    {"STKOD", "Kodu"},
    {"STOZELKOD", "Özel Kod"},
    {"STADI", "Ürün/Hizmet Adı"},
    {"STGURUP", "Gurubu"},
    {"STBARKOD", "Barkodu"},
    {"STBARKODTURU", "BarkodTürü"},
    {"STACIKLAMA", "Açıklama"},
    {"STBIRIM", "Birimi"},
    {"STMARKA", "Markası"},
    {"STMODEL", "Modeli"},
    {"STFIYATALIS", "Alış Fiyatı"},
    {"STFIYATSATIS", "Satış Fiyatı"},
    {"STKDV", "KDV %"},
    {"STKDVDAHIL", "KDV Dahilmi?"},
    {"STFOTO", "Resim"},
    {"STDEPO", "Depo"},
    {"STRAF", "Raf"},
    {"STYER", "Yer"},
    {"STALISISKVAR", "Alışlarda İskonto"},
    {"STSATISISKVAR", "Satışlarda İskonto"},
    {"STALISISK", "Alış İsk%"},
    {"STSATISISK", "Satış İsk%"},
};

// CKESIMTARIHI and CODEMETARIHI are calculated fields the module adds to KKART, not stored
// columns. They are found by name like the others, provided their field components exist when the
// table opens.
const TCaptions kKkartCaptions = {
    {"NO", "Kod"},
    {"KARTTURU", "Kart Türü"},
    {"KARTNO", "Kart No"},
    {"HKESIMGUNU", "Hesap Kesim Günü"},
    {"BANKA", "Banka"},
    {"KARTTAKIISIM", "Karttaki İsim"},
    {"LIMIT", "Kart Limiti"},
    {"SONYIL", "Son Yıl"},
    {"SONAY", "Son Ay"},
    {"ODEMEGUNU", "Ödeme Günü"},
    {"SONRAKIAY", "Sonraki Ayda mı Ödenecek?"},
    {"CKESIMTARIHI", "Hesap Kesim Tarihi"},
    {"CODEMETARIHI", "Son Ödeme Tarihi"},
};

// Labels, then display formats, given to the fields the cursor has when it opens.
void ApplyOnOpen(tavrix::TTavrixTable& table, TCaptions captions, TCaptions formats = {}) {
  // The handler runs long after this call has returned, so it owns its lists: both are taken by
  // value and moved into the closure. That is why AttachFieldCaptions may pass local or temporary
  // lists. The assignment replaces any handler AfterOpen already held; code that wants to add to
  // it must save the old handler and call it, as is done for USER.
  table.AfterOpen = [captions = std::move(captions), formats = std::move(formats)](tavrix::TDataSet& dataset) {
    for (const auto& [name, caption] : captions) {
      // The test lets a list name more fields than a cursor has. The conversion is needed because
      // the module's texts are Windows-1254: the "ı" of "Adı" is two bytes in UTF-8 and one byte
      // in Windows-1254, so unconverted text would show wrong characters.
      if (tavrix::TField* field = dataset.FindField(name)) field->SetDisplayLabel(tavrix::Utf8ToWin1254(caption));
    }
    // Formats are passed on without conversion, so they must stay plain ASCII, which reads the
    // same in both encodings.
    for (const auto& [name, format] : formats) {
      tavrix::TField* field = dataset.FindField(name);
      // The display format is set through the numeric or the date class, so the field's real type
      // decides which call is made. A dynamic_cast of a null pointer gives null, so a missing
      // field, like a field of neither type, falls through both tests and is left alone.
      if (auto* number = dynamic_cast<tavrix::TNumericField*>(field)) number->SetDisplayFormat(format);
      if (auto* date = dynamic_cast<tavrix::TDateTimeField*>(field)) date->SetDisplayFormat(format);
    }
  };
}

}  // namespace

// Only installs handlers; no label changes until a table next opens, and a table that is already
// open keeps its labels until it is reopened. Two cursors over the same kind of rows, such as CARI
// and CARIARA, each need their own call because the labels sit on the field components of one
// dataset. Since each assignment overwrites AfterOpen, any other code that extends these events
// has to run after this method.
void TDm1::AttachFieldCaptions() {
  // Must come before the wrapper below, which captures this handler; in the reverse order the
  // plain caption handler would replace the wrapper and PASS would stay visible.
  ApplyOnOpen(USER, kUserCaptions);
  // The stored password (a hash) is no column for grids.
  USER.AfterOpen = [captions = USER.AfterOpen](tavrix::TDataSet& dataset) {
    // The capture copied the caption handler before the new one was assigned, so this calls the
    // earlier handler and not itself.
    captions(dataset);
    // Hiding changes only the field's visibility; the field stays in the dataset and can still be
    // found by name.
    if (tavrix::TField* pass = dataset.FindField("PASS")) pass->SetVisible(false);
  };
  ApplyOnOpen(RAPOR, kRaporCaptions);
  // TARIH is left out on purpose of the format: these entries are for the six rates, which need
  // four decimals.
  const TCaptions rate_formats = {{"DALIS", "0.0000"}, {"DSATIS", "0.0000"}, {"EALIS", "0.0000"},
                                  {"ESATIS", "0.0000"}, {"PALIS", "0.0000"}, {"PSATIS", "0.0000"}};
  // The list is copied into the handler, so the same local can serve DOVIZBUGUN next.
  ApplyOnOpen(DOVIZ, kDovizCaptions, rate_formats);
  ApplyOnOpen(DOVIZBUGUN, kDovizCaptions, rate_formats);
  ApplyOnOpen(CARI, kCariCaptions);
  ApplyOnOpen(CARIARA, kCariCaptions);
  // A copy, because the shared list is const and CARI and CARIARA use it unchanged.
  TCaptions telefon = kCariCaptions;
  // Index 1 is the OZELKOD entry. The position is fixed here, so an entry inserted before it in
  // kCariCaptions would make this line relabel the wrong field; with one more entry at the front,
  // index 1 would be KOD.
  telefon[1].second = "ÖzelKod";
  ApplyOnOpen(TELEFON, telefon);
  ApplyOnOpen(ISLEM, kIslemCaptions);
  ApplyOnOpen(CARIISLEM, kIslemCaptions);
  ApplyOnOpen(DETAY, kDetayCaptions);
  ApplyOnOpen(TAKSIT, kTaksitCaptions);
  ApplyOnOpen(BUTCE, kButceCaptions);
  // The empty caption list leaves GUNLUK's labels alone; only the date format is set.
  ApplyOnOpen(GUNLUK, {}, {{"TARIH", "dd mmmm yyyy ddd"}});
  ApplyOnOpen(STOK, kStokCaptions);
  ApplyOnOpen(KKART, kKkartCaptions);
  // The small lookup tables share the field name ADI but need a different caption each, so their
  // one-entry lists are written in place.
  ApplyOnOpen(VILAYET, {{"ADI", "İl-İlçe Adı"}});
  ApplyOnOpen(ULKE, {{"ADI", "Ülke Adı"}});
  ApplyOnOpen(TGURUP, {{"ADI", "Kategori Adı"}});
  ApplyOnOpen(BGURUP, {{"ADI", "Bütçe Gurubu"}});
  ApplyOnOpen(BANKA, {{"ADI", "Banka Adı"}});
  ApplyOnOpen(BIRIM, {{"ADI", "Birim Adı"}});
  ApplyOnOpen(SGURUP, {{"ADI", "Ürün Gurubu"}});
  // The copy keeps the discount amount as a plain number, shown as money like DETAY's.
  KOPYADETAY.AfterOpen = [](tavrix::TDataSet& dataset) {
    // The cast gives null both when the field is absent and when it is not a float field, and in
    // either case nothing is changed.
    if (auto* amount = dynamic_cast<tavrix::TFloatField*>(dataset.FindField("DTISKONTOTUTARI")))
      amount->SetCurrency(true);
  };
}

}  // namespace pirlev

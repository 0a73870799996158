// The named data sources report templates read, with the names they know each field by.
#include <map>
#include <set>
#include <utility>

#include "app/core/memory_tables.h"
#include "app/core/period_tables.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

using TAliases = std::vector<std::pair<const char*, const char*>>;  // field, alias (UTF-8)

// `names` in order, each under its alias in `aliases` or its own name.
std::vector<TPipelineField> Aliased(const std::vector<std::string>& names, const TAliases& aliases) {
  // Looked up by field name, so the order of the aliases doesn't matter and the result follows
  // `names`. An alias whose field isn't in `names` is dropped without an error, so a misspelt
  // field name shows up only as a missing alias.
  std::map<std::string, std::string> renamed;
  for (const auto& [field, alias] : aliases) renamed[field] = tavrix::Utf8ToWin1254(alias);
  std::vector<TPipelineField> fields;
  for (const std::string& name : names) {
    const auto found = renamed.find(name);
    fields.push_back({name, found == renamed.end() ? name : found->second});
  }
  return fields;
}

// Fields listed with their aliases ("" for the field's own name).
std::vector<TPipelineField> Listed(const TAliases& list) {
  std::vector<TPipelineField> fields;
  // An empty alias is recognised by its first character being the terminator: {"TARIH", ""} gives
  // the field TARIH under the name TARIH.
  for (const auto& [field, alias] : list) fields.push_back({field, tavrix::Utf8ToWin1254(*alias ? alias : field)});
  return fields;
}

// The field names `define` gives a table, less `left_out`.
std::vector<std::string> TableFields(void (*define)(tavrix::TTavrixTable&), const std::set<std::string>& left_out = {}) {
  // Names are read from the table's own definition, so a field added there reaches the reports
  // under its own name unless it is listed in `left_out`.
  std::vector<std::string> names;
  for (const TFieldSpec& spec : FieldSpecsOf(define))
    if (!left_out.count(spec.Name)) names.push_back(spec.Name);
  return names;
}

// Shared by ppSTOKMEM and ppStok, each of which extends a copy; a change here alters both.
// MakePipelines reads this list, so ReportPipelines must not be called before static
// initialisation has built it.
const TAliases kStokMemFields = {
    {"STKOD", "KODU"},          {"STOZELKOD", "OZELKOD"},      {"STADI", "ADI"},           {"STGURUP", "GURUBU"},
    {"STBARKOD", "BARKODU"},    {"STBARKODTURU", "BARKODTURU"}, {"STACIKLAMA", "ACIKLAMA"}, {"STBIRIM", "BIRIMI"},
    {"STMARKA", "MARKA"},       {"STMODEL", "MODEL"},          {"STFIYATALIS", "ALISFIYATI"},
    {"STFIYATSATIS", "SATISFIYATI"}, {"STKDV", "KDVORANI"},    {"STKDVDAHIL", "KDVDAHILMI"}, {"STDEPO", "DEPO"},
    {"STRAF", "RAF"},           {"STYER", "YER"}};

// Builds the pipelines in a fixed order. Field lists come from two sources: Listed spells out each
// field, so a new table column stays out until it is added here, while Aliased over TableFields
// follows the table definition. Templates refer to fields by alias, so renaming one breaks the
// templates that use it.
std::vector<TReportPipeline> MakePipelines() {
  std::vector<TReportPipeline> all;
  // The field list is left empty here, as it is for ppDQuery, ppDurum and ppGelirGider.
  all.push_back({"ppRapor", "RAPOR", "RAPOR", {}});
  all.push_back({"ppPirlev", "RANDEVULAR", "PIRLEV",
                 Listed({{"ID", "Kod"}, {"Start", "Başlangıç"}, {"Finish", "Bitiş"}, {"Caption", "Konu/Kişi"},
                         {"Location", "Yer"}, {"Message", "Açıklama"}, {"Tamgun", "TamGün"}, {"Duration", "Süre"},
                         {"Tarih", ""}, {"ResourceID", "RID"}, {"LabelColor", "Renk"}, {"Options", ""}, {"Type", ""},
                         {"State", ""}, {"ReminderDate", ""}, {"ReminderMinutes", ""}, {"ParentID", ""},
                         {"ActualStart", ""}, {"ActualFinish", ""}, {"RecurrenceIndex", ""}, {"RecurrenceInfo", ""}})});
  all.push_back({"ppGunluk", "GUNLUK", "GUNLUK", Listed({{"TARIH", ""}, {"DATA", ""}})});
  all.push_back({"ppGorev", "GOREVLER", "GOREV",
                 Listed({{"GOREVKODU", "GörevKodu"}, {"KAYITTARIHI", "KayıtTarihi"}, {"ACIKLAMA", "Açıklama"},
                         {"SONGUN", "SonGün"}, {"PERCENT", "Yapılan(%)"}, {"BITTI", "Bitti mi?"},
                         {"NOTLAR", "Notlar"}})});
  all.push_back({"ppAyar", "KULLANICI", "AYAR",
                 Listed({{"UNVAN", ""}, {"ADRES", ""}, {"TEL1", ""}, {"TEL2", ""}, {"CEPTEL", ""}, {"FAX", ""},
                         {"ILI", ""}, {"ULKE", ""}, {"PKODU", ""}, {"EMAIL", ""}, {"WWW", ""}, {"VERGID", ""},
                         {"VERGINO", ""}, {"PARASTR", ""}, {"KURUSSTR", ""}, {"PARALONGSTR", "PARAADI"},
                         {"KURUSLONGSTR", "KURUSADI"}, {"PARASEMBOL", ""}})});
  // The 17 shared product fields plus KACTANE, which keeps its own name.
  TAliases label = kStokMemFields;
  label.push_back({"KACTANE", ""});
  all.push_back({"ppSTOKMEM", "URUNETIKETI", "", Listed(label)});
  const std::vector<std::string> taksit = TableFields(DefineTaksitTable);
  // Takes the first twelve fields by position. DefineTaksitTable must define at least that many,
  // and a field inserted among them pushes the twelfth out of the reports.
  all.push_back({"ppTaksit", "TAKSITLER", "TAKSIT",
                 Aliased({taksit.begin(), taksit.begin() + 12}, {{"CRKOD", "CARIKODU"}, {"CRUNVAN", "CARIUNVANI"}})});
  // The closing `true` sets the member after the field list, which the other pipelines leave at
  // its default.
  all.push_back({"ppRaporPar", "RAPORPARAMETRELERI", "RAPORPAR",
                 Aliased(TableFields(DefineRaporParTable), {{"SUZGECVARMI", "RAPORSUZGECIVARMI"},
                                                             {"SUZGECSTR", "SUZGECACIKLAMASI"},
                                                             {"TAKSATISNOTLARI", "TAKSITLISATISNOTLAR"}}),
                 true});
  // Offers each field of the table except VADE; those without an alias below keep their own names.
  all.push_back({"ppKISI", "KISIKAYDI", "CARI",
                 Aliased(TableFields(DefineCariTable, {"VADE"}),
                         {{"KOD", "KODU"}, {"UNVAN", "UNVANI"}, {"GURUBU", "KATEGORI"}, {"WWW", "INTERNETADRESI"},
                          {"EMAIL", "EPOSTAADRESI"}, {"ADRES1", "EVADRESI"}, {"ADRES2", "CARIADRESI"},
                          {"VERGID", "VERGIDAIRESI"}, {"ADRESTEULKE", "ADRESTEULKEVARMI"},
                          {"KIMLIKDTARIHI", "DOGUMTARIHI"}, {"KIMLIKDYERI", "DOGUMYERI"},
                          {"KIMLIKMEDENI", "MEDENIHALI"}, {"CARITAKIP", "CARITAKIPVARMI"},
                          {"ADRESNO", "ETIKETADRESNO"}, {"TAMADRES", "ETIKETADRESI"}})});
  // Some aliases reuse another field's name: ODEMETURU in a template means the field ODEMETURUSTR,
  // while the field ODEMETURU is reached as ODEMETURUKODU. GURUBU is left out of the table's list
  // because it is appended afterwards under its alias; otherwise it would appear twice. That
  // append works on all.back(), so no other pipeline may be pushed in between.
  all.push_back({"ppIslem", "CARIISLEM", "ISLEM",
                 Aliased(TableFields(DefineKopyaIslemTable, {"KULLANICI", "KAYITTAMAM", "KILITLI", "UYARI", "GURUBU",
                                                             "BUTCETURU", "PARAM2", "PARAM4", "PARAM5"}),
                         {{"ISNO", "ISLEMNO"}, {"CRKOD", "CARIKODU"}, {"CRUNVAN", "CARIUNVANI"},
                          {"CRGURUP", "CARIGURUBU"}, {"CROZELKOD", "CARIOZELKOD"},
                          {"CRFATURAUNVANI", "CARIFATURAUNVANI"}, {"CRVERGID", "CARIVERGIDAIRESI"},
                          {"CRVERGINO", "CARIVERGINO"}, {"CRIL", "CARIILI"}, {"CRULKE", "CARIULKE"},
                          {"CRADRES", "CARIADRES"}, {"CRPKODU", "CARIPOSTAKODU"}, {"ISTUR", "ISLEMTURUKODU"},
                          {"ISTURSTR", "ISLEMTURU"}, {"ODEMETURU", "ODEMETURUKODU"}, {"ODEMETURUSTR", "ODEMETURU"},
                          {"EKBELGESTR", "EKBELGELER"}, {"ISTARIH", "TARIHI"}, {"DURUMSTR", "DURUMU"}})});
  // Templates know the transaction group as ISLEMGURUBU; it is GURUBU's value.
  all.back().Fields.push_back({"GURUBU", "ISLEMGURUBU"});
  // Aliases differ from the neighbouring pipelines in places: STADI is URUNADI here but ADI in the
  // product pipelines, and ISTUR and ISTURSTR keep their own names although ppIslem renames both.
  all.push_back({"ppDETAY", "FATURADETAYLARI", "DETAY",
                 Listed({{"DTNO", "NO"}, {"ISNO", "ISLEMNO"}, {"STKOD", "KODU"}, {"STOZELKOD", "OZELKOD"},
                         {"STADI", "URUNADI"}, {"STGURUP", "GURUBU"}, {"STBARKOD", "BARKODU"}, {"DTBIRIM", "BIRIMI"},
                         {"DTFIYAT", "FIYATI"}, {"DTKDV", "KDVORANI"}, {"DTKDVDAHIL", "KDVDAHILMI"},
                         {"DTISK", "ISKONTOORANI"}, {"DTMIKTAR", "MIKTARI"}, {"DTFIYATKDVHARIC", "KDVHARICBIRIMFIYATI"},
                         {"DTARATOPLAM", "ARATOPLAM"}, {"DTISKONTOTUTARI", "ISKONTOTUTARI"},
                         {"DTNETTOPLAM", "NETTOPLAM"}, {"DTKDVTUTARI", "KDVTUTARI"}, {"DTGENELTOPLAM", "GENELTOPLAM"},
                         {"DTOZELBILGI", "OZELBILGI"}, {"DTACIKLAMA", "ACIKLAMA"}, {"ISTUR", ""}, {"ISTURSTR", ""},
                         {"ISTARIH", ""}})});
  // Follows ppIslem for kinds and payment types: ISLEMTURU and ODEMETURU are the names of the STR
  // fields, and the plain fields carry the KODU endings.
  all.push_back({"ppButce", "BUTCEKAYDI", "BUTCE",
                 Listed({{"KAYITNO", ""}, {"FISNO", ""}, {"TARIH", "TARIHI"}, {"ISTUR", "ISLEMTURUKODU"},
                         {"ISTURSTR", "ISLEMTURU"}, {"GURUBU", ""}, {"GELIR", ""}, {"GIDER", ""}, {"ACIKLAMA", ""},
                         {"NOTLAR", ""}, {"ODEMETURU", "ODEMETURUKODU"}, {"ODEMETURUSTR", "ODEMETURU"},
                         {"POSKODU", ""}, {"POSVADETARIHI", ""}})});
  all.push_back({"ppDQuery", "BUTCEANALIZ", "DQUERY", {}});
  // Copied because the shared list is constant and ppSTOKMEM must not receive these extras. With
  // the five fields added below, ppStok has 22.
  TAliases stok = kStokMemFields;
  for (const auto& extra : TAliases{{"STFOTO", "FOTO"},
                                    {"STALISISKVAR", "ALISLARDAISKONTOVARMI"},
                                    {"STSATISISKVAR", "SATISLARDAISKONTOVARMI"},
                                    {"STALISISK", ""},
                                    {"STSATISISK", ""}})
    stok.push_back(extra);
  all.push_back({"ppStok", "URUNKAYDI", "STOK", Listed(stok)});
  all.push_back({"ppDurum", "DURUM", "", {}});
  all.push_back({"ppGelirGider", "GELIRGIDER", "", {}});
  return all;
}

}  // namespace

// Built on the first call and unchanged afterwards, so references and pointers into the list stay
// valid while the program runs.
const std::vector<TReportPipeline>& ReportPipelines() {
  static const std::vector<TReportPipeline> pipelines = MakePipelines();
  return pipelines;
}

// The comparison is exact, including case, unlike the function names in CallReportFunction.
// Returns null for an unknown name, so callers must test the result; the pointer belongs to the
// list and must not be deleted.
const TReportPipeline* FindReportPipeline(const std::string& user_name) {
  for (const TReportPipeline& pipeline : ReportPipelines())
    if (user_name == pipeline.UserName) return &pipeline;
  return nullptr;
}

}  // namespace pirlev

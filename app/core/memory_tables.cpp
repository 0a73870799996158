/*
 * Defines the layouts of the working tables: copies of transactions, detail lines and instalments,
 * a key list and the report parameters. The copies take their field types and sizes from the
 * period tables' own definitions, so a change there carries over by itself. The link between them
 * is FieldSpecsOf, which turns a define function into a list of fields.
 */
#include "app/core/memory_tables.h"

#include <algorithm>
#include <stdexcept>

#include "app/core/period_tables.h"
#include "app/core/table_layout_builder.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

using namespace layout;

// Adds `names` with the type and size they have in `source`.
void CopyFields(TLayoutBuilder& b, const std::vector<TFieldSpec>& source, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const auto found =
        std::find_if(source.begin(), source.end(), [&](const TFieldSpec& spec) { return spec.Name == name; });
    // A name missing from the source stops the definition at once, instead of giving a copy that
    // lacks a column the SQL later names.
    if (found == source.end()) throw std::logic_error("no field " + name);
    b.Field(name, found->Type, found->Size);
  }
}

// The order here is the column order of the copy. Each name must exist in the ISLEM definition, so
// a field renamed there has to be renamed here too.
const std::vector<std::string>& KopyaIslemNames() {
  static const std::vector<std::string> names = {
      "ISNO",          "FISNO",        "BELGENO",        "FATURANO",         "IRSALIYENO",       "CRKOD",
      "CRUNVAN",       "CRGURUP",      "CROZELKOD",      "CRFATURAUNVANI",   "CRVERGID",         "CRVERGINO",
      "CRIL",          "CRULKE",       "CRADRES",        "CRPKODU",          "ISTUR",            "ISTURSTR",
      "CARITURU",      "ACIKLAMA",     "ISKONTO",        "BORC",             "ALACAK",           "ODEMETURU",
      "DURUMKODU",     "DURUMSTR",     "ODEMETURUSTR",   "POSKODU",          "POSVADETARIHI",    "EKBELGEKODU",
      "EKBELGESTR",    "ODEMETARIHI",  "ISTARIH",        "VADETARIHI",       "FATURATARIHI",     "FATURASAATI",
      "SEVKTARIHI",    "IRSALIYETARIHI", "SEVKIYATTURU", "KAYITTARIHI",      "KULLANICI",        "KAYITTAMAM",
      "KILITLI",       "NOTLAR",       "PESINMI",        "CEKSENETKIME",     "CEKCIRO1",         "CEKCIRO2",
      "CEKBANKA",      "CEKSUBE",      "CEKBANKAILI",    "CEKHESAPNO",       "SENETBORCLU",      "SENETBORCLUADR",
      "SENETKEFIL",    "SENETKEFILADR", "SENETMAHKEME",  "BAGLIISLEMKODU",   "ODEMEISLEMTARIHI", "ODEMETUTARI",
      "FATURAARATOPLAM", "FATURAISKONTOTUTARI", "FATURANETTOPLAM", "FATURAKDVTUTARI", "FATURAGENELTOPLAM", "GURUBU",
      "UYARI",         "BUTCETURU",    "PARAM2",         "PARAM4",           "PARAM5"};
  return names;
}

}  // namespace

std::vector<TFieldSpec> FieldSpecsOf(void (*define)(tavrix::TTavrixTable&)) {
  // The table is a scratch object that is only defined so that its fields can be read; it is gone
  // on return, while the specs stay with the caller.
  tavrix::TTavrixTable table;
  define(table);
  std::vector<TFieldSpec> specs;
  const tavrix::TTavrixFieldDefs& fields = table.TableFieldDefs();
  for (int i = 0; i < fields.Count(); ++i) specs.push_back({fields[i].Name(), fields[i].DataType(), fields[i].Size()});
  return specs;
}

void DefineKeyTabloTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  b.Field("KEYFLD", kInteger);
  b.Field("KACTANE", kInteger);
  b.Index("", "KEYFLD", kPrimary);
  b.ApplyTo(table);
}

void DefineKopyaIslemTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  // Only the listed fields are copied and no index is added, not even on ISNO.
  CopyFields(b, FieldSpecsOf(DefineIslemTable), KopyaIslemNames());
  b.ApplyTo(table);
}

void DefineKopyaDetayTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  // All detail fields are taken as they are except DTISKONTOTUTARI, which becomes a float in the
  // copy whatever its type in the source.
  for (const TFieldSpec& spec : FieldSpecsOf(DefineDetayTable))
    b.Field(spec.Name, spec.Name == "DTISKONTOTUTARI" ? kFloat : spec.Type, spec.Size);
  b.ApplyTo(table);
}

void DefineKopyaTaksitTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  for (const TFieldSpec& spec : FieldSpecsOf(DefineTaksitTable)) b.Field(spec.Name, spec.Type, spec.Size);
  b.ApplyTo(table);
}

void DefineRaporParTable(tavrix::TTavrixTable& table) {
  TLayoutBuilder b;
  b.Text("SUZGECVARMI", 20);
  b.Text("SUZGECSTR", 255);
  b.Text("BASLIK", 200);
  b.Text("ALTBASLIK", 200);
  for (const char* name : {"DEVIRBORC", "DEVIRALACAK", "DEVIRBAKIYE"}) b.Field(name, kMoney);
  // The five rates, five bases and five amounts are numbered alike, so KDVORANI2, KDVMATRAHI2 and
  // KDVTUTARI2 belong together.
  for (int i = 1; i <= 5; ++i) b.Field("KDVORANI" + std::to_string(i), kFloat);
  for (int i = 1; i <= 5; ++i) b.Field("KDVMATRAHI" + std::to_string(i), kMoney);
  for (int i = 1; i <= 5; ++i) b.Field("KDVTUTARI" + std::to_string(i), kMoney);
  b.Field("DONEM", kInteger);
  b.Field("TAKSATISNOTLARI", kMemo);
  b.Field("ILKTARIH", kTimestamp);
  b.Field("SONTARIH", kTimestamp);
  b.ApplyTo(table);
}

// A negative count becomes 0, so a loop over the copies prints nothing: -3 gives 0 and 4 stays 4.
int LabelCopies(int32_t kactane) { return std::max<int32_t>(kactane, 0); }

}  // namespace pirlev

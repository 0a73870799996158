// The session's memory tables made from their definitions, and the report pipelines' names.
#include "app/core/memory_tables.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "app/core/data_module.h"
#include "app/core/scripted_messages.h"
#include "app/core/table_layouts.h"
#include "engine/dataset/base/field_classes.h"
#include "engine/dataset/dataset_library.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

// The dataset library must be running for as long as the module exists, so it starts before TDm1
// is made and stops after TDm1 is gone.
struct ModuleMemoryTablesTest : ::testing::Test {
  ModuleMemoryTablesTest() {
    tavrix::StartTavrixDatasets();
    dm = std::make_unique<TDm1>();
  }
  ~ModuleMemoryTablesTest() override {
    // Destroyed by hand, since the member itself would go only after this body, when the library
    // has already stopped.
    dm.reset();
    tavrix::StopTavrixDatasets();
  }
  TScriptedMessageService script;
  // Declared after script, so the scope ends before the service it refers to.
  TMessageServiceScope scope{script};
  std::unique_ptr<TDm1> dm;
};

TEST_F(ModuleMemoryTablesTest, EachIsMadeInTheSessionWithItsFields) {
  // For each table one field is checked for its type; the field count catches a column lost or
  // added in the definition.
  struct TCase {
    tavrix::TTavrixTable* Table;
    int Fields;
    const char* Field;
    tavrix::TFieldType Type;
  } cases[] = {{&dm->KEYTABLO, 2, "KACTANE", tavrix::TFieldType::ftInteger},
               {&dm->KOPYAISLEM, 71, "ISNO", tavrix::TFieldType::ftAutoInc},
               {&dm->KOPYADETAY, 21, "DTISKONTOTUTARI", tavrix::TFieldType::ftFloat},
               {&dm->KOPYATAKSIT, 13, "TUTARI", tavrix::TFieldType::ftCurrency},
               {&dm->RAPORPAR, 26, "TAKSATISNOTLARI", tavrix::TFieldType::ftMemo}};
  for (const TCase& c : cases) {
    ASSERT_TRUE(dm->OpenMemTable(*c.Table, true, false)) << c.Table->TableName();
    EXPECT_EQ(c.Table->Fields().Count(), c.Fields) << c.Table->TableName();
    EXPECT_EQ(c.Table->FieldByName(c.Field).DataType(), c.Type) << c.Table->TableName();
    EXPECT_EQ(c.Table->RecordCount(), 0);
  }
  // The copy keeps DETAY's money columns but its discount amount, and ISLEM's field order.
  EXPECT_EQ(dm->KOPYADETAY.FieldByName("DTNETTOPLAM").DataType(), tavrix::TFieldType::ftCurrency);
  // The FLOAT discount amount is shown as money all the same.
  auto& discount = dynamic_cast<tavrix::TFloatField&>(dm->KOPYADETAY.FieldByName("DTISKONTOTUTARI"));
  EXPECT_TRUE(discount.Currency());
  // Fields are counted from 0, so this is the 35th.
  EXPECT_EQ(dm->KOPYAISLEM.Fields()[34].FieldName(), "FATURATARIHI");
  EXPECT_EQ(dm->KOPYAISLEM.FieldByName("CRUNVAN").Size(), 30);
  // One row per key: a key picked twice is refused.
  dm->KEYTABLO.Append();
  dm->KEYTABLO.FieldByName("KEYFLD").SetAsInteger(7);
  dm->KEYTABLO.Post();
  dm->KEYTABLO.Append();
  dm->KEYTABLO.FieldByName("KEYFLD").SetAsInteger(7);
  // The key 7 is already stored, so the table refuses the second row at Post.
  EXPECT_ANY_THROW(dm->KEYTABLO.Post());
  // The refused row is still being edited and is dropped before the table is cleared.
  dm->KEYTABLO.Cancel();
  EXPECT_TRUE(dm->ClearTable(dm->KEYTABLO));
  EXPECT_TRUE(script.Messages().empty());
  // At the end every one of them goes.
  dm->DropMemTables();
  for (const TCase& c : cases) EXPECT_FALSE(c.Table->Exists()) << c.Table->TableName();
  // A second drop finds no tables and must pass without an error.
  dm->DropMemTables();
}

TEST_F(ModuleMemoryTablesTest, EachPipelineReadsItsDataSetOfTheModule) {
  for (const TReportPipeline& pipeline : ReportPipelines()) {
    tavrix::TDataSet* data_set = dm->PipelineDataSet(pipeline);
    const std::string name = pipeline.DataSet;
    // A pipeline may name no data set; the module then returns null for it.
    if (name.empty()) {
      EXPECT_EQ(data_set, nullptr) << pipeline.Name;
      continue;
    }
    // DQUERY is compared by address, ahead of the cast to a table that the remaining pipelines go
    // through.
    if (name == "DQUERY") {
      EXPECT_EQ(data_set, &dm->DQUERY) << pipeline.Name;
      continue;
    }
    auto* table = dynamic_cast<tavrix::TTavrixTable*>(data_set);
    ASSERT_NE(table, nullptr) << pipeline.Name;
    EXPECT_EQ(table->TableName(), name) << pipeline.Name;
    // Among the pipelines that read a table, RAPORPAR's alone is limited to the current row.
    EXPECT_EQ(pipeline.CurrentRowOnly, name == "RAPORPAR") << pipeline.Name;
  }
  // A pipeline's user name can differ from its table: CARIISLEM reads ISLEM and KISIKAYDI reads
  // CARI.
  EXPECT_EQ(dm->PipelineDataSet(*FindReportPipeline("CARIISLEM")), &dm->ISLEM);
  EXPECT_EQ(dm->PipelineDataSet(*FindReportPipeline("KISIKAYDI")), &dm->CARI);
}

TEST(ReportPipelinesTest, TemplatesFindTheirFieldsUnderTheirAliases) {
  std::set<std::string> user_names;
  // Insert reports false for a name already seen, and a repeated user name would make the search
  // by name ambiguous.
  for (const TReportPipeline& pipeline : ReportPipelines()) EXPECT_TRUE(user_names.insert(pipeline.UserName).second);
  EXPECT_EQ(ReportPipelines().size(), 16u);
  struct TCase {
    const char* UserName;
    size_t Fields;
    const char* Field;
    const char* Alias;  // UTF-8
  } cases[] = {{"KISIKAYDI", 65, "KOD", "KODU"},
               {"CARIISLEM", 63, "ISTARIH", "TARIHI"},
               {"CARIISLEM", 63, "GURUBU", "ISLEMGURUBU"},  // the transaction group
               {"TAKSITLER", 12, "CRUNVAN", "CARIUNVANI"},
               {"RAPORPARAMETRELERI", 26, "SUZGECSTR", "SUZGECACIKLAMASI"},
               {"RANDEVULAR", 21, "Start", "Başlangıç"},   {"GOREVLER", 7, "PERCENT", "Yapılan(%)"},
               {"URUNETIKETI", 18, "KACTANE", "KACTANE"},  {"URUNKAYDI", 22, "STFOTO", "FOTO"},
               {"FATURADETAYLARI", 24, "DTNO", "NO"},      {"BUTCEKAYDI", 14, "TARIH", "TARIHI"}};
  // Templates know a field by its alias, so GURUBU has to appear as ISLEMGURUBU. Aliases are
  // stored in Windows-1254 and converted before they are compared with the UTF-8 text here.
  for (const TCase& c : cases) {
    const TReportPipeline* pipeline = FindReportPipeline(c.UserName);
    ASSERT_NE(pipeline, nullptr) << c.UserName;
    EXPECT_EQ(pipeline->Fields.size(), c.Fields) << c.UserName;
    bool found = false;
    for (const TPipelineField& field : pipeline->Fields)
      if (field.Field == c.Field) found = tavrix::Win1254ToUtf8(field.Alias) == c.Alias;
    EXPECT_TRUE(found) << c.UserName << " " << c.Field;
  }
  EXPECT_EQ(FindReportPipeline("YOK"), nullptr);
  // Every field a pipeline reads from one of the module's tables is a field of that table, but
  // those the printing windows' queries add.
  const std::set<std::string> from_queries = {"Tamgun", "Duration", "Tarih", "ISTUR", "ISTURSTR", "ISTARIH"};
  for (const TReportPipeline& pipeline : ReportPipelines()) {
    const std::string data_set = pipeline.DataSet;
    const TTableLayout* layout = FindTableLayout(data_set);
    // The definition function gives the field names without opening a table.
    void (*define)(tavrix::TTavrixTable&) = layout != nullptr ? layout->Define : nullptr;
    // RAPORPAR is a memory table, so its definition is named here directly.
    if (data_set == "RAPORPAR") define = DefineRaporParTable;
    // Pipelines with no definition, such as those with an empty name, have no fixed field list to
    // compare.
    if (define == nullptr) continue;
    std::set<std::string> names;
    for (const TFieldSpec& spec : FieldSpecsOf(define)) names.insert(spec.Name);
    for (const TPipelineField& field : pipeline.Fields)
      EXPECT_TRUE(names.count(field.Field) || from_queries.count(field.Field)) << pipeline.Name << " " << field.Field;
  }
  EXPECT_EQ(LabelCopies(4), 4);
  // A negative number of labels counts as none.
  EXPECT_EQ(LabelCopies(-2), 0);
}

}  // namespace
}  // namespace pirlev

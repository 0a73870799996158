// The scratch tables of the session (database "MEMORY"): the keys picked in a grid, the working
// copies of a transaction, its lines and its instalments, and the report parameters. They are
// made ready on demand (TDm1::OpenMemTable) from the definitions given here, which are those
// of their field components: no indexes but KEYTABLO's key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dataset/table_component.h"

namespace pirlev {

inline constexpr const char* kMemoryDatabaseName = "MEMORY";

// A field's name, type and size, as a table definition gives them.
struct TFieldSpec {
  std::string Name;
  tavrix::TFieldType Type;
  int32_t Size;
};
std::vector<TFieldSpec> FieldSpecsOf(void (*define)(tavrix::TTavrixTable&));

// KEYFLD (the key) and KACTANE (copies of a label).
void DefineKeyTabloTable(tavrix::TTavrixTable& table);
// The 71 fields of ISLEM without its six VAT-per-rate columns; ISNO counts up.
void DefineKopyaIslemTable(tavrix::TTavrixTable& table);
// The fields of DETAY, DTISKONTOTUTARI as FLOAT.
void DefineKopyaDetayTable(tavrix::TTavrixTable& table);
// The fields of TAKSIT.
void DefineKopyaTaksitTable(tavrix::TTavrixTable& table);
// One row of parameters every report can print.
void DefineRaporParTable(tavrix::TTavrixTable& table);

// One field a report template reads: the field and the name the template knows it by.
struct TPipelineField {
  std::string Field;
  std::string Alias;  // Windows-1254
};

// A named data source for report templates.
struct TReportPipeline {
  const char* Name;      // the component
  const char* UserName;  // what a template names
  const char* DataSet;   // the module's table or query; empty when the printing window sets it
  std::vector<TPipelineField> Fields;
  bool CurrentRowOnly = false;  // a template reads the data set's current row, not every row
};

// Every pipeline of the module, in a fixed order.
const std::vector<TReportPipeline>& ReportPipelines();
// The pipeline a template names by `user_name`; nullptr for none.
const TReportPipeline* FindReportPipeline(const std::string& user_name);

// How many labels a label row prints: its KACTANE (none below 1).
int LabelCopies(int32_t kactane);

}  // namespace pirlev

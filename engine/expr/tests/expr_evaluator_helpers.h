// A fake row for evaluator tests: named columns with typed values, resolved for the type
// checker and fetched for the evaluator, with a log of every fetch; and helpers that parse,
// type and evaluate an SQL expression and render the result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/expr_verifier.h"

namespace tavrix::testing {

struct FakeColumn {
  std::string Name;
  uint8_t Type = 0;
  uint8_t SubType = 0;
  int32_t Size = 0;
  uint8_t Scale = 0;
  std::vector<uint8_t> Value;
  bool Null = false;
};

FakeColumn IntColumn(const std::string& name, int32_t value);
FakeColumn SmallColumn(const std::string& name, int16_t value);
FakeColumn WordColumn(const std::string& name, uint16_t value);
FakeColumn BigColumn(const std::string& name, int64_t value);
FakeColumn FloatColumn(const std::string& name, double value);
FakeColumn DecimalColumn(const std::string& name, int64_t scaled, uint8_t scale);  // scaled: ten-thousandths
FakeColumn StringColumn(const std::string& name, const std::string& value, int32_t length = 20);
FakeColumn BoolColumn(const std::string& name, bool value);
FakeColumn DateColumn(const std::string& name, int year, int month, int day);
FakeColumn TimeColumn(const std::string& name, int32_t msecs);
FakeColumn StampColumn(const std::string& name, double msecs);
FakeColumn NullColumn(FakeColumn column);

class FakeRow : public TExpColumnResolver, public TExpValueFetcher {
 public:
  std::vector<FakeColumn> Columns;
  std::vector<std::string> FetchLog;
  std::string TableName = "Items";

  FakeColumn* Find(const std::string& name);
  bool ResolveColumn(TExpToken& column) override;
  bool FetchColumnValue(const void* record, TExpToken& column) override;
  std::string ColumnTableName(const TExpToken& column) override;
};

// Parses `text` as an SQL expression and types it against the row (untyped operands allowed,
// bare conditions left as they are).
TExpTreePtr ParseTyped(const std::string& text, FakeRow& row);

// Parses and types `text` as a table filter does: filter errors, no aggregates or
// qualified names, bare conditions turned into "x = TRUE".
TExpTreePtr ParseFilter(const std::string& text, FakeRow& row);

// "NULL", "TRUE"/"FALSE", integers in decimal, floats in their shortest form, DECIMALs with
// their scale's digits, texts as they are.
std::string RenderValue(const TExpToken& node);

// Parses, types and evaluates under `locale`; the rendered root.
std::string Evaluate(const std::string& text, FakeRow& row, uint32_t locale = 0);

}  // namespace tavrix::testing

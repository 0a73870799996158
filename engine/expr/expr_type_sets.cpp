/*
 * Turns type sets and node kind masks into the wording of type error messages. Both text builders
 * walk a constant table in its own order, append each match through JoinWithComma and then put an
 * "or" before the last entry. Nothing is kept between calls.
 */
#include "engine/expr/expr_type_sets.h"

namespace tavrix {

namespace {

// One entry of a readable type list: a type, and for split entries the one subtype.
struct TypeName {
  uint8_t type;
  bool split;
  uint8_t subtype;
  std::string_view name;
};

// Table order is message order. A type missing here is silently left out of the text, even when a
// set holds it.
constexpr TypeName kTypeNames[] = {
    {FLD_STRING, true, SUB_FIXED, "FixedChar"},
    {FLD_STRING, true, SUB_GUID, "GUID"},
    {FLD_STRING, true, 0, "String"},
    {FLD_BYTES, false, 0, "Bytes"},
    {FLD_VARBYTES, false, 0, "VarBytes"},
    {FLD_BOOLEAN, false, 0, "Boolean"},
    {FLD_SMALLINT, false, 0, "SmallInt"},
    {FLD_WORD, false, 0, "Word"},
    {FLD_INTEGER, true, SUB_AUTOINC, "AutoInc"},
    {FLD_INTEGER, true, 0, "Integer"},
    {FLD_LARGEINT, false, 0, "LargeInt"},
    {FLD_FLOAT, true, SUB_MONEY, "Currency"},
    {FLD_FLOAT, true, 0, "Float"},
    {FLD_DECIMAL, false, 0, "BCD"},
    {FLD_DATE, false, 0, "Date"},
    {FLD_TIME, false, 0, "Time"},
    {FLD_TIMESTAMP, false, 0, "Timestamp"},
    {FLD_BLOB, true, SUB_MEMO, "Memo"},
    {FLD_BLOB, true, SUB_GRAPHIC, "Graphic"},
    {FLD_BLOB, true, 0, "BLOB"},
};

struct KindName {
  uint32_t bit;
  std::string_view name;
};

constexpr KindName kKindNames[] = {
    {2, "unary operator"},  {4, "binary operator"}, {8, "compare operator"}, {16, "extended binary operator"},
    {32, "column name"},    {64, "constant value"}, {256, "function name"},
};

}  // namespace

std::string JoinWithComma(std::string_view list, std::string_view item) {
  std::string text(list);
  if (!text.empty()) text += ", ";
  text += item;
  return text;
}

std::string TypeSetText(const TCodeSet& types, const TCodeSet& subtypes) {
  std::string text = "NULL";
  int added = 0;
  for (const TypeName& t : kTypeNames) {
    if (!types.Has(t.type) || (t.split && !subtypes.Has(t.subtype))) continue;
    text = JoinWithComma(text, t.name);
    ++added;
  }
  // Type names hold no space, so the last space is the one before the final name: "NULL, Date,
  // Time" becomes "NULL, Date, or Time".
  if (added >= 2) text.replace(text.rfind(' '), 1, " or ");
  return text + " expression";
}

std::string ExpectedKindText(uint32_t kind_mask) {
  std::string text;
  int added = 0;
  for (const KindName& k : kKindNames) {
    if ((kind_mask & k.bit) == 0) continue;
    text = JoinWithComma(text, k.name);
    ++added;
  }
  // Kind names do hold spaces, so here the last ", " is searched instead.
  if (added >= 2) text.insert(text.rfind(", ") + 2, "or ");
  return text;
}

}  // namespace tavrix

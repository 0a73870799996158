/*
 * Turns numeric codes into fixed texts through switches, with an empty string as the answer for a
 * code that has no case. FieldTypeSqlName goes further: it picks by field type, then by sub type
 * where that matters, and builds the size or scale into some of the names.
 */
#include "engine/lib/sql_names.h"

namespace tavrix {

namespace {

std::string Sized(const char* name, int n) {
  return std::string(name) + "(" + std::to_string(n) + ")";
}

}  // namespace

std::string OptimizationLevelName(int level) {
  switch (level) {
    case 0: return "UN-OPTIMIZED";
    case 1: return "PARTIALLY-OPTIMIZED";
    case 2: return "OPTIMIZED";
    default: return {};
  }
}

std::string JoinTypeName(int join_type) {
  switch (join_type) {
    case 0: return "CARTESIAN JOIN";
    case 1: return "INNER JOIN";
    case 2: return "LEFT OUTER JOIN";
    default: return {};
  }
}

std::string SetOperationName(int operation) {
  // Numbering starts at 1 here, while in the two functions above 0 has a name of its own.
  switch (operation) {
    case 1: return "UNION";
    case 2: return "UNION ALL";
    case 3: return "INTERSECT";
    case 4: return "INTERSECT ALL";
    case 5: return "EXCEPT";
    case 6: return "EXCEPT ALL";
    default: return {};
  }
}

std::string FieldTypeSqlName(int field_type, int sub_type, int size, int scale) {
  // Strings store a terminating zero, so the declared length is one less than the size.
  const int length = size > 0 ? size - 1 : 0;
  switch (field_type) {
    case 1:
      // A sub type not listed here falls through to VARCHAR; the other types that look at the sub
      // type have a general name in the same way.
      if (sub_type == 31) return Sized("CHAR", length);
      if (sub_type == 32) return Sized("WIDECHAR", length);
      if (sub_type == 50) return "GUID";
      return Sized("VARCHAR", length);
    case 2: return "DATE";
    case 3:
      if (sub_type == 22) return "MEMO";
      if (sub_type == 26) return "GRAPHIC";
      return "BLOB";
    case 4: return "BOOLEAN";
    case 5: return "SMALLINT";
    case 6: return sub_type == 29 ? "AUTOINC" : "INTEGER";
    case 7: return sub_type == 21 ? "MONEY" : "FLOAT";
    case 8: return "DECIMAL(0," + std::to_string(scale) + ")";
    // The full size is used, with no terminating zero to take off: size 16 gives "BYTES(16)", but
    // "VARCHAR(15)" for a string.
    case 9: return Sized("BYTES", size);
    case 10: return "TIME";
    case 11: return "TIMESTAMP";
    case 12: return "WORD";
    case 15: return Sized("VARBYTES", size);
    case 18: return "LARGEINT";
    default: return {};
  }
}

}  // namespace tavrix

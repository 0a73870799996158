// Fixed texts of the SQL plan output and the SQL type names of field definitions.
#pragma once

#include <cstdint>
#include <string>

namespace tavrix {

// 0 "UN-OPTIMIZED", 1 "PARTIALLY-OPTIMIZED", 2 "OPTIMIZED"; empty for any other value.
std::string OptimizationLevelName(int level);

// 0 "CARTESIAN JOIN", 1 "INNER JOIN", 2 "LEFT OUTER JOIN"; empty for any other value.
std::string JoinTypeName(int join_type);

// 1 "UNION", 2 "UNION ALL", 3 "INTERSECT", 4 "INTERSECT ALL", 5 "EXCEPT", 6 "EXCEPT ALL";
// empty for 0 and any other value.
std::string SetOperationName(int operation);

// The SQL type text of a field definition ("VARCHAR(20)" for a string field of stored size 21,
// "DECIMAL(0,2)", "AUTOINC"); empty for an unknown field type.
std::string FieldTypeSqlName(int field_type, int sub_type, int size, int scale);

}  // namespace tavrix

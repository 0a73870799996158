// The nodes of a parsed SQL statement: select-list items, target columns and values of
// INSERT and UPDATE, column and index definitions, ORDER BY and GROUP BY items, source tables
// and their joins. Each node belongs to one query (TDataQuery) and frees the expression trees
// it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/expr_tree.h"

namespace tavrix {

class TDataQuery;

// A place in the statement text.
struct TTextPosition {
  int32_t Line = 0;
  int32_t Column = 0;
};

// Select-list item.
class TResultField {
 public:
  explicit TResultField(TDataQuery* query) : Query(query) {}
  TDataQuery* Query;
  TExpTreePtr Expression;
  TExpTreePtr DisplayNameToken;  // the name after AS, or the bare name
  std::string ColumnName;
  std::string TableName;  // the qualifier
  std::string DisplayName;
  bool AutomaticName = true;
  std::string Text;
  bool Computed = false;
  bool Aggregate = false;       // the item holds an aggregate
  uint8_t AggregateKind = 0;    // the function code when the whole item is one aggregate
  // Also the display name while none is set, except for "*".
  void SetColumnName(const std::string& name);
};

// Target column of INSERT or UPDATE.
class TUpdateField {
 public:
  TExpTreePtr Column;
  std::string ColumnName;
  std::string TableName;
  std::string Text;
};

// Value of INSERT or UPDATE.
class TUpdateValue {
 public:
  TExpTreePtr Expression;
  std::string Text;
};

// Column definition of CREATE TABLE or ALTER TABLE.
class TCreateField {
 public:
  TExpTreePtr ColumnToken;
  TExpTreePtr NewNameToken;
  std::string Name;
  std::string NewName;
  uint16_t FieldNumber = 0;
  uint8_t Type = 0;  // 0: not given
  uint8_t SubType = 0;
  int32_t Size = 0;
  uint8_t Scale = 0;
  std::string Description;
  bool DescriptionGiven = false;
  bool Required = false;
  bool NullabilityGiven = false;
  uint8_t CharCase = 0;  // 0 no change, 1 lower, 2 upper
  bool CharCaseGiven = false;
  uint8_t Compression = 0;
  bool CompressionGiven = false;
  std::string Minimum, Maximum, Default;
  bool MinimumGiven = false, MaximumGiven = false, DefaultGiven = false;
  bool Add = false, Redefine = false, Drop = false;
  uint16_t At = 0;  // 1-based, 0 = not given
  bool IfExists = false, IfNotExists = false;
  std::string Text;
  TTextPosition Position;
};

class TCreateIndexField {
 public:
  TExpTreePtr ColumnToken;
  std::string ColumnName;
  bool Descending = false;
  std::string Text;
};

// Index compression.
inline constexpr uint8_t kIndexCompressNone = 0;
inline constexpr uint8_t kIndexCompressDuplicateByte = 1;
inline constexpr uint8_t kIndexCompressTrailingByte = 2;
inline constexpr uint8_t kIndexCompressFull = 3;

class TCreateIndex {
 public:
  std::string Name;
  std::vector<std::unique_ptr<TCreateIndexField>> Fields;
  bool Unique = false;
  bool NoCase = false;
  uint8_t Compression = kIndexCompressNone;
  bool Add = false, Redefine = false, Drop = false;
  TTextPosition Position;
};

class TOrderByField {
 public:
  TExpTreePtr Expression;
  std::string ColumnName;
  std::string TableName;
  int32_t ResultColumn = 0;  // 1-based, from a constant; 0 for a column
  bool Descending = false;
  std::string Text;
};

class TGroupByField {
 public:
  TExpTreePtr Expression;
  std::string ColumnName;
  std::string TableName;
  int32_t ResultColumn = 0;
  std::string Text;
};

// Join kinds.
inline constexpr uint8_t kInnerJoin = 1;
inline constexpr uint8_t kLeftOuterJoin = 2;
inline constexpr uint8_t kRightOuterJoin = 3;

class TSourceTable;

// A JOIN ... ON condition with the table it joins.
class TJoinExpression {
 public:
  uint8_t Kind = kInnerJoin;
  TSourceTable* Table = nullptr;
  TExpTreePtr Condition;
  std::string Text;
};

// Splits a table name as written ("Memory\\T") into the database part before the last
// backslash (empty when none) and the table part.
void SplitTableName(const std::string& written, std::string& database, std::string& table);

// A table named in a statement. The name as written may carry a database part before a
// backslash ("Memory\T"); the correlation name is the table name unless one was written.
class TSourceTable {
 public:
  TSourceTable(TDataQuery* query, int32_t number) : Query(query), TableNumber(number) {}
  TDataQuery* Query;
  int32_t TableNumber;  // 1-based, in written order
  std::string WrittenName;
  std::string DatabaseName;  // the part before '\', empty when none
  std::string TableName;
  std::string CorrelationName;
  bool CorrelationWritten = false;
  bool Exclusive = false;
  TTextPosition Position;
  TJoinExpression* Join = nullptr;  // the join that brought the table in, when one did
  // Splits a name as written into its database and table parts.
  void SetTableName(const std::string& written);
};

}  // namespace tavrix

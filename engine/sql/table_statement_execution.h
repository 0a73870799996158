// Running the statements that make, change or look after a whole table: CREATE TABLE, ALTER
// TABLE, CREATE INDEX, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, DROP TABLE,
// RENAME and DROP INDEX, each through the table operation of an engine cursor.
#pragma once

namespace tavrix {

class TDataQuery;

// Runs the statement once; EMPTY, OPTIMIZE, EXPORT and IMPORT set the query's rows affected.
void ExecuteTableStatement(TDataQuery& query);

}  // namespace tavrix

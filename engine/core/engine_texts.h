// Further texts of the engine's message table, quoted by the expression checker, the SQL
// engine and the dataset layer.
#pragma once

namespace tavrix {

// Readable data type names of expression checking.
inline constexpr const char* kDataTypeNames[] = {"String", "FixedChar", "GUID",     "Bytes",   "VarBytes",
                                                 "Boolean", "SmallInt", "Word",     "Integer", "AutoInc",
                                                 "LargeInt", "Float",   "Currency", "BCD",     "Date",
                                                 "Time",    "Timestamp", "BLOB",    "Memo",    "Graphic"};

// Token kind names of expression checking.
inline constexpr const char* kTokenKindNames[] = {"unary operator",           "binary operator", "compare operator",
                                                  "extended binary operator", "column name",     "constant value",
                                                  "function name"};

// A plain word that takes no argument. Like the constants below, it points to a string literal
// that lives as long as the program, so a holder may keep the pointer and must not free it. The
// inline keyword lets the header be included in many source files and still yield one definition.
inline constexpr const char* kTextQuery = "query";
// Takes two arguments in this order: an unsigned number for %u, then a zero-terminated text for
// %s. Number 7 with the text "abc" gives "Tavrix Engine Error # 7 abc". Reordering the
// placeholders means reordering the arguments wherever the text is formatted.
inline constexpr const char* kTextEngineErrorFormat = "Tavrix Engine Error # %u %s";

// Messages of the dataset layer.
inline constexpr const char* kTextFieldNotIndexField = "Field '%s' is not in the current index";
inline constexpr const char* kTextCircularDataLink = "Circular data links are not allowed";
inline constexpr const char* kTextFieldIndexOutOfRange = "Field index out of range";
inline constexpr const char* kTextIndexFieldAccess = "Cannot access index field '%s'";
// Opposite states of one condition: this text reports a transaction that is already there, the
// next one a transaction that is absent. Both take the database name as their single argument.
inline constexpr const char* kTextTransactionActive = "Database '%s' already has an active transaction";
inline constexpr const char* kTextNoTransaction = "Database '%s' has no active transaction";
inline constexpr const char* kTextMissingTableName = "Missing table name";
inline constexpr const char* kTextNoLocateFields = "No fields specified for locate";
// One text serves both locate and lookup, so the field name is the only argument.
inline constexpr const char* kTextBlobLocate = "Blob field '%s' not allowed in locate or lookup";
inline constexpr const char* kTextTooManyLocateFields = "Too many fields for locate";
inline constexpr const char* kTextOnePrimaryIndex = "Only one primary index allowed per table";
// The result type and the parameter type of a function have separate texts; both quote the
// function name, not the parameter.
inline constexpr const char* kTextNoFunctionResultType = "No function result type for function '%s'";
inline constexpr const char* kTextFunctionNotFound = "Function '%s' not found";
inline constexpr const char* kTextNoFunctionParamType = "Function parameter data type missing for function '%s'";
inline constexpr const char* kTextInvalidSessionName = "Session name '%s' is not valid";
// The texts for a missing name have no placeholder, as there is no name to quote. An empty name
// put into the next text would read "Database name '' is not valid", which is why the two cases
// are kept apart. The session texts are split in the same way.
inline constexpr const char* kTextMissingDatabaseName = "Database name is missing";
inline constexpr const char* kTextInvalidDatabaseName = "Database name '%s' is not valid";
inline constexpr const char* kTextMissingSessionName = "Session name is missing";
// The open and closed texts are a pair and take no argument, so the message does not tell which
// database was meant.
inline constexpr const char* kTextDatabaseOpen = "Cannot perform this operation on an open database";
inline constexpr const char* kTextDatabaseClosed = "Cannot perform this operation on a closed database";
inline constexpr const char* kTextSessionActive = "Cannot perform this operation on an active session";
inline constexpr const char* kTextSessionInactive = "Cannot perform this operation on an inactive session";
inline constexpr const char* kTextAutoSessionActive = "Cannot perform this operation on the active auto-session";
inline constexpr const char* kTextAutoSessionOnly = "The active auto-session can be the only active session";
inline constexpr const char* kTextAutoSessionExists = "This auto-session already exists";
inline constexpr const char* kTextTableHandleError = "Error creating table handle";
inline constexpr const char* kTextNoSqlStatement = "No SQL statement available";
inline constexpr const char* kTextNoParamType = "No parameter type for parameter '%s'";
inline constexpr const char* kTextNotEditing = "Table is not in edit or insert mode";
inline constexpr const char* kTextFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* kTextEngineExists = "An engine component already exists";
inline constexpr const char* kTextEngineActive = "Cannot perform this operation when the engine is active";
inline constexpr const char* kTextEmptyServerPassword = "A server password cannot be empty";
inline constexpr const char* kTextRemoteServerSession = "Cannot activate a remote session with the server engine";
// Takes the name that is already in use. The session text below has the same form, so the two
// differ only in the kind of object they name.
inline constexpr const char* kTextDuplicateDatabaseName = "Database name '%s' already exists";
inline constexpr const char* kTextDuplicateSessionName = "Session name '%s' already exists";

}  // namespace tavrix

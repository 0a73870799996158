// Where the tables and files a statement or a remote client names may lie: a table written
// with a folder stays inside the statement's database folder ("Memory\T", the in-memory
// database, aside), and the file of an import, export, backup or restore inside the database
// folder or the engine's transfer folder, so that neither a statement text nor a client
// reaches other files. Names are checked as the file system resolves them: letter case as the
// engine finds it, links followed.
#pragma once

#include <string>

#include "engine/sql/sql_nodes.h"

namespace tavrix {

class TDataDirectory;
class TDataEngine;
class TDataQuery;

// Raises at `position` when the folder part of the written table name lies outside the
// statement's database folder.
void CheckTableNameInside(const TDataQuery& query, const std::string& written, TTextPosition position);
// The file's full path: a relative name is taken in the database folder; a name whose path
// lies outside that folder raises at `position`.
std::string FilePathInside(const TDataQuery& query, const std::string& file_name, TTextPosition position);
// SELECT ... INTO a named table makes that table: the name stays inside the database folder
// and, on a server engine, the session needs the right to create tables there.
void CheckSelectIntoTable(const TDataQuery& query);
// A transaction that names its tables leaves every other table of its database outside it: rows
// written there would stay whatever the transaction's end, and the database holds one
// transaction only. Raises when `table_name` of `database` lies outside the transaction in
// progress there.
void CheckTableInTransaction(const TDataQuery& query, const TDataDirectory& database, const std::string& table_name);
// Whether `path` (absolute, or relative to `folder`) lies inside `folder`.
bool PathInsideFolder(const std::string& folder, const std::string& path);
// The full path of a transfer file of `database`: a relative name is taken in the database
// folder (for the in-memory database, which has none on disk, in the engine's transfer
// folder); the path must lie inside that folder or inside the engine's transfer folder.
// Absolute, so that the file used is the file checked. Empty when it lies in neither, or
// `file_name` is empty.
std::string TransferFilePath(const TDataDirectory& database, const std::string& file_name);
// Whether the file is one of a database's own: a table's files, their backups, upgrades and
// temporary files, the lock file, or a server's configuration file, by its name or by the
// name of the file a link leads to.
// An export or backup never writes over one.
bool IsDatabaseFileName(const TDataEngine& engine, const std::string& path);

}  // namespace tavrix

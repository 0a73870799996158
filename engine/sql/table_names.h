// Where the tables and files a statement names may lie: a table written with a folder and the
// file of EXPORT and IMPORT stay inside the statement's database folder ("Memory\T", the
// in-memory database, aside), so that a statement text cannot reach other files.
#pragma once

#include <string>

#include "engine/sql/sql_nodes.h"

namespace tavrix {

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
// Whether `path` (absolute, or relative to `folder`) lies inside `folder`.
bool PathInsideFolder(const std::string& folder, const std::string& path);

}  // namespace tavrix

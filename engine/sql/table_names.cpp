/*
 * Decides whether the tables and files a statement names lie where it may reach them.
 * PathInsideFolder is the common test: CheckTableNameInside applies it to a table's folder and
 * TransferFilePath to a file, while FilePathInside turns the latter's empty answer into an error
 * at the statement's position. CheckSelectIntoTable adds the create right and the transaction
 * check for a table about to be made. No state is kept between calls.
 */
#include "engine/sql/table_names.h"

#include <algorithm>
#include <filesystem>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_server.h"
#include "engine/expr/expr_errors.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/path_utils.h"
#include "engine/os/name_fold.h"
#include "engine/os/os_file_names.h"
#include "engine/os/system_info.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/select_result_table.h"

namespace tavrix {

namespace {

[[noreturn]] void Outside(const TDataQuery& query, const std::string& what, TTextPosition position) {
  RaiseExpressionError(TAVRIX_SQLPARSE, query.Statement.DatabaseName(), "",
                       what + " lies outside the database folder", position.Line, position.Column);
}

}  // namespace

bool PathInsideFolder(const std::string& folder, const std::string& path) {
  namespace fs = std::filesystem;
  if (folder.empty()) return false;
  std::error_code error;
  // Both are engine text: the file system's names (UTF-8, the letter case the engine finds)
  // are the ones whose links are followed.
  const std::string engine_folder = NormalizePathDelimiters(folder);
  const fs::path base = fs::weakly_canonical(fs::absolute(fs::path(SystemFileName(engine_folder)), error), error);
  std::string full_name = NormalizePathDelimiters(path);
  // A relative path is joined to `folder` first; fs::absolute alone would take it from the
  // process's current folder.
  if (fs::path(full_name).is_relative())
    full_name = (fs::path(engine_folder) / fs::path(full_name)).string();
  fs::path full = fs::absolute(fs::path(SystemFileName(full_name)), error);
  if (error) return false;
  // A link is written through, also one to a file not there yet (which the canonical form
  // keeps as it stands): the place checked is where it leads.
  for (int depth = 0; fs::is_symlink(fs::symlink_status(full, error)); ++depth) {
    const fs::path target = fs::read_symlink(full, error);
    // At most forty links are followed. Two links that point at each other would otherwise keep
    // the loop running forever.
    if (error || depth == 40) return false;
    // A relative target counts from the folder that holds the link, not from `folder`.
    full = target.is_absolute() ? target : full.parent_path() / target;
  }
  full = fs::weakly_canonical(full, error);
  if (error) return false;
  // With base /data/db, the path /data/db/x gives "x" and passes, while /data/db2/x gives
  // "../db2/x" and is refused. A comparison of text prefixes would let the second one through.
  const fs::path relative = full.lexically_relative(base);
  if (relative.empty()) return false;
  for (const auto& part : relative)
    if (part == "..") return false;
  return true;
}

void CheckTableNameInside(const TDataQuery& query, const std::string& written, TTextPosition position) {
  std::string database, table;
  SplitTableName(written, database, table);
  // Without a folder part the name means a table of the statement's own database, so there is
  // nothing to check.
  if (database.empty()) return;
  // Delimiters are taken out so that "Memory" is recognised with or without them around it.
  std::string bare = NormalizePathDelimiters(database);
  std::erase(bare, kPathDelimiter);
  if (CompareShortTextNoCase(bare, "Memory") == 0) return;
  // A relative folder is refused even where it would lead inside; only an absolute one goes on to
  // the containment test.
  if (!std::filesystem::path(NormalizePathDelimiters(database)).is_absolute() ||
      !PathInsideFolder(query.Directory().GetPath(), database))
    Outside(query, "The table " + written, position);
}

std::string TransferFilePath(const TDataDirectory& database, const std::string& file_name) {
  namespace fs = std::filesystem;
  if (file_name.empty()) return "";
  const std::string& transfer = database.Engine().TransferFolder;
  // The in-memory database has no folder on disk: its relative names are the transfer folder's.
  const bool memory = database.IsInMemory();
  fs::path folder(NormalizePathDelimiters(memory ? transfer : database.GetPath()));
  // An in-memory database on an engine without a transfer folder has no place for the file, hence
  // the empty answer.
  if (folder.empty()) return "";
  // The path checked is the path used, whatever the process's current folder.
  if (folder.is_relative()) folder = fs::path(NormalizePathDelimiters(CurrentDirectory())) / folder;
  fs::path full(NormalizePathDelimiters(file_name));
  if (full.is_relative()) full = folder / full;
  // A name like "a/../b.txt" is reduced to "b.txt" before the test, so the text returned is the
  // text that was tested.
  const std::string path = full.lexically_normal().string();
  // The transfer folder, where one is set, is a second permitted place beside the database folder;
  // for the in-memory database it is the only one.
  const bool inside =
      (!memory && PathInsideFolder(folder.string(), path)) || (!transfer.empty() && PathInsideFolder(transfer, path));
  return inside ? path : "";
}

bool IsDatabaseFileName(const TDataEngine& engine, const std::string& path) {
  const std::string own[] = {engine.TableDataExtension,        engine.TableIndexExtension,
                             engine.TableBlobExtension,        engine.TableDataBackupExtension,
                             engine.TableIndexBackupExtension, engine.TableBlobBackupExtension,
                             engine.TableDataUpgradeExtension, engine.TableIndexUpgradeExtension,
                             engine.TableBlobUpgradeExtension, engine.TableDataTempExtension,
                             engine.TableIndexTempExtension,   engine.TableBlobTempExtension,
                             kServerConfigExtension};
  const auto is_own = [&](const std::filesystem::path& file) {
    // Just the last part of the path is compared, so a file with the lock file's name counts in
    // whatever folder it lies.
    if (CompareShortTextNoCase(file.filename().string(), engine.LockFileName) == 0) return true;
    const std::string extension = file.extension().string();
    // The test for an empty extension keeps a file without one from matching an engine extension
    // that is itself empty.
    for (const std::string& taken : own)
      if (!extension.empty() && CompareShortTextNoCase(extension, taken) == 0) return true;
    return false;
  };
  const std::string name = NormalizePathDelimiters(path);
  if (is_own(name)) return true;
  // A link is written through, also one to a file not there yet: each file it leads to counts.
  namespace fs = std::filesystem;
  fs::path file(SystemFileName(name));
  std::error_code error;
  for (int depth = 0; depth < 40 && fs::is_symlink(fs::symlink_status(file, error)); ++depth) {
    const fs::path target = fs::read_symlink(file, error);
    if (error) return false;
    file = target.is_absolute() ? target : file.parent_path() / target;
    if (is_own(file)) return true;
  }
  return false;
}

std::string FilePathInside(const TDataQuery& query, const std::string& file_name, TTextPosition position) {
  const std::string path = TransferFilePath(query.Directory(), file_name);
  if (path.empty()) Outside(query, "The file " + file_name, position);
  return path;
}

void CheckTableInTransaction(const TDataQuery& query, const TDataDirectory& database, const std::string& table_name) {
  // The check concerns only a local database whose running transaction was started on a list of
  // tables.
  if (!database.TransactionActive() || !database.TransactionNamesTables() || database.IsRemote()) return;
  const std::vector<TDataTable*>& tables = database.TransactionTables();
  const TDataTable* table = database.FindOpenTable(table_name);
  // A table that is not open has no pointer to look for in the list, so it counts as outside the
  // transaction.
  if (table != nullptr && std::find(tables.begin(), tables.end(), table) != tables.end()) return;
  const std::string name =
      &database == &query.Directory() ? query.Statement.DatabaseName() : database.GetNameOrPath();
  query.RaiseError("Table " + table_name + " is not among the tables of the transaction in progress for " + name +
                   " database");
}

void CheckSelectIntoTable(const TDataQuery& query) {
  if (query.TableName.empty()) return;
  CheckTableNameInside(query, query.TableName, query.TableNamePosition);
  std::string table;
  // A null result means the name gives no other database, and the query's own directory is checked
  // instead. Only a directory opened here is closed again, after a failed check as well as after a
  // passed one.
  TDataDirectory* database = OpenNamedDatabase(query.Session(), query.TableName, table);
  TDataDirectory& checked = database != nullptr ? *database : query.Directory();
  try {
    if (checked.Engine().IsServerEngine) query.Session().CheckDatabaseRight(&checked, kRightCreate);
    // Making the table would also end the transaction.
    CheckTableInTransaction(query, checked, table);
  } catch (...) {
    if (database != nullptr) query.Session().CloseDirectory(database);
    throw;
  }
  if (database != nullptr) query.Session().CloseDirectory(database);
}

}  // namespace tavrix

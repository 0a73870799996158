#include "engine/sql/table_names.h"

#include <filesystem>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/expr/expr_errors.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/path_utils.h"
#include "engine/os/name_fold.h"
#include "engine/os/os_file_names.h"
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
  if (fs::path(full_name).is_relative())
    full_name = (fs::path(engine_folder) / fs::path(full_name)).string();
  fs::path full = fs::weakly_canonical(fs::absolute(fs::path(SystemFileName(full_name)), error), error);
  if (error) return false;
  const fs::path relative = full.lexically_relative(base);
  if (relative.empty()) return false;
  for (const auto& part : relative)
    if (part == "..") return false;
  return true;
}

void CheckTableNameInside(const TDataQuery& query, const std::string& written, TTextPosition position) {
  std::string database, table;
  SplitTableName(written, database, table);
  if (database.empty()) return;
  std::string bare = NormalizePathDelimiters(database);
  std::erase(bare, kPathDelimiter);
  if (CompareShortTextNoCase(bare, "Memory") == 0) return;
  if (!std::filesystem::path(NormalizePathDelimiters(database)).is_absolute() ||
      !PathInsideFolder(query.Directory().GetPath(), database))
    Outside(query, "The table " + written, position);
}

std::string FilePathInside(const TDataQuery& query, const std::string& file_name, TTextPosition position) {
  const std::string folder = query.Directory().GetPath();
  if (file_name.empty() || !PathInsideFolder(folder, file_name)) Outside(query, "The file " + file_name, position);
  std::filesystem::path full(NormalizePathDelimiters(file_name));
  if (full.is_relative()) full = std::filesystem::path(folder) / full;
  return full.lexically_normal().string();
}

void CheckSelectIntoTable(const TDataQuery& query) {
  if (query.TableName.empty()) return;
  CheckTableNameInside(query, query.TableName, query.TableNamePosition);
  std::string table;
  TDataDirectory* database = OpenNamedDatabase(query.Session(), query.TableName, table);
  TDataDirectory& checked = database != nullptr ? *database : query.Directory();
  try {
    if (checked.Engine().IsServerEngine) query.Session().CheckDatabaseRight(&checked, kRightCreate);
  } catch (...) {
    if (database != nullptr) query.Session().CloseDirectory(database);
    throw;
  }
  if (database != nullptr) query.Session().CloseDirectory(database);
}

}  // namespace tavrix

/*
 * Picks the handler for a command that runs against a database server, and holds the handlers for
 * counting, dumping, finding, inserting and SQL. RunRemote looks the name up in two tables:
 * handlers of the first get a table it has opened, those of the second connect by themselves. In
 * the table handlers a layout cursor builds records and keys while the remote cursor exchanges
 * them with the server. Dump, SQL and transactional insert gather their output and print it only
 * once the work has succeeded.
 */
#include "tools/tvx/tvx_remote.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/remote_connection.h"
#include "engine/core/remote_directory.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/cursor/remote_statement.h"
#include "engine/cursor/table_structure.h"
#include "engine/expr/expr_stream.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/os/win1254.h"
#include "engine/sql/sql_script_cutter.h"
#include "engine/sql/statement_kinds.h"
#include "tools/tvx/tvx_csv_reader.h"
#include "tools/tvx/tvx_find_commands.h"
#include "tools/tvx/tvx_record_commands.h"
#include "tools/tvx/tvx_remote_commands.h"
#include "tools/tvx/tvx_remote_table.h"
#include "tools/tvx/tvx_remote_transfer.h"
#include "tools/tvx/tvx_row_commands.h"

namespace tavrix::tvx {

namespace {

void RemoteCount(TRemoteTable& table, const TCommandLine& line, std::ostream& out) {
  table.Cursor().Refresh();
  table.ApplyFilter(line);
  // The state already counts the filtered records, so none has to be fetched.
  out << table.Cursor().State().RecordCount << "\n";
}

void RemoteDump(TRemoteTable& table, const TCommandLine& line, std::ostream& out) {
  table.SelectIndex(line);
  table.ApplyFilter(line);
  TRemoteCursor& cursor = table.Cursor();
  const bool with_id = line.Has("--with-id");
  // Collected whole, so an error halfway through the table prints no partial CSV.
  std::ostringstream text;
  text << CsvHeader(table.Layout(), with_id) << "\n";
  // Without --index the rows come in slot order, as locally.
  ForEachRemoteRecord(
      cursor,
      [&](std::span<const uint8_t> record) {
        text << CsvRow(cursor.FieldDefinitions(), record, with_id,
                       [&](int32_t number) { return table.Blob(number, record); })
             << "\n";
      },
      !line.Has("--index"));
  out << text.str();
}

void RemoteFind(TRemoteTable& table, const TCommandLine& line, std::ostream& out) {
  if (!line.Has("--index")) throw EUsage("find needs --index NAME");
  table.SelectIndex(line);
  TDataCursor& layout = table.Layout();
  const std::vector<std::string> values(line.Positional.begin() + 2, line.Positional.end());
  if (values.empty()) throw EUsage("find needs at least one VALUE");
  const std::vector<uint8_t> search = KeyRecord(layout, values);
  // BuildKey writes through a bare pointer, so the buffer must have its full size, head and key,
  // beforehand.
  std::vector<uint8_t> key(size_t(kKeyBufferSize) + layout.GetKeySize(), 0);
  layout.BuildKey(search, key.data());
  std::vector<uint8_t> found(layout.GetRecordSize(), 0);
  const bool nearest = line.Has("--nearest");
  TRemoteCursor& cursor = table.Cursor();
  // The key buffer has the same size however many values were given, so their number goes along.
  const bool hit = cursor.FindKey(key, int32_t(values.size()), nearest, 0, found);
  // A miss is an error unless --nearest was given and there are records: with a record count of 0
  // even --nearest has no neighbour to print.
  if (!hit && (!nearest || cursor.State().RecordCount == 0)) layout.RaiseError(TAVRIX_RECNOTFOUND);
  out << CsvHeader(layout, false) << "\n"
      << CsvRow(cursor.FieldDefinitions(), found, false, [&](int32_t number) { return table.Blob(number, found); })
      << "\n";
}

void RemoteInsert(TRemoteTable& table, const TCommandLine& line, std::ostream& out) {
  line.RequirePositionals(3, "tvx insert HOST:PORT/DATABASE TABLE FILE.csv [--transaction] [--delimiter C]");
  const std::string& file = line.Positional[2];
  const char delimiter = line.Has("--delimiter") ? DelimiterOption(line) : ',';
  if (static_cast<unsigned char>(delimiter) >= 0x80) throw EUsage("insert takes an ASCII delimiter");
  std::ifstream stream;
  if (file != "-") {
    stream.open(file, std::ios::binary);
    if (!stream) throw EWork("cannot open " + file);
  }
  TCsvReader reader(file == "-" ? std::cin : stream, delimiter);
  TRemoteCursor& cursor = table.Cursor();
  // AppendRows builds each record with the layout cursor and calls this to store it on the server.
  const auto append = [&](std::vector<uint8_t>& record) {
    // The BLOBs the row wrote into the layout's buffers go to buffers on the server.
    const bool blobs = table.SendBlobs(record);
    cursor.AppendRecord(record);
    // Frees the buffers made for this row; the layout's own BLOBs are freed by AppendRows after
    // this returns.
    if (blobs) cursor.FreeAllBlobs(true);
  };
  if (!line.Has("--transaction")) {
    AppendRows(table.Layout(), reader, out, false, append);
    return;
  }
  TRemoteConnection& connection = table.Connection();
  const uint32_t database = table.Database().Handle();
  RemoteStartTransaction(connection, database, {table.Layout().GetTableName()});
  std::ostringstream counted;
  try {
    // Passing true makes the error note promise a rollback, which the handler below carries out.
    AppendRows(table.Layout(), reader, counted, true, append);
    RemoteCommit(connection, database, true, true);
  } catch (...) {
    // A failing rollback must not replace the error that led here; the last `throw` passes on the
    // first one.
    try {
      RemoteRollback(connection, database);
    } catch (...) {
      // The server rolls back what its session leaves open.
    }
    throw;
  }
  out << counted.str();
}

// sql HOST:PORT/DATABASE "STATEMENT" [--plan]: each statement of the text runs on the server;
// a SELECT prints its rows as CSV, a change its row count, as locally.
void RemoteSql(const TCommandLine& line, std::ostream& out) {
  if (line.Has("--file")) throw EUsage("--file is not available on a server; give the statements as text");
  if (line.Positional.size() < 2) throw EUsage("sql needs DIR \"STATEMENT\"");
  // False leaves the table unopened: the word after DIR is a statement here, not a table name.
  TRemoteTable table(line, false);
  const std::string text = EngineText(line.Positional[1], "the statement");
  const bool plan = line.Has("--plan");
  TRemoteStatement statement(table.Database());
  // The whole text is cut before the first statement runs, so an error in the cutting comes before
  // any change.
  const std::vector<TScriptStatement> statements = CutSqlScript(text);
  std::ostringstream printed;
  for (const TScriptStatement& each : statements) {
    try {
      // Line and column are where the statement begins in the whole text, so positions can be
      // given relative to that and not to the cut piece.
      statement.Prepare(each.Text, false, -1, each.Line, each.Column);
      statement.Execute(plan);
    } catch (const ETavrixEngineError& error) {
      // With a single statement the position adds nothing, and the engine error passes unchanged;
      // with several, the user has to be told which one failed.
      if (statements.size() == 1) throw;
      throw EWork(EngineErrorText(error) + " (the statement at line " + std::to_string(each.Line) + ", column " +
                      std::to_string(each.Column) + ")",
                  error.ErrorCode());
    }
    if (plan && !statement.Plan().empty()) printed << Win1254ToUtf8(statement.Plan()) << "\n";
    if (TRemoteCursor* result = statement.Result()) {
      printed << CsvHeader(result->FieldDefinitions(), false) << "\n";
      ForEachRemoteRecord(*result, [&](std::span<const uint8_t> record) {
        printed << CsvRow(result->FieldDefinitions(), record, false,
                          [&](int32_t number) { return RemoteBlob(*result, number, record); })
                << "\n";
      });
    } else if (statement.Kind() >= skInsert && statement.Kind() <= skDelete) {
      // The range test above relies on the change kinds lying between skInsert and skDelete in the
      // enumeration.
      printed << statement.RowsAffected() << " rows affected\n";
    }
  }
  out << printed.str();
}

}  // namespace

void RunRemote(const TCommandLine& line, std::ostream& out) {
  using TRunTable = void (*)(TRemoteTable&, const TCommandLine&, std::ostream&);
  struct TRecordCommand {
    const char* Name;
    TRunTable Run;
  };
  static constexpr TRecordCommand kOnTable[] = {
      {"count", &RemoteCount}, {"dump", &RemoteDump},     {"find", &RemoteFind}, {"insert", &RemoteInsert},
      {"ids", &RemoteIds},     {"update", &RemoteUpdate}, {"delete", &RemoteDelete}};
  for (const TRecordCommand& command : kOnTable) {
    if (line.Command != command.Name) continue;
    // Opened here for all the commands of the first table, and kept until the handler returns.
    TRemoteTable table(line);
    command.Run(table, line, out);
    return;
  }
  using TRun = void (*)(const TCommandLine&, std::ostream&);
  struct TCommand {
    const char* Name;
    TRun Run;
  };
  // These handlers connect by themselves because some, such as create, have no existing table to
  // open.
  static constexpr TCommand kCommands[] = {
      {"sql", &RemoteSql},          {"tables", &RemoteTables},       {"info", &RemoteInfo},
      {"create", &RemoteCreate},    {"drop", &RemoteDrop},           {"rename", &RemoteRename},
      {"optimize", &RemoteOptimize}, {"empty", &RemoteEmpty},        {"alter", &RemoteAlter},
      {"index-add", &RemoteIndexAdd}, {"index-drop", &RemoteIndexDrop}, {"verify", &RemoteVerify},
      {"repair", &RemoteRepair},    {"upgrade", &RemoteUpgrade},     {"lock", &RemoteLock},
      {"copy", &RemoteCopy},        {"import", &RemoteImport},       {"export", &RemoteExport},
      {"stream-save", &RemoteStreamSave}, {"stream-load", &RemoteStreamLoad}, {"backup", &BackupOnServer},
      {"restore", &RestoreOnServer}};
  for (const TCommand& command : kCommands)
    if (line.Command == command.Name) return command.Run(line, out);
  // Built from the two lookup tables, so a command added to either appears in the message as well.
  std::string offered;
  for (const TRecordCommand& command : kOnTable) offered += std::string(offered.empty() ? "" : ", ") + command.Name;
  for (const TCommand& command : kCommands) offered += std::string(", ") + command.Name;
  throw EUsage(line.Command + " is not available on a server; " + offered + " are");
}

}  // namespace tavrix::tvx

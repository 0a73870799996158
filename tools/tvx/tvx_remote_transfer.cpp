/*
 * Moves whole tables between a server and files, or has the server do so itself. Each command
 * checks its arguments, opens a TRemoteTable for the session, and then either streams records
 * through the server cursor or sends a single request. Imports and stream loads run inside
 * AllOrNothing, so an error in the work rolls back what was appended. Counts and reports are
 * written after the work has succeeded, which keeps standard output empty when a command fails.
 * Backup and restore open no table and use just the connection and the database handle.
 */
#include "tools/tvx/tvx_remote_transfer.h"

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "engine/core/remote_directory.h"
#include "engine/cursor/maintenance/delimited_text.h"
#include "engine/dataset/cursor_dataset.h"
#include "engine/lib/field_types.h"
#include "tools/tvx/tvx_backup_commands.h"
#include "tools/tvx/tvx_remote_table.h"
#include "tools/tvx/tvx_row_commands.h"
#include "tools/tvx/tvx_transfer_commands.h"

namespace tavrix::tvx {

namespace {

// FILE (positional 2) of import and export with --server-file: the server's file, given in
// the engine's bytes.
std::string ServerTextFile(const TCommandLine& line) {
  // Checked before Positional[2] is read, since callers rely on this function for the argument
  // count.
  line.RequirePositionals(3, "tvx " + line.Command + " HOST:PORT/DATABASE TABLE FILE --server-file");
  return EngineText(line.Positional[2], "FILE");
}

// `work` in a transaction over the table: what it appended goes when it fails.
void AllOrNothing(TRemoteTable& table, const std::string& name, const std::function<void()>& work) {
  // The transaction names just this one table. Work must signal failure by throwing: a normal
  // return leads straight to the commit.
  TRemoteConnection& connection = table.Connection();
  const uint32_t handle = table.Database().Handle();
  RemoteStartTransaction(connection, handle, {name});
  try {
    work();
  } catch (...) {
    try {
      RemoteRollback(connection, handle);
    } catch (...) {
      // The work's own error is the one to report.
    }
    // Rethrows the work's error even if the rollback failed too, because the inner handler has
    // swallowed that second one.
    throw;
  }
  RemoteCommit(connection, handle, true, false);
}

}  // namespace

void RemoteCopy(const TCommandLine& line, std::ostream&) {
  line.RequirePositionals(3, "tvx copy HOST:PORT/DATABASE TABLE NEWTABLE [--to DATABASE] [--filter EXPR] [--no-indexes]");
  TRemoteTable table(line);
  // The filter has to be active before CopyTable, which is given no filter of its own. The server
  // does the copying, so no records pass through here.
  table.ApplyFilter(line);
  const std::string to = line.Has("--to") ? EngineText(line.Value("--to"), "--to") : std::string();
  table.Cursor().CopyTable(EngineText(line.Positional[2], "NEWTABLE"), to, !line.Has("--no-indexes"));
}

namespace {

// Import and export of a file of the server, which reads and writes it itself.
void ImportServerFile(const TCommandLine& line, std::ostream& out) {
  // Resolved before the connection is made, so a wrong argument count fails without a login.
  const std::string file = ServerTextFile(line);
  TRemoteTable table(line);
  TRemoteCursor& cursor = table.Cursor();
  // The import returns no count here, so the result is the growth of the table: 120 records before
  // and 150 after print 30.
  const int32_t before = cursor.State().TableRecordCount;
  AllOrNothing(table, EngineText(line.Positional[1], "TABLE"), [&] {
    try {
      cursor.ImportTable(TextParams(line, file));
    } catch (const ETavrixEngineError& error) {
      // This has to throw, as AllOrNothing would otherwise commit a partial import. The error it
      // raises passes through the rollback on its way out.
      RaiseWithImportLine(error);
    }
  });
  out << cursor.State().TableRecordCount - before << "\n";
}

void ExportServerFile(const TCommandLine& line, std::ostream& out) {
  const std::string file = ServerTextFile(line);
  TRemoteTable table(line);
  TRemoteCursor& cursor = table.Cursor();
  TDelimitedTextParams params = TextParams(line, file);
  // The field list comes from the server cursor, whose definitions describe the records counted
  // below.
  params.Fields.assign(cursor.FieldDefinitions().begin(), cursor.FieldDefinitions().end());
  const std::vector<std::string> names = BlobFieldNames(params.Fields);
  uint64_t values = 0;
  // This walk fetches every record the cursor yields just to count BLOB values the text will not
  // carry, so a table without BLOB fields skips it. Afterwards the server writes the file itself.
  if (!names.empty())
    ForEachRemoteRecord(cursor, [&](std::span<const uint8_t> record) { values += CountBlobValues(params.Fields, record); });
  cursor.ExportTable(params);
  TellNotCarried(names, values, "written empty");
  out << cursor.State().RecordCount << "\n";
}

}  // namespace

// The text is read here with the engine's own reader, each record built on the local table of
// the same structure and appended through the server cursor, all in one transaction.
void RemoteImport(const TCommandLine& line, std::ostream& out) {
  if (line.Has("--server-file")) return ImportServerFile(line, out);
  line.RequirePositionals(3, "tvx import HOST:PORT/DATABASE TABLE FILE [--delimiter C] [--raw]");
  TRemoteTable table(line);
  // The text is opened before the transaction starts, so an unusable file leaves nothing to roll
  // back.
  const TImportText file(line, line.Positional[2]);
  const TDelimitedTextParams params = TextParams(line, file.EngineName());
  TRemoteCursor& cursor = table.Cursor();
  uint32_t appended = 0;
  AllOrNothing(table, EngineText(line.Positional[1], "TABLE"), [&] {
    try {
      // The reader fills a record in the layout's format and the callback appends it on the
      // server, which works because MakeLayout has compared the record sizes. Its return value is
      // the number printed at the end.
      appended = ReadDelimitedText(table.Layout(), params,
                                   [&](std::span<uint8_t> record) { cursor.AppendRecord(record, false); });
    } catch (const ETavrixEngineError& error) {
      RaiseWithImportLine(error);
    }
  });
  // Reached only after the commit, so neither this notice nor the count appears for an import that
  // was rolled back.
  file.TellNotCarried(table.Layout());
  out << appended << "\n";
}

// The records come in slot order, as a local export walks them, and are written here.
void RemoteExport(const TCommandLine& line, std::ostream& out) {
  if (line.Has("--server-file")) return ExportServerFile(line, out);
  line.RequirePositionals(3, "tvx export HOST:PORT/DATABASE TABLE FILE [--delimiter C] [--raw]");
  TRemoteTable table(line);
  const TExportText file(line, line.Positional[2]);
  TDelimitedTextParams params = TextParams(line, file.EngineName());
  // Taken from the local layout, which has the server table's structure; the same list serves the
  // writer's parameters and the BLOB count.
  const auto fields = table.Layout().FieldDefinitions();
  params.Fields.assign(fields.begin(), fields.end());
  uint64_t values = 0;
  uint32_t exported = 0;
  try {
    TDelimitedTextWriter writer(table.Layout(), params);
    ForEachRemoteRecord(
        table.Cursor(),
        [&](std::span<const uint8_t> record) {
          // The BLOB values are counted in the same walk that writes the text, so the table is
          // read once, unlike in ExportServerFile.
          values += CountBlobValues(fields, record);
          writer.Write(record);
        },
        true);
    // Finish comes before both Count and Deliver, so the text is complete when it is handed over.
    writer.Finish();
    exported = writer.Count();
  } catch (...) {
    // Deliver runs on the failure path as well, for what was written up to then; the rethrow then
    // skips the notice and the count.
    file.Deliver();
    throw;
  }
  file.Deliver();
  TellNotCarried(BlobFieldNames(fields), values, "written empty");
  out << exported << "\n";
}

void RemoteStreamSave(const TCommandLine& line, std::ostream&) {
  line.RequirePositionals(3, "tvx stream-save HOST:PORT/DATABASE TABLE FILE [--mode N]");
  // The mode is parsed before connecting, so a bad --mode costs no login. The stream is held whole
  // in memory before the file is written.
  const uint8_t mode = StreamMode(line);
  TRemoteTable table(line);
  WriteStreamFile(line.Positional[2], table.Cursor().SaveToStream(mode));
}

void RemoteStreamLoad(const TCommandLine& line, std::ostream&) {
  line.RequirePositionals(3, "tvx stream-load HOST:PORT/DATABASE TABLE FILE [--mode N]");
  const uint8_t mode = StreamMode(line);
  // Reading the file first means an unreadable one fails before the login, and no transaction
  // stays open during slow input.
  const std::vector<uint8_t> stream = ReadStreamFile(line.Positional[2]);
  TRemoteTable table(line);
  AllOrNothing(table, EngineText(line.Positional[1], "TABLE"), [&] { table.Cursor().LoadFromStream(stream, mode); });
}

namespace {

// The lines of a backup or restore: the output when it succeeds, else on standard error.
struct TReport {
  std::string text;
  // The callbacks capture this object's address, so the report must stay in place and outlive the
  // request that calls them. Both append to the same text, which keeps progress and log lines in
  // the order they arrive.
  TRemoteBackupCallbacks Callbacks() {
    TRemoteBackupCallbacks callbacks;
    callbacks.Progress = [this](const std::string& step, int32_t percent) {
      text += BackupProgressLine(step, percent);
    };
    callbacks.Log = [this](const std::string& line) { text += BackupLogLine(line); };
    return callbacks;
  }
  // Called once the server has answered. On failure the collected lines go to standard error
  // before the throw, so they are not lost and standard output stays empty.
  void Finish(bool completed, const std::string& what, std::ostream& out) const {
    if (completed) {
      out << text;
      return;
    }
    std::cerr << text;
    throw EWork("the " + what + " failed on the server");
  }
};

}  // namespace

void BackupOnServer(const TCommandLine& line, std::ostream& out) {
  TBackupArguments arguments = BackupArguments(line);
  TRemoteTable table(line, false);
  // Naming no tables means the whole database, so the list is fetched from the server and passed
  // on explicitly.
  if (arguments.Tables.empty()) arguments.Tables = table.Database().GetTableNames();
  TReport report;
  report.Finish(tavrix::RemoteBackup(table.Connection(), table.Database().Handle(), arguments.FileName,
                             arguments.Description, arguments.Level, arguments.Tables, report.Callbacks()),
                "backup", out);
}

void RestoreOnServer(const TCommandLine& line, std::ostream& out) {
  TBackupArguments arguments = BackupArguments(line);
  TRemoteTable table(line, false);
  std::string description;
  double time = 0;
  std::vector<std::string> held;
  bool readable = false;
  // Asks what the backup contains before restoring. If this throws, readable stays false and the
  // restore request can still go out, so that the server's own error is reported.
  try {
    readable = RemoteBackupInfo(table.Connection(), table.Database().Handle(), arguments.FileName, description,
                                time, held);
  } catch (const std::exception&) {
    // A file that is no backup, or that may not be named, fails in the restore with its reason.
  }
  // With no tables named, everything the backup lists is restored. Named tables are checked
  // against that list first, along with whether it could be read at all.
  if (arguments.Tables.empty())
    arguments.Tables = held;
  else
    CheckBackupHolds(arguments.FileName, arguments.Tables, readable, held);
  TReport report;
  report.Finish(tavrix::RemoteRestore(table.Connection(), table.Database().Handle(), arguments.FileName, arguments.Tables,
                              report.Callbacks()),
                "restore", out);
}

}  // namespace tavrix::tvx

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
#include "tools/tvx/tvx_row_commands.h"

namespace tavrix::tvx {

namespace {

const std::regex kRemoteDir(R"(^([^/:]+):([0-9]{1,5})/([^/]+)$)");
constexpr const char* kPasswordVariable = "TVX_PASSWORD";
constexpr int32_t kRowsPerRequest = 100;
// Header offsets of the facts the layout table copies.
constexpr int32_t kHeaderBlobBlockSize = 51;
constexpr int32_t kHeaderIndexPageSize = 59;
constexpr int32_t kHeaderLocale = 189;

TSecretText LoginPassword(const TCommandLine& line) {
  if (line.Has("--password-file")) {
    std::ifstream file(line.Value("--password-file"), std::ios::binary);
    if (!file) throw EUsage("cannot read the password file " + line.Value("--password-file"));
    std::string text;
    std::getline(file, text);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return TSecretText(text);
  }
  if (const char* text = std::getenv(kPasswordVariable); text && *text) return TSecretText(text);
  throw EUsage(std::string("a server needs the password in --password-file FILE or in ") + kPasswordVariable);
}

// A table on the server, with a local in-memory table of the same structure that builds and
// reads its records and keys.
class TRemoteTable {
 public:
  // Logs in and opens the database; with `open_table` the table named after DIR too.
  TRemoteTable(const TCommandLine& line, bool open_table = true) {
    std::smatch parts;
    const std::string& dir = line.Positional[0];
    std::regex_match(dir, parts, kRemoteDir);
    if (!line.Has("--user")) throw EUsage("a server needs --user NAME");
    if (line.Positional.size() < 2) throw EUsage(line.Command + (open_table ? " needs DIR TABLE" : " needs DIR \"STATEMENT\""));
    const int port = std::stoi(parts[2].str());
    if (port < 1 || port > 65535) throw EUsage("no port " + parts[2].str());
    engine_.LoadLocales();
    engine_.Activate(TEngineActivation{});
    TRemoteSettings settings;
    settings.Host = parts[1].str();
    settings.Port = port;
    connection_ = std::make_unique<TRemoteConnection>(engine_, settings);
    connection_->Login(EngineText(line.Value("--user"), "the user"), LoginPassword(line));
    if (line.Has("--password")) {
      auto guard = connection_->Lock();
      connection_->BeginRequest().WriteText(EngineText(line.Value("--password"), "the password"));
      connection_->CheckReplyError(connection_->SendAndReceive(80, TResend::Never));
    }
    database_ = std::make_unique<TRemoteDatabase>(*connection_, EngineText(parts[3].str(), "the database"));
    if (!open_table) return;
    cursor_ = std::make_unique<TRemoteCursor>(*database_);
    const std::string table = EngineText(line.Positional[1], "TABLE");
    cursor_->Open(table);
    MakeLayout(table);
  }
  ~TRemoteTable() {
    layout_.reset();
    cursor_.reset();
    database_.reset();
    if (connection_) {
      try {
        connection_->Logout();
      } catch (...) {
      }
    }
    engine_.FreeSessions();
  }
  TRemoteCursor& Cursor() { return *cursor_; }
  TRemoteDatabase& Database() { return *database_; }
  TDataCursor& Layout() { return *layout_; }
  // The index of --index in both cursors.
  void SelectIndex(const TCommandLine& line) {
    if (line.Has("--range")) throw EUsage("--range is not available on a server yet");
    if (!line.Has("--index")) return;
    const uint8_t number = IndexNumberByName(*layout_, EngineText(line.Value("--index"), "the index name"));
    layout_->SelectIndex(number);
    layout_->RecalcRangeAndFilters();
    cursor_->SetIndexName(number == 0 ? "" : layout_->GetIndexDefinition(number).Name());
  }
  // --filter EXPR: parsed here, sent as a tree that the server checks against the table.
  void ApplyFilter(const TCommandLine& line) {
    if (!line.Has("--filter")) return;
    std::vector<uint8_t> stream;
    WriteExpressionTree(layout_->ParseFilterExpression(EngineText(line.Value("--filter"), "the filter")).get(),
                        stream);
    uint8_t grade = 0;
    cursor_->ActivateFilter(cursor_->AddExpressionFilter(stream, grade));
  }
  // A BLOB field's content through the server.
  std::vector<uint8_t> Blob(int32_t number, std::span<const uint8_t> record) {
    std::vector<uint8_t> copy(record.begin(), record.end()), content;
    cursor_->OpenBlob(number, copy, 1, &content);
    cursor_->FreeBlob(number, copy);
    return content;
  }

 private:
  void MakeLayout(const std::string& table) {
    const TRemoteTableDescription& description = cursor_->Description();
    TTableStructure s;
    s.LocaleID = LoadLE32(description.DataHeader.data() + kHeaderLocale);
    s.BlobBlockSize = LoadLE32(description.DataHeader.data() + kHeaderBlobBlockSize);
    s.IndexPageSize = LoadLE32(description.DataHeader.data() + kHeaderIndexPageSize);
    s.Fields = description.Fields;
    const size_t count = description.Indexes.size();
    for (size_t i = 0; i + 1 < count && i < s.Indexes.size() - 1; ++i) s.Indexes[i] = description.Indexes[i];
    s.SecondaryCount = int32_t(count >= 2 ? count - 2 : 0);
    session_ = engine_.CreateSession();
    memory_ = session_->OpenDirectory("Memory", "", false);
    layout_ = std::make_unique<TDataCursor>(*memory_);
    layout_->SetTableName(table);
    layout_->Exclusive = true;
    layout_->CreateTable(s);
    layout_->Exclusive = false;
    layout_->Open();
    if (layout_->GetRecordSize() != cursor_->GetRecordSize())
      throw EWork("the table's records on the server do not have the layout of its definition");
  }

  TDataEngine engine_;
  std::unique_ptr<TRemoteConnection> connection_;
  std::unique_ptr<TRemoteDatabase> database_;
  std::unique_ptr<TRemoteCursor> cursor_;
  TDataSession* session_ = nullptr;
  TDataDirectory* memory_ = nullptr;
  std::unique_ptr<TDataCursor> layout_;
};

void RemoteCount(TRemoteTable& table, const TCommandLine& line, std::ostream& out) {
  table.Cursor().Refresh();
  table.ApplyFilter(line);
  out << table.Cursor().State().RecordCount << "\n";
}

void RemoteDump(TRemoteTable& table, const TCommandLine& line, std::ostream& out) {
  table.SelectIndex(line);
  table.ApplyFilter(line);
  TRemoteCursor& cursor = table.Cursor();
  const bool with_id = line.Has("--with-id");
  std::ostringstream text;
  text << CsvHeader(table.Layout(), with_id) << "\n";
  cursor.SetToBegin();
  for (bool more = true; more;) {
    for (const auto& [result, record] : cursor.GetNextRecords(kRowsPerRequest)) {
      if (result != 0) {
        more = false;
        break;
      }
      text << CsvRow(cursor.FieldDefinitions(), record, with_id,
                     [&](int32_t number) { return table.Blob(number, record); })
           << "\n";
    }
  }
  out << text.str();
}

void RemoteFind(TRemoteTable& table, const TCommandLine& line, std::ostream& out) {
  if (!line.Has("--index")) throw EUsage("find needs --index NAME");
  table.SelectIndex(line);
  TDataCursor& layout = table.Layout();
  const std::vector<std::string> values(line.Positional.begin() + 2, line.Positional.end());
  if (values.empty()) throw EUsage("find needs at least one VALUE");
  const std::vector<uint8_t> search = KeyRecord(layout, values);
  std::vector<uint8_t> key(size_t(kKeyBufferSize) + layout.GetKeySize(), 0);
  layout.BuildKey(search, key.data());
  std::vector<uint8_t> found(layout.GetRecordSize(), 0);
  const bool nearest = line.Has("--nearest");
  TRemoteCursor& cursor = table.Cursor();
  const bool hit = cursor.FindKey(key, int32_t(values.size()), nearest, 0, found);
  if (!hit && (!nearest || cursor.State().RecordCount == 0)) layout.RaiseError(TAVRIX_RECNOTFOUND);
  out << CsvHeader(layout, false) << "\n"
      << CsvRow(cursor.FieldDefinitions(), found, false, [&](int32_t number) { return table.Blob(number, found); })
      << "\n";
}

void RemoteInsert(TRemoteTable& table, const TCommandLine& line, std::ostream& out) {
  line.RequirePositionals(3, "tvx insert HOST:PORT/DATABASE TABLE FILE.csv [--delimiter C]");
  if (line.Has("--transaction")) throw EUsage("--transaction is not available on a server yet");
  const std::string& file = line.Positional[2];
  const char delimiter = line.Has("--delimiter") ? line.Value("--delimiter").at(0) : ',';
  std::ifstream stream;
  if (file != "-") {
    stream.open(file, std::ios::binary);
    if (!stream) throw EWork("cannot open " + file);
  }
  TCsvReader reader(file == "-" ? std::cin : stream, delimiter);
  TDataCursor& layout = table.Layout();
  TRemoteCursor& cursor = table.Cursor();
  AppendRows(layout, reader, out, false, [&](std::vector<uint8_t>& record) {
    // The BLOBs the row wrote into the layout's buffers go to buffers on the server.
    std::vector<uint8_t> sent = record;
    bool blobs = false;
    int32_t number = 0;
    for (const TFieldDefinition& field : cursor.FieldDefinitions()) {
      ++number;
      if (field.Type() != FLD_BLOB || record[field.Offset()] == 0) continue;
      const std::vector<uint8_t> content = layout.ReadBlobContent(number, record, false);
      std::fill_n(sent.begin() + field.Offset(), 5, uint8_t(0));
      cursor.OpenBlob(number, sent, 2);
      cursor.PutBlob(number, sent, 0, content);
      blobs = true;
    }
    cursor.AppendRecord(sent);
    if (blobs) cursor.FreeAllBlobs(true);
  });
}

// sql HOST:PORT/DATABASE "STATEMENT" [--plan]: each statement of the text runs on the server;
// a SELECT prints its rows as CSV, a change its row count, as locally.
void RemoteSql(const TCommandLine& line, std::ostream& out) {
  if (line.Has("--file")) throw EUsage("--file is not available on a server; give the statements as text");
  TRemoteTable table(line, false);
  const std::string text = EngineText(line.Positional[1], "the statement");
  const bool plan = line.Has("--plan");
  TRemoteStatement statement(table.Database());
  const std::vector<TScriptStatement> statements = CutSqlScript(text);
  std::ostringstream printed;
  for (const TScriptStatement& each : statements) {
    try {
      statement.Prepare(each.Text, false, -1, each.Line, each.Column);
      statement.Execute(plan);
    } catch (const ETavrixEngineError& error) {
      if (statements.size() == 1) throw;
      throw EWork(EngineErrorText(error) + " (the statement at line " + std::to_string(each.Line) + ", column " +
                      std::to_string(each.Column) + ")",
                  error.ErrorCode());
    }
    if (plan && !statement.Plan().empty()) printed << Win1254ToUtf8(statement.Plan()) << "\n";
    if (TRemoteCursor* result = statement.Result()) {
      printed << CsvHeader(result->FieldDefinitions(), false) << "\n";
      result->SetToBegin();
      for (bool more = true; more;) {
        for (const auto& [status, record] : result->GetNextRecords(kRowsPerRequest)) {
          if (status != 0) {
            more = false;
            break;
          }
          printed << CsvRow(result->FieldDefinitions(), record, false, [&](int32_t number) {
            std::vector<uint8_t> copy(record.begin(), record.end()), content;
            result->OpenBlob(number, copy, 1, &content);
            result->FreeBlob(number, copy);
            return content;
          }) << "\n";
        }
      }
    } else if (statement.Kind() >= skInsert && statement.Kind() <= skDelete) {
      printed << statement.RowsAffected() << " rows affected\n";
    }
  }
  out << printed.str();
}

}  // namespace

bool IsRemoteDir(const std::string& dir) { return std::regex_match(dir, kRemoteDir); }

void RunRemote(const TCommandLine& line, std::ostream& out) {
  if (line.Command == "sql") return RemoteSql(line, out);
  using TRun = void (*)(TRemoteTable&, const TCommandLine&, std::ostream&);
  TRun run = nullptr;
  if (line.Command == "count") run = &RemoteCount;
  if (line.Command == "dump") run = &RemoteDump;
  if (line.Command == "find") run = &RemoteFind;
  if (line.Command == "insert") run = &RemoteInsert;
  if (!run) throw EUsage(line.Command + " is not available on a server; count, dump, find, insert and sql are");
  TRemoteTable table(line);
  run(table, line, out);
}

}  // namespace tavrix::tvx

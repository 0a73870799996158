#include "tools/tvx/tvx_remote_table.h"

#include <cstdlib>
#include <fstream>
#include <regex>

#include "engine/core/data_session.h"
#include "engine/cursor/table_structure.h"
#include "engine/expr/expr_stream.h"
#include "engine/lib/little_endian.h"
#include "tools/tvx/tvx_find_commands.h"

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

}  // namespace

bool IsRemoteDir(const std::string& dir) { return std::regex_match(dir, kRemoteDir); }

void ForEachRemoteRecord(TRemoteCursor& cursor, const std::function<void(const std::vector<uint8_t>& record)>& each) {
  cursor.SetToBegin();
  for (bool more = true; more;) {
    for (const auto& [result, record] : cursor.GetNextRecords(kRowsPerRequest)) {
      if (result != 0) {
        more = false;
        break;
      }
      each(record);
    }
  }
}

TRemoteTable::TRemoteTable(const TCommandLine& line, bool open_table) {
  std::smatch parts;
  const std::string& dir = line.Positional[0];
  std::regex_match(dir, parts, kRemoteDir);
  if (!line.Has("--user")) throw EUsage("a server needs --user NAME");
  if (line.Positional.size() < 2)
    throw EUsage(line.Command + (open_table                ? " needs DIR TABLE"
                                 : line.Command == "sql" ? " needs DIR \"STATEMENT\""
                                                         : " needs DIR FILE"));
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

TRemoteTable::~TRemoteTable() {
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

void TRemoteTable::SelectIndex(const TCommandLine& line) {
  if (line.Has("--range")) throw EUsage("--range is not available on a server yet");
  if (!line.Has("--index")) return;
  const uint8_t number = IndexNumberByName(*layout_, EngineText(line.Value("--index"), "the index name"));
  layout_->SelectIndex(number);
  layout_->RecalcRangeAndFilters();
  cursor_->SetIndexName(number == 0 ? "" : layout_->GetIndexDefinition(number).Name());
}

void TRemoteTable::ApplyFilter(const TCommandLine& line) {
  if (!line.Has("--filter")) return;
  std::vector<uint8_t> stream;
  WriteExpressionTree(layout_->ParseFilterExpression(EngineText(line.Value("--filter"), "the filter")).get(),
                      stream);
  uint8_t grade = 0;
  cursor_->ActivateFilter(cursor_->AddExpressionFilter(stream, grade));
}

std::vector<uint8_t> TRemoteTable::Blob(int32_t number, std::span<const uint8_t> record) {
  std::vector<uint8_t> copy(record.begin(), record.end()), content;
  cursor_->OpenBlob(number, copy, 1, &content);
  cursor_->FreeBlob(number, copy);
  return content;
}

void TRemoteTable::MakeLayout(const std::string& table) {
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

}  // namespace tavrix::tvx

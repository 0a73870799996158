/*
 * Connects a command to a table on a server and reads its records in blocks. The constructor takes
 * address, login and table name from the command line, then MakeLayout builds a local in-memory
 * table of the same structure. The two cursors divide the work: the local one parses filters and
 * builds keys, the remote one moves, reads and writes. Record bytes pass between them as they are,
 * so their layouts must agree. The local cursor exists only when a table was opened, and
 * SelectIndex, ApplyFilter, GoToRecordID and SendBlobs depend on it.
 */
#include "tools/tvx/tvx_remote_table.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/remote_connection.h"
#include "engine/cursor/index/index_keys.h"
#include "engine/cursor/table_structure.h"
#include "engine/expr/expr_stream.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "tools/tvx/tvx_find_commands.h"

namespace tavrix::tvx {

namespace {

// The groups are host, port and database. "db1:12000/Sales" matches; "C:/data" does not, having no
// digits between colon and slash. A host containing a colon, such as a bare IPv6 address, does not
// match either.
const std::regex kRemoteDir(R"(^([^/:]+):([0-9]{1,5})/([^/]+)$)");
constexpr const char* kPasswordVariable = "TVX_PASSWORD";
// Header offsets of the facts the layout table copies.
constexpr int32_t kHeaderBlobBlockSize = 51;
constexpr int32_t kHeaderIndexPageSize = 59;
constexpr int32_t kHeaderLocale = 189;
// Records one request brings.
constexpr int32_t kRowsPerRequest = 100;

// The file wins over the environment variable, and only its first line counts. An empty variable
// is treated as unset, while an empty first line is passed on as the password.
TSecretText LoginPassword(const TCommandLine& line) {
  if (line.Has("--password-file")) {
    std::ifstream file(line.Value("--password-file"), std::ios::binary);
    if (!file) throw EUsage("cannot read the password file " + line.Value("--password-file"));
    std::string text;
    std::getline(file, text);
    // Binary mode leaves the carriage return of a CRLF line in place, and getline removes only the
    // newline.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return TSecretText(text);
  }
  if (const char* text = std::getenv(kPasswordVariable); text && *text) return TSecretText(text);
  throw EUsage(std::string("a server needs the password in --password-file FILE or in ") + kPasswordVariable);
}

}  // namespace

bool IsRemoteDir(const std::string& dir) { return std::regex_match(dir, kRemoteDir); }

void ForEachRemoteRecord(TRemoteCursor& cursor, const std::function<void(std::span<const uint8_t> record)>& each,
                         bool slot_order) {
  if (slot_order) {
    // The server's cursor walks the slots, a block a request, as a local walk does: a record
    // whose key another client changes meanwhile keeps its slot, so it comes exactly once.
    cursor.SwitchToIndex(kNaturalOrderIndex);
    for (uint16_t code = 1290;; code = 1270) {
      const uint16_t result = cursor.ReadRecordBlock(code, kRowsPerRequest);
      // Records are handed out before the result is tested, because a block can arrive together
      // with the nonzero code that ends the walk. 250 records in full blocks come as 100, 100 and
      // 50.
      for (int32_t i = 0; i < cursor.BlockCount(); ++i) each(cursor.BlockRecord(i));
      if (result != 0 || cursor.BlockCount() == 0) return;
    }
  }
  cursor.SetToBegin();
  for (bool more = true; more;) {
    auto records = cursor.GetNextRecords(kRowsPerRequest);
    // Here each record carries its own result. The first nonzero one ends both loops, after the
    // records before it have been handed on.
    for (const auto& [result, record] : records) {
      if (result != 0) {
        more = false;
        break;
      }
      each(record);
    }
  }
}

TRemoteTable::TRemoteTable(const TCommandLine& line, bool open_table, bool exclusive) {
  std::smatch parts;
  const std::string& dir = line.Positional[0];
  std::regex_match(dir, parts, kRemoteDir);
  if (!line.Has("--user")) throw EUsage("a server needs --user NAME");
  if (open_table && line.Positional.size() < 2) throw EUsage(line.Command + " needs DIR TABLE");
  // The pattern allows at most five digits, so stoi cannot overflow; 0 and 65536 to 99999 still
  // get through it and are refused here.
  const int port = std::stoi(parts[2].str());
  if (port < 1 || port > 65535) throw EUsage("no port " + parts[2].str());
  engine_.LoadLocales();
  engine_.Activate(TEngineActivation{});
  TRemoteSettings settings;
  settings.Host = parts[1].str();
  settings.Port = port;
  // The server drops a connection that stays silent for its receive wait (possibly a second or
  // two): a command that holds a lock or reads slow input keeps the session with pings.
  settings.Ping = true;
  settings.PingInterval = 1;
  connection_ = std::make_unique<TRemoteConnection>(engine_, settings);
  connection_->Login(EngineText(line.Value("--user"), "the user"), LoginPassword(line));
  connection_->StartPing();
  if (line.Has("--password")) {
    // Pings are already running on this connection, so the lock is held from writing the request
    // until its reply is checked. This password is separate from the login's, which comes from
    // LoginPassword.
    auto guard = connection_->Lock();
    connection_->BeginRequest().WriteText(EngineText(line.Value("--password"), "the password"));
    connection_->CheckReplyError(connection_->SendAndReceive(80, TResend::Never));
  }
  database_ = std::make_unique<TRemoteDatabase>(*connection_, EngineText(parts[3].str(), "the database"));
  cursor_ = std::make_unique<TRemoteCursor>(*database_);
  // Without a table, cursor_ exists unopened and layout_ stays null, so Layout() must not be used.
  if (!open_table) return;
  const std::string table = EngineText(line.Positional[1], "TABLE");
  cursor_->Open(table, exclusive);
  MakeLayout(table);
}

TRemoteTable::~TRemoteTable() {
  // Users go before what they use: the layout before its engine session, the cursor before its
  // database, the database before the connection. A failed logout is swallowed because an
  // exception must not leave a destructor.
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
  if (!line.Has("--index")) {
    if (line.Has("--range")) throw EUsage("--range needs --index");
    return;
  }
  const uint8_t number = IndexNumberByName(*layout_, EngineText(line.Value("--index"), "the index name"));
  // The local cursor has to be on the index before the bounds are handled, since GetKeySize and
  // BuildKey below work on its selected index.
  layout_->SelectIndex(number);
  layout_->RecalcRangeAndFilters();
  cursor_->SetIndexName(number == 0 ? "" : layout_->GetIndexDefinition(number).Name());
  if (!line.Has("--range")) return;
  const std::vector<std::string>& bounds = line.Options.at("--range");
  std::vector<std::vector<uint8_t>> keys;
  for (const std::string& bound : bounds) {
    // Each bound becomes a record holding just that one value, from which the key is built into a
    // zeroed buffer. The first bound given is the low key, the second the high one.
    const std::vector<uint8_t> record = KeyRecord(*layout_, {bound});
    keys.emplace_back(size_t(kKeyBufferSize) + layout_->GetKeySize(), 0);
    layout_->BuildKey(record, keys.back().data());
  }
  cursor_->SetRange(keys.at(0), 1, keys.at(1), 1);
}

void TRemoteTable::ApplyFilter(const TCommandLine& line) {
  if (!line.Has("--filter")) return;
  std::vector<uint8_t> stream;
  // Parsing against the local layout makes a faulty expression fail before anything is sent. The
  // tree is then flattened to bytes, registered on the remote cursor, and activated by the handle
  // that returns.
  WriteExpressionTree(layout_->ParseFilterExpression(EngineText(line.Value("--filter"), "the filter")).get(), stream);
  uint8_t grade = 0;
  cursor_->ActivateFilter(cursor_->AddExpressionFilter(stream, grade));
}

std::vector<uint8_t> RemoteBlob(TRemoteCursor& cursor, int32_t number, std::span<const uint8_t> record) {
  // The open and the free both work on one copy, so the caller's record stays as it was.
  std::vector<uint8_t> copy(record.begin(), record.end()), content;
  cursor.OpenBlob(number, copy, 1, &content);
  cursor.FreeBlob(number, copy);
  return content;
}

void TRemoteTable::GoToRecordID(uint32_t id, std::vector<uint8_t>& record) {
  // The client sees RecordIDs only in the records: read them in blocks until it comes, then
  // stand on its bookmark.
  for (uint16_t code = 1290;; code = 1270) {
    const uint16_t result = cursor_->ReadRecordBlock(code, kRowsPerRequest);
    // The search is linear: with full blocks, the 950th record takes ten requests. The block is
    // searched before the result is tested, so a match in the last one is still found.
    for (int32_t i = 0; i < cursor_->BlockCount(); ++i) {
      const std::span<const uint8_t> read = cursor_->BlockRecord(i);
      if (TCursorStorage::GetRecordID(read) != id) continue;
      const std::span<const uint8_t> key = cursor_->BlockKey(i);
      const std::vector<uint8_t> bookmark(key.begin(), key.end());
      if (!cursor_->SetToBookmark(bookmark)) break;
      record.assign(read.begin(), read.end());
      return;
    }
    if (result != 0 || cursor_->BlockCount() == 0) break;
  }
  layout_->RaiseError(TAVRIX_RECNOTFOUND);
}

bool TRemoteTable::SendBlobs(std::vector<uint8_t>& record) {
  // Contents are read through the untouched record while the server's references go into this
  // copy. The caller's record is replaced only at the end, so an error on the way leaves it
  // unchanged.
  std::vector<uint8_t> sent = record;
  bool blobs = false;
  int32_t number = 0;
  for (const TFieldDefinition& field : cursor_->FieldDefinitions()) {
    ++number;
    if (field.Type() != FLD_BLOB || record[field.Offset()] == 0) continue;
    const std::vector<uint8_t> content = layout_->ReadBlobContent(number, record, false);
    // Clears the local BLOB reference, the leading byte tested above and the four after it, so
    // that OpenBlob starts from an empty field. Fields whose leading byte is 0 are skipped and
    // travel unchanged.
    std::fill_n(sent.begin() + field.Offset(), 5, uint8_t(0));
    cursor_->OpenBlob(number, sent, 2);
    cursor_->PutBlob(number, sent, 0, content);
    blobs = true;
  }
  record = std::move(sent);
  return blobs;
}

void TRemoteTable::MakeLayout(const std::string& table) {
  const TRemoteTableDescription& description = cursor_->Description();
  TTableStructure s;
  s.LocaleID = LoadLE32(description.DataHeader.data() + kHeaderLocale);
  s.BlobBlockSize = LoadLE32(description.DataHeader.data() + kHeaderBlobBlockSize);
  s.IndexPageSize = LoadLE32(description.DataHeader.data() + kHeaderIndexPageSize);
  s.Fields = description.Fields;
  const size_t count = description.Indexes.size();
  // The last index described is left out. With four, entries 0 to 2 are copied and SecondaryCount
  // is 2: one primary and two secondary. Writing i + 1 < count also keeps an empty list from
  // wrapping below zero.
  for (size_t i = 0; i + 1 < count && i < s.Indexes.size() - 1; ++i) s.Indexes[i] = description.Indexes[i];
  s.SecondaryCount = int32_t(count >= 2 ? count - 2 : 0);
  session_ = engine_.CreateSession();
  memory_ = session_->OpenDirectory("Memory", "", false);
  layout_ = std::make_unique<TDataCursor>(*memory_);
  layout_->SetTableName(table);
  // Exclusive is set just for creating the table; the open that follows is shared.
  layout_->Exclusive = true;
  layout_->CreateTable(s);
  layout_->Exclusive = false;
  layout_->Open();
  // Records built on one cursor are sent through the other byte for byte, so a differing size
  // means the field offsets cannot be relied on.
  if (layout_->GetRecordSize() != cursor_->GetRecordSize())
    throw EWork("the table's records on the server do not have the layout of its definition");
}

}  // namespace tavrix::tvx

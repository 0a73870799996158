/*
 * Drives one SQL statement that lives in the server's session. The constructor gets the handle
 * that every later request names; Prepare sends the text and keeps the statement's kind, and
 * Execute goes by that kind when it decides which items end its reply, so Prepare must come first.
 * Each method locks the shared connection until its reply is read, because request and reply are
 * both messages of that connection. A SELECT's result is a cursor built from the Execute reply,
 * and it is dropped before the statement is prepared again, run again or freed.
 */
#include "engine/cursor/remote_statement.h"

#include "engine/core/remote_connection.h"
#include "engine/core/remote_params.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

namespace {

constexpr uint8_t kSelectKind = 1;
constexpr uint8_t kStartTransactionKind = 18;
// Versions from which the statement requests carry these items.
constexpr int64_t kParamCountVersion = 40300;
constexpr int64_t kTransactionTablesVersion = 40600;
constexpr int64_t kStartPositionVersion = 40900;
constexpr int64_t kPlanVersion = 41100;
// Most tables a START TRANSACTION reply may list.
constexpr int32_t kMaxTransactionTables = 4096;
// Longest plan text taken from a server.
constexpr int32_t kMaxPlanText = 16 * 1024 * 1024;

}  // namespace

TRemoteStatement::TRemoteStatement(TRemoteDatabase& database) : database_(database) {
  TRemoteConnection& connection = database.Connection();
  auto guard = connection.Lock();
  connection.BeginRequest().WriteInt32(int32_t(database.Handle()));
  connection.CheckReplyError(connection.SendAndReceive(790, TResend::Never));
  handle_ = static_cast<uint32_t>(connection.Reply().ReadInt32());
}

// The result's cursor goes while its statement still exists on the server. Errors stop here
// because an exception leaving a destructor would end the program.
TRemoteStatement::~TRemoteStatement() {
  result_.reset();
  try {
    TRemoteConnection& connection = database_.Connection();
    auto guard = connection.Lock();
    connection.BeginRequest().WriteInt32(int32_t(handle_));
    connection.SendAndReceive(820, TResend::Never);
  } catch (...) {
  }
}

void TRemoteStatement::Prepare(const std::string& text, bool request_live, int32_t max_rows, int32_t first_line,
                               int32_t first_column) {
  // The server replaces the result: the cursor on it goes first.
  result_.reset();
  TRemoteConnection& connection = database_.Connection();
  auto guard = connection.Lock();
  TRemoteMessage& request = connection.BeginRequest();
  request.WriteInt32(int32_t(handle_));
  request.WriteInt32(int32_t(text.size()));
  request.WriteText(text);
  request.WriteByte(request_live ? 1 : 0);
  request.WriteInt32(max_rows);
  const int64_t version = connection.ProtocolVersion();
  // The position goes only to peers that read it: for version 40600 the request ends with
  // max_rows.
  if (version >= kStartPositionVersion) {
    request.WriteInt32(first_line);
    request.WriteInt32(first_column);
  }
  connection.CheckReplyError(connection.SendAndReceive(800, TResend::Never));
  TRemoteMessage& reply = connection.Reply();
  kind_ = reply.ReadByte();
  live_ = reply.ReadByte() != 0;
  // These two bytes are not kept, but reading them brings the next read to the items after them.
  reply.ReadByte();
  reply.ReadByte();
  param_count_ = version > kParamCountVersion ? reply.ReadInt32() : 0;
  result_table_name_ = kind_ == kSelectKind ? std::string() : reply.ReadText();
}

// Sends the request built and serves its progress and log call-backs until the final reply.
uint16_t TRemoteStatement::SendServingCallbacks(TRemoteConnection& connection, uint16_t code) {
  int16_t kind = 0;
  uint16_t status = connection.SendAndReceive(code, TResend::Never, &kind);
  while (status == kCallbackStatus) {
    try {
      // The answer to one call-back brings the next status, so any number of them may come before
      // the final reply.
      status = ServeWorkCallback(connection, kind, progress_, log_, data_lost_, step_progress_, query_progress_);
    } catch (...) {
      // The server waits for this call-back's answer: the exchange cannot go on in step.
      connection.Disconnect();
      throw;
    }
  }
  return status;
}

void TRemoteStatement::Execute(std::span<const TFieldDefinition> params, std::span<const uint8_t> record,
                               bool plan_wanted) {
  result_.reset();
  transaction_tables_.clear();
  TRemoteConnection& connection = database_.Connection();
  auto guard = connection.Lock();
  TRemoteMessage& request = connection.BeginRequest();
  request.WriteInt32(int32_t(handle_));
  WriteParams(request, params, record, TAVRIX_REMOTEINVREQUEST);
  // Older peers have no plan: neither the flag nor the text travels.
  const int64_t version = connection.ProtocolVersion();
  // Narrowing the wish here keeps request and reply in step: with a peer at 40900 no flag is sent,
  // no length is read below, and the plan stays empty.
  plan_wanted = plan_wanted && version >= kPlanVersion;
  if (version >= kPlanVersion) request.WriteByte(plan_wanted ? 1 : 0);
  request.WriteByte(progress_ || query_progress_ || step_progress_ ? 1 : 0);
  request.WriteByte(data_lost_ ? 1 : 0);
  request.WriteByte(log_ ? 1 : 0);
  connection.CheckReplyError(SendServingCallbacks(connection, 810));
  TRemoteMessage& reply = connection.Reply();
  if (reply.ReadItem(&seconds_, sizeof seconds_) != int32_t(sizeof seconds_)) RaiseEngineError(TAVRIX_UNCOMPRESS);
  rows_affected_ = reply.ReadInt32();
  plan_.clear();
  if (plan_wanted) {
    const int32_t length = reply.ReadInt32();
    if (length < 0 || length > kMaxPlanText) RaiseEngineError(TAVRIX_UNCOMPRESS);
    plan_ = reply.ReadText(length);
  }
  // The cursor takes its opening items from where the plan left off, so everything before it must
  // have been read.
  if (kind_ == kSelectKind) result_ = std::make_unique<TRemoteCursor>(database_, reply);
  if (kind_ == kStartTransactionKind && version >= kTransactionTablesVersion) {
    const int32_t count = reply.ReadInt32();
    // The count is checked before the loop uses it: 4096 names pass, 4097 or -1 raise.
    if (count < 0 || count > kMaxTransactionTables) RaiseEngineError(TAVRIX_UNCOMPRESS);
    for (int32_t i = 0; i < count; ++i) transaction_tables_.push_back(reply.ReadText());
  }
}

void TRemoteStatement::SaveResult(const std::string& table_name, const std::string& database_name) {
  TRemoteConnection& connection = database_.Connection();
  auto guard = connection.Lock();
  TRemoteMessage& request = connection.BeginRequest();
  request.WriteInt32(int32_t(handle_));
  request.WriteText(table_name);
  request.WriteText(database_name);
  // Only the plain progress callback counts here; a query or step callback alone leaves the flag
  // 0, unlike in Execute.
  request.WriteByte(progress_ ? 1 : 0);
  connection.CheckReplyError(SendServingCallbacks(connection, 830));
}

}  // namespace tavrix

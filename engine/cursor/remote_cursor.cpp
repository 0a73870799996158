/*
 * Drives a table cursor that lives on a database server and mirrors here the last position the
 * server reported. Apart from creating and freeing the handle, operations go through Call, which
 * locks the shared connection, writes the handle, the mirrored position where needed and the
 * operation's own items, serves call-backs until the final answer, and then hands the reply to a
 * reader. Readers must take the items in the order the server wrote them, since nothing in a reply
 * names them. A table description has to be in place before records are read, because its record
 * size fixes the length of each record item.
 */
#include "engine/cursor/remote_cursor.h"

#include <algorithm>
#include <cstring>

#include "engine/core/data_file.h"
#include "engine/core/field_routines.h"
#include "engine/core/remote_connection.h"
#include "engine/core/remote_directory.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/text_utils.h"

namespace tavrix {

namespace {

// Place of the 16-bit little-endian record size inside the raw data header image.
constexpr int32_t kHeaderRecordSizeOffset = 45;
// Both the index header and the BLOB header have this length, and ReadDescription recognizes the
// end of each definition list by it.
constexpr int32_t kHeaderImageSize = 512;
constexpr int32_t kLargestKey = 4096;
constexpr int32_t kLocateFieldSlots = 128;
// Servers from this version send the record-error call-back's retry mark.
constexpr int64_t kRecordErrorRetryMarkVersion = 41900;

// The values arrive as the `kind` of a reply whose status is kCallbackStatus. A kind that is not
// listed ends in RaiseBadReply.
enum : int16_t {
  kCallbackRecordTest = 1,
  kCallbackProgress = 2,
  kCallbackQueryProgress = 3,
  kCallbackStepProgress = 4,
  kCallbackLog = 5,
  kCallbackDataLost = 6,
  kCallbackRecordError = 8,
};

// The field number and the record buffer that begin every BLOB request.
void WriteBlobField(TRemoteMessage& m, int32_t field, std::span<const uint8_t> record) {
  m.WriteInt16(int16_t(field));
  m.WriteItem(record.data(), int32_t(record.size()));
}

// A reply item of any length up to `capacity`.
std::vector<uint8_t> ReadVariable(TRemoteMessage& reply, int32_t capacity) {
  // Room for the full capacity is made first and then cut to the length ReadItem reports, so an
  // empty item gives an empty vector.
  std::vector<uint8_t> bytes(size_t(capacity), 0);
  bytes.resize(size_t(reply.ReadItem(bytes.data(), capacity)));
  return bytes;
}

// A reply the client cannot take as it stands: an item shorter or longer than the server
// said, a count past what was asked or past the reply.
[[noreturn]] void RaiseBadReply() { RaiseEngineError(TAVRIX_UNCOMPRESS); }

// A reply item of exactly `length` bytes.
std::vector<uint8_t> ReadExact(TRemoteMessage& reply, int32_t length) {
  // Tested before the cast: -1 turned into size_t would ask for an enormous buffer. A length of 0
  // is accepted, but it still consumes an item, and that item must be empty.
  if (length < 0) RaiseBadReply();
  std::vector<uint8_t> bytes(size_t(length), 0);
  if (reply.ReadItem(bytes.data(), length) != length) RaiseBadReply();
  return bytes;
}

// A number whose item must be all of its four bytes.
int32_t ReadWholeInt32(TRemoteMessage& reply) {
  // Four single bytes are put together by LoadLE32, so the result does not depend on the byte
  // order of the client machine.
  uint8_t bytes[4];
  if (reply.ReadItem(bytes, 4) != 4) RaiseBadReply();
  return static_cast<int32_t>(LoadLE32(bytes));
}

// A size the reply announces for the item that follows it: 0..the reply's length.
int32_t ReadSize(TRemoteMessage& reply) {
  const int32_t size = ReadWholeInt32(reply);
  // Callers allocate or loop by this number. An item cannot be longer than the reply that holds
  // it, so an announced 2,000,000,000 in a reply of 300 bytes is refused here, before memory is
  // taken for it.
  if (size < 0 || size > reply.Total()) RaiseBadReply();
  return size;
}

// Makes the key of the description map, so that " orders " and "Orders" meet at the same entry.
// Both KeepDescription and Description must go through it, or a kept description would not be
// found again.
std::string UpperName(const std::string& name) {
  std::string text = TrimBlanks(name);
  for (char& c : text) c = UpperAsciiChar(c);
  return text;
}

}  // namespace

// Reads the raw header image on each call, so the value means something only after ReadDescription
// has filled DataHeader. Cursors keep a copy in record_size_.
uint16_t TRemoteTableDescription::RecordSize() const { return LoadLE16(DataHeader.data() + kHeaderRecordSizeOffset); }

// ---- database ----

TRemoteDatabase::TRemoteDatabase(TRemoteConnection& connection, const std::string& name, bool keep_tables_open)
    : connection_(connection), name_(name) {
  const TRemoteDirectoryOpen opened = RemoteOpenDirectory(connection, name, keep_tables_open);
  handle_ = opened.Handle;
  read_only_ = opened.ReadOnly;
}

// The handle is closed through the connection, which therefore has to outlive this object.
TRemoteDatabase::~TRemoteDatabase() { RemoteCloseDirectory(connection_, handle_); }

std::vector<std::string> TRemoteDatabase::GetTableNames() { return RemoteTableNames(connection_, handle_); }

// Null means that no cursor has kept a description for this table yet. Open takes that as a bad
// reply, because the server has then left out a description the client does not have.
std::shared_ptr<const TRemoteTableDescription> TRemoteDatabase::Description(const std::string& table) const {
  const auto found = descriptions_.find(UpperName(table));
  return found == descriptions_.end() ? nullptr : found->second;
}

// Replaces an earlier entry for the same table. A cursor that already shares the old description
// keeps it alive through its own pointer and is not affected.
void TRemoteDatabase::KeepDescription(const std::string& table,
                                      std::shared_ptr<const TRemoteTableDescription> description) {
  descriptions_[UpperName(table)] = std::move(description);
}

// ---- cursor: life ----

TRemoteCursor::TRemoteCursor(TRemoteDatabase& database) : database_(database), connection_(database.Connection()) {
  // Held until the handle has been read, because the reply sits in a buffer of the connection that
  // the next request from another cursor would reuse.
  auto guard = connection_.Lock();
  connection_.BeginRequest().WriteInt32(int32_t(database.Handle()));
  connection_.CheckReplyError(connection_.SendAndReceive(140, TResend::Never));
  handle_ = static_cast<uint32_t>(connection_.Reply().ReadInt32());
}

// Wraps a cursor the server has already opened and described within a reply that the caller is
// reading. No lock is taken here, so the caller must keep that reply undisturbed meanwhile. With
// owned_ false, Free sends nothing for this handle. The description has to be read before
// RecordSize is asked, and the order of the reads is that of the reply.
TRemoteCursor::TRemoteCursor(TRemoteDatabase& database, TRemoteMessage& reply)
    : database_(database), connection_(database.Connection()), owned_(false) {
  handle_ = static_cast<uint32_t>(reply.ReadInt32());
  ReadDescription(reply);
  ReadState(reply);
  current_index_ = reply.ReadByte();
  record_size_ = description_->RecordSize();
  open_ = true;
}

TRemoteCursor::~TRemoteCursor() { Free(); }

void TRemoteCursor::Free() noexcept {
  // A handle that is not owned is neither closed nor freed on the server from here; only the local
  // flag changes.
  if (!owned_) {
    open_ = false;
    return;
  }
  // Close and free never fail: a broken connection must not keep a cursor alive here.
  for (uint16_t code : {uint16_t(160), uint16_t(170)}) {
    // 160 closes the table and makes sense only for an open cursor, while 170 gives the handle
    // back in either case. Each has its own try block, so a failed close does not keep the free
    // from being attempted.
    if (code == 160 && !open_) continue;
    try {
      auto guard = connection_.Lock();
      connection_.BeginRequest().WriteInt32(int32_t(handle_));
      connection_.SendAndReceive(code, TResend::Never);
    } catch (...) {
    }
  }
  open_ = false;
}

void TRemoteCursor::Open(const std::string& table, bool exclusive, bool read_only) {
  Call(
      150, false,
      [&](TRemoteMessage& m) {
        m.WriteText(table);
        m.WriteByte(exclusive ? 1 : 0);
        m.WriteByte(read_only ? 1 : 0);
      },
      [&](TRemoteMessage& m) {
        // The description comes first when this cursor is the table's only user in the
        // database: its first item is one byte, where the state's is four.
        TRemoteMessage probe = m;
        // The probe is a copy, so reading from it leaves `m` at its first item for the real read.
        // Eight bytes of room are enough to tell an item of one byte from one of four.
        uint8_t first[8];
        if (probe.ReadItem(first, int32_t(sizeof first)) == 1) {
          ReadDescription(m);
          // Later cursors on the same table get a reply without the description and depend on this
          // entry.
          database_.KeepDescription(table, description_);
        } else {
          description_ = database_.Description(table);
          if (!description_) RaiseBadReply();
        }
        ReadState(m);
        current_index_ = m.ReadByte();
      });
  // Reached only when Call has not raised, so a refused open leaves open_ as it was and the
  // destructor sends no close for it.
  table_ = table;
  record_size_ = description_->RecordSize();
  open_ = true;
}

void TRemoteCursor::Close() {
  Call(160, false, {}, {});
  // Comes after the request: if the server's answer raises, the cursor still counts as open and
  // Free tries the close again.
  open_ = false;
  record_tests_.clear();
  // The block's bytes stay allocated, but with a count of zero BlockRecord and BlockKey return
  // empty spans.
  block_count_ = 0;
}

void TRemoteCursor::ReadDescription(TRemoteMessage& reply) {
  // Everything is read into a new object that becomes description_ only after the last check, so a
  // bad reply leaves the former description in force.
  auto description = std::make_shared<TRemoteTableDescription>();
  description->ReadOnly = reply.ReadByte() != 0;
  description->ReadOnlyFiles = reply.ReadByte() != 0;
  if (reply.ReadItem(description->DataHeader.data(), kHeaderImageSize) != kHeaderImageSize) RaiseBadReply();
  // Older servers do not send this item. Reading it regardless would swallow the first field
  // definition and shift everything after it.
  if (connection_.ServerVersion() >= 41600) description->Password = reply.ReadText();
  // Field definitions run until the index header (512 bytes), index descriptors until the
  // BLOB header.
  for (;;) {
    TFieldDefinition field;
    const int32_t length = reply.ReadItem(field.Bytes.data(), int32_t(field.Bytes.size()));
    // The item's length is the only thing that tells a definition from the header ending the list.
    // This relies on a definition having a length other than 512 and a buffer of at least 512
    // bytes, because the header lands in the field's buffer first and is copied out from there.
    // The index loop below works the same way.
    if (length != int32_t(field.Bytes.size())) {
      if (length != kHeaderImageSize) RaiseBadReply();
      std::memcpy(description->IndexHeader.data(), field.Bytes.data(), kHeaderImageSize);
      break;
    }
    description->Fields.push_back(field);
  }
  for (;;) {
    TIndexDescriptor index;
    const int32_t length = reply.ReadItem(index.Bytes.data(), int32_t(index.Bytes.size()));
    if (length != int32_t(index.Bytes.size())) {
      if (length != kHeaderImageSize) RaiseBadReply();
      std::memcpy(description->BlobHeader.data(), index.Bytes.data(), kHeaderImageSize);
      break;
    }
    // Key field numbers stand in their 128 places: a larger count would read past them.
    if (index.KeyFieldCount() > kMaxKeyFieldCount) RaiseBadReply();
    description->Indexes.push_back(index);
  }
  // Records are made and read by these definitions: every stored field lies inside the record,
  // and holds the bytes its type and size give (a value is read into room of that size).
  // A record starts with its header (status, slot link, RecordID, RecordHash), which the
  // client reads too.
  const int32_t record_size = description->RecordSize();
  if (record_size < kRecordHeaderSize) RaiseBadReply();
  for (const TFieldDefinition& field : description->Fields) {
    // A computed field occupies no bytes in the record, so its offset and size are not held
    // against the record.
    if (field.Computed()) continue;
    // One byte beyond the stored value must fit as well: 4 stored bytes at offset 100 need a
    // record size of at least 105. The lower bound keeps fields from overlapping the record
    // header.
    if (field.Offset() < kRecordHeaderSize || int32_t(field.Offset()) + field.StorageSize() + 1 > record_size ||
        field.StorageSize() != FieldStorageSize(field.Type(), field.Subtype(), field.Size()))
      RaiseBadReply();
  }
  description_ = std::move(description);
}

// ---- the exchange ----

void TRemoteCursor::Call(uint16_t code, bool positioned, const TWriter& write, const TReader& read) {
  // Covers the whole exchange, since the request and reply buffers belong to the connection.
  // Call-backs therefore run with the lock held.
  auto guard = connection_.Lock();
  // Declared after the guard and so destroyed before it: the buffers are trimmed while the lock is
  // still held, after the reader is done with the reply, and also when something raises.
  struct TTrim {
    TRemoteConnection& connection;
    ~TTrim() { connection.TrimBuffers(); }
  } trim{connection_};
  TRemoteMessage& request = connection_.BeginRequest();
  request.WriteInt32(int32_t(handle_));
  // The position follows directly after the handle and precedes the operation's own items. The
  // flag must match what the server expects for the code, or it would read the key as an operand.
  if (positioned) WritePosition(request);
  if (write) write(request);
  // Cleared before sending, so that after a failure, or after a request whose reply carries no
  // state, StateLatestOnConnection answers false. Only ReadState sets it again.
  state_current_ = false;
  int16_t kind = 0;
  uint16_t status = connection_.SendAndReceive(code, TResend::Never, &kind);
  // Any number of call-backs may come before the final answer. If a log line arrives, then a
  // percent, then status 0, the loop runs twice: each ServeCallback returns the next status and
  // leaves the next kind in `kind`.
  while (status == kCallbackStatus) {
    try {
      status = ServeCallback(kind);
    } catch (...) {
      // The server waits for this call-back's answer: the exchange cannot go on in step.
      connection_.Disconnect();
      throw;
    }
  }
  connection_.CheckReplyError(status);
  // Runs only if CheckReplyError has not raised, so readers can count on the layout of a
  // successful reply.
  if (read) read(connection_.Reply());
}

// Serves the call-backs that need nothing from a cursor. Progress, step and log messages are
// notices: the client sends nothing and waits with ReceiveNext. Query progress and data loss are
// questions: the server waits for an answer under REQUEST_CALLBACKRESPONSE. Mixing the two up
// would leave both sides waiting or out of step. The returned status and the new `kind` belong to
// the message that came next.
uint16_t ServeWorkCallback(TRemoteConnection& connection, int16_t& kind,
                           const std::function<void(int32_t percent)>& progress,
                           const std::function<void(const std::string& text)>& log,
                           const TDataLostCallback& data_lost, const TStepProgressCallback& step_progress,
                           const TQueryProgressCallback& query_progress) {
  TRemoteMessage& reply = connection.Reply();
  int16_t next = 0;
  uint16_t status = 0;
  switch (kind) {
    case kCallbackProgress: {
      const auto percent = int32_t(reply.ReadSizedInt());
      if (progress) progress(percent);
      status = connection.ReceiveNext(&next);
      break;
    }
    case kCallbackQueryProgress: {
      const auto percent = int32_t(reply.ReadSizedInt());
      // Starts as the server's own proposal. With no query_progress callback that value goes back
      // unchanged, and the percent still reaches `progress` if there is one.
      bool abort = reply.ReadByte() != 0;
      if (query_progress)
        query_progress(percent, abort);
      else if (progress)
        progress(percent);
      connection.BeginRequest().WriteByte(abort ? 1 : 0);
      status = connection.SendAndReceive(REQUEST_CALLBACKRESPONSE, TResend::Never, &next);
      break;
    }
    case kCallbackStepProgress:
    case kCallbackLog: {
      // The items are read whether or not a callback wants them, because the percent of a step
      // message stands behind its text.
      const std::string text = reply.ReadText(4096);
      if (kind == kCallbackStepProgress) {
        const auto percent = int32_t(reply.ReadSizedInt());
        // Without a step callback the percent falls back to the plain progress callback and the
        // step's text is dropped.
        if (step_progress)
          step_progress(text, percent);
        else if (progress)
          progress(percent);
      } else if (log) {
        log(text);
      }
      status = connection.ReceiveNext(&next);
      break;
    }
    case kCallbackDataLost: {
      const uint8_t cause = reply.ReadByte();
      const std::string context = reply.ReadText(4096);
      // Both flags come with the server's defaults, which the callback may change. They are
      // returned in the same order.
      bool go_on = reply.ReadByte() != 0;
      bool stop_asking = reply.ReadByte() != 0;
      // Without a callback nobody decides for the user: the operation stops rather than lose data.
      if (data_lost)
        data_lost(cause, context, go_on, stop_asking);
      else
        go_on = false;
      TRemoteMessage& answer = connection.BeginRequest();
      answer.WriteByte(go_on ? 1 : 0);
      answer.WriteByte(stop_asking ? 1 : 0);
      status = connection.SendAndReceive(REQUEST_CALLBACKRESPONSE, TResend::Never, &next);
      break;
    }
    default:
      // The layout of an unknown kind is not known, so it cannot be skipped. In Call the raise
      // leads to a disconnect.
      RaiseBadReply();
  }
  // Another call-back goes round the caller's loop with its kind.
  kind = next;
  return status;
}

uint16_t TRemoteCursor::ServeCallback(int16_t& kind) {
  // Record errors and record tests are handled by the cursor itself, because they carry whole
  // records whose length only record_size_ tells.
  if (kind == kCallbackRecordError) return ServeRecordError(kind);
  if (kind != kCallbackRecordTest)
    return ServeWorkCallback(connection_, kind, progress_, log_, data_lost_, step_progress_);
  TRemoteMessage& reply = connection_.Reply();
  int16_t next = 0;
  // The routine is given whole records only.
  std::vector<uint8_t> record = ReadExact(reply, record_size_);
  const auto slot = static_cast<uint32_t>(reply.ReadInt32());
  // No callback filter here: the record is rejected.
  const bool accept = !record_tests_.empty() && record_tests_.front().second(record, slot);
  // An exception from the test does not get this far: it leaves through Call, which disconnects.
  // ServeRecordError differs there and answers with action 0 instead.
  connection_.BeginRequest().WriteByte(accept ? 1 : 0);
  const uint16_t status = connection_.SendAndReceive(REQUEST_CALLBACKRESPONSE, TResend::Never, &next);
  kind = next;
  return status;
}

uint16_t TRemoteCursor::ServeRecordError(int16_t& kind) {
  TRemoteMessage& reply = connection_.Reply();
  TRemoteRecordError failure;
  // The two records, the slot and the change kind must be taken first: what remains in the reply
  // afterwards is the text of the error.
  failure.WorkRecord = ReadExact(reply, record_size_);
  failure.RecordCopy = ReadExact(reply, record_size_);
  failure.Slot = static_cast<uint32_t>(ReadWholeInt32(reply));
  failure.ChangeKind = reply.ReadByte();
  // For an older server the byte is not there, and RepeatedTry keeps its initial value. Reading it
  // anyway would eat into the error's texts.
  if (connection_.ServerVersion() >= kRecordErrorRetryMarkVersion) failure.RepeatedTry = reply.ReadByte() != 0;
  // The error's texts as an error reply carries them, raised and caught to be handed on.
  try {
    connection_.CheckReplyError(TAVRIX_REMOTECALLBACKERR);
  } catch (...) {
    // Kept as an exception pointer, so the callback can rethrow it and catch it by type.
    failure.Error = std::current_exception();
  }
  // Action 0 is also the answer when no callback is set.
  uint8_t action = 0;
  if (record_error_) {
    try {
      action = record_error_(failure);
    } catch (...) {
      // The load fails with the server's error; the exchange stays in step.
      action = 0;
    }
  }
  int16_t next = 0;
  connection_.BeginRequest().WriteByte(action);
  const uint16_t status = connection_.SendAndReceive(REQUEST_CALLBACKRESPONSE, TResend::Never, &next);
  kind = next;
  return status;
}

void TRemoteCursor::WritePosition(TRemoteMessage& request) const {
  // Key, Bof and Eof are what the server needs to put its cursor where this client last saw it.
  // They come from the latest ReadState, even if that state is no longer marked current.
  request.WriteItem(state_.Key.data(), int32_t(state_.Key.size()));
  request.WriteByte(state_.Bof ? 1 : 0);
  request.WriteByte(state_.Eof ? 1 : 0);
}

void TRemoteCursor::ReadState(TRemoteMessage& reply) {
  // Taken whole or not at all.
  TRemoteCursorState state;
  state.RecordNumber = ReadWholeInt32(reply);
  state.Slot = ReadWholeInt32(reply);
  state.RecordCount = ReadWholeInt32(reply);
  state.SlotCount = ReadWholeInt32(reply);
  state.LastAutoInc = ReadWholeInt32(reply);
  // Copied byte for byte into the member, without conversion, so the item's length must equal the
  // member's size.
  if (reply.ReadItem(&state.LastUpdated, int32_t(sizeof state.LastUpdated)) != int32_t(sizeof state.LastUpdated))
    RaiseBadReply();
  state.TableRecordCount = ReadWholeInt32(reply);
  // The length of this item becomes the key size of the cursor: FindKey, SetRange and
  // ChangeRecordBlock cut or pad their keys to state_.Key.size().
  state.Key = ReadVariable(reply, kLargestKey);
  state.Bof = reply.ReadByte() != 0;
  state.Eof = reply.ReadByte() != 0;
  state_ = std::move(state);
  state_current_ = true;
  // Remembers how many requests the connection had sent when this state arrived, for
  // StateLatestOnConnection.
  state_requests_ = connection_.RequestsSent();
}

// The state is the latest only if no other request has gone out since. If it was read at 17
// requests and another cursor then sends one, 18 no longer equals 17 and the answer is false,
// although state_ itself has not changed.
bool TRemoteCursor::StateLatestOnConnection() const {
  return state_current_ && state_requests_ == connection_.RequestsSent();
}

void TRemoteCursor::ReadRecord(TRemoteMessage& reply, std::span<uint8_t> record) {
  // The item must have the full record size whatever the caller's buffer holds. Only the smaller
  // length is copied: for a record of 100 bytes, a buffer of 60 gets the first 60, and in a buffer
  // of 120 the last 20 stay as they were.
  std::vector<uint8_t> bytes = ReadExact(reply, record_size_);
  std::copy_n(bytes.begin(), std::min(bytes.size(), record.size()), record.begin());
}

// ---- position ----

void TRemoteCursor::SetIndexName(const std::string& name) {
  Call(180, true, [&](TRemoteMessage& m) { m.WriteText(name); }, [&](TRemoteMessage& m) { ReadState(m); });
  // The keys of a block belong to the index it was read by, so the block is dropped when the index
  // changes.
  block_count_ = 0;
}

void TRemoteCursor::SwitchToIndex(uint8_t number) {
  Call(185, true, [&](TRemoteMessage& m) { m.WriteByte(number); }, [&](TRemoteMessage& m) { ReadState(m); });
  // Set only after the server has accepted the switch.
  current_index_ = number;
  block_count_ = 0;
}

// The target does not depend on where the cursor stands, so here and in SetToEnd and SetToRecNo
// the old position is not sent.
void TRemoteCursor::SetToBegin() { Call(190, false, {}, [&](TRemoteMessage& m) { ReadState(m); }); }
void TRemoteCursor::SetToEnd() { Call(200, false, {}, [&](TRemoteMessage& m) { ReadState(m); }); }

void TRemoteCursor::SetToRecNo(uint32_t number) {
  Call(210, false, [&](TRemoteMessage& m) { m.WriteInt32(int32_t(number)); }, [&](TRemoteMessage& m) { ReadState(m); });
}

void TRemoteCursor::SetToCursor(TRemoteCursor& other) {
  Call(
      220, true,
      [&](TRemoteMessage& m) {
        // The request holds two positions: this cursor's, written by Call, and then the other's
        // handle with its own. The other cursor's mirrored state is only read.
        m.WriteInt32(int32_t(other.handle_));
        other.WritePosition(m);
      },
      [&](TRemoteMessage& m) { ReadState(m); });
}

void TRemoteCursor::Refresh() { Call(330, true, {}, [&](TRemoteMessage& m) { ReadState(m); }); }

bool TRemoteCursor::SetToBookmark(std::span<const uint8_t> bookmark, bool keep_edges) {
  bool found = false;
  Call(
      340, false,
      [&](TRemoteMessage& m) {
        m.WriteItem(bookmark.data(), int32_t(bookmark.size()));
        m.WriteByte(keep_edges ? 1 : 0);
        m.WriteByte(0);
      },
      [&](TRemoteMessage& m) {
        // The state follows even when the bookmark was not found, so it is read in both cases.
        found = m.ReadByte() != 0;
        ReadState(m);
      });
  return found;
}

// ---- records ----

uint16_t TRemoteCursor::GetCurRecord(std::span<uint8_t> record, bool lock) {
  // The server's result code is returned, not raised. State and record stand behind it whatever
  // its value, so a non-zero result still updates the mirrored position and the buffer.
  uint16_t result = 0;
  Call(
      230, true,
      [&](TRemoteMessage& m) {
        m.WriteItem(record.data(), int32_t(record.size()));
        m.WriteByte(lock ? 1 : 0);
      },
      [&](TRemoteMessage& m) {
        result = static_cast<uint16_t>(m.ReadInt16());
        ReadState(m);
        ReadRecord(m, record);
      });
  return result;
}

uint16_t TRemoteCursor::CloneCurRecord(std::span<uint8_t> record, std::vector<std::vector<uint8_t>>* blobs) {
  uint16_t result = 0;
  Call(240, true, {}, [&](TRemoteMessage& m) {
    result = static_cast<uint16_t>(m.ReadInt16());
    ReadState(m);
    ReadRecord(m, record);
    while (!m.AtEnd()) {
      // The rest of the reply is a size and then the content for each BLOB. A size of 0 has no
      // content item behind it, so reading one would take the next BLOB's size instead. The
      // contents are consumed even if `blobs` is null.
      const int32_t size = ReadSize(m);
      std::vector<uint8_t> content = size > 0 ? ReadExact(m, size) : std::vector<uint8_t>();
      if (blobs) blobs->push_back(std::move(content));
    }
  });
  return result;
}

uint16_t TRemoteCursor::GetNextRecord(std::span<uint8_t> record) {
  auto records = GetNextRecords(1);
  // The step's result code travels inside an entry, so a reply without one cannot be interpreted.
  if (records.empty()) RaiseBadReply();
  std::copy_n(records.front().second.begin(), std::min(record.size(), records.front().second.size()), record.begin());
  return records.front().first;
}

uint16_t TRemoteCursor::GetPriorRecord(std::span<uint8_t> record) {
  uint16_t result = 0;
  Call(
      260, true, [&](TRemoteMessage& m) { m.WriteInt32(1); },
      [&](TRemoteMessage& m) {
        result = static_cast<uint16_t>(m.ReadInt16());
        ReadState(m);
        ReadRecord(m, record);
      });
  return result;
}

// Reads entries of result, state and record until the reply ends or a result is not 0. That last
// entry is part of the list: three zero results followed by a non-zero one give four entries, and
// the caller must look at each code. `slots` and `states` are appended to without being cleared
// and run parallel to the records. Afterwards state_ is that of the last entry read.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> TRemoteCursor::GetNextRecords(
    int32_t count, std::vector<int32_t>* slots, std::vector<TRemoteCursorState>* states) {
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> records;
  Call(
      250, true, [&](TRemoteMessage& m) { m.WriteInt32(count); },
      [&](TRemoteMessage& m) {
        while (!m.AtEnd()) {
          // Tested before the next entry is read, so the list cannot outgrow what was asked.
          if (int32_t(records.size()) >= count) RaiseBadReply();
          const auto result = static_cast<uint16_t>(m.ReadInt16());
          ReadState(m);
          if (slots) slots->push_back(state_.Slot);
          if (states) states->push_back(state_);
          std::vector<uint8_t> record(record_size_, 0);
          ReadRecord(m, record);
          records.emplace_back(result, std::move(record));
          if (result != 0) break;
        }
      });
  return records;
}

void TRemoteCursor::AppendRecord(std::span<uint8_t> record, bool make_current) {
  Call(
      270, true,
      [&](TRemoteMessage& m) {
        m.WriteItem(record.data(), int32_t(record.size()));
        m.WriteByte(make_current ? 1 : 0);
        m.WriteInt32(0);  // the BLOBs are already in the server's buffers
      },
      [&](TRemoteMessage& m) { ReadState(m); });
}

void TRemoteCursor::ModifyRecord(std::span<uint8_t> record, bool unlock, bool reposition) {
  Call(
      280, true,
      [&](TRemoteMessage& m) {
        m.WriteItem(record.data(), int32_t(record.size()));
        m.WriteByte(unlock ? 1 : 0);
        m.WriteByte(reposition ? 1 : 0);
        // The same count of BLOBs sent along as in AppendRecord: none.
        m.WriteInt32(0);
      },
      [&](TRemoteMessage& m) { ReadState(m); });
}

void TRemoteCursor::DeleteRecord(std::span<const uint8_t> record, bool reposition) {
  Call(
      290, true,
      [&](TRemoteMessage& m) {
        m.WriteItem(record.data(), int32_t(record.size()));
        m.WriteByte(reposition ? 1 : 0);
      },
      [&](TRemoteMessage& m) { ReadState(m); });
}

// No state comes back, nor does one in UnlockRecord: the mirrored position stays usable for later
// requests, but is no longer marked current.
void TRemoteCursor::CancelRecord() { Call(300, false, {}, {}); }

void TRemoteCursor::UnlockRecord(uint32_t slot) {
  Call(410, true, [&](TRemoteMessage& m) { m.WriteInt32(int32_t(slot)); }, {});
}

// ---- record blocks ----

namespace {

// The block is kept only once it is whole: `asked` records at most, the records item exactly
// `count` records long, the keys item `count` keys of one size.
void ReadBlock(TRemoteMessage& m, uint16_t& result, int32_t& count, std::vector<uint8_t>& records,
               std::vector<uint8_t>& keys, int32_t record_size, int32_t asked,
               const std::function<void(TRemoteMessage&)>& state) {
  // Emptied before anything is read, so a raise further down leaves an empty block and not a mix
  // of old and new.
  count = 0;
  records.clear();
  keys.clear();
  result = static_cast<uint16_t>(m.ReadInt16());
  state(m);
  const int32_t n = ReadWholeInt32(m);
  // The product is formed in 64 bits: 70,000 records of 40,000 bytes make 2,800,000,000, more than
  // an int32_t holds. Once it is known not to exceed the reply's length, the 32-bit product below
  // cannot overflow.
  if (n < 0 || n > asked || int64_t(n) * record_size > m.Total()) RaiseBadReply();
  std::vector<uint8_t> block = ReadExact(m, n * record_size);
  // The key size is not announced, so the item may take up to the whole reply, and the size is
  // worked out from its length.
  std::vector<uint8_t> block_keys = ReadVariable(m, m.Total());
  // Three records with 36 bytes of keys mean 12 bytes each, while 35 bytes are refused. The case n
  // == 0 is split off because the remainder would divide by zero.
  if (n == 0 ? !block_keys.empty() : block_keys.size() % size_t(n) != 0) RaiseBadReply();
  records = std::move(block);
  keys = std::move(block_keys);
  count = n;
}

}  // namespace

uint16_t TRemoteCursor::ReadRecordBlock(uint16_t code, int32_t count) {
  uint16_t result = 0;
  Call(
      code, false, [&](TRemoteMessage& m) { m.WriteInt32(count); },
      [&](TRemoteMessage& m) {
        ReadBlock(m, result, block_count_, block_records_, block_keys_, record_size_, count,
                  [&](TRemoteMessage& r) { ReadState(r); });
      });
  return result;
}

uint16_t TRemoteCursor::ReadAbsoluteRecordBlock(int32_t record_number, int32_t count) {
  uint16_t result = 0;
  Call(
      1310, false,
      [&](TRemoteMessage& m) {
        m.WriteInt32(record_number);
        m.WriteInt32(count);
      },
      [&](TRemoteMessage& m) {
        ReadBlock(m, result, block_count_, block_records_, block_keys_, record_size_, count,
                  [&](TRemoteMessage& r) { ReadState(r); });
      });
  return result;
}

// The span looks into block_records_ and is valid only until the next block is read. An index
// outside the block gives an empty span.
std::span<const uint8_t> TRemoteCursor::BlockRecord(int32_t i) const {
  if (i < 0 || i >= block_count_) return {};
  return std::span<const uint8_t>(block_records_).subspan(size_t(i) * record_size_, record_size_);
}

std::span<const uint8_t> TRemoteCursor::BlockKey(int32_t i) const {
  if (i < 0 || i >= block_count_) return {};
  // The count is above zero here, as the test before has already returned otherwise. With 36 bytes
  // for 3 records the size is 12, and key 1 starts at byte 12.
  const size_t size = block_keys_.size() / size_t(block_count_);
  return std::span<const uint8_t>(block_keys_).subspan(size_t(i) * size, size);
}

int32_t TRemoteCursor::AddRecordBlock(std::span<const uint8_t> values, const std::vector<std::vector<uint8_t>>& blobs,
                                      std::span<uint8_t> record, std::vector<uint8_t>& bookmark) {
  return ChangeRecordBlock(1340, values, blobs, record, bookmark);
}

int32_t TRemoteCursor::UpdateRecordBlock(std::span<const uint8_t> values,
                                         const std::vector<std::vector<uint8_t>>& blobs, std::span<uint8_t> record,
                                         std::vector<uint8_t>& bookmark) {
  return ChangeRecordBlock(1350, values, blobs, record, bookmark);
}

int32_t TRemoteCursor::ChangeRecordBlock(uint16_t code, std::span<const uint8_t> values,
                                         const std::vector<std::vector<uint8_t>>& blobs, std::span<uint8_t> record,
                                         std::vector<uint8_t>& bookmark) {
  int32_t count = 0;
  // Brought to the current key size before it is sent: a shorter bookmark is filled up with zeros,
  // a longer one is cut. The reply then replaces it with the server's.
  bookmark.resize(state_.Key.size());
  Call(
      code, false,
      [&](TRemoteMessage& m) {
        m.WriteItem(record.data(), int32_t(record.size()));
        m.WriteItem(bookmark.data(), int32_t(bookmark.size()));
        m.WriteItem(values.data(), int32_t(values.size()));
        m.WriteInt32(int32_t(blobs.size()));
        for (const auto& blob : blobs) {
          // An empty BLOB still sends its item after the size 0, unlike the reply CloneCurRecord
          // reads, where the item is missing.
          m.WriteInt32(int32_t(blob.size()));
          m.WriteItem(blob.data(), int32_t(blob.size()));
        }
      },
      [&](TRemoteMessage& m) {
        ReadState(m);
        count = m.ReadInt32();
        ReadRecord(m, record);
        bookmark = ReadVariable(m, kLargestKey);
      });
  return count;
}

int32_t TRemoteCursor::DeleteRecordBlock(std::span<const uint8_t> records, std::span<const uint8_t> keys,
                                         int32_t count) {
  int32_t deleted = 0;
  Call(
      1360, false,
      [&](TRemoteMessage& m) {
        m.WriteInt32(count);
        m.WriteItem(records.data(), int32_t(records.size()));
        m.WriteItem(keys.data(), int32_t(keys.size()));
      },
      [&](TRemoteMessage& m) {
        ReadState(m);
        deleted = ReadWholeInt32(m);
        // With a negative `count` only 0 is accepted. Otherwise the server may report fewer
        // deletions than asked, but not more.
        if (deleted < 0 || deleted > std::max(count, 0)) RaiseBadReply();
      });
  return deleted;
}

// ---- search, ranges, locks ----

bool TRemoteCursor::ReadFoundReply(TRemoteMessage& reply, std::span<uint8_t> out) {
  const bool found = reply.ReadByte() != 0;
  ReadState(reply);
  // The same test on `out` decides the byte FindKey and Locate send to ask for the record, so the
  // client reads a record only when it has asked for one. Both pass the same span to the request
  // and to this reader.
  if (!out.empty()) ReadRecord(reply, out);
  return found;
}

bool TRemoteCursor::FindKey(std::span<const uint8_t> key, int32_t field_count, bool nearest,
                            uint16_t partial_length, std::span<uint8_t> out) {
  bool found = false;
  Call(
      350, true,
      [&](TRemoteMessage& m) {
        // A key longer than the current index key is cut: with a key size of 12, only the first 12
        // of 20 bytes go out.
        m.WriteItem(key.data(), int32_t(std::min<size_t>(key.size(), state_.Key.size())));
        m.WriteInt32(field_count);
        m.WriteByte(nearest ? 1 : 0);
        m.WriteInt16(int16_t(partial_length));
        m.WriteByte(out.empty() ? 0 : 1);
      },
      [&](TRemoteMessage& m) { found = ReadFoundReply(m, out); });
  return found;
}

bool TRemoteCursor::Locate(std::span<const uint16_t> fields, std::span<uint8_t> out, uint16_t partial_length,
                           bool case_insensitive, std::span<const uint8_t> search) {
  // Checked before Call, so nothing is sent for a bad list, and the copy into the fixed array
  // below cannot run past its end.
  if (fields.empty() || fields.size() > size_t(kLocateFieldSlots)) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  bool found = false;
  Call(
      360, true,
      [&](TRemoteMessage& m) {
        uint16_t numbers[kLocateFieldSlots] = {};
        std::copy(fields.begin(), fields.end(), numbers);
        m.WriteInt16(int16_t(fields.size()));
        // All 128 places go out, 256 bytes, whatever the number of fields. The count before them
        // says how many are in use, and the others are zero.
        m.WriteItem(numbers, int32_t(sizeof numbers));
        m.WriteItem(search.data(), int32_t(search.size()));
        m.WriteByte(case_insensitive ? 1 : 0);
        m.WriteInt16(int16_t(partial_length));
        m.WriteByte(out.empty() ? 0 : 1);
      },
      [&](TRemoteMessage& m) { found = ReadFoundReply(m, out); });
  return found;
}

void TRemoteCursor::SetRange(std::span<const uint8_t> start, int32_t start_fields, std::span<const uint8_t> end,
                             int32_t end_fields) {
  // Both bounds are cut to this length, as FindKey does with its key.
  const size_t key_size = state_.Key.size();
  Call(
      370, true,
      [&](TRemoteMessage& m) {
        m.WriteItem(start.data(), int32_t(std::min(start.size(), key_size)));
        m.WriteInt32(start_fields);
        m.WriteItem(end.data(), int32_t(std::min(end.size(), key_size)));
        m.WriteInt32(end_fields);
      },
      [&](TRemoteMessage& m) { ReadState(m); });
}

void TRemoteCursor::ResetRange() { Call(380, true, {}, [&](TRemoteMessage& m) { ReadState(m); }); }
void TRemoteCursor::LockTable() { Call(390, false, {}, [&](TRemoteMessage& m) { ReadState(m); }); }
void TRemoteCursor::UnlockTable() { Call(400, false, {}, {}); }

bool TRemoteCursor::LockSemaphore(int32_t number) {
  bool done = false;
  // A refusal arrives as a zero byte and becomes false; only an error status raises.
  // UnlockSemaphore works alike.
  Call(420, false, [&](TRemoteMessage& m) { m.WriteInt32(number); }, [&](TRemoteMessage& m) { done = m.ReadByte() != 0; });
  return done;
}

bool TRemoteCursor::UnlockSemaphore(int32_t number) {
  bool done = false;
  Call(430, false, [&](TRemoteMessage& m) { m.WriteInt32(number); }, [&](TRemoteMessage& m) { done = m.ReadByte() != 0; });
  return done;
}

void TRemoteCursor::GetTextIndexParams(std::vector<std::string>& stop_words, std::string& spaces,
                                       std::string& includes) {
  Call(710, false, {}, [&](TRemoteMessage& m) {
    // ReadSize bounds the word count by the length of the reply, which keeps a wild number from
    // driving the loop.
    const int32_t count = ReadSize(m);
    stop_words.clear();
    for (int32_t i = 0; i < count; ++i) stop_words.push_back(m.ReadText());
    spaces = m.ReadText(256);
    includes = m.ReadText(256);
  });
}

// ---- filters ----

uint32_t TRemoteCursor::AddCallbackFilter(TRecordTest test, bool narrow, bool estimate) {
  uint32_t filter = 0;
  Call(
      730, false,
      [&](TRemoteMessage& m) {
        m.WriteByte(narrow ? 1 : 0);
        m.WriteByte(estimate ? 1 : 0);
      },
      [&](TRemoteMessage& m) { filter = static_cast<uint32_t>(m.ReadInt32()); });
  // The test is stored with the server's filter number, so that DropFilter can find it. It is
  // called later, from within other requests, so whatever it refers to must live until the filter
  // is dropped or the cursor closed.
  record_tests_.emplace_back(filter, std::move(test));
  return filter;
}

uint32_t TRemoteCursor::AddExpressionFilter(std::span<const uint8_t> stream, uint8_t& grade, bool narrow,
                                            bool case_insensitive, bool no_partial) {
  uint32_t filter = 0;
  Call(
      720, false,
      [&](TRemoteMessage& m) {
        m.WriteInt32(int32_t(stream.size()));
        m.WriteItem(stream.data(), int32_t(stream.size()));
        m.WriteByte(0);
        m.WriteByte(narrow ? 1 : 0);
        m.WriteByte(case_insensitive ? 1 : 0);
        // Only then: without it the request is the one every server reads.
        if (no_partial) m.WriteByte(1);
      },
      [&](TRemoteMessage& m) {
        filter = static_cast<uint32_t>(m.ReadInt32());
        grade = m.ReadByte();
      });
  return filter;
}

void TRemoteCursor::DropFilter(uint32_t filter) {
  Call(740, true, [&](TRemoteMessage& m) { m.WriteInt32(int32_t(filter)); }, [&](TRemoteMessage& m) { ReadState(m); });
  // Done after the server has confirmed: if the request fails, the test is still there to answer
  // its questions.
  std::erase_if(record_tests_, [&](const auto& entry) { return entry.first == filter; });
}

void TRemoteCursor::ActivateFilter(uint32_t filter) {
  Call(750, true, [&](TRemoteMessage& m) { m.WriteInt32(int32_t(filter)); },
       [&](TRemoteMessage& m) {
         double seconds = 0;
         // The value is not used, but it stands before the state and has to be consumed to reach
         // it.
         m.ReadItem(&seconds, int32_t(sizeof seconds));
         ReadState(m);
       });
}

void TRemoteCursor::DeactivateFilter(uint32_t filter) {
  Call(760, true, [&](TRemoteMessage& m) { m.WriteInt32(int32_t(filter)); }, [&](TRemoteMessage& m) { ReadState(m); });
}

// ---- BLOBs ----

int32_t TRemoteCursor::OpenBlob(int32_t field, std::span<uint8_t> record, uint8_t mode, std::vector<uint8_t>* content) {
  int32_t size = 0;
  Call(
      640, false,
      [&](TRemoteMessage& m) {
        WriteBlobField(m, field, record);
        m.WriteByte(mode);
        m.WriteByte(0);
      },
      [&](TRemoteMessage& m) {
        // The record comes first and overwrites the caller's buffer, as it does after PutBlob and
        // TruncateBlob. The BLOB's size and bytes follow.
        ReadRecord(m, record);
        size = ReadSize(m);
        // Read even for size 0, where an empty item is expected, and also when the caller wants
        // only the size.
        std::vector<uint8_t> bytes = ReadExact(m, size);
        if (content) *content = std::move(bytes);
      });
  return size;
}

void TRemoteCursor::FreeBlob(int32_t field, std::span<uint8_t> record) {
  Call(
      650, false,
      [&](TRemoteMessage& m) {
        WriteBlobField(m, field, record);
        m.WriteByte(0);
      },
      {});
}

void TRemoteCursor::FreeAllBlobs(bool all) {
  Call(660, false, [&](TRemoteMessage& m) { m.WriteByte(all ? 1 : 0); }, {});
}

std::vector<uint8_t> TRemoteCursor::GetBlob(int32_t field, std::span<const uint8_t> record, uint32_t offset,
                                            int32_t count) {
  std::vector<uint8_t> bytes;
  Call(
      670, false,
      [&](TRemoteMessage& m) {
        WriteBlobField(m, field, record);
        m.WriteInt32(int32_t(offset));
        m.WriteInt32(count);
        m.WriteByte(0);
      },
      [&](TRemoteMessage& m) {
        const int32_t read = ReadSize(m);
        // Fewer bytes than asked are fine: asking for 100 and getting 40 returns a vector of 40. A
        // negative `count` allows only an empty answer.
        if (read > std::max(count, 0)) RaiseBadReply();
        bytes = ReadExact(m, read);
      });
  return bytes;
}

void TRemoteCursor::PutBlob(int32_t field, std::span<uint8_t> record, uint32_t offset, std::span<const uint8_t> bytes) {
  Call(
      680, false,
      [&](TRemoteMessage& m) {
        WriteBlobField(m, field, record);
        m.WriteInt32(int32_t(offset));
        m.WriteInt32(int32_t(bytes.size()));
        m.WriteItem(bytes.data(), int32_t(bytes.size()));
        m.WriteByte(0);
      },
      [&](TRemoteMessage& m) { ReadRecord(m, record); });
}

void TRemoteCursor::TruncateBlob(int32_t field, std::span<uint8_t> record, int32_t size) {
  Call(
      690, false,
      [&](TRemoteMessage& m) {
        WriteBlobField(m, field, record);
        m.WriteInt32(size);
        m.WriteByte(0);
      },
      [&](TRemoteMessage& m) { ReadRecord(m, record); });
}

int32_t TRemoteCursor::GetBlobSize(int32_t field, std::span<const uint8_t> record) {
  int32_t size = 0;
  Call(
      700, false,
      [&](TRemoteMessage& m) {
        WriteBlobField(m, field, record);
        m.WriteByte(0);
      },
      [&](TRemoteMessage& m) {
        // ReadSize would be wrong here, because the content does not follow: a BLOB of 1,000,000
        // bytes is reported in a reply of a few bytes, and the bound by the reply's length would
        // refuse it. Only a negative size is turned down.
        size = ReadWholeInt32(m);
        if (size < 0) RaiseBadReply();
      });
  return size;
}

}  // namespace tavrix

// The main port's search, range, lock and filter requests, and the record test of a callback
// filter, which the server asks of the client as a call-back.
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter/cursor_filter.h"
#include "engine/lib/locale_string_list.h"
#include "engine/expr/expr_stream.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/server/cursor_requests.h"
#include "engine/server/directory_relays.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"

namespace tavrix {

namespace {

constexpr int64_t kOldTokenKindsVersion = 40500;
constexpr int64_t kActivationTimeVersion = 40600;
constexpr int64_t kFilterExtraItemVersion = 41100;
constexpr int32_t kLocateFieldSlots = 128;
constexpr int16_t kFilterCallbackKind = 1;

// Call-backs this OS thread is waiting on (a connection's requests all run on its thread).
thread_local int callback_depth = 0;

}  // namespace

bool TCursorRequests::InCallback() { return callback_depth > 0; }
TCursorRequests::TCallbackWait::TCallbackWait() { ++callback_depth; }
TCursorRequests::TCallbackWait::~TCallbackWait() { --callback_depth; }

void TCursorRequests::Find() {
  TDataCursor& cursor = ReadCursor();
  TRemoteMessage& request = thread_.Request();
  const TClientPosition position = ReadPosition(cursor);
  const std::vector<uint8_t> key = ReadKeyItem(cursor);
  const int32_t field_count = request.ReadInt32();
  if (field_count < 0) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  const bool nearest = request.ReadByte() != 0;
  const auto partial = static_cast<uint16_t>(request.ReadInt16());
  const bool want_record = request.ReadByte() != 0;
  position.Apply(cursor);
  std::vector<uint8_t> record(want_record ? cursor.GetRecordSize() : 0, 0);
  const bool found = cursor.FindKey(true, key.data(), field_count, nearest, partial, record);
  Begin();
  thread_.Reply().WriteByte(found ? 1 : 0);
  WriteCursorState(cursor);
  if (want_record) thread_.Reply().WriteItem(record.data(), int32_t(record.size()));
  End();
}

void TCursorRequests::Locate() {
  TDataCursor& cursor = ReadCursor();
  TRemoteMessage& request = thread_.Request();
  const TClientPosition position = ReadPosition(cursor);
  const int16_t count = request.ReadInt16();
  if (count < 1 || count > kLocateFieldSlots) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  uint16_t numbers[kLocateFieldSlots] = {};
  request.ReadItem(numbers, int32_t(sizeof numbers));
  for (int16_t i = 0; i < count; ++i)
    if (numbers[i] < 1 || numbers[i] > cursor.GetTableFieldCount()) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  const std::vector<uint8_t> search = ReadRecordItem(cursor);
  const bool case_insensitive = request.ReadByte() != 0;
  const auto partial = static_cast<uint16_t>(request.ReadInt16());
  const bool want_record = request.ReadByte() != 0;
  position.Apply(cursor);
  std::vector<uint8_t> record(want_record ? cursor.GetRecordSize() : 0, 0);
  const bool found =
      cursor.Locate(std::span<const uint16_t>(numbers, size_t(count)), record, partial, case_insensitive, search);
  Begin();
  thread_.Reply().WriteByte(found ? 1 : 0);
  WriteCursorState(cursor);
  if (want_record) thread_.Reply().WriteItem(record.data(), int32_t(record.size()));
  End();
}

void TCursorRequests::Range(uint16_t code) {
  TDataCursor& cursor = ReadCursor();
  TRemoteMessage& request = thread_.Request();
  const TClientPosition position = ReadPosition(cursor);
  if (code == 370) {
    // An empty key leaves that end of the range open.
    std::vector<uint8_t> start(size_t(kKeyBufferSize) + cursor.GetKeySize(), 0);
    const int32_t start_length = request.ReadItem(start.data(), cursor.GetKeySize());
    const int32_t start_fields = request.ReadInt32();
    std::vector<uint8_t> end(start.size(), 0);
    const int32_t end_length = request.ReadItem(end.data(), cursor.GetKeySize());
    const int32_t end_fields = request.ReadInt32();
    if (start_fields < 0 || end_fields < 0) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    position.Apply(cursor);
    cursor.SetRange(true, start_length > 0 ? start.data() : nullptr, start_fields,
                    end_length > 0 ? end.data() : nullptr, end_fields);
  } else {
    position.Apply(cursor);
    cursor.ResetRange();
  }
  Begin();
  WriteCursorState(cursor);
  End();
}

void TCursorRequests::Lock(uint16_t code) {
  TDataCursor& cursor = ReadCursor();
  bool done = false;
  if (code == 390) cursor.LockTable();
  if (code == 400) cursor.UnlockTable();
  if (code == 420) done = cursor.LockSemaphore(thread_.Request().ReadInt32());
  if (code == 430) done = cursor.UnlockSemaphore(thread_.Request().ReadInt32());
  Begin();
  if (code == 390) WriteCursorState(cursor);
  if (code >= 420) thread_.Reply().WriteByte(done ? 1 : 0);
  End();
}

void TCursorRequests::TextIndexParams() {
  TDataCursor& cursor = ReadCursor();
  cursor.GetTextIndexParams();
  const TLocaleStringList& stop_words = cursor.GetStopWords();
  Begin();
  TRemoteMessage& reply = thread_.Reply();
  reply.WriteInt32(stop_words.Count());
  for (int i = 0; i < stop_words.Count(); ++i) reply.WriteText(stop_words.Strings(i));
  // Each character of a set once, in character order.
  for (const TCharSet& set : {cursor.GetSpaceChars(), cursor.GetIncludeChars()}) {
    std::string characters;
    for (size_t c = 0; c < set.size(); ++c)
      if (set.test(c)) characters += char(c);
    reply.WriteText(characters);
  }
  End();
}

void TCursorRequests::AddFilter(bool callback) {
  TDataCursor& cursor = ReadCursor();
  TRemoteMessage& request = thread_.Request();
  TExpTreePtr tree;
  uint8_t first_option = 0;
  if (!callback) {
    const int32_t length = request.ReadInt32();
    if (length <= 0 || length > request.Total()) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    std::vector<uint8_t> stream(size_t(length), 0);
    if (request.ReadItem(stream.data(), length) != length) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    tree = ReadExpressionTree(stream, thread_.ClientVersion() <= kOldTokenKindsVersion);
    first_option = request.ReadByte();
  }
  const bool narrow = request.ReadByte() != 0;
  if (thread_.ClientVersion() < kFilterExtraItemVersion) {
    uint8_t unused[8];
    request.ReadItem(unused, int32_t(sizeof unused));
  }
  const uint8_t option = request.ReadByte();
  // An expression filter's option byte is the case-insensitive flag as it stands; a text ending
  // in '*' is compared whole only when a further byte, which older clients never send, asks so.
  const bool no_partial = !callback && !request.AtEnd() && request.ReadByte() != 0;
  TFilter* filter = nullptr;
  if (callback) {
    // The session owns the record test, so a re-connected client keeps its filters.
    filter = cursor.AddFilter(&session_, nullptr, nullptr, false, &RelayFilterCallback, narrow, option != 0, false,
                              false);
  } else {
    // The client's tree is checked and bound to this table by column names as a filter text
    // is: nothing in the stream decides which bytes of a record are read.
    TExpTreePtr prepared = cursor.PrepareFilter(std::move(tree), option != 0, no_partial);
    filter = cursor.AddFilter(&session_, nullptr, prepared.get(), true, nullptr, narrow, first_option != 0,
                              option != 0, no_partial);
    prepared.release();
  }
  const uint32_t handle = session_.Objects.Add(filter, THandleKind::Filter);
  Begin();
  thread_.Reply().WriteInt32(int32_t(handle));
  if (!callback) thread_.Reply().WriteByte(filter->Grade());
  End();
}

void TCursorRequests::FilterState(uint16_t code) {
  TDataCursor& cursor = ReadCursor();
  TRemoteMessage& request = thread_.Request();
  const TClientPosition position = ReadPosition(cursor);
  const auto handle = static_cast<uint32_t>(request.ReadInt32());
  position.Apply(cursor);
  // Only a filter this cursor holds now: a stale or foreign handle is never used.
  void* wanted = session_.Objects.Find(handle, THandleKind::Filter);
  TFilter* filter = nullptr;
  for (int32_t i = 0; wanted && i < cursor.GetFilterCount(); ++i)
    if (cursor.GetFilter(i) == wanted) filter = cursor.GetFilter(i);
  if (!filter) RaiseEngineError(TAVRIX_NOSUCHFILTER);
  if (code == 740) {
    session_.Objects.Remove(handle);
    cursor.DropFilter(filter);
  } else if (code == 750) {
    cursor.ActivateFilter(filter);
  } else {
    cursor.DeactivateFilter(filter);
  }
  Begin();
  if (code == 750 && thread_.ClientVersion() >= kActivationTimeVersion) {
    const double seconds = cursor.GetLastActivationTime();
    thread_.Reply().WriteItem(&seconds, sizeof seconds);
  }
  WriteCursorState(cursor);
  End();
}

bool TCursorRequests::RelayFilterCallback(void* owner, uint16_t record_size, const uint8_t* record, uint32_t slot) {
  auto* session = static_cast<TServerSession*>(owner);
  auto* thread = dynamic_cast<TServerThread*>(session->Thread());
  // No connection to ask: the record is rejected.
  if (!thread || thread->Terminated() || !thread->Connected()) return false;
  // No answer, or a bad one, counts as a rejection.
  bool accept = false;
  AskClient(
      *thread, kFilterCallbackKind,
      [&](TRemoteMessage& reply) {
        reply.WriteItem(record, record_size);
        reply.WriteInt32(int32_t(slot));
      },
      [&](TRemoteMessage& request) { accept = request.ReadByte() != 0; });
  return accept;
}

}  // namespace tavrix

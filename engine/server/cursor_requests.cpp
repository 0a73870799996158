// The main port's cursor and record requests, and the pieces every cursor request shares: the
// checked cursor handle, the client position, the cursor state and table description blocks.
#include "engine/server/cursor_requests.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/blob_buffer.h"
#include "engine/core/buffered_file.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index/index_keys.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/os/safe_object.h"
#include "engine/server/data_server.h"
#include "engine/server/database_rights.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/server/table_requests.h"

namespace tavrix {

namespace {

// Clients from this version on get the table password as a text between the data header and the
// field definitions in WriteCursorDescription. An older client gets no such item, since one it
// does not expect would shift everything it reads after it.
constexpr int64_t kPasswordTextVersion = 41600;
constexpr uint8_t kTextIndexNumber = 31;
constexpr int32_t kPackedBlobSize = 9;

}  // namespace

// The session is dereferenced here, so the thread must already have one. Both references are kept
// for the object's whole life.
TCursorRequests::TCursorRequests(TServerThread& thread) : thread_(thread), session_(*thread.Session()) {}

// False means the code does not belong here and nothing was read or answered; true means a reply
// was made, be it a result, an error or a rejection. This list and the switch in Handle must be
// changed together: Handle's default case is Blob, so a code added only here would run as a BLOB
// request.
bool TCursorRequests::Dispatch(uint16_t code) {
  switch (code) {
    case 140: case 150: case 160: case 170: case 180: case 185: case 190: case 200: case 210: case 220: case 230:
    case 240: case 250: case 260: case 270: case 280: case 290: case 300: case 330: case 340: case 350:
    case 360: case 370: case 380: case 390: case 400: case 410: case 420: case 430: case 640: case 650:
    case 660: case 670: case 680: case 690: case 700: case 710: case 720: case 730: case 740: case 750: case 760:
    case 1270: case 1280: case 1290: case 1300: case 1310: case 1320: case 1330: case 1340: case 1350:
    case 1360:
      break;
    default:
      return false;
  }
  if (InCallback()) {
    thread_.RejectRequest();
    return true;
  }
  // The handlers raise freely on bad input and on engine errors, and this is the one place that
  // turns an exception into an error reply. A handler therefore needs no error path of its own.
  try {
    Handle(code);
  } catch (...) {
    thread_.ReplyError(std::current_exception());
  }
  return true;
}

void TCursorRequests::Handle(uint16_t code) {
  switch (code) {
    case 140: CreateCursor(); return;
    case 150: OpenCursor(); return;
    case 160: FreeCursor(true); return;
    case 170: FreeCursor(false); return;
    case 180: case 185: case 190: case 200: case 210: case 220: case 330: case 340: case 410: Position(code); return;
    case 230: case 240: case 250: case 260: ReadRecords(code); return;
    case 270: case 280: case 290: case 300: WriteRecord(code); return;
    case 1270: case 1280: case 1290: case 1300: case 1310: case 1320: RecordBlock(code); return;
    case 1330: case 1340: case 1350: case 1360: ChangeRecordBlock(code); return;
    case 350: Find(); return;
    case 360: Locate(); return;
    case 370: case 380: Range(code); return;
    case 390: case 400: case 420: case 430: Lock(code); return;
    case 710: TextIndexParams(); return;
    case 720: AddFilter(false); return;
    case 730: AddFilter(true); return;
    case 740: case 750: case 760: FilterState(code); return;
    // Of the codes Dispatch lets through, 640 to 700 end up here.
    default: Blob(code); return;
  }
}

// ---- shared pieces ----

TDataCursor& TCursorRequests::ReadCursor(bool closed_too) {
  // The handle is the next item of the request, so a caller must ask for the cursor exactly where
  // the handle stands in the message. With closed_too a cursor that is not open is accepted, as
  // OpenCursor needs; otherwise it is refused and the caller may rely on an open table.
  auto* cursor = static_cast<TDataCursor*>(
      session_.Objects.Find(static_cast<uint32_t>(thread_.Request().ReadInt32()), THandleKind::Cursor));
  if (!cursor || !TSafeObject::IsValid(cursor) || (!closed_too && !cursor->IsOpen()))
    RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  return *cursor;
}

// Decides what each BLOB field of a record sent by the client may refer to. A field takes 5 bytes,
// a has-value byte and a 4-byte reference; a negative reference names an open BLOB of this cursor.
// Any other reference is not taken from the client: its 5 bytes are replaced by those of the
// current record, or by zeros when keep_current is false. The cursor must already stand on the
// record being changed, because the current buffer and slot are compared here.
void TCursorRequests::KeepBlobReferences(TDataCursor& cursor, std::span<uint8_t> record, bool keep_current) {
  const std::span<const uint8_t> current = cursor.GetRecordBuffer();
  for (const TFieldDefinition& field : cursor.FieldDefinitions()) {
    if (field.Type() != FLD_BLOB) continue;
    const size_t at = field.Offset();
    // A field whose 5 bytes would run past the end of the record is passed over, so the reads and
    // copies below stay inside it.
    if (at + 5 > record.size()) continue;
    int32_t value = 0;
    std::memcpy(&value, record.data() + at + 1, sizeof value);
    const TBlobBuffer* buffer = nullptr;
    if (value < 0) {
      int32_t position = -1;
      // A handle the cursor does not know raises, and the error is dropped on purpose: buffer
      // stays null and the check further down decides, refusing the record only if the field
      // claims to hold a value.
      try {
        buffer = &cursor.CheckBlobHandle(value, position);
      } catch (const ETavrixEngineError&) {
      }
    }
    if (buffer) {
      // An open BLOB of this cursor (an emptied one has no has-value byte). Its blocks are
      // written in place, so it must be this record's: opened from the record being changed,
      // or holding no blocks yet.
      if (buffer->FirstBlock != 0 && !(keep_current && uint32_t(buffer->Slot) == cursor.GetCurrentSlot()))
        RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
      continue;
    }
    // Example: a field sent as has-value 1 with reference 1200 is not refused, but on an insert it
    // becomes five zero bytes, and on an update it gets back whatever the current record holds
    // there. With reference -7 and no open BLOB of that handle the request fails.
    if (record[at] != 0 && value < 0) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    if (keep_current && at + 5 <= current.size())
      std::memcpy(record.data() + at, current.data() + at, 5);
    else
      std::fill_n(record.begin() + std::ptrdiff_t(at), 5, uint8_t(0));
  }
}

std::vector<uint8_t> TCursorRequests::ReadKeyItem(const TDataCursor& cursor) {
  // Room for any key the cursor compares; the bytes past the item stay zero.
  std::vector<uint8_t> key(size_t(std::max<int32_t>(kKeyBufferSize, cursor.GetKeySize())), 0);
  thread_.Request().ReadItem(key.data(), cursor.GetKeySize());
  return key;
}

// Reads the position without moving the cursor, so that a request can read and check its remaining
// items first and call Apply afterwards, as WriteRecord does. The order of key, beginning flag and
// end flag is that of the message.
TCursorRequests::TClientPosition TCursorRequests::ReadPosition(const TDataCursor& cursor) {
  TClientPosition position;
  position.Key = ReadKeyItem(cursor);
  position.Bof = thread_.Request().ReadByte() != 0;
  position.Eof = thread_.Request().ReadByte() != 0;
  return position;
}

void TCursorRequests::TClientPosition::Apply(TDataCursor& cursor) const {
  cursor.SyncToClientPosition(Key.data(), Bof, Eof);
}

// Reads the position and moves the cursor at once. If a later item of the same request turns out
// bad, the cursor has already moved.
void TCursorRequests::Synchronise(TDataCursor& cursor) { ReadPosition(cursor).Apply(cursor); }

// Unlike ReadArrayItem, this does not check the length of the item: the buffer starts zeroed, so
// bytes an item does not fill stay zero.
std::vector<uint8_t> TCursorRequests::ReadRecordItem(const TDataCursor& cursor) {
  if (cursor.GetRecordSize() == 0) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  std::vector<uint8_t> record(cursor.GetRecordSize(), 0);
  thread_.Request().ReadItem(record.data(), int32_t(record.size()));
  return record;
}

// Reads n elements of size bytes, sent as one item that must have exactly that length. With n = 3
// and size = 100 the item must hold 300 bytes, and a request whose total is smaller is refused
// before the buffer is made. The product is taken in 64 bits so that it cannot wrap and slip past
// the check.
std::vector<uint8_t> TCursorRequests::ReadArrayItem(int32_t n, int32_t size) {
  // The count must fit what the request carries before anything is set aside for it.
  if (n < 0 || n > kMaxBlockRecords || int64_t(n) * size > thread_.Request().Total())
    RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  std::vector<uint8_t> bytes(size_t(n) * size_t(size), 0);
  const int32_t length = thread_.Request().ReadItem(bytes.data(), int32_t(bytes.size()));
  if (length != int32_t(bytes.size())) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  return bytes;
}

// Takes the BLOB contents sent along with a record, each as handle, revision, size and, only when
// the size is above zero, the bytes. They go into the cursor's open BLOB buffers, and the record's
// field is then set to refer to the buffer. This must run before KeepBlobReferences, which
// recognises those negative references and leaves them in place.
void TCursorRequests::ReadRecordBlobs(TDataCursor& cursor, std::span<uint8_t> record) {
  TRemoteMessage& request = thread_.Request();
  const int32_t count = request.ReadInt32();
  if (count < 0 || count > cursor.GetBlobFieldCount()) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t handle = request.ReadInt32();
    const auto revision = static_cast<uint32_t>(request.ReadInt32());
    const int32_t size = request.ReadInt32();
    // Handles travel as positive numbers here and are negated for the cursor. Refusing zero and
    // below also keeps out the smallest 32-bit integer, whose negation would overflow. The size is
    // compared with the request's total before memory is set aside for it.
    if (handle <= 0 || size < 0 || size > request.Total()) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    int32_t position = -1;
    TBlobBuffer* buffer = nullptr;
    try {
      buffer = &cursor.CheckBlobHandle(-handle, position);
    } catch (const ETavrixEngineError&) {
      RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    }
    std::vector<uint8_t> content(size_t(size), 0);
    if (size > 0 && request.ReadItem(content.data(), size) != size) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    buffer->Revision = revision;
    buffer->Data() = std::move(content);
    buffer->Modified = true;
    // The buffer's field in the record refers to it, with a value when it holds bytes.
    const int32_t number = cursor.GetFieldNumber(buffer->Field.Name());
    if (number <= 0) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    uint8_t reference[4];
    const int32_t negated = -handle;
    std::memcpy(reference, &negated, sizeof reference);
    cursor.SetFieldData(number, record, size == 0, true, reference);
  }
}

// The right is checked for the thread's user on the directory the cursor belongs to, not on a
// single table. A failed check leaves by exception, so callers place it before the work it guards.
void TCursorRequests::CheckRight(TDataCursor& cursor, int32_t right) {
  CheckDirectoryRight(cursor.Directory(), right, thread_.GetUserName());
}

// Whatever is written to the reply between Begin and End makes up the answer. WriteRecord, for
// one, does its work first, so that a failed change raises before an OK reply has been started.
void TCursorRequests::Begin() { thread_.BeginOkReply(); }

void TCursorRequests::End() { thread_.EncodeReply(); }

// The sequence of items is the same for a closed cursor as for an open one, with zeros and an
// empty bookmark in place of the values that need an open table. Many replies carry this block in
// the middle, so an item added or dropped here moves everything that follows it.
void TCursorRequests::WriteCursorState(TDataCursor& cursor) {
  TRemoteMessage& reply = thread_.Reply();
  const bool open = cursor.IsOpen();
  reply.WriteInt32(open ? int32_t(cursor.GetRecordNumber()) : 0);
  reply.WriteInt32(int32_t(cursor.GetCurrentSlot()));
  reply.WriteInt32(open ? int32_t(cursor.GetRecordCount()) : 0);
  reply.WriteInt32(open ? int32_t(cursor.GetRecordSlotCount()) : 0);
  reply.WriteInt32(open ? int32_t(cursor.GetLastAutoInc()) : 0);
  const double updated = open ? cursor.GetLastUpdated() : 0;
  reply.WriteItem(&updated, sizeof updated);
  reply.WriteInt32(open ? int32_t(cursor.GetTableRecordCount()) : 0);
  const std::vector<uint8_t> bookmark = open ? cursor.GetBookmark() : std::vector<uint8_t>();
  reply.WriteItem(bookmark.data(), int32_t(bookmark.size()));
  reply.WriteByte(cursor.AtBeginning() ? 1 : 0);
  reply.WriteByte(cursor.AtEnd() ? 1 : 0);
}

// No count is written before the field definitions or the index descriptors, so a reader has to
// get both from the headers. That is why the data header goes before the fields and the index
// header before the descriptors.
void TCursorRequests::WriteCursorDescription(TDataCursor& cursor) {
  TRemoteMessage& reply = thread_.Reply();
  TDataTable& table = *cursor.Table();
  const uint32_t rights = cursor.Directory().Rights;
  // The rights are a set of bits, one for each dr value. The first byte sent is 1 only when none
  // of the three writing rights is held or the table is read-only; a user who may insert but
  // neither update nor delete still gets 0.
  const uint32_t writes = 1u << drInsert | 1u << drUpdate | 1u << drDelete;
  reply.WriteByte((rights & writes) == 0 || table.ReadOnly() ? 1 : 0);
  reply.WriteByte(table.ReadOnlyFiles() ? 1 : 0);
  std::array<uint8_t, kTableHeaderSize> header{};
  std::string password;
  cursor.GetDataHeader(header, password);
  reply.WriteItem(header.data(), int32_t(header.size()));
  if (thread_.ClientVersion() >= kPasswordTextVersion) reply.WriteText(password);
  for (const TFieldDefinition& field : cursor.FieldDefinitions())
    reply.WriteItem(field.Bytes.data(), int32_t(field.Bytes.size()));
  std::array<uint8_t, kTableHeaderSize> image{};
  table.CopyIndexHeader(image.data());
  reply.WriteItem(image.data(), int32_t(image.size()));
  auto write_descriptor = [&](uint8_t number) {
    TIndexDescriptor descriptor;
    try {
      descriptor = cursor.GetIndexDefinition(number);
    } catch (const ETavrixEngineError&) {
      // No such index: an empty descriptor.
    }
    reply.WriteItem(descriptor.Bytes.data(), int32_t(descriptor.Bytes.size()));
  };
  // The upper bound is included: with an index count of 2, descriptors 0, 1 and 2 are sent,
  // followed by the one for the text index. A number without an index still takes its place as an
  // empty descriptor, so the later ones keep their positions.
  for (int32_t i = 0; i <= table.GetIndexCount(); ++i) write_descriptor(uint8_t(i));
  write_descriptor(kTextIndexNumber);
  // The array still holds the index header and is cleared so that none of it is sent as part of
  // the BLOB header.
  image.fill(0);
  table.CopyBlobHeader(image.data());
  reply.WriteItem(image.data(), int32_t(image.size()));
}

// ---- cursor and record requests ----

void TCursorRequests::WriteResultCursor(uint32_t handle, TDataCursor& cursor) {
  // Writes only the items, without Begin or End, so a request that produced the cursor itself can
  // place them inside its own reply. The order matches OpenCursor's reply, with the handle in
  // front and the description included every time.
  TRemoteMessage& reply = thread_.Reply();
  reply.WriteInt32(int32_t(handle));
  WriteCursorDescription(cursor);
  WriteCursorState(cursor);
  reply.WriteByte(cursor.GetCurrentIndex());
}

void TCursorRequests::CreateCursor() {
  auto* directory = static_cast<TDataDirectory*>(
      session_.Objects.Find(static_cast<uint32_t>(thread_.Request().ReadInt32()), THandleKind::Directory));
  if (!directory) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  // The unique pointer frees the cursor if registering it raises. Once release is called, the
  // handle in the session is what leads to it, and FreeCursor deletes it.
  auto cursor = std::make_unique<TDataCursor>(*directory);
  const uint32_t handle = session_.Objects.Add(cursor.get(), THandleKind::Cursor);
  // The cursor keeps its database in use: closing the database (request 70) while cursors
  // remain only drops the client's use, and the last cursor freed lets it go.
  directory->AddUse();
  cursor.release();
  Begin();
  thread_.Reply().WriteInt32(int32_t(handle));
  End();
}

void TCursorRequests::OpenCursor() {
  TDataCursor& cursor = ReadCursor(true);
  // An open cursor keeps the table and the flags it was opened with: exclusive or writable
  // again, it would skip the locks and checks its table was opened under.
  if (cursor.IsOpen()) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  CheckRight(cursor, drRead);
  TRemoteMessage& request = thread_.Request();
  const std::string name = request.ReadText();
  const bool exclusive = request.ReadByte() != 0;
  const bool read_only = request.ReadByte() != 0;
  CheckClientTableName(name);
  cursor.SetTableName(name);
  cursor.Exclusive = exclusive;
  cursor.ReadOnly = read_only;
  cursor.Open();
  Begin();
  // A count of 1 after Open means that this cursor is the only one using the table object, and
  // only then is the description sent. When a second cursor opens on the same object the count is
  // 2 and the reply starts directly with the cursor state.
  if (cursor.Table()->References() == 1) WriteCursorDescription(cursor);
  WriteCursorState(cursor);
  thread_.Reply().WriteByte(cursor.GetCurrentIndex());
  End();
}

void TCursorRequests::FreeCursor(bool close_only) {
  // The handle is read here and not through ReadCursor, because its number is needed again for the
  // statement check and for Remove, and because a closed cursor may be freed too.
  const auto handle = static_cast<uint32_t>(thread_.Request().ReadInt32());
  auto* cursor = static_cast<TDataCursor*>(session_.Objects.Find(handle, THandleKind::Cursor));
  if (!cursor || !TSafeObject::IsValid(cursor)) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  // A statement's result is freed with its statement.
  for (const auto& [statement, result] : session_.StatementResults)
    if (result == handle) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  // Closing keeps the object and its handle, so OpenCursor can open the cursor again, perhaps on
  // another table. Freeing ends both.
  if (close_only) {
    if (!cursor->IsOpen()) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    cursor->Close();
  } else {
    session_.Objects.Remove(handle);
    // The directory is fetched while the cursor still exists, and closed only after the cursor is
    // gone. That close gives back the use CreateCursor added; done earlier, it could let the
    // database go while the cursor still refers to it.
    TDataDirectory& directory = cursor->Directory();
    delete cursor;
    session_.EngineSession->CloseDirectory(&directory);
  }
  Begin();
  End();
}

// Requests whose outcome depends on where the client stands carry its position and synchronise
// first. Going to the beginning, the end, a record number or a bookmark sets the place outright,
// so those carry none.
void TCursorRequests::Position(uint16_t code) {
  TDataCursor& cursor = ReadCursor();
  TRemoteMessage& request = thread_.Request();
  uint8_t found = 0;
  switch (code) {
    case 180: {  // REQUEST_SETINDEXNAME
      Synchronise(cursor);
      cursor.SetIndexName(request.ReadText());
      break;
    }
    case 185: {  // switch to an index by number, 255 the natural order of the slots
      Synchronise(cursor);
      const uint8_t number = request.ReadByte();
      // The natural order's number is let through before the comparison, as it lies above any
      // ordinary index number and would otherwise be refused. Zero up to and including the index
      // count are accepted.
      if (number != kNaturalOrderIndex && number > cursor.GetIndexCount()) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
      cursor.SwitchToIndex(number);
      break;
    }
    case 190:  // REQUEST_SETTOBEGIN
      cursor.SetToBegin();
      break;
    case 200:  // REQUEST_SETTOEND
      cursor.SetToEnd();
      break;
    case 210:  // REQUEST_SETTORECNO
      cursor.SetToRecNo(static_cast<uint32_t>(request.ReadInt32()));
      break;
    case 220: {  // REQUEST_SETTOCURSOR
      Synchronise(cursor);
      // The second handle and its position follow the first cursor's in the message, so both
      // cursors are brought in step, one after the other, before the first is moved to the second.
      TDataCursor& other = ReadCursor();
      Synchronise(other);
      cursor.SetToCursor(other);
      break;
    }
    case 330:  // REQUEST_REFRESH
      Synchronise(cursor);
      cursor.Refresh();
      break;
    case 340: {  // REQUEST_SETTOBOOKMARK
      const std::vector<uint8_t> bookmark = ReadKeyItem(cursor);
      const bool keep_edges = request.ReadByte() != 0;
      request.ReadByte();
      found = cursor.SetToBookmark(bookmark.data(), keep_edges) ? 1 : 0;
      break;
    }
    case 410: {  // REQUEST_UNLOCKRECORD
      Synchronise(cursor);
      cursor.UnlockRecord(static_cast<uint32_t>(request.ReadInt32()));
      // Unlocking has a reply of its own without the cursor state, hence the return past the
      // common ending.
      Begin();
      End();
      return;
    }
  }
  Begin();
  if (code == 340) thread_.Reply().WriteByte(found);
  WriteCursorState(cursor);
  End();
}

void TCursorRequests::ReadRecords(uint16_t code) {
  TDataCursor& cursor = ReadCursor();
  Synchronise(cursor);
  TRemoteMessage& request = thread_.Request();
  TRemoteMessage& reply = thread_.Reply();
  std::vector<uint8_t> record(cursor.GetRecordSize(), 0);
  if (code == 230 || code == 240) {
    bool lock = false;
    if (code == 230) {
      // Only request 230 brings a record and a lock flag; a clone starts from the zeroed record
      // made above.
      record = ReadRecordItem(cursor);
      lock = request.ReadByte() != 0;
    }
    const uint16_t result = code == 230 ? cursor.GetCurRecord(record, lock) : cursor.CloneCurRecord(record);
    Begin();
    reply.WriteInt16(int16_t(result));
    WriteCursorState(cursor);
    reply.WriteItem(record.data(), int32_t(record.size()));
    // A clone's BLOBs are new open BLOBs of the cursor: their contents follow, in list order.
    for (int32_t i = 0; code == 240 && i < cursor.GetOpenBlobCount(); ++i) {
      const TBlobBuffer& blob = cursor.OpenBlobAt(i);
      reply.WriteInt32(blob.Size());
      if (blob.Size() > 0) reply.WriteItem(blob.Data().data(), blob.Size());
    }
    End();
    return;
  }
  // A count above the cap reads the cap; the client asks again for the rest.
  const int32_t asked = request.ReadInt32();
  if (asked < 0) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  // The smallest of three limits wins: if the byte limit allows 40 records of this size, a request
  // for 100 reads 40 and one for 10 reads 10. A record larger than the byte limit makes the
  // quotient 0, which is raised to 1 so that the client can still move on. Asking for 0 gives an
  // OK reply without records.
  const int32_t n = std::min({asked, kMaxBlockRecords, std::max<int32_t>(1, kMaxBlockBytes / cursor.GetRecordSize())});
  // After several reads the cursor stands on the last record read, while the client may still be
  // on an earlier one, so the cursor is marked as no longer in step with it.
  if (n > 1) cursor.PositionSynchronised = false;
  Begin();
  // Each pass writes a complete group of result, state and record, including the pass that fails.
  // The client therefore finds the end of the data by the first non-zero result, not by a count.
  for (int32_t i = 0; i < n; ++i) {
    const uint16_t result = code == 250 ? cursor.GetNextRecord(record) : cursor.GetPriorRecord(record);
    reply.WriteInt16(int16_t(result));
    WriteCursorState(cursor);
    reply.WriteItem(record.data(), int32_t(record.size()));
    if (result != 0) break;
  }
  End();
}

void TCursorRequests::WriteRecord(uint16_t code) {
  TDataCursor& cursor = ReadCursor();
  if (code == 300) {  // REQUEST_CANCELRECORD
    cursor.CancelRecord();
    Begin();
    End();
    return;
  }
  CheckRight(cursor, code == 270 ? drInsert : code == 280 ? drUpdate : drDelete);
  TRemoteMessage& request = thread_.Request();
  // Every item is read before the cursor moves.
  const TClientPosition position = ReadPosition(cursor);
  std::vector<uint8_t> record = ReadRecordItem(cursor);
  const bool flag = request.ReadByte() != 0;
  // Only an update carries this second flag. Reading it for an insert or a delete would consume an
  // item that is not there.
  const bool reposition = code == 280 ? request.ReadByte() != 0 : true;
  if (code != 290) ReadRecordBlobs(cursor, record);
  // The cursor has to be on the client's record before the BLOB fields are checked, since
  // KeepBlobReferences compares with the current slot and copies from the current record.
  position.Apply(cursor);
  KeepBlobReferences(cursor, record, code != 270);
  if (code == 270) cursor.AppendRecord(record, flag);
  if (code == 280) cursor.ModifyRecord(record, flag, false, reposition);
  if (code == 290) cursor.DeleteRecord(record, flag);
  Begin();
  WriteCursorState(cursor);
  End();
}

void TCursorRequests::RecordBlock(uint16_t code) {
  TDataCursor& cursor = ReadCursor();
  TRemoteMessage& request = thread_.Request();
  int32_t record_number = 0, offset = 0;
  std::vector<uint8_t> bookmark;
  bool restore = false;
  if (code == 1310) record_number = request.ReadInt32();
  if (code == 1320) {
    offset = request.ReadInt32();
    bookmark = ReadKeyItem(cursor);
    restore = request.ReadByte() != 0;
  }
  const int32_t asked = request.ReadInt32();
  if (asked < 0) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  // The count is capped before the arrays are made.
  const int32_t record_size = cursor.GetRecordSize();
  const int32_t key_size = cursor.GetKeySize();
  int32_t n = std::min({asked, kMaxBlockRecords, std::max<int32_t>(1, kMaxBlockBytes / (record_size + key_size))});
  std::vector<uint8_t> records(size_t(n) * size_t(record_size), 0);
  // The spare room at the end gives the last key as much buffer behind it as a single key gets in
  // ReadKeyItem. It is not sent: the reply takes n times the key size.
  std::vector<uint8_t> keys(size_t(n) * size_t(key_size) + size_t(kKeyBufferSize), 0);
  uint16_t result = 0;
  if (n == 0) {
    result = 0;
  } else if (code == 1290) {
    result = cursor.ReadFirstRecordBlock(n, records.data(), keys.data());
  } else if (code == 1270) {
    result = cursor.ReadNextRecordBlock(n, records.data(), keys.data());
  } else if (code == 1280) {
    result = cursor.ReadPriorRecordBlock(n, records.data(), keys.data());
  } else if (code == 1300) {
    result = cursor.ReadLastRecordBlock(n, records.data(), keys.data());
  } else if (code == 1310) {
    result = cursor.ReadAbsoluteRecordBlock(record_number, n, records.data(), keys.data());
  } else {
    result = cursor.ReadBookmarkRecordBlock(offset, bookmark.data(), records.data(), keys.data(), n, restore);
  }
  // The block read may have changed n, and the reply copies n records and keys from the arrays, so
  // n is held to the number they were made for. The divisor of at least 1 covers a record size of
  // 0, which yields n = 0.
  n = std::clamp<int32_t>(n, 0, int32_t(records.size() / size_t(std::max(1, record_size))));
  Begin();
  TRemoteMessage& reply = thread_.Reply();
  reply.WriteInt16(int16_t(result));
  WriteCursorState(cursor);
  reply.WriteInt32(n);
  reply.WriteItem(records.data(), n * record_size);
  reply.WriteItem(keys.data(), n * key_size);
  End();
}

void TCursorRequests::ChangeRecordBlock(uint16_t code) {
  TDataCursor& cursor = ReadCursor();
  TRemoteMessage& request = thread_.Request();
  TRemoteMessage& reply = thread_.Reply();
  const int32_t record_size = cursor.GetRecordSize();
  const int32_t key_size = cursor.GetKeySize();
  // Refreshing and deleting work on records and keys the client already holds, so both arrays must
  // arrive whole. The replies differ: a delete returns the number deleted and the records, a
  // refresh the records and the keys.
  if (code == 1330 || code == 1360) {
    if (code == 1360) CheckRight(cursor, drDelete);
    const int32_t n = request.ReadInt32();
    std::vector<uint8_t> records = ReadArrayItem(n, record_size);
    std::vector<uint8_t> keys = ReadArrayItem(n, key_size);
    keys.resize(keys.size() + size_t(kKeyBufferSize), 0);
    int32_t deleted = 0;
    if (code == 1330)
      cursor.RefreshRecordBlock(n, records.data(), keys.data());
    else
      cursor.DeleteRecordBlock(n, deleted, keys.data(), records.data());
    Begin();
    WriteCursorState(cursor);
    if (code == 1360) reply.WriteInt32(deleted);
    reply.WriteItem(records.data(), n * record_size);
    if (code == 1330) reply.WriteItem(keys.data(), n * key_size);
    End();
    return;
  }
  CheckRight(cursor, code == 1340 ? drInsert : drUpdate);
  std::vector<uint8_t> record = ReadRecordItem(cursor);
  std::vector<uint8_t> key = ReadKeyItem(cursor);
  // The packed values: one item, then one item per BLOB content the values refer to. A BLOB
  // field packs 9 bytes (has-value, length, reference), any other its value and a has-value byte.
  int32_t values_size = 0;
  // A table with one BLOB field and one field whose storage size is 4 gives 9 + 5 = 14 bytes.
  for (const TFieldDefinition& field : cursor.FieldDefinitions())
    values_size += field.Type() == FLD_BLOB ? kPackedBlobSize : int32_t(field.StorageSize()) + 1;
  std::vector<uint8_t> values(size_t(values_size), 0);
  request.ReadItem(values.data(), int32_t(values.size()));
  const int32_t blob_count = request.ReadInt32();
  if (blob_count < 0 || blob_count > cursor.GetBlobFieldCount()) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  std::vector<std::vector<uint8_t>> contents;
  std::vector<std::span<const uint8_t>> blobs;
  for (int32_t i = 0; i < blob_count; ++i) {
    const int32_t size = request.ReadInt32();
    if (size < 0) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    contents.push_back(ReadArrayItem(1, size));
  }
  // The spans point into contents, which must stay alive and unchanged until the block call below
  // has returned.
  for (const auto& content : contents) blobs.emplace_back(content);
  int32_t count = 0;
  if (code == 1340)
    cursor.AddRecordBlock(count, values.data(), key.data(), record, blobs);
  else
    cursor.UpdateRecordBlock(count, values.data(), key.data(), record, blobs);
  Begin();
  WriteCursorState(cursor);
  reply.WriteInt32(count);
  // The record and the key go back as the block call left them, together with the count it set.
  reply.WriteItem(record.data(), record_size);
  reply.WriteItem(key.data(), key_size);
  End();
}

}  // namespace tavrix

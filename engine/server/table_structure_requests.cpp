/*
 * Serves requests that read or change a table's structure: its header, creation, alteration,
 * emptying and indexes, and also the flushing of buffers. DispatchTableStructureRequest filters
 * the codes and runs Handle under RunGuardedRequest, so a throw becomes an error reply. Handle
 * first resolves the cursor, refusing a statement's result, and then splits by state: create,
 * alter and the header need a closed cursor, the others an open one. Emptying and index changes
 * also send the cursor's state back.
 */
#include "engine/server/table_structure_requests.h"

#include <algorithm>
#include <array>

#include "engine/core/data_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_structure_wire.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/server/cursor_requests.h"
#include "engine/server/database_rights.h"
#include "engine/server/server_thread.h"
#include "engine/server/statement_requests.h"
#include "engine/server/table_request_helpers.h"
#include "engine/server/table_requests.h"

namespace tavrix {

class TTableStructureRequests {
 public:
  explicit TTableStructureRequests(TServerThread& thread) : thread_(thread), cursors_(thread) {}

  // Each case must read its items in the order the client wrote them, so moving a read changes the
  // meaning of those after it. Cases begin the reply only after the engine call, and the shared
  // EncodeReply ends it.
  void Handle(uint16_t code) {
    TRemoteMessage& request = thread_.Request();
    TDataCursor& cursor = ReadTableCursor(thread_);
    switch (code) {
      case 310: {  // REQUEST_FLUSHBUFFERS
        RequireOpen(cursor);
        bool options[5];
        // Read in a loop because the order in which call arguments are evaluated is unspecified in
        // C++: five reads inside the call could swap the options.
        for (bool& option : options) option = request.ReadByte() != 0;
        cursor.FlushBuffers(options[0], options[1], options[2], options[3], options[4]);
        Begin();
        break;
      }
      case 440: {  // REQUEST_GETDATAHEADER
        // The header tells the table's counts and layout: a reader's business.
        CheckRight(cursor, drRead);
        const std::string name = request.ReadText();
        // NameClosedTable is not used because it would also make the cursor exclusive and
        // writable; reading a header needs only the name.
        if (cursor.IsOpen()) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
        CheckClientTableName(name);
        cursor.SetTableName(name);
        std::array<uint8_t, kTableHeaderSize> header{};
        std::string password;
        try {
          cursor.GetDataHeader(header, password);
        } catch (const ETavrixEngineError& error) {
          // The data header is never enciphered: without a password that fits, the header
          // comes without one, and without the password's check (a digest of the password
          // that a client lacking it could test guesses against).
          if (error.ErrorCode() != TAVRIX_NOTSUFFTABLERIGHTS) throw;
          // A separate table object opens just the header, so the cursor stays closed.
          TDataTable closed(cursor.Directory());
          closed.SetTableName(name);
          closed.OpenHeaderOnly();
          closed.CopyDataHeader(header.data());
          closed.CloseFiles(true, true);
          // Only the digest's bytes are zeroed; the counts and layout in the rest of the header
          // still reach the client.
          std::fill_n(header.begin() + data_header::kPasswordCheck, TMD5Digest{}.size(), uint8_t(0));
          password.clear();
        }
        Begin();
        thread_.Reply().WriteItem(header.data(), int32_t(header.size()));
        thread_.Reply().WriteText(password);
        break;
      }
      case 470: {  // REQUEST_CREATETABLE
        CheckRight(cursor, drCreate);
        const std::string name = request.ReadText();
        const bool temporary = request.ReadByte() != 0;
        TTableStructure s;
        ReadTableAttributes(request, s);
        // The overwrite flag lies between the attributes and the fields in the message.
        s.Overwrite = request.ReadByte() != 0;
        ReadTableFields(request, s);
        // Tested before NameClosedTable, so a badly numbered structure is refused with the cursor
        // unchanged.
        CheckFieldsNumberedByPlace(s);
        NameClosedTable(cursor, name);
        // The mark holds for this create only: later opens of the cursor name their own tables.
        struct TTemporaryMark {
          TDataCursor& cursor;
          ~TTemporaryMark() { cursor.ResultTable = false; }
        } mark{cursor};
        // Set only once the mark exists, so its destructor clears the flag even when CreateTable
        // throws.
        cursor.ResultTable = temporary;
        cursor.CreateTable(s);
        Begin();
        break;
      }
      case 480: {  // REQUEST_ALTERTABLE
        CheckRight(cursor, drAlter);
        const std::string name = request.ReadText();
        TTableStructure s;
        ReadTableAttributes(request, s);
        // These three flags come between the attributes and the fields, so they are read before
        // ReadTableFields.
        const bool no_backup = request.ReadByte() != 0;
        const bool progress = request.ReadByte() != 0;
        const bool data_lost = request.ReadByte() != 0;
        ReadTableFields(request, s);
        NameClosedTable(cursor, name);
        {
          // If the client answers that the work should stop, the relay throws out of AlterTable,
          // and the request ends with an error instead of an OK reply.
          TCursorRelays relays(thread_, cursor, progress, false, false, data_lost);
          cursor.AlterTable(s, no_backup);
        }
        Begin();
        break;
      }
      case 510:  // REQUEST_EMPTYTABLE
        RequireOpen(cursor);
        CheckRight(cursor, drDelete);
        cursor.EmptyTable();
        Begin();
        cursors_.WriteCursorState(cursor);
        break;
      case 600:    // REQUEST_ADDPRIMARYINDEX
      case 610: {  // REQUEST_ADDSECONDARYINDEX
        RequireOpen(cursor);
        CheckRight(cursor, drCreate);
        // Comes before the descriptor is read and before the index is built; the cursor's state
        // after the change goes back at the end of the reply.
        cursors_.Synchronise(cursor);
        TIndexDescriptor descriptor;
        // An item of another length is refused, so a descriptor only partly filled by the client
        // never reaches the engine.
        if (request.ReadItem(descriptor.Bytes.data(), int32_t(descriptor.Bytes.size())) !=
            int32_t(descriptor.Bytes.size()))
          RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
        const bool progress = request.ReadByte() != 0;
        {
          TCursorRelays relays(thread_, cursor, progress, false, false);
          if (code == 600)
            cursor.AddPrimaryIndex(descriptor, false, progress);
          else
            cursor.AddSecondaryIndex(descriptor, false, progress);
        }
        Begin();
        cursors_.WriteCursorState(cursor);
        break;
      }
      case 620:    // REQUEST_DELETEINDEX
      case 630: {  // REQUEST_DELETEALLINDEXES
        RequireOpen(cursor);
        CheckRight(cursor, drDrop);
        cursors_.Synchronise(cursor);
        // Only a single deletion carries an index name; for 630 nothing more is read.
        if (code == 620)
          cursor.DeleteIndex(request.ReadText());
        else
          cursor.DeleteAllIndexes();
        Begin();
        cursors_.WriteCursorState(cursor);
        break;
      }
      default:
        RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    }
    thread_.EncodeReply();
  }

 private:
  static void RequireOpen(const TDataCursor& cursor) {
    if (!cursor.IsOpen()) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  }
  // A new table's fields carry the numbers of their places: the header check of every open
  // refuses a table numbered otherwise. (An alter's numbers name the fields they come from.)
  static void CheckFieldsNumberedByPlace(const TTableStructure& s) {
    for (size_t i = 0; i < s.Fields.size(); ++i) {
      // Places count from 0 and numbers from 1: the field at i = 2 must carry 3. The first
      // mismatch ends the check, and the error names that field.
      if (s.Fields[i].Number() == int16_t(i + 1)) continue;
      TEngineErrorContext context;
      context.ErrorFieldName = s.Fields[i].Name();
      RaiseEngineError(TAVRIX_INVALIDFLDTYPE, context);
    }
  }
  void CheckRight(TDataCursor& cursor, int32_t right) {
    CheckDirectoryRight(cursor.Directory(), right, thread_.GetUserName());
  }
  void Begin() { thread_.BeginOkReply(); }

  TServerThread& thread_;
  // Built on the same thread, so the state it writes lands in the reply that Begin started.
  TCursorRequests cursors_;
};

bool DispatchTableStructureRequest(TServerThread& thread, uint16_t code) {
  // The same codes as the cases in Handle; one added in only one of the two places is not served.
  static constexpr uint16_t kCodes[] = {310, 440, 470, 480, 510, 600, 610, 620, 630};
  if (std::find(std::begin(kCodes), std::end(kCodes), code) == std::end(kCodes)) return false;
  RunGuardedRequest(thread, [&] { TTableStructureRequests(thread).Handle(code); });
  return true;
}

}  // namespace tavrix

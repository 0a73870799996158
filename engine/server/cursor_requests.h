// The main port's cursor requests: create, open, move, read and change cursors and their
// records one at a time or in blocks; search, ranges, locks and filters (with the record test
// of a callback filter asked of the client); BLOB reads and writes. One object serves one
// request of one connection thread.
//
// Every handle is looked up in the session's own handle table and checked again for life;
// every count the client chooses (records per block, BLOB bytes, record lists) is capped or
// checked against what the request carries before anything is allocated for it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tavrix {

class TDataCursor;
class TDataDirectory;
class TFilter;
class TServerSession;
class TServerThread;

// Most records one block request may bring, whatever the client asks.
inline constexpr int32_t kMaxBlockRecords = 4096;
// Most bytes of record data one block reply may carry.
inline constexpr int32_t kMaxBlockBytes = 8 * 1024 * 1024;

class TCursorRequests {
 public:
  explicit TCursorRequests(TServerThread& thread);
  // False for a code that is none of these requests. Errors are answered here.
  bool Dispatch(uint16_t code);
  // True while the thread waits for a client's answer to a record test or a password question:
  // cursor requests are then refused, so nothing the engine is working on can be freed under it.
  static bool InCallback();
  // Marks such a wait on this thread for its lifetime.
  class TCallbackWait {
   public:
    TCallbackWait();
    ~TCallbackWait();
    TCallbackWait(const TCallbackWait&) = delete;
    TCallbackWait& operator=(const TCallbackWait&) = delete;
  };
  // A statement's result cursor as an open reply gives it: its handle, its table's
  // description, its state and its current index.
  void WriteResultCursor(uint32_t handle, TDataCursor& cursor);
  // For the table requests: reads the client position and applies it; the state block.
  void Synchronise(TDataCursor& cursor);
  void WriteCursorState(TDataCursor& cursor);

 private:
  // The table and index requests read positions and write states as these requests do.
  friend class TTableStructureRequests;
  void Handle(uint16_t code);
  // ---- cursor and record requests ----
  void CreateCursor();
  void OpenCursor();
  void FreeCursor(bool close_only);
  void Position(uint16_t code);
  void ReadRecords(uint16_t code);
  void WriteRecord(uint16_t code);
  void RecordBlock(uint16_t code);
  void ChangeRecordBlock(uint16_t code);
  // ---- search, range, lock and filter requests ----
  void Find();
  void Locate();
  void Range(uint16_t code);
  void Lock(uint16_t code);
  void TextIndexParams();
  void AddFilter(bool callback);
  void FilterState(uint16_t code);
  // ---- BLOB requests ----
  void Blob(uint16_t code);
  // Refuses a BLOB length past what one message carries.
  void CheckBlobLength(uint64_t length);

  // ---- shared pieces ----
  struct TClientPosition {
    std::vector<uint8_t> Key;
    bool Bof = false;
    bool Eof = false;
    // Moves the cursor there when it is out of step with its client.
    void Apply(TDataCursor& cursor) const;
  };
  // A cursor of this session; one that is not open is refused unless `closed_too`.
  TDataCursor& ReadCursor(bool closed_too = false);
  // The client position: the key (the cursor's key size), BOF and EOF.
  TClientPosition ReadPosition(const TDataCursor& cursor);
  std::vector<uint8_t> ReadRecordItem(const TDataCursor& cursor);
  std::vector<uint8_t> ReadKeyItem(const TDataCursor& cursor);
  // `n` records of `size` bytes in one item: refused unless the item holds exactly that.
  std::vector<uint8_t> ReadArrayItem(int32_t n, int32_t size);
  // The BLOB list of an append or modify: each entry fills an open BLOB of the cursor.
  void ReadRecordBlobs(TDataCursor& cursor, std::span<uint8_t> record);
  // The record's BLOB fields that do not name a BLOB open in this cursor get the current
  // record's references (`keep_current`) or none: a client never names blocks of the file. An
  // open BLOB named must hold no blocks yet or have been opened from the current record.
  void KeepBlobReferences(TDataCursor& cursor, std::span<uint8_t> record, bool keep_current);
  void CheckRight(TDataCursor& cursor, int32_t right);
  void WriteCursorDescription(TDataCursor& cursor);
  void Begin();
  void End();
  static bool RelayFilterCallback(void* owner, uint16_t record_size, const uint8_t* record, uint32_t slot);

  TServerThread& thread_;
  TServerSession& session_;
};

}  // namespace tavrix

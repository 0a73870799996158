// The lock file of a database folder and the byte-range locks through which sessions, in this
// process and in others, share the database's tables (byte map: lock_layout.h).
//
// The file ("tavrix.lck" by default) gives every table a slot: the i-th name is slot i.
//   offset 0  u32  change counter, advanced by every write (after 2^31 - 1 it goes to 1)
//   offset 4  u32  L = 4 + the size of the names that follow
//   offset 8       names, each a length byte and that many characters, in slot order
// Names are only ever appended, so a table keeps its slot for the life of the file.
//
// Locks between processes are the file's byte-range locks; two sessions of one process share
// the process's one handle on the file, whose list of held ranges keeps them apart as well.
// When the file cannot be created, opened for writing or understood, locking is off: every
// lock succeeds without touching the file, and the database is to be used read-only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_file.h"

namespace tavrix {

class TDataEngine;
class TDataDirectoryLocks;

// What the lock file needs of its database.
class TLockFileDirectory {
 public:
  virtual ~TLockFileDirectory() = default;
  virtual TDataEngine& Engine() const = 0;
  // The folder with a trailing delimiter; empty for the in-memory database without a path.
  virtual std::string GetPath() const = 0;
  virtual bool IsInMemory() const = 0;
  // Every file of the database with the data extension, in listing order, without extensions.
  virtual void GetTableFileNames(std::vector<std::string>& names) = 0;
  // The database text of error messages.
  virtual std::string GetNameOrPath() const = 0;
};

// Waits between lock retries. Tests replace it to keep retries instant.
using TLockSleepRoutine = std::function<void(uint32_t milliseconds)>;
void SleepMilliseconds(uint32_t milliseconds);

// A lock-byte number 1..65,534, uniform, from a generator of this process seeded from the
// system's entropy source; a forked child reseeds before its first draw.
uint16_t DrawLockByteNumber();

// One table's entry in the lock file, and the table's read, write and transaction locks.
class TDataTableLocks {
 public:
  static constexpr uint8_t kReadHeld = 1;
  static constexpr uint8_t kWriteHeld = 2;
  static constexpr uint8_t kTransactionHeld = 4;

  TDataTableLocks(TDataDirectoryLocks& owner, int32_t slot, std::string name);
  TDataTableLocks(const TDataTableLocks&) = delete;
  TDataTableLocks& operator=(const TDataTableLocks&) = delete;

  int32_t Slot() const { return slot_; }
  const std::string& TableName() const { return name_; }
  uint8_t Held() const { return held_; }
  void SetHeld(uint8_t flag, bool held) { held_ = held ? (held_ | flag) : (held_ & ~flag); }
  uint16_t ReadByte() const { return read_byte_; }
  std::string GetDatabaseName() const;

  // False, taking nothing, when any of the table's three locks is already held; 10225 when
  // the retries run out.
  bool ReadLock();
  // 10226 when the held byte cannot be released.
  void ReadUnlock();
  // Releases a held read byte for this session's own write or commit lock, whose range holds
  // it; with `owed`, it is taken again as soon as no other byte of the table is held (at the
  // end of the write lock, of the transaction, or of the whole database's locks).
  void GiveUpReadForWrite(bool owed);
  bool ReadOwed() const { return read_owed_; }
  // The owed byte's holders let go of it meanwhile.
  void ForgetOwedRead() { read_owed_ = false; }
  // Takes an owed read byte again where no other byte of the table is held. Refused past the
  // retries, it stays owed and raises nothing: what ended (a write, a commit) stays done, and
  // the holders' next read lock takes it (TDataTable::ReadLock).
  void RetakeOwedRead();
  // With `with_transaction_byte`, first the slot's transaction byte (waits for transactions),
  // then the whole table region (waits for every reader). True when the transaction byte was
  // taken now. False, taking nothing, when the write lock is held. 10227 when refused; the
  // transaction byte taken here is released again.
  bool WriteLock(bool with_transaction_byte);
  void WriteUnlock(bool with_transaction_byte);
  // The write lock without the transaction byte in one attempt, waiting for nobody; false,
  // taking nothing, when it is not to be had at once or a read or write lock is held.
  bool TryWriteLock();
  bool TransactionLock();
  void TransactionUnlock();

  // Offsets in the lock file.
  int64_t RegionBase() const;
  int64_t TransactionByte() const;

 private:
  [[noreturn]] void RaiseTableError(uint16_t code) const;
  // The read byte, within the read lock's retries; false when refused.
  bool TakeReadByte();

  TDataDirectoryLocks& owner_;
  int32_t slot_;
  std::string name_;
  uint8_t held_ = 0;
  uint16_t read_byte_ = 0;
  bool read_owed_ = false;
};

class TDataDirectoryLocks {
 public:
  explicit TDataDirectoryLocks(TLockFileDirectory& directory);
  ~TDataDirectoryLocks();
  TDataDirectoryLocks(const TDataDirectoryLocks&) = delete;
  TDataDirectoryLocks& operator=(const TDataDirectoryLocks&) = delete;

  // Opens the lock file, creating it with the database's tables when there is none, and loads
  // the table list. Never raises: a file that cannot be used turns locking off, and a
  // damaged or foreign one also leaves its engine error in LockFileError.
  void Open();

  bool LockingOff() const { return locking_off_; }
  // Code 0 unless a damaged or foreign lock file turned locking off.
  uint16_t LockFileErrorCode() const { return error_code_; }
  const std::string& LockFileError() const { return error_text_; }
  // Attempts the last Open made on an existing file.
  uint32_t OpenAttemptsMade() const { return attempts_made_; }
  const std::string& FileName() const { return file_.FileName; }
  TLockFileDirectory& Directory() const { return directory_; }
  TDataEngine& Engine() const { return directory_.Engine(); }
  uint32_t LastChangeCounter() const { return last_change_counter_; }
  size_t EntryCount() const { return entries_.size(); }
  TDataTableLocks& Entry(size_t index) const { return *entries_[index]; }

  // The table's entry; a new name is appended to the lock file first (9480 when it holds
  // 4,096 names already).
  TDataTableLocks& AcquireTableLocks(const std::string& table_name);
  // Index of the entry with this name (trimmed, cut to 255 characters, without case), -1
  // when there is none.
  int FindTable(const std::string& table_name) const;
  void CheckTableLimit();
  // Clears every entry's held flags (the locks themselves are the callers').
  void ClearTableLocks();

  // The table list of the file. Reading skips an unchanged change counter and appends the
  // names beyond the known entries; a list that does not fit its file raises 8961.
  void ReadTableList();
  void WriteTableList();
  // The entries become the database's tables, in listing order.
  void InitTableList();

  // The lock file's own locks (32,768 tries 3 ms apart; 10221-10224).
  void ReadLockFile();
  void ReadUnlockFile();
  void WriteLockFile();
  void WriteUnlockFile();

  // Whole-database locks: every transaction byte (10229 / 10230) and every table region
  // (10229 / 10230). They set or clear the flags of the entries known now; the regions' lock
  // gives up the entries' read bytes, and the unlocks take owed ones again (RetakeOwedRead).
  void TransactionLockAll();
  void TransactionUnlockAll();
  void WriteLockAll();
  void WriteUnlockAll();

  // ---- primitives, each true at once when locking is off ----
  // Locks the byte base + n - 1 for a random n in 1..65,534; at most tries + 1 attempts.
  bool LockRandomByte(uint16_t& n, uint32_t tries, uint32_t wait, int64_t base);
  // A table's read and write locks over its region [base, base + 65,535). The region's last
  // byte, which no reader draws, is the writers' gate: a writer that cannot get in at once
  // holds it while the readers inside finish, and a reader seeing it held waits a little
  // before drawing its byte, so that a stream of short readers cannot starve a writer. Each
  // round of tries after the first ends in one try past the gate, so a reader never waits
  // long on a writer that waits on it. Same tries, waits and error cases as LockRandomByte
  // and LockRange.
  bool LockReaderByte(uint16_t& n, uint32_t tries, uint32_t wait, int64_t base);
  bool LockTableRegion(uint32_t tries, uint32_t wait, int64_t base);
  // The whole region with its gate in one attempt.
  bool TryLockTableRegion(int64_t base);
  bool UnlockTableRegion(int64_t base);
  bool UnlockByte(uint16_t n, int64_t base);
  bool LockRange(uint32_t tries, uint32_t wait, int64_t offset, int64_t length);
  bool UnlockRange(int64_t offset, int64_t length);

  std::string GetDatabaseName() const { return directory_.GetNameOrPath(); }
  [[noreturn]] void RaiseDatabaseError(uint16_t code, const std::string& table_name = {}) const;

  // Retry waits; the default sleeps.
  TLockSleepRoutine Sleep = SleepMilliseconds;
  // Attempts of Open on an existing file, and the wait between them.
  uint32_t OpenAttempts = 11;
  uint32_t OpenRetryWait = 100;

 private:
  void ReadTableList(bool always);
  void AddEntry(const std::string& name);
  void CreateLockFile();
  bool OpenExisting();
  // Locks or unlocks a whole-database range and sets or clears `flag` on every entry.
  void SetAllHeld(bool lock, uint32_t tries, uint32_t wait, int64_t offset, int64_t length, uint16_t error_code,
                  uint8_t flag);

  TLockFileDirectory& directory_;
  TEngineFile file_;
  std::vector<uint8_t> buffer_;
  uint32_t last_change_counter_ = 0;
  uint16_t file_read_byte_ = 0;
  std::vector<std::unique_ptr<TDataTableLocks>> entries_;
  bool locking_off_ = false;
  uint16_t error_code_ = 0;
  std::string error_text_;
  uint32_t attempts_made_ = 0;
};

}  // namespace tavrix

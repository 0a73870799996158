// TEngineFile: one user's view of one file, by name, through the engine's registry of open
// files. It holds a handle number on the shared TBaseFile that every user of that name in the
// process shares, and raises engine errors (named by GetDisplayName) when an operation fails.
//
// The handle's position is the user's own. A caller that needs a seek and the following read
// or write as one step brackets them with TFileAccess (the shared file's critical section).
// One thread at a time per object.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/compressed_stream.h"

namespace tavrix {

class TBaseFile;
class TDataEngine;

class TEngineFile {
 public:
  // `engine` must outlive the object.
  explicit TEngineFile(TDataEngine& engine) : engine_(engine) {}
  // Closes an open file.
  virtual ~TEngineFile();
  TEngineFile(const TEngineFile&) = delete;
  TEngineFile& operator=(const TEngineFile&) = delete;

  // ---- settings, read by Open and CreateNew ----
  bool InMemory = false;
  std::string FileName;  // full path
  bool Exclusive = false;
  // In: open read-only. Out: set when a read-write open fell back to read-only.
  bool ReadOnly = false;
  bool Temporary = false;
  bool Hidden = false;
  // A file that goes when it is closed (a temporary table's, from its creation on): Flush
  // does not sync it; its name is the engine's, created and looked for as spelled.
  bool Transient = false;

  // ---- answers ----
  bool ReadOnlyAttribute() const { return read_only_attribute_; }
  bool IsOpen() const { return open_; }
  TBaseFile* SharedFile() const { return file_; }
  uint32_t Handle() const { return handle_; }
  TDataEngine& Engine() const { return engine_; }

  // The name errors carry; table files answer their table's display name.
  virtual std::string GetDisplayName() const { return FileName; }

  // 11010 when the file does not exist; otherwise the registry's failure.
  virtual void Open();
  virtual void Close();
  // Creates (or empties) the file, held exclusively.
  virtual void CreateNew();
  virtual void Delete();
  // The file name becomes `new_name`; `over_empty`: replacing an empty file of that name on
  // disk (one the caller claimed).
  virtual void Rename(const std::string& new_name, bool over_empty = false);

  // Whole-file copies, plain (level 0) or as a compressed stream, through the engine's
  // stream copy. A failure while loading names FileName rather than the display name.
  virtual void SaveToFile(const std::string& destination_name, uint8_t level, uint16_t progress_step,
                          const TStreamProgress& progress);
  virtual void LoadFromFile(const std::string& source_name, uint16_t progress_step, const TStreamProgress& progress);
  // Appends this file at the target's position (backups).
  virtual void SaveToEngineFile(TEngineFile& target, uint8_t level, uint16_t progress_step,
                                const TStreamProgress& progress);
  // Reads a stored stream of `plain_length` bytes from the source's position (restores).
  virtual void LoadFromEngineFile(TEngineFile& source, uint64_t plain_length, uint16_t progress_step,
                                  const TStreamProgress& progress);
  virtual void SkipStoredStream(TEngineFile& source, uint64_t plain_length);

  // Reads at the position; returns the bytes read. 9217 when the file is not open, on an OS
  // failure, or when fewer bytes came and `allow_short` is false.
  virtual uint32_t Read(void* buffer, uint32_t count, bool allow_short);
  // Seek to `offset` from the start, then Read, in one call to the file.
  virtual uint32_t ReadAt(uint64_t offset, void* buffer, uint32_t count, bool allow_short);
  // Writes at the position; 9218 when not everything was written or the file is not open.
  // A count of 0 sets the end of the file at the position.
  virtual void Write(const void* buffer, uint32_t count);
  // Asks the system to write the file through to the disk; 9218 when it cannot.
  virtual void Flush();
  // Lets the system start writing the file out; a Flush still follows (see OsStartFileWrite).
  void StartFlush();

  // The new position; 0 when not open.
  int64_t Seek(uint16_t origin, int64_t offset);
  // The size; the position is kept. 0 when not open.
  uint64_t GetFileSize();
  bool FileExists();
  // False when not open or the range is taken.
  bool LockRange(uint64_t offset, uint64_t length);
  bool UnlockRange(uint64_t offset, uint64_t length);
  // Every part of this file's locks inside the range (see TBaseFile::UnlockSpan).
  bool UnlockSpan(uint64_t offset, uint64_t length);
  // True when any part of the range is locked, by any handle; nothing is taken. True when
  // not open.
  bool RangeLocked(uint64_t offset, uint64_t length);
  // The shared file's critical section; nothing when not open.
  void BeginAccess();
  void EndAccess();

  // Raises `code` with the display name as the table name.
  [[noreturn]] void RaiseFileError(uint16_t code) const;

 private:
  [[noreturn]] void RaiseNamed(uint16_t code, const std::string& name) const;
  void RaiseOnFailure(int32_t result) const;
  // Read's result checked: 9217 on a failure or, unless allowed, a short read.
  uint32_t CheckedRead(int32_t result, uint32_t count, bool allow_short) const;

  TDataEngine& engine_;
  TBaseFile* file_ = nullptr;
  uint32_t handle_ = 0;
  bool read_only_attribute_ = false;
  bool open_ = false;
};

// Holds the shared file's critical section for a scope (nothing when the file is not open).
class TFileAccess {
 public:
  explicit TFileAccess(TEngineFile& file);
  ~TFileAccess();
  TFileAccess(const TFileAccess&) = delete;
  TFileAccess& operator=(const TFileAccess&) = delete;

 private:
  TBaseFile* file_;
};

}  // namespace tavrix

// TPhysicalFile: a file on disk, opened once per process through the OS layer and shared by
// all its users through that one OS handle. Each user keeps its own position in its handle
// entry; reads and writes are positional, so users do not disturb each other's positions.
//
// Sharing between processes follows the OS layer: an exclusive open or a create holds the
// file against every other opener, a shared open against exclusive openers, deletes and
// renames. Byte-range locks are the OS layer's, so they hold between processes too; within
// the process the OS layer refuses a lock that overlaps one the handle already holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/core/base_file.h"
#include "engine/os/os_files.h"

namespace tavrix {

class TPhysicalFile : public TBaseFile {
 public:
  explicit TPhysicalFile(TDataEngine* engine) : TBaseFile(engine) {}
  // Closes the OS handle when it is still open.
  ~TPhysicalFile() override;

  // The size on disk (0 when it cannot be had).
  uint64_t GetSize() override;
  // Creates or empties the file on disk, held exclusively.
  int32_t CreateFile() override;
  // The first open opens the file on disk (read-only when asked, when the file is marked
  // read-only, or as a fallback when a read-write open fails); later opens share that handle.
  int32_t OpenFile() override;
  // The close that brings the open count to 0 closes the file on disk.
  void CloseFile(uint32_t handle) override;
  int32_t RenameFile(const std::string& new_name, bool over_empty = false) override;
  int32_t DeleteFile() override;
  int32_t Read(uint32_t handle, void* buffer, uint32_t count) override;
  // One hold of the file's lock for the move and the read.
  int32_t ReadAt(uint32_t handle, int64_t offset, void* buffer, uint32_t count) override;
  int32_t Write(uint32_t handle, const void* buffer, uint32_t count) override;
  // False when the system cannot write the file through; the engine keeps its reason.
  bool Flush() override;
  void StartFlush() override;
  bool LockRange(uint64_t offset, uint64_t length) override;
  bool UnlockRange(uint64_t offset, uint64_t length) override;
  bool UnlockSpan(uint64_t offset, uint64_t length) override;
  bool RangeLocked(uint64_t offset, uint64_t length) override;
  const uint8_t* StartView() override;
  bool LoadStartView(uint64_t& value) override;

  TOsFileHandle OsHandle() const { return os_handle_; }

 private:
  // Unmaps the start view (under the section).
  void DropStartView();
  // Read's work at the entry's position (under the section); 0 for a handle not open.
  int32_t ReadFromPosition(TFileHandleEntry* entry, void* buffer, uint32_t count);

  TOsFileHandle os_handle_ = kInvalidFileHandle;
  bool os_read_only_ = false;
  std::atomic<const uint8_t*> start_view_{nullptr};
  bool start_view_failed_ = false;
  // The file was found cut below the view's bytes: the view reads zeros since.
  std::atomic<bool> start_view_cut_{false};
};

}  // namespace tavrix

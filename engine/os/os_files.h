// The engine's file calls on operating-system handles. Reads and writes are positional
// (no shared file position), sizes and offsets 64-bit. Names are paths with '/' in engine
// text (Windows-1254), handed to the file system in UTF-8; a name whose file exists only in
// another letter case is found all the same (see os_file_names.h).
//
// Share modes hold between processes and between handles of one process: a shared open
// fails while any other handle has the file open exclusively; an exclusive open, a create,
// a delete and a rename fail while any other handle has the file open. Such a refusal sets
// the last OS error to EBUSY (engine code 11013). A file without write bits in its mode is
// read-only: opening it for writing, creating over it and deleting it fail with EACCES.
//
// Every routine reports failure by its result and records the error (os_errors.h); none
// raises. The handle owns its descriptor and its locks until OsCloseFile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavrix {

using TOsFileHandle = int;
inline constexpr TOsFileHandle kInvalidFileHandle = -1;

// Opens an existing file for reading (`read_only`) or reading and writing, exclusively or
// shared. An exclusive open of a file this process may not write is refused (EACCES): it
// could not keep other readers out. `temporary` and `hidden` are hints without effect here.
TOsFileHandle OsOpenFile(const std::string& name, bool read_only, bool exclusive, bool temporary = false,
                         bool hidden = false);

// Whether this process may open the existing file for writing at all: false when its mode or
// a read-only file system denies it, whatever other handles hold.
bool OsMayWriteFile(const std::string& name);

// Creates the file, or empties an existing one, and opens it exclusively for reading and writing.
TOsFileHandle OsCreateFile(const std::string& name, bool temporary = false, bool hidden = false);

// As OsCreateFile for a name spelled exactly as the file system has it (a side file named
// after an open one): a new file is made without a search for other letter cases and without
// emptying; an existing one goes the way of OsCreateFile.
TOsFileHandle OsCreateFileAsSpelled(const std::string& name);

// Creates the file named exactly as spelled only when no file has that name yet, in one step
// that no other process or thread can share, and opens it exclusively for reading and
// writing. Fails with EEXIST when the name is taken.
TOsFileHandle OsCreateNewFile(const std::string& name);

// Opens the file named exactly as spelled for reading and writing, creating it when missing,
// without a share mode: a side file that several processes keep open and write only under a
// lock of their own (a table's journal). Its handle keeps nobody from deleting the file.
TOsFileHandle OsOpenSideFile(const std::string& name);

// Creates a file without a name in `folder` (empty: the system's temporary folder), open for
// reading and writing by this process alone; it vanishes with its last handle, also when the
// process is killed.
TOsFileHandle OsCreateUnnamedFile(const std::string& folder);

// Closes the handle, releasing its share mode and every byte-range lock it holds.
bool OsCloseFile(TOsFileHandle handle);

// Closes `handle` and deletes its file, named `name` exactly as spelled. For a file this
// process made and keeps to itself (a journal written under a lock): no other handle is
// looked for, nor is the name searched in other letter cases.
bool OsCloseAndDeleteFile(TOsFileHandle handle, const std::string& name);

bool OsDeleteFile(const std::string& name);

// Deletes every file of `names`, or none when one of them cannot go: each must exist, be no
// folder, not be read-only and lie in a folder that may be written, and each is held
// exclusively before the first delete, so while any other handle has one open the call fails
// with EBUSY and deletes nothing. A delete that the system refuses after these checks stops
// the call with the files before it deleted. On failure `failed` (when given) receives the
// index of the file that failed; `deleted` (when given) receives the number deleted.
bool OsDeleteFiles(const std::vector<std::string>& names, size_t* failed = nullptr, size_t* deleted = nullptr);

// Renames or moves a file; never replaces an existing file (EEXIST) and leaves both intact.
// A change of letter case only is allowed. Between two file systems the file is copied,
// synced and only then deleted at its old name. `over_empty`: an empty file at the target (a
// name the caller claimed by making it) is replaced, in one step on one file system, while no
// other handle has it open (EBUSY); any other file there still fails with EEXIST.
bool OsRenameFile(const std::string& old_name, const std::string& new_name, bool over_empty = false);

// Moves each source file over its target, each in one step (a reader of a target sees the
// old file or the new one). Every source and every existing target is held exclusively
// before the first move, so while any other handle has one of them open the call fails with
// EBUSY and moves nothing; a read-only target fails with EACCES. Sources and targets must
// lie on one file system. A move that the system refuses after these checks takes back the
// moves made before it, so the call moves everything or nothing. On failure `failed` (when
// given) receives the index of the move that failed.
bool OsReplaceFiles(const std::vector<std::pair<std::string, std::string>>& moves, size_t* failed = nullptr);

// Reads up to `count` bytes at `offset`: the bytes read (fewer at the end of the file), -1 on failure.
int64_t OsReadFile(TOsFileHandle handle, uint64_t offset, void* buffer, size_t count);

// Writes `count` bytes at `offset`, growing the file as needed: the bytes written, -1 on failure.
int64_t OsWriteFile(TOsFileHandle handle, uint64_t offset, const void* buffer, size_t count);

// The file's size in bytes, -1 on failure.
int64_t OsFileSize(TOsFileHandle handle);

// The open file's size and whether it still has a name (false once another handle deleted
// it); false on failure.
bool OsFileSizeAndName(TOsFileHandle handle, int64_t& size, bool& named);

// Sets the end of the file at `size`, shortening or lengthening it (new bytes read as zero).
bool OsTruncateFile(TOsFileHandle handle, uint64_t size);

// Writes the file's data through to the disk.
bool OsFlushFile(TOsFileHandle handle);

// Starts writing the file's changed data to the disk without waiting: a later OsFlushFile of
// several files started this way waits for them together rather than one after another.
// Promises nothing on its own.
void OsStartFileWrite(TOsFileHandle handle);

// Successful OsFlushFile calls of this process so far (for tests that count syncs).
uint64_t OsFlushFileCount();

}  // namespace tavrix

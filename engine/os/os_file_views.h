// A read-only view of a file's first bytes, mapped shared: what any process writes there
// shows in the view at once, so that a value the file keeps at its start (a change counter)
// can be looked at without a system call. The view lives until OsUnmapFileStart, also past
// the handle's close.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/os/os_files.h"

namespace tavrix {

// Whether a file system of this type (statfs's f_type) shows another process's write in a
// view at once: only local ones do; on a network file system another machine's write
// reaches this machine's cache only when a lock is taken.
bool OsViewsSeeOtherWriters(uint64_t file_system_type);

// Maps the first `length` bytes of the file (rounded up to whole pages). Null, with the last
// OS error recorded, when the file is shorter than `length`, lies on a file system where a
// view may not show other machines' writes, or cannot be mapped.
const uint8_t* OsMapFileStart(TOsFileHandle handle, size_t length);

// Reads the view's first 8 bytes (8-aligned) in one load. False when the file no longer
// reaches them (emptied by someone since it was mapped): the view then reads as zeros, and
// the fault that would have stopped the process is taken instead.
bool OsLoadFileStart(const uint8_t* view, uint64_t& value);

// Releases a view made by OsMapFileStart with the same length; null is ignored.
void OsUnmapFileStart(const uint8_t* view, size_t length);

}  // namespace tavrix

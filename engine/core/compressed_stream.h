// The stream form in which a whole file is copied into another file or into a backup:
// either the plain bytes of the source, or a compressed stream (all numbers little-endian):
//
//   offset  size  content
//   0       16    marker: MD5 digest of kCompressionMarkerText
//   16      1     compression level, 1..9
//   17      ...   chunks, each: u32 length L (1..131,056), then L bytes of one zlib stream
//                 (RFC 1950) that inflates to 1..65,528 bytes
//
// Every chunk but the last holds exactly 65,528 plain bytes; an empty source gives the
// marker and the level and no chunk. There is no terminator: the end is the end of the file,
// or the plain length stored around the stream (backups). The writer's chunks stay below
// 72,400 bytes. A reader refuses a chunk longer than 131,056 bytes, one that inflates to more
// than 65,528 bytes or past the stored plain length, and a stream that ends inside a chunk
// (12036, the file is not valid).
//
// The copies themselves are operations of the engine object (TDataEngine::SaveToFile and
// its siblings, in compressed_stream.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/engine_hooks.h"
#include "engine/core/md5.h"

namespace tavrix {

inline constexpr std::string_view kCompressionMarkerText = "TAVRIX.ZLIB";
inline constexpr uint32_t kStreamPieceSize = 65528;
inline constexpr uint32_t kStreamChunkLimit = 131056;
inline constexpr uint32_t kStreamHeaderSize = 17;

// The 16 bytes that open every compressed stream.
const TMD5Digest& CompressionMarker();

// Progress of a copy: the owner, the name of the file copied, and a whole percent.
using TStreamProgressRoutine = void(void* owner, const std::string& file_name, int percent);
using TStreamProgress = THook<TStreamProgressRoutine>;

}  // namespace tavrix

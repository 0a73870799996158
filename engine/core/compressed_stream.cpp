// TDataEngine: copying whole files as plain or compressed streams (layout in
// compressed_stream.h). A copy holds the locks of both file objects for its whole length,
// first the one of the file it is made from or into on behalf of its caller.
#include "engine/core/compressed_stream.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

#include "engine/core/base_file.h"
#include "engine/core/data_engine.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

const TMD5Digest& CompressionMarker() {
  static const TMD5Digest marker = MD5Of(kCompressionMarkerText);
  return marker;
}

namespace {

// Reports a whole percent when it has advanced by at least `step` since the last report.
class TProgressReporter {
 public:
  TProgressReporter(const TStreamProgress& progress, uint16_t step, const std::string& file_name)
      : progress_(progress), step_(step), file_name_(file_name) {}

  void SetTotal(uint64_t total) { total_ = total; }
  void Report(int percent) {
    if (progress_) progress_.Call(progress_.Owner, file_name_, percent);
  }
  void Start() {
    last_ = 0;
    Report(0);
  }
  void Advance(uint64_t done) {
    if (total_ == 0) return;
    const int percent = static_cast<int>(static_cast<unsigned __int128>(done) * 100 / total_);
    if (percent >= last_ + step_) {
      Report(percent);
      last_ = percent;
    }
  }
  // 100, unless that was the last report.
  void Finish() {
    if (last_ == 100) return;
    last_ = 100;
    Report(100);
  }

 private:
  const TStreamProgress& progress_;
  int step_;
  const std::string& file_name_;
  uint64_t total_ = 0;
  int last_ = 0;
};

// The reads and writes of one copy on shared file objects; every failure raises with the
// file's name.
class TStreamIo {
 public:
  explicit TStreamIo(TDataEngine& engine) : engine_(engine) {}

  [[noreturn]] void Fail(uint16_t code, const TBaseFile& file) {
    TEngineErrorContext context;
    context.ErrorTableName = file.FileName;
    engine_.RaiseError(code, context);
  }

  // Reads up to `count` bytes: how many were read.
  uint32_t ReadSome(TBaseFile& file, uint32_t handle, uint8_t* buffer, uint32_t count) {
    const int32_t n = file.Read(handle, buffer, count);
    if (n < 0) Fail(TAVRIX_READERR, file);
    return static_cast<uint32_t>(n);
  }

  // Reads exactly `count` bytes; a stream that ends sooner is damaged.
  void ReadExactly(TBaseFile& file, uint32_t handle, uint8_t* buffer, uint32_t count) {
    if (ReadSome(file, handle, buffer, count) != count) Fail(TAVRIX_BADSIGNATURE, file);
  }

  void WriteAll(TBaseFile& file, uint32_t handle, const uint8_t* buffer, uint32_t count) {
    if (count == 0) return;
    if (file.Write(handle, buffer, count) != static_cast<int32_t>(count)) Fail(TAVRIX_WRITEERR, file);
  }

  void WriteStreamHeader(TBaseFile& file, uint32_t handle, uint8_t level) {
    uint8_t header[kStreamHeaderSize];
    std::memcpy(header, CompressionMarker().data(), 16);
    header[16] = level;
    WriteAll(file, handle, header, kStreamHeaderSize);
  }

  void WriteChunk(TBaseFile& file, uint32_t handle, std::span<const uint8_t> plain, uint8_t level) {
    const std::vector<uint8_t> packed = engine_.Compress(plain, level);
    // A compress hook's result is the application's: an empty chunk would read as the end of
    // the stream, and one longer than a reader takes would make a copy nobody can load.
    if (packed.empty() || packed.size() > kStreamChunkLimit) Fail(TAVRIX_COMPRESS, file);
    const uint32_t length = static_cast<uint32_t>(packed.size());
    const uint8_t prefix[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
    WriteAll(file, handle, prefix, 4);
    WriteAll(file, handle, packed.data(), length);
  }

  // Reads the marker and level at the handle's position: the level, or 0 for a plain stream
  // (the position is then back where it was).
  uint8_t ReadStreamHeader(TBaseFile& file, uint32_t handle) {
    const int64_t start = file.Seek(handle, kSeekFromCurrent, 0);
    uint8_t marker[16];
    if (ReadSome(file, handle, marker, 16) == 16 && std::memcmp(marker, CompressionMarker().data(), 16) == 0) {
      uint8_t level = 0;
      ReadExactly(file, handle, &level, 1);
      if (level < 1 || level > 9) Fail(TAVRIX_BADSIGNATURE, file);
      return level;
    }
    file.Seek(handle, kSeekFromStart, start);
    return 0;
  }

  // Reads the next chunk into `buffer` and inflates it. False at the clean end of the source
  // (nothing left, or a zero length). `stored` receives the bytes the chunk took.
  bool ReadChunk(TBaseFile& file, uint32_t handle, std::vector<uint8_t>& buffer, std::vector<uint8_t>& plain,
                 uint64_t& stored) {
    uint8_t prefix[4];
    const uint32_t got = ReadSome(file, handle, prefix, 4);
    if (got == 0) return false;
    if (got < 4) Fail(TAVRIX_BADSIGNATURE, file);
    const uint32_t length = uint32_t(prefix[0]) | uint32_t(prefix[1]) << 8 | uint32_t(prefix[2]) << 16 |
                            uint32_t(prefix[3]) << 24;
    if (length == 0) return false;
    if (length > kStreamChunkLimit) Fail(TAVRIX_BADSIGNATURE, file);
    ReadExactly(file, handle, buffer.data(), length);
    // Inflated with a bound: a hostile chunk must not grow far past one piece in memory.
    if (!engine_.Decompress(std::span<const uint8_t>(buffer.data(), length), kStreamPieceSize, plain) ||
        plain.empty())
      Fail(TAVRIX_BADSIGNATURE, file);
    stored = uint64_t{length} + 4;
    return true;
  }

 private:
  TDataEngine& engine_;
};

// Closes a handle that the copy opened itself, on its object, however the copy ends. The
// object stays registered with no handle open.
class THandleCloser {
 public:
  THandleCloser(TBaseFile& file, uint32_t handle) : file_(file), handle_(handle) {}
  ~THandleCloser() { file_.CloseFile(handle_); }
  THandleCloser(const THandleCloser&) = delete;
  THandleCloser& operator=(const THandleCloser&) = delete;

 private:
  TBaseFile& file_;
  uint32_t handle_;
};

// Writes the whole source at the destination's position.
void CopyOut(TStreamIo& io, TBaseFile& source, uint32_t source_handle, TBaseFile& destination,
             uint32_t destination_handle, uint8_t level, TProgressReporter& progress) {
  std::vector<uint8_t> buffer(kStreamPieceSize);
  progress.Start();
  if (level != 0) io.WriteStreamHeader(destination, destination_handle, level);
  progress.SetTotal(source.GetSize());
  source.Seek(source_handle, kSeekFromStart, 0);
  uint64_t done = 0;
  for (;;) {
    const uint32_t n = io.ReadSome(source, source_handle, buffer.data(), kStreamPieceSize);
    if (n > 0) {
      if (level == 0)
        io.WriteAll(destination, destination_handle, buffer.data(), n);
      else
        io.WriteChunk(destination, destination_handle, std::span<const uint8_t>(buffer.data(), n), level);
      done += n;
      progress.Advance(done);
    }
    if (n < kStreamPieceSize) break;
  }
  progress.Finish();
}

// What a stream read needs beyond the two files: whether it ends at the end of the source
// (a file of its own) or after a stored plain length (inside a backup).
struct TStreamExtent {
  bool ToEndOfSource = true;
  uint64_t PlainLength = 0;
};

// Reads one stream at the source's position into the destination from its start; without
// a destination it only passes over the stream.
void CopyIn(TStreamIo& io, TBaseFile& source, uint32_t source_handle, TBaseFile* destination,
            uint32_t destination_handle, const TStreamExtent& extent, TProgressReporter* progress) {
  std::vector<uint8_t> buffer(kStreamChunkLimit);
  const int64_t start = source.Seek(source_handle, kSeekFromCurrent, 0);
  if (progress) progress->Start();
  const uint8_t level = io.ReadStreamHeader(source, source_handle);
  if (progress) {
    if (extent.ToEndOfSource) {
      const int64_t rest = static_cast<int64_t>(source.GetSize()) - start - (level != 0 ? kStreamHeaderSize : 0);
      progress->SetTotal(rest > 0 ? static_cast<uint64_t>(rest) : 0);
    } else {
      progress->SetTotal(extent.PlainLength);
    }
  }
  if (destination) destination->Seek(destination_handle, kSeekFromStart, 0);
  uint64_t plain_done = 0;
  uint64_t stored_done = 0;
  const auto advance = [&] {
    if (progress) progress->Advance(extent.ToEndOfSource ? stored_done : plain_done);
  };
  if (level != 0) {
    std::vector<uint8_t> plain;
    while (extent.ToEndOfSource || plain_done < extent.PlainLength) {
      uint64_t stored = 0;
      if (!io.ReadChunk(source, source_handle, buffer, plain, stored)) {
        // A stored length promises more than the stream holds.
        if (!extent.ToEndOfSource) io.Fail(TAVRIX_BADSIGNATURE, source);
        break;
      }
      if (!extent.ToEndOfSource && plain.size() > extent.PlainLength - plain_done) io.Fail(TAVRIX_BADSIGNATURE, source);
      if (destination) io.WriteAll(*destination, destination_handle, plain.data(), static_cast<uint32_t>(plain.size()));
      plain_done += plain.size();
      stored_done += stored;
      advance();
    }
  } else {
    for (;;) {
      uint32_t want = kStreamPieceSize;
      if (!extent.ToEndOfSource) {
        if (plain_done >= extent.PlainLength) break;
        want = static_cast<uint32_t>(std::min<uint64_t>(want, extent.PlainLength - plain_done));
      }
      const uint32_t n = io.ReadSome(source, source_handle, buffer.data(), want);
      if (!extent.ToEndOfSource && n < want) io.Fail(TAVRIX_BADSIGNATURE, source);
      if (destination) io.WriteAll(*destination, destination_handle, buffer.data(), n);
      plain_done += n;
      stored_done += n;
      advance();
      if (extent.ToEndOfSource && n < want) break;
    }
  }
  // What the destination held beyond the stream is not part of it.
  if (destination && destination->Write(destination_handle, buffer.data(), 0) != 0)
    io.Fail(TAVRIX_WRITEERR, *destination);
  if (progress) progress->Finish();
}

}  // namespace

int32_t TDataEngine::SaveToFile(TBaseFile& source, uint32_t source_handle, uint16_t progress_step,
                                const TStreamProgress& progress, uint8_t level, const std::string& destination_name,
                                bool in_memory) {
  // The destination is made before either file's lock is entered: registry operations
  // enter a file's lock under the registry's, so the other order could deadlock.
  TBaseFile* destination = nullptr;
  const int32_t handle = CreateFile(destination_name, in_memory, false, false, destination);
  if (handle < 0) return handle;
  try {
    THandleCloser closer(*destination, static_cast<uint32_t>(handle));
    std::lock_guard source_lock(source.Section());
    std::lock_guard destination_lock(destination->Section());
    TStreamIo io(*this);
    TProgressReporter reporter(progress, progress_step, source.FileName);
    CopyOut(io, source, source_handle, *destination, static_cast<uint32_t>(handle), level, reporter);
  } catch (...) {
    // A copy cut short is no copy: a plain one would later load as a shorter file.
    DeleteFile(destination_name, in_memory);
    throw;
  }
  return 0;
}

int32_t TDataEngine::SaveToEngineFile(TBaseFile& source, uint32_t source_handle, uint16_t progress_step,
                                      const TStreamProgress& progress, uint8_t level, uint32_t destination_handle,
                                      TBaseFile& destination) {
  std::lock_guard source_lock(source.Section());
  std::lock_guard destination_lock(destination.Section());
  TStreamIo io(*this);
  TProgressReporter reporter(progress, progress_step, source.FileName);
  CopyOut(io, source, source_handle, destination, destination_handle, level, reporter);
  return 0;
}

int32_t TDataEngine::LoadFromFile(TBaseFile& destination, uint32_t destination_handle, uint16_t progress_step,
                                  const TStreamProgress& progress, const std::string& source_name, bool in_memory) {
  // The source is opened before either file's lock is entered (see SaveToFile).
  TBaseFile* source = nullptr;
  bool read_only = false;
  bool read_only_attribute = false;
  const int32_t handle = OpenFile(source_name, in_memory, true, false, false, read_only, read_only_attribute, source);
  if (handle < 0) return handle;
  THandleCloser closer(*source, static_cast<uint32_t>(handle));
  std::lock_guard destination_lock(destination.Section());
  std::lock_guard source_lock(source->Section());
  TStreamIo io(*this);
  TProgressReporter reporter(progress, progress_step, destination.FileName);
  source->Seek(static_cast<uint32_t>(handle), kSeekFromStart, 0);
  CopyIn(io, *source, static_cast<uint32_t>(handle), &destination, destination_handle, TStreamExtent{}, &reporter);
  return 0;
}

int32_t TDataEngine::LoadFromEngineFile(TBaseFile& destination, uint32_t destination_handle, uint16_t progress_step,
                                        const TStreamProgress& progress, uint64_t plain_length,
                                        uint32_t source_handle, TBaseFile& source) {
  std::lock_guard destination_lock(destination.Section());
  std::lock_guard source_lock(source.Section());
  TStreamIo io(*this);
  TProgressReporter reporter(progress, progress_step, destination.FileName);
  CopyIn(io, source, source_handle, &destination, destination_handle, TStreamExtent{false, plain_length}, &reporter);
  return 0;
}

int32_t TDataEngine::SkipStoredStream(TBaseFile& source, uint32_t source_handle, uint64_t plain_length) {
  std::lock_guard source_lock(source.Section());
  TStreamIo io(*this);
  CopyIn(io, source, source_handle, nullptr, 0, TStreamExtent{false, plain_length}, nullptr);
  return 0;
}

}  // namespace tavrix

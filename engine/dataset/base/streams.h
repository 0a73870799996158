// Byte streams: the abstract stream, a growable memory stream and a file stream. BLOB fields
// read and write through streams a dataset hands out, and table transfer uses memory streams.
//
// Read and Write move the position by what they did; ReadBuffer and WriteBuffer insist on the
// whole count ("Stream read error", "Stream write error", EStreamError). Seeking is not
// clamped: a position beyond the end reads nothing, and writing there fills the gap with zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/os/os_files.h"

namespace tavrix {

class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;

  // Up to `count` bytes into `buffer`; returns the bytes read.
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes `count` bytes; returns the bytes written.
  virtual size_t Write(const void* buffer, size_t count) = 0;
  // The new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t size) = 0;
  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

  void ReadBuffer(void* buffer, size_t count);
  void WriteBuffer(const void* buffer, size_t count);
  // Copies `count` bytes from `source` (0: all of it, from its beginning); returns the count.
  int64_t CopyFrom(TStream& source, int64_t count);
  // The rest of the stream from the position, and a whole text written at the position.
  std::string ReadAll();
  void WriteText(std::string_view text) { WriteBuffer(text.data(), text.size()); }

 protected:
  // Moves `position` by `offset` from the beginning, from itself or from the end (Size());
  // no clamping. Returns the new position.
  int64_t SeekPosition(int64_t& position, int64_t offset, TSeekOrigin origin);
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string_view bytes) : data_(bytes.begin(), bytes.end()) {}

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;

  void Clear();
  const std::vector<uint8_t>& Memory() const { return data_; }
  std::string Text() const { return std::string(data_.begin(), data_.end()); }
  // Replaces the content with all of `source` from its beginning; position 0.
  void LoadFromStream(TStream& source);
  // Writes the whole content into `target` at its position.
  void SaveToStream(TStream& target) const;
  void LoadFromFile(const std::string& file_name);
  void SaveToFile(const std::string& file_name) const;

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

enum class TFileMode : uint8_t { fmCreate, fmOpenRead, fmOpenWrite, fmOpenReadWrite };

// A stream over a file, shared with other readers unless created. Opening failures raise
// EStreamError "Cannot open file \"name\"" / "Cannot create file \"name\"".
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& file_name, TFileMode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;
  const std::string& FileName() const { return file_name_; }

 private:
  std::string file_name_;
  TOsFileHandle handle_ = kInvalidFileHandle;
  int64_t position_ = 0;
};

}  // namespace tavrix

/*
 * Provides byte streams over a growable vector and over an operating system file, with shared
 * helpers for exact transfers, copying and reading to the end. Each concrete stream keeps its own
 * position; the file stream passes it to every OS read and write as an explicit offset. Read and
 * Write report trouble as a short count, which ReadBuffer and WriteBuffer turn into EStreamError.
 * The file helpers of the memory stream open a file stream for the length of one call.
 */
#include "engine/dataset/base/streams.h"

#include <algorithm>
#include <cstring>

namespace tavrix {

int64_t TStream::SeekPosition(int64_t& position, int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: position = offset; break;
    case TSeekOrigin::soCurrent: position += offset; break;
    // This calls Size(), whose base version seeks to the end itself. A subclass that uses
    // SeekPosition must therefore override Size(), as both streams here do, or the two would call
    // each other without end.
    case TSeekOrigin::soEnd: position = Size() + offset; break;
  }
  return position;
}

int64_t TStream::Size() {
  // Finds the size by seeking to the end, then puts the position back so that callers notice no
  // move.
  const int64_t position = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, size_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // Only a zero count rewinds the source; any other count copies from where the source stands. If
  // the source runs out early ReadBuffer throws, and the chunks already written stay in the
  // target.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  char chunk[65536];
  int64_t left = count;
  while (left > 0) {
    const size_t step = static_cast<size_t>(std::min<int64_t>(left, sizeof(chunk)));
    source.ReadBuffer(chunk, step);
    WriteBuffer(chunk, step);
    left -= static_cast<int64_t>(step);
  }
  return count;
}

std::string TStream::ReadAll() {
  const int64_t left = Size() - Position();
  if (left <= 0) return {};
  std::string text(static_cast<size_t>(left), '\0');
  // Trims the text to what was really read, in case Read delivers less than Size() promised.
  text.resize(Read(text.data(), text.size()));
  return text;
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
  if (position_ < 0 || position_ >= static_cast<int64_t>(data_.size())) return 0;
  const size_t n = std::min(count, data_.size() - static_cast<size_t>(position_));
  if (n > 0) std::memcpy(buffer, data_.data() + position_, n);
  position_ += static_cast<int64_t>(n);
  return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
  if (position_ < 0 || count == 0) return 0;
  // Only a write past the end grows the data, so overwriting in the middle keeps the tail. Writing
  // 2 bytes at position 10 of a 4-byte stream gives 12 bytes, with 4 to 9 zero.
  const size_t end = static_cast<size_t>(position_) + count;
  if (end > data_.size()) data_.resize(end, 0);
  std::memcpy(data_.data() + position_, buffer, count);
  position_ = static_cast<int64_t>(end);
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) { return SeekPosition(position_, offset, origin); }

void TMemoryStream::SetSize(int64_t size) {
  data_.resize(static_cast<size_t>(std::max<int64_t>(size, 0)), 0);
  // Cutting the data pulls a position beyond the new end back to it; growing leaves the position
  // alone.
  if (position_ > size) position_ = size;
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  // The source is rewound first, so its earlier position does not matter, and it is left at its
  // end.
  source.SetPosition(0);
  const int64_t size = source.Size();
  data_.assign(static_cast<size_t>(std::max<int64_t>(size, 0)), 0);
  if (size > 0) source.ReadBuffer(data_.data(), data_.size());
  position_ = 0;
}

void TMemoryStream::SaveToStream(TStream& target) const {
  if (!data_.empty()) target.WriteBuffer(data_.data(), data_.size());
}

void TMemoryStream::LoadFromFile(const std::string& file_name) {
  TFileStream file(file_name, TFileMode::fmOpenRead);
  LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::string& file_name) const {
  TFileStream file(file_name, TFileMode::fmCreate);
  SaveToStream(file);
}

TFileStream::TFileStream(const std::string& file_name, TFileMode mode) : file_name_(file_name) {
  if (mode == TFileMode::fmCreate) {
    handle_ = OsCreateFile(file_name);
    if (handle_ == kInvalidFileHandle) throw EStreamError("Cannot create file \"" + file_name + "\"");
    return;
  }
  handle_ = OsOpenFile(file_name, mode == TFileMode::fmOpenRead, false);
  if (handle_ == kInvalidFileHandle) throw EStreamError("Cannot open file \"" + file_name + "\"");
}

TFileStream::~TFileStream() {
  if (handle_ != kInvalidFileHandle) OsCloseFile(handle_);
}

size_t TFileStream::Read(void* buffer, size_t count) {
  if (position_ < 0) return 0;
  const int64_t n = OsReadFile(handle_, static_cast<uint64_t>(position_), buffer, count);
  // An error and the end of the file both come back as 0 bytes and leave the position unmoved.
  if (n <= 0) return 0;
  position_ += n;
  return static_cast<size_t>(n);
}

size_t TFileStream::Write(const void* buffer, size_t count) {
  if (position_ < 0) return 0;
  const int64_t n = OsWriteFile(handle_, static_cast<uint64_t>(position_), buffer, count);
  if (n <= 0) return 0;
  position_ += n;
  return static_cast<size_t>(n);
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) { return SeekPosition(position_, offset, origin); }

int64_t TFileStream::Size() { return OsFileSize(handle_); }

void TFileStream::SetSize(int64_t size) {
  if (!OsTruncateFile(handle_, static_cast<uint64_t>(std::max<int64_t>(size, 0))))
    throw EStreamError("Stream write error");
}

}  // namespace tavrix

// TEngineFile: the registry calls and the raising of their failures.
#include "engine/core/engine_file.h"

#include "engine/core/base_file.h"
#include "engine/core/data_engine.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

// While this destructor runs, the virtual call reaches this class's Close and no override, so a
// derived class must do its own closing work in its own destructor. An exception leaving a
// destructor would end the process, so a failed close is dropped.
TEngineFile::~TEngineFile() {
  try {
    Close();
  } catch (...) {
  }
}

void TEngineFile::RaiseNamed(uint16_t code, const std::string& name) const {
  TEngineErrorContext context;
  context.ErrorTableName = name;
  engine_.RaiseError(code, context);
}

void TEngineFile::RaiseFileError(uint16_t code) const { RaiseNamed(code, GetDisplayName()); }

// Registry calls answer with one number: a negative result is the error code negated, so -11010
// raises 11010. Zero and above pass, and Open and CreateNew keep that value as the handle.
void TEngineFile::RaiseOnFailure(int32_t result) const {
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
}

void TEngineFile::Open() {
  if (!FileExists()) RaiseFileError(TAVRIX_OSENOENT);
  TBaseFile* file = nullptr;
  bool read_only = ReadOnly;
  bool read_only_attribute = false;
  const int32_t result =
      engine_.OpenFile(FileName, InMemory, Exclusive, Temporary, Hidden, read_only, read_only_attribute, file);
  // Both flags are copied back before the result is checked, so they hold the registry's answer
  // even when the open then raises. The file, handle and open state change only after success.
  ReadOnly = read_only;
  read_only_attribute_ = read_only_attribute;
  RaiseOnFailure(result);
  file_ = file;
  handle_ = static_cast<uint32_t>(result);
  open_ = true;
}

void TEngineFile::Close() {
  // Handle 0 stands for no handle. Clearing the fields below makes a second Close, such as the
  // destructor's after an explicit one, skip the registry.
  if (file_ && handle_ != 0) engine_.CloseFile(file_, InMemory, handle_);
  file_ = nullptr;
  handle_ = 0;
  open_ = false;
}

void TEngineFile::CreateNew() {
  TBaseFile* file = nullptr;
  const int32_t result = engine_.CreateFile(FileName, InMemory, Temporary, Hidden, file, Transient);
  RaiseOnFailure(result);
  file_ = file;
  handle_ = static_cast<uint32_t>(result);
  open_ = true;
}

void TEngineFile::Delete() { RaiseOnFailure(engine_.DeleteFile(FileName, InMemory)); }

void TEngineFile::Rename(const std::string& new_name, bool over_empty) {
  RaiseOnFailure(engine_.RenameFile(FileName, InMemory, new_name, over_empty));
  // Reached only when the registry succeeded, since a failure leaves by exception; after a failed
  // rename the object still has the old name.
  FileName = new_name;
}

void TEngineFile::SaveToFile(const std::string& destination_name, uint8_t level, uint16_t progress_step,
                             const TStreamProgress& progress) {
  if (!open_) RaiseFileError(TAVRIX_READERR);
  RaiseOnFailure(engine_.SaveToFile(*file_, handle_, progress_step, progress, level, destination_name, InMemory));
}

void TEngineFile::LoadFromFile(const std::string& source_name, uint16_t progress_step,
                               const TStreamProgress& progress) {
  if (!open_) RaiseNamed(TAVRIX_WRITEERR, FileName);
  const int32_t result = engine_.LoadFromFile(*file_, handle_, progress_step, progress, source_name, InMemory);
  if (result < 0) RaiseNamed(static_cast<uint16_t>(-result), FileName);
}

void TEngineFile::SaveToEngineFile(TEngineFile& target, uint8_t level, uint16_t progress_step,
                                   const TStreamProgress& progress) {
  if (!open_) RaiseFileError(TAVRIX_READERR);
  // Each side is checked under its own name and role: a closed source is a read error, a closed
  // target a write error. A failure of the copy itself is raised under this object's name.
  if (!target.open_) target.RaiseFileError(TAVRIX_WRITEERR);
  RaiseOnFailure(
      engine_.SaveToEngineFile(*file_, handle_, progress_step, progress, level, target.handle_, *target.file_));
}

void TEngineFile::LoadFromEngineFile(TEngineFile& source, uint64_t plain_length, uint16_t progress_step,
                                     const TStreamProgress& progress) {
  if (!open_) RaiseFileError(TAVRIX_WRITEERR);
  if (!source.open_) source.RaiseFileError(TAVRIX_READERR);
  RaiseOnFailure(engine_.LoadFromEngineFile(*file_, handle_, progress_step, progress, plain_length, source.handle_,
                                            *source.file_));
}

// Works on the source alone, so this object need not be open; it supplies the engine and the name
// for a failed skip.
void TEngineFile::SkipStoredStream(TEngineFile& source, uint64_t plain_length) {
  if (!source.open_) source.RaiseFileError(TAVRIX_READERR);
  RaiseOnFailure(engine_.SkipStoredStream(*source.file_, source.handle_, plain_length));
}

uint32_t TEngineFile::Read(void* buffer, uint32_t count, bool allow_short) {
  if (!open_) RaiseFileError(TAVRIX_READERR);
  return CheckedRead(file_->Read(handle_, buffer, count), count, allow_short);
}

uint32_t TEngineFile::ReadAt(uint64_t offset, void* buffer, uint32_t count, bool allow_short) {
  if (!open_) RaiseFileError(TAVRIX_READERR);
  return CheckedRead(file_->ReadAt(handle_, int64_t(offset), buffer, count), count, allow_short);
}

uint32_t TEngineFile::CheckedRead(int32_t result, uint32_t count, bool allow_short) const {
  // The sign is tested before the cast, which would turn -1 into 4294967295 and let a failure pass
  // for a full read. With a count of 512 and 100 bytes read, this raises 9217, or returns 100 when
  // short reads are allowed.
  if (result < 0 || (static_cast<uint32_t>(result) < count && !allow_short)) RaiseFileError(TAVRIX_READERR);
  return static_cast<uint32_t>(result);
}

void TEngineFile::Write(const void* buffer, uint32_t count) {
  if (!open_) RaiseFileError(TAVRIX_WRITEERR);
  const int32_t result = file_->Write(handle_, buffer, count);
  if (result < 0 || static_cast<uint32_t>(result) != count) RaiseFileError(TAVRIX_WRITEERR);
}

void TEngineFile::StartFlush() {
  if (open_ && !Transient) file_->StartFlush();
}

void TEngineFile::Flush() {
  if (open_ && !Transient && !file_->Flush()) RaiseFileError(TAVRIX_WRITEERR);
}

int64_t TEngineFile::Seek(uint16_t origin, int64_t offset) { return open_ ? file_->Seek(handle_, origin, offset) : 0; }

uint64_t TEngineFile::GetFileSize() {
  if (!open_) return 0;
  // A seek by 0 from the current position reports it without moving. For a handle at 4096 in a
  // 10000-byte file the three seeks give 4096, 10000 and 4096 again.
  const int64_t position = file_->Seek(handle_, kSeekFromCurrent, 0);
  const int64_t end = file_->Seek(handle_, kSeekFromEnd, 0);
  file_->Seek(handle_, kSeekFromStart, position);
  return end < 0 ? 0 : static_cast<uint64_t>(end);
}

bool TEngineFile::FileExists() { return engine_.FileExists(FileName, InMemory, Transient); }

bool TEngineFile::LockRange(uint64_t offset, uint64_t length) { return open_ && file_->LockRange(offset, length); }

bool TEngineFile::UnlockRange(uint64_t offset, uint64_t length) { return open_ && file_->UnlockRange(offset, length); }

bool TEngineFile::UnlockSpan(uint64_t offset, uint64_t length) { return open_ && file_->UnlockSpan(offset, length); }

bool TEngineFile::RangeLocked(uint64_t offset, uint64_t length) { return !open_ || file_->RangeLocked(offset, length); }

void TEngineFile::BeginAccess() {
  if (open_) file_->BeginAccess();
}

void TEngineFile::EndAccess() {
  if (open_) file_->EndAccess();
}

// The pointer is taken once, so the destructor leaves the same critical section that was entered
// here, whatever the TEngineFile's open state is by then.
TFileAccess::TFileAccess(TEngineFile& file) : file_(file.IsOpen() ? file.SharedFile() : nullptr) {
  if (file_) file_->BeginAccess();
}

TFileAccess::~TFileAccess() {
  if (file_) file_->EndAccess();
}

}  // namespace tavrix

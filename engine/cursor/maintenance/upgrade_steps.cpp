/*
 * Provides positioned file access, an exclusively held file and throttled step progress. A
 * TUpgradeFile only sets its options when built, so it has to be opened or created before use.
 */
#include "engine/cursor/maintenance/upgrade_steps.h"

#include <algorithm>

#include "engine/core/base_file.h"

#include "engine/cursor/data_cursor.h"
#include "engine/lib/date_format.h"

namespace tavrix {

uint32_t ReadFileAt(TEngineFile& file, uint64_t offset, void* buffer, uint32_t count) {
  // Lives until the return, so it covers the seek and the read that depends on it.
  TFileAccess access(file);
  file.Seek(kSeekFromStart, int64_t(offset));
  return file.Read(buffer, count, true);
}

void WriteFileAt(TEngineFile& file, uint64_t offset, const void* buffer, uint32_t count) {
  TFileAccess access(file);
  file.Seek(kSeekFromStart, int64_t(offset));
  file.Write(buffer, count);
}

TUpgradeFile::TUpgradeFile(TDataEngine& engine, const std::string& name, bool in_memory) : file_(engine) {
  file_.FileName = name;
  file_.InMemory = in_memory;
  file_.Exclusive = true;
}

void TUpgradeFile::OpenExisting() { file_.Open(); }

void TUpgradeFile::CreateNew() { file_.CreateNew(); }

void TUpgradeFile::Close() {
  if (file_.IsOpen()) file_.Close();
}

// The floor of 1 keeps a progress step of 0 from repeating the same percent.
TUpgradeSteps::TUpgradeSteps(TDataCursor& cursor, std::string step)
    : cursor_(cursor), step_(std::move(step)), every_(std::max<int32_t>(cursor.GetProgressStep(), 1)) {}

void TUpgradeSteps::Report(int32_t percent) {
  if (percent - last_ < every_) return;
  last_ = percent;
  reported_100_ = percent >= 100;
  cursor_.DoStepProgress(step_, percent);
}

void TUpgradeSteps::Start() {
  last_ = 0;
  reported_100_ = false;
  cursor_.DoStepProgress(step_, 0);
}

void TUpgradeSteps::Finish() {
  // With a step of 30, reports stop at 90, as 100 is only 10 further; the closing 100 then comes
  // from here.
  if (!reported_100_) cursor_.DoStepProgress(step_, 100);
  reported_100_ = true;
}

std::string UpgradeMomentText() { return FormatDateTime("ddddd tt", Now()); }

}  // namespace tavrix

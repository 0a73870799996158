// Small pieces the table upgrade shares: files read and written at offsets, step progress
// reported by the session's progress step, and the moment text of its log lines.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/engine_file.h"

namespace tavrix {

class TDataCursor;
class TDataEngine;

// Reads up to `count` bytes at `offset`; the number read (short at the end of the file).
uint32_t ReadFileAt(TEngineFile& file, uint64_t offset, void* buffer, uint32_t count);
void WriteFileAt(TEngineFile& file, uint64_t offset, const void* buffer, uint32_t count);

// One table file of the upgrade, held exclusively while it is open; closed when destroyed.
class TUpgradeFile {
 public:
  TUpgradeFile(TDataEngine& engine, const std::string& name, bool in_memory);
  void OpenExisting();
  void CreateNew();
  void Close();
  uint32_t ReadAt(uint64_t offset, void* buffer, uint32_t count) { return ReadFileAt(file_, offset, buffer, count); }
  void WriteAt(uint64_t offset, const void* buffer, uint32_t count) { WriteFileAt(file_, offset, buffer, count); }
  TEngineFile& File() { return file_; }

 private:
  TEngineFile file_;
};

// Reports a step's percent through the cursor when it has advanced by at least the session's
// progress step since the last report; Start reports 0, Finish reports 100 unless that was the
// last report. The upgrade and the table repair report their steps so.
class TUpgradeSteps {
 public:
  TUpgradeSteps(TDataCursor& cursor, std::string step);
  void Start();
  void Report(int32_t percent);
  void Finish();

 private:
  TDataCursor& cursor_;
  std::string step_;
  int32_t every_;
  int32_t last_ = 0;
  bool reported_100_ = false;
};

// The current date and time as the short date, a blank and the long time.
std::string UpgradeMomentText();

}  // namespace tavrix

// The events of a dataset's table operations and transfers, and TCursorEvents, which hands an
// engine cursor's progress, log and data-lost callbacks to those events for one operation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/cursor/data_cursor.h"

namespace tavrix {

class TTavrixDataSet;

using TProgressEvent = std::function<void(TTavrixDataSet&, int32_t percent)>;
using TSteppedProgressEvent = std::function<void(TTavrixDataSet&, const std::string& step, int32_t percent)>;
using TLogEvent = std::function<void(TTavrixDataSet&, const std::string& text)>;
// The handler's `continue_work` and `stop_asking` go back to the engine.
using TDataLostEvent = std::function<void(TTavrixDataSet&, TDataLossCause cause, const std::string& context,
                                          bool& continue_work, bool& stop_asking)>;

// Installs a callback on the cursor only for an assigned event, so the engine reports only
// what somebody listens to; the cursor forgets them all when the object goes.
class TCursorEvents {
 public:
  TCursorEvents(TTavrixDataSet& dataset, TDataCursor& cursor) : dataset_(dataset), cursor_(cursor) {}
  ~TCursorEvents();
  TCursorEvents(const TCursorEvents&) = delete;
  TCursorEvents& operator=(const TCursorEvents&) = delete;

  // Each answers whether the event is assigned (and so installed).
  bool Progress(const TProgressEvent& event);
  bool Steps(const TSteppedProgressEvent& event);
  bool Log(const TLogEvent& event);
  bool DataLost(const TDataLostEvent& event);

 private:
  TTavrixDataSet& dataset_;
  TDataCursor& cursor_;
  const TProgressEvent* progress_ = nullptr;
  const TSteppedProgressEvent* steps_ = nullptr;
  const TLogEvent* log_ = nullptr;
  const TDataLostEvent* data_lost_ = nullptr;
};

}  // namespace tavrix

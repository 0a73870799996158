/*
 * Routes a cursor's C-style callbacks to a dataset's event handlers. Each method stores the
 * address of the caller's handler and registers a lambda without captures, with this object as the
 * owner pointer. The handlers and the cursor must therefore outlive this object, and its
 * destructor clears all four callbacks before that pointer goes stale.
 */
#include "engine/dataset/dataset_events.h"

namespace tavrix {

TCursorEvents::~TCursorEvents() {
  cursor_.SetProgressCallback(nullptr, nullptr);
  cursor_.SetStepProgressCallback(nullptr, nullptr);
  cursor_.SetLogCallback(nullptr, nullptr);
  cursor_.SetDataLostCallback(nullptr, nullptr);
}

bool TCursorEvents::Progress(const TProgressEvent& event) {
  // An empty event returns before anything is touched, so a callback installed by an earlier call
  // stays in place.
  if (!event) return false;
  progress_ = &event;
  cursor_.SetProgressCallback(this, [](void* owner, int32_t percent) {
    auto& self = *static_cast<TCursorEvents*>(owner);
    (*self.progress_)(self.dataset_, percent);
  });
  return true;
}

bool TCursorEvents::Steps(const TSteppedProgressEvent& event) {
  if (!event) return false;
  steps_ = &event;
  cursor_.SetStepProgressCallback(this, [](void* owner, const std::string& step, int32_t percent) {
    auto& self = *static_cast<TCursorEvents*>(owner);
    (*self.steps_)(self.dataset_, step, percent);
  });
  return true;
}

bool TCursorEvents::Log(const TLogEvent& event) {
  if (!event) return false;
  log_ = &event;
  cursor_.SetLogCallback(this, [](void* owner, const std::string& text) {
    auto& self = *static_cast<TCursorEvents*>(owner);
    (*self.log_)(self.dataset_, text);
  });
  return true;
}

bool TCursorEvents::DataLost(const TDataLostEvent& event) {
  if (!event) return false;
  data_lost_ = &event;
  // Both flags pass through by reference, so what the handler writes lands directly in the
  // cursor's own variables.
  cursor_.SetDataLostCallback(this, [](void* owner, TDataLossCause cause, const std::string& context,
                                       bool& continue_work, bool& stop_asking) {
    auto& self = *static_cast<TCursorEvents*>(owner);
    (*self.data_lost_)(self.dataset_, cause, context, continue_work, stop_asking);
  });
  return true;
}

}  // namespace tavrix

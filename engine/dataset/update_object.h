// Update support of the engine's datasets: the update kinds and actions of the update events,
// the update error the provider answers with, and TTavrixDataSetUpdateObject, the object that
// applies a dataset's updates for it (one dataset at a time).
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "engine/dataset/base/component.h"
#include "engine/lib/engine_error.h"

namespace tavrix {

class TDataSet;

enum class TUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };
enum class TUpdateAction : uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

// An update that failed: the message, the error code (an engine error's), the code of the
// update error before it (0 without one) and the original error.
class EUpdateError : public EDatabaseError {
 public:
  EUpdateError(const std::string& message, int32_t error_code, int32_t previous_error, std::exception_ptr original)
      : EDatabaseError(message), error_code_(error_code), previous_error_(previous_error),
        original_(std::move(original)) {}
  int32_t ErrorCode() const { return error_code_; }
  int32_t PreviousError() const { return previous_error_; }
  const std::exception_ptr& OriginalException() const { return original_; }

 private:
  int32_t error_code_;
  int32_t previous_error_;
  std::exception_ptr original_;
};

class TTavrixDataSetUpdateObject : public TComponent {
 public:
  using TComponent::TComponent;

  // The dataset it serves (nullptr: none).
  virtual TDataSet* GetDataSet() const = 0;
  virtual void SetDataSet(TDataSet* dataset) = 0;
  // Applies the update of `kind` to the record the served dataset is on.
  virtual void Apply(uint8_t kind) = 0;
};

}  // namespace tavrix

// EncodeBarCode: validates a code and hands it to the encoder of its kind, giving the
// module string and caption marks the painter draws.
#pragma once

#include <string_view>

#include "barcode/core/barcode_validation.h"
#include "barcode/core/ean_specs.h"
#include "barcode/core/module_string.h"

namespace morvanix {

// The control's settings that change the module string.
struct TEncodeOptions {
  bool ShowLabels = true;      // room for the human-readable digits
  bool AutoCheckDigit = true;  // optional check characters of Codabar and Code 93
};

// `text` is the control's stored code (after NormalizeBarCode). A code that fails
// validation gives an empty module string, all marks 0, and the reason in `error`.
// Kinds whose encoder is not part of the linear family (PDF417) give an empty string.
TModuleString EncodeBarCode(TTypBarCode kind, std::string_view text, const TEncodeOptions& options,
                            TPaintErrorInfo& error);

}  // namespace morvanix

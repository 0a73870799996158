// The next code of a series: part of the code counted up by one in the digits of the
// kind's character set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "barcode/core/ean_specs.h"

namespace morvanix {

// Counts up characters `from` to `to` (1-based; 0 = the defaults: 1, and 7 for EAN-8,
// 12 for EAN-13, the length otherwise) of `code`. EAN-8 and EAN-13 lose their check digit
// so that storing the result computes a fresh one. Nothing (nullopt) for PDF417, for a
// range that selects no character, and for a result the kind refuses.
std::optional<std::string> IncrementBarCode(TTypBarCode kind, std::string_view code, int32_t from, int32_t to);

}  // namespace morvanix

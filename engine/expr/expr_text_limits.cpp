/*
 * Bounds the size of computed texts and turns a breach, or exhausted memory, into an engine error
 * carrying the node's line and column.
 */
#include "engine/expr/expr_text_limits.h"

#include <algorithm>
#include <string>

#include "engine/expr/expr_engine_link.h"
#include "engine/expr/expr_errors.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"

namespace tavrix {

int64_t MaxTextResultSize() {
  const TExpressionEngineLink* link = GetExpressionEngineLink();
  const int64_t setting = link != nullptr ? link->MaxTextResultSize() : kMaxStoredValueSize;
  // A setting of zero or less becomes 1, room for the terminating zero alone.
  return std::clamp<int64_t>(setting, 1, kMaxStoredValueSize);
}

void CheckTextResultSize(const TExpToken& node, __int128 size) {
  if (size <= MaxTextResultSize()) return;
  // std::to_string takes no 128-bit integer, so sizes up to 2^62 are narrowed first and larger
  // ones get words.
  const std::string bytes =
      size > (__int128{1} << 62) ? "more than 2^62" : std::to_string(static_cast<int64_t>(size));
  RaiseExpressionError(TAVRIX_SQLEXEC, "", "",
                       "The result of " + node.Text + " would take " + bytes + " bytes, more than a text value holds",
                       node.Line, node.Column);
}

void RaiseOutOfMemory(const TExpToken* node) {
  RaiseExpressionError(TAVRIX_OSENOMEM, "", "", "", node != nullptr ? node->Line : 0,
                       node != nullptr ? node->Column : 0);
}

}  // namespace tavrix

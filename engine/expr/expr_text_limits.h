// How large a text an expression may compute, and the errors of a result that cannot be held:
// a text past the bound, and memory that runs out while a tree is evaluated or prepared.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>

#include "engine/expr/expr_tokens.h"

namespace tavrix {

// Bytes of the largest text result, its terminating zero counted: the engine's setting
// (TDataEngine::MaxTextResultSize) through its link, never more than the largest value the
// engine stores, a MEMO of kMaxStoredValueSize bytes.
int64_t MaxTextResultSize();

// Raises engine error 11950 ("The result of <node> would take <n> bytes, more than a text
// value holds") when `size` bytes pass MaxTextResultSize.
void CheckTextResultSize(const TExpToken& node, __int128 size);

// Engine error 11016 (insufficient memory) at the node's position: what evaluating or
// preparing a tree raises when an allocation fails.
[[noreturn]] void RaiseOutOfMemory(const TExpToken* node);

// Runs `work`; an allocation failing inside it (std::bad_alloc, or std::length_error for a
// size no container holds) leaves as RaiseOutOfMemory(node).
template <typename Work>
decltype(auto) WithMemoryErrors(const TExpToken* node, Work&& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory(node);
  } catch (const std::length_error&) {
    RaiseOutOfMemory(node);
  }
}

}  // namespace tavrix

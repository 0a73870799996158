/*
 * Holds one process-wide, non-owning engine link in an atomic pointer, null until set, so callers
 * need no lock.
 */
#include "engine/expr/expr_engine_link.h"

#include <atomic>

namespace tavrix {

namespace {

std::atomic<const TExpressionEngineLink*> g_link{nullptr};

}  // namespace

void SetExpressionEngineLink(const TExpressionEngineLink* link) { g_link.store(link); }

const TExpressionEngineLink* GetExpressionEngineLink() { return g_link.load(); }

}  // namespace tavrix

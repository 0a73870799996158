/*
 * Raises engine errors: RaiseEngineError asks the installed builder for the text, puts the code in
 * front and throws with the context attached.
 */
#include "engine/lib/engine_error.h"

#include <atomic>
#include <utility>

namespace tavrix {

namespace {

std::string FreeMessageOnly(uint16_t, const TEngineErrorContext& context) { return context.ErrorMessage; }

// Atomic because one thread may install a builder while another raises.
std::atomic<EngineMessageBuilder> g_message_builder{&FreeMessageOnly};

}  // namespace

ETavrixEngineError::ETavrixEngineError(uint16_t code, TEngineErrorContext context, const std::string& message)
    : EDatabaseError(message), code_(code), context_(std::move(context)) {}

std::string FormatEngineErrorMessage(uint16_t code, const std::string& text) {
  std::string message = "Tavrix Engine Error # " + std::to_string(code);
  // An empty text leaves no trailing blank after the code.
  if (!text.empty()) message += " " + text;
  return message;
}

void SetEngineMessageBuilder(EngineMessageBuilder builder) {
  // Null restores the default, so RaiseEngineError can call the pointer unchecked.
  g_message_builder.store(builder ? builder : &FreeMessageOnly);
}

void RaiseEngineError(uint16_t code, const TEngineErrorContext& context) {
  const std::string text = g_message_builder.load()(code, context);
  throw ETavrixEngineError(code, context, FormatEngineErrorMessage(code, text));
}

}  // namespace tavrix

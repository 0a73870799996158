// The engine's one exception type. Every failure inside the engine leaves it as an
// ETavrixEngineError: a 16-bit code plus the context that fills the code's message.
// The engine object (engine/core) decides the message text; lower layers that run
// before it exists raise with the context alone and get the bare "# code" message.
//
// It is a database error: EDatabaseError, declared here beneath every layer, is also what
// the dataset components raise for their own refusals, so one handler of EDatabaseError
// sees both.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tavrix {

// What the code's message placeholders are filled from. Texts are Windows-1254 bytes.
struct TEngineErrorContext {
  uint32_t ErrorOsCode = 0;
  uint32_t ErrorSocketCode = 0;
  std::string ErrorRemoteName;
  std::string ErrorUserName;
  std::string ErrorDatabaseName;
  std::string ErrorTableName;
  std::string ErrorFieldName;
  std::string ErrorIndexName;
  std::string ErrorMessage;
  std::string ErrorProcedureName;
  std::string ErrorEventName;
  int32_t ErrorLine = 0;
  int32_t ErrorColumn = 0;
};

// A database failure; its message is final.
class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ETavrixEngineError : public EDatabaseError {
 public:
  ETavrixEngineError(uint16_t code, TEngineErrorContext context, const std::string& message);

  uint16_t ErrorCode() const { return code_; }
  const TEngineErrorContext& Context() const { return context_; }

 private:
  uint16_t code_;
  TEngineErrorContext context_;
};

// Formats "Tavrix Engine Error # <code> <text>".
std::string FormatEngineErrorMessage(uint16_t code, const std::string& text);

// Builds the message text of a code from its context. The engine core installs the
// full message table here; until then the text is the context's free message.
using EngineMessageBuilder = std::string (*)(uint16_t code, const TEngineErrorContext& context);
void SetEngineMessageBuilder(EngineMessageBuilder builder);

// Raises the engine error for `code`; never returns.
[[noreturn]] void RaiseEngineError(uint16_t code, const TEngineErrorContext& context = {});

}  // namespace tavrix

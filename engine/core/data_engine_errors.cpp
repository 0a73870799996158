// TDataEngine: raising errors, the error context, and the code and name lookups.
#include <mutex>

#include "engine/core/data_engine.h"
#include "engine/core/engine_messages.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/os_error_codes.h"
#include "engine/lib/short_string.h"
#include "engine/os/os_errors.h"

namespace tavrix {

namespace {

// Context texts are short strings: longer ones are cut at 255 characters.
TEngineErrorContext CutTexts(TEngineErrorContext c) {
  // The loop goes over pointers into the by-value copy, so the caller's context keeps its full
  // texts.
  for (std::string* text : {&c.ErrorRemoteName, &c.ErrorUserName, &c.ErrorDatabaseName, &c.ErrorTableName,
                            &c.ErrorFieldName, &c.ErrorIndexName, &c.ErrorMessage, &c.ErrorProcedureName,
                            &c.ErrorEventName})
    if (!FitsShortString(*text)) *text = ToShortString(*text);
  return c;
}

}  // namespace

// Stores the error as the engine's current one, then throws it. The lock is held over both steps,
// so another thread cannot swap the context in between; SetErrorContext takes the same lock again
// on this thread, so the lock has to be recursive.
void TDataEngine::RaiseError(uint16_t code, const TEngineErrorContext& context) {
  std::lock_guard lock(error_lock_);
  TEngineErrorContext stored = context;
  // The pending codes are read and zeroed in one step, so a later error does not report them a
  // second time. They replace whatever the caller had put in these two fields.
  stored.ErrorOsCode = LastOsErrorCode.exchange(0);
  stored.ErrorSocketCode = LastSocketErrorCode.exchange(0);
  SetErrorContext(code, stored);
  // The thrown error carries error_context_, which holds the texts after cutting, and not the
  // caller's longer ones.
  RaiseEngineError(code, error_context_);
}

// Packs the loose values into a context and leaves the locking, the pending codes and the throw to
// the other overload.
void TDataEngine::RaiseError(uint16_t code, std::string_view remote_name, std::string_view user_name,
                             std::string_view database_name, std::string_view table_name, std::string_view field_name,
                             std::string_view index_name, std::string_view message, std::string_view procedure_name,
                             std::string_view event_name, int32_t line, int32_t column) {
  TEngineErrorContext context;
  context.ErrorRemoteName = remote_name;
  context.ErrorUserName = user_name;
  context.ErrorDatabaseName = database_name;
  context.ErrorTableName = table_name;
  context.ErrorFieldName = field_name;
  context.ErrorIndexName = index_name;
  context.ErrorMessage = message;
  context.ErrorProcedureName = procedure_name;
  context.ErrorEventName = event_name;
  context.ErrorLine = line;
  context.ErrorColumn = column;
  RaiseError(code, context);
}

void TDataEngine::SetErrorContext(uint16_t code, const TEngineErrorContext& context) {
  std::lock_guard lock(error_lock_);
  error_code_ = code;
  error_context_ = CutTexts(context);
}

void TDataEngine::ClearErrorContext() {
  std::lock_guard lock(error_lock_);
  error_code_ = 0;
  error_context_ = TEngineErrorContext{};
}

uint16_t TDataEngine::ErrorCode() const {
  std::lock_guard lock(error_lock_);
  return error_code_;
}

// Returns a copy made under the lock, so the caller can read it while other threads raise errors.
TEngineErrorContext TDataEngine::ErrorContext() const {
  std::lock_guard lock(error_lock_);
  return error_context_;
}

// Keeps the translated code, not the raw system number, in LastOsErrorCode. The next RaiseError
// moves it into ErrorOsCode, which is why callers write RaiseError(TranslateOsError(error),
// context).
uint16_t TDataEngine::TranslateOsError(int os_error) {
  const uint16_t code = OsErrorToEngineError(os_error);
  LastOsErrorCode = code;
  return code;
}

uint16_t TDataEngine::TranslateOsError() { return TranslateOsError(OsLastError()); }

// Fills the message for the given code from the current context, even when that context was stored
// for another code.
std::string TDataEngine::GetErrorMessage(uint16_t code) const {
  std::lock_guard lock(error_lock_);
  return FormatErrorMessage(code, error_context_);
}

uint16_t TDataEngine::GetErrorCode(const std::exception& error) {
  const auto* engine_error = dynamic_cast<const ETavrixEngineError*>(&error);
  return engine_error ? engine_error->ErrorCode() : kForeignExceptionCode;
}

uint16_t TDataEngine::GetErrorCode(const std::exception_ptr& error) {
  // Rethrowing a null exception_ptr is undefined, so it is answered here as a foreign exception.
  if (!error) return kForeignExceptionCode;
  try {
    // An exception_ptr can only be looked into by throwing it again; the handlers below keep it
    // from leaving the method.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return GetErrorCode(e);
  } catch (...) {
    return kForeignExceptionCode;
  }
}

std::string TDataEngine::GetReplyTraceName(uint16_t code) { return std::string(ErrorCodeName(code)); }

std::string TDataEngine::GetRequestTraceName(uint16_t code) { return std::string(RequestCodeName(code)); }

bool TDataEngine::IsOlderTableVersion(uint8_t version) { return IsOlderTableVersionByte(version); }

std::string TDataEngine::TableVersionText(uint8_t version) { return std::string(TableVersionName(version)); }

}  // namespace tavrix

/*
 * Keeps the process-wide engine object: its registration, teardown, signature and password
 * settings. The first engine constructed claims the global slot that GetDataEngine reads. Password
 * setters share one check that throws while the engine is active, so they must run before Activate
 * or after Deactivate.
 */
#include "engine/core/data_engine.h"

#include <atomic>
#include <stdexcept>

#include "engine/core/data_session.h"
#include "engine/core/engine_messages.h"
#include "engine/core/engine_texts.h"

namespace tavrix {

namespace {

std::atomic<TDataEngine*> g_data_engine{nullptr};

}  // namespace

TDataEngine* GetDataEngine() { return g_data_engine.load(); }

TDataEngine::TDataEngine() {
  SetSignature(kDefaultEngineSignature);
  // The exchange succeeds only from nullptr, so an engine built while another is registered takes
  // neither the slot nor the expression link.
  TDataEngine* none = nullptr;
  // The expression parser reaches the application functions and file extensions of the
  // process's engine.
  if (g_data_engine.compare_exchange_strong(none, this)) SetExpressionEngineLink(&expression_link_);
  // Engine errors raised anywhere now carry the full message texts.
  SetEngineMessageBuilder(&FormatErrorMessage);
}

TDataEngine::~TDataEngine() {
  // Comparing addresses keeps an unregistered engine from clearing the registered engine's link.
  if (GetExpressionEngineLink() == &expression_link_) SetExpressionEngineLink(nullptr);
  // Sessions first: their databases and tables still hold files of the registries.
  FreeSessions();
  Deactivate();
  FreeLocales();
  FreeCustomFunctions();
  // A failed exchange overwrites its expected value, hence the local copy; another engine's
  // registration stays untouched.
  TDataEngine* self = this;
  g_data_engine.compare_exchange_strong(self, nullptr);
}

void TDataEngine::SetSignature(std::string_view signature) {
  engine_signature_ = std::string(signature);
  MD5String(engine_signature_, signature_digest_);
  SetSafeObjectSignature(engine_signature_);
}

bool TDataEngine::IsAcceptedSignatureDigest(const TMD5Digest& digest) const {
  // The default signature's digest still matches after SetSignature has stored a different one.
  return DigestsEqual(digest, signature_digest_) || DigestsEqual(digest, MD5Of(kDefaultEngineSignature));
}

void TDataEngine::RefuseWhileActive() const {
  // Throwing before the setters assign leaves the previous password in place.
  if (Active) throw std::logic_error(kTextEngineActive);
}

void TDataEngine::SetRemoteEncryptionPassword(const TSecretText& password) {
  RefuseWhileActive();
  remote_encryption_password_ = password;
}

void TDataEngine::SetServerEncryptionPassword(const TSecretText& password) {
  RefuseWhileActive();
  if (password.Empty()) throw std::invalid_argument(kTextEmptyServerPassword);
  server_encryption_password_ = password;
}

void TDataEngine::SetServerConfigPassword(const TSecretText& password) {
  RefuseWhileActive();
  if (password.Empty()) throw std::invalid_argument(kTextEmptyServerPassword);
  server_config_password_ = password;
}

void TDataEngine::SetServerAdminPassword(const TSecretText& password) {
  RefuseWhileActive();
  if (password.Empty()) throw std::invalid_argument(kTextEmptyServerPassword);
  server_admin_password_ = password;
}

// Without the namespace qualifier this would call itself endlessly.
void TDataEngine::EnterFormatLock() { tavrix::EnterFormatLock(); }

void TDataEngine::LeaveFormatLock() { tavrix::LeaveFormatLock(); }

}  // namespace tavrix

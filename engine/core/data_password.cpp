/*
 * Turns a password's text into a digest and a cipher context, then uses both to make or test the
 * value an encrypted table stores. SetPassword or Assign has to come first, since without a
 * context no check value matches.
 */
#include "engine/core/data_password.h"

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"

namespace tavrix {

namespace {

constexpr size_t kMaxPasswordLength = 255;

}  // namespace

void TDataPassword::SetPassword(const std::string& text) {
  std::string stored = text.substr(0, kMaxPasswordLength);
  const TMD5Digest digest = MD5Of(stored);
  // Made before any member changes: if this throws, the old text, digest and context still belong
  // together.
  std::unique_ptr<TCryptoContext> context = session_.Engine().CryptoInit(digest);
  text_ = std::move(stored);
  digest_ = digest;
  owned_context_ = std::move(context);
  context_ = owned_context_.get();
}

void TDataPassword::Assign(const TDataPassword& other) {
  text_ = other.text_;
  digest_ = other.digest_;
  owned_context_.reset();
  context_ = other.context_;
}

bool TDataPassword::MatchesCheckValue(const TMD5Digest& check_value) const {
  if (context_ == nullptr) return false;
  TMD5Digest plain = check_value;
  session_.Engine().DecryptBuffer(*context_, plain);
  return DigestsEqual(plain, digest_);
}

TMD5Digest TDataPassword::MakeCheckValue() const {
  TMD5Digest check = digest_;
  if (context_ != nullptr) session_.Engine().EncryptBuffer(*context_, check);
  return check;
}

}  // namespace tavrix

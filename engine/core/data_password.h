// TDataPassword: one table password of a session: its text, the MD5 digest of the text, and
// the engine's cipher context keyed with that digest. An encrypted table stores a check
// value, the digest enciphered with that same context; a password fits the table when the
// check value deciphers to its digest. The text is a secret: it never goes into an error or
// a log line.
#pragma once

#include <memory>
#include <string>

#include "engine/core/engine_hooks.h"
#include "engine/core/md5.h"

namespace tavrix {

class TDataSession;

class TDataPassword {
 public:
  explicit TDataPassword(TDataSession& session) : session_(session) {}
  TDataPassword(const TDataPassword&) = delete;
  TDataPassword& operator=(const TDataPassword&) = delete;

  // Stores the text (up to 255 characters), its digest and a new cipher context; the cipher
  // initialisation's failure passes and leaves the object unchanged.
  void SetPassword(const std::string& text);
  // Copies the text, the digest and a reference to the other's context, which stays the
  // other's: the other must outlive this object's use of it.
  void Assign(const TDataPassword& other);

  // Exact comparison: letter case counts.
  bool MatchesText(const std::string& text) const { return text_ == text; }
  bool MatchesCheckValue(const TMD5Digest& check_value) const;
  // The check value an encrypted table made with this password stores.
  TMD5Digest MakeCheckValue() const;

  TDataSession& Session() const { return session_; }
  // The secret itself: for opening tables only, never for a message or a log.
  const std::string& Text() const { return text_; }
  const TMD5Digest& Digest() const { return digest_; }
  // Null before SetPassword or Assign.
  TCryptoContext* Context() const { return context_; }
  // The size of the context this object owns; 0 for an assigned one.
  size_t OwnedContextSize() const { return owned_context_ ? owned_context_->Size() : 0; }

 private:
  TDataSession& session_;
  std::string text_;
  TMD5Digest digest_{};
  std::unique_ptr<TCryptoContext> owned_context_;
  TCryptoContext* context_ = nullptr;
};

}  // namespace tavrix

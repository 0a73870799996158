// Base of the engine objects whose references leave the engine (cursors, directories,
// statements, BLOB buffers, server sessions). A reference that comes back can be checked
// with TSafeObject::IsValid before it is used: the check never touches the memory of an
// object that no longer lives, because live objects are kept in a registry, and it also
// compares the object's signature with the engine's current signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrix {

// The signature new engines start with (10 characters).
inline constexpr std::string_view kDefaultEngineSignature = "TAVRIX-ENG";

// The signature that objects created from now on carry and that IsValid expects; longer
// texts are cut to 10 characters. The engine object sets it from its own signature.
void SetSafeObjectSignature(std::string_view signature);
std::string SafeObjectSignature();

class TSafeObject {
 public:
  TSafeObject();
  virtual ~TSafeObject();
  TSafeObject(const TSafeObject&) = delete;
  TSafeObject& operator=(const TSafeObject&) = delete;

  // True when `reference` is a live TSafeObject (of any heir) whose signature equals the
  // engine's signature; false for an absent, destroyed or foreign reference. Guards against
  // stale references, not against an object destroyed while the check runs.
  // A heir's pointer converts to its TSafeObject part; a raw address (a handle from the
  // network, a pointer of another class) is looked up as it is.
  static bool IsValid(const TSafeObject* reference);
  static bool IsValid(const void* reference);
  static bool IsValid(std::nullptr_t) { return false; }

  std::string Signature() const { return std::string(signature_, signature_length_); }

 private:
  static constexpr int kSignatureCapacity = 10;
  uint8_t signature_length_ = 0;
  char signature_[kSignatureCapacity] = {};
};

}  // namespace tavrix

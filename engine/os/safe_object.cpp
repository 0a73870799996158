/*
 * Keeps one set of live object addresses and one current signature, both under a single mutex.
 * Construction stamps the signature into the object and lists its address, destruction takes the
 * address off, and the validity check reads an object's bytes only after finding its address in
 * the set.
 */
#include "engine/os/safe_object.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace tavrix {

namespace {

struct TSafeObjectRegistry {
  std::mutex mutex;
  std::unordered_set<const void*> live;  // addresses as TSafeObject*, never dereferenced unless listed
  std::string signature{kDefaultEngineSignature};
};

// Never destroyed: objects may be freed by static destructors that run after it would be.
TSafeObjectRegistry& Registry() {
  static auto* registry = new TSafeObjectRegistry();
  return *registry;
}

}  // namespace

// Objects built earlier keep their old stamp, so after a change to a different text they fail
// IsValid although they still live.
void SetSafeObjectSignature(std::string_view signature) {
  TSafeObjectRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.mutex);
  registry.signature = std::string(signature.substr(0, 10));
}

std::string SafeObjectSignature() {
  TSafeObjectRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.mutex);
  return registry.signature;
}

TSafeObject::TSafeObject() {
  TSafeObjectRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.mutex);
  // The member array holds 10 bytes and has no terminator; the stored length marks where the text
  // ends.
  signature_length_ = static_cast<uint8_t>(std::min<size_t>(registry.signature.size(), kSignatureCapacity));
  std::memcpy(signature_, registry.signature.data(), signature_length_);
  registry.live.insert(static_cast<const TSafeObject*>(this));
}

TSafeObject::~TSafeObject() {
  TSafeObjectRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.mutex);
  signature_length_ = 0;
  registry.live.erase(static_cast<const TSafeObject*>(this));
}

bool TSafeObject::IsValid(const TSafeObject* reference) { return IsValid(static_cast<const void*>(reference)); }

bool TSafeObject::IsValid(const void* reference) {
  if (!reference) return false;
  TSafeObjectRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.mutex);
  if (!registry.live.contains(reference)) return false;
  const auto* object = static_cast<const TSafeObject*>(reference);
  // Lengths are compared first, so memcmp reads no further than either text and a shorter
  // signature does not match as a prefix.
  return object->signature_length_ == registry.signature.size() &&
         std::memcmp(object->signature_, registry.signature.data(), object->signature_length_) == 0;
}

}  // namespace tavrix

/*
 * Replaces, compares and wipes a secret held in a string.
 */
#include "engine/core/secret_text.h"

#include <algorithm>

namespace tavrix {

TSecretText& TSecretText::operator=(const TSecretText& other) {
  if (this != &other) {
    // Wiped first, as the assignment may release the old buffer; on self-assignment this would
    // destroy the source.
    Wipe();
    text_ = other.text_;
  }
  return *this;
}

bool TSecretText::operator==(const TSecretText& other) const {
  const size_t length = std::max(text_.size(), other.text_.size());
  // A length difference counts by itself, since the shorter text is padded with zeros and could
  // otherwise equal one ending in zero bytes.
  unsigned difference = text_.size() == other.text_.size() ? 0u : 1u;
  for (size_t i = 0; i < length; ++i) {
    const auto a = static_cast<unsigned char>(i < text_.size() ? text_[i] : 0);
    const auto b = static_cast<unsigned char>(i < other.text_.size() ? other.text_[i] : 0);
    difference |= static_cast<unsigned>(a ^ b);
  }
  return difference == 0;
}

void TSecretText::Wipe() {
  // Through a volatile pointer, so the stores are not dropped as dead.
  volatile char* p = text_.data();
  for (size_t i = 0; i < text_.size(); ++i) p[i] = 0;
  text_.clear();
}

}  // namespace tavrix

#include "engine/core/secret_text.h"

namespace tavrix {

TSecretText& TSecretText::operator=(const TSecretText& other) {
  if (this != &other) {
    Wipe();
    text_ = other.text_;
  }
  return *this;
}

void TSecretText::Wipe() {
  // Through a volatile pointer, so the stores are not dropped as dead.
  volatile char* p = text_.data();
  for (size_t i = 0; i < text_.size(); ++i) p[i] = 0;
  text_.clear();
}

}  // namespace tavrix

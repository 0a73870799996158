// A password or key held in memory. It has no implicit conversion to text and no stream
// output, so it cannot slip into a log line or an error message by accident; the bytes are
// wiped when the value is replaced or destroyed. Reveal() is for the few places that derive
// a key from it.
#pragma once

#include <string>
#include <string_view>

namespace tavrix {

class TSecretText {
 public:
  TSecretText() = default;
  explicit TSecretText(std::string_view text) : text_(text) {}
  TSecretText(const TSecretText& other) : text_(other.text_) {}
  TSecretText& operator=(const TSecretText& other);
  ~TSecretText() { Wipe(); }

  const std::string& Reveal() const { return text_; }
  bool Empty() const { return text_.empty(); }
  // In time that does not depend on where the texts first differ.
  bool operator==(const TSecretText& other) const;

 private:
  void Wipe();
  std::string text_;
};

}  // namespace tavrix

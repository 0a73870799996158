// Bytes as lowercase hexadecimal text and back, for test vectors and tool arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::testing {

std::string ToHex(const uint8_t* bytes, size_t count);
std::string ToHex(std::string_view bytes);
// Reads pairs of hex digits; a trailing odd digit is ignored.
std::vector<uint8_t> FromHex(const std::string& hex);

}  // namespace tavrix::testing

// Bytes as lowercase hexadecimal text and back, for test vectors and tool arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrix::testing {

std::string ToHex(const uint8_t* bytes, size_t count);
// Reads pairs of hex digits; a trailing odd digit is ignored.
std::vector<uint8_t> FromHex(const std::string& hex);

}  // namespace tavrix::testing

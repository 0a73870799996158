// Whole-buffer compression through zlib (RFC 1950 streams: two-byte header, deflate data,
// Adler-32 trailer). A failure throws std::runtime_error with "Compression error: " or
// "Decompression error: " and zlib's word for the result; no buffer is left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavrix {

std::vector<uint8_t> CompressBuf(std::span<const uint8_t> input, int level);
std::vector<uint8_t> DecompressBuf(std::span<const uint8_t> input);
// As DecompressBuf, but never holds more than `max_output` + 1 plain bytes: false (and
// `output` empty) when the stream inflates to more than `max_output` bytes.
bool DecompressBuf(std::span<const uint8_t> input, size_t max_output, std::vector<uint8_t>& output);

// First output size of CompressBuf: n + n div 10 + 12, rounded up to a multiple of 256.
// The output then grows by 256 bytes at a time.
size_t CompressBufInitialSize(size_t input_length);
// First output size of DecompressBuf and its growth step: n rounded up to a multiple of 256
// (at least 256).
size_t DecompressBufStep(size_t input_length);

}  // namespace tavrix

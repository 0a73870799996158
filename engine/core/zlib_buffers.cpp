/*
 * Runs zlib's deflate and inflate over whole buffers, with an output vector that starts at a
 * computed size and is enlarged when zlib fills it. Both directions end the zlib stream before
 * they turn a failed run into an exception, and on success cut the vector to the bytes written.
 * The two DecompressBuf forms share Inflate and differ in the output limit they pass.
 */
#include "engine/core/zlib_buffers.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace tavrix {

namespace {

const char* ZlibResultText(int result) {
  switch (result) {
    case Z_NEED_DICT: return "need dictionary";
    case Z_STREAM_END: return "stream end";
    case Z_OK: return "";
    case Z_ERRNO: return "file error";
    case Z_STREAM_ERROR: return "stream error";
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_BUF_ERROR: return "buffer error";
    case Z_VERSION_ERROR: return "incompatible version";
    default: return "";
  }
}

[[noreturn]] void ThrowZlibError(const char* prefix, int result, size_t max_length) {
  std::string message = std::string(prefix) + ZlibResultText(result);
  // The longest text, "incompatible version", gives 39 characters after the compression prefix and
  // 41 after the other, so the limits of 40 and 42 cut none of these messages.
  if (message.size() > max_length) message.resize(max_length);
  throw std::runtime_error(message);
}

constexpr size_t kCompressMessageMax = 40;
constexpr size_t kDecompressMessageMax = 42;

void CheckInputLength(size_t length, const char* prefix, size_t max_length) {
  // zlib counts its input in a uInt, so a longer buffer would lose its high bits in the cast to
  // avail_in.
  if (length > std::numeric_limits<uInt>::max()) ThrowZlibError(prefix, Z_BUF_ERROR, max_length);
}

}  // namespace

// For 100 bytes: 100 + 10 + 12 = 122, rounded up to 256.
size_t CompressBufInitialSize(size_t n) { return (n + n / 10 + 12 + 255) / 256 * 256; }

size_t DecompressBufStep(size_t n) {
  const size_t step = (n + 255) / 256 * 256;
  return step == 0 ? 256 : step;
}

std::vector<uint8_t> CompressBuf(std::span<const uint8_t> input, int level) {
  static constexpr const char* kPrefix = "Compression error: ";
  CheckInputLength(input.size(), kPrefix, kCompressMessageMax);
  std::vector<uint8_t> output(CompressBufInitialSize(input.size()));

  z_stream stream{};
  int result = deflateInit2(&stream, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  if (result < 0) ThrowZlibError(kPrefix, result, kCompressMessageMax);
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = uInt(input.size());
  stream.next_out = output.data();
  stream.avail_out = uInt(output.size());
  for (;;) {
    result = deflate(&stream, Z_FINISH);
    if (result < 0 || result == Z_STREAM_END) break;
    if (stream.avail_out == 0) {
      // Z_FINISH with a full buffer returns Z_OK and expects another call with more room. The
      // resize may move the storage, so next_out is set again from the count written.
      const size_t written = stream.total_out;
      output.resize(output.size() + 256);
      stream.next_out = output.data() + written;
      stream.avail_out = 256;
    }
  }
  const size_t written = stream.total_out;
  deflateEnd(&stream);
  if (result < 0) ThrowZlibError(kPrefix, result, kCompressMessageMax);
  output.resize(written);
  output.shrink_to_fit();
  return output;
}

namespace {

// Inflates `input` into `output`, growing it by DecompressBufStep at a time but never past
// `max_output` + 1 bytes. False when the stream holds more than `max_output` bytes.
bool Inflate(std::span<const uint8_t> input, size_t max_output, std::vector<uint8_t>& output) {
  static constexpr const char* kPrefix = "Decompression error: ";
  CheckInputLength(input.size(), kPrefix, kDecompressMessageMax);
  const size_t step = DecompressBufStep(input.size());
  // The one byte over the limit lets a stream of exactly max_output bytes reach its end and shows
  // when there is more. SIZE_MAX stays as it is because adding 1 would wrap to 0.
  const size_t cap = max_output == SIZE_MAX ? SIZE_MAX : max_output + 1;
  output.assign(std::min(step, cap), 0);

  z_stream stream{};
  int result = inflateInit(&stream);
  if (result < 0) ThrowZlibError(kPrefix, result, kDecompressMessageMax);
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = uInt(input.size());
  stream.next_out = output.data();
  stream.avail_out = uInt(output.size());
  bool too_long = false;
  for (;;) {
    result = inflate(&stream, Z_NO_FLUSH);
    if (result < 0 || result == Z_STREAM_END) break;
    if (result == Z_NEED_DICT) {
      // A preset dictionary is never used by the engine: treat it as damaged data.
      result = Z_DATA_ERROR;
      break;
    }
    if (stream.avail_out == 0) {
      const size_t written = stream.total_out;
      if (written >= cap) {
        too_long = true;
        break;
      }
      // With 100 input bytes and a limit of 1000, step is 256 and cap 1001: the output goes
      // through 256, 512 and 768 bytes, then grows by 233 to 1001.
      const size_t grow = std::min(step, cap - written);
      output.resize(written + grow);
      stream.next_out = output.data() + written;
      stream.avail_out = uInt(grow);
    }
  }
  const size_t written = stream.total_out;
  inflateEnd(&stream);
  // Tested before the error, so a stream that already gave too much is refused with false even if
  // it also proved damaged. The swap frees the memory, which clear would keep.
  if (too_long || written > max_output) {
    std::vector<uint8_t>().swap(output);
    return false;
  }
  if (result < 0) ThrowZlibError(kPrefix, result, kDecompressMessageMax);
  output.resize(written);
  output.shrink_to_fit();
  return true;
}

}  // namespace

std::vector<uint8_t> DecompressBuf(std::span<const uint8_t> input) {
  std::vector<uint8_t> output;
  // No byte count exceeds SIZE_MAX, so Inflate returns true or throws and its result can be
  // ignored.
  Inflate(input, SIZE_MAX, output);
  return output;
}

bool DecompressBuf(std::span<const uint8_t> input, size_t max_output, std::vector<uint8_t>& output) {
  return Inflate(input, max_output, output);
}

}  // namespace tavrix

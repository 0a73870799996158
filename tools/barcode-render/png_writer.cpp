// PNG layout written here (all integers big-endian):
//   8-byte signature 89 50 4E 47 0D 0A 1A 0A
//   chunks: 4-byte data length, 4-byte type, data, 4-byte CRC-32 of type and data
//   IHDR (13 bytes): width, height, bit depth 8, colour type 0 (grey), compression 0,
//                    filter method 0, interlace 0
//   IDAT: the zlib stream of all rows, each row a filter byte 0 followed by its pixels
//   IEND: no data
#include "tools/barcode-render/png_writer.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace barcode_render {
namespace {

void PutBigEndian32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBigEndian32(out, static_cast<uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  out += typed;
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(typed.data()),
                          static_cast<uInt>(typed.size()));
  PutBigEndian32(out, static_cast<uint32_t>(crc));
}

}  // namespace

void WriteGreyPng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels) {
  if (pixels.size() != static_cast<size_t>(width) * height) throw std::runtime_error("pixel count does not match");

  std::string raw;
  raw.reserve(static_cast<size_t>(width + 1) * height);
  for (uint32_t row = 0; row < height; ++row) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(pixels.data()) + static_cast<size_t>(row) * width, width);
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("zlib compression failed");
  }
  packed.resize(packedSize);

  std::string header;
  PutBigEndian32(header, width);
  PutBigEndian32(header, height);
  header += std::string("\x08\x00\x00\x00\x00", 5);

  std::string file("\x89PNG\r\n\x1A\n", 8);
  PutChunk(file, "IHDR", header);
  PutChunk(file, "IDAT", packed);
  PutChunk(file, "IEND", "");

  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(file.data(), static_cast<std::streamsize>(file.size()));
  stream.close();
  if (!stream) throw std::runtime_error("cannot write " + path);
}

}  // namespace barcode_render

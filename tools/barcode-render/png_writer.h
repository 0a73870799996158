// Writes an 8-bit greyscale PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace barcode_render {

// `pixels` holds `height` rows of `width` bytes (0 black .. 255 white), top row first.
// Throws std::runtime_error when the file cannot be written.
void WriteGreyPng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels);

}  // namespace barcode_render

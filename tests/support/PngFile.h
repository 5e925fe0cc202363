#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes an image as a PNG file: Width x Height pixels, Rgb holding three
// bytes (red, green, blue) per pixel, rows from the top. The data is stored
// without compression. Gives false when the file cannot be written.
bool WritePng(const std::string& Path, int32_t Width, int32_t Height, const std::vector<uint8_t>& Rgb);

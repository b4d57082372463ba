#pragma once
// PNG files through libpng: 8-bit RGB pictures with their density.
#include <cstdint>
#include <string>
#include <vector>

// Top-down rows of 3 x Width bytes, red first. Raises THostError heFailure
// when libpng refuses the picture.
std::vector<uint8_t> EncodePng(const uint8_t* Rgb, int Width, int Height, int Ppi);

struct TPngPicture {
  int Width = 0, Height = 0;
  int Ppi = 0;               // 0 when the file gives none
  std::vector<uint8_t> Rgb;  // top-down, 3 bytes a pixel
};
// Raises heBadFormat when the bytes are not a PNG picture.
TPngPicture DecodePng(const std::vector<uint8_t>& Data);

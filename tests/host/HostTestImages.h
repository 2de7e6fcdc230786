#pragma once

// Images for the host's tests.

#include <stdint.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host/ZemHostPng.h"

inline bool operator==(const ZemHostImage &a, const ZemHostImage &b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// What a plug-in that draws its input unchanged gives back for image: the
// host hands it over premultiplied and writes what it gets back straight.
inline ZemHostImage throughPremultipliedAlpha(ZemHostImage image) {
  ZemHostImage_premultiply(image);
  ZemHostImage_unpremultiply(image);
  return image;
}

// An image in which neighbouring pixels and channels differ, with every alpha
// but 0, so that a copy that shifts, flips, scales or filters is caught.
inline ZemHostImage patternImage(uint32_t width, uint32_t height, uint32_t seed = 1) {
  ZemHostImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(size_t(width) * height * 4);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t &channel : image.pixels) {
    state = state * 1664525u + 1013904223u;
    channel = uint8_t(state >> 24);
  }
  for (size_t alpha = 3; alpha < image.pixels.size(); alpha += 4) image.pixels[alpha] |= 1;
  return image;
}

inline ZemHostImage readImage(const std::string &path, uint32_t maxSide = 65535) {
  ZemHostImage image;
  ZemHostPng_read(path, maxSide, image);
  return image;
}

inline std::string readFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

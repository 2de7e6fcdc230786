#pragma once

// PNG images in and out of the host, through libpng.

#include <stdint.h>

#include <string>
#include <vector>

// An image of 8-bit RGBA pixels (not premultiplied), rows from the bottom as
// OpenGL keeps them: row 0 is the last row of the PNG image.
struct ZemHostImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes
};

// Images inside the effect hold their colours premultiplied by alpha, PNG
// files hold them straight: the host premultiplies what it reads before
// handing it over, and takes the premultiplication off what it gets back
// before writing it (to the nearest 8-bit value either way; colours of a
// transparent pixel stay as they are).
void ZemHostImage_premultiply(ZemHostImage &image);
void ZemHostImage_unpremultiply(ZemHostImage &image);

// Reads the PNG image at path into image, of whatever colour type and depth,
// converted to 8-bit sRGB RGBA (opaque when it has no alpha), reusing the
// image's memory. Throws std::runtime_error "cannot read the image <path>:
// <why>" for a file that cannot be read or is not a PNG image, and for an
// image with a side longer than maxSide (checked before its pixels are read).
void ZemHostPng_read(const std::string &path, uint32_t maxSide, ZemHostImage &image);

// Writes image as an 8-bit RGBA PNG image at path, through a temporary file
// beside it, so that path holds either its old contents or the whole image.
// Throws std::runtime_error "cannot write the image <path>: <why>".
void ZemHostPng_write(const std::string &path, const ZemHostImage &image);

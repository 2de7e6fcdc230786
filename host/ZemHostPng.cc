#include "host/ZemHostPng.h"

#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace {

std::runtime_error readError(const std::string &path, const std::string &why) {
  return std::runtime_error("cannot read the image " + path + ": " + why);
}

// libpng reports errors by longjmp, which must not cross the life of a C++
// object: the writer keeps to plain C locals, and its message buffer.
void raisePngError(png_structp png, png_const_charp message) {
  snprintf(static_cast<char *>(png_get_error_ptr(png)), 256, "%s", message);
  png_longjmp(png, 1);
}

// Frames are written as they come: the fastest compression and one cheap
// filter (libpng's default tries every filter on every row, which costs more
// than many a plug-in's work on the frame).
bool writePng(FILE *file, const ZemHostImage &image, char (&message)[256]) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, raisePngError, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    snprintf(message, sizeof message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  const size_t stride = size_t(image.width) * 4;
  for (uint32_t row = image.height; row-- > 0;) png_write_row(png, image.pixels.data() + row * stride);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void ZemHostPng_read(const std::string &path, uint32_t maxSide, ZemHostImage &image) {
  png_image png;
  memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    const std::string why = png.message[0] ? png.message : "not a PNG image";
    png_image_free(&png);
    // libpng says only "file not found" for any failure to open.
    if (access(path.c_str(), R_OK) != 0) throw readError(path, strerror(errno));
    throw readError(path, why);
  }
  if (png.width > maxSide || png.height > maxSide) {
    png_image_free(&png);
    throw readError(path, std::to_string(png.width) + " x " + std::to_string(png.height) +
                              " pixels is larger than the " + std::to_string(maxSide) + " pixels a side this host takes");
  }
  png.format = PNG_FORMAT_RGBA;
  // 16-bit samples without a colour chunk are sRGB, as any image's without
  // one (libpng would otherwise take them for linear and brighten them).
  png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  image.width = png.width;
  image.height = png.height;
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  // A negative row stride stores the rows from the bottom.
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), -png_int_32(png.width * 4), nullptr)) {
    const std::string why = png.message;
    png_image_free(&png);
    throw readError(path, why);
  }
}

void ZemHostImage_premultiply(ZemHostImage &image) {
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    const unsigned alpha = image.pixels[i + 3];
    for (size_t c = 0; c < 3; ++c) image.pixels[i + c] = uint8_t((image.pixels[i + c] * alpha + 127) / 255);
  }
}

void ZemHostImage_unpremultiply(ZemHostImage &image) {
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    const unsigned alpha = image.pixels[i + 3];
    if (alpha == 0 || alpha == 255) continue;
    for (size_t c = 0; c < 3; ++c)
      image.pixels[i + c] = uint8_t(std::min(255u, (image.pixels[i + c] * 255 + alpha / 2) / alpha));
  }
}

void ZemHostPng_write(const std::string &path, const ZemHostImage &image) {
  const std::string temporary = path + ".part-" + std::to_string(getpid());
  char message[256] = "";
  FILE *file = fopen(temporary.c_str(), "wb");
  bool written = file && writePng(file, image, message);
  if (!file) snprintf(message, sizeof message, "%s", strerror(errno));
  if (file && fclose(file) != 0 && written) {
    written = false;
    snprintf(message, sizeof message, "%s", strerror(errno));
  }
  if (written && rename(temporary.c_str(), path.c_str()) != 0) {
    written = false;
    snprintf(message, sizeof message, "%s", strerror(errno));
  }
  if (!written) {
    if (file) unlink(temporary.c_str());
    throw std::runtime_error("cannot write the image " + path + ": " + message);
  }
}

#include "host/ZemHostPng.h"

#include <png.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// libpng's simplified interface: a negative row stride stores rows from the
// bottom, which is the image's row order here.
png_int_32 bottomUpStride(uint32_t width) { return -png_int_32(width * 4); }

std::runtime_error readError(const std::string &path, const std::string &why) {
  return std::runtime_error("cannot read the image " + path + ": " + why);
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
  image.width = png.width;
  image.height = png.height;
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), bottomUpStride(png.width), nullptr)) {
    const std::string why = png.message;
    png_image_free(&png);
    throw readError(path, why);
  }
}

void ZemHostPng_write(const std::string &path, const ZemHostImage &image) {
  png_image png;
  memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  const std::string temporary = path + ".part-" + std::to_string(getpid());
  const bool written = png_image_write_to_file(&png, temporary.c_str(), 0, image.pixels.data(),
                                               bottomUpStride(image.width), nullptr);
  std::string why = written ? "" : png.message;
  png_image_free(&png);
  if (written && rename(temporary.c_str(), path.c_str()) != 0) why = strerror(errno);
  if (!why.empty()) {
    unlink(temporary.c_str());
    throw std::runtime_error("cannot write the image " + path + ": " + why);
  }
}

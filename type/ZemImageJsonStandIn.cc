// STAND-IN for the image's JSON forms (type/ZemImageJson.h) until the image
// renderer and the interprocess exchange exist: the interprocess form gives
// and reads no image. The real module replaces this file.

#include <json-c/json.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include "platform/gl/ZemGl.h"
#include "platform/gl/ZemGlConstantNames.h"
#include "type/ZemColor.h"
#include "type/ZemImageJson.h"
#include "type/ZemText.h"

namespace {

// Accepts only a JSON integer from 1 to 65535, so a missing key, a string or 640.0 fails. side is
// written only on success.
bool readSide(json_object *object, const char *key, uint32_t &side) {
  json_object *value = nullptr;
  if (!json_object_object_get_ex(object, key, &value) || !json_object_is_type(value, json_type_int)) return false;
  // Read as 64 bits and checked before narrowing: 4294967297 cast straight to uint32_t would
  // become 1 and pass.
  const int64_t read = json_object_get_int64(value);
  if (read < 1 || read > 65535) return false;
  side = static_cast<uint32_t>(read);
  return true;
}

// Clamps both factors before multiplying, so the product stays within 0 to 1 and the rounded
// result fits a byte: channel 0.5 with alpha 0.5 gives 63.75, stored as 64.
uint8_t premultipliedByte(float channel, float alpha) {
  const float clamped = std::clamp(channel, 0.0f, 1.0f) * std::clamp(alpha, 0.0f, 1.0f);
  return static_cast<uint8_t>(std::lround(clamped * 255.0f));
}

ZemImage makeColorImage(json_object *colorJson, uint32_t width, uint32_t height) {
  const ZemColor color = ZemColor_makeFromJson(colorJson);
  // The byte order must match the GL_BGRA passed below: red 1 with alpha 0.5 is stored as 0, 0,
  // 128, 128. Alpha itself goes through with factor 1, so that it is not multiplied by itself.
  const uint8_t pixel[4] = {premultipliedByte(color.b, color.a), premultipliedByte(color.g, color.a),
                            premultipliedByte(color.r, color.a), premultipliedByte(color.a, 1.0f)};
  // Counted in size_t because the largest sides need 65535 x 65535 x 4 = 17179344900 bytes, more
  // than 32 bits hold.
  const size_t pixelCount = size_t(width) * height;
  auto *pixels = static_cast<uint8_t *>(malloc(pixelCount * 4));
  if (!pixels) return nullptr;
  for (size_t i = 0; i < pixelCount; ++i) memcpy(pixels + 4 * i, pixel, 4);
  ZemImage image =
      ZemImage_makeFromBuffer(pixels, GL_BGRA, width, height, ZemImageColorDepth_8, [](void *buffer) { free(buffer); });
  if (!image) free(pixels);
  return image;
}

// Takes over the caller's reference to json. The printed text belongs to the JSON object, so it is
// duplicated before the object is released.
char *printAndRelease(json_object *json) {
  char *text = strdup(json_object_to_json_string_ext(json, JSON_C_TO_STRING_PLAIN));
  json_object_put(json);
  return text;
}

}  // namespace

ZemImage ZemImage_makeFromOutsideString(const char *text) {
  json_object *json = text ? json_tokener_parse(text) : nullptr;
  ZemImage image = nullptr;
  json_object *color = nullptr;
  uint32_t width = 0, height = 0;
  // The type test comes first because json is null for null or unparsable text, and the key
  // lookups need an object. A "pointer" key is never looked at, so no address is taken from the
  // text.
  if (json_object_is_type(json, json_type_object) && json_object_object_get_ex(json, "color", &color) &&
      readSide(json, "pixelsWide", width) && readSide(json, "pixelsHigh", height))
    image = makeColorImage(color, width, height);
  // color is borrowed from json, so the release has to wait until the image is made.
  json_object_put(json);
  return image;
}

char *ZemImage_getString(ZemImage image) {
  if (!image) return strdup("null");
  json_object *json = json_object_new_object();
  json_object_object_add(json, "pointer",
                         json_object_new_int64(static_cast<int64_t>(reinterpret_cast<intptr_t>(image))));
  return printAndRelease(json);
}

char *ZemImage_getInterprocessString(ZemImage) { return strdup("null"); }

char *ZemImage_getSummary(ZemImage image) {
  if (!image) return strdup("(no image)");
  char *format = ZemGl_stringForConstant(image->glInternalFormat);
  char *summary = ZemText_format(
      "<div>GL Texture (ID %u)</div><div>Size: %lux%lu pixels</div><div>Scale Factor: %gx</div><div>Type: %s</div>",
      image->glTextureName, static_cast<unsigned long>(image->pixelsWide),
      static_cast<unsigned long>(image->pixelsHigh), static_cast<double>(image->scaleFactor), format);
  free(format);
  return summary;
}

/*
 * Carries out one draw's worth of GL state for a shader and takes it back afterwards.
 * ZemShader_activate locks the shader, has its program built, and lets an Activation walk the
 * uniforms, the noise textures and the framebuffer copies in that order, each sampler taking the
 * next texture unit. Each unit that gets a texture or a sampler object is recorded in
 * activeBindings, which ZemShader_deactivate replays to unbind without looking at the program. The
 * two calls therefore belong in pairs on one thread, with the shader's lock held between them. The
 * noise textures and the unfiltered samplers outlive activations and are made on first use.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app/ZemLog.h"
#include "platform/gl/ZemCgl.h"
#include "platform/gl/ZemGlState.h"
#include "platform/gl/ZemGlTexturePool.h"
#include "type/ZemShader.h"
#include "type/ZemShaderInternal.h"
#include "type/ZemTime.h"
#include "type/list/ZemList.h"

// Both names stay 0 until their once-guard has run; setNoiseTexture reads them only after its
// dispatch_once has returned.
GLuint ZemShader_perlinTexture = 0;
GLuint ZemShader_gradTexture = 0;

namespace {

// One guard per texture for the whole process, not per context: whichever context activates first
// makes the texture, and the others can use the name only because they share objects with it.
dispatch_once_t initPerlinTexture = 0;
dispatch_once_t initGradTexture = 0;

// Ken Perlin's permutation of his improved-noise reference implementation.
constexpr uint8_t kPermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

// Gradients, in the order of Stefan Gustavson's noise textures: the zero
// coordinate at each position in turn, with the signs of the others.
constexpr int8_t kGradients3[16][3] = {{0, 1, 1},  {0, 1, -1},  {0, -1, 1},  {0, -1, -1}, {1, 0, 1},  {1, 0, -1},
                                       {-1, 0, 1}, {-1, 0, -1}, {1, 1, 0},   {1, -1, 0},  {-1, 1, 0}, {-1, -1, 0},
                                       {1, 0, -1}, {-1, 0, -1}, {0, -1, 1},  {0, 1, 1}};
// The 32 entries match the "v % 32" in ZemShader_initGradTexture, as the 16 of kGradients3 match
// its "v % 16"; the table length and the modulus have to change together.
constexpr int8_t kGradients4[32][4] = {
    {0, 1, 1, 1},  {0, 1, 1, -1},  {0, 1, -1, 1},  {0, 1, -1, -1},  {0, -1, 1, 1},  {0, -1, 1, -1},  {0, -1, -1, 1},
    {0, -1, -1, -1}, {1, 0, 1, 1},  {1, 0, 1, -1},  {1, 0, -1, 1},  {1, 0, -1, -1},  {-1, 0, 1, 1},  {-1, 0, 1, -1},
    {-1, 0, -1, 1}, {-1, 0, -1, -1}, {1, 1, 0, 1},  {1, 1, 0, -1},  {1, -1, 0, 1},  {1, -1, 0, -1},  {-1, 1, 0, 1},
    {-1, 1, 0, -1}, {-1, -1, 0, 1}, {-1, -1, 0, -1}, {1, 1, 1, 0},  {1, 1, -1, 0},  {1, -1, 1, 0},  {1, -1, -1, 0},
    {-1, 1, 1, 0},  {-1, 1, -1, 0}, {-1, -1, 1, 0},  {-1, -1, -1, 0}};

// Maps the components -1, 0 and 1 to the bytes 0, 64 and 128, so that a signed gradient fits an
// unsigned colour channel. A component of 3 or more would wrap around in the byte.
uint8_t gradientByte(int component) { return uint8_t(64 * component + 64); }

// A 256 x 256 texture whose texel (column j, row i) holds texel(v, bgra) for
// v = P[(j + P[i]) mod 256], bytes in the order blue, green, red, alpha.
template <typename Texel>
GLuint makeNoiseTexture(Texel texel) {
  // Four bytes for each of 256 x 256 texels, 262144 in all. The texel at row i, column j starts at
  // byte (i * 256 + j) * 4, so row 1, column 2 starts at 1032.
  std::vector<uint8_t> bytes(256 * 256 * 4);
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j) texel(kPermutation[(j + kPermutation[i]) % 256], &bytes[(size_t(i) * 256 + j) * 4]);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  // Binds on whatever unit is active and leaves the texture bound there, so the caller must first
  // select a unit whose 2D binding may be replaced; setNoiseTexture does this through takeUnit.
  glBindTexture(GL_TEXTURE_2D, texture);
  ZemGlPixelLayout rows(ZemGlPixelLayout::Unpack, 0, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, bytes.data());
  // Needed for more than sharp texels: GL's default minifying filter expects mipmaps, and with
  // level 0 alone the texture would be incomplete and could not be sampled.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return texture;
}

// A sampler object that reads the nearest texel, for images read at their
// texel centres: one per share group (sampler objects are shared like
// textures; group numbers are never given twice), made on first use; 0 where
// the GL has none.
GLuint unfilteredSampler(CGLContextObj context) {
  // Never destroyed: a draw may come during static destruction.
  static std::mutex lock;
  static auto &samplers = *new std::map<ZemCglShareGroup, GLuint>;  // guarded by lock
  const ZemCglShareGroup group = ZemCglContext_getShareGroup(context);
  // A context without a share group gets no sampler and leaves no entry in the map, so the image
  // is read through its own filters.
  if (!group) return 0;
  std::lock_guard<std::mutex> held(lock);
  const auto known = samplers.find(group);
  if (known != samplers.end()) return known->second;
  GLuint sampler = 0;
  // The answer is stored even when it is 0, so a share group without sampler objects is tested
  // once and later calls end at the lookup above.
  if (ZemGl_hasVersionOrExtension(3, 3, "GL_ARB_sampler_objects")) {
    glGenSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // A sampler object replaces the wrap modes of the texture as well as its filters. Its default,
    // GL_REPEAT, is not allowed for rectangle textures, which this sampler also has to serve.
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  samplers[group] = sampler;
  return sampler;
}

// "prefix + name + suffix", the name of a uniform to look up, without
// allocating for the usual short names.
class UniformName {
 public:
  // snprintf returns the length the whole text needs, even when it cuts it off. A name of up to
  // 127 characters plus its terminator fits in fixed; from 128 on the text is built again in
  // large.
  UniformName(const char *prefix, const char *name, const char *suffix) {
    const int length = snprintf(fixed, sizeof(fixed), "%s%s%s", prefix, name, suffix);
    if (length >= 0 && size_t(length) < sizeof(fixed)) {
      text = fixed;
    } else {
      large = std::string(prefix) + name + suffix;
      text = large.c_str();
    }
  }
  // The pointer leads into this object, to fixed or to large, so it is valid only while the object
  // lives. The callers pass a temporary straight into location(), which lasts until that call is
  // over.
  operator const char *() const { return text; }

 private:
  char fixed[128];
  std::string large;
  const char *text;
};

// Uploads a list uniform: components values per item, converted by convert.
template <typename Item, typename Value, typename Convert>
void uploadList(GLint location, const Item *items, uint64_t count, int components, Convert convert,
                void (*upload)(GLint, GLsizei, const Value *)) {
  // The items are converted into one flat array, as the glUniform*v calls want it: three
  // ZemPoint3d items with 3 components give 9 floats, item 1 starting at index 3. An empty list
  // leaves the vector without storage, so the address of none is passed with a count of 0.
  std::vector<Value> values(count * components);
  for (uint64_t i = 0; i < count; ++i) convert(items[i], &values[i * components]);
  Value none{};
  upload(location, GLsizei(count), values.empty() ? &none : values.data());
}

void copyFloats(const float *from, int count, GLfloat *to) {
  for (int i = 0; i < count; ++i) to[i] = from[i];
}

#define ZEM_LIST_DATA(T, list) \
  ZemListGetData_##T(static_cast<ZemList_##T>(list)), ZemListGetCount_##T(static_cast<ZemList_##T>(list))

// Whether a list uniform's type is known; uploads it when it is.
bool uploadListUniform(const char *type, void *list, GLint location) {
  // Each converter writes exactly as many values as the components argument beside it in the calls
  // below; writing more would run into the next item or past the end of the array. For points the
  // number comes from the size of the struct, so a point type must consist of its floats alone.
  const auto lowBits = [](auto item, GLint *to) { *to = GLint(item); };
  const auto single = [](ZemReal item, GLfloat *to) { *to = GLfloat(item); };
  const auto point = [](const auto &item, GLfloat *to) { copyFloats(&item.x, sizeof(item) / sizeof(float), to); };
  const auto color = [](const ZemColor &item, GLfloat *to) { copyFloats(&item.r, 4, to); };
  if (strcmp(type, "ZemList_ZemBoolean") == 0)
    uploadList(location, ZEM_LIST_DATA(ZemBoolean, list), 1, lowBits, glUniform1iv);
  else if (strcmp(type, "ZemList_ZemInteger") == 0)
    uploadList(location, ZEM_LIST_DATA(ZemInteger, list), 1, lowBits, glUniform1iv);
  else if (strcmp(type, "ZemList_ZemReal") == 0)
    uploadList(location, ZEM_LIST_DATA(ZemReal, list), 1, single, glUniform1fv);
  else if (strcmp(type, "ZemList_ZemPoint2d") == 0)
    uploadList(location, ZEM_LIST_DATA(ZemPoint2d, list), 2, point, glUniform2fv);
  else if (strcmp(type, "ZemList_ZemPoint3d") == 0)
    uploadList(location, ZEM_LIST_DATA(ZemPoint3d, list), 3, point, glUniform3fv);
  else if (strcmp(type, "ZemList_ZemPoint4d") == 0)
    uploadList(location, ZEM_LIST_DATA(ZemPoint4d, list), 4, point, glUniform4fv);
  else if (strcmp(type, "ZemList_ZemColor") == 0)
    uploadList(location, ZEM_LIST_DATA(ZemColor, list), 4, color, glUniform4fv);
  else
    return false;
  return true;
}

#undef ZEM_LIST_DATA

// One activation's walk over what the program uses, handing out texture units
// from 0 and recording the bound ones for the deactivation.
struct Activation {
  ZemShader shader;
  CGLContextObj context;
  ZemGlProgram program;
  GLenum unit = GL_TEXTURE0;
  // Set by setImage when an image uniform takes the name "colorBuffer"; it is final only after the
  // uniform walk, and ZemShader_activate then reads it to decide whether to copy the framebuffer.
  bool colorBufferSet = false;

  GLint location(const char *name) const { return ZemGlProgram_getUniformLocation(program, name); }

  void warnMissing(const char *name) const {
    if (ZemIsDebugEnabled())
      ZEM_LOG("Warning: Shader '%s' has a value for '%s', but the linked program has no uniform by that name.",
              shader->name, name);
  }

  // Makes the next unit active for the sampler at samplerLocation; a bound
  // target is recorded, to be unbound by the deactivation, and so is the
  // unfiltered sampler object bound on the unit when unfiltered.
  void takeUnit(GLint samplerLocation, GLenum boundTarget, bool unfiltered = false) {
    // The unit is selected before anything else because glBindTexture acts on the active unit:
    // callers bind their texture right after this call. The sampler uniform gets the plain index,
    // so GL_TEXTURE2 is passed as 2.
    glActiveTexture(unit);
    const GLuint sampler = unfiltered ? unfilteredSampler(context) : 0;
    if (sampler) glBindSampler(unit - GL_TEXTURE0, sampler);
    // A null image comes with target 0 and no sampler object and is not recorded, since nothing
    // stays bound for it. It still uses up its unit, so no other sampler shares it.
    if (boundTarget || sampler) shader->activeBindings.push_back({unit, boundTarget, sampler != 0});
    glUniform1i(samplerLocation, GLint(unit - GL_TEXTURE0));
    ++unit;
  }

  void setCompanions(const char *name, ZemImage image) {
    const float wide = float(image->pixelsWide), high = float(image->pixelsHigh);
    // The rectangle is in the coordinates that the image's target is sampled with: 0 to 1 for a 2D
    // texture, texels for a rectangle one. A 640 x 480 rectangle image gives (0, 0, 640, 480), a
    // 2D image of that size (0, 0, 1, 1). _imgSize is in pixels for both.
    const GLint rect = location(UniformName("_", name, "_imgRect"));
    if (rect != -1) {
      if (image->glTextureTarget == GL_TEXTURE_2D)
        glUniform4f(rect, 0, 0, 1, 1);
      else
        glUniform4f(rect, 0, 0, wide, high);
    }
    const GLint size = location(UniformName("_", name, "_imgSize"));
    if (size != -1) glUniform2f(size, wide, high);
    const GLint flip = location(UniformName("_", name, "_flip"));
    if (flip != -1) glUniform1i(flip, 0);
  }

  void setImage(const ZemShaderUniform &uniform, GLint at) {
    ZemImage image = static_cast<ZemImage>(uniform.value.reference);
    if (image) {
      takeUnit(at, GLenum(image->glTextureTarget), uniform.readAtTexelCentres);
      glBindTexture(GLenum(image->glTextureTarget), image->glTextureName);
    } else {
      // Without an image there is no target to go by, so both targets of the unit are cleared;
      // otherwise the program could read a texture left there by earlier code.
      takeUnit(at, 0);
      glBindTexture(GL_TEXTURE_2D, 0);
      glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    }
    if (strcmp(uniform.name, "colorBuffer") == 0) colorBufferSet = true;
  }

  void setUniform(const ZemShaderUniform &uniform) {
    if (strncmp(uniform.type, "ZemList_", 8) == 0) {
      // GL reports an array uniform under the name of its first element, so the list "weights" is
      // looked up as "weights[0]".
      const GLint at = location(UniformName("", uniform.name, "[0]"));
      if (at == -1) {
        warnMissing(uniform.name);
      } else if (!uploadListUniform(uniform.type, uniform.value.reference, at) && ZemIsDebugEnabled()) {
        ZEM_LOG("Warning: Shader '%s' has unknown type '%s' for uniform '%s'.", shader->name, uniform.type,
                uniform.name);
      }
      return;
    }
    const bool isImage = strcmp(uniform.type, "ZemImage") == 0;
    // Comes before the lookup of the image's own name, because a program may use the size or
    // rectangle of an image while the linker has dropped its sampler. A null image has no size to
    // give, so its companions keep their former values.
    if (isImage && uniform.value.reference) setCompanions(uniform.name, static_cast<ZemImage>(uniform.value.reference));
    const GLint at = location(uniform.name);
    if (at == -1) {
      warnMissing(uniform.name);
      return;
    }
    const ZemShaderUniformValue &value = uniform.value;
    const float *floats = value.floats;
    const char *type = uniform.type;
    if (isImage) {
      setImage(uniform, at);
    } else if (strcmp(type, "ZemBoolean") == 0 || strcmp(type, "ZemInteger") == 0) {
      // Booleans and integers share the first 8 bytes of the union, so both are read through
      // integer; GL receives the low 32 bits.
      glUniform1i(at, GLint(value.integer));
    } else if (strcmp(type, "ZemReal") == 0) {
      glUniform1f(at, GLfloat(value.real));
    } else if (strcmp(type, "ZemPoint2d") == 0) {
      glUniform2f(at, floats[0], floats[1]);
    } else if (strcmp(type, "ZemPoint3d") == 0) {
      glUniform3f(at, floats[0], floats[1], floats[2]);
    } else if (strcmp(type, "ZemPoint4d") == 0 || strcmp(type, "ZemColor") == 0) {
      glUniform4f(at, floats[0], floats[1], floats[2], floats[3]);
    } else if (strcmp(type, "mat2") == 0 || strcmp(type, "mat3") == 0 || strcmp(type, "mat4") == 0) {
      // A matrix set to null has no floats to give.
      const GLfloat *matrix = static_cast<const GLfloat *>(value.reference);
      if (!matrix) return;
      // The character at index 3 of "mat2", "mat3" or "mat4" is the dimension. GL_FALSE means no
      // transposing, in keeping with the column-major order in which the setters take matrices.
      if (type[3] == '2')
        glUniformMatrix2fv(at, 1, GL_FALSE, matrix);
      else if (type[3] == '3')
        glUniformMatrix3fv(at, 1, GL_FALSE, matrix);
      else
        glUniformMatrix4fv(at, 1, GL_FALSE, matrix);
    } else {
      ZEM_LOG("Error: Unknown type %s for '%s'", type, uniform.name);
    }
  }

  void setNoiseTexture(const char *name, dispatch_once_t *once, void (*make)(CGLContextObj), const GLuint *texture) {
    const GLint at = location(name);
    if (at == -1) return;
    // Has to come before the once-guard: on the first use, making the texture binds it on the
    // active unit, which must be the one set aside here and not that of an image bound earlier.
    takeUnit(at, GL_TEXTURE_2D);
    CGLContextObj on = context;
    dispatch_once(once, [make, on] { make(on); });
    // Later activations skip the making, so the texture has to be bound here each time.
    glBindTexture(GL_TEXTURE_2D, *texture);
  }
};

}  // namespace

void ZemShader_initPerlinTexture(CGLContextObj) {
  ZemShader_perlinTexture = makeNoiseTexture([](uint8_t v, uint8_t *bgra) {
    // For v = 17 the index is 1 and the gradient {0, 1, -1}, stored as blue 0, green 128, red 64.
    // Alpha keeps v itself, so one fetch gives both the gradient and the permuted value.
    const int8_t *g = kGradients3[v % 16];
    bgra[0] = gradientByte(g[2]);
    bgra[1] = gradientByte(g[1]);
    bgra[2] = gradientByte(g[0]);
    bgra[3] = v;
  });
}

void ZemShader_initGradTexture(CGLContextObj) {
  ZemShader_gradTexture = makeNoiseTexture([](uint8_t v, uint8_t *bgra) {
    // Here alpha is taken by the fourth component, so the permuted value is not stored. For v = 17
    // the gradient is {1, 1, 0, -1}, stored as blue 64, green 128, red 128, alpha 0.
    const int8_t *g = kGradients4[v % 32];
    bgra[0] = gradientByte(g[2]);
    bgra[1] = gradientByte(g[1]);
    bgra[2] = gradientByte(g[0]);
    bgra[3] = gradientByte(g[3]);
  });
}

namespace {

// Copies what the bound framebuffer holds into a pool texture on the active
// unit: colour (resolved by a blit when the framebuffer is multisampled) or
// depth. Null when the pool has no texture (an empty viewport).
ZemImage copyBuffer(CGLContextObj context, bool depth, GLint width, GLint height) {
  const GLenum internalFormat = depth ? GL_DEPTH_COMPONENT16 : GL_RGBA;
  GLuint texture = 0;
  // The pool takes its sizes as 16-bit numbers; a larger viewport would be cut to a wrong size by
  // the casts, so it gets no texture, just like an empty one.
  if (width > 0 && height > 0 && width <= 65535 && height <= 65535)
    texture = ZemGlTexturePool_use(context, internalFormat, uint16_t(width), uint16_t(height),
                                   depth ? GL_DEPTH_COMPONENT : GL_BGRA);
  // Also runs with texture 0, which clears the unit, so the sampler does not read what was bound
  // there before.
  glBindTexture(GL_TEXTURE_2D, texture);
  if (!texture) return nullptr;
  GLint sampleBuffers = 0, framebuffer = 0;
  if (!depth) {
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  }
  // Only a colour copy from a framebuffer object takes the blit. For depth both values stay 0, and
  // for the window's own framebuffer the binding is 0; these go through glCopyTexImage2D.
  if (sampleBuffers && framebuffer) {
    GLuint resolve = 0;
    glGenFramebuffers(1, &resolve);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve);
    // GL_FRAMEBUFFER stands for the draw binding here, so the pool texture is attached to resolve
    // and not to the framebuffer being drawn. The later detaching relies on the same binding and
    // must come before the draw framebuffer is restored.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(framebuffer));
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(framebuffer));
    glDeleteFramebuffers(1, &resolve);
  } else {
    // Copies from the read framebuffer's corner (0, 0) and gives level 0 of the bound texture new
    // storage, so the pool texture must still be bound on the active unit.
    glCopyTexImage2D(GL_TEXTURE_2D, 0, internalFormat, 0, 0, width, height, 0);
  }
  ZemImage image = ZemImage_make(texture, internalFormat, uint64_t(width), uint64_t(height));
  // This reference belongs to the shader's buffer field that the caller fills, and
  // ZemShader_deactivate releases it after the draw.
  ZemImage_retain(image);
  return image;
}

void setTimeAndCounters(ZemShader shader, const Activation &activation) {
  const double now = ZemLogGetElapsedTime();
  const GLint delta = activation.location("TIMEDELTA");
  if (delta != -1) glUniform1f(delta, GLfloat(now - shader->lastActivationTime));
  // Updated whether or not the program uses TIMEDELTA, as frameCount is below. Both belong to the
  // shader, not to one of its programs, and count activations: a shader drawn twice in a frame
  // moves FRAMEINDEX on by 2.
  shader->lastActivationTime = now;

  const GLint date = activation.location("DATE");
  // The fourth component is the second of the day: 13:30:15 gives 15 + 60 * (30 + 60 * 13) =
  // 48615.
  if (date != -1) {
    ZemInteger year = 0, month = 0, day = 0, hour = 0, minute = 0;
    ZemReal second = 0;
    // A time the local calendar cannot split gives zeros.
    if (ZemTime_getComponents(ZemTime_getCurrent(), &year, nullptr, &month, &day, nullptr, nullptr, &hour, &minute,
                              &second))
      glUniform4f(date, GLfloat(year), GLfloat(month), GLfloat(day), GLfloat(second + 60.0 * (minute + 60.0 * hour)));
    else
      glUniform4f(date, 0, 0, 0, 0);
  }

  const GLint frame = activation.location("FRAMEINDEX");
  if (frame != -1) glUniform1i(frame, GLint(uint32_t(shader->frameCount)));
  ++shader->frameCount;
}

void logValidation(GLuint program) {
  glValidateProgram(program);
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  if (length <= 0) return;
  // GL's length includes the terminating zero, so the buffer holds the whole log, and c_str() ends
  // at that zero.
  std::string log(size_t(length), '\0');
  glGetProgramInfoLog(program, length, nullptr, log.data());
  ZEM_LOG("%s", log.c_str());
}

}  // namespace

bool ZemShader_activate(ZemShader shader, ZemMesh_ElementAssemblyMethod method, CGLContextObj context,
                        ZemGlProgram *program) {
  if (!shader) return false;
  ZemShader_lock(shader);
  // Runs under the lock, since it may write the program's record. On failure the lock has to be
  // given back here, because the caller will not call the deactivation.
  if (!ZemShader_ensureUploaded(shader, method, context, nullptr)) {
    const char *text = ZemMesh_cStringForElementAssemblyMethod(method);
    char number[24];
    if (!text) {
      snprintf(number, sizeof(number), "%u", unsigned(method));
      text = number;
    }
    ZEM_LOG("Error: '%s' doesn't have a program for inputPrimitiveMode '%s'.", shader->name, text);
    ZemShader_unlock(shader);
    return false;
  }
  Activation activation{shader, context, ZemShader_getProgram(shader, method)->program};
  const GLuint name = activation.program.programName;
  // Tells whether name was already the context's current program. After a false, glUseProgram has
  // to follow, or the record and GL would disagree and a later activation would wrongly skip its
  // own call.
  if (!ZemShaderContext_setCurrentProgram(context, name)) {
    if (ZemIsDebugEnabled()) logValidation(name);
    glUseProgram(name);
  }

  shader->activeBindings.clear();
  // Needs the program to be current, as glUniform* writes to the current program. The array's
  // order decides the units: with two used images, "perlinTexture" and a colour copy, the images
  // get units 0 and 1, the noise 2 and the copy 3.
  for (uint32_t i = 0; i < shader->uniformCount; ++i) activation.setUniform(shader->uniforms[i]);
  activation.setNoiseTexture("perlinTexture", &initPerlinTexture, ZemShader_initPerlinTexture,
                             &ZemShader_perlinTexture);
  activation.setNoiseTexture("gradTexture", &initGradTexture, ZemShader_initGradTexture, &ZemShader_gradTexture);

  const GLint colour = activation.location("colorBuffer"), depth = activation.location("depthBuffer");
  const bool copyColour = colour != -1 && !activation.colorBufferSet;
  if (copyColour || depth != -1) {
    // Only the viewport's width and height are used, as the size of the copies. It is queried just
    // when a copy is needed.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (copyColour) {
      activation.takeUnit(colour, GL_TEXTURE_2D);
      shader->colorBufferImage = copyBuffer(context, false, viewport[2], viewport[3]);
    }
    if (depth != -1) {
      activation.takeUnit(depth, GL_TEXTURE_2D);
      shader->depthBufferImage = copyBuffer(context, true, viewport[2], viewport[3]);
    }
  }
  // If unit has not moved, takeUnit never ran and the active unit was not touched.
  if (activation.unit != GL_TEXTURE0) glActiveTexture(GL_TEXTURE0);

  setTimeAndCounters(shader, activation);
  *program = activation.program;
  // Set only once everything is bound and recorded, so that a deactivation finds a complete list.
  // The lock stays held on return.
  shader->isActive.store(true);
  return true;
}

void ZemShader_deactivate(ZemShader shader, ZemMesh_ElementAssemblyMethod, CGLContextObj) {
  if (!shader) return;
  // Only the end of an activation gives the lock back: a second release would
  // let two threads in.
  if (!shader->isActive.exchange(false)) {
    ZEM_LOG("Error: '%s' is deactivated without being active.", shader->name);
    return;
  }
  for (const ZemShaderBinding &binding : shader->activeBindings) {
    glActiveTexture(binding.unit);
    if (binding.target) glBindTexture(binding.target, 0);
    // A sampler object left on the unit would override the filters of whatever texture is bound
    // there next.
    if (binding.unfiltered) glBindSampler(binding.unit - GL_TEXTURE0, 0);
  }
  if (!shader->activeBindings.empty()) glActiveTexture(GL_TEXTURE0);
  shader->activeBindings.clear();
  // The images are taken out of the shader while the lock is still held: once it is given back,
  // another thread's activation may fill these fields with its own copies.
  ZemImage colour = shader->colorBufferImage, depth = shader->depthBufferImage;
  shader->colorBufferImage = nullptr;
  shader->depthBufferImage = nullptr;
  ZemShader_unlock(shader);
  // After the lock: an image's destruction may need the GL context's perform.
  ZemImage_release(colour);
  ZemImage_release(depth);
}

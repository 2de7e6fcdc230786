/*
 * Keeps a shader's uniforms as an array of named, typed values that grows on demand, and converts
 * shaders to and from JSON. The setters wrap their argument in a ZemShaderUniformValue and pass it
 * to one shared routine, which replaces or appends the entry under the shader's lock. The type
 * text stored beside a value tells which member of it is in use and whether it is a reference that
 * must be released. Colours are stored premultiplied. The functions at the end map points and
 * sizes to sampler coordinates.
 */
#include <stdlib.h>
#include <string.h>

#include "platform/heap/ZemHeap.h"
#include "type/ZemShader.h"
#include "type/ZemShaderInternal.h"
#include "type/ZemShaderShaders.h"
#include "type/ZemValueType.h"
#include "type/list/ZemList.h"

// The adjacent literals join into one JSON text, so an edit must keep its escaped quotes, commas
// and brackets balanced across the line breaks.
ZEM_MODULE_DETAILS(ZemShader,
                   "{ \"title\" : \"Graphics Shader\", "
                   "\"description\" : \"A graphics shader program, specifying how to render a 3D object.\", "
                   "\"keywords\" : [ \"glsl\", \"fragment\", \"vertex\" ], \"version\" : \"1.0.0\", "
                   "\"dependencies\" : [ \"ZemColor\", \"ZemImage\", \"ZemInteger\", \"ZemMesh\", \"ZemPoint2d\", "
                   "\"ZemPoint3d\", \"ZemPoint4d\", \"ZemReal\", \"ZemText\", \"ZemTime\", \"ZemList_ZemBoolean\", "
                   "\"ZemList_ZemInteger\", \"ZemList_ZemImage\", \"ZemList_ZemColor\", \"ZemList_ZemPoint2d\", "
                   "\"ZemList_ZemPoint3d\", \"ZemList_ZemPoint4d\", \"ZemList_ZemReal\", \"ZemList_ZemText\", "
                   "\"ZemGlContext\", \"ZemGlPool\", \"OpenGL.framework\" ] }");

namespace {

// Stores value under name with type. A reference value is retained first; the
// value it replaces, and the replaced type text, are released only after the
// lock is given back: destroying an image may need the GL context's perform,
// which comes before a shader's lock.
void store(ZemShader shader, const char *name, const char *type, ZemShaderUniformValue value, bool isReference,
           bool readAtTexelCentres = false) {
  // Retaining before the old value is released keeps an object alive when the same one is set
  // again under the same name.
  if (isReference) ZemRetain(value.reference);
  ZemText typeText = ZemText_make(type);
  ZemText_retain(typeText);
  void *previousValue = nullptr;
  ZemText previousType = nullptr;

  ZemShader_lock(shader);
  ZemShaderUniform *entry = nullptr;
  // Names are unique in the array: setting a known name overwrites its entry in place, so the
  // uniform keeps its index and the count stays the same.
  for (uint32_t i = 0; i < shader->uniformCount && !entry; ++i)
    if (strcmp(shader->uniforms[i].name, name) == 0) entry = &shader->uniforms[i];
  if (entry) {
    // The old type decides whether the old value is a reference, so it must be read before the new
    // type overwrites it below.
    if (ZemShaderUniform_holdsReference(entry->type)) previousValue = entry->value.reference;
    previousType = entry->type;
  } else if (auto *grown = static_cast<ZemShaderUniform *>(
                 realloc(shader->uniforms, sizeof(ZemShaderUniform) * (shader->uniformCount + 1)))) {
    // The array may have moved, so pointers to earlier entries are no longer valid. On failure
    // realloc leaves the old array untouched, and the uniforms already set survive.
    shader->uniforms = grown;
    entry = &grown[shader->uniformCount++];
    entry->name = ZemText_make(name);
    ZemText_retain(entry->name);
    // Set for a new entry only; replacing a value leaves the target recorded earlier as it is.
    entry->compiledTextureTarget = 0;
  } else {
    // Out of memory: the value is not kept.
    previousValue = isReference ? value.reference : nullptr;
    // Handing the new type text, and the new reference if there is one, to the releases below
    // undoes the retains made at the top.
    previousType = typeText;
  }
  if (entry) {
    entry->type = typeText;
    entry->value = value;
    entry->readAtTexelCentres = readAtTexelCentres;
  }
  ZemShader_unlock(shader);

  // Both are null when a new entry was appended; the value is also null when the replaced one was
  // not a reference.
  ZemRelease(previousValue);
  ZemText_release(previousType);
}

ZemShaderUniformValue referenceValue(const void *reference) {
  ZemShaderUniformValue value{};
  value.reference = const_cast<void *>(reference);
  return value;
}

// Two- and three-component values leave the remaining floats at 0.
ZemShaderUniformValue floatValue(float x, float y, float z = 0, float w = 0) {
  ZemShaderUniformValue value{};
  value.floats[0] = x;
  value.floats[1] = y;
  value.floats[2] = z;
  value.floats[3] = w;
  return value;
}

}  // namespace

// Alpha itself is unchanged: (1, 0.5, 0, 0.5) becomes (0.5, 0.25, 0, 0.5).
ZemColor ZemColor_premultiply(ZemColor color) {
  return ZemColor{color.r * color.a, color.g * color.a, color.b * color.a, color.a};
}

void ZemShader_setUniform_ZemImage(ZemShader shader, const char *name, ZemImage image) {
  store(shader, name, "ZemImage", referenceValue(image), true);
}

// Stores the same type text as the plain image setter and differs only in the flag. The later call
// wins, so setting the name again with the plain setter clears the flag.
void ZemShader_setUniform_ZemImageReadAtTexelCentres(ZemShader shader, const char *name, ZemImage image) {
  store(shader, name, "ZemImage", referenceValue(image), true, true);
}

void ZemShader_setUniform_ZemBoolean(ZemShader shader, const char *name, ZemBoolean value) {
  ZemShaderUniformValue stored{};
  stored.boolean = value;
  store(shader, name, "ZemBoolean", stored, false);
}

void ZemShader_setUniform_ZemInteger(ZemShader shader, const char *name, ZemInteger value) {
  ZemShaderUniformValue stored{};
  stored.integer = value;
  store(shader, name, "ZemInteger", stored, false);
}

void ZemShader_setUniform_ZemReal(ZemShader shader, const char *name, ZemReal value) {
  ZemShaderUniformValue stored{};
  stored.real = value;
  store(shader, name, "ZemReal", stored, false);
}

void ZemShader_setUniform_ZemPoint2d(ZemShader shader, const char *name, ZemPoint2d value) {
  store(shader, name, "ZemPoint2d", floatValue(value.x, value.y), false);
}

void ZemShader_setUniform_ZemPoint3d(ZemShader shader, const char *name, ZemPoint3d value) {
  store(shader, name, "ZemPoint3d", floatValue(value.x, value.y, value.z), false);
}

void ZemShader_setUniform_ZemPoint4d(ZemShader shader, const char *name, ZemPoint4d value) {
  store(shader, name, "ZemPoint4d", floatValue(value.x, value.y, value.z, value.w), false);
}

void ZemShader_setUniform_ZemColor(ZemShader shader, const char *name, ZemColor value) {
  const ZemColor premultiplied = ZemColor_premultiply(value);
  store(shader, name, "ZemColor", floatValue(premultiplied.r, premultiplied.g, premultiplied.b, premultiplied.a),
        false);
}

// T gives both the function's name and, through #T, the stored type text, such as
// "ZemList_ZemReal". The list is retained, not copied. ZemColor is left out because its list has
// to be premultiplied first.
#define ZEM_SHADER_LIST_SETTER(T)                                                              \
  void ZemShader_setUniform_ZemList_##T(ZemShader shader, const char *name, ZemList_##T list) { \
    store(shader, name, "ZemList_" #T, referenceValue(list), true);                             \
  }
ZEM_SHADER_LIST_SETTER(ZemBoolean)
ZEM_SHADER_LIST_SETTER(ZemInteger)
ZEM_SHADER_LIST_SETTER(ZemReal)
ZEM_SHADER_LIST_SETTER(ZemPoint2d)
ZEM_SHADER_LIST_SETTER(ZemPoint3d)
ZEM_SHADER_LIST_SETTER(ZemPoint4d)
#undef ZEM_SHADER_LIST_SETTER

void ZemShader_setUniform_ZemList_ZemColor(ZemShader shader, const char *name, ZemList_ZemColor list) {
  // A copy of the shader's own, premultiplied like a single colour.
  ZemList_ZemColor copy = ZemListCopy_ZemColor(list);
  // Working on the copy leaves the caller's colours with straight alpha, and later changes to the
  // caller's list do not reach the uniform.
  ZemColor *colors = ZemListGetData_ZemColor(copy);
  for (uint64_t i = 0, count = ZemListGetCount_ZemColor(copy); i < count; ++i)
    colors[i] = ZemColor_premultiply(colors[i]);
  store(shader, name, "ZemList_ZemColor", referenceValue(copy), true);
}

// The matrix is retained rather than copied, as in the two setters below, so it must be memory
// that ZemRetain accepts, not a local array.
void ZemShader_setUniform_mat2(ZemShader shader, const char *name, float *matrix) {
  store(shader, name, "mat2", referenceValue(matrix), true);
}

void ZemShader_setUniform_mat3(ZemShader shader, const char *name, float *matrix) {
  store(shader, name, "mat3", referenceValue(matrix), true);
}

void ZemShader_setUniform_mat4(ZemShader shader, const char *name, float *matrix) {
  store(shader, name, "mat4", referenceValue(matrix), true);
}

// Gives null when the name is unknown or holds a value of another type. The image is returned
// without an extra retain.
ZemImage ZemShader_getUniform_ZemImage(ZemShader shader, const char *name) {
  ZemImage image = nullptr;
  ZemShader_lock(shader);
  for (uint32_t i = 0; i < shader->uniformCount; ++i) {
    const ZemShaderUniform &uniform = shader->uniforms[i];
    if (strcmp(uniform.type, "ZemImage") == 0 && strcmp(uniform.name, name) == 0) {
      image = static_cast<ZemImage>(uniform.value.reference);
      break;
    }
  }
  ZemShader_unlock(shader);
  return image;
}

// The shader is represented by its address alone; its sources and uniforms are not written.
json_object *ZemShader_getJson(ZemShader shader) {
  if (!shader) return nullptr;
  json_object *json = json_object_new_object();
  json_object_object_add(json, "pointer", json_object_new_int64(int64_t(reinterpret_cast<intptr_t>(shader))));
  return json;
}

json_object *ZemShader_getInterprocessJson(ZemShader shader) { return ZemShader_getJson(shader); }

// Null JSON and a zero address both give null, meaning no shader. JSON without a "pointer" member,
// or with an address where no shader lives, gives the default shader instead.
ZemShader ZemShader_makeFromJson(json_object *json) {
  if (!json) return nullptr;
  json_object *pointer = nullptr;
  if (json_object_is_type(json, json_type_object) && json_object_object_get_ex(json, "pointer", &pointer)) {
    const int64_t address = json_object_get_int64(pointer);
    if (address == 0) return nullptr;
    // An address from outside names a shader only while one lives there.
    void *candidate = reinterpret_cast<void *>(intptr_t(address));
    if (ZemShader_isLive(candidate)) return static_cast<ZemShader>(candidate);
  }
  return ZemShader_makeDefaultShader();
}

ZemShader ZemShader_makeFromString(const char *json) {
  return ZemValue_makeFromString<ZemShader>(json, ZemShader_makeFromJson);
}

char *ZemShader_getString(ZemShader shader) { return ZemValue_printAndRelease(ZemShader_getJson(shader)); }

char *ZemShader_getInterprocessString(ZemShader shader) {
  return ZemValue_printAndRelease(ZemShader_getInterprocessJson(shader));
}

// The text is a fresh strdup copy even when there is no shader, so the caller frees it either way.
char *ZemShader_getSummary(ZemShader shader) { return strdup(shader ? shader->name : "(no shader)"); }

void ZemShader_retain(ZemShader shader) { ZemRetain(shader); }
void ZemShader_release(ZemShader shader) { ZemRelease(shader); }

// Maps -1 to 1 across onto 0 to 1, with y scaled by the image's shape. For an image 200 wide and
// 100 high the aspect is 0.5, so (1, 0.5) becomes (1, 1). The casts to double prevent an integer
// division, which would give 0 here.
ZemPoint2d ZemShader_samplerCoordinatesFromZemCoordinates(ZemPoint2d point, ZemImage image) {
  const double aspect = double(image->pixelsHigh) / double(image->pixelsWide);
  return ZemPoint2d_make(float(point.x / 2.0 + 0.5), float((point.y / 2.0) / aspect + 0.5));
}

// Scene coordinates span 2 where sampler coordinates span 1, so a length is halved; it needs no
// 0.5 offset as a point does.
ZemReal ZemShader_samplerSizeFromZemSize(ZemReal size) { return size / 2; }

// Rectangle textures are addressed in pixels, not 0 to 1: (0.5, 0.25) in a 640 x 480 image becomes
// (320, 120).
ZemPoint2d ZemShader_samplerRectCoordinatesFromNormalizedCoordinates(ZemPoint2d point, int32_t width,
                                                                      int32_t height) {
  return ZemPoint2d_make(point.x * float(width), point.y * float(height));
}

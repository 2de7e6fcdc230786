/*
 * Checks how a shader keeps its uniforms, and how it is turned into text and found again from it.
 * A uniform is an entry with name, type and value in an array: setting a known name replaces the
 * value in place, a new name is appended. Objects are retained by the shader, and reference
 * counts, heap counts and a watched lock show when the old value is let go. The pointer form
 * writes a shader's address as JSON, and reading it back accepts an address only where a live
 * shader is.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/heap/ZemHeap.h"
#include "tests/support/FreedText.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ShaderTestSupport.h"
#include "type/ZemShader.h"
#include "type/ZemShaderShaders.h"
#include "type/list/ZemList.h"

// Defined in the shader module and declared here by hand. The C linkage must match the definition,
// or the name would not be found when linking.
extern "C" const char *const ZemShader__moduleDetails;

namespace {

// ZemRetain returns the new count, so one is subtracted for the reference taken here, and the
// release puts it back. Pass only a value that has an owner: otherwise this release would be the
// last and destroy it.
int ownersOf(const void *value) {
  const int count = ZemRetain(value) - 1;
  ZemRelease(value);
  return count;
}

std::string summaryOf(ZemShader shader) { return freedText(ZemShader_getSummary(shader)); }
std::string stringOf(ZemShader shader) { return freedText(ZemShader_getString(shader)); }

// GoogleTest builds a new fixture for each test, so each starts with a shader without uniforms,
// and entry(0) is the first one that test sets.
class Uniforms : public ::testing::Test {
 protected:
  const ZemShaderUniform &entry(uint32_t index) { return shader->uniforms[index]; }
  HeldShader shader = holdShader(ZemShader_make("uniforms"));
};

TEST_F(Uniforms, ReplacingAValueKeepsItsPlace) {
  ZemShader_setUniform_ZemReal(shader.get(), "alpha", 0.5);
  ZemShader_setUniform_ZemInteger(shader.get(), "count", 3);
  ZemShader_setUniform_ZemReal(shader.get(), "alpha", 0.25);
  ASSERT_EQ(shader->uniformCount, 2u);
  // The second alpha takes over the first entry instead of moving behind count, so the index of a
  // uniform stays valid when its value changes.
  EXPECT_STREQ(entry(0).name, "alpha");
  EXPECT_STREQ(entry(0).type, "ZemReal");
  EXPECT_EQ(entry(0).value.real, 0.25);
  EXPECT_EQ(entry(0).compiledTextureTarget, 0u);
  EXPECT_EQ(entry(1).value.integer, 3);
  // Names are compared byte for byte.
  ZemShader_setUniform_ZemBoolean(shader.get(), "Alpha", 1);
  EXPECT_EQ(shader->uniformCount, 3u);
}

TEST_F(Uniforms, RetainTheNewImageBeforeReleasingTheOld) {
  HeldImage a = bgraImage(2, 2, nullptr), b = bgraImage(2, 2, nullptr);
  ZemShader_setUniform_ZemImage(shader.get(), "texture", a.get());
  // One owner is the test's holder, the other the shader.
  EXPECT_EQ(ownersOf(a.get()), 2);
  ZemShader_setUniform_ZemImage(shader.get(), "texture", b.get());
  EXPECT_EQ(ownersOf(a.get()), 1);
  EXPECT_EQ(ownersOf(b.get()), 2);
  // The shader alone holds b: setting it again must not destroy it.
  ZemImage only = b.release();
  // Drops the test's own reference, which leaves the one held by the shader.
  ZemImage_release(only);
  // Old and new value are the same object with one owner. Releasing first would bring it to 0 and
  // destroy it before the retain; retaining first goes from 1 to 2 and back.
  ZemShader_setUniform_ZemImage(shader.get(), "texture", only);
  EXPECT_EQ(ownersOf(only), 1);
  EXPECT_EQ(ZemShader_getUniform_ZemImage(shader.get(), "texture"), only);
  const size_t live = ZemHeap_getLiveCount();
  ZemShader_setUniform_ZemImage(shader.get(), "texture", nullptr);
  // Exactly one object fewer: the image is destroyed, while the entry stays in the array with a
  // null value.
  EXPECT_EQ(ZemHeap_getLiveCount(), live - 1);
  EXPECT_EQ(shader->uniformCount, 1u);
  EXPECT_EQ(ZemShader_getUniform_ZemImage(shader.get(), "texture"), nullptr);
}

TEST_F(Uniforms, ChangeTypeWithTheirValue) {
  HeldImage image = bgraImage(2, 2, nullptr);
  ZemShader_setUniform_ZemReal(shader.get(), "x", 2.0);
  ZemShader_setUniform_ZemImage(shader.get(), "x", image.get());
  EXPECT_STREQ(entry(0).type, "ZemImage");
  EXPECT_EQ(ZemShader_getUniform_ZemImage(shader.get(), "x"), image.get());
  ZemShader_setUniform_ZemPoint3d(shader.get(), "x", ZemPoint3d_make(1, 2, 3));
  // The point took the image's place under the same name, and the shader must have let go of the
  // image, leaving the test's holder.
  EXPECT_EQ(ownersOf(image.get()), 1);
  EXPECT_STREQ(entry(0).type, "ZemPoint3d");
  EXPECT_EQ(entry(0).value.floats[2], 3.0f);
  // Read back only as an image.
  EXPECT_EQ(ZemShader_getUniform_ZemImage(shader.get(), "x"), nullptr);
  EXPECT_EQ(ZemShader_getUniform_ZemImage(shader.get(), "nothing"), nullptr);
  EXPECT_EQ(shader->uniformCount, 1u);
}

TEST_F(Uniforms, StoreColoursPremultiplied) {
  ZemShader_setUniform_ZemColor(shader.get(), "color", ZemColor_makeWithRGBA(1, 0, 0, 0.5));
  const float *stored = entry(0).value.floats;
  // Colour components are multiplied by alpha when stored: red 1 at alpha 0.5 becomes 0.5, and
  // alpha itself stays.
  EXPECT_EQ(stored[0], 0.5f);
  EXPECT_EQ(stored[1], 0.0f);
  EXPECT_EQ(stored[2], 0.0f);
  EXPECT_EQ(stored[3], 0.5f);

  ZemList_ZemColor colours = ZemListCreate_ZemColor();
  ZemList_ZemColor_retain(colours);
  ZemListAppendValue_ZemColor(colours, ZemColor_makeWithRGBA(1, 1, 1, 0.25));
  ZemShader_setUniform_ZemList_ZemColor(shader.get(), "colors", colours);
  auto copy = static_cast<ZemList_ZemColor>(entry(1).value.reference);
  // Premultiplying in place would alter the caller's list, so the shader stores a copy that it
  // alone owns. List indices start at 1: white at alpha 0.25 reads 0.25 in the copy and still 1 in
  // the original.
  EXPECT_NE(copy, colours);
  EXPECT_EQ(ownersOf(copy), 1);
  EXPECT_EQ(ZemListGetValue_ZemColor(copy, 1).r, 0.25f);
  EXPECT_EQ(ZemListGetValue_ZemColor(colours, 1).r, 1.0f);
  EXPECT_EQ(ownersOf(colours), 1);
  ZemList_ZemColor_release(colours);

  ZemShader_setUniform_ZemList_ZemColor(shader.get(), "colors", nullptr);
  // A null list keeps its type in the entry, so the uniform is still known as a colour list.
  EXPECT_STREQ(entry(1).type, "ZemList_ZemColor");
  EXPECT_EQ(entry(1).value.reference, nullptr);
}

TEST_F(Uniforms, RetainListsAndMatrices) {
  ZemList_ZemReal reals = ZemListCreate_ZemReal();
  ZemShader_setUniform_ZemList_ZemReal(shader.get(), "weights", reals);
  // The list was created without an owner, so the one counted here is the shader.
  EXPECT_EQ(ownersOf(reals), 1);
  float *matrix = static_cast<float *>(calloc(16, sizeof(float)));
  // Puts plain calloc memory under reference counting, with free as its destructor. The shader's
  // retain then makes it the owner, and its last release frees the matrix.
  ZemRegister(matrix, free);
  ZemShader_setUniform_mat4(shader.get(), "m", matrix);
  EXPECT_EQ(ownersOf(matrix), 1);
  EXPECT_STREQ(entry(1).type, "mat4");
}

// A matrix whose destruction looks at the shader's lock.
ZemShader lockWatched = nullptr;
bool lockWasFree = false;
void watchLock(void *matrix) {
  // With DISPATCH_TIME_NOW the wait never blocks: 0 means the lock was free and has just been
  // taken, so it must be signalled back. A blocking wait would hang the test if the setter still
  // held the lock.
  lockWasFree = dispatch_semaphore_wait(lockWatched->lock, DISPATCH_TIME_NOW) == 0;
  if (lockWasFree) dispatch_semaphore_signal(lockWatched->lock);
  free(matrix);
}

TEST_F(Uniforms, ReleaseTheReplacedValueAfterGivingTheLockBack) {
  // Destroying an image may need the GL context's perform, which another
  // thread may hold while it waits for this shader's lock.
  float *matrix = static_cast<float *>(calloc(4, sizeof(float)));
  ZemRegister(matrix, watchLock);
  lockWatched = shader.get();
  ZemShader_setUniform_mat2(shader.get(), "m", matrix);
  // The shader is the matrix's sole owner, so replacing it by a real runs watchLock inside this
  // call.
  ZemShader_setUniform_ZemReal(shader.get(), "m", 1);
  EXPECT_TRUE(lockWasFree);
}

TEST_F(Uniforms, GiveAndReadThePointerForm) {
  const std::string string = stringOf(shader.get());
  EXPECT_EQ(string, "{\"pointer\":" + std::to_string(reinterpret_cast<intptr_t>(shader.get())) + "}");
  // The text holds an address, not the contents, so reading it gives the very same shader and
  // works only within this process.
  EXPECT_EQ(ZemShader_makeFromString(string.c_str()), shader.get());
  EXPECT_EQ(freedText(ZemShader_getInterprocessString(shader.get())), string);
  EXPECT_EQ(stringOf(nullptr), "null");
  EXPECT_EQ(ZemShader_getJson(nullptr), nullptr);
  EXPECT_EQ(summaryOf(shader.get()), "uniforms");
  EXPECT_EQ(summaryOf(nullptr), "(no shader)");
}

TEST_F(Uniforms, ReadAnAddressOnlyWhereALiveShaderIs) {
  ZemShader fallback = ZemShader_makeDefaultShader();
  ASSERT_NE(fallback, nullptr);
  HeldImage image = bgraImage(2, 2, nullptr);
  int onStack = 0;
  // Its text is taken while it lives. The retain and release then destroy it, which leaves an
  // address that once was a shader's.
  ZemShader gone = ZemShader_make("gone");
  const std::string goneJson = stringOf(gone);
  ZemShader_retain(gone);
  ZemShader_release(gone);
  struct Case {
    std::string json;
    ZemShader expected;
  };
  // Null, the address 0 and text that is not JSON give a null shader. Valid JSON without a usable
  // pointer, or with an address where no live shader is, gives the default shader.
  const Case cases[] = {
      {"{ \"pointer\": " + std::to_string(reinterpret_cast<intptr_t>(shader.get())) + " }", shader.get()},
      {"{ \"pointer\": 0 }", nullptr},
      {"null", nullptr},
      {"not json", nullptr},
      {"{ }", fallback},
      {"[ 1, 2 ]", fallback},
      {"\"text\"", fallback},
      // Addresses of no shader: another value, the stack, a destroyed shader, nonsense.
      {"{ \"pointer\": " + std::to_string(reinterpret_cast<intptr_t>(image.get())) + " }", fallback},
      {"{ \"pointer\": " + std::to_string(reinterpret_cast<intptr_t>(&onStack)) + " }", fallback},
      {goneJson, fallback},
      {"{ \"pointer\": 12345 }", fallback},
      {"{ \"pointer\": \"abc\" }", nullptr},  // read as the integer 0
  };
  for (const Case &c : cases) EXPECT_EQ(ZemShader_makeFromString(c.json.c_str()), c.expected) << c.json;
  EXPECT_EQ(ZemShader_makeFromJson(nullptr), nullptr);
}

TEST(DefaultShader, IsOneSingletonWithItsPlaceholderFirst) {
  ZemShader shader = ZemShader_makeDefaultShader();
  EXPECT_EQ(ZemShader_makeDefaultShader(), shader);
  EXPECT_STREQ(shader->name, "Default Shader (Checkerboard)");
  ASSERT_GE(shader->uniformCount, 1u);
  EXPECT_STREQ(shader->uniforms[0].name, "blah");
  for (int i = 0; i < 3; ++i) {
    // Balanced pairs must leave the singleton usable, though nothing here holds a reference to it
    // in between.
    ZemShader_retain(shader);
    ZemShader_release(shader);
  }
  EXPECT_STREQ(ZemShader_makeDefaultShader()->name, "Default Shader (Checkerboard)");
}

TEST(ShaderConversions, MapCoordinatesOntoSamplers) {
  HeldImage wide = bgraImage(1920, 1080, nullptr);
  const ZemPoint2d centre = ZemShader_samplerCoordinatesFromZemCoordinates(ZemPoint2d_make(0, 0), wide.get());
  EXPECT_EQ(centre.x, 0.5f);
  EXPECT_EQ(centre.y, 0.5f);
  // Zem coordinates run from -1 to 1 across the width, and the height follows the aspect: 1080 /
  // 1920 = 0.5625 is the top edge. So this point is a corner and maps to (1, 1).
  const ZemPoint2d corner = ZemShader_samplerCoordinatesFromZemCoordinates(ZemPoint2d_make(1, 0.5625f), wide.get());
  EXPECT_FLOAT_EQ(corner.x, 1.0f);
  EXPECT_FLOAT_EQ(corner.y, 1.0f);
  // Sizes are only scaled, not shifted: a width of 2 in Zem coordinates is 1 for the sampler, so
  // 0.5 becomes 0.25.
  EXPECT_EQ(ZemShader_samplerSizeFromZemSize(0.5), 0.25);
  // Rectangle textures are addressed in texels, so normalized values are multiplied by the size:
  // 0.5 * 640 = 320 and 0.5 * 480 = 240.
  const ZemPoint2d texel = ZemShader_samplerRectCoordinatesFromNormalizedCoordinates(ZemPoint2d_make(0.5, 0.5), 640, 480);
  EXPECT_EQ(texel.x, 320.0f);
  EXPECT_EQ(texel.y, 240.0f);
}

TEST(ShaderModule, ExportsItsDetails) {
  // A null result would mean that the exported text is not valid JSON.
  json_object *details = json_tokener_parse(ZemShader__moduleDetails);
  ASSERT_NE(details, nullptr);
  json_object *title = nullptr, *dependencies = nullptr;
  ASSERT_TRUE(json_object_object_get_ex(details, "title", &title));
  EXPECT_STREQ(json_object_get_string(title), "Graphics Shader");
  ASSERT_TRUE(json_object_object_get_ex(details, "dependencies", &dependencies));
  EXPECT_EQ(json_object_array_length(dependencies), 22u);
  // Index 21 is the last of the 22 entries, so the order of the list is checked at its end too.
  EXPECT_STREQ(json_object_get_string(json_object_array_get_idx(dependencies, 21)), "OpenGL.framework");
  // Frees the whole tree. The title and dependencies were borrowed from it, so this has to come
  // after their last use.
  json_object_put(details);
}

}  // namespace

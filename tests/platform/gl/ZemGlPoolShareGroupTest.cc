// The pools whose users give names back without a context (textures,
// buffers) and the shader caches serve the shared context's share group:
// another group's context gets nothing from them, since their names mean
// other objects there.

#include <gtest/gtest.h>

#include <functional>

#include "platform/gl/ZemGlBufferPool.h"
#include "platform/gl/ZemGlContext.h"
#include "platform/gl/ZemGlShaderPool.h"
#include "platform/gl/ZemGlTexturePool.h"
#include "tests/support/GlTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

constexpr const char *kVertexStage = "#version 120\nvoid main() { gl_Position = vec4(0.0); }\n";

TEST(GlPools, ThoseThatKnowNamesAloneServeTheSharedContextsGroupOnly) {
  const struct {
    const char *pool;
    std::function<bool(CGLContextObj)> gives;  // whether the pool gives context an object
  } pools[] = {
      {"textures",
       [](CGLContextObj context) {
         const GLuint texture = ZemGlTexturePool_use(context, GL_RGBA, 3, 2, GL_BGRA);
         if (!texture) return false;
         ZemGlTexture_retain(texture, nullptr, nullptr);
         ZemGlTexture_release(GL_RGBA, 3, 2, texture, GL_TEXTURE_2D);
         return true;
       }},
      {"buffers",
       [](CGLContextObj context) {
         const GLuint buffer = ZemGlPool_use(context, ZemGlPool_ArrayBuffer, 24);
         ZemGlPool_retain(buffer);
         ZemGlPool_release(ZemGlPool_ArrayBuffer, 24, buffer);
         return buffer != 0;
       }},
      {"shaders",
       [](CGLContextObj context) { return ZemGlShader_use(context, GL_VERTEX_SHADER, kVertexStage, nullptr) != 0; }},
      {"programs",
       [](CGLContextObj context) {
         const GLuint vertex = ZemGlShader_use(context, GL_VERTEX_SHADER, kVertexStage, nullptr);
         return ZemGlProgram_use(context, "probe", vertex, 0, 0, 0, 1, nullptr).programName != 0;
       }},
  };
  for (const auto &pool : pools) {
    bool shared = false;
    ZemGlContext_perform([&](CGLContextObj context) { shared = pool.gives(context); });
    EXPECT_TRUE(shared) << pool.pool;
    TestGlContext apart;
    LogCapture log;
    EXPECT_FALSE(pool.gives(apart.get())) << pool.pool;
    EXPECT_TRUE(log.contains("serves the contexts of share group")) << pool.pool;
  }
}

}  // namespace

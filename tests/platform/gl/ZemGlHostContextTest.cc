// The GL layers inside a host that made its own EGL context, current on the
// calling thread with a pbuffer surface, as a host has it when it calls the
// plug-in: the context is named root from what is current, and every perform
// and scope puts it back with its surfaces.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/gl/ZemGlContext.h"
#include "platform/gl/ZemIoSurfacePool.h"
#include "tests/support/GlTestSupport.h"

namespace {

// The host's own context, made through EGL alone.
struct HostContext {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;

  bool make() {
    display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (!eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API)) return false;
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count != 1) return false;
    const EGLint surfaceAttributes[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    return surface != EGL_NO_SURFACE && context != EGL_NO_CONTEXT;
  }

  bool makeCurrent() const { return eglMakeCurrent(display, surface, surface, context); }

  // Whether exactly the host's context and surfaces are current on this thread.
  bool isCurrent() const {
    return eglGetCurrentContext() == context && eglGetCurrentDisplay() == display &&
           eglGetCurrentSurface(EGL_DRAW) == surface && eglGetCurrentSurface(EGL_READ) == surface;
  }
};

HostContext host;

class HostEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(host.make());
    ASSERT_TRUE(host.makeCurrent());
    ZemGlContext_setGlobalRootContext(CGLGetCurrentContext());
  }
};
const testing::Environment *const hostEnvironment = testing::AddGlobalTestEnvironment(new HostEnvironment);

TEST(HostContext, TheHostsCurrentContextIsSeenAsOneRecord) {
  ASSERT_TRUE(host.makeCurrent());
  const CGLContextObj seen = CGLGetCurrentContext();
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(CGLGetCurrentContext(), seen);
  EXPECT_TRUE(ZemCglContext_isCurrent(seen, __func__));
  EXPECT_EQ(CGLSetCurrentContext(seen), kCGLNoError);
  EXPECT_TRUE(host.isCurrent()) << "setting the current context again keeps its surfaces";

  ZemCglContext_destroy(seen);  // not ours: left alone
  EXPECT_TRUE(host.isCurrent());
  EXPECT_EQ(CGLGetCurrentContext(), seen);
  EGLint identifier = 0;
  EXPECT_TRUE(eglQueryContext(host.display, host.context, EGL_CONFIG_ID, &identifier));
}

TEST(HostContext, APerformSharesWithTheHostAndLeavesItCurrentWithItsSurfaces) {
  ASSERT_TRUE(host.makeCurrent());
  const GLuint texture = makeTexture(GL_TEXTURE_2D, 6, 4);
  fillQuadrants(GL_TEXTURE_2D, texture, 6, 4);
  bool ran = false;
  ZemGlContext_perform([&](CGLContextObj context) {
    ran = true;
    EXPECT_NE(eglGetCurrentContext(), host.context);
    EXPECT_EQ(CGLGetCurrentContext(), context);
    EXPECT_EQ(firstPixelOffQuadrants(readTexture(GL_TEXTURE_2D, texture, 6, 4), 6, 4), -1);
    ZemGlContext_perform([&](CGLContextObj inner) { EXPECT_EQ(inner, context); });
  });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(host.isCurrent());
  glDeleteTextures(1, &texture);
}

TEST(HostContext, AScopeOfAnotherContextPutsTheHostsBackWithItsSurfaces) {
  ASSERT_TRUE(host.makeCurrent());
  const CGLContextObj own = ZemCglContext_make(nullptr);
  ASSERT_NE(own, nullptr);
  {
    ZemCglCurrentContext scope(own);
    EXPECT_TRUE(scope.isSet());
    EXPECT_EQ(CGLGetCurrentContext(), own);
  }
  EXPECT_TRUE(host.isCurrent());
  {
    ZemCglCurrentContext none(nullptr);
    EXPECT_EQ(CGLGetCurrentContext(), nullptr);
  }
  EXPECT_TRUE(host.isCurrent());
  ZemCglContext_destroy(own);
  EXPECT_TRUE(host.isCurrent());
}

// What a host's context looks like to the layers when the host destroyed it
// and made another that got its handle: the same EGL context, once let go.
// (Not the root's: the shared context shares the root's group, which lives on.)
TEST(HostContext, AContextLetGoIsSeenAfreshAndWhatWasKeptForItIsDeletedOnIt) {
  HostContext other;
  ASSERT_TRUE(other.make());
  ASSERT_TRUE(other.makeCurrent());
  const CGLContextObj seen = CGLGetCurrentContext();
  GLuint texture = 0;
  IOSurfaceRef kept = ZemIoSurfacePool_use(seen, 7, 7, &texture);
  ASSERT_NE(kept, nullptr);
  const IOSurfaceID identifier = IOSurfaceGetID(kept);
  ZemIoSurfacePool_disuse(kept);
  ZemCglContext_letGo(seen);
  EXPECT_FALSE(glIsTexture(texture)) << "deleted on the host's context, current when it was let go";
  EXPECT_TRUE(other.isCurrent());

  const CGLContextObj again = CGLGetCurrentContext();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, seen);
  EXPECT_NE(ZemCglContext_getShareGroup(again), ZemCglContext_getShareGroup(seen));
  EXPECT_EQ(CGLGetCurrentContext(), again);
  EXPECT_TRUE(ZemCglContext_isCurrent(seen, __func__)) << "the retired record still names the context";
  IOSurfaceRef next = ZemIoSurfacePool_use(again, 7, 7, &texture);
  ASSERT_NE(next, nullptr);
  EXPECT_NE(IOSurfaceGetID(next), identifier);
  ZemIoSurfacePool_disuse(next);
  ZemCglContext_letGo(again);
  ASSERT_TRUE(host.makeCurrent());
  eglDestroyContext(other.display, other.context);
  eglDestroySurface(other.display, other.surface);
}

TEST(HostContext, AThreadWithNothingCurrentIsLeftWithNothing) {
  std::thread worker([] {
    ZemGlContext_perform([](CGLContextObj context) { EXPECT_EQ(CGLGetCurrentContext(), context); });
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    EXPECT_EQ(CGLGetCurrentContext(), nullptr);
  });
  worker.join();
  EXPECT_TRUE(host.isCurrent());
}

}  // namespace

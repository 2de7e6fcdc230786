#pragma once

// The GL state that a host sets before it calls a plug-in and expects back
// afterwards, taken from the current context, for tests that compare it.

#include <algorithm>

#include "platform/gl/ZemGl.h"

struct GlStateSnapshot {
  GLint drawFramebuffer = 0, readFramebuffer = 0, program = 0, activeTexture = 0;
  GLint texture2d = 0, textureRectangle = 0;  // of unit 0
  GLboolean texture2dEnabled = GL_FALSE, rectangleEnabled = GL_FALSE;  // on unit 0
  GLint viewport[4] = {};
  GLfloat clearColour[4] = {}, colour[4] = {};

  static GlStateSnapshot take() {
    GlStateSnapshot s;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFramebuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColour);
    glGetFloatv(GL_CURRENT_COLOR, s.colour);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture2d);
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_ARB, &s.textureRectangle);
    s.texture2dEnabled = glIsEnabled(GL_TEXTURE_2D);
    s.rectangleEnabled = glIsEnabled(GL_TEXTURE_RECTANGLE_ARB);
    glActiveTexture(GLenum(s.activeTexture));
    return s;
  }

  bool operator==(const GlStateSnapshot &o) const {
    return drawFramebuffer == o.drawFramebuffer && readFramebuffer == o.readFramebuffer && program == o.program &&
           activeTexture == o.activeTexture && texture2d == o.texture2d && textureRectangle == o.textureRectangle &&
           texture2dEnabled == o.texture2dEnabled && rectangleEnabled == o.rectangleEnabled &&
           std::equal(viewport, viewport + 4, o.viewport) && std::equal(clearColour, clearColour + 4, o.clearColour) &&
           std::equal(colour, colour + 4, o.colour);
  }
};

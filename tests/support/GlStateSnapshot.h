/*
 * Copies a fixed set of GL state into a plain struct, so that a copy from before a call and one
 * from after it can be compared with ==. take() reads the values and puts the active texture unit
 * back, as some of them can only be asked for through the active unit. A value counts only when it
 * is both read in take() and compared in operator==, so a new field needs both.
 */
#pragma once

// The GL state that a host sets before it calls a plug-in and expects back
// afterwards, taken from the current context, for tests that compare it.

#include <algorithm>
#include <iterator>

#include "platform/gl/ZemGl.h"

struct GlStateSnapshot {
  GLint drawFramebuffer = 0, readFramebuffer = 0, program = 0, activeTexture = 0;
  GLint texture2d = 0, textureRectangle = 0;  // of unit 0
  GLboolean texture2dEnabled = GL_FALSE, rectangleEnabled = GL_FALSE;  // on unit 0
  GLint viewport[4] = {};
  GLfloat clearColour[4] = {}, colour[4] = {}, textureCoordinates[4] = {};  // of unit 0
  // Capabilities that a host may leave on, in the order of kCapabilities.
  static constexpr GLenum kCapabilities[] = {GL_CULL_FACE, GL_BLEND,   GL_SCISSOR_TEST,     GL_LIGHTING,
                                             GL_DEPTH_TEST, GL_FOG,    GL_COLOR_LOGIC_OP,   GL_ALPHA_TEST,
                                             GL_TEXTURE_GEN_S, GL_FRAMEBUFFER_SRGB};
  // enabled[i] belongs to kCapabilities[i]. The size comes from that list, so a capability added
  // there is read and compared with no further change.
  GLboolean enabled[std::size(kCapabilities)] = {};
  GLboolean unit1TextureEnabled = GL_FALSE;
  GLint colourMask[4] = {}, polygonMode[2] = {}, environment = 0;  // environment: of unit 0
  GLint matrixMode = 0, sampler = 0;  // sampler: of unit 0
  GLfloat matrices[3][16] = {};  // modelview, projection, texture (of unit 0)

  static GlStateSnapshot take() {
    GlStateSnapshot s;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFramebuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColour);
    glGetFloatv(GL_CURRENT_COLOR, s.colour);
    // GL_TEXTURE_GEN_S is state of a texture unit, so its entry is for the unit the caller had
    // active, not for unit 0.
    for (size_t i = 0; i < std::size(kCapabilities); ++i) s.enabled[i] = glIsEnabled(kCapabilities[i]);
    glGetIntegerv(GL_COLOR_WRITEMASK, s.colourMask);
    glGetIntegerv(GL_POLYGON_MODE, s.polygonMode);
    glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);
    glGetFloatv(GL_MODELVIEW_MATRIX, s.matrices[0]);
    glGetFloatv(GL_PROJECTION_MATRIX, s.matrices[1]);
    // The queries up to the last glActiveTexture are answered for the active unit, so
    // activeTexture had to be read before this first switch. With unit 2 active on entry, the code
    // goes to unit 1, then 0, then back to 2.
    glActiveTexture(GL_TEXTURE1);
    s.unit1TextureEnabled = glIsEnabled(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, s.textureCoordinates);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &s.environment);
    glGetFloatv(GL_TEXTURE_MATRIX, s.matrices[2]);
    glGetIntegerv(GL_SAMPLER_BINDING, &s.sampler);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture2d);
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_ARB, &s.textureRectangle);
    s.texture2dEnabled = glIsEnabled(GL_TEXTURE_2D);
    s.rectangleEnabled = glIsEnabled(GL_TEXTURE_RECTANGLE_ARB);
    glActiveTexture(GLenum(s.activeTexture));
    return s;
  }

  // Floats are compared exactly: a matrix that was recalculated and is off in its last bit makes
  // the snapshots differ. 48 is three matrices of 16 floats, compared as one run.
  bool operator==(const GlStateSnapshot &o) const {
    return drawFramebuffer == o.drawFramebuffer && readFramebuffer == o.readFramebuffer && program == o.program &&
           activeTexture == o.activeTexture && texture2d == o.texture2d && textureRectangle == o.textureRectangle &&
           texture2dEnabled == o.texture2dEnabled && rectangleEnabled == o.rectangleEnabled &&
           std::equal(viewport, viewport + 4, o.viewport) && std::equal(clearColour, clearColour + 4, o.clearColour) &&
           std::equal(colour, colour + 4, o.colour) &&
           std::equal(textureCoordinates, textureCoordinates + 4, o.textureCoordinates) &&
           std::equal(enabled, enabled + std::size(enabled), o.enabled) &&
           unit1TextureEnabled == o.unit1TextureEnabled && std::equal(colourMask, colourMask + 4, o.colourMask) &&
           std::equal(polygonMode, polygonMode + 2, o.polygonMode) && environment == o.environment &&
           matrixMode == o.matrixMode && sampler == o.sampler && std::equal(&matrices[0][0], &matrices[0][0] + 48, &o.matrices[0][0]);
  }
};

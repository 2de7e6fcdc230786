#pragma once

// Draws a full-viewport quad with the current program into a float texture and
// reads it back: for tests of GLSL code without the image renderer. Call on the
// current context (inside a perform block), with the program current.

#include <vector>

#include "platform/gl/ZemGl.h"

struct Rgba {
  float r, g, b, a;
};

// Vertices of a triangle strip over the viewport: positions (x, y, 0, 1) in
// attribute 0 ("position", which the program pool binds there) and texture
// coordinates (0 to 1, 0, 0) in textureCoordinate when the program has it.
inline std::vector<Rgba> drawQuad(GLuint program, int width, int height) {
  static const float positions[] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1};
  static const float coordinates[] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0};
  GLuint texture = 0, framebuffer = 0, vertexArray = 0, buffers[2] = {0, 0};
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F_ARB, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);

  glGenVertexArrays(1, &vertexArray);
  glBindVertexArray(vertexArray);
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, sizeof(positions), positions, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
  const GLint coordinate = glGetAttribLocation(program, "textureCoordinate");
  if (coordinate >= 0) {
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, sizeof(coordinates), coordinates, GL_STATIC_DRAW);
    glEnableVertexAttribArray(GLuint(coordinate));
    glVertexAttribPointer(GLuint(coordinate), 4, GL_FLOAT, GL_FALSE, 0, nullptr);
  }
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  std::vector<Rgba> pixels(size_t(width) * size_t(height));
  glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteBuffers(2, buffers);
  glDeleteVertexArrays(1, &vertexArray);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  return pixels;
}

/*
 * Checks the text for a GL constant: a known value gives its name, and another gives upper-case
 * hexadecimal with at least four digits.
 */
#include "platform/gl/ZemGlConstantNames.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace {

// The returned string is heap memory that the caller must free, so it is copied first and the
// tests can compare without leaking.
std::string nameOf(unsigned int constant) {
  char *name = ZemGl_stringForConstant(constant);
  std::string copy = name;
  free(name);
  return copy;
}

TEST(GlConstantNames, KnownValuesHaveTheirNameAndOthersTheirHexadecimalValue) {
  const struct {
    unsigned int constant;
    const char *expected;
  } cases[] = {
      {0x1908, "GL_RGBA"},
      {0x80E1, "GL_BGRA"},
      {0x85B9, "GL_YCBCR_422_APPLE"},
      {0x881A, "GL_RGBA16F_ARB"},  // also GL_RGBA16F: one name per value
      {0x84F5, "GL_TEXTURE_RECTANGLE_ARB"},
      {0x0502, "GL_INVALID_OPERATION"},
      {0x812D, "GL_CLAMP_TO_BORDER"},
      {0x1234, "0x1234"},
      {0x0012, "0x0012"},  // padded to four digits
      {0xABCDE, "0xABCDE"},
      {0xFFFFFFFF, "0xFFFFFFFF"},
  };
  for (const auto &c : cases) EXPECT_EQ(nameOf(c.constant), c.expected) << std::hex << c.constant;
}

}  // namespace

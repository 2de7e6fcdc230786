/*
 * Checks submeshes in three states: bare counts with no arrays behind them, arrays on the heap,
 * and vertex data held in an OpenGL buffer. Tables of rows pin names, drawing modes, counts and
 * log messages, with methods outside the enumeration among them. The download test fills a pooled
 * buffer, wraps it in submeshes, copies the data back to the heap and releases the buffer last.
 * Heap arrays that come with a submesh are freed by the test itself.
 */
#include "type/ZemSubmesh.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/gl/ZemGlBufferPool.h"
#include "platform/gl/ZemGlContext.h"
#include "tests/support/FreedText.h"
#include "tests/support/LogCapture.h"

namespace {

// Builds a submesh that has counts but no arrays, which is enough for the counting, mode and
// summary functions and leaves nothing to free. The method is a plain integer so that rows can
// pass values outside the enumeration, such as 6 or 9.
ZemSubmesh counted(uint32_t method, uint32_t vertexCount, uint32_t elementCount) {
  return ZemSubmesh_makeFromBuffers(vertexCount, nullptr, nullptr, nullptr, nullptr, nullptr, elementCount, nullptr,
                                    ZemMesh_ElementAssemblyMethod(method));
}

// Attributes that are absent are null, and free ignores null, so this works for partly filled
// submeshes too. The pointers are not cleared, so the submesh must not be read or freed again
// afterwards. OpenGL buffers are left alone.
void freeArrays(ZemSubmesh &submesh) {
  for (void *array : {static_cast<void *>(submesh.positions), static_cast<void *>(submesh.normals),
                      static_cast<void *>(submesh.tangents), static_cast<void *>(submesh.bitangents),
                      static_cast<void *>(submesh.textureCoordinates), static_cast<void *>(submesh.elements)})
    free(array);
}

std::string summaryOf(const ZemSubmesh &submesh) { return freedText(ZemSubmesh_getSummary(submesh)); }

TEST(Submesh, NamesItsMethods) {
  struct Case {
    uint32_t method;
    const char *text;
    GLenum mode;
  };
  // The last two rows lie outside the enumeration: such a method has no name, but still draws as
  // plain triangles.
  const Case cases[] = {{0, "individualTriangles", GL_TRIANGLES}, {1, "triangleStrip", GL_TRIANGLE_STRIP},
                        {2, "triangleFan", GL_TRIANGLE_FAN},       {3, "individualLines", GL_LINES},
                        {4, "lineStrip", GL_LINE_STRIP},           {5, "points", GL_POINTS},
                        {6, nullptr, GL_TRIANGLES},                {0xFFFFFFFFu, nullptr, GL_TRIANGLES}};
  for (const Case &c : cases) {
    const auto method = ZemMesh_ElementAssemblyMethod(c.method);
    EXPECT_EQ(ZemSubmesh_getGlMode(counted(c.method, 3, 0)), c.mode) << c.method;
    if (c.text) {
      EXPECT_STREQ(ZemMesh_cStringForElementAssemblyMethod(method), c.text);
      EXPECT_EQ(ZemMesh_elementAssemblyMethodFromCString(c.text), method);
    } else {
      EXPECT_EQ(ZemMesh_cStringForElementAssemblyMethod(method), nullptr);
    }
  }
  // Names match with their case, so a capital P is already an unknown name. Unknown and null names
  // fall back to individual triangles rather than reporting failure.
  EXPECT_EQ(ZemMesh_elementAssemblyMethodFromCString("Points"), ZemMesh_IndividualTriangles);
  EXPECT_EQ(ZemMesh_elementAssemblyMethodFromCString(nullptr), ZemMesh_IndividualTriangles);
}

TEST(Submesh, CountsByMethod) {
  struct Case {
    uint32_t method, vertices, elements;
    uint64_t primitives;
    uint32_t splitVertices;
    uint64_t complete;
    const char *warning;  // null: nothing logged
  };
  // A nonzero element count takes the place of the vertex count: five strip elements give 5 - 2 =
  // 3 triangles, or 9 vertices once split apart, and the nine vertices play no part. Seven
  // elements of individual triangles give 2 triangles and 6 complete elements, while the split
  // vertex count stays at 7, not rounded. A line strip over four vertices gives 3 lines and 6
  // split vertices. With too few elements for one primitive, all three counts are 0.
  const Case cases[] = {
      {1, 9, 5, 3, 9, 5, nullptr},
      {0, 9, 7, 2, 7, 6,
       "Warning: ZemMesh_IndividualTriangles requires elementCount % 3 == 0, but this mesh has 7.  Rounding down."},
      {0, 6, 0, 2, 6, 6, nullptr},  // no elements: the vertex count
      {2, 2, 0, 0, 0, 0, "Warning: ZemMesh_TriangleFan requires elementCount >= 3, but this mesh only has 2."},
      {1, 1, 0, 0, 0, 0, "Warning: ZemMesh_TriangleStrip requires elementCount >= 3, but this mesh only has 1."},
      {3, 4, 5, 2, 5, 4,
       "Warning: ZemMesh_IndividualLines requires elementCount % 2 == 0, but this mesh has 5.  Rounding down."},
      {4, 4, 1, 0, 0, 0, "Warning: ZemMesh_LineStrip requires elementCount >= 2, but this mesh only has 1."},
      {4, 4, 0, 3, 6, 4, nullptr},
      {5, 4, 0, 4, 4, 4, nullptr},
      {5, 0, 0, 0, 0, 0, nullptr},
      {9, 4, 6, 0, 0, 0, "Error: Unknown submesh element assembly method: 9"},
  };
  for (const Case &c : cases) {
    const ZemSubmesh submesh = counted(c.method, c.vertices, c.elements);
    // Set up after the submesh is made and anew for each row, so that the three calls below are
    // what it sees.
    LogCapture log;
    EXPECT_EQ(ZemSubmesh_getSplitPrimitiveCount(submesh), c.primitives) << c.method << " " << c.elements;
    EXPECT_EQ(ZemSubmesh_getSplitVertexCount(submesh), c.splitVertices) << c.method << " " << c.elements;
    EXPECT_EQ(ZemSubmesh_getCompleteElementCount(submesh), c.complete) << c.method << " " << c.elements;
    if (c.warning) {
      // Exactly one line for the three calls together: the counting functions must not each repeat
      // the warning.
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_TRUE(log.contains(c.warning)) << log.lines()[0];
    } else {
      EXPECT_TRUE(log.lines().empty());
    }
  }
}

TEST(Submesh, IsMadeWithItsArraysAndDefaults) {
  ZemSubmesh submesh = ZemSubmesh_make(4, 6);
  EXPECT_NE(submesh.positions, nullptr);
  EXPECT_NE(submesh.textureCoordinates, nullptr);
  EXPECT_NE(submesh.elements, nullptr);
  EXPECT_EQ(submesh.elementAssemblyMethod, ZemMesh_IndividualTriangles);
  EXPECT_EQ(submesh.faceCullingMode, GLenum(GL_BACK));
  EXPECT_EQ(submesh.primitiveSize, 0.0);
  EXPECT_EQ(submesh.glUpload.combinedBuffer, 0u);
  // Separate arrays hold one attribute each, so the stride is a single point of four floats, 16
  // bytes, although all the attributes are present.
  EXPECT_EQ(ZemSubmesh_getStride(submesh), 16u);
  freeArrays(submesh);
}

TEST(Submesh, DownloadsWhatItsCombinedBufferHolds) {
  // Three vertices of position, normal and texture coordinate: 12 floats each.
  float data[36];
  // Each float holds its own index, so an expected value below shows directly which place in the
  // buffer was read.
  for (int i = 0; i < 36; ++i) data[i] = float(i);
  GLuint buffer = 0;
  ZemGlContext_perform([&](CGLContextObj context) {
    buffer = ZemGlPool_use(context, ZemGlPool_ArrayBuffer, sizeof(data));
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(data), data);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  });
  ASSERT_NE(buffer, 0u);
  ZemGlPool_retain(buffer);
  // Normals start at byte 16 and texture coordinates at byte 32 of a vertex. The zero offsets
  // given for tangents and bitangents mean that these are absent, so the stride comes to 3 times
  // 16 = 48 bytes.
  ZemSubmesh submesh = ZemSubmesh_makeGl(3, buffer, sizeof(data), 0, 16, 0, 0, 32, 0, 0, 0, ZemMesh_Points);
  EXPECT_EQ(ZemSubmesh_getStride(submesh), 48u);
  ZemSubmesh_download(&submesh);
  ASSERT_NE(submesh.positions, nullptr);
  ASSERT_NE(submesh.normals, nullptr);
  ASSERT_NE(submesh.textureCoordinates, nullptr);
  EXPECT_EQ(submesh.tangents, nullptr);
  EXPECT_EQ(submesh.bitangents, nullptr);
  // A vertex spans 12 floats, so vertex 2 starts at float 24. The normal of vertex 1 starts at 12
  // + 4, which puts its y at 17, and the last texture coordinate ends at 24 + 8 + 3 = 35.
  EXPECT_EQ(submesh.positions[2].x, 24.0f);
  EXPECT_EQ(submesh.normals[1].y, 17.0f);
  EXPECT_EQ(submesh.textureCoordinates[2].w, 35.0f);
  freeArrays(submesh);

  // A buffer shorter than its vertex count says: the missing entries are zero.
  ZemSubmesh short_ = ZemSubmesh_makeGl(4, buffer, sizeof(data), 48, 0, 0, 0, 0, 0, 0, 0, ZemMesh_Points);
  ZemSubmeshMesh_download(&short_);
  ASSERT_NE(short_.positions, nullptr);
  // With 48 bytes from one vertex to the next, position 2 starts at byte 96, which is float 24.
  // Position 3 would start at byte 144, where the buffer ends.
  EXPECT_EQ(short_.positions[2].x, 24.0f);
  EXPECT_EQ(short_.positions[3].x, 0.0f);
  freeArrays(short_);
  // Both submeshes above read this buffer, so it is released only after the second download, with
  // the same type and size it was requested with.
  ZemGlPool_release(ZemGlPool_ArrayBuffer, sizeof(data), buffer);

  ZemSubmesh cpuOnly = ZemSubmesh_make(2, 0);
  ZemPoint4d *positions = cpuOnly.positions;
  // Without a combined buffer there is nothing to download, and the existing array must stay in
  // place: a replaced pointer would leak it.
  ZemSubmesh_download(&cpuOnly);
  EXPECT_EQ(cpuOnly.positions, positions);
  freeArrays(cpuOnly);
}

TEST(Submesh, SummarisesItsCountsAndAttributes) {
  ZemSubmesh submesh = ZemSubmesh_make(4, 6);
  submesh.positions[0] = ZemPoint4d_make(1, 2, 3, 1);
  // The point's own summary is asked for at run time, so this test does not depend on how points
  // are formatted.
  char *first = ZemPoint4d_getSummary(submesh.positions[0]);
  EXPECT_EQ(summaryOf(submesh), "<div>4 vertices, 2 triangles</div><div>with first position (" + std::string(first) +
                                    ")</div><div>✓ positions</div><div>✓ normals</div><div>✓ tangents</div><div>✓ "
                                    "bitangents</div><div>✓ texture coordinates</div>");
  free(first);
  freeArrays(submesh);

  EXPECT_EQ(summaryOf(counted(0, 0, 0)), "0 vertices");
  const ZemSubmesh point = counted(5, 1, 0);
  EXPECT_EQ(summaryOf(point),
            "<div>1 vertex, 1 point</div><div>◻ positions</div><div>◻ normals</div><div>◻ tangents</div><div>◻ "
            "bitangents</div><div>◻ texture coordinates</div>");
  // The ticks come from the buffer and its offsets here, since the heap arrays are null. The
  // number 9 stands in for a buffer that the test never creates. Five vertices in a fan make 5 - 2
  // = 3 triangles.
  const ZemSubmesh gpu = ZemSubmesh_makeGl(5, 9, 160, 0, 0, 16, 0, 0, 0, 0, 0, ZemMesh_TriangleFan);
  EXPECT_EQ(summaryOf(gpu),
            "<div>5 vertices in a fan of 3 triangles</div><div>✓ positions</div><div>◻ normals</div><div>✓ "
            "tangents</div><div>◻ bitangents</div><div>◻ texture coordinates</div>");
  EXPECT_EQ(summaryOf(counted(4, 3, 0)).substr(0, 37), "<div>3 vertices in a strip of 2 lines");
  EXPECT_EQ(summaryOf(counted(8, 3, 0)).substr(0, 58), "<div>3 vertices (unknown element assembly method)0 s</div>");
}

}  // namespace

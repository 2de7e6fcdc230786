// The mesh: the shared meshes' geometry and bounds, point meshes, uploads and
// copies against the buffer pool, the JSON and string forms and the summary.

#include "type/ZemMesh.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/gl/ZemGlBufferPool.h"
#include "platform/gl/ZemGlContext.h"
#include "platform/heap/ZemHeap.h"
#include "tests/support/FreedText.h"
#include "tests/support/HeldValue.h"
#include "tests/support/LogCapture.h"
#include "type/list/ZemList.h"

namespace {

using HeldMesh = Held<_ZemMesh>;

HeldMesh holdMesh(ZemMesh mesh) { return holdValue(mesh); }

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Compares boxes as center and full size, not as corners. The float comparison allows a few
// rounding steps.
void expectBox(ZemBox box, ZemPoint3d center, ZemPoint3d size) {
  EXPECT_FLOAT_EQ(box.center.x, center.x);
  EXPECT_FLOAT_EQ(box.center.y, center.y);
  EXPECT_FLOAT_EQ(box.center.z, center.z);
  EXPECT_FLOAT_EQ(box.size.x, size.x);
  EXPECT_FLOAT_EQ(box.size.y, size.y);
  EXPECT_FLOAT_EQ(box.size.z, size.z);
}

// A mesh of count 2D points (i, 2i) as individual lines.
HeldMesh lineMesh(int count) {
  // Point 2 is (2, 4), for example, so a count of n spans n - 1 in x and 2(n - 1) in y. The tests
  // derive their expected boxes from this.
  ZemList_ZemPoint2d points = ZemListCreate_ZemPoint2d();
  for (int i = 0; i < count; ++i) ZemListAppendValue_ZemPoint2d(points, ZemPoint2d_make(float(i), float(2 * i)));
  HeldMesh mesh = holdMesh(ZemMesh_make_ZemPoint2d(points, ZemMesh_IndividualLines, 3.5));
  // The list is given up only after the maker has read it; the tests then use the mesh without it.
  ZemRetain(points);
  ZemRelease(points);
  return mesh;
}

// The buffer the pool hands out next for (type, size); it goes straight back.
GLuint nextPoolBuffer(int type, size_t size) {
  GLuint buffer = 0;
  ZemGlContext_perform([&](CGLContextObj context) { buffer = ZemGlPool_use(context, type, size); });
  // Retaining and then releasing under the same type and size puts the buffer back where it came
  // from, so looking does not use it up.
  ZemGlPool_retain(buffer);
  ZemGlPool_release(type, size, buffer);
  return buffer;
}

TEST(Mesh, SharedMeshesAreMadeOnceAndNeverDestroyed) {
  for (ZemMesh (*make)() : {ZemMesh_makeQuad, ZemMesh_makeQuadWithoutNormals, ZemMesh_makeEquilateralTriangle,
                            ZemMesh_makeCube}) {
    ZemMesh mesh = make();
    ASSERT_TRUE(mesh);
    // The same pointer on a second call means that the mesh was reused, not rebuilt.
    EXPECT_EQ(make(), mesh);
    // The maker's own reference, given back: the mesh stays.
    ZemMesh_release(mesh);
    // These reads follow the release, so they also confirm that the mesh is still alive.
    EXPECT_EQ(mesh->submeshCount, 1u);
    EXPECT_NE(mesh->submeshes[0].glUpload.combinedBuffer, 0u);
    EXPECT_TRUE(ZemMesh_isPopulated(mesh));
  }
}

TEST(Mesh, SharedMeshesHaveTheirGeometry) {
  // A reference into the mesh is fine here because shared meshes are not destroyed.
  const ZemSubmesh &quad = ZemMesh_makeQuad()->submeshes[0];
  ASSERT_EQ(quad.vertexCount, 4u);
  ASSERT_EQ(quad.elementCount, 6u);
  EXPECT_EQ(quad.positions[3].x, 0.5f);
  EXPECT_EQ(quad.textureCoordinates[2].y, 1.0f);
  EXPECT_EQ(quad.normals[1].z, 1.0f);
  // Two triangles, 2-0-1 and 1-3-2, that share the edge between vertices 1 and 2.
  const uint32_t quadElements[] = {2, 0, 1, 1, 3, 2};
  for (int e = 0; e < 6; ++e) EXPECT_EQ(quad.elements[e], quadElements[e]);
  // Five 16-byte slots a vertex: position, normal, tangent, bitangent, texture coordinate.
  EXPECT_EQ(quad.glUpload.combinedBufferSize, 4u * 80);
  // The fifth slot begins after four of 16 bytes.
  EXPECT_EQ(quad.glUpload.textureCoordinateOffset, 64u);
  // Six elements of 4 bytes each.
  EXPECT_EQ(quad.glUpload.elementBufferSize, 24u);

  const ZemSubmesh &bare = ZemMesh_makeQuadWithoutNormals()->submeshes[0];
  EXPECT_FALSE(bare.normals || bare.tangents || bare.bitangents);
  // Absent attributes take no room: the texture coordinate directly follows the 16-byte position,
  // and the stride is two slots, 32 bytes.
  EXPECT_EQ(bare.glUpload.textureCoordinateOffset, 16u);
  EXPECT_EQ(ZemSubmesh_getStride(bare), 32u);

  const ZemSubmesh &triangle = ZemMesh_makeEquilateralTriangle()->submeshes[0];
  EXPECT_EQ(triangle.elementAssemblyMethod, ZemMesh_TriangleStrip);
  // The tolerance is tighter than the value, so an exact 0 would fail: the tiny rounding remainder
  // is part of the expected geometry.
  EXPECT_NEAR(triangle.positions[0].x, -2.5e-8, 1e-8);
  EXPECT_FLOAT_EQ(triangle.positions[0].y, 0.5773503f);
  EXPECT_FLOAT_EQ(triangle.positions[1].x, -0.5f);
  EXPECT_FLOAT_EQ(triangle.positions[1].y, -0.2886751f);
  // Compared exactly because a float comparison with rounding slack would also accept 0.5.
  EXPECT_EQ(triangle.positions[2].x, 0.49999994f);
  EXPECT_FLOAT_EQ(triangle.positions[2].y, -0.2886752f);

  const ZemSubmesh &cube = ZemMesh_makeCube()->submeshes[0];
  // Six faces with four vertices of their own, so that each face can have its own normal, and two
  // triangles a face give 36 elements.
  ASSERT_EQ(cube.vertexCount, 24u);
  ASSERT_EQ(cube.elementCount, 36u);
  // Face 3 faces -x, its second vertex at (-0.5, -0.5, 0.5); its last triangle ends on 4f + 2.
  EXPECT_EQ(cube.normals[13].x, -1.0f);
  EXPECT_EQ(cube.positions[13].z, 0.5f);
  EXPECT_EQ(cube.elements[3 * 6 + 5], 14u);
}

TEST(Mesh, BoundsOfTheQuadAndTheCube) {
  expectBox(ZemMesh_bounds(ZemMesh_makeQuad(), kIdentity), {0, 0, 0}, {1, 1, 0});
  expectBox(ZemMesh_bounds(ZemMesh_makeCube(), kIdentity), {0, 0, 0}, {1, 1, 1});
  // Scaled by 2 and moved by (1, 2, 3).
  const float moved[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  // The translation sits in elements 12 to 14 of the matrix. The cube reaches from -0.5 to 0.5, so
  // doubling gives size 2 around the moved center.
  expectBox(ZemMesh_bounds(ZemMesh_makeCube(), moved), {1, 2, 3}, {2, 2, 2});
}

TEST(Mesh, BoundsOfNothingAreTheZeroBox) {
  expectBox(ZemMesh_bounds(nullptr, kIdentity), {0, 0, 0}, {0, 0, 0});
  // Three submeshes without vertices: having submeshes does not make a mesh populated.
  HeldMesh empty = holdMesh(ZemMesh_make(3));
  expectBox(ZemMesh_bounds(empty.get(), kIdentity), {0, 0, 0}, {0, 0, 0});
  EXPECT_FALSE(ZemMesh_isPopulated(empty.get()));
  EXPECT_FALSE(ZemMesh_isPopulated(nullptr));
  // With no submeshes at all, no mesh is made.
  EXPECT_FALSE(ZemMesh_make(0));
}

TEST(Mesh, BoundsSkipVerticesWithoutPositions) {
  HeldMesh mesh = holdMesh(ZemMesh_make(2));
  // Vertices, but no positions on the CPU or the GPU.
  mesh->submeshes[0].vertexCount = 5;
  // Only this submesh may count: x runs from 1 to 3 and y from 1 to 2, which gives center (2, 1.5,
  // 1). Treating the other's missing positions as the origin would pull the center towards zero.
  mesh->submeshes[1] = ZemSubmesh_make(2, 0);
  mesh->submeshes[1].positions[0] = {1, 1, 1, 1};
  mesh->submeshes[1].positions[1] = {3, 2, 1, 1};
  expectBox(ZemMesh_bounds(mesh.get(), kIdentity), {2, 1.5f, 1}, {2, 1, 0});
}

TEST(Mesh, PointMeshesRunThroughTheirPoints) {
  HeldMesh mesh = lineMesh(3);
  ASSERT_TRUE(mesh);
  const ZemSubmesh &submesh = mesh->submeshes[0];
  EXPECT_EQ(submesh.vertexCount, 3u);
  EXPECT_EQ(submesh.elementAssemblyMethod, ZemMesh_IndividualLines);
  EXPECT_EQ(submesh.primitiveSize, 3.5);
  EXPECT_EQ(submesh.positions[2].y, 4.0f);
  EXPECT_EQ(submesh.positions[2].w, 1.0f);
  // Elements simply number the points in order.
  EXPECT_EQ(submesh.elements[2], 2u);
  EXPECT_FALSE(submesh.normals);
  // Positions alone at 16 bytes for 3 points make 48; the elements take 3 * 4 = 12.
  EXPECT_EQ(submesh.glUpload.combinedBufferSize, 48u);
  EXPECT_EQ(submesh.glUpload.elementBufferSize, 12u);

  ZemList_ZemPoint3d points = ZemListCreate_ZemPoint3d();
  ZemListAppendValue_ZemPoint3d(points, ZemPoint3d_make(1, 2, 3));
  HeldMesh solid = holdMesh(ZemMesh_make_ZemPoint3d(points, ZemMesh_Points, 1));
  ZemRetain(points);
  ZemRelease(points);
  EXPECT_EQ(solid->submeshes[0].positions[0].z, 3.0f);

  // An empty list still gives a mesh with one submesh, but that mesh is not populated.
  HeldMesh none = lineMesh(0);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->submeshCount, 1u);
  EXPECT_EQ(none->submeshes[0].vertexCount, 0u);
  EXPECT_FALSE(ZemMesh_isPopulated(none.get()));
}

TEST(Mesh, CopiesShareBuffersThatAllComeBackToThePool) {
  // 7 points: buffers of 112 and 28 bytes, sizes no other mesh here has.
  HeldMesh mesh = lineMesh(7);
  // The names are noted now because the mesh is gone by the time the pool is asked for them.
  const GLuint combined = mesh->submeshes[0].glUpload.combinedBuffer;
  const GLuint elements = mesh->submeshes[0].glUpload.elementBuffer;
  ASSERT_NE(combined, 0u);
  HeldMesh copy = holdMesh(ZemMesh_copy(mesh.get()));
  HeldMesh shallow = holdMesh(ZemMesh_copyShallow(mesh.get()));
  ASSERT_TRUE(copy && shallow);
  EXPECT_EQ(copy->submeshes[0].glUpload.combinedBuffer, combined);
  // A full copy has CPU arrays of its own but shares the GPU buffers; a shallow copy shares the
  // buffers and keeps just the counts.
  EXPECT_NE(copy->submeshes[0].positions, mesh->submeshes[0].positions);
  EXPECT_EQ(copy->submeshes[0].positions[6].y, 12.0f);
  EXPECT_FALSE(shallow->submeshes[0].positions || shallow->submeshes[0].elements);
  EXPECT_EQ(shallow->submeshes[0].vertexCount, 7u);

  LogCapture log;
  mesh.reset();
  copy.reset();
  // The shallow copy still holds them: the pool hands out others.
  EXPECT_NE(nextPoolBuffer(ZemGlPool_ArrayBuffer, 112), combined);
  // Its positions come back from the GPU.
  expectBox(ZemMesh_bounds(shallow.get(), kIdentity), {3, 6, 0}, {6, 12, 0});
  // Drops the last of the three references, so both buffers must now be available from the pool.
  shallow.reset();
  EXPECT_EQ(nextPoolBuffer(ZemGlPool_ArrayBuffer, 112), combined);
  EXPECT_EQ(nextPoolBuffer(ZemGlPool_ElementArrayBuffer, 28), elements);
  EXPECT_TRUE(log.lines().empty());
}

TEST(Mesh, ACopyOfTheQuadLeavesItsBuffersInUse) {
  ZemMesh quad = ZemMesh_makeQuad();
  ZemMesh copy = ZemMesh_copy(quad);
  ZemMesh_retain(copy);
  ZemMesh_release(copy);
  const GLuint combined = quad->submeshes[0].glUpload.combinedBuffer;
  // If the copy had released buffers it never retained, the pool would hand out the quad's own
  // buffer here and another mesh could overwrite it.
  EXPECT_NE(nextPoolBuffer(ZemGlPool_ArrayBuffer, quad->submeshes[0].glUpload.combinedBufferSize), combined);
  // A shallow copy has no CPU positions, so these bounds are read from the GPU and confirm that
  // the buffer's contents are intact.
  expectBox(ZemMesh_bounds(holdMesh(ZemMesh_copyShallow(quad)).get(), kIdentity), {0, 0, 0}, {1, 1, 0});
}

TEST(Mesh, UploadingAgainGivesTheEarlierBuffersBack) {
  // 9 points: buffers of 144 and 36 bytes.
  HeldMesh mesh = lineMesh(9);
  const GLuint first = mesh->submeshes[0].glUpload.combinedBuffer;
  // Moves the last point from (8, 16) to (100, 16), so the new x range of 0 to 100 has its center
  // at 50. The change reaches the GPU with the upload below.
  mesh->submeshes[0].positions[8].x = 100;
  LogCapture log;
  ZemMesh_upload(mesh.get());
  const GLuint second = mesh->submeshes[0].glUpload.combinedBuffer;
  ASSERT_NE(second, 0u);
  // The first buffer went back to the pool, which handed it out again.
  EXPECT_EQ(second, first);
  // Read back from the GPU: the new positions.
  free(mesh->submeshes[0].positions);
  // Cleared because the array was just freed: the bounds must fall back to the GPU, and the mesh
  // must not free it again.
  mesh->submeshes[0].positions = nullptr;
  expectBox(ZemMesh_bounds(mesh.get(), kIdentity), {50, 8, 0}, {100, 16, 0});
  EXPECT_TRUE(log.lines().empty());
}

TEST(Mesh, RefusesBuffersBeyondFourGigabytes) {
  // 300000000 vertices of 16 bytes need 4800000000 bytes, more than 32 bits can count. Just one
  // position is allocated, so reading the vertices would run past it.
  HeldMesh mesh = holdMesh(ZemMesh_make(1));
  // The upload refuses before it reads any vertex.
  mesh->submeshes[0] = ZemSubmesh_makeFromBuffers(300000000, static_cast<ZemPoint4d *>(calloc(1, 16)), nullptr,
                                                  nullptr, nullptr, nullptr, 0, nullptr, ZemMesh_Points);
  LogCapture log;
  ZemMesh_upload(mesh.get());
  EXPECT_EQ(mesh->submeshes[0].glUpload.combinedBuffer, 0u);
  EXPECT_TRUE(log.contains("too large"));
}

TEST(Mesh, JsonNamesOnlyLiveMeshes) {
  HeldMesh mesh = lineMesh(2);
  const std::string text = freedText(ZemMesh_getString(mesh.get()));
  EXPECT_EQ(text, "{\"pointer\":" + std::to_string(intptr_t(mesh.get())) + "}");
  EXPECT_EQ(freedText(ZemMesh_getInterprocessString(mesh.get())), text);
  // The text carries the address, so parsing returns the very same mesh and not a copy.
  EXPECT_EQ(ZemMesh_makeFromString(text.c_str()), mesh.get());
  ZemMesh quad = ZemMesh_makeQuad();
  EXPECT_EQ(ZemMesh_makeFromString(freedText(ZemMesh_getString(quad)).c_str()), quad);

  EXPECT_EQ(freedText(ZemMesh_getString(nullptr)), "null");
  EXPECT_FALSE(ZemMesh_getJson(nullptr));
  // A real address that is no mesh: the lookup must tell it apart from a live one.
  int local = 0;
  for (const std::string &other :
       {std::string("{\"pointer\":") + std::to_string(intptr_t(&local)) + "}", std::string("{\"pointer\":0}"),
        std::string("{\"pointer\":12345}"), std::string("{\"mesh\":1}"), std::string("[1]"), std::string("null"),
        std::string("not json")})
    EXPECT_FALSE(ZemMesh_makeFromString(other.c_str())) << other;
  mesh.reset();
  // The same text stops working once its mesh is destroyed, so an old address is not turned back
  // into a pointer.
  EXPECT_FALSE(ZemMesh_makeFromString(text.c_str()));
}

TEST(Mesh, SummaryListsTwentySubmeshesAtMost) {
  EXPECT_EQ(freedText(ZemMesh_getSummary(nullptr)), "(empty mesh)");
  // 20 is the last count without an ellipsis; 25 lists twenty entries and then the dots.
  for (uint32_t count : {1u, 20u, 25u}) {
    HeldMesh mesh = holdMesh(ZemMesh_make(count));
    const std::string summary = freedText(ZemMesh_getSummary(mesh.get()));
    std::string expected = "Mesh containing: <ul>";
    for (uint32_t i = 0; i < count && i < 20; ++i) expected += "<li>0 vertices</li>";
    expected += count > 20 ? "<li>...</li></ul>" : "</ul>";
    EXPECT_EQ(summary, expected) << count;
  }
}

}  // namespace

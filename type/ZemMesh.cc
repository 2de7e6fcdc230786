/*
 * Builds meshes from ready shapes, point lists or other meshes, and carries their vertex data from
 * separate CPU arrays into interleaved GL buffers drawn from a pool. A mesh starts as a zeroed
 * record, is entered in the heap registry, receives its submesh and is then uploaded on the GL
 * context. Copies share the GL buffers by taking further pool references, while CPU arrays belong
 * to one mesh alone. The ready shapes pass through a once-guard and are published in atomics,
 * which the JSON reader consults when it turns an address back into a mesh.
 */
#include "type/ZemMesh.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>

#include "platform/app/ZemLog.h"
#include "platform/dispatch/dispatch.h"
#include "platform/gl/ZemGlBufferPool.h"
#include "platform/gl/ZemGlContext.h"
#include "platform/heap/ZemHeap.h"
#include "type/ZemText.h"
#include "type/ZemTransform.h"
#include "type/ZemValueType.h"
#include "type/list/ZemList.h"

ZEM_MODULE_DETAILS(ZemMesh,
                   "{ \"title\" : \"Mesh\", "
                   "\"description\" : \"A 3D shape represented by a set of vertices with associated normals and "
                   "other per-vertex data.\", "
                   "\"keywords\" : [ \"mesh\", \"vertex\" ], \"version\" : \"1.0.0\", "
                   "\"dependencies\" : [ \"ZemPoint2d\", \"ZemPoint3d\", \"ZemPoint4d\", \"ZemList_ZemPoint2d\", "
                   "\"ZemList_ZemPoint3d\", \"ZemText\", \"ZemTransform\", \"ZemGlContext\", \"ZemGlPool\" ] }");

namespace {

constexpr size_t kSlot = sizeof(ZemPoint4d);  // 16 bytes: one attribute of one vertex

// The shared meshes, published once made (read without their once-guards by
// the JSON reader, which must not make them).
std::atomic<ZemMesh> sharedQuadWithNormals{nullptr};
std::atomic<ZemMesh> sharedQuadWithoutNormals{nullptr};
std::atomic<ZemMesh> sharedEquilateralTriangle{nullptr};
std::atomic<ZemMesh> sharedCube{nullptr};

// Compares addresses only and never reads through the pointer, so any number from outside may be
// asked about. The null test matters: the slot of a shape not made yet holds null and would
// otherwise match a null pointer.
bool isSharedMesh(const void *pointer) {
  for (const std::atomic<ZemMesh> *shared :
       {&sharedQuadWithNormals, &sharedQuadWithoutNormals, &sharedEquilateralTriangle, &sharedCube})
    if (pointer && shared->load() == pointer) return true;
  return false;
}

// The arrays of a submesh's vertex attributes, in the order of their slots
// after the position, with the offsets that say where each lies.
struct Attribute {
  // The array is named by member pointer, but offset points straight into the glUpload of one
  // particular submesh, so a list of these serves only the submesh it was built for.
  ZemPoint4d *ZemSubmesh::*array;
  uint64_t *offset;
};

// Setting the pointers to null makes a second call harmless. The counts stay as they were, so a
// caller that keeps the submesh in use must clear them itself, as hasEveryArray does.
void freeArrays(ZemSubmesh &submesh) {
  for (ZemPoint4d **array : {&submesh.positions, &submesh.normals, &submesh.tangents, &submesh.bitangents,
                             &submesh.textureCoordinates}) {
    free(*array);
    *array = nullptr;
  }
  free(submesh.elements);
  submesh.elements = nullptr;
}

// Gives back the one reference this submesh holds on each buffer. The pool is told the type and
// size along with the name, so the sizes must still be those of the upload when this runs. An
// attribute offset of 0 means absent, since slot 0 belongs to the position.
void releaseBuffers(ZemSubmesh &submesh) {
  auto &gl = submesh.glUpload;
  ZemGlPool_release(ZemGlPool_ArrayBuffer, gl.combinedBufferSize, gl.combinedBuffer);
  ZemGlPool_release(ZemGlPool_ElementArrayBuffer, gl.elementBufferSize, gl.elementBuffer);
  gl.combinedBuffer = gl.elementBuffer = 0;
  gl.combinedBufferSize = gl.elementBufferSize = 0;
  gl.normalOffset = gl.tangentOffset = gl.bitangentOffset = gl.textureCoordinateOffset = 0;
}

// Balanced by releaseBuffers when the mesh that took these references is freed or uploaded again.
void retainBuffers(const ZemSubmesh &submesh) {
  ZemGlPool_retain(submesh.glUpload.combinedBuffer);
  ZemGlPool_retain(submesh.glUpload.elementBuffer);
}

// The heap registry calls this for a mesh's last release. Its address also serves as the mark by
// which ZemMesh_makeFromJson tells meshes from other registered records, so meshes must be
// registered with this very function.
void ZemMesh_free(void *record) {
  ZemMesh mesh = static_cast<ZemMesh>(record);
  for (uint32_t i = 0; i < mesh->submeshCount; ++i) {
    freeArrays(mesh->submeshes[i]);
    releaseBuffers(mesh->submeshes[i]);
  }
  free(mesh->submeshes);
  free(mesh);
}

// A mesh record of count zeroed submeshes, not registered.
ZemMesh allocateMesh(uint32_t count) {
  // Refusing 0 here keeps the rule that a mesh has at least one submesh.
  if (count == 0) return nullptr;
  ZemMesh mesh = static_cast<ZemMesh>(malloc(sizeof(*mesh)));
  // Zeroed memory gives null arrays and buffer names of 0, so a mesh whose submeshes were never
  // filled can be freed like any other.
  ZemSubmesh *submeshes = static_cast<ZemSubmesh *>(calloc(count, sizeof(ZemSubmesh)));
  // One path covers either allocation failing, because free accepts null.
  if (!mesh || !submeshes) {
    free(mesh);
    free(submeshes);
    return nullptr;
  }
  mesh->submeshCount = count;
  mesh->submeshes = submeshes;
  return mesh;
}

// Gives a new buffer of type and size, filled from data, one pool reference
// held; 0 when the pool has none (logged by the pool). The buffer stays bound
// to target.
GLuint uploadBuffer(CGLContextObj context, int type, GLenum target, size_t size, const void *data) {
  const GLuint buffer = ZemGlPool_use(context, type, size);
  if (!buffer) return 0;
  ZemGlPool_retain(buffer);
  glBindBuffer(target, buffer);
  // This writes into storage the buffer already has and allocates none, so the pool's buffer must
  // hold at least size bytes.
  glBufferSubData(target, 0, GLsizeiptr(size), data);
  return buffer;
}

// Replaces the submesh's GL buffers by new ones of its CPU data (context
// current, a vertex array of the upload's own bound).
void uploadSubmesh(CGLContextObj context, ZemSubmesh &submesh) {
  // Leaving before releaseBuffers is what lets a submesh whose data lives only on the GPU, such as
  // one of a shallow copy, survive another upload with its buffers intact.
  if (!submesh.positions || submesh.vertexCount == 0) return;
  auto &gl = submesh.glUpload;
  const Attribute attributes[] = {{&ZemSubmesh::normals, &gl.normalOffset},
                                  {&ZemSubmesh::tangents, &gl.tangentOffset},
                                  {&ZemSubmesh::bitangents, &gl.bitangentOffset},
                                  {&ZemSubmesh::textureCoordinates, &gl.textureCoordinateOffset}};
  // Counting starts at 1 for the position, which must be present. With normals and texture
  // coordinates there are 3 slots, so a vertex takes 48 bytes, 4 vertices take 192, the normal
  // lies at offset 16 and the texture coordinate at 32.
  size_t slots = 1;
  for (const Attribute &attribute : attributes) slots += submesh.*attribute.array != nullptr;
  const size_t vertexBytes = kSlot * slots;
  const size_t combinedSize = vertexBytes * submesh.vertexCount;
  const size_t elementSize = submesh.elements ? sizeof(uint32_t) * submesh.elementCount : 0;

  // Must come before the new sizes and offsets are stored: it needs the old sizes, and it zeroes
  // the offsets that absent attributes then keep.
  releaseBuffers(submesh);
  // The layout is this upload's: the stride follows from the offsets.
  gl.stride = 0;
  // The sizes are worked out in size_t and tested before they are narrowed to the 32-bit fields.
  // With all five slots, at 80 bytes a vertex, 53687091 vertices are the most that pass.
  if (combinedSize > UINT32_MAX || elementSize > UINT32_MAX) {
    ZEM_LOG("Error: a submesh of %u vertices and %u elements is too large for GL buffers", submesh.vertexCount,
            submesh.elementCount);
    return;
  }
  char *block = static_cast<char *>(malloc(combinedSize));
  if (!block) return;
  size_t slot = 1;
  // Slots are handed out in list order to the attributes present, with no gaps, so this loop must
  // agree with the count made above.
  for (const Attribute &attribute : attributes)
    if (submesh.*attribute.array) *attribute.offset = kSlot * slot++;
  // Gathers each vertex from the separate arrays into one run of bytes, position first, so that a
  // single buffer serves all attributes.
  for (uint32_t v = 0; v < submesh.vertexCount; ++v) {
    char *vertex = block + vertexBytes * v;
    memcpy(vertex, &submesh.positions[v], kSlot);
    for (const Attribute &attribute : attributes)
      if (const ZemPoint4d *array = submesh.*attribute.array) memcpy(vertex + *attribute.offset, &array[v], kSlot);
  }
  gl.combinedBuffer = uploadBuffer(context, ZemGlPool_ArrayBuffer, GL_ARRAY_BUFFER, combinedSize, block);
  // The block can go at once because glBufferSubData has copied the bytes by the time it returns.
  free(block);
  if (!gl.combinedBuffer) {
    // Without a combined buffer the offsets set above would describe attributes that exist
    // nowhere.
    gl.normalOffset = gl.tangentOffset = gl.bitangentOffset = gl.textureCoordinateOffset = 0;
    return;
  }
  gl.combinedBufferSize = uint32_t(combinedSize);
  // The combined buffer stays even when no element buffer can be had; the element name and size
  // are then both 0.
  if (elementSize) {
    gl.elementBuffer =
        uploadBuffer(context, ZemGlPool_ElementArrayBuffer, GL_ELEMENT_ARRAY_BUFFER, elementSize, submesh.elements);
    if (gl.elementBuffer) gl.elementBufferSize = uint32_t(elementSize);
  }
}

// Passes null through, so the result of allocateMesh can be handed over unchecked.
ZemMesh registered(ZemMesh mesh) {
  if (mesh) ZemRegister(mesh, ZemMesh_free);
  return mesh;
}

// A mesh of the one submesh, registered by registerMesh and uploaded; the
// submesh's data is let go when no mesh can be made.
ZemMesh meshOfSubmesh(ZemSubmesh submesh, ZemMesh (*registerMesh)(ZemMesh)) {
  // The submesh is owned here from the start: it ends up either in the mesh or released. Its
  // buffers are given back too, since a caller may pass a submesh that was already uploaded.
  ZemMesh mesh = allocateMesh(1);
  if (!mesh) {
    freeArrays(submesh);
    releaseBuffers(submesh);
    return nullptr;
  }
  mesh->submeshes[0] = submesh;
  registerMesh(mesh);
  ZemMesh_upload(mesh);
  return mesh;
}

ZemMesh registeredAsSingleton(ZemMesh mesh) {
  ZemRegisterSingleton(mesh);
  return mesh;
}

ZemMesh ZemMesh_makeSingletonFromSingleSubmesh(ZemSubmesh submesh) {
  return meshOfSubmesh(submesh, registeredAsSingleton);
}

// Makes a shared mesh once, of the submesh that make fills.
ZemMesh sharedMesh(dispatch_once_t &once, std::atomic<ZemMesh> &shared, ZemSubmesh (*make)()) {
  // Threads that arrive during the first call wait until the block has finished, so the load below
  // comes after the store.
  dispatch_once(&once, [&] {
    ZemMesh mesh = ZemMesh_makeSingletonFromSingleSubmesh(make());
    // The retain comes before the store, so the mesh already has an owner when other threads can
    // first find it.
    ZemMesh_retain(mesh);
    shared.store(mesh);
  });
  return shared.load();
}

constexpr ZemPoint4d kQuadPositions[4] = {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {-0.5f, 0.5f, 0, 1},
                                          {0.5f, 0.5f, 0, 1}};
constexpr ZemPoint4d kQuadTextureCoordinates[4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}};
// Both triangles run counterclockwise seen from +z: top left, bottom left, bottom right, then
// bottom right, top right, top left. The cube reuses this order for its faces, so a change here
// turns those as well.
constexpr uint32_t kQuadElements[6] = {2, 0, 1, 1, 3, 2};

// A face of a solid facing +z in its own frame.
struct Frame {
  // In each frame used here the bitangent is the cross product of normal and tangent, for example
  // z × x = y for the face towards +z.
  ZemPoint4d normal, tangent, bitangent;
};
constexpr Frame kFacingZ = {{0, 0, 1, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};

// Taking the array by reference keeps its length in the type, so sizeof covers all the points. The
// copy is malloc'd because a submesh's arrays are later passed to free, which constants must never
// be.
template <size_t N>
ZemPoint4d *copyOf(const ZemPoint4d (&points)[N]) {
  ZemPoint4d *copy = static_cast<ZemPoint4d *>(malloc(sizeof(points)));
  if (copy) memcpy(copy, points, sizeof(points));
  return copy;
}

template <size_t N>
uint32_t *copyOf(const uint32_t (&elements)[N]) {
  uint32_t *copy = static_cast<uint32_t *>(malloc(sizeof(elements)));
  if (copy) memcpy(copy, elements, sizeof(elements));
  return copy;
}

// Sets vertices first to first + count - 1 of a submesh made with every array
// to the frame of a face.
void setFrame(ZemSubmesh &submesh, uint32_t first, uint32_t count, const Frame &frame) {
  for (uint32_t v = first; v < first + count; ++v) {
    submesh.normals[v] = frame.normal;
    submesh.tangents[v] = frame.tangent;
    submesh.bitangents[v] = frame.bitangent;
  }
}

// Whether ZemSubmesh_make could allocate every array; when not, the submesh
// is emptied, so that nothing reads arrays that were never filled.
bool hasEveryArray(ZemSubmesh &submesh) {
  if (submesh.positions && submesh.normals && submesh.tangents && submesh.bitangents && submesh.textureCoordinates &&
      submesh.elements)
    return true;
  freeArrays(submesh);
  // With counts of 0, uploading, measuring and ZemMesh_isPopulated all pass over the submesh.
  submesh.vertexCount = submesh.elementCount = 0;
  return false;
}

ZemSubmesh makeQuad() {
  ZemSubmesh submesh = ZemSubmesh_make(4, 6);
  // The emptied submesh is still returned, and the caller makes a mesh with no vertices of it.
  if (!hasEveryArray(submesh)) return submesh;
  memcpy(submesh.positions, kQuadPositions, sizeof(kQuadPositions));
  memcpy(submesh.textureCoordinates, kQuadTextureCoordinates, sizeof(kQuadTextureCoordinates));
  memcpy(submesh.elements, kQuadElements, sizeof(kQuadElements));
  setFrame(submesh, 0, 4, kFacingZ);
  return submesh;
}

ZemSubmesh makeQuadWithoutNormals() {
  // The three null arrays take no slots, so a vertex is 32 bytes with its texture coordinate at
  // offset 16, against 80 bytes and offset 64 for the full quad.
  return ZemSubmesh_makeFromBuffers(4, copyOf(kQuadPositions), nullptr, nullptr, nullptr,
                                    copyOf(kQuadTextureCoordinates), 6, copyOf(kQuadElements),
                                    ZemMesh_IndividualTriangles);
}

ZemSubmesh makeEquilateralTriangle() {
  ZemSubmesh submesh = ZemSubmesh_make(3, 3);
  // Three elements read as a strip make exactly one triangle.
  submesh.elementAssemblyMethod = ZemMesh_TriangleStrip;
  if (!hasEveryArray(submesh)) return submesh;
  constexpr ZemPoint4d kTextureCoordinates[3] = {{0.5f, 1, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 1}};
  for (uint32_t i = 0; i < 3; ++i) {
    // The angle is taken in single precision, as the vertices have always been.
    const float angle = float(i * 2 * M_PI / 3 + M_PI / 2);
    // The corners lie at 90, 210 and 330 degrees on a circle of radius 1/√3, about 0.577, which
    // makes each side 1 long: roughly (0, 0.577), (-0.5, -0.289) and (0.5, -0.289). The texture
    // coordinates follow the same order of top, left, right.
    submesh.positions[i] = {float(cos(double(angle)) / sqrt(3.0)), float(sin(double(angle)) / sqrt(3.0)), 0, 1};
    submesh.textureCoordinates[i] = kTextureCoordinates[i];
    submesh.elements[i] = i;
  }
  setFrame(submesh, 0, 3, kFacingZ);
  return submesh;
}

// Each corner of the cube appears three times, once per adjoining face, because normals and
// texture coordinates differ between faces; hence 24 vertices and not 8. Every face lists its
// corners in the quad's order along its own tangent and bitangent, which is why the quad's
// elements and texture coordinates fit all six.
ZemSubmesh makeCube() {
  struct Face {
    Frame frame;
    ZemPoint4d positions[4];
  };
  constexpr float h = 0.5f;
  constexpr Face kFaces[6] = {
      {{{0, 0, 1, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}, {{-h, -h, h, 1}, {h, -h, h, 1}, {-h, h, h, 1}, {h, h, h, 1}}},
      {{{1, 0, 0, 1}, {0, 0, -1, 1}, {0, 1, 0, 1}}, {{h, -h, h, 1}, {h, -h, -h, 1}, {h, h, h, 1}, {h, h, -h, 1}}},
      {{{0, -1, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}},
       {{-h, -h, -h, 1}, {h, -h, -h, 1}, {-h, -h, h, 1}, {h, -h, h, 1}}},
      {{{-1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}},
       {{-h, -h, -h, 1}, {-h, -h, h, 1}, {-h, h, -h, 1}, {-h, h, h, 1}}},
      {{{0, 1, 0, 1}, {1, 0, 0, 1}, {0, 0, -1, 1}}, {{-h, h, h, 1}, {h, h, h, 1}, {-h, h, -h, 1}, {h, h, -h, 1}}},
      {{{0, 0, -1, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}},
       {{h, -h, -h, 1}, {-h, -h, -h, 1}, {h, h, -h, 1}, {-h, h, -h, 1}}},
  };
  ZemSubmesh submesh = ZemSubmesh_make(24, 36);
  if (!hasEveryArray(submesh)) return submesh;
  for (uint32_t f = 0; f < 6; ++f) {
    memcpy(&submesh.positions[4 * f], kFaces[f].positions, sizeof(kFaces[f].positions));
    memcpy(&submesh.textureCoordinates[4 * f], kQuadTextureCoordinates, sizeof(kQuadTextureCoordinates));
    setFrame(submesh, 4 * f, 4, kFaces[f].frame);
    // Face 2 owns vertices 8 to 11, so its elements 12 to 17 become 10, 8, 9, 9, 11, 10.
    for (uint32_t e = 0; e < 6; ++e) submesh.elements[6 * f + e] = 4 * f + kQuadElements[e];
  }
  return submesh;
}

// A mesh of one submesh through count points, whose position v toPosition gives.
template <typename Point>
ZemMesh meshOfPoints(const Point *points, uint64_t count, ZemMesh_ElementAssemblyMethod method,
                     double primitiveSize, ZemPoint4d (*toPosition)(const Point &)) {
  // Tested on the 64-bit count, before the narrowing below could drop its upper bits.
  if (count > UINT32_MAX) {
    ZEM_LOG("Error: %llu points are more than a mesh holds", (unsigned long long)count);
    return nullptr;
  }
  const uint32_t n = uint32_t(count);
  ZemPoint4d *positions = n ? static_cast<ZemPoint4d *>(malloc(sizeof(ZemPoint4d) * size_t(n))) : nullptr;
  uint32_t *elements = n ? static_cast<uint32_t *>(malloc(sizeof(uint32_t) * size_t(n))) : nullptr;
  // For an empty list both arrays are null on purpose, so null means failure only when n is above
  // 0. The result is then a mesh whose one submesh has no vertices.
  if (n && (!positions || !elements)) {
    free(positions);
    free(elements);
    return nullptr;
  }
  for (uint32_t v = 0; v < n; ++v) {
    positions[v] = toPosition(points[v]);
    // Each element names its own vertex, so the points are assembled in list order whatever the
    // method.
    elements[v] = v;
  }
  ZemSubmesh submesh = ZemSubmesh_makeFromBuffers(n, positions, nullptr, nullptr, nullptr, nullptr, n, elements, method);
  // Set before the submesh is handed over by value; a later change to this local would not reach
  // the mesh.
  submesh.primitiveSize = primitiveSize;
  return ZemMesh_makeFromSingleSubmesh(submesh);
}

// A copy of count items of array, or null for none; *failed is set when memory runs out.
template <typename Item>
Item *copyArray(const Item *array, uint32_t count, bool *failed) {
  // Null here means an absent attribute and not a failure, which is why failure has a flag of its
  // own. The flag is never cleared, so one flag can collect the outcome of many calls.
  if (!array || count == 0) return nullptr;
  Item *copy = static_cast<Item *>(malloc(sizeof(Item) * size_t(count)));
  if (copy)
    memcpy(copy, array, sizeof(Item) * size_t(count));
  else
    *failed = true;
  return copy;
}

// Does no GL work: the copy takes over buffer names, offsets and counts as they stand and only
// adds references.
ZemMesh copyMesh(ZemMesh mesh, bool withCpuData) {
  if (!mesh) return nullptr;
  ZemMesh copy = registered(allocateMesh(mesh->submeshCount));
  if (!copy) return nullptr;
  bool failed = false;
  for (uint32_t i = 0; i < mesh->submeshCount; ++i) {
    const ZemSubmesh &from = mesh->submeshes[i];
    ZemSubmesh &to = copy->submeshes[i];
    // Carries over every field, including pointers to the source's arrays. These must be nulled
    // before anything can release the copy, or both meshes would free the same memory.
    to = from;
    to.positions = to.normals = to.tangents = to.bitangents = to.textureCoordinates = nullptr;
    to.elements = nullptr;
    // Taken before the arrays are copied, so that releasing a half-filled copy gives back
    // references it really holds.
    retainBuffers(to);
    if (!withCpuData) continue;
    to.positions = copyArray(from.positions, from.vertexCount, &failed);
    to.normals = copyArray(from.normals, from.vertexCount, &failed);
    to.tangents = copyArray(from.tangents, from.vertexCount, &failed);
    to.bitangents = copyArray(from.bitangents, from.vertexCount, &failed);
    to.textureCoordinates = copyArray(from.textureCoordinates, from.vertexCount, &failed);
    to.elements = copyArray(from.elements, from.elementCount, &failed);
  }
  if (failed) {
    // A registered mesh has no owner yet, so a retain and release pair brings about its last
    // release. That runs ZemMesh_free and frees whatever arrays were copied.
    ZemRetain(copy);
    ZemRelease(copy);
    return nullptr;
  }
  return copy;
}

void extend(float value, float *minimum, float *maximum) {
  if (value < *minimum) *minimum = value;
  if (value > *maximum) *maximum = value;
}

}  // namespace

// Nothing is uploaded here; the caller fills the submeshes and then calls ZemMesh_upload.
ZemMesh ZemMesh_make(uint32_t submeshCount) { return registered(allocateMesh(submeshCount)); }

void ZemMesh_upload(ZemMesh mesh) {
  if (!mesh) return;
  ZemGlContext_perform([mesh](CGLContextObj context) {
    GLint previousArray = 0, previousBuffer = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousArray);
    // The array buffer binding is not part of a vertex array, so it is saved and put back
    // separately. The element binding belongs to the vertex array and returns with it.
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousBuffer);
    // The element buffers are bound into a vertex array of the upload's own,
    // which leaves every other vertex array as it was.
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    for (uint32_t i = 0; i < mesh->submeshCount; ++i) uploadSubmesh(context, mesh->submeshes[i]);
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(previousBuffer));
    glDeleteVertexArrays(1, &vertexArray);
    glBindVertexArray(GLuint(previousArray));
    // Submits the queued commands, so the new contents do not wait in this context's queue while
    // another context wants the buffers.
    glFlush();
  });
}

ZemMesh ZemMesh_makeFromSingleSubmesh(ZemSubmesh submesh) { return meshOfSubmesh(submesh, registered); }

ZemMesh ZemMesh_makeQuad(void) {
  static dispatch_once_t once = 0;
  return sharedMesh(once, sharedQuadWithNormals, makeQuad);
}

ZemMesh ZemMesh_makeQuadWithoutNormals(void) {
  static dispatch_once_t once = 0;
  return sharedMesh(once, sharedQuadWithoutNormals, makeQuadWithoutNormals);
}

ZemMesh ZemMesh_makeEquilateralTriangle(void) {
  static dispatch_once_t once = 0;
  return sharedMesh(once, sharedEquilateralTriangle, makeEquilateralTriangle);
}

ZemMesh ZemMesh_makeCube(void) {
  static dispatch_once_t once = 0;
  return sharedMesh(once, sharedCube, makeCube);
}

ZemMesh ZemMesh_make_ZemPoint2d(ZemList_ZemPoint2d points, ZemMesh_ElementAssemblyMethod method,
                                double primitiveSize) {
  // The point type is spelled out because a lambda turns into a function pointer only once the
  // template argument is fixed. The points are copied, so the list is not needed afterwards.
  return meshOfPoints<ZemPoint2d>(ZemListGetData_ZemPoint2d(points), ZemListGetCount_ZemPoint2d(points), method,
                                  primitiveSize, [](const ZemPoint2d &p) { return ZemPoint4d{p.x, p.y, 0, 1}; });
}

ZemMesh ZemMesh_make_ZemPoint3d(ZemList_ZemPoint3d points, ZemMesh_ElementAssemblyMethod method,
                                double primitiveSize) {
  return meshOfPoints<ZemPoint3d>(ZemListGetData_ZemPoint3d(points), ZemListGetCount_ZemPoint3d(points), method,
                                  primitiveSize, [](const ZemPoint3d &p) { return ZemPoint4d{p.x, p.y, p.z, 1}; });
}

ZemMesh ZemMesh_copy(ZemMesh mesh) { return copyMesh(mesh, true); }

ZemMesh ZemMesh_copyShallow(ZemMesh mesh) { return copyMesh(mesh, false); }

ZemBox ZemMesh_bounds(ZemMesh mesh, const float matrix[16]) {
  // The box starts from the first transformed point and not from zero; otherwise a mesh lying away
  // from the origin would get a box stretched to reach it.
  bool seen = false;
  ZemPoint3d minimum{0, 0, 0}, maximum{0, 0, 0};
  for (uint32_t i = 0; mesh && i < mesh->submeshCount; ++i) {
    // Not const: the read-back stores its arrays in the mesh itself, so callers must serialise
    // this call like a change to the mesh.
    ZemSubmesh &submesh = mesh->submeshes[i];
    if (!submesh.positions) ZemSubmesh_download(&submesh);
    // Vertices without positions, on the CPU or the GPU, have no place.
    if (!submesh.positions) continue;
    for (uint32_t v = 0; v < submesh.vertexCount; ++v) {
      const ZemPoint4d &position = submesh.positions[v];
      const ZemPoint3d point =
          ZemTransform_transformPoint(matrix, ZemPoint3d_make(position.x, position.y, position.z));
      if (!seen) {
        minimum = maximum = point;
        seen = true;
        continue;
      }
      extend(point.x, &minimum.x, &maximum.x);
      extend(point.y, &minimum.y, &maximum.y);
      extend(point.z, &minimum.z, &maximum.z);
    }
  }
  if (!seen) return ZemBox_make(ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(0, 0, 0));
  // Turns the extremes into centre and size: x from 1 to 3 gives centre 2 and size 2.
  return ZemBox_make(ZemPoint3d_multiply(ZemPoint3d_add(minimum, maximum), 0.5f),
                     ZemPoint3d_subtract(maximum, minimum));
}

// Goes by the counts alone, so a shallow copy with no CPU arrays still counts as populated.
bool ZemMesh_isPopulated(ZemMesh mesh) {
  for (uint32_t i = 0; mesh && i < mesh->submeshCount; ++i)
    if (mesh->submeshes[i].vertexCount > 0) return true;
  return false;
}

ZemMesh ZemMesh_makeFromJson(json_object *json) {
  json_object *pointer = nullptr;
  if (!json_object_is_type(json, json_type_object) || !json_object_object_get_ex(json, "pointer", &pointer))
    return nullptr;
  // An address from outside names a mesh only while one lives there.
  void *candidate = reinterpret_cast<void *>(intptr_t(json_object_get_int64(pointer)));
  // The candidate is not read through before one of these tests accepts it. Shared meshes need the
  // second test because they are registered as singletons, without ZemMesh_free.
  if (ZemHeap_isRegisteredWith(candidate, ZemMesh_free) || isSharedMesh(candidate))
    return static_cast<ZemMesh>(candidate);
  return nullptr;
}

json_object *ZemMesh_getJson(ZemMesh mesh) {
  if (!mesh) return nullptr;
  json_object *json = json_object_new_object();
  json_object_object_add(json, "pointer", json_object_new_int64(int64_t(reinterpret_cast<intptr_t>(mesh))));
  return json;
}

json_object *ZemMesh_getInterprocessJson(ZemMesh mesh) { return ZemMesh_getJson(mesh); }

ZemMesh ZemMesh_makeFromString(const char *json) { return ZemValue_makeFromString<ZemMesh>(json, ZemMesh_makeFromJson); }

char *ZemMesh_getString(ZemMesh mesh) { return ZemValue_printAndRelease(ZemMesh_getJson(mesh)); }

char *ZemMesh_getInterprocessString(ZemMesh mesh) {
  return ZemValue_printAndRelease(ZemMesh_getInterprocessJson(mesh));
}

char *ZemMesh_getSummary(ZemMesh mesh) {
  // Duplicated, though constant, so that the caller can free every result alike.
  if (!mesh || mesh->submeshCount == 0) return strdup("(empty mesh)");
  constexpr uint32_t kShown = 20;
  std::string summary = "Mesh containing: <ul>";
  for (uint32_t i = 0; i < mesh->submeshCount && i < kShown; ++i) {
    char *submesh = ZemSubmesh_getSummary(mesh->submeshes[i]);
    summary += "<li>";
    if (submesh) summary += submesh;
    summary += "</li>";
    free(submesh);
  }
  // The dots appear from 21 submeshes on; exactly 20 are listed without them.
  summary += mesh->submeshCount > kShown ? "<li>...</li></ul>" : "</ul>";
  return strdup(summary.c_str());
}

void ZemMesh_retain(ZemMesh mesh) { ZemRetain(mesh); }

void ZemMesh_release(ZemMesh mesh) { ZemRelease(mesh); }

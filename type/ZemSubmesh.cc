/*
 * Builds submesh records, derives counts from them, copies their vertex attributes from GL to CPU
 * arrays and describes them as HTML. The constructors share one zeroing helper, so a null array, a
 * zero buffer name or a zero offset means absent everywhere else. The counting functions work from
 * one index count and differ only by assembly method. A download fills just the arrays that are
 * still null, so it needs the offsets and buffer size recorded at construction.
 */
#include "type/ZemSubmesh.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "platform/app/ZemLog.h"
#include "platform/gl/ZemGlContext.h"
#include "platform/gl/ZemGlState.h"
#include "type/ZemText.h"

namespace {

struct MethodRow {
  const char *text;
  GLenum glMode;
  const char *noun;       // the primitive, in the summary
  const char *connector;  // between the vertex count and the primitive count, in the summary
};

// Indexed by the method's numeric value, so the rows must keep the order of the enumeration: row 4
// is the line strip because ZemMesh_LineStrip is 4. A new method needs its row here as well as a
// case in each of the counting switches.
const MethodRow kMethods[] = {
    {"individualTriangles", GL_TRIANGLES, "triangle", ", "},
    {"triangleStrip", GL_TRIANGLE_STRIP, "triangle", " in a strip of "},
    {"triangleFan", GL_TRIANGLE_FAN, "triangle", " in a fan of "},
    {"individualLines", GL_LINES, "line", ", "},
    {"lineStrip", GL_LINE_STRIP, "line", " in a strip of "},
    {"points", GL_POINTS, "point", ", "},
};
constexpr uint32_t kMethodCount = sizeof(kMethods) / sizeof(kMethods[0]);

// The enumeration's underlying type is unsigned, so one comparison rejects every unknown value.
// With six rows, 5 gives the points row and 6 gives null, which callers must handle.
const MethodRow *rowOf(ZemMesh_ElementAssemblyMethod method) {
  return method < kMethodCount ? &kMethods[method] : nullptr;
}

// An element count of 0 means the vertices are drawn in order without indices. With 4 vertices and
// 6 elements the result is 6; with 4 vertices and no elements it is 4. The 64-bit result keeps 3 *
// n from wrapping in the callers.
uint64_t indexCount(const ZemSubmesh &submesh) {
  return submesh.elementCount ? submesh.elementCount : submesh.vertexCount;
}

ZemSubmesh makeSubmesh(uint32_t vertexCount, uint32_t elementCount, ZemMesh_ElementAssemblyMethod method) {
  ZemSubmesh submesh;
  // Zeroing first makes every array null, every GL buffer name and offset 0 and primitiveSize 0,
  // so each constructor sets only what it has.
  memset(&submesh, 0, sizeof(submesh));
  submesh.vertexCount = vertexCount;
  submesh.elementCount = elementCount;
  submesh.elementAssemblyMethod = method;
  submesh.faceCullingMode = GL_BACK;
  return submesh;
}

ZemPoint4d *allocatePoints(uint32_t count) {
  return count ? static_cast<ZemPoint4d *>(malloc(sizeof(ZemPoint4d) * count)) : nullptr;
}

}  // namespace

// The arrays come from malloc because the submesh's owner frees them. Their contents are
// indeterminate, so the caller must write them before anything reads them.
ZemSubmesh ZemSubmesh_make(uint32_t vertexCount, uint32_t elementCount) {
  ZemSubmesh submesh = makeSubmesh(vertexCount, elementCount, ZemMesh_IndividualTriangles);
  for (ZemPoint4d **array : {&submesh.positions, &submesh.normals, &submesh.tangents, &submesh.bitangents,
                             &submesh.textureCoordinates})
    *array = allocatePoints(vertexCount);
  submesh.elements = elementCount ? static_cast<uint32_t *>(malloc(sizeof(uint32_t) * elementCount)) : nullptr;
  return submesh;
}

ZemSubmesh ZemSubmesh_makeFromBuffers(uint32_t vertexCount, ZemPoint4d *positions, ZemPoint4d *normals,
                                      ZemPoint4d *tangents, ZemPoint4d *bitangents, ZemPoint4d *textureCoordinates,
                                      uint32_t elementCount, uint32_t *elements, ZemMesh_ElementAssemblyMethod method) {
  ZemSubmesh submesh = makeSubmesh(vertexCount, elementCount, method);
  submesh.positions = positions;
  submesh.normals = normals;
  submesh.tangents = tangents;
  submesh.bitangents = bitangents;
  submesh.textureCoordinates = textureCoordinates;
  submesh.elements = elements;
  return submesh;
}

ZemSubmesh ZemSubmesh_makeGl(uint32_t vertexCount, GLuint combinedBuffer, uint32_t combinedBufferSize, uint32_t stride,
                             uint64_t normalOffset, uint64_t tangentOffset, uint64_t bitangentOffset,
                             uint64_t textureCoordinateOffset, uint32_t elementCount, GLuint elementBuffer,
                             uint32_t elementBufferSize, ZemMesh_ElementAssemblyMethod method) {
  ZemSubmesh submesh = makeSubmesh(vertexCount, elementCount, method);
  // The values are matched to the fields by position, so this list must follow the declaration
  // order of glUpload in the header. Several neighbours share a type, and a swapped pair would
  // compile without complaint.
  submesh.glUpload = {combinedBuffer, combinedBufferSize, stride, normalOffset, tangentOffset, bitangentOffset,
                      textureCoordinateOffset, elementBuffer, elementBufferSize};
  return submesh;
}

GLenum ZemSubmesh_getGlMode(ZemSubmesh submesh) {
  const MethodRow *row = rowOf(submesh.elementAssemblyMethod);
  return row ? row->glMode : GL_TRIANGLES;
}

// Division drops an incomplete last primitive, and the small-n tests keep the unsigned subtraction
// from wrapping. Seven indices make 2 individual triangles, 5 in a strip or 3 individual lines.
uint64_t ZemSubmesh_getSplitPrimitiveCount(ZemSubmesh submesh) {
  const uint64_t n = indexCount(submesh);
  switch (submesh.elementAssemblyMethod) {
    case ZemMesh_IndividualTriangles: return n / 3;
    case ZemMesh_TriangleStrip:
    case ZemMesh_TriangleFan: return n < 2 ? 0 : n - 2;
    case ZemMesh_IndividualLines: return n / 2;
    case ZemMesh_LineStrip: return n < 1 ? 0 : n - 1;
    case ZemMesh_Points: return n;
    default: return 0;
  }
}

uint32_t ZemSubmesh_getSplitVertexCount(ZemSubmesh submesh) {
  const uint64_t n = indexCount(submesh);
  if (n == 0) return 0;
  switch (submesh.elementAssemblyMethod) {
    case ZemMesh_IndividualTriangles:
    case ZemMesh_IndividualLines:
    case ZemMesh_Points: return uint32_t(n);
    case ZemMesh_TriangleStrip:
    // Each of the n - 2 triangles gets three vertices of its own: n = 5 gives 3 triangles and 9
    // vertices, which is 3 * 5 - 6. At n = 2 the formula itself yields 0; below that it would
    // wrap, hence the test.
    case ZemMesh_TriangleFan: return n < 2 ? 0 : uint32_t(3 * n - 6);
    // Each of the n - 1 segments gets both its end points, so 4 indices give 6 vertices. The early
    // return for n = 0 keeps n - 1 from wrapping.
    case ZemMesh_LineStrip: return uint32_t(2 * (n - 1));
    default: return 0;
  }
}

uint64_t ZemSubmesh_getCompleteElementCount(ZemSubmesh submesh) {
  const uint64_t n = indexCount(submesh);
  // An empty submesh returns before the switch, so it logs nothing, even when its method is
  // unknown.
  if (n == 0) return 0;
  const long count = long(n);
  switch (submesh.elementAssemblyMethod) {
    case ZemMesh_IndividualTriangles:
      if (n % 3 == 0) return n;
      ZEM_LOG("Warning: ZemMesh_IndividualTriangles requires elementCount %% 3 == 0, but this mesh has %ld.  "
              "Rounding down.",
              count);
      // With n = 8 the remainder is 2 and the result is 6. Strips and fans have no such rounding,
      // since every index from the third on completes a triangle.
      return n - n % 3;
    case ZemMesh_TriangleStrip:
      if (n >= 3) return n;
      ZEM_LOG("Warning: ZemMesh_TriangleStrip requires elementCount >= 3, but this mesh only has %ld.", count);
      return 0;
    case ZemMesh_TriangleFan:
      if (n >= 3) return n;
      ZEM_LOG("Warning: ZemMesh_TriangleFan requires elementCount >= 3, but this mesh only has %ld.", count);
      return 0;
    case ZemMesh_IndividualLines:
      if (n % 2 == 0) return n;
      ZEM_LOG("Warning: ZemMesh_IndividualLines requires elementCount %% 2 == 0, but this mesh has %ld.  "
              "Rounding down.",
              count);
      // n is odd here, so exactly one index is left over: 7 becomes 6.
      return n - 1;
    case ZemMesh_LineStrip:
      if (n >= 2) return n;
      ZEM_LOG("Warning: ZemMesh_LineStrip requires elementCount >= 2, but this mesh only has %ld.", count);
      return 0;
    case ZemMesh_Points: return n;
    default:
      ZEM_LOG("Error: Unknown submesh element assembly method: %d", int(submesh.elementAssemblyMethod));
      return 0;
  }
}

uint32_t ZemSubmesh_getStride(ZemSubmesh submesh) {
  if (submesh.glUpload.stride) return submesh.glUpload.stride;
  // The position has no offset field and is always counted, hence the start at 1. With a normal at
  // 16 and texture coordinates at 32 there are 3 slots, giving 48 bytes. This holds only for
  // tightly packed attributes; any other layout needs an explicit stride.
  uint32_t slots = 1;
  for (uint64_t offset : {submesh.glUpload.normalOffset, submesh.glUpload.tangentOffset,
                          submesh.glUpload.bitangentOffset, submesh.glUpload.textureCoordinateOffset})
    if (offset) ++slots;
  return 16 * slots;
}

ZemPoint4d *extractElements(CGLContextObj, ZemSubmesh submesh, uint32_t count, uint32_t stride, uint64_t offset) {
  const size_t size = submesh.glUpload.combinedBufferSize;
  // At least one byte is requested because malloc(0) may return null, which the check below would
  // take for a failed allocation.
  unsigned char *block = static_cast<unsigned char *>(malloc(std::max<size_t>(size, 1)));
  // calloc supplies the zeros for entries the loop never reaches.
  ZemPoint4d *points = static_cast<ZemPoint4d *>(calloc(std::max<uint32_t>(count, 1), sizeof(ZemPoint4d)));
  if (!block || !points) {
    free(block);
    free(points);
    return nullptr;
  }
  // This reads whichever buffer is bound to GL_ARRAY_BUFFER, not the one named in submesh, so the
  // caller must bind it first. The whole buffer is copied on each call, once per attribute.
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(size), block);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = uint64_t(stride) * i + offset;
    // Positions rise with i, so the first entry that does not fit ends the loop. With size 100,
    // stride 48 and offset 16, entries 0 and 1 end at 32 and 80; entry 2 would end at 128 and
    // stays zero.
    if (at + sizeof(ZemPoint4d) > size) break;  // a buffer shorter than the caller said
    memcpy(&points[i], block + at, sizeof(ZemPoint4d));
  }
  free(block);
  return points;
}

void ZemSubmesh_download(ZemSubmesh *submesh) {
  if (!submesh || !submesh->glUpload.combinedBuffer) return;
  // The lambda writes through the caller's pointer, so the submesh must stay valid until it has
  // run.
  ZemGlContext_perform([submesh](CGLContextObj context) {
    // Must stay in scope for the whole lambda, because extractElements reads from the current
    // binding.
    ZemGlBufferBinding binding(GL_ARRAY_BUFFER, submesh->glUpload.combinedBuffer);
    const uint32_t stride = ZemSubmesh_getStride(*submesh);
    glFlush();
    // An array that already exists is kept, so CPU data is not overwritten by the GPU copy. If
    // extraction fails the pointer stays null and a later download tries again.
    if (!submesh->positions) submesh->positions = extractElements(context, *submesh, submesh->vertexCount, stride, 0);
    const struct {
      ZemPoint4d **array;
      uint64_t offset;
    } attributes[] = {{&submesh->normals, submesh->glUpload.normalOffset},
                      {&submesh->tangents, submesh->glUpload.tangentOffset},
                      {&submesh->bitangents, submesh->glUpload.bitangentOffset},
                      {&submesh->textureCoordinates, submesh->glUpload.textureCoordinateOffset}};
    // Offset 0 belongs to the position, so for these attributes it can serve as the mark for
    // absent.
    for (const auto &attribute : attributes)
      if (!*attribute.array && attribute.offset)
        *attribute.array = extractElements(context, *submesh, submesh->vertexCount, stride, attribute.offset);
  });
}

void ZemSubmeshMesh_download(ZemSubmesh *submesh) { ZemSubmesh_download(submesh); }

char *ZemSubmesh_getSummary(ZemSubmesh submesh) {
  if (submesh.vertexCount == 0) return strdup("0 vertices");
  const MethodRow *row = rowOf(submesh.elementAssemblyMethod);
  const uint64_t primitives = ZemSubmesh_getSplitPrimitiveCount(submesh);
  char *first = nullptr;
  // The early return for no vertices ensures that entry 0 exists whenever positions is set.
  if (submesh.positions) {
    char *position = ZemPoint4d_getSummary(submesh.positions[0]);
    first = ZemText_format("<div>with first position (%s)</div>", position ? position : "");
    free(position);
  }
  const auto mark = [](bool present) { return present ? "✓" : "◻"; };
  const ZemSubmesh &s = submesh;
  // A triangle strip of 5 vertices without elements starts "5 vertices in a strip of 3 triangles".
  // An attribute is ticked if it has either a CPU array or a GPU offset, so no download is needed
  // first.
  char *summary = ZemText_format(
      "<div>%u %s%s%lu %s%s</div>%s<div>%s positions</div><div>%s normals</div><div>%s tangents</div><div>%s "
      "bitangents</div><div>%s texture coordinates</div>",
      s.vertexCount, s.vertexCount == 1 ? "vertex" : "vertices",
      row ? row->connector : " (unknown element assembly method)", (unsigned long)primitives, row ? row->noun : "",
      primitives == 1 ? "" : "s", first ? first : "", mark(s.positions || s.glUpload.combinedBuffer),
      mark(s.normals || s.glUpload.normalOffset), mark(s.tangents || s.glUpload.tangentOffset),
      mark(s.bitangents || s.glUpload.bitangentOffset), mark(s.textureCoordinates || s.glUpload.textureCoordinateOffset));
  free(first);
  return summary;
}

ZemMesh_ElementAssemblyMethod ZemMesh_elementAssemblyMethodFromCString(const char *text) {
  // A null text ends the loop before strcmp could read it. The matching row's index is itself the
  // method's value.
  for (uint32_t method = 0; text && method < kMethodCount; ++method)
    if (strcmp(text, kMethods[method].text) == 0) return ZemMesh_ElementAssemblyMethod(method);
  return ZemMesh_IndividualTriangles;
}

const char *ZemMesh_cStringForElementAssemblyMethod(ZemMesh_ElementAssemblyMethod method) {
  const MethodRow *row = rowOf(method);
  return row ? row->text : nullptr;
}

#pragma once

// ZemSubmesh: one batch of a mesh's vertices, with per-vertex attributes, an
// index list and the way the indices are assembled into primitives. Its data
// lies on the CPU (arrays), in the GPU (buffers of the GL pool library's
// buffer pool, one combined array buffer of interleaved attributes and one
// element buffer), or both.
//
// A plain record held and copied by value. Ownership: the submesh owns its CPU
// arrays (malloc'd) and one pool reference on each GL buffer; the mesh that
// holds it frees the arrays and gives the buffers back. No lock: its owner
// serialises access.

#include <stdint.h>

#include "platform/ZemExport.h"
#include "platform/gl/ZemCgl.h"
#include "type/ZemPoint4d.h"

// How indices make primitives. Values outside 0 to 5 can arrive from outside;
// every operation answers them as stated.
typedef enum : uint32_t {
  ZemMesh_IndividualTriangles = 0,  // "individualTriangles", GL_TRIANGLES
  ZemMesh_TriangleStrip = 1,        // "triangleStrip", GL_TRIANGLE_STRIP
  ZemMesh_TriangleFan = 2,          // "triangleFan", GL_TRIANGLE_FAN
  ZemMesh_IndividualLines = 3,      // "individualLines", GL_LINES
  ZemMesh_LineStrip = 4,            // "lineStrip", GL_LINE_STRIP
  ZemMesh_Points = 5,               // "points", GL_POINTS
} ZemMesh_ElementAssemblyMethod;

typedef struct ZemSubmesh {
  uint32_t vertexCount;
  // vertexCount entries each, or null when absent. Texture coordinates are
  // (s, t, 0, 1) by convention.
  ZemPoint4d *positions;
  ZemPoint4d *normals;
  ZemPoint4d *tangents;
  ZemPoint4d *bitangents;
  ZemPoint4d *textureCoordinates;
  uint32_t elementCount;
  uint32_t *elements;  // elementCount vertex indices, or null
  ZemMesh_ElementAssemblyMethod elementAssemblyMethod;
  double primitiveSize;    // 0 unless a constructor is given one; carried, read by nothing
  GLenum faceCullingMode;  // GL_BACK from every constructor; carried, read by nothing
  // The GPU copy. In the combined buffer each vertex is a run of 16-byte
  // slots: the position at offset 0, then those attributes present, in the
  // order normal, tangent, bitangent, texture coordinate (4 floats each).
  struct {
    GLuint combinedBuffer;  // GL_ARRAY_BUFFER, 0 = none
    uint32_t combinedBufferSize;
    uint32_t stride;  // bytes from one vertex to the next; 0 = derived from the offsets
    // Byte offsets within a vertex; 0 = absent.
    uint64_t normalOffset;
    uint64_t tangentOffset;
    uint64_t bitangentOffset;
    uint64_t textureCoordinateOffset;
    GLuint elementBuffer;  // GL_ELEMENT_ARRAY_BUFFER, 0 = none
    uint32_t elementBufferSize;
  } glUpload;
} ZemSubmesh;

// All five attribute arrays allocated for vertexCount and the element array
// for elementCount (contents not set; null for a count of 0); individual
// triangles; no GPU data.
ZEM_EXPORT ZemSubmesh ZemSubmesh_make(uint32_t vertexCount, uint32_t elementCount);
// Takes over the given arrays, any of which may be null; no GPU data.
ZEM_EXPORT ZemSubmesh ZemSubmesh_makeFromBuffers(uint32_t vertexCount, ZemPoint4d *positions, ZemPoint4d *normals,
                                                 ZemPoint4d *tangents, ZemPoint4d *bitangents,
                                                 ZemPoint4d *textureCoordinates, uint32_t elementCount,
                                                 uint32_t *elements, ZemMesh_ElementAssemblyMethod method);
// GPU data only, no CPU arrays. The combined buffer must hold vertexCount x
// stride bytes.
ZEM_EXPORT ZemSubmesh ZemSubmesh_makeGl(uint32_t vertexCount, GLuint combinedBuffer, uint32_t combinedBufferSize,
                                        uint32_t stride, uint64_t normalOffset, uint64_t tangentOffset,
                                        uint64_t bitangentOffset, uint64_t textureCoordinateOffset,
                                        uint32_t elementCount, GLuint elementBuffer, uint32_t elementBufferSize,
                                        ZemMesh_ElementAssemblyMethod method);

// The GL primitive mode of the method; GL_TRIANGLES outside 1 to 5.
ZEM_EXPORT GLenum ZemSubmesh_getGlMode(ZemSubmesh submesh);

// Counts by the method, over n = elementCount, or vertexCount when there are no
// elements:
// - primitives drawn: n / 3, n - 2 (strips, fans), n / 2, n - 1 (line strip),
//   n (points), never below 0; 0 for an unknown method;
// - vertices needed as individual primitives: n, 3n - 6 (strips, fans, 0 below
//   n = 2), 2(n - 1) (line strip); 0 for an unknown method;
// - indices that form whole primitives: n rounded down to whole primitives,
//   with a logged warning when some are left over or too few, and the logged
//   error "Unknown submesh element assembly method" and 0 for an unknown method.
ZEM_EXPORT uint64_t ZemSubmesh_getSplitPrimitiveCount(ZemSubmesh submesh);
ZEM_EXPORT uint32_t ZemSubmesh_getSplitVertexCount(ZemSubmesh submesh);
ZEM_EXPORT uint64_t ZemSubmesh_getCompleteElementCount(ZemSubmesh submesh);

// Bytes per vertex of the combined buffer: stride, or 16 for the position and
// 16 for each attribute offset that is not 0.
ZEM_EXPORT uint32_t ZemSubmesh_getStride(ZemSubmesh submesh);

// Fills the submesh's absent CPU arrays from its combined buffer (positions,
// and each attribute whose offset is not 0), on the shared GL context. A
// submesh without a combined buffer is left as it is. ZemSubmeshMesh_download
// is the same under a second name.
ZEM_EXPORT void ZemSubmesh_download(ZemSubmesh *submesh);
ZEM_EXPORT void ZemSubmeshMesh_download(ZemSubmesh *submesh);

// A new malloc'd array of count points read from the combined buffer, bound to
// GL_ARRAY_BUFFER on context: entry i from byte stride x i + offset. Entries
// that would lie past the buffer's size are zero. The caller frees it.
ZEM_EXPORT ZemPoint4d *extractElements(CGLContextObj context, ZemSubmesh submesh, uint32_t count, uint32_t stride,
                                       uint64_t offset);

// HTML text for the caller to free: the vertex and primitive counts, the first
// position and a tick or a box for each attribute on the CPU or the GPU;
// "0 vertices" for none.
ZEM_EXPORT char *ZemSubmesh_getSummary(ZemSubmesh submesh);

// The method named text; individual triangles for any other text, null too.
ZEM_EXPORT ZemMesh_ElementAssemblyMethod ZemMesh_elementAssemblyMethodFromCString(const char *text);
// The method's static text ("individualTriangles"); null outside 0 to 5.
ZEM_EXPORT const char *ZemMesh_cStringForElementAssemblyMethod(ZemMesh_ElementAssemblyMethod method);

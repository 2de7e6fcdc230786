#pragma once

// ZemMesh: a 3D shape, a list of submeshes (type/ZemSubmesh.h) whose vertex
// data is uploaded into buffers of the GL pool library's buffer pool on the
// shared GL context: per submesh one array buffer of interleaved attributes
// and one element buffer.
//
// Ownership: a mesh is registered with the heap registry when made, not yet
// retained; its owners retain and release it, and the last release frees its
// CPU arrays and gives its buffers back to the pool. Copies hold pool
// references of their own on the buffers they share, so a buffer goes back
// only when every mesh using it is gone. The four shared meshes are made once
// per process and never destroyed.
//
// Threads: a mesh has no lock; its users serialise changes to it. The GL work
// (upload, read-back) runs in perform blocks on the shared context; the shared
// meshes' first calls may come from several threads at once.

#include <json-c/json.h>
#include <stdint.h>

#include "platform/ZemExport.h"
#include "type/ZemPoint3d.h"
#include "type/ZemSubmesh.h"
#include "type/list/ZemListHandle.h"

ZEM_LIST_HANDLE(ZemPoint2d);
ZEM_LIST_HANDLE(ZemPoint3d);

typedef struct _ZemMesh {
  uint32_t submeshCount;  // at least 1
  ZemSubmesh *submeshes;  // malloc'd, submeshCount of them; the mesh owns their data
} *ZemMesh;

// A new mesh of count zeroed submeshes (no data); null for 0 or when memory runs out.
ZEM_EXPORT ZemMesh ZemMesh_make(uint32_t submeshCount);

// Puts each submesh's CPU data into GL buffers of the pool, replacing (and
// giving back) the buffers of an earlier upload: the attributes interleaved in
// 16-byte slots (position, then normal, tangent, bitangent and texture
// coordinate where present), the elements in an element buffer. A submesh
// without positions or vertices keeps what it has; one whose buffers would
// exceed 4 GiB is left without GPU data (logged). Nothing for null.
ZEM_EXPORT void ZemMesh_upload(ZemMesh mesh);

// A new mesh of submesh (which it takes over, arrays and all), uploaded; null
// when memory runs out (the submesh's arrays are then freed and its buffers
// given back).
ZEM_EXPORT ZemMesh ZemMesh_makeFromSingleSubmesh(ZemSubmesh submesh);

// The shared meshes, made on first use, never destroyed; every call returns the
// same mesh:
// - a quad of side 1 in the z = 0 plane around the origin, facing +z, with
//   normals, tangents, bitangents and texture coordinates (0, 0) to (1, 1);
// - the same quad without normals, tangents and bitangents;
// - an equilateral triangle of side 1 around the origin, pointing up, as a
//   triangle strip;
// - a cube of side 1 around the origin, 4 vertices and 2 triangles per face.
ZEM_EXPORT ZemMesh ZemMesh_makeQuad(void);
ZEM_EXPORT ZemMesh ZemMesh_makeQuadWithoutNormals(void);
ZEM_EXPORT ZemMesh ZemMesh_makeEquilateralTriangle(void);
ZEM_EXPORT ZemMesh ZemMesh_makeCube(void);

// A new mesh of one submesh through the points, in the list's order (z 0 for
// 2D points), assembled by method, with primitiveSize; uploaded. Null for more
// points than a submesh holds (logged) or when memory runs out.
ZEM_EXPORT ZemMesh ZemMesh_make_ZemPoint2d(ZemList_ZemPoint2d points, ZemMesh_ElementAssemblyMethod method,
                                           double primitiveSize);
ZEM_EXPORT ZemMesh ZemMesh_make_ZemPoint3d(ZemList_ZemPoint3d points, ZemMesh_ElementAssemblyMethod method,
                                           double primitiveSize);

// A new mesh with copies of the CPU data and its own pool references on the
// same GL buffers. The shallow copy has no CPU data (counts kept): its data is
// on the GPU only. Null for null (or when memory runs out).
ZEM_EXPORT ZemMesh ZemMesh_copy(ZemMesh mesh);
ZEM_EXPORT ZemMesh ZemMesh_copyShallow(ZemMesh mesh);

// The box around the positions transformed by matrix (16 floats, column-major,
// no perspective division); submeshes whose positions are only on the GPU are
// read back first (and keep what was read). Submeshes without positions count
// for nothing. The zero box when there are no positions (and for null).
ZEM_EXPORT ZemBox ZemMesh_bounds(ZemMesh mesh, const float matrix[16]);

// Whether the mesh exists and some submesh has a vertex.
ZEM_EXPORT bool ZemMesh_isPopulated(ZemMesh mesh);

// The value-type forms. The JSON form is {"pointer": the mesh's address},
// inside this process and in between alike; no reference is taken either way.
// Reading gives the mesh only when the address is that of a live mesh (the
// heap registry knows it, or it is a shared mesh); otherwise, and without
// "pointer", null.
ZEM_EXPORT ZemMesh ZemMesh_makeFromJson(json_object *json);
ZEM_EXPORT json_object *ZemMesh_getJson(ZemMesh mesh);
ZEM_EXPORT json_object *ZemMesh_getInterprocessJson(ZemMesh mesh);
ZEM_EXPORT ZemMesh ZemMesh_makeFromString(const char *json);
// malloc'd plain JSON text ("null" for null), freed by the caller.
ZEM_EXPORT char *ZemMesh_getString(ZemMesh mesh);
ZEM_EXPORT char *ZemMesh_getInterprocessString(ZemMesh mesh);
// malloc'd HTML: the summaries of the first 20 submeshes as a list; "(empty
// mesh)" for null.
ZEM_EXPORT char *ZemMesh_getSummary(ZemMesh mesh);
ZEM_EXPORT void ZemMesh_retain(ZemMesh mesh);
ZEM_EXPORT void ZemMesh_release(ZemMesh mesh);

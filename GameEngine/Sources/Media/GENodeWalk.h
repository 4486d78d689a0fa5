// Walks over engine node trees, node lookups by name, the screen-to-world projection, and two path and one
// bounding-sphere helper.
//
// Walk order: a node, then its children from the last to the first, each recursively; then, for a sector
// ('SECT', scenes included), its members from the last to the first, recursively. The first non-null
// callback result ends the whole walk and is returned.
//
// Screen units: x and y run from -1 to 1 across the view (right and up). A screen point at a depth d lies
// at camera-space (x t, y t / aspect, -d) with t = tan(fov / 2) d, fov and aspect being the camera's 'Afov'
// and 'Aasr' fields, then goes through the camera's world matrix.
#pragma once

#include "Foundation/GEVector3.h"
#include "zpx/math.h"

#include <cstdint>

class ZPX_NODE;

using GENodeCallback = ZPX_NODE* (*)(ZPX_NODE* node, void* user);
using GENodeVisitor = void (*)(ZPX_NODE* node);
using GENodeVisitorEx = void (*)(ZPX_NODE* node, void* extra);

/// Calls the callback on every node of the tree in walk order until one answers non-null, which is
/// returned; null otherwise (also for a null root).
ZPX_NODE* GEProcessAllNodes(ZPX_NODE* node, GENodeCallback callback, void* user);
/// Calls the callback on the nodes whose name equals name exactly (case-sensitive), in walk order.
void GEProcessAllNodesForName(ZPX_NODE* node, const char* name, GENodeVisitor callback);
void GEProcessAllNodesForName(ZPX_NODE* node, const char* name, GENodeVisitorEx callback, void* extra);
/// Calls the callback on the nodes whose class chain contains the identifier, in walk order.
void GEProcessAllNodesForId(ZPX_NODE* node, uint32_t classId, GENodeVisitor callback);
void GEProcessAllNodesForId(ZPX_NODE* node, uint32_t classId, GENodeVisitorEx callback, void* extra);
/// The first node in walk order whose name equals name ignoring letter case; null when none.
ZPX_NODE* GEFindNode(ZPX_NODE* root, const char* name);

/// The world point of a screen point at a depth in front of the camera node, w = 1; (0, 0, 0, 1) without
/// a camera.
void GEScreenToWorldPoint(ZPX_VECTOR* out, float x, float y, float depth, ZPX_NODE* camera);
/// The same point as a 3-vector.
void GEScreenToWorld(GEVector3* out, float x, float y, float depth, ZPX_NODE* camera);

/// A new copy (delete[]) of the text after the last backslash; the whole path when it has none, or when its
/// only backslash is the first character. Null for null.
char* GEGetFileName(const char* path);
/// A new copy (delete[]) of the text before the last backslash (empty when there is none); its length goes
/// to *length when given. Null for null.
char* GEGetDirectory(const char* path, int* length);
/// Centre: the mean of the points; radius: the largest distance from it. No points: the origin, radius 0.
void GEComputeBoundingSphere(int count, const GEVector3* points, GEVector3* centre, float* radius);
/// (x, y, z, 1) from a 3-vector: a 3-vector becomes a homogeneous point.
ZPX_VECTOR GEVectorFromVector3(const GEVector3& v);

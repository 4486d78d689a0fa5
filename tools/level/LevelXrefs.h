// The pieces of the external object merge and of the generated dynamic objects, for the stages and their
// tests.
#pragma once

#include "zpx/geometry.h"
#include "zpx/scene.h"

#include <string>

namespace zpx_level
{
/// The first "Ecr_" node of the tree: the node itself, then its children from the last, depth first.
ZPX_NODE* Find_Ecr_Node(ZPX_NODE* node);
/// inverse(world of the file's anchor) x world of the level anchor; false when the file has no anchor.
bool Get_Xref_Placement(ZPX_SCENE* file, ZPX_NODE* level_anchor, ZPX_MATRIX& placement);
/// The colour of the lit geometry's vertex nearest to point (x, y, z; the lowest index among equals).
ZPX_VERTEX_COLOR Nearest_Vertex_Color(const ZPX_VECTOR& point, ZPX_GEOMETRY* lit);
/// The same; with a normal (and a lit geometry with normals), among the lit vertices at the nearest one's very
/// position, the one whose normal is closest to it (the largest dot product; the lowest index among equals).
ZPX_VERTEX_COLOR Nearest_Vertex_Color(const ZPX_VECTOR& point, const ZPX_VECTOR* normal, ZPX_GEOMETRY* lit);
/// Gives every mesh of the tree (without collision object) the colours of the nearest vertices of the mesh
/// of the same name below lit_anchor; false when one has no such mesh.
bool Copy_Vertex_Colors(ZPX_NODE* node, ZPX_NODE* lit_anchor);
/// The keys appended to a patched object text.
extern const char kObject_Text_Keys[];
/// Replaces the first old_reference of the file by new_reference and appends the keys (temporary file
/// renamed into place). Without old_reference, true when the file holds new_reference (left alone: an
/// earlier build patched it), false otherwise.
bool Patch_Object_Text(const std::string& path, const std::string& old_reference, const std::string& new_reference);
/// What Patch_Object_Text would write, without writing it: the patched text in text, and changed set when the
/// file must be written (clear when an earlier build patched it). False as Patch_Object_Text is.
bool Patched_Object_Text(const std::string& path, const std::string& old_reference, const std::string& new_reference,
                         std::string& text, bool& changed);
/// "generated_" + the link's file title + the index on at least four digits + the link's extension.
std::string Generated_Scene_Name(const std::string& link, int index);
} // namespace zpx_level

// Node operations shared by the level build's passes and stages.
#pragma once

#include "zpx/math.h"
#include "zpx/node.h"

class ZPX_SCENE;

namespace zpx_level
{
/// Lifts the node under parent: its local matrix becomes its world matrix (times placement when given),
/// an offset matrix becomes the identity, then it is hung under parent (null: it stays where it hangs).
void Place_Node(ZPX_NODE* node, ZPX_NODE* parent, const ZPX_MATRIX* placement);
/// Takes the light out of the light set of every mesh of the tree (children, then sector members).
void Remove_Light_From_Light_Sets(ZPX_NODE* tree, ZPX_NODE* light);
/// Detaches the node with its subtree (a light leaves its scene's light sets first).
void Remove_Untyped_Node(ZPX_NODE* node);
/// Detaches every node of the subtree, children first; each light leaves its scene's light sets.
void Remove_Subtree(ZPX_NODE* node);
/// Takes every light of the node's subtree out of the light sets of the scene.
void Unlink_Subtree_Lights(ZPX_NODE* node, ZPX_SCENE* scene);
} // namespace zpx_level

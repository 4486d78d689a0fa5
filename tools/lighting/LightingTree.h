// Tree walks of the lighting processors: a node, then its children from the last to the first, then, for a
// sector, its members from the last to the first, each visited the same way.
#pragma once

#include "frame/SceneNodes.h"

namespace zpx_lighting
{
/// Visits the tree from node, the node first. A non-zero result of visit stops the walk and is returned.
template <class Visit> int Visit_Tree(ZPX_NODE* node, Visit&& visit)
{
    if (node == nullptr)
        return 0;
    if (int result = visit(node); result != 0)
        return result;
    for (int i = node->Child_Count(); i-- > 0;)
        if (int result = Visit_Tree(node->Get_Child(i), visit); result != 0)
            return result;
    if (node->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(node);
        for (int i = sector->Member_Count(); i-- > 0;)
            if (int result = Visit_Tree(sector->Get_Member(i), visit); result != 0)
                return result;
    }
    return 0;
}

/// The same order with the node itself last (children, members, then the node).
template <class Visit> void Visit_Tree_Last(ZPX_NODE* node, Visit&& visit)
{
    if (node == nullptr)
        return;
    for (int i = node->Child_Count(); i-- > 0;)
        Visit_Tree_Last(node->Get_Child(i), visit);
    if (node->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(node);
        for (int i = sector->Member_Count(); i-- > 0;)
            Visit_Tree_Last(sector->Get_Member(i), visit);
    }
    visit(node);
}
} // namespace zpx_lighting

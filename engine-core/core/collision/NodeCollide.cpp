// The node side of collision: the subtree walk that offers nodes to a query, and the inside test of a
// node's collision volume.
#include "scene/NodeWalk.h"
#include "zpx/collision.h"
#include "zpx/node.h"

int ZPX_NODE::Collide(ZPX_COLLISION_QUERY* query)
{
    if (query == nullptr)
        return 0;
    int contacts = 0;
    zpx_core::Walk_Nodes(
        this,
        [&](ZPX_NODE* node)
        {
            query->Current_Node = node;
            int answer = query->Filter_Callback != nullptr ? query->Filter_Callback(query) : ZPX_FILTER_TEST;
            if (answer == ZPX_FILTER_SKIP_TREE)
                return zpx_core::Walk_Step::Skip_Below;
            ZPX_REFERENCE* collision = node->Get_Collision();
            if (answer == ZPX_FILTER_TEST && collision != nullptr && collision->Is_Kind_Of(zpx_id::COLL))
            {
                // The hit node names the node of the last contact: a node without contact
                // gives the field back.
                ZPX_NODE* before = query->Hit_Node;
                query->Hit_Node = node;
                int found = static_cast<ZPX_COLLISION*>(collision)->Collide(query, node->Get_Collision_Matrix());
                if (found == 0)
                    query->Hit_Node = before;
                contacts += found;
            }
            return zpx_core::Walk_Step::Go_On;
        });
    return contacts;
}

int ZPX_NODE::Is_Point_Inside(const ZPX_VECTOR* point)
{
    ZPX_REFERENCE* collision = Get_Collision();
    if (point == nullptr || collision == nullptr || !collision->Is_Kind_Of(zpx_id::COLL))
        return 0;
    return static_cast<ZPX_COLLISION*>(collision)->Is_Point_Inside(point, Get_Collision_Matrix());
}

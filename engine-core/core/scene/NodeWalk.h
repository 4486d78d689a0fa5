// Depth-first walks over a node tree without recursion, so a very deep tree read from a file cannot exhaust
// the stack.
#pragma once

#include "zpx/node.h"

#include <vector>

namespace zpx_core
{
enum class Walk_Step
{
    Go_On,      // visit this node's children and members
    Skip_Below, // do not go below this node
    Stop,       // end the walk
};

/// Visits root, then each child in order with its subtree, then each member with its subtree. visit(node)
/// returns a Walk_Step. Returns the node at which the walk stopped, null when it ran to its end.
template <class Visit> ZPX_NODE* Walk_Nodes(ZPX_NODE* root, Visit&& visit)
{
    if (root == nullptr)
        return nullptr;
    struct Frame
    {
        ZPX_NODE* Node;
        int Next; // children first (0 .. count-1), then members
    };
    std::vector<Frame> stack;
    Walk_Step step = visit(root);
    if (step == Walk_Step::Stop)
        return root;
    if (step == Walk_Step::Skip_Below)
        return nullptr;
    stack.push_back({root, 0});
    while (!stack.empty())
    {
        Frame& frame = stack.back();
        ZPX_NODE* node = frame.Node;
        int children = node->Child_Count();
        int total = children + node->Member_List_Count();
        if (frame.Next >= total)
        {
            stack.pop_back();
            continue;
        }
        int index = frame.Next++;
        ZPX_NODE* next = index < children ? node->Get_Child(index) : node->Member_At(index - children);
        if (next == nullptr)
            continue;
        step = visit(next);
        if (step == Walk_Step::Stop)
            return next;
        if (step == Walk_Step::Go_On)
            stack.push_back({next, 0});
    }
    return nullptr;
}
} // namespace zpx_core

// The multi-animation ('MANI'): animations bound to one node hierarchy, posed, blended and applied.
#include "anim/AnimationSlots.h"
#include "kernel/CoreClasses.h"
#include "storage/ChunkIo.h"
#include "zpx/anim.h"
#include "zpx/node.h"

#include <new>
#include <strings.h>

namespace
{

// Poses a node hierarchy from a set of node animations and writes the result into the nodes.
// Init_Node_Hierarchy gathers the nodes, notes their rest poses and matches tracks to nodes by
// name. Pose or Blend then fills m_Pose, and the nodes themselves change only in Apply. m_Nodes,
// m_Rest and m_Pose share one index per node; once a hierarchy is set, m_Maps runs in step with
// m_Animations. Animations and nodes are both held by reference.
ZPX_REGISTER_CORE_CLASS(ZPX_MULTI_ANIMATION::Class_Info);

/// The top node, then its children in order, depth first.
void Collect(ZPX_NODE* node, std::vector<ZPX_NODE*>& out, int depth)
{
    // Bounds the recursion. The top node has depth 0, so nodes more than 256 levels below it are
    // left out.
    if (node == nullptr || depth > 256)
        return;
    out.push_back(node);
    for (int i = 0; i < node->Child_Count(); ++i)
        Collect(node->Get_Child(i), out, depth + 1);
}
} // namespace

ZPX_MULTI_ANIMATION::~ZPX_MULTI_ANIMATION()
{
    Release_Nodes();
    for (ZPX_NODE_ANIMATION* animation : m_Animations)
        animation->Release();
}

ZPX_CLASS(ZPX_MULTI_ANIMATION, zpx_id::MANI, zpx_id::NAME, ZPX_NO_FIELDS);

// The maps go as well, because they hold indices into m_Nodes. The animations stay and can be
// bound to another hierarchy.
void ZPX_MULTI_ANIMATION::Release_Nodes()
{
    for (ZPX_NODE* node : m_Nodes)
        node->Release();
    m_Nodes.clear();
    m_Rest.clear();
    m_Pose.clear();
    m_Maps.clear();
}

// Fills map so that map[track] is the index of the node it moves. Names match without regard to
// case, and the first match in depth-first order wins. On false the map still holds a -1, so
// callers must discard it.
bool ZPX_MULTI_ANIMATION::Bind(const ZPX_NODE_ANIMATION* animation, std::vector<int>& map) const
{
    map.assign(static_cast<size_t>(animation->Track_Count()), -1);
    for (int t = 0; t < animation->Track_Count(); ++t)
    {
        const char* name = animation->Get_Track_Name(t);
        for (size_t n = 0; n < m_Nodes.size(); ++n)
        {
            const char* own = m_Nodes[n]->Get_Name();
            if (own != nullptr && strcasecmp(own, name) == 0)
            {
                map[size_t(t)] = static_cast<int>(n);
                break;
            }
        }
        if (map[size_t(t)] < 0)
        {
            zpx_core::Core_Log("ZPX_MULTI_ANIMATION: animation '%s' animates node '%s', which the hierarchy lacks",
                               animation->Get_Name() != nullptr ? animation->Get_Name() : "", name);
            return false;
        }
    }
    return true;
}

int ZPX_MULTI_ANIMATION::Init_Node_Hierarchy(ZPX_NODE* top)
{
    if (top == nullptr)
        return ZPX_ERROR_FAILED;
    std::vector<ZPX_NODE*> nodes;
    Collect(top, nodes, 0);
    // Bind every animation against the new hierarchy before anything changes.
    std::vector<ZPX_NODE*> old_nodes;
    // Bind looks names up in m_Nodes, so the new list is put there for the trial, with no
    // references taken yet. If an animation does not fit, swapping back restores the old binding
    // untouched.
    old_nodes.swap(m_Nodes);
    m_Nodes = nodes;
    std::vector<std::vector<int>> maps(m_Animations.size());
    for (size_t i = 0; i < m_Animations.size(); ++i)
        if (!Bind(m_Animations[i], maps[i]))
        {
            m_Nodes.swap(old_nodes);
            return ZPX_ERROR_NOT_FOUND;
        }
    // The old list has to be back in place before Release_Nodes, which would otherwise release the
    // new nodes without ever having held them.
    m_Nodes.swap(old_nodes);
    Release_Nodes();
    for (ZPX_NODE* node : nodes)
        node->Add_Ref();
    m_Nodes = nodes;
    m_Maps = std::move(maps);
    // The rest pose is whatever local matrix each node has at this moment. It is the base for
    // every later Compute, so the hierarchy should be in its neutral position when this is called.
    for (ZPX_NODE* node : m_Nodes)
        m_Rest.push_back(ZPX_NODE_POSE::From_Matrix(*node->Get_Local_Matrix()));
    m_Pose = m_Rest;
    return ZPX_OK;
}

// Works before or after a hierarchy is set. Before, no map is made, and Init_Node_Hierarchy binds
// all animations later. After, the animation must bind at once, or it is refused with nothing
// changed.
int ZPX_MULTI_ANIMATION::Add_Animation(ZPX_REFERENCE* object)
{
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::HANM))
        return ZPX_ERROR_FAILED;
    auto* animation = static_cast<ZPX_NODE_ANIMATION*>(object);
    std::vector<int> map;
    if (!m_Nodes.empty())
    {
        if (!Bind(animation, map))
            return ZPX_ERROR_NOT_FOUND;
        m_Maps.push_back(std::move(map));
    }
    animation->Add_Ref();
    m_Animations.push_back(animation);
    return ZPX_OK;
}

ZPX_NODE_ANIMATION* ZPX_MULTI_ANIMATION::Get_Animation(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_Animations.size() ? m_Animations[size_t(index)] : nullptr;
}

ZPX_NODE* ZPX_MULTI_ANIMATION::Get_Node(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_Nodes.size() ? m_Nodes[size_t(index)] : nullptr;
}

const ZPX_NODE_POSE* ZPX_MULTI_ANIMATION::Get_Pose(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_Pose.size() ? &m_Pose[size_t(index)] : nullptr;
}

// Starts from the rest pose and lets each track overwrite its node, so nodes without a track stay
// at rest and nothing carries over from an earlier pose. The caller must have checked index and
// that a hierarchy is set.
void ZPX_MULTI_ANIMATION::Compute(int index, float time, std::vector<ZPX_NODE_POSE>& out) const
{
    const ZPX_NODE_ANIMATION* animation = m_Animations[size_t(index)];
    const std::vector<int>& map = m_Maps[size_t(index)];
    out = m_Rest;
    float t = animation->Map_Time(time);
    for (size_t track = 0; track < map.size(); ++track)
    {
        // Cannot be -1: only maps for which Bind found every track are kept.
        size_t node = static_cast<size_t>(map[track]);
        animation->Evaluate(static_cast<int>(track), t, m_Rest[node], out[node]);
    }
}

// Only computes m_Pose; Apply must follow to move the nodes. The last two arguments are not used.
int ZPX_MULTI_ANIMATION::Pose(int index, float time, int, int)
{
    if (index < 0 || static_cast<size_t>(index) >= m_Animations.size())
        return ZPX_ERROR_NOT_FOUND;
    if (m_Nodes.empty())
        return ZPX_ERROR_FAILED;
    Compute(index, time, m_Pose);
    return ZPX_OK;
}

int ZPX_MULTI_ANIMATION::Blend(int a, float time_a, int b, float time_b, float factor, int, int)
{
    if (a < 0 || b < 0 || static_cast<size_t>(a) >= m_Animations.size() ||
        static_cast<size_t>(b) >= m_Animations.size())
        return ZPX_ERROR_NOT_FOUND;
    if (m_Nodes.empty())
        return ZPX_ERROR_FAILED;
    // The negated test also catches NaN. A factor of -0.5 becomes 0 and one of 3 becomes 1.
    if (!(factor >= 0.0f))
        factor = 0.0f;
    if (factor > 1.0f)
        factor = 1.0f;
    // Each animation is computed in full on its own before mixing, so a and b may be the same
    // animation at two times.
    std::vector<ZPX_NODE_POSE> first, second;
    Compute(a, time_a, first);
    Compute(b, time_b, second);
    for (size_t n = 0; n < m_Pose.size(); ++n)
        m_Pose[n] = ZPX_NODE_POSE::Mix(first[n], second[n], factor);
    return ZPX_OK;
}

int ZPX_MULTI_ANIMATION::Apply()
{
    if (m_Nodes.empty())
        return ZPX_ERROR_FAILED;
    // Only the nodes some animation keys are posed: the others (the top node, which its owner places in the
    // world, and any node the program moves itself) keep the matrices they were given.
    std::vector<char> keyed(m_Nodes.size(), 0);
    // Looks at all the animations, not just the one posed last. A node keyed only by animation 0
    // is therefore written back to its rest pose when animation 1 is applied, instead of staying
    // where animation 0 left it.
    for (size_t a = 0; a < m_Animations.size() && a < m_Maps.size(); ++a)
        for (size_t track = 0; track < m_Maps[a].size(); ++track)
            for (int kind = 0; kind < ZPX_TRACK_KINDS; ++kind)
                if (m_Animations[a]->Key_Count(static_cast<int>(track), kind) > 0)
                {
                    keyed[static_cast<size_t>(m_Maps[a][track])] = 1;
                    break;
                }
    for (size_t n = 0; n < m_Nodes.size(); ++n)
    {
        if (keyed[n] == 0)
            continue;
        ZPX_MATRIX matrix = m_Pose[n].To_Matrix();
        // The matrix is changed in place between Begin_Matrix_Edit and End_Matrix_Edit, so the two
        // calls must stay paired around the writes.
        ZPX_MATRIX* local = m_Nodes[n]->Begin_Matrix_Edit();
        for (int i = 0; i < 16; ++i)
            local->m[i] = matrix.m[i];
        m_Nodes[n]->End_Matrix_Edit();
    }
    return ZPX_OK;
}

int ZPX_MULTI_ANIMATION::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPXC_NAMABLE::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    return zpx_core::Write_Animation_Slots(builder, m_Animations);
}

// Each animation read goes through Add_Animation, which takes its own reference and, if a
// hierarchy is already set, also demands that it binds.
int ZPX_MULTI_ANIMATION::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id != zpx_core::kAnimationSlot)
        return ZPXC_NAMABLE::Load_Chunk(id, storage);
    return zpx_core::Read_Animation_Slots(storage,
                                          [this](ZPX_NODE_ANIMATION* animation) { return Add_Animation(animation); });
}

// Shares the source's animations rather than cloning them, and drops this object's hierarchy
// without taking over the source's. Init_Node_Hierarchy must be called on the copy before Pose,
// Blend or Apply will work.
int ZPX_MULTI_ANIMATION::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPXC_NAMABLE::Copy(source, clonage);
    if (result != ZPX_OK || source == this || !source->Is_Kind_Of(zpx_id::MANI))
        return result;
    Release_Nodes();
    for (ZPX_NODE_ANIMATION* animation : m_Animations)
        animation->Release();
    m_Animations.clear();
    for (ZPX_NODE_ANIMATION* animation : static_cast<ZPX_MULTI_ANIMATION*>(source)->m_Animations)
    {
        animation->Add_Ref();
        m_Animations.push_back(animation);
    }
    return ZPX_OK;
}

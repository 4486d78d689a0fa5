// The level's node marks and the two node passes of the level build: the cleaning pass (untyped nodes
// removed, typed nodes lifted to the top of their scene, sector and portal meshes left for the sector
// builder) and the distribution pass (each node moved into the working scene of its kind, static objects
// into the sector that holds them).
#include "level/LevelNodes.h"

#include "frame/ProgressLog.h"
#include "frame/ToolContext.h"
#include "level/Kestrane.h"
#include "level/LevelText.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/scene.h"

namespace zpx_level
{
void Place_Node(ZPX_NODE* node, ZPX_NODE* parent, const ZPX_MATRIX* placement)
{
    ZPX_MATRIX world = *node->Get_World_Matrix();
    if (placement != nullptr)
        world = world * *placement;
    (void)node->Set_Local_Matrix(&world);
    if (node->Has_Offset_Matrix())
        (void)node->Set_Offset_Matrix(&ZPX_MATRIX_IDENTITY);
    (void)node->Update_Transform();
    // The new parent takes its reference before the old one lets go; a node that refuses to move (it would
    // go below itself) stays where it is. Without a parent the node only takes its world matrix as its own
    // where it hangs (a node at the top of its scene, whose world matrix is its own).
    if (parent != nullptr)
        (void)node->Set_Parent(parent);
}

void Remove_Light_From_Light_Sets(ZPX_NODE* tree, ZPX_NODE* light)
{
    if (tree == nullptr)
        return;
    if (tree->Is_Kind_Of(zpx_id::MESH))
    {
        ZPX_LIGHT_SET* set = static_cast<ZPX_MESH*>(tree)->Get_Light_Set();
        if (set != nullptr && set->Contains(light))
            (void)set->Remove_Light_Object(light);
    }
    for (int i = tree->Child_Count(); i-- > 0;)
        Remove_Light_From_Light_Sets(tree->Get_Child(i), light);
    if (tree->Is_Kind_Of(zpx_id::SECT))
        for (int i = static_cast<ZPX_SECTOR*>(tree)->Member_Count(); i-- > 0;)
            Remove_Light_From_Light_Sets(static_cast<ZPX_SECTOR*>(tree)->Get_Member(i), light);
}

void Remove_Untyped_Node(ZPX_NODE* node)
{
    if (node->Is_Kind_Of(zpx_id::LIGH))
        Remove_Light_From_Light_Sets(node->Get_Scene(), node);
    (void)node->Detach();
}

void Remove_Subtree(ZPX_NODE* node)
{
    for (int i = node->Child_Count(); i-- > 0;)
        Remove_Subtree(node->Get_Child(i));
    if (node->Is_Kind_Of(zpx_id::LIGH))
        Remove_Light_From_Light_Sets(node->Get_Scene(), node);
    (void)node->Detach();
}

void Unlink_Subtree_Lights(ZPX_NODE* node, ZPX_SCENE* scene)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* object = kernel != nullptr ? kernel->Create_Object(zpx_id::LSET) : nullptr;
    if (object == nullptr)
        return;
    object->Add_Ref();
    auto* set = static_cast<ZPX_LIGHT_SET*>(object);
    if (set->Assign(node) == 0)
        for (int i = set->Light_Count(); i-- > 0;)
            Remove_Light_From_Light_Sets(scene, set->Get_Light(i));
    set->Release();
}
} // namespace zpx_level

using namespace zpx_level;

int KESTRANE::Get_Node_Type(ZPX_NODE* node, bool warn)
{
    const char* name = node->Get_Name();
    std::string line;
    if (!Find_Line(node, "Type = ", &line))
    {
        if (name != nullptr)
            Log_Line(std::string("Warning : Node ") + name + " has No Type (Undefined) type");
        else if (warn)
            Log_Line("Warning : Node <NONAME> has No Type (Undefined) type");
        return LEVEL_UNTYPED;
    }
    const int code = Type_Of_Line(line.c_str());
    if (code == 0)
        Log_Line(std::string("Warning : Node ") + (name != nullptr ? name : "") + " has Undefined type");
    return code < 0 ? LEVEL_UNTYPED : code;
}

bool KESTRANE::Put_In_Sector(ZPX_NODE* node)
{
    if (node == nullptr || !node->Is_Kind_Of(zpx_id::MESH))
        return false;
    ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
    ZPX_SCENE* scene = node->Get_Scene();
    if (geometry == nullptr || scene == nullptr)
        return false;
    ZPX_VECTOR centre = geometry->Get_Bounding_Sphere()->centre;
    centre.w = 1.0f;
    centre = centre * *node->Get_World_Matrix();
    // The core answers the scene itself for a point that no sector holds: that is no sector.
    ZPX_SECTOR* sector = scene->Find_Sector(&centre);
    if (sector == nullptr || sector == scene || sector->Is_Kind_Of(zpx_id::SCEN))
        return false;
    return node->Set_Parent(sector) == 0;
}

void KESTRANE::Clean_Tree(ZPX_NODE* node)
{
    Walk_Progress(node);
    if (Is_Ecr_Node(node))
        return;
    for (int i = node->Child_Count(); i-- > 0;)
        Clean_Tree(node->Get_Child(i));
    if (node->Is_Kind_Of(zpx_id::SECT))
        for (int i = static_cast<ZPX_SECTOR*>(node)->Member_Count(); i-- > 0;)
            Clean_Tree(static_cast<ZPX_SECTOR*>(node)->Get_Member(i));
    Clean_Node(node);
}

void KESTRANE::Clean_Node(ZPX_NODE* node)
{
    // The level scene itself is the root of the walk: it stays.
    if (node->Is_Kind_Of(zpx_id::SCEN))
        return;
    if (Is_Sector_Node(node) || Is_Portal_Node(node))
        return;
    if (node->Is_Kind_Of(zpx_id::LAMB))
        Add_Type_Text(node, "Type = LIGHT_S");
    const int code = Get_Node_Type(node, true);
    if (code == LEVEL_UNTYPED)
        Remove_Untyped_Node(node);
    else if (code != LEVEL_OBJ_DL)
    {
        // Every typed node is lifted: its world matrix becomes its own and its offset the identity, at the
        // top of its scene as below. Skipped for the nodes already at the top, a node kept its offset there
        // and lost it one level down, so the same object came out of the build in two shapes by where it
        // hung. A node at the top is not hung again: it keeps its place among its scene's children (the walk
        // and what the build makes follow that order).
        ZPX_SCENE* scene = node->Get_Scene();
        if (scene != nullptr && node->Get_Parent() != scene)
            Place_Node(node, scene, nullptr);
        else if (scene != nullptr)
            Place_Node(node, nullptr, nullptr);
    }
}

void KESTRANE::Distribute_Tree(ZPX_NODE* node, const LEVEL_SCENES& scenes)
{
    Walk_Progress(node);
    if (!Is_Ecr_Node(node))
    {
        for (int i = node->Child_Count(); i-- > 0;)
            Distribute_Tree(node->Get_Child(i), scenes);
        if (node->Is_Kind_Of(zpx_id::SECT))
            for (int i = static_cast<ZPX_SECTOR*>(node)->Member_Count(); i-- > 0;)
                Distribute_Tree(static_cast<ZPX_SECTOR*>(node)->Get_Member(i), scenes);
    }
    Distribute_Node(node, scenes);
}

void KESTRANE::Distribute_Node(ZPX_NODE* node, const LEVEL_SCENES& scenes)
{
    if (node->Is_Kind_Of(zpx_id::SECT))
        return;
    if (Is_Ecr_Node(node))
    {
        if (node->Child_Count() == 0)
        {
            Remove_Subtree(node);
            return;
        }
        ZPX_SCENE* scene = node->Get_Scene();
        int code = Get_Node_Type(node->Get_Child(0), true);
        if (code == LEVEL_OBJ_S)
        {
            Place_Node(node, scenes.Static_Xref, nullptr);
            Unlink_Subtree_Lights(node, scene);
            return;
        }
        code = Get_Node_Type(node->Get_Child(0), true);
        if (code == LEVEL_OBJ_DL)
        {
            Place_Node(node, scenes.Dynamic_Xref, nullptr);
            Unlink_Subtree_Lights(node, scene);
            return;
        }
        Remove_Subtree(node);
        return;
    }
    const char* name = node->Get_Name();
    switch (Get_Node_Type(node, false))
    {
    case LEVEL_UNTYPED:
        Remove_Untyped_Node(node);
        break;
    case LEVEL_OBJ_S:
        if (!Put_In_Sector(node))
        {
            Log_Line(std::string("Warning : Can't sectorize node ") + (name != nullptr ? name : "NONAME"));
            Remove_Untyped_Node(node);
        }
        break;
    case LEVEL_OBJ_C:
        (void)node->Set_Parent(scenes.Collision);
        break;
    case LEVEL_LIGHT_S:
    case LEVEL_LIGHT_D:
    case LEVEL_LIGHT_O:
    {
        const int code = Get_Node_Type(node, false);
        ZPX_SCENE* target = code == LEVEL_LIGHT_S   ? scenes.Light_Static
                            : code == LEVEL_LIGHT_D ? scenes.Light_Dynamic
                                                    : scenes.Light_Shadow;
        node->Add_Ref(); // the light lives on in its working scene
        Remove_Subtree(node);
        (void)node->Set_Parent(target);
        node->Release();
        break;
    }
    default: // OBJ_DL, OBJ_R: they stay where they are
        break;
    }
}

// Scenes ('SCEN'): device, camera, clear flags, merging and loading.
#include "zpx/scene.h"

#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "scene/NodeWalk.h"
#include "scene/RefArray.h"
#include "storage/ChunkIo.h"
#include "zpx/geometry.h"
#include "zpx/gfx.h"
#include "zpx/kernel.h"
#include "zpx/material.h"
#include "zpx/progressive.h"

#include <new>
#include <vector>

namespace
{
constexpr ZPX_ID kCameraChunk = ZPX_ID_OF("came");
constexpr int kMaxPartDepth = 16;
/// The name a merged collision is given when neither scene has one.
constexpr const char* kCollisionName = "Static collision";

// Every texture unit a geometry draws with: faces' stages, primitives' texture commands, parts'.
void Collect_Textures(ZPX_GEOMETRY* geometry, std::vector<ZPX_TEXTURE_UNIT*>& out, int depth)
{
    if (geometry == nullptr || depth > kMaxPartDepth)
        return;
    auto add = [&out](ZPX_REFERENCE* object)
    {
        if (object != nullptr && object->Is_Kind_Of(zpx_id::TEXU))
            out.push_back(static_cast<ZPX_TEXTURE_UNIT*>(object));
    };
    if (geometry->Is_Kind_Of(zpx_id::CXGM))
    {
        auto* complex = static_cast<ZPX_COMPLEX_GEOM*>(geometry);
        for (int i = 0; i < complex->Face_Count(); ++i)
            for (ZPX_TEXTURE_UNIT* texture : complex->Get_Face(i)->Textures)
                add(reinterpret_cast<ZPX_REFERENCE*>(texture));
    }
    else if (geometry->Is_Kind_Of(zpx_id::PRIM))
    {
        auto* primitive = static_cast<ZPX_PRIMITIVE*>(geometry);
        for (int i = 0; i < primitive->Command_Count(); ++i)
            if ((primitive->Get_Commands()[i].Op & 0xffff) == ZPX_PRIM_TEXTURE)
                add(primitive->Get_Commands()[i].Object);
    }
    else if (geometry->Is_Kind_Of(zpx_id::PRGM))
        add(reinterpret_cast<ZPX_REFERENCE*>(static_cast<ZPX_PROGRESSIVE_GEOM*>(geometry)->Get_Texture()));
    else if (geometry->Is_Kind_Of(zpx_id::STGM))
    {
        ZPX_STATIC_TABLES* tables = static_cast<ZPX_STATIC_GEOM*>(geometry)->Get_Tables();
        for (int32_t i = 0; i < tables->Textures.Count; ++i)
            add(reinterpret_cast<ZPX_REFERENCE*>(tables->Textures.Items[i]));
    }
    else if (geometry->Is_Kind_Of(zpx_id::MTGM))
    {
        auto* multi = static_cast<ZPX_MULTI_GEOM*>(geometry);
        for (int i = 0; i < multi->Part_Count(); ++i)
            Collect_Textures(multi->Get_Part(i), out, depth + 1);
    }
}

const int32_t kDefaultClear = ZPX_CLEAR_TARGET | ZPX_CLEAR_ZBUFFER;
const float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};

struct Scene_Fields : ZPX_SCENE
{
    static void Fill(ZPX_FIELD_INFO* f)
    {
        f[0] = {ZPX_FIELD_OFFSET(Scene_Fields, m_Clear_Flags), zpx_field::Scene_Clear_Flags, "clear", &kDefaultClear};
        f[1] = {ZPX_FIELD_OFFSET(Scene_Fields, m_Background), zpx_field::Scene_Background, "background", kBlack};
        f[2] = {ZPX_FIELD_OFFSET(Scene_Fields, m_Ambient), zpx_field::Scene_Ambient, "ambient", kBlack};
    }
};
ZPX_FIELD_INFO g_Scene_Fields[3];
struct Scene_Fields_Init
{
    Scene_Fields_Init() { Scene_Fields::Fill(g_Scene_Fields); }
} g_Scene_Fields_Init;

ZPX_REGISTER_CORE_CLASS(ZPX_SCENE::Class_Info);

// The other scene's own collision object moves to the scene merging it.
int Take_Collision(ZPX_SCENE* self, ZPX_SCENE* other)
{
    ZPX_REFERENCE* collision = other->Get_Collision();
    collision->Add_Ref();
    int result = ZPX_OK;
    if (self->Get_Collision() == nullptr)
    {
        result = self->Set_Collision(collision);
        // Collision queries pass nameless nodes by: a scene without a name of its own takes the merged
        // scene's name, or a plain one, so its collision is tested.
        if (result == ZPX_OK && self->Get_Name() == nullptr)
            (void)self->Set_Name(other->Get_Name() != nullptr ? other->Get_Name() : kCollisionName);
    }
    else
    {
        // This scene has a collision of its own already: the merged one goes on a child node named after
        // the merged scene, placed as that scene was, so neither is lost.
        ZPX_REFERENCE* object = zpx_core::Get_Kernel()->Create_Object(zpx_id::NODE);
        if (object == nullptr || !object->Is_Kind_Of(zpx_id::NODE))
        {
            if (object != nullptr)
                object->Release();
            collision->Release();
            zpx_core::Core_Log("ZPX_SCENE::Merge: no node to carry the merged scene's collision");
            return ZPX_ERROR_FAILED;
        }
        auto* holder = static_cast<ZPX_NODE*>(object);
        holder->Add_Ref();
        (void)holder->Set_Name(other->Get_Name() != nullptr ? other->Get_Name() : kCollisionName);
        result = holder->Set_Local_Matrix(other->Get_Local_Matrix());
        if (result == ZPX_OK)
            result = holder->Set_Collision(collision);
        if (result == ZPX_OK)
            result = holder->Set_Parent(self);
        holder->Release();
    }
    if (result == ZPX_OK)
        result = other->Set_Collision(nullptr);
    collision->Release();
    return result;
}
} // namespace

ZPX_SCENE::ZPX_SCENE()
{
    Reset_Fields();
}

ZPX_SCENE::~ZPX_SCENE()
{
    if (m_Camera != nullptr)
        m_Camera->Release();
    if (m_Gfx != nullptr)
        m_Gfx->Release();
}

ZPX_CLASS(ZPX_SCENE, zpx_id::SCEN, zpx_id::ANIM, g_Scene_Fields);

ZPX_GFX* ZPX_SCENE::Get_Gfx()
{
    if (m_Gfx == nullptr)
    {
        ZPX_REFERENCE* device = zpx_core::Get_Kernel()->Create_Object(zpx_id::GFX_);
        if (device == nullptr)
            return nullptr;
        device->Add_Ref();
        m_Gfx = static_cast<ZPX_GFX*>(device);
        m_Own_Gfx = true;
        // A new device knows every texture the scene's geometry draws with, as a loaded scene's renderer
        // does, so the processors that walk the renderer's textures find them.
        std::vector<ZPX_TEXTURE_UNIT*> textures;
        zpx_core::Walk_Nodes(this,
                             [&textures](ZPX_NODE* each)
                             {
                                 if (each->Is_Kind_Of(zpx_id::MESH))
                                     Collect_Textures(static_cast<ZPX_MESH*>(each)->Get_Geometry(), textures, 0);
                                 return zpx_core::Walk_Step::Go_On;
                             });
        for (ZPX_TEXTURE_UNIT* texture : textures)
            if (m_Gfx->Add_Texture(texture) != ZPX_OK)
                zpx_core::Core_Log("ZPX_SCENE::Get_Gfx: a texture could not join the device");
    }
    return m_Gfx;
}

int ZPX_SCENE::Set_Gfx(ZPX_GFX* device)
{
    if (device == m_Gfx)
        return ZPX_OK;
    if (device != nullptr && m_Gfx != nullptr && m_Own_Gfx)
        for (int i = 0; i < m_Gfx->Texture_Count(); ++i)
        {
            int result = device->Add_Texture(m_Gfx->Get_Texture(i));
            if (result != ZPX_OK)
                return result;
        }
    zpx_core::Replace_Held(m_Gfx, device);
    m_Own_Gfx = false;
    return ZPX_OK;
}

ZPX_CAMERA* ZPX_SCENE::Get_Camera() const
{
    return m_Camera != nullptr && m_Camera->Is_Kind_Of(zpx_id::CAME) ? static_cast<ZPX_CAMERA*>(m_Camera) : nullptr;
}

int ZPX_SCENE::Set_Camera(ZPX_NODE* camera)
{
    if (camera != nullptr && !camera->Is_Kind_Of(zpx_id::CAME))
    {
        zpx_core::Core_Log("ZPX_SCENE::Set_Camera: '%s' is not a camera", camera->Get_Name() ? camera->Get_Name() : "");
        return ZPX_ERROR_FAILED;
    }
    zpx_core::Replace_Held(m_Camera, static_cast<ZPX_REFERENCE*>(camera));
    return ZPX_OK;
}

int ZPX_SCENE::Set_Clear_Flags(uint32_t flags)
{
    m_Clear_Flags = static_cast<int32_t>(flags);
    return ZPX_OK;
}

int ZPX_SCENE::Refresh()
{
    zpx_core::Walk_Nodes(this,
                         [](ZPX_NODE* node)
                         {
                             node->Update();
                             return zpx_core::Walk_Step::Go_On;
                         });
    return ZPX_OK;
}

int ZPX_SCENE::Merge(ZPX_SCENE* other)
{
    if (other == nullptr || other == this)
        return ZPX_ERROR_FAILED;
    for (ZPX_NODE* up = m_Parent; up != nullptr; up = up->Get_Parent())
        if (up == other)
            return ZPX_ERROR_FAILED; // merging a scene that holds this one would hang it below itself
    other->Add_Ref();
    int result = ZPX_OK;
    // Children first, then sectors, each in order; every node keeps living through the move.
    std::vector<ZPX_NODE*> moved;
    while (result == ZPX_OK && other->Child_Count() > 0)
    {
        moved.push_back(other->Get_Child(0));
        result = moved.back()->Set_Parent(this);
    }
    while (result == ZPX_OK && other->Member_Count() > 0)
    {
        moved.push_back(other->Get_Member(0));
        result = moved.back()->Set_Parent(this);
    }
    for (int i = 0; result == ZPX_OK && i < other->Material_Count(); ++i)
        result = Add_Material(other->Get_Material(i));
    // A built level keeps its welded static collision on its scene node: it must come along, or whatever
    // collides with the merged scene finds no floor and no wall.
    if (result == ZPX_OK && other->Get_Collision() != nullptr)
        result = Take_Collision(this, other);
    // The merged nodes' interpolators run on the clock they were stored with: a scene that brings one makes
    // it this scene's clock (callers that keep their own put it back).
    if (result == ZPX_OK && other->Get_Animation() != nullptr)
        result = Set_Animation(other->Get_Animation());
    // The textures the merged scene knew, and those its geometry draws with, join this scene's device.
    std::vector<ZPX_TEXTURE_UNIT*> textures;
    if (other->m_Gfx != nullptr && other->m_Gfx != m_Gfx)
        for (int i = 0; i < other->m_Gfx->Texture_Count(); ++i)
            textures.push_back(other->m_Gfx->Get_Texture(i));
    for (ZPX_NODE* node : moved)
        zpx_core::Walk_Nodes(node,
                             [&textures](ZPX_NODE* each)
                             {
                                 if (each->Is_Kind_Of(zpx_id::MESH))
                                     Collect_Textures(static_cast<ZPX_MESH*>(each)->Get_Geometry(), textures, 0);
                                 return zpx_core::Walk_Step::Go_On;
                             });
    ZPX_GFX* device = textures.empty() ? nullptr : Get_Gfx();
    for (size_t i = 0; device != nullptr && result == ZPX_OK && i < textures.size(); ++i)
        result = device->Add_Texture(textures[i]);
    other->Release();
    return result;
}

int ZPX_SCENE::Merge(ZPX_STORAGE* storage)
{
    if (storage == nullptr)
        return ZPX_ERROR_FAILED;
    ZPX_REFERENCE* object = nullptr;
    int result = storage->Load_Object(&object);
    if (result != ZPX_OK || object == nullptr)
    {
        zpx_core::Core_Log("ZPX_SCENE::Merge: the storage gave no object (%d)", result);
        return result != ZPX_OK ? result : int(ZPX_ERROR_BAD_DATA);
    }
    if (object->Is_Kind_Of(zpx_id::SCEN))
        result = Merge(static_cast<ZPX_SCENE*>(object));
    else if (object->Is_Kind_Of(zpx_id::BNOD))
        result = static_cast<ZPX_NODE*>(object)->Set_Parent(this);
    else
    {
        zpx_core::Core_Log("ZPX_SCENE::Merge: a '%.4s' is neither a scene nor a node",
                           reinterpret_cast<const char*>(&object->Get_Class_Info()->Id));
        result = ZPX_ERROR_BAD_DATA;
    }
    object->Release();
    return result;
}

int ZPX_SCENE::Load_File(const char* path)
{
    if (path == nullptr)
        return ZPX_ERROR_NOT_FOUND;
    ZPX_REFERENCE* object = zpx_core::Get_Kernel()->Load_Object(path, 0);
    if (object == nullptr)
    {
        zpx_core::Core_Log("ZPX_SCENE::Load_File: nothing read from '%s'", path);
        return ZPX_ERROR_NOT_FOUND;
    }
    object->Add_Ref();
    int result;
    if (object->Is_Kind_Of(zpx_id::SCEN))
        result = Merge(static_cast<ZPX_SCENE*>(object));
    else if (object->Is_Kind_Of(zpx_id::BNOD))
        result = static_cast<ZPX_NODE*>(object)->Set_Parent(this);
    else
        result = ZPX_ERROR_BAD_DATA;
    object->Release();
    return result;
}

ZPX_SECTOR* ZPX_SCENE::Find_Sector(const ZPX_VECTOR* point)
{
    if (point == nullptr)
        return this;
    // Depth first through the members, in order, with a stack of {sector, next member}. A sector holding the
    // point becomes the answer and only its own members are searched further; a sector without a BSP is
    // searched and left again when none of its members holds the point.
    ZPX_SECTOR* found = this;
    std::vector<std::pair<ZPX_SECTOR*, int>> stack{{this, 0}};
    while (!stack.empty())
    {
        auto& [sector, next] = stack.back();
        if (next >= sector->Member_List_Count())
        {
            stack.pop_back();
            continue;
        }
        ZPX_NODE* member = sector->Member_At(next++);
        if (member == nullptr || !member->Is_Kind_Of(zpx_id::SECT))
            continue;
        auto* inner = static_cast<ZPX_SECTOR*>(member);
        if (inner->Get_Bsp() == nullptr)
            stack.emplace_back(inner, 0);
        else if (inner->Is_Point_Inside(point) != 0)
        {
            found = inner;
            stack.clear();
            stack.emplace_back(inner, 0);
        }
    }
    return found;
}

ZPX_NODE* ZPX_SCENE::Find_Node(const char* name)
{
    return Find_Child(name, ZPX_FIND_NO_CASE);
}

int ZPX_SCENE::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_ANIMATED_SECTOR::Save_Chunks(builder);
    if (result != ZPX_OK || Get_Camera() == nullptr)
        return result;
    // After the tree, so the camera is normally stored already and this is a backward reference.
    uint8_t header[4];
    zpx_le::Put_U16(header, zpx_core::kChunkVersion);
    zpx_le::Put_U16(header + 2, 0);
    builder->Begin_Chunk(kCameraChunk, 0);
    result = builder->Write(header, 4);
    if (result == ZPX_OK)
        result = builder->Write_Reference(m_Camera);
    int end = builder->End_Chunk();
    return result != ZPX_OK ? result : end;
}

int ZPX_SCENE::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id == kCameraChunk)
    {
        if (int size = zpx_core::Check_Size("ZPX_SCENE: chunk", id, 8, storage->Get_Size()))
            return size;
        int result = zpx_core::Read_Chunk_Header(storage, id);
        if (result != ZPX_OK)
            return result;
        if (m_Camera != nullptr)
        {
            m_Camera->Release();
            m_Camera = nullptr;
        }
        return storage->Read_Reference(&m_Camera, zpx_id::CAME);
    }
    return ZPX_ANIMATED_SECTOR::Load_Chunk(id, storage);
}

int ZPX_SCENE::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_ANIMATED_SECTOR::Copy(source, clonage);
    if (result != ZPX_OK || !source->Is_Kind_Of(zpx_id::SCEN) || source == this)
        return result;
    auto* other = static_cast<ZPX_SCENE*>(source);
    result = Set_Gfx(other->m_Gfx);
    if (result != ZPX_OK)
        return result;
    // The camera is normally part of the tree copied above: the copy uses the camera's copy.
    ZPX_REFERENCE* camera = other->m_Camera;
    if (camera != nullptr && clonage != nullptr)
        if (ZPX_REFERENCE* copy = clonage->Find_Copy(camera))
            camera = copy;
    zpx_core::Replace_Held(m_Camera, camera);
    return ZPX_OK;
}

int ZPX_SCENE::Replace_Node(ZPX_NODE* new_node, ZPX_NODE* old_node, ZPX_CLONAGE* /*clonage*/)
{
    if (new_node == nullptr || old_node == nullptr || new_node == old_node)
        return ZPX_ERROR_FAILED;
    ZPX_NODE* parent = old_node->Get_Parent();
    if (parent == nullptr || old_node->Get_Scene() != this)
        return ZPX_ERROR_NOT_FOUND;
    int place = -1;
    for (int i = 0; i < parent->Child_Count() && place < 0; ++i)
        if (parent->Get_Child(i) == old_node)
            place = i;
    // The old node is held across the move, so that a new node hanging below it is not lost with it.
    old_node->Add_Ref();
    int result = place >= 0 ? parent->Insert_Child(place, new_node) : new_node->Set_Parent(parent);
    if (result == ZPX_OK && old_node->Get_Parent() != nullptr)
        result = old_node->Detach();
    old_node->Release();
    return result;
}

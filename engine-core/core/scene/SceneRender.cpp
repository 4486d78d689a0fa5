// Scene rendering: the walk over visible nodes and the draws it hands the device.
//
// Every index the walk reads is checked against the primitive's index stream, so commands and a stream that
// disagree (a damaged file, a half-built primitive) end the primitive's drawing instead of reading past it.
#include "geometry/SkinPose.h"
#include "kernel/CoreLog.h"
#include "scene/NodeWalk.h"
#include "scene/ShadowRender.h"
#include "zpx/fx.h"
#include "zpx/geometry.h"
#include "zpx/gfx.h"
#include "zpx/material.h"
#include "zpx/progressive.h"
#include "zpx/scene.h"
#include "zpx/shadow.h"
#include "zpx/skin.h"

#include <cstring>
#include <vector>

namespace
{
constexpr int kMaxGeometryDepth = 16;

struct Draw_State
{
    ZPX_SCENE* Scene;
    ZPX_CAMERA* Camera;
    ZPX_NODE* Node;
    ZPX_GFX* Device;
    const ZPX_MATRIX* World;
    ZPX_MATERIAL* Mesh_Material;
    int Shadow_Role; // 0: a draw of the walk; else the role of a shadow pass's draw (ZPX_SHADOW_CASTER, ...)
    const ZPX_VERTEX_DATA* Vertices = nullptr; // posed vertices of a skin (world space); null: the geometry's own
};

// Hands a call to the device: as a draw of the walk, or as a draw of the shadow pass being made.
int Submit_Scene_Call(const Draw_State& state, const ZPX_DRAW_CALL& call)
{
    return state.Shadow_Role == 0 ? state.Device->Draw(&call) : state.Device->Draw_Shadow(&call, state.Shadow_Role);
}

ZPX_MATERIAL* As_Material(ZPX_REFERENCE* object)
{
    return object != nullptr && object->Is_Kind_Of(zpx_id::MATL) ? static_cast<ZPX_MATERIAL*>(object) : nullptr;
}

ZPX_TEXTURE_UNIT* As_Texture(ZPX_REFERENCE* object)
{
    return object != nullptr && object->Is_Kind_Of(zpx_id::TEXU) ? static_cast<ZPX_TEXTURE_UNIT*>(object) : nullptr;
}

ZPX_DRAW_CALL Make_Call(const Draw_State& state, ZPX_GEOMETRY* geometry)
{
    ZPX_DRAW_CALL call = {};
    call.Scene = state.Scene;
    call.Camera = state.Camera;
    call.Node = state.Node;
    call.Geometry = geometry;
    call.Vertices = state.Vertices != nullptr ? state.Vertices : geometry->Get_Vertex_Data();
    call.Vertex_Count = call.Vertices->Position_Count;
    call.Material = state.Mesh_Material;
    call.World = state.World;
    return call;
}

int Draw_Primitive(const Draw_State& state, ZPX_PRIMITIVE* primitive)
{
    ZPX_DRAW_CALL call = Make_Call(state, primitive);
    const ZPX_PRIMITIVE_COMMAND* commands = primitive->Get_Commands();
    const uint32_t* stream = primitive->Get_Indices();
    uint32_t words = static_cast<uint32_t>(primitive->Index_Count());
    uint32_t cursor = 0;
    for (int i = 0; i < primitive->Command_Count(); ++i)
    {
        const ZPX_PRIMITIVE_COMMAND& command = commands[i];
        int32_t low = command.Op & 0xffff;
        int32_t stage = (command.Op >> 16) & 0xffff;
        if (low == ZPX_PRIM_MATERIAL)
            call.Material = As_Material(command.Object);
        else if (low == ZPX_PRIM_TEXTURE && stage == 0)
            call.Texture = As_Texture(command.Object);
        else if (low == ZPX_PRIM_BLEND && stage == 0)
        {
            call.Blend_A = uint32_t(command.Value) & 0xffff;
            call.Blend_B = (uint32_t(command.Value) >> 16) & 0xffff;
        }
        else if (command.Op == ZPX_PRIM_TRIANGLES || command.Op == ZPX_PRIM_QUADS || command.Op == ZPX_PRIM_STRIPS)
        {
            uint32_t start = cursor;
            uint64_t entries = 0;
            if (command.Op == ZPX_PRIM_STRIPS)
            {
                for (intptr_t s = 0; s < command.Value; ++s)
                {
                    if (cursor >= words || uint64_t(cursor) + 1 + stream[cursor] > words)
                    {
                        zpx_core::Core_Log("ZPX_SCENE::Render: strip %ld of '%s' runs past the index stream",
                                           static_cast<long>(s), primitive->Get_Name() ? primitive->Get_Name() : "");
                        return ZPX_ERROR_BAD_DATA;
                    }
                    entries += stream[cursor];
                    cursor += 1 + stream[cursor];
                }
            }
            else
            {
                if (command.Value < 0 || uint64_t(cursor) + uint64_t(command.Value) > words)
                {
                    zpx_core::Core_Log("ZPX_SCENE::Render: a draw of '%s' runs past the index stream",
                                       primitive->Get_Name() ? primitive->Get_Name() : "");
                    return ZPX_ERROR_BAD_DATA;
                }
                entries = uint64_t(command.Value);
                cursor += uint32_t(command.Value);
            }
            call.Primitive_Type = command.Op;
            call.Index_Count = static_cast<int32_t>(entries);
            call.Indices = stream != nullptr ? stream + start : nullptr;
            call.Index_Words = static_cast<int32_t>(cursor - start);
            int result = Submit_Scene_Call(state, call);
            if (result != ZPX_OK)
                return result;
        }
    }
    return ZPX_OK;
}

// Faces with the same material, stage-0 texture and stage-0 blend pair go in one triangle-list draw.
int Draw_Faces(const Draw_State& state, ZPX_COMPLEX_GEOM* geometry)
{
    int count = geometry->Face_Count();
    const ZPX_FACE* faces = geometry->Get_Faces();
    std::vector<uint32_t> indices;
    int first = 0;
    while (first < count)
    {
        const ZPX_FACE& head = faces[first];
        int last = first + 1;
        while (last < count && faces[last].Material == head.Material && faces[last].Textures[0] == head.Textures[0] &&
               faces[last].Blend_A[0] == head.Blend_A[0] && faces[last].Blend_B[0] == head.Blend_B[0])
            ++last;
        indices.clear();
        for (int f = first; f < last; ++f)
            for (int c = 0; c < 3; ++c)
                indices.push_back(uint32_t(faces[f].Corners[c]) | uint32_t(faces[f].Uv[0][c]) << 16);
        ZPX_DRAW_CALL call = Make_Call(state, geometry);
        if (ZPX_MATERIAL* material = As_Material(reinterpret_cast<ZPX_REFERENCE*>(head.Material)))
            call.Material = material;
        call.Texture = As_Texture(reinterpret_cast<ZPX_REFERENCE*>(head.Textures[0]));
        call.Blend_A = head.Blend_A[0];
        call.Blend_B = head.Blend_B[0];
        call.Primitive_Type = ZPX_PRIM_TRIANGLES;
        call.Index_Count = static_cast<int32_t>(indices.size());
        call.Indices = indices.data();
        call.Index_Words = call.Index_Count;
        int result = Submit_Scene_Call(state, call);
        if (result != ZPX_OK)
            return result;
        first = last;
    }
    return ZPX_OK;
}

// A static geometry: its draw records from record 1 on set the material, texture unit and blend pair and
// draw items; each item's block records draw strips and triangle lists of the item's vertex buffer, lit by
// the light set the record names. Every index is checked against its table.
int Draw_Static(const Draw_State& state, ZPX_STATIC_GEOM* statics)
{
    const ZPX_STATIC_TABLES* tables = statics->Get_Tables();
    ZPX_MATERIAL* material = state.Mesh_Material;
    ZPX_TEXTURE_UNIT* texture = nullptr;
    uint32_t blend = 0;
    std::vector<uint32_t> indices;
    for (int32_t r = 1; r < tables->Draw_Records.Count; ++r)
    {
        const ZPX_STATIC_DRAW_RECORD& record = tables->Draw_Records.Items[r];
        uint32_t index = record.Index();
        switch (record.Op())
        {
        case ZPX_STATIC_OP_MATERIAL:
            if (index < uint32_t(tables->Materials.Count))
                material = tables->Materials.Items[index];
            continue;
        case ZPX_STATIC_OP_TEXTURE:
            if (index < uint32_t(tables->Textures.Count))
                texture = tables->Textures.Items[index];
            continue;
        case ZPX_STATIC_OP_BLEND:
            if (index < uint32_t(tables->Blends.Count))
                blend = tables->Blends.Items[index];
            continue;
        default:
            break;
        }
        if (index >= uint32_t(tables->Items.Count))
        {
            zpx_core::Core_Log("ZPX_SCENE::Render: a static draw record names item %u of %d", index,
                               tables->Items.Count);
            return ZPX_ERROR_BAD_DATA;
        }
        const ZPX_STATIC_ITEM* item = tables->Items.Items[index];
        if (item->Geometry == nullptr)
            continue;
        ZPX_DRAW_CALL call = Make_Call(state, item->Geometry);
        call.Material = material;
        call.Texture = texture;
        call.Blend_A = blend & 0xffffu;
        call.Blend_B = blend >> 16;
        call.Static_Colors = 1;
        const uint32_t vertex_count = uint32_t(call.Vertex_Count);
        for (uint32_t at = 0; at < item->Block_Size;)
        {
            uint32_t head = 0;
            if (item->Block_Size - at < 4)
                break;
            std::memcpy(&head, item->Block + at, 4);
            uint32_t kind = head & ZPX_BLOCK_KIND_MASK;
            uint32_t size = Zpx_Block_Record_Size(kind);
            if (size == 0 || item->Block_Size - at < size)
            {
                zpx_core::Core_Log("ZPX_SCENE::Render: a static block record of kind %u is cut short", kind);
                return ZPX_ERROR_BAD_DATA;
            }
            if (kind <= ZPX_BLOCK_LIST_LIT)
            {
                ZPX_BLOCK_DRAW draw{};
                std::memcpy(&draw, item->Block + at, kind >= ZPX_BLOCK_STRIP_LIT ? 12 : 8);
                uint32_t first = draw.First_Vertex(), n = draw.Vertex_Count();
                if (first + n > vertex_count)
                {
                    zpx_core::Core_Log("ZPX_SCENE::Render: a static element draws vertices %u to %u of %u", first,
                                       first + n, vertex_count);
                    return ZPX_ERROR_BAD_DATA;
                }
                bool strip = kind == ZPX_BLOCK_STRIP || kind == ZPX_BLOCK_STRIP_LIT;
                indices.clear();
                if (strip)
                    indices.push_back(n);
                for (uint32_t k = 0; k < n; ++k)
                    indices.push_back((first + k) | (first + k) << 16);
                call.Light_Set = kind >= ZPX_BLOCK_STRIP_LIT ? statics->Get_Light_Set(int(draw.Light_Set)) : nullptr;
                call.Primitive_Type = strip ? ZPX_PRIM_STRIPS : ZPX_PRIM_TRIANGLES;
                call.Index_Count = int32_t(n);
                call.Indices = indices.data();
                call.Index_Words = int32_t(indices.size());
                int result = Submit_Scene_Call(state, call);
                if (result != ZPX_OK)
                    return result;
            }
            at += size;
        }
    }
    return ZPX_OK;
}

// A progressive geometry: the faces of its current level in one triangle-list draw, with its own material
// (else the mesh's), its texture unit and its blend pair. A skin ('PSKM') holds its vertices in world space, in
// the pose its bones had when it was made (the progressive mesh tool moves every bone's vertices there): a
// skinned mesh node has posed them by its bones (Draw_Geometry); any other node draws them in that pose, with no
// matrix of its own.
int Draw_Progressive(const Draw_State& state, ZPX_PROGRESSIVE_GEOM* geometry)
{
    static const ZPX_MATRIX kSkinPoseWorld{};
    const ZPX_PROGRESSIVE_LEVEL_STATE* level = geometry->Get_Level();
    if (level == nullptr || level->Faces == nullptr || level->Face_Count <= 0)
        return ZPX_OK;
    // Each corner is a vertex and a texture entry; the device skips entries beyond its vertex data.
    std::vector<uint32_t> indices;
    indices.reserve(size_t(level->Face_Count) * 3);
    for (int32_t f = 0; f < level->Face_Count; ++f)
        for (int c = 0; c < 3; ++c)
        {
            const uint16_t* corner = level->Faces + size_t(f) * 6 + size_t(c) * 2;
            indices.push_back(uint32_t(corner[0]) | uint32_t(corner[1]) << 16);
        }
    ZPX_DRAW_CALL call = Make_Call(state, geometry);
    if (geometry->Is_Kind_Of(zpx_id::PSKM))
        call.World = &kSkinPoseWorld;
    if (ZPX_MATERIAL* material = geometry->Get_Material())
        call.Material = material;
    call.Texture = geometry->Get_Texture();
    call.Blend_A = geometry->Get_Source_Blend();
    call.Blend_B = geometry->Get_Destination_Blend();
    call.Primitive_Type = ZPX_PRIM_TRIANGLES;
    call.Index_Count = static_cast<int32_t>(indices.size());
    call.Indices = indices.data();
    call.Index_Words = call.Index_Count;
    return Submit_Scene_Call(state, call);
}

int Draw_Geometry(const Draw_State& state, ZPX_GEOMETRY* geometry, int depth)
{
    if (geometry == nullptr)
        return ZPX_OK;
    if (depth > kMaxGeometryDepth)
    {
        zpx_core::Core_Log("ZPX_SCENE::Render: parts nested deeper than %d", kMaxGeometryDepth);
        return ZPX_ERROR_BAD_DATA;
    }
    if (zpx_core::Poses_Skin(state.Node, geometry))
    {
        // A skin shown by a skinned mesh node: its vertices placed in the world by the node's bones as they stand
        // now, drawn with no matrix of the node's. (A skinned primitive drawn with the node's matrix alone put
        // every segment in its bone's own space at the node: a character's limbs all at his hips.)
        zpx_core::Skin_Pose pose;
        int result = zpx_core::Pose_Skin(state.Node, geometry, pose);
        if (result != ZPX_OK)
            return result;
        static const ZPX_MATRIX kPosedSkinWorld{};
        Draw_State posed = state;
        posed.World = &kPosedSkinWorld;
        posed.Vertices = &pose.Data;
        if (geometry->Is_Kind_Of(zpx_id::PRIM))
            return Draw_Primitive(posed, static_cast<ZPX_PRIMITIVE*>(geometry));
        return Draw_Progressive(posed, static_cast<ZPX_PROGRESSIVE_GEOM*>(geometry));
    }
    if (geometry->Is_Kind_Of(zpx_id::PRIM))
        return Draw_Primitive(state, static_cast<ZPX_PRIMITIVE*>(geometry));
    if (geometry->Is_Kind_Of(zpx_id::CXGM))
        return Draw_Faces(state, static_cast<ZPX_COMPLEX_GEOM*>(geometry));
    if (geometry->Is_Kind_Of(zpx_id::STGM))
        return Draw_Static(state, static_cast<ZPX_STATIC_GEOM*>(geometry));
    if (geometry->Is_Kind_Of(zpx_id::PRGM))
        return Draw_Progressive(state, static_cast<ZPX_PROGRESSIVE_GEOM*>(geometry));
    if (geometry->Is_Kind_Of(zpx_id::MTGM))
    {
        auto* multi = static_cast<ZPX_MULTI_GEOM*>(geometry);
        for (int i = 0; i < multi->Part_Count(); ++i)
        {
            int result = Draw_Geometry(state, multi->Get_Part(i), depth + 1);
            if (result != ZPX_OK)
                return result;
        }
    }
    return ZPX_OK; // vertex-only geometry draws nothing
}
// A node whose draws blend with what is behind them: a particle system, or a mesh of a primitive whose stage-0
// blend pair is neither unset nor one-and-zero (opaque).
bool Draws_Blended(ZPX_NODE* node)
{
    if (node->Is_Kind_Of(zpx_id::FXQP))
        return true;
    if (!node->Is_Kind_Of(zpx_id::MESH))
        return false;
    ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
    if (geometry == nullptr || !geometry->Is_Kind_Of(zpx_id::PRIM))
        return false;
    auto* primitive = static_cast<ZPX_PRIMITIVE*>(geometry);
    const ZPX_PRIMITIVE_COMMAND* commands = primitive->Get_Commands();
    for (int i = 0; commands != nullptr && i < primitive->Command_Count(); ++i)
    {
        const ZPX_PRIMITIVE_COMMAND& command = commands[i];
        if ((command.Op & 0xffff) != ZPX_PRIM_BLEND || ((command.Op >> 16) & 0xffff) != 0)
            continue;
        const uint32_t a = uint32_t(command.Value) & 0xffff, b = (uint32_t(command.Value) >> 16) & 0xffff;
        if (!(a == 0 && b == 0) && !(a == 2 && b == 1))
            return true;
    }
    return false;
}
} // namespace

int ZPX_SCENE::Draw_Mesh(ZPX_NODE* node, ZPX_CAMERA* camera)
{
    auto* mesh = static_cast<ZPX_MESH*>(node);
    // A progressive piece is drawn at the level its detail value chooses; a progressive skin node chooses its
    // value from the camera first, as the game does for the pieces. A split that does not fit its faces stops the
    // level before it (logged by the geometry); the level reached is drawn all the same.
    if (node->Is_Kind_Of(zpx_id::MESP))
        (void)static_cast<ZPX_PROGRESSIVE_MESH*>(node)->Show_Detail();
    else if (node->Is_Kind_Of(zpx_id::PMSK))
        (void)static_cast<ZPX_PROGRESSIVE_SKIN_MESH*>(node)->Show_Detail(camera);
    Draw_State state = {this, camera, node, m_Gfx, node->Get_Object_Matrix(), mesh->Get_Material(), 0};
    return Draw_Geometry(state, mesh->Get_Geometry(), 0);
}

int zpx_core::Draw_Shadow_Mesh(ZPX_SCENE* scene, ZPX_CAMERA* camera, ZPX_NODE* node, ZPX_GFX* device, int role)
{
    auto* mesh = static_cast<ZPX_MESH*>(node);
    Draw_State state = {scene, camera, node, device, node->Get_Object_Matrix(), mesh->Get_Material(), role};
    return Draw_Geometry(state, mesh->Get_Geometry(), 0);
}

int ZPX_SCENE::Render()
{
    if (m_Gfx == nullptr)
    {
        zpx_core::Core_Log("ZPX_SCENE::Render: the scene has no device");
        return ZPX_ERROR_NO_DEVICE;
    }
    ZPX_CAMERA* camera = Get_Camera();
    if (camera == nullptr)
    {
        zpx_core::Core_Log("ZPX_SCENE::Render: the scene has no camera");
        return ZPX_ERROR_NOT_FOUND;
    }
    ZPX_GFX* device = m_Gfx;
    device->Add_Ref(); // kept alive through the walk, whatever prune callbacks do to the scene
    int result = ZPX_OK;
    if (m_Clear_Flags != 0)
    {
        uint32_t device_flags = device->Get_Clear_Flags();
        device->Set_Clear_Flags(static_cast<uint32_t>(m_Clear_Flags));
        result = device->Clear();
        device->Set_Clear_Flags(device_flags);
    }
    if (result == ZPX_OK)
        result = device->Set_Camera(camera);
    // A level scene draws its sectors (the scene's members) after every other node, so blended draws (fire,
    // smoke, a lightning's flash, rain) made in the same walk would be painted over by the decor behind them
    // and never seen. There they wait for a second walk, after everything opaque.
    const bool defer_blended = Sector_Count() > 0;
    std::vector<ZPX_NODE*> deferred;
    // The shadows met by the first walk, and the opaque meshes it drew that receive shadows: the shadows are drawn over
    // them once the walk has posed every caster, before the blended draws. Each is held until then, whatever prune
    // callbacks do to the scene.
    zpx_core::SHADOW_WORK shadows;
    auto visit = [&](ZPX_NODE* node, bool first_walk)
    {
        if (!node->Is_Visible())
            return zpx_core::Walk_Step::Skip_Below;
        if (first_walk && defer_blended && Draws_Blended(node))
        {
            node->Add_Ref(); // kept through the walk, whatever prune callbacks do to the scene
            deferred.push_back(node);
            return zpx_core::Walk_Step::Skip_Below;
        }
        if (first_walk)
        {
            if (node->Is_Kind_Of(zpx_id::SHAD))
                shadows.Add_Shadow(static_cast<ZPX_SHADOW*>(node));
            else if (node->Is_Kind_Of(zpx_id::MESH) && zpx_core::Receives_Shadows(node) && !Draws_Blended(node))
                shadows.Add_Receiver(node);
        }
        if (node->Is_Kind_Of(zpx_id::PRUN))
        {
            auto* prune = static_cast<ZPX_PRUNE*>(node);
            if (ZPX_PRUNE_DRAW_CALLBACK callback = prune->Get_Draw_Callback())
                callback(prune->Get_Draw_User());
        }
        if (node->Is_Kind_Of(zpx_id::MESH))
        {
            result = Draw_Mesh(node, camera);
            if (result != ZPX_OK)
                return zpx_core::Walk_Step::Stop;
        }
        if (node->Is_Kind_Of(zpx_id::FXQP))
        {
            result = static_cast<ZPX_PARTICLE_SYSTEM*>(node)->Draw(device, camera, this);
            if (result != ZPX_OK)
                return zpx_core::Walk_Step::Stop;
        }
        return zpx_core::Walk_Step::Go_On;
    };
    if (result == ZPX_OK)
        zpx_core::Walk_Nodes(this, [&](ZPX_NODE* node) { return visit(node, true); });
    if (result == ZPX_OK)
        result = zpx_core::Render_Shadows(this, camera, device, shadows);
    shadows.Clear();
    for (ZPX_NODE* node : deferred)
    {
        if (result == ZPX_OK)
            zpx_core::Walk_Nodes(node, [&](ZPX_NODE* below) { return visit(below, false); });
        node->Release();
    }
    device->Release();
    return result;
}

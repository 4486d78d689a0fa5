// A skinned character made in code: the character-like mesh of the progressive tests as a skinned primitive
// ('SKIM', stripped by the strip builder while 'PRIM' is made as 'SKIM') on a skinned mesh node ('MESK')
// "body" placed away from the origin, with four bone nodes under it (torso, two arms, head), each carrying
// the consecutive vertex range of its part. The primitive's positions are in the space of their bones.
#pragma once

#include "ProgressiveTestMeshes.h"
#include "frame/ToolIds.h"
#include "geometry/SceneComplexify.h"
#include "geometry/StripBuilder.h"
#include "zpx/kernel.h"
#include "zpx/scene.h"
#include "zpx/skin.h"

namespace skin_test
{
using namespace progressive_test;

struct SKIN_SCENE
{
    ZPX_SCENE* Scene = nullptr; // held
    ZPX_SKIN_MESH* Body = nullptr;
    ZPX_NODE* Bones[4] = {};
    MESH Source;                      // the mesh in the body's own space
    std::vector<int> Bone_Of;         // bone of each source vertex
    std::vector<ZPX_VECTOR> Bone_Pos; // each vertex as the primitive stores it (bone space)
};

/// Vertex ranges of the character's parts, in mesh order: torso, left arm, right arm, head.
inline std::vector<std::pair<int, int>> Character_Parts()
{
    return {{0, 11 * 16}, {176, 9 * 8}, {248, 9 * 8}, {320, 2 + 7 * 12}};
}

inline ZPX_MATRIX Translation(float x, float y, float z)
{
    ZPX_MATRIX m = ZPX_MATRIX_IDENTITY;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

/// The skinned primitive of a mesh whose positions are already in bone space (held), made by the strip
/// builder while 'PRIM' is made as 'SKIM'.
inline ZPX_SKINNED_PRIMITIVE* Strip_Skin(const MESH& mesh, ZPX_MATERIAL* material)
{
    ZPX_COMPLEX_GEOM* editable = Make_Geometry(mesh, material);
    // A texture unit on every face, so the strips keep the texture values.
    auto* texture = geometry_test::Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    for (int f = 0; f < editable->Face_Count(); ++f)
    {
        editable->Get_Face(f)->Textures[0] = texture;
        reinterpret_cast<ZPX_REFERENCE*>(texture)->Add_Ref();
    }
    reinterpret_cast<ZPX_REFERENCE*>(texture)->Release();
    ZPX_KERNEL* kernel = geometry_test::Kernel();
    EXPECT_EQ(kernel->Redirect_Class(zpx_id::PRIM, zpx_id::SKIM), 0);
    auto* strips = geometry_test::Create<STRIP_BUILDER>(zpx_tools_id::STPB);
    ZPX_GEOMETRY* made = strips->Build_Strips(editable);
    strips->Release();
    EXPECT_EQ(kernel->Redirect_Class(zpx_id::PRIM, 0), 0);
    editable->Release();
    EXPECT_NE(made, nullptr);
    EXPECT_TRUE(made != nullptr && made->Is_Class(zpx_id::SKIM));
    if (made == nullptr || !made->Is_Class(zpx_id::SKIM))
        return nullptr;
    made->Add_Ref();
    return static_cast<ZPX_SKINNED_PRIMITIVE*>(made);
}

/// The scene: "body" ('MESK') under the scene, translated by (1, 2, 3); its bones hang under it.
inline SKIN_SCENE Make_Skin_Scene(ZPX_MATERIAL* material)
{
    SKIN_SCENE s;
    s.Source = Character();
    s.Scene = geometry_test::Create<ZPX_SCENE>(zpx_id::SCEN);
    s.Body = static_cast<ZPX_SKIN_MESH*>(tools_test::Make_Node(zpx_id::MESK, "body"));
    ZPX_MATRIX place = Translation(1, 2, 3);
    EXPECT_EQ(s.Body->Set_Local_Matrix(&place), 0);
    tools_test::Add_Child(s.Scene, s.Body);
    const char* names[4] = {"torso", "arm_l", "arm_r", "head"};
    const float at[4][3] = {{0, 0, 0}, {-4.5f, 0, 4}, {4.5f, 0, 4}, {0, 0, 15}};
    for (int b = 0; b < 4; ++b)
    {
        s.Bones[b] = tools_test::Make_Node(zpx_id::NODE, names[b]);
        ZPX_MATRIX local = Translation(at[b][0], at[b][1], at[b][2]);
        EXPECT_EQ(s.Bones[b]->Set_Local_Matrix(&local), 0);
        tools_test::Add_Child(s.Body, s.Bones[b]);
    }
    EXPECT_EQ(s.Body->Set_Bones(s.Bones, 4), 0);
    const std::vector<std::pair<int, int>> parts = Character_Parts();
    EXPECT_EQ(parts.back().first + parts.back().second, int(s.Source.Positions.size()));
    s.Bone_Of.assign(s.Source.Positions.size(), -1);
    MESH stored = s.Source;
    const ZPX_MATRIX body = *s.Body->Get_World_Matrix();
    for (int b = 0; b < 4; ++b)
    {
        const ZPX_MATRIX into_bone = body * s.Bones[b]->Get_World_Matrix()->Get_Inverse();
        for (int v = parts[size_t(b)].first; v < parts[size_t(b)].first + parts[size_t(b)].second; ++v)
        {
            s.Bone_Of[size_t(v)] = b;
            stored.Positions[size_t(v)] = s.Source.Positions[size_t(v)] * into_bone;
        }
    }
    s.Bone_Pos = stored.Positions;
    ZPX_SKINNED_PRIMITIVE* skin = Strip_Skin(stored, material);
    if (skin == nullptr)
        return s;
    std::vector<ZPX_SKIN_SEGMENT> segments;
    for (int b = 0; b < 4; ++b)
    {
        ZPX_BONE_RECORD record{{uint32_t(b + 1), 0, 0, 0, 0}, parts[size_t(b)].first, parts[size_t(b)].second};
        EXPECT_EQ(skin->Add_Bones(&record, 1), 0);
        segments.push_back({ZPX_SPHERE{}, parts[size_t(b)].first, parts[size_t(b)].second});
    }
    EXPECT_EQ(skin->Set_Segments(segments.data(), 4), 0);
    EXPECT_EQ(s.Body->Set_Geometry(skin), 0);
    skin->Release();
    return s;
}

/// World position of a source vertex as the progressive intake computes it (bone-space position times the
/// bone's world matrix).
inline ZPX_VECTOR World_Of(const SKIN_SCENE& s, int v)
{
    return s.Bone_Pos[size_t(v)] * *s.Bones[s.Bone_Of[size_t(v)]]->Get_World_Matrix();
}
/// The faces the skinned primitive draws (the strip builder keeps vertex numbers but may shift texture values
/// by whole units), as a mesh over the source vertices: in the body's own space, or with world set in world
/// space as World_Of gives it.
inline MESH Drawn_Mesh(const SKIN_SCENE& s, bool world)
{
    MESH mesh;
    auto* skin = static_cast<ZPX_SKINNED_PRIMITIVE*>(s.Body->Get_Geometry());
    auto* complexify = geometry_test::Create<SCENE_COMPLEXIFY>(zpx_tools_id::SCCY);
    ZPX_COMPLEX_GEOM* drawn = complexify->Convert_Primitive(skin);
    complexify->Release();
    EXPECT_NE(drawn, nullptr);
    if (drawn == nullptr)
        return mesh;
    drawn->Add_Ref();
    for (size_t v = 0; v < s.Source.Positions.size(); ++v)
        mesh.Positions.push_back(world ? World_Of(s, int(v)) : s.Source.Positions[v]);
    const ZPX_VERTEX_DATA* data = skin->Get_Vertex_Data();
    mesh.Uvs.assign(data->Uv[0].Items, data->Uv[0].Items + data->Uv[0].Count);
    for (int f = 0; f < drawn->Face_Count(); ++f)
    {
        const ZPX_FACE* face = drawn->Get_Face(f);
        mesh.Faces.push_back(
            {{face->Corners[0], face->Corners[1], face->Corners[2]}, {face->Uv[0][0], face->Uv[0][1], face->Uv[0][2]}});
    }
    drawn->Release();
    return mesh;
}
} // namespace skin_test

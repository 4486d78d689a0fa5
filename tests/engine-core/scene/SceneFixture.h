// Shared helpers of the scene-graph, geometry, picture and device tests: kernel access, held creation, a
// census of objects that proves references balance, and a scene built in code.
#pragma once

#include "engine-core/CoreTestSupport.h"
#include "zpx/geometry.h"
#include "zpx/gfx.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/material.h"
#include "zpx/scene.h"
#include "zpx/storage.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace scene_test
{
using core_test::Kernel;

/// A new object of the class, held once by the caller.
template <class T> T* Make(ZPX_ID id, const char* name = nullptr)
{
    ZPX_REFERENCE* object = Kernel()->Create_Object(id);
    EXPECT_NE(object, nullptr) << "class " << std::string(reinterpret_cast<const char*>(&id), 4);
    object->Add_Ref();
    if (name != nullptr)
        static_cast<ZPXC_NAMABLE*>(object)->Set_Name(name);
    return static_cast<T*>(object);
}

inline int Count(ZPX_REFERENCE* object)
{
    return static_cast<ZPXC_REFERENCE*>(object)->Get_Ref_Count();
}

/// A plug-in that counts its live instances. The census puts one in the custom slot of every object it is
/// shown; cloning copies custom slots, so copies are counted too. Once every holder let go, Alive() is 0.
class Tracer final : public ZPXC_PLUGIN
{
public:
    Tracer() { ++s_Live; }
    ~Tracer() override { --s_Live; }
    const ZPX_CLASS_INFO* Get_Class_Info() const override { return Record(); }
    static ZPX_CLASS_INFO* Record()
    {
        static ZPX_CLASS_INFO info = {ZPX_ID_OF("TRCR"),
                                      nullptr,
                                      []() -> ZPX_REFERENCE* { return new Tracer(); },
                                      "TRACER",
                                      0,
                                      nullptr,
                                      nullptr,
                                      zpx_id::PLUG,
                                      0};
        return &info;
    }
    static inline int s_Live = 0;
};

class Census
{
public:
    Census()
    {
        if (Kernel()->Find_Class_Info(ZPX_ID_OF("TRCR")) == nullptr)
            Kernel()->Register_Class(Tracer::Record());
    }
    /// Tags a dynamic object (others are skipped); an object tagged already keeps its tag.
    void Watch(ZPX_REFERENCE* object)
    {
        if (object == nullptr || !object->Is_Kind_Of(zpx_id::DYNA))
            return;
        auto* dynamic = static_cast<ZPXC_DYNAMIC*>(object);
        if (dynamic->Get_Custom() != nullptr)
            return;
        dynamic->Set_Custom(new Tracer());
        ++m_Tagged;
    }
    /// Tags the node, its subtree and everything the tree holds (geometry, parts, materials, textures,
    /// images, collision objects, plugs, lights).
    void Watch_Tree(ZPX_NODE* node);
    void Watch_Geometry(ZPX_GEOMETRY* geometry);
    /// Tagged objects (and copies of them) still alive.
    int Alive() const { return Tracer::s_Live; }
    size_t Size() const { return m_Tagged; }

private:
    size_t m_Tagged = 0;
};

inline void Census::Watch_Geometry(ZPX_GEOMETRY* geometry)
{
    if (geometry == nullptr)
        return;
    Watch(geometry);
    if (geometry->Is_Kind_Of(zpx_id::MTGM))
    {
        auto* multi = static_cast<ZPX_MULTI_GEOM*>(geometry);
        for (int i = 0; i < multi->Part_Count(); ++i)
            Watch_Geometry(multi->Get_Part(i));
    }
    if (geometry->Is_Kind_Of(zpx_id::CXGM))
    {
        auto* complex = static_cast<ZPX_COMPLEX_GEOM*>(geometry);
        for (int i = 0; i < complex->Face_Count(); ++i)
        {
            ZPX_FACE* face = complex->Get_Face(i);
            Watch(face->Material);
            for (ZPX_TEXTURE_UNIT* texture : face->Textures)
                if (texture != nullptr)
                {
                    Watch(texture);
                    Watch(texture->Get_Image());
                }
        }
    }
    if (geometry->Is_Kind_Of(zpx_id::PRIM))
    {
        auto* primitive = static_cast<ZPX_PRIMITIVE*>(geometry);
        for (int i = 0; i < primitive->Command_Count(); ++i)
        {
            const ZPX_PRIMITIVE_COMMAND& command = primitive->Get_Commands()[i];
            int low = command.Op & 0xffff;
            if ((low == ZPX_PRIM_TEXTURE || low == ZPX_PRIM_MATERIAL) && command.Object != nullptr)
            {
                Watch(command.Object);
                if (low == ZPX_PRIM_TEXTURE)
                    Watch(static_cast<ZPX_TEXTURE_UNIT*>(command.Object)->Get_Image());
            }
        }
    }
}

inline void Census::Watch_Tree(ZPX_NODE* node)
{
    if (node == nullptr)
        return;
    Watch(node);
    Watch(node->Get_Collision());
    for (int i = 0; i < node->Plug_Count(); ++i)
        Watch(node->Get_Plug(i)->Object);
    if (node->Is_Kind_Of(zpx_id::MESH))
    {
        auto* mesh = static_cast<ZPX_MESH*>(node);
        Watch_Geometry(mesh->Get_Geometry());
        Watch(mesh->Get_Material());
        if (ZPX_LIGHT_SET* lights = mesh->Get_Light_Set())
        {
            Watch(lights);
            for (int i = 0; i < lights->Light_Count(); ++i)
                Watch(lights->Get_Light(i));
        }
    }
    if (node->Is_Kind_Of(zpx_id::ANIM))
    {
        auto* animated = static_cast<ZPX_ANIMATED_SECTOR*>(node);
        for (int i = 0; i < animated->Material_Count(); ++i)
            Watch(animated->Get_Material(i));
    }
    for (int i = 0; i < node->Child_Count(); ++i)
        Watch_Tree(node->Get_Child(i));
    for (int i = 0; i < node->Member_List_Count(); ++i)
        Watch_Tree(node->Member_At(i));
}

/// An image of one format with every pixel set from a function of (x, y).
template <class Pixel> ZPX_IMAGE* Make_Image(ZPX_ID format, int width, int height, Pixel pixel)
{
    auto* image = Make<ZPX_IMAGE>(zpx_id::IMAG);
    ZPX_IMAGE_HEADER header = {format, width, height, 1, 0};
    EXPECT_EQ(image->Set_Format(&header), 0);
    EXPECT_EQ(image->Allocate(0), 0);
    int pitch = 0;
    auto* data = static_cast<uint8_t*>(image->Lock(0, ZPX_LOCK_WRITE, &pitch));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixel(x, y, data + y * pitch);
    image->Unlock(0);
    return image;
}

/// The objects of the scene built in code, each held once by the fixture.
struct Test_Scene
{
    ZPX_SCENE* Scene = nullptr;
    ZPX_CAMERA* Camera = nullptr;
    ZPX_NODE* Group = nullptr;    // "Group": holds the two meshes below
    ZPX_MESH* Box = nullptr;      // "Box": complex geometry, two materials
    ZPX_MESH* Strip = nullptr;    // "Strip": primitive with a strip and a list
    ZPX_MESH* Parts = nullptr;    // "Parts": multi geometry of a primitive and a complex geometry
    ZPX_PRUNE* Prune = nullptr;   // "Prune": holds "Parts"
    ZPX_SECTOR* Sector = nullptr; // "Sector": a member of the scene, with a child "Inner"
    ZPX_MATERIAL* Red = nullptr;  // shared by Box and Strip
    ZPX_MATERIAL* Blue = nullptr;
    ZPX_TEXTURE_UNIT* Brick = nullptr; // shared, with image "brick"
    ZPX_IMAGE* Brick_Image = nullptr;
    ZPX_LIGHT_SET* Lights = nullptr; // shared by every mesh

    void Build();
    void Release();
};

inline void Test_Scene::Build()
{
    Scene = Make<ZPX_SCENE>(zpx_id::SCEN, "Root");
    Camera = Make<ZPX_CAMERA>(zpx_id::CAME, "Camera");
    Group = Make<ZPX_NODE>(zpx_id::NODE, "Group");
    Box = Make<ZPX_MESH>(zpx_id::MESH, "Box");
    Strip = Make<ZPX_MESH>(zpx_id::MESH, "Strip");
    Parts = Make<ZPX_MESH>(zpx_id::MESH, "Parts");
    Prune = Make<ZPX_PRUNE>(zpx_id::PRUN, "Prune");
    Sector = Make<ZPX_SECTOR>(zpx_id::SECT, "Sector");
    Red = Make<ZPX_MATERIAL>(zpx_id::MATL, "Red");
    Blue = Make<ZPX_MATERIAL>(zpx_id::MATL, "Blue");
    Brick = Make<ZPX_TEXTURE_UNIT>(zpx_id::TEXU, "brick");
    Lights = Make<ZPX_LIGHT_SET>(zpx_id::LSET);

    Red->Set_Flags(0x101);
    Red->Get_Parameters()->Diffuse = ZPX_COLOR(1, 0, 0, 1);
    Blue->Set_Flags(0x008);
    Blue->Get_Parameters()->Opacity = 0.5f;
    Brick_Image = Make_Image(zpx_format::RGBA, 4, 2,
                             [](int x, int y, uint8_t* row)
                             {
                                 uint8_t* p = row + x * 4;
                                 p[0] = uint8_t(x * 60), p[1] = uint8_t(y * 100), p[2] = 200, p[3] = 255;
                             });
    Brick_Image->Set_Name("brick");
    Brick->Set_Image(Brick_Image);
    Brick->Set_Address_U(3);

    // Box: a complex geometry of 4 vertices and 2 faces of two materials.
    auto* box = Make<ZPX_COMPLEX_GEOM>(zpx_id::CXGM, "box geometry");
    box->Set_Vertex_Components(ZPX_VERTEX_POSITIONS | ZPX_VERTEX_NORMALS, 4);
    box->Set_Vertex_Components(0x100, 4);
    ZPX_VERTEX_DATA* data = box->Get_Vertex_Data();
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i)
    {
        data->Positions[i] = ZPX_VECTOR(corners[i][0], corners[i][1], 0);
        data->Normals[i] = ZPX_VECTOR(0, 0, 1, 0);
        data->Uv[0].Items[i] = {corners[i][0], corners[i][1]};
    }
    box->Add_Faces(2);
    const uint16_t triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int f = 0; f < 2; ++f)
    {
        ZPX_FACE* face = box->Get_Face(f);
        face->Material = f == 0 ? Red : Blue;
        face->Material->Add_Ref();
        face->Textures[0] = Brick;
        Brick->Add_Ref();
        for (int c = 0; c < 3; ++c)
            face->Corners[c] = face->Uv[0][c] = triangles[f][c];
        face->Group = 7;
        face->Reserved[75] = uint8_t(f + 1);
    }
    box->Refresh();
    Box->Set_Geometry(box);
    box->Release();

    // Strip: a primitive with one strip of 4 entries and a triangle list of 3.
    auto* strip = Make<ZPX_PRIMITIVE>(zpx_id::PRIM, "strip geometry");
    EXPECT_EQ(strip->Set_Components(0x22, 4), ZPX_OK);
    EXPECT_EQ(strip->Set_Components(ZPX_VERTEX_COLORS, 4), ZPX_OK);
    for (int i = 0; i < 4; ++i)
        strip->Get_Vertex_Data()->Positions[i] = ZPX_VECTOR(float(i), 0, float(i % 2));
    strip->Set_Material(Red);
    strip->Set_Texture(Brick, 0);
    strip->Set_Blend(5, 6, 0);
    strip->Begin_Command(ZPX_PRIM_STRIPS);
    uint32_t* entries = strip->Add_Indices(4);
    for (uint32_t i = 0; i < 4; ++i)
        entries[i] = i | i << 16;
    strip->Set_Material(Blue);
    strip->Begin_Command(ZPX_PRIM_TRIANGLES);
    entries = strip->Add_Indices(3);
    for (uint32_t i = 0; i < 3; ++i)
        entries[i] = i;
    strip->Finish();
    Strip->Set_Geometry(strip);
    Strip->Set_Material(Blue);
    strip->Release();

    // Parts: a multi geometry of a quad primitive and a one-face complex geometry.
    auto* multi = Make<ZPX_MULTI_GEOM>(zpx_id::MTGM, "parts geometry");
    auto* quad = Make<ZPX_PRIMITIVE>(zpx_id::PRIM, "quad");
    EXPECT_EQ(quad->Set_Components(0x22, 4), ZPX_OK);
    for (int i = 0; i < 4; ++i)
        quad->Get_Vertex_Data()->Positions[i] = ZPX_VECTOR(corners[i][0], corners[i][1], 0);
    quad->Set_Type(ZPX_PRIM_QUADS);
    entries = quad->Alloc_Indices(4);
    for (uint32_t i = 0; i < 4; ++i)
        entries[i] = i | i << 16;
    quad->Finish();
    auto* triangle = Make<ZPX_COMPLEX_GEOM>(zpx_id::CXGM, "triangle");
    EXPECT_EQ(triangle->Set_Components(0x22, 3), ZPX_OK);
    triangle->Add_Faces(1);
    triangle->Get_Face(0)->Corners[1] = 1;
    triangle->Get_Face(0)->Corners[2] = 2;
    multi->Add_Part(quad);
    multi->Add_Part(triangle);
    multi->Finish();
    quad->Release();
    triangle->Release();
    Parts->Set_Geometry(multi);
    Parts->Set_Material(Red);
    multi->Release();

    for (ZPX_MESH* mesh : {Box, Strip, Parts})
        mesh->Set_Light_Set(Lights);

    // Tree: Root { Camera, Group { Box, Strip }, Prune { Parts } } + member Sector { Inner }.
    ZPX_MATRIX at;
    at.Set_Translation(ZPX_VECTOR(10, 0, 0));
    Group->Set_Local_Matrix(&at);
    Camera->Set_Parent(Scene);
    Group->Set_Parent(Scene);
    Box->Set_Parent(Group);
    Strip->Set_Parent(Group);
    Prune->Set_Parent(Scene);
    Parts->Set_Parent(Prune);
    Sector->Set_Parent(Scene);
    auto* inner = Make<ZPX_NODE>(zpx_id::NODE, "Inner");
    inner->Set_Parent(Sector);
    inner->Release();
    Scene->Set_Camera(Camera);
    Scene->Add_Material(Red);
    Scene->Add_Material(Blue);
    Scene->Get_Gfx()->Add_Texture(Brick);
}

inline void Test_Scene::Release()
{
    for (ZPX_REFERENCE* object : std::initializer_list<ZPX_REFERENCE*>{Scene, Camera, Group, Box, Strip, Parts, Prune,
                                                                       Sector, Red, Blue, Brick, Brick_Image, Lights})
        if (object != nullptr)
            object->Release();
    *this = Test_Scene();
}
} // namespace scene_test

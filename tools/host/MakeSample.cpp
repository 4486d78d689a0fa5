// zpx_make_sample: writes the small sample scene that the main job processes (data/Datas/Scenes/sample.qs3):
// a scene with a camera, a textured floor and a box sharing one material, and a sector.
//
//     zpx_make_sample OUTPUT.qs3
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <cstdio>
#include <initializer_list>

extern "C" ZPX_LIBRARY_INFO* Zpx_Init_Library(ZPX_KERNEL** kernel);

namespace
{
ZPX_KERNEL* g_Kernel = nullptr;

template <class T> T* Make(ZPX_ID id, const char* name)
{
    auto* object = static_cast<T*>(g_Kernel->Create_Object(id));
    object->Add_Ref();
    if (name != nullptr)
        static_cast<ZPXC_NAMABLE*>(object)->Set_Name(name);
    return object;
}

// A mesh of quads given by their corners, every face with the material and texture.
ZPX_MESH* Make_Mesh(const char* name, const float (*corners)[3], int quad_count, ZPX_MATERIAL* material,
                    ZPX_TEXTURE_UNIT* texture)
{
    auto* geometry = Make<ZPX_COMPLEX_GEOM>(zpx_id::CXGM, name);
    int vertex_count = quad_count * 4;
    geometry->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, vertex_count);
    geometry->Set_Vertex_Components(0x100, vertex_count); // one UV set
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < vertex_count; ++i)
    {
        data->Positions[i] = ZPX_VECTOR(corners[i][0], corners[i][1], corners[i][2]);
        data->Uv[0].Items[i] = {uv[i % 4][0], uv[i % 4][1]};
    }
    geometry->Add_Faces(quad_count * 2);
    for (int q = 0; q < quad_count; ++q)
        for (int t = 0; t < 2; ++t)
        {
            ZPX_FACE* face = geometry->Get_Face(q * 2 + t);
            const uint16_t corner_of[2][3] = {{0, 1, 2}, {0, 2, 3}};
            face->Material = material;
            material->Add_Ref();
            face->Textures[0] = texture;
            texture->Add_Ref();
            for (int c = 0; c < 3; ++c)
                face->Corners[c] = face->Uv[0][c] = static_cast<uint16_t>(q * 4 + corner_of[t][c]);
        }
    geometry->Refresh();
    auto* mesh = Make<ZPX_MESH>(zpx_id::MESH, name);
    mesh->Set_Geometry(geometry);
    mesh->Set_Material(material);
    geometry->Release();
    return mesh;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: zpx_make_sample OUTPUT.qs3\n");
        return 1;
    }
    Zpx_Init_Library(&g_Kernel);
    g_Kernel->Add_Ref();

    auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN, "Sample");
    auto* camera = Make<ZPX_CAMERA>(zpx_id::CAME, "Camera");
    auto* material = Make<ZPX_MATERIAL>(zpx_id::MATL, "Stone");
    material->Get_Parameters()->Diffuse = ZPX_COLOR(0.8f, 0.75f, 0.7f, 1);

    // An 8 x 8 chequered picture for the texture.
    auto* image = Make<ZPX_IMAGE>(zpx_id::IMAG, "checker");
    ZPX_IMAGE_HEADER header = {zpx_format::RGBA, 8, 8, 1, 0};
    image->Set_Format(&header);
    image->Allocate(0);
    int pitch = 0;
    auto* pixels = static_cast<uint8_t*>(image->Lock(0, ZPX_LOCK_WRITE, &pitch));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            uint8_t value = ((x ^ y) & 1) ? 200 : 60;
            uint8_t* p = pixels + y * pitch + x * 4;
            p[0] = p[1] = p[2] = value;
            p[3] = 255;
        }
    image->Unlock(0);
    auto* texture = Make<ZPX_TEXTURE_UNIT>(zpx_id::TEXU, "checker");
    texture->Set_Image(image);

    const float floor[4][3] = {{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}};
    const float box[8][3] = {{-1, -1, 2}, {1, -1, 2}, {1, 1, 2},  {-1, 1, 2},
                             {-1, -1, 0}, {1, -1, 0}, {1, -1, 2}, {-1, -1, 2}};
    ZPX_MESH* floor_mesh = Make_Mesh("Floor", floor, 1, material, texture);
    ZPX_MESH* box_mesh = Make_Mesh("Box", box, 2, material, texture);
    auto* sector = Make<ZPX_SECTOR>(zpx_id::SECT, "Room");

    ZPX_MATRIX at;
    at.Set_Translation(ZPX_VECTOR(0, 0, 1));
    box_mesh->Set_Local_Matrix(&at);
    camera->Set_Parent(scene);
    floor_mesh->Set_Parent(sector);
    box_mesh->Set_Parent(sector);
    sector->Set_Parent(scene);
    scene->Set_Camera(camera);

    int result = g_Kernel->Save_Object(scene, argv[1]);
    if (result != 0)
        std::fprintf(stderr, "zpx_make_sample: saving %s failed with %d\n", argv[1], result);

    for (ZPX_REFERENCE* object : {static_cast<ZPX_REFERENCE*>(floor_mesh), static_cast<ZPX_REFERENCE*>(box_mesh),
                                  static_cast<ZPX_REFERENCE*>(sector), static_cast<ZPX_REFERENCE*>(camera),
                                  static_cast<ZPX_REFERENCE*>(texture), static_cast<ZPX_REFERENCE*>(image),
                                  static_cast<ZPX_REFERENCE*>(material), static_cast<ZPX_REFERENCE*>(scene)})
        object->Release();
    g_Kernel->Release();
    return result == 0 ? 0 : 2;
}

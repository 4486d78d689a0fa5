// zpx_make_sample: writes the small sample scene that the main job processes (data/Datas/Scenes/sample.qs3):
// a scene with a camera, a textured floor and a box sharing one material, and a sector. With --generated it
// writes instead a scene of many meshes and textures for the job benchmarks and tests: bumpy grids (by
// default of 1.1k to 8.2k faces) (sizes and heights from a fixed seed), each with one of the textures (RGBA noise).
// With --lit the grids also get vertex normals and a collision mesh each, and the scene four omni lights over
// the grids and an ambient one, given to every mesh: a scene for the static lighting and the static builder.
//
//     zpx_make_sample OUTPUT.qs3
//     zpx_make_sample --generated [--lit] MESHES TEXTURES [TEXTURE_SIDE [GRID_SIDE]] OUTPUT.qs3
//
// GRID_SIDE (default 64) is the largest grid side in quads; the smallest is 3/8 of it. The numbers are whole
// decimal numbers within the bounds the usage text gives; an argument beginning with '-' that is not one of
// the two switches is refused (an output whose name begins with '-' is written as ./-NAME). Exit code: 0, 1
// for a wrong command line, 2 when the scene cannot be saved.
#include "platform/files.h"
#include "zpx/collision.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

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
// A fixed pseudo-random sequence, the same on every machine.
uint32_t g_Seed = 12345;
uint32_t Next()
{
    g_Seed = g_Seed * 1664525u + 1013904223u;
    return g_Seed >> 8;
}

// A grid of side x side quads with bumpy heights, one vertex per grid point, UVs across the grid.
ZPX_MESH* Make_Grid(const std::string& name, int side, ZPX_MATERIAL* material, ZPX_TEXTURE_UNIT* texture)
{
    auto* geometry = Make<ZPX_COMPLEX_GEOM>(zpx_id::CXGM, name.c_str());
    const int row = side + 1;
    const int vertex_count = row * row;
    geometry->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, vertex_count);
    geometry->Set_Vertex_Components(0x100, vertex_count);
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    for (int y = 0; y < row; ++y)
        for (int x = 0; x < row; ++x)
        {
            const int i = y * row + x;
            data->Positions[i] = ZPX_VECTOR(float(x), float(y), float(Next() % 1000) / 400.0f);
            data->Uv[0].Items[i] = {float(x) / float(side), float(y) / float(side)};
        }
    geometry->Add_Faces(side * side * 2);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const uint16_t a = uint16_t(y * row + x), b = uint16_t(a + 1), c = uint16_t(a + row + 1),
                           d = uint16_t(a + row);
            const uint16_t corners[2][3] = {{a, b, c}, {a, c, d}};
            for (int t = 0; t < 2; ++t)
            {
                ZPX_FACE* face = geometry->Get_Face((y * side + x) * 2 + t);
                face->Material = material;
                material->Add_Ref();
                face->Textures[0] = texture;
                texture->Add_Ref();
                for (int k = 0; k < 3; ++k)
                    face->Corners[k] = face->Uv[0][k] = corners[t][k];
            }
        }
    geometry->Refresh();
    auto* mesh = Make<ZPX_MESH>(zpx_id::MESH, name.c_str());
    mesh->Set_Geometry(geometry);
    mesh->Set_Material(material);
    geometry->Release();
    return mesh;
}

// Vertex normals of a grid mesh from its faces (each face adds its area-weighted normal to its corners), and a
// collision mesh of its triangles.
void Make_Lit(ZPX_MESH* mesh)
{
    auto* geometry = static_cast<ZPX_COMPLEX_GEOM*>(mesh->Get_Geometry());
    const int vertex_count = geometry->Get_Vertex_Data()->Position_Count;
    (void)geometry->Set_Vertex_Components(ZPX_VERTEX_NORMALS, vertex_count);
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    std::vector<ZPX_VECTOR> sums(size_t(vertex_count), ZPX_VECTOR(0, 0, 0));
    for (int f = 0; f < geometry->Face_Count(); ++f)
    {
        const ZPX_FACE* face = geometry->Get_Face(f);
        const ZPX_VECTOR& a = data->Positions[face->Corners[0]];
        const ZPX_VECTOR n = Zpx_Cross(data->Positions[face->Corners[1]] - a, data->Positions[face->Corners[2]] - a);
        for (uint16_t corner : face->Corners)
        {
            sums[corner].x += n.x;
            sums[corner].y += n.y;
            sums[corner].z += n.z;
        }
    }
    for (int i = 0; i < vertex_count; ++i)
    {
        const ZPX_VECTOR& n = sums[size_t(i)];
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        data->Normals[i] = length > 0.0f ? ZPX_VECTOR(n.x / length, n.y / length, n.z / length) : ZPX_VECTOR(0, 0, 1);
    }
    auto* collision = static_cast<ZPX_COLLISION_MESH*>(g_Kernel->Create_Object(zpx_id::CLMH));
    collision->Add_Ref();
    if (collision->Set_Geometry(geometry) == 0)
        (void)mesh->Set_Collision(collision);
    collision->Release();
}

// Four omni lights over the grids (rows of 16 meshes 70 apart) and an ambient light, given to every mesh.
void Light_Generated(ZPX_SCENE* scene, int meshes)
{
    auto* set = static_cast<ZPX_LIGHT_SET*>(g_Kernel->Create_Object(zpx_id::LSET));
    set->Add_Ref();
    const float width = 16.0f * 70.0f, depth = float((meshes + 15) / 16) * 70.0f;
    for (int i = 0; i < 4; ++i)
    {
        const std::string name = "Lamp" + std::to_string(i);
        auto* light = Make<ZPX_LIGHT>(zpx_id::LOMN, name.c_str());
        const ZPX_COLOR color(0.9f, 0.8f - 0.1f * float(i), 0.6f + 0.1f * float(i), 1.0f);
        const float fade = 150.0f, range = 600.0f;
        (void)light->Set_Field_Value(zpx_field::Light_Color, &color);
        (void)light->Set_Field_Value(zpx_field::Light_Fade_Start, &fade);
        (void)light->Set_Field_Value(zpx_field::Light_Fade_End, &range);
        ZPX_MATRIX at;
        at.Set_Translation(ZPX_VECTOR(width * (0.2f + 0.2f * float(i)), depth * (i % 2 == 0 ? 0.3f : 0.7f), 40.0f));
        (void)light->Set_Local_Matrix(&at);
        (void)light->Set_Parent(scene);
        (void)set->Add_Light(light);
        light->Release();
    }
    auto* fill = Make<ZPX_LIGHT>(zpx_id::LAMB, "Fill");
    const ZPX_COLOR grey(0.15f, 0.15f, 0.15f, 1.0f);
    (void)fill->Set_Field_Value(zpx_field::Light_Color, &grey);
    (void)fill->Set_Parent(scene);
    (void)set->Add_Light(fill);
    fill->Release();
    (void)set->Apply(scene);
    set->Release();
}

int Make_Generated(int meshes, int textures, int texture_side, int grid_side, bool lit, const char* path)
{
    auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN, "Generated");
    auto* material = Make<ZPX_MATERIAL>(zpx_id::MATL, "Ground");
    std::vector<ZPX_TEXTURE_UNIT*> units;
    for (int t = 0; t < textures; ++t)
    {
        const std::string name = "noise" + std::to_string(t);
        auto* image = Make<ZPX_IMAGE>(zpx_id::IMAG, name.c_str());
        ZPX_IMAGE_HEADER header = {zpx_format::RGBA, texture_side, texture_side, 1, 0};
        image->Set_Format(&header);
        image->Allocate(0);
        int pitch = 0;
        auto* pixels = static_cast<uint8_t*>(image->Lock(0, ZPX_LOCK_WRITE, &pitch));
        // Smooth bands with noise on top: neither flat (trivial to compress) nor pure noise.
        for (int y = 0; y < texture_side; ++y)
            for (int x = 0; x < texture_side; ++x)
            {
                uint8_t* p = pixels + y * pitch + x * 4;
                p[0] = uint8_t((x * (t + 3) + int(Next() % 24)) & 255);
                p[1] = uint8_t((y * (t + 5) + int(Next() % 24)) & 255);
                p[2] = uint8_t(((x + y) * 2 + int(Next() % 24)) & 255);
                p[3] = 255;
            }
        image->Unlock(0);
        auto* unit = Make<ZPX_TEXTURE_UNIT>(zpx_id::TEXU, name.c_str());
        unit->Set_Image(image);
        image->Release();
        units.push_back(unit);
    }
    for (int m = 0; m < meshes; ++m)
    {
        const int low = std::max(1, grid_side * 3 / 8);
        const int side = low + int(Next() % uint32_t(grid_side - low + 1));
        ZPX_TEXTURE_UNIT* unit = units.empty() ? nullptr : units[size_t(m) % units.size()];
        ZPX_MESH* mesh = Make_Grid("Mesh" + std::to_string(m), side, material, unit);
        if (lit)
            Make_Lit(mesh);
        ZPX_MATRIX at;
        at.Set_Translation(ZPX_VECTOR(float(m % 16) * 70.0f, float(m / 16) * 70.0f, 0));
        mesh->Set_Local_Matrix(&at);
        mesh->Set_Parent(scene);
        mesh->Release();
    }
    if (lit)
        Light_Generated(scene, meshes);
    int result = g_Kernel->Save_Object(scene, path);
    if (result != 0)
        std::fprintf(stderr, "zpx_make_sample: saving %s failed with %d\n", path, result);
    for (ZPX_TEXTURE_UNIT* unit : units)
        unit->Release();
    material->Release();
    scene->Release();
    return result == 0 ? 0 : 2;
}

constexpr char kUsage[] =
    "usage: zpx_make_sample OUTPUT.qs3\n"
    "       zpx_make_sample --generated [--lit] MESHES TEXTURES [TEXTURE_SIDE [GRID_SIDE]] OUTPUT.qs3\n"
    "  MESHES 0 to 10000, TEXTURES 1 to 1000, TEXTURE_SIDE 4 to 4096 (default 256), GRID_SIDE 2 to 254\n"
    "  (default 64; grid vertices are numbered in 16 bits)\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 1;
}

/// The whole text as a decimal number from low to high (no sign, nothing after the digits).
bool Parse_Count(const char* text, int low, int high, int& value)
{
    if (*text == 0 || std::strspn(text, "0123456789") != std::strlen(text) || std::strlen(text) > 9)
        return false;
    value = std::atoi(text);
    return value >= low && value <= high;
}
} // namespace

static int RunProgram(int argc, char** argv)
{
    const bool lit = argc >= 3 && std::string(argv[1]) == "--generated" && std::string(argv[2]) == "--lit";
    if (lit)
    {
        // The rest of the arguments as without the option.
        for (int i = 2; i + 1 < argc; ++i)
            argv[i] = argv[i + 1];
        --argc;
    }
    // The output (the last argument) is never taken for a switch: "--help" writes no scene of that name.
    if (argc >= 2 && argv[argc - 1][0] == '-')
        return Usage();
    if (argc >= 5 && std::string(argv[1]) == "--generated")
    {
        int meshes = 0, textures = 0, side = 256, grid = 64;
        // Grid vertices are numbered in 16 bits: at most 254 quads a side.
        if (argc > 7 || !Parse_Count(argv[2], 0, 10000, meshes) || !Parse_Count(argv[3], 1, 1000, textures) ||
            (argc >= 6 && !Parse_Count(argv[4], 4, 4096, side)) || (argc >= 7 && !Parse_Count(argv[5], 2, 254, grid)))
            return Usage();
        Zpx_Init_Library(&g_Kernel);
        g_Kernel->Add_Ref();
        int result = Make_Generated(meshes, textures, side, grid, lit, argv[argc - 1]);
        g_Kernel->Release();
        return result;
    }
    if (argc != 2)
        return Usage();
    Zpx_Init_Library(&g_Kernel);
    g_Kernel->Add_Ref();

    auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN, "Sample");
    auto* camera = Make<ZPX_CAMERA>(zpx_id::CAME, "Camera");
    auto* material = Make<ZPX_MATERIAL>(zpx_id::MATL, "Stone");
    material->Get_Parameters()->Diffuse = ZPX_COLOR(0.8f, 0.75f, 0.7f, 1);
    // One texture layer: the faces draw "checker" through their UV set, and the tools that read a material's
    // layers (the PS2 mipmap tuning among them) take the texture only from a material that says it has one.
    if (material->Set_Flags(material->Get_Flags() | (1u << ZPX_MATERIAL_LAYER_SHIFT)) != 0)
        std::fprintf(stderr, "zpx_make_sample: the material takes no texture layer\n");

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

// The last guard: anything thrown out of the program (memory run out, a library's exception) is said on the error
// stream and ends it with an exit code, never with an abort.
int main(int argc, char** argv)
{
    try
    {
        return RunProgram(argc, argv);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "zpx_make_sample: ended by an unexpected error: %s\n", error.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "zpx_make_sample: ended by an unexpected error\n");
    }
    // The temporary files of a replacement under way are removed, as an interrupt removes them.
    platform::RemoveTemporaries();
    return 2;
}

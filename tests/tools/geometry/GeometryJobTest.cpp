// zpxjob on a scene made here: a primitive mesh, a multi-geometry mesh (a primitive strip and an editable
// part), a static-geometry mesh and an editable mesh beside the primitive are complexified, welded, doubled
// and snapped; the saved result is read back and dumped against tables worked out by hand.
//
// "prim" (material "twin", two-sided): six vertices drawing a unit square as two triangles, corners 1 and 2
// repeated. Complexified: 6 vertices, faces (0 1 2) (3 4 5). Welded: 4 vertices, faces (0 1 2) (1 3 2),
// 4 coordinates. Doubled: 8 vertices (4..7 copies of 0..3, normals negated), twins (6 5 4) and (6 7 5) of
// group 1. Snapped with "border" (0.005 to its right, rising by 0.5): the border's corners 0 and 2 move onto
// prim's 1 and 3; normals averaged per welded vertex within group 0 (prim's twins are group 1).
// "multi" at x = 10: a strip primitive (4 vertices: faces (0 1 2) (2 1 3)) and an editable triangle whose
// corner 0 is repeated as vertex 3 (0.001 away): the rebuilt multi-geometry holds them reversed, the
// triangle welded to 3 vertices. "static" at x = 20: one item, a strip of 4 vertices: faces (0 1 2) (2 1 3).
#include "GeometryTestSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/scene.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <sys/wait.h>

using namespace geometry_test;

namespace
{
ZPX_MESH* Add_Job_Mesh(ZPX_SCENE* scene, const char* name, ZPX_GEOMETRY* geometry, float x, ZPX_MATERIAL* material)
{
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    mesh->Set_Name(name);
    mesh->Set_Geometry(geometry);
    mesh->Set_Material(material);
    ZPX_MATRIX place = ZPX_MATRIX_IDENTITY;
    place.m[12] = x;
    mesh->Set_Local_Matrix(&place);
    mesh->Set_Parent(scene);
    geometry->Release();
    mesh->Release();
    return mesh;
}

void Fill_Square(ZPX_GEOMETRY* geometry, const std::vector<ZPX_VECTOR>& positions, bool uvs)
{
    int n = int(positions.size());
    geometry->Set_Vertex_Components(ZPX_VERTEX_POSITIONS | ZPX_VERTEX_NORMALS, n);
    if (uvs)
        geometry->Set_Vertex_Components(0x100, n);
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    for (int i = 0; i < n; ++i)
    {
        data->Positions[i] = positions[size_t(i)];
        data->Normals[i] = ZPX_VECTOR(0, 0, 1, 0);
        if (uvs)
            data->Uv[0].Items[i] = ZPX_UV{positions[size_t(i)].x, positions[size_t(i)].y};
    }
}

ZPX_SCENE* Make_Job_Scene()
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    scene->Set_Name("geometry job");
    ZPX_MATERIAL* twin = Make_Material(0x20, "twin");
    ZPX_MATERIAL* plain = Make_Material(0, "plain");
    scene->Add_Material(twin);
    scene->Add_Material(plain);

    auto* primitive = Create<ZPX_PRIMITIVE>(zpx_id::PRIM);
    Fill_Square(primitive, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, true);
    primitive->Set_Material(twin);
    uint32_t* entries = primitive->Alloc_Indices(6);
    for (uint32_t i = 0; i < 6; ++i)
        entries[i] = i | (i << 16);
    primitive->Finish();
    Add_Job_Mesh(scene, "prim", primitive, 0.0f, twin);

    auto* border = Make_Complex({{0, 0, 0}, {1, 0, 0.5f}, {0, 1, 0}, {1, 1, 0.5f}},
                                {{0, 1, 2, plain}, {1, 3, 2, plain}}, std::vector<ZPX_VECTOR>(4, {0, 0, 1, 0}));
    Add_Job_Mesh(scene, "border", border, 1.005f, plain);

    auto* multi = Create<ZPX_MULTI_GEOM>(zpx_id::MTGM);
    auto* strip = Create<ZPX_PRIMITIVE>(zpx_id::PRIM);
    Fill_Square(strip, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, true);
    strip->Set_Material(plain);
    strip->Begin_Command(ZPX_PRIM_STRIPS);
    entries = strip->Add_Indices(4);
    for (uint32_t i = 0; i < 4; ++i)
        entries[i] = i | (i << 16);
    strip->Finish();
    auto* triangle = Make_Complex({{2, 0, 0}, {3, 0, 0}, {2, 1, 0}, {2, 0, 0.001f}}, {{3, 1, 2, plain}},
                                  std::vector<ZPX_VECTOR>(4, {0, 0, 1, 0}));
    multi->Add_Part(strip);
    multi->Add_Part(triangle);
    strip->Release();
    triangle->Release();
    multi->Finish();
    Add_Job_Mesh(scene, "multi", multi, 10.0f, plain);

    auto* statics = Create<ZPX_STATIC_GEOM>(zpx_id::STGM);
    auto* vertices = Create<ZPX_VERTEX_GEOM>(zpx_id::VRTX);
    Fill_Square(vertices, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, false);
    uint32_t block[8] = {ZPX_BLOCK_STRIP, 0u | (4u << 16), 0, 0, 0, 0, 0, 0};
    statics->Add_Material(plain);
    statics->Add_Item(vertices, block, sizeof block);
    statics->Add_Draw_Record(ZPX_STATIC_OP_MATERIAL, 0);
    statics->Add_Draw_Record(ZPX_STATIC_OP_ITEM, 0);
    statics->Finish();
    vertices->Release();
    Add_Job_Mesh(scene, "static", statics, 20.0f, plain);

    twin->Release();
    plain->Release();
    return scene;
}

// A text dump of a complex geometry: vertex count, coordinate count, then per face its corners, stage-0
// indices, group and material name.
std::string Dump_Faces(ZPX_GEOMETRY* geometry)
{
    std::ostringstream out;
    if (geometry == nullptr || !geometry->Is_Class(zpx_id::CXGM))
        return "not complex";
    auto* complex = static_cast<ZPX_COMPLEX_GEOM*>(geometry);
    const ZPX_VERTEX_DATA* data = complex->Get_Vertex_Data();
    out << "v" << data->Position_Count << " n" << data->Normal_Count << " t" << data->Uv[0].Count;
    for (int f = 0; f < complex->Face_Count(); ++f)
    {
        const ZPX_FACE* face = complex->Get_Face(f);
        out << " | " << face->Corners[0] << ' ' << face->Corners[1] << ' ' << face->Corners[2] << " / "
            << face->Uv[0][0] << ' ' << face->Uv[0][1] << ' ' << face->Uv[0][2] << " g" << face->Group << ' '
            << (face->Material != nullptr && face->Material->Get_Name() != nullptr ? face->Material->Get_Name() : "-");
    }
    return out.str();
}

ZPX_VECTOR Unit(float x, float y, float z)
{
    ZPX_VECTOR v(x, y, z, 0);
    v.Normalize();
    return v;
}
} // namespace

TEST(GeometryJob, ZpxjobComplexifiesWeldsDoublesAndSnapsAMadeScene)
{
    ZPX_SCENE* scene = Make_Job_Scene();
    test::TempFolder folder;
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    scene->Release();
    std::string zpxjob = platform::ExecutableFolder() + "/zpxjob";
    std::string run = zpxjob + " -q --proc SCCY --proc OBWL --proc TWSD --proc SNAP -o '" + (folder / "out.qs3") +
                      "' --log '" + (folder / "job.log") + "' '" + (folder / "in.qs3") + "' 2>/dev/null";
    int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << folder.ReadFile("job.log");

    ZPX_REFERENCE* object = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    ASSERT_TRUE(object->Is_Kind_Of(zpx_id::SCEN));
    auto* loaded = static_cast<ZPX_SCENE*>(object);
    auto mesh = [&](const char* name)
    {
        ZPX_NODE* node = loaded->Find_Child(name);
        EXPECT_NE(node, nullptr) << name;
        return node != nullptr && node->Is_Kind_Of(zpx_id::MESH) ? static_cast<ZPX_MESH*>(node) : nullptr;
    };
    ZPX_MESH* prim = mesh("prim");
    ZPX_MESH* border = mesh("border");
    ZPX_MESH* multi = mesh("multi");
    ZPX_MESH* statics = mesh("static");
    ASSERT_TRUE(prim && border && multi && statics);

    // Faces and counts.
    EXPECT_EQ(
        Dump_Faces(prim->Get_Geometry()),
        "v8 n8 t4 | 0 1 2 / 0 1 2 g0 twin | 1 3 2 / 1 3 2 g0 twin | 6 5 4 / 2 1 0 g1 twin | 6 7 5 / 2 3 1 g1 twin");
    EXPECT_EQ(Dump_Faces(border->Get_Geometry()), "v4 n4 t0 | 0 1 2 / 0 1 2 g0 plain | 1 3 2 / 1 3 2 g0 plain");
    ASSERT_TRUE(multi->Get_Geometry()->Is_Class(zpx_id::MTGM));
    auto* parts = static_cast<ZPX_MULTI_GEOM*>(multi->Get_Geometry());
    ASSERT_EQ(parts->Part_Count(), 2);
    EXPECT_EQ(Dump_Faces(parts->Get_Part(0)), "v3 n3 t0 | 0 1 2 / 3 1 2 g0 plain");
    EXPECT_EQ(Dump_Faces(parts->Get_Part(1)), "v4 n4 t4 | 0 1 2 / 0 1 2 g0 plain | 2 1 3 / 2 1 3 g0 plain");
    ASSERT_TRUE(statics->Get_Geometry()->Is_Class(zpx_id::MTGM));
    auto* items = static_cast<ZPX_MULTI_GEOM*>(statics->Get_Geometry());
    ASSERT_EQ(items->Part_Count(), 1);
    EXPECT_EQ(Dump_Faces(items->Get_Part(0)), "v4 n4 t0 | 0 1 2 / 0 1 2 g0 plain | 2 1 3 / 2 1 3 g0 plain");

    // The two-sided flag is gone from the scene's materials.
    for (int i = 0; i < loaded->Material_Count(); ++i)
        EXPECT_EQ(loaded->Get_Material(i)->Get_Flags() & 0x20u, 0u) << i;

    // Positions and normals within 1e-5.
    const ZPX_VECTOR up(0, 0, 1, 0), down(0, 0, -1, 0);
    const ZPX_VECTOR tilted = Unit(-0.5f, 0, 1.005f);
    const ZPX_VECTOR at_1_0 = Unit(2 * up.x + tilted.x, 0, 2 * up.z + tilted.z); // two flat faces, one tilted
    const ZPX_VECTOR at_1_1 = Unit(up.x + 2 * tilted.x, 0, up.z + 2 * tilted.z); // one flat face, two tilted
    const ZPX_VERTEX_DATA* p = prim->Get_Geometry()->Get_Vertex_Data();
    const ZPX_VECTOR prim_positions[8] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                          {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const ZPX_VECTOR prim_normals[8] = {up, at_1_0, up, at_1_1, down, down, down, down};
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        Expect_Near(p->Positions[i], prim_positions[i]);
        Expect_Near(p->Normals[i], prim_normals[i]);
    }
    const ZPX_VERTEX_DATA* b = border->Get_Geometry()->Get_Vertex_Data();
    const ZPX_VECTOR border_positions[4] = {{-0.005f, 0, 0}, {1, 0, 0.5f}, {-0.005f, 1, 0}, {1, 1, 0.5f}};
    const ZPX_VECTOR border_normals[4] = {at_1_0, tilted, at_1_1, tilted};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        Expect_Near(b->Positions[i], border_positions[i]);
        Expect_Near(b->Normals[i], border_normals[i]);
    }
    loaded->Release();
}

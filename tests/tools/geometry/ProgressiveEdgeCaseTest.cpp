// PROGRESSIVE_BUILDER through zpxjob on a scene of edge cases: INCLUDE and EXCLUDE in one text or in two
// (the order of the texts decides), a mesh of two materials (refused with its error line, left as it was), a
// vertex with more texture groups around it than the welding holds (that collapse's welding stops, the mesh is
// converted); and a mesh handed in with no parent, which keeps its children.
#include "ProgressiveTestMeshes.h"
#include "UserTextSupport.h"
#include "frame/ToolIds.h"
#include "geometry/ProgressiveBuilder.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/progressive.h"
#include "zpx/scene.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

using namespace progressive_test;

namespace
{
// Apex 0 over a ring of 1100 vertices, apex 1 under it; every face of apex 0 has its own texture entry there,
// so a collapse at apex 0 meets 1100 texture groups around the new vertex.
MESH Edge_Case_Cone(float top = 1)
{
    const int ring = 1100;
    MESH mesh;
    mesh.Positions = {{0, 0, top, 1}, {0, 0, -1, 1}};
    for (int i = 0; i < ring; ++i)
    {
        float phi = 6.2831853f * float(i) / float(ring);
        mesh.Positions.push_back({std::cos(phi), std::sin(phi), 0, 1});
        mesh.Uvs.push_back({float(i), 0});
    }
    mesh.Uvs.push_back({0.5f, 1});
    const uint16_t under = uint16_t(ring);
    for (int i = 0; i < ring; ++i)
    {
        uint16_t a = uint16_t(2 + i), b = uint16_t(2 + (i + 1) % ring);
        mesh.Faces.push_back({{0, a, b}, {uint16_t(i), under, under}});
        mesh.Faces.push_back({{1, b, a}, {under, under, under}});
    }
    return mesh;
}

ZPX_MESH* Edge_Case_Mesh(ZPX_NODE* parent, ZPX_GEOMETRY* geometry, const char* name)
{
    auto* mesh = static_cast<ZPX_MESH*>(geometry_test::Kernel()->Create_Object(zpx_id::MESH));
    EXPECT_EQ(mesh->Set_Name(name), 0);
    EXPECT_EQ(mesh->Set_Geometry(geometry), 0);
    if (parent != nullptr)
        tools_test::Add_Child(parent, mesh);
    return mesh;
}
} // namespace

TEST(ProgressiveEdgeCases, ZpxjobOnTagOrdersMixedMaterialsAndTheWeldingLimit)
{
    auto* scene = geometry_test::Create<ZPX_SCENE>(zpx_id::SCEN);
    ZPX_MATERIAL* material = Textured_Material();
    ZPX_MATERIAL* other = Textured_Material();
    ASSERT_EQ(other->Set_Name("other"), 0);
    // Texts in plug order, and whether each mode converts the mesh ("All but Excluded", "Only Included").
    const struct
    {
        const char* Name;
        std::vector<std::vector<const char*>> Texts;
        bool Converted[2];
    } tags[] = {
        {"both_in_one", {{"PROGRESSIVE_MESH_INCLUDE", "PROGRESSIVE_MESH_EXCLUDE"}}, {false, false}},
        {"include_after", {{"PROGRESSIVE_MESH_EXCLUDE"}, {"PROGRESSIVE_MESH_INCLUDE"}}, {true, true}},
        {"include_before", {{"PROGRESSIVE_MESH_INCLUDE"}, {"PROGRESSIVE_MESH_EXCLUDE"}}, {false, false}},
    };
    for (const auto& t : tags)
    {
        ZPX_COMPLEX_GEOM* geometry = Make_Geometry(Sphere(6, 8), material);
        ZPX_MESH* mesh = Edge_Case_Mesh(scene, geometry, t.Name);
        for (const auto& text : t.Texts)
            geometry_test::Add_Text(mesh, text);
        geometry->Release();
    }
    ZPX_COMPLEX_GEOM* mixed = Make_Geometry(Sphere(6, 8), material);
    ZPX_FACE* face = mixed->Get_Face(3);
    face->Material->Release();
    face->Material = other;
    other->Add_Ref();
    geometry_test::Add_Text(Edge_Case_Mesh(scene, mixed, "mixed"), {"PROGRESSIVE_MESH_INCLUDE"});
    mixed->Release();
    // Two materials without texture channels: written with one plain material, without a line.
    auto* plain = geometry_test::Create<ZPX_MATERIAL>(zpx_id::MATL);
    auto* plain_other = geometry_test::Create<ZPX_MATERIAL>(zpx_id::MATL);
    ZPX_COMPLEX_GEOM* untextured = Make_Geometry(Sphere(6, 8), plain);
    ZPX_FACE* plain_face = untextured->Get_Face(3);
    plain_face->Material->Release();
    plain_face->Material = plain_other;
    plain_other->Add_Ref();
    geometry_test::Add_Text(Edge_Case_Mesh(scene, untextured, "plain_mixed"), {"PROGRESSIVE_MESH_INCLUDE"});
    untextured->Release();
    plain->Release();
    plain_other->Release();
    ZPX_COMPLEX_GEOM* cone = Make_Geometry(Edge_Case_Cone(0), material);
    geometry_test::Add_Text(Edge_Case_Mesh(scene, cone, "cone"), {"PROGRESSIVE_MESH_INCLUDE"});
    cone->Release();
    test::TempFolder folder;
    ASSERT_EQ(geometry_test::Kernel()->Save_Object(scene, (folder / "edges.qs3").c_str()), 0);
    material->Release();
    other->Release();
    scene->Release();

    for (int selective : {0, 1})
        for (const char* threads : {"1", "2"})
        {
            SCOPED_TRACE(std::string("selective ") + std::to_string(selective) + ", -j " + threads);
            const std::string run = "cd '" + folder.Path() + "' && '" + platform::ExecutableFolder() +
                                    "/zpxjob' -q -j " + threads +
                                    " --proc PROB --set 'selective process=" + std::to_string(selective) +
                                    "' -o out.qs3 -l job.log edges.qs3 2>/dev/null";
            const int status = std::system(run.c_str());
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run;
            const std::string log = folder.ReadFile("job.log");
            ZPX_REFERENCE* loaded = geometry_test::Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
            ASSERT_NE(loaded, nullptr);
            loaded->Add_Ref();
            ASSERT_TRUE(loaded->Is_Kind_Of(zpx_id::SCEN));
            auto* result = static_cast<ZPX_SCENE*>(loaded);
            for (const auto& t : tags)
            {
                ZPX_NODE* node = result->Find_Child(t.Name);
                ASSERT_NE(node, nullptr) << t.Name;
                EXPECT_EQ(node->Is_Kind_Of(zpx_id::MESP), t.Converted[selective]) << t.Name;
            }
            // Two materials: the error line, and the mesh stays an editable mesh.
            ZPX_NODE* kept = result->Find_Child("mixed");
            ASSERT_NE(kept, nullptr);
            EXPECT_FALSE(kept->Is_Kind_Of(zpx_id::MESP));
            EXPECT_TRUE(static_cast<ZPX_MESH*>(kept)->Get_Geometry()->Is_Kind_Of(zpx_id::CXGM));
            EXPECT_NE(log.find("Progressive_mesh error (mixed) : only one material by object allowed"),
                      std::string::npos)
                << log;
            ZPX_NODE* plain_mixed = result->Find_Child("plain_mixed");
            ASSERT_NE(plain_mixed, nullptr);
            EXPECT_TRUE(plain_mixed->Is_Kind_Of(zpx_id::MESP));
            EXPECT_EQ(log.find("(plain_mixed) : only one material"), std::string::npos) << log;
            // The welding limit: reported, and the cone is converted all the same, refining back to every face.
            EXPECT_NE(log.find("UV_WELDING_LIMIT too low"), std::string::npos) << log;
            ZPX_NODE* converted = result->Find_Child("cone");
            ASSERT_NE(converted, nullptr);
            ASSERT_TRUE(converted->Is_Kind_Of(zpx_id::MESP));
            auto* g = static_cast<ZPX_PROGRESSIVE_GEOM*>(static_cast<ZPX_MESH*>(converted)->Get_Geometry());
            ASSERT_GT(g->Get_Split_Count(), 0);
            EXPECT_EQ(g->Set_Error_Level(g->Get_Level(), 0.0f), 0);
            EXPECT_EQ(g->Get_Level()->Face_Count, 2200);
            loaded->Release();
        }
}

// A mesh with no parent has no place for a new node: it stays as it is, with its child.
TEST(ProgressiveEdgeCases, AMeshWithNoParentKeepsItsChildren)
{
    auto* builder = geometry_test::Create<PROGRESSIVE_BUILDER>(zpx_tools_id::PROB);
    ZPX_MATERIAL* material = Textured_Material();
    ZPX_COMPLEX_GEOM* geometry = Make_Geometry(Sphere(6, 8), material);
    ZPX_MESH* mesh = Edge_Case_Mesh(nullptr, geometry, "alone");
    mesh->Add_Ref();
    tools_test::Add_Child(mesh, tools_test::Make_Node(zpx_id::NODE, "kid"));
    EXPECT_EQ(builder->Convert_Node(mesh), mesh);
    ASSERT_EQ(mesh->Child_Count(), 1);
    EXPECT_STREQ(mesh->Get_Child(0)->Get_Name(), "kid");
    EXPECT_EQ(mesh->Get_Geometry(), geometry);
    mesh->Release();
    geometry->Release();
    material->Release();
    builder->Release();
}

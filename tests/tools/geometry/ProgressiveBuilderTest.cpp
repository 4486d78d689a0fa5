// PROGRESSIVE_BUILDER ('PROB'): the node swap, export as a fixed mesh, cancel, and the geometry it refuses.
#include "geometry/ProgressiveBuilder.h"

#include "ProgressiveTestMeshes.h"
#include "frame/ProgressLog.h"
#include "frame/ToolIds.h"
#include "geometry/ProgressiveBuilderPage.h"
#include "zpx/progressive.h"
#include "zpx/scene.h"

#include <cstring>

using namespace progressive_test;

namespace
{
// Each test starts with a new builder, an empty scene and one textured material, and TearDown
// gives back the reference held on each. Geometry made inside a test is the test's own to release,
// even after a mesh has been given it. Builder fields keep their values within a test, so a later
// step that needs another value must set it again.
class ProgressiveBuilderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Builder = geometry_test::Create<PROGRESSIVE_BUILDER>(zpx_tools_id::PROB);
        ASSERT_NE(m_Builder, nullptr);
        m_Scene = geometry_test::Create<ZPX_SCENE>(zpx_id::SCEN);
        m_Material = Textured_Material();
    }
    void TearDown() override
    {
        m_Builder->Release();
        m_Scene->Release();
        m_Material->Release();
    }

    // A mesh "body" of the geometry under the scene, with a child "kid"; first goes a node "before".
    ZPX_MESH* Add_Mesh(ZPX_COMPLEX_GEOM* geometry, const char* name = "body")
    {
        // This node takes index 0, so the mesh stands at index 1 and the tests look for its
        // replacement there. One put at the front would be noticed.
        tools_test::Add_Child(m_Scene, tools_test::Make_Node(zpx_id::NODE, "before"));
        auto* mesh = static_cast<ZPX_MESH*>(geometry_test::Kernel()->Create_Object(zpx_id::MESH));
        EXPECT_EQ(mesh->Set_Name(name), 0);
        EXPECT_EQ(mesh->Set_Geometry(geometry), 0);
        // Hidden, so that the test of the swap can tell a carried-over visibility from that of a
        // node left visible.
        mesh->Hide();
        tools_test::Add_Child(mesh, tools_test::Make_Node(zpx_id::NODE, "kid"));
        tools_test::Add_Child(m_Scene, mesh);
        return mesh;
    }

    PROGRESSIVE_BUILDER* m_Builder = nullptr;
    ZPX_SCENE* m_Scene = nullptr;
    ZPX_MATERIAL* m_Material = nullptr;
};

TEST_F(ProgressiveBuilderTest, AMeshBecomesAProgressiveNodeInItsPlaceWithItsStateAndChildren)
{
    ZPX_COMPLEX_GEOM* geometry = Make_Geometry(Sphere(8, 12), m_Material);
    ZPX_MESH* old = Add_Mesh(geometry);
    ASSERT_EQ(old->Set_Material(m_Material), 0); // the node's own material does not move over
    const float visual_error = 3.0f;
    ASSERT_EQ(m_Builder->Set_Field_Value(zpx_tools_field::Visual_Error, &visual_error), 0);
    // Process returns the root it was given. The swap happens below it, and the count of 2 shows
    // that the new node replaced the old one and was not added beside it.
    ASSERT_EQ(m_Builder->Process(m_Scene), m_Scene);
    ASSERT_EQ(m_Scene->Child_Count(), 2);
    ZPX_NODE* fresh = m_Scene->Get_Child(1);
    ASSERT_TRUE(fresh->Is_Kind_Of(zpx_id::MESP));
    EXPECT_STREQ(fresh->Get_Name(), "body");
    EXPECT_FALSE(fresh->Is_Visible());
    ASSERT_EQ(fresh->Child_Count(), 1);
    EXPECT_STREQ(fresh->Get_Child(0)->Get_Name(), "kid");
    auto* threshold = static_cast<float*>(fresh->Get_Field_Value(zpx_field::Visual_Error_Square));
    ASSERT_NE(threshold, nullptr);
    // The 3.0 set on the builder reaches the node as 0.006, which is 3.0 × 0.002, and not as 9,
    // the square the field's name suggests.
    EXPECT_FLOAT_EQ(*threshold, 0.006f);
    ZPX_GEOMETRY* result = static_cast<ZPX_MESH*>(fresh)->Get_Geometry();
    ASSERT_TRUE(result->Is_Kind_Of(zpx_id::PRGM));
    auto* g = static_cast<ZPX_PROGRESSIVE_GEOM*>(result);
    EXPECT_GT(g->Get_Split_Count(), 0);
    // The material now belongs to the geometry, taken from the faces, while the node's own slot
    // stays null although the old node had one set.
    EXPECT_EQ(g->Get_Material(), m_Material);
    EXPECT_EQ(static_cast<ZPX_MESH*>(fresh)->Get_Material(), nullptr);
    geometry->Release();
}

TEST_F(ProgressiveBuilderTest, ExportAsMeshKeepsAtMostTheFaceCountAndFullDetailWhenItAllFits)
{
    ZPX_COMPLEX_GEOM* geometry = Make_Geometry(Sphere(8, 12), m_Material);
    ZPX_PROGRESSIVE_GEOM* g = m_Builder->Build_Progressive(geometry);
    ASSERT_NE(g, nullptr);
    // This reference is given back after the loop. The meshes from To_Complex_Geometry are
    // released without one being taken first.
    g->Add_Ref();
    const int full = geometry->Face_Count();
    struct CASE
    {
        int32_t Limit;
        // -1 marks the case that is checked by the number of applied splits and not by a face
        // count.
        int Expected_Most;
    };
    // All cases share g, whose level the export moves. Asking for the full count after 50
    // therefore also shows that splits taken back are applied again.
    for (CASE test : {CASE{50, 50}, CASE{full, full}, CASE{full + 10, full}, CASE{0, -1}})
    {
        ASSERT_EQ(m_Builder->Set_Field_Value(zpx_tools_field::Export_Face_Count, &test.Limit), 0);
        ZPX_COMPLEX_GEOM* e = m_Builder->To_Complex_Geometry(g);
        ASSERT_NE(e, nullptr);
        if (test.Expected_Most < 0)
        {
            EXPECT_EQ(g->Get_Level()->Applied_Splits, 0) << "a face count of 0 takes every split back";
        }
        else
        {
            // An upper bound only, because a split can bring two faces: with a limit of 50, a
            // level of 49 faces whose next split leads to 51 has to stay at 49.
            EXPECT_LE(e->Face_Count(), test.Expected_Most);
        }
        // Holds for the limits full and full + 10. A limit above what the geometry has must
        // neither fail nor add faces.
        if (test.Limit >= full)
        {
            EXPECT_EQ(e->Face_Count(), full);
        }
        // Corners index the position array, which keeps its whole length even at a coarse level,
        // so the bound is the full Position_Count.
        for (int f = 0; f < e->Face_Count(); ++f)
            for (uint16_t corner : e->Get_Face(f)->Corners)
                ASSERT_LT(corner, e->Get_Vertex_Data()->Position_Count);
        // The vertex header and every array as the progressive geometry holds them.
        const ZPX_VERTEX_DATA* from = g->Get_Vertex_Data();
        const ZPX_VERTEX_DATA* to = e->Get_Vertex_Data();
        // The texture coordinate bits are masked out on both sides, so a difference there is
        // accepted while every other component bit must match.
        EXPECT_EQ(to->Components & ~uint32_t(ZPX_VERTEX_UV_MASK), from->Components & ~uint32_t(ZPX_VERTEX_UV_MASK));
        EXPECT_EQ(to->Position_Count, from->Position_Count);
        // Equal counts have to be asserted before the loop, which reads both arrays with one
        // index. The check for more than 0 keeps the loop from passing without comparing anything.
        ASSERT_EQ(to->Normal_Count, from->Normal_Count);
        ASSERT_GT(to->Normal_Count, 0);
        for (int i = 0; i < to->Normal_Count; ++i)
            ASSERT_EQ(std::memcmp(&to->Normals[i], &from->Normals[i], sizeof(ZPX_VECTOR)), 0) << i;
        EXPECT_EQ(to->Color_Count, from->Color_Count);
        e->Release();
    }
    g->Release();

    const int32_t on = 1, limit = 40;
    ASSERT_EQ(m_Builder->Set_Field_Value(zpx_tools_field::Export_As_Mesh, &on), 0);
    // The loop left this field at 0, so it needs a new value before Process reads it.
    ASSERT_EQ(m_Builder->Set_Field_Value(zpx_tools_field::Export_Face_Count, &limit), 0);
    Add_Mesh(geometry);
    ASSERT_EQ(m_Builder->Process(m_Scene), m_Scene);
    ZPX_NODE* fresh = m_Scene->Get_Child(1);
    EXPECT_TRUE(fresh->Is_Kind_Of(zpx_id::MESH));
    EXPECT_FALSE(fresh->Is_Kind_Of(zpx_id::MESP));
    ZPX_GEOMETRY* stripped = static_cast<ZPX_MESH*>(fresh)->Get_Geometry();
    ASSERT_NE(stripped, nullptr);
    // To_Complex_Geometry gives an editable mesh, but the node that Process leaves in the scene
    // must hold geometry that is no longer of that kind.
    EXPECT_FALSE(stripped->Is_Kind_Of(zpx_id::CXGM));
    geometry->Release();
}

// Cancel in the progress log does not stop a simplification: it runs to its end and the mesh is converted.
TEST_F(ProgressiveBuilderTest, CancelInTheProgressLogLetsTheSimplificationRunToItsEnd)
{
    ZPX_COMPLEX_GEOM* geometry = Make_Geometry(Sphere(), m_Material);
    ZPX_MESH* mesh = Add_Mesh(geometry);
    PROGRESS_LOG* log = tools_test::Make_Open_Log();
    // The field value is a pointer into the log itself, so writing through it sets the flag that a
    // cancel would set.
    auto* broken = static_cast<int32_t*>(log->Get_Field_Value(ZPX_MAKE_ID(0x01, 'b', 'r', 'k')));
    ASSERT_NE(broken, nullptr);
    *broken = 9;
    m_Builder->Set_Log(log);
    EXPECT_EQ(m_Builder->Process(m_Scene), m_Scene);
    EXPECT_EQ(m_Builder->Get_Stop_Code(), 0);
    EXPECT_EQ(m_Builder->Last_Code(), 0);
    ZPX_NODE* fresh = m_Scene->Get_Child(1);
    EXPECT_NE(fresh, mesh);
    EXPECT_TRUE(fresh->Is_Kind_Of(zpx_id::MESP));
    // The builder outlives this log, since TearDown releases it later, so it is detached before
    // the log's reference is given back.
    m_Builder->Set_Log(nullptr);
    log->Release();

    // Through the model: whatever the progress callback answers, the loop goes on to the end.
    PROGRESSIVE_MODEL stopped, plain;
    stopped.Progress = [](float) { return 9; };
    ASSERT_EQ(stopped.Read_Geometry(geometry), 0);
    ASSERT_EQ(plain.Read_Geometry(geometry), 0);
    EXPECT_EQ(stopped.Simplify(), 0);
    EXPECT_EQ(plain.Simplify(), 0);
    EXPECT_EQ(stopped.History().size(), plain.History().size());
    // Equal lengths alone would also hold if both runs had ended at once, hence the minimum.
    EXPECT_GT(stopped.History().size(), 5u);
    geometry->Release();
}

TEST_F(ProgressiveBuilderTest, GeometryItCannotUseIsRefusedWithACodeAndTheNodeStays)
{
    // Several materials: refused with 5, the node stays.
    MESH sphere = Sphere(6, 8);
    ZPX_COMPLEX_GEOM* geometry = Make_Geometry(sphere, m_Material);
    ZPX_MATERIAL* other = Textured_Material();
    // Face 3 and not face 0: the first face keeps the usual material, so the mix is found only by
    // looking past it.
    ZPX_FACE* face = geometry->Get_Face(3);
    // A face owns a reference to its material. Writing the member directly means releasing the old
    // one and adding a reference for the new one by hand, and the test's own reference to other is
    // still released below.
    face->Material->Release();
    face->Material = other;
    other->Add_Ref();
    ZPX_MESH* mesh = Add_Mesh(geometry);
    EXPECT_EQ(m_Builder->Process(m_Scene), m_Scene);
    // Process returns the scene even when a mesh is refused, so the refusal shows only in the
    // code.
    EXPECT_EQ(m_Builder->Last_Code(), 5);
    EXPECT_EQ(m_Scene->Get_Child(1), mesh);
    other->Release();
    geometry->Release();

    // No faces, or a first face without material: no crash, no texture channel, nothing written.
    PROGRESSIVE_MODEL model;
    ZPX_COMPLEX_GEOM* empty = Make_Geometry(MESH{{{0, 0, 0, 1}}, {}, {{0, 0}}, {}}, nullptr);
    ASSERT_EQ(model.Read_Geometry(empty), 0);
    EXPECT_EQ(model.Texture_Channel_Count(), 0);
    EXPECT_EQ(model.Simplify(), 0);
    // Starts at 0 so that the 5 must come from Write_Progressive. Reading and simplifying the
    // empty geometry both succeed, and only the writing refuses it.
    int code = 0;
    EXPECT_EQ(model.Write_Progressive(geometry_test::Kernel(), &code), nullptr);
    EXPECT_EQ(code, 5);
    empty->Release();
    ZPX_COMPLEX_GEOM* bare = Make_Geometry(Sphere(4, 6), nullptr);
    ASSERT_EQ(model.Read_Geometry(bare), 0);
    EXPECT_EQ(model.Texture_Channel_Count(), 0);
    bare->Release();

    // A face naming a vertex beyond the array.
    ZPX_COMPLEX_GEOM* broken = Make_Geometry(Sphere(4, 6), m_Material);
    // 999 fits the 16-bit corner, so only a comparison with the vertex count can catch it.
    // Read_Geometry has to refuse it before any simplification uses the index.
    broken->Get_Face(0)->Corners[1] = 999;
    EXPECT_EQ(model.Read_Geometry(broken), 5);
    broken->Release();
}
} // namespace

namespace
{
TEST(ProgressiveBuilderPage, TheFaceCountIsEnabledWithExportAsMeshAndTheFieldsComeBack)
{
    auto* builder = geometry_test::Create<PROGRESSIVE_BUILDER>(zpx_tools_id::PROB);
    ASSERT_EQ(builder->Create_Dialog(nullptr), 0);
    platform::Dialog* dialog = builder->Get_Page()->Get_Dialog();
    // The count shows its 100 even while the control is disabled.
    EXPECT_EQ(dialog->GetItemText(PROGRESSIVE_BUILDER_PAGE::kFace_Count), "100");
    EXPECT_FALSE(dialog->IsItemEnabled(PROGRESSIVE_BUILDER_PAGE::kFace_Count));
    EXPECT_FALSE(dialog->IsItemEnabled(PROGRESSIVE_BUILDER_PAGE::kFace_Label));
    // Performed as a click so that the page reacts to it, which is what enables the count and its
    // label.
    ASSERT_TRUE(dialog->Perform(platform::DialogAction::Click(PROGRESSIVE_BUILDER_PAGE::kExport_As_Mesh)));
    EXPECT_TRUE(dialog->IsItemEnabled(PROGRESSIVE_BUILDER_PAGE::kFace_Count));
    EXPECT_TRUE(dialog->IsItemEnabled(PROGRESSIVE_BUILDER_PAGE::kFace_Label));
    dialog->SetItemText(PROGRESSIVE_BUILDER_PAGE::kFace_Count, "250");
    dialog->SetItemText(PROGRESSIVE_BUILDER_PAGE::kVisual_Error, "2.5");
    // Checks the last button of the group, which Selective_Process stores as 1.
    dialog->CheckRadioButton(PROGRESSIVE_BUILDER_PAGE::kAll_But_Excluded, PROGRESSIVE_BUILDER_PAGE::kOnly_Included,
                             PROGRESSIVE_BUILDER_PAGE::kOnly_Included);
    // Closing with 1 moves the controls' values into the builder's fields, and 0 reports that all
    // were accepted. The fields come back untyped, so each cast below must match the stored type:
    // int32_t for the count and the switches, float for the error.
    EXPECT_EQ(builder->Close_Dialog(1), 0);
    EXPECT_EQ(*static_cast<int32_t*>(builder->Get_Field_Value(zpx_tools_field::Export_Face_Count)), 250);
    EXPECT_EQ(*static_cast<int32_t*>(builder->Get_Field_Value(zpx_tools_field::Export_As_Mesh)), 1);
    EXPECT_EQ(*static_cast<int32_t*>(builder->Get_Field_Value(zpx_tools_field::Selective_Process)), 1);
    EXPECT_FLOAT_EQ(*static_cast<float*>(builder->Get_Field_Value(zpx_tools_field::Visual_Error)), 2.5f);

    ASSERT_EQ(builder->Create_Dialog(nullptr), 0);
    builder->Get_Page()->Get_Dialog()->SetItemText(PROGRESSIVE_BUILDER_PAGE::kColor_Influence, "abc");
    EXPECT_EQ(builder->Close_Dialog(1), 1) << "a value that is not a number is refused";
    builder->Release();
}
} // namespace

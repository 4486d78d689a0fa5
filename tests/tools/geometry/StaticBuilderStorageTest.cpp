// The static builder's embedded strip builder in scene files and clones: a strip builder stored a second time
// comes back through its reference chunk, and a builder without one is cloned without one.
#include "GeometryTestSupport.h"
#include "frame/SceneJob.h"
#include "frame/ToolIds.h"
#include "geometry/StaticBuilder.h"
#include "geometry/StripBuilder.h"
#include "platform/temp_folder.h"
#include "zpx/scene.h"

using namespace geometry_test;

namespace
{
// The builder's strip-builder slot, reached for the fixtures below.
struct STATIC_BUILDER_SLOT : STATIC_BUILDER
{
    static STRIP_BUILDER*& Of(STATIC_BUILDER* builder) { return builder->*(&STATIC_BUILDER_SLOT::m_Strip_Builder); }
};
} // namespace

TEST(StaticBuilderStorage, AStripBuilderStoredTwiceIsReadBackThroughItsReference)
{
    auto* job = Create<SCENE_JOB>(zpx_tools_id::JOBS);
    auto* first = Create<STATIC_BUILDER>(zpx_tools_id::STBD);
    auto* second = Create<STATIC_BUILDER>(zpx_tools_id::STBD);
    // The second builder shares the first one's strip builder: the file holds it once, then a reference.
    STRIP_BUILDER* shared = first->Get_Strip_Builder();
    ASSERT_NE(shared, nullptr);
    const int32_t entries = 40;
    ASSERT_EQ(shared->Set_Field_Value(zpx_tools_field::Strip_Max_Ps2_Entries, &entries), 0);
    shared->Add_Ref();
    STATIC_BUILDER_SLOT::Of(second)->Release();
    STATIC_BUILDER_SLOT::Of(second) = shared;
    ASSERT_EQ(job->Add(first), 0);
    ASSERT_EQ(job->Add(second), 0);

    test::TempFolder folder;
    const std::string path = folder / "job.qs3";
    ASSERT_EQ(Kernel()->Save_Object(job, path.c_str()), 0);
    ZPX_REFERENCE* loaded = Kernel()->Load_Object(path.c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    loaded->Add_Ref();
    ASSERT_TRUE(loaded->Is_Kind_Of(zpx_tools_id::JOBS));
    auto* copy = static_cast<SCENE_JOB*>(loaded);
    ASSERT_EQ(copy->Count(), 2);
    auto* a = static_cast<STATIC_BUILDER*>(copy->Get(0));
    auto* b = static_cast<STATIC_BUILDER*>(copy->Get(1));
    ASSERT_NE(a->Get_Strip_Builder(), nullptr);
    EXPECT_EQ(a->Get_Strip_Builder()->m_Max_Ps2_Entries, 40);
    EXPECT_EQ(b->Get_Strip_Builder(), a->Get_Strip_Builder());
    loaded->Release();
    first->Release();
    second->Release();
    job->Release();
}

TEST(StaticBuilderStorage, ABuilderWithoutStripBuilderIsClonedWithoutOneAndLeavesItsMeshes)
{
    auto* builder = Create<STATIC_BUILDER>(zpx_tools_id::STBD);
    STATIC_BUILDER_SLOT::Of(builder)->Release();
    STATIC_BUILDER_SLOT::Of(builder) = nullptr;
    ZPX_REFERENCE* cloned = Kernel()->Clone(builder);
    ASSERT_NE(cloned, nullptr);
    cloned->Add_Ref();
    auto* clone = static_cast<STATIC_BUILDER*>(cloned);
    EXPECT_EQ(clone->Get_Strip_Builder(), nullptr);

    // Without a strip builder nothing is stripped: the mesh stays as it was.
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    ZPX_MATERIAL* plain = Make_Material(0, "plain");
    ZPX_COMPLEX_GEOM* geometry = Make_Complex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, plain}});
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    ASSERT_EQ(mesh->Set_Name("Wall"), 0);
    ASSERT_EQ(mesh->Set_Geometry(geometry), 0);
    ASSERT_EQ(mesh->Set_Parent(scene), 0);
    EXPECT_EQ(clone->Process(scene), scene);
    EXPECT_EQ(mesh->Get_Parent(), static_cast<ZPX_NODE*>(scene));
    EXPECT_EQ(mesh->Get_Geometry(), static_cast<ZPX_GEOMETRY*>(geometry));
    mesh->Release();
    geometry->Release();
    plain->Release();
    scene->Release();
    cloned->Release();
    builder->Release();
}

// STATIC_BUILDER_LIGHT_PREPROCESSING run by zpxjob as a job's processor: it loads the omni lights from the scene
// file named by "path", splits a mesh that one light half reaches into numbered meshes under a node that takes
// its place and its children, leaves a mesh out of reach whole, and moves the lights into the scene saved.
#include "LightingTestSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace
{
using namespace lighting_test;

TEST(LightPreprocessingJob, ZpxjobSplitsTheMeshesByTheLightsOfTheSceneFile)
{
    test::TempFolder folder;
    auto* lights = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "lights"));
    lights->Add_Ref();
    Hang_Light(lights, zpx_id::LOMN, "Omni0", {0, 50, 0, 1}, 1, 1, 1, 17.5f, 35.0f); // reaches x <= 35
    ASSERT_EQ(geometry_test::Kernel()->Save_Object(lights, (folder / "lights.qs3").c_str()), 0);
    lights->Release();

    auto* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    ZPX_MESH* floor = Hang_Mesh(scene, "Floor", Make_Grid({0, 0, 0, 1}, {100, 0, 0, 1}, {0, 100, 0, 1}, 10));
    tools_test::Add_Child(floor, tools_test::Make_Node(zpx_id::NODE, "Decal"));
    Hang_Mesh(scene, "Far", Make_Grid({1000, 0, 0, 1}, {10, 0, 0, 1}, {0, 10, 0, 1}, 1));
    ASSERT_EQ(geometry_test::Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    scene->Release();

    const std::string run = "cd '" + folder.Path() + "' && '" + platform::ExecutableFolder() +
                            "/zpxjob' -q --proc SBLP --set 'path=lights.qs3' -o out.qs3 -l job.log in.qs3 2>/dev/null";
    const int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << folder.ReadFile("job.log");
    ZPX_REFERENCE* loaded = geometry_test::Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    loaded->Add_Ref();
    auto* out = static_cast<ZPX_SCENE*>(loaded);
    EXPECT_EQ(out->Find_Node("Floor"), nullptr) << "the split mesh left its place";
    EXPECT_NE(out->Find_Child("Far"), nullptr) << "a mesh out of reach stays whole";
    EXPECT_NE(out->Find_Child("Omni0"), nullptr) << "the lights moved into the scene";
    ZPX_NODE* decal = out->Find_Node("Decal");
    ASSERT_NE(decal, nullptr);
    ZPX_NODE* node = decal->Get_Parent();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Get_Parent(), out);
    ASSERT_EQ(node->Child_Count(), 3); // the two meshes of the two groups and the moved child
    std::vector<int> numbers;
    int faces = 0;
    for (int i = 0; i < node->Child_Count(); ++i)
    {
        ZPX_NODE* child = node->Get_Child(i);
        if (!child->Is_Kind_Of(zpx_id::MESH))
            continue;
        const std::string name = child->Get_Name() != nullptr ? child->Get_Name() : "";
        ASSERT_EQ(name.rfind("mesh ", 0), 0u) << name;
        numbers.push_back(std::stoi(name.substr(5)));
        faces += static_cast<ZPX_COMPLEX_GEOM*>(static_cast<ZPX_MESH*>(child)->Get_Geometry())->Face_Count();
    }
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_EQ(std::abs(numbers[0] - numbers[1]), 1) << "consecutive numbers";
    EXPECT_EQ(faces, 200);
    loaded->Release();
}
} // namespace

// zpxjob with the progressive file output on a small scene: the saved file has its top-level lists
// compressed, no temporary file stays beside it, and read back it has the cameras in front of their
// sectors in name order and the first of them as its camera.
#include "ToolsTestSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/scene.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/wait.h>

using namespace tools_test;

namespace
{
namespace fs = std::filesystem;

std::vector<std::string> Names_Of_Children(ZPX_NODE* node)
{
    std::vector<std::string> names;
    for (int i = 0; i < node->Child_Count(); ++i)
    {
        const char* name = node->Get_Child(i)->Get_Name();
        names.push_back(name != nullptr ? name : "(unnamed)");
    }
    return names;
}

TEST(ProgressiveOutputJobTest, ZpxjobSavesACompressedFileWithTheCamerasFirstAndTheActiveCamera)
{
    test::TempFolder folder;
    {
        // "world": "first", the camera "beta", the sector "room" holding "lamp" and the camera "ALPHA".
        auto* scene = static_cast<ZPX_SCENE*>(Make_Node(zpx_id::SCEN, "world"));
        scene->Add_Ref();
        Add_Child(scene, Make_Node(zpx_id::NODE, "first"));
        ZPX_NODE* beta = Make_Node(zpx_id::CAME, "beta");
        Add_Child(scene, beta);
        ZPX_NODE* room = Make_Node(zpx_id::SECT, "room");
        Add_Child(scene, room);
        Add_Child(room, Make_Node(zpx_id::NODE, "lamp"));
        Add_Child(room, Make_Node(zpx_id::CAME, "ALPHA"));
        scene->Set_Camera(beta);
        ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
        scene->Release();
    }
    const std::string run = "cd '" + folder.Path() + "' && '" + platform::ExecutableFolder() +
                            "/zpxjob' -q --proc PSTL --set \"set_active=1\" -o out.qs3 --log job.log in.qs3 "
                            "2>/dev/null";
    const int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << folder.ReadFile("job.log");

    // The job saved through the progressive writer the processor installed: its lists are 'zip!' chunks.
    std::ifstream file(folder / "out.qs3", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("zip!"), std::string::npos);
    for (const auto& entry : fs::directory_iterator(folder.Path()))
        EXPECT_EQ(entry.path().filename().string().find('~'), std::string::npos) << entry.path();

    ZPX_REFERENCE* loaded = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    ASSERT_TRUE(loaded != nullptr && loaded->Is_Kind_Of(zpx_id::SCEN));
    loaded->Add_Ref();
    auto* scene = static_cast<ZPX_SCENE*>(loaded);
    // The scene is a sector too: its camera "beta" comes before "first"; "room" is read back as its member.
    EXPECT_EQ(Names_Of_Children(scene), (std::vector<std::string>{"beta", "first"}));
    ASSERT_EQ(scene->Member_Count(), 1);
    EXPECT_EQ(Names_Of_Children(scene->Get_Member(0)), (std::vector<std::string>{"ALPHA", "lamp"}));
    ASSERT_NE(scene->Get_Camera(), nullptr);
    EXPECT_STREQ(scene->Get_Camera()->Get_Name(), "ALPHA");
    scene->Release();
}
} // namespace

// The loading screen: its loader scene and progress nodes, the level's picture and title, and its failures.
#include "menus/KFxLoadScreen.h"

#include "MenuFixture.h"
#include "zpx/scene.h"
#include "zpx/testing.h"

#include <filesystem>

using namespace menu_test;

namespace
{
template <class T> T* Make(ZPX_ID id, const char* name)
{
    auto* object = static_cast<T*>(GEKernel->Create_Object(id));
    if (object != nullptr)
        object->Set_Name(name);
    return object;
}

class LoadScreenTest : public MenuTest
{
protected:
    /// The loader scene: "Camera01" and the progress nodes, except those listed as missing.
    void WriteLoader(std::vector<int> missing = {})
    {
        auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN, "Loader");
        scene->Add_Ref();
        Make<ZPX_CAMERA>(zpx_id::CAME, "Camera01")->Set_Parent(scene);
        for (int i = 1; i <= 10; ++i)
        {
            if (std::find(missing.begin(), missing.end(), i) != missing.end())
                continue;
            char name[16]; // room for any int: GCC's range check loses the loop's bounds under the sanitizers
            std::snprintf(name, sizeof(name), "EN_%.2d", i);
            Make<ZPX_NODE>(zpx_id::NODE, name)->Set_Parent(scene);
        }
        const std::filesystem::path path = m_Root / "Datas/Loadings/Loader_Epee.qs3";
        std::filesystem::create_directories(path.parent_path());
        EXPECT_EQ(GEKernel->Save_Object(scene, path.c_str()), 0);
        scene->Release();
    }
    /// Which progress nodes are shown, "1" or "0" per node 1..10 ("-" for a missing one).
    static std::string Lit(const KFxLoadScreen& screen)
    {
        std::string out;
        for (int i = 1; i <= 10; ++i)
        {
            char name[16]; // room for any int: GCC's range check loses the loop's bounds under the sanitizers
            std::snprintf(name, sizeof(name), "EN_%.2d", i);
            ZPX_NODE* node = screen.GetScene()->Find_Child(name);
            out += node == nullptr ? '-' : node->Is_Visible() ? '1' : '0';
        }
        return out;
    }
};
} // namespace

TEST_F(LoadScreenTest, ProgressNodesLightUpByTensOfPercent)
{
    WriteLoader({7});
    WriteImageFile("Datas/Loadings/fond_Abbey.qst", 8, 8, 0xff804020u);
    KFxLoadScreen screen;
    ASSERT_EQ(screen.Initialize("Abbey"), 0);
    EXPECT_STREQ(screen.GetTitle(), "Abbaye"); // the level's save name
    EXPECT_EQ(screen.GetPercent(), 0u);
    EXPECT_EQ(Lit(screen), "100000-000");
    struct Case
    {
        unsigned percent;
        const char* lit;
    } cases[] = {{0, "100000-000"},  {9, "100000-000"},   {10, "110000-000"},  {55, "111111-000"},
                 {90, "111111-111"}, {100, "111111-111"}, {250, "111111-111"}, {20, "111000-000"}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(screen.Update(c.percent), c.percent);
        EXPECT_EQ(Lit(screen), c.lit) << c.percent;
        EXPECT_EQ(screen.Render(), 0);
    }
    // The title and its shadow stay in the scene: it draws them (and the sword's nodes) every frame.
    screen.Release();
    EXPECT_EQ(screen.GetScene(), nullptr);
    // The release clears the whole screen inside a frame of its own, not flipped.
    const ZPX_FRAME_LOG* log = Get_Frame_Log(GERenderDevice);
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(log->Count, 3);
    EXPECT_EQ(log->Events[0].Kind, ZPX_EVENT_BEGIN_FRAME);
    EXPECT_EQ(log->Events[1].Kind, ZPX_EVENT_CLEAR);
    EXPECT_EQ(log->Events[1].Value[0], 3u);
    EXPECT_EQ(log->Events[2].Kind, ZPX_EVENT_END_FRAME);
}

TEST_F(LoadScreenTest, ALevelTheSaveNamesDoNotKnowIsTitledWithItsOwnName)
{
    WriteLoader();
    WriteImageFile("Datas/Loadings/fond_Tower.qst", 8, 8);
    KFxLoadScreen screen;
    ASSERT_EQ(screen.Initialize("Tower"), 0);
    EXPECT_STREQ(screen.GetTitle(), "Tower");
    screen.Release();
}

TEST_F(LoadScreenTest, AMissingPictureOrLoaderSceneStopsTheStart)
{
    WriteLoader();
    {
        KFxLoadScreen screen;
        EXPECT_EQ(screen.Initialize("Cellar"), 4); // no fond_Cellar.qst
        EXPECT_STREQ(screen.GetTitle(), "");       // before any text was built
        screen.Release();
    }
    std::filesystem::remove(m_Root / "Datas/Loadings/Loader_Epee.qs3");
    WriteImageFile("Datas/Loadings/fond_Cellar.qst", 8, 8);
    KFxLoadScreen screen;
    EXPECT_EQ(screen.Initialize("Cellar"), 4);
    screen.Release();
    EXPECT_EQ(screen.GetScene(), nullptr);
}

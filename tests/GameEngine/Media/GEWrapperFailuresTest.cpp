// The engine-object wrappers on their failure paths: the code each gives and the log line that says why, and
// the empty wrappers that refuse what would otherwise go through a null object.
#include "GameEngine/Foundation/LogCapture.h"
#include "GameEngine/Media/MediaTestSupport.h"
#include "Media/GEEngineObjectWrapper.h"
#include "Media/GENodeWrapper.h"

#include <string>
#include <vector>

using namespace media_test;

namespace
{
class GEWrapperFailuresTest : public MediaTest
{
};

bool Holds(const LogCapture& log, const std::string& text)
{
    for (const LogLine& line : log.lines)
        if (line.text == text)
            return true;
    return false;
}
} // namespace

TEST_F(GEWrapperFailuresTest, TextureLoadFailuresSayWhichStepFailed)
{
    WriteFile("Datas/Tex/bad.qst", ToBytes("RIFF"));
    struct Case
    {
        const char* path;
        int code;
        const char* line; // the line the failure logs, null for none
    };
    const Case cases[] = {
        {"Datas\\Tex\\wall.tga", 16, nullptr},
        {"Datas\\Tex\\gone.qst", 4, "Open failed for filename : Datas\\Tex\\gone.qst"},
        {"Datas\\Tex\\bad.qst", 11, "ZPX_STORAGE::Open failed for filename : Datas\\Tex\\bad.qst"},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        GETextureWrapper wrapper;
        ASSERT_EQ(wrapper.Create(), 0);
        wrapper.AddRef();
        EXPECT_EQ(wrapper.Load(c.path), c.code) << c.path;
        if (c.line != nullptr)
            EXPECT_TRUE(Holds(log, c.line)) << c.path;
        else
            EXPECT_TRUE(log.lines.empty()) << c.path;
        EXPECT_EQ(wrapper.GetName(), nullptr) << c.path; // a failed load names nothing
        wrapper.Release();
    }
    EXPECT_EQ(m_Device->Texture_Count(), 0);
}

TEST_F(GEWrapperFailuresTest, EmptyWrappersRefuseWhatNeedsAnObject)
{
    WriteImageFile("Datas/Tex/wall.qst", 2, 2);
    LogCapture log;
    // A texture wrapper without a texture unit cannot take the image: 11, and the device gets nothing.
    GETextureWrapper texture;
    EXPECT_EQ(texture.Load("Datas\\Tex\\wall.qst"), 11);
    EXPECT_EQ(m_Device->Texture_Count(), 0);
    // The flag forwarders fail with 6 and say so; the other node forwarders do nothing or answer null.
    GENodeWrapper node;
    EXPECT_EQ(node.SetFlags(16), 6);
    EXPECT_EQ(node.ClearFlags(16), 6);
    EXPECT_TRUE(Holds(log, "GENodeWrapper::SetFlags failed : no node"));
    EXPECT_TRUE(Holds(log, "GENodeWrapper::ClearFlags failed : no node"));
    EXPECT_EQ(node.GetName(), nullptr);
    EXPECT_EQ(node.GetLocalMatrix(), nullptr);
    EXPECT_EQ(node.SetLocalMatrix(nullptr), 0);
    node.SetLocalPosition(1, 2, 3);
    EXPECT_EQ(node.GetWorldPosition().x, 0.0f);
    // The scene wrapper's merge of an empty wrapper is no failure.
    GESceneWrapper scene;
    EXPECT_EQ(scene.MergeFile("Datas\\Tex\\wall.qst"), 0);
    EXPECT_EQ(scene.GetCamera(), nullptr);
}

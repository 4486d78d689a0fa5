// Scenes, node walks, lookups and the screen projection.
#include "Foundation/GEEngineHooks.h"
#include "GameEngine/Foundation/FoundationTestSupport.h"
#include "GameEngine/Foundation/LogCapture.h"
#include "GameEngine/Media/MediaTestSupport.h"
#include "Media/GECameraWrapper.h"
#include "Media/GEEngineObjectWrapper.h"
#include "Media/GEGfxPrimitive.h"
#include "Media/GEMediaHooks.h"
#include "Media/GENodeWalk.h"
#include "Media/GEPrimitiveBuffer.h"
#include "Media/GERegistries.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace media_test;

namespace
{
class GESceneTest : public MediaTest
{
};

// Shared by the callbacks below and the tests. Neither the callbacks nor the fixture empties it,
// so a test clears it before each walk whose order it checks.
std::vector<std::string> gVisited;

// Returning nullptr tells GEProcessAllNodes to go on, so the walk covers the whole tree. A node
// without a name is noted as "?", since a std::string cannot be built from a null pointer.
ZPX_NODE* Record(ZPX_NODE* node, void*)
{
    gVisited.push_back(node->Get_Name() != nullptr ? node->Get_Name() : "?");
    return nullptr;
}

void RecordVisit(ZPX_NODE* node)
{
    gVisited.push_back(node->Get_Name() != nullptr ? node->Get_Name() : "?");
}

// The node returned ends the walk and becomes the walk's own result. The name is used without a
// null check, so the nodes met up to "Head" must all have names.
ZPX_NODE* StopAtHead(ZPX_NODE* node, void*)
{
    gVisited.push_back(node->Get_Name());
    return std::string(node->Get_Name()) == "Head" ? node : nullptr;
}

void ExpectNear(const GEVector3& a, const GEVector3& b, float eps = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
} // namespace

TEST_F(GESceneTest, RegisteredScenesJoinTheListInCreationOrderAndLeaveIt)
{
    // The listed scenes are on the heap so that the test picks the moment each one leaves the
    // list. The unlisted one is made between them, and the count of 2 shows it did not join.
    auto* first = new GEScene(true);
    GEScene unlisted(false);
    auto* second = new GEScene(true);
    ASSERT_EQ(GESceneList.GetCount(), 2);
    GEMultiList view(GESceneList);
    EXPECT_EQ(view.GetNext(), first);
    EXPECT_EQ(view.GetNext(), second);
    EXPECT_EQ(first->GetEngineScene()->Get_Gfx(), m_Device);
    delete first;
    EXPECT_EQ(GESceneList.GetCount(), 1);
    delete second;
    EXPECT_EQ(GESceneList.GetCount(), 0);
}

TEST_F(GESceneTest, RenderNeedsACameraOnlyWhenRenderingIsOn)
{
    GEScene scene(false);
    // With rendering on and no camera set the result is 19. With rendering off the same scene
    // gives 0, so the missing camera does not matter then.
    EXPECT_EQ(scene.Render(), 19);
    scene.EnableRender(false);
    EXPECT_EQ(scene.Render(), 0);
    scene.EnableRender(true);
    ZPX_CAMERA* camera = MakeKnownCamera();
    camera->Set_Parent(scene.GetEngineScene());
    EXPECT_EQ(scene.SetCurrentCamera(nullptr, camera), 0);
    m_Device->Begin_Frame();
    // The flag set here shows up in the frame log once Render runs, as the event at index 1. The
    // count is asserted first because that index would otherwise be read past the end of the
    // events.
    scene.SetRendererFlag(5);
    EXPECT_EQ(scene.Render(), 0);
    const ZPX_FRAME_LOG* log = Log();
    ASSERT_GE(log->Count, 2);
    EXPECT_EQ(log->Events[1].Kind, ZPX_EVENT_RENDER_FLAGS);
    EXPECT_EQ(log->Events[1].Value[0], 5u);
}

TEST_F(GESceneTest, SetDefaultCameraLeavesTheLastCameraChild)
{
    GEScene scene(false);
    ZPX_CAMERA* a = MakeKnownCamera();
    ZPX_CAMERA* b = MakeKnownCamera();
    a->Set_Parent(scene.GetEngineScene());
    // A plain node between the two cameras makes three children. The result of 3 is therefore not
    // the number of cameras, and the choice must fall on b, the later camera.
    static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::NODE))->Set_Parent(scene.GetEngineScene());
    b->Set_Parent(scene.GetEngineScene());
    EXPECT_EQ(scene.SetDefaultCamera(), 3);
    EXPECT_EQ(scene.GetEngineCamera(), b);
}

TEST_F(GESceneTest, MergeFileBringsTheStoredTreeAndTheLookupsFindIt)
{
    WriteSceneFile("Datas/Scenes/room.qs3");
    GEScene scene(false);
    // The file was written as room.qs3 and is asked for as ROOM.qs3 with backslashes, so the path
    // lookup has to cope with both the case and the separators.
    ASSERT_EQ(scene.MergeFile("Datas\\Scenes\\ROOM.qs3"), 0);
    ZPX_NODE* root = scene.GetEngineScene();
    ZPX_NODE* head = GEFindNode(root, "HEAD");
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->Get_Name(), "Head");
    // The chair hangs below a sector, which is a member of the scene and not a child.
    EXPECT_NE(GEFindNode(root, "chair"), nullptr);
    // The stored tree holds a single camera, yet the result is 2: a positive result tells nothing
    // about how many cameras there are.
    EXPECT_EQ(scene.SetDefaultCamera(), 2);
    ZPX_CAMERA* camera = scene.GetEngineCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(camera->Get_Name(), "Camera01");

    gVisited.clear();
    GEProcessAllNodesForId(root, zpx_id::CAME, RecordVisit);
    EXPECT_EQ(gVisited, std::vector<std::string>({"Camera01"}));
}

TEST_F(GESceneTest, MergeFileFailuresGiveFourAndLeaveNothingOpen)
{
    GEScene scene(false);
    LogCapture log;
    // A missing file, one with unreadable content and one of zero length all give the same code,
    // so a caller cannot tell them apart by it. The scene must still have no children after all
    // three.
    EXPECT_EQ(scene.MergeFile("Datas\\missing.qs3"), 4);
    WriteFile("Datas/garbled.qs3", ToBytes("not a scene file at all"));
    EXPECT_EQ(scene.MergeFile("Datas\\garbled.qs3"), 4);
    WriteFile("Datas/empty.qs3", {});
    EXPECT_EQ(scene.MergeFile("Datas\\empty.qs3"), 4);
    EXPECT_EQ(scene.GetEngineScene()->Child_Count(), 0);
    EXPECT_FALSE(log.lines.empty());
    // The fixture checks that every storage was released; the sanitizer build checks the streams.
}

TEST_F(GESceneTest, WalksVisitChildrenLastToFirstThenSectorMembers)
{
    ZPX_SCENE* stored = BuildTestScene();
    // The test holds its own reference for as long as it walks the tree, and gives it back at the
    // end.
    stored->Add_Ref();
    auto* extra = static_cast<ZPX_SECTOR*>(GEKernel->Create_Object(zpx_id::SECT));
    extra->Set_Name("Hall");
    // Hall is attached last, yet it is visited after Camera01: a sector given a scene as parent is
    // walked with the sector members, not with the children. Among the members it comes before
    // Room, which was there earlier, so they too go from last to first.
    extra->Set_Parent(stored);
    gVisited.clear();
    EXPECT_EQ(GEProcessAllNodes(stored, Record, nullptr), nullptr);
    EXPECT_EQ(gVisited, std::vector<std::string>({"Stored", "Body", "Head", "Camera01", "Hall", "Room", "Chair"}));

    gVisited.clear();
    // The walk stops at Head, so Camera01 and the sectors are not visited, and the node the
    // callback returned is passed on to the caller.
    EXPECT_EQ(GEProcessAllNodes(stored, StopAtHead, nullptr), GEFindNode(stored, "Head"));
    EXPECT_EQ(gVisited, std::vector<std::string>({"Stored", "Body", "Head"}));

    // Exact names for the name walk, any case for the lookup.
    gVisited.clear();
    GEProcessAllNodesForName(stored, "HEAD", RecordVisit);
    EXPECT_TRUE(gVisited.empty());
    GEProcessAllNodesForName(stored, "Head", RecordVisit);
    EXPECT_EQ(gVisited.size(), 1u);
    EXPECT_EQ(GEFindNode(stored, "nothing"), nullptr);
    EXPECT_EQ(GEFindNode(nullptr, "Head"), nullptr);
    stored->Release();
}

TEST_F(GESceneTest, ForceUpdateClearsFlagEightEverywhere)
{
    GEScene scene(false);
    ZPX_SCENE* stored = BuildTestScene();
    stored->Add_Ref();
    scene.GetEngineScene()->Merge(stored);
    stored->Release();
    ZPX_NODE* chair = GEFindNode(scene.GetEngineScene(), "Chair");
    // 8 | 1 is 9, and 1 must remain: the update clears only the bit of value 8 and leaves the
    // others. The chair hangs below a sector, so the update has to reach the sector members as
    // well.
    chair->Set_Flags(8 | 1);
    EXPECT_EQ(scene.ForceUpdate(), nullptr);
    EXPECT_EQ(chair->Get_Flags(), 1u);
}

TEST_F(GESceneTest, ScreenAndWorldConvertBothWaysForAKnownCamera)
{
    ZPX_CAMERA* camera = MakeKnownCamera();
    camera->Add_Ref();
    GECameraWrapper wrapper(camera);
    // tan(fov/2) = 1 and aspect 2: (x, y) at depth d lies at camera-space (x d, y d / 2, -d).
    ZPX_VECTOR p;
    // The middle of the screen has no sideways offset, so the point lies straight ahead of the
    // camera at (10, 20, 30), 60 units down the negative z axis: z = 30 - 60 = -30.
    GEScreenToWorldPoint(&p, 0.0f, 0.0f, 60.0f, camera);
    EXPECT_NEAR(p.x, 10.0f, 1e-4f);
    EXPECT_NEAR(p.y, 20.0f, 1e-4f);
    EXPECT_NEAR(p.z, 30.0f - 60.0f, 1e-4f);
    EXPECT_EQ(p.w, 1.0f);
    // By the rule above, x = 10 + 0.5 * 10 = 15, y = 20 - 1 * 10 / 2 = 15 and z = 30 - 10 = 20.
    ExpectNear(wrapper.ScreenToWorld(0.5f, -1.0f, 10.0f), GEVector3(15.0f, 15.0f, 20.0f));

    struct Case
    {
        float x, y, depth;
    };
    // Each point goes to the world and back, and must return with its depth as the third
    // component.
    for (const Case& c : {Case{0, 0, 1}, Case{1, 1, 80}, Case{-0.75f, 0.25f, 60}, Case{0.3f, -0.9f, 100}})
    {
        GEVector3 world = wrapper.ScreenToWorld(c.x, c.y, c.depth);
        ExpectNear(wrapper.WorldToScreen(world), GEVector3(c.x, c.y, c.depth));
    }
    // Turned and moved cameras convert both ways too.
    ZPX_MATRIX turned;
    turned.Set_Euler(0.3f, 1.1f, -0.4f);
    turned.Set_Translation(ZPX_VECTOR(-5.0f, 7.0f, 2.0f));
    // The wrapper was made before the camera moved and is not told of it. The point at the
    // camera's new position can only give the zero vector below if the conversion uses the current
    // matrix.
    camera->Set_Local_Matrix(&turned);
    GEVector3 world = wrapper.ScreenToWorld(0.4f, 0.6f, 33.0f);
    ExpectNear(wrapper.WorldToScreen(world), GEVector3(0.4f, 0.6f, 33.0f));
    // A point in the camera's own plane has no screen position.
    ExpectNear(wrapper.WorldToScreen(GEVector3(-5.0f, 7.0f, 2.0f)), GEVector3());
    // The size comes out negative for positive arguments, and a first argument of zero gives 0.
    EXPECT_NEAR(wrapper.GetScreenSize(10.0f, 4.0f), -0.2f, 1e-6f);
    EXPECT_EQ(wrapper.GetScreenSize(0.0f, 4.0f), 0.0f);

    // Without a camera the point is still written: p.x held 10 from the first conversion and must
    // now be 0, with w at 1.
    GEScreenToWorldPoint(&p, 0.5f, 0.5f, 10.0f, nullptr);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.w, 1.0f);
    camera->Release();
}

TEST_F(GESceneTest, CameraClipPlanesGoIntoTheCameraFields)
{
    // This wrapper has no camera. It still accepts a near clip and gives it back, and a projection
    // through it yields 0.
    GECameraWrapper empty;
    EXPECT_EQ(empty.SetNearClip(5.0f), 0);
    EXPECT_EQ(empty.GetNearClip(), 5.0f);
    EXPECT_EQ(empty.WorldToScreen(GEVector3(1, 2, 3)).x, 0.0f);
    GECameraWrapper wrapper;
    ASSERT_EQ(wrapper.Create(), 0);
    wrapper.AddRef();
    EXPECT_EQ(wrapper.SetNearClip(10.0f), 0);
    EXPECT_EQ(wrapper.SetFarClip(50000.0f), 0);
    EXPECT_EQ(wrapper.GetCamera()->Get_Near(), 10.0f);
    EXPECT_EQ(wrapper.GetCamera()->Get_Far(), 50000.0f);
    wrapper.Release();
}

TEST(GENodeWalk, PathHelpersSplitAtTheLastBackslash)
{
    struct Case
    {
        const char* path;
        const char* file;
        const char* directory;
        int length;
    };
    // The directory length leaves out the separator: "Datas\Fx" has 8 characters. A backslash at
    // the very start does not split, so the whole path is the file name and the directory is
    // empty. A backslash at the end gives an empty file name.
    const Case cases[] = {
        {"Datas\\Fx\\peste_bob.qst", "peste_bob.qst", "Datas\\Fx", 8},
        {"plain.qst", "plain.qst", "", 0},
        {"\\root.qst", "\\root.qst", "", 0},
        {"a\\", "", "a", 1},
    };
    for (const Case& c : cases)
    {
        // Both helpers return arrays that belong to the caller, who frees them with delete[], also
        // when the string is empty.
        char* file = GEGetFileName(c.path);
        int length = -1;
        char* directory = GEGetDirectory(c.path, &length);
        EXPECT_STREQ(file, c.file) << c.path;
        EXPECT_STREQ(directory, c.directory) << c.path;
        EXPECT_EQ(length, c.length) << c.path;
        delete[] file;
        delete[] directory;
    }
    EXPECT_EQ(GEGetFileName(nullptr), nullptr);
}

TEST(GENodeWalk, BoundingSphereIsTheMeanAndTheFarthestPoint)
{
    // The mean is ((0 + 2 + 1 + 1) / 4, (3 - 3) / 4, 0) = (1, 0, 0). The first two points are 1
    // away from it and the last two 3, so the radius is 3.
    const GEVector3 points[] = {{0, 0, 0}, {2, 0, 0}, {1, 3, 0}, {1, -3, 0}};
    GEVector3 centre;
    float radius = 0;
    GEComputeBoundingSphere(4, points, &centre, &radius);
    EXPECT_FLOAT_EQ(centre.x, 1.0f);
    EXPECT_FLOAT_EQ(centre.y, 0.0f);
    EXPECT_FLOAT_EQ(radius, 3.0f);
    // With no points the null array must not be read, and the radius goes from 3 back to 0.
    GEComputeBoundingSphere(0, nullptr, &centre, &radius);
    EXPECT_EQ(radius, 0.0f);
    ZPX_VECTOR v = GEVectorFromVector3(GEVector3(1, 2, 3));
    EXPECT_EQ(v.w, 1.0f);
    // A 3-vector becomes a point: w is 1 whatever the vector held before.
    const float xyz[3] = {4, 5, 6};
    ZPX_VECTOR point(0, 0, 0, 0);
    point.Set_From_Vector3(xyz);
    EXPECT_EQ(point.x, 4.0f);
    EXPECT_EQ(point.y, 5.0f);
    EXPECT_EQ(point.z, 6.0f);
    EXPECT_EQ(point.w, 1.0f);
}

TEST(GERegistries, LookupsIgnoreCaseAndSkipUnnamedMembers)
{
    GENamedObject unnamed;
    GENamedObject camera("Game_camera");
    GENamedObject other("Cinematic");
    GECameraRegistry.list.AddStart(&other);
    GECameraRegistry.list.AddStart(&camera);
    // The unnamed object stays listed during the camera lookups, which must pass over it instead
    // of comparing a null name.
    GECameraRegistry.list.AddStart(&unnamed);
    EXPECT_EQ(GEFindCamera("GAME_CAMERA"), &camera);
    EXPECT_EQ(GEFindCamera("cinematic"), &other);
    EXPECT_EQ(GEFindCamera("none"), nullptr);
    EXPECT_EQ(GEFindCamera(nullptr), nullptr);
    EXPECT_EQ(GEFindActor("Game_camera"), nullptr); // another registry

    // A sound is found by its node name, which its class gives through the registry's name reader.
    GENamedObject sound("wave01");
    // Once set, the reader replaces the object's own name, so "wave01" no longer finds the sound.
    GESoundRegistry.nameOf = [](const GENamedObject*) -> const char* { return "TorchNode"; };
    GESoundRegistry.list.AddStart(&sound);
    EXPECT_EQ(GEFindSound("torchnode"), &sound);
    EXPECT_EQ(GEFindSound("wave01"), nullptr);
    // The registries are global and hold pointers to objects on this test's stack, so the lists
    // and the name reader are cleared before those objects go. The checks above are EXPECTs, which
    // do not return early and skip this.
    GESoundRegistry.list.RemoveAll();
    GESoundRegistry.nameOf = nullptr;
    GECameraRegistry.list.RemoveAll();
}

// Files packed in the big file are read through a stream over the shared big-file stream; failures must give
// every stream and storage back (the sanitizer build reports any that leak).
TEST_F(GESceneTest, PackedFilesInTheBigFileAreReadAndGivenBackOnEveryPath)
{
    // The loose files only supply valid bytes to pack. The paths loaded later, below Datas, are
    // written nowhere but in the big file, so a load that succeeds must have come from there.
    WriteSceneFile("loose/room.qs3");
    WriteImageFile("loose/wall.qst", 2, 2);
    Bytes scene, image;
    {
        std::ifstream a(m_Root / "loose/room.qs3", std::ios::binary), b(m_Root / "loose/wall.qst", std::ios::binary);
        scene.assign(std::istreambuf_iterator<char>(a), {});
        image.assign(std::istreambuf_iterator<char>(b), {});
    }
    const Bytes garbage = ToBytes("RIFF but nothing a reader wants");
    std::vector<ge_test::BigFileEntry> entries;
    // Each entry starts 16 bytes after the end of the one before, so that none overlap: one of 100
    // packed bytes at 4096 puts the next at 4212.
    uint32_t offset = 4096;
    auto add = [&](const char* path, const Bytes& bytes)
    {
        Bytes packed = ge_test::RawDeflate(bytes);
        entries.push_back({path, {packed}, {offset}, uint32_t(bytes.size()), uint32_t(packed.size())});
        offset += uint32_t(packed.size()) + 16;
    };
    add("Datas\\room.qs3", scene);
    add("Datas\\wall.qst", image);
    add("Datas\\bad.qs3", garbage);
    add("Datas\\bad.qst", garbage);
    WriteFile("bigfile.geb", ge_test::BuildBigFile(entries));
    ASSERT_EQ(gBigFileManager.OpenBigFile("bigfile.geb", false), 0);
    ASSERT_TRUE(gBigFileManager.IsBigFileOpen());

    LogCapture log;
    GEScene target(false);
    // The bad file comes first on purpose: the good one is then read through the same shared
    // stream, which a failed read must leave usable. The texture below follows the same order.
    EXPECT_EQ(target.MergeFile("Datas\\bad.qs3"), 4);
    EXPECT_EQ(target.MergeFile("Datas\\room.qs3"), 0);
    EXPECT_NE(GEFindNode(target.GetEngineScene(), "Head"), nullptr);
    GETextureWrapper texture;
    ASSERT_EQ(texture.Create(), 0);
    texture.AddRef();
    EXPECT_EQ(texture.Load("Datas\\bad.qst"), 11);
    EXPECT_EQ(texture.Load("Datas\\wall.qst"), 0);
    texture.Release();
    GEGfxPrimitiveQuad quad;
    // The same bad image gives 4 here and 11 from the texture wrapper, so the code depends on the
    // class that loads it.
    EXPECT_EQ(quad.Initialize("Datas\\bad.qst", 273, 5, 6, false), 4);
    gBigFileManager.CloseBigFile();
}

TEST_F(GESceneTest, MediaHooksRunTheRegisteredScenesInTheFrame)
{
    GEInstallMediaHooks();
    // This scene has no camera, so rendering it would give 19. The pass below returns 0, which
    // shows that the hooks visit only registered scenes.
    GEScene unregistered(false);
    GEScene scene(true);
    ZPX_CAMERA* camera = MakeKnownCamera();
    camera->Set_Parent(scene.GetEngineScene());
    scene.SetDefaultCamera();
    GEPrimitiveBuffer overlay;
    ASSERT_EQ(overlay.Create(1), 0);
    overlay.SetTriangleCount(1);
    scene.AddOverlay(&overlay);
    // The overlay added just before must be gone after this, so overlays have to be added again
    // after each reset.
    gEngineHooks.ResetSceneOverlays();
    EXPECT_EQ(scene.GetOverlayCount(), 0);
    m_Device->Begin_Frame();
    EXPECT_EQ(gEngineHooks.RenderScenes(), 0);
    EXPECT_EQ(Log()->Events[1].Kind, ZPX_EVENT_RENDER_FLAGS);
    EXPECT_EQ(gEngineHooks.HandleTexts(), 0);
    gEngineHooks.UpdateScenes();
    gEngineHooks.UpdateFades();
    // A registered scene without a camera stops the pass with its code.
    GEScene blind(true);
    EXPECT_EQ(gEngineHooks.RenderScenes(), 19);
    // The hooks are global, so they are put back before the next test runs.
    GEResetEngineHooks();
}

// Actors: the common part of actor files, geometry merged from scene files (shared through the geometry
// cache, checked, taken out again when the check fails), node lookups and visibility, and "#MA#" texture
// animations.
#include "World/GEActor.h"

#include "Foundation/GEParser.h"
#include "GameEngine/Foundation/LogCapture.h"
#include "GameEngine/World/AutomateFixture.h"
#include "Media/GEScene.h"
#include "World/GEGeometryCache.h"
#include "World/GETextureAnimation.h"
#include "platform/clock.h"
#include "zpx/geometry.h"
#include "zpx/light.h"
#include "zpx/scene.h"

#include <climits>
#include <string>
#include <vector>

using automate_test::AutomateTest;

namespace
{
ZPX_NODE* Make(ZPX_ID id, const char* name, ZPX_NODE* parent)
{
    auto* node = static_cast<ZPX_NODE*>(GEKernel->Create_Object(id));
    (void)node->Set_Name(name);
    if (parent != nullptr)
    {
        EXPECT_EQ(node->Set_Parent(parent), 0);
    }
    return node;
}

/// Root children of the engine scene, by name.
std::vector<std::string> Children(GEScene& scene)
{
    std::vector<std::string> names;
    ZPX_SCENE* root = scene.GetEngineScene();
    for (int i = 0; i < root->Child_Count(); ++i)
        names.push_back(root->Get_Child(i)->Get_Name() != nullptr ? root->Get_Child(i)->Get_Name() : "");
    return names;
}

class ActorGeometryTest : public AutomateTest
{
protected:
    void TearDown() override
    {
        GEGeometryCache::Clear();
        AutomateTest::TearDown();
    }

    /// Writes a scene file whose root children are made by fill.
    template <typename Fill> void WriteScene(const std::string& relative, Fill fill)
    {
        auto* scene = static_cast<ZPX_SCENE*>(GEKernel->Create_Object(zpx_id::SCEN));
        scene->Add_Ref();
        fill(static_cast<ZPX_NODE*>(scene));
        m_Folder.WriteFile(relative, "");
        ASSERT_EQ(GEKernel->Save_Object(scene, (m_Folder / relative).c_str()), 0);
        scene->Release();
    }

    /// A character: "Guard" (with "Arm") beside its ambient light, a camera and the camera's target.
    void WriteGuard(const std::string& relative)
    {
        WriteScene(relative,
                   [](ZPX_NODE* root)
                   {
                       ZPX_NODE* top = Make(zpx_id::NODE, "Guard", root);
                       Make(zpx_id::NODE, "Arm", top);
                       Make(zpx_id::LAMB, "Ambient", root);
                       Make(zpx_id::CAME, "Cam", root);
                       Make(zpx_id::NODE, "Cam.Target", root);
                   });
    }
};
} // namespace

TEST_F(ActorGeometryTest, AGeometryFileIsMergedCheckedAndSharedByName)
{
    WriteGuard("Datas/Persos/guard.qs3");
    GEScene scene(false);
    (void)scene.GetEngineScene()->Set_Name("Level");
    Make(zpx_id::NODE, "Floor", scene.GetEngineScene());
    {
        GEActor first(false), second(false);
        first.m_pOwner = second.m_pOwner = &scene;
        ASSERT_EQ(first.LoadGeometry("Datas\\Persos\\guard.qs3", &scene), 0);
        ASSERT_NE(first.GetTopNode(), nullptr);
        EXPECT_STREQ(first.GetTopNode()->Get_Name(), "Guard");
        ASSERT_NE(first.m_pAmbientLight, nullptr);
        EXPECT_STREQ(first.m_pAmbientLight->Get_Name(), "Ambient");
        EXPECT_EQ(first.m_pAmbientLight->Get_Parent(), nullptr); // taken out of the scene
        EXPECT_EQ(Children(scene), (std::vector<std::string>{"Floor", "Guard", "Cam", "Cam.Target"}));
        EXPECT_EQ(GEGeometryCache::Find("DATAS\\PERSOS\\GUARD.QS3"), &first);

        // The same file name in other letters: a clone of the first actor's kept copy, the file unread.
        std::remove((m_Folder / "Datas/Persos/guard.qs3").c_str());
        ASSERT_EQ(second.LoadGeometry("Datas\\Persos\\GUARD.qs3", &scene), 0);
        EXPECT_EQ(second.m_bGeometryCloned, 1);
        ASSERT_NE(second.GetTopNode(), nullptr);
        EXPECT_NE(second.GetTopNode(), first.GetTopNode());
        EXPECT_STREQ(second.GetTopNode()->Get_Name(), "Guard");
        ASSERT_NE(second.FindChild("Arm"), nullptr);
        EXPECT_NE(second.FindChild("Arm"), first.FindChild("Arm"));
        EXPECT_EQ(Children(scene).size(), 5u);

        // The copies go at the start of play.
        EXPECT_NE(first.m_pTopNodeCopy, nullptr);
        EXPECT_EQ(first.OnInitialize(&scene), 0);
        EXPECT_EQ(first.m_pTopNodeCopy, nullptr);
        // Then a further actor of the file reads it again (here it is gone: 4).
        GEActor third(false);
        third.m_pOwner = &scene;
        EXPECT_EQ(third.LoadGeometry("Datas\\Persos\\guard.qs3", &scene), GE_GEOMETRY_FILE_NOT_FOUND);
    }
    // Actors that went away are not lent to later loads.
    EXPECT_EQ(GEGeometryCache::Find("Datas\\Persos\\guard.qs3"), nullptr);
}

TEST_F(AutomateTest, LoaderCallbacksCheckAndFillTheMeshesLightSets)
{
    ZPX_NODE* top = Make(zpx_id::NODE, "Top", nullptr);
    top->Add_Ref();
    auto* body = static_cast<ZPX_MESH*>(Make(zpx_id::MESH, "Body", top));
    auto* head = static_cast<ZPX_MESH*>(Make(zpx_id::MESH, "Head", top));
    auto* set = static_cast<ZPX_LIGHT_SET*>(GEKernel->Create_Object(zpx_id::LSET));
    set->Add_Ref();
    ASSERT_EQ(body->Set_Light_Set(set), 0);
    ASSERT_EQ(body->Set_Geometry(static_cast<ZPX_GEOMETRY*>(GEKernel->Create_Object(zpx_id::PRIM))), 0);
    ZPX_LIGHT_SET* holder = nullptr;
    EXPECT_EQ(CheckMeshesLightset(top, &holder), 0); // not a mesh
    EXPECT_EQ(CheckMeshesLightset(body, &holder), 0);
    EXPECT_EQ(holder, set);
    EXPECT_EQ(CheckMeshesLightset(head, &holder), GE_MESHES_LIGHT_SETS_DIFFER);
    ZPX_NODE* lantern = Make(zpx_id::LOMN, "Lantern", nullptr);
    lantern->Add_Ref();
    EXPECT_EQ(AddLightToPerso(body, lantern), 0);
    EXPECT_EQ(AddLightToPerso(head, lantern), 0); // no light set: nothing
    EXPECT_TRUE(set->Contains(lantern));
    EXPECT_EQ(set->Light_Count(), 1);
    lantern->Release();
    set->Release();
    top->Release();
}

TEST_F(ActorGeometryTest, AFailedLoadTakesOutWhatItMerged)
{
    WriteScene("Datas/Persos/two.qs3",
               [](ZPX_NODE* root)
               {
                   Make(zpx_id::NODE, "A", root);
                   Make(zpx_id::NODE, "B", root);
                   Make(zpx_id::LAMB, "Ambient", root);
               });
    WriteScene("Datas/Persos/camera.qs3", [](ZPX_NODE* root) { Make(zpx_id::CAME, "Cam", root); });
    WriteScene("Datas/Persos/dark.qs3", [](ZPX_NODE* root) { Make(zpx_id::NODE, "Box", root); });
    WriteScene("Datas/Persos/lit.qs3",
               [](ZPX_NODE* root)
               {
                   Make(zpx_id::NODE, "Box", root);
                   Make(zpx_id::LAMB, "One", root);
                   Make(zpx_id::LAMB, "Two", root);
               });
    m_Folder.WriteFile("Datas/Persos/garbage.qs3", "RIFF\x10\0\0\0not a scene file");
    struct Case
    {
        const char* file;
        int code;
    } cases[] = {
        {"Datas\\Persos\\two.qs3", GE_NO_UNIQUE_TOP_NODE},
        {"Datas\\Persos\\camera.qs3", GE_NO_UNIQUE_TOP_NODE},
        {"Datas\\Persos\\dark.qs3", GE_AMBIENT_COUNT}, // world-colour lighting wants one ambient light
        {"Datas\\Persos\\lit.qs3", GE_AMBIENT_COUNT},
        {"Datas\\Persos\\missing.qs3", GE_GEOMETRY_FILE_NOT_FOUND},
        {"Datas\\Persos\\garbage.qs3", GE_GEOMETRY_MERGE_FAILED},
    };
    GEScene scene(false);
    Make(zpx_id::NODE, "Floor", scene.GetEngineScene());
    for (const Case& c : cases)
    {
        GEActor actor(false);
        actor.m_pOwner = &scene;
        LogCapture log;
        EXPECT_EQ(actor.LoadGeometry(c.file, &scene), c.code) << c.file;
        // A hierarchy the check refuses says so after the check's own reason.
        const std::vector<std::string> lines = log.Texts();
        const bool refused = c.code == GE_NO_UNIQUE_TOP_NODE || c.code == GE_AMBIENT_COUNT;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "GEActor::Check failed"), refused ? 1 : 0) << c.file;
        EXPECT_EQ(Children(scene), std::vector<std::string>{"Floor"}) << c.file;
        EXPECT_EQ(actor.GetTopNode(), nullptr) << c.file;
        EXPECT_EQ(actor.m_pAmbientLight, nullptr) << c.file;
        EXPECT_EQ(GEGeometryCache::Find(c.file), nullptr) << c.file;
    }
    // Without world-colour lighting a box needs no ambient light.
    GEActor box(false);
    box.m_bWorldColorLighting = 0;
    EXPECT_EQ(box.LoadGeometry("Datas\\Persos\\dark.qs3", &scene), 0);
}

TEST_F(AutomateTest, TheActorFileNamesTheActorAndItsGeometry)
{
    struct Case
    {
        const char* text;
        int code;
        uint8_t optimized;
    } cases[] = {
        {"[NAME] Crate01\n[GEOM] Datas\\Objets\\crate.qs3\n", 0, 1},
        {"[NAME] Crate02\n[GEOM] crate.qs3\n[OPTIMIZED_COLLISION] false\n", 0, 0},
        {"[NAME] Crate03\n[GEOM] crate.qs3\n[OPTIMIZED_COLLISION] on\n", 0, 1},
        {"[NAME] Crate04\n", 13, 1},
        {"[GEOM] crate.qs3\n", 13, 1},
    };
    GEScene scene(false);
    for (const Case& c : cases)
    {
        GEActor actor(true);
        GEParser parser;
        ASSERT_EQ(parser.LoadFromMemory(c.text, std::strlen(c.text)), 0);
        EXPECT_EQ(actor.Load(&parser, &scene, 1), c.code) << c.text;
        EXPECT_EQ(actor.m_bOptimizedCollision, c.optimized) << c.text;
        if (c.code == 0)
        {
            EXPECT_EQ(actor.m_pOwner, &scene);
            EXPECT_NE(parser.GetLastString(), nullptr);
            EXPECT_NE(std::strstr(parser.GetLastString(), "crate.qs3"), nullptr) << c.text;
        }
    }
    // A name another registered entity has is refused.
    GEActor first(true), second(true);
    const char* text = "[NAME] Twin\n[GEOM] crate.qs3\n";
    GEParser a, b;
    ASSERT_EQ(a.LoadFromMemory(text, std::strlen(text)), 0);
    ASSERT_EQ(b.LoadFromMemory(text, std::strlen(text)), 0);
    EXPECT_EQ(first.Load(&a, &scene, 1), 0);
    EXPECT_EQ(second.Load(&b, &scene, 1), GE_ENTITY_NAME_USED);
}

TEST_F(AutomateTest, NodesAreFoundHiddenShownAndTheirVisibilityKept)
{
    ZPX_NODE* top = Make(zpx_id::NODE, "Top", nullptr);
    top->Add_Ref();
    ZPX_NODE* hand = Make(zpx_id::NODE, "Hand", top);
    ZPX_NODE* left = Make(zpx_id::NODE, "Left", top);
    ZPX_NODE* leftHand = Make(zpx_id::NODE, "Hand", left);
    ZPX_NODE* filtered[] = {Make(zpx_id::NODE, "Col_Box", top), Make(zpx_id::NODE, "collision", top),
                            Make(zpx_id::NODE, "Door_PUSH_PULL", top), Make(zpx_id::NODE, "#P_Bip_Footsteps", top)};
    ZPX_NODE* lamp = Make(zpx_id::LOMN, "#Lamp", top);
    GEActor actor(false);
    actor.SetTopNode(top);

    // The last node of the name in walk order (children from the last): the one under "Left" comes first.
    EXPECT_EQ(actor.FindChild("Hand"), hand);
    EXPECT_EQ(actor.FindChild("hand"), nullptr);
    EXPECT_NE(actor.FindNode("LEFT"), nullptr);
    float at[3];
    EXPECT_EQ(actor.GetNodeTranslation("Nowhere", at), GE_PATH_NODE_NOT_FOUND);
    left->Get_Local_Matrix()->Set_Translation(ZPX_VECTOR(1, 2, 3));
    (void)left->Update_Transform();
    EXPECT_EQ(actor.GetNodeTranslation("left", at), 0);
    EXPECT_EQ(at[2], 3.0f);
    EXPECT_EQ(actor.HideNode("Nowhere"), GE_ACTOR_NODE_NOT_FOUND);
    EXPECT_EQ(actor.ShowNode("Nowhere"), GE_ACTOR_NODE_NOT_FOUND);

    actor.Hide(1);
    EXPECT_EQ(actor.m_bHidden, 1);
    EXPECT_FALSE(top->Is_Visible());
    EXPECT_FALSE(lamp->Is_Visible());
    actor.Hide(0);
    EXPECT_TRUE(top->Is_Visible());
    EXPECT_TRUE(leftHand->Is_Visible());
    EXPECT_TRUE(lamp->Is_Visible()); // "#" with a light stays shown
    for (ZPX_NODE* node : filtered)
        EXPECT_FALSE(node->Is_Visible()) << node->Get_Name();

    actor.HideChild("Left");
    EXPECT_FALSE(left->Is_Visible());
    EXPECT_FALSE(leftHand->Is_Visible());
    // A backup, a change, and the backup back.
    ASSERT_EQ(actor.BackupNodesVisibilityState(), 0);
    EXPECT_EQ(actor.m_VisibilityBackup.GetCount(), actor.CountNodes());
    actor.ShowChild("Left");
    EXPECT_TRUE(leftHand->Is_Visible());
    ASSERT_EQ(actor.RestoreNodesVisibilityState(), 0);
    EXPECT_FALSE(leftHand->Is_Visible());
    EXPECT_TRUE(hand->Is_Visible());
    EXPECT_EQ(actor.m_VisibilityBackup.GetCount(), 0);
    // An empty backup hides every node.
    ASSERT_EQ(actor.RestoreNodesVisibilityState(), 0);
    EXPECT_FALSE(top->Is_Visible());
    top->Release();
}

TEST(GETextureAnimation, FrameGroupsAreReadOnlyWhenTheyCanBeUsed)
{
    struct Case
    {
        const char* name;
        bool valid;
    } cases[] = {
        {"Screen#0_16_4_4_25#MA#", true},
        {"Fire#MA#3_8_4_2_12#", false}, // the group must follow the first "#"
        {"Screen#0_16_0_4_25#MA#", false},
        {"Screen#0_16_4_0_25#MA#", false},
        {"Screen#0_0_4_4_25#MA#", false},
        {"Screen#0_16_4_4_0#MA#", true},     // a rate of 0 shows the first frame
        {"Screen#-1_16_4_4_25#MA#", true},   // a negative first frame is kept
        {"Screen#2_-16_-4_4_-25#MA#", true}, // negative counts divide by nothing that is 0
        {"Screen#0_16_4#MA#", false},
        {"Screen#0_99999999999_4_4_25#MA#", true}, // past the int limits: read as the limit, never overflowed
        {"Screen#MA#", false},
        {"Screen", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
    {
        int32_t values[5] = {};
        EXPECT_EQ(GEParseTextureAnimationName(c.name, values), c.valid) << (c.name ? c.name : "null");
    }
    int32_t values[5] = {};
    ASSERT_TRUE(GEParseTextureAnimationName("Screen#0_16_4_4_25#MA#", values));
    EXPECT_EQ(values[1], 16);
    ASSERT_TRUE(GEParseTextureAnimationName("Screen#0_99999999999_4_4_-99999999999#MA#", values));
    EXPECT_EQ(values[1], INT_MAX);
    EXPECT_EQ(values[4], INT_MIN);
    ASSERT_TRUE(GEParseTextureAnimationName("Screen#0_16_4_4_25#MA#", values));
    GETextureAnimation record;
    record.m_nFirstFrame = 2;
    record.m_nFrameCount = 16;
    record.m_nFramesPerSecond = 25;
    EXPECT_EQ(GETextureAnimationFrame(record, 0), 2);
    EXPECT_EQ(GETextureAnimationFrame(record, 1000), 2 + 9); // 25 frames a second: 25 mod 16
    // Hours of play: t x fps does not overflow.
    EXPECT_EQ(GETextureAnimationFrame(record, UINT32_MAX), 2 + int32_t((uint64_t(UINT32_MAX) * 25 % 16000) / 1000));
    record.m_nFrameCount = 0;
    EXPECT_EQ(GETextureAnimationFrame(record, 1000), 2);
    // A negative first frame steps through the grid as the arithmetic gives it: frame -3 of 4 columns is
    // column -3 of row 0.
    record.m_nFirstFrame = -3;
    record.m_nFrameCount = 16;
    record.m_nColumns = 4;
    record.m_nRows = 4;
    EXPECT_EQ(GETextureAnimationFrame(record, 0), -3);
    float u = 1.0f;
    float v = 1.0f;
    GETextureAnimationCell(record, -3, &u, &v);
    EXPECT_FLOAT_EQ(u, -0.75f);
    EXPECT_FLOAT_EQ(v, 0.0f);
    GETextureAnimationCell(record, 6, &u, &v);
    EXPECT_FLOAT_EQ(u, 0.5f);
    EXPECT_FLOAT_EQ(v, 0.25f);
    record.m_nColumns = -1;
    GETextureAnimationCell(record, INT32_MIN, &u, &v); // no overflow
    EXPECT_FLOAT_EQ(u, 0.0f);
}

TEST_F(AutomateTest, TextureAnimationMeshesStepThroughTheirGrid)
{
    platform::SetManualClock(true, 1000);
    ZPX_NODE* top = Make(zpx_id::NODE, "Top", nullptr);
    top->Add_Ref();
    auto* mesh = static_cast<ZPX_MESH*>(Make(zpx_id::MESH, "Screen#0_16_4_4_25#MA#", top));
    auto* primitive = static_cast<ZPX_PRIMITIVE*>(GEKernel->Create_Object(zpx_id::PRIM));
    ASSERT_EQ(primitive->Set_Vertex_Components(ZPX_VERTEX_POSITIONS | (1u << ZPX_VERTEX_UV_SHIFT), 2), 0);
    ZPX_UV* uv = primitive->Get_Vertex_Data()->Uv[0].Items;
    ASSERT_NE(uv, nullptr);
    uv[1] = {0.25f, 0.25f};
    ASSERT_EQ(mesh->Set_Geometry(primitive), 0);
    Make(zpx_id::MESH, "Other#MA#", top); // no frame group: left alone
    {
        GEActor actor(false);
        actor.SetTopNode(top);
        ASSERT_EQ(actor.CollectTextureAnimations(top), 0);
        ASSERT_EQ(actor.m_TextureAnimations.GetCount(), 1);
        platform::AdvanceManualClock(1000); // frame 9: column 1, row 2 of the 4 x 4 grid
        actor.UpdateTextureAnimations();
        EXPECT_EQ(uv[0].u, 0.25f);
        EXPECT_EQ(uv[0].v, 0.5f);
        EXPECT_EQ(uv[1].u, 0.5f);
        EXPECT_EQ(uv[1].v, 0.75f);
        EXPECT_NE(primitive->Get_Vertex_Data()->Update_Flags & 256u, 0u);
    }
    platform::SetManualClock(false);
    top->Release();
}

TEST_F(AutomateTest, SectorisingNeedsAPruneTopNodeInsideASector)
{
    GEScene scene(false);
    GEActor actor(false);
    actor.m_pOwner = &scene;
    EXPECT_EQ(actor.Sectorise(), GE_NODE_IS_NULL);
    ZPX_NODE* plain = Make(zpx_id::NODE, "Plain", scene.GetEngineScene());
    actor.SetTopNode(plain);
    EXPECT_EQ(actor.Sectorise(), GE_NOT_A_PRUNE);
    ZPX_NODE* prune = Make(zpx_id::PRUN, "Crate", scene.GetEngineScene());
    actor.SetTopNode(prune);
    ASSERT_EQ(prune->Set_Flags(0x10), 0);
    ZPX_VECTOR centre(0, 0, 0);
    ZPX_SECTOR* sector = scene.GetEngineScene()->Find_Sector(&centre);
    const int result = actor.Sectorise();
    if (sector == nullptr)
    {
        // No sector holds the point: the node stays where it is.
        EXPECT_EQ(result, GE_NOT_IN_SECTOR);
        EXPECT_EQ(prune->Get_Parent(), static_cast<ZPX_NODE*>(scene.GetEngineScene()));
    }
    else
    {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(prune->Get_Parent(), reinterpret_cast<ZPX_NODE*>(sector));
        EXPECT_EQ(prune->Get_Flags() & 0x10u, 0u);
    }
}

TEST_F(ActorGeometryTest, AClonedGeometryGetsItsOwnLightSetAndAmbientLight)
{
    WriteScene("Datas/Persos/lamp.qs3",
               [](ZPX_NODE* root)
               {
                   ZPX_NODE* top = Make(zpx_id::NODE, "Lamp", root);
                   Make(zpx_id::MESH, "Body", top);
                   Make(zpx_id::LAMB, "Ambient", root);
               });
    GEScene scene(false);
    GEActor first(false), second(false);
    first.m_pOwner = second.m_pOwner = &scene;
    // The first actor's light set: its ambient light and another light.
    auto* set = static_cast<ZPX_LIGHT_SET*>(GEKernel->Create_Object(zpx_id::LSET));
    set->Add_Ref();
    ZPX_NODE* ambient = Make(zpx_id::LAMB, "SetAmbient", nullptr);
    ZPX_NODE* omni = Make(zpx_id::LOMN, "Omni", nullptr);
    ASSERT_EQ(set->Add_Light(ambient), 0);
    ASSERT_EQ(set->Add_Light(omni), 0);
    first.m_pLightSet = set;
    first.m_bLightsOwned = 1;
    ASSERT_EQ(first.LoadGeometry("Datas\\Persos\\lamp.qs3", &scene), 0);
    ASSERT_NE(first.m_pLightSetCopy, nullptr);

    ASSERT_EQ(second.LoadGeometry("Datas\\Persos\\lamp.qs3", &scene), 0);
    ASSERT_NE(second.m_pLightSet, nullptr);
    EXPECT_NE(second.m_pLightSet, first.m_pLightSet);
    auto* body = static_cast<ZPX_MESH*>(second.FindChild("Body"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->Get_Light_Set(), second.m_pLightSet);
    // The ambient light is the clone, in the set in place of the light it came from; the others are shared.
    ASSERT_NE(second.m_pAmbientLight, nullptr);
    EXPECT_NE(second.m_pAmbientLight, ambient);
    auto* lights = static_cast<ZPX_LIGHT_SET*>(second.m_pLightSet);
    EXPECT_TRUE(lights->Contains(second.m_pAmbientLight));
    EXPECT_FALSE(lights->Contains(ambient));
    EXPECT_TRUE(lights->Contains(omni));
    EXPECT_TRUE(set->Contains(ambient));
    // In its place: first, as the light it came from was, and the others keep their order.
    ASSERT_EQ(lights->Light_Count(), 2);
    EXPECT_EQ(lights->Get_Light(0), second.m_pAmbientLight);
    EXPECT_EQ(lights->Get_Light(1), omni);
}

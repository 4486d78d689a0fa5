// Objects: the ".obj" loader (the one top node, the lights, the ambient light, the prune wrap, shadow
// reception, the placement), a second load, hostile files, and objects in the actors' per-frame pass.
#include "World/GEObject.h"

#include "GameEngine/Foundation/LogCapture.h"
#include "GameEngine/World/LevelFixture.h"
#include "World/GECharacter.h"
#include "World/GEEntityPointer.h"
#include "World/GEWorldHooks.h"
#include "zpx/anim.h"

#include <cmath>
#include <fstream>
#include <iterator>

using namespace level_test;

namespace
{
std::string ObjectText(const std::string& name, const std::string& geometry, const std::string& tail = "")
{
    return "[NAME] " + name + "\n[GEOM] " + geometry + "\n" + tail;
}

bool InObjectList(GEObject* object)
{
    for (GEMultiListNode* node = GEObjectRegistry.list.GetHead(); node != nullptr; node = node->next)
        if (node->data == static_cast<GENamedObject*>(object))
            return true;
    return false;
}

class ObjectTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        // A chest: a plain node at (10, 0, 5) holding a lid mesh (with a child of its own) and a hinge.
        WriteScene("Datas/Objects/chest.qs3",
                   [](ZPX_NODE* root)
                   {
                       ZPX_NODE* chest = Make(zpx_id::NODE, "Chest", root, 10, 0, 5);
                       (void)chest->Set_Flags(0x200);
                       ZPX_NODE* lid = Make(zpx_id::MESH, "Lid", chest);
                       (void)lid->Set_Flags(0x200);
                       Make(zpx_id::NODE, "Handle", lid);
                       Make(zpx_id::NODE, "Hinge", chest);
                       Make(zpx_id::CAME, "Cam", root);
                   });
    }
};
} // namespace

TEST_F(ObjectTest, AnObjectIsWrappedLitAndPlacedAndASecondLoadKeepsIt)
{
    m_Folder.WriteFile("Datas/Objects/chest.obj",
                       ObjectText("Chest1", "Datas\\Objects\\chest.qs3", "[COLLISION_SPHERE_RAYON] 45\n"));
    GEScene scene(false);
    Make(zpx_id::NODE, "Floor", scene.GetEngineScene());
    const int objects = GEObjectRegistry.list.GetCount();
    {
        GEObject chest(true);
        ASSERT_EQ(chest.Load("Datas\\Objects\\chest.obj", &scene, 1), 0);
        ZPX_NODE* top = chest.GetTopNode();
        ASSERT_NE(top, nullptr);
        // A plain node with a mesh below becomes a prune of the same name in the same place.
        EXPECT_TRUE(top->Is_Kind_Of(zpx_id::PRUN));
        EXPECT_STREQ(top->Get_Name(), "Chest");
        EXPECT_EQ(top->Get_Parent(), reinterpret_cast<ZPX_NODE*>(scene.GetEngineScene()));
        ASSERT_EQ(top->Child_Count(), 2);
        EXPECT_STREQ(top->Get_Child(0)->Get_Name(), "Lid");
        EXPECT_STREQ(top->Get_Child(1)->Get_Name(), "Hinge");
        EXPECT_EQ(Children(scene), (std::vector<std::string>{"Floor", "Cam", "Chest"}));
        EXPECT_NE(top->Get_Flags() & 0x10u, 0u);
        EXPECT_EQ(static_cast<ZPX_PRUNE*>(top)->Get_Draw_Callback(), &GEActor::ApplyAnimation);
        EXPECT_EQ(static_cast<ZPX_PRUNE*>(top)->Get_Draw_User(), &chest);

        // No light in the file and octree lighting on: an ambient light of its own, in a set on the lid.
        ASSERT_NE(chest.m_pAmbientLight, nullptr);
        EXPECT_STREQ(chest.m_pAmbientLight->Get_Name(), "AMBIENT");
        EXPECT_EQ(chest.m_bLightsOwned, 1);
        auto* lid = static_cast<ZPX_MESH*>(chest.FindNode("Lid"));
        ASSERT_NE(lid->Get_Light_Set(), nullptr);
        EXPECT_TRUE(lid->Get_Light_Set()->Contains(chest.m_pAmbientLight));

        // Without [RECEIVE_SHADOW] no node receives shadows; every node names the object.
        for (const char* name : {"Chest", "Lid", "Handle", "Hinge"})
        {
            ZPX_NODE* node = chest.FindNode(name);
            ASSERT_NE(node, nullptr) << name;
            EXPECT_EQ(node->Get_Flags() & 0x200u, 0u) << name;
            EXPECT_EQ(GEGetNodeEntity(node), &chest) << name;
        }

        // The node's translation becomes the pivot offset; the object itself stands at the origin.
        const ZPX_MATRIX* local = top->Get_Local_Matrix();
        EXPECT_EQ(local->m[12], 0.0f);
        EXPECT_EQ(local->m[13], 0.0f);
        EXPECT_EQ(local->m[14], 0.0f);
        EXPECT_EQ(chest.m_Spare[0], 10.0f);
        EXPECT_EQ(chest.m_Spare[1], 0.0f);
        EXPECT_EQ(chest.m_Spare[2], 5.0f);
        EXPECT_EQ(chest.m_Position[0], 0.0f);
        EXPECT_FLOAT_EQ(chest.m_fCollisionRadius, 45.0f);
        EXPECT_TRUE(InObjectList(&chest));
        EXPECT_EQ(GEObjectRegistry.list.GetCount(), objects + 1);

        // The object is placed and moved by the actors' pass.
        chest.m_bCollisionEnabled = 0;
        chest.m_bGravityOff = 1;
        chest.m_Position[0] = 3.0f;
        GEInstallWorldHooks();
        ASSERT_EQ(gEngineHooks.HandleActors(), 0);
        EXPECT_FLOAT_EQ(top->Get_Local_Matrix()->m[12], 3.0f);

        // A restart: nothing merged again, the same node, the same list place, the placement kept.
        const auto children = Children(scene);
        ASSERT_EQ(KeepingObjects([&] { return chest.Load("Datas\\Objects\\chest.obj", &scene, 1); }), 0);
        EXPECT_EQ(chest.GetTopNode(), top);
        EXPECT_EQ(Children(scene), children);
        EXPECT_EQ(GEObjectRegistry.list.GetCount(), objects + 1);
        EXPECT_EQ(chest.m_Position[0], 0.0f);
        EXPECT_EQ(chest.m_Spare[0], 10.0f);

        // A second object of the same file takes a clone through the geometry cache.
        m_Folder.WriteFile("Datas/Objects/chest2.obj", ObjectText("Chest2", "Datas\\Objects\\CHEST.qs3"));
        GEObject other(false);
        ASSERT_EQ(other.Load("Datas\\Objects\\chest2.obj", &scene, 1), 0);
        ASSERT_NE(other.GetTopNode(), nullptr);
        EXPECT_NE(other.GetTopNode(), top);
        EXPECT_STREQ(other.GetTopNode()->Get_Name(), "Chest");
        EXPECT_EQ(GEGetNodeEntity(other.GetTopNode()), &other);
    }
    EXPECT_EQ(GEObjectRegistry.list.GetCount(), objects);
}

TEST_F(ObjectTest, FlagsShadowsAndLightsFollowTheFile)
{
    WriteScene("Datas/Objects/lamp.qs3",
               [](ZPX_NODE* root)
               {
                   ZPX_NODE* lamp = Make(zpx_id::MESH, "Lamp", root);
                   (void)lamp->Set_Flags(0x200);
                   Make(zpx_id::LAMB, "First", root);
                   Make(zpx_id::LAMB, "Second", root);
               });
    m_Folder.WriteFile("Datas/Objects/lamp.obj", ObjectText("Lamp", "Datas\\Objects\\lamp.qs3",
                                                            "[RECEIVE_OCTREE] FALSE\n[RECEIVE_SHADOW] TRUE\n"));
    GEScene scene(false);
    GEObject lamp(false);
    ASSERT_EQ(lamp.Load("Datas\\Objects\\lamp.obj", &scene, 0), 0);
    // The walk runs from the last child down: the light kept is the first in the file.
    ASSERT_NE(lamp.m_pAmbientLight, nullptr);
    EXPECT_STREQ(lamp.m_pAmbientLight->Get_Name(), "First");
    EXPECT_EQ(lamp.m_bWorldColorLighting, 0);
    EXPECT_TRUE(lamp.m_bReceiveShadow);
    // A mesh node stays as it is, unwrapped, and keeps receiving shadows.
    EXPECT_FALSE(lamp.GetTopNode()->Is_Kind_Of(zpx_id::PRUN));
    EXPECT_NE(lamp.GetTopNode()->Get_Flags() & 0x200u, 0u);
    EXPECT_EQ(lamp.m_bAnimationCallbackSet, 0);
    EXPECT_FLOAT_EQ(lamp.m_fCollisionRadius, 30.0f);
    EXPECT_EQ(Children(scene), std::vector<std::string>{"Lamp"});
}

TEST_F(ObjectTest, HostileObjectFilesFailWithACodeAndStayOffTheList)
{
    WriteScene("Datas/Objects/two.qs3",
               [](ZPX_NODE* root)
               {
                   Make(zpx_id::NODE, "A", root);
                   Make(zpx_id::NODE, "B", root);
               });
    WriteScene("Datas/Objects/lightcam.qs3",
               [](ZPX_NODE* root)
               {
                   Make(zpx_id::LAMB, "Light", root);
                   Make(zpx_id::CAME, "Cam", root);
               });
    WriteScene("Datas/Objects/lights.qs3",
               [](ZPX_NODE* root)
               {
                   Make(zpx_id::NODE, "Box", root);
                   Make(zpx_id::LAMB, "One", root);
                   Make(zpx_id::LAMB, "Two", root);
               });
    m_Folder.WriteFile("Datas/Objects/garbage.qs3", "RIFF\x10\0\0\0not a scene file");
    // A progressive image whose JPEG frame claims more than the image storage (it once wrote every row into a
    // storage of one byte, or had libjpeg size 9 GB of buffers): the geometry file as a whole is refused.
    for (const char* frame : {"past-storage", "of-9-gb"})
    {
        std::ifstream in(std::string(ZPX_FUZZ_DIR "/engine-core/corpus/storage/progressive-image-frame-") + frame +
                             ".qs3",
                         std::ios::binary);
        m_Folder.WriteFile(std::string("Datas/Objects/frame-") + frame + ".qs3",
                           std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        m_Folder.WriteFile(std::string("Datas/Objects/frame-") + frame + ".obj",
                           ObjectText("F", std::string("Datas\\Objects\\frame-") + frame + ".qs3"));
    }
    const std::string lights = ObjectText("L", "Datas\\Objects\\lights.qs3");
    m_Folder.WriteFile("Datas/Objects/two.obj", ObjectText("T", "Datas\\Objects\\two.qs3"));
    m_Folder.WriteFile("Datas/Objects/lightcam.obj", ObjectText("C", "Datas\\Objects\\lightcam.qs3"));
    m_Folder.WriteFile("Datas/Objects/lights.obj", lights);
    m_Folder.WriteFile("Datas/Objects/missing.obj", ObjectText("M", "Datas\\Objects\\absent.qs3"));
    m_Folder.WriteFile("Datas/Objects/garbage.obj", ObjectText("G", "Datas\\Objects\\garbage.qs3"));
    m_Folder.WriteFile("Datas/Objects/nogeom.obj", "[NAME] N\n");
    m_Folder.WriteFile("Datas/Objects/badradius.obj",
                       ObjectText("R", "Datas\\Objects\\chest.qs3", "[COLLISION_SPHERE_RAYON]"));
    m_Folder.WriteFile("Datas/Objects/badaut.obj",
                       ObjectText("A", "Datas\\Objects\\chest.qs3", "[AUTOMATE] Datas\\Anims\\absent.aut\n"));
    m_Folder.WriteFile("Datas/Objects/truncated.obj", "[NAME] X\n[GEOM]");
    struct Case
    {
        const char* file;
        int code;
    } cases[] = {
        {"Datas\\Objects\\chest.OBJ", GE_WRONG_OBJECT_EXTENSION}, // the extension test is case-sensitive
        {"Datas\\Objects\\absent.obj", 4},
        {"Datas\\Objects\\two.obj", GE_NO_UNIQUE_TOP_NODE},
        {"Datas\\Objects\\lightcam.obj", GE_NO_UNIQUE_TOP_NODE},
        {"Datas\\Objects\\lights.obj", GE_AMBIENT_COUNT},
        {"Datas\\Objects\\missing.obj", GE_GEOMETRY_FILE_NOT_FOUND},
        {"Datas\\Objects\\garbage.obj", GE_OBJECT_MERGE_FAILED},
        {"Datas\\Objects\\frame-past-storage.obj", GE_OBJECT_MERGE_FAILED},
        {"Datas\\Objects\\frame-of-9-gb.obj", GE_OBJECT_MERGE_FAILED},
        {"Datas\\Objects\\nogeom.obj", 13},
        {"Datas\\Objects\\badradius.obj", -1},
        {"Datas\\Objects\\badaut.obj", -1},
        {"Datas\\Objects\\truncated.obj", -1},
    };
    const int objects = GEObjectRegistry.list.GetCount();
    for (const Case& c : cases)
    {
        GEGeometryCache::Clear();
        GEScene scene(false);
        GEObject object(true);
        const int code = object.Load(c.file, &scene, 1);
        if (c.code >= 0)
        {
            EXPECT_EQ(code, c.code) << c.file;
        }
        else
        {
            EXPECT_NE(code, 0) << c.file;
        }
        EXPECT_FALSE(InObjectList(&object)) << c.file;
        EXPECT_EQ(GEObjectRegistry.list.GetCount(), objects) << c.file;
        // What was built stays: the two nodes of two.qs3 in the scene, the object holding one of them.
        if (std::string(c.file) == "Datas\\Objects\\two.obj")
        {
            EXPECT_NE(object.GetTopNode(), nullptr);
            EXPECT_GE(scene.GetEngineScene()->Child_Count(), 2);
        }
    }
    // Two lights load when the object is not octree-lit.
    m_Folder.WriteFile("Datas/Objects/lights.obj", lights + "[RECEIVE_OCTREE] no\n");
    GEScene scene(false);
    GEObject object(false);
    EXPECT_EQ(object.Load("Datas\\Objects\\lights.obj", &scene, 0), 0);
    EXPECT_STREQ(object.m_pAmbientLight->Get_Name(), "One");
}

TEST_F(ObjectTest, AnAutomateOutlivesTheFailedObjectThatLoadedItFirst)
{
    // The object that loads the automate first fails after it (its radius has no value) and is deleted at
    // once; the next object naming the same automate file binds the animations itself and becomes the one
    // later users clone.
    WritePersoGeometry("Datas/Objects/lever.qs3", "Lever_Mesh");
    auto leverText = [&](const char* name)
    { return ObjectText(name, "Datas\\Objects\\lever.qs3", "[AUTOMATE] Datas\\Anims\\guard.aut\n"); };
    m_Folder.WriteFile("Datas/Objects/broken.obj", leverText("Broken") + "[COLLISION_SPHERE_RAYON]");
    m_Folder.WriteFile("Datas/Objects/lever1.obj", leverText("Lever1"));
    m_Folder.WriteFile("Datas/Objects/lever2.obj", leverText("Lever2"));
    GEScene scene(false);
    {
        auto* broken = new GEObject(true);
        EXPECT_NE(broken->Load("Datas\\Objects\\broken.obj", &scene, 1), 0);
        ASSERT_NE(GEFindAutomate("guard.aut"), nullptr);
        EXPECT_EQ(GEFindAutomate("guard.aut")->m_pOwner, broken);
        delete broken;
    }
    GEAutomate* automate = GEFindAutomate("guard.aut");
    EXPECT_EQ(automate->m_pOwner, nullptr);
    GEObject first(true), second(true);
    ASSERT_EQ(first.Load("Datas\\Objects\\lever1.obj", &scene, 1), 0);
    ASSERT_EQ(second.Load("Datas\\Objects\\lever2.obj", &scene, 1), 0);
    EXPECT_EQ(automate->m_pOwner, &first);
    for (GEObject* object : {&first, &second})
    {
        ASSERT_NE(object->m_pAnimation, nullptr);
        EXPECT_EQ(static_cast<ZPX_MULTI_ANIMATION*>(object->m_pAnimation)->Animation_Count(), 2);
        EXPECT_FLOAT_EQ(object->m_pClocks[0].m_fSpeed, 30.0f);
        EXPECT_EQ(object->m_pClocks[1].m_nLength, 10u);
    }
    EXPECT_NE(first.m_pAnimation, second.m_pAnimation);
}

TEST_F(ObjectTest, AClockTheFileBringsBecomesASceneControlWhenItsRangeRuns)
{
    // A clock whose range runs joins the scene's controls; one whose range stands still does not; neither
    // stays in the scene's own clock slot.
    struct Case
    {
        const char* file;
        float first, last;
        int controls;
    } cases[] = {{"running", 0.0f, 100.0f, 1}, {"still", 5.0f, 5.0f, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string base = std::string("Datas/Objects/") + c.file;
        WriteScene(base + ".qs3",
                   [&](ZPX_NODE* root)
                   {
                       Make(zpx_id::NODE, "Box", root);
                       auto* clock = static_cast<ZPX_ANIMATION*>(GEKernel->Create_Object(zpx_id::ATIM));
                       ASSERT_EQ(clock->Set_Range(c.first, c.last), 0);
                       ASSERT_EQ(static_cast<ZPX_SCENE*>(root)->Set_Animation(clock), 0);
                   });
        m_Folder.WriteFile(base + ".obj", ObjectText("Box", "Datas\\Objects\\" + std::string(c.file) + ".qs3"));
        GEScene scene(false);
        ZPX_SCENE* engineScene = scene.GetEngineScene();
        const int before = engineScene->Plug_Count();
        GEObject object(false);
        ASSERT_EQ(object.Load(("Datas\\Objects\\" + std::string(c.file) + ".obj").c_str(), &scene, 0), 0);
        EXPECT_EQ(engineScene->Get_Animation(), nullptr);
        ASSERT_EQ(engineScene->Plug_Count(), before + c.controls);
        if (c.controls == 1)
        {
            ZPX_REFERENCE* control = engineScene->Get_Plug(before)->Object;
            ASSERT_NE(control, nullptr);
            EXPECT_TRUE(control->Is_Kind_Of(zpx_id::ATIM));
        }
    }
}

TEST_F(ObjectTest, TheLoadWritesItsProfileAndNotPrunedLinesToTheirOwnLogs)
{
    // A lone mesh stays the object's node, unpruned: said in its own log; the load's time in the profile.
    WriteScene("Datas/Objects/slab.qs3", [](ZPX_NODE* root) { Make(zpx_id::MESH, "Slab", root); });
    m_Folder.WriteFile("Datas/Objects/slab.obj", ObjectText("Slab", "Datas\\Objects\\slab.qs3"));
    GEScene scene(false);
    GEObject slab(false);
    ::LogCapture log; // the shared capture (another file of the batch has its own)
    ASSERT_EQ(slab.Load("Datas\\Objects\\slab.obj", &scene, 0), 0);
    auto has = [&](const std::string& file, const std::string& text)
    {
        for (const ::LogLine& line : log.lines)
            if (line.file == file && line.text == text)
                return true;
        return false;
    };
    EXPECT_TRUE(has("c:\\notpruned.log", "GEObject::Datas\\Objects\\slab.qs3 not pruned"));
    EXPECT_TRUE(has("c:\\profile.log", "00000.00 : GEObjects::Load Slab"));
    // The start line goes to the profile log as well, before the end line.
    EXPECT_TRUE(has("c:\\profile.log", "Start GEObject::Load"));
    EXPECT_FALSE(has("", "Start GEObject::Load"));
}

TEST_F(ObjectTest, ACharacterAndAnObjectShareALevelAndRunFrames)
{
    WritePersoGeometry("Datas/Persos/hero.qs3", "Tivaud_Mesh");
    m_Folder.WriteFile("Datas/Persos/hero.prs", "[NAME] Hero\n[GEOM] Datas\\Persos\\hero.qs3\n"
                                                "[AUTOMATE] Datas\\Anims\\guard.aut\n[HAUTEUR_SAUT] 1\n"
                                                "[DUREE_IMPULSION] 1\n[PUISSANCE_SAUT] 1\n");
    m_Folder.WriteFile("Datas/Objects/chest.obj", ObjectText("Chest", "Datas\\Objects\\chest.qs3"));
    GEScene scene(false);
    GEPerso hero(true);
    GEObject chest(true);
    ASSERT_EQ(hero.Load("Datas\\Persos\\hero.prs", &scene, 0), 0);
    ASSERT_EQ(chest.Load("Datas\\Objects\\chest.obj", &scene, 1), 0);
    // An object made and loaded by itself neither falls nor collides; the level's "[COLLIDE] oui" turns
    // that on, as here.
    EXPECT_EQ(chest.m_bCollisionEnabled, 0);
    EXPECT_EQ(hero.m_bCollisionEnabled, 1);
    chest.m_bCollisionEnabled = 1;
    for (GEActor* actor : {static_cast<GEActor*>(&hero), static_cast<GEActor*>(&chest)})
    {
        actor->m_bCollidable = 1;
        ASSERT_EQ(actor->OnInitialize(&scene), 0);
    }
    chest.m_Position[0] = 200.0f;
    GEInstallWorldHooks();
    for (int frame = 1; frame <= 5; ++frame)
    {
        hero.m_Position[0] += 10.0f;
        platform::AdvanceManualClock(40);
        ::LogCapture log; // the shared capture (another file of the batch has its own)
        ASSERT_EQ(gEngineHooks.HandleActors(), 0) << frame;
        // The pass ends with its profile: seconds of the matrices, the own lights and the colour octree.
        ASSERT_GE(log.lines.size(), 3u);
        const size_t n = log.lines.size();
        EXPECT_EQ(log.lines[n - 3].text.substr(log.lines[n - 3].text.find(' ')), " YPR time");
        EXPECT_EQ(log.lines[n - 2].text.substr(log.lines[n - 2].text.find(' ')), " Shadow time");
        EXPECT_EQ(log.lines[n - 1].text.substr(log.lines[n - 1].text.find(' ')), " Octree time");
        for (GEActor* actor : {static_cast<GEActor*>(&hero), static_cast<GEActor*>(&chest)})
        {
            const ZPX_MATRIX* m = actor->GetTopNode()->Get_Local_Matrix();
            EXPECT_FLOAT_EQ(m->m[12], actor->m_Position[0]) << frame;
            EXPECT_FLOAT_EQ(m->m[14], actor->m_Position[2] - actor->m_fCollisionRadius) << frame;
        }
    }
    EXPECT_GT(hero.m_Position[0], 0.0f);
    EXPECT_FLOAT_EQ(chest.m_Position[0], 200.0f);
}

TEST(ObjectNodes, ContainsMeshLooksThroughTheWholeTree)
{
    ASSERT_EQ(ZpxLoadCore(), 0);
    ZPX_NODE* top = Make(zpx_id::NODE, "Top", nullptr);
    top->Add_Ref();
    ZPX_NODE* a = Make(zpx_id::NODE, "A", top);
    EXPECT_FALSE(GEObject::ContainsMesh(top));
    Make(zpx_id::MESH, "Deep", Make(zpx_id::NODE, "B", a));
    EXPECT_TRUE(GEObject::ContainsMesh(top));
    EXPECT_FALSE(GEObject::ContainsMesh(nullptr));
    (void)top->Set_Flags(0x201);
    EXPECT_EQ(GEObject::DontReceiveShadow(top, nullptr), 0);
    EXPECT_EQ(top->Get_Flags(), 1u);
    top->Release();
}

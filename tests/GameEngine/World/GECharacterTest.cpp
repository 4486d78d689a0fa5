// Characters: the ".prs" loader (geometry, lantern, entity pointers, prune callback, jump keys, shadow),
// a later load that keeps everything and goes back to the origin, hostile files, the shadow size bounds,
// the head angle, the actors' per-frame pass and the 28-byte save record.
#include "World/GECharacter.h"

#include "Foundation/GEFile.h"
#include "Foundation/GESaveLoad.h"
#include "GameEngine/World/LevelFixture.h"
#include "GameEngine/World/SaveFileSupport.h"
#include "World/GEEntityPointer.h"
#include "World/GEWorldHooks.h"
#include "zpx/shadow.h"

#include <cmath>
#include <fstream>
#include <iterator>

using save_test::FreeRecords;
using save_test::ReadAll;

using namespace level_test;

namespace
{
// Builds the text of a character file from a name and a geometry path. The three jump values are
// fixed here at 120.5, 0.25 and 3, and both the load test and the save record test compare against
// them, so a change here must be made in those tests too.
std::string PersoText(const std::string& name, const std::string& geometry, const std::string& tail = "")
{
    return "[NAME] " + name + "\n[GEOM] " + geometry +
           "\n[AUTOMATE] Datas\\Anims\\guard.aut\n[HAUTEUR_SAUT] 120.5\n[DUREE_IMPULSION] 0.25\n"
           "[PUISSANCE_SAUT] 3\n" +
           tail;
}

// Walks the global registry from its head to its end. The entry is compared with the GENamedObject
// base pointer, because a base pointer may hold another address than the GEPerso pointer for the
// same object.
bool InPersoList(GEPerso* perso)
{
    for (GEMultiListNode* node = GEPersoRegistry.list.GetHead(); node != nullptr; node = node->next)
        if (node->data == static_cast<GENamedObject*>(perso))
            return true;
    return false;
}

class CharacterTest : public LevelTest
{
protected:
    // The base set-up comes first because the folder and the engine state used by the following
    // lines belong to the base fixture. Only hero.prs is written for every test; the tests that
    // need other character files write their own.
    void SetUp() override
    {
        LevelTest::SetUp();
        WritePersoGeometry("Datas/Persos/hero.qs3", "Tivaud_Mesh");
        WritePersoGeometry("Datas/Persos/guard.qs3", "Guard_Mesh");
        // The last argument gives this geometry a top node that is not a prune, so a character
        // using it gets neither the draw callback nor a shadow.
        WritePersoGeometry("Datas/Persos/plain.qs3", "Plain_Mesh", false);
        m_Folder.WriteFile("Datas/Persos/hero.prs", PersoText("Hero", "Datas\\Persos\\hero.qs3"));
    }
};
} // namespace

TEST(ShadowSize, PrecisionAndScreenHeightFromTheRegistryAreBounded)
{
    // At precision 2 the size is the largest power of two that is not above the screen height: 480
    // gives 256, 1200 gives 1024 and 2048 gives 2048. Precision 0 stays at 128 on 480 lines
    // although 256 would fit. Heights of 10 and below end at the floor of 16, and the precisions
    // 40 and -3 give the same size as 0.
    struct Case
    {
        int precision, height, size;
    } cases[] = {
        {0, 480, 128},
        {1, 480, 256},
        {2, 480, 256},
        {2, 1200, 1024},
        {2, 2048, 2048},
        // Out of range values from the registry: no overflowing shift, no endless halving.
        {40, 480, 128},
        {-3, 480, 128},
        {2, -1, 16},
        {1, 0, 16},
        {0, 10, 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GEShadowTextureSize(c.precision, c.height), c.size) << c.precision << " " << c.height;
}

TEST_F(CharacterTest, AFirstLoadBuildsTheCharacterAndALaterOneOnlyRereadsItsKeys)
{
    // The preferences are set before the load because the load itself creates the shadow and picks
    // its texture size from them.
    gEnginePrefs.m_nShadowPrecision = 2;
    gEnginePrefs.m_nHeight = 480;
    GEScene scene(false);
    // A node that the character does not own, so that the child lists compared below also show
    // that the load and the destruction leave the rest of the scene alone.
    Make(zpx_id::NODE, "Floor", scene.GetEngineScene());
    // The registry is global, so the test measures changes from this count and does not assume an
    // empty list.
    const int persos = GEPersoRegistry.list.GetCount();
    {
        GEPerso hero(true);
        // The switch has to be on before the load: with it off, the load succeeds but creates no
        // shadow.
        hero.m_bShadowSwitch = 1;
        ASSERT_EQ(hero.Load("Datas\\Persos\\hero.prs", &scene, 0), 0);
        ZPX_NODE* top = hero.GetTopNode();
        ASSERT_NE(top, nullptr);
        EXPECT_STREQ(hero.GetName(), "Hero");
        EXPECT_FLOAT_EQ(hero.m_fJumpHeight, 120.5f);
        EXPECT_FLOAT_EQ(hero.m_fImpulseDuration, 0.25f);
        EXPECT_FLOAT_EQ(hero.m_fJumpPower, 3.0f);
        // The character file has no value for this factor, so 50 is what a character has without
        // being told otherwise.
        EXPECT_FLOAT_EQ(hero.m_HeadTurn.GetFactor(), 50.0f);
        ASSERT_NE(hero.m_pAutomate, nullptr);
        EXPECT_STREQ(hero.m_pCurrentState->m_pName, "STA_WAIT");

        // The lantern: an omni light under the scene, white, fading from 500 to 600.
        ASSERT_NE(hero.m_pOwnLight, nullptr);
        // The member is a plain reference and this cast checks nothing at run time; the kind test
        // on the next line is what shows that the object is an omni light.
        auto* lantern = static_cast<ZPX_LIGHT*>(hero.m_pOwnLight);
        EXPECT_TRUE(lantern->Is_Kind_Of(zpx_id::LOMN));
        EXPECT_STREQ(lantern->Get_Name(), "FIRE_Lanterne#0_40_10#");
        // The lantern hangs under the scene root and not under the character's top node, which is
        // why it is still in the scene after the character is destroyed.
        EXPECT_EQ(lantern->Get_Parent(), reinterpret_cast<ZPX_NODE*>(scene.GetEngineScene()));
        EXPECT_FLOAT_EQ(lantern->Get_Fade_Start(), 500.0f);
        EXPECT_FLOAT_EQ(lantern->Get_Range(), 600.0f);
        EXPECT_FLOAT_EQ(lantern->Get_Multiplier(), 1.0f);

        // Every node names the character and receives no shadow; the prune draws the pose.
        for (ZPX_NODE* node : {top, hero.FindNode("Arm"), hero.FindNode("Tivaud_Mesh")})
        {
            // The search by name can give null, so this stops the test before the node is read.
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(GEGetNodeEntity(node), &hero) << node->Get_Name();
            EXPECT_EQ(node->Get_Flags() & 0x200u, 0u) << node->Get_Name();
        }
        EXPECT_NE(top->Get_Flags() & 0x10u, 0u);
        // The callback and its user pointer belong together: the prune calls one function shared
        // by all actors, and the user pointer tells it which character's pose to draw.
        EXPECT_EQ(static_cast<ZPX_PRUNE*>(top)->Get_Draw_Callback(), &GEActor::ApplyAnimation);
        EXPECT_EQ(static_cast<ZPX_PRUNE*>(top)->Get_Draw_User(), &hero);
        EXPECT_EQ(hero.m_bAnimationCallbackSet, 1);

        // The hero has a shadow cast by its top node: precision 2 on a 480-line screen gives 256 texels.
        ASSERT_NE(hero.m_pShadow, nullptr);
        auto* shadow = static_cast<ZPX_SHADOW*>(hero.m_pShadow);
        EXPECT_EQ(shadow->Get_Texture_Width(), 256);
        EXPECT_EQ(shadow->Get_Caster(), top);
        EXPECT_TRUE(InPersoList(&hero));
        EXPECT_EQ(GEPersoRegistry.list.GetCount(), persos + 1);

        // A later load keeps the geometry, light, shadow and list place, and goes back to the origin.
        hero.m_Position[0] = 50.0f;
        // This angle, the position above and the word below get nonzero marks, so that the zeros
        // expected after the second load can only come from a reset.
        hero.m_Angles[2] = 1.0f;
        hero.m_nWordE = 9;
        // The light and the child names are taken before the second load, to be compared with what
        // it leaves behind.
        ZPX_REFERENCE* light = hero.m_pOwnLight;
        const auto children = Children(scene);
        ASSERT_EQ(KeepingObjects([&] { return hero.Load("Datas\\Persos\\hero.prs", &scene, 0); }), 0);
        // Pointers are compared, not contents: the second load must keep the very same nodes,
        // since other code may hold their addresses.
        EXPECT_EQ(hero.GetTopNode(), top);
        EXPECT_EQ(hero.m_pOwnLight, light);
        EXPECT_EQ(Children(scene), children);
        // Still one entry, so loading the same object twice does not list it twice.
        EXPECT_EQ(GEPersoRegistry.list.GetCount(), persos + 1);
        EXPECT_EQ(hero.m_Position[0], 0.0f);
        EXPECT_EQ(hero.m_Angles[2], 0.0f);
        EXPECT_EQ(hero.m_nWordE, 0);
    }
    // The character leaves the list, and its shadow the scene.
    EXPECT_EQ(GEPersoRegistry.list.GetCount(), persos);
    // The geometry's top node and the lantern remain children of the scene after the character's
    // destructor has run; only the shadow is gone. Code that destroys a character must not count
    // on its nodes leaving the scene with it.
    EXPECT_EQ(Children(scene), (std::vector<std::string>{"Floor", "Top", "FIRE_Lanterne#0_40_10#"}));
}

TEST_F(CharacterTest, OtherCharactersGetAShadowOnlyWithTheSettingAndAPrune)
{
    m_Folder.WriteFile("Datas/Persos/guard.prs", PersoText("Guard", "Datas\\Persos\\guard.qs3"));
    m_Folder.WriteFile("Datas/Persos/plain.prs", PersoText("Plain", "Datas\\Persos\\plain.qs3"));
    // For the guard, the shadow needs the all-NPC preference, the character's own switch and a
    // prune as top node, and taking away any one gives 0. The hero file gets its shadow with the
    // preference off: precision 1 on 600 lines gives 512, where the same precision on 480 lines
    // gives 256.
    struct Case
    {
        const char* file;
        bool allNpc;
        uint8_t shadowSwitch;
        int precision, height;
        int shadow; // texture width, 0 for none
    } cases[] = {
        {"Datas\\Persos\\guard.prs", false, 1, 0, 480, 0},
        {"Datas\\Persos\\guard.prs", true, 1, 0, 480, 128},
        {"Datas\\Persos\\guard.prs", true, 0, 0, 480, 0},
        {"Datas\\Persos\\plain.prs", true, 1, 0, 480, 0}, // not a prune
        {"Datas\\Persos\\hero.prs", false, 1, 1, 600, 512},
        // Registry values out of range still give a load that ends, with a usable texture.
        {"Datas\\Persos\\hero.prs", false, 1, 99, -1, 16},
    };
    for (const Case& c : cases)
    {
        gEnginePrefs.m_bShadowAllNpc = c.allNpc;
        gEnginePrefs.m_nShadowPrecision = c.precision;
        gEnginePrefs.m_nHeight = c.height;
        // Several cases share one geometry file. Emptying the cache keeps a case from being served
        // by the geometry that an earlier, already destroyed character had registered.
        GEGeometryCache::Clear();
        GEScene scene(false);
        // Declared after the scene, so it is destroyed before it and can still take its shadow out
        // of a living scene.
        GEPerso perso(false);
        perso.m_bShadowSwitch = c.shadowSwitch;
        ASSERT_EQ(perso.Load(c.file, &scene, 0), 0) << c.file;
        const int width =
            perso.m_pShadow != nullptr ? static_cast<ZPX_SHADOW*>(perso.m_pShadow)->Get_Texture_Width() : 0;
        EXPECT_EQ(width, c.shadow) << c.file << " " << c.allNpc << " " << c.precision << " " << c.height;
        // The draw callback depends on the prune alone: the guard has it even in the cases where
        // it gets no shadow.
        EXPECT_EQ(perso.m_bAnimationCallbackSet, std::string(c.file).find("plain") == std::string::npos ? 1 : 0);
    }
}

// Each file breaks one stage of the load. A failure at any stage has to come back as a nonzero
// code, and the character must not be in the registry afterwards.
TEST_F(CharacterTest, HostileCharacterFilesFailWithACodeAndStayOffTheList)
{
    const std::string geometry = "Datas\\Persos\\guard.qs3";
    m_Folder.WriteFile("Datas/Persos/nojump.prs",
                       "[NAME] A\n[GEOM] " + geometry + "\n[DUREE_IMPULSION] 1\n[PUISSANCE_SAUT] 1\n");
    m_Folder.WriteFile("Datas/Persos/nopower.prs",
                       "[NAME] B\n[GEOM] " + geometry + "\n[HAUTEUR_SAUT] 1\n[DUREE_IMPULSION] 1\n");
    // Here the tag is present but its value is missing, which gives 6, while a tag that is absent
    // altogether gives 13, as in the two files above and the one below.
    m_Folder.WriteFile("Datas/Persos/novalue.prs", "[NAME] C\n[GEOM] " + geometry + "\n[HAUTEUR_SAUT]\n");
    m_Folder.WriteFile("Datas/Persos/nogeom.prs", "[NAME] D\n[HAUTEUR_SAUT] 1\n");
    m_Folder.WriteFile("Datas/Persos/badgeom.prs", PersoText("E", "Datas\\Persos\\absent.qs3"));
    m_Folder.WriteFile("Datas/Persos/badaut.prs",
                       "[NAME] F\n[GEOM] " + geometry + "\n[AUTOMATE] Datas\\Anims\\absent.aut\n");
    // Two meshes lit by different light sets.
    WriteScene("Datas/Persos/twosets.qs3",
               [](ZPX_NODE* root)
               {
                   ZPX_NODE* top = Make(zpx_id::PRUN, "Top", root);
                   // Each pass creates a new light set, so the two meshes refer to different
                   // objects even though neither set has been given any light. That difference is
                   // what the load refuses.
                   for (const char* name : {"Left", "Right"})
                   {
                       auto* mesh = static_cast<ZPX_MESH*>(Make(zpx_id::MESH, name, top));
                       EXPECT_EQ(
                           mesh->Set_Light_Set(static_cast<ZPX_LIGHT_SET*>(GEKernel->Create_Object(zpx_id::LSET))), 0);
                   }
                   Make(zpx_id::LAMB, "Ambient", root);
               });
    m_Folder.WriteFile("Datas/Persos/twosets.prs", PersoText("S", "Datas\\Persos\\twosets.qs3"));
    // The text ends right after the geometry tag, so the reader meets the end of the file where it
    // expects a path.
    m_Folder.WriteFile("Datas/Persos/truncated.prs", "[NAME] G\n[GEOM] ");
    m_Folder.WriteFile("Datas/Persos/empty.prs", "");
    struct Case
    {
        const char* file;
        // A value of 0 or more must match exactly; -1 only asks for some nonzero code.
        int code;
    } cases[] = {
        {"Datas\\Persos\\HERO.PRS", GE_WRONG_PERSO_EXTENSION}, // the extension test is case-sensitive
        {"Datas\\Persos\\hero.txt", GE_WRONG_PERSO_EXTENSION},
        {"Datas\\Persos\\missing.prs", 4},
        {"Datas\\Persos\\nojump.prs", 13},
        {"Datas\\Persos\\nopower.prs", 13},
        {"Datas\\Persos\\novalue.prs", 6},
        {"Datas\\Persos\\nogeom.prs", 13},
        {"Datas\\Persos\\badgeom.prs", GE_GEOMETRY_FILE_NOT_FOUND},
        {"Datas\\Persos\\twosets.prs", GE_MESHES_LIGHT_SETS_DIFFER},
        {"Datas\\Persos\\badaut.prs", -1}, // the automate reader's code, whatever it is
        {"Datas\\Persos\\truncated.prs", -1},
        {"Datas\\Persos\\empty.prs", -1},
    };
    const int persos = GEPersoRegistry.list.GetCount();
    for (const Case& c : cases)
    {
        GEGeometryCache::Clear();
        GEScene scene(false);
        GEPerso perso(true);
        const int code = perso.Load(c.file, &scene, 0);
        if (c.code >= 0)
        {
            EXPECT_EQ(code, c.code) << c.file;
        }
        else
        {
            EXPECT_NE(code, 0) << c.file;
        }
        // Checked while the character is still alive, so its absence is the work of the failed
        // load and not of the destructor.
        EXPECT_FALSE(InPersoList(&perso)) << c.file;
        EXPECT_EQ(GEPersoRegistry.list.GetCount(), persos) << c.file;
    }
    GEPerso perso(false);
    // A null path gets the same code as a wrong extension. The scene is null as well, so the name
    // has to be refused before the scene is used.
    EXPECT_EQ(perso.Load(static_cast<const char*>(nullptr), nullptr, 0, nullptr), GE_WRONG_PERSO_EXTENSION);
}

TEST_F(CharacterTest, TheHeadAngleIsFoundOnceThenReadFromTheHeadNode)
{
    GEScene scene(false);
    GEPerso hero(false);
    ASSERT_EQ(hero.Load("Datas\\Persos\\hero.prs", &scene, 0), 0);
    EXPECT_EQ(hero.GetHeadAngle(true), 0.0f); // the first call only finds the node
    ASSERT_NE(hero.m_pHeadNode, nullptr);
    const ZPX_MATRIX* local = hero.m_pHeadNode->Get_Local_Matrix();
    // Elements 8 and 9 are the x and y of the matrix's third row, so the angle is the direction of
    // that axis in the horizontal plane.
    const float expected = std::atan2(local->m[9], local->m[8]);
    // Guards the test itself: with an angle of 0, the comparison below would also pass for a
    // function that finds nothing and answers 0.
    EXPECT_NE(expected, 0.0f);
    EXPECT_FLOAT_EQ(hero.GetHeadAngle(false), expected);
    // The character turned by a quarter: the world heading follows, the local one does not.
    hero.m_Angles[2] = 1.5707964f;
    // Carries the new angle into the matrices, so that the headings read next belong to the turned
    // character.
    hero.UpdateMatrix();
    EXPECT_FLOAT_EQ(hero.GetHeadAngle(false), expected);
    EXPECT_NE(hero.GetHeadAngle(true), expected);
}

TEST_F(CharacterTest, TheActorsPassMovesLoadedCharactersEachFrame)
{
    GEScene scene(false);
    GEPerso hero(true);
    ASSERT_EQ(hero.Load("Datas\\Persos\\hero.prs", &scene, 0), 0);
    // With collision and gravity off, nothing but the test changes the position, so the matrix can
    // be compared with exactly 10, 20 and 30.
    hero.m_bCollisionEnabled = 0;
    hero.m_bGravityOff = 1;
    // The hook called in the loop has to be installed first.
    GEInstallWorldHooks();
    for (int frame = 1; frame <= 3; ++frame)
    {
        hero.m_Position[0] = 10.0f * static_cast<float>(frame);
        platform::AdvanceManualClock(40);
        ASSERT_EQ(gEngineHooks.HandleActors(), 0);
        // Element 12 is the x translation. The test never updates the matrix itself, so the new
        // value arrives through the actors' pass.
        EXPECT_FLOAT_EQ(hero.GetTopNode()->Get_Local_Matrix()->m[12], 10.0f * static_cast<float>(frame));
    }
    // A scene that does not render leaves its characters alone.
    scene.EnableRender(false);
    hero.m_Position[0] = 99.0f;
    ASSERT_EQ(gEngineHooks.HandleActors(), 0);
    // 30 is left from the third frame. The pass still answers 0, so skipping a scene is not an
    // error.
    EXPECT_FLOAT_EQ(hero.GetTopNode()->Get_Local_Matrix()->m[12], 30.0f);
}

TEST_F(CharacterTest, TheSaveRecordRoundTripsByteForByte)
{
    GEScene scene(false);
    GEPerso hero(false);
    ASSERT_EQ(hero.Load("Datas\\Persos\\hero.prs", &scene, 0), 0);
    hero.m_bStaticCollisionOnly = 1;
    hero.m_bShadowSwitch = 1;
    // A negative number shows that the sign survives, and the next value has four different bytes,
    // so a wrong byte order would show.
    hero.m_nWordE = -7;
    hero.m_nWordF = 0x12345678;
    // A restore asks for the lighting to be worked out again; the saved character is in that state too.
    hero.InvalidateLightColor();

    auto save = [&](GEPerso& perso, const std::string& path)
    {
        GEMultiList records;
        // Record ids are written into the file, so numbering restarts at 0 for each save. Without
        // this the second save could differ from the first in its ids alone.
        GESaveRecordCounter = 0;
        EXPECT_EQ(perso.PushContext(records), 0);
        GEFile file;
        EXPECT_EQ(file.Open(path.c_str(), 1), 1);
        GERewindList(records);
        EXPECT_EQ(perso.SaveContext(records, file), 0);
        // The file is closed before it is read back, so that everything written has reached the
        // disk.
        EXPECT_EQ(file.Close(), 1);
        FreeRecords(records);
        return ReadAll(path);
    };
    auto restore = [&](GEPerso& perso, const std::string& path)
    {
        GEMultiList records;
        GESaveRecordCounter = 0;
        GEFile file;
        EXPECT_EQ(file.Open(path.c_str(), 0), 1);
        int result = perso.LoadContext(records, file);
        // The restore runs only on records that were read completely. After a failed read the
        // character is not asked to restore, and the records read so far are still freed below.
        if (result == 0)
        {
            GERewindList(records);
            result = perso.RestoreContext(records);
        }
        FreeRecords(records);
        return result;
    };

    const std::string first = m_Folder / "first.sav";
    const std::vector<char> bytes = save(hero, first);
    // The record is found by counting back from the end, which would point before the buffer if
    // the file were shorter.
    ASSERT_GE(bytes.size(), 28u);
    // The record closes the file: id, the two bytes, padding, then the five numbers little-endian.
    const uint8_t* tail = reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size() - 28;
    EXPECT_EQ(tail[4], 1);
    EXPECT_EQ(tail[5], 1);
    // The padding has to be written as zeros, since stray bytes here would break the comparison of
    // two saves.
    EXPECT_EQ(tail[6], 0);
    EXPECT_EQ(tail[7], 0);
    // The numbers sit at 8, 12, 16, 20 and 24 and end at 28: jump height, the two words, impulse
    // duration, jump power.
    EXPECT_FLOAT_EQ(GEGetFloat(tail + 8), 120.5f);
    EXPECT_EQ(GEGetInt32(tail + 12), -7);
    EXPECT_EQ(GEGetInt32(tail + 16), 0x12345678);
    EXPECT_FLOAT_EQ(GEGetFloat(tail + 20), 0.25f);
    EXPECT_FLOAT_EQ(GEGetFloat(tail + 24), 3.0f);

    // Another character of the same file takes the save and writes it again byte for byte.
    GEScene other(false);
    GEPerso copy(false);
    // The load leaves the first word at 0, so the -7 found after the restore can only come from
    // the save.
    ASSERT_EQ(copy.Load("Datas\\Persos\\hero.prs", &other, 0), 0);
    ASSERT_EQ(restore(copy, first), 0);
    EXPECT_EQ(copy.m_bStaticCollisionOnly, 1);
    EXPECT_TRUE(copy.CollideStaticOnly());
    EXPECT_EQ(copy.m_nWordE, -7);
    EXPECT_EQ(copy.m_nWordF, 0x12345678);
    const std::vector<char> again = save(copy, m_Folder / "second.sav");
    // Equal sizes are required first, because the loop uses one size to index both buffers.
    ASSERT_EQ(again.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(again[i], bytes[i]) << "first difference at byte " << i << " of " << bytes.size();

    // A save cut inside the character's record is refused.
    std::ofstream(m_Folder / "short.sav", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() - 3));
    // The temporary stream above is destroyed at the end of its statement, so the short file is
    // complete on disk here. Three bytes less leave 25 of the record's 28.
    EXPECT_EQ(restore(copy, m_Folder / "short.sav"), 1);
}

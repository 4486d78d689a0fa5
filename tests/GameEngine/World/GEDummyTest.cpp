// Dummies: a dummy takes a named node's local placement, is found on the dummy list when registered, hides
// its node through the show filter, and saves its enabled byte after the actor's records.
#include "World/GEDummy.h"

#include "Foundation/GECoreLoader.h"
#include "Foundation/GESaveLoad.h"
#include "GameEngine/World/SaveFileSupport.h"
#include "Media/GERegistries.h"
#include "platform/temp_folder.h"
#include "zpx/kernel.h"
#include "zpx/scene.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using save_test::FreeRecords;
using save_test::ReadAll;

namespace
{
ZPX_NODE* AddNode(ZPX_NODE* parent, const char* name, float x, float y, float z, float heading = 0.0f)
{
    auto* node = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::NODE));
    node->Set_Name(name);
    ZPX_MATRIX m;
    m.Set_Euler(0.0f, 0.0f, heading);
    m.Set_Translation(ZPX_VECTOR(x, y, z));
    node->Set_Local_Matrix(&m);
    node->Set_Parent(parent);
    return node;
}

} // namespace

TEST(GEDummy, TakesTheLocalPlacementOfANamedNode)
{
    ASSERT_EQ(ZpxLoadCore(), 0);
    GEScene scene(false);
    ASSERT_NE(scene.GetEngineScene(), nullptr);
    ZPX_NODE* parent = AddNode(scene.GetEngineScene(), "Room", 100, 0, 0);
    AddNode(parent, "Start01", 5, 6, 7, 0.5f);
    ZPX_NODE* helper = AddNode(parent, "Col_Box", 0, 0, 0);

    const int before = GEDummyRegistry.list.GetCount();
    GEDummy dummy(true);
    EXPECT_EQ(dummy.m_bEnabled, 1);
    EXPECT_EQ(dummy.m_bCollisionEnabled, 0);
    EXPECT_EQ(dummy.GetTopNode(), nullptr);
    EXPECT_TRUE(dummy.IsKindOf(&GEActor::s_ClassInfo));
    ASSERT_EQ(dummy.SetName("Marker"), 0);
    EXPECT_EQ(GEFindDummy("MARKER"), static_cast<GENamedObject*>(&dummy));
    EXPECT_EQ(GEDummyRegistry.list.GetCount(), before + 1);

    // The node's local translation, relative to its moved parent, and its heading.
    ASSERT_EQ(dummy.SetNode("start01", &scene), 0);
    ASSERT_NE(dummy.GetTopNode(), nullptr);
    EXPECT_EQ(dummy.m_Position[0], 5.0f);
    EXPECT_EQ(dummy.m_Position[1], 6.0f);
    EXPECT_EQ(dummy.m_Position[2], 7.0f);
    ZPX_MATRIX back;
    back.Set_Euler(dummy.m_Angles[0], dummy.m_Angles[1], dummy.m_Angles[2]);
    EXPECT_NEAR(back.m[1], std::sin(0.5f), 1e-5f);
    EXPECT_NEAR(back.m[0], std::cos(0.5f), 1e-5f);

    // The per-frame actor steps leave the marked node where it is, even with the dummy's angles and
    // position changed: a dummy marks a place, it does not drive its node.
    const ZPX_MATRIX placed = *dummy.GetTopNode()->Get_Local_Matrix();
    dummy.m_Angles[0] += 1.0f;
    dummy.m_Position[2] += 50.0f;
    dummy.UpdateMatrix();
    dummy.UpdateFall();
    dummy.UpdateTextureAnimations();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(dummy.GetTopNode()->Get_Local_Matrix()->m[i], placed.m[i]) << i;
    dummy.m_Angles[0] -= 1.0f;
    dummy.m_Position[2] -= 50.0f;

    // A second node replaces the first; a missing name leaves no node.
    ASSERT_EQ(dummy.SetNode("Room", &scene), 0);
    EXPECT_EQ(dummy.GetTopNode(), parent);
    EXPECT_EQ(dummy.m_Position[0], 100.0f);
    // Shown through the show filter: the collision helper stays hidden.
    dummy.Hide(1);
    EXPECT_FALSE(parent->Is_Visible());
    EXPECT_FALSE(helper->Is_Visible());
    dummy.Hide(0);
    EXPECT_TRUE(parent->Is_Visible());
    EXPECT_FALSE(helper->Is_Visible());
    EXPECT_EQ(dummy.SetNode("Nowhere", &scene), GE_NODE_NOT_FOUND_IN_SCENE);
    EXPECT_EQ(dummy.GetTopNode(), nullptr);

    GEDummy hidden(false);
    ASSERT_EQ(hidden.SetName("Quiet"), 0);
    EXPECT_EQ(GEFindDummy("Quiet"), nullptr);
}

TEST(GEDummy, SavesItsEnabledByteAfterTheActorRecords)
{
    ASSERT_EQ(ZpxLoadCore(), 0);
    test::TempFolder folder;
    GEDummy dummy(false);
    dummy.m_bEnabled = 0;
    dummy.m_Position[2] = 12.0f;
    GEMultiList records;
    GESaveRecordCounter = 0;
    ASSERT_EQ(dummy.PushContext(records), 0);
    EXPECT_EQ(records.GetCount(), 4);
    const std::string first = folder / "dummy.sav", second = folder / "again.sav";
    {
        GEFile file;
        ASSERT_EQ(file.Open(first.c_str(), 1), 1);
        GERewindList(records);
        ASSERT_EQ(dummy.SaveContext(records, file), 0);
        ASSERT_EQ(file.Close(), 1);
    }
    FreeRecords(records);
    const std::vector<char> bytes = ReadAll(first);
    // Entity, animable, actor (388 bytes and 36 bytes of empty additional infos), then the dummy's 8.
    ASSERT_EQ(bytes.size(), 40u + 20u + 424u + 8u);
    EXPECT_EQ(bytes[484], 3); // the fourth record's id
    EXPECT_EQ(bytes[488], 0); // enabled
    EXPECT_EQ(bytes[489] | bytes[490] | bytes[491], 0);

    GEDummy other(false);
    {
        GEFile file;
        ASSERT_EQ(file.Open(first.c_str(), 0), 1);
        ASSERT_EQ(other.LoadContext(records, file), 0);
    }
    {
        GEFile file;
        ASSERT_EQ(file.Open(second.c_str(), 1), 1);
        GERewindList(records);
        ASSERT_EQ(other.SaveContext(records, file), 0);
        ASSERT_EQ(file.Close(), 1);
    }
    EXPECT_EQ(ReadAll(second), bytes);
    GERewindList(records);
    ASSERT_EQ(other.RestoreContext(records), 0);
    EXPECT_EQ(other.m_bEnabled, 0);
    EXPECT_EQ(other.m_Position[2], 12.0f);
    EXPECT_EQ(other.RestoreContext(records), GE_NO_RESTORE_ELEMENT_LEFT);
    FreeRecords(records);

    // The dummy's 8 bytes cut short: refused.
    std::vector<char> cut(bytes.begin(), bytes.end() - 3);
    std::ofstream(first, std::ios::binary).write(cut.data(), std::streamsize(cut.size()));
    GEFile file;
    ASSERT_EQ(file.Open(first.c_str(), 0), 1);
    EXPECT_EQ(other.LoadContext(records, file), 1);
    FreeRecords(records);
}

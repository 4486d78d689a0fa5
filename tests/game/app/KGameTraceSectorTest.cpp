// The sector the trace names: a hero in no sector of the level is traced "sector=-", never under the name of
// the scene or of a group of sectors, which readers of the trace take for a room of the level.
#include "Foundation/GECoreLoader.h"
#include "Media/GEScene.h"
#include "app/KGameTrace.h"
#include "zpx/kernel.h"
#include "zpx/scene.h"

#include <gtest/gtest.h>

namespace
{
ZPX_NODE* MakeSector(const char* name, ZPX_NODE* parent)
{
    auto* node = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::SECT));
    (void)node->Set_Name(name);
    EXPECT_EQ(parent->Add_Child(node), 0);
    return node;
}
} // namespace

TEST(KGameTraceSector, ANodeThatHoldsNoRoomIsNoSector)
{
    ASSERT_EQ(ZpxLoadCore(), 0);
    GEScene scene(false);
    ZPX_SCENE* engine = scene.GetEngineScene();
    ASSERT_NE(engine, nullptr);
    (void)engine->Set_Name("SampleLevel");
    ZPX_NODE* group = MakeSector("GroupSector_Ground", engine);
    ZPX_NODE* hall = MakeSector("Sector_Hall", group);
    ZPX_NODE* lone = MakeSector("Sector_Lone", engine);
    ASSERT_EQ(group->Member_List_Count() != 0, true) << "a sector under a sector is its member";

    struct Case
    {
        const ZPX_NODE* where;
        const ZPX_NODE* traced;
    };
    const Case cases[] = {
        {nullptr, nullptr}, // no place known
        {engine, nullptr},  // the lookup's answer for a point in no sector, kept by the motion
        {group, nullptr},   // a group of sectors right under the scene
        {hall, hall},       // a room within the group
        {lone, lone},       // a room right under the scene, holding no sector
    };
    for (const Case& c : cases)
        EXPECT_EQ(KGameTrace::SectorOf(c.where, engine), c.traced) << (c.where != nullptr ? c.where->Get_Name() : "-");
    // Without a scene only null is no sector.
    EXPECT_EQ(KGameTrace::SectorOf(hall, nullptr), hall);
    EXPECT_EQ(KGameTrace::SectorOf(nullptr, nullptr), nullptr);
}

// CHANGECOLLIDEFLAG sets the perso's answer to CollideStaticOnly and leaves his collision and gravity on;
// FACEPLAYER on a world object names the object it refuses.
#include "GameEngine/Foundation/LogCapture.h"
#include "ScriptScenarioFixture.h"
#include "characters/KPerso.h"
#include "level/KControllerScript.h"
#include "level/KObject.h"
#include "level/KScriptSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace script_test;

namespace
{
/// An action item of the code with a copy of the block (the item frees it).
struct ActionItem
{
    ActionItem(int32_t code, const Bytes& block)
    {
        item.m_Kind = 1;
        item.m_Subtype = code;
        item.m_DataSize = static_cast<int32_t>(block.size());
        item.m_pData = new uint8_t[block.size() + 1];
        std::memcpy(item.m_pData, block.data(), block.size());
    }
    GEScenarioScript item;
};
} // namespace

TEST(ScriptCollideFlag, TheFlagChoosesDecorOnlyOrEveryActorAndCollisionStaysOn)
{
    KPerso perso(true);
    KObject box(true);
    KControllerScript controller;
    KScriptHandler handler = KScriptHandlerFor(0x10023);
    ASSERT_NE(handler, nullptr);
    const struct
    {
        uint8_t flag;
        uint8_t staticOnly;
    } cases[] = {{0, 1}, {1, 0}, {7, 0}, {0, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.flag));
        ActionItem action(0x10023, Block(0x10023).Flag(1, c.flag).bytes);
        GEScenarioScript& item = action.item;
        EXPECT_EQ(handler(controller, perso, item), kScriptSkip);
        EXPECT_EQ(perso.m_bStaticCollisionOnly, c.staticOnly);
        EXPECT_EQ(perso.CollideStaticOnly(), c.staticOnly != 0);
        EXPECT_EQ(perso.m_bCollisionEnabled, 1); // he keeps colliding and falling
        // A world object is left alone.
        const uint8_t boxCollision = box.m_bCollisionEnabled;
        EXPECT_EQ(handler(controller, box, item), kScriptSkip);
        EXPECT_EQ(box.m_bCollisionEnabled, boxCollision);
    }
}

TEST(ScriptFacePlayer, AWorldObjectIsRefusedByName)
{
    KObject box(true);
    ASSERT_EQ(box.SetName("Crate"), 0);
    KControllerScript controller;
    ActionItem face(0x10006, Block(0x10006).bytes);
    LogCapture log;
    EXPECT_EQ(KScriptHandlerFor(0x10006)(controller, box, face.item), 141);
    bool named = false;
    for (const std::string& line : log.Texts())
        named = named || line.find("FACEPLAYER() Perso not found : Crate") != std::string::npos;
    EXPECT_TRUE(named);
}

// The light of the sample level as the game draws it: the level build bakes the static lights into the decor's
// vertex colours, and the static geometry of each room keeps them (its materials are lit), so the rooms are
// drawn with the light and shadow of their torches and lamps rather than evenly.
#include "ToolsTestSupport.h"
#include "zpx/geometry.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace
{
const std::string kData = SAMPLE_LEVEL_DATA;

/// The brightness of a baked colour pair: red + green + blue of both colours.
int Brightness(const ZPX_VERTEX_COLOR& color)
{
    int sum = 0;
    for (uint32_t word : {color.Color, color.Second})
        sum += int(word & 255) + int((word >> 8) & 255) + int((word >> 16) & 255);
    return sum;
}
} // namespace

TEST(SampleLevelLight, EveryRoomKeepsItsBakedLightInItsStaticGeometry)
{
    ZPX_REFERENCE* loaded =
        tools_test::Kernel()->Load_Object((kData + "/Datas/Levels/SampleLevel/decor.qs3").c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(loaded->Is_Kind_Of(zpx_id::SCEN));
    loaded->Add_Ref();
    auto* scene = static_cast<ZPX_SCENE*>(loaded);
    ASSERT_EQ(scene->Sector_Count(), 3);
    for (int s = 0; s < scene->Sector_Count(); ++s)
    {
        ZPX_NODE* sector = scene->Get_Sector(s);
        const std::string name = sector->Get_Name() != nullptr ? sector->Get_Name() : "";
        const ZPX_STATIC_TABLES* tables = nullptr;
        for (int c = 0; c < sector->Child_Count() && tables == nullptr; ++c)
        {
            ZPX_NODE* child = sector->Get_Child(c);
            if (!child->Is_Kind_Of(zpx_id::MESH))
                continue;
            ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(child)->Get_Geometry();
            if (geometry != nullptr && geometry->Is_Kind_Of(zpx_id::STGM))
                tables = static_cast<ZPX_STATIC_GEOM*>(geometry)->Get_Tables();
        }
        ASSERT_NE(tables, nullptr) << name << " has no static geometry";
        for (int m = 0; m < tables->Materials.Count; ++m)
            EXPECT_NE(tables->Materials.Items[m]->Get_Flags() & ZPX_MATERIAL_LIT, 0u) << name;
        // The baked light: never plain white (what the static builder paints on faces of unlit materials),
        // and from shadow to light across the room.
        int darkest = 3 * 510, brightest = 0, colours = 0, white = 0;
        for (int i = 0; i < tables->Items.Count; ++i)
        {
            const ZPX_STATIC_ITEM* item = tables->Items.Items[i];
            const ZPX_VERTEX_DATA* data = item->Geometry != nullptr ? item->Geometry->Get_Vertex_Data() : nullptr;
            ASSERT_NE(data, nullptr);
            ASSERT_EQ(data->Color_Count, data->Position_Count) << name;
            for (int v = 0; v < data->Color_Count; ++v)
            {
                const int b = Brightness(data->Colors[v]);
                darkest = std::min(darkest, b);
                brightest = std::max(brightest, b);
                white += (data->Colors[v].Color & 0xffffffu) == 0xffffffu ? 1 : 0;
                ++colours;
            }
        }
        EXPECT_GT(colours, 0) << name;
        EXPECT_EQ(white, 0) << name;
        EXPECT_GT(brightest - darkest, 3 * 40)
            << name << ": the light is even, from " << darkest << " to " << brightest;
    }
    scene->Release();
}

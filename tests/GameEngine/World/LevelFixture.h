// A small level made in the test: a data root (the automate fixture's, with its guard automate over the
// "Top"/"Arm" animations), scene files written from node trees built in code, character and object files,
// and an engine scene to load them into.
#pragma once

#include "Foundation/GEApplication.h"
#include "Foundation/GEEngineHooks.h"
#include "Foundation/GEEnginePrefs.h"
#include "GameEngine/World/AutomateFixture.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "World/GEAutomate.h"
#include "World/GEGeometryCache.h"
#include "platform/clock.h"
#include "zpx/geometry.h"
#include "zpx/light.h"
#include "zpx/scene.h"

#include <string>
#include <vector>

namespace level_test
{
/// A new node of the class, named, under parent (which holds it) at a translation.
inline ZPX_NODE* Make(ZPX_ID id, const char* name, ZPX_NODE* parent, float x = 0, float y = 0, float z = 0)
{
    auto* node = static_cast<ZPX_NODE*>(GEKernel->Create_Object(id));
    (void)node->Set_Name(name);
    if (x != 0 || y != 0 || z != 0)
    {
        ZPX_MATRIX m;
        m.Set_Translation(ZPX_VECTOR(x, y, z));
        EXPECT_EQ(node->Set_Local_Matrix(&m), 0);
    }
    if (parent != nullptr)
    {
        EXPECT_EQ(node->Set_Parent(parent), 0);
    }
    return node;
}

/// Root children of the engine scene, by name.
inline std::vector<std::string> Children(GEScene& scene)
{
    std::vector<std::string> names;
    ZPX_SCENE* root = scene.GetEngineScene();
    for (int i = 0; i < root->Child_Count(); ++i)
        names.push_back(root->Get_Child(i)->Get_Name() != nullptr ? root->Get_Child(i)->Get_Name() : "");
    return names;
}

class LevelTest : public automate_test::AutomateTest
{
protected:
    void SetUp() override
    {
        automate_test::AutomateTest::SetUp();
        platform::SetManualClock(true, 10000);
        m_SavedPrefs = gEnginePrefs;
    }
    void TearDown() override
    {
        gEnginePrefs = m_SavedPrefs;
        GEResetEngineHooks();
        GEGeometryCache::Clear();
        GEReleaseAutomates();
        platform::SetManualClock(false);
        automate_test::AutomateTest::TearDown();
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

    /// A character's geometry: the prune "Top" (the automate's animations drive "Top" and "Arm") holding
    /// "Arm", the mesh named mesh and the head node turned (its heading 0.5 radian), beside the ambient light.
    void WritePersoGeometry(const std::string& relative, const char* mesh, bool prune = true)
    {
        WriteScene(relative,
                   [&](ZPX_NODE* root)
                   {
                       ZPX_NODE* top = Make(prune ? zpx_id::PRUN : zpx_id::NODE, "Top", root);
                       (void)top->Set_Flags(0x200);
                       ZPX_NODE* arm = Make(zpx_id::NODE, "Arm", top);
                       (void)arm->Set_Flags(0x200);
                       Make(zpx_id::MESH, mesh, top);
                       ZPX_NODE* head = Make(zpx_id::NODE, "#P_Bip_Head", arm);
                       ZPX_MATRIX turn;
                       turn.Rotate_Y(1.0f);
                       turn.Rotate_Z(0.5f);
                       EXPECT_EQ(head->Set_Local_Matrix(&turn), 0);
                       Make(zpx_id::LAMB, "Ambient", root);
                   });
    }

    /// A load during a re-initialisation that keeps the loaded objects (names stay as they are).
    template <typename Load> int KeepingObjects(Load load)
    {
        const uint8_t full = GEFullReload;
        GEFullReload = 0;
        const int result = load();
        GEFullReload = full;
        return result;
    }

    GEEnginePrefs m_SavedPrefs;
};
} // namespace level_test

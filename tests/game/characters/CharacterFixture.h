// A small level for the character tests: the world fixtures' data root, guard automate and geometry writer,
// with a hero geometry that has the root bone "#P_Bip", object files for weapons and tools, character
// files made from key lines, and the application's HUD and inventory screen.
#pragma once

#include "GameEngine/Foundation/LogCapture.h"
#include "GameEngine/World/LevelFixture.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "interface/KInterface.h"
#include "interface/KInventaire.h"
#include "level/KObject.h"

#include <algorithm>
#include <memory>
#include <string>

namespace character_test
{
/// The engine keys of a character file, then tail.
inline std::string PersoText(const std::string& name, const std::string& tail, const std::string& geometry = "guard")
{
    return "[NAME] " + name + "\n[GEOM] Datas\\Persos\\" + geometry +
           ".qs3\n[AUTOMATE] Datas\\Anims\\guard.aut\n[HAUTEUR_SAUT] 120\n[DUREE_IMPULSION] 0.25\n"
           "[PUISSANCE_SAUT] 3\n" +
           tail;
}

/// The four keys a character file must have.
inline std::string RequiredKeys()
{
    return "[ANGLE_VISION] 90\n[DISTANCE_VISION] 7.5\n[DISTANCE_AUDITION_NEAR] 4\n[DISTANCE_AUDITION_FAR] 9\n";
}

inline bool Logged(const LogCapture& log, const std::string& text)
{
    const auto texts = log.Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class CharacterTest : public level_test::LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        WritePersoGeometry("Datas/Persos/guard.qs3", "Guard_Mesh");
        // The hero's skeleton has the root bone, with the hand nodes the spheres use below it.
        WriteScene("Datas/Persos/hero.qs3",
                   [](ZPX_NODE* root)
                   {
                       ZPX_NODE* top = level_test::Make(zpx_id::PRUN, "Top", root);
                       ZPX_NODE* arm = level_test::Make(zpx_id::NODE, "Arm", top);
                       level_test::Make(zpx_id::MESH, "Tivaud_Mesh", top);
                       ZPX_NODE* bip = level_test::Make(zpx_id::NODE, "#P_Bip", top);
                       level_test::Make(zpx_id::NODE, "#P_Bip_R_Hand", bip);
                       level_test::Make(zpx_id::NODE, "#P_Bip_L_Hand", bip);
                       level_test::Make(zpx_id::NODE, "#P_Bip_Head", arm);
                       level_test::Make(zpx_id::LAMB, "Ambient", root);
                   });
        WriteScene("Datas/Objects/thing.qs3",
                   [](ZPX_NODE* root)
                   {
                       ZPX_NODE* thing = level_test::Make(zpx_id::NODE, "Thing", root);
                       level_test::Make(zpx_id::MESH, "Thing_Mesh", thing);
                   });
        for (const char* name : {"Sword", "Dagger", "Purse", "Stone", "Whistle", "Key"})
            m_Folder.WriteFile(std::string("Datas/Objects/") + name + ".obj",
                               std::string("[NAME] ") + name + "\n[GEOM] Datas\\Objects\\thing.qs3\n");
        // The first actor to load the guard automate stays its owner in the automate cache, which later
        // loads clone from: it lives as long as the test.
        WritePerso("anchor.prs", PersoText("Anchor", ""));
        m_pAnchorScene = std::make_unique<GEScene>(false);
        m_pAnchor = std::make_unique<GEPerso>(true);
        ASSERT_EQ(m_pAnchor->Load("Datas\\Persos\\anchor.prs", m_pAnchorScene.get(), 0), 0);
        m_SavedApp = *gKestraneApp;
        gKestraneApp->m_pInterface = &m_Hud;
        gKestraneApp->m_pInventaire = &m_Screen;
        gKestraneApp->m_bFirstLoad = 1;
    }
    void TearDown() override
    {
        while (GEMultiListNode* head = gKObjectList.GetHead())
            delete static_cast<KObject*>(head->data);
        *gKestraneApp = m_SavedApp;
        m_pAnchor.reset();
        m_pAnchorScene.reset();
        LevelTest::TearDown();
    }

    void WritePerso(const std::string& file, const std::string& text)
    {
        m_Folder.WriteFile("Datas/Persos/" + file, text);
    }

    /// A world object of a type and identifier, owned by the level (deleted at tear-down).
    KObject* Item(const char* name, int32_t type, int32_t identifier, int32_t amount = 0)
    {
        auto* object = new KObject(true);
        object->SetName(name);
        object->m_nType = type;
        object->m_nIdentifier = identifier;
        object->m_nAmount = amount;
        return object;
    }

    std::unique_ptr<GEScene> m_pAnchorScene;
    std::unique_ptr<GEPerso> m_pAnchor;
    KestraneApp m_SavedApp;
    KInterface m_Hud;
    KInventaire m_Screen;
};
} // namespace character_test

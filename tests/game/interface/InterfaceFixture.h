// The interface's test level: the character fixture's data root and hero files, plus the inventory picture
// (place nodes "d00" to "d49" on a grid and the zoom point), the items file, the HUD objects (gargoyles,
// icons with one child per item mesh, the two bars with their end nodes, four padlocks), a font with its
// image, the scripted keyboard and the interface scene with a camera.
#pragma once

#include "Foundation/GESaveLoad.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "engine-core/sound/WavBuilder.h"
#include "game/characters/CharacterFixture.h"
#include "interface/KFxTexture.h"
#include "interface/KGameControls.h"
#include "interface/KInterface.h"
#include "interface/KInventaire.h"
#include "interface/KMapInventaire.h"
#include "platform/input.h"
#include "zpx/gfx.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <cstdio>
#include <string>

namespace interface_test
{
/// Where the picture puts place code's node: object tools on a grid, weapons left, steal tools right.
inline void PlacePosition(int code, float out[3])
{
    if (code <= 36)
        out[0] = float(code % 7) * 20.0f, out[1] = float(code / 7) * -20.0f;
    else if (code <= 40)
        out[0] = -40.0f, out[1] = float(code - 37) * -20.0f;
    else
        out[0] = 160.0f + float((code - 41) % 2) * 20.0f, out[1] = float((code - 41) / 2) * -20.0f;
    out[2] = 0.0f;
}
/// The zoom point of the picture.
constexpr float kZoomPoint[3] = {60.0f, -60.0f, 100.0f};
/// The HUD's test layout: the life bar's ends at x -50 and 50 of its node.
constexpr float kBarHalf = 50.0f;

class InterfaceTest : public character_test::CharacterTest
{
protected:
    void SetUp() override
    {
        CharacterTest::SetUp();
        platform::input::ResetScriptedInput();
        platform::input::SetScriptedOnly(true);
        ASSERT_EQ(GEKeyboardManager::Create(), 0);
        KResetControls();
        m_pScene = std::make_unique<GEScene>(false);
        m_pCamera = static_cast<ZPX_CAMERA*>(GEKernel->Create_Object(zpx_id::CAME));
        (void)m_pCamera->Set_Name("HudCamera");
        ZPX_MATRIX place;
        place.Set_Translation(ZPX_VECTOR(60.0f, -60.0f, 500.0f));
        ASSERT_EQ(m_pCamera->Set_Local_Matrix(&place), 0);
        ASSERT_EQ(m_pCamera->Set_Parent(m_pScene->GetEngineScene()), 0);
        ASSERT_EQ(m_pScene->SetDefaultCamera(), 1); // the child count
        gKInterfaceScene() = m_pScene.get();
        gKLevelScene() = m_pScene.get();
        WriteInventoryFiles();
        WriteHudFiles();
    }
    void TearDown() override
    {
        gKInterfaceScene() = gKLevelScene() = nullptr;
        gKControllerInput() = nullptr;
        gKMapInventaire() = nullptr;
        gKKeepInventory() = 0;
        KResetControls();
        m_Screen.Release();
        m_Hud.Release();
        (void)KFXTextureRelease("Datas\\Fonts\\font.qst"); // 177 when nothing loaded it
        GEReleaseAllSounds();
        GEKeyboardManager::Release();
        platform::input::ResetScriptedInput();
        m_pScene.reset();
        CharacterTest::TearDown();
    }

    /// A scene file whose one top node holds a mesh and the given named children at positions.
    void WriteObject(const std::string& folder, const std::string& name,
                     const std::vector<std::pair<std::string, std::array<float, 3>>>& children = {})
    {
        WriteScene(folder + "/" + name + ".qs3",
                   [&](ZPX_NODE* root)
                   {
                       ZPX_NODE* top = level_test::Make(zpx_id::NODE, (name + "_Top").c_str(), root);
                       level_test::Make(zpx_id::MESH, (name + "_Mesh").c_str(), top);
                       for (const auto& [child, p] : children)
                           level_test::Make(zpx_id::NODE, child.c_str(), top, p[0], p[1], p[2]);
                   });
        std::string geometry = folder + "\\" + name + ".qs3";
        for (char& c : geometry)
            if (c == '/')
                c = '\\';
        m_Folder.WriteFile(folder + "/" + name + ".obj", "[NAME] " + name + "\n[GEOM] " + geometry + "\n");
    }

    void WriteInventoryFiles()
    {
        std::vector<std::pair<std::string, std::array<float, 3>>> places;
        for (int code = 0; code < 50; ++code)
        {
            char name[16]; // room for any int: GCC's range check loses the loop's bounds under the sanitizers
            std::snprintf(name, sizeof name, "d%02d", code);
            std::array<float, 3> p{};
            PlacePosition(code, p.data());
            places.emplace_back(name, p);
        }
        places.emplace_back("dzoom", std::array<float, 3>{kZoomPoint[0], kZoomPoint[1], kZoomPoint[2]});
        WriteObject("Datas/Interfaces/InGame/fond_inventaire", "fond_inventaire", places);
        WriteObject("Datas/Interfaces/InGame/items/selected", "selected2");
        WriteObject("Datas/Interfaces/InGame/items/selected", "selected3");
        WriteObject("Datas/Interfaces/InGame/items/survol", "survol");
        for (const char* piece : {"a", "b", "c"})
        {
            const std::string folder = std::string("Datas/Interfaces/InGame/items/07_sceau-templier_") + piece;
            WriteObject(folder, std::string("07_sceau-templier_") + piece);
            WriteObject(folder, std::string("07_sceau-templier_") + piece + "_zoom");
        }
        // One screen and zoom object per place of the items file: sword (38), knife (42), purse (2), herbs
        // (3), a key (9).
        std::string items = "[STEAL_TOOLS] 1\n";
        auto entry = [&](int code)
        {
            const std::string zoom = "zoom" + std::to_string(code), small = "small" + std::to_string(code);
            WriteObject("Datas/Interfaces/InGame/items/list", zoom);
            WriteObject("Datas/Interfaces/InGame/items/list", small);
            items += "[IDENTIFIER] " + std::to_string(code) +
                     "\n[OBJECT_ZOOM] Datas\\Interfaces\\InGame\\items\\list\\" + zoom +
                     ".obj\n[OBJECT] Datas\\Interfaces\\InGame\\items\\list\\" + small + ".obj\n";
        };
        entry(42);
        items += "[WEAPON] 1\n";
        entry(38);
        items += "[OBJECT_TOOLS] 3\n";
        entry(2);
        entry(3);
        entry(9);
        m_Folder.WriteFile("Datas/Interfaces/InGame/fond_inventaire/LoadInventaire.ini", items);
        WriteImage("Datas/Fonts/font.qst", 64, 64, 0xffffffffu);
        m_Folder.WriteFile("Datas/Fonts/Tahoma/Tahoma12.fnt", FontText());
        m_Folder.WriteFile("Datas/Fonts/font.fnt", FontText());
    }

    void WriteHudFiles()
    {
        WriteObject("Datas/Interfaces/InGame/Gargouille", "Gargouille");
        WriteObject("Datas/Interfaces/InGame/Gargouille", "Gargouille2");
        std::vector<std::pair<std::string, std::array<float, 3>>> icons;
        for (int code = 37; code <= 49; ++code)
            icons.emplace_back(KInterfaceIconMesh(code), std::array<float, 3>{float(code - 37) * 10.0f, 0.0f, 0.0f});
        WriteObject("Datas/Interfaces/InGame/items", "items", icons);
        WriteObject("Datas/Interfaces/InGame/barres", "life",
                    {{"Dum_Life", {-kBarHalf, 0.0f, 0.0f}}, {"Dum_Life02", {kBarHalf, 0.0f, 0.0f}}});
        WriteObject("Datas/Interfaces/InGame/barres", "poison",
                    {{"Dum_Mask", {-kBarHalf, 0.0f, 0.0f}}, {"Dum_Mask02", {kBarHalf, 0.0f, 0.0f}}});
        WriteObject("Datas/Objects/Cadenas_Interface", "Cadenas_Interface");
        for (int i = 2; i <= 4; ++i)
            WriteObject("Datas/Objects/Cadenas_Interface", "Cadenas_Interface" + std::to_string(i));
        const std::string wave =
            sound_test::Make_Wav(1, 1, 22050, 16, sound_test::Pcm16_Bytes(std::vector<int16_t>(64, 0)));
        for (std::string file : {"Datas\\Sounds\\InGame\\tv_lock_op.wav", "Datas\\Sounds\\InGame\\tv_lock_clos.wav",
                                 "Datas\\Sounds\\InGame\\tv_lock_val.wav", "Datas\\Sounds\\InGame\\Tv_Lock_Act5.WAV",
                                 "Datas\\Sounds\\InGame\\TV_Menu01.wav", "Datas\\Sounds\\InGame\\TV_Menu02.wav"})
        {
            for (char& c : file)
                if (c == '\\')
                    c = '/';
            m_Folder.WriteFile(file, wave);
        }
    }

    /// A font of four letters 'A', 'B', '1', ' ' on a 64 x 64 image, zoom 1, no spacing.
    static std::string FontText()
    {
        return "[IMAGE] Datas\\Fonts\\font.qst\n[IMAGE_WIDTH] 64\n[IMAGE_HEIGHT] 64\n[ZOOM_FACTOR] 1\n"
               "[SPACE_BETWEEN_CHAR] 0\n[CHARSET] ANSI_CHARSET\n[NB_CHAR] 4\n"
               "[CHAR] 65 0 0 16 16\n[CHAR] 66 16 0 32 16\n[CHAR] 49 32 0 48 32\n[CHAR] 32 48 0 56 16\n";
    }

    void WriteImage(const std::string& relative, int w, int h, uint32_t bgra)
    {
        auto* image = static_cast<ZPX_IMAGE*>(GEKernel->Create_Object(zpx_id::IMAG));
        image->Add_Ref();
        ZPX_IMAGE_HEADER header = {zpx_format::RGBA, w, h, 1, 0};
        image->Set_Format(&header);
        std::vector<uint32_t> pixels(size_t(w) * size_t(h), bgra);
        image->Set_Data(pixels.data());
        m_Folder.WriteFile(relative, "");
        EXPECT_EQ(GEKernel->Save_Object(image, (m_Folder / relative).c_str()), 0);
        image->Release();
    }

    /// One poll of the scripted keyboard with the given keys held.
    static void Poll(std::initializer_list<int> held = {})
    {
        for (int code = 1; code < 255; ++code)
            platform::input::InjectKey(code, false);
        for (int code : held)
            platform::input::InjectKey(code, true);
        GEKeyboardManager::Handle();
    }

    /// The hero, with the application pointing at him.
    std::unique_ptr<KPerso> MakeHero()
    {
        auto hero = std::make_unique<KPerso>(true);
        hero->SetName(K_HERO_NAME);
        gKestraneApp->m_pHero = hero.get();
        return hero;
    }

    std::unique_ptr<GEScene> m_pScene;
    ZPX_CAMERA* m_pCamera = nullptr; // held by the scene
};
} // namespace interface_test

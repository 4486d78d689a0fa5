// The menus' test application: the media tests' data root and render device, every file the menus read
// (font, texts in two languages, key names, save names, pictures, the menu music, the scenario) written by
// the test, the scripted keyboard, mouse and a scripted pad, and the sound device recording.
//
// Input arrives as on the game's frame: each Frame() polls the devices and runs the menus' OnHandle once. A
// click is a key (or button) held for one frame and released in the next.
#pragma once

#include "Foundation/GEApplicationWin32.h"
#include "Foundation/GEEngineHooks.h"
#include "GameEngine/Foundation/ScenarioFixture.h"
#include "GameEngine/Foundation/TempRegistry.h"
#include "GameEngine/Media/MediaTestSupport.h"
#include "Media/GECameraWrapper.h"
#include "Media/GEDeviceHooks.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEMouse.h"
#include "Media/GEPad.h"
#include "Media/GESound.h"
#include "World/GECamera.h"
#include "app/KestraneApp.h"
#include "engine-core/sound/WavBuilder.h"
#include "interface/KFX3DText.h"
#include "interface/KFxTexture.h"
#include "menus/KGameGlobals.h"
#include "menus/KGameMenus.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/input.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace menu_test
{
namespace input = platform::input;
using media_test::ToBytes;

// Key codes and pad buttons of the navigation.
constexpr int kEscape = 1, kEnter = 28, kUp = 200, kDown = 208, kLeft = 203, kRight = 205;
constexpr int kPadBack = 0, kPadValidate = 2, kPadUp = 12, kPadDown = 14;

/// Every key of the key-names file, in the file's order.
inline std::string KeyboardNames()
{
    std::string text;
    for (const char* key : media_test::KeyFileNames())
        text += std::string("[KEY_") + key + "] Key" + key + "\r\n";
    return text;
}

/// The menu texts of one language: every key the pages read, the value prefixed by the language's tag.
inline std::string MenuTexts(const std::string& tag)
{
    static const char* const keys[] = {"[NEW_GAME]",
                                       "[LOAD_GAME]",
                                       "[OPTIONS]",
                                       "[IN_GAME_QUIT]",
                                       "[PRESS_START_PC]",
                                       "[VALIDATE_PC]",
                                       "[BACK_PC]",
                                       "[OPTIONS_CONTROL]",
                                       "[OPTIONS_JOYPAD]",
                                       "[OPTIONS_SOUND]",
                                       "[OPTIONS_GAME]",
                                       "[DIALOG_VOLUME]",
                                       "[MUSIC_VOLUME]",
                                       "[FX_VOLUME]",
                                       "[BLOOD]",
                                       "[SUBTITLES]",
                                       "[CONTEXTUAL_HELP]",
                                       "[OBJECT_HIGHLIGHTS]",
                                       "[GAME_OPTIONS_ON]",
                                       "[GAME_OPTIONS_OFF]",
                                       "[JUMP_HEAVYBLOW]",
                                       "[FLATTEN_BLOCK]",
                                       "[ACTION_KICK_TALK]",
                                       "[USE_SKILL_LOCK_TARGET]",
                                       "[SELECT_SKILL_CHANGE_TARGET]",
                                       "[SELECT_WEAPON]",
                                       "[DRAW_WEAPON]",
                                       "[INVENTORY]",
                                       "[CROUCH_LIGHTBLOW]",
                                       "[FIRST_PERSON_VIEW]",
                                       "[WALK]",
                                       "[RESET_CAMERA]",
                                       "[RESET_CONTROLS]",
                                       "[JOYPAD_STATE]",
                                       "[PAD_BUTTON_NAME]",
                                       "[PAUSED]",
                                       "[IN_GAME_RESUME]",
                                       "[RESTART_GAME]",
                                       "[IN_GAME_SAVE]",
                                       "[IN_GAME_OPTIONS]",
                                       "[DIFFICULTY_MENU_TITLE]",
                                       "[DIFFICULTY_EASY_MENU_TITLE]",
                                       "[DIFFICULTY_MIDIUM_MENU_TITLE]",
                                       "[DIFFICULTY_HARD_MENU_TITLE]",
                                       "[IN_GAME_LOAD_TITLE_INSTRUCTIONS]",
                                       "[IN_GAME_SAVE_TITLE]",
                                       "[IN_GAME_SAVE_TITLE_INSTRUCTIONS]",
                                       "[IN_GAME_SAVE_OVERWRITE_CONFIRM]",
                                       "[IN_GAME_LOAD_TITLE]",
                                       "[GAME_SAVED]",
                                       "[GAME_OVERWRITTEN]",
                                       "[GAME_NOT_SAVED]",
                                       "[SELECT_MEMORYCARD_TITLE]",
                                       "[NOT_ENOUGHSPACE_MEMORY_CARD_LEGEND_1]",
                                       "[NOT_ENOUGHSPACE_MEMORY_CARD_LEGEND_2]"};
    std::string text;
    for (const char* key : keys)
        text += std::string(key) + " " + tag + std::string(key).substr(1, std::string(key).size() - 2) + "\r\n";
    text += "[IN_GAME_SAVE_LOAD_SLOTNAME] " + tag + "Slot\r\n";
    text += "[IN_GAME_SAVE_LOAD_SLOTEMPTY] " + tag + "Empty\r\n";
    text += "[MEMORYCARD_INFO] Card %d holds %d\r\n";
    text += "[MEMORYCARD_INFO_UNFORMATED] Card %d %s %n unformatted\r\n";
    text += "[NOT_ENOUGHSPACE_MEMORY_CARD_1] Need %d blocks\r\n";
    text += "[NOT_ENOUGHSPACE_MEMORY_CARD_2] %d%% more\r\n";
    return text;
}

/// A font of every printable character: 16 columns of 16 x 16 pixel cells from code 32, each letter the
/// upper left 12 x 8 pixels of its cell, on a white picture.
inline std::string FontText()
{
    std::string text = "[IMAGE] Datas\\Fonts\\menu.qst\r\n[IMAGE_WIDTH] 256\r\n[IMAGE_HEIGHT] 128\r\n"
                       "[ZOOM_FACTOR] 1.2\r\n[SPACE_BETWEEN_CHAR] 0.01\r\n[CHARSET] ANSI_CHARSET\r\n[NB_CHAR] 96\r\n";
    for (int code = 32; code < 128; ++code)
    {
        const int x = ((code - 32) % 16) * 16, y = ((code - 32) / 16) * 16;
        text += "[CHAR] " + std::to_string(code) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                std::to_string(x + 12) + " " + std::to_string(y + 8) + "\r\n";
    }
    return text;
}

/// Pictures of the pages, each of its own colour (BGRA).
constexpr uint32_t kMainPicture = 0xff000060u;    // dark blue
constexpr uint32_t kOptionsPicture = 0xff006000u; // dark green
constexpr uint32_t kOtherPicture = 0xff303030u;

class MenuTest : public media_test::MediaTest
{
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        platform::SetManualClock(true, 1000);
        input::ResetScriptedInput();
        input::SetScriptedOnly(true);
        ASSERT_EQ(GEKeyboardManager::Create(), 0);
        GEKeyboardManager::Reset();
        gKestraneGlobals.Reset();
        gKestraneApp->m_bFirstLoad = 0;
        GEGlobalMouse = GEMouse{};
        platform::ResetCursorForTesting();
        // The game's window is the active one, as while a player plays in it: the menus read the mouse.
        GEWindowActive = 1;

        setenv("ZPX_SOUND_DRIVER", "record", 1);
        ASSERT_EQ(GEKernel->Load_Library("zpx_sound"), 0);
        ASSERT_EQ(GEKernel->Load_Library("zpx_sound_ds8"), 0);
        GEInstallSoundHooks();
        ASSERT_EQ(gEngineHooks.CreateSoundManager(m_Device), 0);

        WriteData();
    }
    void TearDown() override
    {
        delete m_pMenus;
        m_pMenus = nullptr;
        ClosePad();
        (void)KFXTextureRelease("Datas\\Fonts\\menu.qst");
        GEReleaseAllSounds();
        if (GESoundManager != nullptr)
            gEngineHooks.ReleaseSoundManager();
        GEResetEngineHooks();
        GEKeyboardManager::Release();
        GEReleasePads();
        input::ResetScriptedInput();
        platform::ResetCursorForTesting();
        GEWindowActive = 0;
        gKestraneGlobals.Reset();
        GESetPause(false);
        platform::SetManualClock(false);
        MediaTest::TearDown();
    }

    void WriteData()
    {
        WriteImageFile("Datas/Fonts/menu.qst", 256, 128, 0xffffffffu);
        WriteFile("Datas/Fonts/menu.fnt", ToBytes(FontText()));
        WriteFile("Datas/Prefs/Text.ini", ToBytes("[FONT] Datas\\Fonts\\menu.fnt\r\n"));
        SetLanguages({"English", "French"});
        WriteFile("Datas/Menu/Texts/English/menus.txt", ToBytes(MenuTexts("")));
        WriteFile("Datas/Menu/Texts/French/menus.txt", ToBytes(MenuTexts("Fr")));
        WriteFile("Datas/Menu/Texts/English/Keyboard.txt", ToBytes(KeyboardNames()));
        WriteFile("Datas/Menu/Texts/French/Keyboard.txt", ToBytes(KeyboardNames()));
        WriteFile("Datas/Menu/Texts/English/credits.txt",
                  ToBytes("<fontsize=20\r\nKestrane\r\n\r\n<color=255, 0, 0\r\nCode\r\nArt\r\n"));
        WriteFile("Datas/Prefs/SaveNames.ini", ToBytes("[LEVELNAME] Abbey\r\n[SAVENAME] Abbaye\r\n"
                                                       "[LEVELNAME] Cellar\r\n[SAVENAME] Cave\r\n"));
        WriteImageFile("Datas/Menu/Demarage_01.qst", 8, 8, kOtherPicture);
        WriteImageFile("Datas/Menu/Demarage_02.qst", 8, 8, kMainPicture);
        WriteImageFile("Datas/Menu/Options.qst", 8, 8, kOptionsPicture);
        WriteImageFile("Datas/Menu/New_game.qst", 8, 8, kOtherPicture);
        WriteImageFile("Datas/Menu/Load.qst", 8, 8, kOtherPicture);
        WriteImageFile("Datas/Menu/credits.qst", 8, 8, kOtherPicture);
        WriteImageFile("Datas/Fx/white.qst", 8, 8, 0xffffffffu);
        std::vector<int16_t> pcm(2000);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<int16_t>((i % 50) * 200);
        WriteFile("Datas/Musics/souterrain/souter.wav",
                  ToBytes(sound_test::Make_Wav(1, 1, 22050, 16, sound_test::Pcm16_Bytes(pcm))));
        const ge_test::Bytes scenario = ge_test::BuildScenario();
        WriteFile("Datas/Scenario/scenario.scn", media_test::Bytes(scenario.begin(), scenario.end()));
    }

    /// The language index of the texts, the languages file and the folder index, for these names.
    void SetLanguages(const std::vector<std::string>& names)
    {
        std::string index = "[NB_LANGUES] " + std::to_string(names.size()) + "\r\n";
        std::string list = index;
        for (const std::string& name : names)
        {
            index += "[LANGUAGE] " + name + "\r\n[FILE] Datas\\Menu\\Texts\\" + name + "\\menus.txt\r\n";
            list += "[LANGUAGE] " + name + "\r\n";
        }
        WriteFile("Datas/Menu/Texts/Menus.ini", ToBytes(index));
        WriteFile("Datas/Menu/menus.ini", ToBytes(index));
        WriteFile("Datas/Prefs/Languages.ini", ToBytes(list));
    }

    /// The application's start of the menus: the language index loaded, a language chosen when given, then
    /// the first page (12 without a language, else 2).
    int StartMenus(const char* language, bool skipScenario = false)
    {
        m_pMenus = new KGameMenus;
        if (const int code = m_pMenus->Load("Datas\\Menu\\Texts\\Menus.ini"); code != 0)
            return code;
        if (language != nullptr)
        {
            if (const int code = m_pMenus->ChooseLanguage(language); code != 0)
                return code;
            KSetCurrentLanguage(language);
        }
        m_pMenus->SetCurrentPage(language != nullptr ? KGAMEMENUS_PAGE_MAIN_PAGE : KGAMEMENUS_PAGE_LANGUAGE);
        if (const int code = m_pMenus->Initialize(skipScenario); code != 0)
            return code;
        return m_pMenus->OnInitialize();
    }

    void OpenPad()
    {
        m_PadId = input::InjectPadAttach("Test pad");
        ASSERT_EQ(GEInitPads(nullptr), 0);
        m_pPad = new GEPad;
        ASSERT_EQ(m_pPad->Init(0, 0, nullptr), 0);
        gKestraneGlobals.pad() = m_pPad;
    }
    void ClosePad()
    {
        gKestraneGlobals.pad() = nullptr;
        delete m_pPad;
        m_pPad = nullptr;
    }

    /// One frame: devices polled, the menus' handler run; its code.
    int Frame()
    {
        GEKeyboardManager::Handle();
        if (m_pPad != nullptr)
            (void)m_pPad->Update();
        platform::AdvanceManualClock(20);
        return m_pMenus->OnHandle();
    }
    /// A key clicked: down for a frame, up for the next; the second frame's code.
    int Key(int code)
    {
        input::InjectKey(code, true);
        EXPECT_EQ(Frame(), 0) << "the press frame of key " << code;
        input::InjectKey(code, false);
        return Frame();
    }
    int Pad(int button)
    {
        input::InjectPadButton(m_PadId, button, true);
        EXPECT_EQ(Frame(), 0) << "the press frame of button " << button;
        input::InjectPadButton(m_PadId, button, false);
        return Frame();
    }

    int Page() const { return m_pMenus->GetCurrentPage(); }
    int Row() const { return m_pMenus->GetFocusedRow(); }

    KGameMenus* m_pMenus = nullptr;
    GEPad* m_pPad = nullptr;
    int m_PadId = 0;
    TempRegistry m_Registry;
};
} // namespace menu_test

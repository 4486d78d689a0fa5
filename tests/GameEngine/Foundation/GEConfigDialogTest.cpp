// The launch dialog, driven by scripted actions during Start: localisation, the mode cascade for the
// headless adapter, the choice written to the registry, the exit button, and localisation failures.
#include "Foundation/GEConfigDialog.h"

#include "Foundation/GECoreLoader.h"
#include "LogCapture.h"
#include "StartFixture.h"
#include "platform/paths.h"
#include "zpx/material.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace
{
using Names = std::vector<std::string>;
using platform::DialogAction;

struct Block
{
    Block(std::string language_, bool font_ = true, std::vector<std::string> skip_ = {}, std::string prefix_ = "")
        : language(std::move(language_)), font(font_), skip(std::move(skip_)), prefix(std::move(prefix_))
    {
    }
    std::string language;
    bool font;
    std::vector<std::string> skip; // keys left out
    std::string prefix;            // put before every text, to tell the languages apart
};

std::string LanguageFile(const std::vector<Block>& blocks)
{
    const char* keys[] = {"[VIDEO_OPTION]", "[VIDEO_DEVICE]",    "[VIDEO_RESOLUTION]", "[VIDEO_QUALITY]",
                          "[REFRESH_RATE]", "[ZBUFFER_QUALITY]", "[SHADOW_QUALITY]",   "[SHADOW_ALL_NPC]",
                          "[LAUNCH_GAME]",  "[EXIT_GAME]",       "[SHADOW_LOW]",       "[SHADOW_MED]",
                          "[SHADOW_HIGH]"};
    std::string text;
    for (const Block& block : blocks)
    {
        text += "[LANGAGE] " + block.language + "\r\n";
        if (block.font)
            text += "[FONT] Arial\r\n";
        for (const char* key : keys)
            if (std::find(block.skip.begin(), block.skip.end(), key) == block.skip.end())
                text += std::string(key) + " " + block.prefix + std::string(key).substr(1, 5) + "\r\n";
        text += "\r\n";
    }
    return text;
}

class LaunchDialog : public StartFixture
{
protected:
    void SetUp() override
    {
        StartFixture::SetUp();
        m_root = registry.Folder() + "/data";
        std::filesystem::create_directories(m_root + "/Datas/Prefs");
        platform::SetDataRoot(m_root);
        info.m_nFlags = GE_STARTUP_INSTANCE | GE_STARTUP_LAUNCH_DIALOG;
        GEChosenMode = GEModeRecord();
        GEChosenDepth = GEDepthFormat();
        WriteLanguages({{"english", true, {}, "en "}, {"French", true, {}, "fr "}});
        ASSERT_TRUE(platform::RegistrySetString(GE_GAME_REGISTRY_KEY, "Install_Language", "english"));
    }
    void TearDown() override
    {
        platform::SetDataRoot("");
        StartFixture::TearDown();
    }
    void WriteLanguages(const std::vector<Block>& blocks) { WriteFile(LanguageFile(blocks)); }
    void WriteFile(const std::string& bytes)
    {
        std::ofstream(m_root + "/Datas/Prefs/ConfigPanelLanguages.ini", std::ios::binary) << bytes;
    }
    void RemoveLanguageFile() { std::filesystem::remove(m_root + "/Datas/Prefs/ConfigPanelLanguages.ini"); }

    std::string m_root;
};

std::string Selected(platform::Dialog& d, int list)
{
    int index = d.ListGetSelection(list);
    return index < 0 ? "(none)" : d.ListGetText(list, index);
}

TEST_F(LaunchDialog, OffersTheCascadeOfTheAdapterAndWritesTheChoiceToTheRegistry)
{
    SetPref("[WIDTH]", "800");
    SetPref("[HEIGHT]", "600");
    SetPref("[QUALITY]", "32");
    SetPref("[FREQUENCY]", "75");
    SetPref("[ZBUFFER]", "16");
    SetPref("[SHADOW_PRECISION]", "1");
    SetPref("[SHADOW_ALLNPC]", "1");
    bool inspected = false;
    platform::QueueDialogScript({
        DialogAction::Inspect(
            [&](platform::Dialog& d)
            {
                inspected = true;
                // The labels of the installed language, with its font.
                EXPECT_EQ(d.GetItemText(IDC_GROUP_VIDEO), " en VIDEO");
                EXPECT_EQ(d.GetItemText(IDC_LAUNCH_GAME), " en LAUNC");
                EXPECT_EQ(d.GetItemText(IDC_EXIT_GAME), " en EXIT_");
                ASSERT_NE(d.GetItemFont(IDC_STATIC_DEVICE), nullptr);
                EXPECT_EQ(d.GetItemFont(IDC_STATIC_DEVICE)->face, " Arial");
                EXPECT_EQ(d.GetItemFont(IDC_STATIC_DEVICE)->height, 14);
                EXPECT_EQ(d.ListCount(IDC_COMBO_DEVICE), 1);
                // Resolutions newest first; the first fill restores the preferences.
                EXPECT_EQ(d.ListTexts(IDC_COMBO_RESOLUTION), (Names{"1024 x 768", "800 x 600", "640 x 480"}));
                EXPECT_EQ(Selected(d, IDC_COMBO_RESOLUTION), "800 x 600");
                EXPECT_EQ(d.ListTexts(IDC_COMBO_QUALITY), (Names{"16 bits", "32 bits"}));
                EXPECT_EQ(Selected(d, IDC_COMBO_QUALITY), "32 bits");
                EXPECT_EQ(d.ListTexts(IDC_COMBO_REFRESH), (Names{"60 Hz", "75 Hz", "85 Hz"}));
                EXPECT_EQ(Selected(d, IDC_COMBO_REFRESH), "75 Hz");
                // Depth buffers with stencil bits are not offered.
                EXPECT_EQ(d.ListTexts(IDC_COMBO_ZBUFFER), (Names{"32 bits", "16 bits"}));
                EXPECT_EQ(Selected(d, IDC_COMBO_ZBUFFER), "16 bits");
                EXPECT_EQ(d.ListTexts(IDC_COMBO_SHADOW_QUALITY), (Names{" en SHADO", " en SHADO", " en SHADO"}));
                EXPECT_EQ(d.ListGetSelection(IDC_COMBO_SHADOW_QUALITY), 1);
                EXPECT_EQ(d.IsButtonChecked(IDC_CHECK_SHADOW_ALL_NPC), platform::kChecked);
                // Always full screen: the box is checked and out of reach.
                EXPECT_FALSE(d.IsItemVisible(IDC_CHECK_FULLSCREEN));
                EXPECT_EQ(d.IsButtonChecked(IDC_CHECK_FULLSCREEN), platform::kChecked);
            }),
        // Choosing the adapter again refills without restoring: the first items are selected.
        DialogAction::Select(IDC_COMBO_DEVICE, 0),
        DialogAction::Inspect(
            [](platform::Dialog& d)
            {
                EXPECT_EQ(Selected(d, IDC_COMBO_RESOLUTION), "1024 x 768");
                EXPECT_EQ(Selected(d, IDC_COMBO_QUALITY), "16 bits");
                EXPECT_EQ(Selected(d, IDC_COMBO_REFRESH), "60 Hz");
            }),
        DialogAction::SelectText(IDC_COMBO_RESOLUTION, "640 x 480"),
        DialogAction::SelectText(IDC_COMBO_QUALITY, "32 bits"),
        DialogAction::SelectText(IDC_COMBO_REFRESH, "85 Hz"),
        DialogAction::SelectText(IDC_COMBO_ZBUFFER, "32 bits"),
        DialogAction::Select(IDC_COMBO_SHADOW_QUALITY, 2),
        DialogAction::Check(IDC_CHECK_SHADOW_ALL_NPC, false),
        DialogAction::Click(IDC_LAUNCH_GAME),
    });
    EXPECT_EQ(app->Start(&info), 3);
    EXPECT_TRUE(inspected);
    EXPECT_EQ(app->frames, 3);
    EXPECT_EQ(GEFullscreen, 1);
    EXPECT_FALSE(platform::IsCursorShown());
    EXPECT_EQ(GEChosenMode.m_nRefreshRate, 85);
    EXPECT_EQ(GEChosenDepth.m_nDepthBits, 32);
    EXPECT_EQ(GEChosenDepth.m_nStencilBits, 0);
    EXPECT_EQ(Pref("[WIDTH]"), "640");
    EXPECT_EQ(Pref("[HEIGHT]"), "480");
    EXPECT_EQ(Pref("[QUALITY]"), "32");
    EXPECT_EQ(Pref("[FREQUENCY]"), "85");
    EXPECT_EQ(Pref("[ZBUFFER]"), "32");
    EXPECT_EQ(Pref("[SHADOW_PRECISION]"), "2");
    EXPECT_EQ(Pref("[SHADOW_ALLNPC]"), "0");
    EXPECT_EQ(app->Shutdown(), 0);
}

TEST_F(LaunchDialog, TheExitButtonEndsStartWithThreeAndOnlyTheRendererPluginLoaded)
{
    platform::QueueDialogScript({DialogAction::Click(IDC_EXIT_GAME)});
    EXPECT_EQ(app->Start(&info), 3);
    EXPECT_EQ(kernel->loaded, (std::set<std::string>{"zpx_dx8"}));
    EXPECT_EQ(GERenderDevice, nullptr);
    EXPECT_EQ(GEGfxDevice, nullptr);
    EXPECT_EQ(app->frames, 0);
    EXPECT_EQ(Pref("[WIDTH]"), ""); // nothing written
    EXPECT_EQ(app->Shutdown(), 0);
    EXPECT_EQ(kernel->unloads, (Names{"zpx_dx8"}));
}

// The close box keeps the settings as they were before the dialog. On a first run those named no mode of the
// adapter (the start-up request has no refresh rate, 0 Hz, and a 24-bit depth buffer without stencil, which the
// adapter does not offer), and the game ended with error 43: the fault is mended, the device opens in the
// requested size and depth at a rate the adapter has and with the depth buffer the dialog shows. Settings the
// adapter has are kept as they were.
TEST_F(LaunchDialog, ClosingTheDialogKeepsTheRequestedSettingsInAModeTheAdapterHas)
{
    struct
    {
        const char* name;
        int refreshBefore; // the chosen rate before the dialog (0 on a first run)
        const char* preferredRate;
        int refreshAfter;
    } cases[] = {
        {"first run, preferred rate offered", 0, nullptr, 75},   // the preference's default, 75 Hz
        {"first run, preferred rate not offered", 0, "100", 60}, // the lowest the adapter has
        {"rate the adapter has", 85, nullptr, 85},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        TearDown();
        SetUp();
        if (test.preferredRate != nullptr)
            SetPref("[FREQUENCY]", test.preferredRate);
        GEChosenMode.m_nRefreshRate = test.refreshBefore;
        platform::QueueDialogScript({DialogAction::Close()});
        // The device opened and the game ran its frames until it quit.
        EXPECT_EQ(app->Start(&info), 3);
        EXPECT_EQ(app->frames, 3);
        EXPECT_EQ(GEChosenMode.m_nWidth, 640);
        EXPECT_EQ(GEChosenMode.m_nHeight, 480);
        EXPECT_EQ(GEChosenMode.m_nBitsPerPixel, 32);
        EXPECT_EQ(GEChosenMode.m_nRefreshRate, test.refreshAfter);
        EXPECT_EQ(GEChosenDepth.m_nDepthBits, 16);
        EXPECT_EQ(GEChosenDepth.m_nStencilBits, 0);
        EXPECT_EQ(app->Shutdown(), 0);
    }
}

struct LocalisationFailure
{
    const char* name;
    std::vector<Block> blocks; // empty: no language file
    const char* installed;
    int code;
    const char* logLine;
};

TEST_F(LaunchDialog, ALocalisationFailureEndsTheDialogBeforeItShows)
{
    const LocalisationFailure cases[] = {
        {"no language file",
         {},
         "english",
         4,
         "GEApplicationWin32::LocalizeConfigDialog() cannot load Datas\\prefs\\ConfigPanelLanguages.ini"},
        {"language not in the file",
         {{"english"}, {"french"}},
         "german",
         177,
         "GEApplicationWin32::LocalizeConfigDialog() Langage not found in ConfigPanelLanguages.ini, was searching "
         "for 'german'"},
        // The next block has the key: it must not be taken from there.
        {"block without its exit text",
         {{"english", true, {"[EXIT_GAME]"}}, {"french"}},
         "english",
         177,
         "GEApplicationWin32::LocalizeConfigDialog() key not found, was searching for '[EXIT_GAME]'"},
        {"block without a shadow text",
         {{"english", true, {"[SHADOW_HIGH]"}}, {"french"}},
         "english",
         177,
         "GEApplicationWin32::LocalizeConfigDialog() key not found, was searching for '[SHADOW_HIGH]'"},
    };
    for (const LocalisationFailure& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.blocks.empty())
            RemoveLanguageFile();
        else
            WriteLanguages(c.blocks);
        ASSERT_TRUE(platform::RegistrySetString(GE_GAME_REGISTRY_KEY, "Install_Language", c.installed));
        platform::QueueDialogScript({DialogAction::Inspect([](platform::Dialog&) { ADD_FAILURE() << "shown"; })});
        LogCapture log;
        EXPECT_EQ(app->Start(&info), c.code);
        Names lines = log.Texts();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.logLine), lines.end());
        EXPECT_EQ(kernel->loaded, (std::set<std::string>{"zpx_dx8"}));
        EXPECT_EQ(app->Shutdown(), 0);
    }
}

TEST_F(LaunchDialog, WithoutAnInstalledLanguageFrenchIsWrittenAndABlockWithoutFontUsesTahoma)
{
    ASSERT_TRUE(platform::RegistryDeleteValue(GE_GAME_REGISTRY_KEY, "Install_Language"));
    // French first, without a font; the next block has one, which must not be borrowed.
    WriteLanguages({{"FRENCH", false, {}, "fr "}, {"english", true, {}, "en "}});
    platform::QueueDialogScript({DialogAction::Inspect(
                                     [](platform::Dialog& d)
                                     {
                                         EXPECT_EQ(d.GetItemText(IDC_STATIC_RESOLUTION), " fr VIDEO");
                                         ASSERT_NE(d.GetItemFont(IDC_STATIC_RESOLUTION), nullptr);
                                         EXPECT_EQ(d.GetItemFont(IDC_STATIC_RESOLUTION)->face, "tahoma");
                                     }),
                                 DialogAction::Click(IDC_EXIT_GAME)});
    LogCapture log;
    EXPECT_EQ(app->Start(&info), 3);
    std::string language;
    ASSERT_TRUE(platform::RegistryGetString(GE_GAME_REGISTRY_KEY, "Install_Language", language));
    EXPECT_EQ(language, "french");
    Names lines = log.Texts();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "GEApplicationWin32::LocalizeConfigDialog() cannot read registry entry Software\\Belmora "
                        "Edition\\GameEnginePrefs\\Install_Language, created default key (french)"),
              lines.end());
    EXPECT_EQ(app->Shutdown(), 0);
}

// Without the language file the dialog ends (code 4) before it reads the installed language: an installation
// without one keeps none, rather than being given "french" by a start that failed.
TEST_F(LaunchDialog, WithoutTheLanguageFileNoLanguageIsWrittenForTheInstallation)
{
    ASSERT_TRUE(platform::RegistryDeleteValue(GE_GAME_REGISTRY_KEY, "Install_Language"));
    RemoveLanguageFile();
    platform::QueueDialogScript({DialogAction::Inspect([](platform::Dialog&) { ADD_FAILURE() << "shown"; })});
    LogCapture log;
    EXPECT_EQ(app->Start(&info), 4);
    std::string language;
    EXPECT_FALSE(platform::RegistryGetString(GE_GAME_REGISTRY_KEY, "Install_Language", language)) << language;
    Names lines = log.Texts();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "GEApplicationWin32::LocalizeConfigDialog() cannot load Datas\\prefs\\ConfigPanelLanguages.ini"),
        lines.end());
    EXPECT_EQ(app->Shutdown(), 0);
}

// The band's picture: read from the data through the core and shown top row first, red first; a missing,
// damaged or foreign file leaves the band empty with a log line, and the dialog goes on.
TEST_F(LaunchDialog, TheBandShowsTheProgramsPictureOrNothingWhenItCannotBeRead)
{
    const std::string band = m_root + "/Datas/Prefs/ConfigPanel.qst";
    platform::QueueDialogScript(
        {DialogAction::Inspect(
             [&](platform::Dialog& d)
             {
                 EXPECT_EQ(d.GetItemPicture(IDC_PICTURE_BAND), nullptr); // none in this data: opened without it
                 // A 2 x 2 picture as the core keeps it: the bottom row first, blue, green, red, alpha.
                 auto* image = static_cast<ZPX_IMAGE*>(GEKernel->Create_Object(zpx_id::IMAG));
                 ASSERT_NE(image, nullptr);
                 image->Add_Ref();
                 const ZPX_IMAGE_HEADER header = {zpx_format::RGBA, 2, 2, 1, 0};
                 ASSERT_EQ(image->Set_Format(&header), 0);
                 ASSERT_EQ(image->Allocate(0), 0);
                 int pitch = 0;
                 auto* texels = static_cast<uint8_t*>(image->Lock(0, ZPX_LOCK_WRITE, &pitch));
                 ASSERT_NE(texels, nullptr);
                 const uint8_t bottom[8] = {255, 0, 0, 255, 0, 255, 0, 255}, top[8] = {0, 0, 255, 255, 9, 9, 9, 255};
                 std::memcpy(texels, bottom, 8);
                 std::memcpy(texels + pitch, top, 8);
                 EXPECT_EQ(image->Unlock(0), 0);
                 EXPECT_EQ(GEKernel->Save_Object(image, band.c_str()), 0);
                 image->Release();
                 ASSERT_EQ(GELoadConfigBand(d), 0);
                 const platform::DialogPicture* picture = d.GetItemPicture(IDC_PICTURE_BAND);
                 ASSERT_NE(picture, nullptr);
                 EXPECT_EQ(picture->width, 2);
                 EXPECT_EQ(picture->rgba,
                           (std::vector<uint8_t>{255, 0, 0, 255, 9, 9, 9, 255, 0, 0, 255, 255, 0, 255, 0, 255}));
                 // Cut short, then a file of another kind.
                 std::filesystem::resize_file(band, std::filesystem::file_size(band) / 2);
                 EXPECT_EQ(GELoadConfigBand(d), 11);
                 std::filesystem::copy_file(m_root + "/Datas/Prefs/ConfigPanelLanguages.ini", band,
                                            std::filesystem::copy_options::overwrite_existing);
                 EXPECT_EQ(GELoadConfigBand(d), 11);
                 std::filesystem::remove(band);
             }),
         DialogAction::Click(IDC_EXIT_GAME)});
    LogCapture log;
    EXPECT_EQ(app->Start(&info), 3);
    const Names lines = log.Texts();
    const auto said = [&](const std::string& start)
    {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    };
    EXPECT_EQ(said("GEConfigDialog: the band's picture Datas\\Prefs\\ConfigPanel.qst cannot be opened (no such file)"),
              1);
    EXPECT_EQ(said("GEConfigDialog: Datas\\Prefs\\ConfigPanel.qst is not a picture that can be shown"), 2);
    EXPECT_EQ(app->Shutdown(), 0);
}

TEST_F(LaunchDialog, AUtf16LanguageFileGivesWindows1252Texts)
{
    std::string ansi = LanguageFile({{"english", true, {}, "en "}, {"french", true, {}, "fr\xe9 "}});
    std::string utf16 = "\xff\xfe";
    for (char c : ansi)
    {
        utf16 += c; // Latin-1 code points: the low byte is the character
        utf16 += '\0';
    }
    WriteFile(utf16);
    ASSERT_TRUE(platform::RegistrySetString(GE_GAME_REGISTRY_KEY, "Install_Language", "french"));
    platform::QueueDialogScript({DialogAction::Inspect(
                                     [](platform::Dialog& d)
                                     {
                                         EXPECT_EQ(d.GetItemText(IDC_EXIT_GAME), " fr\xe9 EXIT_");
                                         EXPECT_EQ(d.ListTexts(IDC_COMBO_SHADOW_QUALITY).size(), 3u);
                                     }),
                                 DialogAction::Click(IDC_EXIT_GAME)});
    EXPECT_EQ(app->Start(&info), 3);
    EXPECT_EQ(app->Shutdown(), 0);
}
} // namespace

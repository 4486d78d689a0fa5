// The level build's settings page: its groups and boxes, the fields it loads and takes back (an empty path
// takes no string, a bad octree size takes nothing), the file and folder browsers of its "Browse..." buttons,
// and the same page hosted by the processor's own settings dialog.
#include "level/KestranePage.h"

#include "LevelTestSupport.h"
#include "frame/FileBrowser.h"
#include "frame/ToolIds.h"
#include "platform/temp_folder.h"

#include <cstring>

using namespace level_test;

namespace
{
using platform::DialogAction;

const char* Kestrane_Page_String(KESTRANE* build, ZPX_ID field)
{
    return *static_cast<char**>(build->Get_Field_Value(field));
}

void Kestrane_Page_Set(KESTRANE* build, ZPX_ID field, const char* text)
{
    char* copy = strdup(text);
    ASSERT_EQ(build->Set_Field_Value(field, &copy), 0);
    std::free(copy);
}

TEST(KestranePage, ShowsEveryGroupAndBoxAndExchangesTheFields)
{
    auto* build = Create<KESTRANE>(zpx_tools_id::KSTU);
    Kestrane_Page_Set(build, zpx_level_field::Reference_Path, "d:\\refs\\");
    Kestrane_Page_Set(build, zpx_level_field::Gamma_File, "gamma.cfg");
    const int32_t on = 1;
    ASSERT_EQ(build->Set_Field_Value(zpx_level_field::Debug_Mode, &on), 0);

    ASSERT_EQ(build->Create_Dialog(nullptr), 0);
    ASSERT_NE(build->Get_Page(), nullptr);
    platform::Dialog* page = build->Get_Page()->Get_Dialog();
    ASSERT_NE(page, nullptr);
    // The texts as the page's controls hold them, each its own (the group boxes share the id -1).
    std::vector<std::string> texts;
    for (int i = 0; i < page->GetControlCount(); ++i)
        if (!page->GetControlAt(i)->text.empty())
            texts.push_back(page->GetControlAt(i)->text);
    for (const char* text : {"Kestrane Reference Path", "Radiosity Configuration File", "Octree Output File",
                             "Octree Size", "GamaCorrector Configuration File", "Texture Path", "Sky Scene To Merge",
                             "Fast light calculation (approximation)", "Debug mode (generate intermediates files)"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Browse..."), 6);
    // Loaded from the fields.
    EXPECT_EQ(page->GetItemText(KESTRANE_PAGE::kReference_Path), "d:\\refs\\");
    EXPECT_EQ(page->GetItemText(KESTRANE_PAGE::kGamma_File), "gamma.cfg");
    EXPECT_EQ(page->GetItemText(KESTRANE_PAGE::kRadiosity_File), "");
    EXPECT_EQ(page->GetItemText(KESTRANE_PAGE::kOctree_Size), "100");
    EXPECT_EQ(page->IsButtonChecked(KESTRANE_PAGE::kDebug_Mode), platform::kChecked);
    EXPECT_EQ(page->IsButtonChecked(KESTRANE_PAGE::kFast_Light), platform::kUnchecked);

    // Typed values go into the fields on closing with save; an emptied path takes no string.
    ASSERT_TRUE(page->Perform(DialogAction::SetText(KESTRANE_PAGE::kOctree_File, "level.oct")));
    ASSERT_TRUE(page->Perform(DialogAction::SetText(KESTRANE_PAGE::kSky_Scene, "sky\\sky.qs3")));
    ASSERT_TRUE(page->Perform(DialogAction::SetText(KESTRANE_PAGE::kTexture_Path, "d:\\textures\\")));
    ASSERT_TRUE(page->Perform(DialogAction::SetText(KESTRANE_PAGE::kRadiosity_File, "radiosity.cfg")));
    ASSERT_TRUE(page->Perform(DialogAction::SetText(KESTRANE_PAGE::kGamma_File, "")));
    ASSERT_TRUE(page->Perform(DialogAction::SetText(KESTRANE_PAGE::kOctree_Size, "250.5")));
    ASSERT_TRUE(page->Perform(DialogAction::Check(KESTRANE_PAGE::kFast_Light, true)));
    ASSERT_TRUE(page->Perform(DialogAction::Check(KESTRANE_PAGE::kDebug_Mode, false)));
    EXPECT_EQ(build->Close_Dialog(1), 0);
    EXPECT_EQ(build->Get_Page(), nullptr);
    EXPECT_STREQ(Kestrane_Page_String(build, zpx_level_field::Reference_Path), "d:\\refs\\");
    EXPECT_STREQ(Kestrane_Page_String(build, zpx_level_field::Radiosity_Path), "radiosity.cfg");
    EXPECT_STREQ(Kestrane_Page_String(build, zpx_level_field::Octree_File), "level.oct");
    EXPECT_EQ(Kestrane_Page_String(build, zpx_level_field::Gamma_File), nullptr);
    EXPECT_STREQ(Kestrane_Page_String(build, zpx_level_field::Textures_Path), "d:\\textures\\");
    EXPECT_STREQ(Kestrane_Page_String(build, zpx_level_field::Sky_Scene), "sky\\sky.qs3");
    EXPECT_FLOAT_EQ(*static_cast<float*>(build->Get_Field_Value(zpx_level_field::Octree_Size)), 250.5f);
    EXPECT_EQ(*static_cast<int32_t*>(build->Get_Field_Value(zpx_level_field::Fast_Light)), 1);
    EXPECT_EQ(*static_cast<int32_t*>(build->Get_Field_Value(zpx_level_field::Debug_Mode)), 0);

    // An octree size that is no number is refused and nothing is taken; closing without save takes nothing.
    ASSERT_EQ(build->Create_Dialog(nullptr), 0);
    page = build->Get_Page()->Get_Dialog();
    ASSERT_TRUE(page->Perform(DialogAction::SetText(KESTRANE_PAGE::kOctree_File, "other.oct")));
    ASSERT_TRUE(page->Perform(DialogAction::SetText(KESTRANE_PAGE::kOctree_Size, "big")));
    EXPECT_EQ(build->Close_Dialog(1), 1);
    EXPECT_STREQ(Kestrane_Page_String(build, zpx_level_field::Octree_File), "level.oct");
    ASSERT_EQ(build->Create_Dialog(nullptr), 0);
    ASSERT_TRUE(build->Get_Page()->Get_Dialog()->Perform(DialogAction::SetText(KESTRANE_PAGE::kOctree_File, "x.oct")));
    EXPECT_EQ(build->Close_Dialog(0), 0);
    EXPECT_STREQ(Kestrane_Page_String(build, zpx_level_field::Octree_File), "level.oct");
    build->Release();
}

// The file buttons put the chosen file relative to the current folder; the folder buttons open the folder
// browser titled with the box's path, and put the chosen folder's full path ended by a separator; a cancel
// leaves the box.
TEST(KestranePage, BrowseButtonsFillTheirBoxesAndCancelLeavesThem)
{
    test::TempFolder folder;
    WORKING_FOLDER here(folder.Path());
    const std::string current = zpx_tools::Current_Folder();
    auto* build = Create<KESTRANE>(zpx_tools_id::KSTU);
    ASSERT_EQ(build->Create_Dialog(nullptr), 0);
    platform::Dialog* page = build->Get_Page()->Get_Dialog();

    // Files: the open-file dialog.
    struct FILE_BUTTON
    {
        int Button, Edit;
    };
    for (const FILE_BUTTON b : {FILE_BUTTON{KESTRANE_PAGE::kRadiosity_Browse, KESTRANE_PAGE::kRadiosity_File},
                                FILE_BUTTON{KESTRANE_PAGE::kOctree_Browse, KESTRANE_PAGE::kOctree_File},
                                FILE_BUTTON{KESTRANE_PAGE::kGamma_Browse, KESTRANE_PAGE::kGamma_File},
                                FILE_BUTTON{KESTRANE_PAGE::kSky_Browse, KESTRANE_PAGE::kSky_Scene}})
    {
        platform::QueueDialogScript({DialogAction::SetText(zpx_tools::kOpen_File_Name, current + "/cfg/file.bin"),
                                     DialogAction::Click(platform::kIdOk)});
        ASSERT_TRUE(page->Perform(DialogAction::Click(b.Button)));
        EXPECT_EQ(page->GetItemText(b.Edit), "cfg/file.bin") << b.Button;
    }

    // Folders: the folder browser.
    for (const FILE_BUTTON b : {FILE_BUTTON{KESTRANE_PAGE::kReference_Browse, KESTRANE_PAGE::kReference_Path},
                                FILE_BUTTON{KESTRANE_PAGE::kTexture_Browse, KESTRANE_PAGE::kTexture_Path}})
    {
        SCOPED_TRACE(b.Button);
        // An empty box: the system's title; the chosen folder goes into the box ended by "\".
        platform::QueueDialogScript(
            {DialogAction::Inspect(
                 [](platform::Dialog& browser)
                 { EXPECT_EQ(browser.GetItemText(zpx_tools::kFolder_Title), "Current path : <system>"); }),
             DialogAction::SetText(zpx_tools::kFolder_Name, "/data/refs"), DialogAction::Click(platform::kIdOk)});
        ASSERT_TRUE(page->Perform(DialogAction::Click(b.Button)));
        const std::string chosen = "/data/refs\\";
        EXPECT_EQ(page->GetItemText(b.Edit), chosen);
        // The box's path in the title; cancel leaves the box.
        platform::QueueDialogScript(
            {DialogAction::Inspect(
                 [&](platform::Dialog& browser)
                 { EXPECT_EQ(browser.GetItemText(zpx_tools::kFolder_Title), "Current path : " + chosen); }),
             DialogAction::SetText(zpx_tools::kFolder_Name, "/elsewhere"), DialogAction::Click(platform::kIdCancel)});
        ASSERT_TRUE(page->Perform(DialogAction::Click(b.Button)));
        EXPECT_EQ(page->GetItemText(b.Edit), chosen);
        // A folder that already ends with "\" gets no second one.
        platform::QueueDialogScript(
            {DialogAction::SetText(zpx_tools::kFolder_Name, "/data/maps\\"), DialogAction::Click(platform::kIdOk)});
        ASSERT_TRUE(page->Perform(DialogAction::Click(b.Button)));
        EXPECT_EQ(page->GetItemText(b.Edit), "/data/maps\\");
    }
    EXPECT_EQ(platform::PendingDialogScripts(), 0);
    EXPECT_EQ(build->Close_Dialog(1), 0);
    EXPECT_STREQ(Kestrane_Page_String(build, zpx_level_field::Reference_Path), "/data/maps\\");
    EXPECT_STREQ(Kestrane_Page_String(build, zpx_level_field::Sky_Scene), "cfg/file.bin");
    build->Release();
}

// The processor's settings dialog hosts the page: what is typed there is taken on OK.
TEST(KestranePage, TheSettingsDialogHostsThePage)
{
    auto* build = Create<KESTRANE>(zpx_tools_id::KSTU);
    platform::QueueDialogScript(
        {DialogAction::Inspect(
             [&](platform::Dialog&)
             {
                 ASSERT_NE(build->Get_Page(), nullptr);
                 platform::Dialog* page = build->Get_Page()->Get_Dialog();
                 ASSERT_TRUE(page->Perform(DialogAction::SetText(KESTRANE_PAGE::kOctree_File, "level.oct")));
                 ASSERT_TRUE(page->Perform(DialogAction::Check(KESTRANE_PAGE::kDebug_Mode, true)));
             }),
         DialogAction::Click(platform::kIdOk)});
    EXPECT_EQ(build->Edit(nullptr, "Kestrane"), 0);
    EXPECT_STREQ(Kestrane_Page_String(build, zpx_level_field::Octree_File), "level.oct");
    EXPECT_EQ(*static_cast<int32_t*>(build->Get_Field_Value(zpx_level_field::Debug_Mode)), 1);
    build->Release();
}
} // namespace

// Every settings page as it is drawn: each page opened the way zpxjob's "dialog" command opens it (the
// object's Edit, with its host dialog around the page), and the texts of its groups, labels, check boxes,
// radio buttons and buttons compared with the page's list. The texts are read the way the dialog window
// takes them to draw, control by control (several group boxes and labels share one id).
#include "ToolsTestSupport.h"
#include "frame/FileNameDialog.h"
#include "frame/SceneJob.h"
#include "frame/SceneProcessor.h"
#include "frame/ToolIds.h"
#include "frame/ViewerConfig.h"
#include "platform/registry.h"
#include "platform/temp_folder.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using namespace tools_test;
using platform::ControlKind;
using platform::DialogAction;

// One drawn text with the kind of control that shows it: "G:" group box, "L:" label, "C:" check box,
// "R:" radio button, "B:" button.
std::string Drawn(const platform::ControlTemplate& control)
{
    switch (control.kind)
    {
    case ControlKind::GroupBox:
        return "G:" + control.text;
    case ControlKind::Static:
        return "L:" + control.text;
    case ControlKind::CheckBox:
        return "C:" + control.text;
    case ControlKind::RadioButton:
        return "R:" + control.text;
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
        return "B:" + control.text;
    default:
        return {};
    }
}

// The texts a page shows: its visible controls that carry one, in any order.
std::vector<std::string> Drawn_Texts(const platform::Dialog& page)
{
    std::vector<std::string> texts;
    for (int i = 0; i < page.GetControlCount(); ++i)
    {
        const platform::ControlTemplate* control = page.GetControlAt(i);
        if (control == nullptr || !control->visible || control->text.empty())
            continue;
        if (std::string text = Drawn(*control); !text.empty())
            texts.push_back(text);
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

std::vector<std::string> Sorted(std::vector<std::string> texts)
{
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Runs edit (which opens a host dialog modally) with a user who looks at the pages the host shows, then
// presses Cancel.
void Look_At_Pages(const std::function<int()>& edit,
                   const std::function<void(const std::vector<platform::Dialog*>&)>& look)
{
    bool looked = false;
    platform::QueueDialogScript({DialogAction::Inspect(
                                     [&](platform::Dialog& host)
                                     {
                                         look(host.GetPages());
                                         looked = true;
                                     }),
                                 DialogAction::Click(platform::kIdCancel)});
    (void)edit();
    platform::ClearDialogScripts();
    EXPECT_TRUE(looked);
}

struct PAGE_TEXTS
{
    ZPX_ID Class;
    std::vector<std::string> Texts;
};

// The pages of the processors, with the texts of their groups and controls.
const std::vector<PAGE_TEXTS>& Processor_Pages()
{
    static const std::vector<PAGE_TEXTS> pages = {
        {zpx_tools_id::KSTU,
         {"G:Kestrane Reference Path", "B:Browse...", "G:Radiosity Configuration File", "B:Browse...",
          "G:Octree Output File", "B:Browse...", "L:Octree Size", "G:GamaCorrector Configuration File", "B:Browse...",
          "G:Texture Path", "B:Browse...", "G:Sky Scene To Merge", "B:Browse...",
          "C:Fast light calculation (approximation)", "C:Debug mode (generate intermediates files)"}},
        {zpx_tools_id::INCS, {"G:External Scene Path", "B:Browse...", "C:Merge lightsets"}},
        {zpx_tools_id::SBLP, {"G:External Scene Path", "B:Browse...", "C:Debug mode"}},
        {zpx_tools_id::RSCR, {"G:External Script Path", "B:Browse..."}},
        {zpx_tools_id::IVRL, {"G:Warp Name", "B:Browse..."}},
        {zpx_tools_id::STPB,
         {"G:Threshold", "G:Highlight", "R:None", "R:Strips", "R:Groups", "G:Generation", "C:Fast (sub-optimal)",
          "C:Disable edge flipping", "C:Force Triangles", "C:Force Alpha Triangles", "C:PS2 Compatible"}},
        {zpx_tools_id::STBD,
         {"G:Static builder", "C:Collision only", "C:No alpha sort", "C:Don't convert dynamics objects",
          "L:Name of created nodes :\n(use %s as sector name)", "B:Strip Builder Configuration", "G:Collision",
          "C:Limit collision data memory", "L:Collisions data memory (KB)", "C:Reach memory limit",
          "L:Welding threshold"}},
        {zpx_tools_id::PROB,
         {"L:Color Influence :", "L:UV welding threshold :", "L:Visual error threshold :", "G:Process",
          "R:All but Excluded", "R:Only Included", "C:Export as mesh", "L:Faces"}},
        {zpx_tools_id::IMTX, {"G:Input Path", "B:Path", "C:Include mipmap"}},
        {zpx_tools_id::TEXE,
         {"G:Output Path", "B:Path", "C:Extract Textures", "C:Standard pitcture format (", "C:with mimap )"}},
        {zpx_tools_id::IMGC,
         {"G:Format", "C:PC", "C:Dreamcast", "C:PS2", "C:Fast", "C:Generate MipMaps", "C:Limit :", "L:kB"}},
        {zpx_tools_id::LTSC,
         {"C:Release unused lights", "C:Release unused normals", "C:Automatic mode", "R:1 sample", "R:4 samples",
          "R:16 samples", "L:Smooth shadow", "C:Auto Smooth", "B:Object Weld Configuration"}},
        {zpx_tools_id::SNDE,
         {"B:Path", "C:Extract Wav", "C:DreamCast", "C:ADPCM", "C:downsample", "C:PS2", "C:Merge Waveform"}},
        {zpx_tools_id::SHLP, {"G:Show", "C:Bounding Sphere", "C:Portals"}},
        {zpx_tools_id::COLB,
         {"G:Collision type", "R:Standard", "R:Morph", "R:Scale", "R:Morph+Scale", "R:None (remove)"}},
        {zpx_tools_id::OBWL,
         {"L:Vertices weld threshold", "C:Expert mode", "L:Normals weld threshold", "L:Colors weld threshold",
          "L:Mapping weld threshold"}},
        {zpx_tools_id::SNAP, {"L:Snap threshold :", "C:Snap points", "C:Smooth normals", "C:Separate Group IDs"}},
        {zpx_tools_id::SKIB, {"L:Weld threshold :"}},
        {zpx_tools_id::KOPT, {"C:Reduce", "C:Compress"}},
        {zpx_tools_id::PIML, {"C:Extern image files", "L:Quality :"}},
        {zpx_tools_id::RXFR, {}},
        {zpx_tools_id::SCCY,
         {"C:Show Wireframe", "C:Process static", "C:Process primitive", "C:Process primitive skin",
          "C:Process progressive", "C:Process progressive skin"}},
    };
    return pages;
}

class SettingsPagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::ClearDialogScripts();
        setenv("ZPX_REGISTRY_FILE", (m_Folder / "registry.ini").c_str(), 1);
        platform::RegistryReload();
    }
    void TearDown() override
    {
        platform::ClearDialogScripts();
        unsetenv("ZPX_REGISTRY_FILE");
        platform::RegistryReload();
    }
    test::TempFolder m_Folder;
};

TEST_F(SettingsPagesTest, EveryProcessorPageShowsItsOwnTextOnEveryGroupLabelAndControl)
{
    for (const PAGE_TEXTS& expected : Processor_Pages())
    {
        const std::string name = std::string(reinterpret_cast<const char*>(&expected.Class), 4);
        SCOPED_TRACE(name);
        auto* processor = Create<SCENE_PROCESSOR>(expected.Class);
        ASSERT_NE(processor, nullptr);
        Look_At_Pages([&] { return processor->Edit(nullptr, nullptr); },
                      [&](const std::vector<platform::Dialog*>& pages)
                      {
                          ASSERT_EQ(pages.size(), 1u);
                          EXPECT_EQ(Drawn_Texts(*pages[0]), Sorted(expected.Texts));
                      });
        processor->Release();
    }
}

// The viewer configuration's page, and the PS2 viewer's two pages: the general one without its sound
// devices, and the PS2 one beside it.
TEST_F(SettingsPagesTest, TheViewerPagesShowTheirGroupsAndLabels)
{
    const std::vector<std::string> general = {"G:Display",
                                              "C:Fullscreen",
                                              "L:Driver",
                                              "L:Width",
                                              "L:Height",
                                              "L:Depth",
                                              "L:Z-Buffer",
                                              "C:Enable W Buffer",
                                              "C:High quality texture",
                                              "G:Observer",
                                              "C:Enable Collisions",
                                              "L:Speed",
                                              "C:Auto Camera Switch",
                                              "L:Lib",
                                              "C:Verbose"};
    std::vector<std::string> with_sound = general;
    for (const char* text : {"G:Sound Device", "R:A3d", "R:Dsound", "R:No sound"})
        with_sound.push_back(text);
    auto* viewer = Create<VIEWER_CONFIG>(zpx_tools_id::VCFG);
    ASSERT_NE(viewer, nullptr);
    Look_At_Pages([&] { return viewer->Edit(nullptr); },
                  [&](const std::vector<platform::Dialog*>& pages)
                  {
                      ASSERT_EQ(pages.size(), 1u);
                      EXPECT_EQ(Drawn_Texts(*pages[0]), Sorted(with_sound));
                  });
    viewer->Release();

    auto* ps2 = Create<VIEWER_CONFIG>(zpx_tools_id::VP2C);
    ASSERT_NE(ps2, nullptr);
    Look_At_Pages([&] { return ps2->Edit(nullptr); },
                  [&](const std::vector<platform::Dialog*>& pages)
                  {
                      ASSERT_EQ(pages.size(), 2u);
                      EXPECT_EQ(Drawn_Texts(*pages[0]), Sorted(general));
                      EXPECT_EQ(Drawn_Texts(*pages[1]),
                                Sorted({"G:Target", "L:IP Adress :", "L:Timeout (ms) :",
                                        "G:Executable and Linking Format file - ELF", "G:Antialiasing Parameters",
                                        "L:Antialias X", "L:Antialias Y", "G:Interlace mode", "R:Field mode",
                                        "R:Frame mode", "G:Culling mode", "C:Activate Backface culling"}));
                  });
    ps2->Release();
}

// The job page's buttons, and the add dialog's.
TEST_F(SettingsPagesTest, TheJobPageAndItsAddDialogShowTheirButtons)
{
    auto* job = Create<SCENE_JOB>(zpx_tools_id::JOBS);
    ASSERT_NE(job, nullptr);
    Look_At_Pages([&] { return job->Edit(nullptr, "Scene Processing Job"); },
                  [&](const std::vector<platform::Dialog*>& pages)
                  {
                      ASSERT_EQ(pages.size(), 1u);
                      EXPECT_EQ(Drawn_Texts(*pages[0]), Sorted({"B:Add...", "B:Remove", "B:^", "B:v"}));
                      std::vector<std::string> add;
                      platform::QueueDialogScript({DialogAction::Inspect(
                                                       [&](platform::Dialog& dialog)
                                                       {
                                                           EXPECT_EQ(dialog.GetCaption(), "Add Scene Post-Processor");
                                                           add = Drawn_Texts(dialog);
                                                       }),
                                                   DialogAction::Click(platform::kIdCancel)});
                      EXPECT_TRUE(pages[0]->Perform(DialogAction::Click(1509)));
                      EXPECT_EQ(add, Sorted({"B:OK", "B:Cancel"}));
                  });
    job->Release();
}

// The viewer's "Open Scene" dialog lists its two filters, the first chosen.
TEST_F(SettingsPagesTest, TheOpenSceneDialogOffersTheSceneFilesThenAllFiles)
{
    auto* viewer = Create<VIEWER_CONFIG>(zpx_tools_id::VCFG);
    ASSERT_NE(viewer, nullptr);
    bool looked = false;
    platform::QueueDialogScript({DialogAction::Inspect(
                                     [&](platform::Dialog& dialog)
                                     {
                                         looked = true;
                                         EXPECT_EQ(dialog.GetCaption(), "Open Scene");
                                         EXPECT_EQ(dialog.ListTexts(FILE_NAME_DIALOG::kFilter),
                                                   (std::vector<std::string>{"Zephrane3D Files", "All Files"}));
                                         EXPECT_EQ(dialog.ListGetSelection(FILE_NAME_DIALOG::kFilter), 0);
                                         EXPECT_EQ(dialog.GetItemText(FILE_NAME_DIALOG::kFilter_Label),
                                                   "Files of type:");
                                     }),
                                 DialogAction::Click(platform::kIdCancel)});
    EXPECT_EQ(viewer->Open_Scene_Dialog(nullptr), nullptr);
    EXPECT_TRUE(looked);
    viewer->Release();
}
} // namespace

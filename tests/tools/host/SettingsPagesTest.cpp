// Every settings page as it is drawn: each page opened the way zpxjob's "dialog" command opens it (the
// object's Edit, with its host dialog around the page), and the texts of its groups, labels, check boxes,
// radio buttons and buttons compared with the page's list. The texts are read the way the dialog window
// takes them to draw, control by control (several group boxes and labels share one id).
#include "DialogRunSupport.h"
#include "ToolsTestSupport.h"
#include "frame/FileNameDialog.h"
#include "frame/SceneJob.h"
#include "frame/SceneProcessor.h"
#include "frame/ToolIds.h"
#include "frame/ViewerConfig.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/temp_folder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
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
    // Both push button kinds share one prefix, so the lists can't tell a default button from a
    // plain one. A control of another kind yields an empty string, which Drawn_Texts drops.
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
        // The null test has to come first, as the other two read through the pointer. A hidden
        // control is left out even when it carries a text, so the result holds what a user could
        // read and not all that the template defines.
        if (control == nullptr || !control->visible || control->text.empty())
            continue;
        // A control can pass the test above and still give nothing here, when its kind is none of
        // those Drawn names. Without this second check its empty string would enter the list and
        // no expected list could match. A push button with the text "Remove" gives "B:Remove".
        if (std::string text = Drawn(*control); !text.empty())
            texts.push_back(text);
    }
    // Sorting makes the comparison independent of the order of the controls while repeats still
    // count: the KSTU page has to show "B:Browse..." six times, not just once.
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The list is taken by value, so sorting works on a copy and the shared static lists keep their
// order. It has to sort exactly as Drawn_Texts does, or equal sets of texts would compare as
// different.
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
    // Set from inside the dialog. If edit came back without opening one, none of the checks in
    // look would run and the test would pass with nothing examined; the flag turns that into a
    // failure.
    bool looked = false;
    // The script is queued before edit is called because edit is modal and leaves no chance to act
    // until its dialog has closed. The lambda holds references to look and looked, which stay
    // valid since edit runs within this function.
    platform::QueueDialogScript({DialogAction::Inspect(
                                     [&](platform::Dialog& host)
                                     {
                                         // A failed ASSERT inside look leaves only look: looked is
                                         // still set and Cancel still follows, so the dialog
                                         // closes and the caller gets to release its object.
                                         look(host.GetPages());
                                         looked = true;
                                     }),
                                 DialogAction::Click(platform::kIdCancel)});
    (void)edit();
    // Anything left in the queue would hold references to this function's locals, and could be
    // played to the next dialog that a test opens, so the queue is emptied before returning.
    platform::ClearDialogScripts();
    EXPECT_TRUE(looked);
}

// One expected page, used both by the tests that run Edit in this process and by those that read
// what zpxjob draws in its window.
struct PAGE_TEXTS
{
    ZPX_ID Class;
    // Each text carries the prefix Drawn gives it. The order is free, but a text shown several
    // times has to be listed as many times.
    std::vector<std::string> Texts;
};

// The pages of the processors, with the texts of their groups and controls.
const std::vector<PAGE_TEXTS>& Processor_Pages()
{
    // Built on the first call and kept for the whole run, so the references handed out here and by
    // Page_Of stay valid. Texts are compared character by character, line breaks included, as in
    // the STBD label of two lines. An empty list, as for RXFR, is an expectation too: that page
    // must show no text of these kinds.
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
        {zpx_tools_id::PSTL, {"C:Cameras first", "C:Set active camera", "C:Progressive chunks", "C:Zip file chunks"}},
        {zpx_tools_id::SCCY,
         {"C:Show Wireframe", "C:Process static", "C:Process primitive", "C:Process primitive skin",
          "C:Process progressive", "C:Process progressive skin"}},
    };
    return pages;
}

// Gives each test a registry file in a folder of its own, so that settings kept by one test, or by
// the user running them, don't change what the pages show in another.
class SettingsPagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The script queue is shared by the whole process, so a test starts by dropping whatever
        // an earlier one may have left in it.
        platform::ClearDialogScripts();
        // The variable is set before the reload, so that the reload finds the test's own file. In
        // the other order the settings loaded earlier would remain in use.
        setenv("ZPX_REGISTRY_FILE", (m_Folder / "registry.ini").c_str(), 1);
        platform::RegistryReload();
    }
    void TearDown() override
    {
        platform::ClearDialogScripts();
        // The same order as in SetUp: first the variable goes, then the registry is loaded again,
        // so that no later test works on a file in this test's folder.
        unsetenv("ZPX_REGISTRY_FILE");
        platform::RegistryReload();
    }
    // Destroyed with the fixture, after TearDown has run, so the folder is still there while the
    // registry is switched away from it.
    test::TempFolder m_Folder;
};

TEST_F(SettingsPagesTest, EveryProcessorPageShowsItsOwnTextOnEveryGroupLabelAndControl)
{
    for (const PAGE_TEXTS& expected : Processor_Pages())
    {
        // Reads the first four bytes of the id as characters. The length is given explicitly
        // because no terminating zero follows them. The name serves only the trace, which tells
        // which pass of the loop failed.
        const std::string name = std::string(reinterpret_cast<const char*>(&expected.Class), 4);
        SCOPED_TRACE(name);
        auto* processor = Create<SCENE_PROCESSOR>(expected.Class);
        // This ends the whole test, so the classes after a failing one are not tried; a wrong text
        // further down is reported and the loop goes on.
        ASSERT_NE(processor, nullptr);
        Look_At_Pages([&] { return processor->Edit(nullptr, nullptr); },
                      [&](const std::vector<platform::Dialog*>& pages)
                      {
                          // Guards pages[0] below. It leaves only this lambda, so the processor is
                          // still released after Look_At_Pages returns.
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
    // What the two viewers have in common. VCFG has to show this list and the sound group, VP2C
    // exactly this list on its first page, so a sound control turning up there fails the test.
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
    // A copy, because the plain list is needed again for the PS2 viewer below.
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
                      // The order of the pages matters as well as their number: index 0 is
                      // compared with the general list, index 1 with the PS2 one.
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

// OK on the PS2 viewer's window with a value one of its two pages refuses is not confirmed, whichever page
// refused it.
TEST_F(SettingsPagesTest, ThePs2ViewerIsNotConfirmedWhenEitherPageRefusesAValue)
{
    // A page's index in the host and the id of a field on that page. One row per page shows that a
    // refusal counts wherever it comes from, the first page or the last.
    struct ROW
    {
        size_t Page;
        int Control;
    };
    for (ROW row : {ROW{0, 1028}, ROW{1, 1113}}) // the general page's "Width", the PS2 page's "Timeout (ms) :"
    {
        SCOPED_TRACE(row.Control);
        auto* ps2 = Create<VIEWER_CONFIG>(zpx_tools_id::VP2C);
        ASSERT_NE(ps2, nullptr);
        // "wide" is no number, so the numeric field refuses it when OK is pressed. The text is set
        // through the page, not the host, since the field belongs to the page.
        platform::QueueDialogScript({DialogAction::Inspect(
                                         [&](platform::Dialog& host)
                                         {
                                             // Needed before the index below: the second row uses
                                             // page 1, which exists only if the host really holds
                                             // two pages.
                                             ASSERT_EQ(host.GetPages().size(), 2u);
                                             host.GetPages()[row.Page]->SetItemText(row.Control, "wide");
                                         }),
                                     DialogAction::Click(platform::kIdOk)});
        // Edit gives 1 when the dialog was not confirmed and 0 when it was.
        EXPECT_EQ(ps2->Edit(nullptr), 1);
        // The counterpart on the same object: OK with nothing typed is confirmed. It shows that
        // the refused value caused the result above, and that "wide" did not stay behind in the
        // object.
        platform::QueueDialogScript({DialogAction::Click(platform::kIdOk)});
        EXPECT_EQ(ps2->Edit(nullptr), 0);
        ps2->Release();
    }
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
                      // The new job holds no processor, so no processor's page is shown and the
                      // job page's own four buttons are all there is.
                      EXPECT_EQ(Drawn_Texts(*pages[0]), Sorted({"B:Add...", "B:Remove", "B:^", "B:v"}));
                      // Starts empty and is filled only from inside the add dialog. If that dialog
                      // never opened, the comparison with its two buttons fails, so no separate
                      // flag is needed.
                      std::vector<std::string> add;
                      // Queued while the host dialog is still open and its own script still has
                      // Cancel to play. This second script is meant for the add dialog, which the
                      // click below opens, and so has to be in place before that click.
                      platform::QueueDialogScript({DialogAction::Inspect(
                                                       [&](platform::Dialog& dialog)
                                                       {
                                                           EXPECT_EQ(dialog.GetCaption(), "Add Scene Post-Processor");
                                                           add = Drawn_Texts(dialog);
                                                       }),
                                                   DialogAction::Click(platform::kIdCancel)});
                      // 1509 is the "Add..." button. The add dialog runs modally within this call,
                      // so add holds its texts once Perform returns.
                      EXPECT_TRUE(pages[0]->Perform(DialogAction::Click(1509)));
                      EXPECT_EQ(add, Sorted({"B:OK", "B:Cancel"}));
                  });
    job->Release();
}

// The progressive textures' page loads and takes its two fields.
TEST_F(SettingsPagesTest, TheProgressiveTexturesPageExchangesExternalAndQuality)
{
    auto* tool = Create<SCENE_PROCESSOR>(zpx_tools_id::PIML);
    ASSERT_NE(tool, nullptr);
    // Keeps the field's first text past the dialog's life. It is read before 60 is typed over it
    // and compared after Edit has returned, when the page can no longer be asked.
    std::string shown;
    platform::QueueDialogScript({DialogAction::Inspect(
                                     [&](platform::Dialog& host)
                                     {
                                         ASSERT_EQ(host.GetPages().size(), 1u);
                                         platform::Dialog& page = *host.GetPages()[0];
                                         shown = page.GetItemText(1097);
                                         EXPECT_TRUE(page.SetItemText(1097, "60"));
                                         EXPECT_TRUE(page.CheckButton(1079, platform::kChecked));
                                     }),
                                 DialogAction::Click(platform::kIdOk)});
    // Confirmed with OK, so the values typed on the page have to be in the object's fields now;
    // the checks below read them there and not from the dialog.
    EXPECT_EQ(tool->Edit(nullptr, nullptr), 0);
    EXPECT_EQ(shown, "75");
    EXPECT_EQ(*static_cast<int32_t*>(tool->Get_Field_Value(ZPX_MAKE_ID(ZPX_FIELD_INT, 'q', 'u', 'a'))), 60);
    // The check box's field is read as a 32-bit integer like the quality: 1 stands for ticked.
    EXPECT_EQ(*static_cast<int32_t*>(tool->Get_Field_Value(ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'x', 't', 'n'))), 1);
    tool->Release();
}

// The viewer's "Open Scene" dialog lists its two filters, the first chosen.
TEST_F(SettingsPagesTest, TheOpenSceneDialogOffersTheSceneFilesThenAllFiles)
{
    auto* viewer = Create<VIEWER_CONFIG>(zpx_tools_id::VCFG);
    ASSERT_NE(viewer, nullptr);
    // The null result expected below would look the same if no dialog had opened; this flag tells
    // a cancelled dialog from a missing one.
    bool looked = false;
    platform::QueueDialogScript({DialogAction::Inspect(
                                     [&](platform::Dialog& dialog)
                                     {
                                         looked = true;
                                         EXPECT_EQ(dialog.GetCaption(), "Open Scene");
                                         EXPECT_EQ(dialog.ListTexts(FILE_NAME_DIALOG::kFilter),
                                                   (std::vector<std::string>{"Zephrane3D Files", "All Files"}));
                                         // Selections count from zero, so 0 is "Zephrane3D Files",
                                         // the first of the two filters.
                                         EXPECT_EQ(dialog.ListGetSelection(FILE_NAME_DIALOG::kFilter), 0);
                                         EXPECT_EQ(dialog.GetItemText(FILE_NAME_DIALOG::kFilter_Label),
                                                   "Files of type:");
                                     }),
                                 DialogAction::Click(platform::kIdCancel)});
    EXPECT_EQ(viewer->Open_Scene_Dialog(nullptr), nullptr);
    EXPECT_TRUE(looked);
    viewer->Release();
}

// ---------------------------------------------------------------------------------------------------------
// The pages as the dialog window draws them: zpxjob under a virtual display, its window's "texts" of each page.

struct DRAWN
{
    std::string Text; // "G:Display" ...
    int Width = 0;    // the width the control is drawn in
    int Needed = 0;   // the width its text needs
};

// Parses one control per line, four fields separated by tabs: kind, width, needed width, text. A
// line with B, 75, 40 and Cancel becomes "B:Cancel" with Width 75 and Needed 40, the same form as
// the expected lists. A file that can't be opened gives an empty list, so callers have to notice
// that themselves.
std::vector<DRAWN> Read_Drawn(const std::string& path)
{
    std::vector<DRAWN> drawn;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line))
    {
        std::istringstream fields(line);
        std::string kind, width, needed, text;
        // The last read has no separator, so it takes the rest of the line whole. A line with
        // fewer fields, or with nothing after the third tab, fails one of the reads and is
        // skipped.
        if (!std::getline(fields, kind, '\t') || !std::getline(fields, width, '\t') ||
            !std::getline(fields, needed, '\t') || !std::getline(fields, text))
            continue;
        size_t at = 0;
        // A line break inside a text is written as a backslash and an n, since a real one would
        // end the line. Each pair is turned back into one character, as in the STBD label "L:Name
        // of created nodes :". The search resumes at the break just put in, which can't begin
        // another pair, so the loop ends.
        while ((at = text.find("\\n", at)) != std::string::npos)
            text.replace(at, 2, "\n");
        drawn.push_back({kind + ":" + text, std::atoi(width.c_str()), std::atoi(needed.c_str())});
    }
    return drawn;
}

// The drawn texts but one of each of the given ones (the host's and the job page's own), sorted.
std::vector<std::string> Page_Part(const std::vector<DRAWN>& drawn, const std::vector<std::string>& around)
{
    std::vector<std::string> texts;
    for (const DRAWN& control : drawn)
        texts.push_back(control.Text);
    for (const std::string& text : around)
    {
        // Takes out one occurrence only. Should the page itself carry a text equal to one of the
        // surrounding ones, its own copy stays in the result and is compared.
        auto at = std::find(texts.begin(), texts.end(), text);
        EXPECT_NE(at, texts.end()) << text;
        // The missing text has been reported just above and the loop goes on with the others;
        // erasing at the end iterator would be undefined behaviour.
        if (at != texts.end())
            texts.erase(at);
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

// zpxjob with its arguments in folder, its output added to output: its exit code.
int Run_Zpxjob(const std::string& arguments, const test::TempFolder& folder, const std::string& input,
               std::string& output)
{
    const dialog_run_test::Dialog_Ran ran = dialog_run_test::Dialog_Zpxjob(arguments, folder, input);
    // Appended, not assigned: a caller that wants one run's output alone in its failure message
    // clears the string first.
    output += ran.Output;
    return ran.Code;
}

const PAGE_TEXTS& Page_Of(ZPX_ID id)
{
    // A linear search over the shared list. An id that isn't in it gets an entry without texts,
    // which compares like a page that shows none, as RXFR does.
    for (const PAGE_TEXTS& page : Processor_Pages())
        if (page.Class == id)
            return page;
    // Static because a reference to it is returned; a local would be gone by the time the caller
    // reads it.
    static const PAGE_TEXTS none = {0, {}};
    return none;
}

// Every processor page shown in the job page, one after the other, in jobs of seven at most (the job page's list
// shows seven items without scrolling): the texts drawn on each page are the page's own, each button is
// drawn as wide as its text needs.
TEST(SettingsPagesDrawnTest, EveryPageDrawsItsOwnTextsOnEveryGroupAndLabelAndWholeButtons)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    test::TempFolder folder;
    // Three jobs of seven and one of two make 23, the number of entries in Processor_Pages.
    // Nothing ties the two lists together, so a page added there is drawn and checked here only if
    // its name is added to a job too.
    const std::vector<std::vector<std::string>> jobs = {{"KSTU", "STPB", "INCS", "SBLP", "STBD", "PROB", "TEXE"},
                                                        {"IMTX", "LTSC", "SNDE", "SHLP", "IMGC", "COLB", "PIML"},
                                                        {"RSCR", "IVRL", "SKIB", "SNAP", "KOPT", "OBWL", "SCCY"},
                                                        {"RXFR", "PSTL"}};
    // Texts every job page view contains besides the processor's own: the host's two buttons and
    // the job page's four. Page_Part takes them out before the comparison.
    const std::vector<std::string> around = {"B:OK", "B:Cancel", "B:Add...", "B:Remove", "B:^", "B:v"};
    for (size_t j = 0; j < jobs.size(); ++j)
    {
        const std::string file = "'" + (folder / ("job" + std::to_string(j) + ".cfg")) + "'";
        // Builds the job without a dialog first. For the last job the arguments are "config add",
        // the quoted path of job3.cfg, then "Pages -p RXFR -p PSTL".
        std::string arguments = "config add " + file + " Pages";
        for (const std::string& id : jobs[j])
            arguments += " -p " + id;
        std::string output;
        ASSERT_EQ(Run_Zpxjob(arguments, folder, {}, output), 0) << output;
        // The dialog's input, written in full before the run. For each processor it selects the
        // item in the list 1505, waits for its page to be drawn, then has the texts written to a
        // file named after the id: item 0 of the first job goes to KSTU.texts. The index has to
        // follow the order of the -p arguments above.
        std::string input = "wait 3\n";
        for (size_t i = 0; i < jobs[j].size(); ++i)
            input += "item 1505 " + std::to_string(i) + "\nwait 2\ntexts " + (folder / (jobs[j][i] + ".texts")) + "\n";
        input += "click 2\n";
        // Drops what "config add" printed, so that a failure below shows the dialog's run alone.
        output.clear();
        // Exit code 8 is the cancelled dialog, from the closing "click 2". A different code is
        // reported but doesn't stop the test, as the text files may have been written and can
        // still be compared.
        EXPECT_EQ(Run_Zpxjob("dialog job " + file, folder, input, output), 8) << output; // Cancel
        for (const std::string& id : jobs[j])
        {
            SCOPED_TRACE(id);
            const std::vector<DRAWN> drawn = Read_Drawn(folder / (id + ".texts"));
            // Holds for RXFR as well: its page has no texts, but the six surrounding buttons are
            // still drawn. An empty list therefore means that the file is missing or holds no
            // usable line.
            ASSERT_FALSE(drawn.empty());
            EXPECT_EQ(Page_Part(drawn, around), Sorted(Page_Of(ZPX_MAKE_ID(id[0], id[1], id[2], id[3])).Texts));
            for (const DRAWN& control : drawn)
            {
                // True only when the text begins with the button prefix. The surrounding buttons
                // are in this list too, so their widths are checked along with the page's own.
                if (control.Text.rfind("B:", 0) == 0)
                {
                    EXPECT_GE(control.Width, control.Needed) << control.Text;
                }
            }
        }
    }
}

// On the job page, Cancel in the add dialog leaves the job as it was, but no processor stays selected and
// the page that was shown goes.
TEST(SettingsPagesDrawnTest, CancelInTheAddDialogTakesTheShownPageAway)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    test::TempFolder folder;
    const std::string file = "'" + (folder / "job.cfg") + "'";
    std::string output;
    ASSERT_EQ(Run_Zpxjob("config add " + file + " Pages -p IMTX -p SHLP", folder, {}, output), 0) << output;
    // The first processor selected, its page drawn; "Add..." then Cancel in the add dialog's own window.
    const std::string input = "wait 3\nitem 1505 0\nwait 2\ntexts " + (folder / "before.texts") +
                              "\nclick 1509\nwait 3\nclick 2\nwait 3\ntexts " + (folder / "after.texts") +
                              "\nclick 1\n";
    output.clear();
    EXPECT_EQ(Run_Zpxjob("dialog job " + file, folder, input, output), 0) << output;
    const std::vector<std::string> around = {"B:OK", "B:Cancel", "B:Add...", "B:Remove", "B:^", "B:v"};
    EXPECT_EQ(Page_Part(Read_Drawn(folder / "before.texts"), around), Sorted(Page_Of(zpx_tools_id::IMTX).Texts));
    // Only the surrounding buttons may be left. A page that had stayed would leave the IMTX texts
    // in the result.
    EXPECT_EQ(Page_Part(Read_Drawn(folder / "after.texts"), around), std::vector<std::string>{});
    output.clear();
    ASSERT_EQ(Run_Zpxjob("config show " + file, folder, {}, output), 0);
    EXPECT_NE(output.find("1. IMTX"), std::string::npos) << output;
    EXPECT_NE(output.find("2. SHLP"), std::string::npos) << output;
    // The listing numbers the processors from 1, so with the two found above the absence of "3. "
    // shows that the cancelled dialog added none.
    EXPECT_EQ(output.find("3. "), std::string::npos) << output;
}

// The PS2 viewer's window: its general page without the sound devices, and the PS2 page with its labels.
TEST(SettingsPagesDrawnTest, ThePs2ViewerWindowDrawsBothPagesTexts)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    test::TempFolder folder;
    std::string output;
    // Both pages are drawn in one window, so a single "texts" command collects them. "click 2" is
    // Cancel, hence exit code 8.
    EXPECT_EQ(
        Run_Zpxjob("dialog viewer ps2", folder, "wait 3\ntexts " + (folder / "ps2.texts") + "\nclick 2\n", output), 8)
        << output;
    // One merged list: 15 texts of the general page and 12 of the PS2 page. Only OK and Cancel are
    // taken out, as this window has no job page around its pages. A sound device's text would be
    // left over and fail the comparison.
    EXPECT_EQ(Page_Part(Read_Drawn(folder / "ps2.texts"), {"B:OK", "B:Cancel"}),
              Sorted({"G:Display",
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
                      "C:Verbose",
                      "G:Target",
                      "L:IP Adress :",
                      "L:Timeout (ms) :",
                      "G:Executable and Linking Format file - ELF",
                      "G:Antialiasing Parameters",
                      "L:Antialias X",
                      "L:Antialias Y",
                      "G:Interlace mode",
                      "R:Field mode",
                      "R:Frame mode",
                      "G:Culling mode",
                      "C:Activate Backface culling"}));
}
} // namespace

// Export configurations: the file choice, the output path, the configuration file and its older form,
// refused files, and the editing dialog driven by a script, down to zpxjob running the
// saved configuration.
#include "frame/ExportConfig.h"

#include "ToolsTestSupport.h"
#include "frame/ExportConfigDialog.h"
#include "frame/FileNameDialog.h"
#include "frame/SceneJobPage.h"
#include "frame/ToolIds.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/endian.h"
#include "zpx/scenefile.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace tools_test;
using Bytes = std::vector<uint8_t>;

// The older file stores this field as a chunk of its own, with the field's id as the chunk id and
// the value as one word.
constexpr ZPX_ID kGeometry = ZPX_MAKE_ID(0x01, 'g', 'e', 'o');
// Goes to Set_Field_Value together with the address of a char pointer, so a null pointer can be
// stored to leave the folder unset.
constexpr ZPX_ID kOutput_Folder = ZPX_MAKE_ID(0x40, 'o', 'u', 't');

// Reads in binary, so that comparisons are byte for byte. A path that cannot be opened gives an
// empty result, just as an empty file does.
Bytes Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
// Replaces what the path held before; the refused-files test relies on this to put one bad content
// after another under the same name.
void Write(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Chunks of a scene file, built by hand.
void Put(Bytes& out, uint32_t word)
{
    // The low byte goes first, whatever the machine's own order: 0x01020304 is appended as 04 03
    // 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(word >> (8 * i)));
}
// Id, data size, data. The size is that of the data without padding: one byte of data gives 4 + 4
// + 1 + 1 = 10 bytes with a size word of 1.
Bytes Chunk(ZPX_ID id, const Bytes& data)
{
    Bytes out;
    Put(out, id);
    Put(out, uint32_t(data.size()));
    for (uint8_t byte : data)
        out.push_back(byte);
    // Pads odd data to an even length, so that the next chunk starts on an even offset. The
    // padding byte is left out of the size word above.
    if (data.size() % 2 != 0)
        out.push_back(0);
    return out;
}
// A chunk whose data is a type word followed by whole chunks, so lists can be nested by passing
// one List result to another. The size counts the type word: a list with no chunks has size 4 and
// takes 12 bytes. No padding is needed here because Chunk has already made its results even.
Bytes List(ZPX_ID container, ZPX_ID type, const std::vector<Bytes>& chunks)
{
    Bytes body;
    Put(body, type);
    for (const Bytes& chunk : chunks)
        for (uint8_t byte : chunk)
            body.push_back(byte);
    Bytes out;
    Put(out, container);
    Put(out, uint32_t(body.size()));
    for (uint8_t byte : body)
        out.push_back(byte);
    return out;
}
// Chunk data made of 32-bit words, four bytes each, for the fields that the older file stores as
// plain numbers.
Bytes Words(std::initializer_list<uint32_t> words)
{
    Bytes out(words.size() * 4);
    size_t at = 0;
    for (uint32_t word : words)
        zpx_le::Put_U32(out.data() + 4 * at++, word);
    return out;
}
// The version chunk that opens the hand-built files, filled by the library's own function so that
// it agrees with what the loader expects.
Bytes Version()
{
    uint8_t data[zpx_scene_file::kVersion_Size];
    zpx_scene_file::Put_Version_Data(data);
    return Chunk(zpx_scene_file::Version, Bytes(data, data + sizeof data));
}

// The caller owns the result and gives it back with Release. The list starts empty: Add_Copy on a
// new one returns index 0, while after a call of Get_Active it returns 1.
EXPORT_MULTI_CONFIG* New_Configs()
{
    return Create<EXPORT_MULTI_CONFIG>(zpx_tools_id::EMCF);
}

// The class ids of a configuration's processors in the order the job holds them, so that a
// comparison checks order as well as content. A configuration without a job gives an empty list.
std::vector<ZPX_ID> Job_Ids(EXPORT_CONFIG* config)
{
    std::vector<ZPX_ID> ids;
    SCENE_JOB* job = config->Get_Settings()->Job;
    for (int i = 0; job != nullptr && i < job->Count(); ++i)
        ids.push_back(job->Get(i)->Get_Class_Info()->Id);
    return ids;
}

// A file of two configurations: "Standard", and "Fast" (active) with a job of Object Weld then Stripify.
std::string Write_Two_Configs(const test::TempFolder& folder)
{
    EXPORT_MULTI_CONFIG* configs = New_Configs();
    // Called for its effect: on an empty list it makes the configuration "Standard", which takes
    // index 0. Without it "Fast" would be added at index 0 and the check below would fail.
    configs->Get_Active();
    int fast = configs->Add_Copy("Fast", nullptr);
    EXPECT_EQ(fast, 1);
    EXPECT_EQ(configs->Set_Active_Index(fast), 0);
    SCENE_JOB* job = configs->Get(fast)->Get_Settings()->Job;
    // The order matters to the callers, which compare it with what is read back from the file.
    for (ZPX_ID id : {zpx_tools_id::OBWL, zpx_tools_id::STPB})
    {
        auto* processor = static_cast<SCENE_PROCESSOR*>(Kernel()->Create_Object(id));
        EXPECT_EQ(job->Add(processor), 0);
    }
    std::string path = folder / "two.cfg";
    EXPECT_EQ(configs->Save(path.c_str()), 0);
    // The list is dropped once saved, so the tests can get these configurations back from the file
    // alone.
    configs->Release();
    return path;
}

TEST(ExportConfigFileTest, TheFileChoicePrefersTheLocalThenTheFolderThenTheGlobalFile)
{
    test::TempFolder folder;
    std::filesystem::create_directories(folder / "maps");
    std::filesystem::create_directories(folder / "cfg");
    EXPORT_MULTI_CONFIG* configs = New_Configs();
    configs->Set_Paths((folder / "maps/town.max").c_str(), (folder / "cfg").c_str());
    // With no candidate on disk the load fails, but the choice is still made: it falls to the
    // global file, which a later Save(nullptr) would create.
    EXPECT_EQ(configs->Load(nullptr), ZPX_ERROR_NOT_FOUND);
    // The local name is the scene's path with its extension taken off and "-Zephrane3D_MAX.cfg"
    // put on; the other two names do not depend on the scene's file name.
    EXPECT_EQ(configs->Local_File(), folder / "maps/town-Zephrane3D_MAX.cfg");
    EXPECT_EQ(configs->Folder_File(), folder / "maps/Zephrane3D_MAX.cfg");
    EXPECT_EQ(configs->Global_File(), folder / "cfg/Zephrane3D_MAX.cfg");
    EXPECT_STREQ(configs->Get_Chosen_File(), (folder / "cfg/Zephrane3D_MAX.cfg").c_str());

    // First the folder file exists alone, then the local one beside it. Load(nullptr) chooses anew
    // on each call, so the choice moves up as the files appear.
    EXPECT_EQ(configs->Save(configs->Folder_File().c_str()), 0);
    EXPECT_EQ(configs->Load(nullptr), 0);
    EXPECT_STREQ(configs->Get_Chosen_File(), configs->Folder_File().c_str());
    EXPECT_EQ(configs->Save(configs->Local_File().c_str()), 0);
    EXPECT_EQ(configs->Load(nullptr), 0);
    EXPECT_STREQ(configs->Get_Chosen_File(), configs->Local_File().c_str());

    // No extension; and no global folder with neither file present: the bare name, never the folder file.
    std::filesystem::remove(folder / "maps/Zephrane3D_MAX.cfg");
    // The local file of "town" is still on disk but belongs to another scene name, so it does not
    // count for "plain".
    configs->Set_Paths((folder / "maps/plain").c_str(), nullptr);
    configs->Choose_File();
    EXPECT_EQ(configs->Local_File(), folder / "maps/plain-Zephrane3D_MAX.cfg");
    EXPECT_STREQ(configs->Get_Chosen_File(), "Zephrane3D_MAX.cfg");
    // With neither path known no candidate can be built, and the choice ends at the bare name,
    // relative to the working folder.
    configs->Set_Paths(nullptr, nullptr);
    configs->Choose_File();
    EXPECT_STREQ(configs->Get_Chosen_File(), "Zephrane3D_MAX.cfg");
    configs->Release();
}

TEST(ExportConfigFileTest, OutputPathsFollowTheFolderTheVariableAndTheType)
{
    setenv("ZPX_TEST_EXPORT_ROOT", "/e/T", 1);
    // Makes sure that the second case meets an unset variable: it expands to nothing, so
    // "%ZPX_TEST_NO_SUCH_VARIABLE%x" becomes "x".
    unsetenv("ZPX_TEST_NO_SUCH_VARIABLE");
    struct Case
    {
        const char* Folder; // null: not set
        const char* Scene;  // null: not known
        int Type;
        // The extension follows the type: 0 and 3 give .qs3, 1 gives .qsk, 2 gives .qsc. A folder
        // that already ends in a separator, here a backslash, gets no second one, and a percent
        // sign without a partner stays as text.
        const char* Expected;
    } cases[] = {
        {"%ZPX_TEST_EXPORT_ROOT%/exp", "/d/maps/town.max", 0, "/e/T/exp/town.qs3"},
        {"%ZPX_TEST_NO_SUCH_VARIABLE%x", "/d/maps/town.max", 1, "x/town.qsk"},
        {"%unclosed", "/d/maps/town.max", 2, "%unclosed/town.qsc"},
        {"out\\", "/d/maps/town.max", 3, "out\\town.qs3"},
        {nullptr, "/d/a.b/scene.old", 0, "/d/a.b/scene.qs3"},
        {nullptr, nullptr, 1, "~zpx_MAX.qsk"}, // in the temporary folder
    };
    EXPORT_MULTI_CONFIG* configs = New_Configs();
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Expected);
        EXPORT_SETTINGS* settings = configs->Get_Active()->Get_Settings();
        // Set_Field_Value takes the address of the value, so the pointer needs a variable of its
        // own. A null one clears the folder left by the case before, since the cases share one
        // configuration.
        const char* folder = test.Folder;
        ASSERT_EQ(configs->Get_Active()->Set_Field_Value(kOutput_Folder, &folder), 0);
        settings->Type = test.Type;
        configs->Set_Paths(test.Scene, nullptr);
        char out[260];
        ASSERT_EQ(configs->Get_Output_Path(out, sizeof out), 0);
        std::string path = out;
        // The temporary folder differs between machines, so for a scene that is not known just the
        // file name is compared.
        if (test.Scene == nullptr)
            path = path.substr(path.rfind('/') + 1);
        EXPECT_EQ(path, test.Expected);
    }
    // A path that does not fit is refused, never cut.
    char small[12];
    // The last case is still in force. Its file name "~zpx_MAX.qsk" has 12 characters and needs 13
    // bytes with the terminator, so it cannot fit into 12 whatever the temporary folder is. The
    // buffer is left as an empty string.
    EXPECT_EQ(configs->Get_Output_Path(small, sizeof small), 1);
    EXPECT_STREQ(small, "");
    char name[16] = "out/scene";
    // The type is still 1 from the last case, hence .qsk. The name has 9 characters, the extension
    // 4, and the terminator makes 14, which fits into 16.
    EXPECT_EQ(configs->Set_Output_Extension(name, sizeof name), 0);
    EXPECT_STREQ(name, "out/scene.qsk");
    // The same result needs 14 bytes and is now offered 13: one short, because the terminator
    // counts.
    EXPECT_EQ(configs->Set_Output_Extension(name, 13), 1);
    configs->Release();
}

TEST(ExportConfigFileTest, ConfigurationsSaveAndLoadWithTheirJobsAndTheActiveOne)
{
    test::TempFolder folder;
    std::string path = Write_Two_Configs(folder);
    EXPORT_MULTI_CONFIG* configs = New_Configs();
    ASSERT_EQ(configs->Load(path.c_str()), 0);
    ASSERT_EQ(configs->Count(), 2);
    EXPECT_STREQ(configs->Get(0)->Get_Name(), "Standard");
    EXPECT_EQ(configs->Get_Active_Index(), 1);
    EXPECT_EQ(Job_Ids(configs->Get_Active()), (std::vector<ZPX_ID>{zpx_tools_id::OBWL, zpx_tools_id::STPB}));
    // The stored name is "Standard": the selection ignores letter case. A name that is not found
    // returns 1 and leaves the active index where it was.
    EXPECT_EQ(configs->Select("standard"), 0);
    EXPECT_EQ(configs->Get_Active_Index(), 0);
    EXPECT_EQ(configs->Select("nothing"), 1);
    EXPECT_EQ(configs->Get_Active_Index(), 0);

    // A copy through the kernel has its own job.
    ZPX_REFERENCE* copy = Kernel()->Clone(configs->Get(1));
    ASSERT_NE(copy, nullptr);
    // The reference taken here is the one that the Release at the end gives back.
    copy->Add_Ref();
    auto* cloned = static_cast<EXPORT_CONFIG*>(copy);
    // A copy of the bare pointer would make both configurations edit the same job. The job must be
    // another object with equal content, which the next check compares by ids.
    EXPECT_NE(cloned->Get_Settings()->Job, configs->Get(1)->Get_Settings()->Job);
    EXPECT_EQ(Job_Ids(cloned), Job_Ids(configs->Get(1)));
    // The settings point back to the configuration that holds them, so the clone's must name the
    // clone and not its source.
    EXPECT_EQ(cloned->Get_Settings()->Owner, cloned);
    copy->Release();
    configs->Release();
}

TEST(ExportConfigFileTest, AnOlderSingleConfigurationFileLoadsAsStandard)
{
    test::TempFolder folder;
    // otyp 1; filt: Name 0, Node 1, Control 0, Sound 0, Morph 1, Skin 0, Pivot 1, -, Light 0, -, -, Texture 0,
    // Image 1, Lightset 0; Geometry stored as a field; a job with one processor.
    Bytes file =
        List(zpx_scene_file::RIFF, ZPX_ID_OF("MAXX"),
             {Version(), Chunk(ZPX_ID_OF("otyp"), Words({1})),
              Chunk(ZPX_ID_OF("filt"), Words({0, 1, 0, 0, 1, 0, 1, 7, 0, 7, 7, 0, 1, 0})), Chunk(kGeometry, Words({0})),
              List(zpx_scene_file::LIST, zpx_tools_id::JOBS, {List(zpx_scene_file::LIST, zpx_tools_id::OBWL, {})})});
    Write(folder / "old.cfg", file);
    EXPORT_MULTI_CONFIG* configs = New_Configs();
    ASSERT_EQ(configs->Load((folder / "old.cfg").c_str()), 0);
    // The older form has no list, so its settings become the single configuration of a new one,
    // active and named "Standard".
    ASSERT_EQ(configs->Count(), 1);
    EXPECT_EQ(configs->Get_Active_Index(), 0);
    EXPORT_CONFIG* config = configs->Get_Active();
    EXPECT_STREQ(config->Get_Name(), "Standard");
    const EXPORT_SETTINGS& s = *config->Get_Settings();
    EXPECT_EQ(s.Type, 1);
    // The filter has 14 words, of which 11 are fields. Places 7, 9 and 10, counted from 0, hold 7
    // and must not turn up here: reading from a wrong place would bring a 7 into the result or
    // shift the ones.
    EXPECT_EQ((std::vector<int>{s.Name, s.Node, s.Control, s.Sound, s.Morph, s.Skin, s.Pivot, s.Light, s.Texture,
                                s.Image, s.Lightset}),
              (std::vector<int>{0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0}));
    // Geometry has no place in the filter; the value comes from the separate chunk and differs
    // from the defaults seen in Camera and Name.
    EXPECT_EQ(s.Geometry, 0);
    EXPECT_EQ(s.Camera, 1); // not in the filter: keeps its default
    EXPECT_EQ(Job_Ids(config), std::vector<ZPX_ID>{zpx_tools_id::OBWL});

    // A filter of another size is skipped.
    Write(folder / "short.cfg",
          List(zpx_scene_file::RIFF, ZPX_ID_OF("MAXX"), {Version(), Chunk(ZPX_ID_OF("filt"), Words({0, 0, 0}))}));
    // Three words instead of 14 do not make the load fail. The list is replaced, so Name is back
    // at its default 1 although the file before had set it to 0.
    ASSERT_EQ(configs->Load((folder / "short.cfg").c_str()), 0);
    EXPECT_EQ(configs->Get_Active()->Get_Settings()->Name, 1);
    configs->Release();
}

// A file that cannot be read, or holds something else, leaves the list as it was and is never written over.
TEST(ExportConfigFileTest, RefusedFilesKeepTheListAndAreNeverOverwritten)
{
    test::TempFolder folder;
    Bytes good = Read(Write_Two_Configs(folder));
    // A sound file of another class, saved by the kernel itself: it tests that the loader looks at
    // the class and not just at whether the file can be parsed.
    ZPX_SCENE* scene = Make_Sample_Scene();
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "scene.cfg").c_str()), 0);
    scene->Release();
    struct Case
    {
        const char* Name;
        Bytes Content;
        // Load answers 8 for a readable object of the wrong class and ZPX_ERROR_BAD_DATA for
        // content that cannot be read. The one-byte "otyp" chunk belongs to the second kind,
        // because its field needs a whole word.
        int Code;
    } cases[] = {
        {"truncated", Bytes(good.begin(), good.begin() + good.size() / 2), ZPX_ERROR_BAD_DATA},
        {"garbled", Bytes(good.size(), 0x5a), ZPX_ERROR_BAD_DATA},
        {"wrong class", Read(folder / "scene.cfg"), 8},
        {"otyp too short", List(zpx_scene_file::RIFF, ZPX_ID_OF("MAXX"), {Version(), Chunk(ZPX_ID_OF("otyp"), {1})}),
         ZPX_ERROR_BAD_DATA},
        {"empty", {}, ZPX_ERROR_BAD_DATA},
    };
    EXPORT_MULTI_CONFIG* configs = New_Configs();
    // The list was empty, so the copy has index 0. Its name tells it from "Standard", which would
    // show that a failed load had rebuilt the list.
    ASSERT_EQ(configs->Add_Copy("Mine", nullptr), 0);
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Name);
        std::string path = folder / "user.cfg";
        Write(path, test.Content);
        EXPECT_EQ(configs->Load(path.c_str()), test.Code);
        ASSERT_EQ(configs->Count(), 1);
        EXPECT_STREQ(configs->Get(0)->Get_Name(), "Mine");
        // With no path the list saves to the chosen file, which is the one just refused. The
        // answer is the same for each case, also where Load gave 8.
        EXPECT_EQ(configs->Save(nullptr), ZPX_ERROR_BAD_DATA);
        EXPECT_EQ(Read(path), test.Content);
    }
    // Nor through another name of it: a link, or a hard link.
    const std::string refused = folder / "user.cfg";
    // The refused file now holds the last case, "empty", so an unchanged file is one that reads
    // back with no bytes.
    ASSERT_EQ(::symlink(refused.c_str(), (folder / "link.cfg").c_str()), 0);
    // A hard link has a path of its own and no target to follow, so comparing path names, even
    // resolved ones, would not show that it is the same file.
    ASSERT_EQ(::link(refused.c_str(), (folder / "hard.cfg").c_str()), 0);
    for (const char* name : {"link.cfg", "hard.cfg"})
    {
        EXPECT_EQ(configs->Save((folder / name).c_str()), ZPX_ERROR_BAD_DATA) << name;
        EXPECT_TRUE(Read(refused).empty()) << name;
    }
    // Another file is written as usual.
    EXPECT_EQ(configs->Save((folder / "other.cfg").c_str()), 0);
    configs->Release();
}

TEST(ExportConfigFileTest, AStoredActiveIndexOutsideTheListIsBroughtBack)
{
    test::TempFolder folder;
    EXPORT_MULTI_CONFIG* configs = New_Configs();
    configs->Get_Active();
    int32_t index = 7;
    // Sets the stored field directly by its id, which puts 7 into a list of one configuration.
    ASSERT_EQ(configs->Set_Field_Value(ZPX_MAKE_ID(0x21, 'i', 'd', 'x'), &index), 0);
    ASSERT_EQ(configs->Save((folder / "a.cfg").c_str()), 0);
    EXPORT_MULTI_CONFIG* loaded = New_Configs();
    ASSERT_EQ(loaded->Load((folder / "a.cfg").c_str()), 0);
    // An index that names no configuration falls back to the first, and Get_Active must agree with
    // it instead of making a new one.
    EXPECT_EQ(loaded->Get_Active_Index(), 0);
    EXPECT_EQ(loaded->Get_Active(), loaded->Get(0));
    // Removing the active last one makes the new last one active.
    EXPECT_EQ(loaded->Add_Copy("B", nullptr), 1);
    EXPECT_EQ(loaded->Set_Active_Index(1), 0);
    // Before the call the indexes are 0 and 1 with 1 active; afterwards 1 would lie outside the
    // list, so the active index moves to 0.
    EXPECT_EQ(loaded->Remove(1), 0);
    EXPECT_EQ(loaded->Get_Active_Index(), 0);
    EXPECT_EQ(loaded->Remove(5), ZPX_ERROR_NOT_FOUND);
    loaded->Release();
    configs->Release();
}

// ---------------------------------------------------------------------------------------------------------
// The editing dialog.

EXPORT_MULTI_CONFIG_DIALOG* Handler(platform::Dialog& host)
{
    // The cast is unchecked: it holds for the editing dialog's own host, which is what the Inspect
    // steps of that dialog receive, and not for the pages or the smaller dialogs.
    return static_cast<EXPORT_MULTI_CONFIG_DIALOG*>(platform::DialogHandler::FromDialog(host));
}

// The job hands out its page as an untyped pointer, null while there is none. The page is that of
// the active configuration, so it must be looked up after the configuration is switched and its
// Post-Processing page is shown.
platform::Dialog* Job_Page(EXPORT_MULTI_CONFIG* configs)
{
    void* page = configs->Get_Active()->Get_Settings()->Job->Get_Page();
    return page != nullptr ? static_cast<SCENE_JOB_PAGE*>(page)->Get_Dialog() : nullptr;
}

// A user opens the editor, adds "Fast" from "(empty)", gives its job two processors, changes a field, moves
// the second processor up and presses OK; the file reads back equal and zpxjob runs the configuration.
TEST(ExportConfigDialogTest, AScriptedEditAddsAConfigurationWithAJobThatZpxjobRuns)
{
    using platform::DialogAction;
    test::TempFolder folder;
    std::filesystem::create_directories(folder / "cfg");
    EXPORT_MULTI_CONFIG* configs = New_Configs();
    configs->Set_Paths((folder / "town.qs3").c_str(), (folder / "cfg").c_str());
    EXPECT_EQ(configs->Load(nullptr), ZPX_ERROR_NOT_FOUND);

    // Scripts left over from another test would be taken by the first dialogs opened here and
    // shift the ones queued below.
    platform::ClearDialogScripts();
    // Dialogs take the scripts in the order in which they open. This first one drives the editor;
    // the three queued after it serve the dialogs that its clicks open: one for adding the
    // configuration, then one for each processor.
    platform::QueueDialogScript({
        DialogAction::Inspect(
            [&](platform::Dialog& host)
            {
                EXPECT_EQ(host.ListTexts(EXPORT_MULTI_CONFIG_DIALOG::kCombo), std::vector<std::string>{"Standard"});
                // A single configuration cannot be removed, so the list does not become empty; the
                // button is enabled once "Fast" is there.
                EXPECT_FALSE(host.IsItemEnabled(EXPORT_MULTI_CONFIG_DIALOG::kRemove));
                EXPECT_EQ(host.GetCaption(), folder / "cfg/Zephrane3D_MAX.cfg");
                const CONFIG_MENU_ITEM* global = Handler(host)->Menu_Item(EXPORT_MULTI_CONFIG_DIALOG::kSave_Global);
                EXPECT_EQ(global->Text, folder / "cfg/Zephrane3D_MAX.cfg");
                EXPECT_FALSE(global->Checked);
            }),
        DialogAction::Click(EXPORT_MULTI_CONFIG_DIALOG::kAdd),
        DialogAction::Inspect(
            [&](platform::Dialog& host)
            {
                EXPECT_EQ(host.ListTexts(EXPORT_MULTI_CONFIG_DIALOG::kCombo),
                          (std::vector<std::string>{"Standard", "Fast"}));
                EXPECT_EQ(host.ListGetSelection(EXPORT_MULTI_CONFIG_DIALOG::kCombo), 1);
                EXPECT_TRUE(host.IsItemEnabled(EXPORT_MULTI_CONFIG_DIALOG::kRemove));
                CONFIG_SHEET& sheet = Handler(host)->Sheet();
                // The General page: a field changed.
                platform::Dialog* page = sheet.Page();
                ASSERT_NE(page, nullptr);
                EXPECT_TRUE(page->Perform(DialogAction::SetText(GENERAL_PAGE::kOutput_Folder, "exports")));
                EXPECT_TRUE(page->Perform(DialogAction::Check(GENERAL_PAGE::kSounds, false)));
                // This click is what makes the type 1 in the file read back below.
                EXPECT_TRUE(page->Perform(DialogAction::Click(GENERAL_PAGE::kKeys)));
                // The Post-Processing page: two processors, the second moved up.
                ASSERT_TRUE(sheet.Set_Active_Page(1));
                platform::Dialog* jobs = Job_Page(configs);
                ASSERT_NE(jobs, nullptr);
                // The click opens the dialog for adding a processor, which runs its queued script
                // to the end before Perform returns, so the list can be checked straight away.
                EXPECT_TRUE(jobs->Perform(DialogAction::Click(SCENE_JOB_PAGE::kAdd)));
                EXPECT_TRUE(jobs->Perform(DialogAction::Click(SCENE_JOB_PAGE::kAdd)));
                EXPECT_EQ(jobs->ListTexts(SCENE_JOB_PAGE::kList),
                          (std::vector<std::string>{"Stripify", "Object Weld"}));
                // The processor added last is the selected one, and the Up button works on the
                // selection: Object Weld moves from place 1 to place 0.
                EXPECT_EQ(jobs->ListGetSelection(SCENE_JOB_PAGE::kList), 1);
                EXPECT_TRUE(jobs->Perform(DialogAction::Click(SCENE_JOB_PAGE::kUp)));
                EXPECT_EQ(jobs->ListTexts(SCENE_JOB_PAGE::kList),
                          (std::vector<std::string>{"Object Weld", "Stripify"}));
            }),
        DialogAction::Click(EXPORT_MULTI_CONFIG_DIALOG::kOk),
    });
    // "(empty)" as the source gives "Fast" a job without processors, so the two added on the page
    // are the whole list.
    platform::QueueDialogScript({DialogAction::SetText(ADD_CONFIG_DIALOG::kName, "Fast"),
                                 DialogAction::SelectText(ADD_CONFIG_DIALOG::kSource, "(empty)"),
                                 DialogAction::Click(platform::kIdOk)});
    platform::QueueDialogScript(
        {DialogAction::SelectText(ADD_PROCESSOR_DIALOG::kList, "Stripify"), DialogAction::Click(platform::kIdOk)});
    platform::QueueDialogScript(
        {DialogAction::SelectText(ADD_PROCESSOR_DIALOG::kList, "Object Weld"), DialogAction::Click(platform::kIdOk)});
    EXPECT_EQ(configs->Edit(nullptr), 0);
    // None left means that each expected dialog did open; a dialog that failed to appear would
    // leave its script in the queue.
    EXPECT_EQ(platform::PendingDialogScripts(), 0);

    std::string file = folder / "cfg/Zephrane3D_MAX.cfg";
    EXPORT_MULTI_CONFIG* loaded = New_Configs();
    ASSERT_EQ(loaded->Load(file.c_str()), 0);
    ASSERT_EQ(loaded->Count(), 2);
    EXPECT_EQ(loaded->Get_Active_Index(), 1);
    EXPORT_CONFIG* fast = loaded->Get(1);
    EXPECT_STREQ(fast->Get_Name(), "Fast");
    EXPECT_STREQ(fast->Get_Settings()->OutputFolder, "exports");
    EXPECT_EQ(fast->Get_Settings()->Sound, 0);
    EXPECT_EQ(fast->Get_Settings()->Type, 1);
    EXPECT_EQ(Job_Ids(fast), (std::vector<ZPX_ID>{zpx_tools_id::OBWL, zpx_tools_id::STPB}));
    // The edits went to "Fast" alone: "Standard" keeps its sounds.
    EXPECT_EQ(loaded->Get(0)->Get_Settings()->Sound, 1);
    // Saved again, the file is the same, byte for byte.
    ASSERT_EQ(loaded->Save((folder / "again.cfg").c_str()), 0);
    EXPECT_EQ(Read(folder / "again.cfg"), Read(file));
    loaded->Release();
    configs->Release();

    // zpxjob runs the job of "Fast" on a scene.
    ZPX_SCENE* scene = Make_Sample_Scene();
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    scene->Release();
    // The configuration is named "fast" here and "Fast" in the file, so the program must ignore
    // letter case too. The quotes keep paths with blanks whole in the shell.
    std::string run = platform::ExecutableFolder() + "/zpxjob -q --config '" + file + "' --name fast -o '" +
                      (folder / "out.qs3") + "' --log '" + (folder / "job.log") + "' '" + (folder / "in.qs3") +
                      "' 2>/dev/null";
    int status = std::system(run.c_str());
    // std::system gives a wait status, not the exit code: whether the program ended by itself has
    // to be settled before its code is taken out.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << folder.ReadFile("job.log");
    EXPECT_NE(folder.ReadFile("job.log").find("2 processor(s): Object Weld, Stripify"), std::string::npos)
        << folder.ReadFile("job.log");
    EXPECT_TRUE(std::filesystem::exists(folder / "out.qs3"));
}

TEST(ExportConfigDialogTest, CancelWritesNothingAndDropsThePageButKeepsWhatWasAdded)
{
    using platform::DialogAction;
    test::TempFolder folder;
    std::string file = Write_Two_Configs(folder);
    Bytes before = Read(file);
    EXPORT_MULTI_CONFIG* configs = New_Configs();
    ASSERT_EQ(configs->Load(file.c_str()), 0);
    platform::ClearDialogScripts();
    platform::QueueDialogScript({
        DialogAction::Click(EXPORT_MULTI_CONFIG_DIALOG::kAdd),
        DialogAction::Inspect(
            [&](platform::Dialog& host)
            {
                platform::Dialog* page = Handler(host)->Sheet().Page();
                ASSERT_NE(page, nullptr);
                // Typed into the page of the copy just added. The text reaches the settings when
                // the page is applied, which Cancel does not do, so OutputFolder stays null below.
                EXPECT_TRUE(page->Perform(DialogAction::SetText(GENERAL_PAGE::kOutput_Folder, "typed")));
            }),
        DialogAction::Click(EXPORT_MULTI_CONFIG_DIALOG::kCancel),
    });
    // The dialog is accepted as it opens: its defaults are the active configuration as the source
    // and a name made from it.
    platform::QueueDialogScript({DialogAction::Click(platform::kIdOk)}); // "Copy of Fast"
    // Edit answers 1 for Cancel and 0 for OK. Cancel protects the file, not the list in memory,
    // which has grown from two to three.
    EXPECT_EQ(configs->Edit(nullptr), 1);
    EXPECT_EQ(Read(file), before);
    ASSERT_EQ(configs->Count(), 3);
    EXPECT_STREQ(configs->Get(2)->Get_Name(), "Copy of Fast");
    EXPECT_EQ(configs->Get(2)->Get_Settings()->OutputFolder, nullptr);
    EXPECT_EQ(Job_Ids(configs->Get(2)), Job_Ids(configs->Get(1))); // a copy of the active one
    configs->Release();
}

TEST(ExportConfigDialogTest, RemovingAsksAndKeepsTheActiveIndexInsideTheList)
{
    using platform::DialogAction;
    test::TempFolder folder;
    std::string file = Write_Two_Configs(folder); // "Fast", the last, is active
    EXPORT_MULTI_CONFIG* configs = New_Configs();
    ASSERT_EQ(configs->Load(file.c_str()), 0);
    platform::ClearDialogScripts();
    // The click on Remove asks in a message box, so the answer has to be set in a step before it.
    // It is No first, which must leave both configurations, and then Yes.
    platform::QueueDialogScript({
        DialogAction::Inspect([](platform::Dialog&) { platform::SetMessageBoxAnswer(platform::kIdNo); }),
        DialogAction::Click(EXPORT_MULTI_CONFIG_DIALOG::kRemove),
        DialogAction::Inspect(
            [](platform::Dialog& host)
            {
                EXPECT_EQ(host.ListCount(EXPORT_MULTI_CONFIG_DIALOG::kCombo), 2);
                platform::SetMessageBoxAnswer(platform::kIdYes);
                Handler(host)->Sheet().Set_Active_Page(2);
            }),
        DialogAction::Click(EXPORT_MULTI_CONFIG_DIALOG::kRemove),
        DialogAction::Inspect(
            [](platform::Dialog& host)
            {
                // Takes back the prepared answer, so that it does not reach a later message box.
                platform::SetMessageBoxAnswer(0);
                EXPECT_EQ(host.ListTexts(EXPORT_MULTI_CONFIG_DIALOG::kCombo), std::vector<std::string>{"Standard"});
                EXPECT_EQ(host.ListGetSelection(EXPORT_MULTI_CONFIG_DIALOG::kCombo), 0);
                EXPECT_FALSE(host.IsItemEnabled(EXPORT_MULTI_CONFIG_DIALOG::kRemove));
                EXPECT_EQ(Handler(host)->Sheet().Get_Active_Index(), 2); // the Viewer page stays in front
                const CONFIG_MENU_ITEM* item = Handler(host)->Menu_Item(EXPORT_MULTI_CONFIG_DIALOG::kSave_Local);
                EXPECT_FALSE(item->Checked);
            }),
        DialogAction::Click(EXPORT_MULTI_CONFIG_DIALOG::kOk),
    });
    // Paired with GetCapturedStderr after the edit. The text is dropped; capturing just keeps the
    // boxes out of the test's output.
    testing::internal::CaptureStderr(); // the question boxes
    EXPECT_EQ(configs->Edit(nullptr), 0);
    testing::internal::GetCapturedStderr();
    EXPORT_MULTI_CONFIG* loaded = New_Configs();
    // The list had been loaded from this path, so OK saved the shortened list back to it.
    ASSERT_EQ(loaded->Load(file.c_str()), 0);
    EXPECT_EQ(loaded->Count(), 1);
    loaded->Release();
    configs->Release();
}
// The menu: "Save Project" to the global file, then (with Nodes unticked) to the local one, then to another
// file through the file dialog; each saved file becomes the dialog's caption and its item is checked. Cancel
// afterwards leaves what the menu wrote.
TEST(ExportConfigDialogTest, TheMenuSavesTheShowingPageToTheLocalGlobalAndAnotherFile)
{
    using platform::DialogAction;
    using Dialog = EXPORT_MULTI_CONFIG_DIALOG;
    test::TempFolder folder;
    std::filesystem::create_directories(folder / "cfg");
    const std::string local = folder / "town-Zephrane3D_MAX.cfg", global = folder / "cfg/Zephrane3D_MAX.cfg";
    const std::string other = folder / "other.cfg";
    EXPORT_MULTI_CONFIG* configs = New_Configs();
    configs->Set_Paths((folder / "town.qs3").c_str(), (folder / "cfg").c_str());
    // Nothing is on disk yet, which is why the path items start unchecked; the check marks follow
    // the existence of the files.
    EXPECT_EQ(configs->Load(nullptr), ZPX_ERROR_NOT_FOUND);

    platform::ClearDialogScripts();
    platform::QueueDialogScript({
        DialogAction::Inspect(
            [&](platform::Dialog& host)
            {
                // The path items show the files, none checked: none exists yet.
                EXPECT_EQ(host.GetMenuItemText(Dialog::kSave_Local), local);
                EXPECT_EQ(host.GetMenuItemText(Dialog::kSave_Folder), folder / "Zephrane3D_MAX.cfg");
                EXPECT_EQ(host.GetMenuItemText(Dialog::kSave_Global), global);
                for (int item : {Dialog::kSave_Local, Dialog::kSave_Folder, Dialog::kSave_Global})
                {
                    EXPECT_TRUE(host.IsMenuItemEnabled(item));
                    EXPECT_FALSE(host.IsMenuItemChecked(item));
                }
            }),
        DialogAction::Menu(Dialog::kSave_Global),
        DialogAction::Inspect(
            [&](platform::Dialog& host)
            {
                EXPECT_TRUE(std::filesystem::exists(global));
                EXPECT_TRUE(host.IsMenuItemChecked(Dialog::kSave_Global));
                EXPECT_FALSE(host.IsMenuItemChecked(Dialog::kSave_Local));
                EXPECT_EQ(host.GetCaption(), global);
                platform::Dialog* page = Handler(host)->Sheet().Page();
                ASSERT_NE(page, nullptr);
                // Unticked after the global file was saved and before the two other saves. A menu
                // save takes over the showing page first, so the change reaches the files without
                // OK.
                EXPECT_TRUE(page->Perform(DialogAction::Click(GENERAL_PAGE::kNodes)));
            }),
        DialogAction::Menu(Dialog::kSave_Local),
        DialogAction::Menu(Dialog::kSave_Other),
        DialogAction::Inspect(
            [&](platform::Dialog& host)
            {
                EXPECT_EQ(host.GetCaption(), other);
                EXPECT_TRUE(host.IsMenuItemChecked(Dialog::kSave_Local)); // all three rewritten: two exist
                EXPECT_TRUE(host.IsMenuItemChecked(Dialog::kSave_Global));
                EXPECT_FALSE(host.IsMenuItemChecked(Dialog::kSave_Folder));
            }),
        DialogAction::Menu(Dialog::kHelp_Contents), // no help viewer here: nothing happens
        DialogAction::Click(Dialog::kCancel),
    });
    // Taken by the file dialog that "Save Other" opens; the two path items save without asking, so
    // no script is queued for them.
    platform::QueueDialogScript(
        {DialogAction::SetText(FILE_NAME_DIALOG::kPath, other), DialogAction::Click(platform::kIdOk)});
    EXPECT_EQ(configs->Edit(nullptr), 1);
    EXPECT_EQ(platform::PendingDialogScripts(), 0);
    // A save through the menu moves the choice too: the last file written is now the one that
    // Save(nullptr) would use.
    EXPECT_EQ(std::string(configs->Get_Chosen_File()), other);
    // The global file was written before Nodes was unticked; the local and the other file after.
    const std::pair<std::string, int32_t> written[] = {{global, 1}, {local, 0}, {other, 0}};
    for (const auto& [path, node] : written)
    {
        EXPORT_MULTI_CONFIG* loaded = New_Configs();
        ASSERT_EQ(loaded->Load(path.c_str()), 0) << path;
        EXPECT_EQ(loaded->Get_Active()->Get_Settings()->Node, node) << path;
        loaded->Release();
    }
    // The folder item was shown with this path but not chosen, so its file must not exist.
    EXPECT_FALSE(std::filesystem::exists(folder / "Zephrane3D_MAX.cfg"));
    configs->Release();
}

// Without a scene path or a global folder the path items are empty, and choosing one writes nothing.
TEST(ExportConfigDialogTest, APathItemWhosePathIsNotKnownSavesNothing)
{
    using platform::DialogAction;
    test::TempFolder folder;
    EXPORT_MULTI_CONFIG* configs = New_Configs();
    const std::string file = folder / "project.cfg";
    // A path given to Load becomes the chosen file even when it does not exist, which is why the
    // caption shows it although the path items are empty.
    EXPECT_EQ(configs->Load(file.c_str()), ZPX_ERROR_NOT_FOUND);
    platform::ClearDialogScripts();
    platform::QueueDialogScript({
        DialogAction::Menu(EXPORT_MULTI_CONFIG_DIALOG::kSave_Local),
        DialogAction::Inspect(
            [&](platform::Dialog& host)
            {
                EXPECT_EQ(host.GetMenuItemText(EXPORT_MULTI_CONFIG_DIALOG::kSave_Local), "");
                EXPECT_FALSE(host.IsMenuItemChecked(EXPORT_MULTI_CONFIG_DIALOG::kSave_Local));
                EXPECT_EQ(host.GetCaption(), file);
            }),
        DialogAction::Click(EXPORT_MULTI_CONFIG_DIALOG::kCancel),
    });
    EXPECT_EQ(configs->Edit(nullptr), 1);
    // Neither the menu item nor Cancel has written anything: not the project file, nor a file
    // under a made-up name.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    configs->Release();
}
} // namespace

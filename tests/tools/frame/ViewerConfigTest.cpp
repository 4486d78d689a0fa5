// Viewer configurations: defaults, the registry, the PS2 argument line, the open dialog and the pages.
#include "frame/ViewerConfig.h"

#include "ToolsTestSupport.h"
#include "frame/ToolIds.h"
#include "platform/registry.h"
#include "platform/temp_folder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using namespace tools_test;
using platform::DialogAction;
using namespace zpx_viewer_field;

// Identifiers spelled out here because the tests need them beside the named ones such as Width.
// With Value, kConfig and kCulling are read as int32_t, kAntialias_X as float and kIP as char*.
constexpr ZPX_ID kConfig = ZPX_MAKE_ID(0x01, 'c', 'f', 'g');
constexpr ZPX_ID kCulling = ZPX_MAKE_ID(0x01, 'c', 'u', 'l');
constexpr ZPX_ID kAntialias_X = ZPX_MAKE_ID(0x41, 'a', 'a', 'x');
constexpr ZPX_ID kIP = ZPX_MAKE_ID(0x40, 'i', 'p', 'a');

// Gives each test a registry file of its own in a temporary folder and an empty queue of dialog
// scripts, so neither saved settings nor unplayed scripts pass from one test to the next.
class ViewerConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The variable is set before the reload, so that the reload picks up this test's file.
        setenv("ZPX_REGISTRY_FILE", (m_Folder / "registry.ini").c_str(), 1);
        platform::RegistryReload();
        platform::ClearDialogScripts();
    }
    // Also runs after a failed ASSERT in the test body, so a test that stops halfway still leaves
    // no registry file or script behind for the next one.
    void TearDown() override
    {
        unsetenv("ZPX_REGISTRY_FILE");
        platform::RegistryReload();
        platform::ClearDialogScripts();
    }
    // Gives direct access to the field's storage: an assignment through the reference changes the
    // object without going through Set_Field_Value. T must be the field's real type, since the
    // cast from the untyped pointer checks nothing.
    template <class T> T& Value(ZPXC_DYNAMIC* object, ZPX_ID id)
    {
        return *static_cast<T*>(object->Get_Field_Value(id));
    }
    std::vector<std::string> Arguments(VIEWER_PS2_CONFIG* config)
    {
        // Room for the twelve arguments and the null pointer that ends them.
        char* arguments[13];
        char text[512];
        int count = config->Get_Arguments(arguments, 13, text, sizeof text);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The lines below therefore have to cope with a negative count.
        EXPECT_GE(count, 0);
        std::vector<std::string> out;
        // Copied into strings because the pointer array and the text buffer end with this call.
        for (int i = 0; i < count; ++i)
            out.push_back(arguments[i]);
        // The list must end in a null pointer at index count. After a failure, index 0 is looked
        // at instead, so that -1 is not used as an index.
        EXPECT_EQ(arguments[count < 0 ? 0 : count], nullptr);
        return out;
    }
    // Destroyed with the fixture, after TearDown, so the folder still exists while the registry is
    // switched away from it.
    test::TempFolder m_Folder;
};

TEST_F(ViewerConfigTest, ThePs2ViewerHasItsOwnDisplayDefaults)
{
    auto* pc = Create<VIEWER_CONFIG>(zpx_tools_id::VCFG);
    auto* ps2 = Create<VIEWER_PS2_CONFIG>(zpx_tools_id::VP2C);
    ASSERT_TRUE(pc != nullptr && ps2 != nullptr);
    EXPECT_TRUE(pc->Is_Kind_Of(zpx_id::VWAP));
    // Compared as a vector, so a failure shows all four values at once.
    EXPECT_EQ((std::vector<int>{Value<int32_t>(pc, Width), Value<int32_t>(pc, Height), Value<int32_t>(pc, Depth),
                                Value<int32_t>(pc, Z_Buffer)}),
              (std::vector<int>{640, 480, 32, 24}));
    EXPECT_EQ((std::vector<int>{Value<int32_t>(ps2, Width), Value<int32_t>(ps2, Height), Value<int32_t>(ps2, Depth),
                                Value<int32_t>(ps2, Z_Buffer)}),
              (std::vector<int>{640, 512, 16, 16}));
    EXPECT_FALSE(platform::RegistryKeyExists(ps2->Registry_Key()));
    EXPECT_EQ(ps2->Load_From_Registry(), 0); // no key yet: it is made, and everything keeps its default
    EXPECT_TRUE(platform::RegistryKeyExists(ps2->Registry_Key()));
    EXPECT_EQ(Value<int32_t>(ps2, Height), 512);
    pc->Release();
    ps2->Release();
}

TEST_F(ViewerConfigTest, RegistryValuesRoundTripExceptTheScenePathTheBatchFlagAndConfig)
{
    auto* saved = Create<VIEWER_PS2_CONFIG>(zpx_tools_id::VP2C);
    Value<int32_t>(saved, Width) = 800;
    Value<float>(saved, Speed) = 2.5f;
    Value<int32_t>(saved, Batch) = 1;
    Value<int32_t>(saved, kConfig) = 1;
    const char* address = "10.1.2.3";
    // A string field is set through the address of the char pointer, not through the pointer
    // itself.
    ASSERT_EQ(saved->Set_Field_Value(kIP, &address), 0);
    const char* scene = "/data/town.qs3";
    ASSERT_EQ(saved->Set_Field_Value(Scene_Path, &scene), 0);
    // Set so that the check of lasOpenName below can tell the object's name from that separate
    // value.
    ASSERT_EQ(saved->Set_Name("my viewer"), 0);
    ASSERT_EQ(saved->Save_To_Registry(), 0);

    const std::string key = saved->Registry_Key();
    EXPECT_EQ(key, "Software\\Qestral Systems\\Zephrane 3D\\ZPX_VIEWER_PS2_CONFIG");
    std::string text;
    // Goes from the class's own record up through its parents, so inherited fields are checked
    // too. A field added to any of these classes is expected in the registry unless it is excluded
    // below.
    for (const ZPX_CLASS_INFO* info = saved->Get_Class_Info(); info != nullptr; info = info->Parent)
        for (int i = 0; i < info->Field_Count; ++i)
        {
            const ZPX_FIELD_INFO& field = info->Fields[i];
            bool expected = field.Id != Scene_Path && field.Id != Batch && field.Id != kConfig;
            EXPECT_EQ(platform::RegistryGetString(key, field.Name, text), expected) << field.Name;
        }
    ASSERT_TRUE(platform::RegistryGetString(key, "lasOpenName", text));
    EXPECT_EQ(text, ""); // its own value, not the object's name
    ASSERT_TRUE(platform::RegistryGetString(key, "Speed", text));
    EXPECT_EQ(text, "2.5");

    // A fresh object, so values that differ from the defaults can only have come from the
    // registry. Batch and kConfig were 1 in the saved object and must read 0 here.
    auto* loaded = Create<VIEWER_PS2_CONFIG>(zpx_tools_id::VP2C);
    ASSERT_EQ(loaded->Load_From_Registry(), 0);
    EXPECT_EQ(Value<int32_t>(loaded, Width), 800);
    EXPECT_EQ(Value<float>(loaded, Speed), 2.5f);
    EXPECT_STREQ(Value<char*>(loaded, kIP), "10.1.2.3");
    EXPECT_EQ(Value<int32_t>(loaded, Batch), 0);
    EXPECT_EQ(Value<int32_t>(loaded, kConfig), 0);
    EXPECT_EQ(Value<char*>(loaded, Scene_Path), nullptr);
    // A value that is not a number leaves its field as it is.
    ASSERT_TRUE(platform::RegistrySetString(key, "Height", "tall"));
    ASSERT_EQ(loaded->Load_From_Registry(), 0);
    EXPECT_EQ(Value<int32_t>(loaded, Height), 512);
    saved->Release();
    loaded->Release();
}

TEST_F(ViewerConfigTest, ThePs2ArgumentLineNamesEachSettingAndReadsBackIntoAViewer)
{
    auto* config = Create<VIEWER_PS2_CONFIG>(zpx_tools_id::VP2C);
    std::vector<std::string> arguments = Arguments(config);
    ASSERT_EQ(arguments.size(), 12u);
    EXPECT_EQ(arguments[0], "-Collisions");
    EXPECT_EQ(arguments[2], "-Width=640");
    EXPECT_EQ(arguments[8], "-AntialiasX=1");
    // A flag that is on is written without a value. Switched off, it is written as "=0" instead of
    // being left out, so the positions of the other arguments do not shift.
    EXPECT_EQ(arguments[11], "-Culling");
    Value<int32_t>(config, kCulling) = 0;
    Value<float>(config, kAntialias_X) = 0.5f;
    Value<int32_t>(config, Height) = 448;
    arguments = Arguments(config);
    EXPECT_EQ(arguments[11], "-Culling=0");
    EXPECT_EQ(arguments[8], "-AntialiasX=0.5");

    // The target reads them back.
    auto* target = Create<VIEWER_PS2_CONFIG>(zpx_tools_id::VP2C);
    std::vector<char*> argv;
    // The pointers refer to the characters inside arguments, so that vector must not change while
    // argv is in use.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The returned pointer is the position of the closing null, which means that all twelve
    // arguments were taken.
    EXPECT_EQ(target->Init_From_Args(argv.data()), argv.data() + arguments.size());
    EXPECT_EQ(Value<int32_t>(target, Height), 448);
    EXPECT_EQ(Value<float>(target, kAntialias_X), 0.5f);
    EXPECT_EQ(Value<int32_t>(target, kCulling), 0);
    // Writing the settings out again must give the same line, which covers the arguments not
    // checked one by one above.
    EXPECT_EQ(Arguments(target), arguments);

    // Too little room is refused, never overrun.
    char* few[4];
    char text[512];
    EXPECT_EQ(config->Get_Arguments(few, 4, text, sizeof text), -1);
    char* enough[13];
    // There are enough pointers this time but too little text: "-Collisions" and "-Width=640"
    // alone need 12 + 11 = 23 bytes with their terminators.
    char small[20];
    EXPECT_EQ(config->Get_Arguments(enough, 13, small, sizeof small), -1);
    config->Release();
    target->Release();
}

TEST_F(ViewerConfigTest, TheOpenDialogRemembersTheFolderAndNameOfTheChosenScene)
{
    auto* config = Create<VIEWER_CONFIG>(zpx_tools_id::VCFG);
    m_Folder.WriteFile("data/town.qs3", "x");
    // Cancel is tried before any scene is chosen, to show that it returns null and does not touch
    // the remembered folder.
    platform::QueueDialogScript({DialogAction::Click(platform::kIdCancel)});
    EXPECT_EQ(config->Open_Scene_Dialog(nullptr), nullptr);
    EXPECT_STREQ(Value<char*>(config, ZPX_MAKE_ID(0x40, 'd', 'i', 'r')), "");
    std::string path = m_Folder / "data/town.qs3";
    platform::QueueDialogScript({DialogAction::SetText(1152, path), DialogAction::Click(platform::kIdOk)});
    const char* chosen = config->Open_Scene_Dialog(nullptr);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(std::string(chosen), path);
    // The path is split after its last slash: the folder keeps the slash, and "town.qs3" goes to
    // lasOpenName.
    EXPECT_EQ(std::string(Value<char*>(config, ZPX_MAKE_ID(0x40, 'd', 'i', 'r'))), m_Folder / "data/");
    // lasOpenName shares its identifier with the name: read it through the registry's text instead.
    ASSERT_EQ(config->Save_To_Registry(), 0);
    std::string name;
    ASSERT_TRUE(platform::RegistryGetString(config->Registry_Key(), "lasOpenName", name));
    EXPECT_EQ(name, "town.qs3");
    config->Release();
}

TEST_F(ViewerConfigTest, ThePageKeepsDepthsForFullScreenAndItsValuesAfterOkAndCancel)
{
    auto* config = Create<VIEWER_PS2_CONFIG>(zpx_tools_id::VP2C);
    Value<int32_t>(config, Full_Screen) = 1;
    // Plays one session of the dialog: changes values on both pages, closes with OK or Cancel and
    // returns Edit's result. Full_Screen must be 1 before each call, because the script expects
    // the depth control to be enabled at first and then disabled by clearing the check box.
    auto edit = [&](bool ok, bool config_mode)
    {
        Value<int32_t>(config, kConfig) = config_mode ? 1 : 0;
        std::string caption;
        platform::QueueDialogScript({
            DialogAction::Inspect(
                [&](platform::Dialog& host)
                {
                    caption = host.GetCaption();
                    // The pages exist only while the dialog is open, so they are fetched inside
                    // the callback; after Edit, Page() is null again.
                    platform::Dialog* page = config->Page()->Get_Dialog();
                    EXPECT_TRUE(page->IsItemEnabled(VIEWER_CONFIG_PAGE::kDepth));
                    EXPECT_FALSE(page->IsItemVisible(VIEWER_CONFIG_PAGE::kA3d));
                    EXPECT_FALSE(page->IsItemEnabled(VIEWER_CONFIG_PAGE::kLib));
                    EXPECT_TRUE(page->Perform(DialogAction::Check(VIEWER_CONFIG_PAGE::kFullscreen, false)));
                    EXPECT_FALSE(page->IsItemEnabled(VIEWER_CONFIG_PAGE::kDepth));
                    EXPECT_FALSE(page->IsItemEnabled(VIEWER_CONFIG_PAGE::kZ_Buffer));
                    EXPECT_TRUE(page->Perform(DialogAction::SetText(VIEWER_CONFIG_PAGE::kWidth, "320")));
                    platform::Dialog* ps2 = config->Ps2_Page()->Get_Dialog();
                    EXPECT_TRUE(ps2->Perform(DialogAction::SetText(VIEWER_PS2_CONFIG_PAGE::kIP, "10.0.0.9")));
                    EXPECT_TRUE(ps2->Perform(DialogAction::Click(VIEWER_PS2_CONFIG_PAGE::kFrame_Mode)));
                }),
            DialogAction::Click(ok ? platform::kIdOk : platform::kIdCancel),
        });
        // The script has to be queued before this call, which plays it and returns only once the
        // dialog has closed.
        int result = config->Edit(nullptr);
        EXPECT_EQ(caption, config_mode ? "ZI3_Didi_ps2.exe - Configuration" : "ZI3_Didi_ps2.exe");
        return result;
    };
    // Cancel: the host still takes the page's values; the result says they were not confirmed.
    EXPECT_EQ(edit(false, true), 1);
    EXPECT_EQ(Value<int32_t>(config, Width), 320);
    EXPECT_EQ(Value<int32_t>(config, Full_Screen), 0);
    EXPECT_STREQ(Value<char*>(config, kIP), "10.0.0.9");
    EXPECT_EQ(config->Page(), nullptr);
    // Back to full screen at 640 wide: the confirmed edit sets them again.
    Value<int32_t>(config, Full_Screen) = 1;
    Value<int32_t>(config, Width) = 640;
    EXPECT_EQ(edit(true, false), 0);
    EXPECT_EQ(Value<int32_t>(config, Width), 320);
    EXPECT_EQ(Value<int32_t>(config, Full_Screen), 0);
    EXPECT_STREQ(Value<char*>(config, kIP), "10.0.0.9");
    EXPECT_EQ(Value<int32_t>(config, ZPX_MAKE_ID(0x21, 'i', 'n', 't')), 1);
    // In the host, the PS2 page lies beside the narrowed general page, the host 90 pixels wider.
    platform::QueueDialogScript({DialogAction::Inspect(
        [&](platform::Dialog& host)
        {
            EXPECT_EQ(host.GetPlacement().width, platform::DialogUnitsToPixelsX(329) + 90);
            const std::vector<platform::Dialog*> pages = host.GetPages();
            // A failed ASSERT here leaves only the lambda, not the test; it keeps the indexing
            // below within the list.
            ASSERT_EQ(pages.size(), 2u);
            EXPECT_EQ(pages[0], config->Page()->Get_Dialog()); // behind the target's page
            EXPECT_EQ(pages[1], config->Ps2_Page()->Get_Dialog());
            EXPECT_EQ(pages[0]->GetPlacement().width, 280);
            EXPECT_EQ(pages[0]->GetPlacement().height, 300);
            // Equal to the first page's width, so the two pages meet without a gap or an overlap.
            EXPECT_EQ(pages[1]->GetPlacement().x, 280);
            EXPECT_EQ(pages[1]->GetPlacement().y, 0);
        })});
    EXPECT_EQ(config->Edit(nullptr), 0);
    // Reopened with full screen off, the depths start disabled.
    ASSERT_EQ(config->Create_Dialog(nullptr), 0);
    EXPECT_FALSE(config->Page()->Get_Dialog()->IsItemEnabled(VIEWER_CONFIG_PAGE::kDepth));
    EXPECT_EQ(config->Close_Dialog(false), 0);
    config->Release();
}
} // namespace

// The settings pages of the texture, sound, lighting and level-build processors driven as a user drives them: one
// job holding all eleven, its page shown by "zpxjob dialog job", each processor's page brought up by a click on
// the job's list and set with real mouse and key events sent through the X server of a virtual display
// (xdotool); OK confirms, and the configuration the program saved is read back. One virtual display, one run.
#include "common/XEventResults.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{
std::string Pages_Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines "name = value" of one processor of "zpxjob config show", found by its label: from its own line up to
// the next processor's, which is indented less than the fields.
std::string Pages_Fields_Of(const std::string& shown, const std::string& label)
{
    const size_t at = shown.find("\"" + label + "\"\n");
    if (at == std::string::npos)
        return {};
    size_t end = at;
    while ((end = shown.find('\n', end + 1)) != std::string::npos && shown.compare(end + 1, 9, "         ") == 0)
    {
    }
    return shown.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

TEST(ToolPagesXEventsTest, EveryTextureSoundLightingAndLevelPageTakesTheUsersEventsAndKeepsThem)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    test::TempFolder folder;
    std::filesystem::create_directories(folder / "textures");
    const std::string script = R"SCRIPT(
set -u
source "$COMMON/dialog_x_events.sh"
F=$PWD
J="Scene Processing Job"; B="Browse for Folder"
"$ZPXJOB" config add "$F/pages.cfg" Pages -p IMGC -p PSMT -p IMTX -p TEXE -p PIML -p MTLM -p TEXM -p SNDE -p KSTU \
    -p LTSC -p SBLP > /dev/null || echo "RESULT config failed"
# dx_do on the job's window whose last step selects a processor in the list: its page drawn (control $1 seen).
on_job() { local m shown=$1; shift; m=$(dx_mark); dx_do "$J" "$@"; dx_shown "$J" "$shown" "$m"; }
timeout 240 "$ZPXJOB" dialog job "$F/pages.cfg" > "$F/pages.out" 2>&1 &
pid=$!

on_job 1116 @1505:0
# Image converter: the limit's edit is disabled until "Limit :" is checked (77 typed there goes nowhere; a 1
# added at the end of its text once it is enabled). "PC" unchecked comes back when "Dreamcast" and "PS2" are both
# checked.
on_job 1125 1103 =77 1132 1133 1134 1116 1103 +End =1 @1505:1
# Ps2 mipmapping tune: its one box.
on_job 1123 1125 @1505:2
# Import textures: "Path" opens the folder browser, a folder typed there, Enter; the page's box gets it with a
# backslash.
dx_click "$J" 1123
dx_do "$B" 14146 "=$F/textures" +Return
dx_gone "$B"
on_job 1022 1136 @1505:3
# Export textures, progressive textures, merge textures, merge materials.
on_job 1079 1012 =exported/ 1026 1028 @1505:4
on_job 1049 1079 1097 =90 @1505:6
on_job 1047 1049 @1505:5
on_job 1096 1047 1049 @1505:7
# Sound export: ADPCM and downsample stay disabled until "DreamCast" is clicked.
on_job 1181 1097 1096 1098 @1505:8
# Kestrane: the octree size; "Browse..." of the radiosity file: the open dialog, where the file's full path is
# typed; the page's box gets it relative to the current folder.
dx_do "$J" 1187 1181 =250 1178
dx_do Open 1152 "=$F/level.rad" +Return
dx_gone Open
# Static builder light preprocessing: its path and its box.
on_job 1173 @1505:10
on_job 1166 1171 =lights.qs3 1173 @1505:9
# Light static: "Object Weld Configuration" opens the weld object's own settings over the page (Escape there).
dx_click "$J" 1166
dx_window "Object Weld" > /dev/null && echo "RESULT weld shown"
dx_key "Object Weld" Escape
dx_gone "Object Weld"
# 95 is past the auto smooth angle's 90: OK shows the box, Enter there; the page stays with the focus back on the
# angle, where 45 replaces it. "Auto Smooth" unchecked then disables the angle: 12 typed there goes nowhere.
dx_do "$J" 1149 1147 =3 1153 =95 1
dx_do Error +Return
dx_gone Error
dx_settle "$J"
echo "RESULT angle-focus $(dx_focus "$J")"
dx_do "$J" =45 1152 1153 =12 1
wait $pid; echo "RESULT pages $?"
"$ZPXJOB" config show "$F/pages.cfg" > "$F/shown.txt" 2>&1
)SCRIPT";
    const std::string output = x_event_test::RunInVirtualDisplay(
        folder.Path(), script, ZPX_TEST_COMMON_DIR, "ZPXJOB='" + platform::ExecutableFolder() + "/zpxjob'");
    const std::map<std::string, std::string> results = x_event_test::Results(output);
    auto result = [&](const char* name) { return x_event_test::Result(results, name); };
    const std::string shown = Pages_Read(folder / "shown.txt");
    const std::string said = output + "\n--- pages\n" + Pages_Read(folder / "pages.out") + "\n--- saved\n" + shown;

    // The refused angle: its box was drawn, the page stayed, the focus came back to the angle; OK then confirmed.
    EXPECT_NE(Pages_Read(folder / "pages.out").find("between 0 and 90"), std::string::npos) << said;
    EXPECT_EQ(result("angle-focus"), "1153") << said;
    EXPECT_EQ(result("weld"), "shown") << said;
    EXPECT_EQ(result("pages"), "0") << said;

    // What each page took, as the next run reads it.
    const std::string textures = folder / "textures";
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        // PC checked again by the rule; the limit's edit took nothing while disabled.
        {"Image Converter",
         {"enable PC output format = 1", "enable DC output format = 1", "enable PS2 output format = 1",
          "memory limit flag = 1", "memory limit = 40961"}},
        {"Ps2 mipmapping tune", {"tune unprocessed textures only = 1"}},
        // The folder browser's choice with its backslash.
        {"Import textures", {"path = \"" + textures + "\\\"", "includemip = 1"}},
        {"Export Textures",
         {"path = \"exported/\"", "Extract bitmap = 1", "Standard picture format = 0",
          "Save 1 TGA by mip in RGB(A) = 1"}},
        {"Progressive Textures", {"external = 1", "quality = 90"}},
        {"Merge Materials", {"create_null = 0", "rebuild_list = 0", "merge_unnamed = 1"}},
        {"Merge Textures", {"rebuild_list = 1"}},
        // ADPCM clicked while disabled stayed off.
        {"Sound Export",
         {"Convert to DreamCast = 1", "Convert to DreamCast ADPCM = 0", "Convert to DreamCast downsample = 1"}},
        // The open dialog's file relative to the current folder.
        {"Kestrane", {"radiosity configuration path = \"level.rad\"", "octree size = 250", "fast_light = 1"}},
        {"Light Static", {"sample = 2", "smooth shadow = 3", "auto smooth = 0", "auto smooth value = 45"}},
        {"Static Builder Light Preprocessing", {"path = \"lights.qs3\"", "debug_mode = 1"}},
    };
    for (const auto& [label, lines] : expected)
    {
        const std::string fields = Pages_Fields_Of(shown, label);
        ASSERT_FALSE(fields.empty()) << label << "\n" << said;
        for (const std::string& line : lines)
            EXPECT_NE(fields.find("         " + line + "\n"), std::string::npos) << label << ": " << line << "\n"
                                                                                 << said;
    }
}
} // namespace

// The log windows of zpxjob on a virtual display, driven with real X events (xdotool, and the close box's message as a
// window manager sends it): the log window of --log-window at its place on the screen, its closing line in colour,
// its menu with the items it cannot do greyed, Save As writing the text; and the progress window of --window asking
// for the user's attention at the end of a log of several lines (the urgency hint X shows).
#include "ToolsTestSupport.h"
#include "common/PngTestSupport.h"
#include "common/XEventResults.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace
{
TEST(LogWindowXEventsTest, TheLogWindowAndTheProgressWindowsEndAsAUserMeetsThem)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1 && "
                    "command -v xwininfo > /dev/null 2>&1 && command -v xprop > /dev/null 2>&1 && "
                    "command -v python3 > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run, xdotool, xwininfo, xprop or python3 is not installed";
    test::TempFolder folder;
    ZPX_SCENE* scene = tools_test::Make_Sample_Scene();
    ASSERT_EQ(tools_test::Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    scene->Release();
    const std::string script = R"SCRIPT(
set -u
source "$COMMON/dialog_x_events.sh"
F=$PWD

# The log window once the job has ended: its place on the 1280 x 1024 screen, its picture (taken by the window as it
# draws it), its File menu opened (Print... greyed), Save As chosen and a file named; then its close box.
L="Zephrane 3D Tools - Log"
printf 'wait 2\npicture %s\n' "$F/log.png" > "$F/input.txt"
ZPX_DIALOG_INPUT="$F/input.txt" timeout 240 "$ZPXJOB" -q --log-window --proc SCEP -l "$F/run.log" "$F/in.qs3" \
    > "$F/log.out" 2>&1 &
pid=$!
w=$(dx_window "$L")
echo "RESULT geometry $(xwininfo -id "$w" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h "+" x "+" y}')"
dx_until "no picture of the log window" test -s "$F/log.png"
dx_click "$L" title:0
echo "RESULT print $(dx_state "$L" command:57607)"
echo "RESULT save-as $(dx_state "$L" command:57604)"
dx_click "$L" command:57604
dx_type "Save As" "$F/saved.log"; dx_key "Save As" Return; dx_gone "Save As"
echo "RESULT open $(kill -0 $pid 2> /dev/null && echo yes)"
dx_close "$L"
wait $pid; echo "RESULT log-window $?"

# The progress window at the end of a log of several lines: "Close", and the window asks for attention until it is
# closed. It opens with the keyboard's focus; the user puts the focus elsewhere (on the screen's root), and the
# window's urgency hint comes on.
P="Zephrane 3D Tools - Processing"
timeout 240 "$ZPXJOB" --window -q --proc SCEP -l "$F/close.log" "$F/in.qs3" > "$F/flash.out" 2>&1 &
pid=$!
w=$(dx_window "$P")
dx_until "the progress window asked for no attention" grep -q "^flash	$P	1" "$ZPX_DIALOG_TRACE"
xdotool windowfocus "$(xwininfo -root | awk '/Window id:/ {print $4}')"
urgent() { xprop -id "$w" WM_HINTS | grep -q "urgency hint bit is set"; }
dx_until "the progress window's urgency hint is not set" urgent && echo "RESULT urgency set"
echo "RESULT close-text $(dx_text "$P" 2)"
dx_click "$P" 2
wait $pid; echo "RESULT flashed $?"
)SCRIPT";
    const std::string output = x_event_test::RunInVirtualDisplay(
        folder.Path(), script, ZPX_TEST_COMMON_DIR, "ZPXJOB='" + platform::ExecutableFolder() + "/zpxjob'");
    const std::map<std::string, std::string> results = x_event_test::Results(output);
    auto result = [&](const char* name) { return x_event_test::Result(results, name); };
    const std::string said =
        output + "\n--- log\n" + folder.ReadFile("log.out") + "\n--- flash\n" + folder.ReadFile("flash.out");

    // 3/4 of the screen wide, 1/4 high, centred at its bottom edge.
    EXPECT_EQ(result("geometry"), "960x256+160+768") << said;
    // The items the window cannot do are greyed; Save As can be chosen.
    EXPECT_EQ(result("print"), "0 0") << said;
    EXPECT_EQ(result("save-as"), "1 0") << said;
    // Save As wrote the log's text, lines ended by CR LF, as the log file has it; the window stayed until closed.
    EXPECT_EQ(result("open"), "yes") << said;
    EXPECT_EQ(result("log-window"), "0") << said;
    const std::string saved = folder.ReadFile("saved.log");
    EXPECT_NE(saved.find("zpxjob: done.\r\n"), std::string::npos) << said;
    EXPECT_EQ(saved, folder.ReadFile("run.log")) << said;

    // The picture: the first line in the automatic colour (dark grey to black), the closing line "zpxjob: done." in
    // green, under the menu bar (20 pixels) and one line (about 14 pixels) apart.
    const png_test::Picture picture = png_test::ReadPng(folder / "log.png");
    ASSERT_EQ(picture.width, 960) << said;
    ASSERT_EQ(picture.height, 256) << said;
    auto green = [](const uint8_t* p) { return p[1] > 80 && p[0] < 60 && p[2] < 60; };
    auto black = [](const uint8_t* p) { return p[0] < 60 && p[1] < 60 && p[2] < 60; };
    EXPECT_EQ(picture.Count(0, 20, 960, 36, green), 0);
    EXPECT_GT(picture.Count(0, 20, 960, 36, black), 100);
    EXPECT_GT(picture.Count(0, 36, 960, 52, green), 30);
    EXPECT_EQ(picture.Count(0, 36, 960, 52, black), 0);
    // Nothing below the two lines.
    EXPECT_EQ(picture.Count(4, 60, 950, 250, [](const uint8_t* p) { return p[0] < 200; }), 0);

    // The progress window at the end of its log: "Close", the urgency hint set while it waited, closed by Close.
    EXPECT_EQ(result("urgency"), "set") << said;
    EXPECT_EQ(result("close-text"), "Close") << said;
    EXPECT_EQ(result("flashed"), "0") << said;
}
} // namespace

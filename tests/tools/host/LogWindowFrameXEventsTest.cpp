// The log window of zpxjob (--log-window) under a window manager (openbox on a virtual display), driven with real X
// events, one at a time, each awaited in the program's trace: its outer frame, the manager's caption included, stands
// at the bottom of the screen, 3/4 of its width and 1/4 of its height; the user may resize it; Ctrl+S saves the log
// as "File > Save" does, and Alt+F opens the File menu.
#include "ToolsTestSupport.h"
#include "common/XEventResults.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace
{
TEST(LogWindowFrameXEventsTest, UnderAWindowManagerTheFrameIsOnTheScreenResizableAndCtrlSSaves)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1 && "
                    "command -v xwininfo > /dev/null 2>&1 && command -v xprop > /dev/null 2>&1 && "
                    "command -v openbox > /dev/null 2>&1 && command -v python3 > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run, xdotool, xwininfo, xprop, openbox or python3 is not installed";
    test::TempFolder folder;
    ZPX_SCENE* scene = tools_test::Make_Sample_Scene();
    ASSERT_EQ(tools_test::Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    scene->Release();
    const std::string script = R"SCRIPT(
set -u
source "$COMMON/dialog_x_events.sh"
F=$PWD
# The window manager, with its own configuration folder in the test's folder.
XDG_CONFIG_HOME="$F/config" HOME="$F" openbox --sm-disable > "$F/openbox.out" 2>&1 &
wm=$!
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id"; }
dx_until "openbox did not start" wm_up

L="Zephrane 3D Tools - Log"
timeout 240 "$ZPXJOB" -q --log-window --proc SCEP -l "$F/run.log" "$F/in.qs3" > "$F/log.out" 2>&1 &
pid=$!
w=$(dx_window "$L")
# The outer frame: the client's place and size, widened by the frame's extents (left, right, top, bottom).
outer_now() {
    local e
    e=$(xprop -id "$w" _NET_FRAME_EXTENTS 2> /dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    [ -n "$e" ] || e=0,0,0,0
    xwininfo -id "$w" | awk -v e="$e" 'BEGIN {split(e, f, ",")} /Absolute upper-left X/ {x=$4}
        /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2}
        END {print w + f[1] + f[2] "x" h + f[3] + f[4] "+" x - f[1] "+" y - f[3] " " f[3]}'
}
at_place() { outer_now | grep -q "^960x256+160+768 [1-9]"; }
dx_until "the log window's frame is not at the bottom of the screen ($(outer_now))" at_place
echo "RESULT outer $(outer_now)"

# The user resizes the window (as the manager's border dragged does): the text fills the new client area.
xdotool windowsize "$w" 700 200
resized() { awk -F'\t' -v c="$L" '$1=="box" && $2==c && $3==59648 && $6==700 {found=1} END {exit !found}' \
    "$ZPX_DIALOG_TRACE"; }
dx_until "the log window's text does not fill the resized window" resized && echo "RESULT resized yes"

# Ctrl+S: the "Save As" dialog of "File > Save"; a name typed and Enter save the log there.
dx_key "$L" ctrl+s
dx_window "Save As" > /dev/null
dx_type "Save As" "$F/ctrl-s.log"
dx_key "Save As" Return
dx_gone "Save As"

# Alt+F opens the File menu: its items are drawn; Escape closes it.
m=$(dx_mark)
dx_key "$L" alt+f
menu_open() { tail -n +"$((m + 1))" "$ZPX_DIALOG_TRACE" | awk -F'\t' -v c="$L" '$1=="box" && $2==c && $3=="command:57603" {found=1}
    END {exit !found}'; }
dx_until "Alt+F opened no menu" menu_open && echo "RESULT alt-f open"
dx_key "$L" Escape
dx_close "$L"
wait $pid; echo "RESULT log-window $?"
kill $wm 2> /dev/null; wait $wm 2> /dev/null
)SCRIPT";
    const std::string output = x_event_test::RunInVirtualDisplay(
        folder.Path(), script, ZPX_TEST_COMMON_DIR, "ZPXJOB='" + platform::ExecutableFolder() + "/zpxjob'");
    const std::map<std::string, std::string> results = x_event_test::Results(output);
    auto result = [&](const char* name) { return x_event_test::Result(results, name); };
    const std::string said = output + "\n--- log\n" + folder.ReadFile("log.out");

    // 3/4 of the 1280 x 1024 screen wide, 1/4 high, its outer frame (with the manager's caption above the client
    // area) centred on the bottom edge.
    EXPECT_EQ(result("outer").substr(0, 16), "960x256+160+768 ") << said;
    EXPECT_EQ(result("resized"), "yes") << said;
    // Ctrl+S saved the log's text, as the log file has it.
    const std::string saved = folder.ReadFile("ctrl-s.log");
    EXPECT_NE(saved.find("zpxjob: done.\r\n"), std::string::npos) << said;
    EXPECT_EQ(saved, folder.ReadFile("run.log")) << said;
    EXPECT_EQ(result("alt-f"), "open") << said;
    EXPECT_EQ(result("log-window"), "0") << said;
}
} // namespace

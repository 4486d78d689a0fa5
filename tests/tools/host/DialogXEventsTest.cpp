// The tool library's dialogs driven as a user drives them: real mouse and key events sent through the X server
// of a virtual display (xdotool), the program telling where it drew each control (ZPX_DIALOG_TRACE). Every case
// runs in one virtual display, one program after the other.
#include "ToolsTestSupport.h"
#include "common/PngTestSupport.h"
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
#include <sstream>
#include <string>

namespace
{
std::string XEvents_Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DialogXEventsTest, QuestionsDoubleClicksEnterAndTabAsAUserMeetsThem)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    test::TempFolder folder;
    ZPX_SCENE* scene = tools_test::Make_Sample_Scene();
    ASSERT_EQ(tools_test::Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    scene->Release();
    // A lit scene whose lighting runs long enough for the progress window's Cancel to stop it.
    const std::string make = platform::ExecutableFolder() + "/zpx_make_sample --generated --lit 100 2 16 48 '" +
                             (folder / "lit.qs3") + "' > /dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    // A text file of the user's, which no question answered No may change.
    const std::string kept = "the user's own text\r\nkept byte for byte\n";
    std::ofstream(folder / "keep.txt", std::ios::binary) << kept;
    const std::string script = R"SCRIPT(
set -u
source "$COMMON/dialog_x_events.sh"
F=$PWD

# The job page: three processors added (a double click on an item of the add dialog acts as OK); the first one
# selected and "v" double-clicked: it goes to the bottom. Then Tab walks the controls.
J="Scene Processing Job"; A="Add Scene Post-Processor"
timeout 240 "$ZPXJOB" dialog job "$F/job.cfg" > "$F/job.out" 2>&1 &
pid=$!
for n in 0 1 2; do dx_click "$J" 1509; dx_item "$A" 2001 $n 2; dx_gone "$A"; done
dx_item "$J" 1505 0
dx_click "$J" 1055 2
walk=""
for n in 1 2 3 4 5 6 7; do walk="$walk $(dx_key_focus "$J" Tab)"; done
echo "RESULT tab$walk"
dx_click "$J" 1
wait $pid; echo "RESULT job $?"
echo "RESULT order" $(grep -ao 'BSPB\|COLB\|TEXE' "$F/job.cfg")

# The export configurations: a second one added; Remove asks, No keeps both. File > Save Project > Other... on
# the user's file: the replace question, No keeps the file and the file dialog; a file inside that file (a folder
# that cannot be written) then: "Couldn't save" drawn (a window of the dialog's caption), Enter answers
# it. The Viewer page's Config... with a viewer that is not there: its box drawn and answered. Cancel.
C="$F/project.cfg"
timeout 240 "$ZPXJOB" dialog edit "$C" > "$F/edit.out" 2>&1 &
pid=$!
# The name's box of Add Export Configuration has the focus as it opens: the name typed without a click, Enter.
# The list read once the dialog has drawn a frame after the one added closed.
dx_click "$C" 1109; dx_type "Add Export Configuration" "Third"; dx_key "Add Export Configuration" Return
dx_gone "Add Export Configuration"; dx_settle "$C"
echo "RESULT typed-add $(dx_list "$C" 1138 | cut -d' ' -f2-)"
dx_click "$C" 1139
dx_click "$C" 7
dx_settle "$C"
echo "RESULT remove-list $(dx_list "$C" 1138 | cut -d' ' -f1)"
# A third configuration, selected; its drop-down opened: Up and Enter there pick the one above the selected one.
# Each key waits for what the one before did: the list drawn open, the keyboard moved off the item it was on, the
# list drawn closed.
dx_click "$C" 1109; dx_type "Add Export Configuration" "Fourth"; dx_key "Add Export Configuration" Return
dx_gone "Add Export Configuration"
dx_click "$C" 1138; keyed=$(dx_list_open "$C" 1138)
dx_key "$C" Up; dx_list_open "$C" 1138 "$keyed" > /dev/null
dx_key "$C" Return; dx_list_shut "$C" 1138
echo "RESULT list-up $(dx_list "$C" 1138)"
dx_click "$C" title:0; dx_click "$C" "submenu:Save Project"; dx_click "$C" command:57604
m=$(dx_mark); dx_type "Save As" "$F/keep.txt"; dx_key "Save As" Return
dx_opened "Save As" "$m" > /dev/null
dx_click "Save As" 7
dx_window "Save As" > /dev/null && echo "RESULT other-open yes"
# "Couldn't save" opens once the file dialog has closed: the Enter waits for it.
m=$(dx_mark); dx_key "Save As" End; dx_type "Save As" "/project.cfg"; dx_key "Save As" Return; dx_gone "Save As"
dx_opened "$C" "$m" > /dev/null
dx_key "$C" Return
echo "RESULT save-box $(awk -F'\t' -v c="$C" '$1=="window" && $2==c {w++} $1=="closed" && $2==c {d++} END {print w, d}' "$ZPX_DIALOG_TRACE")"
dx_click "$C" 1162; dx_click "$C" 2015; dx_type "$C" "no_such_viewer"; dx_click "$C" 2016
dx_window Viewer > /dev/null && echo "RESULT viewer-box yes"
dx_key Viewer Return; dx_gone Viewer
dx_click "$C" 1141
wait $pid; echo "RESULT edit $?"

# The log window's Save As on the user's file: Enter in the name's box saves once, the question comes, Escape
# answers No, the dialog stays; Escape then leaves it. The second Save As: a new name typed without a click into
# the name's box (it has the focus as the dialog opens), Enter writes the log there.
timeout 240 "$ZPXJOB" -q --proc SCEP --log-menu 'File/Save As...' --log-menu 'File/Save As...' -l "$F/run.log" \
    "$F/in.qs3" > "$F/log.out" 2>&1 &
pid=$!
# The question and the dialog share their caption: each key waits for the window it is meant for (the question's
# No drawn, a window of that caption closed).
closed() { awk -F'\t' -v c="$1" '$1=="closed" && $2==c {n++} END {print n + 0}' "$ZPX_DIALOG_TRACE"; }
closed_more() { [ "$(closed "$1")" -gt "$2" ]; }
closed_since() { dx_until "no window \"$1\" closed after the first $2" closed_more "$@"; }
dx_window "Save As" > /dev/null
m=$(dx_mark); dx_type "Save As" "$F/keep.txt"; dx_key "Save As" Return
dx_opened "Save As" "$m" > /dev/null; dx_shown "Save As" 7 "$m"
n=$(closed "Save As"); dx_key "Save As" Escape; closed_since "Save As" "$n"
dx_window "Save As" > /dev/null && echo "RESULT log-open yes"
n=$(closed "Save As"); dx_key "Save As" Escape; closed_since "Save As" "$n"
dx_type "Save As" "$F/saved.log"; dx_key "Save As" Return
wait $pid; echo "RESULT log $?"

# The progress window (--window): shown on the display while a lit scene's lighting runs; once its bar has
# moved, its Cancel ends the job as Ctrl-C does (exit 9, nothing saved); the log of several lines then keeps
# the window, its button "Close", until it is clicked. The job's work is held inside the lighting until the
# Cancel (ZPXJOB_HOLD_WORK, a test hook), so that it cannot end before it however fast the machine.
# The window draws a picture of itself a few frames after it opens, while the job is held (PNG, ZPX_DIALOG_INPUT).
P="Zephrane 3D Tools - Processing"
printf 'wait 3\npicture %s\n' "$F/progress.png" > "$F/progress.input"
ZPX_DIALOG_INPUT="$F/progress.input" ZPXJOB_TEST_HOOKS=1 ZPXJOB_HOLD_WORK=cancel timeout 240 "$ZPXJOB" --window -q \
    -j 1 --proc LTSC --set sample=1 -o "$F/lit-out.qs3" -l "$F/lit.log" "$F/lit.qs3" > "$F/lit.out" 2>&1 &
pid=$!
dx_window "$P" > /dev/null
echo "RESULT progress-shown $(xwininfo -root -tree | grep -c "\"$P\"")"
bar() { awk -F'\t' -v c="$P" '$1=="state" && $2==c && $3==1118 {t=$6} END {print t}' "$ZPX_DIALOG_TRACE"; }
bar_moved() { local b; b=$(bar); [ "${b%%/*}" != "" ] && [ "${b%%/*}" != 0 ]; }
dx_until "the bar of \"$P\" did not move" bar_moved
echo "RESULT progress-bar $(bar | awk -F/ '{print ($1 > 0) "/" $2}') $(dx_text "$P" 1120)"
echo "RESULT progress-boxes $(awk -F'\t' -v c="$P" '$1=="box" && $2==c && ($3==2 || $3==1118) {b[$3]=$4 " " $5 " " $6 " " $7}
    END {print b[2] " " b[1118]}' "$ZPX_DIALOG_TRACE")"
dx_until "no picture of \"$P\"" test -s "$F/progress.png"
# The button's text drawn after line $1 is "Close".
close_drawn() { [ "$(DX_FROM=$1 dx_text "$P" 2)" = Close ]; }
m=$(dx_mark); dx_click "$P" 2
dx_until "\"$P\" does not draw \"Close\" on its button" close_drawn "$m"
dx_click "$P" 2
wait $pid; echo "RESULT progress-cancel $?"
dx_gone "$P"

# A job whose log has several lines: at its end the window stays, its button "Close", until it is clicked.
DX_FROM=$(dx_mark)
timeout 240 "$ZPXJOB" --window -q --proc SCEP -l "$F/close.log" "$F/in.qs3" > "$F/close.out" 2>&1 &
pid=$!
dx_until "\"$P\" does not draw \"Close\" on its button" close_drawn "$DX_FROM"
echo "RESULT close-button $(dx_text "$P" 2) $(kill -0 $pid 2> /dev/null && echo waiting)"
dx_click "$P" 2
wait $pid; echo "RESULT close $?"
dx_gone "$P"
unset DX_FROM

# The PS2 viewer: a non-number in the width and a height typed; OK shows the box, OK there keeps the page open
# (titled "Error": the page has no caption) with the height kept and the focus on the width, its text selected;
# a number typed there and OK writes both.
V="ZI3_Didi_ps2.exe"
timeout 240 "$ZPXJOB" dialog viewer ps2 > "$F/viewer.out" 2>&1 &
pid=$!
dx_click "$V" 1028; dx_type "$V" "wide"
dx_click "$V" 1029; dx_type "$V" "481"
dx_click "$V" 1
dx_key Error Return
dx_gone Error
dx_settle "$V"
echo "RESULT number-focus $(dx_focus "$V")"
dx_type "$V" "321"
# The interlace radio group: Tab from the antialias enters it at its checked button (Field mode), Down checks Frame
# mode, Tab leaves the group for the culling box, Shift+Tab comes back to the button now checked.
dx_click "$V" 1104
walk=""
for key in Tab Down Tab shift+Tab; do walk="$walk $(dx_key_focus "$V" $key)"; done
echo "RESULT radio-walk ${walk# }"
dx_click "$V" 1
wait $pid; echo "RESULT viewer $?"

# The viewer again: a width typed, Shift+Tab back to Cancel, Enter there cancels (nothing is written).
timeout 240 "$ZPXJOB" dialog viewer ps2 > "$F/cancel.out" 2>&1 &
pid=$!
dx_click "$V" 1028; dx_type "$V" "999"
while [ "$(dx_focus "$V")" != 2 ] && [ "${n:=0}" -lt 20 ]; do n=$((n + 1)); dx_key_focus "$V" shift+Tab > /dev/null; done
dx_key "$V" Return
wait $pid; echo "RESULT cancel $?"

# The layer's own property sheet: Alt with the group box's letter enters the radio group at its checked button;
# Tab walks the page (the radio group one stop, at its checked button) then the sheet's OK and Cancel; the arrows
# move within the group (wrapping), checking the button reached; Tab to the sheet's OK and Enter there applies the
# page.
S="Sample Sheet"
timeout 240 "$SHEET" > "$F/sheet.out" 2>&1 &
pid=$!
dx_window "$S" > /dev/null
for key in alt+l Tab Tab Tab Tab Tab Down Down Up Tab Tab; do dx_key_focus "$S" $key > /dev/null; done
dx_key "$S" Return
wait $pid; echo "RESULT sheet-code $?"
echo "RESULT sheet-walk $(awk -F'\t' -v c="$S" '$1=="focus" && $2==c {printf "%s%s", s, $3; s=" "}' "$ZPX_DIALOG_TRACE")"
)SCRIPT";
    const std::string output =
        x_event_test::RunInVirtualDisplay(folder.Path(), script, ZPX_TEST_COMMON_DIR,
                                          "ZPXJOB='" + platform::ExecutableFolder() + "/zpxjob' SHEET='" +
                                              platform::ExecutableFolder() + "/zpx_dialog_sheet_sample'");
    const std::map<std::string, std::string> results = x_event_test::Results(output);
    auto result = [&](const char* name) { return x_event_test::Result(results, name); };
    const std::string said = output + "\n--- job\n" + XEvents_Read(folder / "job.out") + "\n--- edit\n" +
                             XEvents_Read(folder / "edit.out") + "\n--- log\n" + XEvents_Read(folder / "log.out") +
                             "\n--- viewer\n" + XEvents_Read(folder / "viewer.out");

    // The job: the processor double-clicked down is the last; Tab from "v" walks OK, Cancel, the list, Add...,
    // Remove, "^" and back to "v".
    EXPECT_EQ(result("job"), "0") << said;
    EXPECT_EQ(result("tab"), "1 2 1505 1509 1507 1054 1055") << said;
    // Added in the list's order (bounding spheres, collision, textures), the first moved to the bottom.
    EXPECT_EQ(result("order"), "COLB TEXE BSPB") << said;
    const std::string shown = XEvents_Read(folder / "job.cfg").empty() ? "" : "written";
    EXPECT_EQ(shown, "written");

    // The export configurations: Remove asked and No kept both; Other... asked before replacing and No kept the
    // user's file and its dialog; Cancel at the end.
    EXPECT_NE(XEvents_Read(folder / "edit.out").find("Remove this Export Configuration ?"), std::string::npos) << said;
    EXPECT_EQ(result("remove-list"), "2") << said;
    // The name typed into the box that had the focus as its dialog opened (no click first) named the one added.
    EXPECT_EQ(result("typed-add"), "Third") << said;
    // The opened drop-down's arrows started from its selected item ("Fourth", the last): Up reached "Third".
    EXPECT_EQ(result("list-up"), "3 Third") << said;
    EXPECT_NE(XEvents_Read(folder / "edit.out").find("keep.txt already exists.\nDo you want to replace it?"),
              std::string::npos)
        << said;
    EXPECT_EQ(result("other-open"), "yes") << said;
    // "Couldn't save" was a window of its own over the dialog (the third of its caption, after the dialog and the
    // Remove question), closed by Enter before the dialog; the viewer that could not start had its box drawn too.
    EXPECT_NE(XEvents_Read(folder / "edit.out").find("Couldn't save\n\"" + (folder / "keep.txt/project.cfg")),
              std::string::npos)
        << said;
    EXPECT_EQ(result("save-box"), "3 2") << said;
    EXPECT_NE(XEvents_Read(folder / "edit.out").find("The viewer program could not be started"), std::string::npos)
        << said;
    EXPECT_EQ(result("viewer-box"), "yes") << said;
    EXPECT_EQ(result("edit"), "8") << said;

    // The log window's first Save As: asked once, Escape answered No, nothing was saved there.
    const std::string log = XEvents_Read(folder / "log.out");
    EXPECT_NE(log.find("keep.txt already exists."), std::string::npos) << said;
    EXPECT_EQ(log.find("already exists.", log.find("already exists.") + 1), std::string::npos) << said;
    EXPECT_EQ(result("log-open"), "yes") << said;
    EXPECT_NE(log.find("no file was chosen"), std::string::npos) << said;
    EXPECT_EQ(result("log"), "0") << said;
    EXPECT_EQ(XEvents_Read(folder / "keep.txt"), kept);
    // The second Save As took the name typed without a click: the log's text written there.
    const std::string saved = XEvents_Read(folder / "saved.log");
    EXPECT_NE(saved.find("\r\n"), std::string::npos) << said;
    EXPECT_EQ(saved, XEvents_Read(folder / "run.log")) << said;

    // The progress window: on the display (seen in the window tree), its bar moved under the lighting's status;
    // Cancel stopped the job with nothing saved and no temporary file left.
    EXPECT_EQ(result("progress-shown"), "1") << said;
    EXPECT_EQ(result("progress-bar"), "1/256 Light Static") << said;
    // The window's picture, as it drew itself while the job ran: the dialog's face, the job's first log line at
    // the top, "Cancel" on its button and the bar's frame, where the trace places them.
    {
        const png_test::Picture picture = png_test::ReadPng(folder / "progress.png");
        int button[4] = {}, bar[4] = {};
        ASSERT_EQ(std::sscanf(result("progress-boxes").c_str(), "%d %d %d %d %d %d %d %d", &button[0], &button[1],
                              &button[2], &button[3], &bar[0], &bar[1], &bar[2], &bar[3]),
                  8)
            << said;
        ASSERT_GE(picture.width, bar[2]) << said;
        ASSERT_GE(picture.height, bar[3]) << said;
        auto ink = [](const uint8_t* p) { return p[0] < 90 && p[1] < 90 && p[2] < 90; };
        // Inside the button's frame, its text.
        EXPECT_GT(picture.Count(button[0] + 4, button[1] + 4, button[2] - 4, button[3] - 4, ink), 20) << said;
        // The first log line, over the window's width at its top.
        EXPECT_GT(picture.Count(0, 0, picture.width, 20, ink), 50) << said;
        // The bar's frame: its top edge differs from the dialog's face above it.
        int edge = 0;
        for (int x = bar[0] + 2; x < bar[2] - 2; ++x)
        {
            const uint8_t* face = picture.At(x, bar[1] - 3);
            const uint8_t* frame = picture.At(x, bar[1]);
            edge += std::abs(int(face[0]) - int(frame[0])) + std::abs(int(face[1]) - int(frame[1])) > 40 ? 1 : 0;
        }
        EXPECT_GT(edge, (bar[2] - bar[0]) / 2) << said;
    }
    EXPECT_EQ(result("progress-cancel"), "9") << said << XEvents_Read(folder / "lit.out");
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        EXPECT_NE(entry.path().filename().string().rfind("lit-out", 0), 0u) << entry.path();
    // The log of several lines kept the window, "Close" on its button, until it was clicked.
    EXPECT_EQ(result("close-button"), "Close waiting") << said;
    EXPECT_EQ(result("close"), "0") << said << XEvents_Read(folder / "close.out");

    // The viewer: the number's box was drawn, the page stayed with the focus on the width; both values written.
    EXPECT_NE(XEvents_Read(folder / "viewer.out").find("Please enter"), std::string::npos) << said;
    EXPECT_EQ(result("number-focus"), "1028") << said;
    EXPECT_EQ(result("viewer"), "0") << said;
    const std::string registry = XEvents_Read(folder / "registry.ini");
    EXPECT_NE(registry.find("=sz:321"), std::string::npos) << registry;
    EXPECT_NE(registry.find("=sz:481"), std::string::npos) << registry;
    // The radio group was one Tab stop, entered at its checked button; Down checked the next one, which was kept.
    EXPECT_EQ(result("radio-walk"), "1160 1161 1163 1161") << said;
    EXPECT_NE(registry.find("Interlace=sz:1"), std::string::npos) << registry;
    // Enter on the focused Cancel cancelled: the width typed there never reached the registry.
    EXPECT_EQ(result("cancel"), "8") << said;
    EXPECT_EQ(registry.find("999"), std::string::npos) << registry;

    // The sheet: the edit (first focus), Alt+L to the radio group at Medium; Tab to the check box, the sheet's OK and
    // Cancel, round to the edit, the group again at Medium; Down to High, Down wraps to Low, Up back to High; Tab,
    // Tab to OK; Enter applied the page with High checked.
    EXPECT_EQ(result("sheet-walk"), "1001 1003 1005 1 2 1001 1003 1004 1002 1004 1005 1") << said;
    EXPECT_EQ(result("sheet-code"), "0") << said;
    EXPECT_NE(XEvents_Read(folder / "sheet.out").find("sheet 1 radio 1004"), std::string::npos)
        << XEvents_Read(folder / "sheet.out");
}
} // namespace

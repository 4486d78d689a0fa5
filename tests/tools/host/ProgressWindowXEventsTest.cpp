// The progress window of zpxjob (--window) on a virtual display, driven with real X events, one at a time, each
// awaited in the program's trace: the bar drawn on the screen (read back from the X server) is filled as far as the
// job's traced position, at two positions and after Cancel; and however the user stops the job from the window (its
// close box, Cancel, Escape), the log keeps its header and its closing line, in its file and on the terminal. The
// job's work is held inside the lighting (ZPXJOB_HOLD_WORK) until the window cancels it, so that the bar stands still
// where the lighting's first work step begins: 16 of 256 for a scene of 100 meshes, 38 for one of 40; a whole job
// then leaves it where it ended. (Pictures kept by their address drew an earlier bar once a freed picture's address
// came back.)
#include "ToolsTestSupport.h"
#include "common/PngTestSupport.h"
#include "common/XEventResults.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace
{
// The lit scenes of 100 and 40 meshes in folder; false when one cannot be made.
bool Progress_Window_Scenes(const test::TempFolder& folder)
{
    for (const char* meshes : {"100", "40"})
    {
        const std::string make = platform::ExecutableFolder() + "/zpx_make_sample --generated --lit " + meshes +
                                 " 2 16 48 '" + (folder / ("lit" + std::string(meshes) + ".qs3")) + "' > /dev/null";
        if (std::system(make.c_str()) != 0)
            return false;
    }
    return true;
}

// What every script of this file shares: the window's caption, a job started with its work held, and the window's
// picture as the X server shows it (a PNG written by python3 through the X library).
const char* const kProgress_Window_Script_Head = R"SCRIPT(
set -u
source "$COMMON/dialog_x_events.sh"
F=$PWD
P="Zephrane 3D Tools - Processing"
# held NAME SCENE ARGUMENTS...: the job on that scene (the arguments, then the lighting), its output NAME.qs3, its
# errors in NAME.err, its terminal in NAME.out, in the background ($pid); returns once its work is held inside the
# lighting.
held() {
    local name=$1 scene=$2
    shift 2
    ZPXJOB_TEST_HOOKS=1 ZPXJOB_HOLD_WORK=cancel timeout 240 "$ZPXJOB" --window -q -j 1 "$@" --proc LTSC --set sample=1 -o "$F/$name.qs3" \
        "$F/$scene" > "$F/$name.out" 2> "$F/$name.err" &
    pid=$!
    dx_window "$P" > /dev/null
    dx_until "$name: the work was not held" grep -q "zpxjob: work held" "$F/$name.err"
}
bar() { awk -F'\t' -v c="$P" '$1=="state" && $2==c && $3==1118 {t=$6} END {print t}' "$ZPX_DIALOG_TRACE"; }
# The button's text drawn after line $1 is "Close".
close_drawn() { [ "$(DX_FROM=$1 dx_text "$P" 2)" = Close ]; }
shot() {
    python3 - "$1" "$2" <<'PYTHON'
import ctypes, struct, sys, zlib
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
class Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("pad", ctypes.c_char * 256)]
class Image(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]
x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Attributes)]
x.XGetImage.restype = ctypes.POINTER(Image)
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
display = x.XOpenDisplay(None)
window = int(sys.argv[1])
attributes = Attributes()
if not display or not x.XGetWindowAttributes(display, window, ctypes.byref(attributes)):
    sys.exit(1)
image = x.XGetImage(display, window, 0, 0, attributes.width, attributes.height, 0xFFFFFFFF, 2)  # ZPixmap
if not image or image.contents.bits_per_pixel != 32:
    sys.exit(1)
w, h, line = image.contents.width, image.contents.height, image.contents.bytes_per_line
data = ctypes.string_at(image.contents.data, line * h)
rows = b"".join(b"\0" + b"".join(bytes((data[y * line + 4 * i + 2], data[y * line + 4 * i + 1], data[y * line + 4 * i]))
                                 for i in range(w)) for y in range(h))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
with open(sys.argv[2], "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
              chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PYTHON
}
)SCRIPT";

std::string Progress_Window_Run(const test::TempFolder& folder, const std::string& script)
{
    return x_event_test::RunInVirtualDisplay(folder.Path(), std::string(kProgress_Window_Script_Head) + script,
                                             ZPX_TEST_COMMON_DIR,
                                             "ZPXJOB='" + platform::ExecutableFolder() + "/zpxjob'");
}

// The drawn bar's fill: the pixels of the middle row of the bar's box (x0 y0 x1 y1, window coordinates) in the bar's
// colour (navy), and the pixels the traced position ("POS/RANGE") fills, the bar's frame excluded.
struct DRAWN_BAR
{
    int Drawn = -1;
    int Traced = -1;
};

DRAWN_BAR Progress_Window_Bar(const std::string& picture_file, const std::string& box, const std::string& traced)
{
    DRAWN_BAR bar;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0, position = 0, range = 0;
    const png_test::Picture picture = png_test::ReadPng(picture_file);
    if (picture.Empty() || std::sscanf(box.c_str(), "%d %d %d %d", &x0, &y0, &x1, &y1) != 4 ||
        std::sscanf(traced.c_str(), "%d/%d", &position, &range) != 2 || range <= 0 || x1 > picture.width ||
        y1 > picture.height)
        return bar;
    auto navy = [](const uint8_t* p) { return p[2] > 90 && p[0] < 60 && p[1] < 60; };
    const int middle = (y0 + y1) / 2;
    bar.Drawn = picture.Count(x0, middle, x1, middle + 1, navy);
    bar.Traced = (x1 - x0 - 2) * position / range;
    return bar;
}

TEST(ProgressWindowXEventsTest, TheDrawnBarIsFilledAsFarAsTheJobHasGone)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1 && "
                    "command -v python3 > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run, xdotool or python3 is not installed";
    test::TempFolder folder;
    ASSERT_TRUE(Progress_Window_Scenes(folder));
    const std::string output = Progress_Window_Run(folder, R"SCRIPT(
# The scene of 100 meshes: the bar stands at 16 of 256 while the work is held; the window's picture then. Cancel:
# "Close" drawn, the bar back at 0; the picture again. Close.
held first lit100.qs3 --proc BSPB
w=$(dx_window "$P")
dx_settle "$P"
echo "RESULT first-bar $(bar)"
echo "RESULT box $(awk -F'\t' -v c="$P" '$1=="box" && $2==c && $3==1118 {b=$4 " " $5 " " $6 " " $7} END {print b}' \
    "$ZPX_DIALOG_TRACE")"
shot "$w" "$F/first.png"
m=$(dx_mark)
dx_click "$P" 2
dx_until "\"$P\" does not draw \"Close\" on its button" close_drawn "$m"
bar_empty() { [ "$(bar)" = 0/256 ]; }
dx_until "the bar of \"$P\" is not back at 0" bar_empty
dx_settle "$P"
echo "RESULT cancelled-bar $(bar)"
shot "$w" "$F/cancelled.png"
dx_click "$P" 2
wait $pid; echo "RESULT first $?"

# The scene of 40 meshes: the bar stands at 38 of 256; the picture; Cancel ends it.
held second lit40.qs3 --proc BSPB
w=$(dx_window "$P")
dx_settle "$P"
echo "RESULT second-bar $(bar)"
shot "$w" "$F/second.png"
m=$(dx_mark)
dx_click "$P" 2
dx_until "\"$P\" does not draw \"Close\" on its button" close_drawn "$m"
dx_click "$P" 2
wait $pid; echo "RESULT second $?"

# The scene of 100 meshes lit to its end, its work not held: the bar moves through tens of positions (each a new
# picture); the program is held once its log is written, the window still showing the bar where the job left it.
ZPXJOB_TEST_HOOKS=1 ZPXJOB_HOLD_EXIT=exit "$ZPXJOB" --window -q -j 1 --proc LTSC --set sample=1 -l "$F/whole.log" "$F/lit100.qs3" \
    > "$F/whole.out" 2> "$F/whole.err" &
pid=$!
w=$(dx_window "$P")
dx_until "the job did not end" grep -q "zpxjob: held after the log" "$F/whole.err"
dx_settle "$P"
echo "RESULT whole-bar $(bar)"
echo "RESULT whole-positions $(awk -F'\t' -v c="$P" '$1=="state" && $2==c && $3==1118 && $6!=t {n++; t=$6} END {print n}' \
    "$ZPX_DIALOG_TRACE")"
echo "RESULT time-box $(awk -F'\t' -v c="$P" '$1=="box" && $2==c && $3==1121 {b=$4 " " $5 " " $6 " " $7} END {print b}' \
    "$ZPX_DIALOG_TRACE")"
echo "RESULT time-text $(dx_text "$P" 1121)"
shot "$w" "$F/whole.png"
kill -TERM $pid
wait $pid
)SCRIPT");
    const std::map<std::string, std::string> results = x_event_test::Results(output);
    auto result = [&](const char* name) { return x_event_test::Result(results, name); };
    const std::string said =
        output + "\n--- first\n" + folder.ReadFile("first.err") + "\n--- second\n" + folder.ReadFile("second.err");

    EXPECT_EQ(result("first-bar"), "16/256") << said;
    EXPECT_EQ(result("cancelled-bar"), "0/256") << said;
    EXPECT_EQ(result("second-bar"), "38/256") << said;
    // The whole job: the window drew many positions, and the last one far along.
    EXPECT_GT(std::atoi(result("whole-positions").c_str()), 10) << said;
    EXPECT_GT(std::atoi(result("whole-bar").c_str()), 128) << said;
    // Each picture's bar is filled as far as its traced position, within a pixel (the picture stretched over its box).
    for (const auto& [picture, traced] : {std::pair<const char*, const char*>{"first.png", "first-bar"},
                                          {"cancelled.png", "cancelled-bar"},
                                          {"second.png", "second-bar"},
                                          {"whole.png", "whole-bar"}})
    {
        const DRAWN_BAR bar = Progress_Window_Bar(folder / picture, result("box"), result(traced));
        ASSERT_GE(bar.Traced, 0) << picture << "\n" << said;
        EXPECT_NEAR(bar.Drawn, bar.Traced, 1) << picture << " traced " << result(traced) << "\n" << said;
    }
    EXPECT_EQ(result("first"), "9") << said;
    EXPECT_EQ(result("second"), "9") << said;

    // The estimate of the whole job (shown once the job has run for more than a second): its two lines centred in
    // the control, not wrapped (the prefix is wider than the control in the dialog font: drawn smaller).
    const std::string time_text = result("time-text");
    int t0 = 0, t1 = 0, t2 = 0, t3 = 0;
    ASSERT_EQ(std::sscanf(result("time-box").c_str(), "%d %d %d %d", &t0, &t1, &t2, &t3), 4) << said;
    if (time_text.rfind("Estimated remaining time:\\n", 0) == 0)
    {
        const png_test::Picture picture = png_test::ReadPng(folder / "whole.png");
        ASSERT_GE(picture.width, t2) << said;
        auto ink = [](const uint8_t* p) { return p[0] < 90 && p[1] < 90 && p[2] < 90; };
        int left = t2, right = t0, top = picture.height, bottom = 0;
        for (int y = t1; y < picture.height && y < t1 + 40; ++y)
            for (int x = t0 - 8; x < t2 + 6; ++x) // the status lines end before it, the button starts after it
                if (x >= 0 && x < picture.width && ink(picture.At(x, y)))
                {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        // Inside the control, as much room left and right.
        EXPECT_GE(left, t0) << time_text << "\n" << said;
        EXPECT_LE(right, t2) << time_text << "\n" << said;
        EXPECT_NEAR(left - t0, t2 - 1 - right, 3) << time_text << "\n" << said;
        // Two lines of the dialog font, not three.
        EXPECT_LT(bottom - top, 30) << time_text << "\n" << said;
    }
}

TEST(ZpxJobWindowTest, HoweverTheProgressWindowStopsTheJobTheLogKeepsItsHeaderAndClosingLine)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1 && "
                    "command -v python3 > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run, xdotool or python3 is not installed";
    test::TempFolder folder;
    ASSERT_TRUE(Progress_Window_Scenes(folder));
    // An earlier log the close box's run replaces.
    folder.WriteFile("close-box.log", "an earlier log\n");
    const std::string output = Progress_Window_Run(folder, R"SCRIPT(
# stop NAME HOW [-l FILE]: the job held, then stopped from the window: its close box during the work (the window
# closes at once), or Cancel, or Escape (the window then stays, "Close" on its button, until Close is clicked).
stop() {
    local name=$1 how=$2 m
    shift 2
    held "$name" lit40.qs3 "$@"
    m=$(dx_mark)
    case $how in
    close) dx_close "$P" ;;
    cancel) dx_click "$P" 2 ;;
    escape) dx_key "$P" Escape ;;
    esac
    if [ "$how" != close ]; then
        dx_until "$name: \"$P\" does not draw \"Close\" on its button" close_drawn "$m"
        dx_click "$P" 2
    fi
    wait $pid; echo "RESULT $name $?"
    dx_gone "$P"
}
stop close-box close -l "$F/close-box.log"
stop close-box-terminal close
stop cancel cancel -l "$F/cancel.log"
stop escape escape -l "$F/escape.log"
)SCRIPT");
    const std::map<std::string, std::string> results = x_event_test::Results(output);
    struct STOP_CASE
    {
        const char* Name;
        const char* Log; // the file the log is written to; the terminal (standard output) when none
    };
    const STOP_CASE cases[] = {
        {"close-box", "close-box.log"},
        {"close-box-terminal", nullptr},
        {"cancel", "cancel.log"},
        {"escape", "escape.log"},
    };
    for (const STOP_CASE& stop : cases)
    {
        const std::string said =
            output + "\n--- " + stop.Name + "\n" + folder.ReadFile(std::string(stop.Name) + ".err");
        // Cancelled: exit code 9, nothing saved.
        EXPECT_EQ(x_event_test::Result(results, stop.Name), "9") << stop.Name << "\n" << said;
        EXPECT_FALSE(std::filesystem::exists(folder / (std::string(stop.Name) + ".qs3"))) << stop.Name;
        // The log: the header naming the scene and the processor, then the closing line (each line ended by CR LF in
        // the file, by a line feed on the terminal).
        const std::string log = folder.ReadFile(stop.Log != nullptr ? stop.Log : stop.Name + std::string(".out"));
        const std::string end = stop.Log != nullptr ? "\r\n" : "\n";
        const std::string header = "zpxjob: \"" + (folder / "lit40.qs3") + "\", 1 processor(s): Light Static" + end;
        EXPECT_EQ(log.rfind(header, 0), 0u) << stop.Name << "\n" << log << said;
        const std::string closing = "zpxjob: stopped with exit code 9." + end;
        EXPECT_TRUE(log.size() >= closing.size() &&
                    log.compare(log.size() - closing.size(), closing.size(), closing) == 0)
            << stop.Name << "\n"
            << log << said;
    }
}
} // namespace

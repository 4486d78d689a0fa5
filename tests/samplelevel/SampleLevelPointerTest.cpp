// The mouse pointer while the game's window is not the active one, as a player meets it: KestraneStatic in a window
// under a virtual X display, driven by real X events (xdotool), beside another window (xmessage). While the game's
// window is active its menus keep the pointer at the window's middle, where they measure its moves from; once the
// other window is active, the pointer moved there stays there on the main page, on the pause page and with the
// inventory open (it was pulled back to the game window's middle every frame).
//
// The script sends one event at a time and waits for its effect before the next: the game writes the dump of its
// state (-dump) every 20 frames; a step waits until two more dumps than there were when it began are written (at
// least 20 frames played since), or until a dump or the trace shows the page the step opened. A key is held down
// until such frames have passed, then let go (the game reads the keys' state once a frame).
#include "common/XEventResults.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace
{
const char* const kPointerScript = R"SCRIPT(
set -u
run=0
# Starts the game (-menu or -game) in the background, dumping its state every 20 frames into its run's folder.
start_game() {
    run=$((run + 1))
    dir="$RUN/run$run"
    local dumps=()
    mkdir -p "$dir"
    for ((f = 20; f <= 6000; f += 20)); do dumps+=(-dump $f "$dir/d$f.txt"); done
    SDL_AUDIODRIVER=dummy timeout 200 "$GAME" -data "$DATA" -noconfig "$1" -language English -nologos \
        -trace "$dir/trace.txt" -log "$dir/game.log" -frames 6000 "${dumps[@]}" > "$dir/game.out" 2>&1 &
    game=$!
}
# until_ok WHAT COMMAND...: runs COMMAND until it succeeds; after 60 s says what it waited for and fails.
until_ok() {
    local what=$1 start=$SECONDS
    shift
    while ! "$@"; do
        if [ $((SECONDS - start)) -ge 60 ]; then echo "waited for $what" >&2; return 1; fi
        sleep 0.05
    done
}
last_dump() { ls "$dir" | sed -n 's/^d\([0-9]*\)\.txt$/\1/p' | sort -n | tail -1; }
dump_exists() { [ -s "$dir/d$1.txt" ]; }
# Waits until the game has played 20 frames and more since this point.
frames_pass() { local n; n=$(last_dump); n=${n:-0}; until_ok "frame $((n + 40))" dump_exists $((n + 40)); }
traced() { grep -q "$1" "$dir/trace.txt" 2>/dev/null; }
dumped() { local n; n=$(last_dump); [ -n "$n" ] && grep -q "$1" "$dir/d$n.txt"; }
pointer() { eval "$(xdotool getmouselocation --shell)"; echo "$X $Y"; }
window() { xdotool search --sync --name "$1" | head -1; }
key() { xdotool keydown "$1"; frames_pass; xdotool keyup "$1"; }
# Activates a window, moves the pointer to (100, 100) and says where it is once frames have passed.
away() {
    xdotool windowfocus --sync "$other"
    frames_pass
    xdotool mousemove --sync 100 100
    frames_pass
    echo "RESULT $1 $(pointer)"
}

xmessage -title OtherWindow "another window" &
other_pid=$!
other=$(window OtherWindow)

start_game -menu
w=$(window Kestrane)
xdotool windowfocus --sync "$w"
frames_pass
xdotool mousemove --sync 100 100
frames_pass
echo "RESULT main-active $(pointer)"
away main-inactive
kill $game; wait $game

start_game -game
w=$(window Kestrane)
xdotool windowfocus --sync "$w"
until_ok "the level" traced "event level-start SampleLevel"
frames_pass
key Escape
until_ok "the pause page" traced "event menu-page 14"
away pause-inactive
xdotool windowfocus --sync "$w"
frames_pass
key Escape
until_ok "the level again" dumped "in-game-menu=0"
key Tab
until_ok "the inventory" dumped "greyed=1"
away inventory-inactive
kill $game; wait $game
kill $other_pid
)SCRIPT";
} // namespace

TEST(SampleLevelPointer, WhileAnotherWindowIsActiveTheMenusAndTheInventoryLeaveThePointerWhereItIs)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1 && "
                    "command -v xmessage > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run, xdotool or xmessage is not installed";
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const std::string folder = temp.Path();
    const std::string output =
        x_event_test::RunInVirtualDisplay(folder, kPointerScript, "",
                                          "GAME='" + game_run_test::GameProgram() + "' DATA='" +
                                              std::string(SAMPLE_LEVEL_DATA) + "' RUN='" + folder + "'");
    const std::map<std::string, std::string> results = x_event_test::Results(output);
    // The virtual screen is 1280 x 1024 and the game's window 640 x 480 in its middle: the active window's menus
    // hold the pointer at (640, 512).
    EXPECT_EQ(x_event_test::Result(results, "main-active"), "640 512") << output;
    for (const char* page : {"main-inactive", "pause-inactive", "inventory-inactive"})
        EXPECT_EQ(x_event_test::Result(results, page), "100 100") << page << "\n" << output;
}

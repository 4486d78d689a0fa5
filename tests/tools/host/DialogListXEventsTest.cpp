// A drop-down list of the dialog layer driven with real X events (xdotool, on a virtual display): opened with the
// mouse or from the keyboard (F4, Alt+Down), its arrows start from its selected item, whichever it is, also when one
// is pressed and let go within one frame; Enter picks the item reached. One program run a case, one event at a time,
// each step waiting for its effect in the trace.
#include "common/XEventResults.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace
{
TEST(DialogListXEventsTest, AnOpenedListsArrowsStartFromItsSelectedItem)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    test::TempFolder folder;
    const std::string script = R"SCRIPT(
set -u
source "$COMMON/dialog_x_events.sh"
F=$PWD
D="Sample List"
# A case: the list's selected item at its start (0 to 4: "One" to "Five"), how it is opened (a click, or a key), the
# arrow pressed in it (with "tap": pressed and let go in one frame of the program); Enter picks the item reached, Enter
# again is the dialog's OK.
opened() { awk -F'\t' -v c="$D" -v m="$1" 'NR > m && $1=="item" && $2==c && $3==1010 {found=1} END {exit !found}' \
    "$ZPX_DIALOG_TRACE"; }
# The window's last traced frame after line $1 draws no item of the list.
closed_list() { awk -F'\t' -v c="$D" -v m="$1" 'NR > m && $1=="item" && $2==c {items=1}
    NR > m && $1=="frame" && $2==c {seen=1; last=items; items=0} END {exit !(seen && !last)}' "$ZPX_DIALOG_TRACE"; }
row() {
    local start=$1 how=$2 arrow=$3 send=${4:-} pid m
    "$LIST" "$start" > "$F/list.out" 2>&1 &
    pid=$!
    dx_window "$D" > /dev/null
    m=$(dx_mark)
    if [ "$how" = click ]; then dx_click "$D" 1010; else dx_key "$D" "$how"; fi
    dx_until "the list of \"$D\" did not open ($how)" opened "$m"
    if [ "$send" = tap ]; then dx_key_in_one_frame "$D" "$arrow" $pid; else dx_key "$D" "$arrow"; fi
    m=$(dx_mark)
    dx_key "$D" Return
    dx_until "the list of \"$D\" did not close" closed_list "$m"
    dx_key "$D" Return
    wait $pid
    echo "RESULT $start-$how-$arrow${send:+-$send} $(cat "$F/list.out")"
}
for start in 0 2 4; do
    for arrow in Up Down; do row $start click $arrow; done
done
row 2 F4 Down
row 2 alt+Down Up
for arrow in Up Down; do row 2 click $arrow tap; done
row 4 click Down tap
)SCRIPT";
    const std::string output =
        x_event_test::RunInVirtualDisplay(folder.Path(), script, ZPX_TEST_COMMON_DIR,
                                          "LIST='" + platform::ExecutableFolder() + "/zpx_dialog_list_sample'");
    const std::map<std::string, std::string> results = x_event_test::Results(output);
    struct LIST_CASE
    {
        const char* Name;
        const char* Chosen;
    };
    // From the first, the middle and the last item, Up and Down reach the item above and below it (none past the ends).
    const LIST_CASE cases[] = {
        {"0-click-Up", "list 1 One"},
        {"0-click-Down", "list 1 Two"},
        {"2-click-Up", "list 1 Two"},
        {"2-click-Down", "list 1 Four"},
        {"4-click-Up", "list 1 Four"},
        {"4-click-Down", "list 1 Five"},
        {"2-F4-Down", "list 1 Four"},
        {"2-alt+Down-Up", "list 1 Two"},
        // An arrow pressed and let go before the program drew a frame between them (a loaded machine) is still seen.
        {"2-click-Up-tap", "list 1 Two"},
        {"2-click-Down-tap", "list 1 Four"},
        {"4-click-Down-tap", "list 1 Five"},
    };
    for (const LIST_CASE& list_case : cases)
        EXPECT_EQ(x_event_test::Result(results, list_case.Name), list_case.Chosen) << list_case.Name << "\n" << output;
}
} // namespace

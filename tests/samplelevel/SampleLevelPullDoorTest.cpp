// The hall door made a pull door that closes again once nobody stands by it, in one scripted run of
// KestraneStatic (headless, 33 ms a frame, the sound device's capture written): the hero pulls it open, walks
// away (it closes), comes back and pulls it open again. The door's sound is heard at each opening, and after
// each the player has his controls back.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::ReadText;

constexpr double kDoorPitch = 1300;

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

/// The hero's position in the last "pose Tivaud" line of the trace at or before the frame.
bool HeroAt(const std::string& trace, int frame, float& x, float& y)
{
    bool found = false;
    for (const game_run_test::TraceEvent& e : game_run_test::TraceEvents(trace))
        if (e.frame <= frame && e.text.rfind("pose Tivaud ", 0) == 0)
            found = std::sscanf(e.text.c_str(), "pose Tivaud %f %f", &x, &y) == 2;
    return found;
}

TEST(SampleLevelPullDoor, ThePullDoorSoundsAtEveryOpeningAndGivesTheControlsBack)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path(), data = folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    // The hall door: pulled, unlocked, closing again when nobody is near.
    ASSERT_TRUE(game_run_test::ReplaceInLevelFile(
        data,
        "[TRIGGER] T_HallDoor\n[TYPE] K_TRIGGER_POUSSER_CROCHETER_PORTE\n[OBJECT] HallDoor\n[STAYING_OPEN] oui\n"
        "[SEQUENCE] 3\n[COMBINAISON] LEFT_AND_CENTER\n[COMBINAISON] UP_AND_CENTER\n[COMBINAISON] RIGHT_AND_CENTER\n",
        "[TRIGGER] T_HallDoor\n[TYPE] K_TRIGGER_TIRER_PORTE\n[OBJECT] HallDoor\n[STAYING_OPEN] non\n"));
    // Every wave silent but the door's, a tone of its own.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(data))
        if (entry.is_regular_file() && Lower(entry.path().extension().string()) == ".wav")
        {
            const bool door = Lower(entry.path().filename().string()) == "door_open.wav";
            std::ofstream(entry.path(), std::ios::binary | std::ios::trunc)
                << game_run_test::ToneWave(door ? kDoorPitch : 0.0, door ? 0.3 : 0.0);
        }

    // To the door and Space (frame 110); away to the west (170-200); back (205-232) and Space (245); then west
    // again (300-320) with the controls given back.
    const std::string keys = "10 DOWN down\n10 RIGHT down\n62 DOWN up\n100 RIGHT up\n110 SPACE click\n"
                             "170 LEFT down\n200 LEFT up\n205 RIGHT down\n205 DOWN down\n215 DOWN up\n232 RIGHT up\n"
                             "245 SPACE click\n300 LEFT down\n320 LEFT up\n";
    const game_run_test::GameRun run = game_run_test::PlayScripted(
        data, folder, keys,
        {"-game", "-language", "English", "-step", "33", "-frames", "340", "-trace", (folder / "trace.txt").string(),
         "-soundcapture", (folder / "sound.wav").string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string trace = ReadText(folder / "trace.txt");
    const std::vector<game_run_test::TraceEvent> events = game_run_test::TraceEvents(trace);

    // Opened twice, and closed in between while the hero was away.
    const game_run_test::TraceEvent* first = game_run_test::FindTraceEvent(events, "door-open HallDoor");
    ASSERT_NE(first, nullptr) << trace;
    const game_run_test::TraceEvent* second =
        game_run_test::FindTraceEvent(events, "door-open HallDoor", first->frame + 1);
    ASSERT_NE(second, nullptr) << trace;
    EXPECT_GT(second->frame, 240);
    bool closedBetween = false;
    for (const game_run_test::TraceEvent& e : events)
        closedBetween = closedBetween || (e.frame > first->frame + 30 && e.frame < second->frame &&
                                          e.text.rfind("object HallDoor state=FERME", 0) == 0);
    EXPECT_TRUE(closedBetween) << trace;

    // The door's sound at each opening: twice, the second some 4 s after the first.
    const std::vector<double> capture = game_run_test::ReadSoundCapture(folder / "sound.wav");
    ASSERT_FALSE(capture.empty()) << run.output;
    const std::vector<double> heard = game_run_test::Onsets(capture, kDoorPitch);
    std::ostringstream seconds;
    for (double t : heard)
        seconds << t << " ";
    ASSERT_EQ(heard.size(), 2u) << seconds.str();
    EXPECT_NEAR(heard[1] - heard[0], double(second->frame - first->frame) * 0.033, 0.5) << seconds.str();

    // The controls came back after each opening: the hero walked away from the door both times.
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_TRUE(HeroAt(trace, 165, x0, y0));
    ASSERT_TRUE(HeroAt(trace, 210, x1, y1));
    EXPECT_LT(x1, x0 - 150.0f) << trace;
    ASSERT_TRUE(HeroAt(trace, 299, x0, y0));
    ASSERT_TRUE(HeroAt(trace, 340, x1, y1));
    EXPECT_LT(x1, x0 - 100.0f) << trace;
}
} // namespace

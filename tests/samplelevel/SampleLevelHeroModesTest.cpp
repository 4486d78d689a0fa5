// The hero's push-pull and combat modes as a player meets them, in one scripted run of KestraneStatic (headless,
// fixed frame time) on a copy of the built data that has what the sample lacks: one of the guard room's movable
// crates stands in the hall where the servant stood (the servant in its place), and the hero carries a dagger
// besides his lock pick. Every wave of the copy is silent but the scraping loop, a tone of its own. The hero runs
// up to the crate (the context help offers to push or pull it), grips it with Space held, pushes it, pulls it,
// then pushes it into the hall's wall, where the crate stops, the grip is lost and the mode closes although
// Space is still held; the scraping sounds while the crate moves only. Then he chooses the dagger, draws it, strikes
// a heavy blow, chains the light blow's combo with left Ctrl held, parries with left Shift held past the parry's
// own animation, strikes again once the shift is let go, and sheathes the dagger.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::ReadText;
using game_run_test::TraceHero;

constexpr int kModesWaveRate = 22050;
constexpr int kModesCaptureRate = 44100;
constexpr double kModesPi = 3.14159265358979;
constexpr double kScrapePitch = 1000.0;

/// A 16-bit mono wave: a tone of the pitch for the seconds given, or a short silence for pitch 0.
std::string ModesWave(double pitch, double seconds)
{
    const size_t count = pitch > 0 ? size_t(seconds * kModesWaveRate) : 64;
    std::vector<double> data;
    for (size_t i = 0; i < count; ++i)
        data.push_back(pitch > 0 ? 0.8 * std::sin(2 * kModesPi * pitch * double(i) / kModesWaveRate) : 0.0);
    return game_run_test::MonoWave16(data, kModesWaveRate);
}

/// The loudest amplitude of the pitch in the capture between two moments (seconds): blocks of 1024 frames, each
/// weighed by a Hann window.
double PitchAmplitude(const std::vector<double>& capture, double pitch, double from, double to)
{
    constexpr size_t kBlock = 1024;
    double loudest = 0;
    for (size_t start = size_t(from * kModesCaptureRate);
         start + kBlock <= capture.size() && start <= size_t(to * kModesCaptureRate); start += kBlock / 2)
    {
        double re = 0, im = 0;
        for (size_t i = 0; i < kBlock; ++i)
        {
            const double window = 0.5 - 0.5 * std::cos(2 * kModesPi * double(i) / double(kBlock - 1));
            const double angle = 2 * kModesPi * pitch * double(i) / kModesCaptureRate;
            re += capture[start + i] * window * std::cos(angle);
            im += capture[start + i] * window * std::sin(angle);
        }
        loudest = std::max(loudest, 4.0 * std::sqrt(re * re + im * im) / double(kBlock));
    }
    return loudest;
}

/// The copy of the data described above; an error text when a file is not as the sample makes it.
std::string MakeModesData(const fs::path& data)
{
    if (std::string copied = game_run_test::CopyData(SAMPLE_LEVEL_DATA, data); !copied.empty())
        return copied;
    if (!game_run_test::ReplaceInLevelFile(data, "[DUMMY] Pos_Crate1\n[TYPE] OBJECT_POSITION_INIT\n[OBJECT] Crate1\n",
                                           "[DUMMY] Start_Servant\n[TYPE] OBJECT_POSITION_INIT\n[OBJECT] Crate1\n"))
        return "the first crate's place";
    if (!game_run_test::ReplaceInLevelFile(data, "[DUMMY] Start_Servant\n[TYPE] PERSO_POSITION_INIT\n[PERSO] Servant\n",
                                           "[DUMMY] Pos_Crate1\n[TYPE] PERSO_POSITION_INIT\n[PERSO] Servant\n"))
        return "the servant's place";
    if (std::string given = game_run_test::GiveHeroWeapon(data, "Dagger", "dagger.obj", 37); !given.empty())
        return given;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(data))
    {
        std::string extension = entry.path().extension().string();
        for (char& c : extension)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (entry.is_regular_file() && extension == ".wav")
        {
            const bool scrape = entry.path().filename() == "Scr_GenLp.wav";
            std::ofstream(entry.path(), std::ios::binary | std::ios::trunc)
                << ModesWave(scrape ? kScrapePitch : 0.0, 1.0);
        }
    }
    return {};
}

/// The crate's drawn y in the trace's object line of a frame (NaN when none).
float CrateY(const std::string& trace, int frame)
{
    std::smatch drawn;
    if (!std::regex_search(
            trace, drawn,
            std::regex("trace " + std::to_string(frame) + R"( event object Crate1 \S+ \S+ drawn=\S+ (\S+))")))
        return std::nanf("");
    return std::stof(drawn[1]);
}

/// The hero's state in the trace's hero line of a frame ("" when none).
std::string StateAt(const std::vector<TraceHero>& hero, int frame)
{
    for (const TraceHero& line : hero)
        if (line.frame == frame)
            return line.state.substr(6); // after "state="
    return {};
}

bool SeenBetween(const std::vector<TraceHero>& hero, const std::string& state, int from, int to)
{
    for (const TraceHero& line : hero)
        if (line.frame >= from && line.frame <= to && line.state == "state=" + state)
            return true;
    return false;
}
} // namespace

TEST(SampleLevelHeroModes, TheHeroPushesAndPullsACrateThenFightsWithADagger)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path(), data = folder / "data";
    ASSERT_EQ(MakeModesData(data), "");
    // Keys (no intro movie): to the crate (right, then up as well); Space held from 62 to 175; up and right
    // push (70-90), down and left pull (95-110), up and right push again into the wall (115-165). Then End twice
    // (the item bar, the dagger), Home (draw), left Alt (heavy blow), left Ctrl held (the light blow's combo),
    // left Shift held (parry), left Alt again, Home (sheathe).
    const std::string keys = "5 RIGHT down\n16 UP down\n60 UP up\n60 RIGHT up\n62 SPACE down\n70 UP down\n"
                             "70 RIGHT down\n90 UP up\n90 RIGHT up\n95 DOWN down\n95 LEFT down\n110 DOWN up\n"
                             "110 LEFT up\n115 UP down\n115 RIGHT down\n165 UP up\n165 RIGHT up\n175 SPACE up\n"
                             "185 207 click\n192 207 click\n200 199 click\n260 56 click\n300 29 down\n340 29 up\n"
                             "370 42 down\n410 42 up\n430 56 click\n470 199 click\n";
    const game_run_test::GameRun run = game_run_test::PlayScripted(
        data, folder, keys,
        {"-game", "-language", "English", "-step", "33", "-frames", "560", "-trace", (folder / "trace.txt").string(),
         "-soundcapture", (folder / "sound.wav").string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string trace = ReadText(folder / "trace.txt");
    const std::vector<double> capture = game_run_test::ReadSoundCapture(folder / "sound.wav");
    fs::remove_all(data);
    const std::vector<TraceHero> hero = game_run_test::TraceHeroLines(trace);

    // Push and pull: the context help before the grip; the crate goes the hero's way on each move.
    const std::vector<game_run_test::TraceEvent> events = game_run_test::TraceEvents(trace);
    const game_run_test::TraceEvent* help = game_run_test::FindTraceEvent(events, "help 9");
    ASSERT_NE(help, nullptr) << trace;
    EXPECT_LT(help->frame, 62);
    EXPECT_NE(help->text.find("push or pull"), std::string::npos) << help->text;
    const float start = CrateY(trace, 60), pushed = CrateY(trace, 90), pulled = CrateY(trace, 105);
    EXPECT_NEAR(start, 680.0f, 0.5f) << trace;
    EXPECT_GT(pushed, start + 30.0f) << trace;
    EXPECT_LT(pulled, pushed - 10.0f) << trace;
    EXPECT_EQ(StateAt(hero, 90), "STA_PUSH") << trace;
    EXPECT_EQ(StateAt(hero, 105), "STA_PULL") << trace;
    // Into the wall (y 800; the crate's collision radius is 30): the crate stops and, Space still held, the
    // grip is lost and the mode closes; the hero runs on the keys still down.
    EXPECT_NEAR(CrateY(trace, 150), 770.0f, 1.0f) << trace;
    EXPECT_NEAR(CrateY(trace, 165), 770.0f, 1.0f) << trace;
    EXPECT_EQ(StateAt(hero, 150), "STA_RUN") << trace;
    // The scraping: heard while the crate moves, never before the grip nor once the mode has closed.
    ASSERT_FALSE(capture.empty());
    const double frame = 0.033;
    EXPECT_GT(PitchAmplitude(capture, kScrapePitch, 75 * frame, 88 * frame), 1500.0);
    EXPECT_LT(PitchAmplitude(capture, kScrapePitch, 10 * frame, 55 * frame), 300.0);
    EXPECT_LT(PitchAmplitude(capture, kScrapePitch, 155 * frame, 250 * frame), 300.0);

    // The fight: drawn, a heavy blow, the combo's second blow, the parry, a blow after it, the sheathe.
    EXPECT_TRUE(SeenBetween(hero, "STA_DRAW_DAGGER", 200, 255)) << trace;
    EXPECT_TRUE(SeenBetween(hero, "STA_DAGUE_STRONG_FIGHT", 260, 295)) << trace;
    EXPECT_TRUE(SeenBetween(hero, "STA_DAGGER_TWO_START_FIGHT", 300, 360)) << trace;
    EXPECT_TRUE(SeenBetween(hero, "STA_GO_IN_PARRY", 370, 390)) << trace;
    // The parry's animation leads the hero back to his stance while Shift is still held; let go, the parry is
    // over and the next blow strikes.
    EXPECT_EQ(StateAt(hero, 405), "STA_WAIT_FIGHT") << trace;
    EXPECT_TRUE(SeenBetween(hero, "STA_DAGUE_STRONG_FIGHT", 431, 465)) << trace;
    EXPECT_TRUE(SeenBetween(hero, "STA_SHEATHE_DAGGER", 471, 500)) << trace;
    EXPECT_EQ(hero.back().state, "state=STA_WAIT") << trace;
}

// The game program reaches the characters' and the interface's own code while it plays the sample level:
// scripted runs of KestraneStatic (headless, fixed frame time) whose trace shows each link at work. Talking to
// the servant raises his talk event and his chapter script answers with the level's dialogue and gives the
// hero the crossbow, seen before the eye in the aiming view where it moves through the shot and the reload, whose
// bolts bleed on a hit and spark on a miss and kill the character they hit where he stands, and the habit, which puts
// the hero in the disguise body; the level's highlighted objects blink in the subjective view, after which the hero is
// drawn and traced again; a restored snapshot puts the hero's lantern out; the vault's arrow trap hurts the hero in its
// zone and the HUD's life bar follows; with the "blood" option off in the registry the guard room's fight leaves no
// blood; the disguised hero picks up the pile of stones, and neither pauses nor takes a quick snapshot; a thrown stone
// and a dropped caltrop leave the hero's hand late enough in his throw; the guard turns toward where each thrown stone
// fell; a quick restore rebuilds the characters' ways through their own lookup; the door, the chest and the trapdoor
// show the help line of what the hero can do at each.
#include "common/PngTestSupport.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <algorithm>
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
using game_run_test::CountTraceEvents;
using game_run_test::FindTraceEvent;
using game_run_test::ReadText;
using game_run_test::TraceEvent;

/// The number after "key=" in an event text; def when absent.
float LinksValue(const std::string& text, const std::string& key, float def = -1e9f)
{
    const size_t at = text.find(key + "=");
    return at == std::string::npos ? def : std::stof(text.substr(at + key.size() + 1));
}

class SampleLevelLinks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Temp.Path().empty());
        m_Folder = m_Temp.Path();
    }

    /// Plays the level headless with the scripted keys for frames frames (every frame 33 ms, no movie); the
    /// registry is the test's own file. The trace's events, with the program's output on failure.
    std::vector<TraceEvent> Play(const std::string& keys, int frames, const std::vector<std::string>& extra = {},
                                 const fs::path& data = SAMPLE_LEVEL_DATA)
    {
        std::ofstream(m_Folder / "keys.input") << keys;
        game_run_test::GameCommand command;
        command.folder = m_Folder;
        command.arguments = game_run_test::HeadlessPlayArguments(data, m_Folder, frames);
        command.arguments.insert(command.arguments.end(), {"-nologos", "-input", (m_Folder / "keys.input").string()});
        command.arguments.insert(command.arguments.end(), extra.begin(), extra.end());
        const game_run_test::GameRun run = game_run_test::RunGame(command);
        m_Trace = ReadText(m_Folder / "trace.txt");
        EXPECT_EQ(run.exitCode, 0) << run.output << ReadText(m_Folder / "game.log");
        return game_run_test::TraceEvents(m_Trace);
    }

    /// The walk-through's keys before frame last of a run without the intro movie.
    static std::string WalkThroughUntil(int last)
    {
        return game_run_test::ScriptedKeysWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, last);
    }

    /// The frame of one of the walk-through's pictures in a run without the intro movie (the test fails when the
    /// input file names no such picture).
    static int WalkThroughShot(const char* name)
    {
        const int frame = game_run_test::ScriptedShotFrameWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, name);
        EXPECT_GT(frame, 0) << "walk.input names no picture " << name;
        return frame;
    }

    /// The keys that lead the hero, the guard just down and his fists lowered, from the guard room's gate
    /// through the gate and into the arrow trap's zone by the vault's wall, from frame start on: right leads him
    /// through the gate, down then toward the vault's camera, whose corner the zone lies near.
    static std::string IntoTheArrowTrap(int start)
    {
        std::ostringstream keys;
        keys << start << " RIGHT down\n"
             << start + 10 << " DOWN down\n"
             << start + 25 << " RIGHT up\n"
             << start + 50 << " DOWN up\n";
        return keys.str();
    }

    test::TempFolder m_Temp;
    fs::path m_Folder;
    std::string m_Trace;
};

TEST_F(SampleLevelLinks, TalkingToTheServantRaisesHisTalkEventAndHisScriptShowsTheDialogue)
{
    // From the start, across the hall to the servant by the far wall; the action key talks to him.
    const std::vector<TraceEvent> events =
        Play("10 RIGHT down\n22 UP down\n40 UP up\n40 RIGHT up\n50 SPACE click\n", 90);
    const TraceEvent* talk = FindTraceEvent(events, "talk Servant");
    ASSERT_NE(talk, nullptr) << m_Trace;
    EXPECT_GE(talk->frame, 50);
    // His chapter script's talk reaction runs: the dialogue, then the script armed again for the next talk.
    const TraceEvent* dialog = FindTraceEvent(events, "script DIALOG Servant", talk->frame);
    ASSERT_NE(dialog, nullptr) << m_Trace;
    EXPECT_LE(dialog->frame, talk->frame + 2);
    EXPECT_NE(FindTraceEvent(events, "script EVENTSTATE Servant", dialog->frame), nullptr) << m_Trace;
    // Nothing before the key: the servant only waited.
    EXPECT_EQ(FindTraceEvent(events, "script DIALOG Servant"), dialog);
}

/// A "pose" event of the trace: the character's name and place.
struct LinksPose
{
    int frame = 0;
    float x = 0, y = 0;
    float yaw = 0; // degrees; the facing of a yaw a is (sin a, -cos a)
};

std::vector<LinksPose> LinksPoses(const std::vector<TraceEvent>& events, const std::string& name)
{
    std::vector<LinksPose> poses;
    const std::string prefix = "pose " + name + " ";
    for (const TraceEvent& event : events)
        if (event.text.compare(0, prefix.size(), prefix) == 0)
        {
            LinksPose pose{event.frame};
            pose.yaw = LinksValue(event.text, "yaw");
            if (std::sscanf(event.text.c_str() + prefix.size(), "%f %f", &pose.x, &pose.y) == 2)
                poses.push_back(pose);
        }
    return poses;
}

/// Pictures of every frame from first to last, NAME-FRAME.png in the folder: the switches of a run.
std::vector<std::string> LinksFrameShots(const fs::path& folder, const std::string& name, int first, int last)
{
    std::vector<std::string> switches;
    for (int frame = first; frame <= last; ++frame)
        switches.insert(switches.end(), {"-screenshot", std::to_string(frame),
                                         (folder / (name + "-" + std::to_string(frame) + ".png")).string()});
    return switches;
}

/// How far two pictures of one frame are apart: the largest sum of a pixel's three channel differences, how many
/// pixels differ by more than 24 in that sum, and the mean sum over those pixels.
struct LinksDifference
{
    int peak = 0;
    int pixels = 0;
    double mean = 0.0;
};

LinksDifference LinksDiffer(const png_test::Picture& a, const png_test::Picture& b)
{
    LinksDifference difference;
    if (a.width != b.width || a.height != b.height)
        return {-1, -1};
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
        {
            const uint8_t *p = a.At(x, y), *q = b.At(x, y);
            const int d = std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
            difference.peak = std::max(difference.peak, d);
            if (d > 24)
            {
                ++difference.pixels;
                difference.mean += d;
            }
        }
    if (difference.pixels > 0)
        difference.mean /= difference.pixels;
    return difference;
}

/// The box of the pixels two pictures of one frame differ in (by more than 24 in the sum of the channels), and
/// how many of the pixels near the box's corners (in a square an eighth of the box's side) differ, for the
/// corners inside the picture (a corner on the picture's edge is where the patch is cut by it).
struct LinksPatch
{
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1; // inclusive; empty when x1 < x0
    int changed = 0;
    int corners = 0; // corners inside the picture
    int cornerChanged = 0;
};

LinksPatch LinksChangedPatch(const png_test::Picture& a, const png_test::Picture& b)
{
    LinksPatch patch;
    const auto differs = [&](int x, int y)
    {
        const uint8_t *p = a.At(x, y), *q = b.At(x, y);
        return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24;
    };
    patch.x0 = a.width, patch.y0 = a.height;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (differs(x, y))
            {
                ++patch.changed;
                patch.x0 = std::min(patch.x0, x), patch.x1 = std::max(patch.x1, x);
                patch.y0 = std::min(patch.y0, y), patch.y1 = std::max(patch.y1, y);
            }
    if (patch.x1 < patch.x0)
        return patch;
    const int cx = std::max(1, (patch.x1 - patch.x0 + 1) / 8), cy = std::max(1, (patch.y1 - patch.y0 + 1) / 8);
    for (const bool left : {true, false})
        for (const bool top : {true, false})
        {
            if ((left ? patch.x0 == 0 : patch.x1 == a.width - 1) || (top ? patch.y0 == 0 : patch.y1 == a.height - 1))
                continue;
            ++patch.corners;
            const int x = left ? patch.x0 : patch.x1 - cx + 1, y = top ? patch.y0 : patch.y1 - cy + 1;
            for (int j = 0; j < cy; ++j)
                for (int i = 0; i < cx; ++i)
                    patch.cornerChanged += differs(x + i, y + j) ? 1 : 0;
        }
    return patch;
}

TEST_F(SampleLevelLinks, TheServantsCrossbowShootsBoltsThatBleedOnAHitAndSparkOnAMiss)
{
    // The servant's first talk gives the hero the crossbow (five bolts); drawn (Home), it aims from the hero's
    // eyes: the first bolt at the servant before him, the second once the view has turned left to a wall.
    // Pictures of the frames around the first hit, to be set beside those of a run without blood.
    constexpr int kFirstShot = 96, kLastShot = 124;
    const std::string keys = "10 RIGHT down\n22 UP down\n40 UP up\n40 RIGHT up\n50 SPACE click\n"
                             "70 199 click\n90 SPACE click\n100 LEFT down\n160 LEFT up\n"
                             "170 SPACE click\n";
    const std::vector<TraceEvent> events = Play(keys, 200, LinksFrameShots(m_Folder, "blood", kFirstShot, kLastShot));
    ASSERT_NE(FindTraceEvent(events, "script ADDREMOBJINVENT Servant"), nullptr) << m_Trace;
    const TraceEvent* first = FindTraceEvent(events, "bolt-shot");
    ASSERT_NE(first, nullptr) << m_Trace;
    EXPECT_EQ(LinksValue(first->text, "left"), 4.0f);
    EXPECT_NE(first->text.find("crossbow=arbalete"), std::string::npos) << "the aiming view's crossbow drives it";
    const TraceEvent* hit = FindTraceEvent(events, "bolt-hit Servant", first->frame);
    ASSERT_NE(hit, nullptr) << m_Trace;
    EXPECT_EQ(LinksValue(hit->text, "blood"), 2.0f) << "two blood bursts on the one hit";
    // The crossbow's shot animation plays: the impact shows from its tenth frame (25 a second), not at once.
    EXPECT_GE(hit->frame - first->frame, 12) << "the crossbow's shot did not play";
    const TraceEvent* down = FindTraceEvent(events, "down Servant", first->frame);
    ASSERT_NE(down, nullptr) << "a bolt kills\n" << m_Trace;
    // Dead from the shot, he takes no hit reaction at the bolt's impact (a dead man standing up again), and no
    // push carries him: he lies where he fell, inside the hall (its far wall at y 800), on its floor (z 0, his
    // start's 30 lowered by the death's 30), until the dead's sinking takes him down to z -200 in his place.
    const std::vector<LinksPose> poses = LinksPoses(events, "Servant");
    const LinksPose* fell = nullptr;
    for (const LinksPose& pose : poses)
        if (pose.frame >= down->frame)
        {
            fell = fell != nullptr ? fell : &pose;
            EXPECT_LT(std::hypot(pose.x - fell->x, pose.y - fell->y), 1.0f) << pose.frame << "\n" << m_Trace;
            EXPECT_LT(pose.y, 800.0f) << pose.frame;
        }
    ASSERT_NE(fell, nullptr) << m_Trace;
    EXPECT_GE(poses.back().frame - fell->frame, 60) << m_Trace;
    bool lying = false;
    for (const TraceEvent& event : events)
        if (event.frame >= down->frame && event.text.rfind("pose Servant ", 0) == 0)
        {
            EXPECT_EQ(event.text.find("STA_FIGHT_DMG_"), std::string::npos) << event.frame << " " << event.text;
            float x = 0, y = 0, z = 0;
            ASSERT_EQ(std::sscanf(event.text.c_str(), "pose Servant %f %f %f", &x, &y, &z), 3) << event.text;
            if (!lying)
            {
                EXPECT_NEAR(z, 0.0f, 1.0f) << "not on the hall's floor: " << event.text;
                lying = true;
            }
            EXPECT_GE(z, -200.0f) << "below the hall's floor: " << event.text;
        }
    // The help line that comes up as the crossbow aims at him says what its key does there.
    const TraceEvent* help = FindTraceEvent(events, "help 11 ", first->frame);
    ASSERT_NE(help, nullptr) << m_Trace;
    EXPECT_NE(help->text.find("Home to draw or put away your weapon"), std::string::npos) << help->text;

    const TraceEvent* second = FindTraceEvent(events, "bolt-shot", hit->frame);
    ASSERT_NE(second, nullptr) << m_Trace;
    EXPECT_EQ(LinksValue(second->text, "left"), 3.0f);
    const TraceEvent* miss = FindTraceEvent(events, "bolt-miss", second->frame);
    ASSERT_NE(miss, nullptr) << m_Trace;
    EXPECT_EQ(LinksValue(miss->text, "sparks"), 3.0f) << "three spark bursts where it struck";
    EXPECT_EQ(CountTraceEvents(events, "bolt-hit"), 1u) << m_Trace;

    // The hit's blood fades over its life (seven frames, its particles' brightness 255 - 255 x age / life, drawn
    // one-and-one onto the picture): against the same frames of a run with the "blood" option off, the
    // pictures differ most where the burst starts, less in each frame after, and not at all once it has died.
    // Drawn without its fade the burst kept its full brightness until it vanished at once.
    const int hitFrame = hit->frame;
    ASSERT_GE(hitFrame, kFirstShot);
    ASSERT_LE(hitFrame + 12, kLastShot);
    std::ofstream(m_Folder / "registry.ini") << "[Software\\Belmora Edition\\Kestrane]\nGAME_SHOW_BLOOD=sz:0\n";
    const std::vector<TraceEvent> dry =
        Play(keys, kLastShot + 1, LinksFrameShots(m_Folder, "dry", kFirstShot, kLastShot));
    ASSERT_NE(FindTraceEvent(dry, "blood Servant shown=0"), nullptr) << m_Trace;
    std::vector<LinksDifference> differences;
    std::ostringstream figures;
    for (int frame = hitFrame; frame <= hitFrame + 12; ++frame)
    {
        const std::string at = std::to_string(frame) + ".png";
        differences.push_back(
            LinksDiffer(png_test::ReadPng(m_Folder / ("blood-" + at)), png_test::ReadPng(m_Folder / ("dry-" + at))));
        figures << frame << ": peak " << differences.back().peak << ", " << differences.back().pixels
                << " pixels, mean " << differences.back().mean << "\n";
    }
    const auto start =
        std::find_if(differences.begin(), differences.end(), [](const LinksDifference& d) { return d.pixels >= 20; });
    ASSERT_NE(start, differences.end()) << "no blood seen\n" << figures.str();
    ASSERT_LE(start - differences.begin(), 3) << figures.str();
    const size_t onset = size_t(start - differences.begin());
    EXPECT_GE(start->peak, 150) << figures.str();
    // Dimmer from frame to frame (the burst nears the eye, so it covers more pixels as it fades), its mean down
    // by more than three tenths four frames on and by half the frame after, as its brightest pixel.
    for (size_t k = onset + 1; k <= onset + 4; ++k)
        EXPECT_LT(differences[k].mean, differences[k - 1].mean) << k << "\n" << figures.str();
    EXPECT_LT(differences[onset + 4].mean, 0.7 * start->mean) << figures.str();
    EXPECT_LT(differences[onset + 5].mean, 0.5 * start->mean) << figures.str();
    EXPECT_LT(differences[onset + 5].peak, start->peak / 2) << figures.str();
    EXPECT_EQ(differences[onset + 9].pixels, 0) << figures.str();

    // The burst is round: its blood picture's colour falls to black toward the edge, so the pixels it changes
    // form a round patch and the corners of their box keep the picture without blood (the burst, near the eye,
    // is cut by the picture's top edge: the corners there are left out). (With the colour in
    // every pixel of the picture and its round shape in alpha only, which one-and-one drawing ignores, the
    // burst was a set of flat red squares over a third of the view.)
    for (size_t k = onset; k <= onset + 2; ++k)
    {
        const std::string at = std::to_string(hitFrame + int(k)) + ".png";
        const LinksPatch patch = LinksChangedPatch(png_test::ReadPng(m_Folder / ("blood-" + at)),
                                                   png_test::ReadPng(m_Folder / ("dry-" + at)));
        SCOPED_TRACE(testing::Message() << "frame " << hitFrame + int(k) << ": box " << patch.x0 << "," << patch.y0
                                        << " to " << patch.x1 << "," << patch.y1 << ", " << patch.changed
                                        << " pixels changed");
        ASSERT_GE(patch.x1 - patch.x0, 8);
        ASSERT_GE(patch.y1 - patch.y0, 8);
        EXPECT_GE(patch.corners, 1);
        EXPECT_EQ(patch.cornerChanged, 0);
        EXPECT_LT(patch.changed, (patch.x1 - patch.x0 + 1) * (patch.y1 - patch.y0 + 1) * 85 / 100);
    }
}

/// Pixels of the aiming view's crossbow: its light bluish steel (the bow, the stirrup, the bolt) and the
/// yellow-brown wood of its stock. Neither colour is in the decor, the characters or the texts.
bool IsCrossbowSteel(const uint8_t* p)
{
    return p[2] > p[0] + 10 && p[2] >= p[1] && p[0] > 110;
}

bool IsCrossbowWood(const uint8_t* p)
{
    return p[0] > 100 && p[1] * 10 > p[0] * 6 && p[1] * 10 < p[0] * 8 && p[2] * 100 < p[0] * 35;
}

/// The lower middle of a picture, where the crossbow lies below the aim.
struct LowerMiddle
{
    int x0, y0, x1, y1;
    explicit LowerMiddle(const png_test::Picture& picture)
        : x0(picture.width / 4), y0(picture.height / 2), x1(picture.width * 3 / 4), y1(picture.height)
    {
    }
};

/// The mean row of the crossbow's steel in the lower middle; -1 when none shows.
double SteelRow(const png_test::Picture& picture)
{
    const LowerMiddle region(picture);
    double sum = 0.0;
    int count = 0;
    for (int y = region.y0; y < region.y1; ++y)
        for (int x = region.x0; x < region.x1; ++x)
            if (IsCrossbowSteel(picture.At(x, y)))
            {
                sum += y;
                ++count;
            }
    return count > 0 ? sum / count : -1.0;
}

TEST_F(SampleLevelLinks, TheAimingViewShowsTheCrossbowAndTheShotAndReloadMoveIt)
{
    // As above: the crossbow from the servant, drawn at frame 70 (Home), one bolt shot at frame 90. Pictures
    // before the aim (the hero seen from behind), in the aim, in the shot's recoil and in the reload, when the
    // crossbow is lowered before the eye.
    const fs::path before = m_Folder / "before.png", aim = m_Folder / "aim.png", recoil = m_Folder / "recoil.png",
                   reload = m_Folder / "reload.png";
    const std::vector<TraceEvent> events =
        Play("10 RIGHT down\n22 UP down\n40 UP up\n40 RIGHT up\n50 SPACE click\n70 199 click\n90 SPACE click\n", 126,
             {"-screenshot", "65", before.string(), "-screenshot", "88", aim.string(), "-screenshot", "97",
              recoil.string(), "-screenshot", "124", reload.string()});
    const TraceEvent* shot = FindTraceEvent(events, "bolt-shot");
    ASSERT_NE(shot, nullptr) << m_Trace;
    ASSERT_LT(shot->frame, 97) << "the recoil's picture comes after the shot";

    const png_test::Picture pictures[4] = {png_test::ReadPng(before), png_test::ReadPng(aim), png_test::ReadPng(recoil),
                                           png_test::ReadPng(reload)};
    for (const png_test::Picture& picture : pictures)
        ASSERT_FALSE(picture.Empty());
    auto steel = [](const png_test::Picture& picture)
    {
        const LowerMiddle r(picture);
        return picture.Count(r.x0, r.y0, r.x1, r.y1, IsCrossbowSteel);
    };
    auto wood = [](const png_test::Picture& picture)
    {
        const LowerMiddle r(picture);
        return picture.Count(r.x0, r.y0, r.x1, r.y1, IsCrossbowWood);
    };
    // Without the aiming view nothing of the crossbow's colours lies there; in the aim its bow and stock do.
    EXPECT_LT(steel(pictures[0]), 50);
    EXPECT_LT(wood(pictures[0]), 50);
    EXPECT_GT(steel(pictures[1]), 2000) << "the crossbow's steel in the aim";
    EXPECT_GT(wood(pictures[1]), 4000) << "the crossbow's stock in the aim";
    // It stays before the eye through the shot and the reload, kicked up by the recoil and lowered to reload.
    const double rest = SteelRow(pictures[1]), kicked = SteelRow(pictures[2]), lowered = SteelRow(pictures[3]);
    ASSERT_GT(kicked, 0.0) << "the crossbow shows in the recoil";
    ASSERT_GT(lowered, 0.0) << "the crossbow shows in the reload";
    EXPECT_LT(kicked, rest - 3.0) << "the recoil raises its front";
    EXPECT_GT(lowered, kicked + 40.0) << "the reload lowers it";
}

TEST_F(SampleLevelLinks, TheHabitPutsTheHeroInTheDisguiseBody)
{
    // The servant's first talk also gives the habit (object tool 34); the inventory (Tab) opens on its first
    // place, five places down and one right is the habit's, and the action key puts it on.
    const fs::path before = m_Folder / "before.png", after = m_Folder / "after.png";
    const std::vector<TraceEvent> events =
        Play("10 RIGHT down\n22 UP down\n40 UP up\n40 RIGHT up\n50 SPACE click\n70 15 click\n80 DOWN click\n"
             "84 DOWN click\n88 DOWN click\n92 DOWN click\n96 DOWN click\n100 RIGHT click\n106 SPACE click\n",
             140, {"-screenshot", "60", before.string(), "-screenshot", "135", after.string()});
    const TraceEvent* body = FindTraceEvent(events, "body Tivaud from TivaudBonneSoeur");
    ASSERT_NE(body, nullptr) << m_Trace;
    EXPECT_GT(body->frame, 106);
    // The pictures: the hero's blue cloth before, the disguise's dark one in its place after.
    const png_test::Picture own = png_test::ReadPng(before), disguised = png_test::ReadPng(after);
    ASSERT_FALSE(own.rgba.empty());
    ASSERT_FALSE(disguised.rgba.empty());
    EXPECT_GT(own.CountAll(game_run_test::IsHeroBlueCloth), 500);
    EXPECT_LT(disguised.CountAll(game_run_test::IsHeroBlueCloth), 50);
}

TEST_F(SampleLevelLinks, TheDisguisedHeroPicksUpTheStones)
{
    // In the habit (as above), the hero runs to the pile of stones by the hall's wall and takes it with the
    // action key (at frame 235): the disguised pick-up takes the object only at its 33rd frame, which its
    // animation must reach.
    const std::vector<TraceEvent> events =
        Play("10 RIGHT down\n22 UP down\n40 UP up\n40 RIGHT up\n50 SPACE click\n70 15 click\n80 DOWN click\n"
             "84 DOWN click\n88 DOWN click\n92 DOWN click\n96 DOWN click\n100 RIGHT click\n106 SPACE click\n"
             "150 DOWN down\n185 LEFT down\n213 DOWN up\n213 LEFT up\n235 SPACE click\n",
             300);
    ASSERT_NE(FindTraceEvent(events, "body Tivaud from TivaudBonneSoeur"), nullptr) << m_Trace;
    const TraceEvent* take = FindTraceEvent(events, "take Tivaud Stones");
    ASSERT_NE(take, nullptr) << "the disguised hero did not take the stones\n" << m_Trace;
    EXPECT_GE(take->frame, 235 + 33) << m_Trace;
    EXPECT_NE(m_Trace.find("state=STA_PICK_UP"), std::string::npos) << m_Trace;
}

TEST_F(SampleLevelLinks, WhileDisguisedEscapeAndTheQuickSaveDoNothing)
{
    // In the habit (as above), standing on the hall's floor: Escape at 150 opens no pause page, and F5 at 170 takes
    // no snapshot, so that F9 at 190 has none to bring back (F9 works in the habit, once a snapshot was taken on
    // foot).
    const std::vector<TraceEvent> events =
        Play("10 RIGHT down\n22 UP down\n40 UP up\n40 RIGHT up\n50 SPACE click\n70 15 click\n80 DOWN click\n"
             "84 DOWN click\n88 DOWN click\n92 DOWN click\n96 DOWN click\n100 RIGHT click\n106 SPACE click\n"
             "150 ESCAPE click\n170 F5 click\n190 F9 click\n",
             215);
    const TraceEvent* body = FindTraceEvent(events, "body Tivaud from TivaudBonneSoeur");
    ASSERT_NE(body, nullptr) << m_Trace;
    ASSERT_LT(body->frame, 150) << m_Trace;
    EXPECT_EQ(FindTraceEvent(events, "menu-page"), nullptr) << "Escape paused the disguised hero\n" << m_Trace;
    EXPECT_EQ(FindTraceEvent(events, "level-restart"), nullptr) << "F5 took a snapshot in the habit\n" << m_Trace;
}

TEST_F(SampleLevelLinks, AStoneLeavesTheHandAfterTheThrowsTwentySecondFrameAndCaltropsAfterTheirTwentyFourth)
{
    // The hero takes the pile by the hall's wall (frame 90), chooses it (Page Down twice: the first shows the
    // item bar) and throws (Page Up): a stone from the level's pile, which lands with the stone's noise alone, then,
    // in a copy of the data whose pile is of caltrops, a caltrop, which lands at his feet and arms its zone.
    const std::string keys = "10 DOWN down\n45 DOWN up\n45 LEFT down\n57 LEFT up\n90 SPACE click\n"
                             "140 209 click\n155 209 click\n170 201 click\n";
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    const fs::path level = data / "Datas/Levels/SampleLevel/samplelevel.lvl";
    std::string text = ReadText(level);
    const size_t pile = text.find("[OBJECT_IDENTIFIER] 46");
    ASSERT_NE(pile, std::string::npos);
    text.replace(pile, 22, "[OBJECT_IDENTIFIER] 45");
    std::ofstream(level, std::ios::binary | std::ios::trunc) << text;
    const struct
    {
        fs::path data;
        const char* launch;
        float after;
        const char* landed; // what its landing gives: the stone's noise where it fell, the caltrop's armed zone
    } cases[] = {
        {SAMPLE_LEVEL_DATA, "launch Tivaud Stones_stack_0 kind=1 state=STA_THROW_TRAP", 22.0f,
         "landed Stones_stack_0 at "},
        {data, "launch Tivaud Stones_stack_0 kind=2 state=STA_THROW_NAILS", 24.0f, "armed Degat_Stones_stack_0 at "}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.launch);
        const std::vector<TraceEvent> events = Play(keys, 260, {}, c.data);
        ASSERT_NE(FindTraceEvent(events, "take Tivaud Stones"), nullptr) << m_Trace;
        const TraceEvent* launch = FindTraceEvent(events, c.launch);
        ASSERT_NE(launch, nullptr) << "nothing left the hero's hand in his throw\n" << m_Trace;
        EXPECT_GT(LinksValue(launch->text, "at"), c.after) << launch->text;
        // It flies, meets the world once (the flight ends), falls and lands on its second contact.
        const TraceEvent* landed = FindTraceEvent(events, c.landed, launch->frame + 1);
        ASSERT_NE(landed, nullptr) << "it never landed\n" << m_Trace;
        if (c.landed[0] == 'l')
        {
            EXPECT_EQ(LinksValue(landed->text, "noise"), 32.0f) << "the stone's noise alone: " << landed->text;
        }
    }
}

TEST_F(SampleLevelLinks, TheStartUpSetsEveryHookAndARestoredSnapshotHasTheHerosLanternOut)
{
    const std::vector<TraceEvent> events = Play("20 F5 click\n40 F9 click\n", 60);
    // The program's start-up left no hook to its do-nothing default.
    const TraceEvent* wired = FindTraceEvent(events, "wired");
    ASSERT_NE(wired, nullptr) << m_Trace;
    EXPECT_GT(LinksValue(wired->text, "hooks"), 0.0f);
    EXPECT_EQ(LinksValue(wired->text, "unset"), 0.0f) << m_Trace;
    EXPECT_EQ(FindTraceEvent(events, "hook-unset"), nullptr) << m_Trace;

    const TraceEvent* restart = FindTraceEvent(events, "level-restart SampleLevel");
    ASSERT_NE(restart, nullptr) << m_Trace;
    EXPECT_NE(FindTraceEvent(events, "lantern-out Tivaud", restart->frame), nullptr) << m_Trace;
    EXPECT_EQ(FindTraceEvent(events, "lantern-out Tivaud"),
              FindTraceEvent(events, "lantern-out Tivaud", restart->frame))
        << "the lantern was put out before any restore";
}

TEST_F(SampleLevelLinks, AQuickRestoreRebuildsEveryCharactersWayThroughTheCharactersOwnLookup)
{
    // The walk-through into the guard room, where the guard, turned to the thrown stone, sees the hero run on to
    // the gate and comes for him: F5 while he walks up to the hero (his way leads to him), less than two seconds
    // before the walk-through's picture of the guard, before the hero raises his fists; F9 a second later.
    const int guard = WalkThroughShot("06-the-guard");
    const int room = guard - 50;
    const std::vector<TraceEvent> events = Play(WalkThroughUntil(guard - 40) + std::to_string(room) + " F5 click\n" +
                                                    std::to_string(room + 30) + " F9 click\n",
                                                room + 50);
    ASSERT_NE(FindTraceEvent(events, "fight Guard1 Tivaud"), nullptr) << m_Trace;
    const TraceEvent* restart = FindTraceEvent(events, "level-restart SampleLevel");
    ASSERT_NE(restart, nullptr) << m_Trace;
    EXPECT_GE(restart->frame, room + 30);
    // Only the game's characters trace the ways they restore: the restore went through their own lookup, for
    // each of them, in the restore's frame and never before it.
    EXPECT_EQ(FindTraceEvent(events, "way-restored"), FindTraceEvent(events, "way-restored", restart->frame));
    for (const char* way : {"way-restored Tivaud", "way-restored Servant", "way-restored Guard1 Tivaud"})
    {
        const TraceEvent* restored = FindTraceEvent(events, way, restart->frame);
        ASSERT_NE(restored, nullptr) << way << "\n" << m_Trace;
        EXPECT_EQ(restored->frame, restart->frame) << way;
    }
}

TEST_F(SampleLevelLinks, TheArrowTrapsZoneHurtsTheHeroAndTheHudFollows)
{
    // The walk-through to the fallen guard (its keys until after its picture of him: the fists lowered and the hero
    // turned from him toward the doorway), then through the gate and into the trap's zone by the vault's wall.
    const int fallen = WalkThroughShot("07-guard-down") + 20;
    const std::vector<TraceEvent> events = Play(WalkThroughUntil(fallen) + IntoTheArrowTrap(fallen), fallen + 75);
    // With the "blood" option at its default the fight's blows leave blood on the guard.
    EXPECT_NE(FindTraceEvent(events, "blood Guard1 shown=1"), nullptr) << m_Trace;

    // The damage zone "Dmg_Arrows": a fifth of the hero's life, once on entering.
    const TraceEvent* hurt = FindTraceEvent(events, "hurt Tivaud by Dmg_Arrows");
    ASSERT_NE(hurt, nullptr) << m_Trace;
    EXPECT_EQ(LinksValue(hurt->text, "life"), 80.0f);
    EXPECT_EQ(CountTraceEvents(events, "hurt Tivaud by Dmg_Arrows"), 1u) << m_Trace;

    // The HUD's frame ran: its life bar's target follows each loss and the bar moves toward it.
    std::vector<const TraceEvent*> hud;
    for (const TraceEvent& event : events)
        if (event.text.compare(0, 4, "hud ") == 0 && event.frame >= hurt->frame)
            hud.push_back(&event);
    ASSERT_GE(hud.size(), 2u) << m_Trace;
    EXPECT_EQ(LinksValue(hud[0]->text, "life"), 80.0f);
    EXPECT_EQ(LinksValue(hud[0]->text, "shown"), 1.0f);
    EXPECT_LT(LinksValue(hud.back()->text, "bar-target"), LinksValue(hud[0]->text, "bar-target"))
        << "less life, the bar's target further";
    EXPECT_LT(LinksValue(hud.back()->text, "bar"), LinksValue(hud[0]->text, "bar")) << "the bar moves";
}

TEST_F(SampleLevelLinks, WithTheBloodOptionOffTheFightLeavesNoBlood)
{
    std::ofstream(m_Folder / "registry.ini") << "[Software\\Belmora Edition\\Kestrane]\nGAME_SHOW_BLOOD=sz:0\n";
    const int fallen = WalkThroughShot("07-guard-down") - 15;
    const std::vector<TraceEvent> events = Play(WalkThroughUntil(fallen), fallen);
    // The guard was beaten down, every blow asking for blood, and the option kept every burst away.
    EXPECT_NE(FindTraceEvent(events, "down Guard1"), nullptr) << m_Trace;
    EXPECT_GE(CountTraceEvents(events, "blood Guard1 shown=0"), 1u) << m_Trace;
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const TraceEvent& event) {
                                return event.text.compare(0, 6, "blood ") == 0 &&
                                       LinksValue(event.text, "shown") != 0.0f;
                            }),
              0)
        << m_Trace;
}

/// The mean of the pixels' channels in a rectangle of a picture.
double LinksMean(const png_test::Picture& picture, int x0, int y0, int x1, int y1)
{
    double sum = 0.0;
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const uint8_t* p = picture.At(x, y);
            sum += p[0] + p[1] + p[2];
            count += 3;
        }
    return count > 0 ? sum / count : 0.0;
}

// The subjective view (T) turned left and down to the hall's stones, which the level file highlights: their
// highlight blinks (0.5 on, off, every 0.375 s), so they stand out from the floor around them in one picture and
// not in the next, while the level still fades in. With the objects' highlights off in the options they do not.
TEST_F(SampleLevelLinks, HighlightedObjectsBlinkInTheSubjectiveView)
{
    const std::string keys = "20 20 click\n22 LEFT down\n37 LEFT up\n38 DOWN down\n44 DOWN up\n";
    // The stones (a block on the floor) and the floor before them, in the view from the hero's start.
    auto stonesOverFloor = [](const png_test::Picture& picture)
    { return LinksMean(picture, 240, 232, 290, 268) / LinksMean(picture, 0, 300, 200, 480); };
    double ratios[2][2] = {};
    for (int highlights = 1; highlights >= 0; --highlights)
    {
        SCOPED_TRACE(highlights);
        std::ofstream(m_Folder / "registry.ini")
            << "[Software\\Belmora Edition\\Kestrane]\nGAME_SHOW_OBJECTS_HIGHLIGHTS=sz:" << highlights << "\n";
        const fs::path on = m_Folder / "on.png", off = m_Folder / "off.png";
        const std::vector<TraceEvent> events =
            Play(keys, 88, {"-screenshot", "74", on.string(), "-screenshot", "86", off.string()});
        const png_test::Picture lit = png_test::ReadPng(on), plain = png_test::ReadPng(off);
        ASSERT_FALSE(lit.Empty());
        ASSERT_FALSE(plain.Empty());
        ratios[highlights][0] = stonesOverFloor(lit);
        ratios[highlights][1] = stonesOverFloor(plain);
    }
    EXPECT_GT(ratios[1][0], ratios[1][1] * 1.25)
        << "the stones' highlight does not blink: " << ratios[1][0] << " then " << ratios[1][1];
    EXPECT_NEAR(ratios[0][0], ratios[0][1], 0.05) << "a highlight with the option off";
    EXPECT_GT(ratios[1][0], ratios[0][0] * 1.25) << "the blink's light is not the highlight's";
}

/// Pixels of the servant's face (his skin), seen near in the aiming view.
bool LinksIsSkin(const uint8_t* p)
{
    return p[0] > 180 && p[1] > 120 && p[2] > 90 && p[0] > p[1] + 25 && p[1] > p[2] + 10;
}

/// The angle in degrees between where a character with this yaw faces and the way from (x, y) to (toX, toY).
float LinksAngleToward(float yaw, float x, float y, float toX, float toY)
{
    const float radians = yaw * 3.14159265f / 180.0f;
    const float fx = std::sin(radians), fy = -std::cos(radians);
    const float dx = toX - x, dy = toY - y, length = std::hypot(dx, dy);
    if (length <= 0.0f)
        return 0.0f;
    return std::acos(std::clamp((fx * dx + fy * dy) / length, -1.0f, 1.0f)) * 180.0f / 3.14159265f;
}

// The guard at his post in the guard room hears a stone the hero throws in the hall as it lands and turns toward
// where it fell; his turn arms his ear again, so a second stone, fallen elsewhere, turns him again. The hero takes
// the pile, steps toward the door (within the guard's hearing) and throws one stone, turns and throws another.
TEST_F(SampleLevelLinks, TheGuardTurnsTowardWhereEachThrownStoneFell)
{
    const std::string keys = "10 DOWN down\n45 DOWN up\n45 LEFT down\n57 LEFT up\n90 SPACE click\n130 DOWN down\n"
                             "150 DOWN up\n170 209 click\n185 209 click\n200 201 click\n280 RIGHT down\n"
                             "292 RIGHT up\n320 201 click\n";
    const std::vector<TraceEvent> events = Play(keys, 430);
    const std::vector<LinksPose> guard = LinksPoses(events, "Guard1");
    ASSERT_FALSE(guard.empty()) << m_Trace;
    std::vector<float> turnedTo;
    int from = 0;
    for (int stone = 0; stone < 2; ++stone)
    {
        SCOPED_TRACE(stone);
        const TraceEvent* landed = FindTraceEvent(events, "landed Stones_stack_", from);
        ASSERT_NE(landed, nullptr) << m_Trace;
        float x = 0, y = 0;
        ASSERT_EQ(std::sscanf(landed->text.c_str(), "landed %*s at %f %f", &x, &y), 2) << landed->text;
        EXPECT_EQ(LinksValue(landed->text, "noise"), 32.0f) << landed->text;
        const TraceEvent* turn = FindTraceEvent(events, "script ORIENTTONOISEPOSITION Guard1", landed->frame);
        ASSERT_NE(turn, nullptr) << "the guard never turned to the stone\n" << m_Trace;
        EXPECT_LE(turn->frame, landed->frame + 15) << "he turns at once";
        // His last pose before the stone fell faced elsewhere; his first after his turn faces where it fell.
        auto before = std::find_if(guard.rbegin(), guard.rend(),
                                   [&](const LinksPose& pose) { return pose.frame <= landed->frame; });
        auto after =
            std::find_if(guard.begin(), guard.end(), [&](const LinksPose& pose) { return pose.frame >= turn->frame; });
        ASSERT_NE(before, guard.rend()) << m_Trace;
        ASSERT_NE(after, guard.end()) << m_Trace;
        EXPECT_GT(LinksAngleToward(before->yaw, before->x, before->y, x, y), 15.0f) << "yaw " << before->yaw;
        EXPECT_LT(LinksAngleToward(after->yaw, after->x, after->y, x, y), 3.0f) << "yaw " << after->yaw;
        // He turns where he stands.
        EXPECT_NEAR(after->x, before->x, 1.0f);
        EXPECT_NEAR(after->y, before->y, 1.0f);
        turnedTo.push_back(after->yaw);
        from = turn->frame + 1;
    }
    ASSERT_EQ(turnedTo.size(), 2u);
    EXPECT_GT(std::fabs(turnedTo[1] - turnedTo[0]), 15.0f) << "the second stone fell elsewhere";
    EXPECT_EQ(FindTraceEvent(events, "sees Guard1"), nullptr) << "the hero stayed out of his sight\n" << m_Trace;
}

// With the crossbow from the servant, the hero steps east of him, draws it (Home), turns the view left until the
// servant stands before the eye, and shoots. The bolt kills him: dead, he takes no hit reaction and the
// application's push along the shot has nothing to carry (a dead man carried off through the walls): the trace
// keeps him where he stood, and in the pictures his face, before the eye at the aim, drops out of it as he falls
// where he stood. He is the application's current target
// from the shot on, so the contextual help shows its target line (light letters at the top left), which it did
// not before.
TEST_F(SampleLevelLinks, ABoltKillsTheServantWhereHeStands)
{
    const fs::path aim = m_Folder / "aim.png", near = m_Folder / "near.png", far = m_Folder / "far.png";
    const std::vector<TraceEvent> events = Play(
        "10 RIGHT down\n22 UP down\n40 UP up\n40 RIGHT up\n50 SPACE click\n65 RIGHT down\n80 RIGHT up\n"
        "95 199 click\n100 LEFT down\n178 LEFT up\n185 SPACE click\n",
        232,
        {"-screenshot", "183", aim.string(), "-screenshot", "212", near.string(), "-screenshot", "220", far.string()});
    const TraceEvent* hit = FindTraceEvent(events, "bolt-hit Servant");
    ASSERT_NE(hit, nullptr) << m_Trace;
    ASSERT_LT(hit->frame, 212) << "the pictures come after the hit";
    const std::vector<LinksPose> poses = LinksPoses(events, "Servant");
    const LinksPose* before = nullptr;
    for (const LinksPose& pose : poses)
        if (pose.frame <= hit->frame)
            before = &pose;
    ASSERT_NE(before, nullptr) << m_Trace;
    ASSERT_GE(poses.back().frame, hit->frame + 15) << m_Trace;
    // Not pushed away from the hero, who shot from the east.
    const float dx = poses.back().x - before->x, dy = poses.back().y - before->y;
    EXPECT_LT(std::sqrt(dx * dx + dy * dy), 5.0f) << m_Trace;

    const png_test::Picture nearPicture = png_test::ReadPng(near), farPicture = png_test::ReadPng(far);
    ASSERT_FALSE(nearPicture.Empty());
    ASSERT_FALSE(farPicture.Empty());
    const png_test::Picture aimPicture = png_test::ReadPng(aim);
    ASSERT_FALSE(aimPicture.Empty());
    const size_t aimFace = aimPicture.CountAll(LinksIsSkin), nearFace = nearPicture.CountAll(LinksIsSkin),
                 farFace = farPicture.CountAll(LinksIsSkin);
    EXPECT_GT(aimFace, 10000u) << "the servant not before the eye at the aim";
    EXPECT_LT(nearFace + farFace, aimFace / 20) << "his face still before the eye: " << nearFace << " " << farFace;
    // The help line's rows, below the band at the screen's top where the display's life bar and its frame lie.
    auto helpLetter = [](const uint8_t* p) { return std::min({p[0], p[1], p[2]}) >= 150; };
    EXPECT_EQ(aimPicture.Count(0, aimPicture.height / 24, aimPicture.width / 2, aimPicture.height / 8, helpLetter), 0);
    EXPECT_GT(nearPicture.Count(0, nearPicture.height / 24, nearPicture.width / 2, nearPicture.height / 8, helpLetter),
              60)
        << "no target line after the hit";
}

// The subjective view (T) hides the hero and, when T closes it, shows him again: the closing puts back his nodes'
// visibility and leaves his hidden flag set. The trace's pose lines follow what is drawn: none for him while the
// view is open, and his lines again once it closed, where the hall's camera shows him, walking on as before.
TEST_F(SampleLevelLinks, TheHerosPoseLinesComeBackWhenTheSubjectiveViewCloses)
{
    const fs::path open = m_Folder / "open.png", closed = m_Folder / "closed.png";
    const std::vector<TraceEvent> events =
        Play("20 20 click\n60 20 click\n75 RIGHT down\n100 RIGHT up\n", 121,
             {"-screenshot", "45", open.string(), "-screenshot", "120", closed.string()});
    const std::vector<LinksPose> poses = LinksPoses(events, "Tivaud");
    auto posed = [&poses](int first, int last)
    {
        std::vector<LinksPose> within;
        for (const LinksPose& pose : poses)
            if (pose.frame >= first && pose.frame <= last)
                within.push_back(pose);
        return within;
    };
    EXPECT_EQ(posed(1, 20).size(), 1u) << "no pose line before the view opened\n" << m_Trace;
    EXPECT_TRUE(posed(25, 55).empty()) << "pose lines of the hidden hero\n" << m_Trace;
    const std::vector<LinksPose> after = posed(65, 120);
    ASSERT_EQ(after.size(), 4u) << "no pose lines after the view closed\n" << m_Trace;
    // He walks east on the arrow after the view closed.
    EXPECT_GT(after.back().x - after.front().x, 100.0f) << m_Trace;

    const png_test::Picture inView = png_test::ReadPng(open), outOfView = png_test::ReadPng(closed);
    ASSERT_FALSE(inView.Empty());
    ASSERT_FALSE(outOfView.Empty());
    EXPECT_LT(inView.CountAll(game_run_test::IsHeroBlueCloth), 50) << "the hero drawn in his own view";
    EXPECT_GT(outOfView.CountAll(game_run_test::IsHeroBlueCloth), 300) << "the hero not drawn after the view";
}

// The help lines the player reads on the walk-through's way through the first level, by their numbers and
// texts: at the locked hall door and at the vault's locked chest the line to pick the lock (1, with the skill
// key), at the trapdoor the line to open it (0, with the action key). The level has no door to force (line 2)
// and no door a key opens (line 13): neither ever shows.
TEST_F(SampleLevelLinks, TheDoorTheChestAndTheTrapdoorShowTheHelpLineOfWhatTheHeroCanDoThere)
{
    // The whole first level, up to the cellar's start (in this run, which plays no intro movie).
    const int cellar = game_run_test::ScriptedLevelStart(SAMPLE_LEVEL_WALK_INPUT, "SampleCellar") -
                       game_run_test::ScriptedIntroFrames(SAMPLE_LEVEL_WALK_INPUT);
    ASSERT_GT(cellar, 0);
    const std::vector<TraceEvent> events = Play(WalkThroughUntil(cellar), cellar);
    const TraceEvent* doorPicked = FindTraceEvent(events, "lock-picked HallDoor");
    const TraceEvent* chestPicked = FindTraceEvent(events, "lock-picked Chest");
    const TraceEvent* levelEnd = FindTraceEvent(events, "level-end SampleCellar");
    ASSERT_NE(doorPicked, nullptr) << m_Trace;
    ASSERT_NE(chestPicked, nullptr) << m_Trace;
    ASSERT_NE(levelEnd, nullptr) << m_Trace;
    // Each stop's line: the first time it comes up after from, before until.
    auto lineBetween = [&](const std::string& line, int from, int until) -> const TraceEvent*
    {
        const TraceEvent* shown = FindTraceEvent(events, line, from);
        return shown != nullptr && shown->frame < until ? shown : nullptr;
    };
    const TraceEvent* atDoor = lineBetween("help 1 ", 0, doorPicked->frame);
    ASSERT_NE(atDoor, nullptr) << "no line to pick the hall door's lock\n" << m_Trace;
    EXPECT_NE(atDoor->text.find("pick the lock"), std::string::npos) << atDoor->text;
    const TraceEvent* atChest = lineBetween("help 1 ", doorPicked->frame + 1, chestPicked->frame);
    ASSERT_NE(atChest, nullptr) << "no line to pick the chest's lock\n" << m_Trace;
    EXPECT_NE(atChest->text.find("pick the lock"), std::string::npos) << atChest->text;
    const TraceEvent* atTrapdoor = lineBetween("help 0 ", chestPicked->frame + 1, levelEnd->frame);
    ASSERT_NE(atTrapdoor, nullptr) << "no line to open the trapdoor\n" << m_Trace;
    EXPECT_NE(atTrapdoor->text.find("open"), std::string::npos) << atTrapdoor->text;
    EXPECT_EQ(FindTraceEvent(events, "help 2 "), nullptr) << m_Trace;
    EXPECT_EQ(FindTraceEvent(events, "help 13 "), nullptr) << m_Trace;
}
} // namespace

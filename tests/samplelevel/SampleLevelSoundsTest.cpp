// What a player hears in the sample level: scripted runs of KestraneStatic (headless, fixed frame time) whose
// sound device's capture (-soundcapture) is searched for the game's sounds. In a copy of the built data every
// wave is silent but the ones listened for, each a tone of its own pitch: the arrow trap's click and its
// arrows, the guard's hit sound, the sound alert of noisy ground, a floor tile's click or other sound, the
// light-out sound of a trigger that puts the lights out, and the inventory's two menu sounds and its refusal;
// and the hall's hearth fire, an ambient sound the hero's chapter start plays, heard while he stands by it.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::ReadText;

constexpr int kSoundsWaveRate = 22050;
constexpr double kSoundsPi = 3.14159265358979;

/// A tone the data copy gives a wave: its pitch for its first seconds, then an optional second pitch (0:
/// silence) for the rest.
struct Tone
{
    double head = 0, headSeconds = 0, tail = 0, tailSeconds = 0;
};

/// A 16-bit mono wave of the tone (a short silence for a tone of no length).
std::string ToneWave(const Tone& tone)
{
    const double seconds = tone.headSeconds + tone.tailSeconds;
    const size_t count = std::max<size_t>(size_t(seconds * kSoundsWaveRate), 64);
    std::vector<double> data;
    double phase = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const double t = double(i) / kSoundsWaveRate;
        const double pitch = t < tone.headSeconds ? tone.head : tone.tail;
        phase += 2 * kSoundsPi * pitch / kSoundsWaveRate;
        data.push_back(pitch > 0 && seconds > 0 ? 0.8 * std::sin(phase) : 0.0);
    }
    return game_run_test::MonoWave16(data, kSoundsWaveRate);
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Seconds(const std::vector<double>& onsets)
{
    std::ostringstream out;
    for (double t : onsets)
        out << t << " ";
    return out.str();
}

class SampleLevelSounds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Temp.Path().empty());
        m_Folder = m_Temp.Path();
        m_Data = m_Folder / "data";
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, m_Data), "");
    }

    /// Every wave of the data copy silent, but those named (their paths below Datas, in lower case), which
    /// sound their tone.
    void Voice(const std::map<std::string, Tone>& tones)
    {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_Data))
        {
            if (!entry.is_regular_file() || Lower(entry.path().extension().string()) != ".wav")
                continue;
            const std::string relative = Lower(fs::relative(entry.path(), m_Data / "Datas").generic_string());
            const auto tone = tones.find(relative);
            std::ofstream(entry.path(), std::ios::binary | std::ios::trunc)
                << ToneWave(tone != tones.end() ? tone->second : Tone{});
        }
    }

    /// The level file of the copy with one text replaced by another; false when the text is not there.
    bool ChangeLevel(const std::string& from, const std::string& to)
    {
        return game_run_test::ReplaceInLevelFile(m_Data, from, to);
    }

    /// Plays the copy from the level's start with the scripted keys, every frame 33 ms, the sound mixed into
    /// the capture; the capture read back.
    /// More switches may follow (-levelname to start another level).
    std::vector<double> Play(const std::string& keys, int frames, const std::vector<std::string>& more = {})
    {
        const game_run_test::GameRun run = game_run_test::PlayScripted(
            m_Data, m_Folder, keys,
            game_run_test::Join(
                {{"-game", "-language", "English", "-step", "33", "-frames", std::to_string(frames), "-trace",
                  (m_Folder / "trace.txt").string(), "-soundcapture", (m_Folder / "sound.wav").string()},
                 more}));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("sound: " + (m_Folder / "sound.wav").string() + " written"), std::string::npos)
            << run.output;
        m_Trace = ReadText(m_Folder / "trace.txt");
        return game_run_test::ReadSoundCapture(m_Folder / "sound.wav");
    }

    /// The walk-through's keys before frame last of a run without the intro movie.
    static std::string WalkThroughUntil(int last)
    {
        return game_run_test::ScriptedKeysWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, last);
    }

    test::TempFolder m_Temp;
    fs::path m_Folder, m_Data;
    std::string m_Trace;
};

constexpr double kClickPitch = 1000, kArrowPitch = 1500, kAlertPitch = 2000, kOtherPitch = 1250;
constexpr double kHitHeadPitch = 2400, kHitTailPitch = 3000;

/// The keys that run the hero from his start across the hall to the locked door, through the trigger
/// before it.
constexpr const char* kSoundsToTheDoor = "10 DOWN down\n10 RIGHT down\n62 DOWN up\n100 RIGHT up\n";

const std::string kHallDoorTrigger = "[TRIGGER] T_HallDoor\n[TYPE] K_TRIGGER_POUSSER_CROCHETER_PORTE\n"
                                     "[OBJECT] HallDoor\n[STAYING_OPEN] oui\n[SEQUENCE] 3\n"
                                     "[COMBINAISON] LEFT_AND_CENTER\n[COMBINAISON] UP_AND_CENTER\n"
                                     "[COMBINAISON] RIGHT_AND_CENTER\n";
} // namespace

TEST_F(SampleLevelSounds, TheArrowTrapClicksThenItsArrowsFlyAndEveryLandedBlowStartsTheHitSoundAgain)
{
    // The guard's hit sound lasts 2.5 s and begins with a pitch of its own: a blow landing while it still
    // plays starts it again from that beginning.
    Voice({{"sounds/object/portes/passagescrt_click1.wav", {kClickPitch, 0.25}},
           {"sounds/pieges/trap_arrowpassby01.wav", {kArrowPitch, 0.6}},
           {"sounds/garde/gd_hit_body.wav", {kHitHeadPitch, 0.1, kHitTailPitch, 2.4}}});
    // The walk-through's fight (its keys until just after its picture of the fallen guard, the fists lowered),
    // then through the gate and across the arrow trap's trigger into its zone.
    const int fallen = game_run_test::ScriptedShotFrameWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, "07-guard-down") + 5;
    ASSERT_GT(fallen, 5) << "walk.input names no picture 07-guard-down";
    std::ostringstream keys;
    keys << WalkThroughUntil(fallen) << fallen << " RIGHT down\n"
         << fallen + 10 << " DOWN down\n"
         << fallen + 25 << " RIGHT up\n"
         << fallen + 50 << " DOWN up\n";
    const std::vector<double> capture = Play(keys.str(), fallen + 75);
    ASSERT_FALSE(capture.empty());

    const std::vector<double> hits = game_run_test::Onsets(capture, kHitHeadPitch);
    ASSERT_GE(hits.size(), 2u) << Seconds(hits) << m_Trace;
    bool restarted = false;
    for (size_t i = 1; i < hits.size(); ++i)
        restarted = restarted || hits[i] - hits[i - 1] < 2.3;
    EXPECT_TRUE(restarted) << "no blow restarted the hit sound while it played: " << Seconds(hits);

    const std::vector<double> clicks = game_run_test::Onsets(capture, kClickPitch);
    const std::vector<double> arrows = game_run_test::Onsets(capture, kArrowPitch);
    ASSERT_EQ(clicks.size(), 1u) << Seconds(clicks);
    ASSERT_EQ(arrows.size(), 1u) << "the trap fires once for the level: " << Seconds(arrows);
    // The arrows fly half a second ("[FIRST_TIMING]") after the click, after the fight.
    EXPECT_NEAR(arrows[0] - clicks[0], 0.5, 0.15);
    EXPECT_GT(clicks[0], hits.back());
}

TEST_F(SampleLevelSounds, NoisyGroundSoundsItsAlertAndAFloorTileItsClickOrItsOtherSound)
{
    struct Case
    {
        const char* what;
        std::string trigger;
        double heard, silent;
    };
    const Case cases[] = {
        {"sound alert",
         "[TRIGGER] T_HallDoor\n[TYPE] K_TRIGGER_SOUND_ALERT\n[TYPE_SOUND_ALERT] K_NOISE_GLASS\n"
         "[PACK_TO_PLAY] Rnd_Vault\n",
         kAlertPitch, kClickPitch},
        {"floor tile, click",
         "[TRIGGER] T_HallDoor\n[TYPE] K_TRIGGER_DALLE_ACTIVATION\n[ACTIF] oui\n[ACTIF_MORT] non\n[SOUND] oui\n"
         "[TO_PLAY] Click\n[PRE_ANIMATION] non\n[PRE_EFFECT] non\n[POST_ANIMATION] non\n[FIRST_TIMING] 0.05\n"
         "[SECONDARY_TIMING] 0.05\n[THIRD_TIMING] 0.5\n[DAMAGE] 0\n[OBJECT] Crate1\n[TRIGGER] T_HallDoor\n"
         "[NB_TRIGGER] 0\n",
         kClickPitch, kOtherPitch},
        {"floor tile, other sound",
         "[TRIGGER] T_HallDoor\n[TYPE] K_TRIGGER_DALLE_ACTIVATION\n[ACTIF] oui\n[ACTIF_MORT] non\n[SOUND] oui\n"
         "[TO_PLAY] Creak\n[PRE_ANIMATION] non\n[PRE_EFFECT] non\n[POST_ANIMATION] non\n[FIRST_TIMING] 0.05\n"
         "[SECONDARY_TIMING] 0.05\n[THIRD_TIMING] 0.5\n[DAMAGE] 0\n[OBJECT] Crate1\n[TRIGGER] T_HallDoor\n"
         "[NB_TRIGGER] 0\n",
         kOtherPitch, kClickPitch},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_Data);
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, m_Data), "");
        Voice({{"sounds/gen39_2.wav", {kAlertPitch, 0.3}},
               {"sounds/object/portes/passagescrt_click1.wav", {kClickPitch, 0.3}},
               {"sounds/amb_woodcave03.wav", {kOtherPitch, 0.3}}});
        ASSERT_TRUE(ChangeLevel(kHallDoorTrigger, c.trigger));
        const std::vector<double> capture = Play(kSoundsToTheDoor, 130);
        ASSERT_FALSE(capture.empty());
        // Heard once: the hero stays in the trigger, which sounds on his entry only.
        EXPECT_EQ(game_run_test::Onsets(capture, c.heard).size(), 1u)
            << Seconds(game_run_test::Onsets(capture, c.heard)) << m_Trace;
        EXPECT_TRUE(game_run_test::Onsets(capture, c.silent).empty())
            << Seconds(game_run_test::Onsets(capture, c.silent));
    }
}

// Tab opens the inventory with its first menu sound and closes it with its second, each heard once.
TEST_F(SampleLevelSounds, TheInventoryOpensWithItsFirstMenuSoundAndClosesWithItsSecond)
{
    constexpr double kOpenPitch = 1100, kClosePitch = 1700;
    Voice({{"sounds/ingame/tv_menu01.wav", {kOpenPitch, 0.3}}, {"sounds/ingame/tv_menu02.wav", {kClosePitch, 0.3}}});
    const std::vector<double> capture = Play("30 15 click\n75 15 click\n", 110);
    ASSERT_FALSE(capture.empty());
    const std::vector<double> opened = game_run_test::Onsets(capture, kOpenPitch),
                              closed = game_run_test::Onsets(capture, kClosePitch);
    ASSERT_EQ(opened.size(), 1u) << Seconds(opened) << m_Trace;
    ASSERT_EQ(closed.size(), 1u) << Seconds(closed) << m_Trace;
    // Frames of 33 ms: the key pressed at frame 30 and again 45 frames (1.5 s) later.
    EXPECT_NEAR(closed[0] - opened[0], 1.5, 0.2);
}

// A trigger that puts the lights out: the hero entering it puts out a lit object it names, with the light-out
// sound, once for his entry.
TEST_F(SampleLevelSounds, PuttingTheLightsOutSoundsOnce)
{
    constexpr double kLightOutPitch = 1350;
    Voice({{"sounds/amb_woodcave03.wav", {kLightOutPitch, 0.3}}});
    ASSERT_TRUE(ChangeLevel(kHallDoorTrigger, "[TRIGGER] T_HallDoor\n[TYPE] K_TRIGGER_SWITCH_OFF_LIGHT\n"
                                              "[NB_OBJECTS] 1\n[NAME] Crate1\n[ONCE_LANTERNE] non\n"
                                              "[ONCE_TORCHE] non\n"));
    // Before the hero reaches the trigger: nothing.
    EXPECT_TRUE(
        game_run_test::Onsets(Play("10 DOWN down\n10 RIGHT down\n40 DOWN up\n40 RIGHT up\n", 130), kLightOutPitch)
            .empty())
        << m_Trace;
    const std::vector<double> capture = Play(kSoundsToTheDoor, 130);
    ASSERT_FALSE(capture.empty());
    EXPECT_EQ(game_run_test::Onsets(capture, kLightOutPitch).size(), 1u)
        << Seconds(game_run_test::Onsets(capture, kLightOutPitch)) << m_Trace;
}

// An object to give used in the inventory where nobody takes it: the refusal sound, once for the one use.
TEST_F(SampleLevelSounds, AGiftNobodyTakesSoundsTheRefusal)
{
    constexpr double kRefusalPitch = 1900;
    Voice({{"sounds/ingame/tv_hc03.wav", {kRefusalPitch, 0.3}}});
    ASSERT_TRUE(game_run_test::GiveHeroObjectTool(m_Data, "Gift", 8));
    // Tab opens the inventory on object tool 0; right, down, right, right bring the cursor to place 8, the
    // gift's; Space uses it there, in the hall, where nobody stands by.
    const std::string toTheGift = "30 15 click\n40 RIGHT click\n45 DOWN click\n50 RIGHT click\n55 RIGHT click\n";
    EXPECT_TRUE(game_run_test::Onsets(Play(toTheGift, 100), kRefusalPitch).empty()) << m_Trace;
    const std::vector<double> capture = Play(toTheGift + "65 SPACE click\n", 100);
    ASSERT_FALSE(capture.empty());
    EXPECT_EQ(game_run_test::Onsets(capture, kRefusalPitch).size(), 1u)
        << Seconds(game_run_test::Onsets(capture, kRefusalPitch)) << m_Trace;
}

// The cellar, the second level, played from its start with the walk-through's keys for it: its floor tile clicks
// once, as the hero runs onto it after the crouch passage, and no other step of his sounds it.
TEST_F(SampleLevelSounds, TheCellarsFloorTileClicksOnceAsTheHeroRunsOntoIt)
{
    Voice({{"sounds/object/portes/passagescrt_click1.wav", {kClickPitch, 0.25}}});
    const int start = game_run_test::ScriptedLevelStart(SAMPLE_LEVEL_WALK_INPUT, "SampleCellar");
    ASSERT_GT(start, 0) << "walk.input says no frame for the cellar's start";
    const std::vector<double> capture = Play(game_run_test::ScriptedKeysFrom(SAMPLE_LEVEL_WALK_INPUT, start + 1, 1),
                                             280, {"-levelname", "SampleCellar"});
    ASSERT_FALSE(capture.empty());
    const std::vector<double> clicks = game_run_test::Onsets(capture, kClickPitch);
    ASSERT_EQ(clicks.size(), 1u) << Seconds(clicks) << m_Trace;
    // The tile sank under him and switched on the far door, whose script ended the game.
    const std::vector<game_run_test::TraceEvent> events = game_run_test::TraceEvents(m_Trace);
    const game_run_test::TraceEvent* crouched = game_run_test::FindTraceEvent(events, "pose Tivaud 6");
    ASSERT_NE(crouched, nullptr) << m_Trace;
    EXPECT_NE(crouched->text.find("state=STA_CROUNCH_WALKING"), std::string::npos) << crouched->text;
    EXPECT_NE(game_run_test::FindTraceEvent(events, "object Tile state=STA_POST_ANIMATION", crouched->frame), nullptr)
        << m_Trace;
    EXPECT_NE(game_run_test::FindTraceEvent(events, "script ENDGAME Tivaud", crouched->frame), nullptr) << m_Trace;
    // The click came after the passage: more than the frames of the crouch (33 ms each) into the capture.
    EXPECT_GT(clicks[0], crouched->frame * 0.033);
}

// The hall's hearth: its ambient sound (Snd_Hall_Fire, a 3D sound heard up to 9 m from its node by the hearth,
// period 0 and weight 100, so it loops) is only loaded by the level's sound list; the hero's chapter start plays
// it (a script action) and it goes on while he stands by it. Given a period (1 ms) it no longer loops: the
// script's one play ends with its wave, and a random sound group holding it starts it anew each time it ends.
TEST_F(SampleLevelSounds, TheHearthsFireIsHeardWhileTheHeroStandsByIt)
{
    constexpr double kFirePitch = 700;
    const std::string vault = "[RANDOM_SOUND] Rnd_Vault\n";
    const std::string group = "[RANDOM_SOUND] Rnd_Hall\n[NB_SOUND] 1\n[SOUND] Snd_Hall_Fire\n";
    const std::string looped =
        "fire.wav\n[TYPE1] 3D\n[VOLUME] 0.8\n[BALANCE] 0\n[PITCH] 1\n[TIME_START] 0\n[PERIODE] 0\n";
    std::string once = looped;
    once.replace(once.find("[PERIODE] 0"), 11, "[PERIODE] 1");
    struct Case
    {
        const char* what;
        bool period, grouped, heardOn;
    };
    const Case cases[] = {{"as the sample ships it: looped", false, false, true},
                          {"played once", true, false, false},
                          {"played once, in a random sound group", true, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_Data);
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, m_Data), "");
        Voice({{"sounds/samplelevel/fire.wav", {kFirePitch, 0.7}}});
        if (c.period)
        {
            ASSERT_TRUE(ChangeLevel(looped, once));
        }
        if (c.grouped)
        {
            ASSERT_TRUE(ChangeLevel(vault, group + vault));
        }
        // No key: the hero stands at his start, a metre and a half from the hearth, for three seconds.
        const std::vector<double> capture = Play("", 90);
        ASSERT_FALSE(capture.empty());
        const std::vector<double> starts = game_run_test::Onsets(capture, kFirePitch);
        ASSERT_FALSE(starts.empty()) << m_Trace;
        EXPECT_LT(starts[0], 0.5) << Seconds(starts);
        // After its 0.7 s wave: on in every half second while it loops or is started anew, else silent.
        std::vector<double> amplitudes;
        for (double from = 1.0; from + 0.5 <= 2.9; from += 0.5)
            amplitudes.push_back(game_run_test::PitchAmplitude(capture, kFirePitch, from, from + 0.5));
        if (c.heardOn)
            EXPECT_GT(*std::min_element(amplitudes.begin(), amplitudes.end()), 1500.0) << Seconds(amplitudes);
        else
            EXPECT_LT(*std::max_element(amplitudes.begin(), amplitudes.end()), 100.0) << Seconds(amplitudes);
    }
}

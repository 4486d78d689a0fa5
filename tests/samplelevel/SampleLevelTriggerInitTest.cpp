// The level file's trigger blocks as the game program meets them while it loads the sample level, on copies of
// the built data: two music triggers naming one data file both start that music and it keeps playing (the
// second trigger stays untyped), a script trigger without "[ACTIF]" loads with its warning, a type written in
// lower case is found; and each block the initialisers refuse stops the level's load with its lines.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr double kInitPitch = 660.0;

/// The block of a music trigger on the tone, active.
std::string MusicBlock(const std::string& name)
{
    return "[TRIGGER] " + name +
           "\n[TYPE] K_TRIGGER_MUSIC\n[DATAFILE] Datas\\Musics\\Tone.wav\n[NAME] Tivaud\n[VOLUME] 0.5\n"
           "[BALANCE] 0\n[PITCH] 1\n[LOOP] oui\n[ACTIF] oui\n[STREAMING] oui\n";
}

/// The first lines of a camera trigger block of the sample level, up to its "[ACTIF]".
std::string CameraHead(const std::string& name)
{
    return "[TRIGGER] " + name + "\n[TYPE] CHANGE_CAMERA\n[NB_PERSO] 1\n[PERSO] Tivaud\n[ACTIF] oui\n";
}

class SampleLevelTriggerInit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Temp.Path().empty());
        m_Folder = m_Temp.Path();
        m_Data = m_Folder / "data";
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, m_Data), "");
    }

    test::TempFolder m_Temp;
    fs::path m_Folder, m_Data;
};
} // namespace

// The nook's north camera volume and the level end become music triggers on one looping tone (every other wave
// of the copy silent), both active; the vault's camera volume becomes a script trigger without "[ACTIF]"; the
// nook's west camera is written "change_camera". The level loads, the second music trigger is left untyped,
// and the tone sounds from the level's start to the end of the run, through a quick restore (a restart in
// place, whose initialisers start the music again): no trigger's start fades out the music already started.
TEST_F(SampleLevelTriggerInit, TwoMusicTriggersOnOneFileKeepTheirMusicPlaying)
{
    game_run_test::SilenceWaves(m_Data);
    fs::create_directories(m_Data / "Datas" / "Musics");
    std::ofstream(m_Data / "Datas" / "Musics" / "Tone.wav", std::ios::binary)
        << game_run_test::ToneWave(kInitPitch, 3.0);
    ASSERT_TRUE(game_run_test::ReplaceInLevelFile(m_Data,
                                                  "[TRIGGER] T_LevelEnd\n[TYPE] LOAD_LEVEL\n[ACTIF] non\n"
                                                  "[LEVEL_TO_LOAD] SampleCellar\n[PIP_TO_USE] Start_Tivaud\n",
                                                  MusicBlock("T_LevelEnd")));
    ASSERT_TRUE(game_run_test::ReplaceInLevelFile(m_Data,
                                                  CameraHead("sector_CamNookNorth") +
                                                      "[SMOOTHIN] non\n[SMOOTHIN_DELAY] 0.5\n[SMOOTHOUT] non\n"
                                                      "[SMOOTHOUT_DELAY] 0\n",
                                                  MusicBlock("sector_CamNookNorth")));
    ASSERT_TRUE(game_run_test::ReplaceInLevelFile(m_Data, CameraHead("sector_CamVault"),
                                                  "[TRIGGER] sector_CamVault\n[TYPE] TRIGGER_SCRIPT\n[ACTIVE] oui\n"));
    ASSERT_TRUE(game_run_test::ReplaceInLevelFile(m_Data, "[TRIGGER] sector_CamNookWest\n[TYPE] CHANGE_CAMERA\n",
                                                  "[TRIGGER] sector_CamNookWest\n[TYPE] change_camera\n"));

    const game_run_test::GameRun played =
        game_run_test::PlayScripted(m_Data, m_Folder, "5 F5 click\n26 F9 click\n",
                                    {"-game", "-language", "English", "-step", "33", "-frames", "140", "-soundcapture",
                                     (m_Folder / "sound.wav").string(), "-trace", (m_Folder / "trace.txt").string()});
    ASSERT_EQ(played.exitCode, 0) << played.output;
    const std::string log = game_run_test::ReadText(m_Folder / "game.log");
    EXPECT_EQ(log.find(" failed for name sector_"), std::string::npos) << log;
    EXPECT_EQ(log.find(" failed for name T_"), std::string::npos) << log;
    EXPECT_EQ(log.find("is an unknown type"), std::string::npos) << log;
    EXPECT_NE(log.find("WARNING : GEParser::GetBool failed for key [ACTIF]"), std::string::npos) << log;
    EXPECT_NE(log.find("Trigger T_LevelEnd : music Datas\\Musics\\Tone.wav is another music trigger's"),
              std::string::npos)
        << log;

    const std::string trace = game_run_test::ReadText(m_Folder / "trace.txt");
    EXPECT_NE(trace.find("event level-restart SampleLevel"), std::string::npos) << trace;
    const std::vector<double> capture = game_run_test::ReadSoundCapture(m_Folder / "sound.wav");
    ASSERT_GT(capture.size(), size_t(4.4 * game_run_test::kCaptureRate));
    const double early = game_run_test::PitchAmplitude(capture, kInitPitch, 0.2, 0.7);
    const double late = game_run_test::PitchAmplitude(capture, kInitPitch, 1.6, 4.4);
    EXPECT_GT(early, 500.0) << "the music does not start with the level";
    EXPECT_GT(late, early * 0.8) << "the music faded out after the level's start: " << late << " / " << early;
}

// Blocks that the initialisers refuse: the level's load stops at the trigger, with the initialiser's line and
// the line of the trigger's creation, and the game ends before its first frame with the initialiser's code
// (the parser's 13 for a missing required key, 177 for a refused value or type).
TEST_F(SampleLevelTriggerInit, ARefusedTriggerBlockStopsTheLevelLoadWithItsLines)
{
    struct ROW
    {
        const char* Case;
        std::string From, To;
        std::vector<std::string> Lines;
        int Code;
    };
    const ROW rows[] = {
        {"smooth-in with a delay of 0",
         CameraHead("sector_CamNookWest") + "[SMOOTHIN] non\n[SMOOTHIN_DELAY] 0.5\n",
         CameraHead("sector_CamNookWest") + "[SMOOTHIN] oui\n[SMOOTHIN_DELAY] 0\n",
         {"Trigger Change Camera sector_CamNookWest : [SMOOTHIN_DELAY] can't be 0",
          "CreateTrigger CHANGE_CAMERA failed for name sector_CamNookWest"},
         177},
        {"a door without [STAYING_OPEN]",
         "[OBJECT] HallDoor\n[STAYING_OPEN] oui\n",
         "[OBJECT] HallDoor\n",
         {"GEParser::GetBool failed for key [STAYING_OPEN]", "PorteInitPersosAndObject failed for trigger T_HallDoor",
          "CreateTrigger K_TRIGGER_POUSSER_CROCHETER_PORTE failed for name T_HallDoor"},
         13},
        // Searched on past its block, the sequence would be the chest's, and the arrows' and the chest's
        // triggers would never be made.
        {"a lock-pick door without [SEQUENCE]",
         "[STAYING_OPEN] oui\n[SEQUENCE] 3\n[COMBINAISON] LEFT_AND_CENTER\n[COMBINAISON] UP_AND_CENTER\n"
         "[COMBINAISON] RIGHT_AND_CENTER\n",
         "[STAYING_OPEN] oui\n",
         {"Trigger T_HallDoor : Key [SEQUENCE] not found", "PorteInitCombinaison failed for trigger T_HallDoor",
          "CreateTrigger K_TRIGGER_POUSSER_CROCHETER_PORTE failed for name T_HallDoor"},
         13},
        // Searched on past its block, the chest's action would be the trapdoor's, and the chest would become a
        // trapdoor, unlocked, in the trapdoor's stead.
        {"a chest without [ACTION]",
         "[OBJECT] Chest\n[ACTIF] oui\n[ACTION] GET_ON_GROUND\n[ACTIVATE_OBJECT] Purse\n",
         "[OBJECT] Chest\n[ACTIF] oui\n[ACTIVATE_OBJECT] Purse\n",
         {"GEParser::GetString for key [ACTION]", "CreateTrigger K_TRIGGER_OUVERTURE_TRAPPE failed for name T_Chest"},
         13},
        {"a portal without [ACTIF]",
         CameraHead("sector_CamVault"),
         "[TRIGGER] sector_CamVault\n[TYPE] PORTAL\n[DESTINATION_PORTAL] CamNookWest\n[GIVE_CONTROL_BACK] oui\n",
         {"GEParser::GetBool failed for key [ACTIF]", "CreateTrigger PORTAL failed for name sector_CamVault"},
         13},
        // Values inside the initialisers compare with their letter case.
        {"a use-object-on action in lower case",
         CameraHead("sector_CamVault"),
         "[TRIGGER] sector_CamVault\n[TYPE] K_TRIGGER_USE_OBJECT_ON\n[OBJECT_ACTION] HallDoor\n"
         "[ACTION] ouvrir_porte\n[REPLACE_OBJECT] non\n",
         {"Unknown action ouvrir_porte required in trigger UseObjectOn sector_CamVault",
          "CreateTrigger K_TRIGGER_USE_OBJECT_ON failed for name sector_CamVault"},
         177},
        {"a noise kind in lower case",
         CameraHead("sector_CamVault"),
         "[TRIGGER] sector_CamVault\n[TYPE] K_TRIGGER_SOUND_ALERT\n[TYPE_SOUND_ALERT] k_noise_water\n",
         {"[TYPE_SOUND_ALERT] unknown type", "CreateTrigger K_TRIGGER_SOUND_ALERT failed for name sector_CamVault"},
         177},
        // The guide's floor tile needs both its trigger to switch on and its list of other tiles.
        {"a floor tile without [NB_TRIGGER]",
         CameraHead("sector_CamVault"),
         "[TRIGGER] sector_CamVault\n[TYPE] K_TRIGGER_DALLE_ACTIVATION\n[ACTIF] oui\n[ACTIF_MORT] non\n[SOUND] non\n"
         "[PRE_ANIMATION] non\n[PRE_EFFECT] non\n[POST_ANIMATION] non\n[FIRST_TIMING] 0.05\n[SECONDARY_TIMING] 0.05\n"
         "[THIRD_TIMING] 0.5\n[DAMAGE] 0\n[OBJECT] Crate1\n[TRIGGER] T_Arrows\n",
         {"[NB_TRIGGER]", "CreateTrigger K_TRIGGER_DALLE_ACTIVATION failed for name sector_CamVault"},
         13},
        {"a floor tile without [TRIGGER]",
         CameraHead("sector_CamVault"),
         "[TRIGGER] sector_CamVault\n[TYPE] K_TRIGGER_DALLE_ACTIVATION\n[ACTIF] oui\n[ACTIF_MORT] non\n[SOUND] non\n"
         "[PRE_ANIMATION] non\n[PRE_EFFECT] non\n[POST_ANIMATION] non\n[FIRST_TIMING] 0.05\n[SECONDARY_TIMING] 0.05\n"
         "[THIRD_TIMING] 0.5\n[DAMAGE] 0\n[OBJECT] Crate1\n[NB_TRIGGER] 0\n",
         {"CreateTrigger K_TRIGGER_DALLE_ACTIVATION failed for name sector_CamVault"},
         13},
        // A music trigger's [NAME] is the character who starts it, not the music's name.
        {"a music trigger named after its music",
         CameraHead("sector_CamVault"),
         "[TRIGGER] sector_CamVault\n[TYPE] K_TRIGGER_MUSIC\n[DATAFILE] Datas\\Musics\\SampleLevel\\theme.wav\n"
         "[NAME] Theme\n[VOLUME] 0.5\n[BALANCE] 0\n[PITCH] 1\n[LOOP] oui\n[ACTIF] non\n[STREAMING] non\n",
         {"KFindPerso failed for perso Theme", "CreateTrigger K_TRIGGER_MUSIC failed for name sector_CamVault"},
         177},
        {"a type outside the table",
         "[TRIGGER] T_Arrows\n[TYPE] K_TRIGGER_FLECHES\n",
         "[TRIGGER] T_Arrows\n[TYPE] K_TRIGGER_ARROWS\n",
         {"KTrigger T_Arrows : K_TRIGGER_ARROWS is an unknown type"},
         177},
    };
    const std::string level = game_run_test::ReadText(m_Data / "Datas/Levels/SampleLevel/samplelevel.lvl");
    ASSERT_FALSE(level.empty());
    for (const ROW& row : rows)
    {
        SCOPED_TRACE(row.Case);
        std::ofstream(m_Data / "Datas/Levels/SampleLevel/samplelevel.lvl", std::ios::binary | std::ios::trunc) << level;
        ASSERT_TRUE(game_run_test::ReplaceInLevelFile(m_Data, row.From, row.To));
        const game_run_test::GameRun played =
            game_run_test::PlayScripted(m_Data, m_Folder, "",
                                        {"-game", "-language", "English", "-step", "33", "-frames", "20", "-trace",
                                         (m_Folder / "trace.txt").string()});
        const std::string log = game_run_test::ReadText(m_Folder / "game.log");
        for (const std::string& line : row.Lines)
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << played.output;
        EXPECT_NE(played.exitCode, 0) << played.output;
        const std::string trace = game_run_test::ReadText(m_Folder / "trace.txt");
        // The run ends before its first frame with the initialiser's code.
        EXPECT_NE(trace.find("event end frames=0 code=" + std::to_string(row.Code) + "\n"), std::string::npos) << trace;
        fs::remove(m_Folder / "game.log");
    }
}

// The level end becomes an active music trigger on the tone, the west nook's camera volume a trigger that stops
// the music, and the north nook's an activate trigger on it. The hero runs into the west nook. With "[ACTIVATE]"
// oui the activate trigger switches its target off as the level loads (it is to be switched on by the hero's
// entry into the north nook, which he never reaches): the music plays on. With "[ACTIVATE]" non the target is
// switched on at load, and the music fades out once he is in the nook and stays silent (the frame's start,
// which brings the level's music back after a fight, does not play it again).
TEST_F(SampleLevelTriggerInit, AnActivateTriggerSwitchesItsTargetToTheOppositeStateAtLoad)
{
    game_run_test::SilenceWaves(m_Data);
    fs::create_directories(m_Data / "Datas" / "Musics");
    std::ofstream(m_Data / "Datas" / "Musics" / "Tone.wav", std::ios::binary)
        << game_run_test::ToneWave(kInitPitch, 3.0);
    ASSERT_TRUE(game_run_test::ReplaceInLevelFile(m_Data,
                                                  "[TRIGGER] T_LevelEnd\n[TYPE] LOAD_LEVEL\n[ACTIF] non\n"
                                                  "[LEVEL_TO_LOAD] SampleCellar\n[PIP_TO_USE] Start_Tivaud\n",
                                                  MusicBlock("T_LevelEnd")));
    ASSERT_TRUE(game_run_test::ReplaceInLevelFile(m_Data, CameraHead("sector_CamNookWest"),
                                                  "[TRIGGER] sector_CamNookWest\n[TYPE] K_TRIGGER_STOP_MUSIC\n"));
    const fs::path file = m_Data / "Datas/Levels/SampleLevel/samplelevel.lvl";
    const std::string level = game_run_test::ReadText(file);
    ASSERT_FALSE(level.empty());

    for (const char* activate : {"oui", "non"})
    {
        SCOPED_TRACE(activate);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << level;
        ASSERT_TRUE(game_run_test::ReplaceInLevelFile(m_Data, CameraHead("sector_CamNookNorth"),
                                                      "[TRIGGER] sector_CamNookNorth\n[TYPE] K_TRIGGER_ACTIVATE\n"
                                                      "[TRIGGER_TO_ACTIVE] sector_CamNookWest\n[ACTOR_NAME] Tivaud\n"
                                                      "[ACTIVATE] " +
                                                          std::string(activate) + "\n"));
        const game_run_test::GameRun played =
            game_run_test::PlayScripted(m_Data, m_Folder, "10 LEFT down\n40 LEFT up\n",
                                        {"-game", "-language", "English", "-step", "33", "-frames", "110",
                                         "-soundcapture", (m_Folder / "sound.wav").string()});
        ASSERT_EQ(played.exitCode, 0) << played.output;
        const std::vector<double> capture = game_run_test::ReadSoundCapture(m_Folder / "sound.wav");
        ASSERT_GT(capture.size(), size_t(3.4 * game_run_test::kCaptureRate));
        const double early = game_run_test::PitchAmplitude(capture, kInitPitch, 0.1, 0.3);
        const double late = game_run_test::PitchAmplitude(capture, kInitPitch, 2.8, 3.4);
        EXPECT_GT(early, 500.0) << "the music does not start with the level";
        if (std::string(activate) == "oui")
            EXPECT_GT(late, early * 0.8) << "the switched-off trigger stopped the music: " << late << " / " << early;
        else
            EXPECT_LT(late, early * 0.05) << "the music was not stopped: " << late << " / " << early;
    }
}

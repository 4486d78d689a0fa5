// The sample level's game files in the build's data folder (SAMPLE_LEVEL_DATA), read by the game's own
// readers: the scenario and its chapter scripts, the two controller files, the tuning file, the waypoint
// graph, the menus' font and their texts in both languages, the contextual help lines and the intro's subtitle
// index. (levelcheck, run as the test samplelevel.levelcheck, loads
// the level file with its decor, characters, objects, automates, sounds, dummies and triggers.)
#include "Foundation/GEBigFileManager.h"
#include "Foundation/GEChunkFile.h"
#include "Foundation/GECoreLoader.h"
#include "Foundation/GEGameScenario.h"
#include "Foundation/GELocalisedParser.h"
#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Media/GEFont.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GESubtitlesManager.h"
#include "World/GEControllerInput.h"
#include "World/GEWayPointGraph.h"
#include "characters/KHeroModes.h"
#include "characters/KReglages.h"
#include "level/KControllerScript.h"
#include "platform/paths.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace
{
class SampleLevelData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZpxLoadCore(), 0) << "the engine core must sit next to the test program";
        m_OldRoot = platform::GetDataRoot();
        platform::SetDataRoot(SAMPLE_LEVEL_DATA);
        gBigFileManager.CloseBigFile();
        (void)gBigFileManager.OpenBigFile(nullptr, false); // plain files of the data root
    }
    void TearDown() override
    {
        gBigFileManager.CloseBigFile();
        platform::SetDataRoot(m_OldRoot);
    }
    std::string m_OldRoot;
};

TEST_F(SampleLevelData, TheScenarioHoldsTheLevelsChapterAndItsScripts)
{
    GEChunkFile file;
    ASSERT_TRUE(file.Open("Datas\\Scenario\\scenario.scn"));
    ASSERT_TRUE(file.OpenChunk("KSTS"));
    ASSERT_TRUE(file.SkipItem());
    GEGameScenario scenario;
    // The reader logs every level, chapter and item it refuses (an item whose INIT script does not start with
    // THROWEVENT, for one) and goes on: the whole scenario must load without a complaint.
    std::vector<std::string> complaints;
    GESetLogSink([](void* user, const char*, const char* line)
                 { static_cast<std::vector<std::string>*>(user)->push_back(line); },
                 &complaints);
    const int loaded = scenario.Load(file);
    GESetLogSink(nullptr, nullptr);
    ASSERT_EQ(loaded, 0);
    EXPECT_EQ(complaints, std::vector<std::string>{});
    ASSERT_EQ(scenario.GetLevelCount(), 2);
    EXPECT_EQ(scenario.FindLevel("samplelevel"), 0);
    EXPECT_EQ(scenario.FindLevel("samplecellar"), 1);
    EXPECT_EQ(scenario.GetDefaultLevelIndex(), 0);
    GEScenarioLevel* level = scenario.GetLevel(0);
    ASSERT_EQ(level->m_ChapterCount, 1);
    EXPECT_EQ(level->GetStartChapterIndex(), 0);
    const GEScenarioChapter& chapter = level->m_pChapters[0];
    ASSERT_EQ(chapter.m_ItemCount, 5);
    std::vector<std::string> entities;
    for (int i = 0; i < chapter.m_ItemCount; ++i)
    {
        const GEScenarioChapterItem& item = chapter.m_pItems[i];
        entities.push_back(item.m_pObjectName);
        SCOPED_TRACE(entities.back());
        // Every script code has a handler of the game's script controller, and every entity starts at INIT.
        EXPECT_EQ(KCheckScriptCodes(item.m_Scripts), 0);
        EXPECT_NE(item.m_Scripts.m_pInit, nullptr);
    }
    EXPECT_EQ(entities, (std::vector<std::string>{"Guard1", "VaultGate", "Trapdoor", "Tivaud", "Servant"}));

    // The guard's watch: a test of his death whose first branch sends the gate its event.
    const GEScenarioScriptSet& guard = chapter.m_pItems[0].m_Scripts;
    GEScenarioScript* watch = guard.FindScript("Watch");
    ASSERT_NE(watch, nullptr);
    ASSERT_GE(watch->m_LinkCount, 1);
    GEScenarioScript* test = watch->m_ppLinks[0];
    EXPECT_EQ(test->m_Subtype, 0x30007);
    ASSERT_NE(test->m_pBranchA, nullptr);
    EXPECT_EQ(test->m_pBranchA->m_Subtype, 0x1000E);
    EXPECT_NE(chapter.m_pItems[1].m_Scripts.FindScript("OpenGate"), nullptr);
    EXPECT_NE(chapter.m_pItems[2].m_Scripts.FindScript("Opened"), nullptr);
    // The servant's talk: a named script on the talk event, whose first link shows the dialogue.
    GEScenarioScript* talk = chapter.m_pItems[4].m_Scripts.FindScript("Talk");
    ASSERT_NE(talk, nullptr);
    EXPECT_EQ(talk->m_Subtype, 0x2000D);
    ASSERT_GE(talk->m_LinkCount, 1);
    EXPECT_EQ(talk->m_ppLinks[0]->m_Subtype, 0x10007);

    // The cellar, which the first level's end leads into: its one chapter arms the hero's "Exit", fired by
    // his entering a trigger (0x2000B), whose one action ends the game (ENDGAME).
    GEScenarioLevel* cellar = scenario.GetLevel(1);
    ASSERT_EQ(cellar->m_ChapterCount, 1);
    EXPECT_EQ(cellar->GetStartChapterIndex(), 0);
    const GEScenarioChapter& cellarChapter = cellar->m_pChapters[0];
    ASSERT_EQ(cellarChapter.m_ItemCount, 1);
    EXPECT_STREQ(cellarChapter.m_pItems[0].m_pObjectName, "Tivaud");
    EXPECT_EQ(KCheckScriptCodes(cellarChapter.m_pItems[0].m_Scripts), 0);
    GEScenarioScript* exit = cellarChapter.m_pItems[0].m_Scripts.FindScript("Exit");
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->m_Subtype, 0x2000B);
    ASSERT_EQ(exit->m_LinkCount, 1);
    EXPECT_EQ(exit->m_ppLinks[0]->m_Subtype, 0x10037);

    GEScenarioFlag* flag = nullptr;
    ASSERT_EQ(scenario.GetFlag("GuardDown", &flag), 0);
    EXPECT_EQ(flag->m_Value, 0);
}

TEST_F(SampleLevelData, BothControllerFilesGiveTheGamesModes)
{
    // The key names of the keyboard file are those of the game's keyboard, made at its start.
    ASSERT_EQ(GEKeyboardManager::Create(), 0);
    for (const char* path : {"Datas\\Controllers\\PersoKeyboard.ctl", "Datas\\Controllers\\PersoPad.ctl"})
    {
        SCOPED_TRACE(path);
        GEControllerInput controller(false);
        ASSERT_EQ(controller.Load(path), 0);
        std::vector<std::string> names;
        for (int i = 0; i < controller.GetModeCount(); ++i)
            names.push_back(controller.GetMode(i).name);
        // Every mode the hero's controls register a callback on (the game refuses to start without one).
        for (const KControllerCallbackData& row : kHeroModeRows)
            EXPECT_NE(std::find(names.begin(), names.end(), row.m_pMode), names.end()) << row.m_pMode;
        // The keys and buttons are read by the modes' callbacks (the player's bindings of the options
        // pages), not by stimuli of the file.
        for (int i = 0; i < controller.GetModeCount(); ++i)
            EXPECT_TRUE(controller.GetMode(i).groups.empty() && controller.GetMode(i).openStimuli.empty())
                << names[size_t(i)];
    }
    GEKeyboardManager::Release();
}

TEST_F(SampleLevelData, TheTuningFileHasEveryKey)
{
    GEParser parser;
    ASSERT_EQ(parser.Load(K_REGLAGES_FILE), 0);
    ASSERT_EQ(KLoadReglages(parser), 0);
}

TEST_F(SampleLevelData, TheWaypointGraphLinksTheGuardsRound)
{
    GEGraph graph;
    ASSERT_EQ(graph.Load("Datas\\Levels\\SampleLevel\\waypoints.way"), 0);
    ASSERT_EQ(graph.GetCount(), 6);
    for (int i = 0; i < graph.GetCount(); ++i)
        EXPECT_GE(graph.GetWayPoint(i)->m_nLinkCount, 2) << graph.GetWayPoint(i)->GetName();
}
// The waypoint file of the level guide's example, as it is written there: two waypoints linked both ways.
TEST_F(SampleLevelData, TheGuidesWaypointExampleReadsAsTwoWaypointsLinkedBothWays)
{
    const std::string text = "[WAYP] 2\n[WAY_] WP_A\n[VECTOR] 1000 250 0\n[WEIGHT] 1\n[END_WAY]\n[WAY_] WP_B\n"
                             "[VECTOR] 1450 250 0\n[WEIGHT] 1\n[END_WAY]\n[LNK_] 1\n[NAME_DESTINATION] WP_B\n"
                             "[DISTANCE] 450.0\n[END_LNK]\n[LNK_] 1\n[NAME_DESTINATION] WP_A\n[DISTANCE] 450.0\n"
                             "[END_LNK]\n";
    GEParser parser;
    ASSERT_EQ(parser.LoadFromMemory(text.data(), text.size()), 0);
    GEGraph graph;
    ASSERT_EQ(graph.Load(parser), 0);
    ASSERT_EQ(graph.GetCount(), 2);
    GEWayPoint* a = graph.GetWayPoint(0);
    GEWayPoint* b = graph.GetWayPoint(1);
    EXPECT_STREQ(a->GetName(), "WP_A");
    EXPECT_FLOAT_EQ(b->m_Position[0], 1450.0f);
    ASSERT_EQ(a->m_nLinkCount, 1);
    ASSERT_EQ(b->m_nLinkCount, 1);
    EXPECT_EQ(a->m_pLinks[0].m_pDestination, b);
    EXPECT_EQ(b->m_pLinks[0].m_pDestination, a);
}

TEST_F(SampleLevelData, TheMenuFontRenderedFromDejaVuHasEveryCharacter)
{
    GEParser prefs;
    ASSERT_EQ(prefs.Load("Datas\\Prefs\\Text.ini"), 0);
    ASSERT_EQ(prefs.GetString("[FONT]", true, false), 0);
    GEFont font(false);
    ASSERT_EQ(font.Load(prefs.GetLastString()), 0);
    EXPECT_STREQ(font.GetImageFileName(), "Datas\\Fonts\\DejaVu\\menu.qst");
    // Windows-1252 from the space on, but the DEL and the five unused codes.
    EXPECT_EQ(font.GetLetterCount(), 256 - 32 - 1 - 5);
    for (int code : {int('A'), int('g'), int('0'), int(' '), 0xE9 /* e acute */, 0x80 /* euro */})
    {
        const GEFontLetter* letter = font.GetLetter(code);
        ASSERT_NE(letter, nullptr) << code;
        EXPECT_GT(letter->right, letter->left) << code;
        EXPECT_GT(letter->top, letter->bottom) << code;
    }
    EXPECT_GT(font.GetStringWidth("New game"), font.GetStringWidth("New"));
}

TEST_F(SampleLevelData, TheMenuTextsExistInBothLanguages)
{
    GELocalisedParser texts;
    ASSERT_EQ(texts.Load("Datas\\Menu\\Texts\\Menus.ini"), 0);
    for (const char* language : {"English", "French"})
    {
        SCOPED_TRACE(language);
        ASSERT_EQ(texts.ChooseLanguage(language), 0);
        for (const char* key : {"[NEW_GAME]", "[LOAD_GAME]", "[OPTIONS]", "[VALIDATE_PC]", "[BACK_PC]", "[PAUSED]",
                                "[IN_GAME_SAVE_LOAD_SLOTNAME]", "[NOT_ENOUGHSPACE_MEMORY_CARD_2]"})
            EXPECT_EQ(texts.GetLanguageParser()->GetLine(key, true, false), 0) << key;
    }
    GEParser languages;
    ASSERT_EQ(languages.Load("Datas\\Prefs\\Languages.ini"), 0);
    int count = 0;
    ASSERT_EQ(languages.GetInt("[NB_LANGUES]", &count, true), 0);
    EXPECT_EQ(count, 2);
}
/// The "%KEY" placeholders of a help line.
std::set<std::string> HelpLinePlaceholders(const std::string& line)
{
    std::set<std::string> keys;
    for (size_t at = line.find('%'); at != std::string::npos; at = line.find('%', at + 1))
        keys.insert(line.substr(at, line.find(' ', at) - at));
    return keys;
}

TEST_F(SampleLevelData, EachContextHelpLineSaysWhatTheGameShowsItFor)
{
    // The line numbers the game shows: doors, trapdoors and chests (0 open, 1 pick, 2 force, 13 a key or an
    // item), the hero's own hints (3 talk, 4 steal, 5 knock out, 6 pick up, 8 light, 9 push or pull, 10 the
    // foul air), and 11 while the hero aims at someone out of a fight. Each line names the control that does
    // it (none for 13: a key or an item is used from the inventory) and says what it does in both languages.
    struct Meaning
    {
        unsigned index;
        const char* key; // the only placeholder of the line; "" for none
        const char* english;
        const char* french;
    };
    const Meaning meanings[] = {
        {0, "%ACTION", "open", "ouvrir"},
        {1, "%USESKILL", "pick the lock", "crocheter"},
        {2, "%HIT", "force the door", "enfoncer"},
        {3, "%ACTION", "talk", "parler"},
        {4, "%USESKILL", "steal", "voler"},
        {5, "%USESKILL", "knock him out", "assommer"},
        {6, "%ACTION", "pick it up", "ramasser"},
        {8, "%USESKILL", "light the torch", "torche"},
        {9, "%ACTION", "push or pull", "pousser ou tirer"},
        {10, "%USESKILL", "mask", "masque"},
        {11, "%USEWEAPON", "draw or put away your weapon", "rengainer"},
        {13, "", "a key or an object", "inventaire"},
    };
    GELocalisedParser help;
    ASSERT_EQ(help.Load("Datas\\Interfaces\\ContextHelp\\ContextHelp.ini"), 0);
    for (const bool french : {false, true})
    {
        SCOPED_TRACE(french ? "French" : "English");
        ASSERT_EQ(help.ChooseLanguage(french ? "French" : "English"), 0);
        GEParser* parser = help.GetLanguageParser();
        unsigned count = 0;
        ASSERT_EQ(parser->GetUnsignedInt("[NB_CONTEXT_HELP]", &count, true), 0);
        ASSERT_EQ(count, 14u);
        std::vector<std::string> lines;
        for (unsigned i = 0; i < count; ++i)
        {
            ASSERT_EQ(parser->GetLine("[CONTEXT_HELP]", false, false), 0) << i;
            lines.emplace_back(parser->GetLastLine());
        }
        for (const Meaning& meaning : meanings)
        {
            const std::string& line = lines[meaning.index];
            SCOPED_TRACE(line);
            EXPECT_NE(line.find(french ? meaning.french : meaning.english), std::string::npos) << meaning.index;
            const std::set<std::string> expected =
                *meaning.key != 0 ? std::set<std::string>{meaning.key} : std::set<std::string>{};
            EXPECT_EQ(HelpLinePlaceholders(line), expected) << meaning.index;
        }
    }
}

TEST_F(SampleLevelData, TheIntroSubtitlesTakeTheMoviesOnlySoundTrackInBothLanguages)
{
    // intro.qsm has one sound track, number 0: a language taking another one would play the intro silently.
    for (const char* language : {"English", "French"})
    {
        SCOPED_TRACE(language);
        GESubtitlesManager subtitles;
        ASSERT_EQ(subtitles.Load("Datas\\Movies\\Subtitles\\Subtitles.ini"), 0);
        ASSERT_EQ(subtitles.Initialize(language), 0);
        EXPECT_EQ(subtitles.GetAudioTrack(), 0u);
    }
}
} // namespace

#include "LevelFileFixture.h"
#include "World/GEStringHolder.h"
#include "characters/KPerso.h"
#include "interface/KFxEmitters.h"
#include "interface/KFxFire.h"
#include "level/KDummy.h"
#include "level/KTrigger.h"
#include "level/KTriggerCallbacks.h"

#include <algorithm>
#include <fstream>

namespace level_file_test
{
namespace
{
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

bool Contains(const std::vector<std::string>& log, const std::string& part)
{
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.find(part) != line.npos; });
}
} // namespace

// Bad level files: each gives its code, a line naming the file and the key, and never a crash.
TEST_F(LevelFileTest, BadLevelFilesGiveTheirCodeAndNameTheFileAndKey)
{
    const std::string good = LevelText();
    m_Folder.WriteFile("Datas/Persos/guard2.prs", PersoFile("Guard2"));
    m_Folder.WriteFile("Datas/Objects/clash.obj", "[NAME] Guard1\n[GEOM] Datas\\Objects\\thing.qs3\n");
    // A decor beside the data root, which a level may not reach.
    const std::string outside = std::filesystem::path(m_Folder.Path()).parent_path() / "outside.dcr";
    std::ofstream(outside) << "[NAME] Level\n[GEOM] Datas\\Level\\decor.qs3\n";
    struct REMOVED_AT_THE_END // outside the test's own folder: removed by the test
    {
        std::string Path;
        ~REMOVED_AT_THE_END()
        {
            std::error_code error;
            std::filesystem::remove(Path, error);
        }
    } removeOutside{outside};
    const struct
    {
        const char* what;
        std::string text;
        int code;
        const char* key;     // named with the file in the failure line
        const char* message; // another line the failure logs
    } cases[] = {
        {"no level name", Replace(good, "[LEVEL] TestLevel\n", ""), 13, "[LEVEL]",
         "GEParser::GetString failed for key [LEVEL]"},
        {"no decor", Replace(good, "[DECOR] Datas\\Level\\level.dcr\n", ""), 13, "[DECOR]", nullptr},
        {"decor file missing", Replace(good, "level.dcr", "gone.dcr"), 4, "[DECOR]",
         "GEParser::Load failed using filename Datas\\Level\\gone.dcr"},
        {"no character", Replace(good, "[NB_PERSO] 2", "[NB_PERSO] 0"), 177, "[NB_PERSO]",
         "You must have atleast have Tivaud perso loaded to play"},
        // Counted entries are searched forward: the next "[PERSO]" of the file is the targeted camera's.
        {"a character more than listed", Replace(good, "[NB_PERSO] 2", "[NB_PERSO] 3"), 4, "[PERSO]",
         "GEParser::Load failed using filename Guard1"},
        {"no hero", Replace(good, "tivaud.prs", "guard2.prs"), 177, "(none)", "KFindPerso failed for perso Tivaud"},
        {"an object more than listed", Replace(good, "[NB_OBJECT] 6", "[NB_OBJECT] 7"), 4, "[OBJECT]",
         "GEParser::Load failed using filename Chest1"},
        {"object file missing", Replace(good, "door2.obj", "nothere.obj"), 4, "[OBJECT]",
         "GEParser::Load failed using filename Datas\\Objects\\nothere.obj"},
        {"targeted camera on nobody", Replace(good, "[PERSO] Guard1\n[NB_SOUND]", "[PERSO] Nobody\n[NB_SOUND]"), 177,
         "[PERSO]", "CreateCameras : Perso Nobody not found"},
        {"volume above 1", Replace(good, "[VOLUME] 1\n", "[VOLUME] 1.01\n"), 177, "[VOLUME]",
         "Sound volume is out of valid range (between 0 and 1)"},
        {"volume below 0", Replace(good, "[VOLUME] 1\n", "[VOLUME] -0.01\n"), 177, "[VOLUME]", nullptr},
        {"sound without its fade", Replace(good, "[STARTFADE] 100.5\n", ""), 13, "[STARTFADE]",
         "GEParser::GetInt failed with key [STARTFADE]"},
        {"damage type in lower case", Replace(good, "K_TRAP_DAMAGE", "k_trap_damage"), 177, "[DAMAGE_TYPE]",
         "k_trap_damage is an unknown damage type\n"},
        {"start position of nobody", Replace(good, "[PERSO] tivaud\n", "[PERSO] nobody\n"), 177, "[PERSO]",
         "KPerso nobody not found"},
        {"unknown trigger type", Replace(good, "[TYPE] K_TRIGGER_MORT\n", "[TYPE] K_TRIGGER_NOPE\n"), 177,
         "[TRIGGER] T_Death", "KTrigger T_Death : K_TRIGGER_NOPE is an unknown type"},
        {"trigger without a volume", good + "[TRIGGER] NoSuchNode\n[TYPE] TRIGGER_SCRIPT\n", 33, "[TRIGGER] NoSuchNode",
         "KTrigger::SetNode failed for trigger NoSuchNode"},
        // The trigger's own "[TYPE]" is damaged: the next one the parser finds is another trigger's.
        {"trigger without its type", Replace(good, "[TRIGGER] T_Push\n[TYPE]", "[TRIGGER] T_Push\nT[YPE]"), 13,
         "[TRIGGER] T_Push [TYPE]", "GEParser::GetString failed for key [TYPE]"},
        {"door without its staying-open flag", Replace(good, "[STAYING_OPEN] oui\n", ""), 13,
         "[TRIGGER] T_Push [STAYING_OPEN]", "PorteInitPersosAndObject failed for trigger T_Push"},
        {"smooth-in of no time", Replace(good, "[SMOOTHIN_DELAY] 0.5", "[SMOOTHIN_DELAY] 0"), 177,
         "[TRIGGER] sector_Cam01", "Trigger Change Camera sector_Cam01 : [SMOOTHIN_DELAY] can't be 0"},
        {"camera trigger name too short for its camera",
         Replace(good, "[TRIGGER] T_Push\n[TYPE] K_TRIGGER_POUSSER_PORTE\n",
                 "[TRIGGER] T_Push\n[TYPE] CHANGE_CAMERA\n[NB_PERSO] 0\n"),
         177, "[TRIGGER] T_Push", "Trigger T_Push : the name is shorter than 7 characters"},
        {"noise kind in lower case", Replace(good, "K_NOISE_WATER", "k_noise_water"), 177, "[TRIGGER] T_Alert",
         "[TYPE_SOUND_ALERT] unknown type"},
        {"door action in lower case", Replace(good, "OUVRIR_PORTE", "ouvrir_porte"), 177, "[TRIGGER] T_UseOn",
         "Unknown action ouvrir_porte required in trigger UseObjectOn T_UseOn"},
        {"object named like a character", Replace(good, "door2.obj", "clash.obj"), 177, "[OBJECT]",
         "Datas\\Objects\\clash.obj : Guard1 names an entity that is not a game object"},
        {"a decor outside the data root", Replace(good, "Datas\\Level\\level.dcr", "..\\..\\outside.dcr"), 4, "[DECOR]",
         nullptr},
        {"unknown ground", Replace(good, "Bois_reverb", "Sable"), 177, "[TRIGGER] T_Steps",
         "[SOUND_BANK] unknown type Sable"},
        {"arrows from a missing dummy", Replace(good, "[DUMMY_START] Marker1", "[DUMMY_START] Marker9"), 177,
         "[TRIGGER] T_Arrows", "GEFindDummy failed for dummy Marker9"},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> log;
        EXPECT_EQ(LoadDirect(c.text, &log), c.code) << c.what;
        EXPECT_TRUE(Contains(log, std::string("Level file Datas\\Levels\\test.lvl : loading failed at key ") + c.key))
            << c.what;
        if (c.message != nullptr)
        {
            EXPECT_TRUE(Contains(log, c.message)) << c.what << ": " << c.message;
        }
        EXPECT_EQ(KTriggerData::s_nAlive, 0) << c.what;
    }
    // A missing level name is said once, in the level's own words.
    {
        std::vector<std::string> log;
        EXPECT_EQ(LoadDirect(Replace(good, "[LEVEL] TestLevel\n", ""), &log), 13);
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& line)
                                { return line.find("GEParser::GetString failed") != std::string::npos; }),
                  1)
            << ::testing::PrintToString(log);
    }
    // A level file that is not there.
    std::vector<std::string> log;
    m_Folder.WriteFile("Datas/Levels/test.lvl", "");
    std::filesystem::remove(std::filesystem::path(m_Folder.Path()) / "Datas/Levels/test.lvl");
    auto* main = new GEScene(true);
    gKestraneApp->m_pMainScene = main;
    {
        LogCapture capture;
        KLevel level;
        EXPECT_EQ(level.Load("Datas\\Levels\\test.lvl"), 4);
        EXPECT_TRUE(Contains(capture.Texts(), "GEParser::Load failed using filename Datas\\Levels\\test.lvl"));
    }
    gKestraneApp->m_pMainScene = nullptr;
    delete main;
}

// The level's effects at its effect dummies, and a disease zone with its plague cloud.
TEST_F(LevelFileTest, EffectDummiesMakeTheirEffects)
{
    const std::string effects = "[DUMMY_EFFECT] Fx_Fire\n[EFFECT_NAME] FEU_3_200\n[DUMMY_EFFECT] Fx_Smoke\n"
                                "[EFFECT_NAME] fumee\n[DUMMY_EFFECT] Fx_Flies\n[EFFECT_NAME] Mouches\n"
                                "[DUMMY_EFFECT] Fx_Dust\n[EFFECT_NAME] eboulements\n[DUMMY_EFFECT] Fx_Hearth\n"
                                "[EFFECT_NAME] feu_cheminee\n[DUMMY_DAMAGE] Dmg_Plague\n[RANGE] 80\n"
                                "[DAMAGE_TYPE] K_DISEASE_DAMAGE\n[DAMAGE_VALUE] 5\n";
    EXPECT_EQ(LoadDirect(LevelText() + effects, nullptr,
                         [](KLevel& level)
                         {
                             ASSERT_EQ(level.m_Fires.GetCount(), 3);
                             auto fire = [&](int i)
                             {
                                 GEMultiListNode* node = level.m_Fires.GetHead();
                                 while (i-- > 0)
                                     node = node->next;
                                 return static_cast<KFxFire*>(node->data);
                             };
                             EXPECT_EQ(fire(0)->m_nCount, 3u); // FEU_3_200: 3 particles, spread 200, size 32
                             EXPECT_FLOAT_EQ(fire(0)->m_fSpread, 200.0f);
                             EXPECT_FLOAT_EQ(fire(0)->m_fSize, 32.0f);
                             EXPECT_NE(fire(0)->m_pFire, nullptr);
                             EXPECT_EQ(fire(1)->m_nCount, 48u); // fumee: smoke only, 48, 64, 32
                             EXPECT_FLOAT_EQ(fire(1)->m_fSpread, 64.0f);
                             EXPECT_EQ(fire(1)->m_pFire, nullptr);
                             EXPECT_EQ(fire(2)->m_nCount, 48u); // feu_cheminee: 48, 32, with fire
                             EXPECT_FLOAT_EQ(fire(2)->m_fSpread, 32.0f);
                             EXPECT_EQ(level.m_Flies.GetCount(), 1);
                             ASSERT_EQ(level.m_Dust.GetCount(), 3);
                             auto* last = static_cast<KFxDust*>(level.m_Dust.GetHead()->next->next->data);
                             EXPECT_FLOAT_EQ(last->m_fSpeedScale, 20.0f);
                             EXPECT_FLOAT_EQ(last->m_fParticleSize, 50.0f);
                             EXPECT_GE(last->m_fCountdown, 7.0f);
                             EXPECT_EQ(level.m_Plagues.GetCount(), 1);
                             auto* zone = dynamic_cast<KDummy*>(GEFindDummy("Dmg_Plague"));
                             ASSERT_NE(zone, nullptr);
                             EXPECT_EQ(zone->m_nDamageType, K_DISEASE_DAMAGE);
                             level.Update(); // every effect takes a frame
                             EXPECT_EQ(level.ReleaseDecor(), 0);
                             EXPECT_EQ(level.m_Fires.GetCount() + level.m_Dust.GetCount(), 0);
                         }),
              0);
}

// What a level may leave out or get slightly wrong and still load.
TEST_F(LevelFileTest, LenientEntriesLoadWithTheirDefaults)
{
    const std::string good = LevelText();
    // More cameras announced than listed: the camera step ends early with success.
    EXPECT_EQ(LoadDirect(Replace(good, "[NB_CAMERA] 2", "[NB_CAMERA] 5")), 0);
    // A volume of exactly 0 is in range.
    EXPECT_EQ(LoadDirect(Replace(good, "[VOLUME] 1\n", "[VOLUME] 0\n")), 0);

    // Untyped triggers without a callback: an activate trigger whose actor is missing, a music trigger without
    // the sound manager (none outside the application), and a second music trigger on the same file.
    std::string text = Replace(good, "[ACTOR_NAME] Guard1", "[ACTOR_NAME] Nobody");
    std::vector<std::string> log;
    EXPECT_EQ(LoadDirect(text, &log,
                         [](KLevel&)
                         {
                             for (const char* name : {"T_Activate", "T_Music"})
                             {
                                 KTrigger* trigger = KFindTrigger(name);
                                 ASSERT_NE(trigger, nullptr);
                                 EXPECT_EQ(trigger->m_nCode, K_TRIGGER_UNTYPED) << name;
                                 EXPECT_EQ(trigger->m_pCallback, nullptr) << name;
                                 EXPECT_EQ(trigger->GetData(), nullptr) << name;
                                 EXPECT_EQ(trigger->Update(), 0) << name; // a null callback is fine
                             }
                             EXPECT_EQ(KFindTrigger("T_Script")->m_bEnabled, 1); // nothing switched it
                         }),
              0);
    EXPECT_TRUE(Contains(log, "KFindPerso and KFindObject failed for name Nobody"));
    EXPECT_TRUE(Contains(log, "Trigger T_Music : no sound manager, the music trigger stays untyped"));

    // A script trigger without "[ACTIF]" is active, and does not take the next block's.
    text = Replace(good, "[TRIGGER] T_Portal\n[TYPE] PORTAL\n[ACTIF] oui\n",
                   "[TRIGGER] T_Portal\n[TYPE] PORTAL\n[ACTIF] non\n");
    EXPECT_EQ(LoadDirect(text, nullptr,
                         [](KLevel&)
                         {
                             EXPECT_EQ(KFindTrigger("T_Portal")->m_bEnabled, 0);
                             // T_Script stays active until the activate trigger sets it to the opposite of
                             // its "[ACTIVATE]" (oui): inactive.
                             EXPECT_EQ(KFindTrigger("T_Script")->m_bEnabled, 0);
                         }),
              0);
    // The arrival dummy a level change named puts the hero there, once; one the level does not have fails.
    gKestraneApp->m_pArrivalDummy = GECopyText("marker2");
    EXPECT_EQ(LoadDirect(good, nullptr,
                         [](KLevel&)
                         {
                             KPerso* hero = KFindPerso("Tivaud");
                             EXPECT_FLOAT_EQ(hero->m_Position[0], 30.0f);
                             EXPECT_FLOAT_EQ(hero->m_Position[1], 40.0f);
                         }),
              0);
    EXPECT_EQ(gKestraneApp->m_pArrivalDummy, nullptr);
    gKestraneApp->m_pArrivalDummy = GECopyText("Nowhere");
    log.clear();
    EXPECT_EQ(LoadDirect(good, &log), 177);
    EXPECT_TRUE(Contains(log, "GEFindDummy failed for name Nowhere"));
    delete[] gKestraneApp->m_pArrivalDummy;
    gKestraneApp->m_pArrivalDummy = nullptr;

    // A portal without "[ACTIF]" fails.
    EXPECT_EQ(LoadDirect(Replace(good, "[TYPE] PORTAL\n[ACTIF] oui\n", "[TYPE] PORTAL\n")), 13);
}
} // namespace level_file_test

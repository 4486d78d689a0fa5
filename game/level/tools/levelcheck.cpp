// levelcheck: checks a level as the game's start does, without playing it: the level file is loaded as the
// game does (decor, characters, objects, cameras, sounds, dummies, triggers, collision), and what the level
// holds is printed, one entity a line with its kind and codes, then the load's result. A level author checks a
// level with it before playing it.
//
//   levelcheck [--data FOLDER] LEVEL_FILE
//
// FOLDER is the data root (default: the current folder); LEVEL_FILE is a data path inside it, such as
// "Datas\Levels\abbey.lvl". Besides the load, what the game's start needs of the level is checked, each fault
// refused with one line on the error output ("levelcheck: refused: ...") naming the file, the key or the name:
// - the scenario (Datas\Scenario\scenario.scn) has a level whose file is LEVEL_FILE: the game starts a level
//   only by its scenario name;
// - the level's loading picture, Datas\Loadings\fond_<level name>.qst, is there;
// - every file the level file names ([DECOR], [GEOM], the characters' [PERSO], the objects' [OBJECT] and the
//   sounds' [DATAFILE]) is there, inside the data root: as in the game, every read is confined to the root, and
//   a path leading out of it (an absolute path elsewhere, "..") is refused with the reason;
// - every character or object a chapter of the level's scenario names is in the loaded level;
// - a count in the level file past what the game holds: a fire effect's particles ("[EFFECT_NAME] feu_N"), a
//   list's entries ([NB_PERSO], [NB_OBJECT], [NB_CAMERA], [NB_SOUND]), a stack's copies ([STACK_ADD]); the
//   line names the key, the value and the bound;
// - what the game stops on once it plays the level, though the load passes: an automate's state linked to
//   itself ("[L_]" its own number; a value that is no decimal number, such as "0x10", reads as 0), which the state
//   machine fails on (95, "GetValidLink failed for actor ..."), and a state's "[TYPEANIMATION]" that is no clock
//   type (0 loop, 1 back and forth, 2 once), which stops the game with 100 as the state plays; a fighting
//   character's blows whose "[PERCENTAGE]"s add up to less than 100, so that a fight's roll (0 to 99) can find
//   no blow (177, "We couldn't find a blow"); a LOAD_LEVEL trigger whose "[LEVEL_TO_LOAD]" is no level of the
//   scenario, or whose loading picture is not there (the level change stops the game with 4).
// What would let the level start but play wrong is warned about, one line each on the error output
// ("levelcheck: warning: ..."), without changing the exit code:
// - no collision lies under a character's start position (its "[DUMMY]" of type PERSO_POSITION_INIT): probed
//   straight down through the level's static collision as the characters' fall step does, over the longest
//   fall, so a level whose floors are not typed OBJ_C lets the hero fall through; a start in no sector;
// - a [TRIGGER] block whose name an earlier block already gave, and a negative count in a trigger's block
//   ([NB_PERSO], [NB_OBJECTS], [NB_TRIGGER], [SEQUENCE]);
// - the level's size does not fit the game's unit, the centimetre: a room (sector) smaller than the hero
//   (a level made in metres), or wider than the game camera sees (its far clip plane).
// The program runs the application frame headless for one frame. Exit code: 0 when the level loaded and
// nothing was refused, 1 when it did not load or something was refused, 2 for a wrong command line. When
// the load fails, the engine's last log lines (which name the file and key at fault) follow on the error
// output; LEVELCHECK_LOG set prints every log line as it comes.
#include "Foundation/GEBigFileManager.h"
#include "Foundation/GEChunkFile.h"
#include "Foundation/GEErrors.h"
#include "Foundation/GEGameScenario.h"
#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Foundation/GEReadCount.h"
#include "Foundation/GESaveLoad.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "World/GEAutomate.h"
#include "World/GECollider.h"
#include "World/GEColliderList.h"
#include "app/KGameWiring.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "level/KLevelCheckApplication.h"
#include "level/KLevelKeys.h"
#include "level/KLevelReport.h"
#include "level/KObject.h"
#include "level/KTrigger.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "zpx/scene.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// The log lines kept to tell why a load failed.
constexpr size_t kKeptLogLines = 30;
std::deque<std::string> gLogTail;

constexpr const char* kLevelCheckScenarioFile = "Datas\\Scenario\\scenario.scn";

// The faults found, one line each.
std::vector<std::string> gRefusals;

void Refuse(const std::string& line)
{
    gRefusals.push_back(line);
}

// What would play wrong, one line each.
std::vector<std::string> gWarnings;

void Warn(const std::string& line)
{
    gWarnings.push_back(line);
}

// The game's measures in its unit, the centimetre: the hero stands 180 tall in a collision sphere of radius 30
// and jumps 120; the game camera sees from 10 to 50000 units; a fall drops at most 10000.
constexpr float kLevelCheckHeroHeight = 180.0f;
constexpr float kLevelCheckFarPlane = 50000.0f;
constexpr float kLevelCheckLongestFall = 10000.0f;

// A data file the game can open: in the big file or loose, as the game's loaders look for it.
bool DataFileThere(const char* path)
{
    int why = 0;
    ZPX_STREAM* stream = path != nullptr ? gBigFileManager.Open(path, &why) : nullptr;
    if (stream == nullptr)
        return false;
    gBigFileManager.Close(stream);
    return true;
}

// Two data paths naming the same file, each found as the game opens it (either separator, letter case ignored,
// "." and ".." taken, an absolute path inside the data folder): the same file by device and inode, or the same
// place. Compared as text, "./Datas/Levels/..." or the level's absolute path was loaded and then refused as a
// level the scenario does not have.
bool SameDataPath(const char* a, const char* b)
{
    std::string first;
    std::string second;
    if (platform::CheckNamedPath(a, first, false) == platform::DataPathResult::Ok &&
        platform::CheckNamedPath(b, second, false) == platform::DataPathResult::Ok &&
        (platform::SameFile(first, second) ||
         std::filesystem::path(first).lexically_normal() == std::filesystem::path(second).lexically_normal()))
        return true;
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
    {
        const char x = *a == '/' ? '\\' : char(std::tolower(static_cast<unsigned char>(*a)));
        const char y = *b == '/' ? '\\' : char(std::tolower(static_cast<unsigned char>(*b)));
        if (x != y)
            return false;
    }
    return *a == *b;
}

// Every file the level file names, in the order the load reads them; a file that is not there is refused with
// its key. A level file that cannot be read or lacks a key is left to the load, which says so.
void CheckLevelFiles(const char* levelFile)
{
    GEParser parser;
    if (parser.Load(levelFile) != 0)
        return;
    // False when the key is not there (the load names it).
    auto check = [&](const char* key, bool fromStart)
    {
        if (parser.GetString(key, fromStart, false) != 0 || parser.GetLastString() == nullptr)
            return false;
        const char* named = parser.GetLastString();
        if (DataFileThere(named))
            return true;
        // A path the game refuses to read says why: an absolute path outside the data root, a ".." that climbs
        // out of it, a drive.
        std::string real;
        const platform::DataPathResult why = platform::CheckNamedPath(named, real);
        if (why == platform::DataPathResult::Ok || why == platform::DataPathResult::Missing)
            Refuse(std::string(named) + " (key " + key + " of " + levelFile + ") is not there");
        else
            Refuse(std::string(named) + " (key " + key + " of " + levelFile + ") " +
                   platform::DescribeDataPathResult(why) + ": the game does not read it");
        return true;
    };
    check("[DECOR]", true);
    check("[GEOM]", true);
    // Each list: its count from the start, then that many entries from the cursor, up to the first missing one.
    // A count past what a level holds is the load's to refuse (its line becomes a refusal here); walked as it
    // was, "[NB_OBJECT] 2147483647" searched the rest of the file two thousand million times.
    const std::pair<const char*, const char*> lists[] = {
        {"[NB_PERSO]", "[PERSO]"}, {"[NB_OBJECT]", "[OBJECT]"}, {"[NB_SOUND]", "[DATAFILE]"}};
    for (const auto& [countKey, entryKey] : lists)
    {
        int count = 0;
        if (parser.GetInt(countKey, &count, true) != 0 || count > kMaxLevelListCount)
            continue;
        for (int i = 0; i < count && check(entryKey, false); ++i)
        {
        }
    }
}

// What the load itself says of the level file's [TRIGGER] blocks: a name given to more than one block (the
// game initialises that trigger again from each later block, over what the first set: a door that never
// opened), and a negative count in a block (read as 0). Each of these log lines of the load becomes a warning.
void NoteLoadLine(const char* line)
{
    if (line == nullptr)
        return;
    if (std::strstr(line, " is named by a second [TRIGGER] block") != nullptr ||
        std::strstr(line, " is negative, taken as 0") != nullptr)
        Warn(line);
    // A count or size past what the game holds (a fire's particles, a list's entries, a stack's copies): the
    // level's fault, which the game refuses.
    if (std::strstr(line, kGECountOutOfBounds) != nullptr)
        Refuse(line);
}

// The scenario's level whose file is the level file (null when none, refused); the scenario stays loaded for
// the chapters' check.
const GEScenarioLevel* CheckScenario(GEGameScenario& scenario, const char* levelFile)
{
    GEChunkFile file;
    if (!file.Open(kLevelCheckScenarioFile))
    {
        Refuse(std::string("the scenario ") + kLevelCheckScenarioFile +
               " is not there: the game starts no level without it");
        return nullptr;
    }
    if (!file.OpenChunk("KSTS") || !file.SkipItem() || scenario.Load(file) != 0)
    {
        Refuse(std::string("the scenario ") + kLevelCheckScenarioFile + " cannot be read");
        return nullptr;
    }
    file.Close();
    for (int i = 0; i < scenario.GetLevelCount(); ++i)
    {
        const GEScenarioLevel* level = scenario.GetLevel(i);
        if (level != nullptr && level->m_pDecorName != nullptr && level->m_Header.m_pName != nullptr &&
            SameDataPath(level->m_pDecorName, levelFile))
            return level;
    }
    Refuse(std::string("the scenario ") + kLevelCheckScenarioFile + " has no level whose file is " + levelFile +
           ": the game starts a level only by its scenario name (-levelname)");
    return nullptr;
}

// The loading picture the start shows while the level loads.
void CheckLoadingPicture(const GEScenarioLevel& level)
{
    const std::string picture = std::string("Datas\\Loadings\\fond_") + level.m_Header.m_pName + ".qst";
    if (!DataFileThere(picture.c_str()))
        Refuse("the loading picture " + picture + " of level " + level.m_Header.m_pName + " is not there");
}

// Every name a chapter gives its scripts to: the chapter's start finds it among the level's characters, then its
// objects.
void CheckChapters(const GEScenarioLevel& level)
{
    for (int32_t c = 0; c < level.m_ChapterCount; ++c)
    {
        const GEScenarioChapter& chapter = level.m_pChapters[c];
        const char* chapterName = chapter.m_Header.m_pName != nullptr ? chapter.m_Header.m_pName : "(unnamed)";
        for (int32_t i = 0; i < chapter.m_ItemCount; ++i)
        {
            const char* name =
                chapter.m_pItems[i].m_Header.m_pName != nullptr ? chapter.m_pItems[i].m_Header.m_pName : "";
            if (KFindPerso(name) == nullptr && KFindObject(name) == nullptr)
                Refuse(std::string("chapter ") + chapterName + " of level " + level.m_Header.m_pName + " names \"" +
                       name + "\", which is no character nor object of the level");
        }
    }
}

// Every automate the level's characters and objects play, by its first owner: a state linked to itself, which the
// game's state machine fails on once it is in that state (the link is taken and the next frame finds no valid
// link: 95 at the first frame when it is the state the character starts in), and a state whose clock type is none
// of the three the clock knows, which stops the game (100) as soon as that state plays.
void CheckAutomates()
{
    std::vector<std::pair<const GEAutomate*, std::string>> automates;
    std::set<const GEAutomate*> seen;
    auto note = [&](const GEActor* actor)
    {
        if (actor != nullptr && actor->m_pAutomate != nullptr && seen.insert(actor->m_pAutomate).second)
            automates.emplace_back(actor->m_pAutomate, actor->GetName() != nullptr ? actor->GetName() : "(unnamed)");
    };
    GEForEachFromHead(GEPersoRegistry.list,
                      [&](void* data)
                      {
                          note(dynamic_cast<GEActor*>(static_cast<GENamedObject*>(data)));
                          return 0;
                      });
    GEForEachFromHead(gKObjectList,
                      [&](void* data)
                      {
                          note(static_cast<KObject*>(data));
                          return 0;
                      });
    for (const auto& [automate, owner] : automates)
    {
        const std::string name = std::string("automate ") +
                                 (automate->m_pName != nullptr ? automate->m_pName : "(unnamed)") + " (of " + owner +
                                 ")";
        for (int32_t i = 0; i < automate->m_nStateCount && automate->m_pStates != nullptr; ++i)
        {
            const GEAutomateState& state = automate->m_pStates[i];
            const std::string stateName = std::string("state ") + std::to_string(i) + " " +
                                          (state.m_pName != nullptr ? state.m_pName : "(unnamed)");
            if (state.m_nClockType < 0 || state.m_nClockType > 2)
                Refuse(name + ": " + stateName + " has [TYPEANIMATION] " + std::to_string(state.m_nClockType) +
                       ", which is no clock type (0 loop, 1 back and forth, 2 once): the game stops with 100 "
                       "(\"GEClock::Update : Unknown clock type\") as the state plays");
            for (int32_t l = 0; l < state.m_nLinkCount && state.m_ppLinks != nullptr; ++l)
                if (state.m_ppLinks[l] != nullptr && state.m_ppLinks[l]->m_pTarget == &state)
                    Refuse(name + ": link " + std::to_string(l + 1) + " of " + stateName + " leads back to it ([L_] " +
                           std::to_string(i) +
                           "; a value that is no decimal number, such as 0x10, reads as 0): the "
                           "game's state machine finds no valid link once it takes it and stops with 95 "
                           "(\"GetValidLink failed for actor " +
                           owner + "\")");
        }
    }
}

// Every fighting character's blows: his fight picks one by a roll from 0 to 99, the first whose running sum of
// "[PERCENTAGE]" (each blow's sum is kept as the load adds them up) is above the roll. A sum that never reaches
// 100 leaves rolls with no blow, and the game stops (177) at the first fight whose roll falls there.
void CheckBlows(const char* levelFile)
{
    GEForEachFromHead(
        GEPersoRegistry.list,
        [&](void* data)
        {
            auto* perso = dynamic_cast<KPerso*>(static_cast<GENamedObject*>(data));
            if (perso == nullptr || perso->mBrain == nullptr || perso->mBlowCount <= 0 || perso->mBlows == nullptr)
                return 0;
            int32_t most = perso->mBlows[0].m_nPercentage;
            for (int32_t i = 1; i < perso->mBlowCount; ++i)
                most = std::max(most, perso->mBlows[i].m_nPercentage);
            if (most >= 100)
                return 0;
            const char* name = perso->GetName() != nullptr ? perso->GetName() : "(unnamed)";
            Refuse(std::string("character ") + name + " (of " + levelFile + "): the [PERCENTAGE]s of his " +
                   std::to_string(perso->mBlowCount) + " blow(s) ([NB_COUPS]) reach " + std::to_string(most) +
                   ", under 100: his fight picks a blow by a roll from 0 to 99 and stops the game with "
                   "177 (\"We couldn't find a blow\") at the first roll they do not reach");
            return 0;
        });
}

// Every level change (a LOAD_LEVEL trigger's "[LEVEL_TO_LOAD]") names a level of the scenario whose loading picture
// is there: the game shows Datas\Loadings\fond_<name>.qst and starts the next level by that name, and without the
// picture (a name the scenario does not list has none) the level change stops the game with 4.
void CheckLevelChanges(const GEGameScenario& scenario, const char* levelFile)
{
    GEForEachFromHead(GETriggerRegistry.list,
                      [&](void* data)
                      {
                          auto* trigger = dynamic_cast<KTrigger*>(static_cast<GENamedObject*>(data));
                          auto* record =
                              trigger != nullptr ? dynamic_cast<KTriggerLoadLevelData*>(trigger->GetData()) : nullptr;
                          if (record == nullptr)
                              return 0;
                          const char* level = record->m_pLevel != nullptr ? record->m_pLevel : "";
                          const std::string where = std::string("the trigger ") +
                                                    (trigger->GetName() != nullptr ? trigger->GetName() : "(unnamed)") +
                                                    " of " + levelFile + ": [LEVEL_TO_LOAD] \"" + level + "\"";
                          const std::string picture = std::string("Datas\\Loadings\\fond_") + level + ".qst";
                          if (scenario.FindLevel(level) < 0)
                              Refuse(where + " is no level of the scenario " + kLevelCheckScenarioFile +
                                     ": the level change stops the game (4, its loading picture " + picture +
                                     " not found) as the hero enters the trigger");
                          else if (!DataFileThere(picture.c_str()))
                              Refuse(where + ": the loading picture " + picture +
                                     " of that level is not there: the level change stops the game (4) as the hero "
                                     "enters the trigger");
                          return 0;
                      });
}

// The characters' start dummies of the level file ("[DUMMY]" blocks of type PERSO_POSITION_INIT): character name
// to dummy name.
std::map<std::string, std::string> StartDummies(const char* levelFile)
{
    std::map<std::string, std::string> starts;
    GEParser parser;
    if (parser.Load(levelFile) != 0)
        return starts;
    auto next = [&](const char* key, std::string& out)
    {
        if (parser.GetString(key, false, false) != 0 || parser.GetLastString() == nullptr)
            return false;
        out = parser.GetLastString();
        return true;
    };
    std::string dummy, type, perso;
    while (next("[DUMMY]", dummy))
        if (next("[TYPE]", type) && type == "PERSO_POSITION_INIT" && next("[PERSO]", perso))
            starts[perso] = dummy; // a later start of the same character is the one the load keeps
    return starts;
}

// Every character placed by a start dummy has ground under him: a ray from the top of his collision sphere
// straight down through the level's static collision (the list the characters' fall step probes, made as the
// game makes it from the main scene), as far as the longest fall. The start must also lie in a sector.
void CheckStartGround(const char* levelFile)
{
    GEScene* main = gKestraneApp != nullptr ? gKestraneApp->m_pMainScene : nullptr;
    ZPX_SCENE* engine = main != nullptr ? main->GetEngineScene() : nullptr;
    if (engine == nullptr)
        return;
    GEColliderList statics;
    statics.AddStatic(engine);
    for (const auto& [name, dummy] : StartDummies(levelFile))
    {
        const KPerso* perso = KFindPerso(name.c_str());
        if (perso == nullptr)
            continue; // the load said so
        const float* p = perso->m_Position;
        char where[96];
        std::snprintf(where, sizeof where, "(%.1f %.1f %.1f)", double(p[0]), double(p[1]), double(p[2]));
        const std::string start = "the start of " + name + " (node " + dummy + " of the gameplay scene, [DUMMY] " +
                                  dummy + " of " + levelFile + ") at " + where;
        const GEVector3 from(p[0], p[1], p[2] + perso->m_fCollisionRadius);
        const GEVector3 to(p[0], p[1], p[2] - kLevelCheckLongestFall);
        GEVector3 ground;
        if (!GECollider::RayCast(&statics, from, to, &ground, true))
            Warn("no collision lies under " + start +
                 ": the character falls through the level (floors and walls are solid only through meshes typed "
                 "OBJ_C)");
        const ZPX_VECTOR point(p[0], p[1], p[2]);
        ZPX_SECTOR* sector = engine->Find_Sector(&point);
        if (sector == nullptr || sector == engine)
            Warn(start + " lies in no sector");
    }
}

// Every sector of the level (a sector with its partition tree; sectors without one only hold others), by its
// bounding sphere: a room the hero cannot stand in is a level made in another unit (metres: 100 times too
// small); one wider than the camera's far clip plane is made in a smaller one.
void CheckUnit(ZPX_NODE* node)
{
    if (node == nullptr || !node->Is_Kind_Of(zpx_id::SECT))
        return;
    auto* sector = static_cast<ZPX_SECTOR*>(node);
    if (sector->Get_Bsp() != nullptr)
    {
        const float across = 2.0f * sector->Get_Bounding_Sphere()->radius;
        const char* name = sector->Get_Name() != nullptr ? sector->Get_Name() : "(unnamed)";
        char line[512];
        if (across < kLevelCheckHeroHeight)
            std::snprintf(line, sizeof line,
                          "sector %s is only %.2f units across: the game's unit is the centimetre (the hero stands "
                          "%.0f tall, his collision sphere's radius is 30, he jumps 120); a level made in metres is "
                          "100 times too small",
                          name, double(across), double(kLevelCheckHeroHeight));
        else if (across > kLevelCheckFarPlane)
            std::snprintf(line, sizeof line,
                          "sector %s is %.0f units across, more than the game camera sees (its far clip plane is "
                          "%.0f): the game's unit is the centimetre",
                          name, double(across), double(kLevelCheckFarPlane));
        else
            line[0] = '\0';
        if (line[0] != '\0')
            Warn(line);
    }
    for (int i = 0; i < sector->Member_Count(); ++i)
        CheckUnit(sector->Get_Member(i));
}

class LevelCheckApplication : public KLevelCheckApplication
{
public:
    LevelCheckApplication(const char* file) : KLevelCheckApplication(file), m_LevelFile(file) {}

    std::string report;

protected:
    // The data files are read once the frame has started (the engine's file layer is open then).
    void OnLevelLoaded(int result) override
    {
        report = KDescribeLevel();
        CheckLevelFiles(m_LevelFile.c_str());
        const GEScenarioLevel* level = CheckScenario(m_Scenario, m_LevelFile.c_str());
        if (level != nullptr)
        {
            CheckLoadingPicture(*level);
            if (result == 0)
                CheckChapters(*level);
        }
        if (result == 0)
        {
            CheckAutomates();
            CheckBlows(m_LevelFile.c_str());
            if (m_Scenario.GetLevelCount() > 0)
                CheckLevelChanges(m_Scenario, m_LevelFile.c_str());
            CheckStartGround(m_LevelFile.c_str());
            if (gKestraneApp != nullptr && gKestraneApp->m_pMainScene != nullptr)
                CheckUnit(gKestraneApp->m_pMainScene->GetEngineScene());
        }
    }
    bool OnHandleInput() override
    {
        (void)KLevelCheckApplication::OnHandleInput();
        return false; // one frame
    }

private:
    std::string m_LevelFile;
    GEGameScenario m_Scenario;
};
} // namespace

static int RunProgram(int argc, char** argv)
{
    const char* data = nullptr;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        if (strcmp(argv[i], "--data") == 0 && i + 1 < argc)
            data = argv[++i];
        else if (file == nullptr && argv[i][0] != '-')
            file = argv[i];
        else
            file = nullptr, i = argc;
    }
    if (file == nullptr)
    {
        std::fprintf(stderr, "usage: levelcheck [--data FOLDER] LEVEL_FILE\n");
        return 2;
    }
    if (data != nullptr)
    {
        // Named as the game's -data is ('\' a separator, letter case matched when no entry has the exact name):
        // taken as written, "--data 'g\data'" was "not there" where the game plays from the same folder.
        const std::string folder = platform::ResolveNamedFile(data);
        // A data folder that is not there would only show as a level file not found.
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error))
        {
            std::fprintf(stderr, "levelcheck: the data folder %s is not there (or is not a folder)\n", data);
            return 2;
        }
        platform::SetDataRoot(folder);
    }
    // Every file the level names is read inside the data root, as the game reads it: a level naming
    // "[PERSO] /etc/passwd" or a character file elsewhere on the disk had it opened and parsed here and passed,
    // where the game refuses the same level.
    platform::ConfineToDataRoot(true);
    if (getenv("LEVELCHECK_LOG") != nullptr) // the engine's diagnostics, when asked for
        GESetLogSink(
            [](void*, const char*, const char* line)
            {
                std::fprintf(stderr, "%s\n", line);
                NoteLoadLine(line);
            },
            nullptr);
    else
        GESetLogSink(
            [](void*, const char*, const char* line)
            {
                gLogTail.emplace_back(line);
                NoteLoadLine(line);
                if (gLogTail.size() > kKeptLogLines)
                    gLogTail.pop_front();
            },
            nullptr);
    GEInitErrorMessages();
    // The engine wired and the game's application made, as the game's start does: the level's loaders read and
    // write the application's state.
    (void)KStartGameLayer();
    GEStartupInfo info;
    info.m_nFlags = GE_STARTUP_INSTANCE;
    int load = -1;
    {
        LevelCheckApplication application(file);
        const int start = application.Start(&info);
        std::fputs(application.report.c_str(), stdout);
        load = application.loadResult;
        if (load == -1)
            load = start; // the frame did not start: the load never ran
        std::printf("level %s: %d (%s)\n", file, load, GEGetErrorMessage(load));
        if (load != 0 && !gLogTail.empty())
        {
            std::fflush(stdout);
            std::fputs("levelcheck: the load's last log lines:\n", stderr);
            for (const std::string& line : gLogTail)
                std::fprintf(stderr, "  %s\n", line.c_str());
        }
        (void)application.Shutdown();
    }
    std::fflush(stdout);
    for (const std::string& line : gWarnings)
        std::fprintf(stderr, "levelcheck: warning: %s\n", line.c_str());
    for (const std::string& line : gRefusals)
        std::fprintf(stderr, "levelcheck: refused: %s\n", line.c_str());
    if (!gRefusals.empty())
        std::fprintf(stderr, "levelcheck: %zu fault(s): the game would not start or not play through this level\n",
                     gRefusals.size());
    GESetLogSink(nullptr, nullptr);
    return load == 0 && gRefusals.empty() ? 0 : 1;
}

// The last guard: anything thrown out of the program (memory run out, a library's exception) is said on the error
// stream and ends it with an exit code, never with an abort.
int main(int argc, char** argv)
{
    try
    {
        return RunProgram(argc, argv);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "levelcheck: ended by an unexpected error: %s\n", error.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "levelcheck: ended by an unexpected error\n");
    }
    // The temporary files of a replacement under way are removed, as an interrupt removes them.
    platform::RemoveTemporaries();
    return 1;
}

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
//   sounds' [DATAFILE]) is there;
// - every character or object a chapter of the level's scenario names is in the loaded level.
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
#include "World/GEEngineWiring.h"
#include "characters/KPerso.h"
#include "level/KLevelCheckApplication.h"
#include "level/KLevelReport.h"
#include "level/KObject.h"
#include "platform/paths.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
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

// Two data paths naming the same file: the same letters ignoring case, either separator.
bool SameDataPath(const char* a, const char* b)
{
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
    auto check = [&](const char* key, bool fromStart)
    {
        if (parser.GetString(key, fromStart, false) != 0 || parser.GetLastString() == nullptr)
            return;
        if (!DataFileThere(parser.GetLastString()))
            Refuse(std::string(parser.GetLastString()) + " (key " + key + " of " + levelFile + ") is not there");
    };
    check("[DECOR]", true);
    check("[GEOM]", true);
    // Each list: its count from the start, then that many entries from the cursor.
    const std::pair<const char*, const char*> lists[] = {
        {"[NB_PERSO]", "[PERSO]"}, {"[NB_OBJECT]", "[OBJECT]"}, {"[NB_SOUND]", "[DATAFILE]"}};
    for (const auto& [countKey, entryKey] : lists)
    {
        int count = 0;
        if (parser.GetInt(countKey, &count, true) != 0)
            continue;
        for (int i = 0; i < count; ++i)
            check(entryKey, false);
    }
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
        if (const GEScenarioLevel* level = CheckScenario(m_Scenario, m_LevelFile.c_str()))
        {
            CheckLoadingPicture(*level);
            if (result == 0)
                CheckChapters(*level);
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

int main(int argc, char** argv)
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
        // A data folder that is not there would only show as a level file not found.
        std::error_code error;
        if (!std::filesystem::is_directory(data, error))
        {
            std::fprintf(stderr, "levelcheck: the data folder %s is not there (or is not a folder)\n", data);
            return 2;
        }
        platform::SetDataRoot(data);
    }
    if (getenv("LEVELCHECK_LOG") != nullptr) // the engine's diagnostics, when asked for
        GESetLogSink([](void*, const char*, const char* line) { std::fprintf(stderr, "%s\n", line); }, nullptr);
    else
        GESetLogSink(
            [](void*, const char*, const char* line)
            {
                gLogTail.emplace_back(line);
                if (gLogTail.size() > kKeptLogLines)
                    gLogTail.pop_front();
            },
            nullptr);
    GEInitErrorMessages();
    GEWireEngine();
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
    for (const std::string& line : gRefusals)
        std::fprintf(stderr, "levelcheck: refused: %s\n", line.c_str());
    if (!gRefusals.empty())
        std::fprintf(stderr, "levelcheck: %zu fault(s): the game would not start this level\n", gRefusals.size());
    GESetLogSink(nullptr, nullptr);
    return load == 0 && gRefusals.empty() ? 0 : 1;
}

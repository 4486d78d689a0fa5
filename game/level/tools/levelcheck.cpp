// levelcheck: loads a level file as the game does (decor, characters, objects, cameras, sounds, dummies,
// triggers, collision), without playing it, and prints what the level holds: one entity a line with its kind
// and codes, then the load's result. A level author checks a level with it before playing it.
//
//   levelcheck [--data FOLDER] LEVEL_FILE
//
// FOLDER is the data root (default: the current folder); LEVEL_FILE is a data path inside it, such as
// "Datas\Levels\abbey.lvl". The program runs the application frame headless for one frame. Exit code: 0 when
// the level loaded, 1 when it did not, 2 for a wrong command line. When the load fails, the engine's last log
// lines (which name the file and key at fault) follow on the error output; LEVELCHECK_LOG set prints every
// log line as it comes.
#include "Foundation/GEErrors.h"
#include "Foundation/GELog.h"
#include "World/GEEngineWiring.h"
#include "level/KLevelCheckApplication.h"
#include "level/KLevelReport.h"
#include "platform/paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>

namespace
{
// The log lines kept to tell why a load failed.
constexpr size_t kKeptLogLines = 30;
std::deque<std::string> gLogTail;

class LevelCheckApplication : public KLevelCheckApplication
{
public:
    using KLevelCheckApplication::KLevelCheckApplication;

    std::string report;

protected:
    void OnLevelLoaded(int) override { report = KDescribeLevel(); }
    bool OnHandleInput() override
    {
        (void)KLevelCheckApplication::OnHandleInput();
        return false; // one frame
    }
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
    GESetLogSink(nullptr, nullptr);
    return load == 0 ? 0 : 1;
}

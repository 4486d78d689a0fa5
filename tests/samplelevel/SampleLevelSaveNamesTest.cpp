// What stands at the name of a file the game writes in its data folder, played by the game program on a copy of
// the built sample level's data (headless, scripted keys, the trace and the log): a save from the pause page into
// the first slot ("Datas/Saves/slot0_The vault.sav") and the file-order list of -loadfileorder ("fileorder.txt").
// Each is written only where its name holds a regular file with one link; a link (to a data file, out of the data
// folder, or to nothing), a hard link to a file outside, a FIFO or a folder there is refused with its log line,
// every file stays byte for byte, and the game plays on to its last frame. Every run is under a timeout: a FIFO
// opened for writing would wait for a reader for good.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::ReadText;

class SampleLevelSaveNames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Temp.Path().empty());
        m_Folder = m_Temp.Path();
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, Data()), "");
        fs::create_directories(Data() / "Datas/Saves");
        fs::create_directories(Outside());
        std::ofstream(Outside() / "precious.txt", std::ios::binary) << "a file of the user's, outside the data\n";
        // Pause, Save, the first slot (a file shown there: one more Enter to write over it), the pages closed,
        // then a walk down the hall.
        std::ofstream(m_Folder / "save.input") << "20 ESCAPE click\n50 DOWN click\n65 DOWN click\n80 ENTER click\n"
                                                  "110 ENTER click\n140 ENTER click\n170 ESCAPE click\n"
                                                  "200 ESCAPE click\n230 DOWN down\n260 DOWN up\n";
    }

    fs::path Data() const { return m_Folder / "data"; }
    fs::path Outside() const { return m_Folder / "outside"; }
    fs::path Log() const { return m_Folder / "game.log"; }
    fs::path Trace() const { return m_Folder / "trace.txt"; }

    /// Runs the program on the copy with the switches, under a timeout; the exit code (124: the timeout).
    int Play(const std::vector<std::string>& switches) const
    {
        game_run_test::GameCommand command;
        command.folder = m_Folder;
        command.timeoutSeconds = 60;
        command.environment = {{"SDL_VIDEODRIVER", "dummy"}};
        command.arguments = {"-data", Data().string(), "-noconfig",    "-headless", "-nologos",      "-step",
                             "33",    "-log",          Log().string(), "-trace",    Trace().string()};
        command.arguments.insert(command.arguments.end(), switches.begin(), switches.end());
        return game_run_test::RunGame(command).exitCode;
    }

    std::string Report() const
    {
        return ReadText(m_Folder / "game.out") + "--- trace tail:\n" +
               game_run_test::TextTail(ReadText(Trace()), 1500) + "--- log tail:\n" +
               game_run_test::TextTail(ReadText(Log()), 3000);
    }

    test::TempFolder m_Temp;
    fs::path m_Folder;
};

/// What stands at a name: made at the path; link_in is the text of a link to a data file from the name's folder.
struct STANDING
{
    const char* What;
    std::function<void(const fs::path& path, const std::string& link_in, const fs::path& outside)> Make;
    const char* Said; ///< what the log line says stands there; empty for a regular file (written)
};

const std::vector<STANDING>& Standings()
{
    static const std::vector<STANDING> rows = {
        {"a regular file",
         [](const fs::path& path, const std::string&, const fs::path&)
         { std::ofstream(path, std::ios::binary) << "the last one"; },
         ""},
        {"a link to a data file",
         [](const fs::path& path, const std::string& link_in, const fs::path&) { fs::create_symlink(link_in, path); },
         "(a symbolic link stands at that name)"},
        {"a link out of the data folder",
         [](const fs::path& path, const std::string&, const fs::path& outside)
         { fs::create_symlink(outside / "precious.txt", path); },
         "(a symbolic link stands at that name)"},
        {"a link to nothing",
         [](const fs::path& path, const std::string&, const fs::path& outside)
         { fs::create_symlink(outside / "made.txt", path); },
         "(a symbolic link stands at that name)"},
        {"a hard link to a file outside",
         [](const fs::path& path, const std::string&, const fs::path& outside)
         { fs::create_hard_link(outside / "precious.txt", path); },
         "(the file at that name has 2 hard links)"},
        {"a FIFO",
         [](const fs::path& path, const std::string&, const fs::path&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "(a FIFO stands at that name)"},
        {"a folder", [](const fs::path& path, const std::string&, const fs::path&) { fs::create_directory(path); },
         "(a folder stands at that name)"},
    };
    return rows;
}

TEST_F(SampleLevelSaveNames, ASaveIsWrittenOnlyWhereItsSlotNameHoldsAPlainFile)
{
    const fs::path slot = Data() / "Datas/Saves/slot0_The vault.sav";
    for (const STANDING& row : Standings())
    {
        SCOPED_TRACE(row.What);
        row.Make(slot, "../Prefs/Text.ini", Outside());
        const auto data_before = game_run_test::FolderEntries(Data());
        const auto outside_before = game_run_test::FolderEntries(Outside());
        ASSERT_EQ(Play({"-game", "-frames", "300", "-input", (m_Folder / "save.input").string()}), 0) << Report();
        const std::string trace = ReadText(Trace()), log = ReadText(Log());
        EXPECT_NE(trace.find("event end frames=300 code=0"), std::string::npos) << Report();
        EXPECT_EQ(game_run_test::FolderEntries(Outside()), outside_before);
        EXPECT_FALSE(fs::exists(Outside() / "made.txt"));
        if (*row.Said == '\0')
        {
            // Written over: the save, not the old bytes, one link, and nothing else of the data changed.
            EXPECT_NE(trace.find("event saved Datas\\Saves\\slot0_The vault.sav"), std::string::npos) << Report();
            const std::string saved = ReadText(slot);
            EXPECT_GT(saved.size(), 12u);
            auto data_after = game_run_test::FolderEntries(Data());
            EXPECT_EQ(data_after.erase("Datas/Saves/slot0_The vault.sav"), 1u);
            auto kept = data_before;
            kept.erase("Datas/Saves/slot0_The vault.sav");
            EXPECT_EQ(data_after, kept);
        }
        else
        {
            // Refused with its line; every file of the data and outside it byte for byte; the hero walks on.
            EXPECT_EQ(trace.find("event saved"), std::string::npos) << Report();
            EXPECT_NE(log.find("GEFile::Open : cannot write "), std::string::npos) << Report();
            EXPECT_NE(log.find(std::string("slot0_The vault.sav: ") +
                               (std::string(row.What) == "a folder" ? "Is a directory " : "Permission denied ") +
                               row.Said),
                      std::string::npos)
                << Report();
            EXPECT_EQ(game_run_test::FolderEntries(Data()), data_before);
            float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            ASSERT_EQ(std::sscanf(trace.c_str() + trace.find("trace 225 hero"), "trace 225 hero %f %f", &x0, &y0), 2);
            ASSERT_EQ(std::sscanf(trace.c_str() + trace.find("trace 270 hero"), "trace 270 hero %f %f", &x1, &y1), 2);
            EXPECT_GT(std::abs(x1 - x0) + std::abs(y1 - y0), 100.0f) << trace;
        }
        fs::remove_all(slot);
    }
    // The next start of the game reads its texts as they were: it plays to its last frame.
    ASSERT_EQ(Play({"-game", "-frames", "30"}), 0) << Report();
    EXPECT_NE(ReadText(Trace()).find("event end frames=30 code=0"), std::string::npos) << Report();
}

TEST_F(SampleLevelSaveNames, TheFileOrderListIsWrittenOnlyWhereItsNameHoldsAPlainFile)
{
    const fs::path list = Data() / "fileorder.txt";
    for (const STANDING& row : Standings())
    {
        SCOPED_TRACE(row.What);
        row.Make(list, "Datas/Prefs/Text.ini", Outside());
        const auto data_before = game_run_test::FolderEntries(Data());
        const auto outside_before = game_run_test::FolderEntries(Outside());
        // The walk over the scenario's levels, each for one frame, then the end.
        const int code = Play({"-loadfileorder", "-frames", "400"});
        EXPECT_NE(code, 124) << "the run did not end: " << Report();
        EXPECT_EQ(code, 0) << Report();
        const std::string log = ReadText(Log());
        EXPECT_NE(ReadText(Trace()).find("event end frames="), std::string::npos) << Report();
        EXPECT_EQ(game_run_test::FolderEntries(Outside()), outside_before);
        EXPECT_FALSE(fs::exists(Outside() / "made.txt"));
        if (*row.Said == '\0')
        {
            // Begun anew and filled with the data files opened, one link.
            const std::string written = ReadText(list);
            EXPECT_EQ(written.find("the last one"), std::string::npos);
            EXPECT_NE(written.find("Datas"), std::string::npos) << written;
            struct stat status = {};
            ASSERT_EQ(::lstat(list.c_str(), &status), 0);
            EXPECT_TRUE(S_ISREG(status.st_mode));
            EXPECT_EQ(status.st_nlink, 1u);
        }
        else
        {
            EXPECT_NE(log.find(std::string("cannot create the file-order log fileorder.txt: ") +
                               (std::string(row.What) == "a folder" ? "Is a directory " : "Permission denied ") +
                               row.Said),
                      std::string::npos)
                << Report();
            EXPECT_EQ(game_run_test::FolderEntries(Data()), data_before);
        }
        fs::remove_all(list);
    }
}
} // namespace

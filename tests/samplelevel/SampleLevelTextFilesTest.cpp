// The game program on copies of the sample level's data whose text and scenario files are changed: every
// keyword file written as UTF-16 with CR-LF line ends plays exactly as its ANSI twin, and a scenario file
// that is not one, or has no 'KSTS' chunk, or a version the reader does not know, stops the start with the
// code and log lines of its cause, as does a language that the texts' index lacks or whose text file is missing.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"
#include "samplelevel/ScenarioTestWriter.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::ReadText;

/// Rewrites every keyword text of the data (levels, characters, objects, automates, controllers, waypoints,
/// preferences and texts) as UTF-16LE with the mark FF FE and CR-LF line ends; the number of files rewritten.
int RewriteKeywordFilesAsUtf16(const fs::path& data)
{
    int count = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(data))
    {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() ||
            (extension != ".lvl" && extension != ".prs" && extension != ".obj" && extension != ".aut" &&
             extension != ".ctl" && extension != ".way" && extension != ".ini" && extension != ".txt"))
            continue;
        const std::string text = ReadText(entry.path());
        if (text.find('\0') != std::string::npos)
            continue; // already UTF-16
        std::string out = "\xFF\xFE";
        auto put = [&out](unsigned char c)
        {
            // Windows-1252 letters of these files are all below 0x80 or Latin-1 (the same code in UTF-16).
            out += char(c);
            out += '\0';
        };
        for (size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] == '\r')
                continue;
            if (text[i] == '\n')
                put('\r');
            put(static_cast<unsigned char>(text[i]));
        }
        std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << out;
        ++count;
    }
    return count;
}

game_run_test::GameRun PlayHeadless(const fs::path& data, const fs::path& folder, int frames)
{
    fs::create_directories(folder);
    return game_run_test::RunGame(game_run_test::HeadlessPlay(data, folder, frames));
}
} // namespace

TEST(SampleLevelTextFiles, EveryKeywordFileInUtf16WithCrLfPlaysAsItsAnsiTwin)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path root = temp.Path(), ansi = root / "ansi", wide = root / "wide";
    fs::create_directories(wide);
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, wide / "data"), "");
    ASSERT_GT(RewriteKeywordFilesAsUtf16(wide / "data"), 40);
    // The level's own file is among them.
    ASSERT_EQ(ReadText(wide / "data" / "Datas" / "Levels" / "SampleLevel" / "samplelevel.lvl").substr(0, 4),
              std::string("\xFF\xFE[\0", 4));

    const game_run_test::GameRun first = PlayHeadless(SAMPLE_LEVEL_DATA, ansi, 90);
    const game_run_test::GameRun second = PlayHeadless(wide / "data", wide, 90);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    ASSERT_EQ(second.exitCode, 0) << second.output << ReadText(wide / "game.log");
    const std::string ansiTrace = ReadText(ansi / "trace.txt");
    ASSERT_FALSE(ansiTrace.empty());
    // Every character, object, camera and event of the 90 frames is where the ANSI files put it.
    EXPECT_EQ(ReadText(wide / "trace.txt"), ansiTrace);
    EXPECT_EQ(ReadText(wide / "game.log").find(" failed"), std::string::npos) << ReadText(wide / "game.log");
}

TEST(SampleLevelTextFiles, ABrokenScenarioFileStopsTheStartWithTheCodeAndLogLinesOfItsCause)
{
    struct Case
    {
        const char* name;
        const char* find;  // bytes of the file to change
        size_t offset;     // where the change starts, from them
        std::string bytes; // what is written there
        int exitCode;      // the start's result
        const char* line;  // a log line of the cause
    };
    const std::vector<Case> cases = {
        {"magic", "CHNKFILE", 0, "CHNKFILX", 4, "GEChunkFile::Open failed for file Datas\\Scenario\\scenario.scn\n"},
        {"file version 258", "CHNKFILE", 8, std::string("\x02\x01\0\0", 4), 4,
         "GEChunkFile::Open failed for file Datas\\Scenario\\scenario.scn\n"},
        {"no KSTS", "KSTS", 0, "KSTX", 85, "GEChunkFile::OpenChunk failed for id KSTS\n"},
        // 'HDER' {length, then the integer item of the version}: 257 is above what the scenario reads.
        {"scenario version 257", "HDER", 9, std::string("\x01\x01\0\0", 4), 130,
         "ScenarioEngine : Invalid File Version\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::TempFolder temp;
        ASSERT_FALSE(temp.Path().empty());
        const fs::path folder = temp.Path(), data = folder / "data";
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
        const fs::path scenario = data / "Datas" / "Scenario" / "scenario.scn";
        std::string bytes = ReadText(scenario);
        const size_t at = bytes.find(c.find);
        ASSERT_NE(at, std::string::npos);
        ASSERT_LE(at + c.offset + c.bytes.size(), bytes.size());
        bytes.replace(at + c.offset, c.bytes.size(), c.bytes);
        std::ofstream(scenario, std::ios::binary | std::ios::trunc) << bytes;

        const game_run_test::GameRun run = PlayHeadless(data, folder, 10);
        const std::string log = ReadText(folder / "game.log");
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_NE(log.find("KestraneApp::OnInitializeGame failed\n"), std::string::npos) << log;
        EXPECT_NE(run.output.find("frames: 0"), std::string::npos) << run.output;
    }
}

TEST(SampleLevelTextFiles, ALanguageTheIndexLacksOrWhoseTextIsMissingStopsTheStartWithItsCause)
{
    struct Case
    {
        const char* language;
        bool removeEnglishMenus; // the file the menus' index names for English
        int exitCode;
        const char* line;
    };
    // The index's names compare ignoring case: "english" is English, and reaches its "[FILE]".
    const Case cases[] = {
        {"Klingon", false, 90, "GELocalisedParser::ChooseLanguage failed for language Klingon\n"},
        {"english", true, 4, "GEParser::Load failed for file Datas\\Menu\\Texts\\English\\menus.txt\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.language);
        test::TempFolder temp;
        ASSERT_FALSE(temp.Path().empty());
        const fs::path folder = temp.Path(), data = folder / "data";
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
        if (c.removeEnglishMenus)
        {
            ASSERT_TRUE(fs::remove(data / "Datas" / "Menu" / "Texts" / "English" / "menus.txt"));
        }
        game_run_test::GameCommand command;
        command.folder = folder;
        command.arguments = {"-data",
                             data.string(),
                             "-noconfig",
                             "-game",
                             "-headless",
                             "-language",
                             c.language,
                             "-frames",
                             "10",
                             "-log",
                             (folder / "game.log").string()};
        const game_run_test::GameRun run = game_run_test::RunGame(command);
        const std::string log = ReadText(folder / "game.log");
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_NE(run.output.find("frames: 0"), std::string::npos) << run.output;
    }
}

TEST(SampleLevelTextFiles, AnInitScriptThatStartsWithAnActionIsLoggedUpItsOwnersAndTheGamePlaysOn)
{
    // The guard's INIT script starts with a wait (not a custom event): his item, its chapter and its level log
    // their names, and the scenario still loads; the level is played.
    using namespace scenario_test;
    ScenarioWriter w;
    BeginSampleLevelChapter(w);
    Item(w, "Guard1", {Init(10, 20), Action(20, 0x10012, Block(8).Int(4, 500), {})});
    const std::string scenario = EndSampleLevelChapter(w);
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path(), data = folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    std::ofstream(data / "Datas" / "Scenario" / "scenario.scn", std::ios::binary | std::ios::trunc) << scenario;

    const game_run_test::GameRun run = PlayHeadless(data, folder, 20);
    const std::string log = ReadText(folder / "game.log");
    EXPECT_EQ(run.exitCode, 0) << run.output << log;
    EXPECT_NE(run.output.find("frames: 20"), std::string::npos) << run.output;
    EXPECT_NE(log.find("NPC 'Guard1' failed, illegal actions in the INIT script\n"
                       "Chapter 'Chapter1' load failed'\n"
                       "Scene 'SampleLevel' load failed\n"),
              std::string::npos)
        << log;
    EXPECT_NE(ReadText(folder / "trace.txt").find("event level-start SampleLevel"), std::string::npos);
}

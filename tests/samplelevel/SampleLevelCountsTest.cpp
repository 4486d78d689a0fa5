// Counts written in the level file, as the game program meets them on a copy of the built sample level: each
// count that sizes what the load makes (a fire effect's particles, the level's lists, a stack's copies) is
// taken up to its bound and refused past it, before anything is made from it: the load stops with 177 and one
// line naming the key, the value and the bound, and the game ends before its first frame, never out of memory
// or stalled. Counts within the bound play as they did. levelcheck refuses the same level with the same line.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

/// One changed count: the text replaced in the level file, the code the run ends with, and the line the log
/// holds when the count is refused (empty: no count is refused).
struct COUNT_ROW
{
    std::string From, To;
    int Code;
    std::string Refused;
};

std::string CountLine(const std::string& key, const std::string& what, const std::string& value, int bound)
{
    return key + ": " + what + " " + value + " is out of bounds, it must be from 0 to " + std::to_string(bound);
}

class SampleLevelCounts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Temp.Path().empty());
        m_Folder = m_Temp.Path();
        m_Data = m_Folder / "data";
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, m_Data), "");
        m_Level = game_run_test::ReadText(LevelFile());
        ASSERT_FALSE(m_Level.empty());
    }

    fs::path LevelFile() const { return m_Data / "Datas/Levels/SampleLevel/samplelevel.lvl"; }

    /// Each row on a fresh copy of the level file, played for three frames: its end code, the frames played (all
    /// three, or none for a refused load) and its line.
    void PlayRows(const std::vector<COUNT_ROW>& rows)
    {
        for (const COUNT_ROW& row : rows)
        {
            SCOPED_TRACE(row.To);
            std::ofstream(LevelFile(), std::ios::binary | std::ios::trunc) << m_Level;
            ASSERT_TRUE(game_run_test::ReplaceInLevelFile(m_Data, row.From, row.To));
            const game_run_test::GameRun played =
                game_run_test::PlayScripted(m_Data, m_Folder, "",
                                            {"-game", "-language", "English", "-step", "33", "-frames", "3", "-trace",
                                             (m_Folder / "trace.txt").string()});
            const std::string log = game_run_test::ReadText(m_Folder / "game.log");
            const std::string trace = game_run_test::ReadText(m_Folder / "trace.txt");
            const int frames = row.Code == 0 ? 3 : 0;
            EXPECT_NE(
                trace.find("event end frames=" + std::to_string(frames) + " code=" + std::to_string(row.Code) + "\n"),
                std::string::npos)
                << played.output << trace;
            if (row.Refused.empty())
                EXPECT_EQ(log.find(" is out of bounds"), std::string::npos) << log;
            else
                EXPECT_NE(log.find(row.Refused), std::string::npos) << row.Refused << "\n" << played.output;
            fs::remove(m_Folder / "game.log");
            fs::remove(m_Folder / "trace.txt");
        }
    }

    test::TempFolder m_Temp;
    fs::path m_Folder, m_Data;
    std::string m_Level;
};
} // namespace

// The hall's hearth named with its particle count, "feu_N" (fire and smoke) or "fum_N" (smoke alone): none,
// the default (48), the bound, one past it, the int limit, a number past it, and the counts that once ended
// the game out of memory or played no frame in minutes.
TEST_F(SampleLevelCounts, AFireEffectsParticleCountIsTakenUpToItsBoundAndRefusedPastIt)
{
    const std::string hearth = "[EFFECT_NAME] feu_cheminee";
    auto refused = [](const std::string& name, const std::string& value)
    { return CountLine("[EFFECT_NAME] " + name, "particle count", value, 4096); };
    PlayRows({
        {hearth, "[EFFECT_NAME] feu_0", 0, ""},
        {hearth, "[EFFECT_NAME] feu", 0, ""},
        {hearth, "[EFFECT_NAME] feu_4096_32_32", 0, ""},
        {hearth, "[EFFECT_NAME] feu_4097", 177, refused("feu_4097", "4097")},
        {hearth, "[EFFECT_NAME] feu_2147483647", 177, refused("feu_2147483647", "2147483647")},
        {hearth, "[EFFECT_NAME] feu_99999999999", 177, refused("feu_99999999999", "99999999999")},
        {hearth, "[EFFECT_NAME] fum_50000000", 177, refused("fum_50000000", "50000000")},
        {hearth, "[EFFECT_NAME] feu_1000000", 177, refused("feu_1000000", "1000000")},
        {hearth, "[EFFECT_NAME] feu_100000000_64_32", 177, refused("feu_100000000_64_32", "100000000")},
        {hearth, "[EFFECT_NAME] feu_-5", 177, refused("feu_-5", "-5")},
    });
}

// The level's lists and the guard's pile of stones, each count made 0, its bound, one past it, the int limit
// and a number past it (read as the int limit). Within the bound the load goes as it did: an empty list whose
// entries the rest of the level names (the characters, the objects the triggers use, the cameras, the sound of
// the random group) stops the load with 177 at the first name it misses; a list longer than its entries reads
// on into the next blocks' keys (a trigger's "[PERSO] Tivaud" taken for a character file: 4, no such file) or
// stops at the first missing key (13); the cameras' list ends at its last camera and the level plays. A trigger
// block's lists (a camera change's characters, the door's and the chest's picking steps) are empty at 0, which
// plays (an unlocked door or chest), and stop at the block's end (13) when longer than their entries. Past the
// bound the count is refused before any entry is read. (The counts the sample level gives are played by every
// other run.)
TEST_F(SampleLevelCounts, ALevelListsCountIsTakenUpToItsBoundAndRefusedPastIt)
{
    struct LIST
    {
        std::string Key, Before, After;
        int Bound;
        int CodeAtZero, CodeAtBound;
    };
    const LIST lists[] = {
        {"[NB_PERSO]", "[NB_PERSO] 3\n", "\n", 4096, 177, 4},
        {"[NB_OBJECT]", "[NB_OBJECT] 12\n", "\n", 4096, 177, 4},
        {"[NB_CAMERA]", "[NB_CAMERA] 7\n", "\n", 4096, 177, 0},
        {"[NB_SOUND]", "[NB_SOUND] 2\n", "\n", 4096, 177, 13},
        {"[NB_SOUND]", "[RANDOM_SOUND] Rnd_Vault\n[NB_SOUND] 1\n", "\n", 4096, 0, 13},
        {"[STACK_ADD]", "[OBJECT_IDENTIFIER] 46\n[STACK_ADD] 2\n", "\n", 256, 0, 0},
        {"[NB_PERSO]", "[TRIGGER] sector_CamNookNorth\n[TYPE] CHANGE_CAMERA\n[NB_PERSO] 1\n", "\n", 4096, 0, 13},
        {"[SEQUENCE]", "[STAYING_OPEN] oui\n[SEQUENCE] 3\n", "\n", 4096, 0, 13},
        {"[SEQUENCE]", "[TYPE_TRAPPE] Coffre\n[SEQUENCE] 2\n", "\n", 4096, 0, 13},
    };
    std::vector<COUNT_ROW> rows;
    for (const LIST& list : lists)
    {
        const std::string head = list.Before.substr(0, list.Before.rfind(list.Key)) + list.Key + " ";
        const std::string bound = std::to_string(list.Bound), past = std::to_string(list.Bound + 1);
        rows.push_back({list.Before, head + "0" + list.After, list.CodeAtZero, ""});
        rows.push_back({list.Before, head + bound + list.After, list.CodeAtBound, ""});
        rows.push_back({list.Before, head + past + list.After, 177, CountLine(list.Key, "count", past, list.Bound)});
        rows.push_back({list.Before, head + "2147483647" + list.After, 177,
                        CountLine(list.Key, "count", "2147483647", list.Bound)});
        rows.push_back({list.Before, head + "99999999999" + list.After, 177,
                        CountLine(list.Key, "count", "2147483647", list.Bound)});
    }
    PlayRows(rows);
}

// levelcheck refuses a count past its bound as a fault of the level, with the load's line; a list's count far
// past its entries is not walked entry by entry (two thousand million searches of the file's end).
TEST_F(SampleLevelCounts, LevelcheckRefusesACountPastItsBoundWithItsLine)
{
    struct CHECK_ROW
    {
        std::string From, To, Refused;
    };
    const CHECK_ROW rows[] = {
        {"[EFFECT_NAME] feu_cheminee", "[EFFECT_NAME] feu_2147483647",
         CountLine("[EFFECT_NAME] feu_2147483647", "particle count", "2147483647", 4096)},
        {"[NB_OBJECT] 12\n", "[NB_OBJECT] 2147483647\n", CountLine("[NB_OBJECT]", "count", "2147483647", 4096)},
        {"[OBJECT_IDENTIFIER] 46\n[STACK_ADD] 2\n", "[OBJECT_IDENTIFIER] 46\n[STACK_ADD] 257\n",
         CountLine("[STACK_ADD]", "count", "257", 256)},
        {"[STAYING_OPEN] oui\n[SEQUENCE] 3\n", "[STAYING_OPEN] oui\n[SEQUENCE] 99999999999\n",
         CountLine("[SEQUENCE]", "count", "2147483647", 4096)},
    };
    const fs::path out = m_Folder / "levelcheck.out";
    for (const CHECK_ROW& row : rows)
    {
        SCOPED_TRACE(row.To);
        std::ofstream(LevelFile(), std::ios::binary | std::ios::trunc) << m_Level;
        ASSERT_TRUE(game_run_test::ReplaceInLevelFile(m_Data, row.From, row.To));
        const std::string command = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ZPX_SOUND_DRIVER=record '" +
                                    std::string(LEVELCHECK) + "' --data '" + m_Data.string() +
                                    "' 'Datas\\Levels\\SampleLevel\\samplelevel.lvl' >'" + out.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        const std::string output = game_run_test::ReadText(out);
        fs::remove(out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
        EXPECT_NE(output.find("levelcheck: refused: " + row.Refused + "\n"), std::string::npos) << output;
    }
}

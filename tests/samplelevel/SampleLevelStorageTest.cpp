// The game program's data files as a player meets them, in scripted runs on a copy of the sample level's data:
// a big file that cannot serve (a FIFO, a device, a link out of the data root) leaves the game on its loose
// files and says why; a big file with a damaged entry keeps its whole ones; a scenario that is no file says what stands
// in its place; a file named outside the data root is refused in one line that says so; a character file cut in half
// loads with a line naming the keys it lost; a save on a full disk says why its write failed.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::ReadText;

/// One run of the game on the test's copy of the data.
struct STORAGE_RUN
{
    int Exit = -1;
    std::string Output, Trace, Log;
};

/// The big file's key of a data path: letters folded to lower case, '\\' to '/', each byte signed.
uint64_t StorageKey(const std::string& path)
{
    uint32_t b = 1013, d = 6557, m = 1, lo = 0, hi = 0;
    for (char c : path)
    {
        c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c == '\\' ? '/' : c;
        const uint32_t h = (d ^ b) * uint32_t(int32_t(static_cast<signed char>(c)));
        lo += h * m;
        hi += h - 255;
        const uint32_t next = m * 255;
        b ^= d + next + 3;
        d = 2 * d + 9;
        m = next;
    }
    return uint64_t(hi) << 32 | lo;
}

uint32_t StorageWord(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

/// What stands in a file's place.
enum class STORAGE_KIND
{
    FIFO,
    FOLDER,
    DEVICE,   // /dev/null's device (made only where the test may make devices)
    LINK_OUT, // a symbolic link to a file outside the data root
};

class SampleLevelStorage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Folder.Path().empty());
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, Data()), "");
    }

    fs::path Folder() const { return m_Folder.Path(); }
    fs::path Data() const { return Folder() / "data"; }

    /// Puts kind in path's place (whatever was there removed); false when it cannot be made here (a device
    /// without the right to make one).
    bool Replace(const fs::path& path, STORAGE_KIND kind)
    {
        fs::remove_all(path);
        switch (kind)
        {
        case STORAGE_KIND::FIFO:
            return ::mkfifo(path.c_str(), 0644) == 0;
        case STORAGE_KIND::FOLDER:
            return fs::create_directory(path);
        case STORAGE_KIND::DEVICE:
            return ::mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
        case STORAGE_KIND::LINK_OUT:
        {
            const fs::path outside = Folder() / "outside.bin";
            std::ofstream(outside, std::ios::binary) << "outside";
            return ::symlink(outside.c_str(), path.c_str()) == 0;
        }
        }
        return false;
    }

    /// Plays the level headless (no logos) for frames frames of 33 ms with the extra switches; a run that
    /// waits on a file is stopped after a minute (exit 124). fileSizeLimit, when given, caps every file the
    /// program writes (a disk that fills up).
    STORAGE_RUN Play(int frames, const std::vector<std::string>& extra = {}, long fileSizeLimit = 0)
    {
        for (const char* name : {"trace.txt", "game.log", "game.out"})
            fs::remove(Folder() / name);
        game_run_test::GameCommand command = game_run_test::HeadlessPlay(Data(), Folder(), frames);
        command.timeoutSeconds = 60;
        command.fileSizeLimit = fileSizeLimit;
        command.arguments.push_back("-nologos");
        command.arguments.insert(command.arguments.end(), extra.begin(), extra.end());
        const game_run_test::GameRun played = game_run_test::RunGame(command);
        STORAGE_RUN run;
        run.Exit = played.exitCode;
        run.Output = played.output;
        run.Trace = ReadText(Folder() / "trace.txt");
        run.Log = ReadText(Folder() / "game.log");
        return run;
    }

    /// The lines of a text that hold part.
    static std::vector<std::string> LinesHolding(const std::string& text, const std::string& part)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.find(part) != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    test::TempFolder m_Folder;
};
} // namespace

// A big file that is there but cannot serve does not stop a game whose loose files are whole: the log says why
// it is not used. The guard's character file, cut in half in the same runs (its blows and damage spheres lost),
// loads with a line that names the keys it lost, and the level plays.
TEST_F(SampleLevelStorage, ABigFileThatCannotServeAndACharacterFileCutInHalfLeaveTheGamePlaying)
{
    const fs::path guard = Data() / "Datas/Persos/SampleLevel/guard.prs";
    const std::string whole = ReadText(guard);
    ASSERT_NE(whole.find("[NB_DAM_SPHERE]"), std::string::npos);
    std::ofstream(guard, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
    ASSERT_EQ(ReadText(guard).find("[NB_DAM_SPHERE]"), std::string::npos) << "the half still holds the spheres";

    const std::string said = "GEBigFileManager::OpenBigFile failed for file bigfile.geb : ";
    struct ROW
    {
        const char* Case;
        STORAGE_KIND Kind;
        std::string Why;
    } const rows[] = {
        {"a FIFO", STORAGE_KIND::FIFO, "cannot open it (is a FIFO, not a file)"},
        {"a device", STORAGE_KIND::DEVICE, "cannot open it (is a device, not a file)"},
        // A link the user put in the data folder is followed: what it leads to is read, here no big file.
        {"a link out of the data root", STORAGE_KIND::LINK_OUT, "bad index"},
    };
    for (const ROW& row : rows)
    {
        SCOPED_TRACE(row.Case);
        if (!Replace(Data() / "bigfile.geb", row.Kind))
            continue; // no right to make a device here
        const STORAGE_RUN run = Play(5);
        ASSERT_EQ(run.Exit, 0) << "(124: it waited on the big file)\n" << run.Output << run.Log;
        EXPECT_NE(run.Log.find(said + row.Why + ", loose files only"), std::string::npos) << run.Log;
        EXPECT_NE(run.Trace.find("event end frames=5 code=0"), std::string::npos) << run.Trace;
        // The half of the guard's file: one line names what it lacks; the level plays on.
        const std::vector<std::string> lacking = LinesHolding(run.Log, "KPerso::Load : perso Guard1 has no");
        ASSERT_EQ(lacking.size(), 1u) << run.Log;
        for (const char* key : {"[NB_COUPS]", "[NB_DAM_SPHERE]"})
            EXPECT_NE(lacking[0].find(key), std::string::npos) << key << "\n" << lacking[0];
        EXPECT_EQ(lacking[0].find("[IA_MODEL]"), std::string::npos) << "kept in the half\n" << lacking[0];
    }
    // The whole file names nothing it lacks of its fight part.
    std::ofstream(guard, std::ios::binary | std::ios::trunc) << whole;
    fs::remove_all(Data() / "bigfile.geb");
    const STORAGE_RUN run = Play(5);
    EXPECT_EQ(run.Exit, 0) << run.Output;
    EXPECT_TRUE(LinesHolding(run.Log, "perso Guard1 has no").empty()) << run.Log;
}

// The level's files packed into the big file, the servant's character file only there (its loose copy gone), the
// guard's entry damaged (its copy said to lie past the end), and an entry that lists no copy put first: the big
// file is reported damaged, its whole entries are read from it (the servant loads), the guard's file from its
// loose copy, and the level plays. The entry without copies is passed over, not taken for the index's end.
TEST_F(SampleLevelStorage, ABigFileWithADamagedEntryKeepsItsWholeOnes)
{
    const fs::path packed = Folder() / "packed.geb";
    const std::string pack = "'" + std::string(GEBIGPACK) + "' '" + Data().string() + "' '" + packed.string() +
                             "' > '" + (Folder() / "pack.out").string() + "' 2>&1";
    ASSERT_EQ(std::system(pack.c_str()), 0) << ReadText(Folder() / "pack.out");
    std::string big = ReadText(packed);
    ASSERT_GE(big.size(), 4u);
    const uint64_t guardKey = StorageKey("Datas\\Persos\\SampleLevel\\guard.prs");
    const uint64_t servantKey = StorageKey("Datas\\Persos\\SampleLevel\\servant.prs");
    bool guardDamaged = false, servantPacked = false;
    const uint32_t count = StorageWord(big, 0);
    size_t at = 4;
    for (uint32_t i = 0; i < count && at + 20 <= big.size(); ++i)
    {
        const uint64_t key = uint64_t(StorageWord(big, at)) | uint64_t(StorageWord(big, at + 4)) << 32;
        const uint32_t copies = StorageWord(big, at + 8);
        servantPacked = servantPacked || key == servantKey;
        for (uint32_t c = 0; c < copies; ++c)
        {
            // Every copy moves by the 20 bytes of the entry put first.
            const uint32_t offset = key == guardKey ? 0x7ffffff0u : StorageWord(big, at + 20 + 4 * c) + 20;
            for (size_t k = 0; k < 4; ++k)
                big[at + 20 + 4 * c + k] = char(offset >> (8 * k));
            guardDamaged = guardDamaged || key == guardKey;
        }
        at += 20 + 4 * size_t(copies);
    }
    ASSERT_TRUE(guardDamaged && servantPacked) << "the packed index lacks the guard's or the servant's file";
    std::string first(24, '\0');
    const uint64_t unpackedKey = StorageKey("Datas\\Unpacked.txt");
    for (size_t k = 0; k < 4; ++k)
    {
        first[k] = char((count + 1) >> (8 * k));
        first[4 + k] = char(unpackedKey >> (8 * k));
        first[8 + k] = char(unpackedKey >> (32 + 8 * k)); // then 0 copies, size 0 and packed size 0
    }
    big = first + big.substr(4);
    std::ofstream(Data() / "bigfile.geb", std::ios::binary) << big;
    ASSERT_TRUE(fs::remove(Data() / "Datas/Persos/SampleLevel/servant.prs"));

    const STORAGE_RUN run = Play(5);
    EXPECT_EQ(run.Exit, 0) << run.Output << run.Log;
    EXPECT_NE(run.Log.find("GEBigFileManager::OpenBigFile failed for file bigfile.geb : damaged index, " +
                           std::to_string(count - 1) + " whole entries kept"),
              std::string::npos)
        << run.Log;
    EXPECT_NE(run.Trace.find("event end frames=5 code=0"), std::string::npos) << run.Trace;
    EXPECT_TRUE(LinesHolding(run.Log, "failed for file Datas\\Persos").empty()) << run.Log;
}

// The scenario file is no file: the start ends on "File not found" at once, and the log says what stands there.
TEST_F(SampleLevelStorage, AScenarioThatIsNoFileSaysWhatStandsInItsPlace)
{
    const fs::path scenario = Data() / "Datas/Scenario/scenario.scn";
    struct ROW
    {
        const char* Case;
        STORAGE_KIND Kind;
        std::string Why;
    } const rows[] = {
        {"a FIFO", STORAGE_KIND::FIFO, "is a FIFO, not a file"},
        {"a folder", STORAGE_KIND::FOLDER, "is a folder, not a file"},
        {"a device", STORAGE_KIND::DEVICE, "is a device, not a file"},
    };
    for (const ROW& row : rows)
    {
        SCOPED_TRACE(row.Case);
        if (!Replace(scenario, row.Kind))
            continue;
        const STORAGE_RUN run = Play(5);
        EXPECT_EQ(run.Exit, 4) << "(124: it waited on the scenario)\n" << run.Output;
        EXPECT_NE(run.Output.find("KestraneStatic: 4 (File not found)"), std::string::npos) << run.Output;
        EXPECT_NE(
            run.Log.find("GEBigFileManager::Open failed for file Datas\\Scenario\\scenario.scn (" + row.Why + ")"),
            std::string::npos)
            << run.Log;
    }
}

// A level's gameplay geometry named outside the data root: the game does not read it, and says so in one line
// (not also "no such file").
TEST_F(SampleLevelStorage, AFileOutsideTheDataRootIsRefusedInOneLineThatSaysSo)
{
    const fs::path outside = Folder() / "gameplay.qs3";
    fs::copy_file(Data() / "Datas/Levels/SampleLevel/gameplay.qs3", outside);
    ASSERT_TRUE(
        game_run_test::ReplaceInLevelFile(Data(), "Datas\\Levels\\SampleLevel\\gameplay.qs3", outside.string()));
    const STORAGE_RUN run = Play(5);
    EXPECT_NE(run.Exit, 0) << run.Output;
    const std::vector<std::string> named = LinesHolding(run.Log, "GEBigFileManager::Open failed for filename");
    ASSERT_EQ(named.size(), 1u) << run.Log;
    EXPECT_EQ(LinesHolding(run.Log, "outside the data root").size(), 1u) << run.Log;
    EXPECT_EQ(named[0],
              "GEBigFileManager::Open failed for filename : " + outside.string() + " (outside the data root)");
    EXPECT_TRUE(LinesHolding(run.Log, "no such file").empty()) << run.Log;
}

// A save whose file cannot grow past 64 KiB (a disk that fills up): the writer's own line says why.
TEST_F(SampleLevelStorage, ASaveOnAFullDiskSaysWhyItsWriteFailed)
{
    // Pause, Save, the first slot.
    std::ofstream(Folder() / "save.input") << "20 ESCAPE click\n50 DOWN click\n65 DOWN click\n80 ENTER click\n"
                                              "110 ENTER click\n";
    const STORAGE_RUN run = Play(130, {"-input", (Folder() / "save.input").string()}, 64 * 1024);
    EXPECT_EQ(run.Exit, 0) << run.Output;
    EXPECT_NE(run.Log.find("GEFWrite failed: File too large"), std::string::npos) << run.Log;
    EXPECT_NE(run.Log.find("KGameSave::Save failed for filename Datas\\Saves\\slot0_"), std::string::npos) << run.Log;
    EXPECT_EQ(run.Trace.find("event saved"), std::string::npos) << run.Trace;
}

// The log and the trace are written line by line from the start: one named as a FIFO that no program reads is
// refused at once with the reason (the open waited for a reader for good, the game hung before its first frame);
// one whose lines could not all be written (a full device) is said when the game ends, where it ended silently.
TEST_F(SampleLevelStorage, ALogOrTraceOnAFifoThatNoProgramReadsIsRefusedAtOnceAndOneNotWrittenWholeIsSaid)
{
    const fs::path fifo = Folder() / "out.fifo";
    for (const char* option : {"-log", "-trace"})
    {
        SCOPED_TRACE(option);
        ASSERT_TRUE(Replace(fifo, STORAGE_KIND::FIFO));
        const STORAGE_RUN run = Play(5, {option, fifo.string()});
        EXPECT_EQ(run.Exit, 2) << run.Output;
        const std::string what = std::string(option) == "-log" ? "log" : "trace";
        EXPECT_NE(run.Output.find("cannot write the " + what + " file " + fifo.string()), std::string::npos)
            << run.Output;
        EXPECT_NE(run.Output.find("a FIFO that no program reads from"), std::string::npos) << run.Output;
    }
    std::error_code error;
    fs::remove(fifo, error);
    if (!fs::exists("/dev/full"))
        return;
    for (const char* option : {"-log", "-trace"})
    {
        SCOPED_TRACE(option);
        const STORAGE_RUN run = Play(5, {option, "/dev/full"});
        EXPECT_EQ(run.Exit, 0) << run.Output;
        const std::string what = std::string(option) == "-log" ? "log" : "trace";
        EXPECT_NE(run.Output.find("the " + what + " file /dev/full was not written whole (No space left on device)"),
                  std::string::npos)
            << run.Output;
    }
}

// The preferences file is rewritten when the game ends: named (ZPX_REGISTRY_FILE) as a data file, through a hard
// link to one from outside, or as the scripted input, the settings' text replaced that file and the game ended 0.
// Such a start is refused with its line, every file kept byte for byte.
TEST_F(SampleLevelStorage, APreferencesFileNamedAsADataFileOrTheInputIsRefusedAndEveryFileKept)
{
    const fs::path input = Folder() / "play.input";
    std::ofstream(input) << "200 RIGHT click\n";
    const fs::path level = Data() / "Datas/Levels/SampleLevel/samplelevel.lvl";
    const fs::path linked = Folder() / "linked.lvl";
    ASSERT_EQ(::link(level.c_str(), linked.c_str()), 0);
    const struct
    {
        const char* name;
        fs::path preferences, kept;
        const char* said;
    } rows[] = {
        {"a data file", Data() / "Datas/Prefs/Text.ini", Data() / "Datas/Prefs/Text.ini",
         "among the game's data files"},
        {"a hard link to the level", linked, level, "among the game's data files"},
        {"the input", input, input, "is the input file"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string before = ReadText(row.kept);
        ASSERT_FALSE(before.empty());
        game_run_test::GameCommand command = game_run_test::HeadlessPlay(Data(), Folder(), 5);
        command.timeoutSeconds = 60;
        command.arguments.insert(command.arguments.end(), {"-nologos", "-input", input.string()});
        command.environment.emplace_back("ZPX_REGISTRY_FILE", row.preferences.string());
        const game_run_test::GameRun run = game_run_test::RunGame(command);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_NE(run.output.find("the preferences file " + row.preferences.string()), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(row.said), std::string::npos) << run.output;
        EXPECT_EQ(ReadText(row.kept), before);
    }
    fs::remove(linked);
}

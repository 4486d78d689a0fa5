// The sample level's generators as commands meeting outputs they cannot write: a bare output name, a folder
// where a file should go, a file where a folder should go, a FIFO for the font, an empty data root. Each
// refusal is a line naming the program and exit code 2 (1 for a wrong command line), and leaves no temporary
// file behind.
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace
{
struct TOOL_RUN
{
    int Exit = -1; ///< the exit code; -1 when it ended by a signal
    std::string Errors;
};

/// Runs the program of the build's bin folder with the arguments inside the folder (at most a minute: a tool
/// that waits forever fails the test instead of hanging it).
TOOL_RUN Run_Sample_Tool(const test::TempFolder& folder, const std::string& program, const std::string& arguments)
{
    const std::string command = "cd '" + folder.Path() + "' && timeout 60 '" + platform::ExecutableFolder() + "/" +
                                program + "' " + arguments + " >/dev/null 2>errors.txt";
    const int status = std::system(command.c_str());
    TOOL_RUN run;
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Errors = folder.ReadFile("errors.txt");
    std::filesystem::remove(folder / "errors.txt");
    return run;
}

/// The names of the temporary files left in the folder (the platform's ".~zpx" files, or any ending with
/// ".part"); a file of the test's own named so is left out.
std::string Part_Files(const test::TempFolder& folder, const std::string& own = "")
{
    std::string found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path()))
        if ((entry.path().extension() == ".part" || entry.path().filename().string().rfind(".~zpx", 0) == 0) &&
            entry.path().filename() != own)
            found += entry.path().string() + " ";
    return found;
}

struct TOOL_CASE
{
    const char* Arguments;
    int Exit;
    const char* Says;     // in the error line ("" for none)
    const char* Made;     // a file the run must leave ("" for none)
    const char* Not_Made; // a file the run must not leave ("" for none)
};
} // namespace

TEST(SampleLevelTools, TheFontMakerWritesBareNamesAndRefusesWhatItCannotWrite)
{
#ifndef SAMPLE_LEVEL_TTF
    GTEST_SKIP() << "zpx_make_font is not built here";
#else
    test::TempFolder folder;
    folder.WriteFile("afile", "a file, not a folder");
    ASSERT_TRUE(std::filesystem::create_directory(folder / "dimg"));
    ASSERT_EQ(::mkfifo((folder / "fifo.ttf").c_str(), 0644), 0);
    const std::string ttf = std::string("'") + SAMPLE_LEVEL_TTF + "' ";
    const TOOL_CASE cases[] = {
        {"16 a.fnt a.qst x", 0, "", "a.fnt", ""},
        {"16 afile/b.fnt b.qst x", 2, "zpx_make_font: cannot make the folder afile for afile/b.fnt", "", "b.qst"},
        {"16 c.fnt afile/c.qst x", 2, "zpx_make_font: cannot make the folder afile for afile/c.qst", "", "c.fnt"},
        {"16 d.fnt dimg x", 2, "zpx_make_font: dimg is a folder, not a file", "", "d.fnt"},
        // Outputs that name an input or each other, and image data paths the game could not read inside its
        // data root, are a wrong command line.
        {"16 f.fnt f.fnt x", 1, "must be three files", "", "f.fnt"},
        {"16 g.fnt ./g.fnt x", 1, "must be three files", "", "g.fnt"},
        {"16 h.fnt h.qst '../h.qst'", 1, "must be a relative path inside the data folder", "", "h.fnt"},
        {"16 i.fnt i.qst '/etc/i.qst'", 1, "must be a relative path", "", "i.fnt"},
        {"16 j.fnt j.qst \"$(printf 'a\\nb')\"", 1, "must be a relative path", "", "j.fnt"},
    };
    for (const TOOL_CASE& row : cases)
    {
        const TOOL_RUN run = Run_Sample_Tool(folder, "zpx_make_font", ttf + row.Arguments);
        EXPECT_EQ(run.Exit, row.Exit) << row.Arguments << ": " << run.Errors;
        EXPECT_NE(run.Errors.find(row.Says), std::string::npos) << row.Arguments << ": " << run.Errors;
        EXPECT_TRUE(!*row.Made || std::filesystem::exists(folder / row.Made)) << row.Arguments;
        EXPECT_TRUE(!*row.Not_Made || !std::filesystem::exists(folder / row.Not_Made)) << row.Arguments;
        EXPECT_EQ(Part_Files(folder), "") << row.Arguments;
    }
    // A FIFO is refused before FreeType opens it (which would wait for a writer forever).
    const TOOL_RUN fifo = Run_Sample_Tool(folder, "zpx_make_font", "fifo.ttf 16 e.fnt e.qst x");
    EXPECT_EQ(fifo.Exit, 2) << fifo.Errors << " (124: it waited on the FIFO)";
    EXPECT_NE(fifo.Errors.find("zpx_make_font: the font fifo.ttf is a FIFO, not a file"), std::string::npos)
        << fifo.Errors;
    EXPECT_FALSE(std::filesystem::exists(folder / "e.qst"));
    // Either output naming the font itself leaves the font as it was.
    folder.WriteFile("copy.ttf", folder.ReadFile(SAMPLE_LEVEL_TTF));
    for (const char* arguments : {"copy.ttf 16 copy.ttf k.qst x", "copy.ttf 16 k.fnt copy.ttf x"})
    {
        const TOOL_RUN run = Run_Sample_Tool(folder, "zpx_make_font", arguments);
        EXPECT_EQ(run.Exit, 1) << arguments << ": " << run.Errors;
        EXPECT_EQ(folder.ReadFile("copy.ttf"), folder.ReadFile(SAMPLE_LEVEL_TTF)) << arguments;
    }
    // Names with '\\' and folders of another letter case are the files they name, the font's as the outputs'; the
    // font named as an output by such a name is caught too, while an output whose own name differs from the
    // font's by letter case is a file of its own.
    std::filesystem::create_directory(folder / "Out");
    const TOOL_RUN spelled = Run_Sample_Tool(folder, "zpx_make_font", "'.\\COPY.ttf' 16 'out\\l.fnt' 'OUT\\l.qst' x");
    EXPECT_EQ(spelled.Exit, 0) << spelled.Errors;
    EXPECT_TRUE(std::filesystem::exists(folder / "Out/l.fnt"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Out/l.qst"));
    EXPECT_EQ(Part_Files(folder), "");
    const TOOL_RUN over = Run_Sample_Tool(folder, "zpx_make_font", "copy.ttf 16 '.\\copy.ttf' m.qst x");
    EXPECT_EQ(over.Exit, 1) << over.Errors;
    EXPECT_EQ(folder.ReadFile("copy.ttf"), folder.ReadFile(SAMPLE_LEVEL_TTF));
    const TOOL_RUN own = Run_Sample_Tool(folder, "zpx_make_font", "'.\\COPY.ttf' 16 'COPY.TTF' m.qst x");
    EXPECT_EQ(own.Exit, 0) << own.Errors;
    EXPECT_EQ(folder.ReadFile("copy.ttf"), folder.ReadFile(SAMPLE_LEVEL_TTF));
    EXPECT_NE(folder.ReadFile("COPY.TTF"), folder.ReadFile("copy.ttf"));
#endif
}

// (An empty data root is refused too; it is not run here: were that refusal lost, the run would write into the
// file system's root.)
TEST(SampleLevelTools, TheLevelMakerRefusesOutputsItCannotWrite)
{
    test::TempFolder folder;
    folder.WriteFile("afile", "a file, not a folder");
    // Where the gameplay part writes its waypoints, a folder: the scene before it is written, the waypoints
    // refused before any temporary file is made.
    ASSERT_TRUE(std::filesystem::create_directories(folder / "root/Datas/Levels/SampleLevel/waypoints.way"));
    const TOOL_CASE cases[] = {
        {"decor afile", 2, "zpx_make_level: cannot make the folder afile/Datas/Objects/SampleLevel", "", ""},
        {"automates afile", 2, "zpx_make_level: cannot make the folder afile/Datas/Anims/SampleLevel", "", ""},
        {"gameplay root", 2, "zpx_make_level: cannot write root/Datas/Levels/SampleLevel/waypoints.way: Is a directory",
         "root/Datas/Levels/SampleLevel/gameplay.qs3", ""},
    };
    for (const TOOL_CASE& row : cases)
    {
        const TOOL_RUN run = Run_Sample_Tool(folder, "zpx_make_level", row.Arguments);
        EXPECT_EQ(run.Exit, row.Exit) << row.Arguments << ": " << run.Errors;
        EXPECT_NE(run.Errors.find(row.Says), std::string::npos) << row.Arguments << ": " << run.Errors;
        EXPECT_TRUE(!*row.Made || std::filesystem::exists(folder / row.Made)) << row.Arguments;
        EXPECT_EQ(Part_Files(folder), "") << row.Arguments;
    }
}

// The commands for a level of one's own: places refused unless each is NAME=X,Y,Z[,TURN] (a wrong command line),
// a scene it cannot write; camera and receive-shadow; add-level refusing a scenario it cannot read or did not write,
// adding a level once.
TEST(SampleLevelTools, TheLevelMakerWritesAnAuthorsPlacesAndAddsHisLevelToTheScenarioOnce)
{
    test::TempFolder folder;
    folder.WriteFile("afile", "a file, not a folder");
    folder.WriteFile("bad/Datas/Scenario/scenario.scn", "CHNKFILE but nothing the scenario part writes");
    ASSERT_EQ(Run_Sample_Tool(folder, "zpx_make_level", "scenario root").Exit, 0);
    ASSERT_EQ(Run_Sample_Tool(folder, "zpx_make_level", "objects root").Exit, 0);
    const TOOL_CASE cases[] = {
        {"places g1.qs3 Start=1,2", 1, "zpx_make_level: Start=1,2 is no place NAME=X,Y,Z[,TURN]", "", "g1.qs3"},
        {"places g2.qs3 =1,2,3", 1, "is no place", "", "g2.qs3"},
        {"places g3.qs3 A=1,2,3,4,5", 1, "is no place", "", "g3.qs3"},
        {"places g4.qs3 A=1,2,x", 1, "is no place", "", "g4.qs3"},
        {"places g5.qs3", 1, "usage: zpx_make_level places", "", "g5.qs3"},
        {"places afile/g6.qs3 A=1,2,3", 2, "zpx_make_level: cannot make the folder afile", "", ""},
        {"places g7.qs3 Start_Tivaud=300,120,30,180 Pos=550,1800,0", 0, "", "g7.qs3", ""},
        {"add-level none Crypt x.lvl", 2, "the scenario none/Datas/Scenario/scenario.scn cannot be read", "", ""},
        {"add-level bad Crypt x.lvl", 2, "the scenario bad/Datas/Scenario/scenario.scn is not one the scenario part",
         "", ""},
        {"add-level root Crypt", 1, "usage: zpx_make_level add-level", "", ""},
        // A camera aimed at a point; refused without its point, looking at its own place, or over a plain node.
        {"camera g8.qs3 Cam=760,40,340 400,400,0", 0, "", "g8.qs3", ""},
        {"camera g8.qs3 Cam=700,40,340 400,400,0", 0, "", "g8.qs3", ""},
        {"camera g9.qs3 Cam=760,40,340", 1, "followed by the point it looks at", "", "g9.qs3"},
        {"camera g9.qs3 Cam=1,2,3 1,2,3", 1, "looks at its own place", "", "g9.qs3"},
        {"camera g7.qs3 Start_Tivaud=1,2,3 4,5,6", 1, "Start_Tivaud in g7.qs3 is not a camera", "", ""},
        // Meshes marked to receive shadows: every mesh of a file, or those under a node; a file of plain nodes
        // (no mesh) or a node it lacks is refused.
        {"receive-shadow root/Datas/Objects/SampleLevel/chest.qs3", 0, "", "", ""},
        {"receive-shadow root/Datas/Objects/SampleLevel/chest.qs3 Top", 0, "", "", ""},
        {"receive-shadow root/Datas/Objects/SampleLevel/chest.qs3 NoSuchNode", 1, "holds no node NoSuchNode", "", ""},
        {"receive-shadow g7.qs3", 1, "no mesh to mark in g7.qs3", "", ""},
        {"receive-shadow", 1, "usage: zpx_make_level receive-shadow", "", ""},
    };
    for (const TOOL_CASE& row : cases)
    {
        const TOOL_RUN run = Run_Sample_Tool(folder, "zpx_make_level", row.Arguments);
        EXPECT_EQ(run.Exit, row.Exit) << row.Arguments << ": " << run.Errors;
        EXPECT_NE(run.Errors.find(row.Says), std::string::npos) << row.Arguments << ": " << run.Errors;
        EXPECT_TRUE(!*row.Made || std::filesystem::exists(folder / row.Made)) << row.Arguments;
        EXPECT_TRUE(!*row.Not_Made || !std::filesystem::exists(folder / row.Not_Made)) << row.Arguments;
        EXPECT_EQ(Part_Files(folder), "") << row.Arguments;
    }
    // A scene named through a link is written through it: the link stays, the scene it names gets the place and
    // keeps its others. A name with '\' and ".." is the same scene. A hard link of it sees every place, and a
    // user's file named as the old temporary file ("<scene>.part") is never touched.
    const std::string scene_before = folder.ReadFile("g7.qs3");
    std::filesystem::create_symlink("g7.qs3", folder / "link.qs3");
    std::filesystem::create_hard_link(folder / "g7.qs3", folder / "hard.qs3");
    folder.WriteFile("g7.qs3.part", "the user's own file");
    std::filesystem::create_directory(folder / "sub");
    for (const char* arguments : {"places link.qs3 Extra=5,6,7", "places 'sub\\..\\G7.qs3' Other=1,1,1"})
    {
        const TOOL_RUN run = Run_Sample_Tool(folder, "zpx_make_level", arguments);
        EXPECT_EQ(run.Exit, 0) << arguments << ": " << run.Errors;
        EXPECT_EQ(Part_Files(folder, "g7.qs3.part"), "") << arguments;
    }
    EXPECT_EQ(folder.ReadFile("g7.qs3.part"), "the user's own file");
    EXPECT_EQ(folder.ReadFile("hard.qs3"), folder.ReadFile("g7.qs3"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.qs3"));
    const std::string scene_after = folder.ReadFile("g7.qs3");
    EXPECT_NE(scene_after, scene_before);
    for (const char* name : {"Start_Tivaud", "Pos", "Extra", "Other"})
        EXPECT_NE(scene_after.find(name), std::string::npos) << name;
    EXPECT_FALSE(std::filesystem::exists(folder / "G7.qs3")); // no second scene beside it

    // Added once: the level's name and file are in the scenario, which grows by the entry only the first time.
    const std::string before = folder.ReadFile("root/Datas/Scenario/scenario.scn");
    ASSERT_EQ(Run_Sample_Tool(folder, "zpx_make_level", "add-level root Crypt 'Datas\\Levels\\Crypt\\crypt.lvl'").Exit,
              0);
    const std::string added = folder.ReadFile("root/Datas/Scenario/scenario.scn");
    EXPECT_NE(added.find("Datas\\Levels\\Crypt\\crypt.lvl"), std::string::npos);
    EXPECT_GT(added.size(), before.size());
    ASSERT_EQ(Run_Sample_Tool(folder, "zpx_make_level", "add-level root CRYPT other.lvl").Exit, 0);
    EXPECT_EQ(folder.ReadFile("root/Datas/Scenario/scenario.scn"), added);
}

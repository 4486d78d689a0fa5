// "zpxjob config ...": a configuration file edited from the command line, and refused files left alone.
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace
{
// The outcome of one zpxjob run. Code keeps -1 when the pipe can't be opened or the run doesn't
// end in a normal exit; exit codes are never negative, so no expected code can match it by
// accident.
struct Ran
{
    int Code = -1;
    std::string Output; // standard output and error
};

// The command goes through the shell, so callers must quote paths and values with spaces
// themselves. Standard error is merged into the pipe, which lets the tests look for refusal
// messages in Output.
Ran Zpxjob(const std::string& arguments)
{
    std::string command = platform::ExecutableFolder() + "/zpxjob " + arguments + " 2>&1";
    Ran ran;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return ran;
    std::array<char, 512> buffer;
    size_t read;
    // Reads to the end of the output before pclose waits for the process, so a long output can't
    // block the child on a full pipe. Appending by length keeps zero bytes.
    while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        ran.Output.append(buffer.data(), read);
    int status = pclose(pipe);
    ran.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

TEST(ZpxJobConfigTest, AddShowListAndRemoveEditTheFile)
{
    test::TempFolder folder;
    std::string file = "'" + (folder / "project.cfg") + "'";
    Ran ran = Zpxjob("config add " + file + " Standard");
    ASSERT_EQ(ran.Code, 0) << ran.Output;
    // One processor is given by name and the other by identifier; the listing below shows both
    // forms for each. The inner double quotes keep "fast flag=0" a single argument.
    ran = Zpxjob("config add " + file +
                 " Fast -p Stripify -s \"fast flag=0\" -p OBWL --field Type=1 --field "
                 "\"OutputFolder=%TEMP%/exp\"");
    ASSERT_EQ(ran.Code, 0) << ran.Output;
    // The source is written "fast" though it was added as "Fast": names match in any case.
    ran = Zpxjob("config add " + file + " Copy --copy fast");
    ASSERT_EQ(ran.Code, 0) << ran.Output;
    ran = Zpxjob("config list " + file);
    // The star moves to the configuration added last, and falls back to Standard once Copy is
    // removed.
    EXPECT_EQ(ran.Output, "  Standard\n  Fast\n* Copy\n");
    ran = Zpxjob("config show " + file + " copy");
    EXPECT_EQ(ran.Code, 0);
    EXPECT_NE(ran.Output.find("Type          1"), std::string::npos) << ran.Output;
    EXPECT_NE(ran.Output.find("OutputFolder  \"%TEMP%/exp\""), std::string::npos) << ran.Output;
    EXPECT_NE(ran.Output.find("1. STPB \"Stripify\""), std::string::npos) << ran.Output;
    EXPECT_NE(ran.Output.find("fast flag = 0"), std::string::npos) << ran.Output;
    EXPECT_NE(ran.Output.find("2. OBWL \"Object Weld\""), std::string::npos) << ran.Output;

    EXPECT_EQ(Zpxjob("config remove " + file + " FAST").Code, 0);
    EXPECT_EQ(Zpxjob("config list " + file).Output, "  Standard\n* Copy\n");
    EXPECT_EQ(Zpxjob("config remove " + file + " Copy").Code, 0);
    ran = Zpxjob("config remove " + file + " Standard");
    EXPECT_EQ(ran.Code, 5);
    EXPECT_NE(ran.Output.find("the only configuration"), std::string::npos) << ran.Output;
    // Three refusals with code 5; the list afterwards proves that no half-made X was left in the
    // file.
    EXPECT_EQ(Zpxjob("config remove " + file + " Nobody").Code, 5);
    EXPECT_EQ(Zpxjob("config add " + file + " X --field \"NoSuchField=1\"").Code, 5);
    EXPECT_EQ(Zpxjob("config add " + file + " X -p NOPE").Code, 5);
    EXPECT_EQ(Zpxjob("config list " + file).Output, "* Standard\n");
}

TEST(ZpxJobConfigTest, RefusedFilesGiveAClearCodeAndStayAsTheyWere)
{
    test::TempFolder folder;
    static const char kGarbled[] = "RIFF\x10\0\0\0EMCFnot a file at all";
    // The length is given because the text holds zero bytes: built from the pointer alone, the
    // string would end after five characters. The -1 drops only the literal's closing zero.
    const std::string garbled(kGarbled, sizeof kGarbled - 1);
    folder.WriteFile("garbled.cfg", garbled);
    struct Case
    {
        std::string Arguments;
        int Code;
        const char* Says;
    } cases[] = {
        {"config list '" + (folder / "missing.cfg") + "'", 4, "no such file"},
        {"config list '" + (folder / "garbled.cfg") + "'", 4, "damaged or cut short"},
        {"config add '" + (folder / "garbled.cfg") + "' New", 4, "refused"},
        {"config frobnicate '" + (folder / "garbled.cfg") + "'", 1, "unknown command"},
        {"config add", 1, "needs a configuration file"},
        {"--config '" + (folder / "garbled.cfg") + "' scene.qs3", 4, "refused"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Arguments);
        Ran ran = Zpxjob(test.Arguments);
        EXPECT_EQ(ran.Code, test.Code) << ran.Output;
        EXPECT_NE(ran.Output.find(test.Says), std::string::npos) << ran.Output;
    }
    // Compared once after the loop, so a change made by any of the cases shows here.
    EXPECT_EQ(folder.ReadFile("garbled.cfg"), garbled);
}
} // namespace

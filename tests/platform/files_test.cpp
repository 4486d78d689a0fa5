// Safe replacement of files: links followed, special files written into, permissions kept, read-only files
// refused, no temporary file left behind, and destinations with the longest names the file system allows.
// Every special file here is made in a temporary folder of the test.
#include "platform/filerecord.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/readfile.h"
#include "temp_folder.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Write(const std::string& path, const std::string& text)
{
    return platform::WriteFileAtomically(path, text.data(), text.size());
}

// Names in the folder other than the ones expected: a temporary file left behind shows up here.
int EntryCount(const std::string& folder)
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}

mode_t ModeOf(const std::string& path)
{
    struct stat status = {};
    ::stat(path.c_str(), &status);
    return status.st_mode;
}

TEST(SafeWriteTest, ANewFileGetsTheUsualPermissionsAndNoTemporaryFileStays)
{
    test::TempFolder folder;
    const std::string path = folder / "new.bin";
    mode_t mask = ::umask(022);
    ASSERT_TRUE(Write(path, "hello"));
    ::umask(mask);
    EXPECT_EQ(ReadAll(path), "hello");
    EXPECT_EQ(ModeOf(path) & 07777, 0644u);
    EXPECT_EQ(EntryCount(folder.Path()), 1);
}

TEST(SafeWriteTest, AReplacedFileKeepsItsPermissions)
{
    test::TempFolder folder;
    for (mode_t mode : {0600u, 0640u, 0755u, 0664u})
    {
        SCOPED_TRACE(mode);
        const std::string path = folder / "kept.bin";
        folder.WriteFile("kept.bin", "old");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(Write(path, "new content"));
        EXPECT_EQ(ReadAll(path), "new content");
        EXPECT_EQ(ModeOf(path) & 07777, mode);
        EXPECT_EQ(EntryCount(folder.Path()), 1);
    }
}

TEST(SafeWriteTest, ASymbolicLinkIsFollowedAndItsTargetReplaced)
{
    test::TempFolder folder;
    folder.WriteFile("data/target.bin", "old");
    const std::string link = folder / "link.bin";
    ASSERT_EQ(::symlink("data/target.bin", link.c_str()), 0);
    const std::string chain = folder / "chain.bin";
    ASSERT_EQ(::symlink(link.c_str(), chain.c_str()), 0);

    ASSERT_TRUE(Write(chain, "through two links"));
    struct stat status = {};
    ASSERT_EQ(::lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link stays a link";
    ASSERT_EQ(::lstat(chain.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(ReadAll(folder / "data/target.bin"), "through two links");
    EXPECT_EQ(EntryCount(folder / "data"), 1) << "the temporary file was made beside the target, and is gone";

    // A link to a file that does not exist yet creates that file.
    const std::string dangling = folder / "dangling.bin";
    ASSERT_EQ(::symlink("data/created.bin", dangling.c_str()), 0);
    ASSERT_TRUE(Write(dangling, "created"));
    EXPECT_EQ(ReadAll(folder / "data/created.bin"), "created");
}

TEST(SafeWriteTest, AFifoIsWrittenIntoAndStaysAFifo)
{
    test::TempFolder folder;
    const std::string fifo = folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader's end is open before the write: a FIFO no program reads from is refused (below).
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    bool written = Write(fifo, "through the pipe");
    char received[64] = {};
    const ssize_t got = ::read(reader, received, sizeof received - 1);
    ::close(reader);
    EXPECT_TRUE(written);
    EXPECT_EQ(got, 16);
    EXPECT_STREQ(received, "through the pipe");
    struct stat status = {};
    ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(EntryCount(folder.Path()), 1);
}

TEST(SafeWriteTest, ACharacterDeviceIsWrittenIntoAndStaysADevice)
{
    // A null device made in the test's own folder (needs the right to make device nodes).
    test::TempFolder folder;
    const std::string device = folder / "null";
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    ASSERT_TRUE(Write(device, "dropped"));
    struct stat status = {};
    ASSERT_EQ(::lstat(device.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_EQ(status.st_rdev, makedev(1, 3));
    EXPECT_EQ(EntryCount(folder.Path()), 1);
}

TEST(SafeWriteTest, AFileWithoutWritePermissionIsRefusedAndLeftAsItWas)
{
    // Refused by access(2) for an ordinary user; a file with no write bit at all is refused for the
    // superuser too (the tests may run as either).
    test::TempFolder folder;
    const std::string path = folder / "locked.bin";
    folder.WriteFile("locked.bin", "keep me");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    errno = 0;
    EXPECT_FALSE(Write(path, "replaced"));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(ReadAll(path), "keep me");
    EXPECT_EQ(ModeOf(path) & 07777, 0444u);
    EXPECT_EQ(EntryCount(folder.Path()), 1);

    if (::geteuid() != 0)
    {
        ASSERT_EQ(::chmod(path.c_str(), 0400), 0); // readable, not writable, by its owner
        EXPECT_FALSE(Write(path, "replaced"));
        EXPECT_EQ(ReadAll(path), "keep me");
    }
}

TEST(SafeWriteTest, AFolderIsRefused)
{
    test::TempFolder folder;
    fs::create_directory(folder / "dir");
    errno = 0;
    EXPECT_FALSE(Write(folder / "dir", "x"));
    EXPECT_EQ(errno, EISDIR);
}

TEST(SafeWriteTest, HardLinksKeepSharingTheNewContent)
{
    test::TempFolder folder;
    folder.WriteFile("first.bin", "old");
    ASSERT_EQ(::link((folder / "first.bin").c_str(), (folder / "second.bin").c_str()), 0);
    ASSERT_TRUE(Write(folder / "first.bin", "new for both"));
    EXPECT_EQ(ReadAll(folder / "second.bin"), "new for both");
    struct stat first = {};
    struct stat second = {};
    ASSERT_EQ(::stat((folder / "first.bin").c_str(), &first), 0);
    ASSERT_EQ(::stat((folder / "second.bin").c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
    EXPECT_EQ(EntryCount(folder.Path()), 2);
}

TEST(SafeWriteTest, NamesOfTheFullLengthWork)
{
    test::TempFolder folder;
    for (size_t length : {248u, 250u, 255u})
    {
        SCOPED_TRACE(length);
        const std::string path = folder / std::string(length, 'n');
        ASSERT_TRUE(Write(path, "long")) << std::strerror(errno);
        ASSERT_TRUE(Write(path, "longer")) << std::strerror(errno);
        EXPECT_EQ(ReadAll(path), "longer");
    }
    EXPECT_EQ(EntryCount(folder.Path()), 3);
}

TEST(SafeWriteTest, AnAbandonedReplacementLeavesTheOldFileAndNoTemporaryFile)
{
    test::TempFolder folder;
    folder.WriteFile("scene.bin", "old");
    platform::ReplaceFile file;
    ASSERT_TRUE(platform::BeginReplace(folder / "scene.bin", file));
    ASSERT_TRUE(platform::WriteAllTo(file.Descriptor, "half", 4));
    EXPECT_EQ(EntryCount(folder.Path()), 2);
    platform::AbandonReplace(file);
    EXPECT_EQ(ReadAll(folder / "scene.bin"), "old");
    EXPECT_EQ(EntryCount(folder.Path()), 1);
}

TEST(SafeWriteTest, AScratchFileIsCommittedWithTheDestinationsPermissions)
{
    test::TempFolder folder;
    folder.WriteFile("out.bin", "old");
    ASSERT_EQ(::chmod((folder / "out.bin").c_str(), 0600), 0);
    std::string scratch;
    int descriptor = platform::CreateScratch(folder / "out.bin", scratch);
    ASSERT_GE(descriptor, 0);
    ASSERT_TRUE(platform::WriteAllTo(descriptor, "complete", 8));
    ::close(descriptor);
    ASSERT_TRUE(platform::CommitScratch(scratch, folder / "out.bin"));
    EXPECT_EQ(ReadAll(folder / "out.bin"), "complete");
    EXPECT_EQ(ModeOf(folder / "out.bin") & 07777, 0600u);
    EXPECT_EQ(EntryCount(folder.Path()), 1);
}

// A process ended in the middle of a replacement by a termination, a hang-up, an interrupt (Ctrl-C) or a quit
// (Ctrl-\), set up the way zpxjob and the game are, leaves the old file and no temporary file; it still ends by
// that signal. An interrupt the process ignores (started in the background) stays ignored.
TEST(SafeWriteTest, TerminationDuringAReplacementLeavesNoTemporaryFile)
{
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
    {
        SCOPED_TRACE(signal);
        test::TempFolder folder;
        folder.WriteFile("scene.bin", "old");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // As a shell leaves them for a program in the foreground; no core file for the quit.
            for (int each : {SIGINT, SIGQUIT})
                ::signal(each, SIG_DFL);
            struct rlimit core = {0, 0};
            (void)::setrlimit(RLIMIT_CORE, &core);
            platform::RemoveTemporariesOnTermination();
            platform::ReplaceFile file;
            if (!platform::BeginReplace(folder / "scene.bin", file))
                ::_exit(2);
            platform::WriteAllTo(file.Descriptor, "partial", 7);
            std::string scratch;
            if (platform::CreateScratch(folder / "scene.bin", scratch) < 0)
                ::_exit(3);
            (void)!::write(ready[1], "r", 1);
            for (;;)
                ::pause();
        }
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        EXPECT_EQ(EntryCount(folder.Path()), 3);
        ::kill(child, signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(ready[0]);
        ::close(ready[1]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(ReadAll(folder / "scene.bin"), "old");
        EXPECT_EQ(EntryCount(folder.Path()), 1);
    }

    // Ignored before the set-up, the interrupt stays ignored.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::signal(SIGINT, SIG_IGN);
        platform::RemoveTemporariesOnTermination();
        ::raise(SIGINT);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A replacement that runs into the file-size limit ("ulimit -f") in a process that set up its files as the
// programs do fails with EFBIG: the process goes on, the old file stays and no temporary file is left. The
// limit's signal would otherwise have ended the process in the middle of the write.
TEST(SafeWriteTest, AReplacementPastTheFileSizeLimitFailsAndTheProcessGoesOn)
{
    test::TempFolder folder;
    folder.WriteFile("save.bin", "old");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::signal(SIGXFSZ, SIG_DFL); // as a shell leaves it
        platform::RemoveTemporariesOnTermination();
        struct rlimit limit;
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 1000;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        const std::string content(5000, 'x');
        errno = 0;
        const bool written = platform::WriteFileAtomically(folder / "save.bin", content.data(), content.size());
        ::_exit(written ? 3 : errno == EFBIG ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadAll(folder / "save.bin"), "old");
    EXPECT_EQ(EntryCount(folder.Path()), 1);
}

TEST(SafeWriteTest, SameFileComparesDeviceAndInode)
{
    test::TempFolder folder;
    folder.WriteFile("a.bin", "a");
    folder.WriteFile("b.bin", "b");
    ASSERT_EQ(::symlink("a.bin", (folder / "to_a.bin").c_str()), 0);
    ASSERT_EQ(::link((folder / "a.bin").c_str(), (folder / "hard_a.bin").c_str()), 0);
    EXPECT_TRUE(platform::SameFile(folder / "a.bin", folder / "to_a.bin"));
    EXPECT_TRUE(platform::SameFile(folder / "a.bin", folder / "hard_a.bin"));
    EXPECT_TRUE(platform::SameFile(folder / "a.bin", folder.Path() + "/./a.bin"));
    EXPECT_FALSE(platform::SameFile(folder / "a.bin", folder / "b.bin"));
    EXPECT_FALSE(platform::SameFile(folder / "a.bin", folder / "missing.bin"));
}

// An output is compared with an input as the tools find both ('\\' a separator, letter case ignored where no
// entry has the exact name): every spelling that saves over a file is that file; two files whose names differ
// only by case stay two.
TEST(SafeWriteTest, SameFileOrPathFindsNamesAsTheToolsDo)
{
    test::TempFolder folder;
    folder.WriteFile("sub/here.qs3", "a");
    folder.WriteFile("Twin.bin", "one");
    folder.WriteFile("twin.bin", "two");
    const std::string here = folder / "sub/here.qs3";
    struct ROW
    {
        std::string Other;
        bool Same;
    };
    const ROW rows[] = {
        {folder / "sub/HERE.QS3", true},           {folder / "SUB/Here.qs3", true},
        {folder.Path() + "\\sub\\here.qs3", true}, {folder / "sub/..\\SUB\\here.qs3", true},
        {folder / "sub/there.qs3", false},
    };
    for (const ROW& row : rows)
    {
        SCOPED_TRACE(row.Other);
        EXPECT_EQ(platform::SameFileOrPath(row.Other, here), row.Same);
        EXPECT_EQ(platform::SameFileOrPath(here, row.Other), row.Same);
    }
    EXPECT_FALSE(platform::SameFileOrPath(folder / "Twin.bin", folder / "twin.bin"));
    EXPECT_TRUE(platform::SameFileOrPath(folder / "TWIN.BIN", folder / "Twin.bin")); // the smallest name answers
    EXPECT_FALSE(platform::SameFileOrPath(folder / "NEW.bin", folder / "new.bin"));  // neither made: two files
}

// A file to write keeps its own name as given, its folders found as for reading: two new names that differ by
// letter case are written as two files and never meet, and an output beside a file of another case is a file
// of its own, compared as such.
TEST(SafeWriteTest, TwoNewNamesThatDifferByCaseAreWrittenAsTwoFiles)
{
    test::TempFolder folder;
    folder.WriteFile("sub/here.qs3", "kept");
    constexpr platform::NamedFileUse kWrite = platform::NamedFileUse::Write;
    const std::string first = platform::ResolveNamedFile(folder / "SUB/noise0.qst", kWrite);
    ASSERT_TRUE(Write(first, "export"));
    const std::string second = platform::ResolveNamedFile(folder / "SUB\\NOISE0.QST", kWrite);
    EXPECT_EQ(second, folder / "sub/NOISE0.QST");
    EXPECT_FALSE(platform::SameFileOrPath(folder / "sub/NOISE0.QST", folder / "sub/noise0.qst", kWrite, kWrite));
    ASSERT_TRUE(Write(second, "scene"));
    EXPECT_EQ(ReadAll(folder / "sub/noise0.qst"), "export");
    EXPECT_EQ(ReadAll(folder / "sub/NOISE0.QST"), "scene");
    EXPECT_EQ(platform::ResolveNamedFile(folder / "sub/HERE.QS3", kWrite), folder / "sub/HERE.QS3");
    EXPECT_FALSE(platform::SameFileOrPath(folder / "sub/HERE.QS3", folder / "sub/here.qs3", kWrite));
    EXPECT_TRUE(platform::SameFileOrPath(folder / "sub/here.qs3", folder / "SUB/HERE.QS3", kWrite));
    EXPECT_EQ(ReadAll(folder / "sub/here.qs3"), "kept");
    std::string real;
    ASSERT_EQ(platform::CheckOutputFrom(folder.Path(), "SUB/Here.qs3", real), platform::DataPathResult::Ok);
    EXPECT_EQ(real, folder / "sub/Here.qs3");
    ASSERT_EQ(platform::CheckPathFrom(folder.Path(), "SUB/Here.qs3", real), platform::DataPathResult::Ok);
    EXPECT_EQ(real, folder / "sub/here.qs3"); // read: found ignoring case
}

// The run's record: a file read through the platform is never written over, whatever name the write gives it
// (another spelling, a hard link); a file the run wrote is its own to read and write again under its name, never
// under a second one; a step that updates a file in place says so. Without a record nothing is refused.
TEST(SafeWriteTest, TheRunsRecordRefusesWritesOverWhatItRead)
{
    test::TempFolder folder;
    folder.WriteFile("read.tga", "picture");
    folder.WriteFile("text.obj", "object");
    ASSERT_EQ(::link((folder / "read.tga").c_str(), (folder / "hard.tga").c_str()), 0);
    std::string bytes;
    platform::StartFileRecord();
    ASSERT_EQ(platform::ReadRegularFile(folder / "read.tga", 1024, bytes), platform::ReadFileResult::Ok);
    ASSERT_EQ(platform::ReadRegularFile(folder / "text.obj", 1024, bytes), platform::ReadFileResult::Ok);
    // Asked why before any write: the reason a writer gives on its failed line; nothing is recorded by asking.
    EXPECT_NE(
        platform::DescribeFileWriteRefusal(folder / "hard.tga").find("\"" + (folder / "read.tga") + "\" the run read"),
        std::string::npos);
    EXPECT_EQ(platform::DescribeFileWriteRefusal(folder / "new.tga"), "");
    EXPECT_TRUE(platform::FileWriteRefusal().empty());
    for (const char* name : {"read.tga", "hard.tga"})
    {
        SCOPED_TRACE(name);
        errno = 0;
        EXPECT_FALSE(Write(folder / name, "scene"));
        EXPECT_EQ(errno, EPERM);
        std::string scratch;
        EXPECT_LT(platform::CreateScratch(folder / name, scratch), 0);
    }
    const std::string refusal = platform::FileWriteRefusal();
    EXPECT_NE(refusal.find("\"" + (folder / "read.tga") + "\""), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("the run read"), std::string::npos) << refusal;
    EXPECT_EQ(ReadAll(folder / "read.tga"), "picture");
    // Each refused write is said with its own two files, the later ones too (the record keeps only the first):
    // the name written and the name the run read the file under.
    EXPECT_EQ(platform::DescribeReplaceFailure(folder / "hard.tga", EPERM),
              "the file to write \"" + (folder / "hard.tga") + "\" is the file \"" + (folder / "read.tga") +
                  "\" the run read; it is not written over");
    EXPECT_EQ(platform::DescribeFileWriteRefusal(folder / "out.tga"), ""); // nothing there: no refusal
    EXPECT_EQ(platform::DescribeReplaceFailure(folder / "text.obj", EACCES), std::strerror(EACCES));

    // Updated in place once the step says so.
    platform::AllowFileUpdate(folder / "text.obj");
    EXPECT_TRUE(Write(folder / "text.obj", "patched"));
    EXPECT_EQ(ReadAll(folder / "text.obj"), "patched");
    EXPECT_EQ(platform::DescribeFileWriteRefusal(folder / "text.obj"), "");

    // Written, read back by a later step, written again: the run's own file.
    ASSERT_TRUE(Write(folder / "out.tga", "one"));
    ASSERT_EQ(platform::ReadRegularFile(folder / "out.tga", 1024, bytes), platform::ReadFileResult::Ok);
    EXPECT_TRUE(Write(folder / "out.tga", "two"));
    // Never under a second name (a hard link made to it, as a file system ignoring case would give one).
    ASSERT_EQ(::link((folder / "out.tga").c_str(), (folder / "OUT.TGA").c_str()), 0);
    EXPECT_FALSE(Write(folder / "OUT.TGA", "three"));
    EXPECT_EQ(ReadAll(folder / "out.tga"), "two");

    platform::StopFileRecord();
    EXPECT_FALSE(platform::IsRecordingFiles());
    EXPECT_TRUE(platform::FileWriteRefusal().empty());
    EXPECT_TRUE(Write(folder / "read.tga", "mine")); // no record: the user's own edit
    EXPECT_EQ(ReadAll(folder / "read.tga"), "mine");
}

// What a data folder reaches: its own files and folders, and those of the folders its links lead to; a file
// link planted in it that leads out is no place to write through, a link to a folder is followed.
TEST(SafeWriteTest, WhatAFolderReachesIncludesItsLinkedFolders)
{
    test::TempFolder data;
    test::TempFolder disk;
    disk.WriteFile("Cellar/cellar.lvl", "level");
    disk.WriteFile("victim.txt", "keep");
    data.WriteFile("Datas/Prefs/Text.ini", "text");
    ASSERT_EQ(::symlink((disk / "Cellar").c_str(), (data / "Datas/Cellar").c_str()), 0);
    ASSERT_EQ(::symlink((disk / "victim.txt").c_str(), (data / "Datas/slot0.sav").c_str()), 0);
    ASSERT_EQ(::symlink((disk / "Cellar/cellar.lvl").c_str(), (data / "Datas/level.sav").c_str()), 0);
    ASSERT_EQ(::symlink("Prefs/Text.ini", (data / "Datas/prefs.sav").c_str()), 0);
    EXPECT_TRUE(platform::ReachedFromFolder(disk / "Cellar/cellar.lvl", data.Path()));
    EXPECT_TRUE(platform::ReachedFromFolder(disk / "Cellar/new.log", data.Path()));
    EXPECT_TRUE(platform::ReachedFromFolder(data / "Datas/Prefs/Text.ini", data.Path()));
    EXPECT_TRUE(platform::ReachedFromFolder(disk / "victim.txt", data.Path())); // through a file link
    disk.WriteFile("other.txt", "other");
    EXPECT_FALSE(platform::ReachedFromFolder(disk / "other.txt", data.Path()));
    EXPECT_FALSE(platform::ReachedFromFolder(disk / "other.log", data.Path()));

    EXPECT_TRUE(platform::IsLinkOutOfFolder(data / "Datas/slot0.sav", data.Path()));
    EXPECT_FALSE(platform::IsLinkOutOfFolder(data / "Datas/level.sav", data.Path()));
    EXPECT_FALSE(platform::IsLinkOutOfFolder(data / "Datas/prefs.sav", data.Path()));
    EXPECT_FALSE(platform::IsLinkOutOfFolder(data / "Datas/Prefs/Text.ini", data.Path()));
    EXPECT_FALSE(platform::IsLinkOutOfFolder(disk / "victim.txt", data.Path()));

    // Confined to the folder, a write through a file link is refused, wherever it leads (out of the folder, or to
    // a level in a linked folder), and its target kept; a file in the linked folder is written at its own name.
    platform::SetDataRoot(data.Path());
    platform::ConfineToDataRoot(true);
    EXPECT_FALSE(platform::WriteFileAtomically(data / "Datas/slot0.sav", "save", 4));
    EXPECT_FALSE(platform::WriteFileAtomically(data / "Datas/level.sav", "save", 4));
    EXPECT_TRUE(platform::WriteFileAtomically(data / "Datas/Cellar/new.sav", "save", 4));
    platform::ConfineToDataRoot(false);
    platform::SetDataRoot("");
    EXPECT_EQ(ReadAll(disk / "victim.txt"), "keep");
    EXPECT_EQ(ReadAll(disk / "Cellar/cellar.lvl"), "level");
    EXPECT_EQ(ReadAll(disk / "Cellar/new.sav"), "save");
}

// Every file under folder (links as their text, special files as their kind) with its content: what a refused
// write must leave byte for byte.
std::map<std::string, std::string> Contents(const std::string& folder)
{
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
    {
        const std::string name = fs::relative(entry.path(), folder).string();
        struct stat status = {};
        ::lstat(entry.path().c_str(), &status);
        if (S_ISLNK(status.st_mode))
            found[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (S_ISREG(status.st_mode))
            found[name] = ReadAll(entry.path().string()) + " links=" + std::to_string(status.st_nlink);
        else
            found[name] = S_ISDIR(status.st_mode) ? "folder" : S_ISFIFO(status.st_mode) ? "fifo" : "other";
    }
    return found;
}

// A program confined to its data folder (the game) writes its own files there (a save, the file-order list) only
// where the name holds a regular file with one link, or nothing. Whatever else stands at the name is refused
// without being opened (a FIFO there would block the open), and every file stays byte for byte; outside the data
// folder (the registry) a link is still followed.
TEST(SafeWriteTest, AConfinedProgramWritesItsOwnFilesOnlyAtPlainNames)
{
    test::TempFolder outside;
    test::TempFolder data;
    outside.WriteFile("precious.txt", "the user's own file");
    data.WriteFile("Datas/Prefs/Text.ini", "[TEXT]");
    data.WriteFile("Datas/Saves/slot1_old.sav", "an old save");
    data.WriteFile("Datas/Saves/placeholder", "");
    const std::string slot = data / "Datas/Saves/slot0_The vault.sav";
    struct ROW
    {
        const char* What;
        std::function<void()> Make;
        bool Written;
        int Error;
        const char* Said;
    };
    const std::vector<ROW> rows = {
        {"nothing", [] {}, true, 0, ""},
        {"a regular file", [&] { data.WriteFile("Datas/Saves/slot0_The vault.sav", "the last save"); }, true, 0, ""},
        {"a link inside", [&] { fs::create_symlink("../Prefs/Text.ini", slot); }, false, EACCES, "symbolic link"},
        {"a link outside", [&] { fs::create_symlink(outside / "precious.txt", slot); }, false, EACCES, "symbolic link"},
        {"a dangling link", [&] { fs::create_symlink(outside / "made.txt", slot); }, false, EACCES, "symbolic link"},
        {"a hard link", [&] { fs::create_hard_link(outside / "precious.txt", slot); }, false, EACCES, "2 hard links"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(slot.c_str(), 0600), 0); }, false, EACCES, "a FIFO"},
        {"a folder", [&] { fs::create_directory(slot); }, false, EISDIR, "a folder"},
    };
    platform::SetDataRoot(data.Path());
    for (const ROW& row : rows)
    {
        SCOPED_TRACE(row.What);
        row.Make();
        const auto data_before = Contents(data.Path());
        const auto outside_before = Contents(outside.Path());
        platform::ConfineToDataRoot(true);
        errno = 0;
        const bool written = Write(slot, "the new save");
        const int error = errno;
        const std::string said = platform::DescribeReplaceFailure(slot, error);
        platform::ConfineToDataRoot(false);
        EXPECT_EQ(written, row.Written);
        if (row.Written)
        {
            EXPECT_EQ(ReadAll(slot), "the new save");
        }
        else
        {
            EXPECT_EQ(error, row.Error);
            EXPECT_NE(said.find(row.Said), std::string::npos) << said;
            EXPECT_EQ(Contents(data.Path()), data_before);
        }
        EXPECT_EQ(Contents(outside.Path()), outside_before);
        EXPECT_FALSE(fs::exists(outside / "made.txt"));
        fs::remove_all(slot);
    }
    // Outside the data folder, a confined program's link (a registry file kept elsewhere) is followed.
    fs::create_symlink(outside / "precious.txt", outside / "registry.ini");
    platform::ConfineToDataRoot(true);
    EXPECT_TRUE(Write(outside / "registry.ini", "[registry]"));
    platform::ConfineToDataRoot(false);
    platform::SetDataRoot("");
    EXPECT_EQ(ReadAll(outside / "precious.txt"), "[registry]");
    EXPECT_EQ(Contents(data.Path()).size(), 6u) << "no temporary file stays";
}

// A FIFO no program reads from is refused at once, never waited on, and stays as it was.
TEST(SafeWriteTest, AFifoNobodyReadsIsRefusedAtOnce)
{
    test::TempFolder folder;
    const std::string fifo = folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    errno = 0;
    EXPECT_FALSE(Write(fifo, "nobody reads"));
    EXPECT_EQ(errno, ENXIO);
    EXPECT_NE(platform::DescribeReplaceFailure(fifo, ENXIO).find("a FIFO that no program reads from"),
              std::string::npos);
    std::string scratch;
    const int descriptor = platform::CreateScratch(fifo, scratch);
    ASSERT_GE(descriptor, 0);
    ASSERT_TRUE(platform::WriteAllTo(descriptor, "x", 1));
    ::close(descriptor);
    EXPECT_FALSE(platform::CommitScratch(scratch, fifo));
    EXPECT_FALSE(fs::exists(scratch));
    struct stat status = {};
    ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(EntryCount(folder.Path()), 1);
}

// A temporary file a killed program left is removed by the next program that makes one in its folder: only one of
// ours (".~zpx" and six characters, a regular file with one link), older than a minute and locked by no process.
TEST(SafeWriteTest, TemporaryFilesAKilledProgramLeftAreRemovedByTheNextWrite)
{
    test::TempFolder folder;
    const auto make = [&](const std::string& name, bool old)
    {
        folder.WriteFile(name, "left");
        if (old)
        {
            const struct timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            EXPECT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        }
    };
    make(".~zpxAb12Cd", true); // left by a killed program
    make(".~zpxLocked", true); // a live program's: locked
    make(".~zpxYoung1", false);
    make(".~zpxLonger1", true);
    make(".~zpxShared", true);
    ASSERT_EQ(::link((folder / ".~zpxShared").c_str(), (folder / "shared.bin").c_str()), 0);
    ASSERT_EQ(::symlink("elsewhere", (folder / ".~zpxLinkto").c_str()), 0);
    const int held = ::open((folder / ".~zpxLocked").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ASSERT_TRUE(Write(folder / "out.bin", "written"));
    ::close(held);
    EXPECT_FALSE(fs::exists(folder / ".~zpxAb12Cd"));
    for (const char* kept : {".~zpxLocked", ".~zpxYoung1", ".~zpxLonger1", ".~zpxShared", "shared.bin"})
        EXPECT_TRUE(fs::exists(folder / kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(folder / ".~zpxLinkto"));
    EXPECT_EQ(ReadAll(folder / "out.bin"), "written");
}
} // namespace

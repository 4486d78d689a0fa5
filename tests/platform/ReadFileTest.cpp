// Whole regular files read with their kind and size checked first: special files are refused without
// being opened (a FIFO without a writer does not block), links are followed, and the cap holds.
#include "platform/readfile.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using platform::ReadFileResult;

TEST(ReadFileTest, OnlyRegularFilesWithinTheCapAreRead)
{
    test::TempFolder folder;
    folder.WriteFile("ten.bin", "0123456789");
    ASSERT_EQ(::symlink((folder / "ten.bin").c_str(), (folder / "link.bin").c_str()), 0);
    ASSERT_EQ(::mkdir((folder / "folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink((folder / "fifo").c_str(), (folder / "fifo-link").c_str()), 0);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string socket_path = folder / "socket";
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A sparse gigabyte: refused by its size, before anything is read.
    const int large = ::open((folder / "large.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(large, 0);
    ASSERT_EQ(::ftruncate(large, off_t(1) << 30), 0);
    ::close(large);

    struct ROW
    {
        const char* Name;
        size_t Cap;
        ReadFileResult Result;
        const char* Says;
        const char* Kind;
    };
    const ROW rows[] = {
        {"ten.bin", 10, ReadFileResult::Ok, "was read", "a regular file"},
        {"link.bin", 100, ReadFileResult::Ok, "was read", "a regular file"},
        {"ten.bin", 9, ReadFileResult::TooLarge, "is larger than 9 bytes", "a regular file"},
        {"large.bin", 1 << 20, ReadFileResult::TooLarge, "is larger than 1048576 bytes", "a regular file"},
        {"folder", 100, ReadFileResult::Folder, "is a folder, not a file", "a folder"},
        {"fifo", 100, ReadFileResult::Fifo, "is a FIFO, not a file", "a FIFO"},
        {"fifo-link", 100, ReadFileResult::Fifo, "is a FIFO, not a file", "a FIFO"},
        {"socket", 100, ReadFileResult::Socket, "is a socket, not a file", "a socket"},
        {"missing", 100, ReadFileResult::Missing, "does not exist", "nothing"},
        {"ten.bin/below", 100, ReadFileResult::Missing, "does not exist", "nothing"},
    };
    for (const ROW& row : rows)
    {
        std::vector<uint8_t> bytes = {1, 2, 3};
        EXPECT_EQ(platform::ReadRegularFile(folder / row.Name, row.Cap, bytes), row.Result) << row.Name;
        EXPECT_EQ(platform::DescribeReadFileResult(row.Result, row.Cap), row.Says) << row.Name;
        EXPECT_STREQ(platform::DescribeFileKind(folder / row.Name), row.Kind) << row.Name;
        EXPECT_EQ(bytes.size(), row.Result == ReadFileResult::Ok ? 10u : 0u) << row.Name;
    }
    std::string text;
    EXPECT_EQ(platform::ReadRegularFile(folder / "ten.bin", 10, text), ReadFileResult::Ok);
    EXPECT_EQ(text, "0123456789");
    ::close(socket);
}

// The one open of every data file: a data path is resolved inside the root before anything is opened (the
// working folder's file of the same name is never taken), special files are refused at once, and the file
// that is opened reads with plain blocking reads and does not leak into child programs.
TEST(ReadFileTest, DataFilesAreResolvedFirstAndOnlyRegularFilesAreOpened)
{
    test::TempFolder folder;
    folder.WriteFile("root/Datas/Movies/Intro.qsm", "movie");
    folder.WriteFile("Datas/Movies/intro.qsm", "the working folder's");
    folder.WriteFile("outside.bin", "outside");
    ASSERT_EQ(::mkfifo((folder / "root/Datas/Movies/fifo.qsm").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir((folder / "root/Datas/Movies/folder.qsm").c_str(), 0755), 0);
    const std::string previousRoot = platform::GetDataRoot();
    char previousFolder[4096];
    ASSERT_NE(::getcwd(previousFolder, sizeof previousFolder), nullptr);
    ASSERT_EQ(::chdir(folder.Path().c_str()), 0);
    platform::SetDataRoot(folder / "root");

    struct ROW
    {
        std::string Path;
        ReadFileResult Result;
        const char* Content;
    };
    const ROW rows[] = {
        {"Datas\\Movies\\intro.qsm", ReadFileResult::Ok, "movie"},
        {"Datas/Movies/intro.qsm", ReadFileResult::Ok, "movie"},
        {"datas/movies/INTRO.QSM", ReadFileResult::Ok, "movie"},
        {folder / "outside.bin", ReadFileResult::Ok, "outside"},
        {"Datas\\Movies\\fifo.qsm", ReadFileResult::Fifo, ""},
        {"Datas\\Movies\\folder.qsm", ReadFileResult::Folder, ""},
        {"Datas\\Movies\\missing.qsm", ReadFileResult::Missing, ""},
        {"..\\outside.bin", ReadFileResult::Ok, "outside"}, // a tool opens what its user names
        {"", ReadFileResult::Folder, ""},                   // the root itself
    };
    for (const ROW& row : rows)
    {
        int descriptor = 12345;
        std::string real = "stale";
        uint64_t size = 99;
        EXPECT_EQ(platform::OpenDataFile(row.Path, descriptor, &real, &size), row.Result) << row.Path;
        if (row.Result != ReadFileResult::Ok)
        {
            EXPECT_EQ(descriptor, -1) << row.Path;
            continue;
        }
        ASSERT_GE(descriptor, 0) << row.Path;
        EXPECT_EQ(size, std::string(row.Content).size()) << row.Path;
        EXPECT_EQ(::fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0) << row.Path;
        EXPECT_NE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0) << row.Path;
        char content[32] = {};
        EXPECT_EQ(::read(descriptor, content, sizeof content - 1), ssize_t(size)) << row.Path;
        EXPECT_STREQ(content, row.Content) << row.Path;
        const std::string expected = row.Path[0] == '/'                      ? row.Path
                                     : std::string(row.Content) == "outside" ? folder / "outside.bin"
                                                                             : folder / "root/Datas/Movies/Intro.qsm";
        EXPECT_EQ(platform::SameFile(real, expected), true) << row.Path << " -> " << real;
        ::close(descriptor);
    }
    int descriptor = -1;
    EXPECT_EQ(platform::OpenRegularFile(folder / "root/Datas/Movies/fifo.qsm", descriptor), ReadFileResult::Fifo);
    EXPECT_EQ(descriptor, -1);

    platform::SetDataRoot(previousRoot);
    ASSERT_EQ(::chdir(previousFolder), 0);
}

// Once the game confines its files to the data root, an absolute path is taken only inside it: one outside, or a
// ".." that climbs out, is refused before anything is opened; a link the user put in the root is followed.
TEST(ReadFileTest, ConfinedToTheDataRootAnAbsolutePathOutsideIsRefused)
{
    test::TempFolder folder;
    folder.WriteFile("root/Datas/Persos/hero.prs", "inside");
    folder.WriteFile("outside.prs", "outside");
    ASSERT_EQ(::symlink((folder / "outside.prs").c_str(), (folder / "root/Datas/Persos/link.prs").c_str()), 0);
    const std::string previousRoot = platform::GetDataRoot();
    platform::SetDataRoot(folder / "root");
    platform::ConfineToDataRoot(true);
    struct CONFINED_ROW
    {
        std::string Path;
        ReadFileResult Result;
    };
    const CONFINED_ROW rows[] = {
        {folder / "outside.prs", ReadFileResult::Outside},
        {"/etc/passwd", ReadFileResult::Outside},
        {folder / "root/../outside.prs", ReadFileResult::Outside},
        // A link the user put in the data folder is followed wherever it leads.
        {folder / "root/Datas/Persos/link.prs", ReadFileResult::Ok},
        {"Datas\\Persos\\LINK.prs", ReadFileResult::Ok},
        {"Datas\\..\\..\\outside.prs", ReadFileResult::Outside},
        {folder / "root/Datas/Persos/hero.prs", ReadFileResult::Ok},
        {"Datas\\Persos\\HERO.prs", ReadFileResult::Ok},
    };
    for (const CONFINED_ROW& row : rows)
    {
        int descriptor = -1;
        EXPECT_EQ(platform::OpenDataFile(row.Path, descriptor), row.Result) << row.Path;
        if (descriptor >= 0)
            ::close(descriptor);
        std::string real;
        EXPECT_EQ(platform::CheckNamedPath(row.Path, real) == platform::DataPathResult::Ok,
                  row.Result == ReadFileResult::Ok)
            << row.Path;
    }
    platform::ConfineToDataRoot(false);
    int descriptor = -1;
    EXPECT_EQ(platform::OpenDataFile(folder / "outside.prs", descriptor), ReadFileResult::Ok); // a tool's own path
    ::close(descriptor);
    platform::SetDataRoot(previousRoot);
}

// Whole regular files read with their kind and size checked first: special files are refused without
// being opened (a FIFO without a writer does not block), links are followed, and the cap holds.
#include "platform/readfile.h"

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

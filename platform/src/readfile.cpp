// Whole regular files read with their kind and size checked first.
#include "platform/readfile.h"

#include "platform/filerecord.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
// Opens and reads files by path, refusing whatever is not a regular file. The ReadRegularFile
// overloads share Read_Into, which takes its descriptor from OpenRegularFile, reads up to a byte
// cap and closes it again. OpenDataFile first resolves a name through CheckNamedPath, then goes
// the same way. Kind_Result turns a stat mode into a result for both the opening checks and
// DescribeFileKind. Failures travel as a ReadFileResult with the cause left in errno, so
// DescribeReadFileResult has to run before another call changes errno.
ReadFileResult Kind_Result(mode_t mode)
{
    if (S_ISREG(mode))
        return ReadFileResult::Ok;
    if (S_ISDIR(mode))
        return ReadFileResult::Folder;
    if (S_ISFIFO(mode))
        return ReadFileResult::Fifo;
    if (S_ISSOCK(mode))
        return ReadFileResult::Socket;
    return ReadFileResult::Device;
}

template <typename Buffer> ReadFileResult Read_Into(const std::string& path, size_t maxBytes, Buffer& bytes)
{
    bytes.clear();
    int file = -1;
    uint64_t size = 0;
    ReadFileResult result = OpenRegularFile(path, file, &size);
    if (result != ReadFileResult::Ok)
        return result;
    // A file already over the cap is turned away before memory is taken for it, but still passes
    // through the close below.
    if (size > maxBytes)
        result = ReadFileResult::TooLarge;
    if (result == ReadFileResult::Ok)
    {
        try
        {
            bytes.resize(size_t(size));
            size_t done = 0;
            // Read to the end, which may differ from the size seen (a file that grows stops at the cap).
            const size_t limit = maxBytes < SIZE_MAX ? maxBytes + 1 : SIZE_MAX; // one more shows a grown file
            for (;;)
            {
                // A full buffer doesn't prove the end of the file, so it grows and reads again
                // until read gives 0. With maxBytes 10 and a file of 4 bytes, the buffer goes from
                // 4 to 11, and an eleventh byte arriving means TooLarge.
                if (done == bytes.size())
                {
                    if (bytes.size() >= limit)
                        break;
                    bytes.resize(std::min(limit, std::max<size_t>(bytes.size() * 2, 4096)));
                }
                // The requested count is above zero here, since a full buffer was grown or ended
                // the loop, so a 0 can only mean end of file.
                ssize_t got = ::read(file, bytes.data() + done, bytes.size() - done);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                {
                    result = ReadFileResult::Failed;
                    break;
                }
                if (got == 0)
                    break;
                done += size_t(got);
            }
            // Drops the unfilled tail, left by the growth step or by a file that shrank after it
            // was opened.
            bytes.resize(done);
            if (result == ReadFileResult::Ok && done > maxBytes)
                result = ReadFileResult::TooLarge;
        }
        catch (const std::bad_alloc&)
        {
            errno = ENOMEM;
            result = ReadFileResult::Failed;
        }
    }
    // close may change errno, which the caller needs to explain a Failed result.
    const int saved = errno;
    ::close(file);
    errno = saved;
    if (result != ReadFileResult::Ok)
        bytes.clear();
    return result;
}
} // namespace

ReadFileResult OpenRegularFile(const std::string& path, int& descriptor, uint64_t* size)
{
    descriptor = -1;
    struct stat status = {};
    // Checking the kind before open keeps a FIFO or device already at the path from being opened
    // at all, as opening one can wait or have side effects.
    if (::stat(path.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadFileResult::Missing : ReadFileResult::Failed;
    if (ReadFileResult kind = Kind_Result(status.st_mode); kind != ReadFileResult::Ok)
        return kind;
    // The path may be replaced after the stat. O_NONBLOCK keeps open from waiting for a FIFO's
    // writer, and O_NOCTTY keeps a terminal from becoming the controlling one.
    int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadFileResult::Missing : ReadFileResult::Failed;
    ReadFileResult result = ReadFileResult::Ok;
    // Judges the file actually opened, not the path, and refreshes the size handed back below.
    if (::fstat(file, &status) != 0)
        result = ReadFileResult::Failed;
    else
        result = Kind_Result(status.st_mode);
    if (result == ReadFileResult::Ok)
    {
        // Plain blocking reads from here on (a regular file never waits, but its readers need not care).
        const int flags = ::fcntl(file, F_GETFL);
        if (flags < 0 || ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK) != 0)
            result = ReadFileResult::Failed;
    }
    if (result != ReadFileResult::Ok)
    {
        const int saved = errno;
        ::close(file);
        errno = saved;
        return result;
    }
    // Set only on success; from here the caller owns the descriptor and must close it.
    descriptor = file;
    RecordFileRead(file, path); // the run's record: what was read is never written over
    if (size != nullptr)
        *size = uint64_t(status.st_size);
    return ReadFileResult::Ok;
}

ReadFileResult OpenDataFile(std::string_view path, int& descriptor, std::string* realPath, uint64_t* size)
{
    descriptor = -1;
    std::string real;
    const DataPathResult resolved = CheckNamedPath(path, real);
    if (resolved != DataPathResult::Ok)
        real.clear();
    if (realPath != nullptr)
        *realPath = real;
    if (resolved == DataPathResult::Outside)
    {
        errno = EACCES;
        return ReadFileResult::Outside;
    }
    // Every resolution result other than Ok and Outside lands here, because real was cleared
    // above.
    if (real.empty())
    {
        errno = ENOENT;
        return ReadFileResult::Missing;
    }
    return OpenRegularFile(real, descriptor, size);
}

ReadFileResult ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& bytes)
{
    return Read_Into(path, maxBytes, bytes);
}

ReadFileResult ReadRegularFile(const std::string& path, size_t maxBytes, std::string& bytes)
{
    return Read_Into(path, maxBytes, bytes);
}

std::string DescribeReadFileResult(ReadFileResult result, size_t maxBytes)
{
    switch (result)
    {
    case ReadFileResult::Ok:
        return "was read";
    case ReadFileResult::Missing:
        return "does not exist";
    case ReadFileResult::Folder:
        return "is a folder, not a file";
    case ReadFileResult::Fifo:
        return "is a FIFO, not a file";
    case ReadFileResult::Device:
        return "is a device, not a file";
    case ReadFileResult::Socket:
        return "is a socket, not a file";
    case ReadFileResult::TooLarge:
        return "is larger than " + std::to_string(maxBytes) + " bytes";
    case ReadFileResult::Outside:
        return "is outside the data root";
    case ReadFileResult::Failed:
        break;
    }
    return std::string("cannot be read: ") + std::strerror(errno);
}

const char* DescribeFileKind(const std::string& path)
{
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0)
        return "nothing";
    switch (Kind_Result(status.st_mode))
    {
    case ReadFileResult::Ok:
        return "a regular file";
    case ReadFileResult::Folder:
        return "a folder";
    case ReadFileResult::Fifo:
        return "a FIFO";
    case ReadFileResult::Socket:
        return "a socket";
    default:
        return "a device";
    }
}
} // namespace platform

#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
int CreateTempBeside(const std::string& path, std::string& tempPath)
{
    std::string pattern = path + ".~XXXXXX";
    int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    // mkostemp makes the file readable by its owner only; a saved file gets the usual permissions.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor, 0666 & ~mask);
    tempPath = pattern;
    return descriptor;
}

bool WriteAllTo(int descriptor, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size)
{
    std::string temp;
    int descriptor = CreateTempBeside(path, temp);
    if (descriptor < 0)
        return false;
    bool ok = WriteAllTo(descriptor, data, size) && ::fsync(descriptor) == 0;
    ok = ::close(descriptor) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    int error = errno;
    ::unlink(temp.c_str());
    errno = error;
    return false;
}
} // namespace platform

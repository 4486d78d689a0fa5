// A fuzz input as a file with an absolute path, without touching the disk: an anonymous memory file seen
// through /proc/self/fd.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

class FuzzMemoryFile
{
public:
    FuzzMemoryFile(const uint8_t* data, size_t size)
    {
        m_File = memfd_create("fuzz", MFD_CLOEXEC);
        size_t done = 0;
        while (m_File >= 0 && done < size)
        {
            ssize_t written = write(m_File, data + done, size - done);
            if (written <= 0)
                break;
            done += static_cast<size_t>(written);
        }
        m_Path = "/proc/self/fd/" + std::to_string(m_File);
    }
    ~FuzzMemoryFile()
    {
        if (m_File >= 0)
            close(m_File);
    }
    bool IsOpen() const { return m_File >= 0; }
    const char* Path() const { return m_Path.c_str(); }

private:
    int m_File = -1;
    std::string m_Path;
};

// GEFile: buffered file with temp-and-rename writes.
#include "Foundation/GEFile.h"

#include "Foundation/GELog.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/readfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool RealPathOf(const char* path, bool mustExist, std::string& real)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    // Absolute paths as they stand (inside the data root only while the game confines its files to it).
    const platform::DataPathResult resolved = platform::CheckNamedPath(path, real, mustExist);
    if (resolved == platform::DataPathResult::Outside)
        GELog("GEFile::Open : %s %s", path, platform::DescribeDataPathResult(resolved));
    return resolved == platform::DataPathResult::Ok;
}
} // namespace

GEFile::~GEFile()
{
    if (m_Writing)
        Discard();
    else
        Close();
}

int GEFile::Open(const char* path, int write)
{
    // A file still open is closed as Close closes it: a written one is put in place when every write
    // succeeded. Abandoning it here instead would throw away what the caller wrote before it opened the
    // next file (lost data); only a destruction without Close, or Discard, abandons a write.
    (void)Close(); // a failed put-in-place is logged by Close and leaves the old target as it was

    std::string real;
    if (!RealPathOf(path, write == 0, real))
        return 0;
    if (write == 0)
    {
        // Only a regular file is read: a FIFO or a device in its place is refused without waiting on it.
        int descriptor = -1;
        uint64_t size = 0;
        const platform::ReadFileResult opened = platform::OpenRegularFile(real, descriptor, &size);
        if (opened != platform::ReadFileResult::Ok)
        {
            if (opened != platform::ReadFileResult::Missing)
                GELog("GEFile::Open : %s %s", real.c_str(), platform::DescribeReadFileResult(opened, 0).c_str());
            return 0;
        }
        m_pFile = fdopen(descriptor, "rb");
        if (m_pFile == nullptr)
        {
            ::close(descriptor);
            return 0;
        }
        m_Size = size;
        m_Path = real;
        return 1;
    }

    // Written to a temporary file beside the target and renamed over it when closed.
    // Only where the name holds a plain file or nothing: a link, a hard link, a FIFO, a device or a folder in a
    // slot file's place is refused with what stands there, never written through nor waited on.
    if (!platform::BeginReplace(real, m_Replace))
    {
        GELog("GEFile::Open : cannot write %s: %s", real.c_str(),
              platform::DescribeReplaceFailure(real, errno).c_str());
        return 0;
    }
    m_pFile = fdopen(m_Replace.Descriptor, "wb");
    if (m_pFile == nullptr)
    {
        platform::AbandonReplace(m_Replace);
        return 0;
    }
    m_Writing = true;
    m_Failed = false;
    m_nWriteError = 0;
    m_Path = real;
    return 1;
}

int GEFile::Close()
{
    if (m_pFile == nullptr)
        return 1;
    int ok = 1;
    if (m_Writing)
    {
        bool flushed = std::fflush(m_pFile) == 0 && (m_Replace.Direct || fsync(fileno(m_pFile)) == 0);
        if (!flushed && !m_Failed)
            m_nWriteError = errno;
        bool closed = std::fclose(m_pFile) == 0;
        if (!closed && !m_Failed && flushed)
            m_nWriteError = errno;
        m_pFile = nullptr;
        m_Replace.Descriptor = -1; // closed with the stream
        if (m_Failed || !flushed || !closed)
        {
            // The cause of the first failure (a full disk says "No space left on device").
            GELog("GEFile::Close : %s not replaced: the data could not be written: %s", m_Path.c_str(),
                  m_nWriteError != 0 ? std::strerror(m_nWriteError) : "unknown cause");
            platform::AbandonReplace(m_Replace);
            ok = 0;
        }
        else if (!platform::FinishReplace(m_Replace))
        {
            GELog("GEFile::Close : %s not replaced: %s", m_Path.c_str(), std::strerror(errno));
            ok = 0;
        }
    }
    else
    {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    m_Writing = false;
    m_Failed = false;
    m_nWriteError = 0;
    m_Size = 0;
    m_Path.clear();
    m_Replace = platform::ReplaceFile();
    return ok;
}

void GEFile::Discard()
{
    if (m_pFile != nullptr && m_Writing)
    {
        // A writer that gives up after a failed write (a full disk, a file-size limit) says why here: its
        // own line names only the step that failed.
        if (m_Failed)
            GELog("GEFile::Discard : %s not replaced: the data could not be written: %s", m_Path.c_str(),
                  m_nWriteError != 0 ? std::strerror(m_nWriteError) : "unknown cause");
        std::fclose(m_pFile);
        m_pFile = nullptr;
        m_Replace.Descriptor = -1; // closed with the stream
        platform::AbandonReplace(m_Replace);
        m_Writing = false;
    }
    Close();
}

uint32_t GEFile::Read(void* buffer, uint32_t count)
{
    if (m_pFile == nullptr || m_Writing || buffer == nullptr)
        return 0;
    return static_cast<uint32_t>(std::fread(buffer, 1, count, m_pFile));
}

uint32_t GEFile::Write(const void* data, uint32_t count)
{
    if (m_pFile == nullptr || !m_Writing || (data == nullptr && count != 0))
        return 0;
    uint32_t written = static_cast<uint32_t>(std::fwrite(data, 1, count, m_pFile));
    if (written != count)
    {
        if (!m_Failed)
            m_nWriteError = errno;
        m_Failed = true;
    }
    return written;
}

const char* GEFile::GetWriteFailure() const
{
    return m_nWriteError != 0 ? std::strerror(m_nWriteError) : "unknown cause";
}

uint64_t GEFile::GetRemaining()
{
    if (m_pFile == nullptr || m_Writing)
        return 0;
    long position = std::ftell(m_pFile);
    if (position < 0 || uint64_t(position) > m_Size)
        return 0;
    return m_Size - uint64_t(position);
}

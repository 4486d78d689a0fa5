// GEFile: the plain buffered file used to write and read save files.
//
// A file opened for writing is written to a temporary file in the same folder and renamed over the target
// only by a Close after which every write succeeded; a failed or abandoned write (Discard, a short write,
// destruction without Close) removes the temporary file and leaves the old file as it was. Opening the target
// itself with "wb" would empty the slot's old save before a byte of the new one is written: a full disk or a
// crash during the save would then lose both games (lost data).
//
// Paths: an absolute path ("/...") is used as it stands (tools and tests); any other path is a data path
// ("Datas\Saves\slot1_Abbey.sav"), resolved inside the data root, which it cannot leave.
#pragma once

#include "platform/files.h"

#include <cstdint>
#include <cstdio>
#include <string>

class GEFile
{
public:
    GEFile() = default;
    ~GEFile();
    GEFile(const GEFile&) = delete;
    GEFile& operator=(const GEFile&) = delete;

    /// Closes any open file as Close does (a written one put in place), then opens path for writing (write
    /// non-zero) or reading. 1 when open, else 0.
    int Open(const char* path, int write);
    /// Closes the file. For a written file: flushes and renames it into place; 1 when that succeeded (and
    /// every write before it), 0 otherwise, the target then left untouched. 1 when nothing was open.
    int Close();
    /// Abandons a file open for writing: the temporary file is removed, the target left as it was.
    void Discard();
    /// Bytes read (at most count); 0 when no file is open for reading.
    uint32_t Read(void* buffer, uint32_t count);
    /// Bytes written (at most count); 0 when no file is open for writing. A short write fails the file:
    /// Close will not replace the target.
    uint32_t Write(const void* data, uint32_t count);

    bool IsOpen() const { return m_pFile != nullptr; }
    /// Why the first write of the file open for writing failed, for the writer's log line ("No space left on
    /// device"); "unknown cause" when no write failed or the system gave no cause.
    const char* GetWriteFailure() const;
    /// Bytes between the read position and the end of a file open for reading (0 otherwise): readers check
    /// a count against it before they allocate.
    uint64_t GetRemaining();

private:
    FILE* m_pFile = nullptr;
    bool m_Writing = false;
    bool m_Failed = false;
    int m_nWriteError = 0;           // errno of the first failed write, flush or close
    uint64_t m_Size = 0;             // size of a file open for reading
    std::string m_Path;              // real path of the target
    platform::ReplaceFile m_Replace; // the file being replaced while writing
};

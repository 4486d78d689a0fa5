// File helpers of the scene-file reader and writers: tool-facing paths, whole-file reads, temporary files
// renamed into place.
#include "storage/StorageFiles.h"

#include "kernel/CoreLog.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "zpx/endian.h"
#include "zpx/errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace zpx_core
{
bool Resolve_Tool_Path(const char* path, std::string& real, bool must_exist)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    // Absolute paths as they stand (inside the data root only while the game confines its files to it).
    const platform::DataPathResult resolved = platform::CheckNamedPath(path, real, must_exist);
    if (resolved == platform::DataPathResult::Outside)
        Core_Log("'%s' %s", path, platform::DescribeDataPathResult(resolved));
    return resolved == platform::DataPathResult::Ok;
}

bool Resolve_Tool_Output_Path(const char* path, std::string& real)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    const platform::DataPathResult resolved = platform::CheckNamedOutput(path, real);
    if (resolved == platform::DataPathResult::Outside)
        Core_Log("'%s' %s", path, platform::DescribeDataPathResult(resolved));
    return resolved == platform::DataPathResult::Ok;
}

namespace
{
// The spare buffers are shared by every thread under a lock (no thread-local storage in a library that is
// loaded and unloaded at run time).
std::mutex g_Spare_Lock;
std::vector<uint8_t> g_Spare;
std::vector<uint8_t> g_Spare_Inflate;

void Take_Spare(std::vector<uint8_t>& spare, std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(g_Spare_Lock);
    if (spare.capacity() > bytes.capacity())
        bytes.swap(spare);
}

void Keep_Spare(std::vector<uint8_t>& spare, std::vector<uint8_t>&& bytes)
{
    // Up to 256 MiB is kept for the next file read; a larger buffer is let go.
    constexpr size_t kKeepLimit = size_t(256) << 20;
    {
        std::lock_guard<std::mutex> lock(g_Spare_Lock);
        // Its size is kept too: the next file writes over those bytes instead of zero-filling them first.
        if (bytes.capacity() > spare.capacity() && bytes.capacity() <= kKeepLimit)
            spare.swap(bytes);
    }
    std::vector<uint8_t>().swap(bytes);
}
} // namespace

void Take_File_Buffer(std::vector<uint8_t>& bytes)
{
    Take_Spare(g_Spare, bytes);
}

void Keep_File_Buffer(std::vector<uint8_t>&& bytes)
{
    Keep_Spare(g_Spare, std::move(bytes));
}

void Take_Inflate_Buffer(std::vector<uint8_t>& bytes)
{
    Take_Spare(g_Spare_Inflate, bytes);
}

void Keep_Inflate_Buffer(std::vector<uint8_t>&& bytes)
{
    Keep_Spare(g_Spare_Inflate, std::move(bytes));
}

namespace
{
Storage_Image g_Spare_Tables;

size_t Table_Bytes(const Storage_Image& tables)
{
    return tables.Indexed.capacity() * sizeof(Indexed_List) + tables.Dense.capacity() * sizeof(uint32_t) +
           tables.Parents.capacity() * sizeof(tables.Parents[0]);
}
} // namespace

void Take_Spare_Tables(Storage_Image& tables)
{
    std::lock_guard<std::mutex> lock(g_Spare_Lock);
    if (tables.Indexed.capacity() == 0)
        tables.Indexed.swap(g_Spare_Tables.Indexed);
    if (tables.Dense.capacity() == 0)
        tables.Dense.swap(g_Spare_Tables.Dense);
    if (tables.Parents.capacity() == 0)
        tables.Parents.swap(g_Spare_Tables.Parents);
}

void Keep_Spare_Tables(Storage_Image& tables)
{
    constexpr size_t kKeepLimit = size_t(64) << 20;
    tables.Indexed.clear();
    tables.Dense.clear();
    tables.Parents.clear();
    Storage_Image old; // freed outside the lock
    {
        std::lock_guard<std::mutex> lock(g_Spare_Lock);
        const size_t bytes = Table_Bytes(tables);
        if (bytes > Table_Bytes(g_Spare_Tables) && bytes <= kKeepLimit)
        {
            old.Indexed.swap(g_Spare_Tables.Indexed);
            old.Dense.swap(g_Spare_Tables.Dense);
            old.Parents.swap(g_Spare_Tables.Parents);
            g_Spare_Tables.Indexed.swap(tables.Indexed);
            g_Spare_Tables.Dense.swap(tables.Dense);
            g_Spare_Tables.Parents.swap(tables.Parents);
        }
    }
    std::vector<Indexed_List>().swap(tables.Indexed);
    std::vector<uint32_t>().swap(tables.Dense);
    std::vector<std::pair<size_t, size_t>>().swap(tables.Parents);
}

void Release_Spare_Buffers()
{
    std::vector<uint8_t> file;
    std::vector<uint8_t> inflate;
    Storage_Image tables;
    {
        std::lock_guard<std::mutex> lock(g_Spare_Lock);
        file.swap(g_Spare);
        inflate.swap(g_Spare_Inflate);
        tables.Indexed.swap(g_Spare_Tables.Indexed);
        tables.Dense.swap(g_Spare_Tables.Dense);
        tables.Parents.swap(g_Spare_Tables.Parents);
    }
}

int Read_Outer_List(const std::function<uint32_t(void*, uint32_t)>& read, std::vector<uint8_t>& bytes,
                    uint64_t known_size, const std::function<void(size_t)>& progress)
{
    // Stream reads may come short: keep asking until the count is reached or the source gives nothing.
    auto read_fully = [&](uint8_t* out, uint32_t size)
    {
        uint32_t done = 0;
        while (done < size)
        {
            uint32_t got = read(out + done, size - done);
            if (got == 0 || got > size - done)
                break;
            done += got;
        }
        return done;
    };
    try
    {
        // The buffer of the previous file, when there is one, is filled again: its pages are already the
        // process's, where fresh memory of a large file costs a page fault per page on every load.
        if (bytes.capacity() == 0)
            Take_File_Buffer(bytes);
        uint8_t header[8];
        uint32_t got = read_fully(header, 8);
        if (got < 8)
        {
            bytes.clear();
            Core_Log("STOR: expected a chunk header of 8 bytes, found %u", got);
            return ZPX_ERROR_BAD_DATA;
        }
        uint64_t total = 8 + uint64_t(zpx_le::Get_U32(header + 4));
        auto cut_short = [&](size_t have)
        {
            bytes.resize(have);
            Core_Log("STOR: expected a file of %llu bytes, found %zu", static_cast<unsigned long long>(total), have);
            return ZPX_ERROR_BAD_DATA;
        };
        // A scene file is its one outermost list and, when its size is odd, a pad byte: anything after that
        // (a second list, stray bytes) is refused.
        auto nothing_after = [&]
        {
            const uint32_t pad = uint32_t(total & 1);
            uint8_t extra[2];
            if (read_fully(extra, pad + 1) > pad)
            {
                Core_Log("STOR: trailing bytes after the outermost list of %llu bytes",
                         static_cast<unsigned long long>(total));
                return ZPX_ERROR_BAD_DATA;
            }
            return ZPX_OK;
        };
        if (total <= known_size)
        {
            // A source known to hold the whole list: the buffer is sized once (a larger spare buffer only
            // shrinks, so its bytes are written over, not zero-filled) and filled block by block.
            constexpr size_t kCached_Block = size_t(256) << 10;
            bytes.resize(total);
            std::memcpy(bytes.data(), header, 8);
            for (size_t done = 8; done < total;)
            {
                const auto want =
                    static_cast<uint32_t>(std::min<uint64_t>(progress ? kCached_Block : total - done, total - done));
                got = read_fully(bytes.data() + done, want);
                done += got;
                if (got < want)
                    return cut_short(done);
                if (progress)
                    progress(done);
            }
            return nothing_after();
        }
        bytes.assign(header, header + 8);
        constexpr uint64_t kBlock = 1u << 20;
        while (bytes.size() < total)
        {
            size_t start = bytes.size();
            uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kBlock, total - start));
            bytes.resize(start + want);
            got = read_fully(bytes.data() + start, want);
            if (got < want)
                return cut_short(start + got);
        }
        return nothing_after();
    }
    catch (const std::bad_alloc&)
    {
        Core_Log("STOR: out of memory reading a file");
        return ZPX_ERROR_NO_MEMORY;
    }
}

int Create_Temp_Beside(const std::string& real_path, std::string& temp_path)
{
    int descriptor = platform::CreateScratch(real_path, temp_path);
    if (descriptor < 0)
        Core_Log("cannot write %s: %s", real_path.c_str(), platform::DescribeReplaceFailure(real_path, errno).c_str());
    return descriptor;
}

bool Write_All(int descriptor, const uint8_t* data, size_t size)
{
    return platform::WriteAllTo(descriptor, data, size) && ::fsync(descriptor) == 0;
}

bool Replace_With(const std::string& temp_path, const std::string& real_path)
{
    if (platform::CommitScratch(temp_path, real_path))
        return true;
    Core_Log("cannot replace %s: %s", real_path.c_str(), platform::DescribeReplaceFailure(real_path, errno).c_str());
    return false;
}
} // namespace zpx_core

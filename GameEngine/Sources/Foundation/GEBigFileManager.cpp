// The big-file manager: index lookup, nearest copy, packed entries and the loose-file fallback.
#include "Foundation/GEBigFileManager.h"

#include "Foundation/GECoreLoader.h"
#include "Foundation/GELog.h"
#include "platform/filerecord.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/readfile.h"
#include "zpx/stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

GEBigFileManager gBigFileManager;

namespace
{
constexpr const char* kFileOrderName = "fileorder.txt";
// Smallest index entry: key, copy count, size and packed size (an entry may list no copy).
constexpr uint32_t kMinEntryBytes = 8 + 4 + 4 + 4;

uint32_t ReadU32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t ReadI32(const unsigned char* p)
{
    return static_cast<int32_t>(ReadU32(p));
}
} // namespace

GEBigFileManager::~GEBigFileManager()
{
    CloseBigFile();
}

void GEBigFileManager::CloseBigFile()
{
    if (m_pBigFile != nullptr)
        m_pBigFile->Release();
    m_pBigFile = nullptr;
    m_BigFilePath.clear();
    m_Index.clear();
    m_Offsets.clear();
}

std::string GEBigFileManager::GetFileOrderPath() const
{
    std::string real;
    if (!platform::ResolveDataPath(kFileOrderName, real, false))
        return std::string();
    // Written as a save is: only where the name holds a plain file, or nothing (the platform's writer refuses a
    // link, wherever it leads, a hard link, a FIFO, a device and a folder there, and says which; AppendOrder
    // appends to the plain file alone). Opened as it was named, a "fileorder.txt" linked to a file elsewhere had
    // that file overwritten by the list.
    return real;
}

int GEBigFileManager::OpenBigFile(const char* path, bool logOrder)
{
    CloseBigFile();

    // The log is kept with or without a big file: it is how a big file gets arranged in the first place.
    m_LogOrder = logOrder;
    if (m_LogOrder)
    {
        // Emptied as every file of the game is replaced: through a link to its target, a read-only file left.
        // Refused, with what stands there, where its name holds no plain file (a link, a hard link, a FIFO, a
        // device, a folder); the files opened are then not logged, and the game plays on.
        std::string logPath = GetFileOrderPath();
        if (logPath.empty())
            GELog("GEBigFileManager::OpenBigFile : cannot create the file-order log %s", kFileOrderName);
        else if (!platform::WriteFileAtomically(logPath, "", 0))
            GELog("GEBigFileManager::OpenBigFile : cannot create the file-order log %s: %s", kFileOrderName,
                  platform::DescribeReplaceFailure(logPath, errno).c_str());
    }

    if (path == nullptr || path[0] == '\0')
        return 0;
    ZPX_FILE_STREAM* file = Zpx_Create_File_Stream(GEKernel);
    if (file == nullptr)
    {
        GELog("GEBigFileManager::OpenBigFile : no file stream (engine core not loaded) for %s", path);
        return 1;
    }
    file->Add_Ref();
    int result = file->Open(path);
    // A name that the data root refuses (a link leading out of it, a path outside it) is no missing file.
    if (result == ZPX_ERROR_NOT_FOUND && DescribeOpenFailure(path, result) != "no such file")
        result = ZPX_ERROR_FILE;
    if (result == ZPX_ERROR_NOT_FOUND)
    {
        // No big file is a normal set-up: every path is then a loose file.
        file->Release();
        GELog("GEBigFileManager::OpenBigFile : no big file %s, loose files only", path);
        return 0;
    }
    // A big file that is there but cannot serve (a folder, a FIFO, a device, no permission, a damaged index)
    // leaves the manager on the loose files, as a missing one does, but returns 1 and logs why: reporting
    // success there would hide a failure (a failure reported as success), and the caller decides whether the
    // program goes on.
    if (result != ZPX_OK)
    {
        file->Release();
        GELog("GEBigFileManager::OpenBigFile failed for file %s : cannot open it (%s), loose files only", path,
              DescribeOpenFailure(path, result).c_str());
        return 1;
    }
    if (ReadIndex(file) != 0)
    {
        // A damaged index (a big file cut short, a garbled field) is read as far as it holds: its whole entries
        // whose copies lie inside the file stay, and every other path is a loose file. Reading on through the
        // damage, as a plain reader of the index would, hands readers wrong bytes as a file's data (corrupted
        // data); dropping the whole index instead would lose every entry that is whole, and with it a game
        // installed without loose files.
        if (m_Index.empty())
        {
            file->Release();
            GELog("GEBigFileManager::OpenBigFile failed for file %s : bad index, loose files only", path);
            return 1;
        }
        GELog("GEBigFileManager::OpenBigFile failed for file %s : damaged index, %zu whole entries kept, every other "
              "path a loose file",
              path, m_Index.size());
        m_pBigFile = file;
        m_BigFilePath = path;
        return 1;
    }
    m_pBigFile = file;
    m_BigFilePath = path;
    return 0;
}

int GEBigFileManager::ReadIndex(ZPX_STREAM* stream)
{
    m_Index.clear();
    m_Offsets.clear();
    const uint32_t fileSize = stream->Get_Size();

    unsigned char word[4];
    if (stream->Read(word, 4) != 4)
    {
        GELog("GEBigFileManager::ReadIndex : expected a 4-byte entry count, found %u bytes", fileSize);
        return 1;
    }
    int32_t count = ReadI32(word);
    if (count <= 0)
        return 0; // an empty index
    // Every entry takes at least kMinEntryBytes: a count that cannot fit the file is itself damaged, and nothing
    // after it can be told from data.
    if (uint64_t(count) > (fileSize - 4) / kMinEntryBytes)
    {
        GELog("GEBigFileManager::ReadIndex : %d entries cannot fit in %u bytes", count, fileSize);
        return 1;
    }
    m_Index.reserve(static_cast<size_t>(count));

    // Entries are kept when whole; a damaged one is dropped (its copies outside the file, a negative size) and
    // the reading goes on, or, when the next entry's place cannot be known (an entry cut short, a garbled
    // copy count), ends there with what was kept.
    int damaged = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        unsigned char head[20];
        if (stream->Read(head, sizeof(head)) != sizeof(head))
        {
            GELog("GEBigFileManager::ReadIndex : entry %d of %d cut short", i, count);
            damaged = 1;
            break;
        }
        Entry entry;
        entry.key = uint64_t(ReadU32(head)) | uint64_t(ReadU32(head + 4)) << 32;
        int32_t copies = ReadI32(head + 8);
        int32_t size = ReadI32(head + 12);
        int32_t packed = ReadI32(head + 16);
        uint32_t left = fileSize - stream->Tell();
        if (copies == 0)
        {
            // An entry that lists no copy holds no data to read, and the entries after it are where the count
            // says. It is left out of the index, so its path opens as a loose file: keeping it would leave an
            // open with no offset to seek to (a read of garbage), and stopping the reading here, as at a
            // damaged entry, would lose every entry after it and with it a game installed without loose files.
            GELog("GEBigFileManager::ReadIndex : entry %d lists no copy, its path is a loose file", i);
            continue;
        }
        if (copies < 0 || uint64_t(copies) * 4 > left)
        {
            GELog("GEBigFileManager::ReadIndex : entry %d has %d copies with %u bytes left", i, copies, left);
            damaged = 1;
            break;
        }
        entry.size = static_cast<uint32_t>(size);
        entry.packedSize = static_cast<uint32_t>(packed);
        entry.copyCount = 0;
        entry.firstOffset = static_cast<uint32_t>(m_Offsets.size());

        const uint32_t stored = entry.packedSize != 0 ? entry.packedSize : entry.size;
        bool cut = false;
        for (int32_t c = 0; c < copies; ++c)
        {
            if (stream->Read(word, 4) != 4)
            {
                cut = true;
                break;
            }
            int32_t offset = ReadI32(word);
            // Only a copy that lies whole inside the file is read.
            if (size < 0 || packed < 0 || offset < 0 || uint64_t(offset) + stored > fileSize)
            {
                GELog("GEBigFileManager::ReadIndex : entry %d copy at %d of %d bytes (size %d) does not lie in the "
                      "%u bytes of the file",
                      i, offset, packed != 0 ? packed : size, size, fileSize);
                damaged = 1;
                continue;
            }
            m_Offsets.push_back(static_cast<uint32_t>(offset));
            ++entry.copyCount;
        }
        if (cut)
        {
            GELog("GEBigFileManager::ReadIndex : offsets of entry %d cut short", i);
            m_Offsets.resize(entry.firstOffset);
            damaged = 1;
            break;
        }
        if (entry.copyCount != 0)
            m_Index.push_back(entry);
    }
    // Sorted for logarithmic lookups; a stable sort and unique keep the first entry of a repeated key.
    std::stable_sort(m_Index.begin(), m_Index.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    m_Index.erase(
        std::unique(m_Index.begin(), m_Index.end(), [](const Entry& a, const Entry& b) { return a.key == b.key; }),
        m_Index.end());
    return damaged;
}

const GEBigFileManager::Entry* GEBigFileManager::Find(uint64_t key) const
{
    auto it = std::lower_bound(m_Index.begin(), m_Index.end(), key,
                               [](const Entry& entry, uint64_t k) { return entry.key < k; });
    return it != m_Index.end() && it->key == key ? &*it : nullptr;
}

void GEBigFileManager::AppendOrder(const char* path)
{
    std::string logPath = GetFileOrderPath();
    // Never into a file the run read (a data file of that name): the run's record is asked as every writer asks it.
    if (logPath.empty() || !platform::CheckFileWrite(logPath))
        return;
    // Appended to only while its name holds the plain file the log was begun as: opened without following a
    // link and without waiting, and left alone when it is anything else. Opened as "at", a FIFO put in its
    // place hung the game in the open, and a hard link had the list appended to the file it shares.
    const int descriptor =
        ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    struct stat status;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1)
    {
        const std::string line = std::string(path != nullptr ? path : "") + "\n";
        (void)platform::WriteAllTo(descriptor, line.data(), line.size()); // a failed line only leaves the list short
    }
    ::close(descriptor);
}

// Every indexed open gets a stream of its own over the entry (a span, or an inflating stream), each keeping
// its own position in the big file, rather than the big-file stream itself and one shared inflating stream:
// with those, a second indexed open moved the first reader's stream and replaced its inflater, so a reader
// that opened one file while it still read another (a scene that loads its textures) went on reading the
// wrong bytes. A caller may now hold several indexed files at once.
ZPX_STREAM* GEBigFileManager::MakeEntryStream(ZPX_STREAM* source, const Entry& entry)
{
    if (entry.packedSize == 0)
    {
        ZPX_SPAN_STREAM* span = Zpx_Create_Span_Stream(GEKernel);
        if (span == nullptr || span->Open(source, entry.size) != ZPX_OK)
        {
            if (span != nullptr)
                span->Release();
            return nullptr;
        }
        return span;
    }
    ZPX_ZIP_STREAM* zip = Zpx_Create_Zip_Stream(GEKernel);
    if (zip == nullptr || zip->Open(source, entry.packedSize, entry.size) != ZPX_OK)
    {
        if (zip != nullptr)
            zip->Release();
        return nullptr;
    }
    return zip;
}

ZPX_STREAM* GEBigFileManager::OpenLoose(const char* path, int* why)
{
    ZPX_FILE_STREAM* file = Zpx_Create_File_Stream(GEKernel);
    if (file == nullptr)
    {
        if (why != nullptr)
            *why = ZPX_ERROR_FAILED;
        return nullptr;
    }
    const int result = file->Open(path);
    if (why != nullptr)
        *why = result;
    if (result != ZPX_OK)
    {
        // No line here: the caller's own failure line says why (DescribeOpenFailure), once.
        file->Release();
        return nullptr;
    }
    return file;
}

ZPX_STREAM* GEBigFileManager::Open(const char* path, int* why)
{
    if (m_LogOrder)
        AppendOrder(path);
    if (why != nullptr)
        *why = ZPX_ERROR_NOT_FOUND;
    if (path == nullptr)
        return nullptr;

    ZPX_STREAM* stream = nullptr;
    const Entry* entry = m_pBigFile != nullptr ? Find(HashPath(path)) : nullptr;
    if (entry != nullptr)
    {
        // The copy nearest the current read position; on equal distances the one listed first.
        const uint32_t position = m_pBigFile->Tell();
        uint32_t best = m_Offsets[entry->firstOffset];
        uint64_t bestDistance = UINT64_MAX;
        for (uint32_t c = 0; c < entry->copyCount; ++c)
        {
            uint32_t offset = m_Offsets[entry->firstOffset + c];
            uint64_t distance = offset > position ? offset - position : position - offset;
            if (distance < bestDistance)
            {
                best = offset;
                bestDistance = distance;
            }
        }
        if (why != nullptr)
            *why = ZPX_ERROR_FILE;
        if (best != position && m_pBigFile->Seek(best, ZPX_SEEK_SET) != ZPX_OK)
        {
            GELog("GEBigFileManager::Open : cannot seek the big file to %u for %s", best, path);
            return nullptr;
        }
        stream = MakeEntryStream(m_pBigFile, *entry);
        if (stream == nullptr)
            GELog("GEBigFileManager::Open : cannot open the entry of %s", path);
        else if (why != nullptr)
            *why = ZPX_OK;
    }
    else
    {
        stream = OpenLoose(path, why);
    }
    if (stream != nullptr)
        stream->Add_Ref();
    return stream;
}

std::string GEBigFileManager::DescribeOpenFailure(const char* path, int why) const
{
    if (path == nullptr || *path == '\0')
        return "no file name";
    if (m_pBigFile != nullptr && Find(HashPath(path)) != nullptr)
        return "its copy in the big file cannot be read";
    std::string real = path;
    switch (platform::CheckNamedPath(path, real))
    {
    case platform::DataPathResult::Outside:
        return "outside the data root";
    case platform::DataPathResult::Unsafe:
        return "not a path inside the data folder";
    case platform::DataPathResult::Missing:
        return "no such file";
    case platform::DataPathResult::Ok:
        break;
    }
    const std::string kind = platform::DescribeFileKind(real);
    if (kind == "nothing")
        return "no such file";
    if (kind != "a regular file")
        return "is " + kind + ", not a file";
    return why == ZPX_ERROR_NO_MEMORY ? "no memory to open it" : "a file that cannot be read";
}

uint32_t GEBigFileManager::GetSize(ZPX_STREAM* stream)
{
    return stream != nullptr ? stream->Get_Size() : 0;
}

void GEBigFileManager::Close(ZPX_STREAM* stream)
{
    if (stream != nullptr)
        stream->Release();
}

ZPX_STREAM* GEBigFileManager::OpenStream(const char* path)
{
    if (path == nullptr)
        return nullptr;
    const Entry* entry = m_pBigFile != nullptr ? Find(HashPath(path)) : nullptr;
    if (entry == nullptr)
        return OpenLoose(path);

    // A file handle of its own, so that long reads never fight the shared big-file stream.
    ZPX_FILE_STREAM* file = Zpx_Create_File_Stream(GEKernel);
    if (file == nullptr)
        return nullptr;
    file->Add_Ref();
    ZPX_STREAM* stream = nullptr;
    // A packed entry is inflated here too: read as stored, a streamed music packed into the big file handed its
    // reader deflate bytes as samples (a plainly wrong result). A stored entry is read as it is.
    if (file->Open(m_BigFilePath.c_str()) == ZPX_OK &&
        file->Seek(m_Offsets[entry->firstOffset], ZPX_SEEK_SET) == ZPX_OK)
        stream = MakeEntryStream(file, *entry);
    // The entry stream holds the file now; drop our own reference.
    file->Release();
    return stream;
}

// The big-file manager: every data file of the game is opened through it.
//
// When the big file ("bigfile.geb") is open, a data path is first looked up in its index by a 64-bit hash
// of the path (letter case and slash direction do not matter). An entry may be stored several times; the
// copy nearest the big file's current read position is taken, so a medium with slow seeks reads on. A
// stored entry is read as a window of the big file, a packed one (raw deflate) through the core's inflating
// stream. Paths not in the index, and every path when there is no big file, are opened as loose files.
//
// Big-file layout (little-endian): int32 entry count, then per entry {u64 key (low word first), int32 copy
// count n, int32 size, int32 packed size (0 = stored), n x int32 absolute offsets}; the entries' data
// follows at those offsets. When two entries share a key the first one read is kept.
//
// Every stream that Open hands out is the caller's own: it starts at byte 0 of the entry, reports the
// entry's unpacked size and keeps working while other entries are opened; all indexed streams share the
// one open big file, which each moves back to its own place before reading.
//
// With the file-order log on, every path that Open is asked for is appended, in call order, to
// "fileorder.txt" in the data root: the input for arranging a big file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ZPX_STREAM;

class GEBigFileManager
{
public:
    GEBigFileManager() = default;
    ~GEBigFileManager();
    GEBigFileManager(const GEBigFileManager&) = delete;
    GEBigFileManager& operator=(const GEBigFileManager&) = delete;

    /// Opens the big file at path (a data path or an absolute one) and reads its index, replacing any big
    /// file already open. logOrder turns the file-order log on (and creates the log empty) or off.
    /// 0 when the index was read, and also when there is no such file (loose files only). 1 when the file
    /// exists but cannot be opened (loose files only) or its index is cut short or malformed (its whole entries
    /// whose copies lie inside the file are kept, every other path is a loose file); the failure is logged.
    [[nodiscard]] int OpenBigFile(const char* path, bool logOrder);
    /// Releases the big file and forgets its index and path; loose files only from now on.
    void CloseBigFile();

    /// The 64-bit key of a path: 'A'-'Z' folded to 'a'-'z', '\' to '/', at most 1023 characters; bytes
    /// 0x80-0xFF count as negative. Null or empty: 0.
    static uint64_t HashPath(const char* path);

    /// A held stream at the start of the file's data, or null when the path is neither indexed nor a
    /// loose file (or the core is not loaded). Give it back with Close. why, when given, receives the core's
    /// code: 0, 4 (ZPX_ERROR_NOT_FOUND: no such file) or another code (the file is there but cannot be read:
    /// not a regular file, no permission, a big-file entry that cannot be opened).
    ZPX_STREAM* Open(const char* path, int* why = nullptr);
    /// Why Open gave no stream for path, for the caller's one log line: "no such file", "outside the data
    /// root", "is a FIFO, not a file", "its copy in the big file cannot be read"... why is the code Open gave.
    std::string DescribeOpenFailure(const char* path, int why) const;
    /// The unpacked size of a stream from Open (0 for null).
    uint32_t GetSize(ZPX_STREAM* stream);
    /// Releases a stream from Open.
    void Close(ZPX_STREAM* stream);
    /// A new stream that nobody holds yet (the caller takes the reference), independent of the big-file
    /// stream of Open: for data read over a long time (streamed music). Null when the path cannot be opened.
    ZPX_STREAM* OpenStream(const char* path);

    bool IsBigFileOpen() const { return m_pBigFile != nullptr; }
    /// Number of distinct keys in the index.
    size_t GetEntryCount() const { return m_Index.size(); }
    bool IsLoggingOrder() const { return m_LogOrder; }
    /// Real path of the file-order log.
    std::string GetFileOrderPath() const;

private:
    struct Entry
    {
        uint64_t key;
        uint32_t size;        // unpacked size
        uint32_t packedSize;  // 0: stored
        uint32_t firstOffset; // index of the first copy in m_Offsets
        uint32_t copyCount;
    };

    int ReadIndex(ZPX_STREAM* stream);
    const Entry* Find(uint64_t key) const;
    /// Wraps n bytes of source at its current position as a window or an inflating stream; unheld.
    ZPX_STREAM* MakeEntryStream(ZPX_STREAM* source, const Entry& entry);
    ZPX_STREAM* OpenLoose(const char* path, int* why = nullptr);
    void AppendOrder(const char* path);

    ZPX_STREAM* m_pBigFile = nullptr; // held
    std::string m_BigFilePath;
    bool m_LogOrder = false;
    std::vector<Entry> m_Index; // sorted by key
    std::vector<uint32_t> m_Offsets;
};

/// The one manager of the program.
extern GEBigFileManager gBigFileManager;

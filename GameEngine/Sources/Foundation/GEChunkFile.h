// GEChunkFile: reader of the engine's tagged chunk files ("CHNKFILE"), such as the scenario file.
//
// Layout (little-endian): magic "CHNKFILE", uint32 version (at most 257), 20 reserved bytes, then the body:
// a sequence of items, each starting with a one-byte tag:
//   'K' chunk       id (4 characters in file order), int32 L, contents; L counts the id, the length
//                   field and the contents (the item is 1 + L bytes). Contents are items, chunks included.
//   'I' integer     int32
//   'S' string      int32 n, n bytes of text (no terminator)
//   'R' raw block   int32 n, n bytes
//
// The file is read whole into memory. Items are handed out from a stack of open chunks; every read checks
// that the whole item lies inside the innermost open chunk (and the body) before it touches a byte. A read
// that fails returns false and leaves the cursor where it was. CloseChunk does not move the cursor, so a
// reader reads or skips every item of a chunk before closing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class GEChunkFile
{
public:
    static constexpr uint32_t kMaxVersion = 257;
    static constexpr size_t kHeaderSize = 32;

    GEChunkFile() = default;
    ~GEChunkFile();
    GEChunkFile(const GEChunkFile&) = delete;
    GEChunkFile& operator=(const GEChunkFile&) = delete;

    /// Closes any open file, then reads the data path through the big-file manager. False when it cannot
    /// be opened or read whole, the magic differs or the version exceeds 257.
    bool Open(const char* path);
    /// The same from a block of memory holding a whole file (copied).
    bool OpenFromMemory(const void* data, size_t size);
    /// Pops every open chunk and frees the body.
    void Close();

    /// Enters the chunk at the cursor when it has this id (4 characters) and lies inside the innermost
    /// open chunk; the cursor moves to its first content item.
    bool OpenChunk(const char* id);
    /// Pops the innermost chunk; the cursor does not move. False when no chunk is open.
    bool CloseChunk();
    /// Needs an open chunk and an integer item wholly inside it.
    bool ReadInt(int32_t* out);
    /// Needs an open chunk and a string item wholly inside it; *out is a new heap copy with a terminating
    /// zero, which the caller frees with delete[].
    bool ReadString(char** out);
    /// Needs an open chunk and a raw block wholly inside it whose length equals expectedLength; copies it.
    bool ReadRaw(void* buffer, uint32_t expectedLength);
    /// Skips the item at the cursor when it lies wholly inside the innermost open chunk (or the body).
    /// False at the end, or for an item that passes that end; an item with an unknown tag is not skipped
    /// (true, no move).
    bool SkipItem();

    bool IsOpen() const { return m_Open; }
    uint32_t GetVersion() const;
    int GetDepth() const { return static_cast<int>(m_Stack.size()); }
    /// Bytes from the cursor to the end of the innermost open chunk (or of the body): readers bound the
    /// counts they read by it.
    size_t GetRemaining() const;
    size_t GetCursor() const { return m_Cursor; }

private:
    struct Span
    {
        size_t start; // byte after the chunk's tag
        size_t end;   // start + L
    };

    size_t Limit() const;
    /// The int32 at the body offset (the caller has checked that 4 bytes are there).
    int32_t Int32At(size_t offset) const;
    /// Checks a sized item (string or raw) at the cursor: its length and the offset of its first byte.
    bool SizedItem(unsigned char tag, uint32_t& length, size_t& data) const;

    bool m_Open = false;
    unsigned char m_Header[kHeaderSize] = {};
    std::vector<unsigned char> m_Body;
    size_t m_Cursor = 0;
    std::vector<Span> m_Stack;
};

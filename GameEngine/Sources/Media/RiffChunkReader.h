// Reads the chunk tree of a RIFF file from a buffer that is either the whole file (linear) or a ring that
// a reader refills (circular). Positions are kept both within the buffer and as absolute byte counts.
// Every read is checked against the innermost entered chunk and the bytes the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t RiffId(const char (&text)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24);
}

class RiffChunkReader
{
public:
    struct Chunk
    {
        uint32_t Id = 0;    ///< the id, or the type of a list
        uint32_t RawId = 0; ///< 'RIFF' or 'LIST' for lists, else the id
        uint32_t Size = 0;
        uint64_t Start = 0; ///< absolute position of the header
        bool Valid = false; ///< a header was read (its id may be any four bytes, zeros too)
        bool IsList() const;
        uint64_t End() const { return Start + 8 + Size; }
    };

    /// limit: the bytes of the whole file (reads never go past it).
    void Init(const uint8_t* buffer, size_t size, bool circular, uint64_t limit);
    /// Copies n bytes and advances: 0, or 2 when the data runs out.
    int Read(void* dest, size_t n);
    void Skip(int64_t n);
    bool PeekHeader();
    bool NextChunk();
    uint32_t FindChunk(uint32_t id);
    bool Descend();
    /// Descend into a chunk that may run past the end of the file (a file cut short): its header must be in
    /// the file and the chunk inside the one that holds it; what lies inside it is read up to the file's end.
    bool DescendCut();
    void Ascend();
    /// A pointer to the next n bytes, or null when they run past the entered chunk or the file.
    const uint8_t* GetData(size_t n);
    void ReleaseData();
    void Reset();

    const Chunk& Current() const { return m_current; }
    uint64_t Position() const { return m_position; }
    size_t BufferPosition() const { return static_cast<size_t>(m_position % m_size); }
    size_t Depth() const { return m_stack.size(); }
    /// End of the innermost entered chunk (or the limit).
    uint64_t EnclosingEnd() const;

private:
    const uint8_t* m_buffer = nullptr;
    size_t m_size = 0;
    bool m_circular = false;
    uint64_t m_limit = 0;
    uint64_t m_position = 0;
    Chunk m_current;
    std::vector<Chunk> m_stack;
    std::vector<uint8_t> m_copy;
};

/*
 * Walks the nested chunks of a RIFF file with one absolute byte position, whose remainder by the
 * buffer size gives the place in the buffer, so a whole file and a ring share the same code. After
 * Init, a caller peeks or steps to a header, enters the chunk, reads inside it and leaves it
 * again. The stack of entered chunks bounds the headers and GetData, while Read alone checks only
 * the file limit. The last header peeked is shared state: NextChunk skips past that chunk and
 * Descend enters it.
 */
#include "Media/RiffChunkReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

bool RiffChunkReader::Chunk::IsList() const
{
    return RawId == RiffId("RIFF") || RawId == RiffId("LIST");
}

void RiffChunkReader::Init(const uint8_t* buffer, size_t size, bool circular, uint64_t limit)
{
    m_buffer = buffer;
    m_size = size;
    m_circular = circular;
    m_limit = circular ? limit : std::min<uint64_t>(limit, size);
    m_position = 0;
    m_current = Chunk{};
    m_stack.clear();
    m_stack.reserve(8);
    m_copy.clear();
}

uint64_t RiffChunkReader::EnclosingEnd() const
{
    return m_stack.empty() ? m_limit : std::min(m_limit, m_stack.back().End());
}

int RiffChunkReader::Read(void* dest, size_t n)
{
    // Past the end of the file a ring holds only blocks of earlier data: a streamed file runs out there just
    // as a buffer in memory does.
    if (m_size == 0 || n > m_limit || m_position > m_limit - n)
        return 2;
    uint8_t* out = static_cast<uint8_t*>(dest);
    size_t at = BufferPosition();
    size_t left = n;
    while (left > 0)
    {
        // A read across the end of the ring takes two turns: with 4096 bytes and position 4090, 10
        // bytes come as 6 from the end and 4 from the start.
        const size_t take = std::min(left, m_size - at);
        std::memcpy(out, m_buffer + at, take);
        out += take;
        left -= take;
        at = 0;
    }
    m_position += n;
    return 0;
}

void RiffChunkReader::Skip(int64_t n)
{
    if (n < 0)
    {
        const uint64_t back = static_cast<uint64_t>(-n);
        m_position = back > m_position ? 0 : m_position - back;
        return;
    }
    m_position += static_cast<uint64_t>(n);
    if (!m_circular && m_size > 0 && m_position >= m_size)
        m_position = m_size - 1;
}

// Puts the position back on the header whatever happens. A failed peek leaves the current chunk
// invalid, which NextChunk and Descend test.
bool RiffChunkReader::PeekHeader()
{
    const uint64_t start = m_position;
    uint8_t header[12];
    m_current = Chunk{};
    if (start >= EnclosingEnd() || Read(header, 8) != 0)
    {
        m_position = start;
        return false;
    }
    Chunk chunk;
    std::memcpy(&chunk.RawId, header, 4);
    std::memcpy(&chunk.Size, header + 4, 4);
    chunk.Id = chunk.RawId;
    chunk.Start = start;
    chunk.Valid = true;
    if (chunk.IsList())
    {
        if (chunk.Size < 4 || Read(header + 8, 4) != 0)
        {
            m_position = start;
            return false;
        }
        std::memcpy(&chunk.Id, header + 8, 4);
    }
    m_position = start;
    m_current = chunk;
    return true;
}

bool RiffChunkReader::NextChunk()
{
    if (m_current.Valid)
    {
        uint64_t end = m_current.End();
        // Chunks start on even positions: one at 12 with 5 bytes of data ends at 25, so the next
        // header is at 26.
        end += end & 1;
        if (m_position < end)
            m_position = end;
    }
    if (!m_stack.empty() && m_position >= m_stack.back().End())
    {
        m_current = Chunk{};
        return false;
    }
    return PeekHeader();
}

// Returns the last id seen, so a failed search gives another chunk's id, or 0 if none followed.
// The caller must compare the result with the id it asked for.
uint32_t RiffChunkReader::FindChunk(uint32_t id)
{
    uint32_t last = 0;
    while (NextChunk())
    {
        last = m_current.Id;
        if (last == id)
            break;
    }
    return last;
}

bool RiffChunkReader::Descend()
{
    if (!m_current.Valid && !PeekHeader())
        return false;
    // A chunk must lie inside the one that holds it and inside the file.
    if (m_current.End() > EnclosingEnd() || m_current.Start != m_position)
        return false;
    m_stack.push_back(m_current);
    if (m_stack.size() % 8 == 0)
        m_stack.reserve(m_stack.size() + 8);
    m_position += m_current.IsList() ? 12 : 8;
    // With no current chunk, the next NextChunk peeks the first child instead of skipping the
    // whole chunk just entered.
    m_current = Chunk{};
    return true;
}

bool RiffChunkReader::DescendCut()
{
    if (!m_current.Valid && !PeekHeader())
        return false;
    const uint64_t header = m_current.IsList() ? 12 : 8;
    const uint64_t parentEnd = m_stack.empty() ? UINT64_MAX : m_stack.back().End();
    if (m_current.End() > parentEnd || m_current.Start != m_position || m_position + header > m_limit)
        return false;
    m_stack.push_back(m_current);
    if (m_stack.size() % 8 == 0)
        m_stack.reserve(m_stack.size() + 8);
    m_position += header;
    m_current = Chunk{};
    return true;
}

void RiffChunkReader::Ascend()
{
    if (m_stack.empty())
        return;
    const Chunk chunk = m_stack.back();
    m_stack.pop_back();
    const uint64_t end = (chunk.Start + chunk.Size + 9) & ~uint64_t{1};
    if (m_position < end)
        m_position = end;
    // The chunk just left becomes current again, so NextChunk goes on with its following sibling.
    m_current = chunk;
}

const uint8_t* RiffChunkReader::GetData(size_t n)
{
    // Data past the chunk that holds it (or more than the ring holds) would be taken from the next chunk or
    // from ring blocks not filled yet: it is refused.
    if (n > EnclosingEnd() || m_position > EnclosingEnd() - n || n > m_size)
        return nullptr;
    const size_t at = BufferPosition();
    if (at + n <= m_size)
    {
        m_position += n;
        return m_buffer + at;
    }
    // The bytes wrap round the ring, so they are joined in a copy that holds only until the next
    // wrapped request or ReleaseData.
    m_copy.resize(n);
    if (Read(m_copy.data(), n) != 0)
        return nullptr;
    return m_copy.data();
}

void RiffChunkReader::ReleaseData()
{
    m_copy.clear();
    m_copy.shrink_to_fit();
}

// Forgets the nesting but keeps the position; only Init goes back to the start.
void RiffChunkReader::Reset()
{
    m_stack.clear();
    m_current = Chunk{};
}

#include "Media/MoviePlayer.h"

#include "Foundation/GELog.h"
#include "platform/clock.h"
#include "platform/readfile.h"

#include <cstring>
#include <unistd.h>

using namespace movie;

namespace
{
bool ReadAt(int fd, uint64_t offset, void* dest, size_t n)
{
    uint8_t* out = static_cast<uint8_t*>(dest);
    while (n > 0)
    {
        const ssize_t got = pread(fd, out, n, static_cast<off_t>(offset));
        if (got <= 0)
            return false;
        out += got;
        n -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

/// Reads up to n bytes; returns how many came (fewer only at the end of the file or on an error).
size_t ReadBlocks(int fd, uint64_t offset, uint8_t* dest, size_t n)
{
    size_t total = 0;
    while (total < n)
    {
        const ssize_t got = pread(fd, dest + total, n - total, static_cast<off_t>(offset + total));
        if (got <= 0)
            break;
        total += static_cast<size_t>(got);
    }
    return total;
}
} // namespace

MoviePlayer* CreateMoviePlayer()
{
    return new MoviePlayer;
}

void DestroyMoviePlayer(MoviePlayer* player)
{
    delete player;
}

MoviePlayer::~MoviePlayer()
{
    MoviePlayer::Close();
}

int MoviePlayer::OpenMemory(const uint8_t* image, size_t size, const MovieOpenParams* params)
{
    Close();
    return MovieBase::OpenMemory(image, size, params);
}

int MoviePlayer::ScanFrames()
{
    uint8_t header[12];
    if (m_fileSize < 12 || !ReadAt(m_fd, 0, header, 12) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "QSMV", 4) != 0)
        return Fail(MOVIE_ERR_FORMAT, "no 'RIFF' 'QSMV'");
    uint32_t size;
    std::memcpy(&size, header + 4, 4);
    const uint64_t riffEnd = 8 + static_cast<uint64_t>(size);
    if (size < 4)
        return Fail(MOVIE_ERR_TRUNCATED, "the file is shorter than its 'RIFF' chunk");
    // A file shorter than its 'RIFF' chunk is a movie cut short: it plays to the cut, as long as its header
    // list is whole and its frame list begins (see MovieBase::EnterMovie). Its frames are those the file holds.
    const uint64_t fileEnd = std::min(riffEnd, m_fileSize);
    if (riffEnd > m_fileSize)
        GELog("Movie: %s is cut short: %llu of its %llu bytes; it plays to the cut\n", m_path.c_str(),
              static_cast<unsigned long long>(m_fileSize), static_cast<unsigned long long>(riffEnd));
    // Find 'MOVI' among the chunks of the file.
    uint64_t at = 12, moviStart = 0, moviEnd = 0;
    bool cut = false;
    while (at + 12 <= fileEnd)
    {
        if (!ReadAt(m_fd, at, header, 12))
            return Fail(MOVIE_ERR_TRUNCATED, "chunk header");
        std::memcpy(&size, header + 4, 4);
        const uint64_t end = at + 8 + size;
        const bool movi = std::memcmp(header, "LIST", 4) == 0 && std::memcmp(header + 8, "MOVI", 4) == 0;
        if (end > riffEnd || (end > fileEnd && !movi))
            return Fail(MOVIE_ERR_TRUNCATED, "chunk beyond the file");
        if (movi)
        {
            moviStart = at + 12;
            moviEnd = std::min(end, fileEnd);
            cut = end > fileEnd;
            break;
        }
        at = end + (end & 1);
    }
    if (moviStart == 0)
        return Fail(MOVIE_ERR_FORMAT, "no 'MOVI' list");
    // The decoder reads a frame, and whatever lies between it and the previous one, from the ring in one go;
    // the reader refills only behind the block the decoder stands in. Each refill starts when a frame has been
    // decoded and runs while the decoder reads the next one, so that next frame must already be in the ring
    // from the refill before: from the block where the previous frame began, one ring on (from the file's start
    // for the first two frames). A ring sized for the largest frame alone lets the decoder read a frame the
    // reader has not written yet whenever two frames together outgrow it (a corrupted picture and sound, as
    // soon as the reader thread falls behind): the ring must hold the window of every pair of frames.
    uint64_t previousEnd = moviStart, previousStart = 0, biggest = 0, window = 0;
    int frameIndex = 0;
    for (at = moviStart; at + 8 <= moviEnd;)
    {
        if (!ReadAt(m_fd, at, header, 8))
            return Fail(MOVIE_ERR_TRUNCATED, "frame header");
        std::memcpy(&size, header + 4, 4);
        uint64_t end = at + 8 + size;
        if (end > moviEnd && cut)
            break; // the frame the cut runs through: the movie ends before it
        if (end > moviEnd)
            return Fail(MOVIE_ERR_TRUNCATED, "frame beyond the frame list");
        end += end & 1;
        if (at + 12 <= moviEnd && std::memcmp(header, "LIST", 4) == 0)
        {
            uint8_t type[4];
            if (ReadAt(m_fd, at + 8, type, 4) && std::memcmp(type, "FRAM", 4) == 0)
            {
                biggest = std::max(biggest, end - previousEnd);
                const uint64_t filledFrom = frameIndex <= 1 ? 0 : previousStart / BLOCK * BLOCK;
                window = std::max(window, end - filledFrom);
                previousStart = previousEnd;
                previousEnd = end;
                ++frameIndex;
            }
        }
        at = end;
    }
    const uint64_t needed = std::max(window, biggest + BLOCK);
    if (needed <= m_ringSize)
        return 0;
    // A ring too small for that would be read where the reader has not written yet or has already written
    // later data (a corrupted picture and sound). The ring grows to hold it instead, so the movie plays as it
    // was made; only a frame beyond the largest ring this player makes refuses the movie.
    const uint64_t blocks = (needed + BLOCK - 1) / BLOCK;
    if (blocks > kMovieMaxRingBlocks)
    {
        GELog("Movie: %s: its frames need a ring of %llu bytes, more than the largest of %zu\n", m_path.c_str(),
              static_cast<unsigned long long>(needed), kMovieMaxRingBlocks * BLOCK);
        return Fail(MOVIE_ERR_RING, m_path.c_str());
    }
    GELog("Movie: %s: its frames need a ring of %llu bytes, the ring grows from %zu to %llu\n", m_path.c_str(),
          static_cast<unsigned long long>(needed), m_ringSize, static_cast<unsigned long long>(blocks * BLOCK));
    AllocateRing(static_cast<size_t>(blocks));
    FillRing();
    return 0;
}

void MoviePlayer::AllocateRing(size_t blocks)
{
    m_ringSize = blocks * BLOCK;
    m_ringAllocation.assign(m_ringSize + BLOCK, 0);
    const uintptr_t base = reinterpret_cast<uintptr_t>(m_ringAllocation.data());
    m_ring = m_ringAllocation.data() + ((BLOCK - base % BLOCK) % BLOCK);
}

void MoviePlayer::FillRing()
{
    const size_t got = ReadBlocks(m_fd, 0, m_ring, m_ringSize);
    m_fileRead = got;
    m_endOfFile = got < m_ringSize;
    m_write = 0;
    m_reader.Init(m_ring, m_ringSize, true, m_fileSize);
}

int MoviePlayer::OpenFile()
{
    // Resolved inside the data root first (an absolute path as it stands); only a regular file is opened,
    // and nothing waits on a FIFO or a device put in its place.
    uint64_t size = 0;
    const platform::ReadFileResult opened = platform::OpenDataFile(m_path, m_fd, nullptr, &size);
    if (opened != platform::ReadFileResult::Ok)
    {
        GELog("MoviePlayer::Open failed for file %s : it %s\n", m_path.c_str(),
              platform::DescribeReadFileResult(opened, 0).c_str());
        CloseFile();
        return Fail(MOVIE_ERR_OPEN, m_path.c_str());
    }
    m_fileSize = size;
    FillRing();
    return 0;
}

int MoviePlayer::Open(const char* path, const MovieOpenParams* params)
{
    Close();
    m_lastError = 0;
    m_failures = 0;
    if (!path)
        return 1;
    m_path = path;
    const unsigned blocks =
        params && params->RingBlocks >= 128 && params->RingBlocks <= 4096 ? params->RingBlocks : 1024;
    AllocateRing(blocks);
    if (OpenFile() != 0 || ScanFrames() != 0)
    {
        Close();
        return 1;
    }
    m_frameRate = params && params->FrameRate > 0 ? params->FrameRate : 0.0f;
    m_loops = params ? params->Loops : 0;
    m_dropLateFrames = params ? params->DropLateFrames != 0 : true;
    if (EnterMovie(true) != 0)
    {
        Close();
        return 1;
    }
    ResetPlayback();
    m_readMicroseconds = 0; // the reads of this opening only (ResetPlayback cleared the other statistics)
    m_open = true;
    m_threaded = !(params && params->NoThread);
    if (m_threaded)
        StartThread();
    DecodeFrame();
    return 0;
}

void MoviePlayer::StartThread()
{
    m_request = std::make_unique<platform::AutoResetEvent>();
    m_done = std::make_unique<platform::AutoResetEvent>();
    m_stop = false;
    m_thread.Start([this] { ReadAhead(); });
}

void MoviePlayer::StopThread()
{
    if (!m_request)
        return;
    m_stop = true;
    while (m_thread.IsRunning())
    {
        m_request->Signal();
        std::this_thread::yield();
    }
    m_thread.Join();
    m_stop = false;
    m_request.reset();
    m_done.reset();
}

void MoviePlayer::CloseFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void MoviePlayer::Close()
{
    StopThread();
    CloseFile();
    m_path.clear();
    m_ringAllocation.clear();
    m_ringAllocation.shrink_to_fit();
    m_ring = nullptr;
    m_ringSize = 0;
    m_threaded = false;
    m_readMicroseconds = 0;
    MovieBase::Close();
}

int MoviePlayer::Rewind()
{
    if (!m_ring)
        return MovieBase::Rewind();
    StopThread();
    CloseFile();
    if (!m_endRecorded)
    {
        m_endTime = GetTime();
        m_endRecorded = true;
    }
    m_reader.Reset();
    if (OpenFile() != 0 || EnterMovie(false) != 0)
        return 1;
    ResetPlayback();
    // The read time restarts with the other statistics (the thread is stopped here): kept, a rewound or looped
    // movie showed the reads of every earlier playback against the decoding of this one.
    m_readMicroseconds = 0;
    if (m_threaded)
        StartThread();
    FreeFragments();
    // As for a movie in memory: the sound held for frame 0 before the rewind is not the first frame's.
    for (auto& track : m_tracks)
        track->SoundFrame = -1;
    DecodeFrame();
    return 0;
}

bool MoviePlayer::DecodeFrame()
{
    const bool decoded = MovieBase::DecodeFrame();
    if (m_fd >= 0)
    {
        if (m_threaded && m_request)
        {
            m_request->Signal();
            m_done->Wait();
        }
        else
            RefillSync();
        m_readTotal = static_cast<double>(m_readMicroseconds.load()) * 1e-6;
    }
    return decoded;
}

void MoviePlayer::Refill(size_t r)
{
    if (m_endOfFile)
        return;
    const double t0 = GetTime();
    if (m_write >= r)
    {
        const size_t asked = (m_ringSize - m_write) / BLOCK * BLOCK;
        const size_t got = ReadBlocks(m_fd, m_fileRead, m_ring + m_write, asked);
        m_fileRead += got;
        m_write += got;
        if (got < asked)
            m_endOfFile = true;
        else
            m_write = 0;
    }
    if (!m_endOfFile && r > m_write)
    {
        const size_t asked = (r - m_write) / BLOCK * BLOCK;
        const size_t got = ReadBlocks(m_fd, m_fileRead, m_ring + m_write, asked);
        m_fileRead += got;
        m_write += got;
        if (got < asked)
            m_endOfFile = true;
    }
    m_readMicroseconds += static_cast<uint64_t>((GetTime() - t0) * 1e6);
}

void MoviePlayer::RefillSync()
{
    Refill(m_reader.BufferPosition());
}

void MoviePlayer::ReadAhead()
{
    for (;;)
    {
        m_request->Wait();
        if (m_stop)
        {
            m_done->Signal();
            return;
        }
        const size_t r = m_reader.BufferPosition();
        m_done->Signal();
        Refill(r);
    }
}

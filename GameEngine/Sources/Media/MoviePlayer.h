// A movie streamed from disk: the file is read in whole 2048-byte blocks into a ring that a reader thread
// refills behind the decoder, so that the main thread only decodes.
#pragma once

#include "Media/MovieBase.h"
#include "platform/threads.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class MoviePlayer : public MovieBase
{
public:
    static constexpr size_t BLOCK = 2048;
    /// The largest ring a movie's frames may ask for (128 MB): a frame beyond it refuses the movie.
    static constexpr size_t kMovieMaxRingBlocks = 65536;

    MoviePlayer() = default;
    ~MoviePlayer() override;

    int OpenMemory(const uint8_t* image, size_t size, const MovieOpenParams* params) override;
    int Open(const char* path, const MovieOpenParams* params) override;
    void Close() override;
    int Rewind() override;
    void RefillSync() override;

    size_t GetRingSize() const { return m_ringSize; }
    bool IsThreaded() const { return m_threaded; }

protected:
    bool DecodeFrame() override;
    void ReadAhead() override;
    uint64_t FileSizeLimit() const override { return m_fd >= 0 ? m_fileSize : MovieBase::FileSizeLimit(); }

private:
    /// Checks the frame list against the file, and grows the ring (filled again) when a frame needs more.
    int ScanFrames();
    /// Opens the file and fills the whole ring from its start.
    int OpenFile();
    /// A ring of blocks 2048-byte blocks, 2048-aligned, replacing the one held.
    void AllocateRing(size_t blocks);
    /// Fills the whole ring from the start of the open file and starts the chunk reader on it.
    void FillRing();
    void Refill(size_t decoderPosition);
    void StartThread();
    void StopThread();
    void CloseFile();

    int m_fd = -1;
    std::string m_path;
    std::vector<uint8_t> m_ringAllocation;
    uint8_t* m_ring = nullptr;
    size_t m_ringSize = 0;
    size_t m_write = 0;
    uint64_t m_fileRead = 0;
    uint64_t m_fileSize = 0;
    bool m_endOfFile = false;
    platform::WorkerThread m_thread;
    std::unique_ptr<platform::AutoResetEvent> m_request, m_done;
    bool m_threaded = false;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_readMicroseconds{0};
};

MoviePlayer* CreateMoviePlayer();
void DestroyMoviePlayer(MoviePlayer* player);

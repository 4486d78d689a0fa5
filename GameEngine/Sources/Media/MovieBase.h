// Movie files (".qsm"): a RIFF file of form 'QSMV' with a header list of video and sound tracks and a list
// of frames. MovieBase reads one from a memory image; MoviePlayer streams one from disk through a ring
// that a reader thread refills.
#pragma once

#include "Media/MovieCodec.h"
#include "Media/RiffChunkReader.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

enum MovieTrackKind : int
{
    MOVIE_TRACK_VIDEO = 1,
    MOVIE_TRACK_SOUND = 2,
};

struct MovieTrackDescriptor
{
    int Kind = 0;
    uint8_t Record[68] = {};
};

/// Optional open parameters; without them: the file's frame rate, 1024 blocks, no loops, drop late frames,
/// threaded.
struct MovieOpenParams
{
    float FrameRate = 0.0f; ///< 0 or less: the file's
    unsigned RingBlocks = 1024;
    int Loops = 0;
    uint8_t DropLateFrames = 1;
    uint8_t NoThread = 0;
};

struct MovieStatistics
{
    float FrameRate = 0;
    float AchievedRate = 0;
    float DrawnRate = 0;
    int FramesPlayed = 0;
    int FramesDropped = 0;
    float DecodeShare = 0, ReadShare = 0, DrawShare = 0;
    int SlowestFrame = 0, SecondSlowestFrame = 0;
    float SlowestRate = 0, SecondSlowestRate = 0;
    uint64_t MaxPendingFragmentBytes = 0;
};

struct MovieFragment
{
    int32_t FrameNumber = 0;
    uint32_t Total = 0;
    uint32_t Filled = 0;
    std::vector<uint8_t> Data;
};

struct MovieTrack
{
    std::string Name, Info;
    bool HasName = false, HasInfo = false;
    uint8_t Enabled = 0;
    MovieTrackDescriptor Descriptor;
    int32_t Id = 0;
    // Video
    int Width = 0, Height = 0;
    int32_t Motion[256] = {};
    std::vector<uint16_t> Frames; ///< front and back, width x height pixels each
    uint16_t* Front = nullptr;
    uint16_t* Back = nullptr;
    std::list<MovieFragment> Fragments;
    // Sound
    std::vector<uint8_t> Sound;
    size_t SoundFilled = 0;
    int32_t SoundFrame = -1;
    movie::SoundDecoder Decoder;

    const MovieTrackDescriptor* GetDescriptor() const { return &Descriptor; }
};

class MovieBase
{
public:
    MovieBase() = default;
    MovieBase(const MovieBase&) = delete;
    MovieBase& operator=(const MovieBase&) = delete;
    virtual ~MovieBase();

    virtual int OpenMemory(const uint8_t* image, size_t size, const MovieOpenParams* params);
    virtual int Open(const char* path, const MovieOpenParams* params);
    virtual void Close();
    virtual int Rewind();
    const uint8_t* GetHeaderInfo() const { return m_std; }
    const char* GetName() const { return m_hasName ? m_name.c_str() : nullptr; }
    const char* GetInfo() const { return m_hasInfo ? m_info.c_str() : nullptr; }
    int GetTrackCount(int mask) const;
    const MovieTrackDescriptor* GetTrackDescriptor(int index, int mask) const;
    const char* GetTrackName(int index, int mask) const;
    const char* GetTrackInfo(int index, int mask) const;
    int DrawVideoFrame(int track, int x, int y, int width, int height, int pitch, void* dest, int format);
    size_t GetAudioByteCount(int track) const;
    void CopyAudio(int track, void* dest1, size_t length1, void* dest2, size_t length2) const;
    void EnableTrack(int index, int mask);
    void DisableTrack(int index, int mask);
    bool IsTrackEnabled(int index, int mask) const;
    int GetFrameNumber() const { return m_frame; }
    bool NextFrame();
    bool IsFrameDue();
    void TogglePause();
    bool IsPaused() const { return m_paused; }
    void GetStatistics(MovieStatistics& out) const;
    virtual void ConvertPixels(uint8_t* dest, int destPitch, const uint8_t* source, int sourcePitch, int width,
                               int height, int format);
    virtual void RefillSync() {}

    /// The reason of the last failure (movie::MovieResult), 0 when none.
    int GetLastError() const { return m_lastError; }
    /// True when this failure happened since the movie was opened.
    bool HasFailedWith(int code) const { return code >= 0 && code < 32 && (m_failures >> code) & 1u; }
    /// The front frame of a video track (the last decoded picture), or null.
    const uint16_t* GetVideoFrame(int track) const;
    MovieTrack* GetTrack(int index, int mask) const;
    MovieTrack* FindTrack(int32_t id, int mask) const;

protected:
    bool ReadHead();
    bool ReadMovieInfo();
    bool ReadTracks();
    bool ReadVideoTrack();
    bool ReadSoundTrack();
    int DecodeIFrame(const uint8_t* data, size_t size, MovieTrack& track);
    int DecodePFrame(const uint8_t* data, size_t size, MovieTrack& track);
    int DecodeSound(const uint8_t* data, size_t size, MovieTrack& track, uint32_t n, int frame);
    int AddFragment(MovieTrack& track, uint32_t chunkSize);
    virtual bool DecodeFrame();
    void ResetPlayback();
    virtual double GetTime();
    virtual void ReadAhead() {}

    /// Enters 'RIFF' 'QSMV' on the reader, reads the header when asked and enters 'MOVI'.
    int EnterMovie(bool readHead);
    void FreeFragments();
    /// Bytes of the whole movie file (bounds every stored total).
    virtual uint64_t FileSizeLimit() const { return m_imageSize; }
    int Fail(int code, const char* what);

    const uint8_t* m_image = nullptr;
    size_t m_imageSize = 0;
    RiffChunkReader m_reader;
    std::string m_name, m_info;
    bool m_hasName = false, m_hasInfo = false;
    uint8_t m_std[8] = {};
    std::vector<std::unique_ptr<MovieTrack>> m_tracks;
    // Timing and statistics
    double m_startTime = 0, m_endTime = 0, m_pauseStart = 0;
    int m_frame = 0;
    int m_framesDrawn = 0;
    int m_framesDropped = 0;
    double m_decodeTotal = 0, m_readTotal = 0, m_drawTotal = 0;
    double m_slowest[2] = {0, 0};
    int m_slowestFrame[2] = {0, 0};
    uint64_t m_pendingBytes = 0, m_maxPendingBytes = 0;
    bool m_started = false, m_paused = false, m_draw = true, m_frameDecoded = false, m_dropLateFrames = true;
    bool m_endRecorded = false;
    float m_frameRate = 0;
    int m_loops = 0;
    int m_droppedInRow = 0;
    int m_lastError = 0;
    uint32_t m_failures = 0;
    bool m_open = false;
};

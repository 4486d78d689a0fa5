/*
 * Opens a 'QSMV' movie held in memory, decodes it frame by frame and hands out its pictures and
 * sound. OpenMemory reads the header lists into m_tracks, leaves m_reader inside 'MOVI' and
 * decodes frame 0; NextFrame then advances m_frame, and DecodeFrame passes the chunks of the next
 * 'FRAM' list to the tracks their ids name. The reader's position is the play position, so Rewind
 * has to enter the image again from its start. IsFrameDue tells a caller when to go on to the next
 * frame and sets m_draw, which DrawVideoFrame consults.
 */
#include "Media/MovieBase.h"

#include "Foundation/GELog.h"
#include "platform/clock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace movie;

namespace
{
constexpr uint32_t ID_QSMV = RiffId("QSMV");
constexpr uint32_t ID_HEAD = RiffId("HEAD");
constexpr uint32_t ID_HNFO = RiffId("HNFO");
constexpr uint32_t ID_TRK_ = RiffId("TRK_");
constexpr uint32_t ID_VTRK = RiffId("VTRK");
constexpr uint32_t ID_STRK = RiffId("STRK");
constexpr uint32_t ID_MOVI = RiffId("MOVI");
constexpr uint32_t ID_FRAM = RiffId("FRAM");
constexpr uint32_t ID_STD_ = RiffId("std_");
constexpr uint32_t ID_NAME = RiffId("name");
constexpr uint32_t ID_INFO = RiffId("info");
// The record inside a track list has the list's own name in lower case, so the two ids must not be
// mixed up: ID_VTRK is the list, ID_VTRK_RECORD the record.
constexpr uint32_t ID_VTRK_RECORD = RiffId("vtrk");
constexpr uint32_t ID_STRK_RECORD = RiffId("strk");
constexpr uint32_t ID_IFRM = RiffId("ifrm");
constexpr uint32_t ID_PFRM = RiffId("pfrm");
constexpr uint32_t ID_CFRM = RiffId("cfrm");
constexpr uint32_t ID_SND_ = RiffId("snd_");

// The copy through memcpy allows any alignment of the record; the bytes are taken in the machine's
// own order. The caller keeps at + 4 within the record.
int32_t RecordInt(const uint8_t* record, size_t at)
{
    int32_t value;
    std::memcpy(&value, record + at, 4);
    return value;
}

/// Reads the current chunk's bytes as a text.
bool ReadText(RiffChunkReader& reader, std::string& text, bool& has)
{
    const uint32_t size = reader.Current().Size;
    if (!reader.Descend())
        return false;
    const uint8_t* data = reader.GetData(size);
    if (!data)
        return false;
    // The length comes from the chunk, not from a terminator, so the bytes are copied before
    // ReleaseData gives them back to the reader. Callers that get the text through c_str() see it
    // end at its first zero byte.
    text.assign(reinterpret_cast<const char*>(data), size);
    has = true;
    reader.ReleaseData();
    reader.Ascend();
    return true;
}
} // namespace

MovieBase::~MovieBase()
{
    // A virtual call in a destructor reaches no derived override, so a derived class must release
    // what it owns in its own destructor.
    MovieBase::Close();
}

int MovieBase::Fail(int code, const char* what)
{
    m_lastError = code;
    // m_failures keeps one bit per code for HasFailedWith, while m_lastError holds just the latest
    // one. Code 3, for instance, sets bit 3 (value 8). A code outside 0 to 31 has no bit, and
    // shifting by it would be undefined.
    if (code >= 0 && code < 32)
        m_failures |= 1u << code;
    GELog("Movie: %s (%s)\n", MovieResultText(code), what);
    return code;
}

// The image is not copied: m_image points to the caller's bytes, which must stay valid until
// Close, since later frames and Rewind read them. The result is 0 or 1; the reason of a failure
// stays in GetLastError, which Close leaves alone.
int MovieBase::OpenMemory(const uint8_t* image, size_t size, const MovieOpenParams* params)
{
    Close();
    m_lastError = 0;
    m_failures = 0;
    m_image = image;
    m_imageSize = size;
    // A rate of 0 stands for "not given" and lets ReadMovieInfo take the file's; a positive rate
    // from the caller wins over it.
    m_frameRate = params && params->FrameRate > 0 ? params->FrameRate : 0.0f;
    m_loops = params ? params->Loops : 0;
    m_dropLateFrames = params ? params->DropLateFrames != 0 : true;
    m_reader.Init(image, size, false, size);
    if (EnterMovie(true) != 0)
    {
        Close();
        return 1;
    }
    ResetPlayback();
    m_open = true;
    // Frame 0 is ready to draw before the first NextFrame. The result is not checked, so a movie
    // without a single frame still opens and ends at its first NextFrame.
    DecodeFrame();
    return 0;
}

// This class plays from memory only: opening by path fails here without setting an error code, and
// a derived class that reads files overrides it.
int MovieBase::Open(const char*, const MovieOpenParams*)
{
    return 1;
}

// Returns 0 with the reader inside 'MOVI', ready for the first 'FRAM'. Rewind passes false because
// the tracks are already in m_tracks; reading the header again would append them a second time.
int MovieBase::EnterMovie(bool readHead)
{
    if (!m_reader.NextChunk() || m_reader.Current().RawId != RiffId("RIFF") || m_reader.Current().Id != ID_QSMV)
        return Fail(MOVIE_ERR_FORMAT, "no 'RIFF' 'QSMV'");
    // A movie cut short (a copy that stopped, a full disk) still holds its 'HEAD' and the start of its 'MOVI': it
    // is opened and plays to the cut, where the frame that runs out ends it. Refused, the whole movie was lost
    // for the bytes it misses at its end. The header list itself must be whole.
    if (!m_reader.DescendCut())
        return Fail(MOVIE_ERR_TRUNCATED, "the file is shorter than its 'RIFF' chunk's header");
    // ReadHead reports its own failures except a missing 'HEAD', where it returns false with no
    // code set. OpenMemory has zeroed m_lastError, so a value found here belongs to this header.
    if (readHead && !ReadHead())
        return m_lastError ? m_lastError : Fail(MOVIE_ERR_FORMAT, "no 'HEAD' list");
    if (m_reader.FindChunk(ID_MOVI) != ID_MOVI)
        return Fail(MOVIE_ERR_FORMAT, "no 'MOVI' list");
    if (!m_reader.DescendCut())
        return Fail(MOVIE_ERR_TRUNCATED, "'MOVI' list beyond the file");
    // Frame times are (frame + 1) / frame rate: a rate of 0, a negative or a non-finite one would never make
    // a frame due (the movie would hang on its first picture), so such a movie is refused.
    if (readHead && !(std::isfinite(m_frameRate) && m_frameRate > 0.0f && m_frameRate <= 1000.0f))
        return Fail(MOVIE_ERR_FRAME_RATE, "frame rate");
    return 0;
}

bool MovieBase::ReadHead()
{
    if (m_reader.FindChunk(ID_HEAD) != ID_HEAD)
        return false;
    if (!m_reader.Descend())
    {
        Fail(MOVIE_ERR_TRUNCATED, "'HEAD' list beyond the file");
        return false;
    }
    // The movie information and the track list may come in either order, and other chunks are
    // skipped. Every list entered is left again with Ascend before the next NextChunk, so that the
    // loop goes on at its own level.
    while (m_reader.NextChunk())
    {
        const uint32_t id = m_reader.Current().Id;
        if (id != ID_HNFO && id != ID_TRK_)
            continue;
        if (!m_reader.Descend())
        {
            Fail(MOVIE_ERR_TRUNCATED, "header list beyond its parent");
            return false;
        }
        const bool ok = id == ID_HNFO ? ReadMovieInfo() : ReadTracks();
        m_reader.Ascend();
        if (!ok)
            return false;
    }
    m_reader.Ascend();
    return true;
}

bool MovieBase::ReadMovieInfo()
{
    while (m_reader.NextChunk())
    {
        const uint32_t id = m_reader.Current().Id;
        if (id == ID_STD_)
        {
            const uint32_t size = m_reader.Current().Size;
            // A longer record is accepted and its first 8 bytes are used; the size is tested first
            // so that a short one is never read.
            if (size < 8 || !m_reader.Descend() || m_reader.Read(m_std, 8) != 0)
            {
                Fail(MOVIE_ERR_BAD_SIZE, "'std_' record");
                return false;
            }
            m_reader.Ascend();
            // Bytes 4 to 7 of the record are the frame rate as a float. It is taken only while no
            // rate is set; EnterMovie checks its range later, whichever source it came from.
            if (m_frameRate == 0.0f)
                std::memcpy(&m_frameRate, m_std + 4, 4);
        }
        else if ((id == ID_NAME && !ReadText(m_reader, m_name, m_hasName)) ||
                 (id == ID_INFO && !ReadText(m_reader, m_info, m_hasInfo)))
        {
            Fail(MOVIE_ERR_TRUNCATED, "text chunk");
            return false;
        }
    }
    return true;
}

bool MovieBase::ReadTracks()
{
    // Tracks are stored in file order, which is the order the index of GetTrack counts in.
    while (m_reader.NextChunk())
    {
        const uint32_t id = m_reader.Current().Id;
        if (id != ID_VTRK && id != ID_STRK)
            continue;
        if (!m_reader.Descend())
        {
            Fail(MOVIE_ERR_TRUNCATED, "track list beyond its parent");
            return false;
        }
        const bool ok = id == ID_VTRK ? ReadVideoTrack() : ReadSoundTrack();
        m_reader.Ascend();
        if (!ok)
            return false;
    }
    return true;
}

namespace
{
/// Reads 'name', the record and 'info' of a track list; false on a bad chunk or a missing record.
bool ReadTrackChunks(RiffChunkReader& reader, MovieTrack& track, uint32_t recordId, size_t recordSize)
{
    // Stays false when the list has no record, which makes the track invalid, while a missing name
    // or info is allowed and leaves its flag false.
    bool hasRecord = false;
    while (reader.NextChunk())
    {
        const uint32_t id = reader.Current().Id;
        if (id == ID_NAME || id == ID_INFO)
        {
            if (!ReadText(reader, id == ID_NAME ? track.Name : track.Info,
                          id == ID_NAME ? track.HasName : track.HasInfo))
                return false;
        }
        else if (id == recordId)
        {
            const uint32_t size = reader.Current().Size;
            // recordSize must not exceed the 68 bytes of Descriptor.Record. The callers pass 68
            // for video and 40 for sound; the rest of a sound record stays zero.
            if (size < recordSize || !reader.Descend() || reader.Read(track.Descriptor.Record, recordSize) != 0)
                return false;
            reader.Ascend();
            hasRecord = true;
        }
    }
    return hasRecord;
}
} // namespace

bool MovieBase::ReadVideoTrack()
{
    // The track lives on the heap, so pointers from GetTrack stay valid while m_tracks grows,
    // until Close. It is added only after its checks, so a refused track never enters the list.
    auto track = std::make_unique<MovieTrack>();
    track->Descriptor.Kind = MOVIE_TRACK_VIDEO;
    if (!ReadTrackChunks(m_reader, *track, ID_VTRK_RECORD, 68))
    {
        Fail(MOVIE_ERR_BAD_SIZE, "video track record");
        return false;
    }
    const uint8_t* record = track->Descriptor.Record;
    track->Id = RecordInt(record, 0);
    track->Width = RecordInt(record, 28);
    track->Height = RecordInt(record, 32);
    // The limits on both sides also bound the allocation below and keep the pixel count from
    // overflowing.
    if (track->Width <= 0 || track->Height <= 0 || track->Width % 16 || track->Height % 16 ||
        track->Width > MAX_FRAME_SIDE || track->Height > MAX_FRAME_SIDE)
    {
        Fail(MOVIE_ERR_BAD_SIZE, "video frame size (multiples of 16 up to 2048 pixels)");
        return false;
    }
    // The table depends on the picture's width, which is fixed for the track, so it is built once
    // here and reused by each DecodePFrame.
    BuildMotionTable(track->Width, track->Motion);
    const size_t pixels = static_cast<size_t>(track->Width) * static_cast<size_t>(track->Height);
    // One zeroed block holds both pictures. At 640 x 480 a picture has 307200 pixels, so the block
    // has 614400 and Back starts at 307200. Frames must not be resized afterwards, or Front and
    // Back would dangle.
    track->Frames.assign(2 * pixels, 0);
    track->Front = track->Frames.data();
    track->Back = track->Frames.data() + pixels;
    m_tracks.push_back(std::move(track));
    return true;
}

bool MovieBase::ReadSoundTrack()
{
    auto track = std::make_unique<MovieTrack>();
    track->Descriptor.Kind = MOVIE_TRACK_SOUND;
    if (!ReadTrackChunks(m_reader, *track, ID_STRK_RECORD, 40))
    {
        Fail(MOVIE_ERR_BAD_SIZE, "sound track record");
        return false;
    }
    const uint8_t* record = track->Descriptor.Record;
    track->Id = RecordInt(record, 0);
    const int coding = RecordInt(record, 4), channels = RecordInt(record, 28), rate = RecordInt(record, 32),
              bits = RecordInt(record, 36);
    // The sound buffer is sized from these (one second of output): a record outside them would size it from
    // a negative or huge rate, and no decoder handles another coding or sample width.
    if (coding < 0 || coding > 2 || channels < 1 || channels > 2 || rate <= 0 || rate > 192000 ||
        (bits != 8 && bits != 16))
    {
        Fail(MOVIE_ERR_BAD_SIZE, "sound track format");
        return false;
    }
    // One second of 16-bit stereo at 22050 Hz gives 2 * 2 * 22050 = 88200 bytes. This is a
    // starting size: DecodeSound enlarges the buffer when one frame carries more.
    track->Sound.assign(static_cast<size_t>(bits / 8 * channels * rate), 0);
    track->Decoder.Init(coding, channels, rate, bits);
    m_tracks.push_back(std::move(track));
    return true;
}

void MovieBase::Close()
{
    // The timing and counters survive Close, so GetStatistics still answers afterwards; a movie
    // stopped before its end gets its end time here.
    if (m_started && !m_endRecorded)
        m_endTime = GetTime();
    // Frees the picture and sound buffers, so pointers from GetTrack, GetVideoFrame and the name
    // getters end here.
    m_tracks.clear();
    m_name.clear();
    m_info.clear();
    m_hasName = m_hasInfo = false;
    std::memset(m_std, 0, sizeof m_std);
    m_reader.Reset();
    m_reader.ReleaseData();
    m_image = nullptr;
    m_imageSize = 0;
    m_pendingBytes = 0;
    m_open = false;
}

void MovieBase::FreeFragments()
{
    // m_pendingBytes is the sum of the totals of the waiting fragments, so lists and counter are
    // cleared together.
    for (auto& track : m_tracks)
        track->Fragments.clear();
    m_pendingBytes = 0;
}

int MovieBase::Rewind()
{
    if (!m_open || !m_image)
        return 1;
    // Outlasts this call only when EnterMovie fails; after a success ResetPlayback clears it for
    // the new pass.
    if (!m_endRecorded)
    {
        m_endTime = GetTime();
        m_endRecorded = true;
    }
    m_reader.Init(m_image, m_imageSize, false, m_imageSize);
    if (EnterMovie(false) != 0)
        return 1;
    ResetPlayback();
    FreeFragments();
    // The frame counter starts again at 0: the sound held for frame 0 before the rewind must not take the
    // first frame's sound after its end.
    for (auto& track : m_tracks)
        track->SoundFrame = -1;
    DecodeFrame();
    return 0;
}

int MovieBase::GetTrackCount(int mask) const
{
    // The kinds are single bits, so masks combine: MOVIE_TRACK_VIDEO | MOVIE_TRACK_SOUND (1 | 2 =
    // 3) counts both.
    return static_cast<int>(std::count_if(m_tracks.begin(), m_tracks.end(),
                                          [mask](const auto& track) { return (track->Descriptor.Kind & mask) != 0; }));
}

// The index counts just the tracks that match the mask, because index-- runs only after the mask
// test passes. With tracks video, sound, video, index 1 and the video mask give the third track.
// An index out of range gives null.
MovieTrack* MovieBase::GetTrack(int index, int mask) const
{
    for (const auto& track : m_tracks)
        if ((track->Descriptor.Kind & mask) != 0 && index-- == 0)
            return track.get();
    return nullptr;
}

// Looks up the id stored in the file, not a position. The mask keeps kinds apart, so a video and a
// sound track may share an id; among equals the first wins.
MovieTrack* MovieBase::FindTrack(int32_t id, int mask) const
{
    for (const auto& track : m_tracks)
        if ((track->Descriptor.Kind & mask) != 0 && track->Id == id)
            return track.get();
    return nullptr;
}

const MovieTrackDescriptor* MovieBase::GetTrackDescriptor(int index, int mask) const
{
    const MovieTrack* track = GetTrack(index, mask);
    return track ? track->GetDescriptor() : nullptr;
}

const char* MovieBase::GetTrackName(int index, int mask) const
{
    const MovieTrack* track = GetTrack(index, mask);
    // Null means the file has no name for the track, which differs from an empty name.
    return track && track->HasName ? track->Name.c_str() : nullptr;
}

const char* MovieBase::GetTrackInfo(int index, int mask) const
{
    const MovieTrack* track = GetTrack(index, mask);
    return track && track->HasInfo ? track->Info.c_str() : nullptr;
}

const uint16_t* MovieBase::GetVideoFrame(int index) const
{
    const MovieTrack* track = GetTrack(index, MOVIE_TRACK_VIDEO);
    // Front changes with each decoded picture, so the pointer must be fetched again after
    // NextFrame. Before a first successful decode the picture is all zeros.
    return track ? track->Front : nullptr;
}

void MovieBase::ConvertPixels(uint8_t* dest, int destPitch, const uint8_t* source, int sourcePitch, int width,
                              int height, int format)
{
    // The namespace is needed: the bare name would find this method and call itself without end.
    movie::ConvertPixels(dest, destPitch, source, sourcePitch, width, height, format);
}

// Returns 1 when pixels were converted and 0 when the frame is dropped as late or nothing can be
// drawn. The region x, y is written to the start of dest, not to the same place in it.
int MovieBase::DrawVideoFrame(int index, int x, int y, int width, int height, int pitch, void* dest, int format)
{
    if (!m_draw && m_dropLateFrames)
        return 0;
    // A region outside the picture would read past the frame buffer: only what lies inside it is converted.
    const MovieTrack* track = GetTrack(index, MOVIE_TRACK_VIDEO);
    if (!track || !dest || x < 0 || y < 0 || x >= track->Width || y >= track->Height)
        return 0;
    // On a track 320 pixels wide, x = 300 and width = 64 leave 20 columns.
    width = std::min(width, track->Width - x);
    height = std::min(height, track->Height - y);
    const double t0 = GetTime();
    // The offset counts 16-bit pixels, whereas the pitch passed below is in bytes, hence Width *
    // 2.
    const uint16_t* source = track->Front + static_cast<size_t>(y) * static_cast<size_t>(track->Width) + x;
    ConvertPixels(static_cast<uint8_t*>(dest), pitch, reinterpret_cast<const uint8_t*>(source), track->Width * 2, width,
                  height, format);
    m_drawTotal += GetTime() - t0;
    ++m_framesDrawn;
    return 1;
}

size_t MovieBase::GetAudioByteCount(int index) const
{
    const MovieTrack* track = GetTrack(index, MOVIE_TRACK_SOUND);
    // Sound counts only for the frame that brought it. When the current frame has none for this
    // track, the buffer still holds older bytes, and 0 keeps them from being played again.
    return track && track->SoundFrame == m_frame ? track->SoundFilled : 0;
}

// Two destinations suit a ring buffer whose free part wraps round. With 1000 bytes held and
// lengths 600 and 500, the first gets 600 and the second 400. What does not fit is left out, and
// another call starts again from the first byte.
void MovieBase::CopyAudio(int index, void* dest1, size_t length1, void* dest2, size_t length2) const
{
    const size_t held = GetAudioByteCount(index);
    const MovieTrack* track = GetTrack(index, MOVIE_TRACK_SOUND);
    if (!track || held == 0)
        return;
    const size_t first = dest1 ? std::min(held, length1) : 0;
    if (first)
        std::memcpy(dest1, track->Sound.data(), first);
    const size_t second = dest2 ? std::min(held - first, length2) : 0;
    if (second)
        std::memcpy(dest2, track->Sound.data() + first, second);
}

void MovieBase::EnableTrack(int index, int mask)
{
    MovieTrack* track = GetTrack(index, mask);
    // A video track can be enabled only before the first NextFrame, or after a Rewind. Its
    // inter-coded pictures build on the one before, so joining midway would apply changes to an
    // outdated picture. Sound has no such limit here.
    if (!track || (track->Descriptor.Kind == MOVIE_TRACK_VIDEO && m_started))
        return;
    track->Enabled = 1;
}

void MovieBase::DisableTrack(int index, int mask)
{
    if (MovieTrack* track = GetTrack(index, mask))
        track->Enabled = 0;
}

bool MovieBase::IsTrackEnabled(int index, int mask) const
{
    const MovieTrack* track = GetTrack(index, mask);
    return track && track->Enabled;
}

int MovieBase::DecodeIFrame(const uint8_t* data, size_t size, MovieTrack& track)
{
    // The picture is decoded into Back and shown by the swap only when that succeeds, so after a
    // failure the last good picture stays in front.
    const int result = DecodeIntraPicture(data, size, track.Back, track.Width, track.Height);
    if (result != 0)
        return Fail(result, "intra-coded picture");
    std::swap(track.Front, track.Back);
    return 0;
}

int MovieBase::DecodePFrame(const uint8_t* data, size_t size, MovieTrack& track)
{
    // Front is the previous picture that this one refers to, so it must stay untouched until
    // decoding is done.
    const int result = DecodeInterPicture(data, size, track.Front, track.Back, track.Width, track.Height, track.Motion);
    if (result != 0)
        return Fail(result, "inter-coded picture");
    std::swap(track.Front, track.Back);
    return 0;
}

int MovieBase::DecodeSound(const uint8_t* data, size_t size, MovieTrack& track, uint32_t n, int frame)
{
    // The first sound chunk of a frame empties the buffer; further chunks for the same frame and
    // track are appended.
    if (frame != track.SoundFrame)
    {
        track.SoundFrame = frame;
        track.SoundFilled = 0;
    }
    // Only whole samples of every channel are held: a count that ends inside one would leave its last
    // byte unwritten (a byte of an earlier frame) and shift every later sample of the stream.
    const uint32_t sampleBytes =
        static_cast<uint32_t>(track.Decoder.Bits / 8) * (track.Decoder.Channels == 2 ? 2u : 1u);
    // For 16-bit stereo a whole sample is 4 bytes, so a count of 1003 becomes 1000.
    n -= n % sampleBytes;
    // The output must come from the coded data at hand, which bounds the buffer's growth by the file.
    if (track.Decoder.CodedSizeFor(n) > size)
        return Fail(MOVIE_ERR_BAD_SIZE, "sound output longer than its coded data");
    if (track.Sound.size() < track.SoundFilled + n)
        track.Sound.resize(track.SoundFilled + n);
    // The write address is formed after the resize, which may have moved the buffer. SoundFilled
    // advances only on success, so bytes of a failed chunk are never handed out.
    const int result = track.Decoder.Decode(data, size, track.Sound.data() + track.SoundFilled, n);
    if (result != 0)
        return Fail(result, "sound");
    track.SoundFilled += n;
    return 0;
}

// Collects a picture that is spread over earlier frames and decodes it once its own frame is
// reached. The 12 bytes are the track id, already read by DecodeFrame, then the frame number and
// the picture's total size; the rest is data.
int MovieBase::AddFragment(MovieTrack& track, uint32_t chunkSize)
{
    int32_t header[2];
    if (chunkSize < 12 || m_reader.Read(header, 8) != 0)
        return Fail(MOVIE_ERR_TRUNCATED, "fragment header");
    const int32_t frameNumber = header[0];
    const uint32_t total = static_cast<uint32_t>(header[1]);
    const uint32_t count = chunkSize - 12;
    auto it = std::find_if(track.Fragments.begin(), track.Fragments.end(),
                           [frameNumber](const MovieFragment& f) { return f.FrameNumber == frameNumber; });
    if (it == track.Fragments.end())
    {
        // A picture is never larger than the file that carries it, nor are all pending pictures together.
        if (total > FileSizeLimit() || m_pendingBytes + total > FileSizeLimit())
            return Fail(MOVIE_ERR_FRAGMENT, "fragment total beyond the file");
        // The first fragment fixes the total; the totals of later ones are not used. The zero fill
        // gives defined bytes where a fragment is missing.
        track.Fragments.push_back(MovieFragment{frameNumber, total, 0, std::vector<uint8_t>(total, 0)});
        it = std::prev(track.Fragments.end());
        m_pendingBytes += total;
        m_maxPendingBytes = std::max(m_maxPendingBytes, m_pendingBytes);
    }
    // Filled never exceeds Total, so the subtraction cannot wrap. With 4200 of 5000 bytes filled,
    // at most 800 more are accepted.
    if (count > it->Total - it->Filled)
        return Fail(MOVIE_ERR_FRAGMENT, "fragment beyond its picture's total");
    const uint8_t* data = m_reader.GetData(count);
    if (!data)
        return Fail(MOVIE_ERR_TRUNCATED, "fragment data");
    std::memcpy(it->Data.data() + it->Filled, data, count);
    it->Filled += count;
    m_reader.ReleaseData();
    // The first fragment met in the picture's own frame starts the decoding, so the other parts
    // must have arrived by then.
    if (frameNumber == m_frame)
    {
        if (it->Filled != it->Total)
            GELog("Movie: picture of frame %d decoded from %u of its %u bytes\n", frameNumber, it->Filled, it->Total);
        const int result = DecodePFrame(it->Data.data(), it->Total, track);
        // The total is subtracted before erase, which makes the iterator invalid.
        m_pendingBytes -= it->Total;
        track.Fragments.erase(it);
        return result;
    }
    return 0;
}

bool MovieBase::DecodeFrame()
{
    const double t0 = GetTime();
    // Finding no further 'FRAM' is the normal end of the movie: false is returned without an
    // error, and NextFrame loops or stops.
    if (m_reader.FindChunk(ID_FRAM) != ID_FRAM)
        return false;
    if (!m_reader.Descend())
    {
        Fail(MOVIE_ERR_TRUNCATED, "frame list beyond the file");
        return false;
    }
    while (m_reader.NextChunk())
    {
        const uint32_t id = m_reader.Current().Id;
        const uint32_t size = m_reader.Current().Size;
        if (id != ID_IFRM && id != ID_PFRM && id != ID_CFRM && id != ID_SND_)
            continue;
        int32_t trackId;
        if (!m_reader.Descend())
        {
            Fail(MOVIE_ERR_TRUNCATED, "frame chunk beyond its frame");
            break;
        }
        MovieTrack* track = nullptr;
        if (size >= 4 && m_reader.Read(&trackId, 4) == 0)
            track = FindTrack(trackId, id == ID_SND_ ? MOVIE_TRACK_SOUND : MOVIE_TRACK_VIDEO);
        // Frame 0 is decoded for disabled tracks too, so every track can have a first picture.
        // From frame 1 on, only enabled tracks are decoded.
        const bool take = track && !(m_frame > 0 && !track->Enabled);
        if (track && id == ID_SND_)
        {
            uint32_t n;
            if (size < 8 || m_reader.Read(&n, 4) != 0)
                Fail(MOVIE_ERR_TRUNCATED, "sound chunk");
            else if (take)
            {
                // The chunk's size includes the track id and the output byte count, 4 bytes each,
                // so the coded data is 8 bytes shorter.
                if (const uint8_t* data = m_reader.GetData(size - 8))
                    (void)DecodeSound(data, size - 8, *track, n, m_frame); // failures are logged; play goes on
                else
                    Fail(MOVIE_ERR_TRUNCATED, "sound data");
            }
        }
        else if (track && id == ID_CFRM)
        {
            if (m_frame == 0 || track->Enabled)
                (void)AddFragment(*track, size); // failures are logged; the picture stays
        }
        else if (take)
        {
            if (const uint8_t* data = m_reader.GetData(size - 4))
                (void)(id == ID_IFRM ? DecodeIFrame(data, size - 4, *track) : DecodePFrame(data, size - 4, *track));
            else
                Fail(MOVIE_ERR_TRUNCATED, "picture data");
        }
        m_reader.Ascend();
        m_reader.ReleaseData();
    }
    m_reader.Ascend();
    const double elapsed = GetTime() - t0;
    m_decodeTotal += elapsed;
    // Keeps the two slowest frames in order. With 0.03 s and 0.02 s held, 0.04 s moves 0.03 s to
    // second place, while 0.025 s replaces just the second.
    if (elapsed > m_slowest[0])
    {
        m_slowest[1] = m_slowest[0];
        m_slowestFrame[1] = m_slowestFrame[0];
        m_slowest[0] = elapsed;
        m_slowestFrame[0] = m_frame;
    }
    else if (elapsed > m_slowest[1])
    {
        m_slowest[1] = elapsed;
        m_slowestFrame[1] = m_frame;
    }
    // Tells IsFrameDue that a new picture waits to be judged for lateness.
    m_frameDecoded = true;
    return true;
}

void MovieBase::ResetPlayback()
{
    // The remaining loops, the frame rate and the recorded failures are left as they are, so that
    // they carry over a Rewind. This must run before frame 0 is decoded, or that frame's
    // statistics would be lost.
    m_startTime = m_endTime = 0;
    m_frame = 0;
    m_framesDrawn = m_framesDropped = 0;
    m_decodeTotal = m_readTotal = m_drawTotal = 0;
    m_slowest[0] = m_slowest[1] = 0;
    m_slowestFrame[0] = m_slowestFrame[1] = 0;
    m_maxPendingBytes = m_pendingBytes;
    m_started = false;
    m_paused = false;
    m_draw = true;
    m_frameDecoded = false;
    m_droppedInRow = 0;
    m_endRecorded = false;
}

double MovieBase::GetTime()
{
    // Milliseconds become seconds, the unit of all times here. An override must use seconds too,
    // since frame times are computed as frames divided by the rate.
    return platform::GetTimeMs() * 0.001;
}

bool MovieBase::NextFrame()
{
    if (!m_open)
        return false;
    if (!m_started)
    {
        // The clock starts with the first call, not at opening, so time spent between the two does
        // not make frames late.
        m_startTime = GetTime();
        m_started = true;
    }
    if (m_paused)
        return true;
    // The number is advanced before decoding because DecodeSound and AddFragment match their data
    // against it.
    ++m_frame;
    if (DecodeFrame())
        return true;
    if (m_loops > 0)
    {
        // Loops counts repeats after the first pass: a value of 2 plays the movie three times.
        --m_loops;
        return Rewind() == 0;
    }
    if (!m_endRecorded)
    {
        m_endTime = GetTime();
        m_endRecorded = true;
    }
    return false;
}

bool MovieBase::IsFrameDue()
{
    if (!m_started)
    {
        m_frameDecoded = false;
        return true;
    }
    const double now = GetTime() - m_startTime;
    // At 25 frames per second, frame 1 gives way to the next at 2 / 25 = 0.08 s after the start.
    const double due = (m_frame + 1) / static_cast<double>(m_frameRate);
    // Lateness is judged once per decoded frame; further calls for the same frame just compare the
    // time, so a frame is not counted as dropped twice.
    if (m_frameDecoded)
    {
        m_frameDecoded = false;
        // A frame 0.2 s past its due time is skipped, and true sends the caller straight on to the
        // next. The run is limited to about one second of frames: at 25 per second, after 25
        // skipped frames one is drawn even if late, so the picture never freezes for good.
        if (now >= due + 0.2 && m_droppedInRow < m_frameRate)
        {
            m_draw = false;
            ++m_droppedInRow;
            ++m_framesDropped;
            return true;
        }
        m_draw = true;
        m_droppedInRow = 0;
    }
    return now >= due;
}

// Each movie keeps its own pause start: one shared by all movies would let a second movie's pause move the
// first one's frame times.
void MovieBase::TogglePause()
{
    // The start time moves by the length of the pause, so the frames keep their distance to it.
    // Started at 10 s, paused at 12 s and resumed at 15 s, the start becomes 13 s and 2 s have
    // still been played.
    if (!m_paused)
        m_pauseStart = GetTime();
    else
        m_startTime += GetTime() - m_pauseStart;
    m_paused = !m_paused;
}

void MovieBase::GetStatistics(MovieStatistics& out) const
{
    out = MovieStatistics{};
    out.FrameRate = m_frameRate;
    const double span = m_endTime - m_startTime;
    // While no end time is recorded the span is not positive, and both rates stay 0.
    if (span > 0)
    {
        // The clock starts when frame 1 is decoded, so one frame is taken off: a count of 101 over
        // 4 s gives 25 per second.
        out.AchievedRate = static_cast<float>((m_frame - 1) / span);
        out.DrawnRate = static_cast<float>(m_framesDrawn / span);
    }
    out.FramesPlayed = m_frame;
    out.FramesDropped = m_framesDropped;
    const double total = m_decodeTotal + m_readTotal + m_drawTotal;
    if (total > 0)
    {
        // The shares are percentages of the measured work, not of the playing time: 3 s of
        // decoding and 1 s of drawing give 75 and 25. This class adds nothing to m_readTotal.
        out.DecodeShare = static_cast<float>(100 * m_decodeTotal / total);
        out.ReadShare = static_cast<float>(100 * m_readTotal / total);
        out.DrawShare = static_cast<float>(100 * m_drawTotal / total);
    }
    out.SlowestFrame = m_slowestFrame[0];
    out.SecondSlowestFrame = m_slowestFrame[1];
    // The time of the slowest frame is given as a rate: 0.04 s becomes 25 per second, and 0 means
    // nothing was measured.
    out.SlowestRate = m_slowest[0] > 0 ? static_cast<float>(1 / m_slowest[0]) : 0;
    out.SecondSlowestRate = m_slowest[1] > 0 ? static_cast<float>(1 / m_slowest[1]) : 0;
    out.MaxPendingFragmentBytes = m_maxPendingBytes;
}

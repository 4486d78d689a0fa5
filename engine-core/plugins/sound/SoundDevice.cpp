// The software mixer of 'SND_'.
#include "SoundDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zpx_sound
{
namespace
{
// The kernel that creates drivers and supplies the clock. It stays null until Set_Kernel runs, so
// Open fails with ZPX_ERROR_NO_DEVICE before that, and End_Batch renders nothing.
ZPX_KERNEL* g_Kernel = nullptr;

// Rate and channels of the ring of a voice fed by its caller without a source format.
constexpr int kDefaultRingRate = 22050;
// The record driver mixes at most this many frames in one batch (a stalled clock does not flood the capture).
constexpr uint64_t kMaxBatchFrames = ZPX_SOUND_OUTPUT_RATE;

// The format must hold exactly one %s, which detail fills.
void Log(const char* format, const char* detail)
{
    std::fprintf(stderr, format, detail);
}

// True only on an exact, case-sensitive match. An unset variable gives a null pointer, which must
// not reach strcmp.
bool Env_Is(const char* name, const char* value)
{
    const char* text = std::getenv(name);
    return text != nullptr && std::strcmp(text, value) == 0;
}
} // namespace

// Paused keeps the position so that Play resumes there, while Stopped makes the next Play begin
// again at frame 0. A voice whose sound runs out becomes Stopped, not Paused.
enum class Play_State
{
    Stopped,
    Playing,
    Paused,
};

// The device's side of one attached voice. With a threaded driver the mix runs on the audio thread
// while the voice calls run on the main thread, so what both use is changed under m_Mutex. The mix
// itself writes back only State and Position_Frames.
struct Channel
{
    // Back pointer, not a held reference. Find compares it with the voice asked for, and the
    // destructor uses it to clear the voice's device data.
    ZPX_VOICE* Voice = nullptr;
    // Parameters the mix uses (taken by Play and Commit).
    float Volume = 1.0f;
    float Pitch = 1.0f;
    float Balance = 0.0f;
    float Near = 1.0f;
    float Far = 100.0f;
    bool Loop = false;
    bool Is_3D = false;
    ZPX_VECTOR Position;
    // Source.
    ZPX_WAVE* Source = nullptr; // held by the voice
    bool Prepared = false;
    bool Playable = false;
    int Channels = 1;
    int Rate = kDefaultRingRate;
    // Points into the waveform's own samples, so it is valid only as long as Source is. For rings
    // it stays null.
    const int16_t* Pcm = nullptr; // in-memory source
    uint32_t Frames = 0;
    bool Ring_Mode = false; // stream or caller-fed
    bool From_Stream = false;
    std::vector<int16_t> Ring;
    // Capacity in frames, one second of source at its own rate. Zero means there is no usable
    // ring, and both Refill and the mix then leave the channel alone.
    uint32_t Ring_Frames = 0;
    // A running total that is never wrapped. Frame n lies in slot n % Ring_Frames, so comparing
    // this total with the read position tells a full ring from an empty one.
    uint64_t Written = 0; // frames put into the ring since the start
    bool Stream_End = false;
    // Play state.
    Play_State State = Play_State::Stopped;
    // A double, because pitch and rate conversion leave the position between two frames. The
    // fraction is the weight for interpolation and has to survive from one mix call to the next.
    double Position_Frames = 0.0; // in source frames (rings: since the start of the stream)
};

ZPX_CLASS_WITH(Sound_Device, "ZPX_SND", zpx_id::SND_, zpx_id::NAME, ZPX_NO_FIELDS,
               &zpx_class_detail::Create<Sound_Device>);

void Sound_Device::Set_Kernel(ZPX_KERNEL* kernel)
{
    g_Kernel = kernel;
}

// The driver has to stop first, since its callback walks m_Channels. Voices can outlive the
// device, so each one's device data is cleared before the channel behind it is deleted.
Sound_Device::~Sound_Device()
{
    Close();
    for (Channel* channel : m_Channels)
    {
        channel->Voice->Set_Device_Data(nullptr);
        delete channel;
    }
}

const char* Sound_Device::Get_Driver_Name() const
{
    return m_Driver != nullptr ? m_Driver->Get_Name() : "";
}

void Sound_Device::Mix_Callback(void* user, int16_t* out, int frames)
{
    static_cast<Sound_Device*>(user)->Mix(out, frames);
}

// Tries the sdl driver first and falls back to the record driver, so a machine without audio still
// mixes. Channels attached earlier are kept and are heard through the new driver.
int Sound_Device::Open(ZPX_GFX*)
{
    Close();
    if (g_Kernel == nullptr)
        return ZPX_ERROR_NO_DEVICE;
    auto make = [](ZPX_ID id) -> ZPX_SOUND_DRIVER*
    {
        ZPX_REFERENCE* object = g_Kernel->Create_Object(id);
        if (object == nullptr)
            return nullptr;
        // The kind is checked because the static_cast below does no checking of its own.
        if (!object->Is_Kind_Of(id))
        {
            object->Release();
            return nullptr;
        }
        // This is the reference that Close, or a failed Start, gives up again.
        object->Add_Ref();
        return static_cast<ZPX_SOUND_DRIVER*>(object);
    };
    // Either variable skips the sdl driver entirely. The mix then follows the kernel's clock and
    // can be read back through Get_Capture.
    const bool record_only = Env_Is("SDL_AUDIODRIVER", "dummy") || Env_Is("ZPX_SOUND_DRIVER", "record");
    if (!record_only)
    {
        ZPX_SOUND_DRIVER* sdl = make(ZPX_ID_SOUND_DRIVER_SDL);
        // Once Start succeeds, the audio thread may call Mix before m_Driver is assigned. That
        // does no harm because Mix does not read m_Driver.
        if (sdl != nullptr && sdl->Start(ZPX_SOUND_OUTPUT_RATE, Mix_Callback, this) == ZPX_OK)
            m_Driver = sdl;
        else if (sdl != nullptr)
        {
            Log("SND_::Open: %s\n", "no audio device: sounds are mixed without output");
            sdl->Release();
        }
    }
    if (m_Driver == nullptr)
    {
        ZPX_SOUND_DRIVER* record = make(ZPX_ID_SOUND_DRIVER_RECORD);
        if (record == nullptr)
            return ZPX_ERROR_NO_DEVICE;
        if (record->Start(ZPX_SOUND_OUTPUT_RATE, Mix_Callback, this) != ZPX_OK)
        {
            record->Release();
            return ZPX_ERROR_NO_DEVICE;
        }
        m_Driver = record;
    }
    // Start of the time line for End_Batch. It is reset together with m_Rendered, as the two are
    // compared with each other.
    m_Open_Time = g_Kernel->Get_Time();
    m_Rendered = 0;
    return ZPX_OK;
}

// Leaves the channels and their play states alone, so the device can be opened again. m_Mutex is
// not taken here: stopping the sdl driver waits for a running callback, and that callback may
// itself be waiting for the mutex in Mix.
int Sound_Device::Close()
{
    if (m_Driver != nullptr)
    {
        m_Driver->Stop();
        m_Driver->Release();
        m_Driver = nullptr;
    }
    return ZPX_OK;
}

int Sound_Device::Set_Factor(float factor)
{
    // The negated test also refuses NaN, which a plain factor <= 0 would let through. On refusal
    // the old factor stays.
    if (!(factor > 0.0f))
        return ZPX_ERROR_FAILED;
    m_Factor = factor;
    return ZPX_OK;
}

int Sound_Device::Begin_Batch()
{
    Refill_Streams();
    return ZPX_OK;
}

// Tops up the streams before rendering, so that the frames due now find data in the rings. A
// threaded driver pulls its frames by itself and only needs the refill.
int Sound_Device::End_Batch()
{
    Refill_Streams();
    if (m_Driver != nullptr && !m_Driver->Is_Threaded() && g_Kernel != nullptr)
    {
        // The record driver follows the kernel's clock.
        const uint64_t due = uint64_t(uint32_t(g_Kernel->Get_Time() - m_Open_Time)) * ZPX_SOUND_OUTPUT_RATE / 1000;
        if (due > m_Rendered)
        {
            // After a long gap only the first second is mixed, and setting m_Rendered to due drops
            // the rest. With 3 seconds outstanding, 1 second is rendered and the voices advance by
            // 1 second, not 3.
            const uint64_t frames = std::min(due - m_Rendered, kMaxBatchFrames);
            m_Driver->Render(static_cast<int>(frames));
            m_Rendered = due;
        }
    }
    return ZPX_OK;
}

int Sound_Device::Render(int frames)
{
    if (m_Driver == nullptr || frames < 0)
        return ZPX_ERROR_NO_DEVICE;
    Refill_Streams();
    int result = m_Driver->Render(frames);
    // Frames rendered on request count as done, so End_Batch does not mix that time again until
    // the clock has passed it. The sdl driver answers ZPX_NOT_HANDLED and leaves the count
    // unchanged.
    if (result == ZPX_OK)
        m_Rendered += uint64_t(frames);
    return result;
}

// The samples belong to the driver. With the record driver a later render can move or trim the
// buffer, so the pointer should be fetched again after each one.
const int16_t* Sound_Device::Get_Capture(int* frames)
{
    if (m_Driver == nullptr)
    {
        if (frames != nullptr)
            *frames = 0;
        return nullptr;
    }
    return m_Driver->Get_Capture(frames);
}

void Sound_Device::Clear_Capture()
{
    if (m_Driver != nullptr)
        m_Driver->Clear_Capture();
}

// Returns the voice's channel only if this device owns it, so device data set by another device
// yields null. It takes no lock itself because Detach_Voice and Voice_Playing call it with the
// non-recursive m_Mutex already held.
Channel* Sound_Device::Find(ZPX_VOICE* voice) const
{
    if (voice == nullptr)
        return nullptr;
    auto* channel = static_cast<Channel*>(voice->Get_Device_Data());
    if (channel == nullptr || channel->Voice != voice)
        return nullptr;
    return std::find(m_Channels.begin(), m_Channels.end(), channel) != m_Channels.end() ? channel : nullptr;
}

int Sound_Device::Attach_Voice(ZPX_VOICE* voice)
{
    if (voice == nullptr)
        return ZPX_ERROR_FAILED;
    auto* channel = new (std::nothrow) Channel();
    if (channel == nullptr)
        return ZPX_ERROR_NO_MEMORY;
    // The channel is completed before it joins the list, so the mix never meets a half-prepared
    // one.
    channel->Voice = voice;
    Prepare_Source(*channel);
    Apply_Params(*channel);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Channels.push_back(channel);
        voice->Set_Device_Data(channel);
    }
    // The channel is kept in both cases. ZPX_VOICE_DEFERRED only reports that no driver is open
    // yet.
    return m_Driver != nullptr ? ZPX_OK : ZPX_VOICE_DEFERRED;
}

// Erasing and deleting under the mutex keeps the mix from using the channel meanwhile. Calling
// this for a voice that is not attached does nothing.
void Sound_Device::Detach_Voice(ZPX_VOICE* voice)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Channel* channel = Find(voice);
    if (channel == nullptr)
        return;
    m_Channels.erase(std::find(m_Channels.begin(), m_Channels.end(), channel));
    voice->Set_Device_Data(nullptr);
    delete channel;
}

// Builds the new state in a separate Channel and swaps it in under the lock, so querying the
// source and allocating the ring do not hold up the mix. Only the mix parameters are carried over:
// State, position and Written start afresh, so the voice ends up stopped.
void Sound_Device::Prepare_Source(Channel& channel)
{
    // Called on the main thread; the channel is either not yet in the list or stopped.
    ZPX_WAVE* source = channel.Voice->Get_Source();
    std::vector<int16_t> ring;
    Channel fresh;
    fresh.Voice = channel.Voice;
    fresh.Source = source;
    fresh.Prepared = true;
    fresh.Playable = true;
    if (source != nullptr && !source->Is_Stream())
    {
        const ZPX_WAVE_FORMAT* format = source->Get_Format();
        fresh.Channels = source->Get_Channels();
        fresh.Rate = format->Rate;
        // A channel count of 0 marks a format that cannot be played. Play_Voice then answers
        // ZPX_ERROR_NOT_FOUND.
        if (fresh.Channels == 0)
            fresh.Playable = false;
        else if (source->Get_Size() > 0)
        {
            fresh.Pcm = source->Get_Pcm16();
            fresh.Frames = source->Get_Frame_Count();
            fresh.Playable = fresh.Pcm != nullptr;
        }
        else
            fresh.Ring_Mode = true; // an empty waveform only gives the format of a caller-fed ring
    }
    else if (source != nullptr)
    {
        fresh.Channels = source->Get_Channels();
        fresh.Rate = source->Get_Format()->Rate;
        fresh.Playable = fresh.Channels != 0;
        fresh.Ring_Mode = true;
        fresh.From_Stream = true;
    }
    else
    {
        fresh.Channels = 1;
        fresh.Rate = kDefaultRingRate;
        fresh.Ring_Mode = true;
    }
    if (fresh.Ring_Mode && fresh.Playable)
    {
        // One second of frames: a stereo source at 22050 gets 22050 frames, which is 44100 samples
        // or 88200 bytes.
        fresh.Ring_Frames = static_cast<uint32_t>(fresh.Rate);
        try
        {
            ring.assign(size_t(fresh.Ring_Frames) * size_t(fresh.Channels), 0);
        }
        catch (const std::bad_alloc&)
        {
            // Running out of memory leaves a channel that cannot play but stays attached.
            // Prepare_Source returns no error, so Play_Voice is where it shows.
            fresh.Playable = false;
            fresh.Ring_Frames = 0;
        }
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    fresh.Volume = channel.Volume;
    fresh.Pitch = channel.Pitch;
    fresh.Balance = channel.Balance;
    fresh.Near = channel.Near;
    fresh.Far = channel.Far;
    fresh.Loop = channel.Loop;
    fresh.Is_3D = channel.Is_3D;
    fresh.Position = channel.Position;
    fresh.Ring.swap(ring);
    channel = std::move(fresh);
}

// Copies the voice's parameters into the channel. Later changes to the voice are not heard until
// Play_Voice or Commit_Voice calls this again.
void Sound_Device::Apply_Params(Channel& channel)
{
    const ZPX_VOICE_PARAMS& params = *channel.Voice->Raw_Params();
    const ZPX_VECTOR position = channel.Voice->Get_Position();
    std::lock_guard<std::mutex> lock(m_Mutex);
    channel.Volume = params.Volume;
    channel.Pitch = params.Pitch;
    channel.Balance = params.Balance;
    channel.Near = params.Near;
    channel.Far = params.Far;
    channel.Loop = (params.Flags & ZPX_VOICE_LOOP) != 0;
    channel.Is_3D = (params.Flags & ZPX_VOICE_3D) != 0;
    channel.Position = position;
}

int Sound_Device::Play_Voice(ZPX_VOICE* voice)
{
    Channel* channel = Find(voice);
    if (channel == nullptr)
        return ZPX_ERROR_NO_DEVICE;
    // Prepares again if the source was exchanged, or if an in-memory source with data gave no
    // samples last time and may give them now.
    if (!channel->Prepared || channel->Source != voice->Get_Source() ||
        (channel->Source != nullptr && !channel->Ring_Mode && channel->Pcm == nullptr &&
         channel->Source->Get_Size() > 0))
        Prepare_Source(*channel);
    if (!channel->Playable)
        return ZPX_ERROR_NOT_FOUND;
    // Done before the check for a playing voice, so calling Play on one that already plays still
    // takes over its new parameters.
    Apply_Params(*channel);
    bool restart = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (channel->State == Play_State::Playing)
            return ZPX_OK;
        // A voice that ended starts again from the beginning.
        restart = channel->State == Play_State::Stopped;
        if (restart)
        {
            // For a caller-fed ring only the read position goes back and Written stays, so data
            // put in before Play is heard. A stream also resets Written, because its ring is about
            // to be filled again from the start.
            channel->Position_Frames = 0.0;
            if (channel->From_Stream)
            {
                channel->Written = 0;
                channel->Stream_End = false;
            }
        }
    }
    // Runs after the lock is released, because Refill takes m_Mutex itself.
    if (restart && channel->From_Stream)
    {
        channel->Source->Restart_Pcm16();
        Refill(*channel);
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Set last, so that a stream's first mix already finds frames in its ring.
    channel->State = Play_State::Playing;
    return ZPX_OK;
}

// With rewind the voice stops and returns to frame 0. Without it a playing voice is paused, and
// one that is already stopped stays stopped, so its next Play still starts over.
int Sound_Device::Stop_Voice(ZPX_VOICE* voice, bool rewind)
{
    Channel* channel = Find(voice);
    if (channel == nullptr)
        return ZPX_ERROR_NO_DEVICE;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (rewind)
    {
        channel->State = Play_State::Stopped;
        channel->Position_Frames = 0.0;
    }
    else if (channel->State == Play_State::Playing)
        channel->State = Play_State::Paused;
    return ZPX_OK;
}

int Sound_Device::Commit_Voice(ZPX_VOICE* voice)
{
    Channel* channel = Find(voice);
    if (channel == nullptr)
        return ZPX_ERROR_NO_DEVICE;
    Apply_Params(*channel);
    if (channel->From_Stream)
        Refill(*channel);
    return ZPX_OK;
}

bool Sound_Device::Voice_Playing(ZPX_VOICE* voice)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Channel* channel = Find(voice);
    return channel != nullptr && channel->State == Play_State::Playing;
}

// A playing voice is stopped by this and needs a new Play_Voice to be heard with the new source.
void Sound_Device::Voice_Source_Changed(ZPX_VOICE* voice)
{
    Channel* channel = Find(voice);
    if (channel != nullptr)
        Prepare_Source(*channel);
}

// Hands out the ring as one or two areas. Offsets count from the start of the ring, not from the
// last write, so the caller has to place frame n at slot n % Ring_Frames, where the mix will look
// for it.
int Sound_Device::Lock_Voice_Buffer(ZPX_VOICE* voice, uint32_t offset, uint32_t size, void** area1, uint32_t* size1,
                                    void** area2, uint32_t* size2)
{
    Channel* channel = Find(voice);
    if (channel == nullptr)
        return ZPX_ERROR_NO_DEVICE;
    if (!channel->Ring_Mode || channel->Ring_Frames == 0)
        return ZPX_NOT_HANDLED;
    const uint32_t ring_bytes = channel->Ring_Frames * uint32_t(channel->Channels) * 2;
    if (size > ring_bytes || area1 == nullptr || size1 == nullptr)
        return ZPX_ERROR_FAILED;
    offset %= ring_bytes;
    auto* base = reinterpret_cast<uint8_t*>(channel->Ring.data());
    // For a ring of 44100 bytes, offset 44000 and size 300, the first area has the 100 bytes up to
    // the end and the second has the remaining 200 from the start.
    const uint32_t first = std::min(size, ring_bytes - offset);
    *area1 = base + offset;
    *size1 = first;
    if (area2 != nullptr)
        *area2 = size > first ? base : nullptr;
    if (size2 != nullptr)
        *size2 = size - first;
    return ZPX_OK;
}

// Only this call makes the written data audible, by moving the limit up to which the mix reads.
// Bytes become whole frames: 400 bytes of stereo are 100 frames, and an incomplete last frame is
// not counted.
int Sound_Device::Unlock_Voice_Buffer(ZPX_VOICE* voice, uint32_t size)
{
    Channel* channel = Find(voice);
    if (channel == nullptr)
        return ZPX_ERROR_NO_DEVICE;
    if (!channel->Ring_Mode)
        return ZPX_NOT_HANDLED;
    std::lock_guard<std::mutex> lock(m_Mutex);
    channel->Written += size / (uint32_t(channel->Channels) * 2);
    return ZPX_OK;
}

// Size in bytes, or 0 for a voice that plays from memory or is not attached.
uint32_t Sound_Device::Voice_Buffer_Size(ZPX_VOICE* voice)
{
    Channel* channel = Find(voice);
    return channel != nullptr && channel->Ring_Mode ? channel->Ring_Frames * uint32_t(channel->Channels) * 2 : 0;
}

// A ring holds one second at pitch 1 and drains faster at a higher pitch. If refills come too
// rarely, the voice falls silent until the next one.
void Sound_Device::Refill_Streams()
{
    for (Channel* channel : m_Channels)
        if (channel->From_Stream && channel->State == Play_State::Playing)
            Refill(*channel);
}

// Takes a snapshot under the lock, decodes without it, then copies into the ring under the lock
// again. Slow decoding therefore does not block the mix. The mix may advance meanwhile, which only
// frees more room than was computed.
void Sound_Device::Refill(Channel& channel)
{
    if (!channel.From_Stream || channel.Source == nullptr || channel.Ring_Frames == 0)
        return;
    uint64_t read_frame = 0;
    uint64_t written = 0;
    bool loop = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (channel.Stream_End)
            return;
        read_frame = static_cast<uint64_t>(channel.Position_Frames);
        written = channel.Written;
        loop = channel.Loop;
    }
    // One frame stays free so the frame after the read position is never overwritten while it is mixed.
    const uint64_t used = written > read_frame ? written - read_frame : 0;
    if (used + 1 >= channel.Ring_Frames)
        return;
    // With 22050 ring frames, 30000 written and the read position at 20000, 10000 frames are in
    // use and 12049 can be added. The first of them goes to slot 30000 % 22050 = 7950.
    uint32_t space = static_cast<uint32_t>(channel.Ring_Frames - 1 - used);
    const int channels = channel.Channels;
    std::vector<int16_t> block(size_t(space) * size_t(channels));
    uint32_t got = 0;
    bool end = false;
    bool restarted = false;
    while (got < space)
    {
        int read = channel.Source->Read_Pcm16(block.data() + size_t(got) * channels, int(space - got));
        if (read > 0)
        {
            got += uint32_t(read);
            restarted = false;
            continue;
        }
        // The end of the stream: a looping voice goes on from its start (an empty stream ends anyway).
        if (loop && !restarted && channel.Source->Restart_Pcm16() == ZPX_OK)
        {
            restarted = true;
            continue;
        }
        end = true;
        break;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (uint32_t i = 0; i < got; ++i)
    {
        // Copied frame by frame, since the block may cross the end of the ring.
        const uint64_t slot = (channel.Written + i) % channel.Ring_Frames;
        std::memcpy(&channel.Ring[size_t(slot) * channels], &block[size_t(i) * channels], sizeof(int16_t) * channels);
    }
    channel.Written += got;
    channel.Stream_End = end;
}

// Holds the mutex for the whole block, so parameters and channels cannot change in the middle of
// it. The output is interleaved stereo and is overwritten, not added to.
void Sound_Device::Mix(int16_t* out, int frames)
{
    if (out == nullptr || frames <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The buffer only grows, so repeated calls of the same size do not allocate on the audio
    // thread.
    if (m_Sums.size() < size_t(frames) * 2)
        m_Sums.resize(size_t(frames) * 2);
    std::fill(m_Sums.begin(), m_Sums.begin() + size_t(frames) * 2, 0.0f);
    for (Channel* channel : m_Channels)
        if (channel->State == Play_State::Playing)
            Mix_Channel(*channel, m_Sums.data(), frames);
    for (int i = 0; i < frames * 2; ++i)
    {
        const float value = std::nearbyint(m_Sums[size_t(i)]);
        // Voices are summed as floats and limited only here. Two voices at 30000 give 60000, which
        // becomes 32767 instead of wrapping to a negative sample.
        out[i] = static_cast<int16_t>(std::clamp(value, -32768.0f, 32767.0f));
    }
}

// Adds one voice to the stereo sums, resampling by linear interpolation, and moves its position
// on. The caller holds m_Mutex, as State and Position_Frames are changed here.
void Sound_Device::Mix_Channel(Channel& channel, float* sums, int frames)
{
    // Gains from the parameters and, for 3D voices, from where the voice is seen from the listener.
    float volume = std::clamp(channel.Volume, 0.0f, 1.0f);
    float balance = std::clamp(channel.Balance, -1.0f, 1.0f);
    if (channel.Is_3D)
    {
        const ZPX_LISTENER& l = m_Listener;
        const float dx = channel.Position.x - l.Position.x;
        const float dy = channel.Position.y - l.Position.y;
        const float dz = channel.Position.z - l.Position.z;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        float attenuation = 1.0f;
        // Full volume up to Near, silence from Far on, and a straight line between. With Near 10
        // and Far 110, a distance of 60 gives (110 - 60) / 100 = 0.5.
        if (distance >= channel.Far)
            attenuation = 0.0f;
        else if (distance > channel.Near && channel.Far > channel.Near)
            attenuation = (channel.Far - distance) / (channel.Far - channel.Near);
        volume *= attenuation;
        // Right axis = front x up.
        const float rx = l.Front.y * l.Up.z - l.Front.z * l.Up.y;
        const float ry = l.Front.z * l.Up.x - l.Front.x * l.Up.z;
        const float rz = l.Front.x * l.Up.y - l.Front.y * l.Up.x;
        const float right_length = std::sqrt(rx * rx + ry * ry + rz * rz);
        // The dot product divided by both lengths is the cosine of the angle to that axis, from -1
        // to 1, and is added to the voice's own balance. With Front (0, 0, -1) and Up (0, 1, 0)
        // the axis is (1, 0, 0), so a voice straight along +x gets 1. A voice at the listener, or
        // parallel Front and Up, would divide by zero and keeps its own balance.
        if (distance > 0.0f && right_length > 0.0f)
            balance = std::clamp(balance + (dx * rx + dy * ry + dz * rz) / (distance * right_length), -1.0f, 1.0f);
    }
    // Balance only lowers the opposite side: 0.25 gives 0.75 on the left and leaves the right at
    // full volume.
    const float gain_left = volume * (balance > 0.0f ? 1.0f - balance : 1.0f);
    const float gain_right = volume * (balance < 0.0f ? 1.0f + balance : 1.0f);
    // Source frames per output frame. Half the output rate at pitch 1 gives 0.5, so each source
    // frame spans two output frames. A pitch of zero or less gives 0, and the voice stands still
    // on its current frame.
    const double step =
        double(channel.Rate) * double(channel.Pitch > 0.0f ? channel.Pitch : 0.0f) / ZPX_SOUND_OUTPUT_RATE;
    const int channels = channel.Channels;

    if (!channel.Ring_Mode)
    {
        const uint32_t count = channel.Frames;
        // Handled apart because the wrap-around below would divide by zero. A looping voice stays
        // in the playing state but is silent.
        if (count == 0)
        {
            if (!channel.Loop)
                channel.State = Play_State::Stopped;
            return;
        }
        // Reads one sample, also for the frame after the last one, which interpolation asks for.
        // With 100 frames and position 99.5, a looping voice blends frame 99 with frame 0, and any
        // other voice blends it with silence. Mono gives the same sample for both sides.
        auto sample = [&](uint64_t frame, int side) -> float
        {
            if (frame >= count)
            {
                if (!channel.Loop)
                    return 0.0f;
                frame %= count;
            }
            return channel.Pcm[size_t(frame) * channels + (channels == 2 ? side : 0)];
        };
        double p = channel.Position_Frames;
        for (int t = 0; t < frames; ++t)
        {
            if (!channel.Loop && p >= double(count))
            {
                channel.State = Play_State::Stopped;
                break;
            }
            const auto i = static_cast<uint64_t>(p);
            const float frac = static_cast<float>(p - double(i));
            const float l0 = sample(i, 0), l1 = sample(i + 1, 0);
            const float r0 = sample(i, 1), r1 = sample(i + 1, 1);
            sums[2 * t] += (l0 + (l1 - l0) * frac) * gain_left;
            sums[2 * t + 1] += (r0 + (r1 - r0) * frac) * gain_right;
            p += step;
            if (channel.Loop && p >= double(count))
                p = std::fmod(p, double(count));
        }
        channel.Position_Frames = p;
        return;
    }

    // Ring: frames [read, Written) are there; the mix waits (silence) when it runs dry, and a stream that
    // reached its end ends the voice.
    if (channel.Ring_Frames == 0)
        return;
    double p = channel.Position_Frames;
    for (int t = 0; t < frames; ++t)
    {
        const auto i = static_cast<uint64_t>(p);
        // Nothing to read yet. The position is kept, so the voice goes on at the same place once
        // more frames arrive. A caller-fed voice waits like this without ever stopping by itself.
        if (i >= channel.Written)
        {
            if (channel.From_Stream && channel.Stream_End)
                channel.State = Play_State::Stopped;
            break;
        }
        const float frac = static_cast<float>(p - double(i));
        const int16_t* f0 = &channel.Ring[size_t(i % channel.Ring_Frames) * channels];
        // The frame after the last one of a finished stream is silence, as past the end of a waveform; while
        // more is to come the last frame is held.
        static const int16_t kSilence[2] = {0, 0};
        const int16_t* f1 = i + 1 < channel.Written ? &channel.Ring[size_t((i + 1) % channel.Ring_Frames) * channels]
                                                    : (channel.From_Stream && channel.Stream_End ? kSilence : f0);
        const float l0 = f0[0], l1 = f1[0];
        // Index channels - 1 is the right sample for stereo and the only sample for mono.
        const float r0 = f0[channels - 1], r1 = f1[channels - 1];
        sums[2 * t] += (l0 + (l1 - l0) * frac) * gain_left;
        sums[2 * t + 1] += (r0 + (r1 - r0) * frac) * gain_right;
        p += step;
    }
    channel.Position_Frames = p;
}
} // namespace zpx_sound

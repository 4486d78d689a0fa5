// Sound: waveforms ('WAVE'), streamed waveforms ('WAVS'), voices ('VOIC'), sound nodes ('SONO') and the sound
// device ('SND_').
//
// Waveforms
//   A waveform holds sample data and its format record {code, rate, bits, channels}. Codes:
//     1  plain PCM, 8-bit unsigned or 16-bit signed, 1 or 2 channels interleaved;
//     4  single-channel sample: 16-bit PCM, or (bits 4) the 4-bit ADPCM of zpx/adpcm.h, two codes a byte,
//        the earlier sample in the low nibble;
//     5  stream sample of the same kinds, one code stream per channel, channels interleaved by byte;
//     6, 7  console formats that only the tools handle (kept as data, never played).
//   Set_Data copies what it is given. Read and Seek work on the stored bytes as they are (the tools compare
//   and convert them); the devices play the decoded 16-bit form (Decode_Pcm16).
//   Load reads a RIFF/WAVE file ("fmt " and "data" chunks; every size is checked against the bytes that
//   are there before anything is allocated). A waveform saved with ZPX_KERNEL::Save_Object to a ".wav"
//   path is written as RIFF/WAVE; in scene files it travels as the chunks 'wfmt' and 'pcm_'.
//
//   A streamed waveform ('WAVS') reads its samples from a stream piece by piece instead: Open takes the
//   stream (held), reads the header and keeps the position of the sample data. Get_Size is the data size,
//   Read and Seek move through the data of the stream.
//
// Voices
//   A voice plays a source waveform on a device. Its parameter block (ZPX_VOICE_PARAMS, 8 words) is the
//   caller's: the caller writes values, sets the change bits (16-18) and calls Commit, which makes the device
//   take them; Play takes pending changes too. Bit 31 of the flags is set by Play and cleared by the device
//   when a voice that does not loop reaches the end of its data (Get_Params shows the device's view), or by
//   Stop. A voice holds its source and its device.
//
//   Streams: a voice whose source is a 'WAVS' is fed through a ring of one second of 16-bit frames in the
//   source's rate and channel count; the device refills it from the stream at every batch and commit. A
//   voice whose source is an empty waveform is fed by the caller through the same ring, in the waveform's
//   rate and channels (without any source: 22050 Hz mono), with Lock_Buffer / Unlock_Buffer (movie
//   players); running dry then gives silence until more data comes. A waveform must not be changed while a
//   voice plays it.
//
// The device and its mix
//   'SND_' (plug-in zpx_sound) mixes every playing voice into 16-bit stereo at the output rate
//   (ZPX_SOUND_OUTPUT_RATE) and hands the result to an output driver (plug-in zpx_sound_ds8): "sdl" plays on
//   the system's audio device; "record" mixes only when asked (Render, or at End_Batch the frames due by the
//   kernel's clock) into a capture buffer that tests read (it keeps at least the last minute, at most two). Open uses
//   "record" when SDL_AUDIODRIVER is "dummy" or ZPX_SOUND_DRIVER is "record", or when no audio device can be opened
//   (Get_Driver_Name says which).
//
//   Per output frame t, a voice at position p (in source frames, starting at 0) adds
//       left  += s_left(p)  x gain_left,   right += s_right(p) x gain_right,   p += step
//   where s(p) is the source linearly interpolated between frames floor(p) and floor(p) + 1 (a mono source
//   gives both sides; past the last frame a looping voice reads from frame 0, a one-shot reads 0), step =
//   source rate x pitch / output rate, and the gains come from the applied parameters:
//       v = volume clamped to 0..1, b = balance clamped to -1..1;
//       3D voices: v x= the distance factor a (1 up to the near distance, falling linearly to 0 at the far
//       distance) and b := clamp(b + pan) with pan = the direction to the voice projected on the listener's
//       right axis (front x up), normalised;
//       gain_left = v x (b > 0 ? 1 - b : 1), gain_right = v x (b < 0 ? 1 + b : 1).
//   The sums are rounded to the nearest integer and clamped to -32768..32767. A one-shot voice ends at the
//   first output frame at which p >= its frame count: that frame and the following add nothing.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/math.h"
#include "zpx/node.h"

class ZPX_STREAM;
class ZPX_SND;
class ZPX_GFX;

/// Format record of a waveform.
struct ZPX_WAVE_FORMAT
{
    int32_t Code;
    int32_t Rate;
    int32_t Bits;
    int32_t Channels;
};

enum : int32_t
{
    ZPX_WAVE_PCM = 1,
    ZPX_WAVE_SAMPLE = 4,
    ZPX_WAVE_STREAM_SAMPLE = 5,
    ZPX_WAVE_CONSOLE_SAMPLE = 6,
    ZPX_WAVE_CONSOLE_STREAM = 7,
};

/// Voice flag bits (word 0 of the parameter block).
enum : uint32_t
{
    ZPX_VOICE_LOOP = 1u << 0,
    ZPX_VOICE_3D = 1u << 1,
    ZPX_VOICE_STREAM = 1u << 8,   // opened as a stream (the tools read it)
    ZPX_VOICE_CHANGED = 7u << 16, // bits 16-18: values changed, the device applies them on Commit
    ZPX_VOICE_PLAYING = 1u << 31, // set while the voice plays
};

/// The 8-word parameter block of a voice.
struct ZPX_VOICE_PARAMS
{
    uint32_t Flags;
    float Scale;   // a scale the game keeps with the voice (1.0); not used by the mix
    float Volume;  // 0..1
    float Pitch;   // playback rate factor, 1.0 = the source's rate
    float Balance; // -1 left .. 1 right
    float Near;    // 3D: full volume up to this distance
    float Far;     // 3D: silent from this distance on
    float Rolloff; // kept with the distances (10.0); not used by the mix
};
static_assert(sizeof(ZPX_VOICE_PARAMS) == 32);

/// The listener block of the device: position, velocity, front and up directions.
struct ZPX_LISTENER
{
    ZPX_VECTOR Position;
    ZPX_VECTOR Velocity;
    ZPX_VECTOR Front;
    ZPX_VECTOR Up;
};

/// Output rate of the device's mix (frames per second, 16-bit stereo).
constexpr int ZPX_SOUND_OUTPUT_RATE = 44100;

/// Class identifiers of the output drivers (our own).
constexpr ZPX_ID ZPX_ID_SOUND_DRIVER = ZPX_ID_OF("SDRV");
constexpr ZPX_ID ZPX_ID_SOUND_DRIVER_SDL = ZPX_ID_OF("SDSL");
constexpr ZPX_ID ZPX_ID_SOUND_DRIVER_RECORD = ZPX_ID_OF("SDRC");

/// A waveform ('WAVE').
class ZPX_EXPORT ZPX_WAVE : public ZPXC_NAMABLE
{
public:
    ZPX_WAVE();
    ~ZPX_WAVE() override;
    ZPX_CLASS_RECORD;
    int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// Takes the format and a copy of size bytes of data; the read position goes to 0. 1 for a null format,
    /// null data with a size, or a format that does not describe whole frames of its data (5); 10 when the
    /// copy cannot be allocated.
    virtual int Set_Data(const ZPX_WAVE_FORMAT* format, const void* data, uint32_t size);
    /// Reads a RIFF/WAVE file (a data path or an absolute one). 0; 4 not found; 2 unreadable; 5 not a wave
    /// file, truncated or of a format this core does not know; 10 no memory. A failure leaves the waveform
    /// as it was.
    virtual int Load(const char* path);
    /// As Load, from the current position of a stream.
    virtual int Load_Stream(ZPX_STREAM* stream);
    virtual const ZPX_WAVE_FORMAT* Get_Format() const { return &m_Format; }
    /// Size of the sample data in bytes.
    virtual uint32_t Get_Size() const { return m_Size; }
    /// Copies up to size bytes from the read position, which advances; returns the bytes copied.
    virtual uint32_t Read(void* buffer, uint32_t size);
    /// Moves the read position by offset bytes (negative: back). 1 when it would leave the data.
    virtual int Seek(int32_t offset);
    /// The stored bytes (null when empty).
    const uint8_t* Get_Data() const { return m_Data; }

    // --- Decoded samples, for devices -----------------------------------------------------------------
    /// Channels and rate of the decoded form (0 channels: cannot be played).
    virtual int Get_Channels() const;
    /// Frames of the decoded form (0 for a stream, whose length is not known ahead).
    virtual uint32_t Get_Frame_Count();
    /// The whole waveform decoded to 16-bit frames (channels interleaved), made on first use; null when
    /// the format cannot be played or memory runs out.
    virtual const int16_t* Get_Pcm16();
    /// True for streamed waveforms ('WAVS'), which are read with Read_Pcm16.
    virtual bool Is_Stream() const { return false; }
    /// Streams: decodes up to frames frames from the current decode position; returns the frames decoded
    /// (0 at the end). Waveforms in memory copy from Get_Pcm16.
    virtual int Read_Pcm16(int16_t* out, int frames);
    /// Streams: back to the first frame. 0, or a code when the stream cannot seek.
    virtual int Restart_Pcm16();

protected:
    void Clear_Data();

    ZPX_WAVE_FORMAT m_Format = {ZPX_WAVE_PCM, 22050, 16, 1};
    uint8_t* m_Data = nullptr;
    uint32_t m_Size = 0;
    uint32_t m_Position = 0;
    int16_t* m_Pcm = nullptr;
    uint32_t m_Pcm_Frames = 0;
    uint32_t m_Pcm_Read = 0; // Read_Pcm16 position in frames
};

/// A waveform read from a stream ('WAVS').
class ZPX_EXPORT ZPX_WAVE_STREAM : public ZPX_WAVE
{
public:
    ~ZPX_WAVE_STREAM() override;
    ZPX_CLASS_RECORD;
    /// Streams are not stored in scene files.
    int Save_Chunks(ZPX_STORE_BUILDER* builder) override;

    /// Reads the RIFF/WAVE header at the stream's current position and holds the stream. Codes as
    /// ZPX_WAVE::Load (5 also when the data chunk passes the stream's end).
    virtual int Open(ZPX_STREAM* stream);
    int Set_Data(const ZPX_WAVE_FORMAT* format, const void* data, uint32_t size) override;
    int Load(const char* path) override;
    uint32_t Read(void* buffer, uint32_t size) override;
    int Seek(int32_t offset) override;
    uint32_t Get_Frame_Count() override { return 0; }
    const int16_t* Get_Pcm16() override { return nullptr; }
    bool Is_Stream() const override { return true; }
    int Read_Pcm16(int16_t* out, int frames) override;
    int Restart_Pcm16() override;

protected:
    void Close_Stream();

    ZPX_STREAM* m_Stream = nullptr;
    uint32_t m_Data_Start = 0;
    uint32_t m_Pcm_Byte = 0;    // bytes of data consumed by Read_Pcm16
    int32_t m_Adpcm[2][2] = {}; // ADPCM predictor and step per channel
};

/// A voice ('VOIC').
class ZPX_EXPORT ZPX_VOICE : public ZPXC_NAMABLE
{
public:
    ZPX_VOICE();
    ~ZPX_VOICE() override;
    ZPX_CLASS_RECORD;
    int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Copies the parameters and shares the source.
    int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// The parameter block (writable). Bit 31 shows whether the device still plays the voice.
    virtual ZPX_VOICE_PARAMS* Get_Params();
    virtual ZPX_WAVE* Get_Source() const { return m_Source; }
    /// Holds the new source and lets go of the old one (null: none). A voice playing on a device is stopped
    /// first.
    virtual int Set_Source(ZPX_WAVE* source);
    virtual ZPX_SND* Get_Device() const { return m_Device; }
    /// Attaches the voice to a device (held), detaching it from the previous one (null: only detaches).
    /// 0, 192 when attached with output deferred (no audio output), or the device's code.
    virtual int Set_Device(ZPX_SND* device);
    /// Starts (or resumes) the voice, taking pending parameter changes; bit 31 set. 11 without device, 4
    /// without anything to play.
    virtual int Play();
    /// Stops and rewinds; bit 31 cleared. 0 also when not playing.
    virtual int Stop();
    /// Stops where it is; Play goes on from there. Bit 31 cleared.
    virtual int Pause();
    /// The device takes the parameter block (volume, pitch, balance, distances, loop) and clears bits 16-18.
    /// device null: the voice's own device. 11 without device.
    virtual int Commit(ZPX_SND* device);
    /// World position of a 3D voice (set by its sound node).
    virtual int Set_Position(const ZPX_VECTOR* position);
    const ZPX_VECTOR& Get_Position() const { return m_Position; }

    /// The ring a stream voice is fed through, for writing: bytes from offset (both in bytes of 16-bit
    /// frames, offset taken modulo the ring) in at most two areas. 11 without device, 1 for a size larger
    /// than the ring.
    virtual int Lock_Buffer(uint32_t offset, uint32_t size, void** area1, uint32_t* size1, void** area2,
                            uint32_t* size2);
    /// Makes size bytes written after the last unlocked byte playable.
    virtual int Unlock_Buffer(uint32_t size);
    /// Bytes of the ring (one second of the source's frames), 0 without device.
    virtual uint32_t Get_Buffer_Size();

    // --- For devices ------------------------------------------------------------------------------------
    ZPX_VOICE_PARAMS* Raw_Params() { return &m_Params; }
    void* Get_Device_Data() const { return m_Device_Data; }
    void Set_Device_Data(void* data) { m_Device_Data = data; }

protected:
    ZPX_VOICE_PARAMS m_Params = {0, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 100.0f, 10.0f};
    ZPX_WAVE* m_Source = nullptr;
    ZPX_SND* m_Device = nullptr;
    void* m_Device_Data = nullptr;
    ZPX_VECTOR m_Position;
};

/// A sound node ('SONO'): a node that places its voice in the world.
class ZPX_EXPORT ZPX_SOUND_NODE : public ZPX_NODE
{
public:
    ~ZPX_SOUND_NODE() override;
    ZPX_CLASS_RECORD;
    int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    virtual ZPX_VOICE* Get_Voice() const { return m_Voice; }
    /// Holds the voice (null: none).
    virtual int Set_Voice(ZPX_VOICE* voice);
    /// Gives the voice the node's world position and commits it on the device; then passes the update down.
    int Update_Sound(ZPX_REFERENCE* device) override;

protected:
    ZPX_VOICE* m_Voice = nullptr;
};

/// Output driver interface (plug-in zpx_sound_ds8). The device gives it a mix function.
using ZPX_SOUND_MIX_FUNCTION = void (*)(void* user, int16_t* out, int frames);

class ZPX_SOUND_DRIVER : public ZPXC_REFERENCE
{
public:
    /// Starts output of 16-bit stereo at rate; mix is called for every block (from the audio thread for
    /// "sdl"). 0, or 11 when no audio device can be opened.
    virtual int Start(int rate, ZPX_SOUND_MIX_FUNCTION mix, void* user) = 0;
    virtual void Stop() = 0;
    virtual const char* Get_Name() const = 0;
    /// "record": mixes frames into the capture buffer now. Others: 3.
    virtual int Render(int frames) = 0;
    /// "record": the frames captured so far (interleaved stereo), at least the last minute of them (older
    /// frames go once two minutes are held); null for others.
    virtual const int16_t* Get_Capture(int* frames) = 0;
    /// "record": empties the capture buffer.
    virtual void Clear_Capture() = 0;
    /// True when the mix function runs on another thread (the device then locks).
    virtual bool Is_Threaded() const = 0;
};

/// The sound device ('SND_', plug-in zpx_sound).
class ZPX_SND : public ZPXC_NAMABLE
{
public:
    /// Opens the output (see the top of this file). gfx is the render device (kept for the desktop window
    /// the output belongs to; may be null). 0; 11 when no driver class is registered.
    virtual int Open(ZPX_GFX* gfx) = 0;
    /// Stops the output; voices stay attached but silent.
    virtual int Close() = 0;
    /// The distance factor (units per metre) of 3D sound; kept.
    virtual int Set_Factor(float factor) = 0;
    virtual float Get_Factor() const = 0;
    /// Brackets a frame's changes: streams are refilled at both ends; the record driver mixes the frames
    /// due at End_Batch.
    virtual int Begin_Batch() = 0;
    virtual int End_Batch() = 0;
    /// The listener block (writable; read by the mix at every block).
    virtual ZPX_LISTENER* Get_Listener() = 0;
    /// The driver in use ("sdl", "record") or "" before Open.
    virtual const char* Get_Driver_Name() const = 0;
    /// Mixes frames now into the record driver's capture buffer (3 for other drivers).
    virtual int Render(int frames) = 0;
    /// The record driver's capture (interleaved stereo); null for other drivers.
    virtual const int16_t* Get_Capture(int* frames) = 0;
    virtual void Clear_Capture() = 0;

    // --- Called by voices -----------------------------------------------------------------------------
    virtual int Attach_Voice(ZPX_VOICE* voice) = 0;
    virtual void Detach_Voice(ZPX_VOICE* voice) = 0;
    virtual int Play_Voice(ZPX_VOICE* voice) = 0;
    virtual int Stop_Voice(ZPX_VOICE* voice, bool rewind) = 0;
    virtual int Commit_Voice(ZPX_VOICE* voice) = 0;
    /// False once the mix has ended the voice (or it was never started).
    virtual bool Voice_Playing(ZPX_VOICE* voice) = 0;
    /// The source changed: the device drops what it took from the old one.
    virtual void Voice_Source_Changed(ZPX_VOICE* voice) = 0;
    virtual int Lock_Voice_Buffer(ZPX_VOICE* voice, uint32_t offset, uint32_t size, void** area1, uint32_t* size1,
                                  void** area2, uint32_t* size2) = 0;
    virtual int Unlock_Voice_Buffer(ZPX_VOICE* voice, uint32_t size) = 0;
    virtual uint32_t Voice_Buffer_Size(ZPX_VOICE* voice) = 0;
};

// The sound device ('SND_'): a software mixer of the voices attached to it, a listener, and an output
// driver of the plug-in zpx_sound_ds8. See zpx/sound.h for the mix.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/kernel.h"
#include "zpx/sound.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace zpx_sound
{
struct Channel;

class Sound_Device final : public ZPX_SND
{
public:
    ZPX_CLASS_RECORD;
    static void Set_Kernel(ZPX_KERNEL* kernel);

    ~Sound_Device() override;

    int Open(ZPX_GFX* gfx) override;
    int Close() override;
    int Set_Factor(float factor) override;
    float Get_Factor() const override { return m_Factor; }
    int Begin_Batch() override;
    int End_Batch() override;
    ZPX_LISTENER* Get_Listener() override { return &m_Listener; }
    const char* Get_Driver_Name() const override;
    int Render(int frames) override;
    const int16_t* Get_Capture(int* frames) override;
    void Clear_Capture() override;

    int Attach_Voice(ZPX_VOICE* voice) override;
    void Detach_Voice(ZPX_VOICE* voice) override;
    int Play_Voice(ZPX_VOICE* voice) override;
    int Stop_Voice(ZPX_VOICE* voice, bool rewind) override;
    int Commit_Voice(ZPX_VOICE* voice) override;
    bool Voice_Playing(ZPX_VOICE* voice) override;
    void Voice_Source_Changed(ZPX_VOICE* voice) override;
    int Lock_Voice_Buffer(ZPX_VOICE* voice, uint32_t offset, uint32_t size, void** area1, uint32_t* size1, void** area2,
                          uint32_t* size2) override;
    int Unlock_Voice_Buffer(ZPX_VOICE* voice, uint32_t size) override;
    uint32_t Voice_Buffer_Size(ZPX_VOICE* voice) override;

    /// Mixes frames of output (called by the driver).
    void Mix(int16_t* out, int frames);

private:
    static void Mix_Callback(void* user, int16_t* out, int frames);
    Channel* Find(ZPX_VOICE* voice) const;
    /// Takes what the voice's source offers: decoded frames, or a ring for streams and caller-fed voices.
    void Prepare_Source(Channel& channel);
    void Apply_Params(Channel& channel);
    /// Refills the rings of streamed voices from their sources (main thread).
    void Refill_Streams();
    void Refill(Channel& channel);
    void Mix_Channel(Channel& channel, float* sums, int frames);

    std::mutex m_Mutex;
    std::vector<Channel*> m_Channels;
    ZPX_LISTENER m_Listener = {};
    float m_Factor = 1.0f;
    ZPX_SOUND_DRIVER* m_Driver = nullptr;
    std::vector<float> m_Sums;
    uint32_t m_Open_Time = 0;
    uint64_t m_Rendered = 0; // record driver: frames mixed since Open
};
} // namespace zpx_sound

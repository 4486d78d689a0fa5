// Musics and dialogue streams.
#include "Media/GEMusic.h"

#include "Foundation/GEBigFileManager.h"
#include "Foundation/GECoreLoader.h"
#include "Foundation/GELog.h"
#include "Media/GERegistries.h"
#include "Media/GESound.h"
#include "zpx/sound.h"
#include "zpx/storage.h"

namespace
{
ZPX_SND* Device()
{
    return GESoundManager != nullptr ? GESoundManager->GetDevice() : nullptr;
}
constexpr uint32_t kBit6 = 1u << 6;
} // namespace

GEMusic::GEMusic() : registered(1)
{
    GEMusicRegistry.list.AddStart(static_cast<GENamedObject*>(this));
}

GEMusic::GEMusic(bool isRegistered) : registered(isRegistered ? 1 : 0)
{
    if (registered != 0)
        GEMusicRegistry.list.AddStart(static_cast<GENamedObject*>(this));
}

GEMusic::~GEMusic()
{
    ReleaseVoice();
    if (registered != 0)
        GEMusicRegistry.list.Remove(static_cast<GENamedObject*>(this));
    // The sound manager's current music is cleared when it is this one: the music triggers would otherwise
    // stop and play a deleted music through the dangling pointer (a use after free and a crash).
    if (GESoundManager != nullptr && GESoundManager->currentMusic == this)
        GESoundManager->currentMusic = nullptr;
}

void GEMusic::ReleaseVoice()
{
    if (m_pVoice == nullptr)
        return;
    (void)m_pVoice->Set_Device(nullptr);
    m_pVoice->Release();
    m_pVoice = nullptr;
}

float GEMusic::EffectiveVolume() const
{
    const float master = GESoundManager != nullptr ? GESoundManager->masterVolume : 1.0f;
    float kind = 1.0f;
    if (GESoundManager != nullptr)
        kind = type == 1 ? GESoundManager->musicVolume : GESoundManager->dialogVolume;
    return kind * master * volume;
}

int GEMusic::Load(const char* file, bool loopFlag, float musicVolume, bool streamFlag)
{
    loop = loopFlag ? 1 : 0;
    stream = streamFlag ? 1 : 0;
    volume = musicVolume;
    ReleaseVoice();
    if (file == nullptr)
        return 0;
    // A music whose voice cannot be made stays without voice and reports 61: answering 0 would report a music
    // that can never play as loaded (a failure reported as success), and its creator would bind it anyway.
    m_pVoice = GECreateEngineObject<ZPX_VOICE>(zpx_id::VOIC);
    if (m_pVoice == nullptr)
    {
        GELog("GEMusic::Load: can't create a voice for %s", file);
        return 61;
    }
    m_pVoice->Add_Ref();
    ZPX_VOICE_PARAMS* p = m_pVoice->Get_Params();
    p->Flags &= ~(ZPX_VOICE_3D | ZPX_VOICE_CHANGED | ZPX_VOICE_PLAYING);
    p->Flags |= ZPX_VOICE_CHANGED;
    p->Flags = stream != 0 ? p->Flags | ZPX_VOICE_STREAM : p->Flags & ~ZPX_VOICE_STREAM;
    p->Flags = loop != 0 ? p->Flags | ZPX_VOICE_LOOP : p->Flags & ~ZPX_VOICE_LOOP;
    p->Flags &= ~kBit6;
    if (type != 0 && type != 1)
    {
        // The voice made above stays with the music (released by Load again or by the destructor).
        GELog("GEMusic::Update() Invalid Music Type");
        return 177;
    }
    p->Volume = EffectiveVolume();
    // The scale, balance and pitch are set on the music before it has a voice (the text object's scale, the
    // level music trigger's [BALANCE] and [PITCH]): a new voice left with the device's values would drop them
    // and play every music centred at its source's rate whatever its trigger says.
    p->Scale = voiceScale;
    p->Balance = balance;
    p->Pitch = pitch;

    ZPX_STREAM* source = gBigFileManager.OpenStream(file);
    if (source == nullptr)
    {
        GELog("GEMusic::Load: file %s not found", file);
        ReleaseVoice();
        return 4;
    }
    source->Add_Ref();
    auto* wave = GECreateEngineObject<ZPX_WAVE_STREAM>(zpx_id::WAVS);
    int opened = wave != nullptr ? (wave->Add_Ref(), wave->Open(source)) : 1;
    source->Release();
    if (opened != 0)
    {
        GELog("GEMusic::Load: can't load file %s", file);
        if (wave != nullptr)
            wave->Release();
        ReleaseVoice();
        return 4;
    }
    m_pVoice->Set_Source(wave);
    wave->Release();
    m_pVoice->Set_Name(file);
    SetName(file);
    const int result = m_pVoice->Set_Device(Device());
    if (result != 0 && result != ZPX_VOICE_DEFERRED)
    {
        GELog("GEMusic::Load: can't attach the voice of %s", file);
        ReleaseVoice();
        return 61;
    }
    return 0;
}

void GEMusic::SetVoiceScale(float scale)
{
    voiceScale = scale;
    if (m_pVoice != nullptr)
        m_pVoice->Get_Params()->Scale = scale;
}

int GEMusic::Update()
{
    if (m_pVoice == nullptr)
        return 94;
    if (type != 0 && type != 1)
    {
        GELog("GEMusic::Update() Invalid Music Type");
        return 177;
    }
    ZPX_VOICE_PARAMS* p = m_pVoice->Get_Params();
    p->Volume = EffectiveVolume();
    // Balance and pitch as Load gave them (the values stay, so this rewrites what is there).
    p->Balance = balance;
    p->Pitch = pitch;
    p->Flags = loop != 0 ? p->Flags | ZPX_VOICE_LOOP : p->Flags & ~ZPX_VOICE_LOOP;
    p->Flags |= ZPX_VOICE_CHANGED;
    return 0;
}

int GEMusic::Play()
{
    (void)Update();
    if (paused != 0)
    {
        resumeOnContinue = 1;
        return 0;
    }
    if (m_pVoice == nullptr)
        return 94;
    stopped = 0;
    (void)m_pVoice->Play();
    return 0;
}

int GEMusic::Stop(bool fade)
{
    if (!IsPlaying())
        return 0;
    if (fade)
    {
        if (stopped == 0)
        {
            fadingOut = 1;
            timer.Start();
            stopped = 1;
        }
        return 0;
    }
    stopped = 1;
    (void)m_pVoice->Stop();
    (void)m_pVoice->Commit(Device());
    return 0;
}

bool GEMusic::IsPlaying()
{
    return m_pVoice != nullptr && (m_pVoice->Get_Params()->Flags & ZPX_VOICE_PLAYING) != 0;
}

int GEMusic::Handle()
{
    if (!IsPlaying())
        return 0;
    if (fadingOut != 0)
    {
        timer.Stop();
        ZPX_VOICE_PARAMS* p = m_pVoice->Get_Params();
        p->Volume -= 0.8f * timer.GetElapsed(false);
        p->Flags |= ZPX_VOICE_CHANGED;
        timer.Start();
        if (p->Volume <= 0.0f)
        {
            (void)m_pVoice->Stop();
            fadingOut = 0;
        }
    }
    if (m_pVoice->Get_Device() != nullptr)
        (void)m_pVoice->Commit(m_pVoice->Get_Device());
    return 0;
}

// GEMusic: a music or dialogue stream played by a voice fed piece by piece from its file, with a fade-out.
// Registered musics are the members of GEMusicRegistry.
#pragma once

#include "Foundation/GENamedObject.h"
#include "Foundation/GETimer.h"
#include "Media/GEDialogVoice.h"

#include <cstdint>

class ZPX_VOICE;

class GEMusic : public GENamedObject, public GEDialogVoice
{
public:
    /// Registered, type music.
    GEMusic();
    /// Registered or not; the creator sets the type.
    explicit GEMusic(bool registered);
    ~GEMusic() override;

    /// Opens the file as a wave stream on a new voice. Without a file: 0 and no voice. 4 when the file
    /// cannot be found or opened as a wave stream; 61 when no voice can be made or it cannot be attached to
    /// the device; 177 for a type other than 0 and 1.
    int Load(const char* file, bool loop, float volume, bool stream) override;
    void SetVoiceScale(float scale);
    /// Writes volume, loop, balance and pitch into the voice's parameters (not committed). 94 without voice,
    /// 177 bad type.
    int Update();
    /// 94 without voice; while sounds are paused only remembers to start at the resume.
    int Play() override;
    /// Fade true: fades out over the next frames (1.0 lasts 1.25 s); false: stops at once. 0.
    int Stop(bool fade) override;
    bool IsPlaying() override;
    /// The fade-out step, once a frame; 0.
    int Handle();

    ZPX_VOICE* GetVoice() const { return m_pVoice; }
    float EffectiveVolume() const;

    uint8_t registered;
    uint8_t loop = 0;
    uint8_t stream = 1;
    float volume = 0.5f;
    float voiceScale = 1.0f;
    float balance = 0.0f; // -1 left .. 1 right, given to the voice by Load and Update
    float pitch = 1.0f;   // playback rate factor, likewise
    GETimer timer;
    uint8_t fadingOut = 0;
    uint8_t paused = 0;
    uint8_t resumeOnContinue = 0;
    uint8_t stopped = 0;
    int type = 1;

private:
    void ReleaseVoice();

    ZPX_VOICE* m_pVoice = nullptr;
};

// Sound effects and the sound manager.
//
// GEGlobalSound (one object, GESoundManager) owns the engine's sound device ('SND_'), the four volumes and
// the listener. GESound is a positional sound effect: a voice ('VOIC') on a sound node ('SONO') hung under a
// scene node, playing a waveform shared through the wave cache (files compared ignoring case). Musics and
// dialogue streams are GEMusic (GEMusic.h).
//
// Effective volumes: a sound's voice volume = sound-effect volume x master volume x the sound's volume; a
// music's = (music volume for type 1, dialogue volume for type 0) x master volume x the music's volume.
// A sound or music plays while bit 31 of its voice's flags is set; a one-shot clears it at its end.
#pragma once

#include "Foundation/GENamedObject.h"
#include "Foundation/GETimer.h"
#include "Media/GERegistries.h"

#include <cstdint>

class ZPX_SND;
class ZPX_GFX;
class ZPX_VOICE;
class ZPX_SOUND_NODE;
class ZPX_NODE;
class ZPX_SCENE;
class ZPX_REFERENCE;
class GEMusic;

class GEGlobalSound
{
public:
    GEGlobalSound() = default;
    ~GEGlobalSound();
    GEGlobalSound(const GEGlobalSound&) = delete;
    GEGlobalSound& operator=(const GEGlobalSound&) = delete;

    /// Creates the device (replacing any previous one) and opens it with the render device; 59, 60 or 61
    /// "InitSound Failed" (the device is then released); then the distance factor 10.0 and 0.
    int InitSound(ZPX_GFX* renderDevice);
    int SetSoundVolume(float volume);
    int SetMusicVolume(float volume);
    int SetDialogVolume(float volume);
    /// GESound::Update on every sound, GEMusic::Update on every registered music; the first failure.
    int UpdateAllVolumes();
    /// Writes the listener block from the listener node (else the scene's camera).
    void UpdateListener(ZPX_SCENE* scene);
    /// The per-frame work: listener, musics' fades, sounds following their source nodes.
    void Handle(ZPX_SCENE* scene);

    ZPX_SND* GetDevice() const { return m_pDevice; }
    /// The node the listener follows (the game sets the hero's); null: the scene's camera. Not held.
    void SetListenerNode(ZPX_NODE* node) { m_pListenerNode = node; }
    ZPX_NODE* GetListenerNode() const { return m_pListenerNode; }

    float masterVolume = 1.0f;
    float soundVolume = 1.0f;
    float musicVolume = 1.0f;
    float dialogVolume = 1.0f;
    /// The music the game's music triggers keep here; the engine only clears it.
    GEMusic* currentMusic = nullptr;

private:
    ZPX_SND* m_pDevice = nullptr;
    ZPX_NODE* m_pListenerNode = nullptr;
};

/// The sound manager, null until the application's start-up made it.
extern GEGlobalSound* GESoundManager;

/// A sound effect. Its name (the scene node's name given at load) is what GEFindSound searches; registered
/// sounds are the members of GESoundRegistry.
class GESound : public GENamedObject
{
public:
    explicit GESound(bool registered = true);
    ~GESound() override;
    GESound(const GESound&) = delete;
    GESound& operator=(const GESound&) = delete;

    /// Loads the wave file (shared through the wave cache) and makes the voice and the sound node, hung under
    /// node when given (the sound then takes the node's name). 4 when the file cannot be opened or read, 61
    /// "InitSound Failed" when the voice cannot be attached to the device.
    int Load(const char* waveFile, ZPX_NODE* node);
    /// Applies changed settings to the voice and commits them; 0.
    int Update();
    void Play();
    void Stop();
    bool IsPlaying();
    /// Not 3D: true; else true when the listener is nearer than the end-fade distance.
    bool InRange();

    ZPX_VOICE* GetVoice() const { return m_pVoice; }
    ZPX_SOUND_NODE* GetSoundNode() const { return m_pSoundNode; }
    /// A node whose transform the sound node copies every frame (held; null: none).
    void SetSourceNode(ZPX_NODE* node);
    ZPX_NODE* GetSourceNode() const { return m_pSourceNode; }
    /// The voice's volume from the volumes.
    float EffectiveVolume() const;

    uint8_t registered;
    int startFrame = 0;
    int percentWeight = 0;
    int startDelayMs = 0;
    int periodMs = 0;
    uint8_t randomPeriod = 0;
    uint8_t externalStart = 1;
    float volume = 0.5f;
    float startFade = 1000.0f;
    float endFade = 2000.0f;
    float pitch = 1.0f;
    float balance = 0.0f;
    uint8_t is3D = 0;
    uint8_t loop = 0;
    int pendingDelayMs = 0;
    GETimer timer;
    uint8_t startedMark = 0;
    uint8_t paused = 0;
    uint8_t resumeOnContinue = 0;

private:
    /// The loop flag as load and update compute it.
    void ComputeLoop();

    ZPX_VOICE* m_pVoice = nullptr;
    ZPX_SOUND_NODE* m_pSoundNode = nullptr;
    void* m_pCacheEntry = nullptr;
    ZPX_NODE* m_pSourceNode = nullptr;
};

/// The registered sound of that name (ignoring case), null when none.
GESound* GEFindSoundByName(const char* name);

/// Pauses every playing sound and music (they resume with GEResumeAllSounds).
void GEPauseAllSounds();
void GEResumeAllSounds();
/// Stops every sound and music.
void GEStopAllSounds();
/// The application's release: every sound and registered music deleted, the wave cache emptied, the
/// listener node and the current music cleared.
void GEReleaseAllSounds();
/// Number of wave cache entries (tests).
int GEWaveCacheCount();
/// The bytes of sample data the wave cache holds (what the sound effects loaded so far take; 0 again once
/// the application's release emptied the cache).
uint64_t GEWaveCacheBytes();

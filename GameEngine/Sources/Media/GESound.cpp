// Sound effects, the wave cache and the sound manager.
#include "Media/GESound.h"

#include "Foundation/GEBigFileManager.h"
#include "Foundation/GECoreLoader.h"
#include "Foundation/GELog.h"
#include "Media/GEMusic.h"
#include "zpx/scene.h"
#include "zpx/sound.h"
#include "zpx/storage.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

// Plays sound effects through voices on one sound device, shares loaded waves between them, and
// applies volumes, pausing and stopping to sounds and musics alike. GESound::Load takes a wave
// from the cache or reads it, then builds a sound node and a voice; Update later carries changed
// fields to the voice. Each frame GEGlobalSound::Handle places the listener before it handles the
// musics and the sounds. Sounds reach the device and the volumes through GESoundManager, so
// InitSound has to succeed on that object before a sound is loaded.
GEGlobalSound* GESoundManager = nullptr;

namespace
{
// The lists hold GENamedObject addresses as untyped pointers, so the cast must go through that
// base first; a direct cast to GESound could give a wrong address. A null member stays null, which
// ends the walking loops.
GESound* SoundOf(void* member)
{
    return static_cast<GESound*>(static_cast<GENamedObject*>(member));
}
GEMusic* MusicOf(void* member)
{
    return static_cast<GEMusic*>(static_cast<GENamedObject*>(member));
}

constexpr uint32_t kCoNotInitialized = 0x800401F0u;
constexpr uint32_t kSurfaceLost = 0x876001C2u;
constexpr uint32_t kFlagBits6And7 = 0xC0u;

// One loaded file: the name is a strdup copy that the entry owns, and the wave is held by one
// reference. GEReleaseAllSounds gives both back.
struct WaveCacheEntry
{
    char* name = nullptr;
    ZPX_WAVE* wave = nullptr;
};

// Sounds keep a pointer to their entry in m_pCacheEntry. The vector stores pointers, so entries
// stay where they are when it grows.
std::vector<WaveCacheEntry*>& WaveCache()
{
    static std::vector<WaveCacheEntry*> cache;
    return cache;
}

ZPX_SND* Device()
{
    return GESoundManager != nullptr ? GESoundManager->GetDevice() : nullptr;
}

// Reads the wave of a file through a storage on its stream: the storage announces the class of the object the
// file holds and reads it. A RIFF/WAVE file is read as a wave directly instead: the storage reads only the
// engine's own chunk files, so going through it alone would refuse every plain .wav file the data and the
// tools write (error 4 and a silent game) where the sound plays.
ZPX_WAVE* Read_Wave(const char* file)
{
    int why = 0;
    ZPX_STREAM* stream = gBigFileManager.Open(file, &why);
    if (stream == nullptr)
    {
        GELog("GEBigFileManager::Open failed for file %s (%s)", file,
              gBigFileManager.DescribeOpenFailure(file, why).c_str());
        return nullptr;
    }
    ZPX_WAVE* wave = nullptr;
    char header[12] = {};
    // A RIFF file has "RIFF" in bytes 0 to 3 and "WAVE" in bytes 8 to 11; the size between them is
    // not looked at. A file shorter than 12 bytes is not taken for one.
    const bool riff = stream->Read(header, 12) == 12 && std::memcmp(header, "RIFF", 4) == 0 &&
                      std::memcmp(header + 8, "WAVE", 4) == 0;
    // The probe has consumed the first 12 bytes, and both readers need the stream from its start.
    // If it cannot be rewound, the answer is null.
    if (stream->Seek(0, ZPX_SEEK_SET) == 0)
    {
        if (riff)
        {
            wave = GECreateEngineObject<ZPX_WAVE>(zpx_id::WAVE);
            if (wave != nullptr)
            {
                // The reference is taken before loading, so that the Release on failure balances
                // it. On success it passes to the caller.
                wave->Add_Ref();
                if (wave->Load_Stream(stream) != 0)
                {
                    wave->Release();
                    wave = nullptr;
                }
            }
        }
        else if (auto* storage = GECreateEngineObject<ZPX_STORAGE>(zpx_id::STOR))
        {
            storage->Add_Ref();
            if (storage->Open(stream) == 0)
            {
                // The file decides the class: the object is created from the id found in it, and
                // kept only if it is a wave and reads without error.
                const ZPX_ID id = storage->Object_Class_Id();
                ZPX_REFERENCE* object = GEKernel->Create_Object(id);
                if (object != nullptr && object->Is_Kind_Of(zpx_id::WAVE))
                {
                    object->Add_Ref();
                    if (storage->Read_Object(object) == 0)
                        wave = static_cast<ZPX_WAVE*>(object);
                    else
                        object->Release();
                }
                else if (object != nullptr)
                {
                    object->Release();
                }
            }
            storage->Release();
        }
    }
    // Every path that opened the stream comes through here, whether or not a wave was read.
    gBigFileManager.Close(stream);
    return wave;
}

// Releases and sets the pointer to null, so a second call on the same member does nothing.
template <class T> void ReleaseHeld(T*& object)
{
    if (object != nullptr)
        object->Release();
    object = nullptr;
}
} // namespace

// --- GEGlobalSound ----------------------------------------------------------------------------------------

GEGlobalSound::~GEGlobalSound()
{
    ReleaseHeld(m_pDevice);
}

int GEGlobalSound::InitSound(ZPX_GFX* renderDevice)
{
    // A repeated call starts afresh: the earlier device is released before a new one is created.
    ReleaseHeld(m_pDevice);
    m_pDevice = GECreateEngineObject<ZPX_SND>(zpx_id::SND_);
    if (m_pDevice == nullptr)
    {
        GELog("GEGlobalSound::InitSound failed: no sound device");
        return 61;
    }
    m_pDevice->Add_Ref();
    const int result = m_pDevice->Open(renderDevice);
    if (result != 0)
    {
        // With the pointer back at null, GetDevice answers null, and UpdateListener and Handle
        // return at once.
        ReleaseHeld(m_pDevice);
        GELog("ZPX_SND::Open failed");
        // The result is a signed int and these codes have their top bit set, so it is converted to
        // unsigned to compare equal.
        if (static_cast<uint32_t>(result) == kCoNotInitialized)
            return 59;
        if (static_cast<uint32_t>(result) == kSurfaceLost)
            return 60;
        return 61;
    }
    m_pDevice->Set_Factor(10.0f);
    return 0;
}

int GEGlobalSound::SetSoundVolume(float value)
{
    // Stored before the pass, because each sound reads it back through GESoundManager in
    // EffectiveVolume.
    soundVolume = value;
    return UpdateAllVolumes();
}

int GEGlobalSound::SetMusicVolume(float value)
{
    musicVolume = value;
    return UpdateAllVolumes();
}

int GEGlobalSound::SetDialogVolume(float value)
{
    dialogVolume = value;
    return UpdateAllVolumes();
}

int GEGlobalSound::UpdateAllVolumes()
{
    // Every sound a sound pack plays is a registered sound (the packs' readers, the level and the game create
    // them so), so the sound list holds the packs' sounds too and one pass reaches them all.
    GEMultiList view(GESoundRegistry.list);
    while (auto* sound = SoundOf(view.GetNext()))
        (void)sound->Update(); // always 0
    // Every music is updated, and the first failure is the result: a music left without voice (its file was
    // missing) answers 94, and one such music must not keep the ones after it at their old volume.
    int result = 0;
    GEMultiList musics(GEMusicRegistry.list);
    while (auto* music = MusicOf(musics.GetNext()))
        if (const int updated = music->Update(); updated != 0 && result == 0)
            result = updated;
    return result;
}

void GEGlobalSound::UpdateListener(ZPX_SCENE* scene)
{
    if (m_pDevice == nullptr)
        return;
    // A listener node set explicitly has priority over the scene's camera. With neither, the
    // listener stays where it was.
    ZPX_NODE* node = m_pListenerNode;
    if (node == nullptr && scene != nullptr)
        node = scene->Get_Camera();
    if (node == nullptr)
        return;
    const ZPX_MATRIX* m = node->Get_World_Matrix();
    ZPX_LISTENER* listener = m_pDevice->Get_Listener();
    // The matrix keeps its translation in elements 12 to 15, its up axis in 4 to 7 and its third
    // axis in 8 to 10, which is negated to give the front. An identity matrix puts the listener at
    // the origin, facing (0, 0, -1), with (0, 1, 0) up.
    listener->Position = ZPX_VECTOR(m->m[12], m->m[13], m->m[14], m->m[15]);
    listener->Velocity = ZPX_VECTOR(0, 0, 0, 0);
    listener->Front = ZPX_VECTOR(-m->m[8], -m->m[9], -m->m[10], 1.0f);
    listener->Up = ZPX_VECTOR(m->m[4], m->m[5], m->m[6], m->m[7]);
}

void GEGlobalSound::Handle(ZPX_SCENE* scene)
{
    if (m_pDevice == nullptr)
        return;
    // The listener moves first, so that the musics and sounds below are handled against this
    // frame's position.
    UpdateListener(scene);
    {
        GEMultiList musics(GEMusicRegistry.list);
        while (auto* music = MusicOf(musics.GetNext()))
            music->Handle();
    }
    GEMultiList view(GESoundRegistry.list);
    while (auto* sound = SoundOf(view.GetNext()))
    {
        ZPX_SOUND_NODE* node = sound->GetSoundNode();
        if (node == nullptr)
            continue;
        if (sound->GetSourceNode() != nullptr)
        {
            // The sound node takes over the transform of the node it follows and is updated before
            // Update_Sound, so the voice is placed where the source is now.
            node->Set_Local_Matrix(sound->GetSourceNode()->Get_Transform());
            node->Update();
        }
        // Silent sounds still follow their source above; only the playing ones are sent to the
        // device.
        if (sound->IsPlaying())
            node->Update_Sound(m_pDevice);
    }
}

// --- GESound ----------------------------------------------------------------------------------------------

GESound::GESound(bool isRegistered) : registered(isRegistered ? 1 : 0)
{
    // Joins at the front, so of two sounds with the same name the newer one is met first by a
    // lookup.
    if (registered != 0)
        GESoundRegistry.list.AddStart(static_cast<GENamedObject*>(this));
}

GESound::~GESound()
{
    SetName(nullptr);
    // The voice leaves the device before its reference is dropped, as it also does when Load
    // replaces it.
    if (m_pVoice != nullptr)
        (void)m_pVoice->Set_Device(nullptr);
    if (registered != 0)
        GESoundRegistry.list.Remove(static_cast<GENamedObject*>(this));
    ReleaseHeld(m_pSourceNode);
    ReleaseHeld(m_pSoundNode);
    ReleaseHeld(m_pVoice);
}

void GESound::SetSourceNode(ZPX_NODE* node)
{
    // Taking the new reference first keeps the node alive when the same one is set again.
    if (node != nullptr)
        node->Add_Ref();
    ReleaseHeld(m_pSourceNode);
    m_pSourceNode = node;
}

// The product of three factors: effects 0.5, master 0.8 and the sound's own 0.5 give 0.2. Without
// a manager the first two count as 1.
float GESound::EffectiveVolume() const
{
    const float effects = GESoundManager != nullptr ? GESoundManager->soundVolume : 1.0f;
    const float master = GESoundManager != nullptr ? GESoundManager->masterVolume : 1.0f;
    return effects * master * volume;
}

// The field loop is both input and result: a period of 0 with a weight of 100 sets it to 1, a
// value of 1 is kept, and anything else becomes 0.
void GESound::ComputeLoop()
{
    loop = (periodMs == 0 && percentWeight == 100) || loop == 1 ? 1 : 0;
}

int GESound::Load(const char* waveFile, ZPX_NODE* node)
{
    // 1. The wave, shared through the cache.
    WaveCacheEntry* entry = nullptr;
    // Names are compared without regard to letter case, so "Door.wav" and "door.wav" share one
    // wave.
    if (waveFile != nullptr)
        for (WaveCacheEntry* candidate : WaveCache())
            if (candidate->name != nullptr && strcasecmp(candidate->name, waveFile) == 0)
            {
                entry = candidate;
                break;
            }
    if (entry == nullptr)
    {
        entry = new (std::nothrow) WaveCacheEntry();
        if (entry == nullptr)
            return 4;
        WaveCache().push_back(entry);
        entry->wave = waveFile != nullptr ? Read_Wave(waveFile) : nullptr;
        if (entry->wave == nullptr)
        {
            GELog("GESound::Load: can't load file %s", waveFile != nullptr ? waveFile : "(null)");
            return 4;
        }
        // A null waveFile has already returned above with code 4, so it can be copied here and
        // printed in the later messages.
        entry->name = strdup(waveFile);
    }
    m_pCacheEntry = entry;

    // 2. The name of the node.
    if (node != nullptr)
    {
        // The sound takes the name of its node, not that of its file.
        SetName(node->Get_Name());
    }

    // 3. A new sound node, under the node.
    auto* soundNode = GECreateEngineObject<ZPX_SOUND_NODE>(zpx_id::SONO);
    auto* voice = GECreateEngineObject<ZPX_VOICE>(zpx_id::VOIC);
    // Both objects are needed. If either is missing the other is released, and the node and voice
    // of an earlier Load stay in place.
    if (soundNode == nullptr || voice == nullptr)
    {
        if (soundNode != nullptr)
            soundNode->Release();
        if (voice != nullptr)
            voice->Release();
        GELog("GESound::Load: no voice for %s", waveFile);
        return 61;
    }
    soundNode->Add_Ref();
    ReleaseHeld(m_pSoundNode);
    m_pSoundNode = soundNode;
    if (node != nullptr)
        m_pSoundNode->Set_Parent(node);

    // 4. A new voice on it, playing the cached wave.
    voice->Add_Ref();
    // An earlier voice is taken off the device before it is released, so loading again does not
    // leave it attached.
    if (m_pVoice != nullptr)
        (void)m_pVoice->Set_Device(nullptr);
    ReleaseHeld(m_pVoice);
    m_pVoice = voice;
    m_pVoice->Set_Name(entry->name);
    m_pSoundNode->Set_Voice(m_pVoice);
    m_pVoice->Set_Source(entry->wave);

    // 5. Parameters.
    ZPX_VOICE_PARAMS* p = m_pVoice->Get_Params();
    p->Near = startFade;
    p->Far = endFade;
    p->Rolloff = 10.0f;
    // The parameters are written straight into the voice's own block; the changed flag marks them
    // as new, as Update does after its writes.
    p->Flags = (p->Flags & ~kFlagBits6And7) | ZPX_VOICE_CHANGED;
    ComputeLoop();
    // Set or cleared explicitly, since the flags already in the block may hold either state.
    p->Flags = loop != 0 ? p->Flags | ZPX_VOICE_LOOP : p->Flags & ~ZPX_VOICE_LOOP;
    p->Flags = is3D != 0 ? p->Flags | ZPX_VOICE_3D : p->Flags & ~ZPX_VOICE_3D;
    p->Balance = balance;
    p->Pitch = pitch;
    p->Volume = EffectiveVolume();

    // 6. On the device.
    if (m_pVoice->Set_Device(Device()) != 0)
    {
        // The new node and voice remain in the members on this return, and the next Load or the
        // destructor releases them.
        GELog("ZPX_VOICE::Set_Device failed for %s", waveFile);
        return 61;
    }
    m_pVoice->Stop();
    m_pSoundNode->Update();
    return 0;
}

// Compares the sound's fields with the voice's parameters and writes only what differs, so calling
// it on an unchanged sound costs no commit. Without a voice there is nothing to do, and the answer
// is 0 on each path.
int GESound::Update()
{
    if (m_pVoice == nullptr)
        return 0;
    ZPX_VOICE_PARAMS* p = m_pVoice->Get_Params();
    bool written = false;
    if (p->Near != startFade || p->Far != endFade)
    {
        p->Near = startFade;
        p->Far = endFade;
        p->Rolloff = 10.0f;
        written = true;
    }
    ComputeLoop();
    // Both sides are reduced to true or false before comparing. The toggle runs only when they
    // differ, so it always ends on the wanted state.
    if (((p->Flags & ZPX_VOICE_LOOP) != 0) != (loop != 0))
    {
        p->Flags ^= ZPX_VOICE_LOOP;
        written = true;
    }
    if (((p->Flags & ZPX_VOICE_3D) != 0) != (is3D != 0))
    {
        p->Flags ^= ZPX_VOICE_3D;
        written = true;
    }
    const float effective = EffectiveVolume();
    if (p->Balance != balance || p->Pitch != pitch || p->Volume != effective)
    {
        p->Balance = balance;
        p->Pitch = pitch;
        p->Volume = effective;
        written = true;
    }
    if (written)
    {
        // The flag is set before the commit, once for all the changes together. A voice without a
        // device just keeps the new values.
        p->Flags |= ZPX_VOICE_CHANGED;
        if (m_pVoice->Get_Device() != nullptr)
            (void)m_pVoice->Commit(m_pVoice->Get_Device());
    }
    return 0;
}

void GESound::Play()
{
    // While sounds are paused, a request to play is only noted; GEResumeAllSounds then starts the
    // voice.
    if (paused != 0)
    {
        resumeOnContinue = 1;
        return;
    }
    if (m_pVoice != nullptr)
        (void)m_pVoice->Play();
}

void GESound::Stop()
{
    if (m_pVoice != nullptr)
        (void)m_pVoice->Stop();
}

bool GESound::IsPlaying()
{
    return m_pVoice != nullptr && (m_pVoice->Get_Params()->Flags & ZPX_VOICE_PLAYING) != 0;
}

bool GESound::InRange()
{
    // A sound without 3D has no distance to test and counts as in range, even without a device.
    if (is3D == 0)
        return true;
    ZPX_SND* device = Device();
    if (device == nullptr || m_pSoundNode == nullptr)
        return false;
    const ZPX_VECTOR& l = device->Get_Listener()->Position;
    const ZPX_VECTOR p = m_pSoundNode->Get_World_Position();
    const float dx = l.x - p.x, dy = l.y - p.y, dz = l.z - p.z;
    // Squares are compared, which saves the root. The limit itself is outside: with endFade 50, an
    // offset of (30, 40, 0) gives 2500 against 2500 and answers false.
    return dx * dx + dy * dy + dz * dz < endFade * endFade;
}

GESound* GEFindSoundByName(const char* name)
{
    return static_cast<GESound*>(GEFindSound(name));
}

// --- All sounds --------------------------------------------------------------------------------------------

void GEPauseAllSounds()
{
    ZPX_SND* device = Device();
    if (device != nullptr)
        device->Begin_Batch();
    {
        GEMultiList view(GESoundRegistry.list);
        while (auto* sound = SoundOf(view.GetNext()))
        {
            // IsPlaying is true only with a voice, so GetVoice needs no null test here.
            if (sound->IsPlaying())
            {
                (void)sound->GetVoice()->Pause();
                // Remembers which sounds were running, so that GEResumeAllSounds does not start
                // the silent ones.
                sound->resumeOnContinue = 1;
            }
            else
            {
                sound->resumeOnContinue = 0;
            }
            // Set on silent sounds as well, so that a Play during the pause is held back.
            sound->paused = 1;
        }
    }
    {
        GEMultiList view(GEMusicRegistry.list);
        while (auto* music = MusicOf(view.GetNext()))
        {
            if (music->IsPlaying())
            {
                (void)music->GetVoice()->Pause();
                music->resumeOnContinue = 1;
            }
            else
            {
                music->resumeOnContinue = 0;
            }
            music->paused = 1;
        }
    }
    if (device != nullptr)
        device->End_Batch();
}

void GEResumeAllSounds()
{
    {
        GEMultiList view(GESoundRegistry.list);
        while (auto* sound = SoundOf(view.GetNext()))
        {
            // Cleared for every sound, started or not, so that Play reaches the voice again.
            sound->paused = 0;
            if (sound->resumeOnContinue != 0 && sound->GetVoice() != nullptr)
                (void)sound->GetVoice()->Play();
        }
    }
    GEMultiList view(GEMusicRegistry.list);
    while (auto* music = MusicOf(view.GetNext()))
    {
        music->paused = 0;
        // A music is updated before it starts again, and its stopped mark is cleared first. Sounds
        // above are started without an update.
        if (music->resumeOnContinue != 0 && music->GetVoice() != nullptr)
        {
            (void)music->Update();
            music->stopped = 0;
            (void)music->GetVoice()->Play();
        }
    }
}

void GEStopAllSounds()
{
    ZPX_SND* device = Device();
    if (device != nullptr)
        device->Begin_Batch();
    {
        GEMultiList view(GESoundRegistry.list);
        while (auto* sound = SoundOf(view.GetNext()))
            if (sound->IsPlaying())
            {
                sound->Stop();
                // A sound stopped here is not brought back by a later resume.
                sound->resumeOnContinue = 0;
            }
    }
    {
        GEMultiList view(GEMusicRegistry.list);
        while (auto* music = MusicOf(view.GetNext()))
            if (music->IsPlaying())
            {
                // Marked as stopped before its voice is halted; GEResumeAllSounds is where the
                // mark is cleared again.
                music->stopped = 1;
                (void)music->GetVoice()->Stop();
                (void)music->GetVoice()->Commit(device);
                music->resumeOnContinue = 0;
            }
    }
    if (device != nullptr)
        device->End_Batch();
}

void GEReleaseAllSounds()
{
    // Deleting a registered sound takes it off the list, so the next one becomes the head and the
    // loop ends when the list is empty. The sounds must have been created with new, and pointers
    // to them held elsewhere are invalid afterwards.
    while (GESoundRegistry.list.GetHead() != nullptr)
        delete SoundOf(GESoundRegistry.list.GetHead()->data);
    while (GEMusicRegistry.list.GetHead() != nullptr)
        delete MusicOf(GEMusicRegistry.list.GetHead()->data);
    // The cache goes after the sounds, because each loaded sound points to an entry and its voice
    // plays the wave.
    for (WaveCacheEntry* entry : WaveCache())
    {
        std::free(entry->name);
        if (entry->wave != nullptr)
            entry->wave->Release();
        delete entry;
    }
    WaveCache().clear();
    if (GESoundManager != nullptr)
    {
        // The manager itself lives on, so it must not keep a pointer to a music just deleted or to
        // the old listener node.
        GESoundManager->SetListenerNode(nullptr);
        GESoundManager->currentMusic = nullptr;
    }
}

int GEWaveCacheCount()
{
    return static_cast<int>(WaveCache().size());
}

uint64_t GEWaveCacheBytes()
{
    uint64_t bytes = 0;
    // Each wave counts once, however many sounds share it, and entries without a wave add nothing.
    for (const WaveCacheEntry* entry : WaveCache())
        if (entry->wave != nullptr)
            bytes += entry->wave->Get_Size();
    return bytes;
}

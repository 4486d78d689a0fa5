// The desktop cinematic player: the movie's texture and quad, its voice, and the user's exit.
#include "Media/GECinematicPlayerPC.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GECinematicHooks.h"
#include "Foundation/GECoreLoader.h"
#include "Foundation/GELog.h"
#include "Media/GEGfxPrimitive.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GENodeWalk.h"
#include "Media/GEPad.h"
#include "Media/GESound.h"
#include "Media/MoviePlayer.h"
#include "platform/clock.h"
#include "zpx/gfx.h"
#include "zpx/material.h"
#include "zpx/scene.h"
#include "zpx/sound.h"

#include <cstring>
#include <utility>
#include <vector>

namespace
{
// Plays a movie on a textured quad and streams its sound into a voice. InitVideo and InitSound
// build these on top of the base's scene. Handle then looks for the user's exit before the base's
// Handle, which calls UpdateVideo and UpdateSound for a frame that is due. UpdateSound keeps a
// write offset into the voice's ring from one frame to the next. The release functions undo the
// set-up and also clean up after one that failed halfway. The functions at the end hand all this
// to the application through a table of hooks.
constexpr uint32_t kQuadMaterialFlags = 256;
constexpr uint32_t kBlendOne = 2;
constexpr uint32_t kBlendZero = 1;
constexpr int kTextureOption = 3;
constexpr uint32_t kHandleSleepMs = 5;

// Conversions of MovieBase::DrawVideoFrame.
constexpr int kConvert555 = 1;
constexpr int kConvert565 = 2;
constexpr int kConvert32 = 3;

// Tells DrawVideoFrame how to write the locked pixels. A format not listed here is written as 565,
// so a new texture format needs its own case.
int ConversionFor(ZPX_ID format)
{
    if (format == zpx_format::RGBA || format == zpx_format::RGBU || format == zpx_format::RGBP)
        return kConvert32;
    if (format == zpx_format::R555 || format == zpx_format::A1555)
        return kConvert555;
    return kConvert565;
}

int32_t CinematicRecordInt(const MovieTrackDescriptor* track, size_t offset)
{
    // The copy lets the value sit at any byte offset of the record, whatever its alignment.
    int32_t value = 0;
    std::memcpy(&value, track->Record + offset, sizeof value);
    return value;
}

GEPad* FirstPad()
{
    // Only the head of the list is used, so a button on a second pad does not end the movie.
    GEMultiListNode* head = GEPadList.GetHead();
    return head != nullptr ? static_cast<GEPad*>(head->data) : nullptr;
}
} // namespace

GECinematicPlayerPC::~GECinematicPlayerPC()
{
    // The movie goes before the texture and voice it fed.
    CloseMovie();
    // In a destructor these virtual calls reach this class's versions. The quad, texture and voice
    // must go here, since the base destructor runs only its own ReleaseVideo.
    ReleaseVideo();
    ReleaseSound();
}

int GECinematicPlayerPC::Handle()
{
    if (GEKeyboardManager::IsKeyClicked(m_nExitKey))
    {
        GEKeyboardManager::Reset(); // the key does not reach the game afterwards
        // The movie is still open after this answer; it is Stop that closes it and releases the
        // scene and voice.
        return kExitRequired;
    }
    if (GEPad* pad = FirstPad(); pad != nullptr && pad->IsButtonClicked(m_nExitPadButton, true))
    {
        pad->ClearClicks();
        return kExitRequired;
    }
    // The base returns kNoFlip at once while no picture is due, so without this pause a caller
    // polling Handle would spin.
    platform::SleepMs(kHandleSleepMs);
    return GECinematicPlayer::Handle();
}

bool GECinematicPlayerPC::InitVideo()
{
    if (!GECinematicPlayer::InitVideo())
        return false;
    auto* image = GECreateEngineObject<ZPX_IMAGE>(zpx_id::IMAG);
    auto* texture = GECreateEngineObject<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    if (image == nullptr || texture == nullptr)
    {
        GELog("GECinematicPlayerPC::InitVideo : the movie texture cannot be made");
        if (image != nullptr)
            image->Release();
        if (texture != nullptr)
            texture->Release();
        return false;
    }
    // Held while it is set up: whatever fails, the last release below frees what no one else took.
    image->Add_Ref();
    const ZPX_IMAGE_HEADER header = {m_TextureFormat, kPictureSide, kPictureSide, 1, 0};
    // From here each step runs only if those before it succeeded. The first failing code reaches
    // the check below, while the reference counts stay balanced on the way.
    int result = image->Set_Format(&header);
    if (result == 0)
        result = image->Set_Data(nullptr);
    texture->Add_Ref();
    if (m_pTexture != nullptr)
        m_pTexture->Release();
    // Stored before the set-up is complete, so that the ReleaseVideo called by Play after a
    // failure finds the texture and frees it.
    m_pTexture = texture;
    const int32_t mipmaps = 1;
    if (result == 0)
        result = m_pTexture->Set_Field_Value(zpx_field::Texture_Mipmap, &mipmaps);
    if (result == 0)
        result = m_pTexture->Set_Image(image);
    image->Release();
    if (result == 0)
        result = m_pTexture->Set_Option_A(kTextureOption);
    if (result == 0)
        result = m_pTexture->Set_Option_B(kTextureOption);
    if (result == 0 && GERenderDevice != nullptr)
        result = GERenderDevice->Add_Texture(m_pTexture);
    if (result != 0)
    {
        GELog("GECinematicPlayerPC::InitVideo : the movie texture cannot be set up (%d)", result);
        return false;
    }
    m_pTexture->Set_Name("GECinematicPlayer");

    // The quad: corners of the screen at the quad's depth in the order its two triangles take them (top-left,
    // bottom-left, top-right, bottom-right), the picture's top row at the top.
    delete m_pQuad;
    // Assigned before it is initialised, so that ReleaseVideo also deletes a quad whose set-up
    // failed.
    m_pQuad = new GEGfxPrimitive();
    if (m_pQuad->Initialize(m_pTexture, kQuadMaterialFlags, kBlendOne, kBlendZero, true) != 0 ||
        m_pQuad->CreateQuads(1, true) != 0)
    {
        GELog("GECinematicPlayerPC::InitVideo : the movie quad cannot be made");
        return false;
    }
    const float corners[4][2] = {{-1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}};
    // Screen y grows upwards but v grows downwards: the bottom-left corner (-1, -1) takes (0, 1).
    const float coordinates[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
    for (int i = 0; i < 4; ++i)
    {
        ZPX_VECTOR point;
        // The corners are worked out once, from the camera as it is now. Moving it or changing its
        // field of view later would leave the quad no longer matching the screen.
        GEScreenToWorldPoint(&point, corners[i][0], corners[i][1], kQuadDepth, m_pCamera);
        if (m_pQuad->SetVertex(i, point) != 0 || m_pQuad->SetVertexColor(i, 255, 255, 255, 255) != 0 ||
            m_pQuad->SetVertexUV(i, coordinates[i][0], coordinates[i][1]) != 0)
            return false;
    }
    m_pQuad->AttachToNode(m_pScene);
    m_pQuad->Refresh();
    const ZPX_TRANSFORM identity;
    // From here on a failure is only logged and the set-up still counts as done.
    if (GERenderDevice != nullptr && GERenderDevice->Set_Transform(&identity) != 0)
        GELog("GECinematicPlayerPC::InitVideo : ZPX_GFX::Set_Transform failed");
    if (m_pCamera->Set_Gfx(GERenderDevice) != 0)
        GELog("GECinematicPlayerPC::InitVideo : ZPX_CAMERA::Set_Gfx failed");
    return true;
}

bool GECinematicPlayerPC::InitSound()
{
    // Having no track is a success: the voice stays null, UpdateSound returns early and the movie
    // plays silently. A voice that already exists is kept.
    if (m_pSoundTrack == nullptr || m_pVoice != nullptr)
        return true;
    ZPX_SND* device = GESoundManager != nullptr ? GESoundManager->GetDevice() : nullptr;
    const int32_t channels = CinematicRecordInt(m_pSoundTrack, 28);
    const int32_t rate = CinematicRecordInt(m_pSoundTrack, 32);
    const int32_t bits = CinematicRecordInt(m_pSoundTrack, 36);
    // The voice's ring takes 16-bit frames of one or two channels: an 8-bit track is widened as it is fed;
    // any other track plays silently.
    if (device == nullptr || (bits != 8 && bits != 16) || channels < 1 || channels > 2 || rate <= 0)
    {
        GELog("GECinematicPlayerPC::InitSound : sound track (%d bits, %d channels, %d Hz) not played", bits, channels,
              rate);
        // Makes GetSoundTrack report the silence too.
        m_pSoundTrack = nullptr;
        return true;
    }
    // An empty waveform gives the voice the ring's format; the movie fills the ring.
    auto* wave = GECreateEngineObject<ZPX_WAVE>(zpx_id::WAVE);
    auto* voice = GECreateEngineObject<ZPX_VOICE>(zpx_id::VOIC);
    auto* node = GECreateEngineObject<ZPX_SOUND_NODE>(zpx_id::SONO);
    if (wave == nullptr || voice == nullptr || node == nullptr)
    {
        GELog("GECinematicPlayerPC::InitSound : the movie's voice cannot be made");
        for (ZPX_REFERENCE* object :
             {static_cast<ZPX_REFERENCE*>(wave), static_cast<ZPX_REFERENCE*>(voice), static_cast<ZPX_REFERENCE*>(node)})
            if (object != nullptr)
                object->Release();
        return false;
    }
    // The wave and the node are held while they are set up; the voice and the scene keep their own.
    wave->Add_Ref();
    node->Add_Ref();
    m_nSoundWidening = bits == 8 ? 2 : 1;
    // The ring is 16-bit whatever the track holds; m_nSoundWidening carries the difference to
    // UpdateSound.
    const ZPX_WAVE_FORMAT format = {ZPX_WAVE_PCM, rate, 16, channels};
    int result = wave->Set_Data(&format, nullptr, 0);
    voice->Add_Ref();
    // Must come before the assignment below, since it stops and releases whatever m_pVoice points
    // to.
    ReleaseSound();
    m_pVoice = voice;
    if (result == 0)
        result = m_pVoice->Set_Source(wave);
    ZPX_VOICE_PARAMS* params = m_pVoice->Get_Params();
    // The movie's sound has no position in space, and the start is left to the first UpdateSound,
    // after the ring has been fed.
    params->Flags &= ~(ZPX_VOICE_3D | ZPX_VOICE_PLAYING);
    // The manager's volumes are read once, at set-up: master 0.5, music 0.8 and a voice volume of
    // 1 give 0.4. GESoundManager cannot be null here, because the device came from it.
    params->Volume = GESoundManager->masterVolume * GESoundManager->musicVolume * params->Volume;
    params->Flags |= ZPX_VOICE_CHANGED;
    if (result == 0)
    {
        result = m_pVoice->Set_Device(device);
        if (result == 192)
            result = 0; // attached, output deferred: the ring is fed all the same
    }
    if (result == 0)
        result = node->Set_Voice(m_pVoice);
    if (result == 0)
        result = node->Set_Parent(m_pScene);
    wave->Release();
    node->Release();
    // On failure the voice stays in m_pVoice, and Play calls ReleaseSound to free it.
    if (result != 0)
    {
        GELog("GECinematicPlayerPC::InitSound : the movie's voice cannot be set up (%d)", result);
        return false;
    }
    m_nSoundFramesFed = 0;
    m_nSoundWriteOffset = 0;
    return true;
}

int GECinematicPlayerPC::UpdateVideo()
{
    if (m_pTexture != nullptr && m_pTexture->Get_Image() != nullptr && m_pMovie != nullptr)
    {
        ZPX_IMAGE* image = m_pTexture->Get_Image();
        int pitch = 0;
        void* pixels = image->Lock(0, ZPX_LOCK_WRITE, &pitch);
        if (pixels != nullptr)
        {
            // The row pitch comes from the lock and the format from the image itself, so neither
            // is assumed from the picture's width or from m_TextureFormat.
            const int drawn = m_pMovie->DrawVideoFrame(0, 0, 0, kPictureSide, kPictureSide, pitch, pixels,
                                                       ConversionFor(image->Get_Header()->Format));
            int unlocked = image->Unlock(0);
            (void)unlocked; // an image's unlock only ends the write
            // When nothing was drawn the texture is not marked, and the scene is rendered without
            // a new picture.
            if (drawn != 0 && m_pTexture->Mark_Changed() != 0)
                GELog("GECinematicPlayerPC::UpdateVideo : ZPX_TEXTURE_UNIT::Mark_Changed failed");
        }
    }
    // The base renders the scene, so this has to follow the pixel write for the new picture to
    // show in the same frame.
    return GECinematicPlayer::UpdateVideo();
}

int GECinematicPlayerPC::UpdateSound()
{
    // A zero byte rate would make ringBytes 0 and the modulo below a division by zero.
    if (m_pVoice == nullptr || m_pMovie == nullptr || m_nBytesPerSecond == 0)
        return 0;
    // At the movie's first frame the feed starts over: writing returns to the ring's start and the
    // zero count makes the voice restart below.
    if (m_pMovie->GetFrameNumber() == 0)
    {
        m_nSoundFramesFed = 0;
        m_nSoundWriteOffset = 0;
    }
    // The track's bytes of this frame, and what they take in the ring (twice as many for an 8-bit track).
    const size_t held = m_pMovie->GetAudioByteCount(m_nSoundTrack);
    const size_t n = held * static_cast<size_t>(m_nSoundWidening);
    // The ring is treated as one second of 16-bit sound. For 8-bit mono at 22050 Hz that is 44100
    // bytes, so an offset of 43000 plus 2000 bytes wraps to 900.
    const uint64_t ringBytes = static_cast<uint64_t>(m_nBytesPerSecond) * static_cast<uint64_t>(m_nSoundWidening);
    if (n > 0)
    {
        void* area1 = nullptr;
        void* area2 = nullptr;
        uint32_t size1 = 0, size2 = 0;
        // If the lock fails, this frame's sound is not written and the offset stays where it was.
        if (m_pVoice->Lock_Buffer(static_cast<uint32_t>(m_nSoundWriteOffset), static_cast<uint32_t>(n), &area1, &size1,
                                  &area2, &size2) == 0)
        {
            if (m_nSoundWidening == 1)
                m_pMovie->CopyAudio(m_nSoundTrack, area1, size1, area2, size2);
            else
            {
                // Unsigned 8-bit samples (128 the middle) become signed 16-bit ones.
                std::vector<uint8_t> narrow(held);
                m_pMovie->CopyAudio(m_nSoundTrack, narrow.data(), held, nullptr, 0);
                // Counts samples across both areas, so the second continues where the first ended.
                size_t next = 0;
                for (auto [area, size] :
                     {std::pair<void*, uint32_t>(area1, size1), std::pair<void*, uint32_t>(area2, size2)})
                {
                    auto* out = static_cast<uint8_t*>(area);
                    // Testing at + 1 keeps both bytes of a sample inside the area; a null area is
                    // skipped.
                    for (uint32_t at = 0; out != nullptr && at + 1 < size && next < held; at += 2, ++next)
                    {
                        // 0 becomes -32768, 128 becomes 0 and 255 becomes 32512 (0x7F00). The low
                        // byte is stored first.
                        const auto wide = static_cast<uint16_t>((static_cast<int>(narrow[next]) - 128) * 256);
                        out[at] = static_cast<uint8_t>(wide & 0xFF);
                        out[at + 1] = static_cast<uint8_t>(wide >> 8);
                    }
                }
            }
            m_nSoundWriteOffset = static_cast<int>((static_cast<uint64_t>(m_nSoundWriteOffset) + n) % ringBytes);
            if (m_pVoice->Unlock_Buffer(static_cast<uint32_t>(n)) != 0)
                GELog("GECinematicPlayerPC::UpdateSound : ZPX_VOICE::Unlock_Buffer failed");
        }
    }
    // Comes after the write, so that the first frame's sound is in the ring before the voice
    // starts. The Stop matters when frame 0 comes round again with the voice still playing.
    if (m_nSoundFramesFed == 0)
    {
        int stopped = m_pVoice->Stop();
        (void)stopped; // stopping a voice that does not play is no failure
        if (m_pVoice->Play() != 0)
            GELog("GECinematicPlayerPC::UpdateSound : ZPX_VOICE::Play failed");
    }
    // Counts calls, not samples; the test above only needs to know whether it is 0.
    ++m_nSoundFramesFed;
    ZPX_SND* device = m_pVoice->Get_Device();
    if (device != nullptr && m_pScene != nullptr)
    {
        int begun = device->Begin_Batch();
        int updated = m_pScene->Update_Sound(device);
        // Called even if the update failed, so that the batch is not left open.
        int ended = device->End_Batch();
        if (begun != 0 || updated != 0 || ended != 0)
            GELog("GECinematicPlayerPC::UpdateSound : the sound batch failed");
    }
    return 0;
}

void GECinematicPlayerPC::ReleaseVideo()
{
    // The quad goes first, as it was built on the texture and attached to the scene, both of which
    // are let go below.
    delete m_pQuad;
    m_pQuad = nullptr;
    if (m_pTexture != nullptr)
    {
        if (GERenderDevice != nullptr)
        {
            // The device is told to drop the texture while this player's reference still keeps it
            // alive.
            int removed = GERenderDevice->Remove_Texture(m_pTexture);
            (void)removed; // 4 when the device never took it (no device at set-up)
        }
        m_pTexture->Release();
        m_pTexture = nullptr;
    }
    // Last, because it releases the scene and camera that the rest was built on.
    GECinematicPlayer::ReleaseVideo();
}

void GECinematicPlayerPC::ReleaseSound()
{
    if (m_pVoice != nullptr)
    {
        int stopped = m_pVoice->Stop();
        (void)stopped; // a voice that does not play stops all the same
        m_pVoice->Release();
        m_pVoice = nullptr;
    }
    // Reset even without a voice, so that the next movie writes from the ring's start and starts
    // its voice on the first frame.
    m_nSoundFramesFed = 0;
    m_nSoundWriteOffset = 0;
}

// --- The application's hooks --------------------------------------------------------------------------

namespace
{
GECinematicPlayer* CreatePlayer()
{
    return new GECinematicPlayerPC();
}
void DestroyPlayer(GECinematicPlayer* player)
{
    // The base's destructor is virtual, so this also runs the one that frees the quad, texture and
    // voice.
    delete player;
}
bool IsInitialized(const GECinematicPlayer* player)
{
    // Like the other wrappers below, this uses the player unchecked; the caller must pass one that
    // exists.
    return player->IsInitialized();
}
int Initialize(GECinematicPlayer* player)
{
    return player->Initialize();
}
int Play(GECinematicPlayer* player, const char* movie, bool loop)
{
    // Must be exactly 1, since the base compares m_nLoop with 1 to hold the last picture.
    return player->Play(movie, loop ? 1 : 0);
}
int Stop(GECinematicPlayer* player)
{
    return player->Stop();
}
int Handle(GECinematicPlayer* player)
{
    return player->Handle();
}
bool IsPlaying(const GECinematicPlayer* player)
{
    return player->IsPlaying();
}
bool IsLooping(const GECinematicPlayer* player)
{
    return player->IsLooping();
}
} // namespace

void GEInstallCinematicHooks()
{
    // Filled by position, so the order must match the fields of GECinematicHooks. Several entries
    // share a signature, such as Stop and Handle, and swapping them would still compile.
    gCinematicHooks = GECinematicHooks{CreatePlayer, DestroyPlayer, IsInitialized, Initialize, Play,
                                       Stop,         Handle,        IsPlaying,     IsLooping};
}

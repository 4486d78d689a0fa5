// GECinematicPlayerPC: the cinematic player of the desktop game.
//
// Each picture is converted into a 512 x 512 texture (5-6-5 by default; a 32-bit texture takes 8 bits per
// component, a 5-5-5 one the 5-5-5 conversion) laid on a quad that covers the camera's view at depth 150,
// in the player's own scene. The movie's sound is fed frame by frame into a voice of the sound manager's
// device through the voice's one-second ring (16-bit sound tracks; others play silently). The End key
// (code 207) or button 11 of the first pad leaves the movie (159); the key or button is used up.
#pragma once

#include "Media/GECinematicPlayer.h"
#include "zpx/ids.h"

class ZPX_TEXTURE_UNIT;
class ZPX_VOICE;
class GEGfxPrimitive;

class GECinematicPlayerPC : public GECinematicPlayer
{
public:
    static constexpr int kExitKey = 207;
    static constexpr int kExitPadButton = 11;
    /// The quad's distance before the camera.
    static constexpr float kQuadDepth = 150.0f;

    GECinematicPlayerPC() = default;
    ~GECinematicPlayerPC() override;

    int Handle() override;
    /// The base's scene and camera, then the texture and its quad.
    bool InitVideo() override;
    /// The voice fed with the movie's sound, on a sound node of the scene (nothing without a sound track).
    bool InitSound() override;
    /// The picture into the texture, then the scene drawn.
    int UpdateVideo() override;
    /// The frame's sound into the voice's ring, the voice started with the first frame fed.
    int UpdateSound() override;
    void ReleaseVideo() override;
    void ReleaseSound() override;

    /// The texture's pixel format for the next movies ('565 ' unless set): 'RGBA', 'RGBU' and 'RGBP' take
    /// the 32-bit conversion, '555 ' and '1555' the 5-5-5 one, any other the 5-6-5 copy.
    void SetTextureFormat(ZPX_ID format) { m_TextureFormat = format; }
    ZPX_ID GetTextureFormat() const { return m_TextureFormat; }
    ZPX_TEXTURE_UNIT* GetTexture() const { return m_pTexture; }
    ZPX_VOICE* GetVoice() const { return m_pVoice; }
    GEGfxPrimitive* GetQuad() const { return m_pQuad; }
    int GetSoundFramesFed() const { return m_nSoundFramesFed; }
    /// The key code and the first pad's button that leave a movie (kExitKey and kExitPadButton when built).
    void SetExitKey(int key) { m_nExitKey = key; }
    void SetExitPadButton(int button) { m_nExitPadButton = button; }
    int GetExitKey() const { return m_nExitKey; }
    int GetExitPadButton() const { return m_nExitPadButton; }

private:
    int m_nExitKey = kExitKey;
    int m_nExitPadButton = kExitPadButton;
    ZPX_TEXTURE_UNIT* m_pTexture = nullptr; // held
    ZPX_VOICE* m_pVoice = nullptr;          // held
    int m_nSoundFramesFed = 0;
    int m_nSoundWriteOffset = 0;
    int m_nSoundWidening = 1;          // 2 for an 8-bit track, fed to the voice as 16-bit samples
    GEGfxPrimitive* m_pQuad = nullptr; // owned
    ZPX_ID m_TextureFormat = ZPX_ID_OF("565 ");
};

/// Puts the desktop player into the cinematic hooks, so that applications made afterwards own one.
void GEInstallCinematicHooks();

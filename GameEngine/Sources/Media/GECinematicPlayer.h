// GECinematicPlayer: shows one movie file full screen in a scene of its own, with its subtitles.
//
// The base holds the scene and its camera, the movie (a MoviePlayer read on its own thread), the tracks
// chosen, the timing and the subtitle manager. GECinematicPlayerPC (GECinematicPlayerPC.h) draws the pictures
// into a texture on a screen quad, streams the sound into a voice and lets the user leave with a key or a
// pad button. The application owns one player and drives it with Play, Handle every frame and Stop.
//
// A movie must have a video track whose two display sizes are 512 x 512 (the texture's size). The sound
// track is the subtitle manager's audio track for the language (track 0 without a manager); a movie
// without that track, or a game without a sound device, plays silently.
//
// Codes: 151 no movie handle, 152 the movie cannot be opened (Play answers 0 for it: the next Handle ends
// the cinematic), 153 no video track, 154 video sizes other than 512 x 512, 155 the movie ended (not an
// error), 156 the next picture is not due yet (not an error), 157 video set-up failed, 158 sound set-up
// failed, 159 the user left the movie.
#pragma once

#include "Media/MovieBase.h"

#include <cstddef>
#include <cstdint>

class MoviePlayer;
class GESubtitlesManager;
class ZPX_SCENE;
class ZPX_CAMERA;

class GECinematicPlayer
{
public:
    static constexpr int kCannotCreateMovie = 151;
    static constexpr int kCannotOpenMovie = 152;
    static constexpr int kNoVideoTrack = 153;
    static constexpr int kInvalidFormat = 154;
    static constexpr int kReplayTerminated = 155;
    static constexpr int kNoFlip = 156;
    static constexpr int kVideoInitFailed = 157;
    static constexpr int kSoundInitFailed = 158;
    static constexpr int kExitRequired = 159;
    /// The texture side the video track must have.
    static constexpr int kPictureSide = 512;

    GECinematicPlayer() = default;
    /// Stops a movie still playing and releases the scene and camera.
    virtual ~GECinematicPlayer();
    GECinematicPlayer(const GECinematicPlayer&) = delete;
    GECinematicPlayer& operator=(const GECinematicPlayer&) = delete;

    /// The manager whose subtitles are shown (not owned; null: none).
    virtual void SetSubtitlesManager(GESubtitlesManager* manager);
    /// Marks the player initialised; 0.
    virtual int Initialize();
    /// Opens the movie and starts it (loop 1: the last picture stays once the movie has ended). 0, or a code.
    virtual int Play(const char* path, int loop);
    /// Stops the movie, hides the subtitles (the manager lets go of the scene) and releases the scene, camera,
    /// texture and voice; 0.
    virtual int Stop();
    /// One movie frame: 0 going on, 155 at the end or without movie, 156 not due yet, or a failure.
    virtual int Handle();
    /// Draws the current picture and feeds its sound; 155 without movie.
    virtual int RenderFrame();
    /// Decodes the next frame; 155 without movie or at its end.
    virtual int Advance();
    /// The file path of a movie name: the name itself.
    virtual void BuildPath(const char* name, char* buffer, size_t size);
    /// The player's scene ('SCEN', on the render device) and its camera. True.
    virtual bool InitVideo();
    /// What showing a movie needs beyond the scene; the base has nothing to do.
    virtual bool InitSound() { return true; }
    virtual int UpdateVideo();
    virtual int UpdateSound() { return 0; }
    virtual void ReleaseVideo();
    virtual void ReleaseSound() {}

    bool IsInitialized() const { return m_bInitialized != 0; }
    bool IsPlaying() const { return m_bPlaying != 0; }
    bool IsLooping() const { return m_nLoop == 1; }
    MoviePlayer* GetMovie() const { return m_pMovie; }
    ZPX_SCENE* GetScene() const { return m_pScene; }
    ZPX_CAMERA* GetCamera() const { return m_pCamera; }
    GESubtitlesManager* GetSubtitlesManager() const { return m_pSubtitles; }
    /// The sound track in use, null when the movie plays silently.
    const MovieTrackDescriptor* GetSoundTrack() const { return m_pSoundTrack; }
    int GetSoundTrackIndex() const { return m_nSoundTrack; }
    /// Bytes of one second of the sound track's output.
    uint32_t GetBytesPerSecond() const { return m_nBytesPerSecond; }

protected:
    /// Creates and opens the movie, checks its video track and chooses the sound track. 0 or 151-154.
    int OpenMovie(const char* path);
    /// Closes and destroys the movie.
    void CloseMovie();

    ZPX_SCENE* m_pScene = nullptr;   // held
    ZPX_CAMERA* m_pCamera = nullptr; // held
    uint8_t m_bInitialized = 0;
    uint8_t m_bPlaying = 0;
    MoviePlayer* m_pMovie = nullptr; // owned
    const MovieTrackDescriptor* m_pSoundTrack = nullptr;
    const MovieTrackDescriptor* m_pVideoTrack = nullptr;
    uint32_t m_nBytesPerSecond = 0;
    uint32_t m_nReserved = 0;
    int32_t m_nLoop = 0;
    GESubtitlesManager* m_pSubtitles = nullptr; // not owned
    int m_nSoundTrack = 0;
};

// The cinematic player's movie, timing, subtitles and scene.
#include "Media/GECinematicPlayer.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GECoreLoader.h"
#include "Foundation/GELog.h"
#include "Media/GESound.h"
#include "Media/GESubtitlesManager.h"
#include "Media/MoviePlayer.h"
#include "zpx/gfx.h"
#include "zpx/node.h"
#include "zpx/scene.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
constexpr int kNoMovieSubtitles = 174;
constexpr int kRingBlocks = 128;

int32_t RecordInt(const MovieTrackDescriptor* track, size_t offset)
{
    int32_t value = 0;
    std::memcpy(&value, track->Record + offset, sizeof value);
    return value;
}

/// The file name of a path without its folders ('\' or '/').
std::string FileNameOf(const char* path)
{
    const char* start = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/')
            start = p + 1;
    return start;
}

template <class T> void ReleaseHeld(T*& object)
{
    if (object != nullptr)
        object->Release();
    object = nullptr;
}
} // namespace

GECinematicPlayer::~GECinematicPlayer()
{
    // Only the base's part can be released here: a derived player has let go of its own already.
    CloseMovie();
    GECinematicPlayer::ReleaseVideo();
}

void GECinematicPlayer::SetSubtitlesManager(GESubtitlesManager* manager)
{
    m_pSubtitles = manager;
}

int GECinematicPlayer::Initialize()
{
    m_bInitialized = 1;
    return 0;
}

void GECinematicPlayer::BuildPath(const char* name, char* buffer, size_t size)
{
    if (buffer != nullptr && size > 0)
        std::snprintf(buffer, size, "%s", name != nullptr ? name : "");
}

int GECinematicPlayer::OpenMovie(const char* path)
{
    m_pMovie = CreateMoviePlayer();
    if (m_pMovie == nullptr)
        return kCannotCreateMovie;
    MovieOpenParams params;
    params.FrameRate = 0.0f;
    params.RingBlocks = kRingBlocks;
    params.Loops = 0;
    params.DropLateFrames = 0;
    params.NoThread = 0;
    if (m_pMovie->Open(path, &params) != 0)
    {
        CloseMovie();
        return kCannotOpenMovie;
    }
    if (m_pMovie->GetTrackCount(MOVIE_TRACK_VIDEO) == 0)
    {
        GELog("GECinematicPlayer : movie %s has no video track", path);
        CloseMovie();
        return kNoVideoTrack;
    }
    const MovieTrackDescriptor* video = m_pMovie->GetTrackDescriptor(0, MOVIE_TRACK_VIDEO);
    if (video == nullptr || RecordInt(video, 36) != kPictureSide || RecordInt(video, 40) != kPictureSide)
    {
        GELog("GECinematicPlayer : movie %s is not %d x %d", path, kPictureSide, kPictureSide);
        CloseMovie();
        return kInvalidFormat;
    }
    m_pVideoTrack = video;
    m_pMovie->EnableTrack(0, MOVIE_TRACK_VIDEO);

    m_nSoundTrack = 0;
    m_pSoundTrack = nullptr;
    m_nBytesPerSecond = 0;
    if (m_pMovie->GetTrackCount(MOVIE_TRACK_SOUND) > 0 && GESoundManager != nullptr &&
        GESoundManager->GetDevice() != nullptr)
    {
        if (m_pSubtitles != nullptr)
            m_nSoundTrack = static_cast<int>(m_pSubtitles->GetAudioTrack());
        m_pSoundTrack = m_pMovie->GetTrackDescriptor(m_nSoundTrack, MOVIE_TRACK_SOUND);
        if (m_pSoundTrack != nullptr)
        {
            m_pMovie->EnableTrack(m_nSoundTrack, MOVIE_TRACK_SOUND);
            const int32_t channels = RecordInt(m_pSoundTrack, 28);
            const int32_t rate = RecordInt(m_pSoundTrack, 32);
            const int32_t bits = RecordInt(m_pSoundTrack, 36);
            m_nBytesPerSecond =
                static_cast<uint32_t>(bits / 8) * static_cast<uint32_t>(channels) * static_cast<uint32_t>(rate);
        }
        else
            GELog("GECinematicPlayer : movie %s has no sound track %d, it plays silently", path, m_nSoundTrack);
    }
    m_nReserved = 0;
    return 0;
}

void GECinematicPlayer::CloseMovie()
{
    if (m_pMovie != nullptr)
    {
        m_pMovie->Close();
        DestroyMoviePlayer(m_pMovie);
    }
    m_pMovie = nullptr;
    m_pSoundTrack = nullptr;
    m_pVideoTrack = nullptr;
    m_nBytesPerSecond = 0;
}

int GECinematicPlayer::Play(const char* name, int loop)
{
    // A movie still playing is stopped first, so nothing of it is left behind.
    if (m_pMovie != nullptr || m_bPlaying)
    {
        int stopped = Stop();
        (void)stopped; // stopping always succeeds
    }
    char path[1024];
    BuildPath(name, path, sizeof path);
    int result = OpenMovie(path);
    if (result == kCannotOpenMovie)
    {
        GELog("Warning: unable to open movie %s...\n", path);
        m_bPlaying = 1;
        // The next Handle ends it at once: a hold flag kept from a document played before would have the
        // application wait on a movie that is not there.
        m_nLoop = 0;
        return 0;
    }
    if (result != 0)
        return result;
    // A set-up that fails lets go of the movie and of what was made for it: the player would otherwise keep
    // an open movie (and its reader thread) that no one plays or stops.
    if (!InitVideo())
    {
        CloseMovie();
        ReleaseVideo();
        return kVideoInitFailed;
    }
    if (!InitSound())
    {
        CloseMovie();
        ReleaseVideo();
        ReleaseSound();
        return kSoundInitFailed;
    }
    m_bPlaying = 1;
    m_nLoop = loop;
    if (m_pSubtitles != nullptr)
    {
        const std::string file = FileNameOf(path);
        if (m_pSubtitles->ChooseMovie(file.c_str()) != 0)
            GELog("WARNING : GESubtitlesManager::ChooseMovie failed for movie %s", file.c_str());
        m_pSubtitles->SetScene(m_pScene);
        if (GEText* text = m_pSubtitles->GetTextManager())
            text->SetAlignment(GEText::kAlignCentre);
        m_pSubtitles->GetTimer().Start();
    }
    return 0;
}

int GECinematicPlayer::Stop()
{
    m_bPlaying = 0;
    m_nLoop = 0; // the hold flag is the stopped movie's, never the next one's
    if (m_pMovie != nullptr)
    {
        if (m_pSubtitles != nullptr)
        {
            m_pSubtitles->Hide();
            // The lines hung in the player's scene, which goes now: the manager must not reach it later
            // (switching subtitles off between movies hides through it, and would touch a released node).
            m_pSubtitles->SetScene(nullptr);
        }
        CloseMovie();
    }
    ReleaseVideo();
    ReleaseSound();
    return 0;
}

int GECinematicPlayer::Handle()
{
    if (m_pMovie == nullptr)
        return kReplayTerminated;
    if (m_nLoop != 1 && !m_pMovie->IsFrameDue())
        return kNoFlip;
    int result = RenderFrame();
    if (result != 0)
    {
        GELog("GECinematicPlayer::RenderFrame failed");
        return result;
    }
    if (m_pSubtitles != nullptr)
    {
        result = m_pSubtitles->Handle();
        if (result != 0 && result != kNoMovieSubtitles)
        {
            GELog("GESubtitlesManager::Handle failed");
            return result;
        }
    }
    return Advance();
}

int GECinematicPlayer::RenderFrame()
{
    if (m_pMovie == nullptr)
        return kReplayTerminated;
    int result = UpdateVideo();
    if (result != 0)
        return result;
    return UpdateSound();
}

int GECinematicPlayer::Advance()
{
    if (m_pMovie == nullptr || !m_pMovie->NextFrame())
        return kReplayTerminated;
    return 0;
}

bool GECinematicPlayer::InitVideo()
{
    auto* scene = GECreateEngineObject<ZPX_SCENE>(zpx_id::SCEN);
    auto* camera = GECreateEngineObject<ZPX_CAMERA>(zpx_id::CAME);
    if (scene == nullptr || camera == nullptr)
    {
        GELog("GECinematicPlayer::InitVideo : the scene or its camera cannot be made");
        if (scene != nullptr)
            scene->Release();
        if (camera != nullptr)
            camera->Release();
        return false;
    }
    scene->Add_Ref();
    ReleaseHeld(m_pScene);
    m_pScene = scene;
    int result = m_pScene->Set_Gfx(GERenderDevice);
    camera->Add_Ref();
    ReleaseHeld(m_pCamera);
    m_pCamera = camera;
    if (result == 0)
        result = m_pCamera->Set_Parent(m_pScene);
    if (result == 0)
        result = m_pScene->Set_Camera(m_pCamera);
    if (result != 0)
        GELog("GECinematicPlayer::InitVideo : the scene cannot take its device or camera (%d)", result);
    return result == 0;
}

int GECinematicPlayer::UpdateVideo()
{
    return m_pScene != nullptr ? m_pScene->Render() : 0;
}

void GECinematicPlayer::ReleaseVideo()
{
    ReleaseHeld(m_pCamera);
    ReleaseHeld(m_pScene);
}

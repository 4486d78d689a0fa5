// The game's movies as the play's trace sees them: each movie the game plays (a level's intro from its
// chapter script, the documents of the inventory) is written into the trace when it starts and when it ends,
// with the sound track it plays, the pictures the player decoded and showed and the loudest sample the sound
// device recorded meanwhile; scripted runs that ask for it ("-nologos") play none. The
// chapter scripts' movies play once per start of the level: a restart in place, which runs the chapter's
// start again, does not play them again.
#include "Foundation/GELog.h"
#include "Media/GECinematicPlayer.h"
#include "Media/GESound.h"
#include "Media/MovieBase.h"
#include "Media/MoviePlayer.h"
#include "app/KGameTrace.h"
#include "app/KestraneApp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <zpx/sound.h>

namespace
{
/// The frames the sound device has recorded so far and their samples; -1 when it keeps no record.
int MovieCaptureFrames(const int16_t** samples)
{
    *samples = nullptr;
    ZPX_SND* device = GESoundManager != nullptr ? GESoundManager->GetDevice() : nullptr;
    if (device == nullptr || std::strcmp(device->Get_Driver_Name(), "record") != 0)
        return -1;
    int frames = 0;
    *samples = device->Get_Capture(&frames); // null while the record is empty
    return *samples != nullptr ? frames : 0;
}

/// The loudest sample of the frames recorded since start (the whole record when it has been shortened
/// since); -1 when the device keeps no record.
int MovieCapturePeak(int start)
{
    const int16_t* samples = nullptr;
    const int frames = MovieCaptureFrames(&samples);
    if (frames < 0 || start < 0)
        return -1;
    const int first = start <= frames ? start : 0;
    int peak = 0;
    for (int i = 2 * first; i < 2 * frames; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    return peak;
}
} // namespace

bool gKSkipMovies = false;

int KestraneApp::PlayCinematic(const char* movie, bool loop)
{
    const char* name = movie != nullptr ? movie : "(null)";
    if (gKSkipMovies)
    {
        GELog("KestraneApp::PlayCinematic : movie %s not played (no movies in this run)", name);
        KGameTrace::Event("movie-skipped %s", name);
        return 0;
    }
    const int16_t* samples = nullptr;
    m_nMovieCaptureStart = MovieCaptureFrames(&samples);
    const int result = GEApplicationWin32::PlayCinematic(movie, loop);
    const GECinematicPlayer* player = GetCinematicPlayer();
    const int track = player != nullptr && player->GetSoundTrack() != nullptr ? player->GetSoundTrackIndex() : -1;
    KGameTrace::Event("movie-start %s code=%d sound=%d", name, result, track);
    m_movieName = name;
    m_nMovieFrames = m_nMoviePlayed = m_nMovieDropped = 0;
    return result;
}

int KestraneApp::HandleCinematic()
{
    // The counts are read before the frame: the player lets its movie go once it has ended.
    if (auto* player = GetCinematicPlayer(); player != nullptr && player->GetMovie() != nullptr)
    {
        MovieStatistics statistics;
        player->GetMovie()->GetStatistics(statistics);
        m_nMoviePlayed = statistics.FramesPlayed;
        m_nMovieDropped = statistics.FramesDropped;
    }
    const bool playing = IsCinematicPlaying();
    const int result = GEApplicationWin32::HandleCinematic();
    if (playing)
    {
        ++m_nMovieFrames;
        if (!IsCinematicPlaying())
            KGameTrace::Event("movie-end %s played=%d dropped=%d frames=%d peak=%d", m_movieName.c_str(),
                              m_nMoviePlayed, m_nMovieDropped, m_nMovieFrames, MovieCapturePeak(m_nMovieCaptureStart));
    }
    return result;
}

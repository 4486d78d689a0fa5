// The game's movies as the play's trace sees them: each movie the game plays (a level's intro from its
// chapter script, the documents of the inventory) is written into the trace when it starts and when it ends,
// with the pictures the player decoded and showed; scripted runs that ask for it ("-nologos") play none. The
// chapter scripts' movies play once per start of the level: a restart in place, which runs the chapter's
// start again, does not play them again.
#include "Foundation/GELog.h"
#include "Media/GECinematicPlayer.h"
#include "Media/MovieBase.h"
#include "Media/MoviePlayer.h"
#include "app/KGameTrace.h"
#include "app/KestraneApp.h"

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
    const int result = GEApplicationWin32::PlayCinematic(movie, loop);
    KGameTrace::Event("movie-start %s code=%d", name, result);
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
            KGameTrace::Event("movie-end %s played=%d dropped=%d frames=%d", m_movieName.c_str(), m_nMoviePlayed,
                              m_nMovieDropped, m_nMovieFrames);
    }
    return result;
}

void KestraneApp::OnLevelStartForMovies(bool full)
{
    if (full)
    {
        m_scriptMovies.clear();
        m_scriptMoviesBeforeRestart.clear();
    }
    else
        m_scriptMoviesBeforeRestart = m_scriptMovies;
}

int KestraneApp::PlayScriptMovie(const char* movie)
{
    const std::string name = movie != nullptr ? movie : "";
    if (m_scriptMoviesBeforeRestart.count(name) != 0)
    {
        GELog("KestraneApp::PlayScriptMovie : movie %s not played again after the level's restart", name.c_str());
        KGameTrace::Event("movie-not-replayed %s", name.c_str());
        return 0;
    }
    const int result = PlayCinematic(movie, false);
    if (result == 0)
        m_scriptMovies.insert(name);
    return result;
}

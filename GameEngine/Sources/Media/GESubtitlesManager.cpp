// Movie subtitles.
#include "Media/GESubtitlesManager.h"

#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"

#include <cstdio>
#include <strings.h>

namespace
{
constexpr int kLanguageNotAvailable = 90;
constexpr int kMovieSubtitlesNotFound = 173;
constexpr int kNoCurrentMovie = 174;
constexpr int kNoTextManager = 175;
constexpr int kNoSubtitleScene = 176;
// The text manager's own answer while a voiced dialogue it shows goes on: not a failure.
constexpr int kSubtitlesDialogueShown = 92;

// "mm:ss" as seconds. A line that is not two numbers separated by ':' leaves the numbers it lacks at 0, and
// the reading goes on: scanning into unset numbers would give the subtitle a garbage time (shown at random or
// never), and refusing the file would cost every movie's subtitles and the level's start for one bad line.
// False when a number was lacking, so that the caller can warn.
bool ReadTime(const char* text, float* seconds)
{
    int minutes = 0, secs = 0;
    const int read = text != nullptr ? std::sscanf(text, "%02d:%02d", &minutes, &secs) : 0;
    if (read < 1)
        minutes = 0;
    if (read < 2)
        secs = 0;
    *seconds = static_cast<float>(minutes * 60 + secs);
    return read == 2;
}
} // namespace

int GESubtitlesManager::Initialize(const char* language)
{
    int result = ChooseLanguage(language);
    if (result != 0)
    {
        GELog("GELocalisedParser::ChooseLanguage failed for language %s", language != nullptr ? language : "(null)");
        return result;
    }
    unsigned track = 0;
    result = m_pIndexParser->GetUnsignedInt("[TRACK]", &track, false);
    if (result != 0)
    {
        GELog("GEParser::GetUnsignedInt failed for key [TRACK]");
        return result;
    }
    m_AudioTrack = track;
    result = ReadSubtitleFile();
    if (result != 0)
    {
        // The key lines name the key only: the file it was missing from is named here.
        GELog("GESubtitlesManager::ReadSubtitleFile failed for file %s", GetLanguageFile().c_str());
        GELog("GESubtitlesManager::Initialize failed for language %s", language);
        return result;
    }
    return 0;
}

int GESubtitlesManager::ReadSubtitleFile()
{
    GEParser* parser = m_pLanguageParser;
    if (parser == nullptr)
        return kLanguageNotAvailable;
    // A new file's movies replace the old ones; the current movie and the shown subtitle point into them.
    m_Movies.clear();
    m_pCurrentMovie = nullptr;
    m_pLastShown = nullptr;
    unsigned movies = 0;
    int result = parser->GetUnsignedInt("[NB_MOVIE]", &movies, true);
    if (result != 0)
    {
        GELog("GEParser::GetUnsignedInt failed for key [NB_MOVIE]");
        return result;
    }
    // Entries are read one by one and kept as soon as complete, so counts larger than what the file holds
    // end at the first missing key, with the movies read before it kept.
    for (unsigned m = 0; m < movies; ++m)
    {
        GEMovieSubtitles movie;
        if ((result = parser->GetString("[MOVIE]", false, false)) != 0)
        {
            GELog("GEParser::GetString failed for key [MOVIE]");
            return result;
        }
        movie.name = parser->GetLastString();
        uint8_t timecodes = 0;
        if ((result = parser->GetBool("[USE_TIMECODE]", &timecodes, false)) != 0)
        {
            GELog("GEParser::GetBool failed for key [USE_TIMECODE]");
            return result;
        }
        movie.useTimecodes = timecodes != 0;
        unsigned count = 1;
        if (movie.useTimecodes && (result = parser->GetUnsignedInt("[NB_SUBTITLES]", &count, false)) != 0)
        {
            GELog("GEParser::GetUnsignedInt failed for key [NB_SUBTITLES]");
            return result;
        }
        for (unsigned s = 0; s < count; ++s)
        {
            GESubtitle subtitle;
            if (movie.useTimecodes)
            {
                for (auto [key, slot] : {std::pair<const char*, float*>{"[START_TIME]", &subtitle.start},
                                         std::pair<const char*, float*>{"[END_TIME]", &subtitle.end}})
                {
                    if ((result = parser->GetLine(key, false, false)) != 0)
                    {
                        GELog("GEParser::GetLine failed for key %s", key);
                        return result;
                    }
                    if (!ReadTime(parser->GetLastLine(), slot))
                        GELog("WARNING : GESubtitlesManager : %s of movie %s is not mm:ss, read as %.0f s", key,
                              movie.name.c_str(), static_cast<double>(*slot));
                }
            }
            unsigned phrases = 0;
            if ((result = parser->GetUnsignedInt("[NB_PHRASES]", &phrases, false)) != 0)
            {
                GELog("GEParser::GetUnsignedInt failed for key [NB_PHRASES]");
                return result;
            }
            for (unsigned p = 0; p < phrases; ++p)
            {
                if ((result = parser->GetLine("[PHRASE]", false, true)) != 0)
                {
                    GELog("GEParser::GetLine failed for key [PHRASE]");
                    return result;
                }
                subtitle.phrases.emplace_back(parser->GetLastLine());
            }
            movie.subtitles.push_back(std::move(subtitle));
        }
        m_Movies.push_back(std::move(movie));
    }
    return 0;
}

void GESubtitlesManager::SetEnabled(bool enabled)
{
    m_bEnabled = enabled ? 1 : 0;
    if (!enabled)
    {
        if (m_pTextManager != nullptr)
            m_pTextManager->HideText(m_pScene);
        // Forgotten, so that switching back on shows the current lines again: kept, Handle would take the
        // hidden subtitle for the one on screen and leave the movie without lines until the next subtitle.
        m_pLastShown = nullptr;
    }
}

int GESubtitlesManager::ChooseMovie(const char* movieName)
{
    m_pCurrentMovie = nullptr;
    m_pLastShown = nullptr;
    for (const GEMovieSubtitles& movie : m_Movies)
        if (movieName != nullptr && strcasecmp(movie.name.c_str(), movieName) == 0)
        {
            m_pCurrentMovie = &movie;
            return 0;
        }
    return kMovieSubtitlesNotFound;
}

const GEMovieSubtitles* GESubtitlesManager::GetMovie(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_Movies.size()))
        return nullptr;
    return &m_Movies[static_cast<size_t>(index)];
}

int GESubtitlesManager::Handle()
{
    if (m_bEnabled == 0)
        return 0;
    if (m_pCurrentMovie == nullptr)
        return kNoCurrentMovie;
    if (m_pTextManager == nullptr)
        return kNoTextManager;
    if (m_pScene == nullptr)
        return kNoSubtitleScene;
    const GESubtitle* shown = nullptr;
    float y = 0.8f;
    if (m_pCurrentMovie->useTimecodes)
    {
        float t = m_Timer.GetElapsedNow(true);
        for (const GESubtitle& subtitle : m_pCurrentMovie->subtitles)
            if (subtitle.start < t && t < subtitle.end)
            {
                shown = &subtitle;
                break;
            }
        y = -0.8f;
    }
    else if (!m_pCurrentMovie->subtitles.empty())
        shown = &m_pCurrentMovie->subtitles.front();

    if (shown == nullptr)
        m_pTextManager->HideText(m_pScene);
    else if (shown != m_pLastShown)
    {
        std::vector<const char*> lines;
        for (const std::string& phrase : shown->phrases)
            lines.push_back(phrase.c_str());
        int result =
            m_pTextManager->DrawText(static_cast<int>(lines.size()), lines.data(), -1.0f, y, m_pScene, m_Color);
        if (result != 0)
        {
            GELog("GEText::DrawText failed");
            return result;
        }
    }
    m_pLastShown = shown;
    // The text manager answers 92 while a voiced dialogue of the game is on screen. Passed on, the cinematic
    // player would take it for a failure (it lets only 174 through), end its frame, and the frame loop would
    // end the game the moment a movie with subtitles started during a dialogue. The dialogue going on is no
    // fault of the subtitles: it counts as success here, as the application's own text step counts it.
    const int result = m_pTextManager->Handle();
    return result == kSubtitlesDialogueShown ? 0 : result;
}

void GESubtitlesManager::Hide()
{
    if (m_pTextManager != nullptr)
        m_pTextManager->HideText(m_pScene);
    m_pLastShown = nullptr;
}

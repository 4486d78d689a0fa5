// GESubtitlesManager: subtitles over the game's movies, one file per language.
//
// Index file (GELocalisedParser): "[NB_LANGUES]" n, then per language "[LANGUAGE]" name and "[FILE]"
// subtitle file, each followed by "[TRACK]" the movie audio track of that language (the first "[TRACK]" after
// the chosen language's "[FILE]").
//
// Subtitle file (keys forward): "[NB_MOVIE]" n (from the start); per movie "[MOVIE]" name, "[USE_TIMECODE]"
// boolean and, with timecodes, "[NB_SUBTITLES]" k (else one subtitle); per subtitle, with timecodes,
// "[START_TIME]" and "[END_TIME]" as "mm:ss" (minutes x 60 + seconds), then "[NB_PHRASES]" m and m lines
// "[PHRASE]" (rest of the line, in the file's encoding).
//
// A timed subtitle is shown while start < t < end (both strict), t being the movie timer's seconds; its
// lines start at y = -0.8. A movie without timecodes shows its one block at y = 0.8 all along. Lines are
// drawn through a GEText under the subtitle node.
//
// Codes: the parser's; 90 unknown language; 173 no subtitles for the movie; 174 no movie chosen; 175 no
// text manager; 176 no subtitle node; 177 a time that is not "mm:ss".
#pragma once

#include "Foundation/GELocalisedParser.h"
#include "Foundation/GETimer.h"
#include "Media/GEText.h"

#include <string>
#include <vector>

class ZPX_NODE;

struct GESubtitle
{
    float start = -1.0f; // seconds; -1 without timecodes
    float end = -1.0f;
    std::vector<std::string> phrases;
};

struct GEMovieSubtitles
{
    std::string name;
    bool useTimecodes = false;
    std::vector<GESubtitle> subtitles;
};

class GESubtitlesManager : public GELocalisedParser
{
public:
    GESubtitlesManager() = default;
    ~GESubtitlesManager() override = default;

    /// Chooses the language, reads its audio track and its subtitle file. 0 or the first failure's code
    /// (logged); movies read before a failure stay.
    virtual int Initialize(const char* language);
    /// Switching off hides the lines at once.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_bEnabled != 0; }
    void SetTextManager(GEText* text) { m_pTextManager = text; }
    GEText* GetTextManager() const { return m_pTextManager; }
    void SetScene(ZPX_NODE* node) { m_pScene = node; }
    /// The movie of that name (ignoring case) becomes current. 0; 173 when there is none.
    int ChooseMovie(const char* movieName);
    /// The per-frame step while a movie plays: 0, or the code of what failed (a voiced dialogue of the game still
    /// on screen is no failure).
    int Handle();
    /// Hides the lines and forgets the subtitle shown.
    void Hide();

    GETimer& GetTimer() { return m_Timer; }
    unsigned GetAudioTrack() const { return m_AudioTrack; }
    int GetMovieCount() const { return static_cast<int>(m_Movies.size()); }
    const GEMovieSubtitles* GetMovie(int index) const;
    const GEMovieSubtitles* GetCurrentMovie() const { return m_pCurrentMovie; }
    const GESubtitle* GetLastShown() const { return m_pLastShown; }
    void SetColor(const GETextColor& color) { m_Color = color; }
    const GETextColor& GetColor() const { return m_Color; }

private:
    int ReadSubtitleFile();

    uint8_t m_bEnabled = 1;
    std::vector<GEMovieSubtitles> m_Movies;
    GEText* m_pTextManager = nullptr;
    ZPX_NODE* m_pScene = nullptr;
    GETimer m_Timer;
    const GEMovieSubtitles* m_pCurrentMovie = nullptr;
    const GESubtitle* m_pLastShown = nullptr;
    GETextColor m_Color;
    unsigned m_AudioTrack = 0;
};

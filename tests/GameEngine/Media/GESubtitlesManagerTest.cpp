// Movie subtitles: languages and tracks, timed and fixed subtitles, damaged files.
#include "Media/GESubtitlesManager.h"

#include "GameEngine/Foundation/LogCapture.h"
#include "GameEngine/Media/TextFixture.h"
#include "Media/GENodeWalk.h"

using namespace media_test;

namespace
{
std::string SubtitleText()
{
    return "[NB_MOVIE] 2\r\n"
           "[MOVIE] intro.qsm\r\n[USE_TIMECODE] true\r\n[NB_SUBTITLES] 2\r\n"
           "[START_TIME] 00:05\r\n[END_TIME] 00:09\r\n[NB_PHRASES] 2\r\n[PHRASE] AB\r\n[PHRASE] BA\r\n"
           "[START_TIME] 00:09\r\n[END_TIME] 01:12\r\n[NB_PHRASES] 1\r\n[PHRASE] A\r\n"
           "[MOVIE] credits.qsm\r\n[USE_TIMECODE] false\r\n"
           "[NB_PHRASES] 1\r\n[PHRASE] \xE9\r\n";
}

class GESubtitlesManagerTest : public TextTest
{
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        WriteFile("Datas/Movies/Subtitles/Subtitles.ini",
                  ToBytes("[NB_LANGUES] 2\r\n"
                          "[LANGUAGE] French\r\n[FILE] Datas\\Movies\\Subtitles\\fr.txt\r\n[TRACK] 1\r\n"
                          "[LANGUAGE] English\r\n[FILE] Datas\\Movies\\Subtitles\\en.txt\r\n[TRACK] 2\r\n"));
        WriteFile("Datas/Movies/Subtitles/fr.txt", ToBytes(SubtitleText()));
        ASSERT_EQ(m_Text.Load("Datas\\Prefs\\Text.ini", m_Scene), 0);
        m_Text.SetAlignment(GEText::kAlignCentre);
        m_Holder = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::NODE));
        m_Holder->Set_Parent(m_Scene->GetEngineScene());
    }

    /// The subtitle shown at t seconds of the movie (the lines' count, 0 when none).
    int LinesAt(GESubtitlesManager& manager, uint32_t ms)
    {
        // The timer keeps seconds in floats: from a clock at 0, whole seconds stay exact at the boundaries.
        platform::SetManualClock(true, 0);
        manager.GetTimer().Start();
        platform::AdvanceManualClock(ms);
        EXPECT_EQ(manager.Handle(), 0);
        return manager.GetLastShown() != nullptr ? static_cast<int>(manager.GetLastShown()->phrases.size()) : 0;
    }

    GEText m_Text{1};
    ZPX_NODE* m_Holder = nullptr;
};
} // namespace

TEST_F(GESubtitlesManagerTest, TimedSubtitlesShowStrictlyBetweenTheirTimes)
{
    GESubtitlesManager manager;
    ASSERT_EQ(manager.Load("Datas\\Movies\\Subtitles\\Subtitles.ini"), 0);
    // The second language's track is the [TRACK] after its own [FILE], not the first one of the index.
    WriteFile("Datas/Movies/Subtitles/en.txt", ToBytes(SubtitleText()));
    ASSERT_EQ(manager.Initialize("English"), 0);
    EXPECT_EQ(manager.GetAudioTrack(), 2u);
    ASSERT_EQ(manager.Initialize("french"), 0);
    EXPECT_EQ(manager.GetAudioTrack(), 1u);
    ASSERT_EQ(manager.GetMovieCount(), 2);
    EXPECT_FLOAT_EQ(manager.GetMovie(0)->subtitles[1].end, 72.0f);
    manager.SetTextManager(&m_Text);
    manager.SetScene(m_Holder);
    ASSERT_EQ(manager.ChooseMovie("INTRO.qsm"), 0);

    struct Case
    {
        uint32_t ms;
        int lines;
    };
    const Case cases[] = {{4999, 0}, {5000, 0}, {5001, 2}, {8999, 2}, {9000, 0}, {9001, 1}, {71999, 1}, {72000, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(LinesAt(manager, c.ms), c.lines) << c.ms << " ms";

    // Shown lines hang under the subtitle node, laid out from y = -0.8; hiding takes them away.
    EXPECT_EQ(LinesAt(manager, 6000), 2);
    EXPECT_EQ(m_Holder->Child_Count(), 1);
    EXPECT_TRUE(m_Text.IsTextShown());
    manager.SetEnabled(false);
    EXPECT_EQ(m_Holder->Child_Count(), 0);
    EXPECT_EQ(manager.Handle(), 0);
    EXPECT_EQ(m_Holder->Child_Count(), 0);
    manager.SetEnabled(true);
    EXPECT_EQ(manager.Handle(), 0);
    EXPECT_EQ(m_Holder->Child_Count(), 1); // the current lines come back
    manager.Hide();
    EXPECT_EQ(m_Holder->Child_Count(), 0);
    EXPECT_EQ(manager.GetLastShown(), nullptr);
}

TEST_F(GESubtitlesManagerTest, AMovieWithoutTimecodesShowsItsBlockAllAlong)
{
    GESubtitlesManager manager;
    ASSERT_EQ(manager.Load("Datas\\Movies\\Subtitles\\Subtitles.ini"), 0);
    ASSERT_EQ(manager.Initialize("French"), 0);
    manager.SetTextManager(&m_Text);
    manager.SetScene(m_Holder);
    ASSERT_EQ(manager.ChooseMovie("credits.qsm"), 0);
    EXPECT_EQ(LinesAt(manager, 0), 1);
    EXPECT_EQ(LinesAt(manager, 3600000), 1);
    const ZPX_VERTEX_DATA* data = static_cast<ZPX_PRIMITIVE*>(m_Text.GetTextMesh()->Get_Geometry())->Get_Vertex_Data();
    // Two characters (the space kept after the key, then 0xE9), bottom at y = 0.8.
    ASSERT_EQ(data->Position_Count, 8);
    ZPX_VECTOR bottom = data->Positions[1];
    ZPX_VECTOR expected;
    GEScreenToWorldPoint(&expected, 0.0f, 0.8f, 80.0f, m_Camera);
    EXPECT_NEAR(bottom.y, expected.y, 1e-4f);
}

TEST_F(GESubtitlesManagerTest, HandleNamesWhatIsMissing)
{
    GESubtitlesManager manager;
    ASSERT_EQ(manager.Load("Datas\\Movies\\Subtitles\\Subtitles.ini"), 0);
    ASSERT_EQ(manager.Initialize("French"), 0);
    EXPECT_EQ(manager.ChooseMovie("outro.qsm"), 173);
    EXPECT_EQ(manager.Handle(), 174);
    ASSERT_EQ(manager.ChooseMovie("intro.qsm"), 0);
    EXPECT_EQ(manager.Handle(), 175);
    manager.SetTextManager(&m_Text);
    EXPECT_EQ(manager.Handle(), 176);
    manager.SetEnabled(false);
    EXPECT_EQ(manager.Handle(), 0);
}

TEST_F(GESubtitlesManagerTest, DamagedFilesEndInitializeWithACodeAndKeepTheMoviesRead)
{
    LogCapture log;
    GESubtitlesManager manager;
    ASSERT_EQ(manager.Load("Datas\\Movies\\Subtitles\\Subtitles.ini"), 0);
    EXPECT_EQ(manager.Initialize("German"), 90);
    EXPECT_EQ(manager.Initialize("English"), 4); // its file is missing

    struct Case
    {
        std::string text;
        int code;
        int movies;
    };
    std::string full = SubtitleText();
    const Case cases[] = {
        // A time that is not mm:ss reads as 0 s with a warning, and the file reads on.
        {std::string(full).replace(full.find("00:09\r\n[NB"), 5, "zz:09"), 0, 2},
        {full.substr(0, full.find("[MOVIE] credits")), 13, 1},
        {std::string(full).replace(full.find("[NB_SUBTITLES] 2"), 16, "[NB_SUBTITLES] 9"), 13, 0},
        {"[NB_MOVIE] 4294967295\r\n", 13, 0},
    };
    for (const Case& c : cases)
    {
        WriteFile("Datas/Movies/Subtitles/fr.txt", ToBytes(c.text));
        EXPECT_EQ(manager.Initialize("French"), c.code);
        EXPECT_EQ(manager.GetMovieCount(), c.movies);
    }
    bool named = false;
    for (const LogLine& line : log.lines)
        named |= line.text == "GESubtitlesManager::Initialize failed for language French";
    EXPECT_TRUE(named);

    // Every cut of the file ends in a code or reads whole movies.
    for (size_t n = 0; n < full.size(); ++n)
    {
        WriteFile("Datas/Movies/Subtitles/fr.txt", ToBytes(full.substr(0, n)));
        GESubtitlesManager cut;
        ASSERT_EQ(cut.Load("Datas\\Movies\\Subtitles\\Subtitles.ini"), 0);
        cut.Initialize("French");
        for (int m = 0; m < cut.GetMovieCount(); ++m)
            EXPECT_FALSE(cut.GetMovie(m)->subtitles.empty() && cut.GetMovie(m)->useTimecodes == false) << n;
    }
}

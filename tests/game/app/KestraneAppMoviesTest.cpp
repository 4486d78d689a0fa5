// The chapter scripts' movies: played once per start of the level. A restart in place does not play again
// what the scripts played before it; a full start (a new game, the next level, a loaded save) plays them anew.
#include "app/KGameTrace.h"
#include "app/KestraneApp.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(KestraneAppMovies, AScriptMovieIsNotPlayedAgainAfterARestartInPlace)
{
    std::string folder = (std::filesystem::temp_directory_path() / "appmovies-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string trace = std::string(folder) + "/trace.txt";
    ASSERT_TRUE(KGameTrace::Open(trace.c_str()));
    // No movie player is needed: a run without movies takes the play as done ("movie-skipped").
    const bool skipped = gKSkipMovies;
    gKSkipMovies = true;
    KestraneApp& app = KestraneApp::Instance();
    const char* intro = "Datas\\Movies\\intro.qsm";
    const char* cut = "Datas\\Movies\\cut.qsm";

    app.OnLevelStartForMovies(true);
    EXPECT_EQ(app.PlayScriptMovie(intro), 0);
    EXPECT_EQ(app.PlayScriptMovie(intro), 0); // a script may play a movie twice in one try
    app.OnLevelStartForMovies(false);         // restart in place
    EXPECT_EQ(app.PlayScriptMovie(intro), 0);
    EXPECT_EQ(app.PlayScriptMovie(cut), 0); // first played after the restart
    app.OnLevelStartForMovies(false);       // a second restart keeps both out
    EXPECT_EQ(app.PlayScriptMovie(cut), 0);
    app.OnLevelStartForMovies(true); // a full start: the next level, a loaded save
    EXPECT_EQ(app.PlayScriptMovie(intro), 0);
    app.OnLevelStartForMovies(true);
    KGameTrace::Close();
    gKSkipMovies = skipped;

    std::ifstream in(trace);
    std::vector<std::string> events;
    for (std::string line; std::getline(in, line);)
        if (const size_t at = line.find(" event "); at != std::string::npos)
            events.push_back(line.substr(at + 7));
    const std::vector<std::string> expected = {
        std::string("movie-skipped ") + intro,      std::string("movie-skipped ") + intro,
        std::string("movie-not-replayed ") + intro, std::string("movie-skipped ") + cut,
        std::string("movie-not-replayed ") + cut,   std::string("movie-skipped ") + intro};
    EXPECT_EQ(events, expected);
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

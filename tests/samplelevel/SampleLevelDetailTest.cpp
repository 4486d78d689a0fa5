// The level of detail as a player meets it: the cellar's urn is a progressive mesh (the build made it so with the
// tool library's progressive builder), and KestraneStatic, playing the cellar from its own start with the
// walk-through's keys for it (headless, fixed frame time), draws it with less detail the farther it stands from
// the camera. The trace's "detail" lines tell the urn's distance from the main camera, the detail value the frame
// gave it and the faces of the level drawn: across both rooms from the stair room's camera, fewer faces than from
// the crypt's camera near it, and fewer there than its full detail; a quick save and its restore on the way
// (which start the world's play again) leave one urn in the list. The crypt's picture shows it drawn.
#include "common/PngTestSupport.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

/// A "detail" line of the trace: "detail NAME distance=D uve=U faces=F of T splits=S".
struct DetailLine
{
    int frame = 0;
    std::string piece, camera;
    float distance = 0, value = 0;
    int faces = 0, full = 0, splits = 0;
};

/// The detail lines of a trace, each with the name of the camera line traced before it in its frame.
std::vector<DetailLine> DetailLines(const std::string& trace)
{
    std::vector<DetailLine> lines;
    std::map<int, std::string> cameras;
    for (const game_run_test::TraceCamera& camera : game_run_test::TraceCameras(trace))
        cameras[camera.frame] = camera.name;
    for (const game_run_test::TraceEvent& event : game_run_test::TraceEvents(trace))
    {
        DetailLine line;
        char name[64] = {};
        if (std::sscanf(event.text.c_str(), "detail %63s distance=%f uve=%f faces=%d of %d splits=%d", name,
                        &line.distance, &line.value, &line.faces, &line.full, &line.splits) != 6)
            continue;
        line.frame = event.frame;
        line.piece = name;
        line.camera = cameras.count(event.frame) != 0 ? cameras[event.frame] : "";
        lines.push_back(line);
    }
    return lines;
}

/// The urn's green glaze: nothing else in the cellar is green.
bool IsUrnGlaze(const uint8_t* p)
{
    return p[1] >= 40 && p[1] > p[0] + 20 && p[1] > p[2] + 12;
}
} // namespace

TEST(SampleLevelDetail, TheCellarsUrnLosesDetailWithTheCamerasDistance)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path();
    const int start = game_run_test::ScriptedLevelStart(SAMPLE_LEVEL_WALK_INPUT, "SampleCellar");
    ASSERT_GT(start, 0) << "walk.input says no frame for the cellar's start";
    const std::string keys = game_run_test::ScriptedKeysFrom(SAMPLE_LEVEL_WALK_INPUT, start + 1, 1);
    // Up to a second after the hero reached the crypt's floor tile, its camera watching him.
    const int tile = game_run_test::ScriptedShotFrame(SAMPLE_LEVEL_WALK_INPUT, "16-floor-tile") - start;
    ASSERT_GT(tile, 0);
    const int crypt = tile + 30;
    const game_run_test::GameRun run = game_run_test::PlayScripted(
        SAMPLE_LEVEL_DATA, folder, keys,
        game_run_test::Join({{"-game", "-levelname", "SampleCellar", "-language", "English", "-step", "33", "-frames",
                              std::to_string(crypt + 2), "-trace", (folder / "trace.txt").string()},
                             game_run_test::ShotSwitch(folder, crypt, "crypt")}));
    const std::string trace = game_run_test::ReadText(folder / "trace.txt");
    ASSERT_EQ(run.exitCode, 0) << run.output << trace;

    const std::vector<DetailLine> lines = DetailLines(trace);
    ASSERT_FALSE(lines.empty()) << "no detail line: the urn is no collected progressive piece\n" << trace;
    const DetailLine* far = nullptr;
    const DetailLine* near = nullptr;
    std::map<int, int> perFrame;
    for (const DetailLine& line : lines)
    {
        SCOPED_TRACE("frame " + std::to_string(line.frame));
        EXPECT_EQ(line.piece, "Urn_Mesh");
        ++perFrame[line.frame];
        // Every level drawn lies between the coarse mesh and the full detail, and the value grows with the
        // distance (the same piece, the same field of view).
        EXPECT_GT(line.faces, 0);
        EXPECT_LE(line.faces, line.full);
        EXPECT_GT(line.value, 0.0f);
        if (line.camera == "CamStair" && far == nullptr)
            far = &line;
        if (line.camera == "CamCrypt")
            near = &line;
    }
    // The quick save and its restore (frames 10 and 16) start the world's play again: the urn stays listed once.
    for (const auto& [frame, count] : perFrame)
        EXPECT_EQ(count, 1) << "frame " << frame;
    ASSERT_NE(far, nullptr) << "no detail line while the stair room's camera watched\n" << trace;
    ASSERT_NE(near, nullptr) << "no detail line while the crypt's camera watched\n" << trace;
    EXPECT_GT(far->distance, 1000.0f) << "across both rooms";
    EXPECT_LT(near->distance, 800.0f) << "in the crypt";
    EXPECT_GT(far->value, near->value);
    EXPECT_EQ(far->full, near->full);
    EXPECT_LT(far->faces, near->faces) << "the far urn is not drawn coarser than the near one";
    EXPECT_LT(near->faces, near->full) << "even near, the urn shows less than its full detail";
    EXPECT_LT(far->faces * 2, near->faces) << "from across both rooms it keeps less than half the faces";

    // From the crypt's camera the urn stands in its corner by the far wall, on the right of the picture.
    const png_test::Picture picture = game_run_test::Shot(folder, "crypt");
    ASSERT_FALSE(picture.Empty());
    const int w = picture.width, h = picture.height;
    EXPECT_GT(picture.Count(w * 3 / 4, 0, w, h, IsUrnGlaze), 300) << "no urn drawn in the crypt's corner";
    EXPECT_LT(picture.Count(0, 0, w / 2, h, IsUrnGlaze), 20) << "something else green in the crypt";
}

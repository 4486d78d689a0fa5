// The engine world's objects as the game program meets them, on copies of the sample level's data: an object whose
// mesh carries an animated-texture frame group ("#MA#") steps through its grid in the running game, a group whose
// first frame is negative included (the trace's texture lines).
#include "ToolsTestSupport.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"
#include "zpx/geometry.h"
#include "zpx/node.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace
{
namespace fs = std::filesystem;
using game_run_test::ReadText;

/// One run of the game on a copy of the sample data.
struct ENGINE_WORLD_RUN
{
    int Exit = -1;
    std::string Output, Trace, Log;
};

/// The first mesh below node (node included) whose geometry is a primitive, null when there is none.
ZPX_NODE* EngineWorld_PrimitiveMesh(ZPX_NODE* node)
{
    if (node == nullptr)
        return nullptr;
    if (node->Is_Kind_Of(zpx_id::MESH))
    {
        ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
        if (geometry != nullptr && geometry->Is_Kind_Of(zpx_id::PRIM) && geometry->Get_Vertex_Data()->Uv[0].Count > 0)
            return node;
    }
    for (int i = 0; i < node->Child_Count(); ++i)
        if (ZPX_NODE* found = EngineWorld_PrimitiveMesh(node->Get_Child(i)))
            return found;
    return nullptr;
}

class SampleLevelEngineWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Folder.Path().empty());
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, Data()), "");
    }

    fs::path Data() const { return fs::path(m_Folder.Path()) / "data"; }

    /// Makes the meshes of a scene file of the copy primitives (the tool library's strip builder, through zpxjob
    /// beside this program), then renames the first textured one by appending suffix to its name; the mesh's new
    /// name, empty when the file has no such mesh or cannot be made again.
    std::string MarkMesh(const std::string& file, const std::string& suffix)
    {
        const fs::path path = Data() / file;
        const fs::path stripped = fs::path(m_Folder.Path()) / "stripped.qs3";
        std::error_code error;
        const fs::path zpxjob = fs::read_symlink("/proc/self/exe", error).parent_path() / "zpxjob";
        const std::string command = "'" + zpxjob.string() + "' -q -p Stripify -o '" + stripped.string() + "' '" +
                                    path.string() + "' >/dev/null";
        if (std::system(command.c_str()) != 0)
            return "";
        fs::rename(stripped, path, error);
        if (error)
            return "";
        ZPX_REFERENCE* loaded = tools_test::Kernel()->Load_Object(path.c_str(), 0);
        if (loaded == nullptr)
            return "";
        loaded->Add_Ref();
        std::string name;
        ZPX_NODE* mesh =
            loaded->Is_Kind_Of(zpx_id::BNOD) ? EngineWorld_PrimitiveMesh(static_cast<ZPX_NODE*>(loaded)) : nullptr;
        if (mesh != nullptr && mesh->Get_Name() != nullptr)
        {
            name = std::string(mesh->Get_Name()) + suffix;
            if (mesh->Set_Name(name.c_str()) != 0 || tools_test::Kernel()->Save_Object(loaded, path.c_str()) != 0)
                name.clear();
        }
        loaded->Release();
        return name;
    }

    ENGINE_WORLD_RUN Play(int frames)
    {
        const fs::path folder = m_Folder.Path();
        game_run_test::GameCommand command = game_run_test::HeadlessPlay(Data(), folder, frames);
        command.arguments.push_back("-nologos");
        command.timeoutSeconds = 120;
        const game_run_test::GameRun played = game_run_test::RunGame(command);
        ENGINE_WORLD_RUN run;
        run.Exit = played.exitCode;
        run.Output = played.output;
        run.Trace = ReadText(folder / "trace.txt");
        run.Log = ReadText(folder / "game.log");
        return run;
    }

    test::TempFolder m_Folder;
};
} // namespace

// A crate whose mesh is named "<mesh>#-3_4_2_2_5#MA#": first frame -3, four frames on a grid of two columns and two
// rows, five frames a second. The game keeps the group (a negative first frame divides by nothing that is 0) and
// steps the mesh's texture coordinates through frames -3 to 0, each at the cell offset of its frame:
// u = (f mod 2) / 2, v = ((f - f mod 2) / 2) / 2, remainders taking the sign of f as in C.
TEST_F(SampleLevelEngineWorld, AnAnimatedTextureWithANegativeFirstFrameStepsThroughItsGrid)
{
    const std::string mesh = MarkMesh("Datas/Objects/SampleLevel/crate.qs3", "#-3_4_2_2_5#MA#");
    ASSERT_FALSE(mesh.empty()) << "the crate's scene has no textured primitive mesh";
    const ENGINE_WORLD_RUN run = Play(150);
    ASSERT_EQ(run.Exit, 0) << run.Output;
    EXPECT_EQ(run.Log.find("has no valid frame group"), std::string::npos) << run.Log;

    // Every line of the two crates (both load the marked scene) once the play runs: the frame shown and the
    // offset of the first vertex's coordinates from their base.
    std::map<int, int> seen; // frame -> lines
    bool shown = false;
    for (const game_run_test::TraceEvent& event : game_run_test::TraceEvents(run.Trace))
    {
        if (event.text.compare(0, 8, "texture ") != 0 || event.text.find(mesh) == std::string::npos)
            continue;
        const size_t at = event.text.find(" frame=");
        ASSERT_NE(at, std::string::npos) << event.text;
        int frame = 0;
        float u = 0.0f, v = 0.0f;
        ASSERT_EQ(std::sscanf(event.text.c_str() + at, " frame=%d u=%f v=%f", &frame, &u, &v), 3) << event.text;
        if (frame == INT32_MIN && !shown)
            continue; // no actor pass has run yet
        shown = true;
        ++seen[frame];
        EXPECT_GE(frame, -3) << event.text;
        EXPECT_LE(frame, 0) << event.text;
        const int column = frame % 2;
        EXPECT_FLOAT_EQ(u, float(column) / 2.0f) << event.text;
        EXPECT_FLOAT_EQ(v, float((frame - column) / 2) / 2.0f) << event.text;
    }
    // A line every fifteen frames of 33 ms, the frame changing every 200 ms: the grid is stepped through, its
    // frames of negative remainders (u and v of -0.5) among them.
    EXPECT_GE(seen.size(), 3u) << run.Trace;
    int lines = 0;
    for (const auto& [frame, count] : seen)
        lines += count;
    EXPECT_GE(lines, 10) << run.Trace;
}

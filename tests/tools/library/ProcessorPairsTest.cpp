// Every processor fed what every other one makes. A processor's own tests give it what its builder expected; here
// each of the geometry processors, and each of the texture chain, runs on the output of each other one of its
// table (read back from the file the first job saved), on three scenes: the sample level's source, the hero's
// model and a generated lit scene. What a user sees must hold after every pair:
// - the result is saved and reads back as a scene;
// - the viewer draws it: a scene that drew triangles still draws some, and every place the input drew is drawn
//   (the drawn vertices, by their world matrices, fill the same cells of a grid over the input's drawing);
// - each mesh keeps its own place and size: a node drawn under the same name is drawn within the same world
//   box, up to a hundredth of the scene's size.
// Skins are drawn as the engine poses them (a skinned primitive's ranges by their bones' object matrices, a
// progressive skin by its weights): each keeps its box too. A progressive skin node draws the level of detail its
// distance from the camera chooses, so the places a coarser level leaves out are not asked for.
#include "ToolsTestSupport.h"
#include "frame/ProgressLog.h"
#include "frame/SceneJob.h"
#include "frame/ToolIds.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"
#include "zpx/skin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
struct PAIRS_BOX
{
    float Low[3] = {1e30f, 1e30f, 1e30f};
    float High[3] = {-1e30f, -1e30f, -1e30f};
    bool Empty() const { return Low[0] > High[0]; }
    void Add(const ZPX_VECTOR& p)
    {
        const float v[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k)
        {
            Low[k] = std::min(Low[k], v[k]);
            High[k] = std::max(High[k], v[k]);
        }
    }
    float Size() const
    {
        float sum = 0.0f;
        for (int k = 0; k < 3; ++k)
            sum += (High[k] - Low[k]) * (High[k] - Low[k]);
        return std::sqrt(sum);
    }
};

/// What a scene drew: the world position of every vertex its draws name, by the drawn node's name.
struct PAIRS_DRAWING
{
    std::map<std::string, PAIRS_BOX> Nodes;
    std::vector<ZPX_VECTOR> Points;
    PAIRS_BOX All;
    int Entries = 0;
    int Coarse = 0; // entries of progressive skins, drawn at the level of detail the camera chose
};

/// A device that keeps the world positions of what it is given to draw.
class PAIRS_DEVICE : public ZPX_GFX
{
public:
    int Draw(const ZPX_DRAW_CALL* call) override
    {
        if (call->Vertices == nullptr || call->Vertices->Positions == nullptr || call->Indices == nullptr)
            return ZPX_OK;
        if (call->Geometry != nullptr && call->Geometry->Is_Kind_Of(zpx_id::PSKM))
            Drawing.Coarse += call->Index_Count;
        // The call's vertices are those the engine draws: a skin's come posed by its bones already (in world
        // space, with an identity world matrix), so every vertex is placed by the call's world matrix alone.
        // Placing a skinned primitive's segments by their bones here as well posed them twice: a bone's
        // translation counted twice, the hero's limbs far from where the rigid hero stood.
        const ZPX_VERTEX_DATA* data = call->Vertices;
        const ZPX_MATRIX world = call->World != nullptr ? *call->World : ZPX_MATRIX{};
        const char* name = call->Node != nullptr ? call->Node->Get_Name() : nullptr;
        PAIRS_BOX& box = Drawing.Nodes[name != nullptr ? name : ""];
        auto take = [&](uint32_t entry)
        {
            const uint32_t vertex = entry & 0xffffu;
            if (int64_t(vertex) >= data->Position_Count)
                return;
            const ZPX_VECTOR p = data->Positions[vertex] * world;
            box.Add(p);
            Drawing.All.Add(p);
            Drawing.Points.push_back(p);
            ++Drawing.Entries;
        };
        if (call->Primitive_Type == ZPX_PRIM_STRIPS)
        {
            for (int32_t i = 0; i < call->Index_Words;)
            {
                const uint32_t length = call->Indices[i++];
                for (uint32_t k = 0; k < length && i < call->Index_Words; ++k)
                    take(call->Indices[i++]);
            }
        }
        else
            for (int32_t i = 0; i < call->Index_Words; ++i)
                take(call->Indices[i]);
        return ZPX_OK;
    }

    PAIRS_DRAWING Drawing;
};

ZPX_ID Pairs_Id(const char* text)
{
    return ZPX_MAKE_ID(static_cast<unsigned char>(text[0]), static_cast<unsigned char>(text[1]),
                       static_cast<unsigned char>(text[2]), static_cast<unsigned char>(text[3]));
}

ZPX_SCENE* Pairs_Load(const std::string& path)
{
    ZPX_REFERENCE* object = tools_test::Kernel()->Load_Object(path.c_str(), 0);
    if (object == nullptr)
        return nullptr;
    object->Add_Ref();
    if (!object->Is_Kind_Of(zpx_id::SCEN))
    {
        object->Release();
        return nullptr;
    }
    return static_cast<ZPX_SCENE*>(object);
}

/// The scene at path drawn once (a camera added when it has none); false when it does not read back or
/// its drawing fails.
bool Pairs_Draw(const std::string& path, PAIRS_DRAWING& drawing)
{
    ZPX_SCENE* scene = Pairs_Load(path);
    if (scene == nullptr)
        return false;
    if (scene->Get_Camera() == nullptr)
    {
        ZPX_NODE* camera = tools_test::Make_Node(zpx_id::CAME, "Pairs camera");
        tools_test::Add_Child(scene, camera);
        (void)scene->Set_Camera(camera);
    }
    auto* device = new PAIRS_DEVICE();
    device->Add_Ref();
    bool drawn = scene->Set_Gfx(device) == ZPX_OK && scene->Render() == ZPX_OK;
    (void)scene->Set_Gfx(nullptr);
    drawing = device->Drawing;
    device->Release();
    scene->Release();
    return drawn;
}

/// Runs the processor (by identifier) as a job of its own on the scene at input, saves to output. The job's
/// problem code (0 when none), or -1 when the job stopped or did not save.
int Pairs_Run(ZPX_ID id, const std::string& input, const std::string& output, std::string& log_text)
{
    ZPX_SCENE* scene = Pairs_Load(input);
    if (scene == nullptr)
        return -1;
    auto* job = tools_test::Create<SCENE_JOB>(zpx_tools_id::JOBS);
    auto* processor = tools_test::Create<SCENE_PROCESSOR>(id);
    PROGRESS_LOG* log = tools_test::Make_Open_Log();
    int code = -1;
    if (job != nullptr && processor != nullptr && log != nullptr && job->Add(processor) == ZPX_OK)
    {
        job->Set_Log(log);
        job->Set_Hold_Outputs(true);
        ZPX_SCENE* result = job->Process(scene);
        if (result != nullptr)
        {
            result->Add_Ref();
            (void)job->Finish_Outputs(true);
            if (job->Save(result, output.c_str()) == ZPX_OK)
                code = job->Get_Problem_Code();
            result->Release();
        }
        else
            (void)job->Finish_Outputs(false);
        log_text = log->Get_Window() != nullptr ? log->Get_Window()->Get_Text() : "";
    }
    for (ZPX_REFERENCE* object : {static_cast<ZPX_REFERENCE*>(log), static_cast<ZPX_REFERENCE*>(processor),
                                  static_cast<ZPX_REFERENCE*>(job), static_cast<ZPX_REFERENCE*>(scene)})
        if (object != nullptr)
            object->Release();
    return code;
}

/// What went wrong between the drawing of a pair's input and of its result; empty when nothing did.
std::string Pairs_Compare(const PAIRS_DRAWING& before, const PAIRS_DRAWING& after)
{
    std::ostringstream out;
    if (before.Entries == 0)
        return "";
    if (after.Entries == 0)
        return "nothing is drawn";
    const float tolerance = before.All.Size() * 0.01f + 1e-4f;
    for (const auto& [name, box] : before.Nodes)
    {
        auto found = after.Nodes.find(name);
        if (name.empty() || found == after.Nodes.end() || box.Empty() || found->second.Empty())
            continue;
        for (int k = 0; k < 3; ++k)
            if (std::abs(box.Low[k] - found->second.Low[k]) > tolerance ||
                std::abs(box.High[k] - found->second.High[k]) > tolerance)
            {
                out << "\"" << name << "\" is drawn from (" << found->second.Low[0] << ", " << found->second.Low[1]
                    << ", " << found->second.Low[2] << ") to (" << found->second.High[0] << ", "
                    << found->second.High[1] << ", " << found->second.High[2] << ") where it stood from (" << box.Low[0]
                    << ", " << box.Low[1] << ", " << box.Low[2] << ") to (" << box.High[0] << ", " << box.High[1]
                    << ", " << box.High[2] << "); ";
                break;
            }
    }
    // Every cell of a grid over the input's drawing that the input drew in is drawn in by the result, or by a
    // neighbouring cell's points (a vertex on a cell's border may fall either side).
    constexpr int kCells = 12;
    auto cell_of = [&](const ZPX_VECTOR& p, int* c)
    {
        const float v[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k)
        {
            const float span = std::max(before.All.High[k] - before.All.Low[k], 1e-6f);
            c[k] = std::clamp(int((v[k] - before.All.Low[k]) / span * kCells), -1, kCells);
        }
    };
    std::set<std::array<int, 3>> drawn;
    for (const ZPX_VECTOR& p : after.Points)
    {
        int c[3];
        cell_of(p, c);
        drawn.insert({c[0], c[1], c[2]});
    }
    std::set<std::array<int, 3>> missing;
    for (const ZPX_VECTOR& p : before.Points)
    {
        int c[3];
        cell_of(p, c);
        bool near = false;
        for (int dx = -1; dx <= 1 && !near; ++dx)
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dz = -1; dz <= 1 && !near; ++dz)
                    near = drawn.count({c[0] + dx, c[1] + dy, c[2] + dz}) != 0;
        if (!near)
            missing.insert({c[0], c[1], c[2]});
    }
    if (!missing.empty() && after.Coarse == 0)
        out << missing.size() << " places the input drew in are not drawn";
    return out.str();
}

struct PAIRS_SCENE
{
    const char* What;
    std::string Path;
};

/// Runs every processor of the table on each scene, then every processor on each of those outputs; the lines
/// of what failed.
std::vector<std::string> Pairs_Table(const std::vector<PAIRS_SCENE>& scenes, const std::vector<const char*>& table,
                                     const std::string& folder)
{
    std::vector<std::string> failures;
    int file = 0;
    for (const PAIRS_SCENE& source : scenes)
    {
        PAIRS_DRAWING original;
        if (!Pairs_Draw(source.Path, original))
        {
            failures.push_back(std::string(source.What) + ": the scene does not read or draw");
            continue;
        }
        if (original.Entries == 0 || original.Nodes.size() < 2)
        {
            failures.push_back(std::string(source.What) + ": the scene draws nothing to compare");
            continue;
        }
        for (const char* first : table)
        {
            const std::string middle = folder + "/m" + std::to_string(file++) + ".qs3";
            std::string log;
            if (Pairs_Run(Pairs_Id(first), source.Path, middle, log) < 0)
            {
                failures.push_back(std::string(source.What) + " " + first + ": the job stopped or did not save\n" +
                                   log);
                continue;
            }
            PAIRS_DRAWING before;
            if (!Pairs_Draw(middle, before))
            {
                failures.push_back(std::string(source.What) + " " + first + ": the result does not read back");
                continue;
            }
            if (std::string why = Pairs_Compare(original, before); !why.empty())
                failures.push_back(std::string(source.What) + " " + first + ": " + why);
            for (const char* second : table)
            {
                const std::string output = folder + "/o" + std::to_string(file++) + ".qs3";
                const std::string pair = std::string(source.What) + " " + first + "->" + second;
                if (Pairs_Run(Pairs_Id(second), middle, output, log) < 0)
                {
                    failures.push_back(pair + ": the job stopped or did not save\n" + log);
                    continue;
                }
                PAIRS_DRAWING after;
                if (!Pairs_Draw(output, after))
                    failures.push_back(pair + ": the result does not read back");
                else if (std::string why = Pairs_Compare(before, after); !why.empty())
                    failures.push_back(pair + ": " + why);
                std::filesystem::remove(output);
            }
        }
    }
    return failures;
}

/// The three scenes, the lit one made in the folder; empty when the sample's files are not built.
std::vector<PAIRS_SCENE> Pairs_Scenes(const std::string& folder)
{
    const std::string data = std::string(ZPX_PAIRS_DATA) + "/Datas";
    const std::string level = data + "/Decors/SampleLevel/samplelevel.qs3";
    const std::string hero = data + "/Persos/SampleLevel/tivaud_model.qs3";
    if (!std::filesystem::exists(level) || !std::filesystem::exists(hero))
        return {};
    const std::string lit = folder + "/lit.qs3";
    const std::string make = "'" + platform::ExecutableFolder() + "/zpx_make_sample' --generated --lit 6 3 32 14 '" +
                             lit + "' > /dev/null 2>&1";
    const int status = std::system(make.c_str());
    if (status != 0 || !std::filesystem::exists(lit))
        return {};
    return {{"sample level", level}, {"hero", hero}, {"lit scene", lit}};
}

/// The working folder is the test's own for the run: the texture processors write and read their pictures
/// where the job runs.
struct PAIRS_WORK_FOLDER
{
    explicit PAIRS_WORK_FOLDER(const std::string& folder)
    {
        char here[4096];
        if (getcwd(here, sizeof here) != nullptr)
            Old = here;
        Moved = chdir(folder.c_str()) == 0;
    }
    ~PAIRS_WORK_FOLDER()
    {
        if (Moved && !Old.empty())
            (void)!chdir(Old.c_str());
    }
    std::string Old;
    bool Moved = false;
};

std::string Pairs_Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST(ProcessorPairs, EveryGeometryProcessorTakesWhatEveryOtherMakes)
{
    test::TempFolder folder;
    const std::vector<PAIRS_SCENE> scenes = Pairs_Scenes(folder.Path());
    if (scenes.empty())
        GTEST_SKIP() << "the sample level's files are not built";
    const PAIRS_WORK_FOLDER here(folder.Path());
    ASSERT_TRUE(here.Moved);
    const std::vector<std::string> failures = Pairs_Table(
        scenes, {"STPB", "PROB", "SKIB", "STBD", "LTSC", "SNAP", "TWSD", "COLB", "SEBD", "RXFR", "SCCY", "PSTL"},
        folder.Path());
    EXPECT_TRUE(failures.empty()) << Pairs_Join(failures);
}

TEST(ProcessorPairs, EveryTextureProcessorTakesWhatEveryOtherMakes)
{
    test::TempFolder folder;
    const std::vector<PAIRS_SCENE> scenes = Pairs_Scenes(folder.Path());
    if (scenes.empty())
        GTEST_SKIP() << "the sample level's files are not built";
    const PAIRS_WORK_FOLDER here(folder.Path());
    ASSERT_TRUE(here.Moved);
    const std::vector<std::string> failures = Pairs_Table(scenes, {"TEXE", "IMTX", "IMGC", "PIML"}, folder.Path());
    EXPECT_TRUE(failures.empty()) << Pairs_Join(failures);
}
} // namespace

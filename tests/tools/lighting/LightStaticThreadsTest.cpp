// LIGHT_STATIC on the job's threads: the same colours, normals, light sets and log lines on one thread and on
// several, in both modes, with a weld of a geometry that waits to be written back, the normal rule, a mesh it
// refuses, shadows and smoothing; a mesh whose light runs out of memory on a thread is reported in its turn.
#include "LightingTestSupport.h"
#include "lighting/LightStatic.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace
{
using namespace lighting_test;

// Nine floor tiles of 100 x 100 meeting at their seams (8 x 8 cells each), four walls casting shadows, an omni
// lamp and a weaker one, a directional and an ambient light; "Shade" shares the geometry of "Tile4" with only the
// ambient light (so the geometry stays shared and the weld meets it while it waits), "Bare" has no normals.
ZPX_SCENE* Make_Level()
{
    auto* scene = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "level"));
    scene->Add_Ref();
    // Children are walked from the last: "Shade" comes first, so "Tile4" is walked (and waits) before it.
    auto tile_geometry = [](int i, int j)
    {
        return Make_Grid({-150.0f + 100.0f * float(i), -150.0f + 100.0f * float(j), 0, 1}, {100, 0, 0, 1},
                         {0, 100, 0, 1}, 8);
    };
    ZPX_COMPLEX_GEOM* shared = tile_geometry(1, 1);
    shared->Add_Ref();
    ZPX_MESH* shade = Hang_Mesh(scene, "Shade", shared);
    ZPX_MATRIX lift;
    lift.Set_Translation({0, 0, 200, 1});
    EXPECT_EQ(shade->Set_Local_Matrix(&lift), 0);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
        {
            const std::string name = "Tile" + std::to_string(j * 3 + i);
            Hang_Mesh(scene, name.c_str(), j * 3 + i == 4 ? shared : tile_geometry(i, j));
        }
    for (int k = 0; k < 4; ++k)
    {
        const std::string name = "Wall" + std::to_string(k);
        const float x = k % 2 == 0 ? -80.0f : 60.0f, y = k < 2 ? -80.0f : 60.0f;
        Hang_Mesh(scene, name.c_str(), Make_Grid({x, y, 0, 1}, {0, 0, 60, 1}, {0, 30, 0, 1}, 4));
    }
    Hang_Mesh(scene, "Bare", Make_Grid({-150, -150, 300, 1}, {50, 0, 0, 1}, {0, 50, 0, 1}, 2, false));
    Hang_Light(scene, zpx_id::LOMN, "Lamp", {0, 0, 40, 1}, 1.0f, 0.9f, 0.8f, 60.0f, 220.0f);
    Hang_Light(scene, zpx_id::LOMN, "Far", {120, -120, 30, 1}, 0.2f, 0.4f, 0.9f, 20.0f, 150.0f);
    ZPX_LIGHT* fill = Hang_Light(scene, zpx_id::LAMB, "Fill", {0, 0, 0, 1}, 0.1f, 0.1f, 0.1f);
    Hang_Light(scene, zpx_id::LDIR, "Sun", {0, 0, 500, 1}, 0.2f, 0.2f, 0.1f);
    Light_Everything(scene);
    auto* ambient = Create<ZPX_LIGHT_SET>(zpx_id::LSET);
    EXPECT_EQ(ambient->Add_Light(fill), 0);
    EXPECT_EQ(shade->Set_Light_Set(ambient), 0);
    ambient->Release();
    scene->Update();
    EXPECT_EQ(Run_Processor(zpx_tools_id::COLB, scene), scene); // the collision the shadows are tested against
    return scene;
}

// Everything the run leaves in the meshes, in the tree's order: names, vertex arrays, light sets.
std::string Fingerprint(ZPX_NODE* node)
{
    std::ostringstream out;
    out << (node->Get_Name() != nullptr ? node->Get_Name() : "") << ":";
    if (node->Is_Kind_Of(zpx_id::MESH))
    {
        auto* mesh = static_cast<ZPX_MESH*>(node);
        if (ZPX_GEOMETRY* geometry = mesh->Get_Geometry())
        {
            const ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
            out << data->Components << "/" << data->Position_Count << "/" << data->Normal_Count << "/"
                << data->Color_Count << ";";
            auto bytes = [&](const void* p, size_t n) { out << std::string(static_cast<const char*>(p), n); };
            if (data->Positions != nullptr)
                bytes(data->Positions, sizeof(ZPX_VECTOR) * size_t(data->Position_Count));
            if (data->Normals != nullptr)
                bytes(data->Normals, sizeof(ZPX_VECTOR) * size_t(data->Normal_Count));
            if (data->Colors != nullptr)
                bytes(data->Colors, sizeof(ZPX_VERTEX_COLOR) * size_t(data->Color_Count));
        }
        if (ZPX_LIGHT_SET* set = mesh->Get_Light_Set())
            for (int i = 0; i < set->Light_Count(); ++i)
                out << "[" << (set->Get_Light(i)->Get_Name() ? set->Get_Light(i)->Get_Name() : "") << "]";
    }
    for (int i = 0; i < node->Child_Count(); ++i)
        out << Fingerprint(node->Get_Child(i));
    out << "\n";
    return out.str();
}

ZPX_MESH* Find_Mesh(ZPX_SCENE* scene, const char* name)
{
    for (int i = 0; i < scene->Child_Count(); ++i)
        if (ZPX_NODE* child = scene->Get_Child(i);
            child->Get_Name() != nullptr && std::strcmp(child->Get_Name(), name) == 0)
            return static_cast<ZPX_MESH*>(child);
    return nullptr;
}

// A static lighting whose light runs out of memory for the meshes named, and that notes the threads it ran on.
class FAILING_LIGHT_STATIC : public LIGHT_STATIC
{
public:
    std::set<std::string> Failing;
    mutable std::mutex Lock;
    mutable std::set<std::thread::id> Threads;
    mutable std::atomic<size_t> Started{0}; // samples whose lighting began
    mutable std::atomic<size_t> Lit{0};     // samples lit
    mutable size_t Largest = 0;             // the largest cloud, in samples

protected:
    void Light_Samples(PENDING_LIGHT& item) const override
    {
        {
            std::lock_guard<std::mutex> hold(Lock);
            Threads.insert(std::this_thread::get_id());
            Largest = std::max(Largest, item.Samples);
        }
        Started += item.Samples;
        if (Failing.count(item.Mesh->Get_Name() != nullptr ? item.Mesh->Get_Name() : "") != 0)
            throw std::bad_alloc();
        LIGHT_STATIC::Light_Samples(item);
        Lit += item.Samples;
    }
};

// A progress log that notes at each move of the bar how much lighting was done, and answers Cancel from its
// k-th move on (k = Cancel_From, 0 never).
class WATCHING_LOG : public CAPTURE_LOG
{
public:
    const FAILING_LIGHT_STATIC* Watched = nullptr;
    size_t Cancel_From = 0;
    bool Cancel_Unanswered = false; // the cancel is only flagged (as Ctrl-C after the last report): moves answer 0
    std::vector<size_t> Lit_At;     // samples lit at each move
    size_t Started_At_Cancel = 0;   // samples whose lighting had begun when Cancel was first answered

    int Set_Progress(float fraction) override
    {
        (void)CAPTURE_LOG::Set_Progress(fraction);
        Lit_At.push_back(Watched->Lit.load());
        if (Cancel_From == 0 || Progress.size() < Cancel_From)
            return 0;
        if (Progress.size() == Cancel_From)
            Started_At_Cancel = Watched->Started.load();
        m_Broken = 9;
        return Cancel_Unanswered ? 0 : 9;
    }
};

struct RUN
{
    std::string Scene; // the fingerprint
    std::string Log;   // the progress log's text and captions
    std::string Diagnostics;
    bool Went_Through = false;
    std::set<std::thread::id> Threads;
};

using FIELDS = std::vector<std::pair<ZPX_ID, int32_t>>;

RUN Bake(int threads, const FIELDS& fields, const std::set<std::string>& failing = {},
         const std::string& cancel_after = {})
{
    ZPX_SCENE* scene = Make_Level();
    RUN run;
    zpx_tools::Set_Debug_Output_Sink([](const char* text, size_t length, void* context)
                                     { static_cast<std::string*>(context)->append(text, length); },
                                     &run.Diagnostics);
    auto* processor = new FAILING_LIGHT_STATIC();
    processor->Add_Ref();
    processor->Failing = failing;
    for (const auto& [field, value] : fields)
        EXPECT_EQ(processor->Set_Field_Value(field, &value), 0);
    processor->Set_Thread_Count(threads);
    CAPTURE_LOG* log = Make_Capture_Log();
    log->Cancel_After = cancel_after;
    processor->Set_Log(log);
    run.Went_Through = processor->Process(scene) == scene;
    zpx_tools::Set_Debug_Output_Sink(nullptr, nullptr);
    run.Scene = Fingerprint(scene);
    run.Log = log->Text;
    for (const std::string& caption : log->Captions)
        run.Log += caption + "\n";
    run.Threads = processor->Threads;
    processor->Release();
    log->Release();
    scene->Release();
    return run;
}

TEST(LightStaticThreads, EveryThreadCountBakesTheSameSceneAndLogsTheSameLines)
{
    using namespace zpx_tools_field;
    const std::vector<FIELDS> settings = {
        {{Light_Sample, 2}, {Smooth_Shadow, 1}},
        {{Light_Sample, 1}, {Release_Unused_Normal, 1}, {Release_Unused_Light, 1}},
        {{Automatic_Mode, 1}, {Light_Sample, 2}, {Release_Unused_Normal, 1}},
        {{Light_Sample, 0}, {Auto_Smooth, 0}, {Smooth_Shadow, 2}},
    };
    for (size_t s = 0; s < settings.size(); ++s)
    {
        const RUN one = Bake(1, settings[s]);
        ASSERT_TRUE(one.Went_Through) << s;
        EXPECT_NE(one.Log.find("Error : the mesh \"Bare\" has no normals"), std::string::npos) << one.Log;
        EXPECT_NE(one.Log.find("Lighting object Tile4"), std::string::npos) << one.Log;
        EXPECT_EQ(one.Threads.size(), 1u);
        for (int threads : {2, 8})
        {
            const RUN many = Bake(threads, settings[s]);
            ASSERT_TRUE(many.Went_Through) << s;
            EXPECT_TRUE(many.Scene == one.Scene)
                << "settings " << s << ": " << threads << " threads bake another scene";
            EXPECT_EQ(many.Log, one.Log) << "settings " << s << ", " << threads << " threads";
            EXPECT_EQ(many.Diagnostics, one.Diagnostics) << "settings " << s << ", " << threads << " threads";
        }
    }
    // The light really differs from mesh to mesh (the fingerprints would agree on a black scene too).
    ZPX_SCENE* scene = Make_Level();
    ASSERT_EQ(Run_Processor(zpx_tools_id::LTSC, scene, {{zpx_tools_field::Light_Sample, 1}}), scene);
    ZPX_MESH* centre = Find_Mesh(scene, "Tile4");
    ZPX_MESH* corner = Find_Mesh(scene, "Tile0");
    ASSERT_NE(centre, nullptr);
    ASSERT_NE(corner, nullptr);
    EXPECT_GT(Channel(centre, Vertex_At(centre, 0, 0, 0), 16), Channel(corner, Vertex_At(corner, -150, -150, 0), 16));
    scene->Release();
}

TEST(LightStaticThreads, AMeshOutOfMemoryOnAThreadIsReportedInItsTurnAndKeepsItsColours)
{
    using namespace zpx_tools_field;
    const std::set<std::string> failing = {"Tile2", "Wall1"};
    const RUN one = Bake(1, {{Light_Sample, 2}}, failing);
    const RUN many = Bake(8, {{Light_Sample, 2}}, failing);
    ASSERT_TRUE(one.Went_Through);
    ASSERT_TRUE(many.Went_Through);
    const std::string line = "zpx_tools: LIGHT_STATIC: a geometry could not be lit (out of memory)\n";
    EXPECT_EQ(one.Diagnostics, line + line);
    EXPECT_EQ(many.Diagnostics, one.Diagnostics);
    EXPECT_EQ(many.Log, one.Log);
    EXPECT_TRUE(many.Scene == one.Scene) << "a failure on a thread changed the rest of the scene";
    EXPECT_TRUE(one.Scene != Bake(1, {{Light_Sample, 2}}).Scene);

    // The failing tile keeps dark colours; its neighbours are lit as usual.
    ZPX_SCENE* scene = Make_Level();
    auto* processor = new FAILING_LIGHT_STATIC();
    processor->Add_Ref();
    processor->Failing = failing;
    processor->Set_Thread_Count(4);
    ASSERT_EQ(processor->Process(scene), scene);
    processor->Release();
    ZPX_MESH* failed = Find_Mesh(scene, "Tile2");
    ZPX_MESH* lit = Find_Mesh(scene, "Tile1");
    const int seam_failed = Vertex_At(failed, 50, -100, 0), seam_lit = Vertex_At(lit, 50, -100, 0);
    ASSERT_GE(seam_failed, 0);
    ASSERT_GE(seam_lit, 0);
    EXPECT_EQ(failed->Get_Geometry()->Get_Vertex_Data()->Colors[seam_failed].Color, 0xff000000u);
    EXPECT_GT(Channel(lit, seam_lit, 16), 0);
    scene->Release();
}

TEST(LightStaticThreads, ACancelledRunWritesBackWhatWasLitBeforeTheCancelAsOnOneThread)
{
    const RUN one = Bake(1, {{zpx_tools_field::Light_Sample, 1}}, {}, "Lighting object Tile3");
    const RUN many = Bake(8, {{zpx_tools_field::Light_Sample, 1}}, {}, "Lighting object Tile3");
    EXPECT_FALSE(one.Went_Through);
    EXPECT_FALSE(many.Went_Through);
    EXPECT_EQ(many.Log, one.Log);
    EXPECT_TRUE(many.Scene == one.Scene);
}

struct WATCHED_RUN
{
    std::string Scene; // the fingerprint
    bool Went_Through = false;
    std::vector<float> Progress;
    std::vector<size_t> Lit_At;
    size_t Samples = 0;          // every sample lit by the run
    size_t Largest = 0;          // the largest cloud
    size_t Lit_After_Cancel = 0; // samples whose lighting began after the cancel
    int Stop_Code = 0;
};

WATCHED_RUN Watch(int threads, size_t cancel_from, const FIELDS& fields = {}, bool unanswered = false)
{
    ZPX_SCENE* scene = Make_Level();
    auto* processor = new FAILING_LIGHT_STATIC();
    processor->Add_Ref();
    // 64 samples a face: a tile's cloud (8192 samples) is worth a thread of its own.
    const int32_t sample = 3;
    EXPECT_EQ(processor->Set_Field_Value(zpx_tools_field::Light_Sample, &sample), 0);
    for (const auto& [field, value] : fields)
        EXPECT_EQ(processor->Set_Field_Value(field, &value), 0);
    processor->Set_Thread_Count(threads);
    auto* log = new WATCHING_LOG();
    log->Add_Ref();
    log->Watched = processor;
    log->Cancel_From = cancel_from;
    log->Cancel_Unanswered = unanswered;
    processor->Set_Log(log);
    WATCHED_RUN run;
    run.Went_Through = processor->Process(scene) == scene;
    run.Stop_Code = processor->Get_Stop_Code();
    run.Scene = Fingerprint(scene);
    run.Progress = log->Progress;
    run.Lit_At = log->Lit_At;
    run.Samples = processor->Lit.load();
    run.Largest = processor->Largest;
    if (cancel_from != 0)
        run.Lit_After_Cancel = processor->Started.load() - log->Started_At_Cancel;
    processor->Release();
    log->Release();
    scene->Release();
    return run;
}

// On several threads the bar follows the lighting: it takes several values between its ends while the meshes are
// lit, never runs ahead of the bar one thread shows, and stands at the end only once every cloud but the last
// node's own is lit (one thread lights that one after reporting it too).
TEST(LightStaticThreads, TheBarFollowsTheLightingOnSeveralThreads)
{
    const WATCHED_RUN one = Watch(1, 0);
    ASSERT_TRUE(one.Went_Through);
    for (int threads : {2, 4})
    {
        const WATCHED_RUN many = Watch(threads, 0);
        ASSERT_TRUE(many.Went_Through);
        EXPECT_TRUE(many.Scene == one.Scene) << threads;
        ASSERT_GE(many.Progress.size(), one.Progress.size());
        std::set<float> inside;
        for (size_t k = 0; k < many.Progress.size(); ++k)
        {
            const float f = many.Progress[k];
            if (f > 0.0f && f < 1.0f && many.Lit_At[k] < many.Samples)
                inside.insert(f);
            if (f >= 1.0f)
            {
                EXPECT_GE(many.Lit_At[k] + many.Largest, many.Samples)
                    << threads << " threads: the bar is at its end with clouds still to light (move " << k << ")";
            }
            if (k < one.Progress.size())
            {
                EXPECT_LE(f, one.Progress[k]) << threads << " threads: move " << k << " runs ahead of one thread's";
            }
        }
        EXPECT_GE(inside.size(), 3u) << threads << " threads";
        EXPECT_EQ(many.Progress.back(), 1.0f) << threads << " threads";
    }
}

// A cancel answered at the k-th move of the bar stops the run after the lighting under way at most, about one
// cloud a thread (a batch of two million samples lit every waiting cloud first), and leaves the scene as one
// thread does: what was lit before the cancel written back, nothing after it.
TEST(LightStaticThreads, ACancelAtAnyMoveOfTheBarStopsWithinOneCloudAThread)
{
    const WATCHED_RUN whole = Watch(1, 0);
    ASSERT_TRUE(whole.Went_Through);
    const size_t moves = whole.Progress.size();
    ASSERT_GE(moves, 10u);
    const int threads = 4;
    for (size_t k : {size_t(1), size_t(2), moves / 3, moves / 2, moves - 2, moves})
    {
        const WATCHED_RUN one = Watch(1, k);
        const WATCHED_RUN many = Watch(threads, k);
        EXPECT_FALSE(one.Went_Through) << k;
        EXPECT_FALSE(many.Went_Through) << k;
        EXPECT_EQ(one.Lit_After_Cancel, 0u) << k;
        EXPECT_LE(many.Lit_After_Cancel, size_t(threads) * many.Largest)
            << "cancelled at move " << k << " of " << moves << ": " << many.Lit_After_Cancel << " samples lit after it";
        EXPECT_TRUE(many.Scene == one.Scene) << "cancelled at move " << k << ": another scene than one thread leaves";
    }
}

// Ctrl-C pressed after the walk's last report (the cancel is flagged, no move of the bar answers it) stops the run
// as a cancel, on one thread as on several, with smoothing passes to come or without: handed on, the scene went
// to the save, which the flag then stopped, and the cancel was reported as a failed save.
TEST(LightStaticThreads, ACancelAfterTheWalksLastReportStopsTheRun)
{
    const WATCHED_RUN whole = Watch(1, 0);
    ASSERT_TRUE(whole.Went_Through);
    const size_t last = whole.Progress.size();
    for (int threads : {1, 4})
        for (int32_t passes : {0, 2})
        {
            const WATCHED_RUN run = Watch(threads, last, {{zpx_tools_field::Smooth_Shadow, passes}}, true);
            EXPECT_FALSE(run.Went_Through) << threads << " threads, " << passes << " passes";
            EXPECT_EQ(run.Stop_Code, ZPX_ERROR_CANCELLED) << threads << " threads, " << passes << " passes";
        }
}
} // namespace

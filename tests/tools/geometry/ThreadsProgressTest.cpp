// What a user sees of the geometry processors that compute their meshes or trees on several threads: the bar
// moves as it moves on one thread while the work goes on and is not full while work remains, every node is named
// in the order one thread names it, the window is only reached from the walk's thread, the log's text is that of
// one thread, and Cancel is honoured as on one thread: the strip builder stops within about one mesh and leaves
// every mesh whole; the progressive mesh processor and the static builder run to their end, as their one-thread
// walks do. When things happened is told by the order of the calls and the count of the work's items done, never
// by the clock, so that a loaded machine sees the same as a fast one.
#include "GeometryTestSupport.h"
#include "ProgressRecorder.h"
#include "ProgressiveTestMeshes.h"
#include "frame/ToolIds.h"
#include "geometry/ProgressiveBuilder.h"
#include "geometry/StaticBuilder.h"
#include "geometry/StripBuilder.h"
#include "zpx/scene.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace geometry_test;

namespace
{

// A held grid of n x n quads with a little relief, every face on the material.
ZPX_COMPLEX_GEOM* Threads_Relief_Grid(int n, float x0, ZPX_MATERIAL* material)
{
    std::vector<ZPX_VECTOR> positions;
    std::vector<TRIANGLE> faces;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            positions.emplace_back(x0 + float(i), float(j), 0.3f * std::sin(float(i)) * std::cos(float(j)), 1.0f);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            const auto a = uint16_t(j * (n + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + n + 1), d = uint16_t(c + 1);
            faces.push_back({a, b, d, material});
            faces.push_back({a, d, c, material});
        }
    return Make_Complex(positions, faces);
}

struct THREADS_ROW
{
    const char* Name;
    ZPX_ID Processor;
    int Meshes;
    // The geometry of mesh i (held), on its own material.
    std::function<ZPX_COMPLEX_GEOM*(int i, ZPX_MATERIAL* material)> Geometry;
    // The second status line that names mesh i.
    std::function<std::string(const std::string& name)> Caption;
    bool Cancel_Stops;    // Cancel stops the walk (else it runs to its end, as on one thread)
    bool Bar_Covers_Work; // the bar reaches 1 only when the work is done (the static builder's bar covers
                          // its collection pass only, then the stripping and the trees are named under it)
};

struct THREADS_RUN
{
    ZPX_SCENE* Result = nullptr;
    int Stop_Code = 0;
    std::vector<tools_test::PROGRESS_RECORDER::EVENT> Events;
    std::vector<std::string> Captions;
    std::string Text;
    int Values_Between = 0;
    std::string Named_After_Full;
    int Off_Thread = 0;
    int Meshes_Left_Editable = 0; // meshes still on their editable geometry
    int Meshes_Half = 0;          // meshes neither editable nor converted whole
    int Items = 0;                // the work's items computed on the threads in all
    int Items_Started = 0;        // the work's items handed to their task in all
    int Cancel_Index = -1;        // the events recorded when Cancel was answered (-1: never)
    int Started_At_Cancel = 0;    // the work's items handed to their task then
};

THREADS_RUN Run_Threads(const THREADS_ROW& row, int threads, int cancel_at)
{
    ZPX_SCENE* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    std::vector<ZPX_MATERIAL*> materials;
    for (int i = 0; i < row.Meshes; ++i)
    {
        // One material each: the static builder makes one tree per material, and no merger joins them.
        auto* material = Create<ZPX_MATERIAL>(zpx_id::MATL);
        material->Get_Parameters()->Diffuse = ZPX_COLOR(0.1f + 0.05f * float(i), 0.5f, 0.25f, 1.0f);
        materials.push_back(material);
        char name[16];
        std::snprintf(name, sizeof name, "Mesh%02d", i);
        auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
        EXPECT_EQ(mesh->Set_Name(name), 0);
        ZPX_COMPLEX_GEOM* geometry = row.Geometry(i, material);
        EXPECT_EQ(mesh->Set_Geometry(geometry), 0);
        geometry->Release();
        EXPECT_EQ(mesh->Set_Parent(scene), 0);
        mesh->Release();
    }
    auto* processor = Create<SCENE_PROCESSOR>(row.Processor);
    processor->Set_Thread_Count(threads);
    tools_test::WORK_STEPS steps;
    tools_test::PROGRESS_RECORDER* log = tools_test::Make_Progress_Recorder();
    log->Cancel_At = cancel_at;
    log->Steps = &steps;
    processor->Set_Log(log);
    THREADS_RUN run;
    run.Result = processor->Process(scene);
    run.Items = steps.Finished();
    run.Items_Started = steps.Started();
    run.Stop_Code = processor->Get_Stop_Code();
    run.Events = log->Events();
    run.Captions = log->Captions();
    run.Text = log->Text();
    run.Values_Between = log->Values_Between();
    run.Named_After_Full = log->Named_After_Full();
    run.Off_Thread = log->Calls_Off_Thread();
    run.Cancel_Index = log->Cancel_Index();
    run.Started_At_Cancel = log->Started_At_Cancel();
    std::vector<ZPX_NODE*> stack{scene};
    while (!stack.empty())
    {
        ZPX_NODE* node = stack.back();
        stack.pop_back();
        for (int i = 0; i < node->Child_Count(); ++i)
            stack.push_back(node->Get_Child(i));
        const char* name = node->Get_Name();
        if (!node->Is_Kind_Of(zpx_id::MESH) || name == nullptr || std::string(name).rfind("Mesh", 0) != 0)
            continue;
        ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
        if (geometry != nullptr && geometry->Is_Kind_Of(zpx_id::CXGM))
            ++run.Meshes_Left_Editable;
        else if (geometry == nullptr || geometry->Get_Vertex_Data() == nullptr ||
                 geometry->Get_Vertex_Data()->Position_Count <= 0)
            ++run.Meshes_Half;
    }
    processor->Release();
    log->Release();
    scene->Release();
    for (ZPX_MATERIAL* material : materials)
        material->Release();
    return run;
}

const THREADS_ROW kThreads_Rows[] = {
    {"strip builder", zpx_tools_id::STPB, 48,
     [](int i, ZPX_MATERIAL* material) { return Threads_Relief_Grid(60 + i % 3, 80.0f * float(i), material); },
     [](const std::string& name) { return name; }, true, true},
    {"progressive mesh", zpx_tools_id::PROB, 16,
     [](int i, ZPX_MATERIAL* material)
     { return progressive_test::Make_Geometry(progressive_test::Sphere(14 + i % 3, 20), material); },
     [](const std::string& name) { return "Processing : " + name; }, false, true},
    {"static builder", zpx_tools_id::STBD, 16,
     [](int i, ZPX_MATERIAL* material) { return Threads_Relief_Grid(60 + i % 3, 80.0f * float(i), material); },
     [](const std::string& name) { return "Building static object with " + name; }, false, false},
};

TEST(ThreadsProgress, OnSeveralThreadsTheBarTheNamesAndTheLogAreThoseOfOneThread)
{
    for (const THREADS_ROW& row : kThreads_Rows)
    {
        SCOPED_TRACE(row.Name);
        const THREADS_RUN one = Run_Threads(row, 1, 0);
        const THREADS_RUN several = Run_Threads(row, 4, 0);
        EXPECT_EQ(several.Result != nullptr, true);
        EXPECT_EQ(several.Off_Thread, 0) << "the window was reached from a worker thread";
        EXPECT_EQ(several.Captions, one.Captions) << "the nodes are not named as on one thread";
        EXPECT_EQ(several.Text, one.Text);
        for (int i = 0; i < row.Meshes; ++i)
        {
            char name[16];
            std::snprintf(name, sizeof name, "Mesh%02d", i);
            EXPECT_NE(std::find(several.Captions.begin(), several.Captions.end(), row.Caption(name)),
                      several.Captions.end())
                << name << " was never named";
        }
        EXPECT_GE(several.Values_Between, 4) << "the bar hardly moved";
        // The bar takes the values it takes on one thread, however fast the threads ran ahead of the walk.
        EXPECT_EQ(several.Values_Between, one.Values_Between) << "the bar moved otherwise than on one thread";
        if (row.Bar_Covers_Work)
        {
            EXPECT_EQ(several.Named_After_Full, "") << "the bar was full while work remained";
        }
        // The bar moves as the work goes: the first value between 0 and 1 comes before the threads have done
        // half the work (computing every mesh before the walk put it at the very end).
        ASSERT_GT(several.Items, 0) << "nothing was computed on the threads";
        bool moved = false;
        for (const auto& event : several.Events)
            if (event.Kind == tools_test::PROGRESS_RECORDER::CALL::Progress && event.Fraction > 0.0f &&
                event.Fraction < 1.0f)
            {
                EXPECT_LT(2 * event.Finished, several.Items)
                    << "the bar waited for the work: " << event.Finished << " of " << several.Items
                    << " items were done when it first moved";
                moved = true;
                break;
            }
        EXPECT_TRUE(moved) << "the bar never stood between its ends";
        EXPECT_EQ(several.Meshes_Half, 0);
    }
}

TEST(ThreadsProgress, CancelOnSeveralThreadsIsHonouredAsOnOneThread)
{
    constexpr int kCancel_At = 3;
    for (const THREADS_ROW& row : kThreads_Rows)
    {
        SCOPED_TRACE(row.Name);
        const THREADS_RUN whole = Run_Threads(row, 2, 0);
        const THREADS_RUN one = Run_Threads(row, 1, kCancel_At);
        const THREADS_RUN several = Run_Threads(row, 2, kCancel_At);
        EXPECT_EQ(several.Off_Thread, 0);
        EXPECT_EQ(several.Meshes_Half, 0) << "a mesh was left half-written";
        if (!row.Cancel_Stops)
        {
            // Runs to its end, every mesh converted, as on one thread.
            EXPECT_EQ(several.Result != nullptr, true);
            EXPECT_EQ(several.Captions, whole.Captions);
            EXPECT_EQ(several.Meshes_Left_Editable, one.Meshes_Left_Editable);
            continue;
        }
        EXPECT_EQ(several.Result, nullptr);
        EXPECT_EQ(several.Stop_Code, 9);
        EXPECT_EQ(one.Stop_Code, 9);
        ASSERT_GE(several.Cancel_Index, 0) << "Cancel was never asked";
        // Nothing is named past the cancel, and the meshes queued are not computed: past the cancel only the
        // meshes the two threads had already begun, or were handing themselves as it came, run to their end (a
        // few, the threads' window ahead of the walk at most), never the rest of the queue.
        for (size_t e = size_t(several.Cancel_Index); e < several.Events.size(); ++e)
        {
            const auto& event = several.Events[e];
            if (event.Kind == tools_test::PROGRESS_RECORDER::CALL::Caption)
            {
                ADD_FAILURE() << event.Text << " named after Cancel";
            }
        }
        EXPECT_LT(several.Items_Started - several.Started_At_Cancel, (row.Meshes - kCancel_At) / 3)
            << "the queued work ran on: " << several.Items_Started - several.Started_At_Cancel
            << " meshes begun after the cancel";
        EXPECT_GE(several.Meshes_Left_Editable, row.Meshes - kCancel_At - 1);
        EXPECT_EQ(several.Captions, one.Captions) << "the walk stopped elsewhere than on one thread";
    }
}
} // namespace

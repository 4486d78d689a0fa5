// Scene files: writing a large generated scene with the tool library's writers (plain, and progressive with
// compressed chunks) and reading it back with the core's reader. Throughput is reported as the file's bytes
// per second; the per-object time at growing object counts shows that the writing scales linearly, although
// every object is referenced after its list was closed (each gets its 'def!' inserted late).
//
// Two inputs:
// - a scene of the core's graph: "world" holds groups of 64 meshes; each mesh has its own primitive of 64
//   vertices (positions and normals, 62 triangles), one of 16 shared materials, and a look-at control aimed
//   at the mesh before it, so every mesh is referenced once its list is closed. Much of this time is the
//   core's own Save_Chunks and Load_Chunk.
// - a tree of small objects of the benchmark's own class ('BOBJ'), in groups of 64, each writing 256 bytes
//   and a reference to the object before it (closed by then, two lists deep): the writer's own cost, with a
//   late 'def!' for every object.
#include "BenchKernel.h"
#include "frame/ProgressiveStoreBuilder.h"
#include "frame/StoreBuilder.h"
#include "frame/ToolIds.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kVertices = 64;
constexpr int kGroup = 64;
constexpr int kMaterials = 16;

ZPX_KERNEL* Kernel()
{
    return Bench_Kernel();
}

template <class T> T* Make(ZPX_ID id, const char* name)
{
    auto* object = static_cast<T*>(Kernel()->Create_Object(id));
    if (object != nullptr && name != nullptr)
        object->Set_Name(name);
    return object;
}

// The generated scene with count meshes, made once per count and kept for the whole run.
ZPX_SCENE* Scene_Of(int count)
{
    static std::map<int, ZPX_SCENE*> scenes;
    auto found = scenes.find(count);
    if (found != scenes.end())
        return found->second;
    auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN, "world");
    scene->Add_Ref();
    ZPX_MATERIAL* materials[kMaterials];
    for (int i = 0; i < kMaterials; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "material%d", i);
        materials[i] = Make<ZPX_MATERIAL>(zpx_id::MATL, name);
        scene->Add_Material(materials[i]);
    }
    ZPX_NODE* group = nullptr;
    ZPX_NODE* previous = nullptr;
    for (int i = 0; i < count; ++i)
    {
        char name[32];
        if (i % kGroup == 0)
        {
            std::snprintf(name, sizeof name, "group%d", i / kGroup);
            group = Make<ZPX_NODE>(zpx_id::NODE, name);
            scene->Add_Child(group);
        }
        auto* primitive = Make<ZPX_PRIMITIVE>(zpx_id::PRIM, nullptr);
        primitive->Set_Vertex_Components(ZPX_VERTEX_POSITIONS | ZPX_VERTEX_NORMALS, kVertices);
        ZPX_VERTEX_DATA* data = primitive->Get_Vertex_Data();
        for (int v = 0; v < kVertices; ++v)
        {
            data->Positions[v] = {float(v % 8) + float(i), float(v / 8), float((v * 7 + i) % 13), 1.0f};
            data->Normals[v] = {0.0f, 0.0f, 1.0f, 0.0f};
        }
        primitive->Set_Material(materials[i % kMaterials]);
        uint32_t* indices = primitive->Add_Indices(3 * (kVertices - 2));
        for (int t = 0; t < kVertices - 2; ++t)
        {
            indices[3 * t] = uint32_t(t);
            indices[3 * t + 1] = uint32_t(t + 1);
            indices[3 * t + 2] = uint32_t(t + 2);
        }
        primitive->Finish();
        std::snprintf(name, sizeof name, "mesh%d", i);
        auto* mesh = Make<ZPX_MESH>(zpx_id::MESH, name);
        mesh->Set_Geometry(primitive);
        mesh->Set_Material(materials[i % kMaterials]);
        if (previous != nullptr)
        {
            auto* look = Make<ZPX_LOOK_CONTROL>(zpx_id::LOOK, nullptr);
            look->Set_Target(previous);
            mesh->Add_Control(look, zpx_plug::Transform);
        }
        group->Add_Child(mesh);
        previous = mesh;
    }
    scenes[count] = scene;
    return scene;
}

// The benchmark's own object: a data chunk, a reference to the object before it, and its children.
constexpr ZPX_ID kBench_Object = ZPX_ID_OF("BOBJ");
ZPX_REFERENCE* Create_Bench_Object();
ZPX_CLASS_INFO g_Bench_Object = {kBench_Object, nullptr, Create_Bench_Object, "BENCH_OBJECT", 0, nullptr, nullptr,
                                 zpx_id::SELF,  0};

class BENCH_OBJECT final : public ZPXC_REFERENCE
{
public:
    ~BENCH_OBJECT() override
    {
        for (ZPX_REFERENCE* child : Children)
            child->Release();
    }
    const ZPX_CLASS_INFO* Get_Class_Info() const override { return &g_Bench_Object; }
    int Save_Chunks(ZPX_STORE_BUILDER* builder) override
    {
        static const std::vector<uint8_t> payload(256, 0x5a);
        if (int result = builder->Write_Chunk(ZPX_ID_OF("data"), payload.data(), uint32_t(payload.size())))
            return result;
        if (Previous != nullptr)
        {
            builder->Begin_Chunk(ZPX_ID_OF("prev"), 0);
            int result = builder->Write_Reference(Previous);
            if (int ended = builder->End_Chunk(); result == ZPX_OK)
                result = ended;
            if (result != ZPX_OK)
                return result;
        }
        for (ZPX_REFERENCE* child : Children)
            if (int result = builder->Store_Object(child))
                return result;
        return ZPX_OK;
    }
    ZPX_REFERENCE* Previous = nullptr; // not held: it lives in the same tree
    std::vector<ZPX_REFERENCE*> Children;
};

ZPX_REFERENCE* Create_Bench_Object()
{
    return new BENCH_OBJECT();
}

ZPX_REFERENCE* Tree_Of(int count)
{
    static std::map<int, BENCH_OBJECT*> trees;
    static const bool registered = Kernel()->Register_Class(&g_Bench_Object) == ZPX_OK;
    (void)registered;
    auto found = trees.find(count);
    if (found != trees.end())
        return found->second;
    auto* root = new BENCH_OBJECT();
    root->Add_Ref();
    BENCH_OBJECT* group = nullptr;
    BENCH_OBJECT* previous = nullptr;
    for (int i = 0; i < count; ++i)
    {
        if (i % kGroup == 0)
        {
            group = new BENCH_OBJECT();
            group->Add_Ref();
            root->Children.push_back(group);
        }
        auto* object = new BENCH_OBJECT();
        object->Add_Ref();
        object->Previous = previous;
        group->Children.push_back(object);
        previous = object;
    }
    trees[count] = root;
    return root;
}

std::string Folder()
{
    static std::string folder = []
    {
        std::error_code temp_error; // no usable temporary folder: the pattern is then relative
        std::string pattern = (std::filesystem::temp_directory_path(temp_error) / "zpx_bench_XXXXXX").string();
        return mkdtemp(pattern.data()) != nullptr ? pattern : std::string(".");
    }();
    return folder;
}

std::string Path_Of(int count, bool zip)
{
    return Folder() + "/scene" + std::to_string(count) + (zip ? "z" : "") + ".qs3";
}

ZPX_STORE_BUILDER* New_Writer(bool zip)
{
    ZPX_REFERENCE* object = Kernel()->Create_Object(zip ? zpx_tools_id::PSTO : zpx_tools_id::STOB);
    if (object == nullptr)
        return nullptr;
    object->Add_Ref();
    auto* writer = static_cast<ZPX_STORE_BUILDER*>(object);
    if (zip)
    {
        const int32_t on = 1;
        writer->Set_Field_Value(zpx_tools_field::Prog, &on);
        writer->Set_Field_Value(zpx_tools_field::Zip, &on);
    }
    return writer;
}

int Save(ZPX_STORE_BUILDER* writer, ZPX_REFERENCE* root, const std::string& path)
{
    if (int result = writer->Open(path.c_str()))
        return result;
    int result = writer->Store_Object(root);
    writer->Close();
    return result;
}

// Page faults of the process so far (minor and major): a load that gets fresh memory pays one per page.
long Page_Faults()
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

int64_t File_Size(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? int64_t(status.st_size) : 0;
}

// The size of the file a plain writer makes of root (written once when it is not there yet): the amount of
// data both modes handle, whatever the compression makes of it.
int64_t Plain_Size(ZPX_REFERENCE* root, const std::string& plain_path)
{
    if (File_Size(plain_path) == 0)
    {
        ZPX_STORE_BUILDER* plain = New_Writer(false);
        Save(plain, root, plain_path);
        plain->Release();
    }
    return File_Size(plain_path);
}

// Writing: bytes per second of the uncompressed file (the counter "file_bytes" is what was written).
void BM_Write(benchmark::State& state, bool zip)
{
    if (Kernel() == nullptr)
    {
        state.SkipWithError("the core or zpx_tools could not be loaded");
        return;
    }
    int count = int(state.range(0));
    ZPX_SCENE* scene = Scene_Of(count);
    int64_t plain_size = Plain_Size(scene, Path_Of(count, false));
    ZPX_STORE_BUILDER* writer = New_Writer(zip);
    std::string path = Path_Of(count, zip);
    for (auto _ : state)
    {
        if (Save(writer, scene, path) != ZPX_OK)
        {
            state.SkipWithError("the save failed");
            break;
        }
    }
    writer->Release();
    state.SetBytesProcessed(int64_t(state.iterations()) * plain_size);
    state.counters["file_bytes"] = double(File_Size(path));
    state.counters["us_per_mesh"] = benchmark::Counter(
        double(count) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Reading: the core loads the file (bytes per second of the file as it is on the disk).
void BM_Read(benchmark::State& state, bool zip)
{
    if (Kernel() == nullptr)
    {
        state.SkipWithError("the core or zpx_tools could not be loaded");
        return;
    }
    int count = int(state.range(0));
    std::string path = Path_Of(count, zip);
    if (File_Size(path) == 0)
    {
        ZPX_STORE_BUILDER* writer = New_Writer(zip);
        Save(writer, Scene_Of(count), path);
        writer->Release();
    }
    // One load before the timing, for every size alike: the process's first large file pays a page fault
    // per page of its buffer, which the benchmark at 64k would otherwise average into only a few loads.
    if (ZPX_REFERENCE* first = Kernel()->Load_Object(path.c_str(), 0))
    {
        first->Add_Ref();
        first->Release();
    }
    // The scene read is released inside the loop too: that is part of what a reader of files pays.
    const long faults_before = Page_Faults();
    for (auto _ : state)
    {
        ZPX_REFERENCE* loaded = Kernel()->Load_Object(path.c_str(), 0);
        if (loaded == nullptr)
        {
            state.SkipWithError("the file could not be read");
            break;
        }
        loaded->Add_Ref();
        loaded->Release();
    }
    const double loads = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["faults_per_mesh"] = double(Page_Faults() - faults_before) / (loads * count);
    state.SetBytesProcessed(int64_t(state.iterations()) * File_Size(path));
    state.counters["us_per_mesh"] = benchmark::Counter(
        double(count) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The writer alone on the benchmark's own objects: time per object stays flat as the count grows.
void BM_Write_Tree(benchmark::State& state, bool zip)
{
    if (Kernel() == nullptr)
    {
        state.SkipWithError("the core or zpx_tools could not be loaded");
        return;
    }
    int count = int(state.range(0));
    ZPX_REFERENCE* tree = Tree_Of(count);
    std::string stem = Folder() + "/tree" + std::to_string(count);
    int64_t plain_size = Plain_Size(tree, stem + ".qs3");
    ZPX_STORE_BUILDER* writer = New_Writer(zip);
    std::string path = stem + (zip ? "z" : "") + ".qs3";
    for (auto _ : state)
    {
        if (Save(writer, tree, path) != ZPX_OK)
        {
            state.SkipWithError("the save failed");
            break;
        }
    }
    writer->Release();
    state.SetBytesProcessed(int64_t(state.iterations()) * plain_size);
    state.counters["file_bytes"] = double(File_Size(path));
    state.counters["us_per_object"] = benchmark::Counter(
        double(count) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(BM_Write_Tree, plain, false)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write_Tree, progressive_zip, true)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, plain, false)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, progressive_zip, true)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
// Several loads of the same file, not only the first; eleven runs of each size, interleaved with the runs of
// the other sizes (see main), whose median is reported, so that the work of other processes on a shared
// machine during one run does not decide the ratio of sizes.
void Read_Sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(1000)
        ->Arg(4000)
        ->Arg(16000)
        ->Arg(64000)
        ->MinTime(1)
        ->Repetitions(11)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(BM_Read, plain, false)->Apply(Read_Sizes);
BENCHMARK_CAPTURE(BM_Read, progressive_zip, true)->Apply(Read_Sizes);
} // namespace

int main(int argc, char** argv)
{
    // The repetitions of all sizes run in random order, so that a slow spell of a shared machine falls on
    // every size alike, not on whichever size happened to run during it: the ratio of sizes is what the read
    // benchmark is for. The same flag given on the command line comes later and wins.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave);
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
    return 0;
}

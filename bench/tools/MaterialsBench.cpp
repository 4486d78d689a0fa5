// MERGE_MATERIALS on scenes of 1,000 to 10,000 materials of which half are duplicates (each face of one mesh
// names one material), reached through the kernel with zpx_tools loaded. Each iteration runs on a fresh
// scene (made outside the timing). Counter: the materials left. The time should grow near-linearly.
#include "BenchKernel.h"
#include "frame/SceneProcessor.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <benchmark/benchmark.h>
#include <string>

namespace
{
ZPX_KERNEL* Kernel()
{
    return Bench_Kernel();
}

template <class T> T* Make(ZPX_ID id)
{
    auto* object = static_cast<T*>(Kernel()->Create_Object(id));
    object->Add_Ref();
    return object;
}

// count materials: material 2k and 2k + 1 are equal (diffuse colour k), the second named with a suffix.
ZPX_SCENE* Make_Scene(int count)
{
    auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN);
    auto* geometry = Make<ZPX_COMPLEX_GEOM>(zpx_id::CXGM);
    geometry->Set_Vertex_Components(0x22, 3);
    geometry->Add_Faces(count);
    for (int i = 0; i < count; ++i)
    {
        auto* material = Make<ZPX_MATERIAL>(zpx_id::MATL);
        material->Set_Name(("material " + std::to_string(i)).c_str());
        float diffuse[4] = {float(i / 2) / float(count), 0.5f, 0.25f, 1.0f};
        material->Set_Field_Value(ZPX_MAKE_ID('$', 'd', 'i', 'f'), diffuse);
        scene->Add_Material(material);
        ZPX_FACE* face = geometry->Get_Face(i);
        face->Material = material; // the reference taken at creation goes to the face
        face->Corners[1] = 1;
        face->Corners[2] = 2;
    }
    auto* mesh = Make<ZPX_MESH>(zpx_id::MESH);
    mesh->Set_Geometry(geometry);
    mesh->Set_Parent(scene);
    geometry->Release();
    mesh->Release();
    return scene;
}

void Merge_Materials(benchmark::State& state)
{
    int count = int(state.range(0));
    int left = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        ZPX_SCENE* scene = Make_Scene(count);
        auto* merge = Make<SCENE_PROCESSOR>(ZPX_ID_OF("MTLM"));
        state.ResumeTiming();
        merge->Process(scene);
        state.PauseTiming();
        left = scene->Material_Count();
        merge->Release();
        scene->Release();
        state.ResumeTiming();
    }
    state.counters["materials_in"] = count;
    state.counters["materials_out"] = left;
}
} // namespace

BENCHMARK(Merge_Materials)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

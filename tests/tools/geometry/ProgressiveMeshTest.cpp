// The progressive mesh builder and the progressive geometry: simplify a mesh to its coarsest, write it out,
// then apply every split (the source faces and texture values come back exactly) and take them all back
// (the coarse mesh comes back exactly).
#include "ProgressiveTestMeshes.h"
#include "engine-core/ChunkRecorder.h"
#include "engine-core/OneChunkStorage.h"
#include "frame/ToolIds.h"
#include "geometry/ProgressiveModel.h"
#include "geometry/SceneComplexify.h"
#include "zpx/progressive.h"
#include "zpx/scene.h"

using namespace progressive_test;

namespace
{
// Takes a mesh through building, refining, coarsening, saving and complexifying, and compares
// faces by value at each stage. Build_Progressive_Mesh makes the geometry and hands it back here
// with a reference that the test must release. The tests then move its level with Set_Error_Level
// or Set_Applied_Splits, which rewrite the level in place, so anything to be compared later is
// copied first. Faces are turned into sorted keys of position and texture values, so neither the
// order of the faces nor the numbering of vertices decides whether two meshes match.
struct BUILT
{
    ZPX_PROGRESSIVE_GEOM* Geometry = nullptr; // held
    int Source_Faces = 0;
};

// Runs intake, simplification and writing in that order, with no face target set. The EXPECT
// checks don't stop the function, so Geometry can come back null and callers test it before use.
// The source geometry and the material are released here; only the progressive geometry outlives
// the call.
BUILT Build_Progressive_Mesh(const MESH& mesh, float color_influence = 1.0f)
{
    ZPX_MATERIAL* material = Textured_Material();
    ZPX_COMPLEX_GEOM* source = Make_Geometry(mesh, material);
    PROGRESSIVE_MODEL model;
    model.Color_Influence = color_influence;
    BUILT built;
    EXPECT_EQ(model.Read_Geometry(source), 0);
    EXPECT_EQ(model.Texture_Channel_Count(), 1);
    EXPECT_EQ(model.Simplify(), 0);
    int code = -1;
    built.Geometry = model.Write_Progressive(geometry_test::Kernel(), &code);
    EXPECT_EQ(code, 0);
    // Takes the caller's reference, which each test gives back with Release.
    if (built.Geometry != nullptr)
        built.Geometry->Add_Ref();
    built.Source_Faces = int(mesh.Faces.size());
    source->Release();
    material->Release();
    return built;
}

// Reads the faces at whatever level is applied now. A face takes six 16-bit entries, a vertex
// number and a texture number for each corner: corner 1 of face 2 has its vertex at 2 * 6 + 1 * 2
// = 14 and its texture entry at 15.
std::vector<FACE_KEY> Progressive_Level_Faces(ZPX_PROGRESSIVE_GEOM* geometry)
{
    const ZPX_PROGRESSIVE_LEVEL_STATE* level = geometry->Get_Level();
    const ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    std::vector<FACE_KEY> keys;
    for (int f = 0; f < level->Face_Count; ++f)
    {
        CORNER corners[3];
        for (int c = 0; c < 3; ++c)
        {
            uint16_t v = level->Faces[f * 6 + c * 2], t = level->Faces[f * 6 + c * 2 + 1];
            EXPECT_LT(v, data->Position_Count);
            EXPECT_LT(t, data->Uv[0].Count);
            // EXPECT_LT only records the failure, so this return is what prevents a read past the
            // arrays. The empty list then differs from that of a source with faces.
            if (v >= data->Position_Count || t >= data->Uv[0].Count)
                return {};
            const ZPX_VECTOR& p = data->Positions[v];
            const ZPX_UV& uv = data->Uv[0].Items[t];
            corners[c] = {p.x, p.y, p.z, uv.u, uv.v};
        }
        keys.push_back(Face_Key(corners));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Every face's neighbours name it back across a side with the same two vertices.
void Expect_Adjacency_Consistent(ZPX_PROGRESSIVE_GEOM* geometry)
{
    const ZPX_PROGRESSIVE_LEVEL_STATE* level = geometry->Get_Level();
    for (int f = 0; f < level->Face_Count; ++f)
        for (int s = 0; s < 3; ++s)
        {
            uint16_t n = level->Adjacency[f * 3 + s];
            if (n == ZPX_NO_FACE)
                continue;
            // This must come before the loop below, which uses n as an index. ASSERT leaves only
            // this function, so the calling test carries on.
            ASSERT_LT(n, level->Face_Count) << "face " << f;
            // Side s runs from corner s to the next, wrapping round: side 2 of face 2 goes from
            // entry 16 back to entry 12.
            uint16_t a = level->Faces[f * 6 + s * 2], b = level->Faces[f * 6 + ((s + 1) % 3) * 2];
            bool back = false;
            // The neighbour must run along the shared side the other way, b to a where this face
            // has a to b. Naming this face across a different side doesn't count.
            for (int t = 0; t < 3; ++t)
                if (level->Adjacency[n * 3 + t] == f && level->Faces[n * 6 + t * 2] == b &&
                    level->Faces[n * 6 + ((t + 1) % 3) * 2] == a)
                    back = true;
            EXPECT_TRUE(back) << "face " << f << " side " << s << " neighbour " << n;
        }
}

struct ROUND_TRIP_CASE
{
    const char* Name;
    MESH (*Make)();
};

class ProgressiveRoundTrip : public ::testing::TestWithParam<ROUND_TRIP_CASE>
{
};

TEST_P(ProgressiveRoundTrip, EverySplitRestoresTheSourceAndUndoingReturnsTheCoarseMesh)
{
    const MESH mesh = GetParam().Make();
    BUILT built = Build_Progressive_Mesh(mesh);
    ASSERT_NE(built.Geometry, nullptr);
    ZPX_PROGRESSIVE_GEOM* g = built.Geometry;
    ZPX_PROGRESSIVE_LEVEL_STATE* level = g->Get_Level();
    // For 400 source faces this asks for more than 100 splits, and the next line for fewer than
    // 100 faces left. Without both, the round trip could pass on a mesh that hardly changed.
    ASSERT_GT(g->Get_Split_Count(), built.Source_Faces / 4) << "the mesh should simplify a long way";
    EXPECT_LT(level->Face_Count, built.Source_Faces / 4);
    // Copied rather than pointed to, because applying splits changes these arrays.
    const std::vector<uint16_t> coarse_faces(level->Faces, level->Faces + level->Face_Count * 6);
    const std::vector<uint16_t> coarse_adjacency(level->Adjacency, level->Adjacency + level->Face_Count * 3);
    Expect_Adjacency_Consistent(g);

    ASSERT_EQ(g->Set_Error_Level(level, 0.0f), 0);
    EXPECT_EQ(level->Applied_Splits, g->Get_Split_Count());
    EXPECT_EQ(level->Face_Count, built.Source_Faces);
    EXPECT_EQ(Progressive_Level_Faces(g), Source_Faces(mesh));
    Expect_Adjacency_Consistent(g);

    ASSERT_EQ(g->Set_Applied_Splits(0), 0);
    // The sizes must agree before std::equal runs, since it reads as many entries from the level
    // as the copy holds.
    ASSERT_EQ(level->Face_Count * 6, int(coarse_faces.size()));
    EXPECT_TRUE(std::equal(coarse_faces.begin(), coarse_faces.end(), level->Faces));
    EXPECT_TRUE(std::equal(coarse_adjacency.begin(), coarse_adjacency.end(), level->Adjacency));

    // Through the errors of the splits in rising order: the face count never rises as the error grows.
    std::vector<float> errors;
    for (int i = 0; i < g->Get_Split_Count(); ++i)
        errors.push_back(g->Get_Splits()[i]->Error);
    std::sort(errors.begin(), errors.end());
    int previous = built.Source_Faces + 1;
    // Tries every seventh error to keep the run short: with 100 splits, the 15 indices 0, 7, up to
    // 98.
    for (size_t i = 0; i < errors.size(); i += 7)
    {
        ASSERT_EQ(g->Set_Error_Level(level, errors[i]), 0);
        EXPECT_LE(level->Face_Count, previous);
        previous = level->Face_Count;
        Expect_Adjacency_Consistent(g);
    }
    // Refines again after the partial levels, so damage left by stopping midway would show in the
    // faces.
    ASSERT_EQ(g->Set_Error_Level(level, 0.0f), 0);
    EXPECT_EQ(Progressive_Level_Faces(g), Source_Faces(mesh));
    g->Release();
}

// Loads the recorded chunks one by one into a new geometry that the caller releases. The chunk
// whose id equals damaged is cut short and must give 5; the others must load with 0, also after a
// refused one.
ZPX_PROGRESSIVE_GEOM* Reload(const Chunk_Recorder& recorder, ZPX_ID damaged = 0, size_t keep = 0)
{
    auto* copy = geometry_test::Create<ZPX_PROGRESSIVE_GEOM>(zpx_id::PRGM);
    for (const auto& [id, bytes] : recorder.Chunks)
    {
        std::vector<uint8_t> data = bytes;
        // Needs a chunk of at least two bytes, as the unsigned subtraction would wrap below that.
        // For a chunk of 20 bytes, keep 3 leaves 3, while keep 30 and SIZE_MAX both leave 18.
        if (id == damaged)
            data.resize(std::min(keep, data.size() - 2)); // always shorter than written
        One_Chunk storage(data);
        int result = copy->Load_Chunk(id, &storage);
        EXPECT_EQ(result, id == damaged ? 5 : 0) << std::string(reinterpret_cast<const char*>(&id), 4);
    }
    return copy;
}

TEST(ProgressiveGeometry, SavedChunksLoadIntoACopyWhoseSplitsRestoreTheSourceAndDamageIsRefused)
{
    const MESH mesh = Sphere(8, 12);
    BUILT built = Build_Progressive_Mesh(mesh);
    ASSERT_NE(built.Geometry, nullptr);
    Chunk_Recorder recorder;
    ASSERT_EQ(built.Geometry->Save_Chunks(&recorder), 0);
    ZPX_PROGRESSIVE_GEOM* copy = Reload(recorder);
    ASSERT_EQ(copy->Get_Split_Count(), built.Geometry->Get_Split_Count());
    ASSERT_EQ(copy->Set_Error_Level(copy->Get_Level(), 0.0f), 0);
    EXPECT_EQ(Progressive_Level_Faces(copy), Source_Faces(mesh));
    // Saved at full detail, loaded again: still the source, and back to the coarse mesh.
    Chunk_Recorder again;
    ASSERT_EQ(copy->Save_Chunks(&again), 0);
    ZPX_PROGRESSIVE_GEOM* second = Reload(again);
    // No level is set after loading, so the applied split count must have come from the saved
    // chunks.
    EXPECT_EQ(second->Get_Level()->Applied_Splits, copy->Get_Split_Count());
    EXPECT_EQ(Progressive_Level_Faces(second), Source_Faces(mesh));
    ASSERT_EQ(second->Set_Applied_Splits(0), 0);
    // The built geometry was never refined, so it still holds the coarse face count.
    EXPECT_EQ(second->Get_Level()->Face_Count, built.Geometry->Get_Level()->Face_Count);
    second->Release();
    copy->Release();

    // Truncated level and split chunks are refused with 5; the object stays usable.
    for (ZPX_ID id : {ZPX_ID_OF("levl"), ZPX_ID_OF("splt")})
        for (size_t keep : {size_t(3), size_t(30), SIZE_MAX})
        {
            ZPX_PROGRESSIVE_GEOM* damaged = Reload(recorder, id, keep);
            // Rules out only the result 1; any other code passes, whether or not the level could
            // be refined.
            EXPECT_NE(damaged->Set_Error_Level(damaged->Get_Level(), 0.0f), 1);
            damaged->Release();
        }

    // A split naming its faces out of order: the level stays where it was, with code 5.
    ZPX_PROGRESSIVE_GEOM* shuffled = Reload(recorder);
    ASSERT_GT(shuffled->Get_Split_Count(), 1);
    // Swaps one face number between the first two splits, which is why at least two are needed.
    std::swap(shuffled->Get_Splits()[0]->Face_0, shuffled->Get_Splits()[1]->Face_0);
    const int faces = shuffled->Get_Level()->Face_Count;
    EXPECT_EQ(shuffled->Set_Error_Level(shuffled->Get_Level(), 0.0f), 5);
    EXPECT_EQ(shuffled->Get_Level()->Face_Count, faces);
    shuffled->Release();
    built.Geometry->Release();
}

// Complexify takes a progressive mesh at full detail: the node becomes a plain mesh hung last under its parent,
// with its children, and a progressive part of a multi-geometry becomes editable too.
TEST(ProgressiveGeometry, ComplexifyGivesTheFullDetailFacesAsAPlainMeshAndInMultiGeometry)
{
    const MESH mesh = Character();
    BUILT built = Build_Progressive_Mesh(mesh);
    ASSERT_NE(built.Geometry, nullptr);
    auto* scene = geometry_test::Create<ZPX_SCENE>(zpx_id::SCEN);
    auto* piece = static_cast<ZPX_MESH*>(tools_test::Make_Node(zpx_id::MESP, "piece"));
    tools_test::Add_Child(scene, tools_test::Make_Node(zpx_id::NODE, "before"));
    tools_test::Add_Child(scene, piece);
    tools_test::Add_Child(scene, tools_test::Make_Node(zpx_id::NODE, "after"));
    tools_test::Add_Child(piece, tools_test::Make_Node(zpx_id::NODE, "kid"));
    // Hidden so that the visibility check below shows the state carried over to the new node.
    piece->Hide();
    ASSERT_EQ(piece->Set_Geometry(built.Geometry), 0);
    auto* parts = geometry_test::Create<ZPX_MULTI_GEOM>(zpx_id::MTGM);
    ASSERT_EQ(parts->Add_Part(built.Geometry), 0);
    auto* multi = static_cast<ZPX_MESH*>(tools_test::Make_Node(zpx_id::MESH, "multi"));
    ASSERT_EQ(multi->Set_Geometry(parts), 0);
    parts->Release();
    tools_test::Add_Child(scene, multi);

    auto* complexify = geometry_test::Create<SCENE_COMPLEXIFY>(zpx_tools_id::SCCY);
    EXPECT_EQ(complexify->Process(scene), scene);
    complexify->Release();
    // The order goes from before, piece, after, multi to before, after, multi, piece, which puts
    // "after" at index 1 and the plain mesh at 3. The old piece pointer isn't used again, as that
    // node has been replaced.
    ASSERT_EQ(scene->Child_Count(), 4);
    EXPECT_STREQ(scene->Get_Child(1)->Get_Name(), "after");
    ZPX_NODE* plain = scene->Get_Child(3);
    EXPECT_TRUE(plain->Is_Class(zpx_id::MESH));
    EXPECT_STREQ(plain->Get_Name(), "piece");
    EXPECT_FALSE(plain->Is_Visible());
    ASSERT_EQ(plain->Child_Count(), 1);
    EXPECT_STREQ(plain->Get_Child(0)->Get_Name(), "kid");
    // Builds the same sorted keys as Progressive_Level_Faces, but from a complex geometry's own
    // face records. A null or wrong class gives an empty list, because ASSERT can't be used in a
    // lambda that returns a value.
    auto faces_of = [](ZPX_GEOMETRY* geometry)
    {
        std::vector<FACE_KEY> keys;
        EXPECT_TRUE(geometry != nullptr && geometry->Is_Class(zpx_id::CXGM));
        if (geometry == nullptr || !geometry->Is_Class(zpx_id::CXGM))
            return keys;
        auto* complex = static_cast<ZPX_COMPLEX_GEOM*>(geometry);
        const ZPX_VERTEX_DATA* data = complex->Get_Vertex_Data();
        for (int f = 0; f < complex->Face_Count(); ++f)
        {
            CORNER corners[3];
            for (int c = 0; c < 3; ++c)
            {
                const ZPX_VECTOR& p = data->Positions[complex->Get_Face(f)->Corners[c]];
                const ZPX_UV& uv = data->Uv[0].Items[complex->Get_Face(f)->Uv[0][c]];
                corners[c] = {p.x, p.y, p.z, uv.u, uv.v};
            }
            keys.push_back(Face_Key(corners));
        }
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    EXPECT_EQ(faces_of(static_cast<ZPX_MESH*>(plain)->Get_Geometry()), Source_Faces(mesh));
    // The multi node itself stays in place, so its pointer is still good, and its geometry is read
    // afresh after the processing.
    auto* rebuilt = static_cast<ZPX_MULTI_GEOM*>(multi->Get_Geometry());
    ASSERT_TRUE(rebuilt->Is_Class(zpx_id::MTGM));
    ASSERT_EQ(rebuilt->Part_Count(), 1);
    EXPECT_EQ(faces_of(rebuilt->Get_Part(0)), Source_Faces(mesh));
    scene->Release();
    built.Geometry->Release();
}

// The lambdas let Sphere, which takes arguments elsewhere, fit the argument-free Make pointer.
// Names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Meshes, ProgressiveRoundTrip,
                         ::testing::Values(ROUND_TRIP_CASE{"Sphere", []() { return Sphere(); }},
                                           ROUND_TRIP_CASE{"Character", []() { return Character(); }}),
                         [](const auto& info) { return std::string(info.param.Name); });
} // namespace

// The simplification's results pinned down: on several meshes (a textured sphere with a seam, an open
// height field, the coloured and textured character, the character with a second texture channel, a skinned
// character, a height field with a frozen region) the whole collapse sequence, the final working model and the
// written progressive geometry's chunks hash to values recorded once. Any change to the choice of edges, their
// order, the collapse records, the texture welding, the visual errors or the output numbering changes a hash;
// work on the speed of the simplification must leave all of them as they are.
#include "ProgressiveTestMeshes.h"
#include "engine-core/ChunkRecorder.h"
#include "geometry/ProgressiveModel.h"
#include "zpx/progressive.h"
#include "zpx/skin.h"

#include <cstring>
#include <vector>

using namespace progressive_test;

namespace
{
// FNV-1a over bytes; floats go in by their bits, so a different rounding anywhere shows.
struct PROGRESSIVE_HASH
{
    uint64_t Value = 1469598103934665603ull;
    void Bytes(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i)
        {
            Value ^= p[i];
            Value *= 1099511628211ull;
        }
    }
    template <class T> void Add(const T& value) { Bytes(&value, sizeof value); }
    template <class T> void Array(const ZPX_RECORD_ARRAY<T>& a)
    {
        Add(a.Count);
        if (a.Count > 0)
            Bytes(a.Items, sizeof(T) * size_t(a.Count));
    }
};

uint64_t History_Hash(const PROGRESSIVE_MODEL& model)
{
    PROGRESSIVE_HASH h;
    for (const ZPX_PROGRESSIVE_SPLIT* s : model.History())
    {
        h.Add(s->Vertex_A);
        h.Add(s->Vertex_B);
        h.Add(s->Vertex_New);
        h.Add(s->Face_0);
        h.Add(s->Face_1);
        h.Add(s->Fan_B_0);
        h.Add(s->Fan_B_1);
        h.Add(s->Fan_Start);
        h.Add(s->Fan_A_Flag);
        h.Add(s->Fan_Start_2);
        h.Add(s->Error);
        h.Add(s->Position_A);
        h.Add(s->Position_B);
        h.Add(s->Color_A);
        h.Add(s->Color_B);
        h.Add(s->Second_A);
        h.Add(s->Second_B);
        h.Add(s->Uv_Face_0);
        h.Add(s->Uv_Face_1);
        h.Array(s->Old_Runs);
        h.Array(s->New_Runs);
        h.Array(s->Replaced);
        h.Array(s->Replaced_Uvs);
    }
    return h.Value;
}

uint64_t Model_Hash(const PROGRESSIVE_MODEL& model)
{
    PROGRESSIVE_HASH h;
    for (const auto& v : model.Vertices())
    {
        h.Add(v.Alive);
        if (!v.Alive)
            continue;
        h.Add(v.Position);
        h.Add(v.Color);
        h.Add(v.Second);
        h.Add(v.Border);
        h.Add(v.Frozen);
        h.Add(v.Bone);
        h.Add(v.Weight);
    }
    for (const auto& f : model.Faces())
    {
        h.Add(f.Alive);
        if (!f.Alive)
            continue;
        h.Add(f.Vertex);
        h.Add(f.Neighbour);
        h.Add(f.Uv[0]);
    }
    for (const ZPX_UV& uv : model.Uvs())
        h.Add(uv);
    h.Add(model.Alive_Face_Count());
    return h.Value;
}

struct HASHES
{
    uint64_t History = 0;
    uint64_t Model = 0;
    uint64_t Output = 0;
    size_t Collapses = 0;
};

HASHES Simplify_And_Hash(PROGRESSIVE_MODEL& model, ZPX_GEOMETRY* geometry, int target_faces,
                         const std::function<bool(const ZPX_VECTOR&)>& frozen = {})
{
    HASHES result;
    EXPECT_EQ(model.Read_Geometry(geometry), 0);
    if (frozen)
        model.Freeze(frozen);
    model.Target_Faces = target_faces;
    EXPECT_EQ(model.Simplify(), 0);
    result.Collapses = model.History().size();
    result.History = History_Hash(model);
    result.Model = Model_Hash(model);
    int code = -1;
    ZPX_PROGRESSIVE_GEOM* out = model.Write_Progressive(geometry_test::Kernel(), &code);
    EXPECT_EQ(code, 0);
    if (out == nullptr)
        return result;
    out->Add_Ref();
    Chunk_Recorder recorder;
    EXPECT_EQ(out->Save_Chunks(&recorder), 0);
    PROGRESSIVE_HASH h;
    for (const auto& [id, bytes] : recorder.Chunks)
    {
        h.Add(id);
        h.Add(bytes.size());
        h.Bytes(bytes.data(), bytes.size());
    }
    result.Output = h.Value;
    out->Release();
    return result;
}

// A height field of (size + 1)² vertices with a fixed pseudo-random jitter: open borders all round.
MESH Terrain(int size)
{
    MESH mesh;
    uint32_t seed = 12345;
    auto jitter = [&]
    {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24) * 0.4f - 0.2f;
    };
    for (int y = 0; y <= size; ++y)
        for (int x = 0; x <= size; ++x)
            mesh.Positions.push_back(
                {float(x), float(y), 4.0f * std::sin(float(x) * 0.31f) * std::cos(float(y) * 0.23f) + jitter(), 1});
    auto at = [&](int x, int y) { return uint16_t(y * (size + 1) + x); };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            mesh.Faces.push_back({{at(x, y), at(x + 1, y), at(x + 1, y + 1)}, {0, 0, 0}});
            mesh.Faces.push_back({{at(x, y), at(x + 1, y + 1), at(x, y + 1)}, {0, 0, 0}});
        }
    return mesh;
}

/// The character as a skinned primitive drawn by one triangle list, its four parts on four bones placed
/// apart; the bone matrices move every part.
ZPX_SKINNED_PRIMITIVE* Skinned_Character(ZPX_MATERIAL* material, std::vector<ZPX_MATRIX>& bones)
{
    const MESH mesh = Character();
    auto* skin = geometry_test::Create<ZPX_SKINNED_PRIMITIVE>(zpx_id::SKIM);
    const int n = int(mesh.Positions.size());
    EXPECT_EQ(skin->Set_Vertex_Components(ZPX_VERTEX_POSITIONS | ZPX_VERTEX_NORMALS, n), 0);
    EXPECT_EQ(skin->Set_Vertex_Components(0x100, int(mesh.Uvs.size())), 0);
    ZPX_VERTEX_DATA* data = skin->Get_Vertex_Data();
    for (int i = 0; i < n; ++i)
        data->Positions[i] = mesh.Positions[size_t(i)];
    for (size_t i = 0; i < mesh.Uvs.size(); ++i)
        data->Uv[0].Items[i] = mesh.Uvs[i];
    EXPECT_EQ(skin->Set_Material(material), 0);
    EXPECT_EQ(skin->Begin_Command(ZPX_PRIM_TRIANGLES), 0);
    uint32_t* indices = skin->Add_Indices(int(mesh.Faces.size()) * 3);
    EXPECT_NE(indices, nullptr);
    if (indices == nullptr)
        return skin;
    for (size_t f = 0; f < mesh.Faces.size(); ++f)
        for (int c = 0; c < 3; ++c)
            indices[f * 3 + size_t(c)] = uint32_t(mesh.Faces[f].Vertex[c]) | uint32_t(mesh.Faces[f].Uv[c]) << 16;
    const std::pair<int, int> parts[4] = {{0, 11 * 16}, {176, 9 * 8}, {248, 9 * 8}, {320, 2 + 7 * 12}};
    const float at[4][3] = {{1, 2, 3}, {-0.5f, 2, 7}, {5.5f, 2, 7}, {1, 2, 18}};
    bones.clear();
    for (int b = 0; b < 4; ++b)
    {
        ZPX_BONE_RECORD record{{uint32_t(b + 1), 0, 0, 0, 0}, parts[b].first, parts[b].second};
        EXPECT_EQ(skin->Add_Bones(&record, 1), 0);
        ZPX_MATRIX m = ZPX_MATRIX_IDENTITY;
        m.m[12] = at[b][0] * 0.25f;
        m.m[13] = at[b][1] * 0.5f;
        m.m[14] = at[b][2] * 0.125f;
        bones.push_back(m);
    }
    return skin;
}

void Expect_Golden(const char* name, const HASHES& got, const HASHES& expected)
{
    EXPECT_EQ(got.Collapses, expected.Collapses) << name;
    EXPECT_EQ(got.History, expected.History) << name << std::hex << " history 0x" << got.History;
    EXPECT_EQ(got.Model, expected.Model) << name << std::hex << " model 0x" << got.Model;
    EXPECT_EQ(got.Output, expected.Output) << name << std::hex << " output 0x" << got.Output;
}

// Recorded from the simplifier before its speed work.
const HASHES kSphere{0x3a5b985773f198edull, 0x4490c4ea1dcd5b01ull, 0x998d31b56c7735b2ull, 1159};
const HASHES kSphereTenth{0x15d324c750df7168ull, 0xcc4c18c4f24cf946ull, 0xeaf4a2a659c17b46ull, 1044};
const HASHES kTerrain{0xadab4954f2edb49full, 0x439cfe6a7268b58ull, 0x86dead958be05251ull, 1502};
const HASHES kCharacter{0x71d7c2dee904d8dfull, 0xda22d89d36fbb678ull, 0xf977ad5c0909b80dull, 385};
const HASHES kSkin{0x84203bacfb9719d3ull, 0xb50f982f730beab7ull, 0xf59bd9fa340ded06ull, 385};
const HASHES kTwoChannels{0x87e75e49f16f06f5ull, 0x7d85bb6fdc40bd9full, 0x4f9af4e5b5daa559ull, 385};
const HASHES kFrozenTerrain{0xc27b5ed6fbba46f9ull, 0x1f56acd0d47de47dull, 0xbbff7a064f8a412dull, 877};

TEST(ProgressiveGolden, CollapsesModelAndOutputMatchTheRecordedHashes)
{
    ZPX_MATERIAL* material = Textured_Material();
    {
        SCOPED_TRACE("sphere");
        ZPX_COMPLEX_GEOM* g = Make_Geometry(Sphere(30, 40), material);
        PROGRESSIVE_MODEL whole, tenth;
        Expect_Golden("sphere", Simplify_And_Hash(whole, g, 0), kSphere);
        Expect_Golden("sphere to a tenth", Simplify_And_Hash(tenth, g, g->Face_Count() / 10), kSphereTenth);
        g->Release();
    }
    {
        SCOPED_TRACE("terrain");
        ZPX_COMPLEX_GEOM* g = Make_Geometry(Terrain(40), nullptr);
        PROGRESSIVE_MODEL model;
        Expect_Golden("terrain", Simplify_And_Hash(model, g, g->Face_Count() / 10), kTerrain);
        g->Release();
    }
    {
        SCOPED_TRACE("character");
        ZPX_COMPLEX_GEOM* g = Make_Geometry(Character(), material);
        PROGRESSIVE_MODEL model;
        Expect_Golden("character", Simplify_And_Hash(model, g, 0), kCharacter);
        g->Release();
    }
    {
        // A second texture channel: its entries share the texture array and so move the first channel's
        // numbers, though only the first is welded and written.
        SCOPED_TRACE("two channels");
        ZPX_MATERIAL* two = Textured_Material();
        ASSERT_EQ(two->Set_Flags(0x200), 0);
        const MESH mesh = Character();
        ZPX_COMPLEX_GEOM* g = Make_Geometry(mesh, two);
        ASSERT_EQ(g->Set_Vertex_Components(0x200, int(mesh.Uvs.size())), 0);
        ZPX_VERTEX_DATA* data = g->Get_Vertex_Data();
        for (size_t i = 0; i < mesh.Uvs.size(); ++i)
            data->Uv[1].Items[i] = {mesh.Uvs[i].v, float(i % 7) * 0.25f};
        for (int f = 0; f < g->Face_Count(); ++f)
            for (int c = 0; c < 3; ++c)
                g->Get_Face(f)->Uv[1][c] = g->Get_Face(f)->Uv[0][c];
        PROGRESSIVE_MODEL model;
        const HASHES got = Simplify_And_Hash(model, g, 0);
        EXPECT_EQ(model.Texture_Channel_Count(), 2);
        Expect_Golden("two channels", got, kTwoChannels);
        g->Release();
        two->Release();
    }
    {
        SCOPED_TRACE("skin");
        PROGRESSIVE_MODEL model;
        ZPX_SKINNED_PRIMITIVE* skin = Skinned_Character(material, model.Bone_Matrices);
        const HASHES got = Simplify_And_Hash(model, skin, 0);
        EXPECT_TRUE(model.Is_Skin());
        Expect_Golden("skin", got, kSkin);
        skin->Release();
    }
    {
        SCOPED_TRACE("frozen terrain");
        ZPX_COMPLEX_GEOM* g = Make_Geometry(Terrain(30), nullptr);
        PROGRESSIVE_MODEL model;
        auto inside = [](const ZPX_VECTOR& p) { return p.x > 8 && p.x < 19 && p.y > 5 && p.y < 14; };
        Expect_Golden("frozen terrain", Simplify_And_Hash(model, g, 0, inside), kFrozenTerrain);
        g->Release();
    }
    material->Release();
}

// Without the visual error the intake makes no face triangles (the collapse loop alone never reads them). The
// collapses and the final model stay those of the measured run (only the recorded errors differ), and a model
// told to measure only after its intake makes the triangles then and records exactly the measured run's errors.
TEST(ProgressiveGolden, TheVisualErrorAskedLateOrNotAtAllLeavesTheCollapsesAsTheyAre)
{
    ZPX_COMPLEX_GEOM* g = Make_Geometry(Terrain(40), nullptr);
    const int target = g->Face_Count() / 10;
    PROGRESSIVE_MODEL late;
    late.Measure_Error = false;
    ASSERT_EQ(late.Read_Geometry(g), 0);
    late.Measure_Error = true;
    late.Target_Faces = target;
    ASSERT_EQ(late.Simplify(), 0);
    EXPECT_EQ(late.History().size(), kTerrain.Collapses);
    EXPECT_EQ(History_Hash(late), kTerrain.History);
    EXPECT_EQ(Model_Hash(late), kTerrain.Model);

    PROGRESSIVE_MODEL loop;
    loop.Measure_Error = false;
    ASSERT_EQ(loop.Read_Geometry(g), 0);
    loop.Target_Faces = target;
    ASSERT_EQ(loop.Simplify(), 0);
    EXPECT_EQ(Model_Hash(loop), kTerrain.Model);
    ASSERT_EQ(loop.History().size(), late.History().size());
    for (size_t i = 0; i < loop.History().size(); ++i)
    {
        const ZPX_PROGRESSIVE_SPLIT& a = *loop.History()[i];
        const ZPX_PROGRESSIVE_SPLIT& b = *late.History()[i];
        ASSERT_TRUE(a.Vertex_A == b.Vertex_A && a.Vertex_B == b.Vertex_B && a.Face_0 == b.Face_0 &&
                    a.Face_1 == b.Face_1)
            << "collapse " << i;
        EXPECT_EQ(std::memcmp(&loop.Vertices()[a.Vertex_New].Position, &late.Vertices()[b.Vertex_New].Position,
                              sizeof(ZPX_VECTOR)),
                  0)
            << "collapse " << i;
    }
    g->Release();
}

// The cheapest edge goes first, the lower edge number on a tie: whatever keeps the collapsible edges in order, each
// collapse is the edge that a scan of every edge's cost would choose at that moment (the first whose cost is below
// the lowest seen, starting from the forbidden cost), and the progress reports the edges left below that cost. A
// vertex of many faces (the sphere's poles), open borders, a frozen region and coloured, textured faces.
TEST(ProgressiveGolden, EachCollapseIsTheEdgeAScanOfEveryCostWouldChoose)
{
    ZPX_MATERIAL* material = Textured_Material();
    struct CASE
    {
        const char* Name;
        MESH Mesh;
        bool Textured;
        bool Frozen;
    };
    const CASE cases[] = {
        {"sphere", Sphere(30, 40), true, false},
        {"terrain", Terrain(40), false, false},
        {"frozen terrain", Terrain(30), false, true},
        {"character", Character(), true, false},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.Name);
        ZPX_COMPLEX_GEOM* g = Make_Geometry(c.Mesh, c.Textured ? material : nullptr);
        PROGRESSIVE_MODEL model;
        model.Measure_Error = false;
        ASSERT_EQ(model.Read_Geometry(g), 0);
        if (c.Frozen)
            model.Freeze([](const ZPX_VECTOR& p) { return p.x > 8 && p.x < 19 && p.y > 5 && p.y < 14; });
        struct CHOICE
        {
            int Vertex[2];
            int Face;
        };
        std::vector<CHOICE> expected;
        int initial = -1, wrong_progress = 0;
        model.Progress = [&](float progress)
        {
            int best = -1, remaining = 0;
            float lowest = progressive::kForbidden;
            const auto& edges = model.Edges();
            for (size_t e = 0; e < edges.size(); ++e)
            {
                if (edges[e].Cost < progressive::kForbidden)
                    ++remaining;
                if (edges[e].Cost < lowest)
                {
                    lowest = edges[e].Cost;
                    best = int(e);
                }
            }
            if (initial < 0)
                initial = remaining + 1;
            if (progress != 1.0f - float(remaining) / float(initial))
                ++wrong_progress;
            if (best >= 0)
                expected.push_back(
                    {{edges[size_t(best)].Vertex[0], edges[size_t(best)].Vertex[1]}, edges[size_t(best)].Face[0]});
            return 0;
        };
        ASSERT_EQ(model.Simplify(), 0);
        EXPECT_EQ(wrong_progress, 0);
        const auto& history = model.History();
        ASSERT_GT(history.size(), 0u);
        ASSERT_GE(expected.size(), history.size());
        for (size_t i = 0; i < history.size(); ++i)
            ASSERT_TRUE(history[i]->Vertex_A == expected[i].Vertex[0] &&
                        history[i]->Vertex_B == expected[i].Vertex[1] && history[i]->Face_0 == expected[i].Face)
                << "collapse " << i;
        g->Release();
    }
    material->Release();
}
} // namespace

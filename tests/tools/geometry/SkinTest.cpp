// Skins through the geometry processors: a skinned character complexifies back to editable faces in its pose,
// becomes a progressive skin whose splits restore it exactly with valid bone ranges, and exports as a fixed
// skinned mesh with at most the face count asked; damaged skin data is refused with a code and a log line.
#include "SkinTestMeshes.h"
#include "frame/ProgressLog.h"
#include "geometry/ProgressiveBuilder.h"
#include "geometry/SceneComplexify.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sys/wait.h>

using namespace skin_test;

namespace
{
// A face as its corners (position rounded to 1e-3, texture value), so faces compare across float noise.
using ROUNDED = std::array<long, 5>;
using ROUNDED_FACE = std::array<ROUNDED, 3>;

// Texture values by their fraction: the strip builder may shift them by whole units.
ROUNDED Round(const ZPX_VECTOR& p, const ZPX_UV& uv)
{
    // Thousandths as whole numbers compare exactly and can be sorted: 1.2344 and 1.2341 both give
    // 1234. Scaling in double keeps the multiplication from adding float error of its own.
    auto r = [](float x) { return std::lround(double(x) * 1000.0); };
    // Subtracting the floor also brings negative values into 0 to 1, so -0.25 and 0.75 both give
    // 750. The final remainder is needed because a fraction such as 0.9996 rounds up to 1000,
    // which has to equal 0.
    auto fraction = [&](float x) { return r(float(double(x) - std::floor(double(x)))) % 1000; };
    return {r(p.x), r(p.y), r(p.z), fraction(uv.u), fraction(uv.v)};
}

// Turns the face so its smallest corner comes first and keeps the cyclic order. Faces listed from
// a different starting corner then compare equal, while a face with flipped winding does not. For
// example (C, A, B) finds start 1 and gives (A, B, C).
ROUNDED_FACE Rotated(ROUNDED c0, ROUNDED c1, ROUNDED c2)
{
    ROUNDED_FACE f{c0, c1, c2};
    int start = 0;
    for (int c = 1; c < 3; ++c)
        if (f[size_t(c)] < f[size_t(start)])
            start = c;
    return {f[size_t(start)], f[size_t((start + 1) % 3)], f[size_t((start + 2) % 3)]};
}

// Positions and texture values have separate indices in a face. Sorting takes the face order out
// of the comparison, yet a missing or doubled face still shows, because the lists keep duplicates.
std::vector<ROUNDED_FACE> Rounded_Source(const MESH& mesh)
{
    std::vector<ROUNDED_FACE> faces;
    for (const MESH_FACE& f : mesh.Faces)
        faces.push_back(Rotated(Round(mesh.Positions[f.Vertex[0]], mesh.Uvs[f.Uv[0]]),
                                Round(mesh.Positions[f.Vertex[1]], mesh.Uvs[f.Uv[1]]),
                                Round(mesh.Positions[f.Vertex[2]], mesh.Uvs[f.Uv[2]])));
    std::sort(faces.begin(), faces.end());
    return faces;
}

// The counterpart of Rounded_Source for an editable geometry: the same rounding, rotation and
// sorting, so the two lists can be compared directly.
std::vector<ROUNDED_FACE> Rounded_Faces(ZPX_COMPLEX_GEOM* g)
{
    std::vector<ROUNDED_FACE> faces;
    const ZPX_VERTEX_DATA* data = g->Get_Vertex_Data();
    for (int i = 0; i < g->Face_Count(); ++i)
    {
        const ZPX_FACE* f = g->Get_Face(i);
        ROUNDED c[3];
        for (int k = 0; k < 3; ++k)
        {
            // A fatal assertion cannot be used in a function that returns a value. The
            // expectations record the failure, and the check after them returns before a bad index
            // is read.
            EXPECT_LT(f->Corners[k], data->Position_Count);
            EXPECT_LT(f->Uv[0][k], data->Uv[0].Count);
            if (f->Corners[k] >= data->Position_Count || f->Uv[0][k] >= data->Uv[0].Count)
                return {};
            c[k] = Round(data->Positions[f->Corners[k]], data->Uv[0].Items[f->Uv[0][k]]);
        }
        faces.push_back(Rotated(c[0], c[1], c[2]));
    }
    std::sort(faces.begin(), faces.end());
    return faces;
}

// Exact faces of a progressive geometry's current level, as the progressive tests compare them.
std::vector<FACE_KEY> Skin_Level_Faces(ZPX_PROGRESSIVE_GEOM* g)
{
    // Reads whatever level the geometry stands at, so callers set the error level first.
    const ZPX_PROGRESSIVE_LEVEL_STATE* level = g->Get_Level();
    const ZPX_VERTEX_DATA* data = g->Get_Vertex_Data();
    std::vector<FACE_KEY> keys;
    for (int f = 0; f < level->Face_Count; ++f)
    {
        CORNER corners[3];
        for (int c = 0; c < 3; ++c)
        {
            // Each face takes six entries, a vertex and a texture index for each corner in turn.
            // Corner 1 of face 2 is therefore read from entries 14 and 15.
            uint16_t v = level->Faces[f * 6 + c * 2], t = level->Faces[f * 6 + c * 2 + 1];
            if (v >= data->Position_Count || t >= data->Uv[0].Count)
            {
                // Reports the bad index and gives an empty list, so nothing is read past the
                // arrays and the caller's comparison with real faces fails as well.
                ADD_FAILURE() << "face " << f << " names " << v << "/" << t;
                return {};
            }
            const ZPX_VECTOR& p = data->Positions[v];
            corners[c] = {p.x, p.y, p.z, data->Uv[0].Items[t].u, data->Uv[0].Items[t].v};
        }
        keys.push_back(Face_Key(corners));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Bone records cover a list of count entries from 0 without gap or overlap, in bone order.
void Expect_Ranges_Cover(const std::vector<ZPX_BONE_RECORD>& records, int count)
{
    // The entry at which the next range has to start. With the character's parts, the torso's 176
    // entries move it from 0 to 176 and the left arm's 72 move it to 248. A bone with no entries
    // passes if its First equals this value.
    int next = 0;
    for (size_t b = 0; b < records.size(); ++b)
    {
        EXPECT_EQ(records[b].First, next) << "bone " << b;
        EXPECT_GE(records[b].Count, 0) << "bone " << b;
        // Make_Skin_Scene writes the bone number plus one here, so a record that was swapped, or
        // dropped from before the last one, is noticed even if the ranges still join up.
        EXPECT_EQ(records[b].Data[0], uint32_t(b + 1)) << "bone " << b << " keeps its data";
        next = records[b].First + records[b].Count;
    }
    EXPECT_EQ(next, count);
}

// Builds a fresh character scene for each test and records the faces it draws before any processor
// touches it. The parameterised suites below derive from it to get the same scene.
class SkinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Material = Textured_Material();
        m_Skin = Make_Skin_Scene(m_Material);
        // Drawn_Mesh reads through this geometry. A fatal failure here also keeps the test body
        // from running.
        ASSERT_NE(m_Skin.Body->Get_Geometry(), nullptr);
        // Both meshes are taken now because the processors may replace the primitive. They come
        // from the drawn strips and not from the source mesh, since the strip builder may have
        // shifted texture values.
        m_Local = Drawn_Mesh(m_Skin, false);
        m_World = Drawn_Mesh(m_Skin, true);
    }
    void TearDown() override
    {
        // The scene is the one reference the skin data holds; the body and bone pointers beside it
        // are borrowed and are not released here.
        m_Skin.Scene->Release();
        m_Material->Release();
    }
    ZPX_SKINNED_PRIMITIVE* Skin() { return static_cast<ZPX_SKINNED_PRIMITIVE*>(m_Skin.Body->Get_Geometry()); }
    // Looked up by name on each call, because a processor may have put a new node in the place of
    // m_Skin.Body.
    ZPX_MESH* Body_Now() { return static_cast<ZPX_MESH*>(m_Skin.Scene->Find_Child("body")); }

    // Runs the progressive builder on the scene; the new body.
    ZPX_MESH* Build_Progressive(int export_faces = -1)
    {
        auto* builder = geometry_test::Create<PROGRESSIVE_BUILDER>(zpx_tools_id::PROB);
        // Zero is a real request for the smallest export, so the value that leaves exporting off
        // is negative.
        if (export_faces >= 0)
        {
            const int32_t on = 1;
            EXPECT_EQ(builder->Set_Field_Value(zpx_tools_field::Export_As_Mesh, &on), 0);
            EXPECT_EQ(builder->Set_Field_Value(zpx_tools_field::Export_Face_Count, &export_faces), 0);
        }
        // The scene comes back even when a skin was refused, so the result has to be judged by the
        // code, which is read before the builder is released.
        EXPECT_EQ(builder->Process(m_Skin.Scene), m_Skin.Scene);
        m_Last_Code = builder->Last_Code();
        builder->Release();
        return Body_Now();
    }

    ZPX_MATERIAL* m_Material = nullptr;
    SKIN_SCENE m_Skin;
    MESH m_Local; // the faces the skin draws, in the body's own space
    MESH m_World; // and in world space
    // Code of the last Build_Progressive call: 0 when the skin was built, 5 when it was refused.
    int m_Last_Code = 0;
};

TEST_F(SkinTest, ComplexifyPosesTheSkinAndReplacesTheNodeByAPlainMesh)
{
    // The processor is released before the checks, so the new geometry has to live on through the
    // scene alone.
    auto* complexify = geometry_test::Create<SCENE_COMPLEXIFY>(zpx_tools_id::SCCY);
    EXPECT_EQ(complexify->Process(m_Skin.Scene), m_Skin.Scene);
    complexify->Release();
    ZPX_MESH* body = Body_Now();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->Is_Class(zpx_id::MESH));
    ASSERT_TRUE(body->Get_Geometry()->Is_Class(zpx_id::CXGM));
    auto* g = static_cast<ZPX_COMPLEX_GEOM*>(body->Get_Geometry());
    // The bones (children) moved over in order; the positions are back in the body's own space.
    ASSERT_EQ(body->Child_Count(), 4);
    EXPECT_STREQ(body->Get_Child(0)->Get_Name(), "torso");
    EXPECT_STREQ(body->Get_Child(3)->Get_Name(), "head");
    // The body's y translation from Translation(1, 2, 3). Because the node keeps its placement,
    // the faces are compared with m_Local; world positions would be moved twice when drawn.
    EXPECT_FLOAT_EQ(body->Get_Local_Matrix()->m[13], 2.0f);
    EXPECT_EQ(g->Face_Count(), int(m_Skin.Source.Faces.size()));
    EXPECT_EQ(Rounded_Faces(g), Rounded_Source(m_Local));
}

TEST_F(SkinTest, ProgressiveSkinRestoresTheFacesExactlyAndItsBoneRangesHoldEachVertexOnce)
{
    ZPX_MESH* body = Build_Progressive();
    ASSERT_EQ(m_Last_Code, 0);
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(body->Is_Class(zpx_id::PMSK));
    ASSERT_TRUE(body->Get_Geometry()->Is_Class(zpx_id::PSKM));
    auto* node = static_cast<ZPX_SKIN_MESH*>(body);
    ASSERT_EQ(node->Bone_Count(), 4);
    // Compares pointers, not names: the new node has to refer to the very bone nodes of the scene,
    // not to copies.
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(node->Get_Bone(b), m_Skin.Bones[b]) << b;
    auto* threshold = static_cast<const float*>(body->Get_Field_Value(zpx_field::Visual_Error_Square));
    ASSERT_NE(threshold, nullptr);
    EXPECT_FLOAT_EQ(*threshold, 0.002f);

    auto* g = static_cast<ZPX_PROGRESSIVE_SKIN_GEOM*>(body->Get_Geometry());
    ZPX_PROGRESSIVE_LEVEL_STATE* level = g->Get_Level();
    // Makes sure there is something to restore. With hardly any splits, the exact comparison below
    // would pass without testing them.
    ASSERT_GT(g->Get_Split_Count(), int(m_Skin.Source.Faces.size()) / 4);
    // An error of zero asks for full detail. This has to come before the level's faces are counted
    // or compared.
    ASSERT_EQ(g->Set_Error_Level(level, 0.0f), 0);
    ASSERT_EQ(level->Face_Count, int(m_Skin.Source.Faces.size()));
    const MESH& world = m_World;
    // The progressive geometry stores world positions, so a torso vertex at the body's origin
    // stands at (1, 2, 3). The comparison needs no rounding because World_Of computes positions
    // the same way as the builder's intake.
    EXPECT_EQ(Skin_Level_Faces(g), Source_Faces(world));

    // Weights: one per vertex, each vertex once, ranges in bone order covering the list.
    const ZPX_RECORD_ARRAY<ZPX_SKIN_WEIGHT>* w = g->Get_Weights();
    const int vertices = g->Get_Vertex_Data()->Position_Count;
    ASSERT_EQ(w->Count, vertices);
    std::vector<ZPX_BONE_RECORD> records;
    for (int b = 0; b < g->Bone_Count(); ++b)
        records.push_back(*g->Get_Bone(b));
    ASSERT_EQ(records.size(), 4u);
    Expect_Ranges_Cover(records, vertices);
    // -1 marks a vertex not yet seen. The list has as many weights as there are vertices, so once
    // no vertex appears twice, none can be missing.
    std::vector<int> bone_of(size_t(vertices), -1);
    for (int b = 0; b < 4; ++b)
        for (int k = records[size_t(b)].First; k < records[size_t(b)].First + records[size_t(b)].Count; ++k)
        {
            // Checked fatally because the vertex number is used as an index right after.
            ASSERT_LT(w->Items[k].Vertex, uint32_t(vertices));
            EXPECT_EQ(bone_of[w->Items[k].Vertex], -1) << "vertex " << w->Items[k].Vertex << " twice";
            bone_of[w->Items[k].Vertex] = b;
            // Each vertex follows a single bone, so its one weight has to be the whole of it.
            EXPECT_EQ(w->Items[k].Weight, 1.0f);
        }
    // At full detail every corner follows the bone of the source vertex it stands on.
    std::map<std::array<float, 3>, int> source_bone;
    // Exact floats can serve as keys here because the faces were just shown to match the source
    // exactly. Where source vertices share a position, the bone of the last one is kept.
    for (size_t v = 0; v < world.Positions.size(); ++v)
        source_bone[{world.Positions[v].x, world.Positions[v].y, world.Positions[v].z}] = m_Skin.Bone_Of[v];
    const ZPX_VERTEX_DATA* data = g->Get_Vertex_Data();
    for (int i = 0; i < level->Face_Count * 3; ++i)
    {
        // Steps over the texture indices: corner 5 takes its vertex from entry 10.
        const uint16_t v = level->Faces[i * 2];
        const ZPX_VECTOR& p = data->Positions[v];
        auto found = source_bone.find({p.x, p.y, p.z});
        ASSERT_NE(found, source_bone.end());
        EXPECT_EQ(bone_of[v], found->second) << "vertex " << v;
    }
}

struct EXPORT_CASE
{
    int Faces; // export mesh face count
    // Set when the count is at least the full face count, so that faces and vertices can be
    // compared with the source one by one.
    bool Full; // the export keeps full detail
};

// Takes the parameter interface alone, since SkinTest already brings the test base class and a
// second one would be ambiguous.
class SkinExport : public SkinTest, public ::testing::WithParamInterface<EXPORT_CASE>
{
};

TEST_P(SkinExport, GivesAtMostTheFaceCountWithBoneRangesInBoneOrderAndBoneSpacePositions)
{
    const EXPORT_CASE c = GetParam();
    ZPX_MESH* body = Build_Progressive(c.Faces);
    ASSERT_EQ(m_Last_Code, 0);
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(body->Is_Class(zpx_id::MESK));
    ASSERT_TRUE(body->Get_Geometry()->Is_Class(zpx_id::SKIM));
    auto* node = static_cast<ZPX_SKIN_MESH*>(body);
    ASSERT_EQ(node->Bone_Count(), 4);
    auto* skin = static_cast<ZPX_SKINNED_PRIMITIVE*>(body->Get_Geometry());
    // Uses the primitive's own range check first; the loops below index its vertices by these
    // ranges.
    EXPECT_EQ(skin->Check_Ranges(), 0);
    const int vertices = skin->Get_Vertex_Data()->Position_Count;
    std::vector<ZPX_BONE_RECORD> records;
    for (int b = 0; b < skin->Bone_Count(); ++b)
        records.push_back(*skin->Get_Bone(b));
    ASSERT_FALSE(records.empty());
    ASSERT_LE(records.size(), 4u);
    // In the fixed skin the ranges number the vertices themselves, whereas in the progressive skin
    // they number entries of the weight list. Both have to cover their list from 0.
    Expect_Ranges_Cover(records, vertices);

    // The faces drawn: at most the count; complexified back they stand in the body's own space.
    auto* complexify = geometry_test::Create<SCENE_COMPLEXIFY>(zpx_tools_id::SCCY);
    // The primitive's vertices are in the space of their bones, so the node is passed along to
    // supply the bones that bring them back into the body's space.
    ZPX_COMPLEX_GEOM* back = complexify->Convert_Primitive_Skin(skin, node);
    complexify->Release();
    ASSERT_NE(back, nullptr);
    // The returned geometry is not yet held by the caller, so a reference is taken before use and
    // given back below.
    back->Add_Ref();
    // A count below the coarsest mesh takes every split back: the coarsest mesh then (26 faces here).
    EXPECT_LE(back->Face_Count(), std::max(c.Faces, 26));
    // An empty result would satisfy the upper limit on its own.
    EXPECT_GT(back->Face_Count(), 0);
    if (c.Full)
    {
        EXPECT_EQ(Rounded_Faces(back), Rounded_Source(m_Local));
    }
    back->Release();
    // Each vertex, taken out of its bone's space, lies on its part: full detail, exactly a vertex of it.
    if (c.Full)
    {
        // Keyed by rounded positions, because the exported vertices went into bone space and back
        // and may differ in the last bits.
        std::map<std::array<long, 3>, int> source_bone;
        for (size_t v = 0; v < m_Skin.Source.Positions.size(); ++v)
        {
            ROUNDED r = Round(World_Of(m_Skin, int(v)), ZPX_UV{0, 0});
            source_bone[{r[0], r[1], r[2]}] = m_Skin.Bone_Of[v];
        }
        const ZPX_VERTEX_DATA* data = skin->Get_Vertex_Data();
        for (size_t b = 0; b < records.size(); ++b)
            for (int v = records[b].First; v < records[b].First + records[b].Count; ++v)
            {
                // The bone is chosen by the range the vertex lies in. The head bone stands at (0,
                // 0, 15) under a body at (1, 2, 3), so a head vertex stored at (0, 0, 1) has to
                // land on (1, 2, 19). A vertex put in the wrong range goes through another matrix
                // and misses its source position, or is caught by the bone comparison below.
                ROUNDED r = Round(data->Positions[v] * *m_Skin.Bones[b]->Get_Object_Matrix(), ZPX_UV{0, 0});
                auto found = source_bone.find({r[0], r[1], r[2]});
                ASSERT_NE(found, source_bone.end()) << "vertex " << v;
                EXPECT_EQ(found->second, int(b)) << "vertex " << v;
            }
    }
}

// The first count leaves the mesh whole, the next two set a real limit, and 0 falls below the
// coarsest mesh, where the limit becomes 26.
INSTANTIATE_TEST_SUITE_P(FaceCounts, SkinExport,
                         ::testing::Values(EXPORT_CASE{100000, true}, EXPORT_CASE{300, false}, EXPORT_CASE{40, false},
                                           EXPORT_CASE{0, false}));

// Damaged skins: each is refused by complexify and the progressive builder with code 5 and a log line, and
// the node keeps its skin.
struct DAMAGE_CASE
{
    // Becomes part of the test's name, so it has to be unique and made of characters allowed in an
    // identifier.
    const char* Name;
    // A plain function pointer, so the lambdas given for it cannot capture anything and work on
    // the scene passed in.
    void (*Damage)(SKIN_SCENE& s);
};

class SkinDamage : public SkinTest, public ::testing::WithParamInterface<DAMAGE_CASE>
{
};

TEST_P(SkinDamage, IsRefusedWithACodeAndALogLineAndTheNodeKeepsItsSkin)
{
    // Done after SetUp, which still needed the intact skin to record the drawn faces.
    GetParam().Damage(m_Skin);
    ZPX_GEOMETRY* before = m_Skin.Body->Get_Geometry();
    geometry_test::CAPTURE_LOG* log = geometry_test::Make_Capture_Log();
    auto* complexify = geometry_test::Create<SCENE_COMPLEXIFY>(zpx_tools_id::SCCY);
    complexify->Set_Log(log);
    // A refused skin does not stop the run: the scene is returned as usual and the refusal shows
    // in the result code.
    EXPECT_EQ(complexify->Process(m_Skin.Scene), m_Skin.Scene);
    EXPECT_EQ(complexify->Last_Result(), 5);
    complexify->Release();
    // Comparing pointers proves that neither the node nor its geometry was replaced, which also
    // leaves the same damaged skin for the builder below.
    EXPECT_EQ(Body_Now(), m_Skin.Body);
    EXPECT_EQ(m_Skin.Body->Get_Geometry(), before);
    EXPECT_NE(log->Text.find("keeps its geometry"), std::string::npos) << log->Text;

    ZPX_MESH* body = Build_Progressive();
    EXPECT_EQ(m_Last_Code, 5);
    EXPECT_EQ(body, m_Skin.Body);
    EXPECT_EQ(m_Skin.Body->Get_Geometry(), before);
    log->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkinDamage,
    ::testing::Values(DAMAGE_CASE{"BoneRangePastTheVertices",
                                  [](SKIN_SCENE& s)
                                  {
                                      auto* skin = static_cast<ZPX_SKINNED_PRIMITIVE*>(s.Body->Get_Geometry());
                                      // The head's range grows from 86 to 91 vertices and ends at
                                      // 411, past the 406 there are. The segment is changed alike,
                                      // so bone and segment still agree and the vertex limit is
                                      // what is broken.
                                      skin->Get_Bone(3)->Count += 5;
                                      skin->Get_Segment(3)->Vertex_Count += 5;
                                  }},
                      DAMAGE_CASE{"NegativeFirstVertex",
                                  [](SKIN_SCENE& s)
                                  {
                                      auto* skin = static_cast<ZPX_SKINNED_PRIMITIVE*>(s.Body->Get_Geometry());
                                      // The count stays 176, so the range ends inside the vertices
                                      // and the fault lies in its start alone. The segment follows
                                      // for the same reason as above.
                                      skin->Get_Bone(0)->First = -3;
                                      skin->Get_Segment(0)->First_Vertex = -3;
                                  }},
                      DAMAGE_CASE{"FewerBoneNodesThanBones",
                                  [](SKIN_SCENE& s) { EXPECT_EQ(s.Body->Set_Bones(s.Bones, 2), 0); }}),
    [](const ::testing::TestParamInfo<DAMAGE_CASE>& info) { return std::string(info.param.Name); });

TEST_F(SkinTest, ExportRefusesWeightListsThatDoNotNameEachVertexOnce)
{
    ZPX_MESH* body = Build_Progressive();
    ASSERT_EQ(m_Last_Code, 0);
    auto* g = static_cast<ZPX_PROGRESSIVE_SKIN_GEOM*>(body->Get_Geometry());
    // Points at the geometry's own list, so the changes below damage the skin in place.
    ZPX_RECORD_ARRAY<ZPX_SKIN_WEIGHT>* w = g->Get_Weights();
    auto* builder = geometry_test::Create<PROGRESSIVE_BUILDER>(zpx_tools_id::PROB);
    // An untouched copy to restore from. Its size is also the vertex count, as there is one weight
    // per vertex, which makes it the first vertex number out of range.
    const std::vector<ZPX_SKIN_WEIGHT> kept(w->Items, w->Items + w->Count);
    const std::vector<std::function<void()>> damages = {
        [&] { --w->Count; },                                 // one weight short
        [&] { w->Items[7].Vertex = uint32_t(kept.size()); }, // a vertex outside the vertices
        [&] { w->Items[7].Vertex = w->Items[8].Vertex; },    // a vertex named twice
    };
    for (size_t i = 0; i < damages.size(); ++i)
    {
        SCOPED_TRACE(i);
        damages[i]();
        EXPECT_EQ(builder->Export_Skin(g, body), nullptr);
        EXPECT_EQ(builder->Last_Code(), 5);
        // Each damage has to be tested alone, so both the count and the entries are put back.
        // Lowering the count left the storage as it was, and the copy fits again.
        w->Count = int32_t(kept.size());
        std::copy(kept.begin(), kept.end(), w->Items);
    }
    // Undamaged, the same call exports; a node without the bone nodes is refused.
    ZPX_GEOMETRY* r = builder->Export_Skin(g, body);
    ASSERT_NE(r, nullptr);
    // Taking and dropping a reference frees the exported geometry, which nothing else holds.
    r->Add_Ref();
    r->Release();
    EXPECT_EQ(builder->Export_Skin(g, m_Skin.Bones[0]), nullptr);
    EXPECT_EQ(builder->Last_Code(), 5);
    // The class redirection is put back on every path.
    EXPECT_EQ(geometry_test::Kernel()->Find_Class_Info(zpx_id::PRIM)->Substitute, nullptr);
    builder->Release();
}

// zpxjob on a saved scene: the skinned body becomes a progressive skin whose bones are read back by name,
// then complexify turns that into a plain mesh of the full-detail faces.
TEST_F(SkinTest, ZpxjobBuildsAProgressiveSkinAndComplexifiesItFromASavedScene)
{
    test::TempFolder folder;
    ASSERT_EQ(geometry_test::Kernel()->Save_Object(m_Skin.Scene, (folder / "in.qs3").c_str()), 0);
    // The tool is expected in the same folder as the test program.
    const std::string zpxjob = platform::ExecutableFolder() + "/zpxjob";
    auto run = [&](const std::string& procs, const char* in, const char* out)
    {
        // The paths are quoted for the shell, but procs is not, so that it splits into the option
        // and its value.
        std::string line = zpxjob + " -q " + procs + " -o '" + (folder / out) + "' --log '" + (folder / "job.log") +
                           "' '" + (folder / in) + "' 2>/dev/null";
        int status = std::system(line.c_str());
        // The status from system is in wait form, and the exit code can be read from it only after
        // a normal exit. A fatal failure here leaves just this lambda; the null check after the
        // next load then ends the test.
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0) << folder.ReadFile("job.log");
    };
    auto load = [&](const char* name) -> ZPX_SCENE*
    {
        ZPX_REFERENCE* object = geometry_test::Kernel()->Load_Object((folder / name).c_str(), 0);
        EXPECT_TRUE(object != nullptr && object->Is_Kind_Of(zpx_id::SCEN));
        if (object == nullptr || !object->Is_Kind_Of(zpx_id::SCEN))
            return nullptr;
        // The caller owns this reference and releases the scene when done with it.
        object->Add_Ref();
        return static_cast<ZPX_SCENE*>(object);
    };
    run("--proc PROB", "in.qs3", "progressive.qs3");
    ZPX_SCENE* progressive = load("progressive.qs3");
    ASSERT_NE(progressive, nullptr);
    ZPX_NODE* body = progressive->Find_Child("body");
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(body->Is_Class(zpx_id::PMSK));
    auto* node = static_cast<ZPX_SKIN_MESH*>(body);
    ASSERT_EQ(node->Bone_Count(), 4);
    // Names are compared here because loading made new nodes, so the fixture's bone pointers no
    // longer apply.
    EXPECT_STREQ(node->Get_Bone(0)->Get_Name(), "torso");
    EXPECT_STREQ(node->Get_Bone(3)->Get_Name(), "head");
    EXPECT_EQ(node->Get_Bone(1)->Get_Parent(), body);
    auto* g = static_cast<ZPX_PROGRESSIVE_SKIN_GEOM*>(node->Get_Geometry());
    ASSERT_TRUE(g != nullptr && g->Is_Class(zpx_id::PSKM));
    EXPECT_EQ(g->Bone_Count(), 4);
    // The loaded geometry has to be brought to full detail before its faces can be compared.
    ASSERT_EQ(g->Set_Error_Level(g->Get_Level(), 0.0f), 0);
    EXPECT_EQ(g->Get_Weights()->Count, g->Get_Vertex_Data()->Position_Count);
    const MESH& world = m_World;
    EXPECT_EQ(Skin_Level_Faces(g), Source_Faces(world));
    progressive->Release();

    // Works on the file written by the first run, so the order of the two runs matters.
    run("--proc SCCY", "progressive.qs3", "complex.qs3");
    ZPX_SCENE* complex = load("complex.qs3");
    ASSERT_NE(complex, nullptr);
    ZPX_NODE* plain = complex->Find_Child("body");
    ASSERT_TRUE(plain != nullptr && plain->Is_Class(zpx_id::MESH));
    auto* geometry = static_cast<ZPX_MESH*>(plain)->Get_Geometry();
    ASSERT_TRUE(geometry != nullptr && geometry->Is_Class(zpx_id::CXGM));
    // Compared with the world-space faces, unlike the direct complexify test: the progressive skin
    // holds world positions and its faces are taken over from there.
    EXPECT_EQ(Rounded_Faces(static_cast<ZPX_COMPLEX_GEOM*>(geometry)), Rounded_Source(world));
    EXPECT_EQ(plain->Child_Count(), 4);
    complex->Release();
}
} // namespace

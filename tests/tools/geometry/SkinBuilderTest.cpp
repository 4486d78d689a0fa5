// The skin builder: a hierarchy of boxes becomes one skinned mesh that deforms like the hierarchy under
// sampled poses; seams weld onto the first node; the node list is ordered by '@' numbers and morphs; a skin
// that would need vertex numbers beyond 16 bits is refused with a line; a scene holding a skin is left alone;
// the scene's clock restarts and the skin takes the root's place.
#include "geometry/SkinBuilder.h"

#include "GeometryTestSupport.h"
#include "UserTextSupport.h"
#include "frame/ToolIds.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/anim.h"
#include "zpx/gfx.h"
#include "zpx/keys.h"
#include "zpx/progressive.h"
#include "zpx/scene.h"
#include "zpx/skin.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace geometry_test;

namespace
{
ZPX_MATRIX Pose(float ax, float ay, float az, const ZPX_VECTOR& t)
{
    ZPX_MATRIX x = ZPX_MATRIX_IDENTITY, y = ZPX_MATRIX_IDENTITY, z = ZPX_MATRIX_IDENTITY;
    x.m[5] = std::cos(ax), x.m[6] = std::sin(ax), x.m[9] = -std::sin(ax), x.m[10] = std::cos(ax);
    y.m[0] = std::cos(ay), y.m[2] = -std::sin(ay), y.m[8] = std::sin(ay), y.m[10] = std::cos(ay);
    z.m[0] = std::cos(az), z.m[1] = std::sin(az), z.m[4] = -std::sin(az), z.m[5] = std::cos(az);
    ZPX_MATRIX m;
    m.Set_Mult(x, y);
    m.Set_Mult(m, z);
    m.m[12] = t.x, m.m[13] = t.y, m.m[14] = t.z;
    return m;
}

// What a box mesh holds beyond its 8 corners.
enum class SKIN_BOX_EXTRA
{
    None,
    Unused_Vertex, // a vertex no face uses
    Folded_Face,   // a face whose three corners stand on one point, so the weld folds it
};

// A box of half size h around the origin: 8 vertices (normals along the corners), 12 faces.
ZPX_COMPLEX_GEOM* Skin_Box(float h, ZPX_MATERIAL* material, SKIN_BOX_EXTRA extra = SKIN_BOX_EXTRA::None)
{
    std::vector<ZPX_VECTOR> positions, normals;
    for (int i = 0; i < 8; ++i)
    {
        ZPX_VECTOR p((i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h, 1);
        positions.push_back(p);
        ZPX_VECTOR n(p.x, p.y, p.z, 0);
        n.Normalize();
        normals.push_back(n);
    }
    const uint16_t quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    std::vector<TRIANGLE> faces;
    for (const auto& q : quads)
    {
        faces.push_back({q[0], q[1], q[2], material});
        faces.push_back({q[0], q[2], q[3], material});
    }
    const int extra_count = extra == SKIN_BOX_EXTRA::Unused_Vertex ? 1 : extra == SKIN_BOX_EXTRA::Folded_Face ? 3 : 0;
    for (int i = 0; i < extra_count; ++i)
    {
        positions.push_back(ZPX_VECTOR(0.2f * h, 0.1f * h, 0.3f * h, 1));
        normals.push_back(ZPX_VECTOR(0, 1, 0, 0));
    }
    if (extra == SKIN_BOX_EXTRA::Folded_Face)
        faces.push_back({8, 9, 10, material});
    ZPX_COMPLEX_GEOM* box = Make_Complex(positions, faces, normals);
    EXPECT_EQ(box->Refresh(), 0);
    return box;
}

ZPX_MESH* Add_Box(ZPX_NODE* parent, const char* name, const ZPX_VECTOR& at, ZPX_MATERIAL* material,
                  SKIN_BOX_EXTRA extra = SKIN_BOX_EXTRA::None)
{
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    mesh->Set_Name(name);
    ZPX_COMPLEX_GEOM* box = Skin_Box(0.5f, material, extra);
    EXPECT_EQ(mesh->Set_Geometry(box), 0);
    box->Release();
    const ZPX_MATRIX place = Pose(0, 0, 0, at);
    EXPECT_EQ(mesh->Set_Local_Matrix(&place), 0);
    EXPECT_EQ(mesh->Set_Parent(parent), 0);
    return mesh; // held by the caller too
}

struct BOXES
{
    // extra: what the thigh, the second node of the list, holds beyond its box.
    explicit BOXES(SKIN_BOX_EXTRA extra = SKIN_BOX_EXTRA::None)
    {
        Scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        Material = Make_Material(0, "skin");
        Hips = Add_Box(Scene, "hips", {0, 2, 0, 1}, Material);
        Thigh = Add_Box(Hips, "thigh", {0, -1, 0, 1}, Material, extra); // touches the hips at y = 1.5
        Shin = Add_Box(Thigh, "shin", {0, -1, 0, 1}, Material);
        Spine = Add_Box(Hips, "spine", {0, 1.25f, 0, 1}, Material); // 0.25 apart: no seam
        Builder = Create<SKIN_BUILDER>(zpx_tools_id::SKIB);
        Log = Make_Capture_Log();
        Builder->Set_Log(Log);
    }
    ~BOXES()
    {
        Builder->Release();
        Log->Release();
        for (ZPX_NODE* node : {static_cast<ZPX_NODE*>(Hips), static_cast<ZPX_NODE*>(Thigh),
                               static_cast<ZPX_NODE*>(Shin), static_cast<ZPX_NODE*>(Spine)})
            node->Release();
        Material->Release();
        Scene->Release();
    }
    ZPX_SCENE* Scene;
    ZPX_MATERIAL* Material;
    ZPX_MESH *Hips, *Thigh, *Shin, *Spine;
    SKIN_BUILDER* Builder;
    CAPTURE_LOG* Log;
};

ZPX_SKIN_MESH* Find_Skin(ZPX_NODE* node)
{
    for (int i = 0; i < node->Child_Count(); ++i)
        if (node->Get_Child(i)->Is_Kind_Of(zpx_id::MESK))
            return static_cast<ZPX_SKIN_MESH*>(node->Get_Child(i));
    return nullptr;
}

struct SKIN_DEFORM_CASE
{
    const char* Name;
    SKIN_BOX_EXTRA Extra;
};

void PrintTo(const SKIN_DEFORM_CASE& c, std::ostream* os)
{
    *os << c.Name;
}

class SkinBuilderDeform : public ::testing::TestWithParam<SKIN_DEFORM_CASE>
{
};
} // namespace

// A vertex that no drawn face uses leaves the skin: the ranges of the bones still match the stripped vertices.
INSTANTIATE_TEST_SUITE_P(SkinBuilder, SkinBuilderDeform,
                         ::testing::Values(SKIN_DEFORM_CASE{"boxes", SKIN_BOX_EXTRA::None},
                                           SKIN_DEFORM_CASE{"unused_vertex", SKIN_BOX_EXTRA::Unused_Vertex},
                                           SKIN_DEFORM_CASE{"folded_face", SKIN_BOX_EXTRA::Folded_Face}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_P(SkinBuilderDeform, TheSkinDeformsLikeTheHierarchyUnderSampledPoses)
{
    BOXES boxes(GetParam().Extra);
    ASSERT_EQ(boxes.Builder->Process(boxes.Scene), boxes.Scene);
    ZPX_SKIN_MESH* skin = Find_Skin(boxes.Scene);
    ASSERT_NE(skin, nullptr) << boxes.Log->Text;
    EXPECT_EQ(boxes.Hips->Get_Parent(), nullptr); // the hierarchy left the scene
    EXPECT_STREQ(skin->Get_Name(), "hips");
    ASSERT_NE(skin->Get_Geometry(), nullptr);
    ASSERT_TRUE(skin->Get_Geometry()->Is_Kind_Of(zpx_id::SKIM));
    auto* primitive = static_cast<ZPX_SKINNED_PRIMITIVE*>(skin->Get_Geometry());

    // Welding: the four corners where the thigh meets the hips and the four where the shin meets the thigh.
    const auto& welded = boxes.Builder->Welded();
    ASSERT_EQ(welded.size(), 4u * 8u - 8u);
    ASSERT_EQ(primitive->Get_Vertex_Data()->Position_Count, int(welded.size()));
    ASSERT_EQ(primitive->Segment_Count(), 4);
    ASSERT_EQ(skin->Bone_Count(), 4);

    int count = 0;
    ZPX_NODE** nodes = boxes.Builder->Get_Bones(&count);
    ASSERT_EQ(count, 4);
    std::map<std::string, ZPX_NODE*> bone_of;
    for (int i = 0; i < skin->Bone_Count(); ++i)
        bone_of[skin->Get_Bone(i)->Get_Name()] = skin->Get_Bone(i);
    ASSERT_EQ(bone_of.size(), 4u);
    EXPECT_EQ(bone_of["hips"], skin);

    std::mt19937 random(5);
    std::uniform_real_distribution<float> angle(-1.2f, 1.2f);
    for (int sample = 0; sample < 8; ++sample)
    {
        // The same pose on the hierarchy and on the skin's bones.
        for (int n = 0; n < count; ++n)
        {
            ZPX_NODE* node = nodes[n];
            const ZPX_VECTOR t = node->Get_Local_Matrix()->Get_Translation();
            const ZPX_MATRIX pose = Pose(angle(random), angle(random), angle(random), t);
            ASSERT_EQ(node->Set_Local_Matrix(&pose), 0);
            ASSERT_EQ(bone_of[node->Get_Name()]->Set_Local_Matrix(&pose), 0);
        }
        const ZPX_VERTEX_DATA* skin_data = primitive->Get_Vertex_Data();
        for (int s = 0; s < primitive->Segment_Count(); ++s)
        {
            const ZPX_SKIN_SEGMENT* segment = primitive->Get_Segment(s);
            const ZPX_MATRIX& bone_world = *skin->Get_Bone(s)->Get_World_Matrix();
            for (int v = segment->First_Vertex; v < segment->First_Vertex + segment->Vertex_Count; ++v)
            {
                const auto& w = welded[size_t(v)];
                ZPX_NODE* source = nodes[w.Node];
                ASSERT_EQ(bone_of[source->Get_Name()], skin->Get_Bone(s));
                const ZPX_VECTOR expected =
                    static_cast<ZPX_MESH*>(source)->Get_Geometry()->Get_Vertex_Data()->Positions[w.Source] *
                    *source->Get_Object_Matrix();
                SCOPED_TRACE(std::to_string(sample) + " vertex " + std::to_string(v));
                Expect_Near(skin_data->Positions[v] * bone_world, expected, 1e-5f * 8);
            }
        }
    }
    // Every vertex lies in the range of one bone, and the bind took them all.
    int covered = 0;
    for (int s = 0; s < primitive->Segment_Count(); ++s)
    {
        EXPECT_EQ(primitive->Get_Segment(s)->First_Vertex, covered) << "segment " << s;
        covered += primitive->Get_Segment(s)->Vertex_Count;
    }
    EXPECT_EQ(covered, primitive->Get_Vertex_Data()->Position_Count);
    EXPECT_NE(primitive->Get_Bind_Matrix(0), nullptr);
    EXPECT_TRUE(boxes.Log->Text.find("Error") == std::string::npos) << boxes.Log->Text;
}

TEST(SkinBuilder, OrdersNodesByNumberThenMorph)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    ZPX_MATERIAL* material = Make_Material(0);
    ZPX_MESH* top = Add_Box(scene, "Top", {0, 0, 0, 1}, material);
    ZPX_MESH* a = Add_Box(top, "@2", {3, 0, 0, 1}, material);
    ZPX_MESH* body = Add_Box(top, "Body", {6, 0, 0, 1}, material);
    ZPX_MESH* b = Add_Box(top, "@1", {9, 0, 0, 1}, material);
    ZPX_MESH* c = Add_Box(top, "@1", {12, 0, 0, 1}, material);
    auto* builder = Create<SKIN_BUILDER>(zpx_tools_id::SKIB);
    builder->Set_Root(top);
    int count = 0;
    ZPX_NODE** nodes = builder->Get_Bones(&count);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(nodes[0], b);
    EXPECT_EQ(nodes[1], c);
    EXPECT_EQ(nodes[2], a);
    EXPECT_EQ(nodes[3], top);
    EXPECT_EQ(nodes[4], body);
    builder->Release();
    for (ZPX_MESH* mesh : {top, a, body, b, c})
        mesh->Release();
    material->Release();
    scene->Release();
}

TEST(SkinBuilder, RefusesASkinBeyondSixteenBitVertexNumbers)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    ZPX_MATERIAL* material = Make_Material(0);
    // 65537 vertices, none within the threshold of another.
    std::vector<ZPX_VECTOR> positions;
    for (int i = 0; i < 65537; ++i)
        positions.push_back(ZPX_VECTOR(float(i % 256), float(i / 256), 0, 1));
    ZPX_COMPLEX_GEOM* big = Make_Complex(positions, {{0, 1, 256, material}});
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    mesh->Set_Name("big");
    ASSERT_EQ(mesh->Set_Geometry(big), 0);
    ASSERT_EQ(mesh->Set_Parent(scene), 0);
    auto* builder = Create<SKIN_BUILDER>(zpx_tools_id::SKIB);
    CAPTURE_LOG* log = Make_Capture_Log();
    builder->Set_Log(log);
    ASSERT_EQ(builder->Process(scene), scene);
    EXPECT_EQ(mesh->Get_Parent(), scene); // unchanged
    EXPECT_EQ(Find_Skin(scene), nullptr);
    EXPECT_NE(log->Text.find("16-bit vertex numbers"), std::string::npos) << log->Text;
    EXPECT_NE(log->Text.find("65537"), std::string::npos) << log->Text;
    log->Release();
    builder->Release();
    mesh->Release();
    big->Release();
    material->Release();
    scene->Release();
}

TEST(SkinBuilder, LeavesASceneThatHoldsASkinWithAWarning)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    auto* skin = Create<ZPX_NODE>(zpx_id::MESK);
    ASSERT_EQ(skin->Set_Parent(scene), 0);
    ZPX_MATERIAL* material = Make_Material(0);
    ZPX_MESH* box = Add_Box(scene, "box", {0, 0, 0, 1}, material);
    auto* builder = Create<SKIN_BUILDER>(zpx_tools_id::SKIB);
    CAPTURE_LOG* log = Make_Capture_Log();
    builder->Set_Log(log);
    ASSERT_EQ(builder->Process(scene), scene);
    EXPECT_EQ(log->Text, "Warning: scene alrealy contains a skin ; Post-Process ignored.\r\n");
    EXPECT_EQ(box->Get_Parent(), scene);
    log->Release();
    builder->Release();
    box->Release();
    material->Release();
    skin->Release();
    scene->Release();
}

// Before the build the scene's clock goes back to time 0 and a range that starts at 0 and reaches 1 starts at 1;
// the skin then takes the root's place among the scene's children, and the scene keeps its clock.
TEST(SkinBuilder, RestartsTheScenesClockAndPutsTheSkinWhereTheRootWas)
{
    const struct
    {
        float First, Last, New_First;
    } cases[] = {{0.0f, 100.0f, 1.0f}, {0.0f, 1.0f, 1.0f}, {0.0f, 0.5f, 0.0f}, {5.0f, 100.0f, 5.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "range {" << c.First << ", " << c.Last << "}");
        BOXES boxes;
        auto* clock = Create<ZPX_ANIMATION>(zpx_id::ATIM);
        clock->Set_Time(37.0f);
        ASSERT_EQ(clock->Set_Range(c.First, c.Last), 0);
        ASSERT_EQ(boxes.Scene->Set_Animation(clock), 0);
        ZPX_NODE* before = Create<ZPX_NODE>(zpx_id::NODE);
        ZPX_NODE* after = Create<ZPX_NODE>(zpx_id::NODE);
        ASSERT_EQ(boxes.Scene->Insert_Child(0, before), 0);
        ASSERT_EQ(after->Set_Parent(boxes.Scene), 0);
        ASSERT_EQ(boxes.Scene->Get_Child(1), boxes.Hips);

        ASSERT_EQ(boxes.Builder->Process(boxes.Scene), boxes.Scene);
        EXPECT_EQ(clock->Get_Time(), 0.0f);
        float first = -1.0f, last = -1.0f;
        clock->Get_Range(&first, &last);
        EXPECT_EQ(first, c.New_First);
        EXPECT_EQ(last, c.Last);
        EXPECT_EQ(boxes.Scene->Get_Animation(), clock);
        ASSERT_EQ(boxes.Scene->Child_Count(), 3);
        EXPECT_EQ(boxes.Scene->Get_Child(0), before);
        ASSERT_TRUE(boxes.Scene->Get_Child(1)->Is_Kind_Of(zpx_id::MESK));
        EXPECT_STREQ(boxes.Scene->Get_Child(1)->Get_Name(), "hips");
        EXPECT_EQ(boxes.Scene->Get_Child(2), after);
        EXPECT_EQ(boxes.Hips->Get_Parent(), nullptr) << "the root left the scene";
        for (ZPXC_REFERENCE* object : std::initializer_list<ZPXC_REFERENCE*>{clock, before, after})
            object->Release();
    }
    // A clock of another kind is left as it is; a node outside the scene is not replaced in it.
    BOXES boxes;
    ZPX_NODE* stranger = Create<ZPX_NODE>(zpx_id::NODE);
    ZPX_NODE* loose = Create<ZPX_NODE>(zpx_id::NODE);
    EXPECT_EQ(boxes.Scene->Replace_Node(stranger, loose, nullptr), 4);
    EXPECT_EQ(boxes.Scene->Replace_Node(stranger, nullptr, nullptr), 1);
    EXPECT_EQ(stranger->Get_Parent(), nullptr);
    ASSERT_EQ(boxes.Scene->Set_Animation(loose), 0);
    ASSERT_EQ(boxes.Builder->Process(boxes.Scene), boxes.Scene);
    EXPECT_EQ(boxes.Scene->Get_Animation(), loose);
    EXPECT_NE(Find_Skin(boxes.Scene), nullptr);
    stranger->Release();
    loose->Release();
}

namespace
{
/// The thigh's morph to its box moved one unit along X, from source vertex First on (a target of 8 - First
/// vertices, one key), its controller plugged into the thigh; released with the record.
struct THIGH_MORPH
{
    ZPX_GEOMETRY* Target = nullptr;
    ZPX_MORPH_KEYS* Keys = nullptr;
    ZPX_INTERPOLATOR* Controller = nullptr;
    ~THIGH_MORPH()
    {
        for (ZPX_REFERENCE* made : {static_cast<ZPX_REFERENCE*>(Controller), static_cast<ZPX_REFERENCE*>(Keys),
                                    static_cast<ZPX_REFERENCE*>(Target)})
            if (made != nullptr)
                made->Release();
    }
};

void Add_Thigh_Morph(BOXES& boxes, int first, THIGH_MORPH& morph)
{
    const ZPX_VERTEX_DATA* source = boxes.Thigh->Get_Geometry()->Get_Vertex_Data();
    morph.Target = Create<ZPX_GEOMETRY>(zpx_id::VRTX);
    ASSERT_EQ(morph.Target->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, 8 - first), 0);
    for (int i = 0; i < 8 - first; ++i)
        morph.Target->Get_Vertex_Data()->Positions[i] =
            ZPX_VECTOR(source->Positions[first + i].x + 1.0f, source->Positions[first + i].y,
                       source->Positions[first + i].z, 1.0f);
    morph.Keys = Create<ZPX_MORPH_KEYS>(zpx_id::MORK);
    ASSERT_EQ(morph.Keys->Add_Target(morph.Target), 0);
    if (first != 0)
    {
        ASSERT_EQ(morph.Keys->Set_First_Vertex(first), 0);
    }
    const ZPX_MORPH_KEY key = {0.0f, 0.0f};
    ASSERT_EQ(morph.Keys->Add_Key(&key), 0);
    morph.Controller = Create<ZPX_INTERPOLATOR>(zpx_id::IERP);
    ASSERT_EQ(morph.Controller->Set_Keys(morph.Keys), 0);
    ASSERT_EQ(boxes.Thigh->Add_Control(morph.Controller, zpx_plug::Morph), 0);
}
} // namespace

TEST(SkinBuilder, CarriesAMorphOverToTheSkinsVertices)
{
    BOXES boxes;
    // The thigh morphs to a box moved along X; its morph makes it the first node of the list.
    THIGH_MORPH morph;
    ASSERT_NO_FATAL_FAILURE(Add_Thigh_Morph(boxes, 0, morph));
    ZPX_GEOMETRY* target = morph.Target;

    ASSERT_EQ(boxes.Builder->Process(boxes.Scene), boxes.Scene);
    ZPX_SKIN_MESH* skin = Find_Skin(boxes.Scene);
    ASSERT_NE(skin, nullptr);
    int count = 0;
    ZPX_NODE** nodes = boxes.Builder->Get_Bones(&count);
    ASSERT_EQ(nodes[0], boxes.Thigh);
    EXPECT_EQ(boxes.Thigh->Find_Plug(zpx_plug::Morph), nullptr); // taken off the source

    ZPX_PLUG* plug = skin->Find_Plug(zpx_plug::Morph);
    ASSERT_NE(plug, nullptr);
    ZPX_MORPH_KEYS* moved = Zpx_Morph_Keys_Of(plug->Object);
    ASSERT_NE(moved, nullptr);
    const auto& record = boxes.Builder->Records()[0];
    EXPECT_EQ(moved->Get_First_Vertex(), record.First);
    ASSERT_EQ(moved->Target_Count(), 1);
    const ZPX_VERTEX_DATA* laid = moved->Get_Target(0)->Get_Vertex_Data();
    ASSERT_EQ(laid->Position_Count, int(record.Own_Vertices.size() + record.Shared_Vertices.size()));
    const auto& welded = boxes.Builder->Welded();
    for (int slot = 0; slot < laid->Position_Count; ++slot)
    {
        const auto& w = welded[size_t(record.First + slot)];
        ASSERT_EQ(w.Node, 0u);
        Expect_Near(laid->Positions[slot], target->Get_Vertex_Data()->Positions[w.Source]);
    }
    // Played on the skin, the morph moves the thigh's vertices of the skin to the target.
    ZPX_GEOMETRY* geometry = skin->Get_Geometry();
    ASSERT_NE(geometry, nullptr);
    ASSERT_EQ(moved->Evaluate(0.0f, &geometry, nullptr), 0);
    Expect_Near(geometry->Get_Vertex_Data()->Positions[record.First], laid->Positions[0]);
}

// A skin that cannot be built (a face without a material: the strips refuse the whole skin) once replaced the
// hierarchy with plain nodes and reported nothing to the job. The scene stays as it was: the hierarchy, the morph
// taken off the thigh, the clock's time and range; the log says why and the run keeps a failure code.
TEST(SkinBuilder, ASkinThatCannotBeBuiltLeavesTheSceneAsItWas)
{
    BOXES boxes;
    THIGH_MORPH morph;
    ASSERT_NO_FATAL_FAILURE(Add_Thigh_Morph(boxes, 0, morph));
    auto* clock = Create<ZPX_ANIMATION>(zpx_id::ATIM);
    clock->Set_Time(37.0f);
    ASSERT_EQ(clock->Set_Range(0.0f, 100.0f), 0);
    ASSERT_EQ(boxes.Scene->Set_Animation(clock), 0);
    auto* shin = static_cast<ZPX_COMPLEX_GEOM*>(boxes.Shin->Get_Geometry());
    ZPX_FACE* face = shin->Get_Face(3);
    ASSERT_NE(face->Material, nullptr);
    ZPX_MATERIAL* material = face->Material;
    face->Material = nullptr;
    material->Release(); // the face's reference

    ASSERT_EQ(boxes.Builder->Process(boxes.Scene), boxes.Scene);
    EXPECT_NE(boxes.Builder->Get_Stop_Code(), 0);
    EXPECT_NE(boxes.Builder->Get_Logged_Failure(), 0);
    EXPECT_EQ(Find_Skin(boxes.Scene), nullptr);
    EXPECT_EQ(boxes.Hips->Get_Parent(), boxes.Scene);
    EXPECT_EQ(boxes.Thigh->Get_Parent(), boxes.Hips);
    EXPECT_EQ(boxes.Shin->Get_Geometry(), shin);
    ZPX_PLUG* plug = boxes.Thigh->Find_Plug(zpx_plug::Morph);
    ASSERT_NE(plug, nullptr);
    EXPECT_EQ(plug->Object, morph.Controller);
    EXPECT_EQ(clock->Get_Time(), 37.0f);
    float first = -1.0f, last = -1.0f;
    clock->Get_Range(&first, &last);
    EXPECT_EQ(first, 0.0f);
    EXPECT_EQ(last, 100.0f);
    EXPECT_NE(boxes.Log->Text.find("has no material"), std::string::npos) << boxes.Log->Text;
    EXPECT_NE(boxes.Log->Text.find("Error : the skin of \"hips\" could not be built; the scene is left as it was"),
              std::string::npos)
        << boxes.Log->Text;
    clock->Release();
}

// A morph that starts at the thigh's third vertex: its six target vertices move source vertices 2 to 7; the
// first two keep the mesh's own places, and the skin's morph starts at the thigh's segment.
TEST(SkinBuilder, CarriesAMorphThatStartsPastTheFirstVertex)
{
    BOXES boxes;
    const int first = 2;
    const ZPX_VERTEX_DATA* source = boxes.Thigh->Get_Geometry()->Get_Vertex_Data();
    THIGH_MORPH morph;
    ASSERT_NO_FATAL_FAILURE(Add_Thigh_Morph(boxes, first, morph));
    ZPX_GEOMETRY* target = morph.Target;

    ASSERT_EQ(boxes.Builder->Process(boxes.Scene), boxes.Scene);
    ZPX_SKIN_MESH* skin = Find_Skin(boxes.Scene);
    ASSERT_NE(skin, nullptr);
    ZPX_PLUG* plug = skin->Find_Plug(zpx_plug::Morph);
    ASSERT_NE(plug, nullptr);
    ZPX_MORPH_KEYS* moved = Zpx_Morph_Keys_Of(plug->Object);
    ASSERT_NE(moved, nullptr);
    const auto& record = boxes.Builder->Records()[0];
    EXPECT_EQ(moved->Get_First_Vertex(), record.First);
    const ZPX_VERTEX_DATA* laid = moved->Get_Target(0)->Get_Vertex_Data();
    const auto& welded = boxes.Builder->Welded();
    for (int slot = 0; slot < laid->Position_Count; ++slot)
    {
        const auto& w = welded[size_t(record.First + slot)];
        ASSERT_EQ(w.Node, 0u);
        const ZPX_VECTOR expected = int(w.Source) < first ? source->Positions[w.Source]
                                                          : target->Get_Vertex_Data()->Positions[w.Source - first];
        Expect_Near(laid->Positions[slot], expected);
    }
}

namespace
{
/// A device that keeps the geometry kind, matrix, vertex positions and corner entries of every draw (the vertices
/// a draw hands over live for the call only: a skin's are posed for it).
class SKIN_CHAIN_DEVICE : public ZPX_GFX
{
public:
    struct DRAWN
    {
        ZPX_ID Geometry;
        ZPX_MATRIX World;
        std::vector<ZPX_VECTOR> Positions;
        std::vector<uint32_t> Entries;
    };
    int Draw(const ZPX_DRAW_CALL* call) override
    {
        const ZPX_VERTEX_DATA* data = call->Vertices;
        m_Drawn.push_back({call->Geometry->Get_Class_Info()->Id, *call->World,
                           std::vector<ZPX_VECTOR>(data->Positions, data->Positions + data->Position_Count),
                           std::vector<uint32_t>(call->Indices, call->Indices + call->Index_Words)});
        return ZPX_OK;
    }
    std::vector<DRAWN> m_Drawn;
};
} // namespace

// The skin the skin builder makes goes on through the progressive mesh tool in one zpxjob run, as a level
// builder chains them: saved and read back, it is a progressive skin on the hierarchy's nodes, and the core draws
// it at full detail and at its coarsest (the level its node chooses from the camera with its threshold), standing
// where the boxes stood.
TEST(SkinBuilder, ZpxjobMakesAProgressiveSkinOfTheBuiltSkinThatReadsBackAndDraws)
{
    BOXES boxes;
    test::TempFolder folder;
    ASSERT_EQ(Kernel()->Save_Object(boxes.Scene, (folder / "in.qs3").c_str()), 0);
    const std::string line = platform::ExecutableFolder() + "/zpxjob -q --proc SKIB --proc PROB -o '" +
                             (folder / "both.qs3") + "' --log '" + (folder / "job.log") + "' '" + (folder / "in.qs3") +
                             "' 2>/dev/null";
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << folder.ReadFile("job.log");
    EXPECT_EQ(folder.ReadFile("job.log").find("error"), std::string::npos) << folder.ReadFile("job.log");

    ZPX_REFERENCE* object = Kernel()->Load_Object((folder / "both.qs3").c_str(), 0);
    ASSERT_TRUE(object != nullptr && object->Is_Kind_Of(zpx_id::SCEN));
    object->Add_Ref();
    auto* scene = static_cast<ZPX_SCENE*>(object);
    ZPX_NODE* hips = scene->Find_Child("hips");
    ASSERT_TRUE(hips != nullptr && hips->Is_Class(zpx_id::PMSK)) << folder.ReadFile("job.log");
    auto* node = static_cast<ZPX_SKIN_MESH*>(hips);
    ASSERT_EQ(node->Bone_Count(), 4);
    std::vector<std::string> names;
    for (int b = 0; b < node->Bone_Count(); ++b)
        names.push_back(node->Get_Bone(b)->Get_Name());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"hips", "shin", "spine", "thigh"}));
    auto* g = static_cast<ZPX_PROGRESSIVE_SKIN_GEOM*>(node->Get_Geometry());
    ASSERT_TRUE(g != nullptr && g->Is_Class(zpx_id::PSKM));
    ASSERT_GT(g->Get_Split_Count(), 0);
    EXPECT_EQ(g->Bone_Count(), 4);

    tools_test::Add_Child(scene, tools_test::Make_Node(zpx_id::CAME, "Camera"));
    ZPX_NODE* camera = scene->Find_Child("Camera");
    ASSERT_EQ(scene->Set_Camera(camera), 0);
    const float fov = 1.0f;
    ASSERT_EQ(camera->Set_Field_Value(zpx_field::Camera_Fov, &fov), 0);
    ZPX_MATRIX away;
    away.Set_Translation(ZPX_VECTOR(0, -10, 0));
    ASSERT_EQ(camera->Set_Local_Matrix(&away), 0);
    auto* device = new SKIN_CHAIN_DEVICE();
    device->Add_Ref();
    ASSERT_EQ(scene->Set_Gfx(device), 0);
    // Every corner drawn at full detail stands on a corner of one of the four boxes, in the world (the coarser
    // levels move vertices to where collapses put them).
    const ZPX_VECTOR centres[] = {{0, 2, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 1}, {0, 3.25f, 0, 1}};
    auto on_a_box_corner = [&](const ZPX_VECTOR& p)
    {
        for (const ZPX_VECTOR& c : centres)
            if (std::fabs(std::fabs(p.x - c.x) - 0.5f) < 1e-4f && std::fabs(std::fabs(p.y - c.y) - 0.5f) < 1e-4f &&
                std::fabs(std::fabs(p.z - c.z) - 0.5f) < 1e-4f)
                return true;
        return false;
    };
    int full = 0;
    for (const bool coarsest : {false, true})
    {
        SCOPED_TRACE(coarsest ? "coarsest" : "full detail");
        // A threshold of 0 chooses the full detail at any distance; one far above every split's error, the
        // coarsest level.
        const float threshold = coarsest ? 1.0e6f : 0.0f;
        ASSERT_EQ(hips->Set_Field_Value(zpx_field::Visual_Error_Square, &threshold), 0);
        device->m_Drawn.clear();
        ASSERT_EQ(scene->Render(), 0);
        const int faces = g->Get_Level()->Face_Count;
        if (coarsest)
            EXPECT_EQ(g->Get_Level()->Applied_Splits, 0);
        else
        {
            EXPECT_EQ(g->Get_Level()->Applied_Splits, g->Get_Split_Count());
            // Every vertex of the full detail follows one bone.
            EXPECT_EQ(g->Get_Weights()->Count, g->Get_Vertex_Data()->Position_Count);
        }
        ASSERT_EQ(device->m_Drawn.size(), 1u);
        const SKIN_CHAIN_DEVICE::DRAWN& drawn = device->m_Drawn[0];
        EXPECT_EQ(drawn.Geometry, zpx_id::PSKM);
        ASSERT_EQ(int(drawn.Entries.size()), 3 * faces);
        for (uint32_t entry : drawn.Entries)
        {
            const uint32_t v = entry & 0xffffu;
            ASSERT_LT(size_t(v), drawn.Positions.size());
            const ZPX_VECTOR p = drawn.Positions[v] * drawn.World;
            EXPECT_TRUE(coarsest || on_a_box_corner(p)) << v << ": " << p.x << " " << p.y << " " << p.z;
        }
        if (!coarsest)
            full = faces;
        else
            EXPECT_LT(faces, full);
    }
    EXPECT_EQ(full, 4 * 12);
    scene->Release();
    device->Release();
}

namespace
{
/// A held mesh of one box of half size h at the place given, under parent.
ZPX_MESH* Add_Sized_Box(ZPX_NODE* parent, const char* name, float h, const ZPX_VECTOR& at, ZPX_MATERIAL* material)
{
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    mesh->Set_Name(name);
    ZPX_COMPLEX_GEOM* box = Skin_Box(h, material);
    EXPECT_EQ(mesh->Set_Geometry(box), 0);
    box->Release();
    const ZPX_MATRIX place = Pose(0, 0, 0, at);
    EXPECT_EQ(mesh->Set_Local_Matrix(&place), 0);
    EXPECT_EQ(mesh->Set_Parent(parent), 0);
    return mesh;
}

/// A held mesh of one triangle at the three points (in the mesh's own space, placed at the origin).
ZPX_MESH* Add_Triangle(ZPX_NODE* parent, const char* name, const ZPX_VECTOR (&corners)[3], ZPX_MATERIAL* material)
{
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    mesh->Set_Name(name);
    ZPX_COMPLEX_GEOM* triangle = Make_Complex({corners[0], corners[1], corners[2]}, {{0, 1, 2, material}},
                                              {ZPX_VECTOR(0, 0, 1, 0), ZPX_VECTOR(0, 0, 1, 0), ZPX_VECTOR(0, 0, 1, 0)});
    EXPECT_EQ(triangle->Refresh(), 0);
    EXPECT_EQ(mesh->Set_Geometry(triangle), 0);
    triangle->Release();
    EXPECT_EQ(mesh->Set_Parent(parent), 0);
    return mesh;
}
} // namespace

// Two boxes of half size 5, the top of the lower one and the bottom of the upper one `gap` apart: their four
// facing corners become one skin vertex each when the gap is within the threshold's size (a squared distance
// is compared, so a negative threshold welds as its size does). The lower box's top (4.9) and the upper box's
// bottom (6.4) lie two unit cells apart: a search by cells of one unit for thresholds that are not positive once
// missed them.
TEST(SkinBuilder, WeldsTheVerticesWithinTheThresholdsSize)
{
    const struct
    {
        float Threshold, Low, Gap; // Low: the lower box's height
        size_t Welded;
    } cases[] = {
        {0.01f, -0.1f, 0.005f, 12}, {0.0f, -0.1f, 0.005f, 16}, {0.0f, 0.0f, 0.0f, 12},   {-0.01f, -0.1f, 0.005f, 12},
        {2.0f, -0.1f, 1.5f, 12},    {-2.0f, -0.1f, 1.5f, 12},  {-1.0f, -0.1f, 1.5f, 16}, {1.0f, -0.1f, 1.5f, 16},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "threshold " << c.Threshold << ", gap " << c.Gap);
        auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        ZPX_MATERIAL* material = Make_Material(0);
        ZPX_MESH* low = Add_Sized_Box(scene, "low", 5.0f, {0, c.Low, 0, 1}, material);
        ZPX_MESH* high = Add_Sized_Box(low, "high", 5.0f, {0, 10.0f + c.Gap, 0, 1}, material);
        auto* builder = Create<SKIN_BUILDER>(zpx_tools_id::SKIB);
        CAPTURE_LOG* log = Make_Capture_Log();
        builder->Set_Log(log);
        builder->Set_Weld_Threshold(c.Threshold);
        low->Update();
        builder->Set_Root(low);
        ZPX_SKIN_MESH* skin = builder->Build_Skin();
        ASSERT_NE(skin, nullptr) << log->Text;
        EXPECT_EQ(builder->Welded().size(), c.Welded);
        // A corner both boxes have belongs to the node that comes first in the list, the lower box.
        EXPECT_EQ(builder->Records()[1].Own_Vertices.size() + builder->Records()[1].Shared_Vertices.size(),
                  c.Welded - 8);
        EXPECT_NE(skin->Get_Geometry(), nullptr) << log->Text;
        for (ZPXC_REFERENCE* made : std::initializer_list<ZPXC_REFERENCE*>{builder, log, high, low, material, scene})
            made->Release();
    }
}

// A face whose corners weld onto vertices of three nodes goes to the owner of its corner 1; one whose corners
// belong to p, p and q goes to p.
TEST(SkinBuilder, GivesASharedFaceToTheOwnerOfMostCornersElseOfCornerOne)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    ZPX_MATERIAL* material = Make_Material(0);
    const ZPX_VECTOR a(0, 0, 0, 1), b(1, 0, 0, 1), c(0, 1, 0, 1);
    const ZPX_VECTOR d(5, 0, 0, 1), e(6, 0, 0, 1), f(5, 1, 0, 1);
    const ZPX_VECTOR g(9, 0, 0, 1), k(9, 1, 0, 1);
    ZPX_MESH* p = Add_Triangle(scene, "p", {a, b, c}, material);
    ZPX_MESH* q = Add_Triangle(p, "q", {d, e, f}, material);
    ZPX_MESH* r = Add_Triangle(p, "r", {a, e, g}, material); // owners p, q, r: to q
    ZPX_MESH* s = Add_Triangle(p, "s", {a, b, k}, material); // owners p, p, s: to p
    auto* builder = Create<SKIN_BUILDER>(zpx_tools_id::SKIB);
    CAPTURE_LOG* log = Make_Capture_Log();
    builder->Set_Log(log);
    p->Update();
    builder->Set_Root(p);
    ASSERT_NE(builder->Build_Skin(), nullptr) << log->Text;
    const auto& records = builder->Records();
    ASSERT_EQ(records.size(), 4u);
    const size_t own[4] = {1, 1, 0, 0}, shared[4] = {1, 1, 0, 0};
    for (size_t n = 0; n < 4; ++n)
    {
        SCOPED_TRACE("node " + std::to_string(n));
        EXPECT_EQ(records[n].Own_Faces.size(), own[n]);
        EXPECT_EQ(records[n].Shared_Faces.size(), shared[n]);
    }
    for (ZPXC_REFERENCE* made : std::initializer_list<ZPXC_REFERENCE*>{builder, log, s, r, q, p, material, scene})
        made->Release();
}

// What stands under the skin node: a mesh tagged "NO_SKIN" is no bone, loses its tag and is copied as the mesh it
// was, with its own geometry; a camera under the root becomes a plain node with its name and transform.
TEST(SkinBuilder, CopiesANoSkinMeshAsItWasAndACameraAsAPlainNode)
{
    BOXES boxes;
    ZPX_MESH* prop = Add_Box(boxes.Hips, "prop", {3, 0, 0, 1}, boxes.Material);
    Add_Text(prop, {"NO_SKIN"});
    auto* camera = Create<ZPX_NODE>(zpx_id::CAME);
    camera->Set_Name("eye");
    const ZPX_MATRIX eye_place = Pose(0.3f, 0, 0, {0, 0, 4, 1});
    ASSERT_EQ(camera->Set_Local_Matrix(&eye_place), 0);
    ASSERT_EQ(camera->Set_Parent(boxes.Spine), 0);

    ASSERT_EQ(boxes.Builder->Process(boxes.Scene), boxes.Scene);
    ZPX_SKIN_MESH* skin = Find_Skin(boxes.Scene);
    ASSERT_NE(skin, nullptr) << boxes.Log->Text;
    EXPECT_EQ(Text_Of(prop), "") << "the tag's plug is taken off";
    int count = 0;
    ZPX_NODE** nodes = boxes.Builder->Get_Bones(&count);
    EXPECT_EQ(std::count(nodes, nodes + count, static_cast<ZPX_NODE*>(prop)), 0);
    EXPECT_EQ(std::count(nodes, nodes + count, camera), 1);

    ZPX_NODE* prop_copy = skin->Find_Child("prop");
    ASSERT_NE(prop_copy, nullptr);
    ASSERT_TRUE(prop_copy->Is_Class(zpx_id::MESH));
    ZPX_GEOMETRY* prop_geometry = static_cast<ZPX_MESH*>(prop_copy)->Get_Geometry();
    ASSERT_NE(prop_geometry, nullptr);
    ASSERT_TRUE(prop_geometry->Is_Kind_Of(zpx_id::CXGM));
    EXPECT_EQ(static_cast<ZPX_COMPLEX_GEOM*>(prop_geometry)->Face_Count(), 12);
    for (int b = 0; b < skin->Bone_Count(); ++b)
        EXPECT_STRNE(skin->Get_Bone(b)->Get_Name(), "prop");

    ZPX_NODE* eye = skin->Find_Child("eye");
    ASSERT_NE(eye, nullptr);
    EXPECT_TRUE(eye->Is_Class(zpx_id::NODE));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(eye->Get_Local_Matrix()->m[i], eye_place.m[i]) << i;
    camera->Release();
    prop->Release();
}

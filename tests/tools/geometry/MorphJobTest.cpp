// Morphs, collisions and user text through zpxjob on a scene made here: two sided, the collision builder and
// the strip builder in one job.
//
// "blob": a unit square (vertices 0..3, normals +z) of two faces on the two-sided material "twin", with a
// ' vtx' morph of two targets (the square at z = 0 and lifted to z = 1) and the user text "Type = Static",
// "collision_morph". Two sided doubles it to 8 vertices and each target to 8 (4..7 copies of 0..3, normals
// negated); the collision builder reads the lower-case tag, empties that line only and makes a morph
// collision of the 4 faces; the strip builder hands the stripped primitive to the morph and the collision,
// which then follows the morph. "rock": an untagged square on "plain" whose other text stays; it gets a
// standard collision of 2 faces. Then two sided alone on morphs it cannot extend (refused with a line, the
// mesh left as it was) and on ' vtx' plugs without morph targets (plain doubling).
#include "UserTextSupport.h"
#include "frame/ToolIds.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/collision.h"
#include "zpx/scene.h"

#include <cstdlib>
#include <sys/wait.h>

using namespace geometry_test;

namespace
{
const std::vector<ZPX_VECTOR> kSquare = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}};

ZPX_GEOMETRY* Target(float z)
{
    auto* target = Create<ZPX_GEOMETRY>(zpx_id::VRTX);
    EXPECT_EQ(target->Set_Vertex_Components(ZPX_VERTEX_POSITIONS | ZPX_VERTEX_NORMALS, 4), 0);
    for (int i = 0; i < 4; ++i)
    {
        target->Get_Vertex_Data()->Positions[i] = ZPX_VECTOR(kSquare[size_t(i)].x, kSquare[size_t(i)].y, z, 1);
        target->Get_Vertex_Data()->Normals[i] = ZPX_VECTOR(0, 0, 1, 0);
    }
    return target;
}

ZPX_MESH* Add_Morph_Mesh(ZPX_SCENE* scene, const char* name, ZPX_MATERIAL* material, float x)
{
    ZPX_COMPLEX_GEOM* geometry =
        Make_Complex(kSquare, {{0, 1, 2, material}, {1, 3, 2, material}}, std::vector<ZPX_VECTOR>(4, {0, 0, 1, 0}));
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    EXPECT_EQ(mesh->Set_Name(name), 0);
    EXPECT_EQ(mesh->Set_Geometry(geometry), 0);
    EXPECT_EQ(mesh->Set_Material(material), 0);
    ZPX_MATRIX place = ZPX_MATRIX_IDENTITY;
    place.m[12] = x;
    EXPECT_EQ(mesh->Set_Local_Matrix(&place), 0);
    EXPECT_EQ(mesh->Set_Parent(scene), 0);
    geometry->Release();
    mesh->Release();
    return mesh;
}

ZPX_SCENE* Make_Morph_Scene()
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    ZPX_MATERIAL* twin = Make_Material(0x20, "twin");
    ZPX_MATERIAL* plain = Make_Material(0, "plain");
    EXPECT_EQ(scene->Add_Material(twin), 0);
    EXPECT_EQ(scene->Add_Material(plain), 0);

    ZPX_MESH* blob = Add_Morph_Mesh(scene, "blob", twin, 0.0f);
    auto* morph = Create<ZPX_MORPH_KEYS>(zpx_id::MORK);
    for (float z : {0.0f, 1.0f})
    {
        ZPX_GEOMETRY* target = Target(z);
        EXPECT_EQ(morph->Add_Target(target), 0);
        target->Release();
    }
    for (ZPX_MORPH_KEY key : {ZPX_MORPH_KEY{0, 0}, ZPX_MORPH_KEY{10, 1}})
        EXPECT_EQ(morph->Add_Key(&key), 0);
    auto* controller = Create<ZPX_INTERPOLATOR>(zpx_id::IERP);
    EXPECT_EQ(controller->Set_Keys(morph), 0);
    EXPECT_EQ(blob->Set_Control(zpx_plug::Morph, controller), 0);
    controller->Release();
    morph->Release();
    Add_Text(blob, {"Type = Static", "collision_morph"});

    ZPX_MESH* rock = Add_Morph_Mesh(scene, "rock", plain, 5.0f);
    Add_Text(rock, {"Type = Decor"});
    twin->Release();
    plain->Release();
    return scene;
}
} // namespace

TEST(MorphJob, ZpxjobDoublesAMorphTargetAndHandsTheStripsToTheMorphAndItsCollision)
{
    ZPX_SCENE* scene = Make_Morph_Scene();
    test::TempFolder folder;
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    scene->Release();
    std::string run = platform::ExecutableFolder() + "/zpxjob -q --proc TWSD --proc COLB --proc STPB -o '" +
                      (folder / "out.qs3") + "' --log '" + (folder / "job.log") + "' '" + (folder / "in.qs3") +
                      "' 2>/dev/null";
    int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << folder.ReadFile("job.log");

    ZPX_REFERENCE* object = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    auto* loaded = static_cast<ZPX_SCENE*>(object);
    auto* blob = static_cast<ZPX_MESH*>(loaded->Find_Child("blob"));
    auto* rock = static_cast<ZPX_MESH*>(loaded->Find_Child("rock"));
    ASSERT_TRUE(blob != nullptr && rock != nullptr);

    // Strips carry the doubled square, and the morph stays on the mesh.
    ZPX_GEOMETRY* strips = blob->Get_Geometry();
    ASSERT_TRUE(strips->Is_Kind_Of(zpx_id::PRIM)) << folder.ReadFile("job.log");
    ASSERT_EQ(strips->Get_Vertex_Data()->Position_Count, 8);
    ZPX_PLUG* plug = blob->Find_Plug(zpx_plug::Morph);
    ASSERT_NE(plug, nullptr);
    ZPX_MORPH_KEYS* morph = Zpx_Morph_Keys_Of(plug->Object);
    ASSERT_NE(morph, nullptr);
    ASSERT_EQ(morph->Target_Count(), 2);
    for (int t = 0; t < 2; ++t)
    {
        SCOPED_TRACE(t);
        const ZPX_VERTEX_DATA* target = morph->Get_Target(t)->Get_Vertex_Data();
        ASSERT_EQ(target->Position_Count, 8);
        for (int i = 0; i < 4; ++i)
        {
            Expect_Near(target->Positions[4 + i], ZPX_VECTOR(kSquare[size_t(i)].x, kSquare[size_t(i)].y, float(t)));
            Expect_Near(target->Normals[4 + i], ZPX_VECTOR(0, 0, -1, 0));
        }
    }

    // The morph collision follows the stripped geometry, and with it the morph.
    ZPX_REFERENCE* collision = blob->Get_Collision();
    ASSERT_NE(collision, nullptr);
    ASSERT_TRUE(collision->Is_Class(zpx_id::CLMO));
    auto* follows = static_cast<ZPX_MORPH_COLLISION*>(collision);
    EXPECT_EQ(follows->Get_Geometry(), strips);
    EXPECT_EQ(follows->Face_Count(), 4);
    static_cast<ZPX_INTERPOLATOR*>(plug->Object)->Set_Time(10.0f);
    blob->Update();
    ZPX_COLLISION_QUERY query;
    query.Segment_Start = ZPX_VECTOR(0.25f, 0.25f, 5, 1);
    query.Segment_End = ZPX_VECTOR(0.25f, 0.25f, -5, 1);
    query.Mode = ZPX_COLLIDE_RESPOND;
    EXPECT_GE(follows->Collide(&query, nullptr), 1);
    EXPECT_NEAR(query.Segment_End.z, 1.0f, 1e-5f);

    // Only the tag line went; the rest of the text stays for its readers.
    EXPECT_EQ(Text_Of(blob), "Type = Static/");
    EXPECT_EQ(Text_Of(rock), "Type = Decor");
    ASSERT_NE(rock->Get_Collision(), nullptr);
    ASSERT_TRUE(rock->Get_Collision()->Is_Class(zpx_id::CLST));
    EXPECT_EQ(static_cast<ZPX_COLLISION_MESH*>(rock->Get_Collision())->Face_Count(), 2);
    loaded->Release();
}

TEST(MorphJob, TwoSidedRefusesAMorphItCannotExtendAndDoublesPlainlyWithoutMorphKeys)
{
    struct CASE
    {
        const char* Name;
        int Target_Vertices[2]; // 0: no such target
        int First_Vertex;
        bool Text_Keys; // the ' vtx' interpolator holds text keys instead
        int Faces;      // after the run
        const char* Error;
    };
    const CASE cases[] = {
        {"targets of two sizes", {4, 3}, 0, false, 2, "are not doubled"},
        {"morph starting past vertex 0", {4, 4}, 1, false, 2, "starts at vertex 1"},
        {"more morphed vertices than the mesh has", {5, 5}, 0, false, 2, "are not doubled"},
        {"no morph keys on the plug", {0, 0}, 0, true, 4, nullptr},
        {"keys without targets", {0, 0}, 0, false, 4, nullptr},
        {"keys without targets starting past vertex 0", {0, 0}, 3, false, 4, nullptr},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.Name);
        ZPX_MATERIAL* twin = Make_Material(0x20, "twin");
        ZPX_COMPLEX_GEOM* geometry =
            Make_Complex(kSquare, {{0, 1, 2, twin}, {1, 3, 2, twin}}, std::vector<ZPX_VECTOR>(4, {0, 0, 1, 0}));
        auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
        ASSERT_EQ(mesh->Set_Name("blob"), 0);
        ASSERT_EQ(mesh->Set_Geometry(geometry), 0);
        auto* controller = Create<ZPX_INTERPOLATOR>(zpx_id::IERP);
        if (c.Text_Keys)
        {
            auto* text = Create<ZPX_TEXT_KEYS>(zpx_id::TXTK);
            ASSERT_EQ(controller->Set_Keys(text), 0);
            text->Release();
        }
        else
        {
            auto* morph = Create<ZPX_MORPH_KEYS>(zpx_id::MORK);
            for (int count : c.Target_Vertices)
                if (count > 0)
                {
                    auto* target = Create<ZPX_GEOMETRY>(zpx_id::VRTX);
                    ASSERT_EQ(target->Set_Vertex_Components(ZPX_VERTEX_POSITIONS | ZPX_VERTEX_NORMALS, count), 0);
                    ASSERT_EQ(morph->Add_Target(target), 0);
                    target->Release();
                }
            ASSERT_EQ(morph->Set_First_Vertex(c.First_Vertex), 0);
            ASSERT_EQ(controller->Set_Keys(morph), 0);
            morph->Release();
        }
        ASSERT_EQ(mesh->Set_Control(zpx_plug::Morph, controller), 0);
        controller->Release();
        auto* processor = Create<SCENE_PROCESSOR>(zpx_tools_id::TWSD);
        CAPTURE_LOG* log = Make_Capture_Log();
        processor->Set_Log(log);
        EXPECT_EQ(processor->Process_Node(mesh), 0);
        EXPECT_EQ(geometry->Face_Count(), c.Faces);
        if (c.Error != nullptr)
            EXPECT_NE(log->Text.find(c.Error), std::string::npos) << log->Text;
        else
            EXPECT_EQ(log->Text, "");
        processor->Set_Log(nullptr);
        log->Release();
        processor->Release();
        mesh->Release();
        geometry->Release();
        twin->Release();
    }
}

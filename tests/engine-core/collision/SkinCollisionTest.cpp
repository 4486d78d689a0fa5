// Skin collision meshes ('CLSK'): the triangles follow the bones in the coordinates of the skinned mesh, the
// node walk and inside tests see the current pose, a mesh that is its own bone is not kept alive by its
// collision, the object comes back from a scene file the same byte for byte, and damaged chunks are refused.
#include "engine-core/CoreTestSupport.h"
#include "engine-core/OneChunkStorage.h"
#include "engine-core/scene/SceneFixture.h"
#include "platform/temp_folder.h"
#include "zpx/collision.h"
#include "zpx/skin.h"

#include <cstring>
#include <fstream>
#include <iterator>

using namespace scene_test;

namespace
{
ZPX_MATRIX Skin_Translation(float x, float y, float z)
{
    ZPX_MATRIX m = ZPX_MATRIX_IDENTITY;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

// Two closed tetrahedra of unit size at the origin of their bone: vertices 0-3 follow the bone "arm",
// vertices 4-7 the body itself.
const ZPX_VECTOR kCorners[4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
const uint16_t kFaces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};

struct SKIN_SET
{
    ZPX_SCENE* Scene = nullptr;
    ZPX_SKIN_MESH* Body = nullptr; // held by the scene
    ZPX_NODE* Arm = nullptr;       // held by the body
    ZPX_SKIN_COLLISION* Collision = nullptr;
};

// "Body" at (10, 0, 0) under the scene, with the child "arm" at (0, 0, 5); the body's bones are the arm and the
// body itself, and its collision is a 'CLSK' over its skin.
SKIN_SET Make_Set()
{
    SKIN_SET s;
    s.Scene = Make<ZPX_SCENE>(zpx_id::SCEN, "Level");
    s.Body = Make<ZPX_SKIN_MESH>(zpx_id::MESK, "Body");
    EXPECT_EQ(s.Body->Set_Parent(s.Scene), 0);
    ZPX_MATRIX at = Skin_Translation(10, 0, 0);
    EXPECT_EQ(s.Body->Set_Local_Matrix(&at), 0);
    s.Arm = Make<ZPX_NODE>(zpx_id::NODE, "arm");
    EXPECT_EQ(s.Arm->Set_Parent(s.Body), 0);
    at = Skin_Translation(0, 0, 5);
    EXPECT_EQ(s.Arm->Set_Local_Matrix(&at), 0);
    ZPX_NODE* bones[2] = {s.Arm, s.Body};
    EXPECT_EQ(s.Body->Set_Bones(bones, 2), 0);

    auto* skin = Make<ZPX_SKINNED_PRIMITIVE>(zpx_id::SKIM);
    EXPECT_EQ(skin->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, 8), 0);
    for (int v = 0; v < 8; ++v)
        skin->Get_Vertex_Data()->Positions[v] = kCorners[v % 4];
    ZPX_SKIN_SEGMENT segments[2] = {{ZPX_SPHERE({0.5f, 0.5f, 0.5f, 1}, 1), 0, 4},
                                    {ZPX_SPHERE({0.5f, 0.5f, 0.5f, 1}, 1), 4, 4}};
    EXPECT_EQ(skin->Set_Segments(segments, 2), 0);
    EXPECT_EQ(s.Body->Set_Geometry(skin), 0);

    s.Collision = Make<ZPX_SKIN_COLLISION>(zpx_id::CLSK);
    EXPECT_TRUE(s.Collision->Is_Kind_Of(zpx_id::CLMH));
    EXPECT_EQ(s.Collision->Set_Geometry(skin), 0);
    EXPECT_EQ(s.Collision->Set_Bones(s.Body->Get_Bones(), s.Body->Bone_Count()), 0);
    EXPECT_EQ(s.Collision->Set_Segments(skin->Get_Segments(), skin->Segment_Count()), 0);
    EXPECT_EQ(s.Collision->Set_Matrix(s.Body->Get_Object_Matrix()), 0);
    for (int part = 0; part < 2; ++part)
        for (const auto& face : kFaces)
        {
            const uint16_t corners[3] = {uint16_t(face[0] + 4 * part), uint16_t(face[1] + 4 * part),
                                         uint16_t(face[2] + 4 * part)};
            EXPECT_EQ(s.Collision->Add_Face(corners), 0);
        }
    EXPECT_EQ(s.Body->Set_Collision(s.Collision), 0);
    skin->Release();
    s.Arm->Release();
    s.Body->Release();
    return s;
}

// A vertical segment through (x, y) from z = 20 down to z = -20 against the scene: the first contact's z.
float Drop_Height(ZPX_SCENE* scene, float x, float y, int* contacts = nullptr)
{
    ZPX_COLLISION_QUERY query;
    query.Shape = ZPX_COLLIDE_SEGMENT;
    query.Mode = ZPX_COLLIDE_RESPOND;
    query.Segment_Start = ZPX_VECTOR(x, y, 20, 1);
    query.Segment_End = ZPX_VECTOR(x, y, -20, 1);
    int found = scene->Collide(&query);
    if (contacts != nullptr)
        *contacts = found;
    return found > 0 ? query.Hit_Point.z : -100.0f;
}

using core_test::File_Bytes;

void Expect_Near_Vector(const ZPX_VECTOR& a, const ZPX_VECTOR& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}
} // namespace

TEST(SkinCollision, TrianglesFollowTheBonesInTheMeshCoordinatesAndQueriesSeeTheCurrentPose)
{
    SKIN_SET s = Make_Set();
    ASSERT_EQ(s.Collision->Face_Count(), 8);
    ASSERT_EQ(s.Collision->Bone_Count(), 2);
    EXPECT_EQ(s.Collision->Get_Owner(), s.Body);
    // Face 0 follows the arm: 5 above the body's origin in the body's coordinates; face 4 the body itself.
    ZPX_VECTOR corners[3];
    ASSERT_EQ(s.Collision->Get_Triangle(0, corners), 0);
    Expect_Near_Vector(corners[1], ZPX_VECTOR(0, 1, 5));
    ASSERT_EQ(s.Collision->Get_Triangle(4, corners), 0);
    Expect_Near_Vector(corners[1], ZPX_VECTOR(0, 1, 0));

    // Through the node walk: the arm's tetrahedron tops out at z = 6 above (10.2, 0.2), the body's at 1.
    EXPECT_NEAR(Drop_Height(s.Scene, 10.2f, 0.2f), 5.6f, 1e-4f);
    ZPX_VECTOR inside_arm(10.2f, 0.2f, 5.2f, 1);
    EXPECT_EQ(s.Body->Is_Point_Inside(&inside_arm), 1);

    // The arm is raised by 3: the next queries see it there; the body's part stays.
    ZPX_MATRIX raised = Skin_Translation(0, 0, 8);
    ASSERT_EQ(s.Arm->Set_Local_Matrix(&raised), 0);
    EXPECT_NEAR(Drop_Height(s.Scene, 10.2f, 0.2f), 8.6f, 1e-4f);
    EXPECT_EQ(s.Body->Is_Point_Inside(&inside_arm), 0);
    ZPX_VECTOR raised_arm(10.2f, 0.2f, 8.2f, 1);
    EXPECT_EQ(s.Body->Is_Point_Inside(&raised_arm), 1);
    ASSERT_EQ(s.Collision->Get_Triangle(0, corners), 0);
    Expect_Near_Vector(corners[1], ZPX_VECTOR(0, 1, 8));

    // The whole body moves: the query's placing matrix is the body's new object matrix, and both parts come
    // along with it.
    ZPX_MATRIX moved = Skin_Translation(-10, 0, 0);
    ASSERT_EQ(s.Body->Set_Local_Matrix(&moved), 0);
    int contacts = 0;
    EXPECT_NEAR(Drop_Height(s.Scene, -9.8f, 0.2f, &contacts), 8.6f, 1e-4f);
    ZPX_VECTOR inside_body(-9.8f, 0.2f, 0.2f, 1);
    EXPECT_EQ(s.Body->Is_Point_Inside(&inside_body), 1);
    EXPECT_EQ(Drop_Height(s.Scene, 10.2f, 0.2f), -100.0f);

    // A bone missing for a range: no pose is made and the positions stay as they were.
    ZPX_NODE* one = s.Arm;
    ASSERT_EQ(s.Collision->Set_Bones(&one, 1), 0);
    EXPECT_EQ(s.Collision->Pose(nullptr), 5);
    EXPECT_NEAR(Drop_Height(s.Scene, -9.8f, 0.2f), 8.6f, 1e-4f);
    // Refused outright: ranges outside the vertices, null bones, other geometry.
    ZPX_SKIN_SEGMENT outside = {ZPX_SPHERE(), 6, 4};
    EXPECT_EQ(s.Collision->Set_Segments(&outside, 1), 5);
    EXPECT_EQ(s.Collision->Segment_Count(), 2);
    ZPX_NODE* none[1] = {nullptr};
    EXPECT_EQ(s.Collision->Set_Bones(none, 1), 5);
    EXPECT_EQ(s.Collision->Set_Bones(&one, -1), 5);
    auto* complex = Make<ZPX_COMPLEX_GEOM>(zpx_id::CXGM);
    EXPECT_EQ(s.Collision->Set_Geometry(complex), 1);
    complex->Release();
    auto* smaller = Make<ZPX_SKINNED_PRIMITIVE>(zpx_id::SKIM);
    ASSERT_EQ(smaller->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, 4), 0);
    EXPECT_EQ(s.Collision->Set_Geometry(smaller), 5);
    EXPECT_EQ(s.Collision->Get_Geometry(), s.Body->Get_Geometry());
    smaller->Release();

    s.Collision->Release();
    s.Scene->Release();
}

TEST(SkinCollision, ComesBackFromASceneFileTheSameAndAMeshThatIsItsOwnBoneStillGoes)
{
    test::TempFolder folder;
    Census census;
    SKIN_SET s = Make_Set();
    census.Watch_Tree(s.Scene);
    s.Collision->Release(); // the body holds it

    const std::string first = folder / "first.qs3";
    ASSERT_EQ(Kernel()->Save_Object(s.Scene, first.c_str()), 0);
    ZPX_REFERENCE* object = Kernel()->Load_Object(first.c_str(), 0);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    auto* loaded = static_cast<ZPX_SCENE*>(object);
    const std::string second = folder / "second.qs3";
    ASSERT_EQ(Kernel()->Save_Object(loaded, second.c_str()), 0);
    EXPECT_EQ(File_Bytes(first), File_Bytes(second));

    auto* body = static_cast<ZPX_SKIN_MESH*>(loaded->Find_Child("Body"));
    ASSERT_TRUE(body != nullptr && body->Is_Class(zpx_id::MESK));
    ZPX_REFERENCE* read = body->Get_Collision();
    ASSERT_TRUE(read != nullptr && read->Is_Class(zpx_id::CLSK));
    auto* collision = static_cast<ZPX_SKIN_COLLISION*>(read);
    EXPECT_EQ(collision->Get_Owner(), body);
    ASSERT_EQ(collision->Bone_Count(), 2);
    EXPECT_EQ(collision->Get_Bone(0), body->Find_Child("arm"));
    EXPECT_EQ(collision->Get_Bone(1), body);
    EXPECT_EQ(collision->Get_Geometry(), body->Get_Geometry());
    ASSERT_EQ(collision->Segment_Count(), 2);
    EXPECT_EQ(collision->Get_Segment(1)->First_Vertex, 4);
    EXPECT_FLOAT_EQ(collision->Get_Segment(1)->Sphere.radius, 1.0f);
    EXPECT_FLOAT_EQ(collision->Get_Matrix()->m[12], 10.0f);
    ASSERT_EQ(collision->Face_Count(), 8);
    EXPECT_NEAR(Drop_Height(loaded, 10.2f, 0.2f), 5.6f, 1e-4f);

    // A clone of the body follows the clone's own arm and the clone itself.
    ZPX_REFERENCE* cloned = Kernel()->Clone(body);
    ASSERT_NE(cloned, nullptr);
    cloned->Add_Ref();
    auto* clone = static_cast<ZPX_SKIN_MESH*>(cloned);
    ZPX_REFERENCE* clone_read = clone->Get_Collision();
    ASSERT_TRUE(clone_read != nullptr && clone_read->Is_Class(zpx_id::CLSK));
    auto* clone_collision = static_cast<ZPX_SKIN_COLLISION*>(clone_read);
    EXPECT_NE(clone_collision, collision);
    EXPECT_EQ(clone_collision->Get_Owner(), clone);
    EXPECT_EQ(clone_collision->Get_Bone(1), clone);
    EXPECT_EQ(clone_collision->Get_Bone(0), clone->Find_Child("arm"));
    clone->Release();

    // Taken off its mesh, a skin collision forgets the mesh among its bones.
    collision->Add_Ref();
    ASSERT_EQ(body->Set_Collision(nullptr), 0);
    EXPECT_EQ(collision->Get_Owner(), nullptr);
    EXPECT_EQ(collision->Get_Bone(1), nullptr);
    EXPECT_EQ(collision->Get_Bone(0), body->Find_Child("arm"));
    collision->Release();

    loaded->Release();
    s.Scene->Release();
    EXPECT_EQ(census.Alive(), 0);
}

struct SKIN_COLLISION_DAMAGE
{
    const char* Name;
    ZPX_ID Chunk;
    std::vector<uint32_t> Words; // after the version header
    size_t Cut = 0;              // bytes taken off the end
    uint8_t Version = 1;
};

class SkinCollisionDamage : public ::testing::TestWithParam<SKIN_COLLISION_DAMAGE>
{
};

TEST_P(SkinCollisionDamage, IsRefusedWithCodeFiveAndTheObjectKeepsWhatItHad)
{
    const SKIN_COLLISION_DAMAGE& c = GetParam();
    SKIN_SET s = Make_Set();
    std::vector<uint8_t> bytes = {c.Version, 0, 0, 0};
    for (uint32_t word : c.Words)
        for (int k = 0; k < 4; ++k)
            bytes.push_back(uint8_t(word >> (8 * k)));
    bytes.resize(bytes.size() - c.Cut);
    One_Chunk storage(bytes);
    EXPECT_EQ(s.Collision->Load_Chunk(c.Chunk, &storage), 5);
    EXPECT_EQ(s.Collision->Segment_Count(), 2);
    EXPECT_EQ(s.Collision->Bone_Count(), 2);
    EXPECT_FLOAT_EQ(s.Collision->Get_Matrix()->m[12], 10.0f);
    EXPECT_NEAR(Drop_Height(s.Scene, 10.2f, 0.2f), 5.6f, 1e-4f);
    s.Collision->Release();
    s.Scene->Release();
}

const ZPX_ID kSegments = ZPX_ID_OF("sksg"), kMatrix = ZPX_ID_OF("skmx"), kBones = ZPX_ID_OF("skbn");

INSTANTIATE_TEST_SUITE_P(
    Cases, SkinCollisionDamage,
    ::testing::Values(SKIN_COLLISION_DAMAGE{"SegmentsShortOfTheirCount", kSegments, {2, 0, 0, 0, 0, 0, 0, 4}},
                      SKIN_COLLISION_DAMAGE{"SegmentCountPastAnyChunk", kSegments, {0xffffffffu}},
                      SKIN_COLLISION_DAMAGE{"SegmentOutsideTheVertices", kSegments, {1, 0, 0, 0, 0, 0, 6, 4}},
                      SKIN_COLLISION_DAMAGE{"SegmentWithNegativeCount", kSegments, {1, 0, 0, 0, 0, 0, 0, 0xffffffffu}},
                      SKIN_COLLISION_DAMAGE{"SegmentCountCut", kSegments, {0}, 2},
                      SKIN_COLLISION_DAMAGE{"MatrixShort", kMatrix, {0, 0, 0}},
                      SKIN_COLLISION_DAMAGE{"MatrixLong", kMatrix, std::vector<uint32_t>(17, 0)},
                      SKIN_COLLISION_DAMAGE{"NewerVersion", kMatrix, std::vector<uint32_t>(16, 0), 0, 2},
                      SKIN_COLLISION_DAMAGE{"BonesShortOfTheirCount", kBones, {3, 0}},
                      SKIN_COLLISION_DAMAGE{"BoneCountPastAnyChunk", kBones, {0x7fffffffu}},
                      SKIN_COLLISION_DAMAGE{"BoneCountCut", kBones, {1}, 3},
                      SKIN_COLLISION_DAMAGE{"BoneReferenceToNoListOfTheFile", kBones, {1, 7}}),
    [](const ::testing::TestParamInfo<SKIN_COLLISION_DAMAGE>& info) { return std::string(info.param.Name); });

// Found by fuzzing: a skin collision hung on a plain node that names the node among its bones kept the node
// alive for ever. Any node holding it as its collision is now not held by it; one outliving its node forgets it.
TEST(SkinCollision, LeakCollisionNamingItsOwnPlainNode)
{
    Census census;
    auto* skin = Make<ZPX_SKINNED_PRIMITIVE>(zpx_id::SKIM);
    ASSERT_EQ(skin->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, 4), 0);
    for (int kept = 0; kept < 2; ++kept)
    {
        SCOPED_TRACE(kept ? "the collision outlives its node" : "the collision goes with its node");
        auto* node = Make<ZPX_NODE>(zpx_id::NODE, "plain");
        auto* collision = Make<ZPX_SKIN_COLLISION>(zpx_id::CLSK);
        census.Watch(node);
        census.Watch(collision);
        ASSERT_EQ(collision->Set_Geometry(skin), 0);
        ZPX_NODE* bones[2] = {node, node};
        ASSERT_EQ(collision->Set_Bones(bones, 2), 0);
        EXPECT_EQ(Count(node), 3);
        ASSERT_EQ(node->Set_Collision(collision), 0);
        EXPECT_EQ(Count(node), 1);
        EXPECT_EQ(collision->Get_Owner(), node);
        if (!kept)
            collision->Release();
        node->Release();
        if (kept)
        {
            EXPECT_EQ(collision->Get_Owner(), nullptr);
            EXPECT_EQ(collision->Get_Bone(0), nullptr);
            EXPECT_EQ(collision->Get_Bone(1), nullptr);
            EXPECT_EQ(collision->Bone_Count(), 2);
            collision->Release();
        }
        EXPECT_EQ(census.Alive(), 0);
    }
    skin->Release();
}

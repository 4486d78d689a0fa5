// The static collision ('CSTC'): its members checked before they are taken, the triangles its faces give to
// the queries, and the members kept through a copy.
#include "engine-core/scene/SceneFixture.h"
#include "zpx/collision.h"
#include "zpx/storage.h"

#include <gtest/gtest.h>

using namespace scene_test;

namespace
{
// Two triangles of a unit square at height 0, their plane, one leaf holding both.
struct SQUARE
{
    ZPX_VECTOR Vertices[4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
    ZPX_PLANE Planes[1] = {ZPX_PLANE(0, 0, 1, 0)};
    ZPX_STATIC_COLLISION_FACE Faces[2] = {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}};
    uint32_t Face_Elements[2] = {1, 0};
    ZPX_STATIC_OCTREE_NODE Nodes[1] = {{{0, 2, 0, 0, 0, 0, 0, 0}}};
    uint32_t Node_Faces[2] = {0, 1};
    ZPX_REFERENCE* Elements[1] = {nullptr};

    ZPX_STATIC_COLLISION_DATA Data()
    {
        ZPX_STATIC_COLLISION_DATA data;
        data.Vertices = Vertices;
        data.Vertex_Count = 4;
        data.Planes = Planes;
        data.Plane_Count = 1;
        data.Faces = Faces;
        data.Face_Elements = Face_Elements;
        data.Face_Count = 2;
        data.Elements = Elements;
        data.Element_Count = 1;
        data.Nodes = Nodes;
        data.Node_Count = 1;
        data.Node_Faces = Node_Faces;
        data.Node_Face_Count = 2;
        data.Box[0] = ZPX_VECTOR(0, 0, 0, 1);
        data.Box[1] = ZPX_VECTOR(1, 1, 0, 1);
        return data;
    }
};
} // namespace

TEST(StaticCollision, MembersAreCheckedAndTheirTrianglesAnswerQueries)
{
    auto* element = Make<ZPX_NODE>(zpx_id::NODE, "Element");
    auto* statics = Make<ZPX_STATIC_COLLISION>(zpx_id::CSTC);
    ASSERT_NE(statics, nullptr);
    SQUARE square;
    square.Elements[0] = element;

    // Each damaged number is refused, and the object keeps what it had.
    ZPX_STATIC_COLLISION_DATA bad = square.Data();
    square.Faces[1].Vertex[2] = 4;
    EXPECT_EQ(statics->Set_Static(&bad), ZPX_ERROR_BAD_DATA);
    square.Faces[1].Vertex[2] = 3;
    square.Face_Elements[1] = 2;
    EXPECT_EQ(statics->Set_Static(&bad), ZPX_ERROR_BAD_DATA);
    square.Face_Elements[1] = 0;
    square.Nodes[0].Words[2] = 1; // the leaf's two faces from position 1 run past the face numbers
    EXPECT_EQ(statics->Set_Static(&bad), ZPX_ERROR_BAD_DATA);
    square.Nodes[0].Words[2] = 0;
    square.Nodes[0].Words[0] = 1; // an inner root naming itself
    EXPECT_EQ(statics->Set_Static(&bad), ZPX_ERROR_BAD_DATA);
    square.Nodes[0].Words[0] = 0;
    EXPECT_EQ(statics->Face_Count(), 0);

    ZPX_STATIC_COLLISION_DATA good = square.Data();
    ASSERT_EQ(statics->Set_Static(&good), ZPX_OK);
    EXPECT_EQ(statics->Face_Count(), 2);
    EXPECT_EQ(statics->Get_Face_Element(0), element);
    EXPECT_EQ(statics->Get_Face_Element(1), nullptr);
    ZPX_COLLISION_QUERY query;
    query.Mode = ZPX_COLLIDE_RESPOND;
    query.Segment_Start = ZPX_VECTOR(0.7f, 0.2f, 1, 1);
    query.Segment_End = ZPX_VECTOR(0.7f, 0.2f, -1, 1);
    EXPECT_EQ(statics->Collide(&query, nullptr), 1);
    EXPECT_NEAR(query.Segment_End.z, 0.0f, 1e-5f);

    // A copy keeps the members and shares the element.
    ZPX_REFERENCE* copy = Kernel()->Clone(statics);
    ASSERT_NE(copy, nullptr);
    copy->Add_Ref();
    ZPX_STATIC_COLLISION_DATA copied = static_cast<ZPX_STATIC_COLLISION*>(copy)->Get_Static();
    EXPECT_EQ(copied.Face_Count, 2);
    EXPECT_EQ(copied.Elements[0], element);
    EXPECT_EQ(copied.Box[1].y, 1.0f);
    copy->Release();
    statics->Release();
    element->Release();
}

// The static collision is a collision object ('COLL') of its own kind, not a triangle mesh ('CLMH'): a tool that
// takes the 'CLMH' objects as its sources leaves it alone. A clone of one given plain triangles keeps them.
TEST(StaticCollision, IsACollisionOfItsOwnKindAndItsTrianglesSurviveAClone)
{
    auto* statics = Make<ZPX_STATIC_COLLISION>(zpx_id::CSTC);
    ASSERT_NE(statics, nullptr);
    EXPECT_TRUE(statics->Is_Kind_Of(zpx_id::COLL));
    EXPECT_FALSE(statics->Is_Kind_Of(zpx_id::CLMH));
    const ZPX_CLASS_INFO* record = Kernel()->Find_Class_Info(zpx_id::CSTC);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Parent_Id, zpx_id::COLL);

    const ZPX_VECTOR corners[3] = {{0, 0, 0, 1}, {4, 0, 0, 1}, {0, 4, 0, 1}};
    ASSERT_EQ(statics->Set_Vertices(corners, 3), ZPX_OK);
    const uint16_t face[3] = {0, 1, 2};
    ASSERT_EQ(statics->Add_Face(face), ZPX_OK);
    ZPX_REFERENCE* copy = Kernel()->Clone(statics);
    ASSERT_NE(copy, nullptr);
    copy->Add_Ref();
    EXPECT_EQ(static_cast<ZPX_COLLISION_MESH*>(copy)->Face_Count(), 1);
    copy->Release();
    statics->Release();
}

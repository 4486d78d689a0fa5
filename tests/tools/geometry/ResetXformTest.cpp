// Reset xform: every vertex keeps its world position and every normal its world direction (unit length)
// through plain nodes, meshes, offsets and shared geometry under rotations and scales that differ per axis;
// the sphere moves and grows with the geometry; nodes it must leave alone keep their transforms.
#include "geometry/ResetXform.h"

#include "GeometryTestSupport.h"
#include "frame/ToolIds.h"
#include "zpx/keys.h"
#include "zpx/scene.h"

#include <algorithm>
#include <cmath>

using namespace geometry_test;

namespace
{
// Runs RESET_XFORM over small scenes and compares what the meshes look like in world space before
// and after. Place makes the transforms, Tetrahedron and Add_Reset_Mesh the meshes, World_Of takes
// a snapshot, and Translation_Only checks that a node has lost its rotation and scale. Snapshots
// have to be taken before Process, which rewrites vertices of the geometries in place. Points are
// row vectors multiplied from the left, so m[12] to m[14] hold the translation. Further tests
// cover nodes that must stay untouched and normals that must keep their exact values.
ZPX_MATRIX Place(float rx, float rz, float sx, float sy, float sz, float tx, float ty, float tz)
{
    ZPX_MATRIX scale = ZPX_MATRIX_IDENTITY;
    scale.m[0] = sx;
    scale.m[5] = sy;
    scale.m[10] = sz;
    ZPX_MATRIX x = ZPX_MATRIX_IDENTITY;
    x.m[5] = std::cos(rx);
    // With row vectors this sign turns +y towards +z for a positive angle; the z rotation below
    // turns +x towards +y.
    x.m[6] = std::sin(rx);
    x.m[9] = -std::sin(rx);
    x.m[10] = std::cos(rx);
    ZPX_MATRIX z = ZPX_MATRIX_IDENTITY;
    z.m[0] = std::cos(rz);
    z.m[1] = std::sin(rz);
    z.m[4] = -std::sin(rz);
    z.m[5] = std::cos(rz);
    ZPX_MATRIX m;
    m.Set_Mult(scale, x);
    m.Set_Mult(m, z);
    // Set after the products, so the translation is exactly tx, ty, tz, neither scaled nor
    // rotated.
    m.m[12] = tx;
    m.m[13] = ty;
    m.m[14] = tz;
    return m;
}

ZPX_COMPLEX_GEOM* Tetrahedron()
{
    ZPX_VECTOR n0(1, 1, 1, 0), n1(-1, 2, 0.5f, 0), n2(0, 0, 1, 0), n3(0.3f, -1, 0, 0);
    // Goes through pointers so that the four variables themselves are normalised; a list of values
    // would change only copies.
    for (ZPX_VECTOR* n : {&n0, &n1, &n2, &n3})
        n->Normalize();
    ZPX_COMPLEX_GEOM* g = Make_Complex({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 2, 0, 1}, {0.5f, 0.5f, 3, 1}},
                                       {{0, 1, 2}, {0, 1, 3}, {1, 2, 3}}, {n0, n1, n2, n3});
    EXPECT_EQ(g->Refresh(), 0);
    return g;
}

// Returns a borrowed pointer: the mesh's own reference is released once the parent holds it, so it
// is valid only while it stays in the scene. The caller keeps its reference to the geometry and
// must release it.
ZPX_MESH* Add_Reset_Mesh(ZPX_NODE* parent, const char* name, ZPX_GEOMETRY* geometry, const ZPX_MATRIX& place)
{
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    mesh->Set_Name(name);
    EXPECT_EQ(mesh->Set_Geometry(geometry), 0);
    EXPECT_EQ(mesh->Set_Local_Matrix(&place), 0);
    EXPECT_EQ(mesh->Set_Parent(parent), 0);
    mesh->Release();
    return mesh;
}

// One mesh as seen in world space. Positions and normals stay in vertex order, so two snapshots
// can be compared index by index.
struct WORLD
{
    std::vector<ZPX_VECTOR> Positions, Normals;
    ZPX_VECTOR Centre;
};

// Positions by the object matrix; normals by its inverse transpose, made unit length.
WORLD World_Of(ZPX_MESH* mesh)
{
    WORLD world;
    const ZPX_MATRIX& m = *mesh->Get_Object_Matrix();
    const ZPX_MATRIX inverse = m.Get_Inverse();
    const ZPX_VERTEX_DATA* data = mesh->Get_Geometry()->Get_Vertex_Data();
    for (int i = 0; i < data->Position_Count; ++i)
        world.Positions.push_back(data->Positions[i] * m);
    for (int i = 0; i < data->Normal_Count; ++i)
    {
        const ZPX_VECTOR& n = data->Normals[i];
        // Each component is the normal times one row of the inverse, which is the product with its
        // transpose; translation plays no part. With a scale of 2 in x, (1, 1, 0) becomes (0.5, 1,
        // 0) and so stays perpendicular to the stretched surface, where the matrix itself would
        // give (2, 1, 0).
        ZPX_VECTOR w(n.x * inverse.m[0] + n.y * inverse.m[1] + n.z * inverse.m[2],
                     n.x * inverse.m[4] + n.y * inverse.m[5] + n.z * inverse.m[6],
                     n.x * inverse.m[8] + n.y * inverse.m[9] + n.z * inverse.m[10], 0);
        w.Normalize();
        world.Normals.push_back(w);
    }
    // Only the centre is kept; the radius has no exact counterpart under a scale that differs per
    // axis and is checked separately by the test.
    world.Centre = mesh->Get_Geometry()->Get_Bounding_Sphere()->centre * m;
    return world;
}

bool Translation_Only(ZPX_NODE* node)
{
    const ZPX_MATRIX& m = *node->Get_Local_Matrix();
    // Elements 0 to 11 are the first three rows; the translation row is not looked at. The
    // comparison is exact, so a rotation or scale that is merely close to identity fails.
    for (int i = 0; i < 12; ++i)
        if (m.m[i] != ZPX_MATRIX_IDENTITY.m[i])
            return false;
    return true;
}
} // namespace

TEST(ResetXform, EveryVertexKeepsItsWorldPlaceAndNormalsStayUnit)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    auto* plain = Create<ZPX_NODE>(zpx_id::NODE);
    // This uneven scale acts after the body's own rotation, so the body's world matrix is sheared:
    // its normals cannot be got right by a rotation alone.
    const ZPX_MATRIX plain_place = Place(0.3f, 0.5f, 2, 1, 0.5f, 1, 2, 3);
    ASSERT_EQ(plain->Set_Local_Matrix(&plain_place), 0);
    ASSERT_EQ(plain->Set_Parent(scene), 0);
    ZPX_COMPLEX_GEOM* geometry = Tetrahedron();
    ZPX_COMPLEX_GEOM* shared = Tetrahedron();
    ZPX_COMPLEX_GEOM* offset_geometry = Tetrahedron();
    ZPX_MESH* body = Add_Reset_Mesh(plain, "body", geometry, Place(0.8f, -0.2f, 1.5f, 3, 1, 0, 1, 0));
    ZPX_COMPLEX_GEOM* arm_geometry = Tetrahedron();
    // Two levels down: when plain and body lose their rotation and scale, the arm's vertices have
    // to take in those as well as its own.
    ZPX_MESH* arm = Add_Reset_Mesh(body, "arm", arm_geometry, Place(-0.4f, 1.1f, 0.7f, 0.7f, 2, 2, 0, -1));
    // Two meshes sharing a geometry with the same rotation and scale, and a third with another one.
    ZPX_MESH* twin_a = Add_Reset_Mesh(scene, "twin a", shared, Place(0.2f, 0.2f, 2, 2, 1, 5, 0, 0));
    // Differs from twin a in translation only, which is not baked, so one set of baked vertices
    // suits both.
    ZPX_MESH* twin_b = Add_Reset_Mesh(scene, "twin b", shared, Place(0.2f, 0.2f, 2, 2, 1, -5, 0, 0));
    ZPX_MESH* other = Add_Reset_Mesh(scene, "other", shared, Place(1.0f, 0.0f, 1, 3, 1, 0, -5, 0));
    ZPX_MESH* offset = Add_Reset_Mesh(scene, "offset", offset_geometry, Place(0.6f, 0.1f, 1, 2, 3, 0, 0, 7));
    const ZPX_MATRIX offset_matrix = Place(0.0f, 0.7f, 1.2f, 1, 1, 0.5f, 0, 0);
    ASSERT_EQ(offset->Set_Offset_Matrix(&offset_matrix), 0);

    std::vector<ZPX_MESH*> meshes = {body, arm, twin_a, twin_b, other, offset};
    std::vector<WORLD> before;
    for (ZPX_MESH* mesh : meshes)
        before.push_back(World_Of(mesh));
    // Copied as a number, because Process changes the sphere of this same geometry.
    const float radius = geometry->Get_Bounding_Sphere()->radius;

    auto* reset = Create<RESET_XFORM>(zpx_tools_id::RXFR);
    CAPTURE_LOG* log = Make_Capture_Log();
    reset->Set_Log(log);
    ASSERT_EQ(reset->Process(scene), scene);

    for (size_t m = 0; m < meshes.size(); ++m)
    {
        const WORLD after = World_Of(meshes[m]);
        SCOPED_TRACE(meshes[m]->Get_Name());
        // Guards the loop below, which indexes both snapshots with one counter.
        ASSERT_EQ(after.Positions.size(), before[m].Positions.size());
        for (size_t i = 0; i < after.Positions.size(); ++i)
            Expect_Near(after.Positions[i], before[m].Positions[i], 1e-5f * 16);
        // World_Of normalises its results and would hide a wrong length, so the stored normals are
        // measured directly.
        const ZPX_VERTEX_DATA* data = meshes[m]->Get_Geometry()->Get_Vertex_Data();
        for (size_t i = 0; i < after.Normals.size(); ++i)
        {
            const ZPX_VECTOR& n = data->Normals[i];
            EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0f, 1e-5f);
            Expect_Near(after.Normals[i], before[m].Normals[i], 1e-5f);
        }
        Expect_Near(after.Centre, before[m].Centre, 1e-4f);
        EXPECT_TRUE(Translation_Only(meshes[m]));
    }
    EXPECT_TRUE(Translation_Only(plain));
    // The radius grew with the scales: each baked sphere still holds its vertices, and the body's grew.
    for (ZPX_MESH* mesh : meshes)
    {
        const WORLD after = World_Of(mesh);
        const ZPX_MATRIX& m = *mesh->Get_Object_Matrix(); // an offset matrix may still scale
        float scale = 0.0f;
        // Takes the longest of the three axis rows as the largest stretch: a scale of 1.2, 1, 1
        // followed by a rotation has rows of those lengths and gives 1.2.
        for (int row = 0; row < 3; ++row)
            scale = std::max(scale, std::sqrt(m.m[row * 4] * m.m[row * 4] + m.m[row * 4 + 1] * m.m[row * 4 + 1] +
                                              m.m[row * 4 + 2] * m.m[row * 4 + 2]));
        const float r = mesh->Get_Geometry()->Get_Bounding_Sphere()->radius * scale;
        for (const ZPX_VECTOR& p : after.Positions)
            EXPECT_LE(std::sqrt((p.x - after.Centre.x) * (p.x - after.Centre.x) +
                                (p.y - after.Centre.y) * (p.y - after.Centre.y) +
                                (p.z - after.Centre.z) * (p.z - after.Centre.z)),
                      r + 1e-4f)
                << mesh->Get_Name();
    }
    EXPECT_GT(geometry->Get_Bounding_Sphere()->radius, radius * 2.0f);
    // The twins share their baked geometry; the mesh with another rotation and scale got its own copy.
    EXPECT_EQ(twin_a->Get_Geometry(), shared);
    EXPECT_EQ(twin_b->Get_Geometry(), shared);
    EXPECT_NE(other->Get_Geometry(), shared);

    log->Release();
    reset->Release();
    // These are the references returned by Tetrahedron, held until here because the checks above
    // still read and compare the pointers.
    for (ZPX_GEOMETRY* g : {static_cast<ZPX_GEOMETRY*>(geometry), static_cast<ZPX_GEOMETRY*>(shared),
                            static_cast<ZPX_GEOMETRY*>(offset_geometry), static_cast<ZPX_GEOMETRY*>(arm_geometry)})
        g->Release();
    plain->Release();
    scene->Release();
}

TEST(ResetXform, LeavesCamerasAnimatedNodesAndSkinGeometryAlone)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    // Has both a rotation and an uneven scale, so a node that was reset by mistake cannot keep
    // these values.
    const ZPX_MATRIX turned = Place(0.5f, 0.5f, 1, 2, 1, 1, 1, 1);
    auto* camera = Create<ZPX_NODE>(zpx_id::CAME);
    ASSERT_EQ(camera->Set_Local_Matrix(&turned), 0);
    ASSERT_EQ(camera->Set_Parent(scene), 0);
    // The camera's child is still treated on its own.
    auto* below = Create<ZPX_NODE>(zpx_id::NODE);
    ASSERT_EQ(below->Set_Local_Matrix(&turned), 0);
    ASSERT_EQ(below->Set_Parent(camera), 0);
    // A node driven by a transform controller.
    auto* driven = Create<ZPX_NODE>(zpx_id::NODE);
    ASSERT_EQ(driven->Set_Local_Matrix(&turned), 0);
    ASSERT_EQ(driven->Set_Parent(scene), 0);
    auto* controller = Create<ZPX_INTERPOLATOR>(zpx_id::IERP);
    ASSERT_EQ(driven->Add_Control(controller, zpx_field::Transform), 0);
    // A mesh whose geometry is a skinned primitive.
    auto* skin = Create<ZPX_GEOMETRY>(zpx_id::SKIM);
    ZPX_MESH* skinned = Add_Reset_Mesh(scene, "skinned", skin, turned);

    auto* reset = Create<RESET_XFORM>(zpx_tools_id::RXFR);
    CAPTURE_LOG* log = Make_Capture_Log();
    reset->Set_Log(log);
    ASSERT_EQ(reset->Process(scene), scene);
    // All 16 elements are compared exactly, translation included.
    for (ZPX_NODE* kept : {static_cast<ZPX_NODE*>(camera), driven, static_cast<ZPX_NODE*>(skinned)})
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(kept->Get_Local_Matrix()->m[i], turned.m[i]);
    EXPECT_TRUE(Translation_Only(below));

    log->Release();
    reset->Release();
    skin->Release();
    controller->Release();
    driven->Release();
    below->Release();
    camera->Release();
    scene->Release();
}

namespace
{
// A mesh already reset (identity rotation and scale) has nothing to bake: its normals keep every bit. Renormalising
// normals that were unit already changed the last bit of some at every run, so a second run never gave the same
// scene.
TEST(ResetXform, ASecondRunLeavesEveryNormalBitAsItWas)
{
    std::vector<ZPX_VECTOR> positions, normals;
    std::vector<TRIANGLE> faces;
    int would_change = 0;
    for (int i = 0; i < 64; ++i)
    {
        // An 8 by 8 grid with uneven heights: i = 10 gives (2, 1, 0).
        positions.push_back(ZPX_VECTOR(float(i % 8), float(i / 8), float(i % 5), 1));
        ZPX_VECTOR n(0.1f + float(i % 7), -1.0f + 0.37f * float(i), 0.5f + float(i % 3), 0);
        n.Normalize();
        normals.push_back(n);
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // The whole || chain is the condition of the ?: operator, so a normal counts once however
        // many of its components change.
        would_change += n.x / length != n.x || n.y / length != n.y || n.z / length != n.z ? 1 : 0;
        // Consecutive vertices form a strip, 62 faces in all.
        if (i >= 2)
            faces.push_back({uint16_t(i - 2), uint16_t(i - 1), uint16_t(i)});
    }
    ASSERT_GT(would_change, 0) << "no normal of the fixture would change when renormalised";
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    ZPX_COMPLEX_GEOM* geometry = Make_Complex(positions, faces, normals);
    ASSERT_EQ(geometry->Refresh(), 0);
    // cos(0) is 1 and sin(0) is 0 exactly, so rotation and scale are true identity and only the
    // translation 3, 4, 5 is left.
    ZPX_MESH* mesh = Add_Reset_Mesh(scene, "reset already", geometry, Place(0, 0, 1, 1, 1, 3, 4, 5));
    auto* reset = Create<RESET_XFORM>(zpx_tools_id::RXFR);
    // One run is enough, as the mesh already starts in the state a first run would leave.
    ASSERT_EQ(reset->Process(scene), scene);
    // Read again through the mesh, which would also show a geometry that had been replaced by a
    // copy.
    const ZPX_VERTEX_DATA* data = mesh->Get_Geometry()->Get_Vertex_Data();
    ASSERT_EQ(data->Normal_Count, 64);
    for (int i = 0; i < 64; ++i)
    {
        // Exact equality on purpose: a tolerance would hide a change in the last bit.
        EXPECT_EQ(data->Normals[i].x, normals[size_t(i)].x) << i;
        EXPECT_EQ(data->Normals[i].y, normals[size_t(i)].y) << i;
        EXPECT_EQ(data->Normals[i].z, normals[size_t(i)].z) << i;
    }
    reset->Release();
    geometry->Release();
    scene->Release();
}
} // namespace

// The bounding sphere builder's enclosing sphere (the geometries' own radii), the helper mesh's rings, quad and
// axis model, and the scene helper's portal meshes.
#include "GeometryTestSupport.h"
#include "frame/ToolIds.h"
#include "geometry/BoundingSphereBuilder.h"
#include "geometry/HelperMesh.h"
#include "zpx/scene.h"
#include "zpx/sector.h"

#include <cmath>

using namespace geometry_test;

namespace
{
ZPX_MESH* Add_Helper_Mesh(ZPX_NODE* parent, ZPX_GEOMETRY* geometry, const ZPX_MATRIX& place)
{
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    if (geometry != nullptr)
    {
        EXPECT_EQ(mesh->Set_Geometry(geometry), 0);
    }
    EXPECT_EQ(mesh->Set_Local_Matrix(&place), 0);
    EXPECT_EQ(mesh->Set_Parent(parent), 0);
    mesh->Release();
    return mesh;
}

ZPX_COMPLEX_GEOM* Triangle(float size)
{
    ZPX_COMPLEX_GEOM* g = Make_Complex({{0, 0, 0, 1}, {size, 0, 0, 1}, {0, size, 0, 1}}, {{0, 1, 2}});
    EXPECT_EQ(g->Refresh(), 0);
    return g;
}

int Ring_Children(HELPER_MESH* helper, ZPX_NODE* node)
{
    int n = 0;
    for (int i = 0; i < node->Child_Count(); ++i)
        if (node->Get_Child(i)->Is_Class(zpx_id::MESH) &&
            static_cast<ZPX_MESH*>(node->Get_Child(i))->Get_Geometry() == helper->Get_Rings())
            ++n;
    return n;
}
} // namespace

// The centres go into world space, the radii stay the geometries' own (a scale in the matrix does not enlarge
// them), and the sphere around them is the core's enclosing sphere: centred on the mean of the centres.
TEST(BoundingSphereBuilder, EnclosesTheMeshSpheresOfASubtreeWithTheirOwnRadii)
{
    auto* builder = Create<BOUNDING_SPHERE_BUILDER>(zpx_tools_id::BSPB);
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    float sphere[5] = {9, 9, 9, 9, 9};
    builder->Get_Bounding_Sphere(sphere, scene); // no mesh: the origin, radius 0
    EXPECT_EQ(sphere[0], 0.0f);
    EXPECT_EQ(sphere[1], 0.0f);
    EXPECT_EQ(sphere[2], 0.0f);
    EXPECT_EQ(sphere[3], 1.0f);
    EXPECT_EQ(sphere[4], 0.0f);

    ZPX_COMPLEX_GEOM* triangle = Triangle(1.0f);
    const ZPX_SPHERE own = *triangle->Get_Bounding_Sphere();
    ZPX_MATRIX scaled = ZPX_MATRIX_IDENTITY;
    scaled.m[0] = scaled.m[5] = scaled.m[10] = 2.0f;
    scaled.m[12] = 10.0f;
    ZPX_MESH* mesh = Add_Helper_Mesh(scene, triangle, scaled);
    builder->Get_Bounding_Sphere(sphere, scene);
    const ZPX_VECTOR centre = own.centre * scaled;
    EXPECT_EQ(sphere[0], centre.x);
    EXPECT_EQ(sphere[1], centre.y);
    EXPECT_EQ(sphere[2], centre.z);
    EXPECT_EQ(sphere[3], 1.0f);
    EXPECT_EQ(sphere[4], own.radius) << "the scale does not enlarge the radius";

    // A second mesh below the first, 20 lower in world space: centred between the two, reaching the far side
    // of each.
    ZPX_MATRIX lower = ZPX_MATRIX_IDENTITY;
    lower.m[13] = -10.0f; // doubled by the parent's scale
    ZPX_MESH* child = Add_Helper_Mesh(mesh, triangle, lower);
    const ZPX_VECTOR second = own.centre * *child->Get_World_Matrix();
    ZPX_SPHERE expected;
    const ZPX_SPHERE both[2] = {{centre, own.radius}, {second, own.radius}};
    expected.Set_Bounding_Spheres(both, 2);
    builder->Get_Bounding_Sphere(sphere, scene);
    EXPECT_NEAR(sphere[0], (centre.x + second.x) * 0.5f, 1e-5f);
    EXPECT_NEAR(sphere[1], (centre.y + second.y) * 0.5f, 1e-5f);
    EXPECT_EQ(sphere[4], expected.radius);
    EXPECT_NEAR(sphere[4], 0.5f * std::hypot(centre.x - second.x, centre.y - second.y) + own.radius, 1e-4f);
    EXPECT_EQ(builder->Process(scene), scene);

    triangle->Release();
    builder->Release();
    scene->Release();
}

TEST(HelperMesh, RingsGoOncePerMeshAndPartAndQuadsAndAxesHaveTheirSizes)
{
    auto* helper = Create<HELPER_MESH>(zpx_tools_id::HLPM);
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    ZPX_COMPLEX_GEOM* triangle = Triangle(2.0f);
    ZPX_MESH* plain = Add_Helper_Mesh(scene, triangle, ZPX_MATRIX_IDENTITY);
    auto* multi = Create<ZPX_MULTI_GEOM>(zpx_id::MTGM);
    ASSERT_EQ(multi->Add_Part(triangle), 0);
    ZPX_COMPLEX_GEOM* other = Triangle(4.0f);
    ASSERT_EQ(multi->Add_Part(other), 0);
    ZPX_MESH* parts = Add_Helper_Mesh(scene, multi, ZPX_MATRIX_IDENTITY);

    helper->Add_Sphere_Helpers(scene);
    helper->Add_Sphere_Helpers(scene); // a second call adds nothing
    ASSERT_NE(helper->Get_Rings(), nullptr);
    EXPECT_EQ(helper->Get_Rings()->Get_Vertex_Data()->Position_Count, 120);
    EXPECT_EQ(helper->Get_Rings()->Face_Count(), 240);
    EXPECT_EQ(Ring_Children(helper, plain), 1);
    EXPECT_EQ(Ring_Children(helper, parts), 3); // one per part and one for the whole
    EXPECT_EQ(Ring_Children(helper, scene), 1); // the scene's own sphere field
    EXPECT_EQ(scene->Material_Count(), 3);
    // The ring mesh is placed on the sphere: scaled by its radius, moved to its centre.
    for (int i = 0; i < plain->Child_Count(); ++i)
    {
        const ZPX_MATRIX* offset = plain->Get_Child(i)->Get_Offset_Matrix();
        ASSERT_NE(offset, nullptr);
        EXPECT_NEAR(offset->m[0], triangle->Get_Bounding_Sphere()->radius, 1e-6f);
        EXPECT_NEAR(offset->m[12], triangle->Get_Bounding_Sphere()->centre.x, 1e-6f);
        EXPECT_NE(plain->Get_Child(i)->Get_Flags() & 2u, 0u);
    }

    // A 64 x 32 texture gives a quad from -32 to 32 in X and -16 to 16 in Z.
    auto* image = Create<ZPX_IMAGE>(zpx_id::IMAG);
    ZPX_IMAGE_HEADER header = {zpx_format::RGBA, 64, 32, 1, 0};
    ASSERT_EQ(image->Set_Header(&header), 0);
    auto* texture = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    ASSERT_EQ(texture->Set_Image(image), 0);
    ZPX_MESH* quad = helper->Create_Texture_Quad(texture, scene);
    ASSERT_NE(quad, nullptr);
    const ZPX_VERTEX_DATA* data = quad->Get_Geometry()->Get_Vertex_Data();
    ASSERT_EQ(data->Position_Count, 4);
    Expect_Near(data->Positions[0], {-32, 0, 16, 1});
    Expect_Near(data->Positions[2], {32, 0, -16, 1});
    EXPECT_EQ(quad->Get_Parent(), scene);

    // The axis model: size 2 scales by 0.02; a negative size by -size / 100.
    ZPX_NODE* axis = helper->Create_Axis_Node(plain, 2.0f);
    ASSERT_NE(axis, nullptr);
    EXPECT_STREQ(axis->Get_Name(), "axis");
    EXPECT_EQ(axis->Get_Parent(), plain);
    EXPECT_NEAR(axis->Get_Offset_Matrix()->m[0], 0.02f, 1e-7f);
    // The three ring materials, the quad's and the three axis materials.
    ASSERT_EQ(scene->Material_Count(), 7);
    EXPECT_STREQ(scene->Get_Material(3)->Get_Name(), "helper");
    EXPECT_STREQ(scene->Get_Material(4)->Get_Name(), "Material Y (green)");
    EXPECT_STREQ(scene->Get_Material(5)->Get_Name(), "Material X (red)");
    ZPX_NODE* small = helper->Create_Axis_Node(plain, -2.0f);
    ASSERT_NE(small, nullptr);
    EXPECT_NEAR(small->Get_Offset_Matrix()->m[5], 0.02f, 1e-7f);
    EXPECT_EQ(helper->Create_Axis_Node(nullptr, 1.0f), nullptr);
    ZPX_GEOMETRY* arrows = static_cast<ZPX_MESH*>(axis)->Get_Geometry();
    ASSERT_NE(arrows, nullptr);
    EXPECT_EQ(arrows->Get_Vertex_Data()->Position_Count, 42);

    ZPX_COMPLEX_GEOM* cross = helper->Create_Axis_Geometry(ZPX_COLOR(1, 0.5f, 0, 1));
    ASSERT_NE(cross, nullptr);
    EXPECT_EQ(cross->Face_Count(), 12);
    EXPECT_EQ(cross->Get_Face(5)->Wire_Color[1], 0.5f);
    cross->Add_Ref();
    cross->Release();

    texture->Release();
    image->Release();
    other->Release();
    multi->Release();
    triangle->Release();
    helper->Release();
    scene->Release();
}

TEST(SceneHelper, PortalsGetTranslucentFansUnderTheScene)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    auto* sector = Create<ZPX_SECTOR>(zpx_id::SECT);
    ASSERT_EQ(sector->Set_Parent(scene), 0);
    auto* link = Create<ZPX_SECTOR_LINK>(zpx_id::SCLK);
    auto* portal = Create<ZPX_PORTAL>(zpx_id::PORT);
    const ZPX_VECTOR square[4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
    ASSERT_EQ(portal->Set_Outline(4, square), 0);
    auto* triangle = Create<ZPX_ANTI_PORTAL>(zpx_id::APOR);
    ASSERT_EQ(triangle->Set_Outline(3, square), 0);
    ASSERT_EQ(link->Add_Portal(portal), 0);
    ASSERT_EQ(link->Add_Anti_Portal(triangle), 0);
    ASSERT_EQ(sector->Add_Link(link), 0);

    auto* helper = Create<SCENE_HELPER>(zpx_tools_id::SHLP);
    int on = 1;
    ASSERT_EQ(helper->Set_Field_Value(zpx_tools_field::Show_Portals, &on), 0);
    const int children = scene->Child_Count();
    ASSERT_EQ(helper->Process(scene), scene);
    ASSERT_EQ(scene->Child_Count(), children + 2);
    // The portal first (a fan of two triangles), then the anti-portal (one).
    auto* fan = static_cast<ZPX_MESH*>(scene->Get_Child(children));
    ASSERT_TRUE(fan->Get_Geometry()->Is_Kind_Of(zpx_id::CXGM));
    auto* faces = static_cast<ZPX_COMPLEX_GEOM*>(fan->Get_Geometry());
    ASSERT_EQ(faces->Face_Count(), 2);
    EXPECT_EQ(Corners(faces, 1), (std::array<uint16_t, 3>{0, 2, 3}));
    EXPECT_EQ(faces->Get_Face(0)->Blend_A[0], 5u);
    EXPECT_EQ(faces->Get_Face(0)->Blend_B[0], 6u);
    ZPX_MATERIAL* material = faces->Get_Face(0)->Material;
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->Get_Parameters()->Opacity, 0.5f);
    EXPECT_EQ(material->Get_Flags(), 0x10u);
    EXPECT_EQ(static_cast<ZPX_COMPLEX_GEOM*>(static_cast<ZPX_MESH*>(scene->Get_Child(children + 1))->Get_Geometry())
                  ->Face_Count(),
              1);
    // A second run draws new colours.
    ASSERT_EQ(helper->Process(scene), scene);
    auto* again =
        static_cast<ZPX_COMPLEX_GEOM*>(static_cast<ZPX_MESH*>(scene->Get_Child(children + 2))->Get_Geometry());
    EXPECT_NE(again->Get_Face(0)->Material->Get_Parameters()->Diffuse.r, material->Get_Parameters()->Diffuse.r);

    helper->Release();
    triangle->Release();
    portal->Release();
    link->Release();
    sector->Release();
    scene->Release();
}
